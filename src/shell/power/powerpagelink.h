#pragma once
// Opens the AC/DC page from the launcher's PWR button: a page that already
// shows it is brought to the front; otherwise the active start page (or a
// new one) takes the power frame.

class TfmMain;
namespace competition {
class TLeagueItem;
}

void OpenPowerPage(TfmMain* window);

// A league whose chosen class is a power class: the page becomes the league
// page (Mode pmCustom, ActiveMode pmACDC) captioned with the league, with the
// class box listing the league's classes and `classIdx` applied.
void OpenPowerLeaguePage(TfmMain* window, competition::TLeagueItem* league, int classIdx);
