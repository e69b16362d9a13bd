/*
 * Turns FFT magnitudes into the levels the station shows: per-bin levels and powers,
 * fractional-octave band levels, frequency-weighting gains, window coefficients and running means
 * of whole spectra. forEachBand is the single walk that decides which bins form each band;
 * OctaveBands, OctaveBandsFromPowers and BandBinRanges all use it, and TBandSumPlan sums the
 * ranges BandBinRanges stored for several fractions in one pass. Every path adds a band's bins in
 * ascending order from its first bin, so each gives the same sums. The AVX2 paths are picked at
 * run time by one cached CPU check and keep the scalar order of operations.
 */
#include "engine/bandanalysis.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>

// Rounds to two decimals, and exact halves go to the even step: 0.125 becomes 12.5, then 12, then
// 0.12. Infinities and NaN come back unchanged.
double rnd2(double x) {
  if (!std::isfinite(x)) return x;
  // nearbyint follows the current rounding mode, which is round-half-even
  // unless someone changed it; the station never does.
  return std::nearbyint(x * 100.0) / 100.0;
}

// ---------------------------------------------------------------------------

TFFTPairs MakeFFTPairs() {
  static_assert(std::is_trivially_copyable_v<TFFTPair>, "a zeroed TFFTPair must be a value-initialised one");
  // Sets tPairsFromCalloc only while the pairs are built. The return value is built before the
  // destructor runs, and the flag is cleared even if construction throws.
  struct Fresh {
    Fresh() { tPairsFromCalloc = true; }
    ~Fresh() { tPairsFromCalloc = false; }
  } fresh;
  return TFFTPairs(kFFTPairsCount);
}

// Resets levels before new data comes in. A full reset also clears the held SPL peak, which a
// partial reset keeps.
void ClearPairs(TFFTPairs& pairs, bool full) {
  for (auto& p : pairs) {
    p.dB = -199.0;
    p.logDB = 0;
    if (full) p.SPLPeak = -199.0;
  }
}

void FillBinFrequencies(TFFTPairs& pairs, int sampleRate, int blockSize) {
  if (blockSize <= 0) return;
  // Only bins below Nyquist get a frequency, capped by the table size. At 48000 Hz with 4096
  // points, bin 1 is 11.71875 Hz.
  const int bins = std::min<int>(blockSize / 2, int(pairs.size()));
  for (int i = 0; i < bins; ++i) {
    pairs[i].Freq = double(i) * double(sampleRate) / double(blockSize);
    pairs[i].Correction = 0;
  }
}

// ---------------------------------------------------------------------------

int OctaveFractionIndex(int fraction) {
  // The fraction's position in OctaveFractions, or -1 when the list lacks it.
  for (int k = 0; k < int(OctaveFractions.size()); ++k)
    if (OctaveFractions[k] == fraction) return k;
  return -1;
}

namespace {
// The walk over a frequency table that makes the bands of one fraction:
// centres 7.8125 * r^m from fMin / r to fMax * r, each band's bins
// [lo, hi) the entries from centre / r^(1/2) up to below centre * r^(1/2);
// visit(centre, lo, hi) in order of frequency.
template <class Visit>
void forEachBand(const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count, Visit visit) {
  // Fraction 2 walks the same centres as whole octaves. Any value below 1 is treated as 1.
  int c = fraction == 2 ? 1 : fraction;
  if (c < 1) c = 1;
  fMin = std::max(fMin, 10.0);
  fMax = std::max(std::min(fMax, 22000.0), 10.0);
  const double r = std::pow(2.0, 1.0 / c);
  const double half = std::pow(2.0, 1.0 / (2.0 * c));
  const double lo = fMin / r;
  const double hi = fMax * r;
  count = std::min<int>(count, int(pairs.size()));
  int i = 0;
  double centre = 7.8125;
  // Example for fraction 3 and fMin 20: r is about 1.26 and lo is 15.87. The centres run 7.8125,
  // 9.84, 12.40, 15.625, 19.69, so 19.69 is the first band visited. The index i never moves back,
  // so Freq must rise with i and no bin lands in two bands.
  while (centre <= hi) {
    if (centre >= lo) {
      const double bandLow = centre / half;
      const double bandTop = centre * half;
      while (i < count && pairs[i].Freq < bandLow) ++i;
      const int first = i;
      while (i < count && pairs[i].Freq < bandTop) ++i;
      visit(centre, first, i);
    }
    centre *= r;
  }
}

// Appends the band of `sum` to the list: its level when it holds power; an
// empty band in the bass starts the list again after it, so the bands shown
// never have a hole below 100 Hz.
inline void addBand(float centre, bool bass, double sum, TOctaveArray& out) {
  // A band with power is stored as 10·log10(sum) dB, so a sum of 100 gives 20 dB. An empty band
  // above 100 Hz is just left out.
  if (sum > 0) {
    TOctaveItem item;
    item.oiFreq = centre;
    item.oiAmpOrig = float(10.0 * std::log10(sum));
    out.push_back(item);
  } else if (bass) {
    out.clear();
  }
}

// The bins of a band summed in bin order from 0 (every way of banding gives
// these very numbers).
template <class PowerOf>
void bandLoop(PowerOf powerOf, const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count,
              TOctaveArray& out) {
  out.clear();
  forEachBand(pairs, fMax, fMin, fraction, count, [&](double centre, int lo, int hi) {
    double sum = 0;
    for (int i = lo; i < hi; ++i) sum += powerOf(i);
    addBand(float(centre), centre < 100.0, sum, out);
  });
}
}  // namespace

