// The plots in a real measuring page: the page's channel panels hold a wave
// view and a spectrum view, the measuring engine analyses blocks of a
// generated signal into the page's state, and the feeding steps hand each
// block to the views. Checks what a person would see (bars, bank curve,
// band labels, the level history) and, with PLOT_SHOTS set, saves the
// page as a picture for review.

#include "display/plotfeed.h"
#include "display/tablo.h"
#include "display/panelplots.h"
#include "engine/bandanalysis.h"
#include "engine/engine.h"
#include "engine/fftwrap.h"
#include "engine/measurethread.h"
#include "shell/pages/channelpanel.h"
#include <QCheckBox>
#include "shell/pages/measurepage.h"
#include "shell/startstoplink.h"
#include "support/testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Writes a grab of the widget only when PLOT_SHOTS names a folder. With it unset the test runs the
// same checks and writes nothing, so pictures never affect pass or fail. The save's result is
// ignored, and the folder is not created here.
void Shot(QWidget& w, const char* name) {
  const QByteArray dir = qgetenv("PLOT_SHOTS");
  if (!dir.isEmpty()) w.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

// A page with the engine set up as the start control does it.
struct PageRun {
  // Declared first, so it is built before the page and the engine and destroyed after both.
  testing_support::TempStation station;
  std::unique_ptr<TMeasurePage> page;
  TMeasureEngine engine;
  std::unique_ptr<TRealFFT> fft;
  TWindowTable window;
  std::vector<float> block;
  // A fixed seed makes the noise the same on every run, so the bar counts and peak positions
  // checked later repeat exactly.
  std::mt19937 rng{11};
  int n, sr;
  // Counts the samples generated so far, so each block's sines continue in phase from the end of
  // the previous block.
  long long t = 0;

  PageRun(TPageMode mode, int n_, int sr_) : n(n_), sr(sr_) {
    // The page must exist before the engine is pointed at its state and before channel 0's bin
    // frequencies are filled from sr and n.
    page = std::make_unique<TMeasurePage>(mode, mode, dmORMA_U1, pages::SensorCounts{}, nullptr, 0);
    page->resize(1000, 760);
    page->show();
    TChannelState& P = page->state.channel(0);
    FillBinFrequencies(P.accumFFTPairs, sr, n);
    engine.page = &page->state;
    engine.BlockSize = n;
    engine.SampleRate = sr;
    engine.ChannelCount = 1;
    // For example, n = 16384 at sr = 48000 gives 48000 / 16384 ≈ 2.93 Hz per bin, the spacing the
    // SPL test relies on.
    engine.BinWidth = float(double(sr) / n);
    engine.PrepareArrays(n);
    fft = std::make_unique<TRealFFT>(n);
    window = TWindowTable(2, n);
    // One buffer is reused for every block. It is sized once here, and the wave view is fed from
    // it after each analysis.
    block.assign(size_t(n), 0.0f);
  }

  TChannelPanel& panel() { return *page->ChannelPanel[0]; }
  TChannelState& P() { return page->state.channel(0); }

  // One block of tones and noise through the analysis, then the show steps
  // of the views.
  void Block(std::initializer_list<std::pair<double, double>> tones, double noise, int waveChoice = 0) {
    // The noise is zero-mean Gaussian, and the noise argument is its standard deviation.
    std::normal_distribution<double> g(0, noise);
    for (int i = 0; i < n; ++i) {
      double v = g(rng);
      // Each tone is a pair of frequency in Hz and amplitude. The phase uses the absolute sample
      // index t + i, so consecutive blocks join without a jump.
      for (auto [f, a] : tones) v += a * std::sin(2 * M_PI * f * double(t + i) / sr);
      block[size_t(i)] = float(v);
    }
    t += n;
    const float* ptr = block.data();
    {
      // CalcFFT runs with the engine's MeasureLock held. The guard's scope releases the lock
      // before the show steps, which run without it.
      std::lock_guard<std::mutex> lock(engine.MeasureLock);
      engine.CalcFFT(&ptr, 1, *fft, window, page->state.ActiveMode);
    }
    // The show steps run in this order: common values, THD, then basic mode. AddInTime then
    // appends one level per block to the history that the wave view shows in its history choice.
    engine.ShowCommon();
    engine.CalcTHD();
    ShowModeBasic(engine);
    P().AddInTime(float(P().rmaxPToShow));
    // The page's show steps for its plots.
    FeedSpectrumPlot(*panel().spectrumView(), P().spectrumPlot);
    ShowChannelWave(*panel().waveView(), P(), page->state.ActiveMode, block.data(), n, sr, waveChoice);
    panel().waveView()->ShowSPLLed(lcGreen);
    // Lets queued paints and layout run, so the checks after Block see the updated views.
    QApplication::processEvents();
  }
};

// Counts the levels whose X range is not inverted (XMax >= XMin). Levels left with XMax below XMin
// are not counted.
int PlacedBars(const TFFTPlot32& v) {
  int n = 0;
  for (const TLevel& l : v.Model.Levels) n += l.XMax >= l.XMin;
  return n;
}

}  // namespace

