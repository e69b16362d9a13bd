// The delay finder's band computation: figures of the frequency range and the
// units, the lag rule, and the fast computation against the literal one on
// generated recordings with known delays.

#include "engine/delay/delaybands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace delay;

TEST(DelayMath, RangeAndBandFigures) {
  // Band k sits at (2k+1)·16.384 Hz. Band 0, at 16.384 Hz, is below 20, and band 488, at 16007.168
  // Hz, is above 16000; so 20–16000 Hz covers bands 1 to 487.
  EXPECT_EQ(KbyFreqDiapason(20, 16000), 487);
  const std::vector<int> bands = BandsInRange(20, 16000);
  ASSERT_EQ(bands.size(), 487u);
  EXPECT_EQ(bands.front(), 1);
  EXPECT_EQ(bands.back(), 487);
  EXPECT_EQ(FirstBandFrom(20), 1);
  EXPECT_NEAR(BandFrequency(0), 16.384, 1e-9);
  EXPECT_NEAR(BandFrequency(1), 49.152, 1e-9);
  EXPECT_NEAR(BandFrequency(487), 15974.4, 1e-9);
  EXPECT_NEAR(BandFrequency(498), 16334.848, 1e-9);
  // The whole list never starts band 499.
  EXPECT_EQ(BandsInRange(0, 20000).back(), kDelayLastBand);
  EXPECT_EQ(FrequencyItems().size(), 33u);
  EXPECT_EQ(FrequencyItems().front(), 20);
  EXPECT_EQ(FrequencyItems().back(), 16000);
  // The prototype coefficients sum to 1.
  EXPECT_NEAR(kDelayPrototype[64], 0.0499355, 1e-7);
  double sum = 0;
  for (float p : kDelayPrototype) sum += p;
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

// Values are rounded to three decimals before comparing. Ten samples give 0.305 ms, and 32768
// samples give 1000 ms. For phase, 2 samples at F(0) = 16.384 Hz are 0.001 turns, or 0.36°. An
// unknown mode gives 0.
TEST(DelayMath, Units) {
  struct Case {
    int mode;
    double raw;
    int entry;
    double want;
  } cases[] = {
      {dsmMilliseconds, 10, 0, 0.305},  {dsmMeters, 10, 0, 0.105},   {dsmAmplitude, 10, 0, 10},
      {dsmMilliseconds, 32768, 0, 1000}, {dsmPhase, 0, 100, 0},       {dsmPhase, 2, 0, 0.36},
      {dsmPhase, 32768, 3, 247.68},        {99, 10, 0, 0},
  };
  for (const Case& c : cases) {
    const double got = DelayUnitValue(c.mode, c.raw, c.entry);
    EXPECT_NEAR(std::round(got * 1000) / 1000, c.want, 1e-9) << c.mode << " " << c.raw;
  }
  // Phase wraps at 360 degrees: 10 samples at F(499) = 16367.616 Hz.
  const double turns = 10 * 16367.616 / 32768;
  // 10·16367.616/32768 = 4.995 turns; only the fraction, 0.995·360°, remains.
  EXPECT_NEAR(DelayUnitValue(dsmPhase, 10, 499), (turns - std::floor(turns)) * 360, 1e-9);
}

// An index i up to 32768 is a lag of i; above that, the lag is 65536 − i. Examples: 65526 gives
// 10, and 40000 gives 25536. When all values are zero, index 32768 wins. On equal values the
// search takes 40000 before 100, and only a strictly greater value replaces the current peak.
TEST(DelayMath, LagRule) {
  struct Peak {
    int index;
    float value;
  };
  struct Case {
    std::vector<Peak> peaks;
    int lag;
  } cases[] = {
      {{}, 32768},                         // silence: the half-length index is its true lag
      {{{32768, 5}}, 32768},               // a real peak at half the window
      {{{65536 - 10, 5}}, 10},             // the recording late by 10
      {{{7, 5}}, 7},                       // the recording early
      {{{40000, 5}, {100, 5}}, 25536},     // equal values: the first in search order wins
      {{{100, 5}, {40000, 4}}, 100},       // a strictly greater value later in the search moves it
      {{{0, 5}}, 0},
  };
  std::vector<float> c(kDelayFFTSize);
  for (const Case& cs : cases) {
    std::fill(c.begin(), c.end(), 0.0f);
    for (const Peak& p : cs.peaks) c[size_t(p.index)] = p.value;
    EXPECT_EQ(LagOfPeak(c.data()), cs.lag);
  }
  EXPECT_FLOAT_EQ(ComplexMagnitude(3, -4), 5);
  EXPECT_FLOAT_EQ(ComplexMagnitude(0, -2), 2);
  // Squaring 1e30 in float would overflow, so this case requires the magnitude to stay finite and
  // correct.
  EXPECT_FLOAT_EQ(ComplexMagnitude(1e30f, 1e30f), 1e30f * std::sqrt(2.0f));
}

// Whichever end was moved is pushed back one step past the other end. If that step would leave the
// range 0..32, the other end moves instead: 32/32 becomes 31/32, and 0/0 becomes 0/1.
TEST(DelayMath, FromStaysBelowTo) {
  struct Case {
    bool fromChanged;
    int from, to, wantFrom, wantTo;
  } cases[] = {
      {true, 10, 20, 10, 20},  {true, 20, 20, 19, 20}, {true, 30, 20, 19, 20},
      {false, 10, 10, 10, 11}, {false, 10, 5, 10, 11}, {false, 32, 32, 31, 32},
      {true, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    int f = c.from, t = c.to;
    KeepFromBelowTo(c.fromChanged, &f, &t, 33);
    EXPECT_EQ(f, c.wantFrom) << c.from << "/" << c.to;
    EXPECT_EQ(t, c.wantTo) << c.from << "/" << c.to;
    EXPECT_LT(f, t);
  }
}

// The signal is silent through index 16383 and from index 49152 on. It starts at zero at 16384 and
// is still below 0.016 at 16400. In the middle it peaks just under 1. A different seed gives a
// different signal.
TEST(DelayMath, TestSignalShape) {
  const std::vector<float> s = BuildTestSignal(7);
  ASSERT_EQ(s.size(), size_t(kDelaySegment));
  for (int i : {0, 16383, 16384, 49151, 49152, 65534}) EXPECT_EQ(s[size_t(i)], 0.0f) << i;
  float peak = 0;
  for (int i = 17385; i <= 48151; ++i) peak = std::max(peak, std::fabs(s[size_t(i)]));
  EXPECT_GT(peak, 0.99f);
  EXPECT_LE(peak, 1.0f);
  EXPECT_LE(std::fabs(s[16400]), 16.0f / 1000.0f);
  EXPECT_NE(BuildTestSignal(8), s);
}

namespace {

struct Recording {
  const char* name;
  int channels;
  int delay1, delay2;
  float gain2;
  float noise;    // amplitude of added uniform noise
  bool silent;    // the microphone heard nothing
};

// The channels lie one after another, each kDelaySegment long. Channel 0 always has gain 0.5 and
// delay1; channel 1 has gain2, where a negative value inverts it, and delay2. The fixed seed makes
// the noise the same on each run, and a silent recording draws no noise at all.
TDelayInput makeRecording(const Recording& r, const std::vector<float>& ref) {
  std::vector<float> rec(size_t(r.channels) * kDelaySegment, 0.0f);
  std::mt19937 gen(99);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  for (int c = 0; c < r.channels; ++c) {
    const int d = c == 0 ? r.delay1 : r.delay2;
    const float g = c == 0 ? 0.5f : r.gain2;
    for (int i = 0; i < kDelaySegment; ++i) {
      float v = 0;
      if (!r.silent) {
        if (i - d >= 0) v = g * ref[size_t(i - d)];
        v += r.noise * uni(gen);
      }
      rec[size_t(c) * kDelaySegment + size_t(i)] = v;
    }
  }
  return MakeDelayInput(ref.data(), int(ref.size()), rec.data(), int(rec.size()), r.channels);
}

const Recording kRecordings[] = {
    {"one channel, 10 samples late", 1, 10, 0, 0, 0, false},
    {"two channels, different delays", 2, 37, 250, 0.25f, 0, false},
    {"two channels with noise", 2, 3, 1200, -0.5f, 0.05f, false},
    {"on time", 1, 0, 0, 0, 0, false},
    {"silence", 2, 0, 0, 0, 0, true},
};

}  // namespace

// Every band must report the exact delay. A silent channel gives 32768, by the lag rule's all-zero
// case, and a mono recording reports 0 for the second channel.
TEST(DelayBands, FastComputationFindsTheDelayInEveryBand) {
  const std::vector<float> ref = BuildTestSignal(1234);
  const std::vector<int> all = BandsInRange(0, 20000);
  for (const Recording& r : kRecordings) {
    const TDelayInput in = makeRecording(r, ref);
    const std::vector<TBandResult> got = ComputeBands(in, all, 2);
    ASSERT_EQ(got.size(), all.size()) << r.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].k, all[i]);
      const int want1 = r.silent ? 32768 : r.delay1;
      const int want2 = r.channels == 1 ? 0 : (r.silent ? 32768 : r.delay2);
      EXPECT_EQ(got[i].raw1, want1) << r.name << " band " << got[i].k;
      EXPECT_EQ(got[i].raw2, want2) << r.name << " band " << got[i].k;
    }
  }
}