void OctaveBands(const float* levels, const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count,
                 TOctaveArray& out) {
  // Each dB level becomes a power as 10^(L/10), so 20 dB gives 100. The powers are then summed per
  // band.
  bandLoop([levels](int i) { return std::pow(10.0, double(levels[i]) / 10.0); }, pairs, fMax, fMin, fraction,
           count, out);
}

void OctaveBandsFromPowers(const double* powers, const TFFTPairs& pairs, double fMax, double fMin, int fraction,
                           int count, TOctaveArray& out) {
  // The same banding, over powers the caller has already computed.
  bandLoop([powers](int i) { return powers[i]; }, pairs, fMax, fMin, fraction, count, out);
}

// ---------------------------------------------------------------------------

RWeighting WeightingAtFrequency(double f) {
  // F is f squared. Each weighting is a rational function of F, taken as 20·log10 of its magnitude
  // plus a fixed dB offset.
  const double F = f * f;
  RWeighting w;
  w.wFreq = float(f);
  w.wA = float(20.0 * std::log10(1.4884e8 * F * F /
                                 (std::sqrt((F + 11599.29) * (F + 544496.41)) * (F + 424.36) * (F + 1.4884e8))) +
               2.0);
  w.wB = float(20.0 * std::log10(1.4884e8 * f * F / ((F + 1.4884e8) * (F + 424.36) * std::sqrt(F + 25122.25))) +
               0.17);
  w.wC = float(20.0 * std::log10(1.4884e8 * F / ((F + 424.36) * (F + 1.4884e8))) + 0.06);
  const double num = (1037918.48 - F) * (1037918.48 - F) + 1080768.16 * F;
  const double den = (9837328.0 - F) * (9837328.0 - F) + 11723776.0 * F;
  w.wD = float(20.0 * std::log10((f / 6.8966888496476e-5) * std::sqrt(num / den / ((F + 79919.29) * (F + 1345600.0)))));
  return w;
}

void CheckWeightingKoef(TWeightingTable& table, int fftSize, int sampleRate) {
  // A table that is already filled is never rebuilt, so the caller must empty it before the FFT
  // size or rate changes.
  if (!table.empty() || fftSize <= 0 || sampleRate <= 0) return;
  const double step = double(sampleRate) / double(fftSize);
  // Sized by the entries it really gets (f = k * step below 22000 Hz).
  const int entries = int(std::ceil(22000.0 / step)) - 1;
  table.reserve(size_t(std::max(entries, 0)) + 1);
  for (int k = 1;; ++k) {
    const double f = k * step;
    if (!(f < 22000.0)) break;
    table.push_back(WeightingAtFrequency(f));
  }
}

