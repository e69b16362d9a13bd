/*
 * Builds axis ticks and engineering-notation labels, and holds a plot's view of a TData series:
 * its X and Y ranges, zoom and pan, pixel mapping, per-column min/max reduction and two timed
 * LEDs. Zoom and pan methods end in ZoomTo or SetRange, followed by Changed, which calls OnChanged
 * if it is set. Pixel mapping uses the rectangle from SetPlotRect, and with a width of 0 every
 * column maps to XMin. ReduceColumns and ComputeTicks store the inputs they last used and return
 * early when nothing has changed, so repeated calls cost little.
 */
#include "engine/plotmodel/plotaxes.h"

#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Magnitudes from this value up fail Sane, so ZoomTo refuses them.
constexpr double kHuge = 1e20;

bool Sane(double v) { return std::isfinite(v) && std::fabs(v) < kHuge; }

// A step of 1, 2 or 5 times a power of ten close to range / wanted.
double NiceStep(double range, int wanted) {
  // A zero, negative or NaN range gives step 1, since NaN fails the comparison.
  if (!(range > 0)) return 1;
  const double raw = range / std::max(1, wanted);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  // Range 7 with 5 wanted: raw 1.4, mag 1, norm 1.4, step 2. Range 370 with 4 wanted: raw 92.5,
  // mag 10, norm 9.25, step 100.
  const double m = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10;
  return m * mag;
}

// Decimals that show `step` exactly (up to 6).
int DecimalsOfStep(double step) {
  step = std::fabs(step);
  if (!(step > 0)) return 0;
  for (int d = 0; d <= 6; ++d) {
    const double scaled = step * std::pow(10.0, d);
    // The tolerance scales with the value so floating noise still counts as exact. For 0.25, d=0
    // and d=1 fail and d=2 gives 25, so the result is 2.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
  }
  return 6;
}

QString TrimmedFixed(double v, int decimals) {
  // Trailing zeros are stripped only after a point, so "100" keeps its zeros while "2.500" becomes
  // "2.5" and "3.000" becomes "3".
  QString s = QString::number(v, 'f', std::clamp(decimals, 0, 9));
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  }
  // A small negative value rounded to zero would print as "-0".
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

// Both ends always get a label. Inner ticks sit on multiples of step, aiming for one per spacingPx
// pixels.
void BuildAxis(TAxisTicks& t, double lo, double hi, int pixels, int spacingPx, bool yAxis, bool inTime) {
  t.values.clear();
  t.pos.clear();
  t.labels.clear();
  t.count = 0;
  // Leaves the ticks empty with count 0 but keeps the old step.
  if (pixels <= 0 || !(hi > lo)) return;
  const double step = NiceStep(hi - lo, std::max(1, pixels / spacingPx));
  t.step = step;
  auto pixelOf = [&](double v) {
    const double f = (v - lo) / (hi - lo);
    // On the Y axis pixel 0 is hi, the top.
    return int(std::lround(yAxis ? (1.0 - f) * pixels : f * pixels));
  };
  auto add = [&](double v, bool end) {
    t.values.push_back(v);
    t.pos.push_back(pixelOf(v));
    t.labels.push_back(AxisLabelText(v, end, yAxis, inTime, t.accuracy, step));
  };
  add(lo, true);
  // Inner ticks keep half a spacing away from the labelled ends.
  const double keep = double(spacingPx) / 2.0;
  // Starts at the first multiple of step at or above lo. With lo 0.3, hi 2 and step 0.5 this gives
  // 0.5, 1.0 and 1.5.
  for (double k = std::ceil(lo / step); k * step < hi; k += 1) {
    // Snaps a product within rounding error of zero to exactly 0, so its label reads "0".
    const double v = std::fabs(k * step) < step * 1e-9 ? 0.0 : k * step;
    const double px = (v - lo) / (hi - lo) * pixels;
    // With spacing 70 the keep distance is 35 px, so an inner tick nearer than that to either end
    // is dropped.
    if (px < keep || pixels - px < keep) continue;
    add(v, false);
    if (t.values.size() > 1000) break;
  }
  add(hi, true);
  t.count = int(t.values.size());
}

}  // namespace

