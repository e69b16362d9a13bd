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

// The mean square of the levels of bins q-1, q, q+1 that exist; -1 when one
// of them holds no signal (its level would swamp the mean).
double meanSquareAround(const float* level, int L, int q) {
  double sum = 0;
  int n = 0;
  for (int j = q - 1; j <= q + 1; ++j) {
    if (j < 0 || j >= L) continue;
    const double d = level[j];
    if (d <= kThdEmptyLevel / 2) return -1;
    sum += d * d;
    ++n;
  }
  return n == 0 ? -1 : sum / n;
}

// squares[j] = (level[j-1]^2 + level[j]^2 + level[j+1]^2) / 3 for
// 1 <= from <= j < to <= L - 1, or -1 where a level holds no signal; returns
// the highest (-1 when none) and sets *unordered when one is not a number.
double innerMeanSquaresScalar(const float* level, int from, int to, double* squares, bool* unordered) {
  double highest = -1;
  for (int j = from; j < to; ++j) {
    const double d0 = level[j - 1], d1 = level[j], d2 = level[j + 1];
    double q = -1;
    if (!(d0 <= kThdEmptyLevel / 2 || d1 <= kThdEmptyLevel / 2 || d2 <= kThdEmptyLevel / 2))
      q = (d0 * d0 + d1 * d1 + d2 * d2) / 3;
    if (std::isnan(q)) *unordered = true;
    squares[j] = q;
    highest = std::max(highest, q);
  }
  return highest;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) double innerMeanSquaresAvx2(const float* level, int from, int to, double* squares,
                                                            bool* unordered) {
  const __m256d emptyHalf = _mm256_set1_pd(kThdEmptyLevel / 2);
  const __m256d three = _mm256_set1_pd(3.0);
  const __m256d none = _mm256_set1_pd(-1.0);
  __m256d highest = none;
  __m256d nan = _mm256_setzero_pd();
  int j = from;
  for (; j + 4 <= to; j += 4) {
    const __m256d d0 = _mm256_cvtps_pd(_mm_loadu_ps(level + j - 1));
    const __m256d d1 = _mm256_cvtps_pd(_mm_loadu_ps(level + j));
    const __m256d d2 = _mm256_cvtps_pd(_mm_loadu_ps(level + j + 1));
    // Signal in all three: not (d <= empty / 2), true for a NaN as above.
    const __m256d ok = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(d0, emptyHalf, _CMP_NLE_UQ),
                                                   _mm256_cmp_pd(d1, emptyHalf, _CMP_NLE_UQ)),
                                     _mm256_cmp_pd(d2, emptyHalf, _CMP_NLE_UQ));
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d0, d0), _mm256_mul_pd(d1, d1)), _mm256_mul_pd(d2, d2));
    const __m256d q = _mm256_blendv_pd(none, _mm256_div_pd(sum, three), ok);
    nan = _mm256_or_pd(nan, _mm256_cmp_pd(q, q, _CMP_UNORD_Q));
    highest = _mm256_max_pd(highest, q);
    _mm256_storeu_pd(squares + j, q);
  }
  alignas(32) double h[4];
  _mm256_store_pd(h, highest);
  if (_mm256_movemask_pd(nan)) *unordered = true;
  const double tail = innerMeanSquaresScalar(level, j, to, squares, unordered);
  return std::max(std::max(std::max(h[0], h[1]), std::max(h[2], h[3])), tail);
}
#endif

double innerMeanSquares(const float* level, int from, int to, double* squares, bool* unordered) {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return innerMeanSquaresAvx2(level, from, to, squares, unordered);
#endif
  return innerMeanSquaresScalar(level, from, to, squares, unordered);
}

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
  ThdLevels.assign(size_t(L), 0.0f);
  thdSquares.assign(size_t(L), 0.0);
  LinearAverage.reset();
  ThdAverage.reset();
  rangesOf.Forget();
  thdRunsOf.Forget();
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

bool TTableIdentity::Matches(const TFFTPairs& pairs, int n) const {
  const TFFTPair* t = pairs.data();
  return table == t && count == n &&
         (n < 1 || (first == t[0].Freq && last == t[n - 1].Freq && (n < 2 || second == t[1].Freq)));
}

void TTableIdentity::Set(const TFFTPairs& pairs, int n) {
  const TFFTPair* t = pairs.data();
  table = t;
  count = n;
  first = n > 0 ? t[0].Freq : 0;
  second = n > 1 ? t[1].Freq : 0;
  last = n > 0 ? t[n - 1].Freq : 0;
}

void TChannelAnalysis::findBandRanges(const TFFTPairs& pairs, int count) {
  if (rangesOf.Matches(pairs, count)) return;
  for (int k = 0; k < 7; ++k) BandBinRanges(pairs, 22000, 10, OctaveFractions[size_t(k)], count, bandRanges[size_t(k)]);
  bandSums.Plan(bandRanges.data(), 7);
  rangesOf.Set(pairs, count);
}