double WeightAt(const TWeightingTable& table, double binWidth, int kind, double f) {
  // Kinds 1 to 4 select A, B, C and D. Any other kind, or an empty table, gives a gain of 0.
  if (kind < 1 || kind > 4 || table.empty()) return 0;
  const int n = int(table.size());
  // Compared in the table's own precision, so that a bin frequency meets the
  // entry made for it even though the entry was stored as a single.
  const float ff = float(f);
  // Entry k−1 holds frequency k·step, so floor(f/binWidth) − 1 is the likely entry. For bin 10 at
  // 11.71875 Hz, f is 117.1875 and the start is entry 9, which already matches. The walks below
  // only correct for rounding.
  long long start = binWidth > 0 ? (long long)std::floor(f / binWidth) - 1 : 0;
  if (start < 1) start = 0;
  int i = int(std::min<long long>(start, n));
  while (i > 0 && (i >= n || ff < table[size_t(i)].wFreq)) --i;
  // It walks up to the entry whose range [wFreq, next) holds f. Past the last entry it stops there
  // and uses that entry's gain.
  if (ff >= table[0].wFreq) {
    while (i < n - 1 && !(table[size_t(i)].wFreq <= ff && ff < table[size_t(i) + 1].wFreq)) ++i;
  }
  // Below the first entry the search stays on entry 0: its gain applies.
  const RWeighting& w = table[size_t(i)];
  switch (kind) {
    case 1: return w.wA;
    case 2: return w.wB;
    case 3: return w.wC;
    default: return w.wD;
  }
}

// ---------------------------------------------------------------------------

namespace {
// Divides by n − 1, so index 0 and index n − 1 take the same value. With n = 1 this would divide
// by zero, which WindowValue guards against.
double cosTerm(int m, int k, int n) { return std::cos(2.0 * M_PI * m * k / double(n - 1)); }
}  // namespace

double FlatTopFunc(int k, int n) {
  return 1.0 - 1.93 * cosTerm(1, k, n) + 1.29 * cosTerm(2, k, n) - 0.388 * cosTerm(3, k, n) + 0.032 * cosTerm(4, k, n);
}
double HammingFunc(int k, int n) { return 0.54 - 0.46 * cosTerm(1, k, n); }
double BartlettFunc(int k, int n) { return 0.42 - 0.5 * cosTerm(1, k, n) + 0.08 * cosTerm(2, k, n); }
double HannFunc(int k, int n) { return (cosTerm(1, k, n) + 1.0) / 2.0; }
double BlackmanFunc(int k, int n) { return 0.42 + 0.5 * cosTerm(1, k, n) + 0.08 * cosTerm(2, k, n); }

// An index missing from the switch, wiNone among them, gives 1.0 for every sample.
double WindowValue(int index, int k, int n, bool* failed) {
  if (failed) *failed = false;
  double (*fn)(int, int) = nullptr;
  const char* name = "";
  switch (index) {
    case wiFlatTop: fn = FlatTopFunc; name = "FlatTopFunc"; break;
    case wiHamming: fn = HammingFunc; name = "HammingFunc"; break;
    case wiBartlett: fn = BartlettFunc; name = "BartlettFunc"; break;
    case wiHann: fn = HannFunc; name = "HannFunc"; break;
    case wiBlackman: fn = BlackmanFunc; name = "BlackmanFunc"; break;
    default: return 1.0;
  }
  const double v = n >= 2 ? fn(k, n) : std::nan("");
  // A non-finite value is logged with its function name and k and N. The caller gets 1.0 and
  // failed set to true.
  if (!std::isfinite(v)) {
    LogLine(QString::fromLatin1(name), Format("k=%d, N=%d", {k, n}));
    if (failed) *failed = true;
    return 1.0;
  }
  return v;
}

// Computes the n coefficients once so each block only multiplies. On the first failure valid_
// stops at that index, and the entries after it stay 1.0.
TWindowTable::TWindowTable(int index, int n) : index_(index) {
  if (index == wiNone || n <= 0) {
    index_ = wiNone;
    return;
  }
  w_.assign(size_t(n), 1.0f);
  valid_ = n;
  for (int k = 0; k < n; ++k) {
    bool failed = false;
    const double v = WindowValue(index, k, n, &failed);
    if (failed) {
      LogLine(QStringLiteral("ApplyWindow except: "), Format("window %d undefined at k=%d, N=%d", {index, k, n}));
      valid_ = k;
      break;
    }
    w_[size_t(k)] = float(v);
  }
}

// Only the first valid_ samples are scaled, so buf must hold at least that many floats.
void TWindowTable::Apply(float* buf) const {
  if (index_ == wiNone) return;
  for (int k = 0; k < valid_; ++k) buf[k] *= w_[size_t(k)];
}

