#pragma once
// Power as the second quantity of an SPL, RTA or SQL page: one block of
// 16 384 interleaved (volt, ampere) sensor samples of a channel panel gives
// volts, amperes and watts for the scoreboard's power strip, held by the
// page's power hold and checked against the page's power limits.
//
// CalcGybridPWR is pure: the page passes a snapshot of its boxes (THybridPowerInput)
// and the panel's held values, and shows what comes back. It runs on the
// user-interface thread, called by the measurement thread's synchronous hand-off.

#include <QString>
#include <QStringList>

#include <vector>

// The held values and the "Avg" sums of one channel panel (a measurement
// start sets them all to 0).
struct THybridPowerHeld {
  double PWR_sqrAvgVolts = 0;
  double PWR_sqrAvgAmperes = 0;
  double PWR_sqrVA = 0;
  double PWR_ActivePower = 0;
  double PWR_avgVolts = 0;
  double PWR_avgAmpers = 0;
  double PWR_VoltAmper = 0;
  double APWR_sVolt = 0, APWR_sAmper = 0, APWR_Power = 0, APWR_aPower = 0, APWR_Volt = 0, APWR_Amper = 0,
         APWR_VoltAmp = 0;
  int APWR_Counter = 0;
};

// What the page's boxes say when the block arrives.
struct THybridPowerInput {
  bool powerPanelShown = true;  // the scoreboard shows its power strip
  bool divider10 = false;       // the channel's "10 mV/A" box, shown and ticked
  bool noiseReduction = false;  // the page's box, shown and ticked
  int hold = 0;                 // "None", "Max", "Min", "Max SPL", "Avg"
  bool peakHold = false;        // the page's peak hold ticked
  int powerMode = 0;            // 0 AC, 1 DC
  int acKind = 0;               // 0 "Total, VA", 1 "Active, W"
  double refV = 0, refA = 0;    // the settings frame's references
  double multV = 1, multA = 1;  // the settings frame's multipliers (outside 1..100 count as 1)
  int limitMax = -1, limitMin = -1;  // W, -1 none
  bool leagueLoaded = false;
  int coneCalcMax = 0, coneCalcMin = 0;  // class factors; 2 means -1
  bool hasCompetitor = false;
  int speakerRate = 0;
};

// What the power strip shows after the block.
struct THybridPowerShown {
  bool computed = false;   // false: the block was dropped, nothing changes
  double volts = 0, amperes = 0;
  double watts = 0;        // the power value just rounded (limits are checked on it)
  bool voltAmperes = true; // its unit: VA or W
  double multV = 1, multA = 1;
  double lastVoltValue = 0, lastAmperValue = 0;  // Vdc, Adc less their references
  int limitMax = -1, limitMin = -1;              // the limits in force
  QStringList log;                               // debug lines, in order
};

// Rounds to two decimals.
double Rnd2(double v);

// The limits in force: the page's limits moved by the competitor's speaker
// rate times the class factors, or unmoved when that would cross them.
void HybridPowerLimits(const THybridPowerInput& in, int* limitMax, int* limitMin);

// A power-limit check of one block value `watts`. A crossing of the maximum
// or the minimum stays recorded (overflow >= 0) for the rest of the run; the
// value shows the highest crossing above the maximum or the latest below the
// minimum.
void CheckPowerLimits(double watts, int limitMax, int limitMin, double* overflow);

class THybridPowerCalc {
 public:
  THybridPowerCalc();
  // One block: `buf` holds n values (V, A, V, A ...; 32 768 for a full
  // block). Updates `held`, `overflow` and `splPeakDetected`.
  THybridPowerShown CalcGybridPWR(const float* buf, int n, const THybridPowerInput& in, THybridPowerHeld& held,
                                  bool& splPeakDetected, double& overflow);

 private:
  std::vector<float> v_, a_, fv_, fa_;
};
