/*
 * Designs the 128-tap windowed-sinc low pass and runs sample blocks through it. One static table,
 * built on first use for 30 000 Hz with both edges at 1000 Hz, serves the overload without taps.
 * DesignPowerFilter overwrites that table in place. The overload that takes taps lets a caller use
 * its own table instead.
 */
#include "engine/power/powerfilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
TPowerFilterTaps& engineTaps() {
  static TPowerFilterTaps taps = PowerFilterTaps(kPowerSampleRate, 1000, 1000);
  return taps;
}
}  // namespace

TPowerFilterTaps PowerFilterTaps(int sampleRate, double f1, double f2) {
  TPowerFilterTaps h{};
  // Cut-off as a fraction of the sample rate: (1000 + 1000) / (2 * 30000) ≈ 0.0333.
  const double fc = (f1 + f2) / (2.0 * double(sampleRate));
  const int mid = kPowerFilterTaps / 2;
  const double pi = std::numbers::pi;
  double sum = 0;
  for (int i = 0; i < kPowerFilterTaps; ++i) {
    const int k = i - mid;
    // The centre tap takes the limit of sin(2πfc·k)/k as k goes to 0, which is 2πfc, so it never
    // divides by zero.
    double v = k == 0 ? 2 * pi * fc : std::sin(2 * pi * fc * k) / k;
    v *= 0.42 - 0.5 * std::cos(2 * pi * i / kPowerFilterTaps) + 0.08 * std::cos(4 * pi * i / kPowerFilterTaps);
    h[size_t(i)] = v;
    sum += v;
  }
  // Dividing by the tap sum gives unit gain at DC. A zero sum leaves the taps unscaled.
  if (sum != 0)
    for (double& v : h) v /= sum;
  return h;
}

void DesignPowerFilter(int sampleRate, double f1, double f2) { engineTaps() = PowerFilterTaps(sampleRate, f1, f2); }

const TPowerFilterTaps& PowerFilterTable() { return engineTaps(); }

void FilterPowerBlock(const float* input, float* output, int length, int* invalidCount, bool enabled) {
  FilterPowerBlock(input, output, length, invalidCount, enabled, engineTaps());
}

void FilterPowerBlock(const float* input, float* output, int length, int* invalidCount, bool enabled,
                      const TPowerFilterTaps& h) {
  if (!enabled) {
    if (invalidCount) *invalidCount = 0;
    if (length > 0) std::copy(input, input + length, output);
    return;
  }
  // Set before the length check, so a block of 128 samples or fewer still reports 128 invalid
  // outputs and writes nothing.
  if (invalidCount) *invalidCount = kPowerFilterTaps;
  const int outputs = length - kPowerFilterTaps;
  if (outputs <= 0) return;
  // Tap by tap over the whole block (rather than sample by sample) so the
  // inner loop is a plain multiply-add over contiguous floats that the
  // compiler vectorises; 128 terms of similar size lose nothing in single
  // precision.
  std::fill(output, output + outputs, 0.0f);
  float* __restrict out = output;
  for (int j = 0; j < kPowerFilterTaps; j += 8) {
    float c[8];
    const float* __restrict x[8];
    for (int k = 0; k < 8; ++k) {
      c[k] = float(h[size_t(j + k)]);
      // x[k][i] is input[i + 128 - (j + k)], so each pass adds h[j..j+7] * input[i + 128 - tap]
      // for eight taps. This works because 128 is a multiple of 8.
      x[k] = input + kPowerFilterTaps - (j + k);
    }
    for (int i = 0; i < outputs; ++i)
      out[i] += c[0] * x[0][i] + c[1] * x[1][i] + c[2] * x[2][i] + c[3] * x[3][i] + c[4] * x[4][i] +
                c[5] * x[5][i] + c[6] * x[6][i] + c[7] * x[7][i];
  }
}
