// The plot model without a window: curve data and its guards, the level
// history, the zoom rules, the per-column reduction, axis labels, and the
// spectrum view's geometry and texts.

#include "engine/plotmodel/plotaxes.h"
#include "engine/plotmodel/plotdata.h"
#include "engine/plotmodel/spectrummodel.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Fills layer 0 with a sine of the given cycles over n points at the given rate, as one wave
// layer. The points are written through the raw pointer, so MarkChanged is called afterwards to
// tell the data its points changed.
void FillSine(TData& d, int n, double rate, double amp, double cycles) {
  d.SetAllParams(n, 0, rate, dtWave, 1, 0xFF00FF00u, 255, 1);
  float* p = d.LayerData(0);
  for (int i = 0; i < n; ++i) p[i] = float(amp * std::sin(2 * M_PI * cycles * i / n));
  d.MarkChanged();
}

}  // namespace

// ---------------------------------------------------------------------------
// TData

TEST(PlotData, SetAllParamsGuards) {
  // The wanted Max follows Min + (Size − 1) × Period. In the first case that is 2 + 99 × 0.1 =
  // 11.9. An empty curve reports Max 1.
  struct Case {
    int size;
    double min, rate, dbZero;
    int wantSize;
    double wantMin, wantRate, wantDbZero, wantMax;
  };
  const Case cases[] = {
      {100, 2, 10, 3, 100, 2, 10, 3, 2 + 99 * 0.1},
      {1, 2, 10, 3, 0, 2, 10, 3, 1},                   // too small: empty, Max 1
      {TData::kMaxSize + 1, 0, 10, 1, 0, 0, 10, 1, 1},  // too large: empty
      {10, 1e20, 10, 1, 10, 0, 10, 1, 0.9},             // huge Min ignored (stays 0)
      {10, 0, -5, 1, 10, 0, 1, 1, 9},                   // rate not positive -> 1
      {10, 0, 1e19, 1, 10, 0, 1, 1, 9},                 // rate x size reaches 1e20 -> 1
      {10, 0, 1, 0, 10, 0, 1, 1, 9},                    // db_Zero 0 -> 1
      {10, 0, 1, 1e20, 10, 0, 1, 1, 9},                 // db_Zero huge -> 1
  };
  for (const Case& c : cases) {
    TData d(2);
    // The colour passed in must reach the first layer's properties in every case, even when the
    // size is refused.
    d.SetAllParams(c.size, c.min, c.rate, dtWave, 3, 0xFF112233u, 200, c.dbZero);
    SCOPED_TRACE(testing::Message() << "size " << c.size << " min " << c.min << " rate " << c.rate);
    EXPECT_EQ(d.Size(), c.wantSize);
    EXPECT_DOUBLE_EQ(d.Min(), c.wantMin);
    EXPECT_DOUBLE_EQ(d.SamplingRate(), c.wantRate);
    EXPECT_DOUBLE_EQ(d.Period(), 1 / c.wantRate);
    EXPECT_NEAR(d.Max(), c.wantMax, 1e-12);
    EXPECT_DOUBLE_EQ(d.db_Zero(), c.wantDbZero);
    EXPECT_EQ(d.Props[0].lpLineColor32, 0xFF112233u);
  }
}

// Points outside 0 to Size − 1 read as 0 and writes to them are dropped. Each layer keeps its own
// points. A layer number that does not exist also reads 0.
TEST(PlotData, PointsOutOfRangeReadZeroAndIgnoreWrites) {
  TData d(2);
  d.SetAllParams(4, 0, 1, dtWave, 3, 0, 255, 1);
  d.Layer = 1;
  d.SetPoint(2, 7);
  d.SetPoint(-1, 9);
  d.SetPoint(4, 9);
  EXPECT_EQ(d.GetPoint(2), 7);
  EXPECT_EQ(d.GetPoint(-1), 0);
  EXPECT_EQ(d.GetPoint(4), 0);
  d.Layer = 0;
  EXPECT_EQ(d.GetPoint(2), 0);
  d.Layer = 5;
  EXPECT_EQ(d.GetPoint(2), 0);
  d.SetPoint(2, 1);  // no layer 5: ignored, no crash
}

// GetYMinValue and GetYMaxValue look at the current Layer only, here layer 1 with -7 and 3.
// GetYMinMaxValue spans every layer, which gives -7 and 5.
TEST(PlotData, ExtremesPerLayerAndOverAll) {
  TData d(2);
  d.SetAllParams(3, 0, 1, dtWave, 3, 0, 255, 1);
  d.Layer = 0;
  d.SetPoint(0, -2), d.SetPoint(1, 5), d.SetPoint(2, 1);
  d.Layer = 1;
  d.SetPoint(0, -7), d.SetPoint(1, 3), d.SetPoint(2, 2);
  EXPECT_EQ(d.GetYMinValue(), -7);
  EXPECT_EQ(d.GetYMaxValue(), 3);
  double mn, mx;
  d.GetYMinMaxValue(&mn, &mx);
  EXPECT_EQ(mn, -7);
  EXPECT_EQ(mx, 5);
  TData empty(1);
  // With no points the pair stays at ±1e21 with min above max, so a caller sees that nothing was
  // found.
  empty.GetYMinMaxValue(&mn, &mx);
  EXPECT_EQ(mn, 1e21);
  EXPECT_EQ(mx, -1e21);
}

