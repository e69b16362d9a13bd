#pragma once
// The arithmetic of the delay finder, free of threads and widgets: the test
// burst, the band filters, the lag rule, the frequency range and the units.
//
// A recording is cut into segments of kDelaySegment (65535) samples, one per
// output channel; the band computation reads each segment as kDelayFFTSize
// (65536) values with the last one 0. Every conversion to time or distance
// uses kDelayUnitRate (32768) samples per second, whatever the recording rate.

#include <cstdint>
#include <vector>

#include "engine/fftwrap.h"

namespace delay {

constexpr int kDelaySegment = 65535;
constexpr int kDelayFFTSize = 65536;
constexpr int kDelayBands = 500;
constexpr int kDelayLastBand = 498;  // bands 0..498 are computed; 499 never
constexpr int kDelayTaps = 129;
constexpr double kDelayUnitRate = 32768.0;
constexpr double kSpeedOfSound = 343.2;  // m/s

// Units of the curves, in the order of the units list.
enum TDelaySubMode { dsmMilliseconds, dsmMeters, dsmPhase, dsmAmplitude };

// The low-pass prototype of every band filter (Hamming-windowed sinc, cut-off
// 1/40 of the sample rate, taps summing to 1).
extern const float kDelayPrototype[kDelayTaps];

// The burst both outputs play: silence, a 1000-sample fade-in from 16384,
// uniform noise in [-1, 1), a fade-out ending at 49151, silence to 65534.
std::vector<float> BuildTestSignal(uint32_t seed);

// Nominal frequency of band k (Hz): ((k + 1)/500 - 0.001) * 16384.
double BandFrequency(int k);
// Lower edge of band k's span on the plots: (k/500 - 0.001) * 16384.
double BandLowEdge(int k);

// The complex band-pass of band k: p[n] * e^{j (n - 64) pi (k + 1) / 500}.
void BandFilter(int k, TdspComplex taps[kDelayTaps]);

// Number of bands with from <= F(k) <= to, counting upward and stopping at
// the first band above `to` (the plots' level count).
int KbyFreqDiapason(int freqFrom, int freqTo);
// First band with from <= F(k) (-1 when there is none).
int FirstBandFrom(int freqFrom);
// Bands the computation starts, in order: k = 0..498 with from <= F(k) <= to.
std::vector<int> BandsInRange(int freqFrom, int freqTo);

// The 33 entries of the frequency lists: 20..90 step 10, 100..900 step 100,
// 1000..16000 step 1000.
std::vector<int> FrequencyItems();

// After a change of one end of the range, the indices that keep "from"
// strictly below "to" (indices into FrequencyItems()).
void KeepFromBelowTo(bool fromChanged, int* fromIndex, int* toIndex, int itemCount);

// The lag rule over |correlation| of kDelayFFTSize values: indices 32768..65535
// are searched first, then 0..32767; only a strictly greater value moves the
// maximum. Index i >= 32768 is the lag 65536 - i, i < 32768 the lag i. The
// half-length index itself is the lag 32768 (a peak there is a real delay of
// half the window, not "no delay").
int LagOfPeak(const float* magnitude);

// Magnitude as |z| without overflow: m * sqrt(1 + (s/m)^2).
float ComplexMagnitude(float re, float im);

// Value of entry `entry` with raw delay x (samples) in `mode`.
double DelayUnitValue(int mode, double x, int entry);

}  // namespace delay
