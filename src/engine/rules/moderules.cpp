/*
 * Applies the per-mode rules of the measuring page at the start of a run, after each block, and at
 * the end. PrepareRun resets every channel's rule state. ShowMode picks the show procedure of the
 * active mode. Each procedure runs the engine's FFTParse for every measured channel, derives the
 * shown master and slave levels, latches out-of-class or out-of-frequency stops with red marks and
 * engine flags, and then reports the scoreboards of measured, visible channels. FFTParse calls
 * back into the hooks that score RTA points, step subsonic suicide and collect Real SPL values.
 * FinishToneCounters judges the tone counts at the end.
 */
#include "engine/rules/moderules.h"

#include "core/format.h"
#include "core/log.h"
#include "engine/channelresult.h"
#include "engine/measurethread.h"
#include "engine/rules/rtapoints.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {
// Modes whose shown level gets the target-frequency correction in channelDisplayStep.
bool usesTargetSpl(TPageMode m) { return m == pmSPL || m == pmWind; }
bool toneCounterMode(TPageMode m) { return m == pmSPL || m == pmAVG_BASSRIDE || m == pmWind; }

// A line in the channel's own log in the form ApplyChannelState writes.
void channelLogLine(TChannelState& P, const QString& text) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss zzz"));
  P.MeasureLog << QStringLiteral("[%1] %2").arg(stamp, P.Name + QStringLiteral(" ") + text);
}
}  // namespace

double RoundTo(double v, int digits) {
  // Non-finite values pass through unchanged. For example, RoundTo(91.26, 1) gives
  // nearbyint(912.6) / 10 = 91.3.
  if (!std::isfinite(v)) return v;
  const double s = std::pow(10.0, digits);
  return std::nearbyint(v * s) / s;
}

// Class limits and levels are compared as integers at display precision: one digit scales by 10,
// any other setting by 100, and the result is rounded by RoundHalfEven.
long long ScaledInt(double v, int roundDigits) { return RoundHalfEven(v * (roundDigits == 1 ? 10.0 : 100.0)); }

QString WindUnitText(int unit) {
  // Unit 0 and any unknown unit fall back to m/s, which matches the 1.0 factor that WindSpeed uses
  // for a clamped unit.
  switch (unit) {
    case 1: return QStringLiteral("km/h");
    case 2: return QStringLiteral("mph");
    default: return QStringLiteral("m/s");
  }
}

QStringList TScoreboardMarks::RedFields() const {
  QStringList r;
  if (masterRed) r << QStringLiteral("master");
  if (masterBkRed) r << QStringLiteral("masterBk");
  if (freqRed) r << QStringLiteral("freq");
  if (slaveRed) r << QStringLiteral("slave");
  if (slaveBkRed) r << QStringLiteral("slaveBk");
  return r;
}

// ---------------------------------------------------------------------------
// Start

void TMeasureRules::PrepareRun() {
  const TPageMode mode = page_.ActiveMode;
  for (int c = 0; c < 4; ++c) {
    TChannelRuleState& s = rs(c);
    TChannelState& P = page_.channel(c);
    s.ClassPeakOut = false;
    s.marks = TScoreboardMarks{};
    P.FreqOut = 0;
    // The tone counter is re-created for all four channels on every run, so a changed tone setting
    // takes effect at the next start.
    s.PeakCounter.Create(settings.toneLevel, settings.toneMinDuration, settings.toneMaxDuration);
    if (IsAvgFamily(mode)) PrepareAVG(c);
    page_.rSummAvg[size_t(c)] = 0;
    engine_.SqlBlockCounters[size_t(c)] = 0;
  }
  engine_.OutOfClassFlags = {};
  engine_.OutOfFreqFlags = {};
  for (TRealSPL& r : engine_.RealSplFound) r = TRealSPL{};
  engine_.RealSplFoundCount = 0;
  // RTA point scoring is prepared only when the RTA display is in points mode (1).
  if (mode == pmRTA && page_.cbbPeakFreqOrPoints == 1) PrepareRTAPoints();
}