// The sizes straddle 64 and include a large odd count. The fixed seed makes the random ranges
// repeat on every run. Each range is inclusive at both ends.
TEST(PlotData, RangeMinMaxMatchesBruteForce) {
  std::mt19937 rng(7);
  for (int n : {2, 9, 64, 65, 1000, 70001}) {
    TData d(1);
    d.SetAllParams(n, 0, 1, dtWave, 1, 0, 255, 1);
    std::uniform_real_distribution<float> v(-100, 100);
    for (int i = 0; i < n; ++i) d.LayerData(0)[i] = v(rng);
    d.MarkChanged();
    std::uniform_int_distribution<int> idx(0, n - 1);
    for (int k = 0; k < 300; ++k) {
      int lo = idx(rng), hi = idx(rng);
      if (lo > hi) std::swap(lo, hi);
      float mn, mx;
      d.RangeMinMax(0, lo, hi, &mn, &mx);
      const float* p = d.LayerData(0);
      ASSERT_EQ(mn, *std::min_element(p + lo, p + hi + 1)) << n << " " << lo << ".." << hi;
      ASSERT_EQ(mx, *std::max_element(p + lo, p + hi + 1)) << n << " " << lo << ".." << hi;
    }
    // A point written afterwards is seen (the summary is rebuilt).
    d.SetPoint(n - 1, 1000);
    float mn, mx;
    d.RangeMinMax(0, 0, n - 1, &mn, &mx);
    EXPECT_EQ(mx, 1000);
  }
}

TEST(PlotData, HistoryGrowsByOneMinuteAndKeepsValues) {
  TData d(1);
  // A level history: Reset(3) sizes the buffer for three values.
  d.SetAllParams(2, 0, 2, dtInTime, 1, 0, 255, 1);  // 2 points per second
  d.Reset(3);
  for (float v : {5.f, -1.f, 7.f}) d.AddValue(v);
  EXPECT_EQ(d.WiTDataLen(), 3);
  // The fourth value grows the buffer by one minute of points, 60 s × 2 per second = 120, giving
  // 123. The new slots read 0.
  d.AddValue(9);
  EXPECT_EQ(d.WiTDataLen(), 3 + 120);
  EXPECT_EQ(d.WiTCount(), 4);
  const float want[] = {5, -1, 7, 9, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.WiTData()[i], want[i]);
  // The minimum and maximum cover only the values added so far.
  EXPECT_EQ(d.WiTMinValue(), -1);
  EXPECT_EQ(d.WiTMaxValue(), 9);

  // A rate so slow that one minute is less than one point still grows.
  TData slow(1);
  // At 0.001 points per second a minute is 0.06 points, yet each added value still finds room.
  slow.SetAllParams(2, 0, 0.001, dtInTime, 1, 0, 255, 1);
  for (int i = 0; i < 3; ++i) slow.AddValue(float(i + 1));
  EXPECT_EQ(slow.WiTCount(), 3);
  EXPECT_GE(slow.WiTDataLen(), 3);
  EXPECT_EQ(slow.WiTData()[2], 3);

  // ZeroFill also empties the history and clears its maximum.
  d.ZeroFill();
  EXPECT_EQ(d.WiTCount(), 0);
  EXPECT_EQ(d.WiTMaxValue(), 0);
}

// ZeroFill clears wave points but leaves a spectrum's points as they were.
TEST(PlotData, ZeroFillClearsWaveformsOnly) {
  TData d(1);
  d.SetAllParams(3, 0, 1, dtWave, 1, 0, 255, 1);
  d.SetPoint(1, 4);
  d.ZeroFill();
  EXPECT_EQ(d.GetPoint(1), 0);
  d.SetAllParams(3, 0, 1, dtFFT, 1, 0, 255, 1);
  d.SetPoint(1, 4);
  d.ZeroFill();
  EXPECT_EQ(d.GetPoint(1), 4);
}

// ---------------------------------------------------------------------------
// TPlot zoom rules

TEST(PlotZoom, ZoomToRefusesInvertedOrHugeRanges) {
  TData d(1);
  FillSine(d, 100, 100, 1, 1);
  TPlot p(&d);
  int repaints = 0;
  p.OnChanged = [&] { ++repaints; };
  // The refused ranges: zero width, inverted X, zero or inverted Y, a bound of ±1e20, and NaN.
  // Each is refused without changing the view or calling OnChanged.
  const double bad[][4] = {{1, 1, 0, 1}, {2, 1, 0, 1}, {0, 1, 1, 1}, {0, 1, 1, 0},
                           {-1e20, 1, 0, 1}, {0, 1e20, 0, 1}, {0, 1, -1e20, 1}, {0, 1, 0, NAN}};
  for (const auto& r : bad) {
    EXPECT_FALSE(p.ZoomTo(r[0], r[1], r[2], r[3]));
    EXPECT_EQ(p.XMin, 0);
    EXPECT_EQ(p.XMax, 1);
    EXPECT_EQ(p.YMin, -1);
    EXPECT_EQ(p.YMax, 1);
  }
  EXPECT_EQ(repaints, 0);
  // Only an accepted zoom calls OnChanged, once.
  EXPECT_TRUE(p.ZoomTo(0.1, 0.2, -0.5, 0.5));
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(p.XMin, 0.1);
  EXPECT_EQ(p.YMax, 0.5);
}

TEST(PlotZoom, NarrowerThanAFiftyFifthOfAPointWidensAndLogs) {
  TData d(1);
  FillSine(d, 100, 100, 1, 1);  // Period 0.01
  TPlot p(&d);
  p.Caption = QStringLiteral("Wave 1");
  p.ZoomTo(0, 1, -2, 2);
  testing_support::LogCapture log;
  // Just over Period / 55 is still taken.
  EXPECT_TRUE(p.ZoomTo(0.5, 0.5 + 0.01 / 54, -1, 1));
  // A 0.0001 wide range is refused. X is widened around its centre 0.50005 to ±0.0002, and the
  // call returns false.
  EXPECT_FALSE(p.ZoomTo(0.5, 0.5 + 0.0001, -0.3, 0.3));
  EXPECT_NEAR(p.XMin, 0.50005 - 0.0002, 1e-12);
  EXPECT_NEAR(p.XMax, 0.50005 + 0.0002, 1e-12);
  EXPECT_EQ(p.YMin, -1);  // Y unchanged
  EXPECT_EQ(p.YMax, 1);
  // The log line must carry this marker and the plot's caption together with the fixed message
  // text.
  EXPECT_TRUE(log.contains(QStringLiteral("[QUELMAR]")));
  EXPECT_TRUE(log.contains(QStringLiteral("Plot.ZoomTo:Wave 1 Максимальный масштаб по оси X")));
}

