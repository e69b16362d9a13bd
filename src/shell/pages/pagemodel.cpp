/*
 * Decides, without any widget, how a measuring page is shaped and how its option text becomes
 * numbers. It covers how many channel panels a page gets for a device and mode, which modes count
 * as SPL-family or paneled, the frequency and level lists of the spectrum ranges with their
 * default bounds, and how stored or class values are snapped onto those lists. Every function
 * reads only its arguments; PageFitsDevice hands its question to the session's
 * CompatiblePageAndDevMode. Callers can therefore ask in any order: typically RangeDefaultsFor
 * gives bounds, FrequencyList and LevelList build the lists, and ChooseRange maps a stored min/max
 * onto indexes.
 */
#include "shell/pages/pagemodel.h"

#include "engine/session.h"

#include "core/format.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace pages {

namespace {
// These two devices are treated as fixed two-channel meters everywhere below; any device that is
// neither one of them nor a Tamsel unit gets one channel.
bool isTwoChannelMeter(TDevMode dev) { return dev == dmORMA_U1_PRO || dev == dmTERM_LAB; }
}  // namespace

// A league page ignores the mode: 2 channels on a two-channel meter, 4 on Tamsel, otherwise 1. An
// own page on a two-channel meter gets 2, except Real SPL which gets 1; on Tamsel the count
// follows the sensor counts for the mode.
int AvailChannelsFor(bool leaguePage, TPageMode mode, TDevMode dev, const SensorCounts& s) {
  if (leaguePage) {
    if (isTwoChannelMeter(dev)) return 2;
    if (dev == dmTAMSEL) return 4;
    return 1;
  }
  if (isTwoChannelMeter(dev)) return mode == pmRealSPL ? 1 : 2;
  if (dev == dmTAMSEL) {
    switch (mode) {
      case pmSPL:
      case pmAVG_BASSRIDE:
      case pmSubsonicSuicide:
      case pmWind: return s.spl;
      case pmRTA:
      // With no RTA sensor the RTA and SQL pages fall back to the AC/DC count, e.g. rta 0, acdc 2
      // gives 2 panels.
      case pmSQL_LGAMES: return s.rta > 0 ? s.rta : s.acdc;
      // Real SPL uses at most one SPL sensor: 1 when any is present, 0 (no panels) when none.
      case pmRealSPL: return s.spl > 0 ? 1 : 0;
      case pmAllAroundSPL: return 3;
      default: return 1;
    }
  }
  return 1;
}

// Only Tamsel narrows the count; other devices return `avail` unchanged. Unlike AvailChannelsFor,
// the RTA and SQL case has no AC/DC fallback here, so it can return 0.
int LeagueChannelsForClass(TPageMode classMode, TDevMode dev, const SensorCounts& s, int avail) {
  if (dev != dmTAMSEL) return avail;
  switch (classMode) {
    case pmRTA:
    case pmSQL_LGAMES: return s.rta;
    case pmACDC: return s.acdc;
    case pmAllAroundSPL: return 3;
    default: return s.spl;
  }
}

bool SecondChannelAllowed(TPageMode mode, TDevMode dev, const SensorCounts& s) {
  // Real SPL measures one sensor; All Around SPL always uses its three.
  if (mode == pmRealSPL || mode == pmAllAroundSPL) return false;
  if (isTwoChannelMeter(dev)) return true;
  // The count is switchable only when some single sensor kind has two or more; e.g. spl 1, rta 1,
  // acdc 0 gives false.
  if (dev == dmTAMSEL) return s.spl > 1 || s.rta > 1 || s.acdc > 1;
  return false;
}

// std::max(1, n) always asks for at least one channel, even when n is 0 or negative.
bool PageFitsDevice(TPageMode mode, TDevMode dev, const SensorCounts& s, int n, THybridMode hybrid) {
  // The launcher asks the same question as Start: one rule, in the session.
  return CompatiblePageAndDevMode(mode, dev, {s.spl, s.rta, s.acdc}, std::max(1, n), hybrid);
}

// Relies on the enum order: every mode declared from pmSPL through pmACDC counts, plus pmWind.
bool IsCommonCreateMode(TPageMode mode) { return (mode >= pmSPL && mode <= pmACDC) || mode == pmWind; }