void TMeasureRules::PrepareAVG(int c) {
  TChannelRuleState& s = rs(c);
  TChannelState& P = page_.channel(c);
  const TPageMode mode = page_.ActiveMode;
  // Only the bass-ride page offers a longer period.
  s.AVGPeriod = mode == pmAVG_BASSRIDE ? settings.avgPeriod : 1;
  // Keeps the period at least one block when the bass-ride setting is zero or negative.
  if (s.AVGPeriod <= 0) s.AVGPeriod = 1;
  s.FAVGPeriodsCounter = 0;
  s.FAVGGlobalCounter = 0;
  s.FAVGCumulativeAmp = 0;
  s.FAVGMaxAmp = 0;
  P.rAverageMasterPeakLevel = 0;
  P.masterPeakLevel = 0;
  s.SubSonisSuicideSPLs.clear();
  P.SubSonicSuicideFreqIndex = -1;
}

void TMeasureRules::PrepareRTAPoints() {
  if (page_.cbbPeakFreqOrPoints != 1) return;
  // The points rules are copied into the engine under MeasureLock. The base is copied only when it
  // is fixed; otherwise the existing engine value is left in place.
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  engine_.PointsBaseIsAverage = settings.pointsBaseIsAverage;
  if (!settings.pointsBaseIsAverage) engine_.PointsBase = settings.pointsBase;
  engine_.PointsMaxScore = settings.pointsMaxScore;
  engine_.RangeList = settings.pointsRules;
}

// ---------------------------------------------------------------------------
// Pieces

int TMeasureRules::fftChannels() const { return std::clamp(engine_.ChannelCount.load(), 1, 4); }

void TMeasureRules::applyState(int c, const QString& s) { ApplyChannelState(engine_, page_, page_.channel(c), s); }

void TMeasureRules::report(int c) {
  if (view) view->ShowScoreboard(c, rs(c).marks);
}

double TMeasureRules::MasterFromResult(const TChannelState& P, double v) const {
  // With hybrid summing, the shown master level includes DopValue, the long average that
  // ShowHybridSQL stores.
  return settings.hybridSum ? v + P.DopValue : v;
}

void TMeasureRules::CorrectTargetSPL(TChannelState& P) {
  const double t = settings.targetFreq, k = settings.targetCoeff;
  // A negative or NaN target frequency or coefficient disables the correction; the negated
  // comparison catches NaN. For example, target 40, coefficient 0.5 and peak 35 Hz add 2.5 dB.
  if (!(t >= 0) || !(k >= 0)) return;
  P.rmaxPToShow += k * (t - P.rmaxF);
}

void TMeasureRules::CorrectTargetAVG(TChannelState& P) {
  const double t = settings.targetFreq, k = settings.targetCoeff;
  if (!(t >= 0) || !(k >= 0)) return;
  // In AVG the same shift goes to both the live level and the shown level, so the slave and master
  // figures stay consistent.
  const double d = k * (t - P.rmaxF);
  P.liveMaxP += d;
  P.rmaxPToShow += d;
}

double TMeasureRules::WindSpeed(int c, const TChannelState& P) const {
  // Factors from m/s to m/s, km/h and mph. An out-of-range unit is clamped to 0..2.
  static const double units[3] = {1.0, 3.6, 2.23694};
  const double u = units[std::clamp(settings.windUnit, 0, 2)];
  double k = settings.windCoeff;
  if (!(k >= 0.1)) k = 1.0;  // below 0.1 or not a number
  const TChannelAnalysis& a = engine_.ch[size_t(c)];
  switch (settings.windAlgo) {
    case 1: return a.WindRms * k * 0.1 * u;
    // Algorithm 2 converts the dB level back to amplitude. For example, 120 dB gives 10^6 * 1e-6 =
    // 1, before the coefficient and unit factor are applied.
    case 2: return std::pow(10.0, P.rmaxPToShow / 20.0) * k * 1e-6 * u;
    default: return a.WindSpan * k * 0.05 * u;
  }
}