TEST(PlotZoom, ZoomShrinksEachAxisAndIgnoresNeutralScales) {
  TData d(1);
  FillSine(d, 1000, 1000, 1, 1);
  TPlot p(&d);
  p.ZoomTo(0, 1, -1, 1);
  // A scale of 0, a negative scale, or 1 leaves the view unchanged.
  for (double s : {0.0, -2.0, 1.0}) {
    p.Zoom(s);
    EXPECT_EQ(p.XMax, 1);
  }
  // ZoomIn halves both spans about their centres: 0 to 1 becomes 0.25 to 0.75, and -1 to 1 becomes
  // -0.5 to 0.5.
  p.ZoomIn();
  EXPECT_DOUBLE_EQ(p.XMin, 0.25);
  EXPECT_DOUBLE_EQ(p.XMax, 0.75);
  EXPECT_DOUBLE_EQ(p.YMin, -0.5);
  // Doubling only Y restores -1 to 1 and leaves X alone.
  p.ZoomOut(false, true);
  EXPECT_DOUBLE_EQ(p.XMin, 0.25);
  EXPECT_DOUBLE_EQ(p.YMin, -1);
  // Halving only X makes the 0.5 span 0.25, and Y stays at 1.
  p.ZoomIn(true, false);
  EXPECT_DOUBLE_EQ(p.XMax - p.XMin, 0.25);
  EXPECT_DOUBLE_EQ(p.YMax, 1);
}

TEST(PlotZoom, FullViewOfConstantsAndSpectra) {
  struct Case {
    float value;
    TDataType type;
    double y0, y1;
  };
  const Case cases[] = {
      {5, dtWave, 4.5, 5.5},
      {2000, dtWave, 1990, 2010},
      {-5, dtWave, -5.5, -4.5},
      {-2000, dtWave, -2010, -1990},  // min below max also for negative constants
      {5, dtFFT, 0, 5.5},             // a spectrum starts at 0
  };
  for (const Case& c : cases) {
    TData d(1);
    // Eight points at rate 2 starting at 3 put X at 3 to 3 + 7 × 0.5 = 6.5.
    d.SetAllParams(8, 3, 2, c.type, 1, 0, 255, 1);
    for (int i = 0; i < 8; ++i) d.SetPoint(i, c.value);
    TPlot p(&d);
    p.Zoom100percent();
    SCOPED_TRACE(c.value);
    EXPECT_NEAR(p.YMin, c.y0, 1e-9);
    EXPECT_NEAR(p.YMax, c.y1, 1e-9);
    EXPECT_LT(p.YMin, p.YMax);
    EXPECT_EQ(p.XMin, 3);
    EXPECT_EQ(p.XMax, 6.5);
  }
  // With no points, the full view falls back to 0 to 1 by -1 to 1, whatever zoom came before.
  TData empty(1);
  TPlot p(&empty);
  p.ZoomTo(2, 3, 4, 5);
  p.Zoom100percent();
  EXPECT_EQ(p.XMin, 0);
  EXPECT_EQ(p.XMax, 1);
  EXPECT_EQ(p.YMin, -1);
  EXPECT_EQ(p.YMax, 1);
}

TEST(PlotZoom, SymmetricFullViewAndOnePointPerPixel) {
  TData d(1);
  FillSine(d, 1000, 1000, 3, 2);
  d.Layer = 0;
  for (int i = 0; i < 1000; ++i) d.SetPoint(i, d.GetPoint(i) + 1);  // -2 .. 4
  TPlot p(&d);
  // The symmetric view uses the largest magnitude: the curve runs from -2 to 4, so Y becomes ±4.
  p.Zoom100percentSymmetry();
  EXPECT_NEAR(p.YMin, -4, 1e-3);
  EXPECT_NEAR(p.YMax, 4, 1e-3);
  // A wholly negative curve is still symmetric with min below max.
  for (int i = 0; i < 1000; ++i) d.SetPoint(i, -1.0f - float(i % 3));
  p.Zoom100percentSymmetry();
  EXPECT_EQ(p.YMin, -3);
  EXPECT_EQ(p.YMax, 3);

  // The plot area is 100 × 50 pixels.
  p.SetPlotRect(0, 0, 100, 50);
  p.ZoomTo(0.2, 0.9, -9, 9);
  // One point per pixel: 100 columns × 1 ms from XMin 0.2 gives XMax 0.3. Y follows the curve's
  // extremes, -3 to -1.
  p.ZoomOnePointToPixel();
  EXPECT_DOUBLE_EQ(p.XMin, 0.2);
  EXPECT_NEAR(p.XMax, 0.3, 1e-12);  // 100 columns x 1 ms
  EXPECT_EQ(p.YMin, -3);
  EXPECT_EQ(p.YMax, -1);

  // Level history: Y from the history's own extremes.
  TData h(1);
  h.SetAllParams(2, 0, 1, dtInTime, 1, 0, 255, 1);
  h.Reset(0);
  for (float v : {120.f, 131.f, 125.f}) h.AddValue(v);
  TPlot ph(&h);
  ph.Zoom100percentSymmetry();
  EXPECT_EQ(ph.YMin, 0);  // the history starts from zeros
  EXPECT_EQ(ph.YMax, 131);
}

