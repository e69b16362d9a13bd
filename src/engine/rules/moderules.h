#pragma once
// The result rules of the measuring modes: after every block the show
// procedure of the page's active mode turns the block values of each
// channel into what a judge reads (master level, slave level, frequency),
// accumulates the mode's running values (AVG periods, Real SPL values,
// Subsonic Suicide lock, sound-quality means, RTA points, tone counter) and
// decides the out-of-class and out-of-frequency stops.
//
// Everything here works on TPageState / TChannelState plus the page's rule
// settings below (a plain snapshot the page fills from its option boxes at
// Start), and reports the scoreboard fields through TMeasureView. No widget
// header: the page and `varnaby-cli measure` drive the same code.

#include "engine/engine.h"
#include "engine/enginestate.h"
#include "engine/rules/peakcounter.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <limits>
#include <vector>

class TMeasureView;

// The option boxes of a measuring page that the rules read.
struct TModeRuleSettings {
  int roundDigits = 1;          // decimals shown (1 or 2; the rounding box index + 1)
  int avgPeriod = 1;            // blocks per AVG period
  bool classCheck = true;       // the amplitude limits apply (the command line may leave them out)
  double classMin = 0;          // "Available amplitudes" (not a number: 0)
  double classMax = 0;
  // Real SPL (all whole numbers; not a number counts as 0).
  int realMinSpl = 0;           // cbbMinSPL
  int realFreqBound = 120;      // s_cbbFreqBound
  int realFreqIndent = 0;       // cbbFreqIndent
  double subsonicBound = 0;     // the frequency bound typed on a Subsonic Suicide page
  // Target correction: -1 = "none" / not a number.
  double targetFreq = -1;
  double targetCoeff = 1.0;
  // Wind: unit 0 m/s, 1 km/h, 2 mph; algorithm 0 AMP, 1 RMS, 2 FZ; the
  // coefficient as typed (NaN when not a number).
  int windUnit = 0;
  int windAlgo = 0;
  double windCoeff = 1.0;
  bool hybridSum = false;       // value store "hybrid_sum_results" == 1
  // Tone counter frame.
  bool toneBoxShown = false;
  bool toneBoxTicked = false;
  int toneLevel = 100;
  int toneMinCount = 1;
  int toneMinDuration = 1;
  int toneMaxDuration = 2;
  // RTA points.
  bool pointsBaseIsAverage = true;
  double pointsBase = 120;
  double pointsMaxScore = 100;
  std::vector<TPointsRangeItem> pointsRules;  // the rules grid, in row order
  // Channels the show procedures evaluate and show (the device decides
  // which channels are measured; a hidden panel does not show).
  std::array<bool, 4> measured{true, false, false, false};
  std::array<bool, 4> visible{true, false, false, false};
};

// Wind units and their captions.
QString WindUnitText(int unit);  // "m/s", "km/h", "mph"

// What one channel's scoreboard paints beyond its values, and the labels
// of its tone box.
struct TScoreboardMarks {
  bool masterRed = false;       // master level text red
  bool masterBkRed = false;     // master level background red
  bool freqRed = false;         // frequency text red
  bool slaveRed = false;        // slave level text red
  bool slaveBkRed = false;      // slave level background red
  double hybridSpl = -1;        // the SPL strip's value (-1 = not set)
  // The hybrid sound-quality strip.
  bool sqlShown = false;
  bool sqlRed = false;
  double hSqlFreq = 0, hSqlAvg = 0;

  QStringList RedFields() const;  // "master", "masterBk", "freq", "slave", "slaveBk"
};

// The running state of the rules for one channel (the channel panel's
// fields that the page does not show as options).
struct TChannelRuleState {
  int AVGPeriod = 1;
  int FAVGPeriodsCounter = 0;
  int FAVGGlobalCounter = 0;
  double FAVGCumulativeAmp = 0;
  double FAVGMaxAmp = 0;
  bool ClassPeakOut = false;
  std::vector<double> SubSonisSuicideSPLs;
  TPeakCounter PeakCounter;
  TScoreboardMarks marks;
};

class TMeasureRules : public TModeRules {
 public:
  TMeasureRules(TMeasureEngine& engine, TPageState& page) : engine_(engine), page_(page) {}

  TModeRuleSettings settings;
  std::array<TChannelRuleState, 4> state;
  TMeasureView* view = nullptr;            // where scoreboard changes are reported
  std::function<void()> terminate;         // ends the measurement thread (Real SPL)

  TChannelRuleState& rs(int c) { return state[size_t(c)]; }

  // ---- start of a measurement ----------------------------------------------
  // The rules' part of Start: channel flags cleared, averaging prepared in
  // the AVG family, sound-quality sums zeroed, tone counters created, RTA
  // points prepared when the display choice is points.
  void PrepareRun();
  void PrepareAVG(int c);
  void PrepareRTAPoints();

  // ---- show procedures (after every block, on the user-interface thread) ----
  void ShowSPL();
  void ShowAVG();
  void ShowSQL();
  void ShowRTA();
  // The active mode's procedure.
  void ShowMode();

  // ---- pieces (public for the page and the tests) ---------------------------
  void CorrectTargetSPL(TChannelState& P);
  void CorrectTargetAVG(TChannelState& P);
  double WindSpeed(int c, const TChannelState& P) const;
  void SetAVGValue(int c, double x);
  // The AVG step of a channel whose block level is set: rounding, the period
  // average, the class and frequency checks and the master level.
  void AVGStep(int c);
  double GetSubsonicSuicide(int c, double fb) const;
  void AddSubSonicSuicideSPL(int c, double spl);
  void ProcPeakCounter(int c);
  // A master level set from a result, with the hybrid sum applied.
  double MasterFromResult(const TChannelState& P, double v) const;
  void ShowHybridSQL(int c, bool outOfRange, double longAvg, double avg, double freq);

  // ---- finalisation ---------------------------------------------------------
  // The tone counters' closing run (pmSPL, pmAVG_BASSRIDE, pmWind with the box
  // ticked): the open tone of every shown channel is closed, and a channel
  // with fewer good tones than the required count gets "STOP OUT OF CLASS"
  // and a red master level.
  void FinishToneCounters(const std::vector<int>& shown);
  // The end of a Subsonic Suicide run empties the level lists.
  void ClearSubsonicLists();

  // ---- hooks inside FFTParse (TModeRules) ----------------------------------
  double ScoreRtaPoints(TMeasureEngine& engine, TChannelState& panel) override;
  void SubsonicSuicideStep(TMeasureEngine& engine, TChannelState& panel, int p) override;
  void CollectRealSpl(TMeasureEngine& engine, TChannelState& panel) override;

 private:
  void channelDisplayStep(int c);
  void applyState(int c, const QString& s);
  void report(int c);
  int fftChannels() const;

  TMeasureEngine& engine_;
  TPageState& page_;
};

// Rounds v to `digits` decimals (halves away from zero, like the station's
// number rounding).
double RoundTo(double v, int digits);
// The nearest integer of s * v, the way limits are compared (s = 10 or 100).
long long ScaledInt(double v, int roundDigits);
