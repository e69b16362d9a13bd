// Building blocks of the analysis: rounding, bands, weighting, windows,
// running averages.

#include "engine/bandanalysis.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Rnd2, RoundsToTwoDecimalsWithTiesToEven) {
  struct Case {
    double in, out;
  } cases[] = {
      {104.157, 104.16}, {104.154, 104.15}, {-3.456, -3.46}, {0.125, 0.12},  // 12.5 -> 12
      {0.375, 0.38},                                                          // 37.5 -> 38
      {2.5e-3, 0.0},                                                          // 0.25 -> 0
      {1.0, 1.0},        {-0.125, -0.12},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(rnd2(c.in), c.out) << c.in;
}

TEST(ClearPairs, SetsHeldLevelsAndOptionallyPeaks) {
  TFFTPairs pairs(4);
  for (auto& p : pairs) p = TFFTPair{100, 1.5, 7, 120, 90, 80};
  ClearPairs(pairs, false);
  EXPECT_EQ(pairs[2].dB, -199.0);
  EXPECT_EQ(pairs[2].logDB, 0.0);
  EXPECT_EQ(pairs[2].SPLPeak, 120.0);
  EXPECT_EQ(pairs[2].Freq, 100.0);
  EXPECT_EQ(pairs[2].Correction, 1.5);
  EXPECT_EQ(pairs[2].dBorig, 80.0);
  ClearPairs(pairs, true);
  EXPECT_EQ(pairs[3].SPLPeak, -199.0);
}

// Levels of a block with one loud bin at `f` over a floor.
std::vector<float> lineSpectrum(const TFFTPairs& pairs, int n, double f, float loud, float floor) {
  std::vector<float> levels(static_cast<size_t>(n), floor);
  int best = 0;
  for (int i = 0; i < n; ++i)
    if (std::abs(pairs[size_t(i)].Freq - f) < std::abs(pairs[size_t(best)].Freq - f)) best = i;
  levels[size_t(best)] = loud;
  return levels;
}

TEST(OctaveBands, OneKilohertzToneLandsInTheBandCentredOnOneKilohertzInEveryFraction) {
  TFFTPairs pairs = MakeFFTPairs();
  FillBinFrequencies(pairs, 44100, 16384);
  const int L = 8192;
  const auto levels = lineSpectrum(pairs, L, 1000, 100, 0);
  for (int fraction : OctaveFractions) {
    TOctaveArray bands;
    OctaveBands(levels.data(), pairs, 22000, 10, fraction, L, bands);
    ASSERT_FALSE(bands.empty());
    const auto loudest = std::max_element(bands.begin(), bands.end(),
                                          [](const TOctaveItem& a, const TOctaveItem& b) { return a.oiAmpOrig < b.oiAmpOrig; });
    EXPECT_NEAR(loudest->oiFreq, 1000.0, 1e-3) << "fraction " << fraction;
    // Band centres are 1000 * 2^(m/c) (c = 1 for the whole octave).
    const double c = fraction == 2 ? 1 : fraction;
    for (const TOctaveItem& b : bands) {
      const double m = c * std::log2(b.oiFreq / 1000.0);
      EXPECT_NEAR(m, std::round(m), 1e-4) << b.oiFreq;
    }
  }
}

TEST(OctaveBands, WholeOctaveSeriesAndBandSumOfPowers) {
  TFFTPairs pairs = MakeFFTPairs();
  FillBinFrequencies(pairs, 44100, 16384);
  std::vector<float> levels(8192, 10.0f);  // every bin 10 dB
  TOctaveArray bands;
  OctaveBands(levels.data(), pairs, 22000, 10, 2, 8192, bands);
  std::vector<double> centres;
  for (const auto& b : bands) centres.push_back(b.oiFreq);
  const std::vector<double> expected = {7.8125, 15.625, 31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 32000};
  // 7.8125 Hz has no bin between 5.5 and 11 Hz except bin 3 (8.07 Hz), so it stays.
  EXPECT_EQ(centres, std::vector<double>(expected.begin(), expected.end() - 1));
  // The 1 kHz band holds the bins in [707.1, 1414.2) Hz: its level is
  // 10 + 10 log10(count).
  int count = 0;
  for (int i = 0; i < 8192; ++i)
    if (pairs[size_t(i)].Freq >= 1000 / std::sqrt(2.0) && pairs[size_t(i)].Freq < 1000 * std::sqrt(2.0)) ++count;
  EXPECT_NEAR(bands[7].oiAmpOrig, 10 + 10 * std::log10(count), 1e-4);
}