QString AxisLabelText(double v, bool endLabel, bool yAxis, bool inTime, int accuracy, double step) {
  if (v == 0 || !std::isfinite(v)) return QStringLiteral("0");
  const double a = std::fabs(v);
  int e = 0;
  // End labels of a time axis are never scaled. Otherwise 0.0025 gives log10 −2.6, /3 −0.87, floor
  // −1, so s is 2.5 with the suffix "m".
  if (!(inTime && endLabel) && (a < 0.999 || a >= 1000)) {
    e = int(std::floor(std::log10(a) / 3.0));
    e = std::clamp(e, -5, 5);
  }
  const double scale = std::pow(1000.0, e);
  const double s = v / scale;
  // This gives `accuracy` significant digits: accuracy 3 and s 2.5 give 3−1−0 = 2 decimals,
  // "2.50", which trims to "2.5".
  const int sigDecimals = std::max(0, accuracy - 1 - int(std::floor(std::log10(std::fabs(s)))));
  // The step is measured in the same unit, so inner labels show enough decimals to differ from
  // their neighbours.
  const int stepDecimals = step > 0 ? DecimalsOfStep(step / scale) : 0;
  // An end value is rarely a round number: it gets the accuracy alone.
  const int decimals = endLabel ? sigDecimals : std::max(sigDecimals, stepDecimals);
  QString text = TrimmedFixed(s, std::min(decimals, 6));
  if (e == 0) return text;
  // Index e+5 maps −5..5 onto the table. End labels use "MEG" and no unit letter. Inner labels use
  // "M" and add V on the Y axis or s on the X axis.
  static const char* kEnd[] = {"f", "p", "n", "u", "m", "", "K", "MEG", "G", "T", "E15"};
  static const char* kInner[] = {"f", "p", "n", "u", "m", "", "K", "M", "G", "T", "E15"};
  if (endLabel) return text + QString::fromLatin1(kEnd[e + 5]);
  return text + QString::fromLatin1(kInner[e + 5]) + (yAxis ? QStringLiteral("V") : QStringLiteral("s"));
}

TPlot::TPlot(TData* data) : data_(data) {}

long long TPlot::NowMs() {
  using namespace std::chrono;
  // Steady clock in milliseconds, so wall-clock changes do not disturb LED timing.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TPlot::ShowSPLLed(TLedColor c, long long nowMs) {
  SPLLed = c;
  // Only a coloured show restarts the timer; HideLed turns the LED white once more than 40 ms have
  // passed.
  if (c != lcWhite) splTick_ = nowMs;
  Changed();
}

void TPlot::ShowPWRLed(TLedColor c, long long nowMs) {
  PWRLed = c;
  if (c != lcWhite) pwrTick_ = nowMs;
  Changed();
}

void TPlot::HideLed(long long nowMs) {
  bool any = false;
  // Each LED is checked on its own, and Changed fires only if one of them was turned white.
  if (SPLLed != lcWhite && nowMs - splTick_ > 40) {
    SPLLed = lcWhite;
    any = true;
  }
  if (PWRLed != lcWhite && nowMs - pwrTick_ > 40) {
    PWRLed = lcWhite;
    any = true;
  }
  if (any) Changed();
}

void TPlot::Changed() {
  if (OnChanged) OnChanged();
}

void TPlot::SetRange(double x0, double x1, double y0, double y1) {
  XMin = x0;
  XMax = x1;
  YMin = y0;
  YMax = y1;
}