// Checks the panel's two views: each is parented to its host, each carries the accessible name a
// screen reader reads, and the wave view has the panel look.
TEST(PanelPlots, PanelsHoldBothViewsWithTheirLook) {
  testing_support::TempStation station;
  TMeasurePage page(pmSPL, pmSPL, dmORMA_U1, pages::SensorCounts{}, nullptr, 0);
  TChannelPanel& cp = *page.ChannelPanel[0];
  ASSERT_NE(cp.waveView(), nullptr);
  ASSERT_NE(cp.spectrumView(), nullptr);
  EXPECT_EQ(cp.waveView()->parentWidget(), cp.waveHost());
  EXPECT_EQ(cp.spectrumView()->parentWidget(), cp.spectrumHost());
  EXPECT_EQ(cp.waveView()->accessibleName(), QStringLiteral("Wave view"));
  EXPECT_EQ(cp.spectrumView()->accessibleName(), QStringLiteral("Spectrum view"));
  EXPECT_EQ(cp.waveView()->BackColor, QColor(Qt::black));
  EXPECT_EQ(cp.waveView()->FontColor, QColor(0, 255, 0));
  EXPECT_EQ(cp.waveView()->Margin.Left, 50);
  EXPECT_EQ(cp.waveView()->Plot.TypeLine, ptlNone);
}

TEST(PanelPlots, SplPageInMeasurement) {
  PageRun r(pmSPL, 16384, 48000);
  // Starts the test with bank 0 empty, so the capture below holds only the 52 Hz signal.
  r.P().SavedFFT[0].reset();
  for (int b = 0; b < 3; ++b) r.Block({{52, 3000}, {104, 600}}, 40);
  r.P().activeBank[0] = true;  // capture a bank, then the signal changes
  r.Block({{52, 3000}, {104, 600}}, 40);
  // After the capture the tones move to 63 and 126 Hz, so the live bars and the bank 0 curve
  // differ in the picture.
  for (int b = 0; b < 3; ++b) r.Block({{63, 5000}, {126, 900}}, 40);
  TFFTPlot32& sv = *r.panel().spectrumView();
  sv.RenderNow();
  EXPECT_GT(PlacedBars(sv), 20);
  EXPECT_TRUE(sv.Model.PlotBanks[0].pbVisible);
  EXPECT_EQ(sv.Model.Mode, pmSPL);
  // The loudest bar is next to 63 Hz (bins are 2.93 Hz apart) and it is red.
  const TLevel& top = sv.Model.Levels[size_t(sv.Model.IndexOfMax)];
  EXPECT_NEAR(top.FMin, 63, 3.0);
  EXPECT_TRUE(sv.Model.BarFill(sv.Model.IndexOfMax).solid);
  Shot(*r.page, "page_spl.png");
}

