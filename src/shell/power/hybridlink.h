#pragma once
// The power strip of a channel panel on an SPL, RTA or SQL page with the
// "PWR" pairing: each full block of the paired AC/DC sensor goes through
// CalcGybridPWR (engine/power/hybridpower.h) with a snapshot of the page's
// power boxes, and the result is shown on the channel's scoreboard.

#include <functional>

class TMeasurePage;
class TTablo;
struct TChannelState;

// One block for channel panel `panel` (0 or 1); runs on the user-interface
// thread (the measurement thread waits for it).
void ShowHybridPowerBlock(TMeasurePage* page, TTablo* tablo, TChannelState& P, int panel, const float* buf, int n);

// The competitor the event window has selected for channel panel `panel`,
// as the speaker rate a league class's "cone-calc-max"/"cone-calc-min"
// factors move the power limits by. Returns false when the panel has no
// competitor. Unset (the default): no panel has one.
using THybridCompetitorRate = std::function<bool(TMeasurePage* page, int panel, int* speakerRate)>;
void SetHybridCompetitorRate(THybridCompetitorRate rate);