void TMeasureRules::SetAVGValue(int c, double x) {
  TChannelRuleState& s = rs(c);
  TChannelState& P = page_.channel(c);
  // Each AVGPeriod blocks contribute their maximum to a running mean. For example, with period 2,
  // blocks 100, 102, 101 and 99 give maxima 102 and 101, and a shown average of 101.5.
  s.FAVGPeriodsCounter += 1;
  s.FAVGMaxAmp = std::max(s.FAVGMaxAmp, x);
  if (s.FAVGPeriodsCounter >= std::max(1, s.AVGPeriod)) {
    s.FAVGGlobalCounter += 1;
    s.FAVGCumulativeAmp += s.FAVGMaxAmp;
    P.rAverageMasterPeakLevel = RoundTo(s.FAVGCumulativeAmp / s.FAVGGlobalCounter, settings.roundDigits);
    s.FAVGMaxAmp = 0;
    s.FAVGPeriodsCounter = 0;
  }
}

double TMeasureRules::GetSubsonicSuicide(int c, double fb) const {
  const auto& list = state[size_t(c)].SubSonisSuicideSPLs;
  double a = 0;
  for (double v : list) a += v;
  if (!list.empty()) a /= double(list.size());
  // The mean of the collected levels (0 when none) plus 0.25 dB per Hz of the bound above the
  // first found frequency. For example, mean 140, bound 30 and first frequency 22 give 142.
  return a + (fb - page_.channels[size_t(c)]->SubSonicSuicideFreqValue) * 0.25;
}

void TMeasureRules::AddSubSonicSuicideSPL(int c, double spl) { rs(c).SubSonisSuicideSPLs.push_back(spl); }

void TMeasureRules::ProcPeakCounter(int c) {
  const TChannelState& P = page_.channel(c);
  // The step passed to the counter is 5 in bass ride and 10 otherwise, the same value
  // FinishToneCounters passes to Close.
  const int tenths = page_.ActiveMode == pmAVG_BASSRIDE ? 5 : 10;
  rs(c).PeakCounter.Step(P.slavePeakLevel, P.liveFreq, tenths);
}

void TMeasureRules::ShowHybridSQL(int c, bool outOfRange, double longAvg, double avg, double freq) {
  // An exception from the scoreboard update is logged rather than allowed to leave the hook.
  try {
    TChannelState& P = page_.channel(c);
    TScoreboardMarks& m = rs(c).marks;
    P.DopValue = longAvg;
    P.hSqlLongAvg = longAvg;
    m.sqlShown = true;
    m.hSqlFreq = freq;
    m.hSqlAvg = avg;
    m.sqlRed = outOfRange;
    report(c);
  } catch (const std::exception& e) {
    LogFormat("[GYBRID] TfmMain.ShowHybridSQL except: %s", {QString::fromUtf8(e.what())});
  }
}

// ---------------------------------------------------------------------------
// Show procedures

void TMeasureRules::ShowMode() {
  // Modes without a case here show nothing on this path.
  switch (page_.ActiveMode) {
    case pmSPL:
    case pmRealSPL:
    case pmWind: ShowSPL(); break;
    case pmAVG_BASSRIDE:
    case pmAllAroundSPL:
    case pmSubsonicSuicide: ShowAVG(); break;
    case pmSQL_LGAMES: ShowSQL(); break;
    case pmRTA: ShowRTA(); break;
    default: break;
  }
}

void TMeasureRules::channelDisplayStep(int c) {
  TChannelState& P = page_.channel(c);
  TChannelRuleState& s = rs(c);
  const TPageMode mode = page_.ActiveMode;
  // 1.
  if (usesTargetSpl(mode)) CorrectTargetSPL(P);
  // 2.
  if (P.FreqOut == 0 || !page_.s_chkFreqDetector) {
    // In Real SPL the first channel shows the frequency of its current Real SPL value, not the FFT
    // peak.
    P.masterPeakFreqProperty = (mode == pmRealSPL && c == 0) ? P.RealSPL.freq : P.rmaxF;
  } else if (P.FreqOut == 1 && mode != pmWind) {
    s.marks.freqRed = true;
    s.marks.masterRed = true;
    P.masterPeakFreqProperty = P.FreqOutValue;
    applyState(c, QStringLiteral("STOP OUT OF FREQ"));
    P.FreqOut = 2;
    engine_.OutOfFreqFlags[size_t(c)] = true;
  }
  // 3, 4.
  if (mode == pmWind) {
    P.masterPeakLevelSuffix = QStringLiteral(" ") + WindUnitText(settings.windUnit);
    const double v = WindSpeed(c, P);
    P.slavePeakLevel = v;
    // With peak hold, the master keeps the highest wind speed so far; without it, the master
    // follows each block.
    P.masterPeakLevel = page_.vPeakHold ? std::max(v, P.masterPeakLevel) : v;
    P.ResultWind = P.masterPeakLevel;
    P.AddInTime(float(v));
  } else if (!(mode == pmRealSPL && c == 0)) {
    P.masterPeakLevelSuffix = QStringLiteral(" dB");
    P.masterPeakLevel = MasterFromResult(P, P.rmaxPToShow);
    P.slavePeakLevel = P.liveMaxP;
    if (settings.toneBoxShown && settings.toneBoxTicked) ProcPeakCounter(c);
    P.AddInTime(float(P.rmaxPToShow));
  }
}