TEST(PlotZoom, DragRectangleAndPanning) {
  TData d(1);
  FillSine(d, 1000, 1000, 1, 1);
  TPlot p(&d);
  // The plot area starts at pixel (10, 20) and is 100 × 50 pixels.
  p.SetPlotRect(10, 20, 100, 50);
  p.ZoomTo(0, 1, -1, 1);
  p.ZoomRect(30, 30, 30, 30);  // no movement
  EXPECT_EQ(p.XMax, 1);
  // The mouse points are first made relative to the plot, so 35 becomes column 25 and 30 becomes
  // row 10. With 100 columns over 0 to 1, columns 25 to 50 map to 0.25 to 0.5.
  p.ZoomRect(35, 30, 60, 45);  // columns 25..50, rows 10..25 of the plot
  EXPECT_DOUBLE_EQ(p.XMin, 0.25);
  EXPECT_DOUBLE_EQ(p.XMax, 0.5);
  EXPECT_DOUBLE_EQ(p.YMax, 1 - 2 * 10 / 49.0);  // 50 rows: 1 at row 0, -1 at row 49
  EXPECT_DOUBLE_EQ(p.YMin, 1 - 2 * 25 / 49.0);
  // Drags to the left and upwards restore the full view.
  for (auto r : {std::array<int, 4>{60, 30, 35, 45}, std::array<int, 4>{35, 45, 60, 30}}) {
    p.ZoomTo(0.25, 0.5, 0, 0.5);
    p.ZoomRect(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(p.XMin, 0);
    // The full view ends at the last point, 999 / 1000.
    EXPECT_EQ(p.XMax, 0.999);
  }
  p.ZoomTo(0.25, 0.5, 0, 0.5);
  // PanBy moves both axes by the given amounts: X 0.25 to 0.35, Y 0 to 0.5 becomes 0.1 to 0.6.
  EXPECT_TRUE(p.PanBy(0.1, 0.1));
  EXPECT_DOUBLE_EQ(p.XMin, 0.35);
  EXPECT_DOUBLE_EQ(p.YMax, 0.6);
  EXPECT_DOUBLE_EQ(p.YMin, 0.1);
  // Leaving the data falls back to the full view.
  EXPECT_FALSE(p.PanBy(5, 0));
  EXPECT_EQ(p.XMin, 0);
  EXPECT_EQ(p.XMax, 0.999);
}

TEST(PlotLamps, WhiteAgainOnlyAfterFortyMilliseconds) {
  TData d(1);
  TPlot p(&d);
  // Each lamp keeps the time it was lit, and HideLed whitens a lamp only when more than 40 ms have
  // passed since then.
  p.ShowSPLLed(lcGreen, 1000);
  p.ShowPWRLed(lcRed, 1030);
  p.HideLed(1040);  // 40 ms: not yet
  EXPECT_EQ(p.SPLLed, lcGreen);
  p.HideLed(1041);
  EXPECT_EQ(p.SPLLed, lcWhite);
  EXPECT_EQ(p.PWRLed, lcRed);
  // The power lamp was lit at 1030, so 1071 is the first time past 40 ms.
  p.HideLed(1071);
  EXPECT_EQ(p.PWRLed, lcWhite);
  // Lighting white at 5000 records no time. The lamp lit at 2000 is therefore judged from 2000,
  // and 2041 whitens it.
  p.ShowSPLLed(lcWhite, 5000);  // white records no time
  p.ShowSPLLed(lcOff, 2000);
  p.HideLed(2041);
  EXPECT_EQ(p.SPLLed, lcWhite);
}

// ---------------------------------------------------------------------------
// Per-column reduction

TEST(PlotColumns, SineEnvelopePerColumnMatchesThePoints) {
  TData d(1);
  const int n = 16384;
  FillSine(d, n, 16384, 1, 7);
  TPlot p(&d);
  // A 200 pixel wide plot has 201 columns, from 0 to 200.
  p.SetPlotRect(0, 0, 200, 100);
  p.Zoom100percent();
  p.ReduceColumns();
  const TColumnTable& t = p.Columns(0);
  ASSERT_EQ(int(t.mn.size()), 201);
  for (int i = 0; i <= 200; ++i) {
    // Column i covers X from half a column before it to half a column after. Point k lies at x = k
    // / n, so the points inside are ceil(xl · n) to floor(xr · n), clipped to the data.
    const double xl = p.XOfColumn(i - 0.5), xr = p.XOfColumn(i + 0.5);
    const int lo = std::max(0, int(std::ceil(xl * n))), hi = std::min(n - 1, int(std::floor(xr * n)));
    ASSERT_EQ(t.state[size_t(i)], TColumnTable::csRange) << i;
    float mn = 9, mx = -9;
    for (int k = lo; k <= hi; ++k) mn = std::min(mn, d.LayerData(0)[k]), mx = std::max(mx, d.LayerData(0)[k]);
    EXPECT_EQ(t.mn[size_t(i)], mn) << i;
    EXPECT_EQ(t.mx[size_t(i)], mx) << i;
  }
}

TEST(PlotColumns, ZoomedInInterpolatesAndOutsideHasNoPoint) {
  TData d(1);
  // With rate 1 the points lie at x = 0, 1 and 2.
  d.SetAllParams(3, 0, 1, dtWave, 1, 0, 255, 1);  // points at x = 0, 1, 2
  d.SetPoint(0, 0), d.SetPoint(1, 10), d.SetPoint(2, 0);
  TPlot p(&d);
  p.SetPlotRect(0, 0, 10, 10);
  // The 1.9 wide view over 10 pixels gives 0.19 per column, so column c lies at -1 + 0.19 · c.
  p.ZoomTo(-1, 0.9, -1, 11);  // columns span 0.19 each
  p.ReduceColumns();
  const TColumnTable& t = p.Columns(0);
  EXPECT_EQ(t.state[0], TColumnTable::csNone);  // x = -1: before the data
  // Column 5 is x = -0.05: point 0 lies within half a column.
  EXPECT_EQ(t.state[5], TColumnTable::csRange);
  EXPECT_EQ(t.mx[5], 0);
  // Column 8 is x = 0.52: no point within reach, interpolated.
  EXPECT_EQ(t.state[8], TColumnTable::csInterpolated);
  // Column 8 lies at 0.52, between the points at 0 and 1 valued 0 and 10: 0 + 10 × 0.52 = 5.2.
  EXPECT_NEAR(t.mn[8], 5.2, 1e-5);
  // Level history steps instead of interpolating.
  d.SetAllParams(3, 0, 1, dtInTime, 1, 0, 255, 1);
  d.SetPoint(0, 0), d.SetPoint(1, 10), d.SetPoint(2, 0);
  p.ReduceColumns();
  EXPECT_EQ(p.Columns(0).mn[8], 0);
}

// ---------------------------------------------------------------------------
// Axis texts

TEST(PlotAxes, LabelTexts) {
  struct Case {
    double v;
    bool end, y, inTime;
    double step;
    const char* want;
  };
  const Case cases[] = {
      {0, false, true, false, 0.1, "0"},
      {0.5, false, true, false, 0.1, "500mV"},
      {0.25, false, false, false, 0.05, "250ms"},
      {0.0125, false, false, false, 0.0025, "12.5ms"},
      {2500, false, false, false, 500, "2.5Ks"},
      {3e6, false, true, false, 1e6, "3MV"},
      {2e-6, false, true, false, 1e-6, "2uV"},
      {5, false, true, false, 1, "5"},
      {440, false, true, false, 20, "440"},
      {0.123456, true, false, false, 0.1, "123m"},  // whole digits are never cut
      {3e6, true, true, false, 0, "3MEG"},
      {4e-12, true, true, false, 0, "4p"},
      {2e15, true, true, false, 0, "2E15"},
      {2500, true, false, true, 0, "2500"},  // level history: no prefix at the ends
      {-0.5, false, true, false, 0.5, "-500mV"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AxisLabelText(c.v, c.end, c.y, c.inTime, 2, c.step), QString::fromUtf8(c.want)) << c.v;
}

TEST(PlotAxes, TicksLabelBothEndsAndStayInside) {
  TData d(1);
  TPlot p(&d);
  p.SetPlotRect(0, 0, 400, 200);
  p.ZoomTo(0, 0.0371, -1, 1);
  p.ComputeTicks(false);
  const TAxisTicks& x = p.XTicks();
  // The ticks include both ends of the view, so there are at least three.
  ASSERT_GE(x.count, 3);
  EXPECT_EQ(x.values.front(), 0);
  // The last tick is exactly XMax at the right edge, and it shows without a unit.
  EXPECT_EQ(x.values.back(), 0.0371);
  EXPECT_EQ(x.pos.front(), 0);
  EXPECT_EQ(x.pos.back(), 400);
  EXPECT_EQ(x.labels.back(), QStringLiteral("37m"));
  // The inner ticks lie strictly inside the view and carry ms labels.
  for (int i = 1; i + 1 < x.count; ++i) {
    EXPECT_GT(x.values[size_t(i)], 0);
    EXPECT_LT(x.values[size_t(i)], 0.0371);
    EXPECT_TRUE(x.labels[size_t(i)].endsWith(QStringLiteral("ms"))) << x.labels[size_t(i)].toStdString();
  }
  const TAxisTicks& y = p.YTicks();
  // Y positions are counted downwards, so YMin sits at the bottom edge.
  EXPECT_EQ(y.pos.front(), 200);  // YMin at the bottom
  EXPECT_EQ(y.pos.back(), 0);
}

// ---------------------------------------------------------------------------
// Spectrum model

namespace {

// Builds a model with equal bars: each spans (fMax − fMin) / bars.
TSpectrumModel LinearModel(int bars, double fMin, double fMax, double lo, double hi) {
  TSpectrumModel m;
  m.SetLevelCount(bars);
  m.FreqMin = fMin;
  m.FreqMax = fMax;
  m.MinAmp = lo;
  m.MaxAmp = hi;
  const double w = (fMax - fMin) / bars;
  for (int i = 0; i < bars; ++i) {
    m.Levels[size_t(i)].FMin = float(fMin + i * w);
    m.Levels[size_t(i)].FMax = float(fMin + (i + 1) * w);
  }
  return m;
}

std::function<int(const QString&)> SixPx() {
  // Gives a text width of 6 pixels per character, for the overlap checks.
  return [](const QString& s) { return int(s.size()) * 6; };
}

}  // namespace

TEST(SpectrumModel, EmptySpansDrawNothing) {
  struct Case {
    double minAmp, maxAmp, fMin, fMax;
  };
  // The cases are a zero level span, equal level bounds, and a zero frequency span.
  for (const Case& c : {Case{0, 0, 10, 120}, Case{100, 100, 10, 120}, Case{0, 300, 50, 50}}) {
    TSpectrumModel m = LinearModel(4, 10, 120, 0, 300);
    m.MinAmp = c.minAmp, m.MaxAmp = c.maxAmp, m.FreqMin = c.fMin, m.FreqMax = c.fMax;
    m.RedLine = 120;
    m.Layout(0, 0, 300, 200);
    EXPECT_FALSE(m.Drawable());
    // Each bar is left with XMax below XMin, so no width remains to draw.
    for (const TLevel& l : m.Levels) EXPECT_LT(l.XMax, l.XMin);
    std::vector<TGridLine> grid;
    m.YGrid(grid);
    EXPECT_TRUE(grid.empty());
    std::vector<TAxisLabel> labels;
    m.XLabels(labels, SixPx());
    EXPECT_TRUE(labels.empty());
    EXPECT_TRUE(m.RedLineGeometry().text.isEmpty());
  }
}

TEST(SpectrumModel, BarGeometryOnLinearLogAndBandAxes) {
  // Linear: 10 bars over 100 px, 10 px each with a one-pixel gap.
  TSpectrumModel lin = LinearModel(10, 0, 100, 0, 100);
  // 100 pixels for 10 bars gives 10 each, starting at 5. Bar 0 ends at 14, leaving one pixel as
  // the gap.
  lin.Layout(5, 0, 100, 100);
  EXPECT_EQ(lin.Levels[0].XMin, 5);
  EXPECT_EQ(lin.Levels[0].XMax, 14);
  EXPECT_EQ(lin.Levels[9].XMin, 95);
  // A bar narrower than 2 pixels keeps its width.
  TSpectrumModel thin = LinearModel(100, 0, 100, 0, 100);
  thin.Layout(0, 0, 100, 100);
  // At 1 pixel per bar no gap is taken, so bar 3 runs from 3 to 4.
  EXPECT_EQ(thin.Levels[3].XMin, 3);
  EXPECT_EQ(thin.Levels[3].XMax, 4);

  // Logarithmic: a decade per 100 px.
  TSpectrumModel lg = LinearModel(2, 10, 1000, 0, 100);
  lg.LogScale = true;
  lg.Levels[0].FMin = 10, lg.Levels[0].FMax = 100;
  lg.Levels[1].FMin = 100, lg.Levels[1].FMax = 1000;
  lg.Layout(0, 0, 200, 100);
  // On the log axis 10 to 100 Hz fills pixels 0 to 99, and 100 to 1000 Hz fills pixels 100 to 199.
  EXPECT_EQ(lg.Levels[0].XMax, 99);
  EXPECT_EQ(lg.Levels[1].XMin, 100);
  EXPECT_EQ(lg.Levels[1].XMax, 199);

  // Band mode: equal widths, width / (count - 1).
  TSpectrumModel band = LinearModel(5, 20, 320, 0, 100);
  band.LogScale = true;
  band.Mode = pmRTA;
  band.OctaveFraction = 2;
  // Band mode here needs the RTA page, a log axis and an octave fraction.
  band.Layout(0, 0, 100, 100);
  ASSERT_TRUE(band.BandMode());
  // Five bands over 100 pixels step by 100 / (5 − 1) = 25.
  EXPECT_EQ(band.Levels[1].XMin, 25);
  EXPECT_EQ(band.Levels[1].XMax, 49);
  // A single band takes the whole width rather than dividing by zero.
  TSpectrumModel one = LinearModel(1, 20, 40, 0, 100);
  one.LogScale = true;
  one.Mode = pmRTA;
  one.OctaveFraction = 3;
  one.FreqMax = 40;
  one.Layout(0, 0, 100, 100);
  EXPECT_EQ(one.Levels[0].XMin, 0);
  EXPECT_EQ(one.Levels[0].XMax, 99);
  // The same settings on an SPL page are a plain log axis.
  band.Mode = pmSPL;
  EXPECT_FALSE(band.BandMode());
}

TEST(SpectrumModel, LevelsToPixelsAndColours) {
  TSpectrumModel m = LinearModel(4, 0, 40, 100, 200);
  // The height of 100 over a 100 dB span gives 1 pixel per dB. The bottom row is 109, and yZero is
  // 110.
  m.Layout(0, 10, 40, 100);  // s = 1 px per dB, bottom 110
  EXPECT_EQ(m.LevelToY(100), 109);
  // LevelToY(150) is 109 − 50 = 59.
  EXPECT_EQ(m.LevelToY(150), 59);
  m.IndexOfMax = 3;
  m.Levels[0].Position = 150, m.Levels[0].Max = 150;
  m.Levels[1].Position = 150, m.Levels[1].Max = 180;
  m.Levels[2].Position = 250, m.Levels[2].Max = 0;
  m.Levels[3].Position = 120;
  m.Layout(0, 10, 40, 100);
  EXPECT_EQ(m.Levels[0].levelYPos, 59);
  // A level of 250 is above MaxAmp, so it is held at the top row, 10.
  EXPECT_EQ(m.Levels[2].levelYPos, 10);  // clamped to the top
  EXPECT_EQ(m.Levels[0].yZero, 110);
  // Bar 0 sits at its peak and gets the full min-to-max gradient up to its own level. Bar 1 holds
  // a peak of 180, so its fill reaches y 29 = 109 − 80 and ends in orange. Bar 3 is IndexOfMax and
  // is painted solid.
  TBarFill f0 = m.BarFill(0), f1 = m.BarFill(1), f2 = m.BarFill(2), f3 = m.BarFill(3);
  EXPECT_EQ(f0.stops[0], m.ColorMin);
  EXPECT_EQ(f0.stops[2], m.ColorMax);
  EXPECT_EQ(f0.yTo, 59);
  EXPECT_EQ(f1.stops[2], m.ColorMid2);  // green .. orange over the held peak
  EXPECT_EQ(f1.yTo, 29);
  EXPECT_EQ(f2.stops[0], m.ColorMid2);  // above the plot: orange .. red
  EXPECT_EQ(f2.yTo, 10);
  EXPECT_TRUE(f3.solid);
  EXPECT_EQ(f3.color, m.ColorMax);
  // On a RealSPL page the marked bars are red instead.
  m.Mode = pmRealSPL;
  // On a RealSPL page a ManualPeak bar is solid, and the IndexOfMax bar no longer is.
  m.Levels[0].ManualPeak = true;
  EXPECT_TRUE(m.BarFill(0).solid);
  EXPECT_FALSE(m.BarFill(3).solid);
}

TEST(SpectrumModel, GridLines) {
  TSpectrumModel m = LinearModel(4, 0, 40, 95, 131);
  // With 95 to 131 dB the lines fall on the tens inside the span: 100, 110, 120 and 130.
  m.Layout(0, 0, 40, 144);
  std::vector<TGridLine> g;
  m.YGrid(g);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].text, QStringLiteral("100"));
  EXPECT_EQ(g[3].text, QStringLiteral("130"));
  EXPECT_EQ(g[0].y, m.LevelToY(100));
  // Power page: a tenth of the span reduced by tens and rounded.
  m.Mode = pmACDC;
  // For 0 to 2000 the step is 2000 / 10 = 200, giving ten lines from 200 to 2000.
  m.MinAmp = 0, m.MaxAmp = 2000;
  m.YGrid(g);
  ASSERT_EQ(g.size(), 10u);
  EXPECT_EQ(g[0].text, QStringLiteral("200"));
  EXPECT_EQ(g[9].text, QStringLiteral("2000"));
  m.MinAmp = -30, m.MaxAmp = 220;  // 25 -> 2.5 -> 2 (halves to even): steps of 20
  m.YGrid(g);
  EXPECT_EQ(g.front().text, QStringLiteral("-20"));
  EXPECT_EQ(g.back().text, QStringLiteral("220"));
  // A step that would round to 0 falls back to one unit, and ends.
  m.MinAmp = 0, m.MaxAmp = 4;
  m.YGrid(g);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[3].text, QStringLiteral("4"));
}

