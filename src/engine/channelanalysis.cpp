#include "engine/channelanalysis.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
constexpr double kThdEmptyLevel = -2147483647.0;  // THD level of a bin without signal

// level[j] = float(blockLevel[j] + ref), or the empty level where the
// magnitude is 0: the same double operations four bins at a time where the
// processor has AVX2.
void thdLevelsScalar(const float* mag, const float* bl, int from, int L, double ref, float* level) {
  for (int j = from; j < L; ++j) level[j] = float(mag[j] != 0 ? double(bl[j]) + ref : kThdEmptyLevel);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int thdLevelsAvx2(const float* mag, const float* bl, int L, double ref, float* level) {
  const __m256d r = _mm256_set1_pd(ref);
  const __m256d empty = _mm256_set1_pd(kThdEmptyLevel);
  const __m128 zero = _mm_setzero_ps();
  int j = 0;
  for (; j + 4 <= L; j += 4) {
    const __m128 m = _mm_loadu_ps(mag + j);
    const __m256d isZero = _mm256_cvtps_pd(_mm_cmpeq_ps(m, zero));  // all-ones lanes stay NaN: nonzero bits
    const __m256d v = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(bl + j)), r);
    _mm_storeu_ps(level + j, _mm256_cvtpd_ps(_mm256_blendv_pd(v, empty, isZero)));
  }
  return j;
}
#endif

void thdLevels(const float* mag, const float* bl, int L, double ref, float* level) {
  int j = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) j = thdLevelsAvx2(mag, bl, L, ref, level);
#endif
  thdLevelsScalar(mag, bl, j, L, ref, level);
}
}  // namespace

void TChannelAnalysis::Prepare(int n) {
  const int L = n / 2;
  MagnitudeSpectrum.assign(size_t(n), 0.0f);
  LevelSpectrum.assign(size_t(L), 0.0f);
  HeldLevelSpectrum.assign(size_t(L), 0.0f);
  blockLevel.assign(size_t(L), 0.0f);
  blockPower.assign(size_t(L), 0.0);
  work.assign(size_t(L), 0.0f);
  levelSerial = ~0u;
  ThdPoints.assign(size_t(L), TRTAdata{});
  LinearAverage.reset();
  ThdAverage.reset();
  rangesOf.count = -1;
  // Enough room for the finest bands (1/48 octave over 10 Hz .. 22 kHz
  // is about 540 bands), so banding never allocates in the block loop.
  bandScratch.reserve(1024);
  ChannelOctaveBands.reserve(1024);
  for (auto& arr : OctaveSpectra) arr.reserve(1024);
  for (auto& r : bandRanges) r.reserve(1024);
}

void TChannelAnalysis::BlockLevels(int L) {
  LevelsAndPowers(MagnitudeSpectrum.data(), L, blockLevel.data(), blockPower.data());
  levelSerial = fftSerial;
}

void TChannelAnalysis::findBandRanges(const TFFTPairs& pairs, int count) {
  // The table is set at Start (bin frequencies or the calibration's); its
  // ends and size tell a table that changed since.
  const TFFTPair* t = pairs.data();
  if (rangesOf.table == t && rangesOf.count == count &&
      (count < 1 || (rangesOf.first == t[0].Freq && rangesOf.last == t[count - 1].Freq &&
                     (count < 2 || rangesOf.second == t[1].Freq))))
    return;
  for (int k = 0; k < 7; ++k) BandBinRanges(pairs, 22000, 10, OctaveFractions[size_t(k)], count, bandRanges[size_t(k)]);
  rangesOf.table = t;
  rangesOf.count = count;
  rangesOf.first = count > 0 ? t[0].Freq : 0;
  rangesOf.second = count > 1 ? t[1].Freq : 0;
  rangesOf.last = count > 0 ? t[count - 1].Freq : 0;
}

void TChannelAnalysis::BlockBands(const TFFTPairs& pairs, int count, bool peakHold, bool sql,
                                  const TSqlOctaveCorrections& sqlFactors) {
  findBandRanges(pairs, count);
  for (int k = 0; k < 7; ++k) {
    OctaveBandsFromRanges(blockPower.data(), bandRanges[size_t(k)], bandScratch);
    const int bands = int(bandScratch.size());
    if (!OctaveAverages[size_t(k)]) OctaveAverages[size_t(k)] = std::make_unique<TAverageContainer>(bands);
    TAverageContainer& avg = *OctaveAverages[size_t(k)];
    TOctaveArray& arr = OctaveSpectra[size_t(k)];
    arr.resize(size_t(bands));
    for (int i = 0; i < bands; ++i) {
      TAverageValueI& av = avg[i];
      av.SetCount(RtaAverageCount);
      av.Add(bandScratch[size_t(i)].oiAmpOrig);
      const float v = av.Value();
      TOctaveItem& item = arr[size_t(i)];
      item.oiFreq = bandScratch[size_t(i)].oiFreq;
      item.oiAmpOrig = v;
      item.oiSQLOctaveCorrection = sql ? float(sqlFactors.GetCorrection(item.oiFreq)) : 1.0f;
      item.oiAmpPeak = peakHold ? std::max(item.oiAmpPeak, v) : v;
    }
  }
}