void TMeasureRules::ShowSPL() {
  const TPageMode mode = page_.ActiveMode;
  const int n = fftChannels();
  // 1.
  if (settings.measured[0]) {
    TChannelState& P = page_.channel(0);
    engine_.FFTParse(P, 10, page_.HybridMode, mode, page_.vPeakHold);
    P.masterPeakLevelSPL = P.rmaxPToShow;
    if (mode == pmRealSPL) {
      // 2.
      TScoreboardMarks& m = rs(0).marks;
      P.masterPeakLevelSuffix = QStringLiteral(" dB");
      // The sum of up to three collected values is always divided by 3, so the master shows their
      // mean only once all three are found. A single 120 dB value shows 40.
      double sum = 0;
      for (int i = 0; i < std::min(engine_.RealSplFoundCount, 3); ++i) sum += engine_.RealSplFound[size_t(i)].power;
      P.masterPeakLevel = sum / 3.0;
      // Both marks are set only on a block whose value was collected or raised in CollectRealSpl.
      m.slaveRed = m.freqRed = P.RealSPL.valid;
      P.slavePeakLevel = P.RealSPL.power;
    }
    // 3. (the frequency of the Real SPL channel comes from the same step)
    channelDisplayStep(0);
  }
  // 4.
  for (int c = 1; c < n; ++c) {
    if (!settings.measured[size_t(c)]) continue;
    TChannelState& P = page_.channel(c);
    engine_.FFTParse(P, 10, page_.HybridMode, mode, page_.vPeakHold);
    P.masterPeakLevelSPL = P.rmaxPToShow;
    if (settings.visible[size_t(c)]) {
      channelDisplayStep(c);
    } else {
      // A hidden channel feeds the SPL strip of the channel it pairs with.
      const int target = c == 3 ? 1 : 0;
      TScoreboardMarks& m = rs(target).marks;
      const double v = P.liveMaxP;
      m.hybridSpl = page_.vPeakHold ? std::max(m.hybridSpl, v) : v;
      page_.channel(target).scoreboard.hybridSpl = m.hybridSpl;
    }
  }
  for (int c = 0; c < n; ++c)
    if (settings.measured[size_t(c)] && settings.visible[size_t(c)]) report(c);
}