void TChannelAnalysis::BlockBands(const TFFTPairs& pairs, int count, bool peakHold, bool sql,
                                  const TSqlOctaveCorrections& sqlFactors) {
  findBandRanges(pairs, count);
  bandSums.Sum(blockPower.data());
  for (int k = 0; k < 7; ++k) {
    OctaveBandsFromSums(bandRanges[size_t(k)], bandSums.Sums(k), bandScratch);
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

void TChannelAnalysis::findThdRuns(const TFFTPairs& pairs, int bins, double fMin, double fLimit) {
  if (thdRunsOf.Matches(pairs, bins) && thdRunsMin == fMin && thdRunsLimit == fLimit) return;
  thdRuns.clear();
  const TFFTPair* table = pairs.data();
  for (int j = 0; j < bins; ++j) {
    const double f = table[j].Freq;
    if (f < fMin || f > fLimit) continue;
    if (!thdRuns.empty() && thdRuns.back().second == j)
      ++thdRuns.back().second;
    else
      thdRuns.emplace_back(j, j + 1);
  }
  thdRunsOf.Set(pairs, bins);
  thdRunsMin = fMin;
  thdRunsLimit = fLimit;
}

bool TChannelAnalysis::thdFundamental(int L, int* bin, double* rms) {
  const float* level = ThdLevels.data();
  double* squares = thdSquares.data();
  // 1. The mean square of every candidate and the highest one.
  double highest = -1;
  bool unordered = false;
  auto edge = [&](int j) {
    // The bins at the ends of the spectrum have two neighbours.
    const double q = meanSquareAround(level, L, j);
    squares[j] = q;
    if (std::isnan(q)) unordered = true;
    highest = std::max(highest, q);
  };
  for (const auto& [from, to] : thdRuns) {
    int j = from;
    if (j < 1 && j < to) edge(j++);
    const int inner = std::max(j, std::min(to, L - 1));
    if (j < inner) highest = std::max(highest, innerMeanSquares(level, j, inner, squares, &unordered));
    for (j = inner; j < to; ++j) edge(j);
  }
  if (unordered) {
    // A level that is not a number: compare one bin after the other, as the
    // rule reads, so that such a bin wins only where it comes first.
    bool found = false;
    double best = 0, bestSquare = 0;
    for (const auto& [from, to] : thdRuns)
      for (int j = from; j < to; ++j) {
        const double q = squares[j];
        if (q < 0 || (found && q < bestSquare)) continue;
        const double v = std::sqrt(q);
        if (!found || v > best) {
          best = v;
          bestSquare = q;
          *bin = j;
          found = true;
        }
      }
    *rms = best;
    return found;
  }
  if (highest < 0) return false;
  // 2. The first bin whose root equals the highest root (the root of a
  // slightly smaller mean square may round to the same value; anything
  // below this margin, far above that rounding, cannot).
  const double best = std::sqrt(highest);
  const double margin = highest * (1 - 1e-12);
  for (const auto& [from, to] : thdRuns)
    for (int j = from; j < to; ++j)
      if (squares[j] >= margin && std::sqrt(squares[j]) == best) {
        *bin = j;
        *rms = best;
        return true;
      }
  return false;  // not reached: the highest is among the candidates
}

double TChannelAnalysis::BlockThd(const TFFTPairs& pairs, int bins, int L, double ref, int depth, double fMin,
                                  double fLimit, double binWidth) {
  if (!ThdAverage || ThdAverage->Length() != L) ThdAverage = std::make_unique<TAverageColumns>(L);
  if (int(ThdLevels.size()) < L) ThdLevels.assign(size_t(L), 0.0f);
  if (int(thdSquares.size()) < L) thdSquares.assign(size_t(L), 0.0);
  // The block's levels from BlockLevels serve when they belong to this
  // transform.
  const bool haveLevels = levelSerial == fftSerial && int(blockLevel.size()) >= L;
  // 2. Averaged level per bin.
  float* level = ThdLevels.data();
  const float* mag = MagnitudeSpectrum.data();
  if (haveLevels) {
    thdLevels(mag, blockLevel.data(), L, ref, level);
  } else {
    for (int j = 0; j < L; ++j)
      level[j] = float(mag[j] != 0 ? 20.0 * std::log10(double(mag[j])) + ref : kThdEmptyLevel);
  }
  ThdAverage->SetCount(depth);
  ThdAverage->AddAndMean(level, level);
  // 3. The fundamental: the highest root mean square of three neighbouring
  // levels.
  findThdRuns(pairs, bins, fMin, fLimit);
  int p = 0;
  double best = 0;
  const bool found = thdFundamental(L, &p, &best);
  auto meanSquareOf = [&](int q, double* v) {
    *v = meanSquareAround(level, L, q);
    return !(*v < 0);
  };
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
      if (!meanSquareOf(q, &square)) continue;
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