TEST(PanelPlots, RtaPageThirdAndTwentyFourthOctaveWithBank) {
  // Each octave setting gets a fresh PageRun, so nothing carries over from the 1/3 run into the
  // 1/24 run.
  for (const char* octave : {"1/3", "1/24"}) {
    PageRun r(pmRTA, 16384, 48000);
    TChannelState& P = r.P();
    // As the user sets them; the state below is what the run reads.
    TElementPanel* sp = r.panel().SpectrumPanel;
    sp->chkLogScale->setChecked(true);
    sp->chkAutoSpectrum->setChecked(false);
    sp->cbbOctave->setCurrentIndex(sp->cbbOctave->findText(QString::fromLatin1(octave)));
    P.chkLogScale = true;
    P.cbbOctave = QString::fromLatin1(octave);
    P.chkAutoSpectrum = false;
    P.vAmpMin = 40;
    P.vAmpMax = 140;
    const auto tones = {std::pair{50.0, 200.0}, std::pair{400.0, 300.0}, std::pair{1250.0, 500.0},
                        std::pair{6300.0, 150.0}};
    for (int b = 0; b < 2; ++b) r.Block(tones, 60);
    // Bank 2 is active for one block of different tones. The original tones then return, so bank 2
    // keeps a curve that differs from the live bars.
    P.activeBank[2] = true;
    r.Block({{80.0, 400.0}, {2000.0, 250.0}}, 30);
    for (int b = 0; b < 2; ++b) r.Block(tones, 60);
    TFFTPlot32& sv = *r.panel().spectrumView();
    sv.RenderNow();
    SCOPED_TRACE(octave);
    EXPECT_TRUE(sv.Model.BandMode());
    // mid(2) cuts "1/3" to "3" and "1/24" to "24", so OctaveFraction must be 3 or 24.
    EXPECT_EQ(sv.Model.OctaveFraction, QString::fromLatin1(octave).mid(2).toInt());
    EXPECT_TRUE(sv.Model.PlotBanks[2].pbVisible);
    std::vector<TAxisLabel> labels;
    const QFontMetrics fm(sv.font());
    // The labels are laid out with a width callback taken from the view's own font metrics.
    sv.Model.XLabels(labels, [&](const QString& s) { return fm.horizontalAdvance(s); });
    QStringList texts;
    for (const TAxisLabel& l : labels) texts << l.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("1K"))) << texts.join(' ').toStdString();
    // removeDuplicates returns how many entries it removed, so zero means no band label appears
    // twice.
    EXPECT_EQ(texts.removeDuplicates(), 0);
    Shot(*r.page, std::string_view(octave) == "1/3" ? "page_rta_third.png" : "page_rta_24th.png");
  }
}

TEST(PanelPlots, LevelHistoryInTheWaveView) {
  // The history gains one point per 4096-sample block, so its rate is 48000 / 4096 ≈ 11.72 points
  // per second.
  PageRun r(pmSPL, 4096, 48000);
  // Index 1 of the wave box, together with waveChoice 1 passed to Block, selects the level history
  // instead of the raw wave.
  r.panel().WavePanel->cbbWaveView->setCurrentIndex(1);
  // Frequencies cycle through 40 to 46 Hz while the amplitude rises by 60 each block, so the 60
  // history points are not all equal.
  for (int b = 0; b < 60; ++b) r.Block({{40.0 + b % 7, 1000.0 + 60 * b}}, 30, 1);
  TWaveWindow32& wv = *r.panel().waveView();
  EXPECT_EQ(wv.Data.DataType(), dtInTime);
  EXPECT_EQ(wv.Data.Size(), 60);
  EXPECT_NEAR(wv.Data.SamplingRate(), 48000.0 / 4096, 1e-9);
  EXPECT_EQ(wv.accessibleDescription(), QStringLiteral("THD=0.000%"));
  Shot(*r.page, "page_spl_intime.png");
}