void TMeasureRules::AVGStep(int c) {
  TChannelState& P = page_.channel(c);
  TChannelRuleState& s = rs(c);
  const int digits = settings.roundDigits;
  // 1.
  P.rmaxPToShow = RoundTo(P.rmaxPToShow, digits);
  SetAVGValue(c, P.rmaxPToShow);
  // 2. A level that rounds to 0 is no measurement yet and never leaves the class.
  const long long level = ScaledInt(P.rmaxPToShow, digits);
  if (settings.classCheck && level != 0 && !s.ClassPeakOut &&
      (level < ScaledInt(settings.classMin, digits) ||
       ScaledInt(settings.classMax, digits) < ScaledInt(P.rAverageMasterPeakLevel, digits))) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("set RED by OUT of CLASS range: APage.") + P.Name +
                                           QStringLiteral(".rAverageMasterPeakLevel=") +
                                           FloatToShortText(P.rAverageMasterPeakLevel) + QStringLiteral(" by ClassOutOfRange=[") +
                                           FloatToShortText(settings.classMin) + QStringLiteral(",") +
                                           FloatToShortText(settings.classMax) + QStringLiteral("]"));
    s.ClassPeakOut = true;
    s.marks.masterRed = true;
    s.marks.slaveBkRed = true;
    P.masterPeakLevelSuffix = QStringLiteral(" dB");
    P.masterPeakLevel = MasterFromResult(P, P.rAverageMasterPeakLevel);
    applyState(c, QStringLiteral("STOP OUT OF CLASS"));
    engine_.OutOfClassFlags[size_t(c)] = true;
  }
  // 3.
  if (P.FreqOut == 1) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("set RED by OUT of FREQ range: Channel%1.DBOutValue=").arg(c) +
                                           FloatToShortText(P.DBOutValue) + QStringLiteral(" by FreqOutValue=") +
                                           FloatToShortText(P.FreqOutValue));
    s.marks.masterRed = true;
    s.marks.freqRed = true;
    P.masterPeakFreqProperty = P.FreqOutValue;
    applyState(c, QStringLiteral("STOP OUT OF FREQ"));
    P.FreqOut = 2;
    engine_.OutOfFreqFlags[size_t(c)] = true;
  }
  // 4.
  P.masterPeakLevelSuffix = QStringLiteral(" dB");
  P.masterPeakLevel = MasterFromResult(P, P.rAverageMasterPeakLevel);
  P.AddInTime(float(P.rAverageMasterPeakLevel));
}

void TMeasureRules::ShowAVG() {
  const TPageMode mode = page_.ActiveMode;
  const int n = fftChannels();
  EngineTrace(engine_, QStringLiteral("QUELMAR"), QStringLiteral("==================== ShowAVG ===================="));
  for (int c = 0; c < n; ++c) {
    if (!settings.measured[size_t(c)]) continue;
    TChannelState& P = page_.channel(c);
    engine_.FFTParse(P, 10, page_.HybridMode, mode, page_.vPeakHold);
    // The target correction runs before AVGStep, so the average is built from corrected levels.
    if (mode == pmAVG_BASSRIDE) CorrectTargetAVG(P);
    if (P.FreqOut == 0) P.masterPeakFreqProperty = P.rmaxF;
    P.slavePeakLevel = P.liveMaxP;
    if (settings.toneBoxShown && settings.toneBoxTicked) ProcPeakCounter(c);
  }
  for (int c = 0; c < n; ++c)
    if (settings.measured[size_t(c)] && page_.channel(c).rmaxPToShow != 0) AVGStep(c);
  for (int c = 0; c < n; ++c)
    if (settings.measured[size_t(c)] && settings.visible[size_t(c)]) report(c);
}

void TMeasureRules::ShowSQL() {
  const TPageMode mode = page_.ActiveMode;
  const int n = fftChannels();
  const int digits = settings.roundDigits;
  for (int c = 0; c < n; ++c) {
    if (!settings.measured[size_t(c)]) continue;
    TChannelState& P = page_.channel(c);
    TChannelRuleState& s = rs(c);
    // 1.
    engine_.FFTParse(P, 1000, page_.HybridMode, mode, page_.vPeakHold);
    // 2.
    double& r = page_.rSummAvg[size_t(c)];
    int& count = engine_.SqlBlockCounters[size_t(c)];
    EngineTrace(engine_, QStringLiteral("QUELMAR"),
                Format("[SQL Calc Avg] Calc Average: channel=%d summ=%g, val=%g, counter=%d", {c, r, P.chdbAverage, count}));
    // The block average enters the running sum before chdbAverage is replaced by the mean. The
    // slave therefore shows the block value and the master shows the mean; blocks of 130 and 132
    // give 131.
    r += P.chdbAverage;
    P.slavePeakLevel = P.chdbAverage;
    count += 1;
    P.chdbAverage = rnd2(r / count);
    P.rMasterAverageLevel = P.chdbAverage;
    P.masterPeakLevelSuffix = QStringLiteral(" dB");
    P.masterPeakLevel = P.rMasterAverageLevel;
    // 3. The running mean has left the available amplitudes. The channel's
    // recorded state stays "out of frequency", which stored measures and the
    // event rules use for it; the log says what happened.
    if (P.FreqOut == 0 && settings.classCheck) {
      const long long m = ScaledInt(P.masterPeakLevel, digits);
      if (m > ScaledInt(settings.classMax, digits) || m < ScaledInt(settings.classMin, digits)) {
        P.FreqOut = 1;
        s.marks.slaveBkRed = true;
        s.marks.masterBkRed = true;
        LogLine(QStringLiteral("QUELMAR"),
                QStringLiteral("[SQL] ") + P.Name + QStringLiteral(": average level ") + FloatToShortText(P.masterPeakLevel) +
                    QStringLiteral(" dB out of the available amplitudes [") + FloatToShortText(settings.classMin) +
                    QStringLiteral(",") + FloatToShortText(settings.classMax) + QStringLiteral("]"));
        channelLogLine(P, QStringLiteral("State: STOP OUT OF AMPLITUDE"));
        P.ResultFinal = rfOutOfFreq;
        P.FreqOut = 2;
        engine_.OutOfFreqFlags[size_t(c)] = true;
      }
    }
    // 4.
    P.masterPeakFreqProperty = P.rmaxF;
    P.AddInTime(float(P.rMasterAverageLevel));
  }
  for (int c = 0; c < n; ++c)
    if (settings.measured[size_t(c)] && settings.visible[size_t(c)]) report(c);
}

