#pragma once
// Opens the AC/DC page from the launcher's PWR button: a page that already
// shows it is brought to the front; otherwise the active start page (or a
// new one) takes the power frame.

class TfmMain;

void OpenPowerPage(TfmMain* window);