void TChannelAnalysis::LevelSpectra(int L, bool averaged, bool holdOff) {
  const float* level = blockLevel.data();
  if (averaged) {
    if (!LinearAverage || LinearAverage->Length() != L) LinearAverage = std::make_unique<TAverageColumns>(L);
    LinearAverage->SetCount(RtaAverageCount);
    LinearAverage->AddAndMean(blockLevel.data(), work.data());
    level = work.data();
  }
  float* out = LevelSpectrum.data();
  float* held = HeldLevelSpectrum.data();
  if (holdOff) {
    std::copy(level, level + L, out);
    std::copy(level, level + L, held);
  } else {
    for (int i = 0; i < L; ++i) {
      out[i] = level[i];
      held[i] = std::max(held[i], level[i]);
    }
  }
}

double TChannelAnalysis::BlockThd(const TFFTPairs& pairs, int bins, int L, double ref, int depth, double fMin,
                                  double fLimit, double binWidth) {
  if (!ThdAverage || ThdAverage->Length() != L) ThdAverage = std::make_unique<TAverageColumns>(L);
  if (int(ThdPoints.size()) != L) ThdPoints.assign(size_t(L), TRTAdata{});
  if (int(work.size()) < L) work.assign(size_t(L), 0.0f);
  // The block's levels from BlockLevels serve when they belong to this
  // transform.
  const bool haveLevels = levelSerial == fftSerial && int(blockLevel.size()) >= L;
  // 2. Averaged level per bin.
  float* level = work.data();
  const float* mag = MagnitudeSpectrum.data();
  if (haveLevels) {
    thdLevels(mag, blockLevel.data(), L, ref, level);
  } else {
    for (int j = 0; j < L; ++j)
      level[j] = float(mag[j] != 0 ? 20.0 * std::log10(double(mag[j])) + ref : kThdEmptyLevel);
  }
  ThdAverage->SetCount(depth);
  ThdAverage->AddAndMean(level, level);
  for (int j = 0; j < L; ++j) ThdPoints[size_t(j)].accumDB = level[j];
  // The mean square of the levels of bins q-1, q, q+1; false when one of
  // them holds no signal (its level would swamp the mean).
  auto meanSquareAround = [&](int q, double* v) {
    double sum = 0;
    int n = 0;
    for (int j = q - 1; j <= q + 1; ++j) {
      if (j < 0 || j >= L) continue;
      const double d = level[j];
      if (d <= kThdEmptyLevel / 2) return false;
      sum += d * d;
      ++n;
    }
    if (n == 0) return false;
    *v = sum / n;
    return true;
  };
  // 3. The fundamental: the highest root mean square. The square root is
  // taken only where it can win (a smaller mean square never gives a larger
  // root), so the search picks the same bin as comparing every root.
  bool found = false;
  double best = 0, bestSquare = 0;
  // Sums of three squares below this cannot give a mean square of
  // bestSquare or more (its margin of 1e-12 is far above the rounding of
  // the division), so such bins are passed over without dividing.
  double skipBelow = -1;
  int p = 0;
  const TFFTPair* table = pairs.data();
  for (int j = 0; j < bins; ++j) {
    const double f = table[j].Freq;
    if (f < fMin || f > fLimit) continue;
    double q;
    if (j >= 1 && j + 1 < L) {
      // Inside the spectrum: the three neighbours, summed in the same order.
      const double d0 = level[j - 1], d1 = level[j], d2 = level[j + 1];
      if (d0 <= kThdEmptyLevel / 2 || d1 <= kThdEmptyLevel / 2 || d2 <= kThdEmptyLevel / 2) continue;
      const double sum = d0 * d0 + d1 * d1 + d2 * d2;
      if (sum < skipBelow) continue;
      q = sum / 3;
    } else if (!meanSquareAround(j, &q)) {
      continue;
    }
    if (found && q < bestSquare) continue;
    const double v = std::sqrt(q);
    if (!found || v > best) {
      best = v;
      bestSquare = q;
      skipBelow = bestSquare * 3 * (1 - 1e-12);
      p = j;
      found = true;
    }
  }
  double thd = 0;
  const double f0 = bins > 0 ? pairs[size_t(p)].Freq : 0.0;
  if (found) {
    ThdFundamentalLevel = rnd2(best);
    // 4. Harmonics 2 .. 11.
    double sum = 0;
    for (int n = 2; n <= 11; ++n) {
      const int q = int(std::floor(n * f0 / binWidth));
      if (q >= L) break;
      double square;
      if (!meanSquareAround(q, &square)) continue;
      const double x = (std::sqrt(square) - ThdFundamentalLevel) / 10.0;
      if (x >= 100.0) continue;
      sum += std::pow(10.0, x);
    }
    thd = std::sqrt(sum) * 100.0;
  } else {
    // Silence, or nothing in the range: no fundamental, no distortion.
    ThdFundamentalLevel = 0;
  }
  ThdFundamentalFreq = f0;
  return thd;
}