// Same enum-range test from pmSPL through pmSubsonicSuicide, plus league pages (pmCustom) and
// WIND.
bool HasChannelPanels(TPageMode mode) {
  return (mode >= pmSPL && mode <= pmSubsonicSuicide) || mode == pmCustom || mode == pmWind;
}

QString ChannelCaption(TPageMode activeMode, int channel) {
  // Only All Around SPL names its channels; other modes and any channel outside 0..2 get an empty
  // caption.
  if (activeMode != pmAllAroundSPL) return QString();
  static const char* const names[] = {"Kickpanel", "Headrest", "Windshield"};
  return channel >= 0 && channel < 3 ? QLatin1String(names[channel]) : QString();
}

// Swapped bounds are accepted. Worked: 10..120 (span 110) steps by 10 to 120; 10..22000 gives
// 10..100 by 10, then 200..1000 by 100, then 2000..22000 by 1000.
QList<int> FrequencyList(int lo, int hi) {
  QList<int> r;
  if (hi < lo) std::swap(lo, hi);
  const bool wide = hi - lo >= 200;
  for (int v = lo;; ) {
    r << v;
    if (v >= hi) break;
    // The step is chosen after appending, and the loop stops once a value reaches or passes hi, so
    // hi appears only if a step lands on it: 30..250 ends 90, 100, 200, 300.
    v += !wide || v < 100 ? 10 : v < 1000 ? 100 : 1000;
  }
  return r;
}

// Example: lowest 80 gives 80, 90, ..., 200 (13 entries).
QList<int> LevelList(int lowest) {
  QList<int> r;
  for (int v = lowest; v <= 200; v += 10) r << v;
  // A lowest above 200 leaves the loop empty; the single entry 200 keeps the list from ever being
  // empty.
  if (r.isEmpty()) r << 200;
  return r;
}

QStringList TamselMinimalLevelChoices(TPageMode mode) {
  const QString none = QStringLiteral("none");
  if (mode == pmRTA) return {QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60"), none};
  if (mode == pmSQL_LGAMES) return {QStringLiteral("50"), QStringLiteral("60"), QStringLiteral("70"), none};
  return {QStringLiteral("70"), QStringLiteral("80"), QStringLiteral("90"), none};
}

// The level floor is the configured minimal level but never below the mode's own floor: RTA with
// 50 starts at 50, with 0 ("none") at 30. The frequency list bounds and the initial min/max start
// equal.
RangeDefaults RangeDefaultsFor(TPageMode mode, int minimalLevel, int sqlLo, int sqlHi) {
  RangeDefaults d;
  switch (mode) {
    case pmRTA:
      d.levelLowest = std::max(30, minimalLevel);
      d.levelMin = 30;
      d.levelMax = 200;
      d.freqLo = d.freqMin = 10;
      d.freqHi = d.freqMax = 22000;
      break;
    case pmSQL_LGAMES:
      d.levelLowest = std::max(50, minimalLevel);
      d.levelMin = 100;
      d.levelMax = 200;
      d.freqLo = d.freqMin = sqlLo;
      d.freqHi = d.freqMax = sqlHi;
      break;
    default:  // SPL, Real SPL, WIND, AVG, All Around SPL, Subsonic Suicide
      d.levelLowest = std::max(80, minimalLevel);
      d.levelMin = 100;
      d.levelMax = 180;
      d.freqLo = d.freqMin = 10;
      d.freqHi = d.freqMax = 120;
      break;
  }
  return d;
}

// The strict comparison keeps the earlier entry on a tie; an empty list returns 0, which
// ChooseRange guards against.
int NearestIndex(const QList<int>& list, int v) {
  int best = 0;
  for (int i = 1; i < list.size(); ++i)
    if (std::abs(list[i] - v) < std::abs(list[best] - v)) best = i;
  return best;
}

// Worked: on 80..200 by 10, wantMin 95 and wantMax 250. 95 is equally near 90 and 100, so the tie
// keeps 90 (index 1). 250 is clamped to 200 (index 12).
RangeChoice ChooseRange(const QList<int>& list, int wantMin, int wantMax) {
  RangeChoice c;
  if (list.isEmpty()) return c;
  const int lo = list.first(), hi = list.last();
  c.minIndex = NearestIndex(list, std::clamp(wantMin, lo, hi));
  c.maxIndex = NearestIndex(list, std::clamp(wantMax, lo, hi));
  // A collapsed or inverted pair sends min to the first entry. If max also sits on the first entry
  // it moves to the last, so both wanting 0 on 80..200 gives the full 80..200. On a one-entry list
  // both stay 0.
  if (c.minIndex >= c.maxIndex) {
    c.minIndex = 0;
    if (c.maxIndex == 0) c.maxIndex = int(list.size()) - 1;
  }
  return c;
}

// Trimming lets " 30 " parse; toInt rejects fractions such as "2.5", which yield the fallback.
int ParseWholeNumber(const QString& text, int fallback) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : fallback;
}

