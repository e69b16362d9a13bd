/*
 * Stores the curves of a wave view and answers minimum/maximum queries over any point range in
 * about log(points) steps. Each layer has a pyramid that is built on demand: every level holds one
 * (min, max) pair for each block of 16 items of the level below. SetPoint, SetAllParams,
 * MarkChanged and ZeroFill mark pyramids invalid and bump the revision, and the next RangeMinMax
 * rebuilds them. All the extreme getters go through RangeMinMax. The level history is a separate
 * growing buffer with its own write position and running extremes.
 */
#include "engine/plotmodel/plotdata.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFan = 16;  // points per pyramid block, per level (a power of two)
constexpr double kHuge = 1e20;
}  // namespace

TData::TData(int layers) {
  // There is always at least one layer, so Layer 0 and Props[0] always exist.
  const int n = std::max(1, layers);
  curves_.resize(size_t(n));
  pyramids_.resize(size_t(n));
  Props.resize(size_t(n));
}

void TData::SetAllParams(int size, double min, double samplingRate, TDataType type, uint32_t enable,
                         TColor32 lineColor, uint8_t alfa, double dbZero) {
  if (size < 2 || size > kMaxSize) size = 0;
  // A min that is not usable leaves the previous X origin in place instead of resetting it.
  if (std::isfinite(min) && std::fabs(min) < kHuge) min_ = min;
  // Zero, negative and NaN rates all fail the first test.
  if (!(samplingRate > 0) || !std::isfinite(samplingRate) || samplingRate * double(size) >= kHuge) samplingRate = 1;
  if (!(dbZero > 0) || dbZero >= kHuge) dbZero = 1;
  size_ = size;
  rate_ = samplingRate;
  period_ = 1.0 / rate_;
  // Example: min 0, rate 1000 and size 1001 give a period of 0.001 and a max of 1.0, the time of
  // the last point. Fewer than two points fall back to 1.
  max_ = size_ < 2 ? 1.0 : min_ + double(size_ - 1) * period_;
  type_ = type;
  Enable = enable;
  Alfa = alfa;
  dbZero_ = dbZero;
  Props[0].lpLineColor32 = lineColor;
  // Points that survive the resize keep their values; only added points are zero.
  for (auto& c : curves_) c.resize(size_t(size_), 0.0f);
  MarkChanged();
}

float TData::GetPoint(int i) const {
  if (Layer < 0 || Layer >= Layers() || i < 0 || i >= size_) return 0;
  return curves_[size_t(Layer)][size_t(i)];
}

void TData::SetPoint(int i, float value) {
  if (Layer < 0 || Layer >= Layers() || i < 0 || i >= size_) return;
  curves_[size_t(Layer)][size_t(i)] = value;
  // Only this layer's pyramid is dropped; the pyramids of the other layers stay valid.
  pyramids_[size_t(Layer)].valid = false;
  ++revision_;
}

float* TData::LayerData(int layer) {
  if (layer < 0 || layer >= Layers()) return nullptr;
  return curves_[size_t(layer)].data();
}

const float* TData::LayerData(int layer) const {
  if (layer < 0 || layer >= Layers()) return nullptr;
  return curves_[size_t(layer)].data();
}

void TData::MarkChanged() {
  for (auto& p : pyramids_) p.valid = false;
  ++revision_;
}

double TData::GetYMinValue() const {
  if (Layer < 0 || Layer >= Layers() || size_ == 0) return 0;
  float mn, mx;
  RangeMinMax(Layer, 0, size_ - 1, &mn, &mx);
  return mn;
}

double TData::GetYMaxValue() const {
  if (Layer < 0 || Layer >= Layers() || size_ == 0) return 0;
  float mn, mx;
  RangeMinMax(Layer, 0, size_ - 1, &mn, &mx);
  return mx;
}

void TData::GetYMinMaxValue(double* mn, double* mx) const {
  // With size 0 the caller gets the ±1e21 seeds. Otherwise every layer counts, whether or not its
  // Enable bit is set.
  double lo = 1e21, hi = -1e21;
  if (size_ > 0)
    for (int l = 0; l < Layers(); ++l) {
      float a, b;
      RangeMinMax(l, 0, size_ - 1, &a, &b);
      lo = std::min(lo, double(a));
      hi = std::max(hi, double(b));
    }
  *mn = lo;
  *mx = hi;
}

