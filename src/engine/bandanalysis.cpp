#include "engine/bandanalysis.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>

double rnd2(double x) {
  if (!std::isfinite(x)) return x;
  // nearbyint follows the current rounding mode, which is round-half-even
  // unless someone changed it; the station never does.
  return std::nearbyint(x * 100.0) / 100.0;
}

// ---------------------------------------------------------------------------

TFFTPairs MakeFFTPairs() {
  static_assert(std::is_trivially_copyable_v<TFFTPair>, "a zeroed TFFTPair must be a value-initialised one");
  struct Fresh {
    Fresh() { tPairsFromCalloc = true; }
    ~Fresh() { tPairsFromCalloc = false; }
  } fresh;
  return TFFTPairs(kFFTPairsCount);
}

void ClearPairs(TFFTPairs& pairs, bool full) {
  for (auto& p : pairs) {
    p.dB = -199.0;
    p.logDB = 0;
    if (full) p.SPLPeak = -199.0;
  }
}

void FillBinFrequencies(TFFTPairs& pairs, int sampleRate, int blockSize) {
  if (blockSize <= 0) return;
  const int bins = std::min<int>(blockSize / 2, int(pairs.size()));
  for (int i = 0; i < bins; ++i) {
    pairs[i].Freq = double(i) * double(sampleRate) / double(blockSize);
    pairs[i].Correction = 0;
  }
}

// ---------------------------------------------------------------------------

int OctaveFractionIndex(int fraction) {
  for (int k = 0; k < int(OctaveFractions.size()); ++k)
    if (OctaveFractions[k] == fraction) return k;
  return -1;
}

namespace {
template <class PowerOf>
void bandLoop(PowerOf powerOf, const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count,
              TOctaveArray& out) {
  int c = fraction == 2 ? 1 : fraction;
  if (c < 1) c = 1;
  fMin = std::max(fMin, 10.0);
  fMax = std::max(std::min(fMax, 22000.0), 10.0);
  const double r = std::pow(2.0, 1.0 / c);
  const double half = std::pow(2.0, 1.0 / (2.0 * c));
  const double lo = fMin / r;
  const double hi = fMax * r;
  count = std::min<int>(count, int(pairs.size()));
  out.clear();
  int i = 0;
  double centre = 7.8125;
  while (centre <= hi) {
    if (centre >= lo) {
      const double bandLow = centre / half;
      const double bandTop = centre * half;
      while (i < count && pairs[i].Freq < bandLow) ++i;
      double sum = 0;
      while (i < count && pairs[i].Freq < bandTop) {
        sum += powerOf(i);
        ++i;
      }
      if (sum > 0) {
        TOctaveItem item;
        item.oiFreq = float(centre);
        item.oiAmpOrig = float(10.0 * std::log10(sum));
        out.push_back(item);
      } else if (centre < 100.0) {
        // An empty band in the bass: the list starts again after it, so the
        // bands shown never have a hole below 100 Hz.
        out.clear();
      }
    }
    centre *= r;
  }
}
}  // namespace

void OctaveBands(const float* levels, const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count,
                 TOctaveArray& out) {
  bandLoop([levels](int i) { return std::pow(10.0, double(levels[i]) / 10.0); }, pairs, fMax, fMin, fraction,
           count, out);
}

void OctaveBandsFromPowers(const double* powers, const TFFTPairs& pairs, double fMax, double fMin, int fraction,
                           int count, TOctaveArray& out) {
  bandLoop([powers](int i) { return powers[i]; }, pairs, fMax, fMin, fraction, count, out);
}

// ---------------------------------------------------------------------------

RWeighting WeightingAtFrequency(double f) {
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
  if (kind < 1 || kind > 4 || table.empty()) return 0;
  const int n = int(table.size());
  // Compared in the table's own precision, so that a bin frequency meets the
  // entry made for it even though the entry was stored as a single.
  const float ff = float(f);
  long long start = binWidth > 0 ? (long long)std::floor(f / binWidth) - 1 : 0;
  if (start < 1) start = 0;
  int i = int(std::min<long long>(start, n));
  while (i > 0 && (i >= n || ff < table[size_t(i)].wFreq)) --i;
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
double cosTerm(int m, int k, int n) { return std::cos(2.0 * M_PI * m * k / double(n - 1)); }
}  // namespace

double FlatTopFunc(int k, int n) {
  return 1.0 - 1.93 * cosTerm(1, k, n) + 1.29 * cosTerm(2, k, n) - 0.388 * cosTerm(3, k, n) + 0.032 * cosTerm(4, k, n);
}
double HammingFunc(int k, int n) { return 0.54 - 0.46 * cosTerm(1, k, n); }
double BartlettFunc(int k, int n) { return 0.42 - 0.5 * cosTerm(1, k, n) + 0.08 * cosTerm(2, k, n); }
double HannFunc(int k, int n) { return (cosTerm(1, k, n) + 1.0) / 2.0; }
double BlackmanFunc(int k, int n) { return 0.42 + 0.5 * cosTerm(1, k, n) + 0.08 * cosTerm(2, k, n); }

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
  if (!std::isfinite(v)) {
    LogLine(QString::fromLatin1(name), Format("k=%d, N=%d", {k, n}));
    if (failed) *failed = true;
    return 1.0;
  }
  return v;
}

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