// Text such as "none" and negative numbers both give 0.
int ParseMeasurePeriod(const QString& text) { return std::max(0, ParseWholeNumber(text, 0)); }

int ParseAvgPeriod(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok) return 1;
  return std::clamp(v, 1, 20);
}

// Accepts 0.1 to 100 inclusive; e.g. "2.55" gives floor(25.5) = 25.
int ParseWindCoeff(const QString& text) {
  double v = 0;
  if (!ParseFloatText(text.trimmed(), &v) || !std::isfinite(v) || v < 0.1 || v > 100) return 10;
  // Truncated, with a hair of room so that "0.3" (0.29999...) stays 3.
  return int(std::floor(v * 10.0 + 1e-9));
}

// JSON numbers are truncated by the int conversion (2.9 gives 2); strings are parsed as whole
// numbers, falling back to def; booleans give 1 or 0.
int ClassInt(const QJsonObject& params, const QString& key, int def) {
  const QJsonValue v = params.value(key);
  if (v.isDouble()) return int(v.toDouble());
  if (v.isString()) return ParseWholeNumber(v.toString(), def);
  if (v.isBool()) return v.toBool() ? 1 : 0;
  return def;
}

// A JSON number comes back as short text through FloatToShortText; any other type gives def.
QString ClassText(const QJsonObject& params, const QString& key, const QString& def) {
  const QJsonValue v = params.value(key);
  if (v.isString()) return v.toString();
  if (v.isDouble()) return FloatToShortText(v.toDouble());
  return def;
}

QStringList MeasurePeriodList() {
  return {QStringLiteral("none"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
          QStringLiteral("40"),   QStringLiteral("50"), QStringLiteral("60"), QStringLiteral("120"),
          QStringLiteral("240")};
}

// An upper of 0 or below is taken as 120. An upper that is no multiple of 10 is appended after the
// tens, e.g. 125 gives 10..120, 125. An upper below 10, e.g. 5, gives just "5".
QStringList FreqBoundList(int upper) {
  QStringList r;
  if (upper <= 0) upper = 120;
  for (int v = 10; v <= upper; v += 10) r << QString::number(v);
  if (r.isEmpty() || r.last().toInt() != upper) r << QString::number(upper);
  return r;
}

// "none", then 100..500 by 100, 1000..10000 by 1000, 20000..50000 by 10000: 20 entries in all.
QStringList PowerLimitList() {
  QStringList r{QStringLiteral("none")};
  for (int v = 100; v <= 500; v += 100) r << QString::number(v);
  for (int v = 1000; v <= 10000; v += 1000) r << QString::number(v);
  for (int v = 20000; v <= 50000; v += 10000) r << QString::number(v);
  return r;
}

QStringList OctaveList() {
  return {QStringLiteral("1/3"), QStringLiteral("1/6"), QStringLiteral("1/9"),
          QStringLiteral("1/12"), QStringLiteral("1/24"), QStringLiteral("1/1")};
}

// Four fixed entries, then 70..165 by 5 (20 entries), 24 in all.
QStringList HybridMinAmpList() {
  QStringList r{QStringLiteral("0"), QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60")};
  for (int v = 70; v <= 165; v += 5) r << QString::number(v);
  return r;
}

// 70..170 by 5 (21 entries), then 180, 190 and 200.
QStringList HybridMaxAmpList() {
  QStringList r;
  for (int v = 70; v <= 170; v += 5) r << QString::number(v);
  r << QStringLiteral("180") << QStringLiteral("190") << QStringLiteral("200");
  return r;
}

}  // namespace pages