// Samples beyond the table's valid length are copied unchanged, and so is every sample when there
// is no window.
void TWindowTable::ApplyTo(const float* src, float* dst, int n) const {
  int k = 0;
  const int windowed = index_ == wiNone ? 0 : std::min(valid_, n);
  for (; k < windowed; ++k) dst[k] = src[k] * w_[size_t(k)];
  for (; k < n; ++k) dst[k] = src[k];
}

// ---------------------------------------------------------------------------

void TAverageValueI::changeCount(int c) {
  // Counts below 1 become 1. Shrinking drops the stored values beyond the new count.
  c = std::max(c, 1);
  if (c == count_) return;
  if (c > kInline && big_.empty()) {
    // Moving to the large ring: carry the stored values over.
    big_.assign(small_.begin(), small_.begin() + size_);
  }
  count_ = c;
  if (size_ > count_) size_ = count_;
  // The large ring grows to max(count_, size_) entries and never shrinks.
  if (!big_.empty() || count_ > kInline) {
    if (big_.size() < size_t(std::max(count_, size_))) big_.resize(size_t(std::max(count_, size_)));
  }
}

// A length below 1 still yields one item.
TAverageContainer::TAverageContainer(int length) : items_(size_t(std::max(length, 1))) {}


// ---------------------------------------------------------------------------

double MagnumCorrectionAt(bool enabled, const TMagnumTable& table, long long f) {
  // The table covers integer frequencies 10 to 120 Hz, indexed from 0 at 10 Hz, so it needs 111
  // entries. Outside that range, or when disabled, the correction is 0.
  if (!enabled || f < 10 || f > 120) return 0;
  return table[size_t(f - 10)];
}

// ---------------------------------------------------------------------------
// Levels of a whole spectrum

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNABY_BANDS_X86 1
#endif