bool TPlot::ZoomTo(double xMin, double xMax, double yMin, double yMax) {
  // A non-finite, huge, empty or inverted range changes nothing and raises no Changed.
  if (!Sane(xMin) || !Sane(xMax) || !Sane(yMin) || !Sane(yMax) || xMin >= xMax || yMin >= yMax) return false;
  const double period = data_ ? data_->Period() : 1.0;
  bool ok = true;
  // With Period 0.001 the narrowest width accepted is about 1.8e-5. Anything narrower becomes 4e-5
  // around its centre, keeps the old Y range, and returns false.
  if (xMax - xMin >= period / 55.0) {
    SetRange(xMin, xMax, yMin, yMax);
  } else {
    // Narrower than about one fiftieth of a point: hold the centre and
    // widen, so a column always has a sensible amount of curve to show.
    const double c = (xMin + xMax) / 2.0;
    XMin = c - period / 50.0;
    XMax = c + period / 50.0;
    LogLine(QStringLiteral("QUELMAR"),
            QStringLiteral("Plot.ZoomTo:") + Caption + QStringLiteral(" Максимальный масштаб по оси X"));
    ok = false;
  }
  Changed();
  return ok;
}

void TPlot::ZoomXY(double sx, double sy) {
  auto shrink = [](double lo, double hi, double s, double* a, double* b) {
    if (!(s > 0) || s == 1) {
      *a = lo;
      *b = hi;
      return;
    }
    // A factor above 1 narrows the range and below 1 widens it. For 0..10 with s 2, d is 2.5,
    // giving 2.5..7.5.
    const double d = (hi - lo) / 2.0 * (1.0 - 1.0 / s);
    *a = lo + d;
    *b = hi - d;
  };
  // When neither factor changes anything, ZoomTo and Changed are skipped.
  if ((!(sx > 0) || sx == 1) && (!(sy > 0) || sy == 1)) return;
  double x0, x1, y0, y1;
  shrink(XMin, XMax, sx, &x0, &x1);
  shrink(YMin, YMax, sy, &y0, &y1);
  ZoomTo(x0, x1, y0, y1);
}

void TPlot::Zoom(double s) {
  if (!(s > 0) || s == 1) return;
  ZoomXY(s, s);
}

void TPlot::YRangeOf(double mn, double mx, double* y0, double* y1) const {
  if (mn == mx) {
    // Flat data gets a margin: 5 becomes 4.5..5.5 and 2000 becomes 1990..2010.
    if (std::fabs(mn) < 1000) {
      *y0 = mn - 0.5;
      *y1 = mn + 0.5;
    } else {
      // Scaled by 0.5 % either way; on a negative value the factors swap
      // so that the minimum stays below the maximum.
      *y0 = std::min(mn * 0.995, mn * 1.005);
      *y1 = std::max(mn * 0.995, mn * 1.005);
    }
  } else {
    *y0 = mn;
    *y1 = mx;
  }
}

void TPlot::Zoom100percent() {
  if (!data_ || data_->Size() == 0) {
    SetRange(0, 1, -1, 1);
    Changed();
    return;
  }
  double mn, mx;
  data_->GetYMinMaxValue(&mn, &mx);
  // A non-finite or huge min or max is replaced by −1..1.
  if (!Sane(mn) || !Sane(mx)) mn = -1, mx = 1;
  double y0, y1;
  YRangeOf(mn, mx, &y0, &y1);
  // A spectrum with a positive maximum is shown from zero.
  if (data_->DataType() == dtFFT && mx > 0) y0 = 0;
  SetRange(data_->Min(), data_->Max(), y0, y1);
  Changed();
}

