#pragma once
// How a league class measures electrical power: the channel layout number
// (one digit per channel: 1 DC, 2 AC with "pwr-type-" 1, 3 other AC), the
// quantity it ranks by, and the hold a class value selects.

#include <QString>

#include <functional>

// Reads an integer class parameter, giving `fallback` when missing.
using TClassIntReader = std::function<int(const QString& key, int fallback)>;

// The layout number of a class; the caller gives -1 without a league or for
// a bad class index.
int GetPwrClassParam(const TClassIntReader& param);
// 0 DC power, 1 AC active, 2 AC apparent, 3 efficiency (one DC and one AC
// channel).
int GetTypeOfMeasre(int pwrParam);
// The hold item a class's "pwr-hold-" value selects among `itemCount` items.
int HoldIndexOfClassValue(int value, bool ac, int itemCount);
// The unit a class's result carries: "W", "VA" or "%".
QString PowerResultUnit(int type);