TEST(OctaveBands, EmptyBassBandsRestartTheList) {
  // 1 Hz bins: the 1/24 bands around 3 Hz hold no bin; the list begins
  // after the last empty band below 100 Hz.
  TFFTPairs pairs = MakeFFTPairs();
  FillBinFrequencies(pairs, 512, 512);
  std::vector<float> levels(256, 50.0f);
  TOctaveArray bands;
  OctaveBands(levels.data(), pairs, 22000, 10, 24, 256, bands);
  ASSERT_FALSE(bands.empty());
  // Every band up to 100 Hz from the first one on holds a bin, and the band
  // before the first one does not.
  const double half = std::pow(2.0, 1.0 / 48);
  auto binsIn = [&](double centre) {
    int n = 0;
    for (int i = 0; i < 256; ++i)
      if (pairs[size_t(i)].Freq >= centre / half && pairs[size_t(i)].Freq < centre * half) ++n;
    return n;
  };
  EXPECT_EQ(binsIn(bands[0].oiFreq / std::pow(2.0, 1.0 / 24)), 0);
  for (const auto& b : bands) {
    if (b.oiFreq < 100) {
      EXPECT_GT(binsIn(b.oiFreq), 0) << b.oiFreq;
    }
  }
}

TEST(Weighting, TableIsSizedByItsEntriesAndGainsFollowTheCurves) {
  TWeightingTable table;
  CheckWeightingKoef(table, 16384, 44100);
  const double step = 44100.0 / 16384;
  ASSERT_FALSE(table.empty());
  EXPECT_LT(table.back().wFreq, 22000.0);
  EXPECT_GE(table.back().wFreq + step, 22000.0);
  EXPECT_NEAR(table.front().wFreq, step, 1e-4);
  EXPECT_EQ(int(table.size()), int(std::ceil(22000 / step)) - 1);
  // A filled table is kept.
  const size_t size = table.size();
  CheckWeightingKoef(table, 512, 512);
  EXPECT_EQ(table.size(), size);
  // Known points of the curves: A is 0 dB at 1 kHz (within its +2.0 offset
  // rounding), C is about -3 dB at 31.5 Hz.
  const RWeighting at1k = WeightingAtFrequency(1000);
  EXPECT_NEAR(at1k.wA, 0.0, 0.01);
  EXPECT_NEAR(at1k.wC, 0.0, 0.01);
  EXPECT_NEAR(WeightingAtFrequency(31.5).wC, -3.0, 0.05);
  EXPECT_NEAR(WeightingAtFrequency(100).wA, -19.1, 0.05);
}

