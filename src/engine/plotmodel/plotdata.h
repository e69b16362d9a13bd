#pragma once
// The data behind a wave view: a fixed number of curves (layers) of single
// floats sharing one X axis, and beside them a level history that grows by
// one minute at a time. Nothing here knows about widgets, so the command
// line, the benchmarks and the tests use it exactly as the views do.
//
// Curves can hold up to 4 194 304 points. A view never walks all of them on
// a repaint: each layer keeps a small min/max pyramid (rebuilt lazily after
// the data changed), so the per-column reduction of a paint costs about
// log(points) per pixel column instead of the whole curve.

#include <QString>

#include <cstdint>
#include <vector>

using TColor32 = uint32_t;  // 0xAARRGGBB

enum TDataType { dtWave, dtFFT, dtInTime };
enum TPlotStyle { pstLine, pstSolid };
enum TPlotTypeLine { ptlNone, ptlAA };
enum TPlotInterpolationStyle {
  pisNone, pisRectangular, pisStraightLine, pisCubicSpline, pisParabolic, pisHyperbolic, pisHyperbolicExp
};
enum TPlotWindowMode { pwmScale, pwmCursor };
enum TFormMode { fmWave, fmInTime };
enum TRMouseMode { rmHand, rmMenu };
enum TPlotAxisMode { pamLine, pamPlus, pamRuler };
enum TLogMode { plmNone, plmLOG, plmDB };
enum TLedColor { lcOff, lcWhite, lcRed, lcGreen, lcYellow };
enum TMarginOrientation { moLeft, moTop, moRight, moBottom };

struct TLayerProperty {
  float lpMaxY = 0;
  TColor32 lpLineColor32 = 0xFF00FF00u;
};

class TData {
 public:
  static constexpr int kMaxSize = 4194304;

  explicit TData(int layers = 1);

  int Layers() const { return int(curves_.size()); }
  int Size() const { return size_; }
  double Min() const { return min_; }
  double Max() const { return max_; }
  double SamplingRate() const { return rate_; }
  double Period() const { return period_; }
  TDataType DataType() const { return type_; }
  double db_Zero() const { return dbZero_; }
  uint8_t Alfa = 255;
  uint32_t Enable = 1;  // bit i: layer i is drawn
  int Layer = 0;        // the layer GetPoint/SetPoint work on
  std::vector<TLayerProperty> Props;

  // Sets the size and the X axis of every curve. A size outside
  // 2 .. kMaxSize empties the curves; a Min of magnitude 1e20 or more is
  // ignored; a rate that is not positive, or whose product with the size
  // reaches 1e20, becomes 1; db_Zero not positive or 1e20 or more becomes 1.
  // Storage is kept when the size shrinks, so feeding blocks of a fixed size
  // never allocates after the first one.
  void SetAllParams(int size, double min, double samplingRate, TDataType type, uint32_t enable,
                    TColor32 lineColor, uint8_t alfa, double dbZero);

  // Point i of the current layer; out of range reads 0 and ignores writes.
  float GetPoint(int i) const;
  void SetPoint(int i, float value);
  // Direct access for a feeder that copies a whole block. Call
  // MarkChanged() after writing through it.
  float* LayerData(int layer);
  const float* LayerData(int layer) const;
  void MarkChanged();
  // Counts every change of the curves (the views redraw when it moved).
  unsigned Revision() const { return revision_; }

  // Extremes of the current layer, and over all layers (from +-1e21).
  double GetYMinValue() const;
  double GetYMaxValue() const;
  void GetYMinMaxValue(double* mn, double* mx) const;

  // Minimum and maximum of points lo..hi (inclusive, already clamped) of a
  // layer, through the pyramid.
  void RangeMinMax(int layer, int lo, int hi, float* mn, float* mx) const;

  // ---- level history ----
  // Appends to the history; a full history grows by one minute of points
  // (SamplingRate x 60, at least one), the new entries 0.
  void AddValue(float value);
  int WiTDataLen() const { return int(FWiTData.size()); }
  int WiTCount() const { return FWiTPos; }
  const float* WiTData() const { return FWiTData.data(); }
  float WiTMinValue() const { return FWiTMinValue; }
  float WiTMaxValue() const { return FWiTMaxValue; }
  // Empties the history to `length` zeros, extremes 0.
  void Reset(int length);
  // Zeroes every curve (waveform data only) and empties the history.
  void ZeroFill();

 private:
  struct Pyramid {
    std::vector<std::vector<float>> levels;  // level 1..: (min, max) pairs; level 0 is the curve
    bool valid = false;
  };
  void BuildPyramid(int layer) const;

  std::vector<std::vector<float>> curves_;
  mutable std::vector<Pyramid> pyramids_;
  int size_ = 0;
  double min_ = 0, max_ = 1, rate_ = 1, period_ = 1;
  TDataType type_ = dtWave;
  double dbZero_ = 1;
  unsigned revision_ = 0;

  std::vector<float> FWiTData;
  int FWiTPos = 0;
  float FWiTMinValue = 0, FWiTMaxValue = 0;
};
