#pragma once
// Shared enumerations of the station. Their ordinals are stored in files
// (value store, event database, league classes), so the order is fixed.

#include <QString>

enum TPageMode : int {
  pmStart, pmConf, pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmRealSPL,
  pmAllAroundSPL, pmSubsonicSuicide, pmACDC, pmCustom, pmNone, pmDelayFinder, pmWind
};
constexpr int kPageModeCount = pmWind + 1;

enum TDevMode : int {
  dmORMA_U1, dmORMA_U1_PRO, dmORMA_U2, dmORMA_U3, dmORMA_L1, dmORMA_W1,
  dmTERM_LAB, dmTAMSEL, dmNONE
};
constexpr int kDevModeCount = dmNONE + 1;

enum THybridMode : int {
  hmNONE, hmSPL_PWR, hmSPL_SQL, hmSPL_RTA, hmWIND_SPL, hmRTA_PWR, hmSQL_PWR
};
constexpr int kHybridModeCount = hmSQL_PWR + 1;

enum TResultFinal : int {
  rfNormal, rfBreaking, rfOutOfClass, rfOutOfFreq, rfOutOfPower
};
constexpr int kResultFinalCount = rfOutOfPower + 1;

// Identifier names as written in code and logs ("pmSPL", "dmORMA_U1", ...).
QString PageModeName(TPageMode m);
QString DevModeName(TDevMode m);
QString HybridModeName(THybridMode m);
QString ResultFinalName(TResultFinal r);
// Inverse lookups; return false for an unknown name.
bool PageModeFromName(const QString& name, TPageMode* out);
bool DevModeFromName(const QString& name, TDevMode* out);

// The text that begins a page mode's keys in the value store ("SPL",
// "RTA", ...). Any other mode gives "UNDEFINED" and logs a warning.
QString PageModePrefix(TPageMode m);
