/*
 * Holds the fixed numbers and small helpers of the delay finder. These are the 129-entry prototype
 * that BandFilter turns into each band's filter, a seeded noise test signal, the mapping between
 * band index and frequency, and the choice of bands for a frequency range. It also finds the lag
 * of a correlation peak and converts a lag into display units. The band computations in
 * delaybands.cpp use BandFilter and LagOfPeak; the other helpers serve the frequency lists and the
 * display.
 */
#include "engine/delay/delaymath.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace delay {

// The entries are symmetric about entry 64, which BandFilter uses as the centre tap.
const float kDelayPrototype[kDelayTaps] = {
    -2.335705968e-04f, -1.845369269e-04f, -1.302660798e-04f, -6.927917385e-05f,
    1.729310068e-19f, 7.905078226e-05f, 1.690467334e-04f, 2.706433505e-04f,
    3.837745590e-04f, 5.074704003e-04f, 6.397080455e-04f, 7.773074013e-04f,
    9.158811600e-04f, 1.049847210e-03f, 1.172508937e-03f, 1.276206199e-03f,
    1.352536723e-03f, 1.392644509e-03f, 1.387568626e-03f, 1.328642679e-03f,
    1.207932394e-03f, 1.018696240e-03f, 7.558520353e-04f, 4.164309997e-04f,
    -7.084850521e-19f, -4.909673688e-04f, -1.050789490e-03f, -1.670362404e-03f,
    -2.337047451e-03f, -3.034673012e-03f, -3.743659017e-03f, -4.441268941e-03f,
    -5.101989719e-03f, -5.698035448e-03f, -6.199966210e-03f, -6.577408829e-03f,
    -6.799862230e-03f, -6.837566243e-03f, -6.662409562e-03f, -6.248850091e-03f,
    -5.574819239e-03f, -4.622581053e-03f, -3.379517240e-03f, -1.838810413e-03f,
    1.548618798e-18f, 2.130611585e-03f, 4.539721018e-03f, 7.206968223e-03f,
    1.010507123e-02f, 1.320015465e-02f, 1.645226890e-02f, 1.981609114e-02f,
    2.324179347e-02f, 2.667605806e-02f, 3.006321433e-02f, 3.334646891e-02f,
    3.646919579e-02f, 3.937625167e-02f, 4.201528033e-02f, 4.433796937e-02f,
    4.630122395e-02f, 4.786822390e-02f, 4.900933391e-02f, 4.970284041e-02f,
    4.993549382e-02f, 4.970284041e-02f, 4.900933391e-02f, 4.786822390e-02f,
    4.630122395e-02f, 4.433796937e-02f, 4.201528033e-02f, 3.937625167e-02f,
    3.646919579e-02f, 3.334646891e-02f, 3.006321433e-02f, 2.667605806e-02f,
    2.324179347e-02f, 1.981609114e-02f, 1.645226890e-02f, 1.320015465e-02f,
    1.010507123e-02f, 7.206968223e-03f, 4.539721018e-03f, 2.130611585e-03f,
    1.548618798e-18f, -1.838810413e-03f, -3.379517240e-03f, -4.622581053e-03f,
    -5.574819239e-03f, -6.248850091e-03f, -6.662409562e-03f, -6.837566243e-03f,
    -6.799862230e-03f, -6.577408829e-03f, -6.199966210e-03f, -5.698035448e-03f,
    -5.101989719e-03f, -4.441268941e-03f, -3.743659017e-03f, -3.034673012e-03f,
    -2.337047451e-03f, -1.670362404e-03f, -1.050789490e-03f, -4.909673688e-04f,
    -7.084850521e-19f, 4.164309997e-04f, 7.558520353e-04f, 1.018696240e-03f,
    1.207932394e-03f, 1.328642679e-03f, 1.387568626e-03f, 1.392644509e-03f,
    1.352536723e-03f, 1.276206199e-03f, 1.172508937e-03f, 1.049847210e-03f,
    9.158811600e-04f, 7.773074013e-04f, 6.397080455e-04f, 5.074704003e-04f,
    3.837745590e-04f, 2.706433505e-04f, 1.690467334e-04f, 7.905078226e-05f,
    1.729310068e-19f, -6.927917385e-05f, -1.302660798e-04f, -1.845369269e-04f,
    -2.335705968e-04f,
};

// The signal is zero outside samples 16384 to 49151. The noise ramps up linearly over the first
// 1001 of those samples and down over the last 1000; e.g. sample 16884 is scaled by 0.5 and sample
// 49151 by 0. Every sample draws one random number, so a given seed always yields the same
// sequence of draws.
std::vector<float> BuildTestSignal(uint32_t seed) {
  std::vector<float> s(kDelaySegment, 0.0f);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  for (int i = 16384; i < 49152; ++i) {
    const float r = uni(gen);
    if (i <= 17384)
      s[size_t(i)] = r * float(i - 16384) / 1000.0f;
    else if (i <= 48151)
      s[size_t(i)] = r;
    else
      s[size_t(i)] = r * float(49151 - i) / 1000.0f;
  }
  return s;
}