void TData::BuildPyramid(int layer) const {
  Pyramid& p = pyramids_[size_t(layer)];
  const std::vector<float>& c = curves_[size_t(layer)];
  int levels = 0;
  // A level is added while the item count still exceeds one block. For example, 1000 points give
  // 63 pairs in p.levels[0] and 4 pairs in p.levels[1].
  for (int n = size_; n > kFan; n = (n + kFan - 1) / kFan) ++levels;
  p.levels.resize(size_t(levels));
  int n = size_;
  for (int k = 0; k < levels; ++k) {
    const int m = (n + kFan - 1) / kFan;
    std::vector<float>& dst = p.levels[size_t(k)];
    dst.resize(size_t(2 * m));
    for (int j = 0; j < m; ++j) {
      // The last block may be short, because b stops at n.
      const int a = j * kFan, b = std::min(n, a + kFan);
      float lo, hi;
      if (k == 0) {
        lo = hi = c[size_t(a)];
        for (int i = a + 1; i < b; ++i) {
          lo = std::min(lo, c[size_t(i)]);
          hi = std::max(hi, c[size_t(i)]);
        }
      } else {
        const std::vector<float>& src = p.levels[size_t(k - 1)];
        lo = src[size_t(2 * a)];
        hi = src[size_t(2 * a + 1)];
        for (int i = a + 1; i < b; ++i) {
          lo = std::min(lo, src[size_t(2 * i)]);
          hi = std::max(hi, src[size_t(2 * i + 1)]);
        }
      }
      dst[size_t(2 * j)] = lo;
      dst[size_t(2 * j + 1)] = hi;
    }
    n = m;
  }
  p.valid = true;
}

void TData::RangeMinMax(int layer, int lo, int hi, float* mn, float* mx) const {
  float rMin = 0, rMax = 0;
  lo = std::max(lo, 0);
  hi = std::min(hi, size_ - 1);
  // An out-of-range layer, empty data or an empty interval gives 0 for both extremes.
  if (layer >= 0 && layer < Layers() && size_ > 0 && lo <= hi) {
    if (!pyramids_[size_t(layer)].valid) BuildPyramid(layer);
    const Pyramid& p = pyramids_[size_t(layer)];
    rMin = 3.4e38f;
    rMax = -3.4e38f;
    // Items i0..i1 (inclusive) of a level: the curve's points at level 0,
    // (min, max) pairs above it. Contiguous runs, so the loops vectorise.
    auto scan = [&](const float* cur, bool pairs, int i0, int i1) {
      if (!pairs) {
        for (int i = i0; i <= i1; ++i) {
          rMin = std::min(rMin, cur[i]);
          rMax = std::max(rMax, cur[i]);
        }
      } else {
        for (int i = i0; i <= i1; ++i) {
          rMin = std::min(rMin, cur[2 * size_t(i)]);
          rMax = std::max(rMax, cur[2 * size_t(i) + 1]);
        }
      }
    };
    const float* cur = curves_[size_t(layer)].data();
    bool pairs = false;
    int iL = lo, iH = hi;  // item range at the current level
    const int levels = int(p.levels.size());
    // Example with 1000 points, lo 5 and hi 999: the curve is read at points 5..15 and 992..999,
    // p.levels[0] at pairs 1..15 and 48..61, and p.levels[1] at pairs 1..2, which cover points
    // 256..767. The bit masks need kFan to be a power of two.
    for (int k = 0;; ++k) {
      // The whole blocks of the next level inside the range; the items
      // outside them are read here, the rest one level up.
      const int first = (iL + kFan - 1) & ~(kFan - 1);
      const int end = (iH + 1) & ~(kFan - 1);
      // The walk stops at the top level, or when the range holds no whole block, and reads what is
      // left item by item.
      if (k == levels || first >= end) {
        scan(cur, pairs, iL, iH);
        break;
      }
      scan(cur, pairs, iL, first - 1);
      scan(cur, pairs, end, iH);
      // Item j of the next level covers items 16j..16j+15 of this one, so the whole blocks become
      // indices first/16 .. end/16-1.
      iL = first / kFan;
      iH = end / kFan - 1;
      cur = p.levels[size_t(k)].data();
      pairs = true;
    }
  }
  *mn = rMin;
  *mx = rMax;
}

void TData::AddValue(float value) {
  if (FWiTPos >= int(FWiTData.size())) {
    // One minute more; never less than one entry, even at very slow rates.
    const double grow = std::floor(rate_ * 60.0);
    // At 44100 Hz this adds 2 646 000 entries.
    const int add = int(std::clamp(grow, 1.0, double(kMaxSize)));
    FWiTData.resize(FWiTData.size() + size_t(add), 0.0f);
  }
  FWiTData[size_t(FWiTPos++)] = value;
  // Reset starts both extremes at 0, so the tracked range always includes 0.
  FWiTMinValue = std::min(FWiTMinValue, value);
  FWiTMaxValue = std::max(FWiTMaxValue, value);
}

void TData::Reset(int length) {
  // A negative length gives an empty history.
  FWiTData.assign(size_t(std::max(0, length)), 0.0f);
  FWiTPos = 0;
  FWiTMinValue = 0;
  FWiTMaxValue = 0;
}

void TData::ZeroFill() {
  // Curves of any other data type are left as they are, but the history is emptied for every type.
  if (type_ == dtWave) {
    for (auto& c : curves_) std::fill(c.begin(), c.end(), 0.0f);
    MarkChanged();
  }
  Reset(0);
}