TEST(SpectrumModel, GridLabelsThinnedWhereTheyWouldOverlap) {
  // 40..130 dB: ten lines. Label height 10 px against the line spacing.
  struct Case {
    int height;
    std::vector<QString> labels;
  } cases[] = {
      {300, {"40", "50", "60", "70", "80", "90", "100", "110", "120", "130"}},  // 33 px apart: all
      {80, {"40", "", "60", "", "80", "", "100", "", "120", ""}},               // 8-9 px apart: every 2nd
      {40, {"40", "", "", "70", "", "", "100", "", "", "130"}},                 // 4-5 px apart: every 3rd
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    TSpectrumModel m = LinearModel(4, 0, 40, 40, 130);
    m.Layout(0, 0, 40, c.height);
    std::vector<TGridLine> g;
    m.YGrid(g);
    // ThinGridLabels blanks the texts between every k-th line and leaves every y unchanged. The
    // spacing is height / 9: 300 gives 33, 80 gives 8.9 and 40 gives 4.4.
    TSpectrumModel::ThinGridLabels(g, 10);
    ASSERT_EQ(g.size(), c.labels.size());
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i].text, c.labels[i]) << i;
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i].y, m.LevelToY(40 + 10.0 * double(i)));
  }
}

TEST(SpectrumModel, RedLineInsideAndOutside) {
  TSpectrumModel m = LinearModel(4, 0, 40, 100, 200);
  m.Layout(0, 10, 40, 100);
  m.RedLine = 150.4;
  TRedLineGeometry g = m.RedLineGeometry();
  EXPECT_TRUE(g.line);
  EXPECT_EQ(g.y, m.LevelToY(150.4));
  // The text is the red line rounded to whole dB.
  EXPECT_EQ(g.text, QStringLiteral("150"));
  m.RedLine = 250;  // above MaxAmp: only the label, at the top
  g = m.RedLineGeometry();
  EXPECT_FALSE(g.line);
  // Above MaxAmp only the label is drawn, held at the top row. Below MinAmp it is held at the
  // bottom row, 109.
  EXPECT_EQ(g.y, 10);
  EXPECT_EQ(g.text, QStringLiteral("250"));
  m.RedLine = 50;
  g = m.RedLineGeometry();
  EXPECT_FALSE(g.line);
  EXPECT_EQ(g.y, 109);
  // A red line of 0 gives no label.
  m.RedLine = 0;
  EXPECT_TRUE(m.RedLineGeometry().text.isEmpty());
}

