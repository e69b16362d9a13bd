#pragma once
// Puts the delay-finder frame on a main-window tab.

class TPage;

// Turns the start page `page` into the delay-finder page, recording from the
// current measuring device's capture endpoint.
void InstallDelayFinder(TPage* page);
