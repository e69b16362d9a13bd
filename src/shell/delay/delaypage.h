#pragma once
// Puts the delay-finder frame on a main-window tab.

class TPage;
class TfmMain;

// Turns the start page `page` into the delay-finder page, recording from the
// current measuring device's capture endpoint. With `window`, the page's run
// counts as the window's measurement (its measuring flag).
void InstallDelayFinder(TPage* page, TfmMain* window = nullptr);
