#pragma once

#include <QString>

// The version shown in the status bar, the splash and message titles.
inline QString StationVersion() { return QStringLiteral(VARNABY_VERSION); }
// Message box titles.
inline QString TitleWithVersion() { return QStringLiteral("QUELMAR ") + StationVersion(); }
inline QString TitlePlain() { return QStringLiteral("QUELMAR"); }
