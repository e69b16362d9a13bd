#pragma once
// Building blocks of the spectrum analysis: the per-bin frequency tables of
// a channel, fractional-octave bands, weighting curves, window functions,
// running averages and the station's two-decimal rounding.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// x to two decimals, halves to the even neighbour (the processor's default
// rounding of x * 100 to an integer).
double rnd2(double x);

// ---------------------------------------------------------------------------
// Frequency tables

// One entry of a channel's frequency table.
struct TFFTPair {
  double Freq = 0;        // bin or band frequency, Hz
  double Correction = 0;  // calibration correction, dB
  double logDB = 0;
  double SPLPeak = 0;     // highest SPL seen at this bin
  double dB = 0;          // held level of the current block
  double dBorig = 0;      // current level of the current block
};
constexpr int kFFTPairsCount = 44101;

// The frequency tables' allocator. A table is 2 MB and a page has eight of
// them, of which a run touches the first block-size / 2 entries of a few:
// the memory comes zeroed from calloc (for this size, pages the system maps
// in only when first written), and while MakeFFTPairs builds a table the
// value-initialisation of its entries (all zero bits: TFFTPair{} is six
// 0.0 doubles) is left to calloc instead of writing 2 MB of zeros. Every
// other construction is the ordinary one.
inline thread_local bool tPairsFromCalloc = false;
template <class T>
struct TZeroedAllocator {
  using value_type = T;
  TZeroedAllocator() noexcept = default;
  template <class U>
  TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = std::calloc(n ? n : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  void construct(U* p) {
    if (!tPairsFromCalloc) ::new (static_cast<void*>(p)) U();
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  friend bool operator==(const TZeroedAllocator&, const TZeroedAllocator&) { return true; }
};
using TFFTPairs = std::vector<TFFTPair, TZeroedAllocator<TFFTPair>>;  // kFFTPairsCount entries

// A table of kFFTPairsCount zeroed entries.
TFFTPairs MakeFFTPairs();
// Sets every entry's dB to -199 and logDB to 0; with `full` also SPLPeak to
// -199. Freq, Correction and dBorig stay.
void ClearPairs(TFFTPairs& pairs, bool full);
// Fills Freq = i * sampleRate / blockSize for the bins i < blockSize / 2 and
// zeroes their Correction (a channel without calibration table).
void FillBinFrequencies(TFFTPairs& pairs, int sampleRate, int blockSize);

// ---------------------------------------------------------------------------
// Fractional-octave bands

struct TOctaveItem {
  float oiFreq = 0;                 // band centre, Hz
  float oiAmpOrig = 0;              // averaged band level
  float oiSQLOctaveCorrection = 1;  // factor, 1 unless sound-quality mode
  float oiAmpPeak = 0;              // band level after peak hold
};
static_assert(sizeof(TOctaveItem) == 16, "TOctaveItem is 16 bytes in bank files");
using TOctaveArray = std::vector<TOctaveItem>;

// Fraction k of the per-channel octave arrays (2 stands for one octave).
constexpr std::array<int, 7> OctaveFractions = {2, 3, 6, 9, 12, 24, 48};
// Index k of a fraction in OctaveFractions, or -1.
int OctaveFractionIndex(int fraction);

// Bands a level spectrum into fractional octaves. `levels` holds `count`
// levels whose bin frequencies are pairs[i].Freq (ascending). Output items
// get oiFreq and oiAmpOrig (band level); the other fields are left at their
// defaults. `out` is cleared first and keeps its capacity.
void OctaveBands(const float* levels, const TFFTPairs& pairs, double fMax, double fMin, int fraction,
                 int count, TOctaveArray& out);
// The same from the linear powers 10^(level/10) of the bins, for callers that
// band one spectrum into several fractions (computes the powers once).
void OctaveBandsFromPowers(const double* powers, const TFFTPairs& pairs, double fMax, double fMin,
                           int fraction, int count, TOctaveArray& out);

// ---------------------------------------------------------------------------
// Weighting curves

struct RWeighting {
  float wFreq = 0;
  float wA = 0;
  float wB = 0;
  float wC = 0;
  float wD = 0;
};
using TWeightingTable = std::vector<RWeighting>;

// The A, B, C and D gains at f (Hz), dB.
RWeighting WeightingAtFrequency(double f);
// Builds the table for bins of width sampleRate / fftSize (f = step, 2*step,
// ... below 22000 Hz) when `table` is empty; a filled table is kept.
void CheckWeightingKoef(TWeightingTable& table, int fftSize, int sampleRate);
// The gain of kind (1 = A, 2 = B, 3 = C, 4 = D, other = none -> 0) at f,
// from the table entry at or below f (no interpolation; below the first
// entry the first entry's gain). binWidth is the table's step.
double WeightAt(const TWeightingTable& table, double binWidth, int kind, double f);

// ---------------------------------------------------------------------------
// Window functions (index as in the thread's mtWindowing; 0 = none)

enum TWindowIndex { wiNone = 0, wiFlatTop = 1, wiHamming = 2, wiBartlett = 3, wiHann = 4, wiBlackman = 5 };
double FlatTopFunc(int k, int n);
double HammingFunc(int k, int n);
double BartlettFunc(int k, int n);
double HannFunc(int k, int n);
double BlackmanFunc(int k, int n);
// The window value of index `index` (1..5) for sample k of n; 1 for index 0
// or an unknown index. A value that cannot be computed (n < 2) is logged
// under the function's name with k and n and gives 1; `failed` is then set.
double WindowValue(int index, int k, int n, bool* failed = nullptr);

// The window of one block length, computed once per measurement so that the
// block loop only multiplies.
class TWindowTable {
 public:
  TWindowTable() = default;
  TWindowTable(int index, int n);
  int Index() const { return index_; }
  int Size() const { return int(w_.size()); }
  // Multiplies the first n samples of `buf` by the window (nothing for
  // index 0). When a window value failed, only the samples before it are
  // windowed, as the block loop did when the function raised.
  void Apply(float* buf) const;
  // dst[k] = src[k] * w[k] for k < n (a plain copy for index 0).
  void ApplyTo(const float* src, float* dst, int n) const;

 private:
  int index_ = 0;
  int valid_ = 0;  // samples with a computed window value
  std::vector<float> w_;
};

// ---------------------------------------------------------------------------
// Running averages

// The mean of the last Count values added (a ring of at most Count singles).
// Rings of up to eight values live inside the object, so that a container of
// one average per bin is one block of memory.
class TAverageValueI {
 public:
  int Count() const { return count_; }
  void SetCount(int c) {
    if (c != count_) changeCount(c);
  }
  void Add(float v) {
    ++pos_;
    if (pos_ > count_) pos_ = 1;
    if (size_ < pos_) size_ = pos_;
    ring()[pos_ - 1] = v;
  }
  // Mean of the stored values among the first Count; 0 when none.
  float Value() const {
    const int n = size_ < count_ ? size_ : count_;
    if (n <= 0) return 0;
    const float* r = ring();
    if (n == 1) return r[0];
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += r[i];
    return float(sum / n);
  }

 private:
  void changeCount(int c);
  static constexpr int kInline = 8;
  float* ring() { return count_ <= kInline && big_.empty() ? small_.data() : big_.data(); }
  const float* ring() const { return count_ <= kInline && big_.empty() ? small_.data() : big_.data(); }
  int count_ = 1;
  int pos_ = 0;   // 1-based position of the last value; 0 before the first
  int size_ = 0;  // values stored
  std::array<float, kInline> small_{};
  std::vector<float> big_;  // used once Count has exceeded kInline
};
using IAverageValue = TAverageValueI;

// A fixed number of running averages, one per index; an index out of range
// answers with the first item.
class TAverageContainer {
 public:
  explicit TAverageContainer(int length);
  int Length() const { return int(items_.size()); }
  TAverageValueI& operator[](int i) {
    return (i < 0 || i >= int(items_.size())) ? items_[0] : items_[size_t(i)];
  }

 private:
  std::vector<TAverageValueI> items_;
};
using IAverageContainer = TAverageContainer;

// ---------------------------------------------------------------------------
// The Magnum calibration (111 corrections for 10 .. 120 Hz)

using TMagnumTable = std::array<float, 111>;
// The entry of the whole frequency f when enabled and 10 <= f <= 120, else 0.
double MagnumCorrectionAt(bool enabled, const TMagnumTable& table, long long f);

// ---------------------------------------------------------------------------
// The block loop's arithmetic, done over whole spectra

// level[i] = 20 log10(mag[i]) and power[i] = mag[i]^2 for mag[i] > 0; level 0
// and power 1 (0 dB) otherwise. The logarithm is a vectorised series accurate
// to about 1e-13 dB (the single-precision level is the one libm gives, or its
// neighbour), at a fraction of the cost of a libm call per bin.
void LevelsAndPowers(const float* mag, int n, float* level, double* power);

// The bins of one band of OctaveBands: [lo, hi) of the frequency table and
// whether an empty band there restarts the list (centre below 100 Hz).
struct TBandBins {
  float centre = 0;
  int lo = 0;
  int hi = 0;
  bool bass = false;
};
using TBandBinList = std::vector<TBandBins>;
// The walk of OctaveBands over the frequency table, done once: every band
// centre it visits with the bins it would sum.
void BandBinRanges(const TFFTPairs& pairs, double fMax, double fMin, int fraction, int count, TBandBinList& out);
// The same bands as OctaveBandsFromPowers, from ranges of BandBinRanges made
// over the same table (the sums run in the same order: the same numbers).
void OctaveBandsFromRanges(const double* powers, const TBandBinList& ranges, TOctaveArray& out);

// The same bands from the sums of their bins (sums[b] for ranges[b]).
void OctaveBandsFromSums(const TBandBinList& ranges, const double* sums, TOctaveArray& out);

// The band sums of up to eight fractions' ranges over one spectrum in a
// single walk over the powers. Each band's bins are still summed in bin order
// from 0, so the sums are those of OctaveBandsFromRanges to the bit; the
// fractions' sums run side by side instead of one fraction after the other.
class TBandSumPlan {
 public:
  static constexpr int kLanes = 8;
  // Plans the walk for ranges[0 .. fractions-1] (made over one table).
  void Plan(const TBandBinList* ranges, int fractions);
  // Sums the bands of powers (indexed like the table the ranges were made on).
  void Sum(const double* powers);
  // The sum of every band of fraction k, in the order of its ranges.
  const double* Sums(int k) const { return sums_.data() + first_[size_t(k)]; }

 private:
  // A position where some band starts or ends; lanes whose fraction starts
  // a band there (restart: all bits set) are cleared after the snapshot.
  struct Stop {
    int at = 0;
    std::array<uint64_t, kLanes> restart{};
  };
  // A band's sum: lane `lane` of the snapshot at its end.
  struct End {
    size_t stop;
    int lane;
    size_t sum;
  };
#if defined(__x86_64__) || defined(__i386__)
  __attribute__((target("avx2"))) void sumAvx2(const double* powers);
#endif
  int fractions_ = 0;
  std::array<size_t, kLanes + 1> first_{};
  std::vector<Stop> stops_;
  std::vector<End> ends_;
  std::vector<double> snapshots_;  // kLanes per stop
  std::vector<double> sums_;
};

// Running means of `length` values that are always added together (the bins
// of one block), by the rules of TAverageValueI (the mean of the last Count
// values stored), kept as rows of values side by side so that a block walks
// contiguous memory instead of one ring object per bin.
class TAverageColumns {
 public:
  explicit TAverageColumns(int length);
  int Length() const { return length_; }
  int Count() const { return count_; }
  // TAverageValueI::SetCount on every column.
  void SetCount(int c);
  // Adds values[i] to column i and writes each column's mean to means[i]
  // (the arrays may be the same).
  void AddAndMean(const float* values, float* means);

 private:
  int length_;
  int count_ = 1;
  int pos_ = 0;   // 1-based row of the last values; 0 before the first
  int size_ = 0;  // rows stored
  std::vector<float> rows_;   // row r at r * length_
  std::vector<double> sums_;  // length_
};