namespace {
// log10(x) for a positive finite double: x = m * 2^e with m in
// [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <=
// 0.1716, summed to the s^17 term (the next is below 1e-15 of the result).
constexpr double kLn2 = 0.693147180559945309417232121458;
constexpr double kInvLn10 = 0.434294481903251827651128918917;
constexpr double kSqrt2 = 1.41421356237309504880168872421;

inline double seriesLn(double m) {
  const double s = (m - 1.0) / (m + 1.0);
  const double z = s * s;
  const double p =
      1.0 + z * (1.0 / 3 + z * (1.0 / 5 + z * (1.0 / 7 + z * (1.0 / 9 + z * (1.0 / 11 + z * (1.0 / 13 + z * (1.0 / 15 + z * (1.0 / 17))))))));
  return 2.0 * s * p;
}

inline double log10Positive(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Splits the double into its unbiased exponent and a mantissa forced into [1, 2). Zero and
  // subnormals would give wrong values, which is why the input must be positive and normal.
  int e = int((bits >> 52) & 0x7ff) - 1023;
  const uint64_t mb = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
  double m;
  std::memcpy(&m, &mb, sizeof m);
  // This shifts the mantissa into [sqrt(1/2), sqrt(2)) so the series converges fast. For x = 3 the
  // mantissa 1.5 becomes 0.75 and e goes from 1 to 2, and ln 0.75 + 2·ln 2 = ln 3.
  if (m > kSqrt2) {
    m *= 0.5;
    ++e;
  }
  return (seriesLn(m) + double(e) * kLn2) * kInvLn10;
}

// Magnitudes of single precision are normal doubles (or zero); anything
// else (infinite, not a number) goes the libm way.
inline void levelScalar(float mf, float* level, double* power) {
  const double m = double(mf);
  // A non-positive magnitude, or any value for which m > 0 is false, gets level 0 and power 1.0.
  if (m > 0) {
    *level = std::isfinite(m) ? float(20.0 * log10Positive(m)) : float(20.0 * std::log10(m));
    *power = m * m;
  } else {
    *level = 0;
    *power = 1.0;
  }
}

#ifdef VARNABY_BANDS_X86
__attribute__((target("avx2"))) void levelsAvx2(const float* mag, int n, float* level, double* power) {
  int i = 0;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d sqrt2 = _mm256_set1_pd(kSqrt2);
  const __m256i mantMask = _mm256_set1_epi64x(0x000fffffffffffffLL);
  const __m256i oneBits = _mm256_set1_epi64x(0x3ff0000000000000LL);
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000LL);  // 2^52
  const __m256d magicD = _mm256_set1_pd(4503599627370496.0);
  const __m256d bias = _mm256_set1_pd(1023.0);
  const __m256d ln2 = _mm256_set1_pd(kLn2);
  const __m256d c[8] = {_mm256_set1_pd(1.0 / 17), _mm256_set1_pd(1.0 / 15), _mm256_set1_pd(1.0 / 13),
                        _mm256_set1_pd(1.0 / 11), _mm256_set1_pd(1.0 / 9),  _mm256_set1_pd(1.0 / 7),
                        _mm256_set1_pd(1.0 / 5),  _mm256_set1_pd(1.0 / 3)};
  const __m256i expAll = _mm256_set1_epi64x(0x7ff0000000000000LL);
  // Works four magnitudes at a time and takes the same steps as the scalar code, including the
  // same Horner order for the series.
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(mag + i));
    const __m256i bits = _mm256_castpd_si256(x);
    // Infinite or not-a-number lanes: the scalar way for these four.
    const __m256i ex = _mm256_and_si256(bits, expAll);
    // If any lane's exponent is all ones, the whole group of four goes the scalar way.
    if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(ex, expAll)))) {
      for (int k = i; k < i + 4; ++k) levelScalar(mag[k], level + k, power + k);
      continue;
    }
    const __m256d positive = _mm256_cmp_pd(x, zero, _CMP_GT_OQ);
    // Exponent as a double: the biased field placed in the mantissa of 2^52.
    __m256d e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52), magic)), magicD);
    e = _mm256_sub_pd(e, bias);
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, mantMask), oneBits));
    const __m256d big = _mm256_cmp_pd(m, sqrt2, _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, half), big);
    e = _mm256_add_pd(e, _mm256_and_pd(big, one));
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z = _mm256_mul_pd(s, s);
    __m256d p = c[0];
    for (int k = 1; k < 8; ++k) p = _mm256_add_pd(c[k], _mm256_mul_pd(z, p));
    p = _mm256_add_pd(one, _mm256_mul_pd(z, p));
    const __m256d ln = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(s, s), p), _mm256_mul_pd(e, ln2));
    // 20 log10 m, as the scalar form computes it: (ln * (1/ln10)) * 20.
    const __m256d lg = _mm256_mul_pd(_mm256_mul_pd(ln, _mm256_set1_pd(kInvLn10)), _mm256_set1_pd(20.0));
    // The blends give non-positive lanes level 0 and power 1, as the scalar form does.
    _mm_storeu_ps(level + i, _mm256_cvtpd_ps(_mm256_blendv_pd(zero, lg, positive)));
    _mm256_storeu_pd(power + i, _mm256_blendv_pd(one, _mm256_mul_pd(x, x), positive));
  }
  for (; i < n; ++i) levelScalar(mag[i], level + i, power + i);
}

bool haveAvx2Bands() {
  // Checked once per process. Every later call reads the cached answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif
// means[i] = float((((0 + r0[i]) + r1[i]) + ... + r(n-1)[i]) / n), the sums in
// double in row order (as TAverageValueI::Value adds its ring).
void columnMeansScalar(const float* rows, int length, int n, double* sums, float* means, int from) {
  // Only columns from `from` onward are written, so the AVX2 path can pass its leftover columns
  // here. sums is scratch space of at least `length` doubles.
  for (int i = from; i < length; ++i) sums[i] = double(rows[i]);
  for (int k = 1; k < n; ++k) {
    const float* rk = rows + size_t(k) * size_t(length);
    for (int i = from; i < length; ++i) sums[i] += double(rk[i]);
  }
  const double d = double(n);
  for (int i = from; i < length; ++i) means[i] = float(sums[i] / d);
}

#ifdef VARNABY_BANDS_X86
__attribute__((target("avx2"))) void columnMeansAvx2(const float* rows, int length, int n, double* sums,
                                                     float* means) {
  const __m256d d = _mm256_set1_pd(double(n));
  int i = 0;
  // Four columns at a time, with the rows added in order as in the scalar form. Leftover columns
  // go to columnMeansScalar starting at i.
  for (; i + 4 <= length; i += 4) {
    __m256d s = _mm256_cvtps_pd(_mm_loadu_ps(rows + i));
    for (int k = 1; k < n; ++k) s = _mm256_add_pd(s, _mm256_cvtps_pd(_mm_loadu_ps(rows + size_t(k) * size_t(length) + i)));
    _mm_storeu_ps(means + i, _mm256_cvtpd_ps(_mm256_div_pd(s, d)));
  }
  columnMeansScalar(rows, length, n, sums, means, i);
}
#endif

void columnMeans(const float* rows, int length, int n, double* sums, float* means) {
#ifdef VARNABY_BANDS_X86
  if (haveAvx2Bands()) {
    columnMeansAvx2(rows, length, n, sums, means);
    return;
  }
#endif
  columnMeansScalar(rows, length, n, sums, means, 0);
}
}  // namespace