void TMeasureRules::ShowRTA() {
  const TPageMode mode = page_.ActiveMode;
  const int n = fftChannels();
  const int d = page_.cbbPeakFreqOrPoints;
  for (int c = 0; c < n; ++c) {
    if (!settings.measured[size_t(c)]) continue;
    TChannelState& P = page_.channel(c);
    // 1.
    engine_.FFTParse(P, 1000, page_.HybridMode, mode, page_.vPeakHold);
    // 2.
    if (d == 0 || d == 3 || d == 4) {
      P.masterPeakLevelSuffix = QStringLiteral(" dB");
      P.masterPeakLevel = d == 0 ? P.rmaxPToShow : d == 3 ? engine_.RtaAverageLevel : P.RtaIntergalAverageValue;
      P.AddInTime(float(P.masterPeakLevel));
    }
    // 3.
    if (d != 2) P.masterPeakFreqProperty = P.rmaxF;
    // 4.
    if (d == 2 && page_.vPeakHold)
      P.slavePeakLevel = engine_.ch[size_t(c)].ThdFundamentalLevel;
    else if (d == 1 && page_.vPeakHold)
      P.slavePeakLevel = P.rmaxPToShow;
    else
      P.slavePeakLevel = P.liveMaxP;
  }
  for (int c = 0; c < n; ++c)
    if (settings.measured[size_t(c)] && settings.visible[size_t(c)]) report(c);
}

// ---------------------------------------------------------------------------
// Hooks inside FFTParse

double TMeasureRules::ScoreRtaPoints(TMeasureEngine& engine, TChannelState&) {
  // The engine's lists and limits are passed through, and the scorer's lines go to the engine
  // trace under "RTA points".
  return ::ScoreRtaPoints(engine.PointsList, engine.RangeList, engine.PointsBase, engine.PointsMaxScore,
                          [&engine](const QString& line) { EngineTrace(engine, QStringLiteral("RTA points"), line); });
}

void TMeasureRules::SubsonicSuicideStep(TMeasureEngine& engine, TChannelState& P, int p) {
  const int c = std::clamp(P.Tag, 0, 3);
  if (p < 0 || p >= int(P.accumFFTPairs.size())) return;
  // The first in-range bin fixes the frequency for the rest of the run; later calls report that
  // frequency whatever p is.
  if (P.SubSonicSuicideFreqIndex < 0) {
    P.SubSonicSuicideFreqIndex = p;
    P.SubSonicSuicideFreqValue = P.accumFFTPairs[size_t(p)].Freq;
    rs(c).marks.freqRed = true;
    LogLine(QStringLiteral("QUELMAR"),
            Format("[SubsonicSuicide] for channel %d found first freq: %f", {c + 1, P.SubSonicSuicideFreqValue}));
  }
  P.rmaxF = P.SubSonicSuicideFreqValue;
  AddSubSonicSuicideSPL(c, P.liveMaxP);
  const double total = GetSubsonicSuicide(c, settings.subsonicBound);
  const auto& list = rs(c).SubSonisSuicideSPLs;
  double a = 0;
  for (double v : list) a += v;
  // The list is never empty here because a level was just appended above.
  a /= double(list.size());
  P.rmaxPToShow = rnd2(total);
  P.SubSonicLastPowerWithoutK = a;
  P.SubSonicLastPowerTotal = total;
  (void)engine;
}

