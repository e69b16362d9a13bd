/*
 * Decides everything around one measurement that does not touch widgets: whether a device suits a
 * page, what the hybrid box offers and means, the start parameters parsed from box texts, the end
 * of a run and a reset. FinalizeMeasure settles the engine's StopReason and applies end states and
 * results through ApplyChannelState, and its outcome may ask for ResetChannels, which clears the
 * same channel state. The other functions read only their arguments, apart from ClearStartFlags,
 * which clears engine flags, and StartReferenceValue, which reads the device record and may log.
 */
#include "engine/session.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/calibration.h"
#include "devices/leveloffsets.h"
#include "devices/recdev.h"
#include "engine/channelresult.h"

#include <algorithm>
#include <cmath>

namespace {

bool isSoundLevelMeter(TDevMode d) {
  return d == dmORMA_U1 || d == dmORMA_U1_PRO || d == dmORMA_L1 || d == dmORMA_W1 || d == dmTERM_LAB;
}
bool isSpectrumMeter(TDevMode d) { return d == dmORMA_U2 || d == dmORMA_U3; }

// A strictly whole number: optional sign and digits, nothing else (blanks
// around are allowed, as a typed box may carry them).
bool wholeNumber(const QString& text, long long* out) {
  // At most 18 characters, so even 18 digits stay below the long long limit; a sign alone, a dot,
  // a comma or an inner blank is refused: " +42 " gives 42, "4.0" fails.
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 18) return false;
  int i = 0;
  if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) i = 1;
  if (i >= t.size()) return false;
  for (int k = i; k < t.size(); ++k)
    if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return false;
  bool ok = false;
  const long long v = t.toLongLong(&ok);
  if (!ok) return false;
  *out = v;
  return true;
}