void LevelsAndPowers(const float* mag, int n, float* level, double* power) {
#ifdef VARNABY_BANDS_X86
  if (haveAvx2Bands()) {
    levelsAvx2(mag, n, level, power);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) levelScalar(mag[i], level + i, power + i);
}

// ---------------------------------------------------------------------------
// Bands from precomputed bin ranges

void BandBinRanges(const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count, TBandBinList& out) {
  // Stores the bin ranges once per bin layout, so later spectra can be banded without walking
  // frequencies again.
  out.clear();
  forEachBand(pairs, fMax, fMin, fraction, count, [&](double centre, int lo, int hi) {
    TBandBins b;
    b.centre = float(centre);
    b.lo = lo;
    b.hi = hi;
    b.bass = centre < 100.0;
    out.push_back(b);
  });
}

// Gives the same list as OctaveBandsFromPowers for the ranges that made `ranges`, including the
// restart after an empty bass band.
void OctaveBandsFromRanges(const double* powers, const TBandBinList& ranges, TOctaveArray& out) {
  out.clear();
  for (const TBandBins& b : ranges) {
    double sum = 0;
    for (int i = b.lo; i < b.hi; ++i) sum += powers[i];
    addBand(b.centre, b.bass, sum, out);
  }
}

// sums[b] must belong to ranges[b], as TBandSumPlan lays them out for one fraction.
void OctaveBandsFromSums(const TBandBinList& ranges, const double* sums, TOctaveArray& out) {
  out.clear();
  for (size_t b = 0; b < ranges.size(); ++b) addBand(ranges[b].centre, ranges[b].bass, sums[b], out);
}

// ---------------------------------------------------------------------------
// The band sums of several fractions in one walk

void TBandSumPlan::Plan(const TBandBinList* ranges, int fractions) {
  // At most kLanes fractions; each fraction gets one lane. first_ needs fractions_ + 1 entries.
  fractions_ = std::clamp(fractions, 0, kLanes);
  // Where each fraction's sums start in sums_.
  size_t total = 0;
  for (int k = 0; k < fractions_; ++k) {
    first_[size_t(k)] = total;
    total += ranges[k].size();
  }
  first_[size_t(fractions_)] = total;
  sums_.assign(total, 0.0);
  // The stops: every position where a band of some fraction starts or ends.
  std::vector<int> at;
  for (int k = 0; k < fractions_; ++k)
    for (const TBandBins& b : ranges[k])
      if (b.lo < b.hi) {
        at.push_back(b.lo);
        at.push_back(b.hi);
      }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  stops_.assign(at.size(), Stop{});
  for (size_t e = 0; e < at.size(); ++e) stops_[e].at = at[e];
  auto stopOf = [&](int x) { return size_t(std::lower_bound(at.begin(), at.end(), x) - at.begin()); };
  ends_.clear();
  for (int k = 0; k < fractions_; ++k)
    for (size_t b = 0; b < ranges[k].size(); ++b) {
      const TBandBins& band = ranges[k][b];
      if (band.lo >= band.hi) continue;  // an empty band sums to 0
      // Example: lane 0 has the band [3, 7) and lane 1 has [5, 9), so the stops are 3, 5, 7 and 9.
      // Lane 0 restarts at stop 3, and its snapshot at stop 7 holds bins 3 to 6. Bands of one
      // fraction never overlap, so a lane holds only its current band.
      stops_[stopOf(band.lo)].restart[size_t(k)] = ~uint64_t(0);  // the lane starts again from 0
      ends_.push_back(End{stopOf(band.hi), k, first_[size_t(k)] + b});
    }
  // One snapshot of every lane per stop, kLanes wide, read by the End entries.
  snapshots_.assign(stops_.size() * kLanes, 0.0);
}

