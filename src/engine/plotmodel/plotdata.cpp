#include "engine/plotmodel/plotdata.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFan = 8;  // points per pyramid block, per level
constexpr double kHuge = 1e20;
}  // namespace

TData::TData(int layers) {
  const int n = std::max(1, layers);
  curves_.resize(size_t(n));
  pyramids_.resize(size_t(n));
  Props.resize(size_t(n));
}

void TData::SetAllParams(int size, double min, double samplingRate, TDataType type, uint32_t enable,
                         TColor32 lineColor, uint8_t alfa, double dbZero) {
  if (size < 2 || size > kMaxSize) size = 0;
  if (std::isfinite(min) && std::fabs(min) < kHuge) min_ = min;
  if (!(samplingRate > 0) || !std::isfinite(samplingRate) || samplingRate * double(size) >= kHuge) samplingRate = 1;
  if (!(dbZero > 0) || dbZero >= kHuge) dbZero = 1;
  size_ = size;
  rate_ = samplingRate;
  period_ = 1.0 / rate_;
  max_ = size_ < 2 ? 1.0 : min_ + double(size_ - 1) * period_;
  type_ = type;
  Enable = enable;
  Alfa = alfa;
  dbZero_ = dbZero;
  Props[0].lpLineColor32 = lineColor;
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
  for (int n = size_; n > kFan; n = (n + kFan - 1) / kFan) ++levels;
  p.mins.resize(size_t(levels));
  p.maxs.resize(size_t(levels));
  const float* srcMin = c.data();
  const float* srcMax = c.data();
  int n = size_;
  for (int k = 0; k < levels; ++k) {
    const int m = (n + kFan - 1) / kFan;
    std::vector<float>& dMin = p.mins[size_t(k)];
    std::vector<float>& dMax = p.maxs[size_t(k)];
    dMin.resize(size_t(m));
    dMax.resize(size_t(m));
    for (int j = 0; j < m; ++j) {
      const int a = j * kFan, b = std::min(n, a + kFan);
      float lo = srcMin[a], hi = srcMax[a];
      for (int i = a + 1; i < b; ++i) {
        lo = std::min(lo, srcMin[i]);
        hi = std::max(hi, srcMax[i]);
      }
      dMin[size_t(j)] = lo;
      dMax[size_t(j)] = hi;
    }
    srcMin = dMin.data();
    srcMax = dMax.data();
    n = m;
  }
  p.valid = true;
}

void TData::RangeMinMax(int layer, int lo, int hi, float* mn, float* mx) const {
  float rMin = 0, rMax = 0;
  bool any = false;
  if (layer >= 0 && layer < Layers() && size_ > 0) {
    lo = std::max(lo, 0);
    hi = std::min(hi, size_ - 1);
    if (!pyramids_[size_t(layer)].valid) BuildPyramid(layer);
    const Pyramid& p = pyramids_[size_t(layer)];
    const float* cMin = curves_[size_t(layer)].data();
    const float* cMax = cMin;
    rMin = 3.4e38f;
    rMax = -3.4e38f;
    auto take = [&](int idx) {
      rMin = std::min(rMin, cMin[idx]);
      rMax = std::max(rMax, cMax[idx]);
      any = true;
    };
    // Indices are kept in units of the current level's blocks' first points;
    // both ends stay aligned to the level's block size.
    int size = 1;
    const int levels = int(p.mins.size());
    for (int k = 0; lo <= hi; ++k) {
      if (k == levels) {
        for (int i = lo; i <= hi; i += size) take(i / size);
        break;
      }
      const int next = size * kFan;
      while (lo <= hi && lo % next != 0) {
        take(lo / size);
        lo += size;
      }
      while (lo <= hi && (hi + 1) % next != 0) {
        take(hi / size);
        hi -= size;
      }
      if (lo > hi) break;
      cMin = p.mins[size_t(k)].data();
      cMax = p.maxs[size_t(k)].data();
      size = next;
    }
  }
  if (!any) rMin = rMax = 0;
  *mn = rMin;
  *mx = rMax;
}

void TData::AddValue(float value) {
  if (FWiTPos >= int(FWiTData.size())) {
    // One minute more; never less than one entry, even at very slow rates.
    const double grow = std::floor(rate_ * 60.0);
    const int add = int(std::clamp(grow, 1.0, double(kMaxSize)));
    FWiTData.resize(FWiTData.size() + size_t(add), 0.0f);
  }
  FWiTData[size_t(FWiTPos++)] = value;
  FWiTMinValue = std::min(FWiTMinValue, value);
  FWiTMaxValue = std::max(FWiTMaxValue, value);
}

void TData::Reset(int length) {
  FWiTData.assign(size_t(std::max(0, length)), 0.0f);
  FWiTPos = 0;
  FWiTMinValue = 0;
  FWiTMaxValue = 0;
}

void TData::ZeroFill() {
  if (type_ == dtWave) {
    for (auto& c : curves_) std::fill(c.begin(), c.end(), 0.0f);
    MarkChanged();
  }
  Reset(0);
}