// A number as a box holds it ("," read as "."); false when it is not one.
bool numberOf(const QString& text, double* out) {
  QString t = text.trimmed();
  // A comma decimal is accepted: "1,5" reads as 1.5; infinities and NaN are refused.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  if (t.isEmpty()) return false;
  bool ok = false;
  const double v = t.toDouble(&ok);  // QString::toDouble is locale-independent
  if (!ok || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

int numberOr(const QString& text, int fallback) {
  double v = 0;
  if (!numberOf(text, &v)) return fallback;
  // Rounds half away from zero, "2.5" giving 3, and clamps to the int range so a huge box cannot
  // overflow the cast.
  return int(std::clamp(std::lround(v), -2147483647L, 2147483647L));
}

void apply(TMeasureEngine& engine, TPageState& page, int c, const char* state) {
  ApplyChannelState(engine, page, page.channel(c), QString::fromLatin1(state));
}

}  // namespace

QString DeviceFailedText() {
  return QStringLiteral("The measuring device failed; the measurement was stopped and not recorded.");
}

// ---------------------------------------------------------------------------
// Fit

bool CompatiblePageAndDevMode(TPageMode mode, TDevMode dev, const TTamselSensorCounts& t, int channels,
                              THybridMode hybrid) {
  const int n = std::max(channels, 1);
  const bool tamsel = dev == dmTAMSEL;
  switch (mode) {
    case pmSPL:
    case pmAVG_BASSRIDE:
    case pmRealSPL:
    case pmSubsonicSuicide:
    case pmWind:
      // Sound level meters suit every SPL-family mode whatever the hybrid; only a Tamsel unit is
      // then checked by its sensor counts.
      if (isSoundLevelMeter(dev)) return true;
      if (!tamsel) return false;
      switch (hybrid) {
        case hmNONE:
          return t.spl >= n;
        case hmSPL_PWR:
          return t.spl >= n && t.power >= n;
        case hmWIND_SPL:
          // Wind plus SPL uses two SPL sensors per channel: 2 channels need 4.
          return t.spl >= 2 * n;
        case hmSPL_SQL:
        case hmSPL_RTA:
          return t.spl >= n && t.rta >= n;
        default:
          return false;
      }
    case pmRTA:
    case pmSQL_LGAMES:
      return isSpectrumMeter(dev) || (tamsel && (t.rta > 0 || t.power > 0));
    case pmAllAroundSPL:
      // All Around SPL needs at least three SPL sensors whatever `channels` says.
      return tamsel && t.spl > 2;
    case pmACDC:
      return tamsel && t.power >= n;
    case pmDelayFinder:
      return isSpectrumMeter(dev);
    default:
      // Modes not listed fit every device, dmNONE included.
      return true;
  }
}

// ---------------------------------------------------------------------------
// Hybrid box

bool HybridSelectorShown(TPageMode a) {
  return a == pmSPL || a == pmRTA || a == pmAVG_BASSRIDE || a == pmSQL_LGAMES || a == pmWind;
}

QStringList HybridSelectorItems(TPageMode active, TDevMode dev, const TTamselSensorCounts& t) {
  // "none" is always the first item, even when the box is hidden.
  QStringList items{QStringLiteral("none")};
  if (!HybridSelectorShown(active)) return items;
  if (dev == dmTAMSEL) {
    if (t.power > 0) items << QStringLiteral("PWR");
    // SQL is offered only on pages that are not themselves RTA or SQL pages, and Wind plus SPL
    // only with at least two SPL sensors.
    if (t.rta > 0 && active != pmRTA && active != pmSQL_LGAMES) items << QStringLiteral("SQL");
    if (active == pmWind && t.spl > 1) items << QStringLiteral("SPL");
  } else if ((dev == dmORMA_U1_PRO || dev == dmTERM_LAB) && active == pmWind) {
    items << QStringLiteral("SPL");
  }
  return items;
}

QString HybridItemOfClass(THybridMode hm) {
  switch (hm) {
    case hmSPL_PWR:
    case hmRTA_PWR:
    case hmSQL_PWR:
      return QStringLiteral("PWR");
    case hmSPL_SQL:
      return QStringLiteral("SQL");
    case hmSPL_RTA:
      return QStringLiteral("RTA");
    case hmWIND_SPL:
      return QStringLiteral("SPL");
    default:
      return QStringLiteral("none");
  }
}

QString HybridSelection(const QStringList& items, const QString& wanted) {
  // A class item the box does not list, such as one the device lacks sensors for, falls back to
  // "none".
  return items.contains(wanted) ? wanted : QStringLiteral("none");
}

bool PeakCounterShown(TPageMode a) { return a == pmSPL || a == pmAVG_BASSRIDE; }

THybridChoice UpdateHybrid(TPageMode active, bool boxShown, const QString& text, const TTamselSensorCounts& t,
                           int shownChannels) {
  THybridChoice r;
  // A hidden box, "none" or unknown text leave hmNONE with 0 channels.
  if (!boxShown) return r;
  const bool several = shownChannels > 1;
  if (text == QLatin1String("PWR")) {
    // PWR pairs with the page's own mode: on an RTA page it becomes hmRTA_PWR.
    r.mode = active == pmRTA ? hmRTA_PWR : active == pmSQL_LGAMES ? hmSQL_PWR : hmSPL_PWR;
    // Two channels only when more than one is shown and there are enough sensors for both: 2
    // power, 2 RTA, or 4 SPL since each wind pair takes two.
    r.channels = (t.power >= 2 && several) ? 2 : 1;
  } else if (text == QLatin1String("SQL") || text == QLatin1String("RTA")) {
    r.mode = text == QLatin1String("SQL") ? hmSPL_SQL : hmSPL_RTA;
    r.channels = (t.rta >= 2 && several) ? 2 : 1;
  } else if (text == QLatin1String("SPL")) {
    r.mode = hmWIND_SPL;
    r.channels = (t.spl >= 4 && several) ? 2 : 1;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Start parameters

int MeasureLimitFromText(const QString& text) {
  long long v = 0;
  // "0", "-5", "none" and anything at or above kNoMeasureLimit all mean no limit; "60" gives 60.
  if (!wholeNumber(text, &v) || v <= 0 || v >= kNoMeasureLimit) return kNoMeasureLimit;
  return int(v);
}

int CountDownOf(TPageMode m) {
  return (m == pmAVG_BASSRIDE || m == pmAllAroundSPL || m == pmSubsonicSuicide || m == pmCustom) ? 5 : 0;
}

int StartChannelCount(int channelIndex, int availChannels, THybridMode hybrid, int hybridChannels) {
  // Wind plus SPL doubles the hybrid channels and ignores the selection: 2 gives 4, 0 still gives
  // 1.
  if (hybrid == hmWIND_SPL) return std::clamp(hybridChannels * 2, 1, 4);
  if (channelIndex < 0) return 1;
  // Channel index 2 with 2 available gives 2; the result stays within 1..4.
  return std::clamp(std::min(channelIndex + 1, availChannels), 1, 4);
}

int WholeNumberOr(const QString& text, int fallback) {
  long long v = 0;
  if (!wholeNumber(text, &v) || v < -2147483647LL || v > 2147483647LL) return fallback;
  return int(v);
}

int PowerLimitFromText(const QString& text) { return WholeNumberOr(text, -1); }

int AvgPeriodFromText(const QString& text) { return WholeNumberOr(text, 1); }

bool CountDownDisplay(bool countDownChecked, int limit) { return countDownChecked && limit != kNoMeasureLimit; }

TBluetoothBlock BluetoothBlockOf(TPageMode a) {
  if (a == pmSPL || a == pmRealSPL || a == pmWind) return {512, 512};
  if (a == pmAVG_BASSRIDE || a == pmAllAroundSPL || a == pmSubsonicSuicide) return {512, 256};
  return {};
}

bool StartReferenceValue(const TRecDev* rec, TDevMode dev, int row, TPageMode mode, double* value, QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (dev == dmNONE) {
    *value = 0;
    return true;
  }
  // The checks run in this order and the first failure sets `error`; `value` is written only on
  // success.
  if (!rec) return fail(QStringLiteral("no device record for %1").arg(DevModeName(dev)));
  if (int(dev) < 0 || int(dev) >= kCalSlots) return fail(QStringLiteral("no calibration slot for %1").arg(DevModeName(dev)));
  if (row < 0 || row >= kCalRows) return fail(QStringLiteral("channel %1 has no calibration row").arg(row + 1));
  const double v = devices::GetReferenceValue(rec, int(dev), row, mode);
  if (!std::isfinite(v)) return fail(QStringLiteral("the reference value of channel %1 is not a number").arg(row + 1));
  // A calibration against a known level of this device, family and capture
  // policy moves the reference once here, so every level of the run (the
  // scoreboard, spectra, results) carries it without the block path knowing.
  const double offset = devices::StartLevelOffset(rec, dev, row, mode);
  if (offset != 0)
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Channel%1: level offset %2 dB from a calibration against a known level")
                                           .arg(row)
                                           .arg(FloatToText(offset, 2)));
  *value = v + offset;
  return true;
}

bool HybridPowerLampShown(THybridMode hybrid, int hybridChannels, int channel) {
  // Only power pairings carry the lamp; the SQL boxes do not matter for them, so empty ones are
  // passed.
  if (hybrid != hmSPL_PWR && hybrid != hmRTA_PWR && hybrid != hmSQL_PWR) return false;
  const THybridPlan plan = PlanHybridItems(hybrid, hybridChannels, {});
  // With two hybrid channels panels 0 and 1 show the lamp; with one, only panel 0.
  for (const THybridItemPlan& item : plan.items)
    if (item.panel == channel) return true;
  return false;
}

THybridPlan PlanHybridItems(THybridMode hybrid, int hybridChannels, const THybridSqlBoxes& sql) {
  THybridPlan plan;
  // Any count above 1 is capped at 2, and 0 or less gives 1.
  const int count = hybridChannels > 1 ? 2 : 1;
  switch (hybrid) {
    case hmSPL_PWR:
    case hmRTA_PWR:
    case hmSQL_PWR:
      for (int p = 0; p < count; ++p) {
        THybridItemPlan item;
        item.panel = p;
        item.mode = hybrid;
        plan.items.push_back(item);
      }
      break;
    case hmSPL_SQL: {
      plan.fMin = numberOr(sql.freqMin, 10);
      plan.fMax = numberOr(sql.freqMax, 22000);
      // An empty amplitude list gives 0 as the fallback for an empty or non-numeric box.
      const int firstMin = sql.ampMinItems.isEmpty() ? 0 : numberOr(sql.ampMinItems.first(), 0);
      const int firstMax = sql.ampMaxItems.isEmpty() ? 0 : numberOr(sql.ampMaxItems.first(), 0);
      plan.ampMin = numberOr(sql.ampMin, firstMin);
      plan.ampMax = numberOr(sql.ampMax, firstMax);
      // An equal or reversed frequency pair, such as 500 and 100, falls back to 10..22000 and
      // flags the reset so the boxes show it.
      if (plan.fMin >= plan.fMax) {
        plan.fMin = 10;
        plan.fMax = 22000;
        plan.freqReset = true;
      }
      if (plan.ampMin >= plan.ampMax) {
        plan.ampMin = firstMin;
        // A bad amplitude pair spans the lists instead: the first minimum item to the last maximum
        // item.
        plan.ampMax = sql.ampMaxItems.isEmpty() ? 0 : numberOr(sql.ampMaxItems.last(), 0);
        plan.ampReset = true;
      }
      for (int p = 0; p < count; ++p) {
        THybridItemPlan item;
        item.panel = p;
        item.mode = hybrid;
        item.octaveIndex = sql.topOctavesIndex;
        item.fMin = plan.fMin;
        item.fMax = plan.fMax;
        item.ampMin = plan.ampMin;
        item.ampMax = plan.ampMax;
        plan.items.push_back(item);
      }
      break;
    }
    default:
      break;
  }
  return plan;
}

void ClearStartFlags(TMeasureEngine& engine) {
  // Every channel, not only the first two: a flag left from the last run
  // would keep a channel's result out of this one.
  engine.OutOfClassFlags = {};
  engine.OutOfFreqFlags = {};
}

// ---------------------------------------------------------------------------
// Finalising

TFinalizeOutcome FinalizeMeasure(TMeasureEngine& engine, TPageState& page, const TFinalizeInput& in) {
  TFinalizeOutcome out;
  const TPageMode mode = page.ActiveMode;
  const int shown = std::clamp(in.shownChannels, 1, 4);
  const bool limitSet = engine.MeasureLimit.load() != kNoMeasureLimit;
  // A 60 s limit stopped at 30 s stays premature; the same Stop with no limit becomes normal. A
  // device error turns only normal or premature ends into srDeviceFailed; a mixer change keeps its
  // own reason.
  int reason = engine.StopReason.load();

  // A Stop that met the limit: the thread's own record of reaching the
  // limit decides, so a full-length run is never premature.
  if (reason == srPremature && engine.LimitReached()) reason = srNormal;
  // Stop without a limit is a normal end.
  if (reason == srPremature && !limitSet) reason = srNormal;
  // An error of the thread that nothing else explains is the device's.
  if (in.threadRan && !in.deviceError.isEmpty() && (reason == srNormal || reason == srPremature))
    reason = srDeviceFailed;
  // The settled reason is written back first, so the engine carries it even when an early return
  // below is taken.
  engine.StopReason = reason;

  if (!in.threadRan) {
    // Start gave up: the channels show the run broke off, but nothing is
    // recorded and no stop reason outlives this.
    if (reason != srNormal)
      for (int c = 0; c < shown; ++c) apply(engine, page, c, "STOP BREAKING");
    engine.StopReason = srNormal;
    out.stopReason = srNormal;
    out.eventStopNotice = in.eventActive;
    return out;
  }

  // Tone counter: fewer good peaks than the class asks is out of class.
  if (in.peakCounterChecked && (mode == pmSPL || mode == pmAVG_BASSRIDE || mode == pmWind)) {
    // The check covers Wind pages too; with 3 required and 2 good peaks the channel's level is
    // painted red and the channel is set out of class.
    for (int c = 0; c < shown; ++c) {
      if (in.goodPeaks[size_t(c)] < in.requiredPeaks) {
        out.redLevel[size_t(c)] = true;
        apply(engine, page, c, "STOP OUT OF CLASS");
      }
    }
  }

  // Messages.
  if (reason == srPremature) {
    out.messages.push_back({QStringLiteral("CSTR_MEASURING_TERMINATED"), QStringLiteral("Premature stop of measurement!"),
                            QString(), true, false});
  } else if (reason == srMixerChanged) {
    out.messages.push_back(
        {QStringLiteral("CSTR_WRONG_MIXER_VALUE"), QStringLiteral("Wrong mixer value"), QString(), true, false});
    // Only a mixer change asks for a reset; srClosing, srIncompatible and srMixerFailed give no
    // message here.
    out.resetChannels = true;
  } else if (reason == srDeviceFailed) {
    // The catalogue has no text for it, so it is shown as written here.
    out.messages.push_back({QString(), DeviceFailedText(),
                            in.deviceError, true, true});
  }

  // End states.
  const bool avgFamily = mode == pmAVG_BASSRIDE || mode == pmAllAroundSPL || mode == pmSubsonicSuicide;
  // SQL pages clear the slave peak of every shown channel, the AVG family only of the first three.
  if (mode == pmSQL_LGAMES) {
    for (int c = 0; c < shown; ++c) page.channel(c).slavePeakLevel = 0;
  } else if (avgFamily) {
    for (int c = 0; c < std::min(shown, 3); ++c) page.channel(c).slavePeakLevel = 0;
    // A clean normal end marks channel 0 here; the loop below applies channel 0's end state again.
    if (reason == srNormal && !engine.OutOfFreqFlags[0] && !engine.OutOfClassFlags[0] && mode != pmAllAroundSPL)
      apply(engine, page, 0, "STOP NORMAL");
  }
  for (int c = 0; c < shown; ++c) {
    if (reason != srNormal) {
      // All Around SPL too: a broken-off run is never a normal one.
      apply(engine, page, c, "STOP BREAKING");
    } else if (mode != pmAllAroundSPL) {
      // A recorded power overflow (FPowerOverflow 0 or more) ends a normal run with the power
      // variant; All Around SPL channels get no end state on a normal end.
      apply(engine, page, c, page.channel(c).FPowerOverflow >= 0 ? "STOP NORMAL_POWER" : "STOP NORMAL");
    }
  }

  if (reason == srDeviceFailed) {
    // A device failure is not a result: nothing is recorded or stored.
    out.stopReason = reason;
    out.eventStopNotice = in.eventActive;
    return out;
  }

  // Results.
  for (int c = 0; c < shown; ++c) {
    // On AVG-family pages a channel flagged out of frequency or class gets no result, and All
    // Around SPL records only the middle channel; other modes record every shown channel, even
    // after a premature stop.
    if (avgFamily) {
      if (engine.OutOfFreqFlags[size_t(c)] || engine.OutOfClassFlags[size_t(c)]) continue;
      if (mode == pmAllAroundSPL && c != 1) continue;
    }
    apply(engine, page, c, "RESULT");
    out.resulted[size_t(c)] = true;
  }

  // The three-zone mean of All Around SPL on the middle channel.
  if (mode == pmAllAroundSPL && reason == srNormal && shown >= 3) {
    // Levels 120, 123 and 126 give 123 on channel 1; the outer channels are set to -1 and flagged
    // blank.
    const double mean =
        (page.channel(0).masterPeakLevel + page.channel(1).masterPeakLevel + page.channel(2).masterPeakLevel) / 3.0;
    page.channel(1).masterPeakLevel = mean;
    page.channel(0).masterPeakLevel = -1;
    page.channel(2).masterPeakLevel = -1;
    out.blankMaster[0] = true;
    out.blankMaster[2] = true;
  }

  if (in.eventActive) {
    if (mode == pmAllAroundSPL) {
      // All Around SPL measures only channel 1, and only when at least two channels are shown.
      if (shown > 1) out.measureChannels.push_back(1);
    } else {
      for (int c = 0; c < shown; ++c) out.measureChannels.push_back(c);
    }
    out.eventStopNotice = true;
  }
  out.stopReason = reason;
  return out;
}

// ---------------------------------------------------------------------------
// Reset

std::array<unsigned, 4> ResetChannels(TMeasureEngine& engine, TPageState& page, const TResetInput& in) {
  std::array<unsigned, 4> timers{};
  const int shown = std::clamp(in.shownChannels, 1, 4);
  const QString suffix =
      page.ActiveMode == pmWind ? QStringLiteral(" ") + in.windUnit : QStringLiteral(" dB");
  unsigned timer = 0;
  if (in.countDownChecked) {
    // A period that is not a number starts the timers at 0.
    const int limit = MeasureLimitFromText(in.measurePeriodText);
    // With the count-down ticked and period "60" the shown timers start at 60; with no limit or
    // the box unticked they start at 0.
    timer = limit == kNoMeasureLimit ? 0 : unsigned(limit);
  }
  // All four channels are cleared and reset in the engine, shown or not; only shown ones get
  // ResultFinal rfNormal and a timer, while the others keep their ResultFinal and return 0.
  for (int c = 0; c < 4; ++c) {
    TChannelState& P = page.channel(c);
    P.FPowerOverflow = -1;
    P.hybridPowerHeld = THybridPowerHeld{};
    P.rmaxPabsolute = 0;
    P.rIndexOfMaxAbsolute = -10;
    P.rmaxP = P.rmaxF = P.rminP = P.rminF = 0;
    P.rmaxPToShow = 0;
    P.rmaxPPrevoius = 0;
    P.vmaxP = P.vmaxF = P.vminP = P.vminF = 0;
    P.liveMaxP = 0;
    P.liveFreq = 0;
    P.maxRealDbOnMeasure = 0;
    P.AVGmaxFreq = 0;
    P.FreqOut = 0;
    P.FreqOutValue = 0;
    P.DBOutValue = 0;
    P.RealSPL = TRealSPL{};
    P.PWR_SPLPeakDetected = false;
    P.PWR_VA = 0;
    P.PWR_Watt = 0;
    P.ResultWind = 0;
    P.masterPeakLevel = 0;
    P.masterPeakFreqProperty = 0;
    P.slavePeakLevel = 0;
    P.masterPeakLevelSPL = 0;
    P.rAverageMasterPeakLevel = 0;
    P.rMasterAverageLevel = 0;
    P.masterPeakLevelSuffix = suffix;
    engine.ResetChannel(c);
    if (c < shown) {
      P.ResultFinal = rfNormal;
      timers[size_t(c)] = timer;
    }
  }
  return timers;
}
