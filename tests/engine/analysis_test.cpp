// The per-block analysis: the SPL of a block, peak hold, the frequency
// detector, THD, octave mode, banks and the plot feed.

#include "enginefixture.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using enginetest::Bench;

namespace {

double splOf(int n, int sr, double f, double amplitude) {
  Bench b(pmSPL, n, sr);
  b.P().mFreqMax = b.P().vFreqMax = 200;
  b.Tone(0, f, amplitude);
  b.Block();
  return b.P().liveMaxP;
}

TEST(SplOfBlock, SineOfAmplitudeThousandAtFiftyHertz) {
  // The station's reference case: 1 Hz bins, Hamming window, reference 0.
  EXPECT_DOUBLE_EQ(splOf(512, 512, 50, 1000), 104.15);
  EXPECT_DOUBLE_EQ(splOf(512, 512, 50, 10000), 124.15);
}

TEST(SplOfBlock, BlocksOf256And16384PointsAreDoubled) {
  // The magnitudes grow with the block length; the two short blocks of the
  // AVG and RTA modes are doubled so the same tone reads the same level.
  struct Case {
    int nSmall, nLarge, sr;
    double f;
  } cases[] = {{256, 512, 512, 50}, {16384, 32768, 32768, 100}};
  for (const Case& c : cases) {
    const double small = splOf(c.nSmall, c.sr, c.f, 2000);
    const double large = splOf(c.nLarge, c.sr, c.f, 2000);
    EXPECT_NEAR(small, large, 0.03) << c.nSmall;
  }
  // A size that is not doubled reads 6.02 dB less than its double.
  EXPECT_NEAR(splOf(1024, 2048, 50, 2000), splOf(2048, 2048, 50, 2000) - 6.02, 0.03);
}

TEST(SplOfBlock, LouderBinAboveTheBoundOnlyTriggersTheFrequencyDetector) {
  for (bool detector : {false, true}) {
    Bench b(pmSPL, 512, 512);
    b.P().mFreqMax = b.P().vFreqMax = 200;
    b.P().cpFreqBound = 80;
    b.page.s_chkFreqDetector = detector;
    b.Tone(0, 50, 1000);
    b.Tone(0, 100, 3000, true);
    b.Block();
    EXPECT_EQ(b.P().rmaxF, 50.0);
    EXPECT_NEAR(b.P().liveMaxP, 104.15, 0.05);  // the 50 Hz tone, not the louder 100 Hz one
    if (detector) {
      EXPECT_EQ(b.P().FreqOut, 1);
      EXPECT_EQ(b.P().FreqOutValue, 100.0);
      EXPECT_GT(b.P().DBOutValue, b.P().rmaxP);
    } else {
      EXPECT_EQ(b.P().FreqOut, 0);
    }
  }
}

TEST(SplOfBlock, PeakHoldKeepsTheHighestShownLevel) {
  Bench hold(pmSPL, 512, 512);
  hold.page.vPeakHold = true;
  Bench live(pmSPL, 512, 512);
  live.engine.MinimalLevelSetting = 105;
  const double amplitudes[] = {3000, 1000, 2000, 10000, 500};
  double highest = 0;
  for (double a : amplitudes) {
    hold.Tone(0, 60, a);
    hold.Block();
    live.Tone(0, 60, a);
    live.Block();
    highest = std::max(highest, live.P().liveMaxP);
    EXPECT_DOUBLE_EQ(hold.P().rmaxPToShow, highest) << a;
    EXPECT_EQ(hold.P().rmaxF, 60.0);
    // Without hold: the block's level, or 0 at or below the minimal level.
    const double expected = live.P().liveMaxP > 105 ? live.P().liveMaxP : 0.0;
    EXPECT_DOUBLE_EQ(live.P().rmaxPToShow, expected) << a;
  }
}

TEST(SplOfBlock, MagnumAndCalibrationCorrectionsAddAtThePeakBin) {
  Bench b(pmSPL, 512, 512);
  b.P().vReferenceValue = 10;
  b.P().accumFFTPairs[50].Correction = -0.2;
  b.engine.MagnumEnabled = true;
  b.engine.MagnumCorrection[40] = 0.21f;  // 50 Hz
  b.Tone(0, 50, 1000);
  b.Block();
  EXPECT_NEAR(b.P().liveMaxP, 104.15 + 10 - 0.2 + 0.21, 0.011);
}

TEST(Thd, SilenceAndABlockWithoutFundamentalGiveZero) {
  Bench silent(pmRTA, 16384, 44100);
  silent.Block();
  EXPECT_EQ(silent.A().ThdValue, 0.0);
  EXPECT_EQ(silent.A().ThdFundamentalLevel, 0.0);

  Bench outOfRange(pmSPL, 512, 512);
  outOfRange.P().mFreqMin = 400;  // above the last bin (255 Hz)
  outOfRange.Tone(0, 50, 1000);
  outOfRange.Block();
  EXPECT_EQ(outOfRange.A().ThdValue, 0.0);
}

TEST(Thd, SecondHarmonicAtMinusTwentyDecibelsReadsAboutTenPercentAndPeakHoldKeepsTheMaximum) {
  Bench b(pmRTA, 16384, 44100);
  b.page.vPeakHold = true;
  const double f0 = 372 * 44100.0 / 16384;  // on a bin, and so is its harmonic
  b.Tone(0, f0, 10000);
  b.Tone(0, 2 * f0, 1000, true);
  b.Block();
  const double distorted = b.A().ThdValue;
  EXPECT_GT(distorted, 8.0);
  EXPECT_LT(distorted, 12.0);
  EXPECT_NEAR(b.A().ThdFundamentalFreq, f0, 1e-9);
  b.Tone(0, f0, 10000);
  b.Block();
  EXPECT_EQ(b.A().ThdValue, distorted);
  // The THD display makes it the master level of the first two channels.
  b.page.cbbPeakFreqOrPoints = 2;
  b.page.vPeakHold = false;
  b.Block();
  EXPECT_LT(b.A().ThdValue, 1.0);
  EXPECT_EQ(b.P().masterPeakLevel, b.A().ThdValue);
  EXPECT_EQ(b.P().masterPeakLevelSuffix, QStringLiteral("%"));
}

TEST(OctaveMode, BandsOfTheRangeIncludingASingleBand) {
  struct Case {
    int minF, maxF;
    int bands;  // expected count in the 1/1 octave
  } cases[] = {{10, 22000, 11}, {900, 1100, 1}, {1100, 1300, 0}};
  for (const Case& c : cases) {
    Bench b(pmRTA, 16384, 44100);
    b.P().chkLogScale = true;
    b.P().cbbOctave = QStringLiteral("1/1");
    b.page.cbbPFoPminFreq = c.minF;
    b.page.cbbPFoPmaxFreq = c.maxF;
    b.P().vFreqMin = c.minF;
    b.P().vFreqMax = c.maxF;
    b.Tone(0, 1000, 5000);
    b.Block();
    ASSERT_EQ(int(b.A().ChannelOctaveBands.size()), c.bands) << c.minF;
    if (c.bands == 0) {
      EXPECT_EQ(b.P().liveMaxP, 0.0);  // the call ended after its reset
      continue;
    }
    EXPECT_EQ(b.P().rmaxF, 1000.0);
    const auto& pts = b.P().spectrumPlot.points;
    ASSERT_EQ(int(pts.size()), c.bands);
    // The last band's bar reaches one octave up.
    EXPECT_NEAR(pts.back().nextFreq, pts.back().freq * 2, 1e-3);
  }
}

TEST(OctaveMode, SoundQualityAverageOfCorrectedBands) {
  Bench b(pmSQL_LGAMES, 16384, 44100);
  b.P().chkLogScale = true;
  b.P().cbbOctave = QStringLiteral("1/1");
  b.P().mFreqMin = 100;
  b.P().mFreqMax = 1000;
  b.P().vReferenceValue = -30;
  b.page.frmOctaveCorrectionsSQL.factors = {1, 1, 1, 1, 1, 1.1, 0.9, 1.2, 1, 1, 1, 1};
  b.Tone(0, 500, 3000);
  b.Block();
  const auto& bands = b.A().ChannelOctaveBands;
  ASSERT_EQ(bands.size(), 4u);  // 125, 250, 500, 1000
  double sum = 0;
  for (const auto& band : bands) {
    EXPECT_FLOAT_EQ(band.oiSQLOctaveCorrection, float(b.page.frmOctaveCorrectionsSQL.GetCorrection(band.oiFreq)));
    sum = rnd2((-30 + band.oiAmpPeak) * band.oiSQLOctaveCorrection + sum);
  }
  EXPECT_DOUBLE_EQ(b.P().chdbAverage, rnd2(sum / 4));
  EXPECT_FLOAT_EQ(bands[2].oiSQLOctaveCorrection, 0.9f);
}

TEST(PlotFeed, SpectrumPointsThinnedToThePanelWidthInRta) {
  Bench b(pmRTA, 16384, 44100);
  b.P().spectrumWidthPx = 100;
  b.P().vFreqMin = 10;
  b.P().vFreqMax = 5000;
  b.Tone(0, 1000, 5000);
  b.Block();
  const auto& pts = b.P().spectrumPlot.points;
  EXPECT_GE(pts.size(), 90u);
  EXPECT_LE(pts.size(), 100u);  // at most one point per pixel column
  // The loudest point survives the thinning.
  const auto loudest = std::max_element(pts.begin(), pts.end(), [](auto& x, auto& y) { return x.level < y.level; });
  EXPECT_NEAR(loudest->freq, 1000, 3);
  EXPECT_EQ(b.P().spectrumPlot.levelMax, b.P().rmaxP + 10);

  b.P().spectrumWidthPx = 0;  // full resolution: one point per bin of the display range
  b.Block();
  const double B = 44100.0 / 16384;
  EXPECT_NEAR(double(b.P().spectrumPlot.points.size()), (5000 - 10) / B, 2);
}

TEST(Banks, CaptureCopiesHeldLevelsPeaksAndBands) {
  Bench b(pmSPL, 512, 512);
  b.page.vPeakHold = true;
  b.Tone(0, 70, 3000);
  b.Block();
  b.P().activeBank[2] = true;
  b.Block();
  ASSERT_TRUE(b.P().SavedFFT[2]);
  EXPECT_FALSE(b.P().activeBank[2]);
  EXPECT_FALSE(b.P().SavedFFT[0]);
  const TBank& bank = *b.P().SavedFFT[2];
  ASSERT_EQ(bank.bArray.size(), 256u);
  EXPECT_EQ(bank.bArray[70], b.A().HeldLevelSpectrum[70]);
  ASSERT_EQ(bank.FSPLPeakArray.size(), 256u);
  EXPECT_FLOAT_EQ(bank.FSPLPeakArray[70], float(b.P().accumFFTPairs[70].SPLPeak));
  EXPECT_EQ(bank.bOctaves[1].size(), b.A().OctaveSpectra[1].size());
  // The plot's bank curve of a peak-hold SPL page is the bank's peak.
  b.Block();
  EXPECT_TRUE(b.P().spectrumPlot.bankShown[2]);
  const auto& pts = b.P().spectrumPlot.points;
  const auto at70 = std::find_if(pts.begin(), pts.end(), [](const TSpectrumPoint& pt) { return pt.freq == 70.0f; });
  ASSERT_NE(at70, pts.end());
  EXPECT_FLOAT_EQ(at70->bank[2], bank.FSPLPeakArray[70]);
}

class FixedScore : public TModeRules {
 public:
  double ScoreRtaPoints(TMeasureEngine& engine, TChannelState&) override {
    points = int(engine.PointsList.size());
    return 77;
  }
  void SubsonicSuicideStep(TMeasureEngine&, TChannelState& panel, int p) override {
    if (panel.SubSonicSuicideFreqIndex < 0) panel.SubSonicSuicideFreqIndex = p;
  }
  int points = 0;
};

TEST(ModeRules, RtaPointsScoreAndTheSubsonicLock) {
  FixedScore rules;
  {
    Bench b(pmRTA, 16384, 44100);
    b.engine.rules = &rules;
    b.engine.RangeList.push_back(TPointsRangeItem{8, QStringLiteral("any"), 6, 3});
    b.page.cbbPeakFreqOrPoints = 1;
    b.page.cbbPFoPminFreq = 100;
    b.page.cbbPFoPmaxFreq = 200;
    b.P().vReferenceValue = 100;
    b.Tone(0, 150, 1000);
    b.Block();
    EXPECT_EQ(rules.points, int(b.engine.PointsList.size()));
    EXPECT_NEAR(rules.points, 100 / (44100.0 / 16384), 1.5);
    EXPECT_EQ(b.P().masterPeakLevel, 77.0);
    EXPECT_EQ(b.P().masterPeakLevelSuffix, QStringLiteral(" points"));
    b.engine.MinimalLevelSetting = 200;  // the average is below the minimal level
    b.Block();
    EXPECT_EQ(b.P().masterPeakLevel, 0.0);
  }
  {
    Bench b(pmSubsonicSuicide, 256, 512);
    b.engine.rules = &rules;
    b.Tone(0, 36, 3000);
    b.Block();
    EXPECT_EQ(b.P().SubSonicSuicideFreqIndex, 18);  // 2 Hz bins
    b.Tone(0, 36, 100);
    b.Tone(0, 60, 3000, true);  // the loudest bin moves
    b.Block();
    EXPECT_EQ(b.P().rIndexOfMaxAbsolute, 18);
    EXPECT_LT(b.P().liveMaxP, 85);  // measured at the locked 36 Hz, not at 60 Hz
  }
}

TEST(Wind, RmsAndSpanOfTheRawBlock) {
  Bench b(pmWind, 512, 512);
  b.Tone(0, 10, 1000);
  b.Block();
  EXPECT_NEAR(b.A().WindRms, 1000 / std::sqrt(2.0), 1.0);
  EXPECT_NEAR(b.A().WindSpan, 2000, 1.0);
}

}  // namespace
