#pragma once
// The event record of a finished AC/DC run: which channel and which of its
// shown values a league class ranks by, and the per-channel values kept
// with the measurement. Widget-free, so the rules are tested on their own.

#include "competition/measurerecord.h"

#include <vector>

// What one channel's scoreboards show at the stop.
struct TAcdcShown {
  bool ac = true;
  // DC scoreboard.
  double dcPower = 0, dcVolts = 0, dcAmperes = 0, kpd = 0;
  // AC scoreboard: apparent power (Vrms·Irms) and active power.
  double acApparent = 0, acActive = 0, acPowerK = 0, acVolts = 0, acAmperes = 0, acOhm = 0, acHz = 0, acThd = 0;
};

// The record of a run of `channels` (the shown channels, 1..4) for a class
// whose power layout is `pwrParam` (GetPwrClassParam, >= 0).
competition::AcdcResult AcdcResultOf(int pwrParam, const std::vector<TAcdcShown>& channels, int measureTime,
                                     bool stoppedByHand);