namespace {
// acc[k] += powers[i] for i in [from, to), every lane in bin order.
inline void sumLanesScalar(const double* powers, int from, int to, double* acc, int lanes) {
  for (int i = from; i < to; ++i)
    for (int k = 0; k < lanes; ++k) acc[k] += powers[i];
}
}  // namespace

#ifdef VARNABY_BANDS_X86
__attribute__((target("avx2"))) void TBandSumPlan::sumAvx2(const double* powers) {
  // Lanes 0..3 and 4..7, one fraction each; a lane outside a band of its
  // fraction sums what it likes and is cleared where the next band starts.
  __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
  int pos = 0;
  double* snap = snapshots_.data();
  // Bins after the last stop are never added, because no band needs them.
  for (const Stop& s : stops_) {
    for (; pos < s.at; ++pos) {
      const __m256d v = _mm256_broadcast_sd(powers + pos);
      a0 = _mm256_add_pd(a0, v);
      a1 = _mm256_add_pd(a1, v);
    }
    // The snapshot is taken before the restart clears the lane. A band ending at the stop where
    // the next one starts is therefore read in full.
    _mm256_storeu_pd(snap, a0);
    _mm256_storeu_pd(snap + 4, a1);
    snap += kLanes;
    // The restart mask has all bits set in restarting lanes, so andnot zeroes those accumulators
    // and leaves the others.
    a0 = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.restart.data()))), a0);
    a1 = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.restart.data() + 4))), a1);
  }
}
#endif

void TBandSumPlan::Sum(const double* powers) {
#ifdef VARNABY_BANDS_X86
  if (haveAvx2Bands()) {
    sumAvx2(powers);
  } else
#endif
  {
    double acc[kLanes] = {};
    int pos = 0;
    double* snap = snapshots_.data();
    for (const Stop& s : stops_) {
      // The scalar path sums only the used lanes but copies all kLanes into each snapshot. The
      // unused lanes stay 0.
      sumLanesScalar(powers, pos, s.at, acc, fractions_);
      pos = s.at;
      std::copy(acc, acc + kLanes, snap);
      snap += kLanes;
      for (int k = 0; k < kLanes; ++k)
        if (s.restart[size_t(k)] != 0) acc[k] = 0;
    }
  }
  // Copies each band's sum from the stop where it ends into its place in sums_.
  for (const End& e : ends_) sums_[e.sum] = snapshots_[e.stop * kLanes + size_t(e.lane)];
}

// ---------------------------------------------------------------------------
// Running means of whole spectra

TAverageColumns::TAverageColumns(int length)
    : length_(std::max(length, 1)), rows_(size_t(length_), 0.0f), sums_(size_t(length_), 0.0) {}

// Rows grow to cover max(count_, size_) and never shrink. A smaller count only narrows how many
// rows are averaged.
void TAverageColumns::SetCount(int c) {
  c = std::max(c, 1);
  if (c == count_) return;
  count_ = c;
  if (size_ > count_) size_ = count_;
  const size_t rows = size_t(std::max(count_, size_));
  if (rows_.size() < rows * size_t(length_)) rows_.resize(rows * size_t(length_), 0.0f);
}

void TAverageColumns::AddAndMean(const float* values, float* means) {
  // pos_ is a 1-based ring slot. With count 3 the fourth spectrum overwrites row 1, and size_
  // stays 3.
  ++pos_;
  if (pos_ > count_) pos_ = 1;
  if (size_ < pos_) size_ = pos_;
  float* row = rows_.data() + size_t(pos_ - 1) * size_t(length_);
  std::memcpy(row, values, sizeof(float) * size_t(length_));
  const int n = size_ < count_ ? size_ : count_;
  // With one row held, pos_ is 1, so that row is rows_[0]. It is copied out unless means already
  // points there.
  if (n == 1) {
    if (means != rows_.data()) std::memcpy(means, rows_.data(), sizeof(float) * size_t(length_));
    return;
  }
  // Rows are added in storage order, not in the order they arrived.
  columnMeans(rows_.data(), length_, n, sums_.data(), means);
}
