/*
 * Checks, loads and stores the target and tone-counter boxes, and builds a page's
 * TModeRuleSettings from its options and the value store. Target texts pass NormaliseTarget before
 * TargetNumber reads them, and tone texts pass NormaliseTone inside LoadTone, while StoreTarget
 * and StoreTone write their texts as given, so those texts must be normalised before they are
 * stored.
 */
#include "engine/rules/rulesettings.h"

#include "core/format.h"
#include "core/valuestore.h"
#include "engine/rules/moderules.h"

#include <algorithm>

namespace {
// `out` may be null when only the check is wanted; it is written only on success.
bool wholeNumber(const QString& text, int* out) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok && out) *out = v;
  return ok;
}
}  // namespace

TTargetChoice NormaliseTarget(const QString& freq, const QString& coeff) {
  TTargetChoice t;
  double f = 0, k = 0;
  // A value out of range, or text that does not parse, keeps the default: freq "150" stays "none",
  // coeff "0.05" stays "1.0".
  if (ParseFloatText(freq, &f) && f >= 10 && f <= 120) t.freq = freq.trimmed();
  if (ParseFloatText(coeff, &k) && k >= 0.1 && k <= 1) t.coeff = coeff.trimmed();
  return t;
}

QString TargetFreqKey(TPageMode mode) {
  return mode == pmAVG_BASSRIDE ? QStringLiteral("target-freq-avg") : QStringLiteral("target-freq-spl");
}

QString TargetCoeffKey(TPageMode mode) {
  return mode == pmAVG_BASSRIDE ? QStringLiteral("target-coeff-avg") : QStringLiteral("target-coeff-spl");
}

double TargetNumber(const QString& text) {
  double v = 0;
  return ParseFloatText(text, &v) ? v : -1.0;
}

TTargetChoice LoadTarget(TPageMode mode) {
  TTargetChoice t;
  // Unlike LoadTone, the stored texts are not normalised here.
  t.freq = soReadString(TargetFreqKey(mode), QStringLiteral("none"));
  t.coeff = soReadString(TargetCoeffKey(mode), QStringLiteral("1.0"));
  return t;
}

void StoreTarget(TPageMode mode, const TTargetChoice& t) {
  ValueStore::instance().putString(TargetFreqKey(mode), t.freq);
  ValueStore::instance().putString(TargetCoeffKey(mode), t.coeff);
}

TToneChoice NormaliseTone(const TToneChoice& typed) {
  const TToneChoice first;  // the first items of the lists
  TToneChoice t = typed;
  if (!wholeNumber(t.level, nullptr)) t.level = first.level;
  if (!wholeNumber(t.count, nullptr)) t.count = first.count;
  int mn = 0, mx = 0;
  // A bad minimum or maximum becomes "1", and the parsed numbers feed the order check below; with
  // both bad, 1 and 1 pass it unchanged.
  if (!wholeNumber(t.minDuration, &mn)) {
    t.minDuration = QStringLiteral("1");
    mn = 1;
  }
  if (!wholeNumber(t.maxDuration, &mx)) {
    t.maxDuration = QStringLiteral("1");
    mx = 1;
  }
  // A reversed pair resets both: min "4", max "2" becomes "1" and "2"; an equal pair such as "3",
  // "3" is kept.
  if (mx < mn) {
    t.minDuration = QStringLiteral("1");
    t.maxDuration = QStringLiteral("2");
  }
  return t;
}

TToneChoice LoadTone() {
  TToneChoice t;
  t.level = soReadString(QStringLiteral("cbLevel"), t.level);
  t.count = soReadString(QStringLiteral("cbCount"), t.count);
  t.minDuration = soReadString(QStringLiteral("cbDuration"), t.minDuration);
  t.maxDuration = soReadString(QStringLiteral("cbMaxDuration"), t.maxDuration);
  return NormaliseTone(t);
}

void StoreTone(const TToneChoice& t) {
  ValueStore& vs = ValueStore::instance();
  vs.putString(QStringLiteral("cbLevel"), t.level);
  vs.putString(QStringLiteral("cbCount"), t.count);
  vs.putString(QStringLiteral("cbDuration"), t.minDuration);
  vs.putString(QStringLiteral("cbMaxDuration"), t.maxDuration);
}

bool HybridSumEnabled() { return soReadInt(QStringLiteral("hybrid_sum_results"), 0) == 1; }

void FillRuleSettingsFromPage(const TPageState& page, TModeRuleSettings* s) {
  const TPageMode mode = page.ActiveMode;
  // Only 2 is kept; any other digit count becomes 1.
  s->roundDigits = page.iRoundDigits == 2 ? 2 : 1;
  // The AVG period counts only on an AVG page and only when positive; every other case uses 1.
  s->avgPeriod = (mode == pmAVG_BASSRIDE && page.avgPeriod > 0) ? page.avgPeriod : 1;
  s->classCheck = true;
  s->classMin = TextToFloat(page.avgAmpMin, 0.0);
  s->classMax = TextToFloat(page.avgAmpMax, 0.0);
  s->realMinSpl = page.minimalSpl;
  s->realFreqBound = page.freqBound;
  s->realFreqIndent = page.freqIndent;
  s->subsonicBound = page.freqBound;
  const TTargetChoice t = NormaliseTarget(page.targetFreq, page.targetCoeff);
  // An out-of-range or non-numeric target ends as -1 through NormaliseTarget's fallback.
  s->targetFreq = TargetNumber(t.freq);
  s->targetCoeff = TargetNumber(t.coeff);
  s->windUnit = std::clamp(page.windUnit, 0, 2);
  s->windAlgo = std::clamp(page.windAlgo, 0, 2);
  // The page keeps the wind coefficient in tenths: 15 becomes 1.5.
  s->windCoeff = page.windCoeff10 / 10.0;
  s->hybridSum = page.hybridSumResults || HybridSumEnabled();
  s->toneBoxShown = mode == pmSPL || mode == pmAVG_BASSRIDE;
  s->toneBoxTicked = page.peakCounter;
  const TToneChoice tone = LoadTone();
  s->toneLevel = tone.level.toInt();
  s->toneMinCount = tone.count.toInt();
  s->toneMinDuration = tone.minDuration.toInt();
  s->toneMaxDuration = tone.maxDuration.toInt();
  const int shown = std::clamp(page.shownChannels, 1, 4);
  // Channels below the clamped shown count are both measured and visible: shown 2 turns on
  // channels 0 and 1 and leaves 2 and 3 off; shown 0 still turns on channel 0.
  for (int c = 0; c < 4; ++c) s->measured[size_t(c)] = s->visible[size_t(c)] = c < shown;
}