void TPlot::Zoom100percentSymmetry() {
  if (!data_) return;
  if (data_->DataType() == dtInTime) {
    double y0, y1;
    // Time data uses WiTMinValue and WiTMaxValue, even when it holds no samples.
    YRangeOf(data_->WiTMinValue(), data_->WiTMaxValue(), &y0, &y1);
    if (data_->Size() == 0)
      SetRange(0, 1, y0, y1);
    else
      SetRange(data_->Min(), data_->Max(), y0, y1);
    Changed();
    return;
  }
  if (data_->Size() == 0) {
    SetRange(0, 1, -1, 1);
    Changed();
    return;
  }
  double mn, mx;
  data_->GetYMinMaxValue(&mn, &mx);
  // Symmetric round the axis by the larger magnitude, so a curve that is
  // wholly negative still gives a range with its minimum below its maximum.
  const double m = std::max(std::fabs(mn), std::fabs(mx));
  double y0 = -m, y1 = m;
  // A zero or bad magnitude gives −0.5..0.5.
  if (!(m > 0) || !Sane(m)) y0 = -0.5, y1 = 0.5;
  SetRange(data_->Min(), data_->Max(), y0, y1);
  Changed();
}

void TPlot::ZoomOnePointToPixel() {
  if (!data_ || data_->Size() == 0 || width_ <= 0) return;
  // One Period per pixel column from XMin: width 500 with Period 1e-4 gives x1 = XMin + 0.05.
  const double x0 = XMin, x1 = XMin + double(width_) * data_->Period();
  const double sr = data_->SamplingRate();
  // Sample indices inside the window, clamped to the data. When lo > hi the Y range is kept.
  const int lo = std::max(0, int(std::ceil((x0 - data_->Min()) * sr)));
  const int hi = std::min(data_->Size() - 1, int(std::floor((x1 - data_->Min()) * sr)));
  double mn = 0, mx = 0;
  bool any = false;
  for (int l = 0; l < data_->Layers() && lo <= hi; ++l) {
    float a, b;
    data_->RangeMinMax(l, lo, hi, &a, &b);
    mn = any ? std::min(mn, double(a)) : a;
    mx = any ? std::max(mx, double(b)) : b;
    any = true;
  }
  double y0 = YMin, y1 = YMax;
  if (any) {
    YRangeOf(mn, mx, &y0, &y1);
    if (data_->DataType() == dtFFT && y1 > 0) y0 = 0;
  }
  SetRange(x0, x1, y0, y1);
  Changed();
}

void TPlot::ZoomRect(int x0, int y0, int x1, int y1) {
  // A click without a drag is ignored. A drag to the left or upwards resets to the full view.
  if (x0 == x1 && y0 == y1) return;
  if (x1 < x0 || y1 < y0) {
    Zoom100percent();
    return;
  }
  // Pixel rows grow downwards: the upper edge is the larger value.
  ZoomTo(XOfColumn(x0 - left_), XOfColumn(x1 - left_), PixelToY(y1), PixelToY(y0));
}

bool TPlot::PanBy(double dx, double dy) {
  const double x0 = XMin + dx, x1 = XMax + dx;
  // If the window moves wholly past the data, or ZoomTo refuses it or widens it, the view resets
  // to full and the call returns false.
  const bool outside = data_ && data_->Size() > 0 && (x1 < data_->Min() || x0 > data_->Max());
  if (outside || !ZoomTo(x0, x1, YMin + dy, YMax + dy)) {
    Zoom100percent();
    return false;
  }
  return true;
}

void TPlot::SetPlotRect(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
}

double TPlot::XOfColumn(double column) const {
  if (width_ <= 0) return XMin;
  // Column 0 maps to XMin and column width_ maps to XMax.
  return XMin + column / double(width_) * (XMax - XMin);
}

double TPlot::ColumnOfX(double x) const {
  if (XMax == XMin) return 0;
  return (x - XMin) / (XMax - XMin) * double(width_);
}

// YMax sits on the first row and YMin on the last, so a full view shows
// both extremes inside the clip.
double TPlot::YToPixel(double v) const {
  if (YMax == YMin || height_ <= 1) return top_ + height_ / 2.0;
  // Height−1 puts YMin on the last row: with height 101 and range 0..10, the value 5 lands on row
  // top_+50.
  return double(top_) + (YMax - v) / (YMax - YMin) * double(height_ - 1);
}