TEST(SpectrumModel, AxisLabelTexts) {
  const std::pair<double, const char*> log[] = {{12, "10"},    {47, "40"},   {100, "100"}, {999, "900"},
                                                {1000, "1K"},  {2512, "2K"}, {9999, "9K"}, {12500, "10K"},
                                                {21000, "20K"}};
  // The log axis keeps the leading digit and drops the rest: 47 gives 40, 2512 gives 2K and 12500
  // gives 10K.
  for (auto [f, want] : log) EXPECT_EQ(LogAxisLabelText(f), QString::fromUtf8(want)) << f;
  struct Nom {
    double f;
    int fraction;
    const char* want;
  };
  const Nom nom[] = {{31.498, 3, "31.5"}, {99.2, 3, "100"},  {1250, 3, "1.25K"}, {1259.9, 3, "1.25K"},
                     {2000, 24, "2K"},    {2025, 24, "2K"},  {2031, 24, ""},     {12.6, 6, "12.5"},
                     {25000, 3, "25K"},   {5, 3, ""}};
  // A frequency is given the name of the nominal band it falls on for that fraction. When it is
  // too far from any nominal band, such as 2031 at 1/24 or 5 at 1/3, the text is empty.
  for (const Nom& n : nom) EXPECT_EQ(NominalBandText(n.f, n.fraction), QString::fromUtf8(n.want)) << n.f;
}

