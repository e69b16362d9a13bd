// The block loop's whole-spectrum arithmetic against the per-bin forms it
// replaces: the same numbers, bin for bin.

#include "engine/bandanalysis.h"
#include "engine/channelanalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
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
    for (const auto& [fMin, fMax] : std::vector<std::pair<double, double>>{{10, 22000}, {40, 500}, {10, 120}}) {
      // All seven fractions summed side by side in one walk.
      std::array<TBandBinList, 7> all;
      for (size_t k = 0; k < all.size(); ++k) BandBinRanges(pairs, fMax, fMin, OctaveFractions[k], count, all[k]);
      TBandSumPlan plan;
      plan.Plan(all.data(), int(all.size()));
      plan.Sum(powers.data());
      for (size_t k = 0; k < all.size(); ++k) {
        const int fraction = OctaveFractions[k];
        TOctaveArray walked, ranged, summed;
        TBandBinList ranges;
        OctaveBandsFromPowers(powers.data(), pairs, fMax, fMin, fraction, count, walked);
        BandBinRanges(pairs, fMax, fMin, fraction, count, ranges);
        OctaveBandsFromRanges(powers.data(), ranges, ranged);
        OctaveBandsFromSums(all[k], plan.Sums(int(k)), summed);
        ASSERT_EQ(walked.size(), ranged.size()) << c.rate << "/" << c.block << " 1/" << fraction;
        ASSERT_EQ(walked.size(), summed.size()) << c.rate << "/" << c.block << " 1/" << fraction;
        for (size_t b = 0; b < walked.size(); ++b) {
          ASSERT_EQ(walked[b].oiFreq, ranged[b].oiFreq);
          ASSERT_EQ(walked[b].oiAmpOrig, ranged[b].oiAmpOrig);
          ASSERT_EQ(walked[b].oiFreq, summed[b].oiFreq);
          ASSERT_EQ(walked[b].oiAmpOrig, summed[b].oiAmpOrig) << "1/" << fraction << " band " << b;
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

namespace {
// The fundamental of THD as the rule reads, one bin after the other: among
// the bins below `bins` with fMin <= f <= fLimit, the first one of the
// highest root mean square of its (up to) three levels, none of them empty.
struct Fundamental {
  bool found = false;
  int bin = 0;
  double rms = 0;
};
Fundamental fundamentalByTheRule(const std::vector<float>& level, const TFFTPairs& pairs, int bins, double fMin,
                                 double fLimit, float empty) {
  Fundamental best;
  const int L = int(level.size());
  for (int j = 0; j < bins; ++j) {
    if (pairs[size_t(j)].Freq < fMin || pairs[size_t(j)].Freq > fLimit) continue;
    double sum = 0;
    int n = 0;
    bool hole = false;
    for (int q = j - 1; q <= j + 1; ++q) {
      if (q < 0 || q >= L) continue;
      hole = hole || level[size_t(q)] == empty;
      sum += double(level[size_t(q)]) * level[size_t(q)];
      ++n;
    }
    if (hole) continue;
    const double v = std::sqrt(sum / n);
    if (!best.found || v > best.rms) best = {true, j, v};
  }
  return best;
}

TEST(Thd, FundamentalIsTheFirstBinOfTheHighestRootMeanSquare) {
  const int n = 512, L = n / 2;
  const double ref = -20;
  const float empty = float(-2147483647.0);
  struct Case {
    const char* name;
    double fMin, fLimit;
    bool coarse;  // a table like a calibration's, with repeated frequencies
    std::function<float(int bin, Rng&)> magnitude;
  } cases[] = {
      {"noise", 10, 20000, false, [](int, Rng& r) { return float(r.next() * 1000 + 1); }},
      {"two equal peaks: the first", 10, 20000, false,
       [](int j, Rng&) { return j == 40 || j == 90 ? 5000.0f : 10.0f; }},
      {"a plateau", 0, 30000, false, [](int j, Rng&) { return j >= 100 && j < 120 ? 777.0f : 3.0f; }},
      {"holes beside the loudest", 0, 30000, false,
       [](int j, Rng& r) { return j == 61 || j == 63 ? 0.0f : j == 62 ? 9000.0f : float(r.next() * 50 + 1); }},
      {"loudest at the first bin", 0, 30000, false, [](int j, Rng&) { return j < 2 ? 8000.0f : 20.0f; }},
      {"loudest at the last bin", 0, 30000, false, [](int j, Rng&) { return j >= L - 2 ? 8000.0f : 20.0f; }},
      {"loudest outside the range", 1000, 5000, false,
       [](int j, Rng& r) { return j == 3 ? 90000.0f : float(r.next() * 100 + 1); }},
      {"coarse table", 100, 9000, true, [](int, Rng& r) { return float(r.next() * r.next() * 4000 + 1); }},
      {"silence", 10, 20000, false, [](int, Rng&) { return 0.0f; }},
  };
  TFFTPairs pairs(static_cast<size_t>(L));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillBinFrequencies(pairs, 44100, n);
    if (c.coarse)
      for (int j = 0; j < L; ++j) pairs[size_t(j)].Freq = std::round(pairs[size_t(j)].Freq / 500) * 500 + (j % 3);
    TChannelAnalysis a;
    a.Prepare(n);
    Rng rng;
    for (int j = 0; j < L; ++j) a.MagnitudeSpectrum[size_t(j)] = c.magnitude(j, rng);
    ++a.fftSerial;
    a.BlockLevels(L);
    a.BlockThd(pairs, L, L, ref, 1, c.fMin, c.fLimit, 44100.0 / n);
    // The levels the search saw, by the rule's own arithmetic.
    std::vector<float> level(static_cast<size_t>(L));
    for (int j = 0; j < L; ++j) {
      const float m = a.MagnitudeSpectrum[size_t(j)];
      level[size_t(j)] = m != 0 ? float(double(a.blockLevel[size_t(j)]) + ref) : empty;
      ASSERT_EQ(a.ThdLevels[size_t(j)], level[size_t(j)]) << j;
    }
    const Fundamental want = fundamentalByTheRule(level, pairs, L, c.fMin, c.fLimit, empty);
    EXPECT_EQ(a.ThdFundamentalLevel, want.found ? rnd2(want.rms) : 0.0);
    EXPECT_EQ(a.ThdFundamentalFreq, want.found ? pairs[size_t(want.bin)].Freq : pairs[0].Freq);
  }
}
}  // namespace