TEST(DelayBands, FastEqualsLiteralBandForBand) {
  const std::vector<float> ref = BuildTestSignal(4321);
  // The bands include both ends of the full list, 0 and 498.
  const std::vector<int> bands = {0, 1, 60, 137, 250, 333, 421, 487, 498};
  for (const Recording& r : kRecordings) {
    const TDelayInput in = makeRecording(r, ref);
    const std::vector<TBandResult> fast = ComputeBands(in, bands, 2);
    ASSERT_EQ(fast.size(), bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
      const TBandResult lit = ComputeBandLiteral(in, bands[i]);
      EXPECT_EQ(fast[i].raw1, lit.raw1) << r.name << " band " << bands[i];
      EXPECT_EQ(fast[i].raw2, lit.raw2) << r.name << " band " << bands[i];
    }
  }
}

// A stop lets running work finish but starts no further bands. So fewer than all bands finish, and
// each one that does still reports the correct delay of 20.
TEST(DelayBands, StopLeavesTheRemainingBandsUnstartedAndRestartWaits) {
  const std::vector<float> ref = BuildTestSignal(5);
  const Recording r{"", 2, 20, 30, 0.5f, 0, false};
  auto in = std::make_shared<const TDelayInput>(makeRecording(r, ref));
  const std::vector<int> all = BandsInRange(0, 20000);
  TDelayBandPool pool;
  ASSERT_TRUE(pool.Start(in, all, 2));
  pool.RequestStop();
  // A second start while workers may still run is refused, never freeing their inputs.
  if (pool.Running()) EXPECT_FALSE(pool.Start(in, all, 2));
  ASSERT_TRUE(pool.WaitIdle(300000));  // generous: planning the transforms is slow on a busy machine
  std::vector<TBandResult> done;
  pool.TakeFinished(&done);
  EXPECT_LT(done.size(), all.size());
  for (const TBandResult& b : done) EXPECT_EQ(b.raw1, 20);
  // Once idle, a new start runs to the end.
  ASSERT_TRUE(pool.Start(in, {5, 6, 7}, 2));
  ASSERT_TRUE(pool.WaitIdle(300000));  // generous: planning the transforms is slow on a busy machine
  done.clear();
  pool.TakeFinished(&done);
  EXPECT_EQ(done.size(), 3u);
  for (const TBandResult& b : done) EXPECT_EQ(b.raw2, 30);
}