TEST(SpectrumModel, BandLabelsNeverRepeatAndOctavesWin) {
  // 1/24-octave bands from 20 Hz to 20 kHz.
  TSpectrumModel m;
  std::vector<double> f;
  // Each step multiplies by 2^(1/24), up to 20 kHz.
  for (double x = 20; x <= 20000; x *= std::pow(2.0, 1.0 / 24)) f.push_back(x);
  m.SetLevelCount(int(f.size()));
  for (size_t i = 0; i < f.size(); ++i) {
    m.Levels[i].FMin = float(f[i]);
    m.Levels[i].FMax = float(f[i] * std::pow(2.0, 1.0 / 24));
  }
  m.Mode = pmRTA, m.LogScale = true, m.OctaveFraction = 24;
  m.FreqMin = f.front(), m.FreqMax = f.back(), m.MinAmp = 0, m.MaxAmp = 100;
  m.Layout(0, 0, 1800, 100);
  std::vector<TAxisLabel> labels;
  m.XLabels(labels, SixPx());
  QStringList texts;
  for (const TAxisLabel& l : labels) texts << l.text;
  EXPECT_EQ(texts.removeDuplicates(), 0) << texts.join(' ').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("1.25K"))) << texts.join(' ').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("31.5")));
  // Squeezed into a narrow view, only non-overlapping labels stay and the
  // octave centres are kept first.
  m.Layout(0, 0, 240, 100);
  m.XLabels(labels, SixPx());
  texts.clear();
  for (const TAxisLabel& l : labels) texts << l.text;
  EXPECT_TRUE(texts.contains(QStringLiteral("1K"))) << texts.join(' ').toStdString();
  EXPECT_FALSE(texts.contains(QStringLiteral("1.25K")));
  // Labels next to each other must be at least half their summed widths apart, which is 3 pixels
  // per character at 6 pixels each.
  for (size_t i = 1; i < labels.size(); ++i)
    EXPECT_GE(labels[i].x - labels[i - 1].x, (labels[i].text.size() + labels[i - 1].text.size()) * 3);
}

