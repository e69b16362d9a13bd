#pragma once
// The option boxes behind the mode rules, as the page validates and stores
// them: the target frame and the tone-counter frame. Pure functions over the
// boxes' texts, so the page's widgets and the tests share one rule.

#include "core/types.h"

#include <QString>

// The target frame: a frequency ("none", 10 ... 120 Hz) and a coefficient
// (0.1 ... 1.0). Editing puts a frequency outside 10..120 back to "none" and a
// coefficient outside 0.1..1 back to "1.0".
struct TTargetChoice {
  QString freq = QStringLiteral("none");
  QString coeff = QStringLiteral("1.0");
};
TTargetChoice NormaliseTarget(const QString& freq, const QString& coeff);
// The value-store keys of the frame on a page of `mode`.
QString TargetFreqKey(TPageMode mode);   // "target-freq-avg" | "target-freq-spl"
QString TargetCoeffKey(TPageMode mode);  // "target-coeff-avg" | "target-coeff-spl"
// The numbers the rules use: -1 for "none" or text that is not a number.
double TargetNumber(const QString& text);
// Reads the frame's stored choice (defaults "none" and "1.0").
TTargetChoice LoadTarget(TPageMode mode);
void StoreTarget(TPageMode mode, const TTargetChoice& t);

// The tone-counter frame: level ("100", "120", "130"), count, minimum and
// maximum duration ("1" ... "5" s). A box left with a text that is not a
// number gets its first item back; a maximum below the minimum puts the
// minimum to its first item and the maximum to its second.
struct TToneChoice {
  QString level = QStringLiteral("100");
  QString count = QStringLiteral("1");
  QString minDuration = QStringLiteral("1");
  QString maxDuration = QStringLiteral("2");
};
TToneChoice NormaliseTone(const TToneChoice& typed);
// Stored in the value store under the boxes' names "cbLevel", "cbCount",
// "cbDuration", "cbMaxDuration".
TToneChoice LoadTone();
void StoreTone(const TToneChoice& t);

// The page's "Sum results" box (value store "hybrid_sum_results" == 1).
bool HybridSumEnabled();

// The rule settings of a page from its options strip (TPageState's options
// block) and the value store (tone counter, hybrid sum): what the start
// control hands to TMeasureRules. The RTA points base, score and rules come
// from their own boxes (LoadPageRtaRules) and are left at their defaults.
struct TModeRuleSettings;
struct TPageState;
void FillRuleSettingsFromPage(const TPageState& page, TModeRuleSettings* s);
