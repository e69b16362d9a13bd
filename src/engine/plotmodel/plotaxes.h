#pragma once
// The axes, zoom and lamps of a wave view (`TPlot`), and the per-column
// reduction that turns any number of points into one minimum/maximum pair
// per pixel column. The window owns one `TPlot` over its `TData`, tells it
// the plot rectangle, and draws what it computed; everything here can be
// driven without a window.

#include "engine/plotmodel/plotdata.h"

#include <QString>

#include <functional>
#include <vector>

// Tick table of one axis: the first and last entries sit at the ends.
struct TAxisTicks {
  std::vector<double> values;
  std::vector<int> pos;          // pixel offset from the plot rectangle's left (X) or top (Y)
  std::vector<QString> labels;   // the texts, empty where a tick has none
  int count = 0;
  int accuracy = 2;              // significant digits of a label
  double step = 0;               // spacing of the inner ticks
};

// One pixel column of a layer after reduction.
struct TColumnTable {
  enum State : uint8_t { csNone, csRange, csInterpolated };
  std::vector<float> mn, mx;
  std::vector<uint8_t> state;
};

// Label text of an axis value. Ends carry only the prefix of their power of
// 1000 ("m", "K", "MEG", ...; none in level-history mode), inner labels the
// prefix and the unit ("mV", "Ks"); values from 0.999 to below 1000 are not
// scaled and carry neither. `step` is the spacing of the ticks, so labels of
// neighbouring ticks never print the same digits.
QString AxisLabelText(double v, bool endLabel, bool yAxis, bool inTime, int accuracy, double step);

class TPlot {
 public:
  explicit TPlot(TData* data);

  // Visible range.
  double XMin = 0, XMax = 1, YMin = -1, YMax = 1;
  TPlotStyle Style = pstLine;
  TPlotTypeLine TypeLine = ptlAA;
  TPlotInterpolationStyle InterpolationStyle = pisStraightLine;
  TPlotAxisMode AxisMode = pamLine;
  TLogMode LogMode = plmNone;
  bool XGridEnabled = true, YGridEnabled = true, XTextEnabled = true, YTextEnabled = true;
  bool DisplayScale = false, DisplayPosition = true;
  TRMouseMode RMouseMode = rmHand;
  bool THDDisabled = false;
  float THD = 0;  // percent
  float SampleRate = 44100;

  // Lamps. Lighting a lamp in any colour but white records the time;
  // HideLed returns each lamp to white once more than 40 ms have passed.
  TLedColor SPLLed = lcWhite, PWRLed = lcWhite;
  bool SPLLedEnabled = false, PWRLedEnabled = false;
  void ShowSPLLed(TLedColor c, long long nowMs = NowMs());
  void ShowPWRLed(TLedColor c, long long nowMs = NowMs());
  void HideLed(long long nowMs = NowMs());
  static long long NowMs();

  // Used in the log line of a refused zoom and told on every change.
  QString Caption;
  std::function<void()> OnChanged;

  // ---- zoom ----
  bool ZoomTo(double xMin, double xMax, double yMin, double yMax);
  void Zoom(double s);
  void ZoomXY(double sx, double sy);
  void ZoomIn() { Zoom(2); }
  void ZoomOut() { Zoom(0.5); }
  void ZoomIn(bool x, bool y) { ZoomXY(x ? 2 : 1, y ? 2 : 1); }
  void ZoomOut(bool x, bool y) { ZoomXY(x ? 0.5 : 1, y ? 0.5 : 1); }
  void Zoom100percent();
  void Zoom100percentSymmetry();
  void ZoomOnePointToPixel();
  // End of a zoom-rectangle drag from pixel (x0, y0) to (x1, y1): no
  // movement does nothing, a drag to the left or upwards shows everything,
  // otherwise the rectangle becomes the visible range.
  void ZoomRect(int x0, int y0, int x1, int y1);
  // Moves the view by a distance in data units; a move that is refused or
  // would leave the data falls back to the full view (returns false).
  bool PanBy(double dx, double dy);

  // ---- geometry (set by the window before drawing) ----
  void SetPlotRect(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Data value <-> pixel within the plot rectangle.
  double XOfColumn(double column) const;
  double ColumnOfX(double x) const;
  double YToPixel(double v) const;
  double PixelToY(double py) const;

  // ---- per-column reduction ----
  // Recomputes the tables of every layer for columns 0 .. Width(); cheap
  // when nothing moved (same data revision, range and size).
  void ReduceColumns();
  const TColumnTable& Columns(int layer) const { return columns_[size_t(layer)]; }

  // ---- ticks ----
  void ComputeTicks(bool inTime);
  const TAxisTicks& XTicks() const { return xTicks_; }
  const TAxisTicks& YTicks() const { return yTicks_; }

  TData* Data() const { return data_; }

 private:
  void Changed();
  void SetRange(double x0, double x1, double y0, double y1);
  void YRangeOf(double mn, double mx, double* y0, double* y1) const;

  TData* data_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  long long splTick_ = 0, pwrTick_ = 0;
  std::vector<TColumnTable> columns_;
  // What the tables were computed for.
  unsigned redRevision_ = ~0u;
  double redX0_ = 0, redX1_ = 0;
  int redWidth_ = -1, redSize_ = -1;
  TDataType redType_ = dtWave;
  TAxisTicks xTicks_, yTicks_;
  double tickX0_ = 0, tickX1_ = 0, tickY0_ = 0, tickY1_ = 0;
  int tickW_ = -1, tickH_ = -1;
  bool tickInTime_ = false;
};