void TWindowTable::Apply(float* buf) const {
  if (index_ == wiNone) return;
  for (int k = 0; k < valid_; ++k) buf[k] *= w_[size_t(k)];
}

void TWindowTable::ApplyTo(const float* src, float* dst, int n) const {
  int k = 0;
  const int windowed = index_ == wiNone ? 0 : std::min(valid_, n);
  for (; k < windowed; ++k) dst[k] = src[k] * w_[size_t(k)];
  for (; k < n; ++k) dst[k] = src[k];
}

// ---------------------------------------------------------------------------

void TAverageValueI::changeCount(int c) {
  c = std::max(c, 1);
  if (c == count_) return;
  if (c > kInline && big_.empty()) {
    // Moving to the large ring: carry the stored values over.
    big_.assign(small_.begin(), small_.begin() + size_);
  }
  count_ = c;
  if (size_ > count_) size_ = count_;
  if (!big_.empty() || count_ > kInline) {
    if (big_.size() < size_t(std::max(count_, size_))) big_.resize(size_t(std::max(count_, size_)));
  }
}

TAverageContainer::TAverageContainer(int length) : items_(size_t(std::max(length, 1))) {}


// ---------------------------------------------------------------------------

double MagnumCorrectionAt(bool enabled, const TMagnumTable& table, long long f) {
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
  int e = int((bits >> 52) & 0x7ff) - 1023;
  const uint64_t mb = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
  double m;
  std::memcpy(&m, &mb, sizeof m);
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
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(mag + i));
    const __m256i bits = _mm256_castpd_si256(x);
    // Infinite or not-a-number lanes: the scalar way for these four.
    const __m256i ex = _mm256_and_si256(bits, expAll);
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
    _mm_storeu_ps(level + i, _mm256_cvtpd_ps(_mm256_blendv_pd(zero, lg, positive)));
    _mm256_storeu_pd(power + i, _mm256_blendv_pd(one, _mm256_mul_pd(x, x), positive));
  }
  for (; i < n; ++i) levelScalar(mag[i], level + i, power + i);
}

bool haveAvx2Bands() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif
// means[i] = float((((0 + r0[i]) + r1[i]) + ... + r(n-1)[i]) / n), the sums in
// double in row order (as TAverageValueI::Value adds its ring).
void columnMeansScalar(const float* rows, int length, int n, double* sums, float* means, int from) {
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
  // The walk of bandLoop, recording instead of summing.
  int c = fraction == 2 ? 1 : fraction;
  if (c < 1) c = 1;
  fMin = std::max(fMin, 10.0);
  fMax = std::max(std::min(fMax, 22000.0), 10.0);
  const double r = std::pow(2.0, 1.0 / c);
  const double half = std::pow(2.0, 1.0 / (2.0 * c));
  const double lo = fMin / r;
  const double hi = fMax * r;
  count = std::min<int>(count, int(pairs.size()));
  out.clear();
  int i = 0;
  double centre = 7.8125;
  while (centre <= hi) {
    if (centre >= lo) {
      const double bandLow = centre / half;
      const double bandTop = centre * half;
      while (i < count && pairs[i].Freq < bandLow) ++i;
      TBandBins b;
      b.centre = float(centre);
      b.lo = i;
      while (i < count && pairs[i].Freq < bandTop) ++i;
      b.hi = i;
      b.bass = centre < 100.0;
      out.push_back(b);
    }
    centre *= r;
  }
}

void OctaveBandsFromRanges(const double* powers, const TBandBinList& ranges, TOctaveArray& out) {
  out.clear();
  for (const TBandBins& b : ranges) {
    double sum = 0;
    for (int i = b.lo; i < b.hi; ++i) sum += powers[i];
    if (sum > 0) {
      TOctaveItem item;
      item.oiFreq = b.centre;
      item.oiAmpOrig = float(10.0 * std::log10(sum));
      out.push_back(item);
    } else if (b.bass) {
      out.clear();
    }
  }
}

// ---------------------------------------------------------------------------
// Running means of whole spectra

TAverageColumns::TAverageColumns(int length)
    : length_(std::max(length, 1)), rows_(size_t(length_), 0.0f), sums_(size_t(length_), 0.0) {}

void TAverageColumns::SetCount(int c) {
  c = std::max(c, 1);
  if (c == count_) return;
  count_ = c;
  if (size_ > count_) size_ = count_;
  const size_t rows = size_t(std::max(count_, size_));
  if (rows_.size() < rows * size_t(length_)) rows_.resize(rows * size_t(length_), 0.0f);
}

void TAverageColumns::AddAndMean(const float* values, float* means) {
  ++pos_;
  if (pos_ > count_) pos_ = 1;
  if (size_ < pos_) size_ = pos_;
  float* row = rows_.data() + size_t(pos_ - 1) * size_t(length_);
  std::memcpy(row, values, sizeof(float) * size_t(length_));
  const int n = size_ < count_ ? size_ : count_;
  if (n == 1) {
    if (means != rows_.data()) std::memcpy(means, rows_.data(), sizeof(float) * size_t(length_));
    return;
  }
  columnMeans(rows_.data(), length_, n, sums_.data(), means);
}
