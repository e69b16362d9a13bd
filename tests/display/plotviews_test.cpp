// The wave and spectrum views as pictures: bars, gradients, banks, the red
// line, the sine envelope, lamps, THD text, the darkened disabled view; the
// mouse (zoom rectangle, panning, menu, read-out); feeding from the engine's
// plot feed; and the one-line log of a failing paint.

#include "display/fftplot.h"
#include "display/plotfeed.h"
#include "display/wavewindow.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds the event with both local and global positions. sendEvent delivers it synchronously, so
// the view has handled it when the call returns.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent ev(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

// Sends a press, a move to the midpoint, a move to the end and a release, keeping the button mask
// during the moves. For example, a drag from (40,20) to (120,80) moves through (80,50).
void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton) {
  Mouse(w, QEvent::MouseButtonPress, from, b, b);
  Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, b);
  Mouse(w, QEvent::MouseMove, to, Qt::NoButton, b);
  Mouse(w, QEvent::MouseButtonRelease, to, b, Qt::NoButton);
}

// Compares red, green and blue separately within tol (24 by default) and ignores alpha. For
// example, (0,128,0) against (10,120,5) passes, because each channel differs by at most 10.
bool Near(QRgb a, QRgb b, int tol = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// Saves a picture for review when PLOT_SHOTS names a folder.
void Shot(const QImage& img, const char* name) {
  const QByteArray dir = qgetenv("PLOT_SHOTS");
  if (!dir.isEmpty()) img.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

// A panel's spectrum view: black, bright green text, left margin 50.
void PanelLook(TCustomPlot32& v) {
  // Background, plot colour and frame are all black, so any non-black pixel in the tests comes
  // from bars, text, lines or lamps.
  v.BackColor = Qt::black;
  v.Color = Qt::black;
  v.FrameColor = Qt::black;
  v.FontColor = QColor(0, 255, 0);
  v.Margin.Left = 50;
}

// Ten 10 Hz bars from 0 to 100 Hz, levels 0 .. 100 dB.
void TenBars(TFFTPlot32& v) {
  // Bar i spans 10i to 10i+10 Hz at 10+8i dB. For example, bar 3 covers 30 to 40 Hz at 34 dB, the
  // read-out expected later, and bar 9 sits at 82 dB. IndexOfMax marks bar 9 as the loudest.
  TSpectrumModel& m = v.Model;
  m.Mode = pmRTA;
  m.SetLevelCount(10);
  m.FreqMin = 0, m.FreqMax = 100, m.MinAmp = 0, m.MaxAmp = 100;
  for (int i = 0; i < 10; ++i) {
    TLevel& l = m.Levels[size_t(i)];
    l.FMin = float(10 * i), l.FMax = float(10 * i + 10);
    l.Position = float(10 + 8 * i);
    l.Max = l.Position;
  }
  m.IndexOfMax = 9;
}

}  // namespace

TEST(SpectrumView, BarsGradientRedBarAndBankInThePixels) {
  TFFTPlot32 v;
  PanelLook(v);
  v.resize(450, 222);
  TenBars(v);
  v.Model.PlotBanks[2].pbVisible = true;  // blue
  // Bank 2 is set to 47 dB on every bar, so its line crosses the lower bars and lies under the
  // tops of the higher ones.
  for (int i = 0; i < 10; ++i) v.Model.PlotBanks[2].pbLevels[size_t(i)] = 47;
  v.GridColor = QColor(60, 60, 60);  // told apart from the bars below
  const QImage& img = v.Image();
  // The grid colour differs from black, the bars and the bank blue, so the column scan below can
  // step over grid pixels.
  const QRgb grid = v.GridColor.rgb();
  Shot(img, "spectrum_bars.png");
  const TSpectrumModel& m = v.Model;
  const QRgb bg = QColor(Qt::black).rgb();
  for (int i = 0; i < 10; ++i) {
    const TLevel& l = m.Levels[size_t(i)];
    const int x = (l.XMin + l.XMax) / 2;
    SCOPED_TRACE(i);
    // The bar's top is where its level maps to.
    int top = m.Top();
    const QRgb blue = qRgb(0, 0, 255);
    // Walks down the bar's middle column from the plot top, stepping over background, grid and
    // bank-blue pixels. The first other pixel is the bar's top edge.
    while (top < m.Bottom() && (img.pixel(x, top) == bg || img.pixel(x, top) == grid || img.pixel(x, top) == blue))
      ++top;
    // Both the model's level-to-pixel map and the bar's own levelYPos must give that same row.
    EXPECT_EQ(top, m.LevelToY(l.Position));
    EXPECT_EQ(top, l.levelYPos);
    EXPECT_TRUE(img.pixel(x, top - 1) == bg || img.pixel(x, top - 1) == grid);
    // Bar 9 is IndexOfMax. It must be exactly red, with tolerance 0, both just under its top and
    // near the bottom, so it has no gradient, and the bank check is skipped for it.
    if (i == 9) {
      EXPECT_TRUE(Near(img.pixel(x, top + 2), qRgb(255, 0, 0), 0));
      EXPECT_TRUE(Near(img.pixel(x, m.Bottom() - 2), qRgb(255, 0, 0), 0));
      continue;
    }
    // Gradient: green at the bottom, red at the top of the bar.
    EXPECT_TRUE(Near(img.pixel(x, l.yZero - 1), qRgb(0, 0x80, 0))) << std::hex << img.pixel(x, l.yZero - 1);
    EXPECT_TRUE(Near(img.pixel(x, top), qRgb(255, 0, 0), 40)) << std::hex << img.pixel(x, top);
    // The bank line at 50 dB crosses the bar in blue.
    EXPECT_TRUE(Near(img.pixel(x, m.LevelToY(47)), qRgb(0, 0, 255), 0));
  }
  // Left of the plot: grid labels in the text colour, no bars.
  EXPECT_EQ(img.pixel(m.Left() - 30, m.LevelToY(5)), bg);
}

TEST(SpectrumView, EmptyWithoutLevelSpanAndRedLabelOnlyAboveTheTop) {
  TFFTPlot32 v;
  PanelLook(v);
  v.resize(400, 200);
  TenBars(v);
  // With MaxAmp equal to MinAmp there is no level span. Every pixel must stay black, even with a
  // red line set at 50.
  v.Model.MaxAmp = 0;
  v.Model.RedLine = 50;
  QImage img = v.Image().copy();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), QColor(Qt::black).rgb()) << x << "," << y;

  // The span is restored, but with the graph hidden and the red line at 150, above MaxAmp 100,
  // only a red label near the top is expected.
  v.Model.MaxAmp = 100;
  v.Model.HideGraph = true;
  v.Model.RedLine = 150;
  v.RenderNow();
  img = v.Image().copy();
  Shot(img, "spectrum_redlabel.png");
  const TSpectrumModel& m = v.Model;
  // Tracks the bounding box of reddish pixels (red above 150, green and blue below 80). redTop
  // starts far below any row, so the first red pixel sets it.
  int redTop = 1 << 20, redBottom = -1, redRight = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80) {
        redTop = std::min(redTop, y);
        redBottom = std::max(redBottom, y);
        redRight = std::max(redRight, x);
      }
    }
  // redBottom stays -1 when no reddish pixel was found.
  ASSERT_GE(redBottom, 0) << "no label";
  EXPECT_GE(redTop, m.Top());
  EXPECT_LT(redBottom, m.Top() + 16);   // the label sits at the top
  EXPECT_LT(redRight, m.Left() + 40);   // and no line runs across
}

