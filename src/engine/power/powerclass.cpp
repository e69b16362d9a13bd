/*
 * Turns a league class's per-channel parameters into a layout number and decodes that number into
 * what the class ranks by, which hold a class value selects and which unit its result carries. The
 * functions share no state; the layout number is the only value that passes between them.
 */
#include "engine/power/powerclass.h"

#include "core/format.h"

#include <algorithm>

// Channel count from "allow-two-channels": 0 gives 1, 1 gives 2, 2 gives 3, and any other value
// (negatives included) gives 4.
int GetPwrClassParam(const TClassIntReader& param) {
  const int two = param(QStringLiteral("allow-two-channels"), 0);
  int channels = 1;
  if (two != 0) channels = 2;
  if (two != 0 && two != 1) channels = 3;
  if (two != 0 && two != 1 && two != 2) channels = 4;
  int result = 0;
  int scale = 1;
  // Channel k's digit lands at 10^(k-1). For example, a DC channel 1 and a type-1 AC channel 2
  // give 1 + 2*10 = 21.
  for (int k = 1; k <= channels; ++k, scale *= 10) {
    int digit = 3;
    if (param(Format("pwr-mode-%d", {k}), 0) == 1)
      digit = 1;
    else if (param(Format("pwr-type-%d", {k}), 0) == 1)
      digit = 2;
    result += digit * scale;
  }
  return result;
}

int GetTypeOfMeasre(int p) {
  const int d1 = p % 10;
  const int d2 = (p / 10) % 10;
  // Only the two lowest digits are read. Digits 2 and 3 both count as AC through min(…, 2), so 21
  // or 31 (AC plus DC) means efficiency, while 32 does not.
  if (d2 != 0 && std::min(d1, 2) != std::min(d2, 2)) return 3;
  if (d1 == 1) return 0;
  if (d1 == 2) return 2;
  return 1;
}

int HoldIndexOfClassValue(int value, bool ac, int c) {
  if (c <= 0) return 0;
  if (!ac) return std::clamp(value, 0, c - 1);
  if (value == 7) return c - 2;
  if (value == 8) return c - 1;
  if (value >= 4 && value <= 6) return std::min(value, c - 3);
  return std::clamp(value, 0, c - 1);
}

QString PowerResultUnit(int type) {
  switch (type) {
    case 1: return QStringLiteral("VA");
    case 3: return QStringLiteral("%");
    default: return QStringLiteral("W");
  }
}
