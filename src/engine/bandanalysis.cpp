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

TFFTPairs MakeFFTPairs() { return TFFTPairs(kFFTPairsCount); }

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