TEST(SpectrumModel, ReadoutAndBankHints) {
  TSpectrumModel m = LinearModel(4, 0, 40, 0, 100);
  m.Levels[2].Position = 77.125f;
  m.Layout(0, 0, 40, 100);
  // Pixel 25 falls in bar 2, which spans 20 to 30 on the 40 pixel plot.
  m.SelectBarAt(25);
  EXPECT_EQ(m.indexBin, 2);
  // The read-out shows the bar's FMin and its level to two decimals: 77.125 prints as 77.13.
  EXPECT_EQ(m.ReadoutText(), QStringLiteral("20.00 Hz 77.13 dB"));
  EXPECT_FALSE(m.AnyBankVisible());  // only the white read-out shows
  m.Levels[2].showHyb = true;
  m.Levels[2].hybU = 12.34f, m.Levels[2].hybI = 5, m.Levels[2].hybP = 61.7f, m.Levels[2].hybR = 2.47f;
  m.Levels[2].hybKpd = 88.8f, m.Levels[2].hybPedIzm = QStringLiteral("W");
  // Once showHyb is set, the bar's electrical values follow at one decimal each, with the power
  // unit taken from hybPedIzm.
  EXPECT_EQ(m.ReadoutText(), QStringLiteral("20.00 Hz 77.13 dB 12.3 V 5.0 A 61.7 W 2.5 Ohm 88.8 dB%"));
  m.PlotBanks[1].pbVisible = true;
  m.PlotBanks[1].pbLevels[2] = 70.5f;
  m.PlotBanks[1].pbHybValues[2] = THybridValues{1, 2, 3, 4, 5, false, true};
  EXPECT_EQ(m.BankHintText(1), QStringLiteral("70.50 dB 1.0 V 2.0 A 3.0 VA 4.0 Ohm 5.0 dB%"));
  // The power page names the first three visible banks.
  m.Mode = pmACDC;
  m.PlotBanks[0].pbVisible = true;
  m.PlotBanks[0].pbLevels[2] = 14.2f;
  // On the power page the read-out lists each visible bank's value at the selected bar, with V for
  // the first and A for the second.
  EXPECT_EQ(m.ReadoutText(), QStringLiteral(" 14.20 V 70.50 A"));
  // A FOnShowHint callback replaces the built read-out with its own text.
  m.FOnShowHint = [](int i) { return QStringLiteral("bar %1").arg(i); };
  EXPECT_EQ(m.ReadoutText(), QStringLiteral("bar 2"));
}

TEST(SpectrumModel, ApplyFeedCopiesPointsBanksAndPower) {
  TSpectrumPlotFeed feed;
  feed.mode = pmRTA;
  feed.freqScale = 1000;
  feed.logScale = true;
  feed.octaveFraction = 3;
  feed.levelMin = 40, feed.levelMax = 130, feed.freqMin = 20, feed.freqMax = 20000;
  feed.indexOfMax = 1, feed.redLine = 88;
  for (int i = 0; i < 3; ++i) {
    TSpectrumPoint p;
    p.freq = float(100 * (i + 1)), p.nextFreq = float(100 * (i + 2)), p.level = float(60 + i), p.plotMax = 130;
    p.bank = {1.f + i, 0, 0, 4.f};
    feed.points.push_back(p);
  }
  feed.bankShown = {true, false, false, true};
  feed.powerValues.assign(3, THybridValues{10, 2, 20, 5, 90, true, true});
  TSpectrumModel m;
  // Each feed point becomes a bar: freq becomes FMin, nextFreq becomes FMax, and level becomes
  // Position. Each point's bank values go into the banks at that bar index. bankShown sets each
  // bank's visibility, and the power values fill the bars' hybrid fields with the unit W.
  m.ApplyFeed(feed);
  ASSERT_EQ(m.LevelCount(), 3);
  EXPECT_EQ(m.Levels[2].Position, 62);
  EXPECT_EQ(m.Levels[2].FMax, 400);
  EXPECT_EQ(m.Levels[1].hybPedIzm, QStringLiteral("W"));
  EXPECT_TRUE(m.Levels[1].showHyb);
  EXPECT_EQ(m.PlotBanks[0].pbLevels[2], 3);
  EXPECT_TRUE(m.PlotBanks[3].pbVisible);
  EXPECT_FALSE(m.PlotBanks[1].pbVisible);
  EXPECT_EQ(m.PlotBanks[3].pbLevels.size(), 3u);
  // Band mode follows from the RTA mode, the log scale and the 1/3 octave carried by the feed.
  EXPECT_TRUE(m.BandMode());
  EXPECT_EQ(m.RedLine, 88);
  EXPECT_FALSE(m.Lock);
}
