#pragma once
// Entry points of the league store that the main window calls.

#include <QString>

namespace competition {

// Loads every league of the league folder; returns how many loaded.
int LoadLeagues(const QString& leagueFolder);
// Drops the loaded leagues.
void ClearLeagues();

}  // namespace competition