TEST(Weighting, WeightAtTakesTheEntryAtOrBelowTheFrequency) {
  TWeightingTable table;
  CheckWeightingKoef(table, 512, 512);  // entries at 1, 2, ... 21999 Hz
  const double bin = 1.0;
  struct Case {
    int kind;
    double f;
    double expected;
  } cases[] = {
      {1, 100.0, table[99].wA},   {1, 100.7, table[99].wA},  {2, 50.2, table[49].wB},
      {3, 1000.0, table[999].wC}, {4, 21999.5, table.back().wD},
      {1, 0.3, table[0].wA},      // below the first entry: the first entry's gain
      {1, 30000, table.back().wA},  // past the table: the last entry
      {0, 100.0, 0.0},            // none
      {5, 100.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(WeightAt(table, bin, c.kind, c.f), c.expected) << c.kind << " " << c.f;
  EXPECT_EQ(WeightAt(TWeightingTable{}, bin, 1, 100), 0.0);
}

TEST(Windows, FunctionsAndTheWindowTable) {
  const int n = 9;
  EXPECT_NEAR(HammingFunc(0, n), 0.08, 1e-12);
  EXPECT_NEAR(HammingFunc(4, n), 1.0, 1e-12);
  EXPECT_NEAR(FlatTopFunc(4, n), 1 + 1.93 + 1.29 + 0.388 + 0.032, 1e-12);
  EXPECT_NEAR(BartlettFunc(4, n), 0.42 + 0.5 + 0.08, 1e-12);
  EXPECT_NEAR(HannFunc(0, n), 1.0, 1e-12);
  EXPECT_NEAR(BlackmanFunc(0, n), 1.0, 1e-12);

  TWindowTable hamming(wiHamming, n);
  std::vector<float> buf(static_cast<size_t>(n), 2.0f);
  hamming.Apply(buf.data());
  EXPECT_NEAR(buf[0], 0.16, 1e-6);
  EXPECT_NEAR(buf[4], 2.0, 1e-6);
  std::vector<float> copy(static_cast<size_t>(n));
  TWindowTable().ApplyTo(buf.data(), copy.data(), n);
  EXPECT_EQ(copy, buf);

  // A window that cannot be computed (one sample) logs under its name and
  // leaves the samples as they are.
  testing_support::LogCapture log;
  EXPECT_EQ(WindowValue(wiHamming, 0, 1), 1.0);
  EXPECT_TRUE(log.contains(QStringLiteral("HammingFunc")));
  EXPECT_TRUE(log.contains(QStringLiteral("k=0, N=1")));
  TWindowTable broken(wiHamming, 1);
  float one = 5.0f;
  broken.Apply(&one);
  EXPECT_EQ(one, 5.0f);
  EXPECT_TRUE(log.contains(QStringLiteral("ApplyWindow except: ")));
}

TEST(Averages, RingOfTheLastCountValues) {
  TAverageValueI av;
  EXPECT_EQ(av.Value(), 0.0f);
  av.SetCount(3);
  for (float v : {1.0f, 2.0f, 3.0f}) av.Add(v);
  EXPECT_FLOAT_EQ(av.Value(), 2.0f);
  av.Add(10.0f);  // replaces 1
  EXPECT_FLOAT_EQ(av.Value(), 5.0f);
  // A shorter count cuts the ring to its first values: {10, 2}.
  av.SetCount(2);
  EXPECT_FLOAT_EQ(av.Value(), 6.0f);
  av.Add(4.0f);  // position 1 -> 2: {10, 4}
  EXPECT_FLOAT_EQ(av.Value(), 7.0f);
  av.Add(6.0f);  // wraps to 1: {6, 4}
  EXPECT_FLOAT_EQ(av.Value(), 5.0f);
  // A longer count grows the window from the next values on.
  av.SetCount(4);
  av.Add(8.0f);  // position 2: {6, 8}
  EXPECT_FLOAT_EQ(av.Value(), 7.0f);
  av.Add(1.0f);  // position 3: {6, 8, 1}
  EXPECT_FLOAT_EQ(av.Value(), 5.0f);

  TAverageContainer box(2);
  box[1].Add(7);
  box[5].Add(3);  // out of range: the first item
  EXPECT_FLOAT_EQ(box[0].Value(), 3.0f);
  EXPECT_FLOAT_EQ(box[1].Value(), 7.0f);
  EXPECT_FLOAT_EQ(box[-1].Value(), 3.0f);
}

TEST(Magnum, CorrectionOnlyForWholeFrequenciesTenToOneHundredTwenty) {
  TMagnumTable t{};
  for (int i = 0; i < 111; ++i) t[size_t(i)] = float(i) / 100;
  EXPECT_FLOAT_EQ(MagnumCorrectionAt(true, t, 10), 0.0f);
  EXPECT_FLOAT_EQ(MagnumCorrectionAt(true, t, 120), 1.1f);
  EXPECT_EQ(MagnumCorrectionAt(true, t, 9), 0.0);
  EXPECT_EQ(MagnumCorrectionAt(true, t, 121), 0.0);
  EXPECT_EQ(MagnumCorrectionAt(false, t, 50), 0.0);
}

}  // namespace
