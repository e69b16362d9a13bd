#pragma once
// The noise-reduction filter of the electrical-power measurement: a 128-tap
// windowed-sinc low pass (Blackman window, unit gain at DC). The AC/DC page
// and the hybrid power pairing filter every voltage and current block with
// it before scaling.
//
// The taps are one engine-wide table, rebuilt by DesignPowerFilter from the
// user-interface thread only (AC/DC start, measurement thread creation),
// never while a block is being filtered.

#include <array>

constexpr int kPowerFilterTaps = 128;
constexpr int kPowerSampleRate = 30000;  // pairs per second of one AC/DC sensor

using TPowerFilterTaps = std::array<double, kPowerFilterTaps>;

// The taps for a sample rate and the two edge frequencies (the station uses
// 30000, 1000, 1000): normalised cut-off (f1 + f2) / (2 * rate).
TPowerFilterTaps PowerFilterTaps(int sampleRate, double f1, double f2);

// Rebuilds the engine-wide taps.
void DesignPowerFilter(int sampleRate, double f1, double f2);
// The engine-wide taps (designed for 30000, 1000, 1000 until changed).
const TPowerFilterTaps& PowerFilterTable();

// Filters `length` samples of `input` into `output` (which may not alias
// it). Enabled: output[i] = sum_j h[j] * input[i + 128 - j] for
// i = 0 .. length - 129 and invalidCount = 128 (the last 128 outputs are not
// written). Disabled: a plain copy, invalidCount = 0. The caller's valid
// length is length - invalidCount; a block shorter than the filter has none.
void FilterPowerBlock(const float* input, float* output, int length, int* invalidCount, bool enabled);
void FilterPowerBlock(const float* input, float* output, int length, int* invalidCount, bool enabled,
                      const TPowerFilterTaps& taps);