void TMeasureRules::CollectRealSpl(TMeasureEngine& engine, TChannelState& P) {
  // The three values belong to the page's first channel (the only one whose
  // scoreboard shows them); another channel must not fill its list.
  if (P.Tag != 0) return;
  // 1, 2.
  P.RealSPL.valid = false;
  const TRealSPL cur = P.RealSPL;
  // Rejects a power that is not positive (NaN included), below the minimum, or at a frequency
  // under 10 Hz or above the bound.
  if (!(cur.power > 0) || cur.power < settings.realMinSpl || cur.freq < 10 || cur.freq > settings.realFreqBound) return;
  const int count = std::clamp(engine.RealSplFoundCount, 0, 3);
  // 3.
  bool sameFreq = false;
  // An exact frequency match replaces the stored power only when the new one is higher.
  for (int w = 0; w < count; ++w) {
    TRealSPL& v = engine.RealSplFound[size_t(w)];
    if (v.freq != cur.freq) continue;
    sameFreq = true;
    if (cur.power > v.power) {
      v.power = cur.power;
      v.freq = cur.freq;
      LogLine(QStringLiteral("QUELMAR"),
              Format("RealSPL updated %d value: freq=%.2f, power=%.2f", {w + 1, cur.freq, cur.power}));
      P.RealSPL.valid = true;
      break;
    }
  }
  // 4. A value at a frequency already collected is never collected twice,
  // whatever the indent.
  if (sameFreq || count >= 3) return;
  // A new value must be at least realFreqIndent from every collected frequency.
  for (int w = 0; w < count; ++w)
    if (std::fabs(engine.RealSplFound[size_t(w)].freq - cur.freq) < settings.realFreqIndent) return;
  engine.RealSplFound[size_t(count)] = TRealSPL{cur.power, cur.freq, true};
  engine.RealSplFoundCount = count + 1;
  LogLine(QStringLiteral("QUELMAR"),
          Format("RealSPL found %d value: freq=%.2f, power=%.2f", {count + 1, cur.freq, cur.power}));
  P.RealSPL.valid = true;
  // The third value ends the measurement through the terminate callback, with StopReason 2.
  if (engine.RealSplFoundCount == 3) {
    engine.StopReason = 2;
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("RealSPL collect all values, stop measure"));
    if (terminate) terminate();
  }
}

// ---------------------------------------------------------------------------
// Finalisation

void TMeasureRules::FinishToneCounters(const std::vector<int>& shown) {
  const TPageMode mode = page_.ActiveMode;
  // Judged only in SPL, bass ride and wind, and only when the tone box is both shown and ticked.
  if (!toneCounterMode(mode) || !settings.toneBoxShown || !settings.toneBoxTicked) return;
  const int tenths = mode == pmAVG_BASSRIDE ? 5 : 10;
  for (int c : shown) {
    TChannelRuleState& s = rs(c);
    s.PeakCounter.Close(tenths);
    // A channel that never measured a level is not judged by its tones.
    const TChannelState& P = page_.channel(c);
    if (P.masterPeakLevel == 0 && P.rmaxPToShow == 0) continue;
    // Fewer good peaks than the minimum count marks the channel red and stops it as out of class.
    if (s.PeakCounter.GoodPeakCounter < settings.toneMinCount) {
      s.marks.masterBkRed = true;
      applyState(c, QStringLiteral("STOP OUT OF CLASS"));
    }
  }
}

void TMeasureRules::ClearSubsonicLists() {
  // Empties every channel's subsonic level list, so GetSubsonicSuicide starts from a mean of 0
  // again.
  for (TChannelRuleState& s : state) s.SubSonisSuicideSPLs.clear();
}
