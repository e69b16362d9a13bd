// The block loop's whole-spectrum arithmetic against the per-bin forms it
// replaces: the same numbers, bin for bin.

#include "engine/bandanalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct Rng {
  uint64_t s = 7;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(s >> 11) / double(1ULL << 53);
  }
};

TEST(LevelsAndPowers, MatchTheLibmLevelAndTheSquare) {
  Rng rng;
  std::vector<float> mag;
  // Magnitudes over the whole range a transform gives (and beyond), powers
  // of two and their neighbours (where the series changes its reduction),
  // zero, denormals, and lengths that leave a tail after the vector part.
  for (int i = 0; i < 20000; ++i) mag.push_back(float(std::pow(10.0, rng.next() * 24 - 8)));
  for (int e = -30; e < 40; ++e) {
    const float p = std::ldexp(1.0f, e);
    mag.insert(mag.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, 1e30f), p * float(M_SQRT2),
                           std::nextafter(p * float(M_SQRT2), 0.0f)});
  }
  mag.insert(mag.end(), {0.0f, -0.0f, 1e-40f, std::numeric_limits<float>::denorm_min(), 1.0f, 3.0f});
  mag.push_back(std::numeric_limits<float>::infinity());
  mag.push_back(std::numeric_limits<float>::quiet_NaN());
  mag.push_back(5.0f);

  const int n = int(mag.size());
  std::vector<float> level(static_cast<size_t>(n));
  std::vector<double> power(static_cast<size_t>(n));
  LevelsAndPowers(mag.data(), n, level.data(), power.data());
  int neighbours = 0;
  for (int i = 0; i < n; ++i) {
    const float m = mag[size_t(i)];
    const float expected = m > 0 ? float(20.0 * std::log10(double(m))) : 0.0f;
    const double expectedPower = m > 0 ? double(m) * double(m) : 1.0;
    if (std::isinf(expected)) {
      EXPECT_EQ(level[size_t(i)], expected);
    } else if (level[size_t(i)] != expected) {
      // Only ever the neighbouring single, and rarely.
      ASSERT_EQ(level[size_t(i)], std::nextafter(expected, level[size_t(i)])) << "magnitude " << m;
      ++neighbours;
    }
    ASSERT_EQ(power[size_t(i)], expectedPower) << "magnitude " << m;
  }
  EXPECT_LT(neighbours, n / 1000 + 1);
}

// A frequency table like a calibration's: bins of a block, some bins
// shifted and repeated (corrections do not move frequencies, but a table
// read from a file may be coarse).
TFFTPairs table(int sampleRate, int blockSize, bool coarse) {
  TFFTPairs pairs(size_t(blockSize / 2));
  FillBinFrequencies(pairs, sampleRate, blockSize);
  if (coarse)
    for (auto& p : pairs) p.Freq = std::round(p.Freq);
  return pairs;
}

TEST(BandRanges, GiveTheSameBandsAsTheWalkOverTheTable) {
  Rng rng;
  struct Case {
    int rate, block;
    bool coarse;
    double silentBelow;  // Hz: bins below carry no power (empty bass bands)
  } cases[] = {{44100, 16384, false, 0}, {48000, 16384, true, 0}, {512, 512, false, 0},
               {44100, 256, false, 0},   {44100, 16384, false, 40}, {8000, 4096, true, 25}};
  for (const Case& c : cases) {
    const TFFTPairs pairs = table(c.rate, c.block, c.coarse);
    const int count = c.block / 2;
    std::vector<double> powers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      powers[size_t(i)] = pairs[size_t(i)].Freq < c.silentBelow ? 0.0 : std::pow(10.0, rng.next() * 12 - 2);
    for (int fraction : OctaveFractions) {
      for (const auto& [fMin, fMax] : std::vector<std::pair<double, double>>{{10, 22000}, {40, 500}, {10, 120}}) {
        TOctaveArray walked, ranged;
        TBandBinList ranges;
        OctaveBandsFromPowers(powers.data(), pairs, fMax, fMin, fraction, count, walked);
        BandBinRanges(pairs, fMax, fMin, fraction, count, ranges);
        OctaveBandsFromRanges(powers.data(), ranges, ranged);
        ASSERT_EQ(walked.size(), ranged.size()) << c.rate << "/" << c.block << " 1/" << fraction;
        for (size_t b = 0; b < walked.size(); ++b) {
          ASSERT_EQ(walked[b].oiFreq, ranged[b].oiFreq);
          ASSERT_EQ(walked[b].oiAmpOrig, ranged[b].oiAmpOrig);
        }
      }
    }
  }
}

TEST(AverageColumns, FollowTheRingOfEveryBin) {
  // The averaging depth changes during a run (the user's choice), through
  // the inline ring's size and back.
  const int counts[] = {1, 1, 4, 4, 4, 4, 4, 2, 2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 3, 1, 12, 12, 5, 5, 5};
  const int length = 37;
  Rng rng;
  TAverageColumns columns(length);
  std::vector<TAverageValueI> rings(length);
  std::vector<float> values(length), means(length);
  for (int count : counts) {
    for (int i = 0; i < length; ++i) values[size_t(i)] = float(rng.next() * 200 - 100);
    columns.SetCount(count);
    columns.AddAndMean(values.data(), means.data());
    for (int i = 0; i < length; ++i) {
      rings[size_t(i)].SetCount(count);
      rings[size_t(i)].Add(values[size_t(i)]);
      ASSERT_EQ(means[size_t(i)], rings[size_t(i)].Value()) << "count " << count << " bin " << i;
    }
  }
  // In place.
  for (int i = 0; i < length; ++i) values[size_t(i)] = float(i);
  columns.AddAndMean(values.data(), values.data());
  for (int i = 0; i < length; ++i) {
    rings[size_t(i)].Add(float(i));
    ASSERT_EQ(values[size_t(i)], rings[size_t(i)].Value()) << "in place, bin " << i;
  }
}

}  // namespace

namespace {
// A frequency table comes zeroed from calloc; entries made or regrown later
// are value-initialised as before, copies are whole.
TEST(FrequencyTable, EntriesStartAtZeroAndRegrowAtZero) {
  TFFTPairs pairs = MakeFFTPairs();
  ASSERT_EQ(int(pairs.size()), kFFTPairsCount);
  for (const TFFTPair& p : pairs)
    ASSERT_TRUE(p.Freq == 0 && p.Correction == 0 && p.logDB == 0 && p.SPLPeak == 0 && p.dB == 0 && p.dBorig == 0);
  for (auto& p : pairs) p = TFFTPair{1, 2, 3, 4, 5, 6};
  pairs.resize(10);
  pairs.resize(20);
  EXPECT_EQ(pairs[9].dBorig, 6);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(pairs[size_t(i)].SPLPeak, 0) << i;
  pairs.emplace_back();
  EXPECT_EQ(pairs.back().Freq, 0);
  const TFFTPairs copy = pairs;
  EXPECT_EQ(copy[0].Correction, 2);
  EXPECT_EQ(copy.size(), pairs.size());
}
}  // namespace