TEST(SpectrumView, ReadoutShowsOnlyWhileTheButtonIsHeld) {
  TFFTPlot32 v;
  v.resize(450, 222);
  TenBars(v);
  v.show();
  // Renders once so the bars' X positions exist before the press point is taken from them.
  v.Image();
  const TLevel& l = v.Model.Levels[3];
  // The press point is the middle of bar 3 at row 100, giving the read-out "30.00 Hz 34.00 dB".
  const QPoint at((l.XMin + l.XMax) / 2, 100);
  Mouse(&v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(v.Hint()->isVisible());
  EXPECT_EQ(v.Hint()->text(), QStringLiteral("30.00 Hz 34.00 dB"));
  EXPECT_EQ(v.Hint()->accessibleName(), QStringLiteral("Read-out"));
  for (int b = 0; b < 4; ++b) EXPECT_FALSE(v.BankHint(b)->isVisible());  // no bank: only the white read-out
  Mouse(&v, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(v.Hint()->isVisible());

  // With bank 1 visible and holding 41.5 dB at bar 3, its hint appears on the next press. Bank 0
  // is not visible and stays hidden.
  v.Model.PlotBanks[1].pbVisible = true;
  v.Model.PlotBanks[1].pbLevels[3] = 41.5f;
  Mouse(&v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(v.BankHint(1)->isVisible());
  EXPECT_EQ(v.BankHint(1)->text(), QStringLiteral("41.50 dB"));
  EXPECT_FALSE(v.BankHint(0)->isVisible());
  // Read-out 15 pixels right of the mouse, bank hint stacked under it.
  EXPECT_EQ(v.Hint()->x(), at.x() + 15);
  EXPECT_EQ(v.BankHint(1)->y(), v.Hint()->y() + v.Hint()->height());
  // The read-out's bottom edge is at the mouse row, so it sits just above the pointer.
  EXPECT_EQ(v.Hint()->y() + v.Hint()->height(), at.y());
  // Moving to another bar follows it.
  const TLevel& l7 = v.Model.Levels[7];
  Mouse(&v, QEvent::MouseMove, QPoint((l7.XMin + l7.XMax) / 2, 100), Qt::NoButton, Qt::LeftButton);
  // While the button is held, indexBin follows the bar under the pointer.
  EXPECT_EQ(v.Model.indexBin, 7);
  EXPECT_TRUE(v.Hint()->text().startsWith(QStringLiteral("70.00 Hz")));
  // Near the right edge the read-out flips to the left of the mouse.
  const TLevel& l9 = v.Model.Levels[9];
  // The point is one pixel inside bar 9's right edge, and the read-out must end left of that edge.
  Mouse(&v, QEvent::MouseMove, QPoint(l9.XMax - 1, 100), Qt::NoButton, Qt::LeftButton);
  EXPECT_LT(v.Hint()->x() + v.Hint()->width(), l9.XMax);
  // A release at a point other than the last move still hides every hint.
  Mouse(&v, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(v.BankHint(1)->isVisible());
}

TEST(SpectrumView, FeedTakesEachEngineFeedOnce) {
  TFFTPlot32 v;
  v.resize(400, 200);
  TSpectrumPlotFeed feed;
  feed.mode = pmSPL;
  feed.levelMin = 100, feed.levelMax = 160, feed.freqMin = 10, feed.freqMax = 120;
  for (int i = 0; i < 5; ++i) {
    TSpectrumPoint p;
    // The five points sit at 10, 30, 50, 70 and 90 Hz, each 20 Hz wide, with levels 120 to 124.
    p.freq = float(10 + 20 * i), p.nextFreq = p.freq + 20, p.level = float(120 + i), p.plotMax = 160;
    feed.points.push_back(p);
  }
  feed.updates = 1;
  feed.Lock = true;
  // A locked feed is refused without being used up: the same update is taken once Lock is cleared.
  EXPECT_FALSE(FeedSpectrumPlot(v, feed));  // still being written
  feed.Lock = false;
  EXPECT_TRUE(FeedSpectrumPlot(v, feed));
  EXPECT_EQ(v.Model.LevelCount(), 5);
  EXPECT_EQ(v.Model.Levels[4].Position, 124);
  // A second call with the same updates count takes nothing, so a feed is applied once per new
  // count.
  EXPECT_FALSE(FeedSpectrumPlot(v, feed));  // nothing new
  feed.points[4].level = 130;
  // A new level alone is given together with a new updates count, and the view then shows 130 for
  // the last point.
  feed.updates = 2;
  EXPECT_TRUE(FeedSpectrumPlot(v, feed));
  EXPECT_EQ(v.Model.Levels[4].Position, 130);
}

TEST(WaveView, SineEnvelopePerColumn) {
  TWaveWindow32 v;
  PanelLook(v);
  // No line type and no grids, so every lit pixel in the plot area belongs to the trace.
  v.Plot.TypeLine = ptlNone;
  v.Plot.XGridEnabled = v.Plot.YGridEnabled = false;
  v.resize(480, 300);
  // 16384 samples at 48000 Hz last about 0.341 s and hold about 150 cycles of 440 Hz, so the
  // columns carry vertical spans rather than single points.
  const int n = 16384, sr = 48000;
  std::vector<float> s(n);
  for (int i = 0; i < n; ++i) s[size_t(i)] = float(0.8 * std::sin(2 * M_PI * 440.0 * i / sr));
  ShowWaveBlock(v, s.data(), n, sr);
  const QImage& img = v.Image();
  Shot(img, "wave_sine.png");
  // The Y range fits the data's own extremes, ±0.8, within 1e-3.
  EXPECT_NEAR(v.Plot.YMax, 0.8, 1e-3);
  EXPECT_NEAR(v.Plot.YMin, -0.8, 1e-3);
  const int left = v.Plot.Left(), w = v.Plot.Width();
  const QRgb bg = QColor(Qt::black).rgb();
  // Each column's own span, from the points within half a column of it.
  std::vector<int> top(size_t(w + 1), -1), bot(size_t(w + 1), -1);
  for (int i = 0; i <= w; ++i) {
    // XOfColumn maps a column position to seconds, and multiplying by sr gives sample indices.
    // ceil on the left edge and floor on the right keep only samples inside the half-column
    // window, clamped to 0..n-1.
    const double xl = v.Plot.XOfColumn(i - 0.5), xr = v.Plot.XOfColumn(i + 0.5);
    const int lo = std::max(0, int(std::ceil(xl * sr))), hi = std::min(n - 1, int(std::floor(xr * sr)));
    // A window holding no sample is left at -1 and skipped.
    if (lo > hi) continue;
    top[size_t(i)] = int(std::round(v.Plot.YToPixel(*std::max_element(s.begin() + lo, s.begin() + hi + 1))));
    bot[size_t(i)] = int(std::round(v.Plot.YToPixel(*std::min_element(s.begin() + lo, s.begin() + hi + 1))));
  }
  int checked = 0;
  // Starts at 1 and stops before w, so both neighbours exist. Columns whose neighbours lack data
  // are skipped.
  for (int i = 1; i < w; ++i) {
    if (top[size_t(i)] < 0 || top[size_t(i - 1)] < 0 || top[size_t(i + 1)] < 0) continue;
    const int x = left + i;
    SCOPED_TRACE(testing::Message() << "column " << i);
    // The span is drawn whole ...
    for (int y = top[size_t(i)]; y <= bot[size_t(i)]; ++y) ASSERT_NE(img.pixel(x, y), bg) << y;
    // ... and nothing is lit outside the spans of the column and its
    // neighbours (the joins run between them).
    const int lo = std::min({top[size_t(i - 1)], top[size_t(i)], top[size_t(i + 1)]}) - 1;
    const int hi = std::max({bot[size_t(i - 1)], bot[size_t(i)], bot[size_t(i + 1)]}) + 1;
    for (int y = v.Plot.Top(); y < v.Plot.Top() + v.Plot.Height(); ++y)
      if (y < lo || y > hi) ASSERT_EQ(img.pixel(x, y), bg) << y;
    ++checked;
  }
  // All but at most five of the inner columns must have held data and passed both checks.
  EXPECT_GT(checked, w - 5);
}

TEST(WaveView, LampsThdTextAndDisabledLook) {
  TWaveWindow32 v;
  PanelLook(v);
  v.resize(480, 300);
  v.Plot.SPLLedEnabled = v.Plot.PWRLedEnabled = true;
  v.ShowSPLLed(lcGreen);
  v.ShowPWRLed(lcYellow);
  v.SetTHD(1.23456f);
  QImage img = v.Image().copy();
  Shot(img, "wave_lamps.png");
  // The data lamp is 8 px in from the right edge and the power lamp 21 px in, both on row 7, in
  // their pure colours.
  EXPECT_EQ(img.pixel(480 - 8, 7), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(480 - 21, 7), qRgb(255, 255, 0));
  // 1.23456 is shown with three decimals, rounded to 1.235.
  EXPECT_EQ(v.THDText(), QStringLiteral("THD=1.235%"));
  // The description joins the THD text and each enabled lamp's state with "; ".
  EXPECT_EQ(v.accessibleDescription(), QStringLiteral("THD=1.235%; data lamp green; power lamp yellow"));
  auto whiteIn = [](const QImage& im, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += im.pixel(x, y) == qRgb(255, 255, 255);
    return n;
  };
  // More than 50 pure white pixels in this area count as the THD text being drawn.
  const QRect thdArea(240, 13, 235, 40);
  EXPECT_GT(whiteIn(img, thdArea), 50);

  // Disabling THD removes both the text and its part of the description. With the power lamp
  // disabled its spot stays black and it drops from the description.
  v.SetTHDDisabled(true);
  v.Plot.PWRLedEnabled = false;
  v.ShowSPLLed(lcRed);
  img = v.Image().copy();
  EXPECT_EQ(whiteIn(img, thdArea), 0);
  EXPECT_EQ(img.pixel(480 - 21, 7), qRgb(0, 0, 0));
  EXPECT_EQ(v.accessibleDescription(), QStringLiteral("data lamp red"));

  v.setEnabled(false);
  img = v.Image().copy();
  Shot(img, "wave_disabled.png");
  // The two pixels are neighbours on the red data lamp. One of them must read 127, about half of
  // 255, so it carries the darkened red.
  const QRgb lamp0 = img.pixel(480 - 8, 7), lamp1 = img.pixel(480 - 7, 7);
  EXPECT_NE(lamp0, lamp1);  // every other pixel darkened
  EXPECT_TRUE(lamp0 == qRgb(127, 0, 0) || lamp1 == qRgb(127, 0, 0));
}

TEST(WaveView, PlainRepaintsCopyTheRetainedImage) {
  TWaveWindow32 v;
  v.resize(300, 200);
  v.show();
  // Waits until the window is exposed, so repaint really paints and RenderCount starts above zero.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  v.repaint();
  ASSERT_GT(v.RenderCount(), 0);
  const int renders = v.RenderCount();
  // Two more repaints with nothing changed must leave RenderCount as it was.
  v.repaint();
  v.repaint();
  EXPECT_EQ(v.RenderCount(), renders);
  // ZoomIn changes the view, so the next repaint renders exactly once more.
  v.Plot.ZoomIn();  // a change re-renders
  v.repaint();
  EXPECT_EQ(v.RenderCount(), renders + 1);
}

TEST(WaveView, MouseZoomPanMenuAndLock) {
  TWaveWindow32 v;
  v.resize(400, 240);
  v.show();
  std::vector<float> s(1000);
  for (int i = 0; i < 1000; ++i) s[size_t(i)] = float(std::sin(i / 50.0));
  // 1000 samples at a rate of 1000 make a one-second trace, and fullMax records its unzoomed right
  // end.
  ShowWaveBlock(v, s.data(), 1000, 1000);
  v.Image();
  const QRect r = v.PlotRect();
  const double fullMax = v.Plot.XMax;
  // A left-button drag to the right and down zooms into the dragged rectangle, narrowing X on both
  // sides.
  Drag(&v, r.topLeft() + QPoint(40, 20), r.topLeft() + QPoint(120, 80));
  EXPECT_GT(v.Plot.XMin, 0);
  EXPECT_LT(v.Plot.XMax, fullMax);
  const double zoomedMin = v.Plot.XMin;
  // Right-button drag pans by the distance moved.
  const double perPixel = (v.Plot.XMax - v.Plot.XMin) / v.Plot.Width();
  Drag(&v, r.center(), r.center() - QPoint(30, 0), Qt::RightButton);
  // Dragging the right button 30 px to the left shifts the view 30 pixels' worth later in time.
  EXPECT_NEAR(v.Plot.XMin, zoomedMin + 30 * perPixel, 1e-9);
  // Locked: nothing reacts.
  v.LockMouseEvent = true;
  const double before = v.Plot.XMin;
  Drag(&v, r.center() + QPoint(20, 0), r.center() - QPoint(40, 10));
  EXPECT_EQ(v.Plot.XMin, before);
  v.LockMouseEvent = false;
  // A drag to the left restores the full view.
  Drag(&v, r.center() + QPoint(20, 0), r.center() - QPoint(40, -10));
  EXPECT_EQ(v.Plot.XMin, 0);
  EXPECT_EQ(v.Plot.XMax, fullMax);
  // The menu: four commands under their names, opened by the right button
  // only in menu mode.
  QStringList names;
  // Separators are skipped, and each remaining action is listed as objectName=text.
  for (QAction* a : v.PopupMenu()->actions())
    if (!a->isSeparator()) names << a->objectName() + QLatin1Char('=') + a->text();
  EXPECT_EQ(names.join(QLatin1Char(',')),
            QStringLiteral("pmZoomIn=ZoomIn,pmZoomOut=ZoomOut,pmZoom1to1=Scale 1:1,pmZoom100percent=100% view"));
  EXPECT_FALSE(v.PopupMenu()->isVisible());
  // In rmMenu mode a right press opens the menu instead of panning.
  v.Plot.RMouseMode = rmMenu;
  Mouse(&v, QEvent::MouseButtonPress, r.center(), Qt::RightButton, Qt::RightButton);
  EXPECT_TRUE(v.PopupMenu()->isVisible());
  v.PopupMenu()->findChild<QAction*>(QStringLiteral("pmZoomIn"));
  // Triggering pmZoomIn from the full view halves the X span.
  for (QAction* a : v.PopupMenu()->actions())
    if (a->objectName() == QLatin1String("pmZoomIn")) a->trigger();
  EXPECT_NEAR(v.Plot.XMax - v.Plot.XMin, fullMax / 2, 1e-9);
  // Hides the menu so it does not stay open after the test.
  v.PopupMenu()->hide();
}

TEST(WaveView, LevelHistoryAndLampBits) {
  TWaveWindow32 v;
  v.resize(400, 200);
  TChannelState ch(0);
  for (float x : {120.f, 125.f, 119.f, 130.f, 128.f}) ch.levelInTime.push_back(x);
  // Halving keeps the larger value of each pair: 120 and 125 give 125, 119 and 130 give 130, and
  // the lone 128 is kept. That makes three points at 48000 / 4096 / 2 per second.
  ShowChannelWave(v, ch, pmRTA, nullptr, 4096, 48000, 1);  // halved: larger of each pair
  ASSERT_EQ(v.Data.Size(), 3);
  v.Data.Layer = 0;
  EXPECT_EQ(v.Data.GetPoint(0), 125);
  EXPECT_EQ(v.Data.GetPoint(1), 130);
  EXPECT_EQ(v.Data.GetPoint(2), 128);
  EXPECT_EQ(v.Data.DataType(), dtInTime);
  EXPECT_NEAR(v.Data.SamplingRate(), 48000.0 / 4096 / 2, 1e-9);
  // In SPL mode the same history is shown whole, five points, with Y from its minimum 119 to its
  // maximum 130.
  ShowChannelWave(v, ch, pmSPL, nullptr, 4096, 48000, 1);
  EXPECT_EQ(v.Data.Size(), 5);
  EXPECT_EQ(v.Plot.YMin, 119);
  EXPECT_EQ(v.Plot.YMax, 130);
  Shot(v.Image(), "wave_intime.png");

  // As checked here: bit 2 alone gives a green data lamp, and adding bit 6 makes it yellow. With
  // the last argument true, bits 10 and 6 make the power lamp red.
  ShowLampFromFlags(v, 0x1 << 2, 2, false);
  EXPECT_EQ(v.Plot.SPLLed, lcGreen);
  ShowLampFromFlags(v, (0x1 << 2) | (1 << 6), 2, false);
  EXPECT_EQ(v.Plot.SPLLed, lcYellow);
  ShowLampFromFlags(v, (1 << 10) | (1 << 6), 2, true);
  EXPECT_EQ(v.Plot.PWRLed, lcRed);
  ShowLampFromFlags(v, 0x1, 2, false);  // another channel's bit: unchanged
  EXPECT_EQ(v.Plot.SPLLed, lcYellow);
}

namespace {
// Render always throws, so every paint of this view fails. ViewName supplies the name that appears
// in the log line.
class ThrowingPlot : public TCustomPlot32 {
 protected:
  // Throws instead of drawing, so each call to RenderNow below fails.
  void Render(QPainter&) override { throw std::runtime_error("bad data"); }
  QString ViewName() const override { return QStringLiteral("ThrowingPlot"); }
};
}  // namespace

// Three renders per view produce only two "bad data" lines, one per view. The line names the view
// as ViewName followed by ".Paint".
TEST(PlotViews, AFailingPaintIsLoggedOncePerView) {
  testing_support::LogCapture log;
  ThrowingPlot a, b;
  a.resize(100, 50);
  b.resize(100, 50);
  for (int i = 0; i < 3; ++i) {
    a.RenderNow();
    b.RenderNow();
  }
  EXPECT_EQ(log.count(QStringLiteral("bad data")), 2) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("ThrowingPlot.Paint")));
}
