#pragma once
// The "Event database sync" group of the configuration page: the FTP server,
// port, login, password (masked), the station's subdivision name and the TLS
// mode. Each field is written to settings.ini as soon as it is edited, like
// every other setting of the page.

class QGroupBox;
class QWidget;

namespace competition::ui {

// Adds the group to `host` (which has a vertical layout, or gets one) and
// returns it.
QGroupBox* BuildSyncGroup(QWidget* host);

}  // namespace competition::ui