TEST(PanelPlots, PageLinkShowsWavesLampsAndEndsThem) {
  testing_support::TempStation station;
  TMeasurePage page(pmSPL, pmSPL, dmORMA_U1, pages::SensorCounts{}, nullptr, 0);
  TMeasureEngine engine;
  engine.page = &page.state;
  // The link is driven directly with a hand-built wave block, without any analysis.
  TMeasurePageLink link(&page, engine);
  TWaveWindow32& w = *page.ChannelPanel[0]->waveView();
  std::vector<float> samples(1024);
  for (int i = 0; i < 1024; ++i) samples[size_t(i)] = float(100 * std::sin(i / 10.0));
  const float* chans[1] = {samples.data()};
  // A THD of 2.5 on engine channel 0 shows with three decimals, as "THD=2.500%", after the next
  // ShowWaves.
  engine.ch[0].ThdValue = 2.5;
  TWaveBlock block;
  block.channels = chans;
  block.channelCount = 1;
  block.blockSize = 1024;
  block.sampleRate = 48000;
  // Must run before any show call. The scoreboard timer starts white and turns yellow with the
  // first block.
  link.PrepareModeStart();
  TTablo& board = *page.ChannelPanel[0]->tablo;
  EXPECT_EQ(board.TimerColor(), boardtext::clWhite);
  link.ShowWaves(block);
  EXPECT_EQ(w.Data.Size(), 1024);
  EXPECT_EQ(w.Data.LayerData(0)[10], samples[10]);
  EXPECT_EQ(w.THDText(), QStringLiteral("THD=2.500%"));
  // Blocks paint the timer yellow; the seconds ticking on keep that colour.
  EXPECT_EQ(board.TimerColor(), boardtext::clYellow);
  link.ShowMeasureTime(3, 3);
  EXPECT_EQ(board.TimerColor(), boardtext::clYellow);
  w.Plot.SPLLedEnabled = true;
  link.ShowLamps(1 << 8, 0);  // channel 1: invalid frame
  EXPECT_EQ(w.Plot.SPLLed, lcRed);
  link.ShowLamps(0, 1 | 1 << 4);  // hybrid item of panel 1: degraded
  EXPECT_EQ(w.Plot.PWRLed, lcYellow);
  // With waveView set to 1 and a three-point history, the next ShowWaves plots the history instead
  // of the 1024 samples.
  page.state.channel(0).waveView = 1;
  page.state.channel(0).levelInTime = {120, 121, 122};
  link.ShowWaves(block);
  EXPECT_EQ(w.Data.DataType(), dtInTime);
  EXPECT_EQ(w.Data.Size(), 3);
  // Lets pending timers and events run before FinishRun, which is expected to turn both lamps
  // white.
  QTest::qWait(60);
  link.FinishRun();
  EXPECT_EQ(w.Plot.SPLLed, lcWhite);
  EXPECT_EQ(w.Plot.PWRLed, lcWhite);
}

TEST(PanelPlots, TamselHybridPowerPairingShowsThePowerLamp) {
  testing_support::TempStation station;
  // Each row gives the device mode, the hybrid mode, and whether the data and power lamps are
  // enabled after PrepareModeStart. Of these rows only the first enables the power lamp.
  struct Case {
    TDevMode dev;
    THybridMode hybrid;
    bool data, power;
  } cases[] = {
      {dmTAMSEL, hmSPL_PWR, true, true},
      {dmTAMSEL, hmSPL_SQL, true, false},
      {dmTAMSEL, hmNONE, true, false},
      {dmORMA_U1, hmNONE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.hybrid));
    TMeasurePage page(pmSPL, pmSPL, c.dev, pages::SensorCounts{}, nullptr, 0);
    TMeasureEngine engine;
    engine.page = &page.state;
    page.state.HybridMode = c.hybrid;
    page.state.HybridChannels = 1;
    TMeasurePageLink link(&page, engine);
    link.PrepareModeStart();
    const TWaveWindow32& w = *page.ChannelPanel[0]->waveView();
    EXPECT_EQ(w.Plot.SPLLedEnabled, c.data);
    EXPECT_EQ(w.Plot.PWRLedEnabled, c.power);
    // StateText names the power lamp exactly in the rows where that lamp is enabled.
    EXPECT_EQ(w.StateText().contains(QStringLiteral("power lamp white")), c.power);
  }
}