double TPlot::PixelToY(double py) const {
  if (height_ <= 1) return YMin;
  return YMax - (py - double(top_)) / double(height_ - 1) * (YMax - YMin);
}

// Each layer gets width_+1 columns, and each column holds the min and max of the samples within
// half a column of its x.
void TPlot::ReduceColumns() {
  if (!data_) return;
  const int layers = data_->Layers();
  const int cols = width_ + 1;
  const bool same = redRevision_ == data_->Revision() && redX0_ == XMin && redX1_ == XMax && redWidth_ == width_ &&
                    redSize_ == data_->Size() && redType_ == data_->DataType() && int(columns_.size()) == layers;
  if (same) return;
  if (int(columns_.size()) != layers) columns_.resize(size_t(layers));
  for (TColumnTable& t : columns_) {
    t.mn.resize(size_t(cols));
    t.mx.resize(size_t(cols));
    t.state.resize(size_t(cols));
  }
  const int n = data_->Size();
  const double sr = data_->SamplingRate();
  const double dMin = data_->Min(), dMax = data_->Max();
  const bool rect = data_->DataType() == dtInTime;
  for (int l = 0; l < layers; ++l) {
    TColumnTable& t = columns_[size_t(l)];
    const float* d = data_->LayerData(l);
    for (int i = 0; i < cols; ++i) {
      t.state[size_t(i)] = TColumnTable::csNone;
      // With fewer than two samples every column stays csNone.
      if (n < 2) continue;
      const double xl = XOfColumn(i - 0.5), xc = XOfColumn(i), xr = XOfColumn(i + 0.5);
      const double fl = std::ceil((xl - dMin) * sr), fr = std::floor((xr - dMin) * sr);
      // Clamping lo to n and hi to −1 keeps a range empty when it lies outside the data.
      const int lo = int(std::max(0.0, std::min(fl, double(n))));
      const int hi = int(std::min(double(n - 1), std::max(fr, -1.0)));
      if (lo <= hi) {
        float a, b;
        data_->RangeMinMax(l, lo, hi, &a, &b);
        t.mn[size_t(i)] = a;
        t.mx[size_t(i)] = b;
        t.state[size_t(i)] = TColumnTable::csRange;
      } else if (xc >= dMin && xc <= dMax) {
        // Zoomed in beyond one point per column: the value at the column.
        const double pos = (xc - dMin) * sr;
        const int i0 = std::clamp(int(std::floor(pos)), 0, n - 1);
        const int i1 = std::min(i0 + 1, n - 1);
        const double frac = pos - i0;
        // Time data repeats the earlier sample as a step; other data interpolates linearly.
        // Columns outside the data stay csNone.
        const float v = rect ? d[i0] : float(d[i0] + (d[i1] - d[i0]) * frac);
        t.mn[size_t(i)] = t.mx[size_t(i)] = v;
        t.state[size_t(i)] = TColumnTable::csInterpolated;
      }
    }
  }
  redRevision_ = data_->Revision();
  redX0_ = XMin;
  redX1_ = XMax;
  redWidth_ = width_;
  redSize_ = n;
  redType_ = data_->DataType();
}

void TPlot::ComputeTicks(bool inTime) {
  // Tick texts only change with the range or the size.
  const bool same = tickX0_ == XMin && tickX1_ == XMax && tickY0_ == YMin && tickY1_ == YMax && tickW_ == width_ &&
                    tickH_ == height_ && tickInTime_ == inTime;
  if (same) return;
  tickX0_ = XMin, tickX1_ = XMax, tickY0_ = YMin, tickY1_ = YMax, tickW_ = width_, tickH_ = height_;
  tickInTime_ = inTime;
  // Aims for a tick about every 70 px on X and every 30 px on Y.
  BuildAxis(xTicks_, XMin, XMax, width_, 70, false, inTime);
  BuildAxis(yTicks_, YMin, YMax, height_, 30, true, inTime);
}
