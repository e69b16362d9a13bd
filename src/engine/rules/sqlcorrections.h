#pragma once
// The sound-quality octave corrections of a page: twelve factors, stored as
// a JSON object with the keys "1" to "12" and text values. A league class
// carries them as "sql-octave-corrections"; other pages keep them in the
// value store as "sql-octave-calibrations".

#include "engine/enginestate.h"

#include <QJsonObject>

// Fills the factors from `o`; a missing key or a text that is not a number
// counts as 1.
void LoadSqlOctaveCorrections(const QJsonObject& o, TSqlOctaveCorrections* c);
// The factors as stored (text values, "." as separator).
QJsonObject SqlOctaveCorrectionsJson(const TSqlOctaveCorrections& c);
// The page's source: the league class's object when the page runs a class
// (`leagueClass` not null), else the value store's.
void LoadPageSqlCorrections(TSqlOctaveCorrections* c, const QJsonObject* leagueClass);
// Writes the factors back where they came from (the value store for a page
// without a class; a league class is read-only here).
void StorePageSqlCorrections(const TSqlOctaveCorrections& c);