// ((k + 1)/500 - 0.001) * 16384 = (32768 (k + 1) - 16384) / 1000: one rounding
// only, so 49.152 reads back as 49.152.
double BandFrequency(int k) { return double(32768LL * (k + 1) - 16384) / 1000.0; }
// Equals BandFrequency(k - 1), one step of 32.768 below band k. For k = 0 it is -16.384.
double BandLowEdge(int k) { return double(32768LL * k - 16384) / 1000.0; }

void BandFilter(int k, TdspComplex taps[kDelayTaps]) {
  // Each prototype tap is rotated by w (n - 64) radians, so the centre tap keeps zero phase; e.g.
  // k = 0 turns the phase by pi/500 per tap.
  const double w = M_PI * (k + 1) / 500.0;
  for (int n = 0; n < kDelayTaps; ++n) {
    const double a = w * (n - 64);
    taps[n].Re = float(kDelayPrototype[n] * std::cos(a));
    taps[n].Im = float(kDelayPrototype[n] * std::sin(a));
  }
}

// Counts the bands with freqFrom <= f <= freqTo, and stops at the first band above freqTo because
// frequencies rise with k. For 20 to 100 the bands are 16.384, 49.152, 81.92 and 114.688, so the
// result is 2.
int KbyFreqDiapason(int freqFrom, int freqTo) {
  int count = 0;
  for (int k = 0; k < kDelayBands; ++k) {
    const double f = BandFrequency(k);
    if (f > freqTo) break;
    if (f >= freqFrom) ++count;
  }
  return count;
}

// Returns -1 when every band lies below freqFrom.
int FirstBandFrom(int freqFrom) {
  for (int k = 0; k < kDelayBands; ++k)
    if (BandFrequency(k) >= freqFrom) return k;
  return -1;
}

std::vector<int> BandsInRange(int freqFrom, int freqTo) {
  std::vector<int> bands;
  for (int k = 0; k <= kDelayLastBand; ++k) {
    const double f = BandFrequency(k);
    if (f >= freqFrom && f <= freqTo) bands.push_back(k);
  }
  return bands;
}

// 8 + 9 + 16 = 33 items, running from 20 to 16000.
std::vector<int> FrequencyItems() {
  std::vector<int> items;
  for (int f = 20; f <= 90; f += 10) items.push_back(f);
  for (int f = 100; f <= 900; f += 100) items.push_back(f);
  for (int f = 1000; f <= 16000; f += 1000) items.push_back(f);
  return items;
}

// Keeps fromIndex strictly below toIndex, and the side that was just changed is the one that gives
// way. With 33 items, moving from to 10 while to is 5 sets from to 4; moving to to 3 while from is
// 7 sets to to 8. Fewer than two items leaves both untouched.
void KeepFromBelowTo(bool fromChanged, int* fromIndex, int* toIndex, int itemCount) {
  if (itemCount < 2) return;
  *fromIndex = std::clamp(*fromIndex, 0, itemCount - 1);
  *toIndex = std::clamp(*toIndex, 0, itemCount - 1);
  if (*fromIndex < *toIndex) return;
  if (fromChanged) {
    *fromIndex = std::max(0, *toIndex - 1);
    // "to" on the first item leaves no room below it: move "to" up instead.
    if (*fromIndex >= *toIndex) *toIndex = *fromIndex + 1;
  } else {
    *toIndex = std::min(itemCount - 1, *fromIndex + 1);
    if (*toIndex <= *fromIndex) *fromIndex = *toIndex - 1;
  }
}

// Divides by the larger part before squaring, so a large component cannot overflow the square;
// e.g. (3, 4) gives m = 4, q = 0.75 and 4 * sqrt(1.5625) = 5.
float ComplexMagnitude(float re, float im) {
  float m = std::fabs(re), s = std::fabs(im);
  if (s > m) std::swap(m, s);
  if (s == 0.0f) return m;
  const float q = s / m;
  return m * std::sqrt(1.0f + q * q);
}

// Scans the upper half first, starting at half, then the lower half, and uses strict > so the
// first maximum in that order wins. Indices at or above half become kDelayFFTSize - i; lower ones
// stay as they are. Lags of either sign therefore fold onto 0..half; e.g. peaks at 5 and at
// kDelayFFTSize - 5 both give 5.
int LagOfPeak(const float* c) {
  const int half = kDelayFFTSize / 2;
  float best = c[half];
  int bestIndex = half;
  for (int i = half + 1; i < kDelayFFTSize; ++i)
    if (c[i] > best) {
      best = c[i];
      bestIndex = i;
    }
  for (int i = 0; i < half; ++i)
    if (c[i] > best) {
      best = c[i];
      bestIndex = i;
    }
  return bestIndex >= half ? kDelayFFTSize - bestIndex : bestIndex;
}

// Phase is the fractional number of turns that band `entry` makes over the delay, times 360; e.g.
// 2.25 turns gives 90. Amplitude returns the lag unchanged, and an unknown mode gives 0.
double DelayUnitValue(int mode, double x, int entry) {
  switch (mode) {
    case dsmMilliseconds:
      return x * 1000.0 / kDelayUnitRate;
    case dsmMeters:
      return x * kSpeedOfSound / kDelayUnitRate;
    case dsmPhase: {
      const double f = BandFrequency(entry);
      const double turns = std::fabs(x * f / kDelayUnitRate);
      return (turns - std::floor(turns)) * 360.0;
    }
    case dsmAmplitude:
      return x;
    default:
      return 0.0;
  }
}

}  // namespace delay
