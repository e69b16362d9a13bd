// Electrical power without a window: the noise filter, the sensor-word
// intake, the block figures (DC, in-phase and shifted sines, harmonics),
// the holds and their sync flags, the history texts and CSV, auto
// calibration, the class layout numbers and the hybrid power strip with its
// limits.

#include "engine/power/hybridpower.h"
#include "engine/power/powercalc.h"
#include "engine/power/powerclass.h"
#include "engine/power/powerfilter.h"

#include "core/format.h"

#include <QMap>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The sensor word closest to a sample value (the unit's 14-bit scale).
uint16_t WordFor(double sample) {
  // Inverts the intake's mapping sample = -32767 + 4 * word. For example, a sample of 1 gives (1 +
  // 32767) / 4 = 8192 = 0x2000. The clamp keeps the word within 14 bits, 0 to 0x3FFF.
  const long k = std::lround((sample + 32767.0) / 4.0);
  return uint16_t(std::clamp(k, 0L, 0x3FFFL));
}
// Every fed value passes through a word, so the channel gets only what the sensor could deliver. A
// value that is not 1 modulo 4 arrives shifted: 4151 lies halfway, rounds to word 9230 and reads
// as 4153.
float Quantised(double sample) { return AcdcWordToSample(WordFor(sample)); }

using Wave = std::function<double(int i)>;

// Feeds one full window of 16 384 pairs in page-sized ticks; returns the
// number of blocks computed (the last tick fills the window).
int FeedBlock(TPowerChannel& ch, const Wave& v, const Wave& a, int start = 0) {
  // ResetPos empties the window, so each call computes exactly one block from its own samples.
  // Without it, a second call would slide an already full window and compute on every tick.
  ch.ResetPos();
  std::vector<float> tick;
  int blocks = 0;
  for (int i = 0; i < kPowerBlock;) {
    tick.clear();
    // Pairs are interleaved, volts then amperes. At 4096 pairs (8192 floats) per tick, the 16
    // 384-pair window takes four ticks.
    for (int k = 0; k < 4096 && i < kPowerBlock; ++k, ++i) {
      tick.push_back(Quantised(v(start + i)));
      tick.push_back(Quantised(a(start + i)));
    }
    // SetData2 returns true on a tick that computes a block; callers assert that the total is 1.
    blocks += ch.SetData2(tick.data(), int(tick.size()), 0) ? 1 : 0;
  }
  return blocks;
}

Wave Sine(double amplitude, double hz, double phaseDeg = 0, double offset = 0) {
  // i counts samples at 30 000 per second. The phase is given in degrees, and offset adds a
  // constant level.
  return [=](int i) { return offset + amplitude * std::sin(2 * kPi * hz * i / 30000.0 + phaseDeg * kPi / 180.0); };
}
Wave Constant(double c) {
  return [c](int) { return c; };
}
// Sensor samples are 1 modulo 4; a repeating 8301, 8301, 8301, 8297 has the
// mean 8300 exactly (100 V through the base divider 83).
Wave MeanOf(double low, double high) {
  // Three of every four samples are high and one is low, so the mean is (3 * high + low) / 4.
  return [=](int i) { return i % 4 == 3 ? low : high; };
}

// ---------------------------------------------------------------------------

TEST(PowerFilter, TapsHaveUnitSumAndHalfGainAtTheCutOff) {
  // The loop rebuilds the unnormalised taps as a sinc centred on tap 64, with cut-off 2000 / 60000
  // = 1000 / 30000 of the sample rate. The sinc is shaped by a three-term window with a period of
  // 128.
  const TPowerFilterTaps h = PowerFilterTaps(30000, 1000, 1000);
  double sum = 0, raw = 0;
  for (int i = 0; i < kPowerFilterTaps; ++i) {
    sum += h[size_t(i)];
    const int k = i - 64;
    const double fc = 2000.0 / 60000.0;
    // At the centre, sin(2 pi fc k) / k is replaced by its limit 2 pi fc instead of dividing by
    // zero.
    double r = k == 0 ? 2 * kPi * fc : std::sin(2 * kPi * fc * k) / k;
    // raw sums the windowed values; dividing each by raw gives unit-sum taps, which the middle-tap
    // check relies on.
    raw += r * (0.42 - 0.5 * std::cos(2 * kPi * i / 128) + 0.08 * std::cos(4 * kPi * i / 128));
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_NEAR(h[64], 2 * kPi * (2000.0 / 60000.0) / raw, 1e-12);  // the middle tap (window 1 there)
  auto gainDb = [&](double hz) {
    std::complex<double> g = 0;
    // The response at hz is the taps' discrete-time Fourier transform at 30 000 samples per
    // second. A unit sum means 0 dB at 0 Hz.
    for (int i = 0; i < kPowerFilterTaps; ++i) g += h[size_t(i)] * std::polar(1.0, -2 * kPi * hz * i / 30000.0);
    return 20 * std::log10(std::abs(g));
  };
  EXPECT_NEAR(gainDb(0), 0.0, 1e-9);
  // -6.02 dB is 20 log10(0.5): half the amplitude at the 1000 Hz cut-off.
  EXPECT_NEAR(gainDb(1000), -6.02, 0.1);
  // Three times the cut-off must already be more than 60 dB down.
  EXPECT_LT(gainDb(3000), -60);
}

TEST(PowerFilter, BlockValidLengthAndConstantPassThrough) {
  std::vector<float> in(kPowerBlock, 1234.0f), out(kPowerBlock, -1.0f);
  int invalid = -1;
  // With filtering on, invalid counts the trailing samples the filter could not fill. A constant
  // passes at unit gain because the taps sum to 1.
  FilterPowerBlock(in.data(), out.data(), kPowerBlock, &invalid, true);
  EXPECT_EQ(invalid, 128);  // 16 256 valid samples
  // Checking every 997th valid sample covers the whole valid range without 16 256 assertions.
  for (int i = 0; i < kPowerBlock - 128; i += 997) EXPECT_NEAR(out[size_t(i)], 1234.0f, 0.01f);
  // With filtering off, no sample is invalid and the output is a plain copy of the input.
  FilterPowerBlock(in.data(), out.data(), kPowerBlock, &invalid, false);
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(out, in);
  // A block shorter than the filter has no valid sample and writes nothing.
  FilterPowerBlock(in.data(), out.data(), 100, &invalid, true);
  // The count is still 128, not the 100 samples of the short block.
  EXPECT_EQ(invalid, 128);
}

TEST(PowerIntake, WordsBecomeSamplesAndBadFramesZeros) {
  struct Case {
    uint16_t w;
    float sample;
  } cases[] = {{0x0000, -32767}, {0x3FFF, 32765}, {0x2000, 1}, {0x4000, -32767}, {0xFFFF, 32765}, {0x1000, -16383}};
  // Each case fits sample = -32767 + 4 * (word & 0x3FFF): 0x1000 gives -32767 + 16 384 = -16 383.
  // Bits above the 14 are ignored, so 0x4000 reads as 0x0000 and 0xFFFF as 0x3FFF.
  for (const Case& c : cases) EXPECT_EQ(AcdcWordToSample(c.w), c.sample) << c.w;

  // Three little-endian 16-bit words: 0x2000, 0x3FFF and 0x0000.
  const uint8_t frame[] = {0x00, 0x20, 0xFF, 0x3F, 0x00, 0x00};
  float queue[4] = {9, 9, 9, 9};
  int pos = 0;
  // The last argument 0 means no checksum error. The result is the number of words dropped, none
  // here, and pos advances by one per stored word.
  EXPECT_EQ(AppendAcdcFrame(queue, &pos, 4, frame, 6, 0), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(queue[0], 1);
  EXPECT_EQ(queue[1], 32765);
  EXPECT_EQ(queue[2], -32767);
  // A checksum error gives zeros; the full queue drops the rest of the frame.
  EXPECT_EQ(AppendAcdcFrame(queue, &pos, 4, frame, 6, 1), 2);
  // Only one of the four slots was left, so one zero went in and the other two words were dropped.
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(queue[3], 0);
}

// ---------------------------------------------------------------------------

TEST(PowerBlock, DcExampleReadsExactly100Volts100Amperes) {
  // Both settings must read exactly 100 V and 100 A, so the noise filter must not bias a constant.
  for (bool nr : {false, true}) {
    TPowerSyncFlags flags;
    TPowerChannel ch(1, &flags);
    ch.NoiseReduction = nr;
    // SetMode(false) selects the DC figures, read through the vAvg fields and the dc() board.
    ch.SetMode(false);
    ch.InitWave();
    // 8300 / 83 = 100 V, 2000 / 20 = 100 A.
    ASSERT_EQ(FeedBlock(ch, MeanOf(8297, 8301), MeanOf(1997, 2001)), 1);
    const TValues& v = ch.LastBlock();
    // Comparing two-decimal text checks the reading exactly at display resolution rather than
    // within a float tolerance.
    EXPECT_EQ(FloatToText(v.vAvgVolt, 2), "100.00") << nr;
    EXPECT_EQ(FloatToText(v.vAvgAmper, 2), "100.00") << nr;
    EXPECT_EQ(FloatToText(v.vPower, 2), "10000.00") << nr;
    // No hold was chosen, so the DC board shows this block's own power.
    EXPECT_EQ(ch.dc().power, v.vPower);
    // The history hint of row 0 begins with volts, amperes and watts, each to two decimals.
    EXPECT_TRUE(ch.HistoryHint(0).startsWith(QStringLiteral("100.00V, 100.00A, 10000.00W, "))) << nr;
  }
}

struct AcCase {
  const char* name;
  double hz;
  double phase;
  double harmonic;  // relative amplitude of the third harmonic of the voltage
  // -1 skips the power-factor check.
  double pf;
  // -1 means the THD must stay below 1 %.
  double thd;
};

TEST(PowerBlock, SinesGiveRmsPowerFactorImpedanceFrequencyAndThd) {
  const AcCase cases[] = {
      {"in phase", 50, 0, 0, 1.0, -1},
      {"quarter shift", 50, 90, 0, 2 / kPi, -1},
      // THD is read from the levels of the bins around each peak, so the
      // figure is exact for a fundamental on a bin (28 * 30000 / 16384 Hz).
      {"third harmonic", 28 * 30000.0 / 16384, 0, 0.10, -1, 10.0},
  };
  for (const AcCase& c : cases) {
    TPowerSyncFlags flags;
    TPowerChannel ch(1, &flags);
    ch.InitWave();
    // Through the dividers 83 and 20, these peaks are 100 V and 100 A.
    const double vAmp = 8300, aAmp = 2000;  // 100 V and 100 A peak
    Wave v = [&](int i) {
      return vAmp * std::sin(2 * kPi * c.hz * i / 30000.0) +
             c.harmonic * vAmp * std::sin(2 * kPi * 3 * c.hz * i / 30000.0);
    };
    // The current is a sine with the case's phase shift and a constant 40 added to it.
    ASSERT_EQ(FeedBlock(ch, v, Sine(aAmp, c.hz, c.phase, 40)), 1);
    const TValues& r = ch.LastBlock();
    // A third harmonic of relative size h adds its power: RMS = 70.71 * sqrt(1 + h * h), which is
    // 71.06 V for h = 0.10.
    const double vrms = 100 / std::sqrt(2.0) * std::sqrt(1 + c.harmonic * c.harmonic);
    const double irms = 100 / std::sqrt(2.0);
    EXPECT_NEAR(r.vSqrVolt, vrms, vrms * 0.005) << c.name;
    EXPECT_NEAR(r.vSqrAmper, irms, irms * 0.005) << c.name;
    EXPECT_NEAR(r.vSqrPower, vrms * irms, vrms * irms * 0.01) << c.name;
    // Impedance is checked as the ratio of the two RMS figures, about 1 ohm in every case.
    EXPECT_NEAR(r.vImpedans, vrms / irms, 0.01 * vrms / irms) << c.name;
    // Frequency is reported in whole hertz, rounded down. So 50 stays 50, and 28 * 30000 / 16384 =
    // 51.27 Hz reads as 51.
    EXPECT_EQ(r.vFreq, float(std::floor(c.hz))) << c.name;
    if (c.pf >= 0) {
      EXPECT_NEAR(r.vPowerK, c.pf, 0.005) << c.name;
    }
    if (c.thd >= 0) {
      // A third harmonic at 10 % of the fundamental gives a THD of 10 %.
      EXPECT_NEAR(r.vTHD, c.thd, 1.0) << c.name;
    } else {
      EXPECT_LT(r.vTHD, 1.0) << c.name;
    }
    EXPECT_EQ(ch.ac().power, r.vSqrPower);  // hold "None" shows the block
  }
}

TEST(PowerBlock, NoiseReductionThdIgnoresStaleSamples) {
  // A loud block and then a quiet one: the quiet block's THD must not see
  // the loud block's last 128 samples.
  TPowerSyncFlags flags;
  // The two channels share one flag set; a sees a loud block first, b never does.
  TPowerChannel a(1, &flags), b(1, &flags);
  a.InitWave();
  b.InitWave();
  // First a 3000 Hz sine of amplitude 30 000 with zero current, then the same quiet 50 Hz block
  // that b gets.
  FeedBlock(a, Sine(30000, 3000), Constant(0));
  FeedBlock(a, Sine(2000, 50), Constant(0));
  FeedBlock(b, Sine(2000, 50), Constant(0));
  // Equal THD shows that nothing of the loud block is left in a's quiet one.
  EXPECT_NEAR(a.LastBlock().vTHD, b.LastBlock().vTHD, 1e-3);
  // The quiet block's frequency also reads cleanly as 50 Hz.
  EXPECT_EQ(a.LastBlock().vFreq, 50.0f);
}

TEST(PowerBlock, ZeroDivisorBaseIsRefused) {
  struct Case {
    double volts, ampers;
    const char* words;
  } cases[] = {{-83, 0, "volts divider -83"}, {0, -20, "amperes divider -20"}};
  for (const Case& c : cases) {
    TPowerSyncFlags flags;
    TPowerChannel ch(1, &flags);
    ch.InitWave();
    // The effective divisors are these values plus the bases, 83 for volts and 20 for amperes (17
    // gives 100 in the next test). So -83 and -20 each make one divisor zero.
    ch.scaling.voltDivider = c.volts;
    ch.scaling.amperDivider = c.ampers;
    // No tick computes a block.
    EXPECT_EQ(FeedBlock(ch, Constant(100), Constant(100)), 0);
    QString why;
    // CalcData refuses and names the offending divider in its reason.
    EXPECT_FALSE(ch.CalcData(&why));
    EXPECT_TRUE(why.contains(QLatin1String(c.words))) << why.toStdString();
    // No history row is written.
    EXPECT_EQ(ch.ValuePos(), 0);
  }
}

TEST(PowerBlock, ScalingReferencesMultipliersAndTheTenMillivoltSensor) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.SetMode(false);
  ch.InitWave();
  ch.NoiseReduction = false;
  ch.scaling.voltDivider = 17;   // divV 100
  ch.scaling.amperDivider = 30;  // divA 50
  // References are added after scaling. The NoCal figures leave them out but keep the multipliers.
  ch.scaling.refV = 1.5;
  ch.scaling.refA = -2;
  ch.scaling.multV = 2;
  ch.scaling.multA = 3;
  // acdcDivider 10 divides the ampere reading by a further 10.
  ch.scaling.acdcDivider = 10;
  FeedBlock(ch, MeanOf(997, 1001), MeanOf(4997, 5001));  // means 1000 and 5000
  const TValues& v = ch.LastBlock();
  // 1.5 + 1000 * 2 / 100 = 21.5 V; without the reference, 20 V.
  EXPECT_NEAR(v.vAvgVolt, 1.5 + 1000 * 2 / 100.0, 1e-4);
  EXPECT_NEAR(v.vAvgVoltNoCal, 20, 1e-4);
  // -2 + 5000 * 3 / 10 / 50 = 28 A; without the reference, 30 A.
  EXPECT_NEAR(v.vAvgAmper, -2 + 5000 * 3 / 10.0 / 50.0, 1e-4);
  EXPECT_NEAR(v.vAvgAmperNoCal, 30, 1e-4);

  // Text parsing of the edits.
  EXPECT_EQ(DividerFromText(QStringLiteral("abc")), 0);
  // A non-numeric divider gives 0. A comma decimal and surrounding spaces are accepted for a
  // reference.
  EXPECT_EQ(ReferenceFromText(QStringLiteral(" 1,5 ")), 1.5);
  // Both 150 and non-numeric text fall back to 1, while 20 is kept.
  EXPECT_EQ(MultiplierFromText(QStringLiteral("150")), 1);
  EXPECT_EQ(MultiplierFromText(QStringLiteral("x")), 1);
  EXPECT_EQ(MultiplierFromText(QStringLiteral("20")), 20);
  // With 1 and 100 passed as bounds, 0 is out of range and gives 1.
  EXPECT_EQ(MultiplierFromText(QStringLiteral("0"), 1, 100), 1);
}

TEST(PowerBlock, SlidingWindowComputesOnceFullThenEveryTick) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.InitWave();
  std::vector<float> tick(6000, 100.0f);  // 3000 pairs: one tick of one sensor
  int blocks = 0;
  // Ticks of 3000 pairs reach 15 000 after five ticks and 18 000 at the sixth, past the 16 384
  // window. So ticks 6, 7 and 8 each compute.
  for (int t = 0; t < 8; ++t) blocks += ch.SetData2(tick.data(), int(tick.size()), 0) ? 1 : 0;
  EXPECT_EQ(blocks, 3);  // full at the sixth tick (18 000 pairs), then every tick
  // The window stays exactly full and slides, keeping the latest 16 384 pairs.
  EXPECT_EQ(ch.RawDataPos(), kPowerBlock);
  EXPECT_EQ(ch.ValuePos(), 3);
  EXPECT_EQ(ch.ValuesCount(), 50);  // the history grows by 50 rows
  // A burst of a whole window restarts it and computes at once.
  std::vector<float> burst(2 * kPowerBlock, 7.0f);
  EXPECT_TRUE(ch.SetData2(burst.data(), int(burst.size()), 2));
  // LastValid reports the 2 passed with the burst.
  EXPECT_EQ(ch.LastValid(), 2);
  EXPECT_EQ(ch.HistoryHint(3).left(6), QStringLiteral("0.00V,"));
  // Only four rows exist, so index 4 has none and the hint says so.
  EXPECT_EQ(ch.HistoryHint(4), QStringLiteral("bad index"));
}

// ---------------------------------------------------------------------------
// Holds

double AcVoltsAfter(const QString& hold, const std::vector<double>& amplitudes, TAcBoardValues* board = nullptr) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.InitWave();
  EXPECT_TRUE(ch.SetHoldByName(hold));
  for (double a : amplitudes) FeedBlock(ch, Sine(a, 50), Sine(a / 4, 50));
  if (board) *board = ch.ac();
  return ch.ac().volts;
}

TEST(PowerHolds, AcMaxMinAvgNone) {
  // 8300 / sqrt(2) / 83 = 70.71 V.
  const double one = 8300 / std::sqrt(2.0) / 83;  // volts RMS of amplitude 8300
  struct Case {
    const char* hold;
    double expectedTimesOne;
  } cases[] = {{"None", 0.5}, {"Max", 2.0}, {"Min", 0.5}, {"Avg", (2 + 0.5) / 2.0}};  // the first block shows itself
  // Blocks are 1, 2 and 0.5 times that. None shows the last (0.5), Max 2 and Min 0.5. Avg is 1.25,
  // the mean of the second and third blocks only, not (1 + 2 + 0.5) / 3.
  for (const Case& c : cases) {
    TAcBoardValues b;
    const double v = AcVoltsAfter(QString::fromLatin1(c.hold), {8300, 16600, 4150}, &b);
    EXPECT_NEAR(v, one * c.expectedTimesOne, one * 0.01) << c.hold;
  }
}

TEST(PowerHolds, MaxBelowThdLimitKeepsValuesAndPaintsRed) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.InitWave();
  ASSERT_TRUE(ch.SetHoldByName(QStringLiteral("MAX < THD%")));
  ch.thdLimit = 5;
  FeedBlock(ch, Sine(8300, 50), Sine(2000, 50));  // clean: THD < 5 %, taken by the Max rule
  const TAcBoardValues first = ch.ac();
  EXPECT_FALSE(first.thdRed);
  EXPECT_GT(first.volts, 60);
  // A fundamental exactly on a bin, 51.27 Hz, so the THD reading is exact.
  const double hz = 28 * 30000.0 / 16384;
  Wave dirty = [hz](int i) {
    // A fundamental of 12 000 with a third harmonic of 3000 is 25 % THD, above the limit of 5 %.
    return 12000 * std::sin(2 * kPi * hz * i / 30000.0) + 3000 * std::sin(2 * kPi * 3 * hz * i / 30000.0);
  };
  FeedBlock(ch, dirty, Sine(4000, hz));
  EXPECT_TRUE(ch.ac().thdRed);
  // Although 12 000 would be a new maximum, the block is refused. Volts and active power keep the
  // clean block's values; only the THD and its red mark change.
  EXPECT_EQ(ch.ac().volts, first.volts);
  EXPECT_EQ(ch.ac().activePower, first.activePower);
  EXPECT_NEAR(ch.ac().thd, 25, 3);
}

TEST(PowerHolds, SyncItemFollowsItsPartnersNewValues) {
  TPowerSyncFlags flags;
  // Both channels write to and read one shared TPowerSyncFlags.
  TPowerChannel one(1, &flags), two(2, &flags);
  for (TPowerChannel* c : {&one, &two}) {
    c->SetChannelCount(2);
    c->InitWave();
  }
  // With two channels, the AC list offers Sync with the other channel and the two THD holds.
  EXPECT_EQ(one.HoldItems(), (QStringList{"None", "Max", "Min", "Avg", "Sync 2", "Min THD", "MAX < THD%"}));
  ASSERT_TRUE(one.SetHoldByName(QStringLiteral("Sync 2")));
  ASSERT_TRUE(two.SetHoldByName(QStringLiteral("Max")));
  auto step = [&](double a1, double a2) {
    FeedBlock(two, Sine(a2, 50), Sine(1000, 50));
    // The partner is fed first, so its flag is set before channel 1 reads it.
    FeedBlock(one, Sine(a1, 50), Sine(1000, 50));
  };
  step(8300, 8300);  // first block: both show their own values
  const double shown1 = one.ac().volts;
  step(4150, 4150);  // partner holds (no new power): channel 1 keeps its display
  EXPECT_EQ(one.ac().volts, shown1);
  step(2000, 16600);  // partner takes a new maximum: channel 1 shows its own block
  // 2000 / sqrt(2) / 83 = 17.04 V is channel 1's own block, far below its previous display.
  EXPECT_NEAR(one.ac().volts, 2000 / std::sqrt(2.0) / 83, 0.2);
  EXPECT_FALSE(flags.flag[1]);  // consumed
}

TEST(PowerHolds, DcMinMaxVoltsAndHoldRules) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.SetMode(false);
  // DC offers no Sync or THD holds.
  EXPECT_EQ(ch.HoldItems(), (QStringList{"None", "Max", "Min", "Avg"}));
  ch.InitWave();
  ch.NoiseReduction = false;
  ASSERT_TRUE(ch.SetHoldByName(QStringLiteral("Max")));
  // Amperes are 201 / 20 = 10.05 A throughout. Volts are about 50, then 100.01, then 25.02 (4151
  // arrives as 4153).
  for (double v : {4151.0, 8301.0, 2077.0}) FeedBlock(ch, Constant(v), Constant(201));
  // Minimum and maximum volts are tracked alongside the Max hold, whatever it shows.
  EXPECT_NEAR(ch.dc().minVolts, 2077 / 83.0, 1e-3);
  EXPECT_NEAR(ch.dc().maxVolts, 8301 / 83.0, 1e-3);
  EXPECT_NEAR(ch.dc().volts, 8301 / 83.0, 1e-3);
  // 100.01 V * 10.05 A = 100.51 W, the held block's power.
  EXPECT_NEAR(ch.dc().power, 8301 / 83.0 * 201 / 20.0, 1e-2);
  // Row 2, the third block, stores the minimum seen so far.
  EXPECT_NEAR(ch.Row(2).vMinVolt, 2077 / 83.0, 1e-3);
  // Channel 1's flag, index 0, stays set after its new maximum because no partner consumes it.
  EXPECT_TRUE(flags.flag[0]);
}

TEST(PowerHolds, EfficiencyIsCappedAndZeroWithoutDcPower) {
  TPowerSyncFlags flags;
  TPowerChannel dc(2, &flags);
  dc.SetMode(false);
  dc.InitWave();
  // Before any block there is no DC power, so the efficiency is 0.
  dc.SetKpd(500);
  EXPECT_EQ(dc.dc().kpd, 0);
  // 8301 / 83 * 2001 / 20 is about 100 V * 100 A = 10 000 W.
  FeedBlock(dc, Constant(8301), Constant(2001));  // ~10 kW
  dc.SetKpd(8000);
  // 8000 against 10 000 W gives 80 %.
  EXPECT_NEAR(dc.dc().kpd, 8000 / dc.dc().power * 100, 1e-9);
  dc.SetKpd(20000);
  // 20000 would be 200 %, so it is capped at 100.
  EXPECT_EQ(dc.dc().kpd, 100);
  EXPECT_EQ(dc.GetVa(), -1);
}

// ---------------------------------------------------------------------------
// History export and auto calibration

TEST(PowerHistory, CsvColumnsOrderAndSorting) {
  std::vector<TValues> rows(3);
  rows[0].vSqrVolt = 10, rows[0].vSqrAmper = 2;
  rows[1].vSqrVolt = 20, rows[1].vSqrAmper = 0;
  rows[2].vSqrVolt = 30.25f, rows[2].vSqrAmper = 1;
  // true selects the AC columns, 0 keeps rows in input order, and '.' is the decimal mark.
  QStringList lines = HistoryCsvLines(rows.data(), 3, true, false, 0, QLatin1Char('.'));
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("Volt, (V);Amper, (A);Power, (W);Active Power, (VA);Impedance, (Ohm);"
                                     "Power Factor;THD, %;Frequency, Hz;"));
  // Unset fields print as 0.00, and each line, header included, ends with a separator.
  EXPECT_EQ(lines[1], QStringLiteral("10.00;2.00;0.00;0.00;0.00;0.00;0.00;0.00;"));
  // Sorted by amperes: the 0 A row is left out, the column comes first.
  lines = HistoryCsvLines(rows.data(), 3, true, false, 2, QLatin1Char(','));
  // Sort column 2 is amperes, ascending: 1 A comes before 2 A, and ',' is now the decimal mark.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Amper, (A);Volt, (V);Power, (W);")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1,00;30,25;")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2,00;10,00;")));
  // The arguments false, true give the DC columns plus the minimum, maximum and efficiency
  // columns.
  EXPECT_EQ(HistoryCsvColumns(false, true).join('|'),
            QStringLiteral("Volt, (V)|Amper, (A)|Power, (W)|Impedance, (Ohm)|Volt (min), (V)|Volt (max), (V)|KPD, (%)"));
  // Zero rows give no lines at all, not even a header.
  EXPECT_TRUE(HistoryCsvLines(rows.data(), 0, false, false, 0, QLatin1Char('.')).isEmpty());
}

TEST(PowerHistory, AutoCalibrationMakesTheNextBlockReadTheTarget) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.SetMode(false);
  ch.InitWave();
  double ref = 0;
  EXPECT_FALSE(ch.AutoCalVolts(12, &ref));  // no row yet
  FeedBlock(ch, MeanOf(997, 1001), MeanOf(97, 101));
  // The reference is the target minus the current reading: 12.6 - 1000 / 83 = 0.552 V.
  ASSERT_TRUE(ch.AutoCalVolts(12.6, &ref));
  EXPECT_NEAR(ref, 12.6 - 1000 / 83.0, 1e-4);
  ch.scaling.refV = ref;
  // The amperes read 100 / 20 = 5 A, so the reference becomes 3 - 5 = -2.
  ASSERT_TRUE(ch.AutoCalAmpers(3, &ref));
  ch.scaling.refA = ref;
  // The next block, with the same means, now reads the targets.
  FeedBlock(ch, MeanOf(997, 1001), MeanOf(97, 101));
  EXPECT_NEAR(ch.LastBlock().vAvgVolt, 12.6, 1e-4);
  EXPECT_NEAR(ch.LastBlock().vAvgAmper, 3, 1e-4);
}

// ---------------------------------------------------------------------------
// Class layout

TEST(PowerClass, LayoutNumberAndQuantity) {
  struct Case {
    QMap<QString, int> params;
    int layout;
    int type;
  } cases[] = {
      {{{"pwr-mode-1", 1}}, 1, 0},
      {{{"pwr-mode-1", 2}, {"pwr-type-1", 1}}, 2, 2},
      {{{"pwr-mode-1", 2}}, 3, 1},
      {{{"allow-two-channels", 1}, {"pwr-mode-1", 2}, {"pwr-mode-2", 1}}, 13, 3},
      {{{"allow-two-channels", 1}, {"pwr-mode-1", 1}, {"pwr-mode-2", 1}}, 11, 0},
      {{{"allow-two-channels", 2}, {"pwr-mode-1", 1}, {"pwr-mode-2", 2}, {"pwr-type-3", 1}}, 231, 3},
      {{{"allow-two-channels", 3}}, 3333, 1},
  };
  for (const Case& c : cases) {
    // The lookup supplies each parameter in the case, or the default for those it leaves out.
    const int p = GetPwrClassParam([&](const QString& k, int def) { return c.params.value(k, def); });
    // The cases fit one digit per channel, highest channel first: mode 1 gives 1, and mode 2 gives
    // 3, or 2 when that channel's pwr-type is 1. A missing mode counts as 2. allow-two-channels 1,
    // 2 or 3 gives two, three or four digits.
    EXPECT_EQ(p, c.layout);
    // The type follows the digits: all 1 gives 0, all 3 gives 1, all 2 gives 2, and mixed digits
    // give 3.
    EXPECT_EQ(GetTypeOfMeasre(p), c.type) << p;
  }
  EXPECT_EQ(PowerResultUnit(1), "VA");
  EXPECT_EQ(PowerResultUnit(3), "%");
  // Class holds: 7 "Min THD", 8 "MAX < THD%", Sync values lowered to the last Sync.
  EXPECT_EQ(HoldIndexOfClassValue(7, true, 7), 5);
  EXPECT_EQ(HoldIndexOfClassValue(8, true, 7), 6);
  EXPECT_EQ(HoldIndexOfClassValue(6, true, 7), 4);
  EXPECT_EQ(HoldIndexOfClassValue(2, true, 6), 2);
  EXPECT_EQ(HoldIndexOfClassValue(9, false, 5), 4);
}

// ---------------------------------------------------------------------------
// Hybrid power strip

std::vector<float> HybridBlock(double vMean, double aMean) {
  // Interleaved constant pairs, volts then amperes, filling one full block.
  std::vector<float> buf(2 * kPowerBlock);
  for (int i = 0; i < kPowerBlock; ++i) {
    buf[size_t(2 * i)] = float(vMean);
    buf[size_t(2 * i + 1)] = float(aMean);
  }
  return buf;
}

TEST(HybridPower, DcValuesAndLimitsLatch) {
  THybridPowerCalc calc;
  THybridPowerHeld held;
  bool peak = false;
  double overflow = -1;
  THybridPowerInput in;
  // Limits are in watts; the volts and amperes below are read as DC means.
  in.powerMode = 1;
  in.limitMax = 500;
  in.limitMin = 100;
  // DC watts = (v/83) * (a/20); a = 20 gives 1 A, so watts = v / 83.
  struct Step {
    double watts;
    double overflow;
  } steps[] = {{300, -1}, {600, 600}, {550, 600}, {700, 700}, {50, 50}, {300, 50}};
  // Above the maximum, only a larger figure replaces the latch: 550 keeps 600, while 700 replaces
  // it. Any figure below the minimum replaces it, as 50 does.
  for (const Step& s : steps) {
    // watts * 83 volt-samples over 20 ampere-samples give 1 A, so volts equal watts.
    const std::vector<float> buf = HybridBlock(s.watts * 83, 20);
    const THybridPowerShown out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
    ASSERT_TRUE(out.computed);
    EXPECT_NEAR(out.volts, s.watts, 0.01);
    EXPECT_NEAR(out.amperes, 1, 0.01);
    EXPECT_EQ(out.watts, s.watts);
    EXPECT_EQ(overflow, s.overflow) << s.watts;  // a block back within limits does not clear it
  }
}

TEST(HybridPower, HoldsAndMaxSplSkip) {
  THybridPowerCalc calc;
  THybridPowerInput in;
  in.powerMode = 1;
  struct Case {
    int hold;
    double expected;
  } cases[] = {{0, 200}, {1, 400}, {2, 100}, {4, 700 / 3.0}};
  // Blocks are 100, 400 and 200 W. Hold 0 shows the last (200), 1 the maximum and 2 the minimum.
  // Hold 4 shows the mean of all three blocks, 700 / 3 = 233.3.
  for (const Case& c : cases) {
    THybridPowerHeld held;
    bool peak = false;
    double overflow = -1;
    in.hold = c.hold;
    THybridPowerShown out;
    for (double w : {100.0, 400.0, 200.0}) {
      const std::vector<float> buf = HybridBlock(w * 83, 20);
      out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
    }
    EXPECT_NEAR(out.volts, c.expected, 0.01) << c.hold;
  }
  // "Max SPL" with peak hold: only blocks with a new SPL peak count.
  THybridPowerHeld held;
  double overflow = -1;
  in.hold = 3;
  in.peakHold = true;
  bool peak = false;
  std::vector<float> buf = HybridBlock(300 * 83, 20);
  THybridPowerShown out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
  // With peak false, the block is skipped and nothing is held.
  EXPECT_FALSE(out.computed);
  EXPECT_EQ(held.PWR_VoltAmper, 0);
  peak = true;
  out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
  EXPECT_TRUE(out.computed);
  EXPECT_FALSE(peak);  // cleared on leaving
  EXPECT_EQ(held.PWR_VoltAmper, 300);
}

TEST(HybridPower, LimitsMoveWithTheSpeakerRate) {
  struct Case {
    int coneMax, coneMin, rate;
    int max, min;
  } cases[] = {{2, 0, 50, 450, 100}, {1, 1, 50, 550, 150}, {0, 1, 500, 500, 100}};
  for (const Case& c : cases) {
    THybridPowerInput in;
    in.limitMax = 500;
    in.limitMin = 100;
    in.leagueLoaded = true;
    in.hasCompetitor = true;
    in.coneCalcMax = c.coneMax;
    in.coneCalcMin = c.coneMin;
    in.speakerRate = c.rate;
    int mx = 0, mn = 0;
    HybridPowerLimits(in, &mx, &mn);
    // In these cases, at rate 50, coneMax 2 lowers the maximum by 50, coneMax 1 raises it by 50,
    // and coneMin 1 raises the minimum by 50. At rate 500, both limits stay as given.
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(mn, c.min);
  }
}

TEST(HybridPower, AcKindsAndTenMillivoltDivider) {
  THybridPowerCalc calc;
  THybridPowerHeld held;
  bool peak = false;
  double overflow = -1;
  std::vector<float> buf(2 * kPowerBlock);
  for (int i = 0; i < kPowerBlock; ++i) {
    buf[size_t(2 * i)] = float(8300 * std::sin(2 * kPi * 50 * i / 30000.0));
    // The current is in phase with the voltage, so real power equals apparent power: 70.71 V *
    // 70.71 A = 5000 W.
    buf[size_t(2 * i + 1)] = float(20000 * std::sin(2 * kPi * 50 * i / 30000.0));
  }
  THybridPowerInput in;
  in.divider10 = true;  // 20000 / 10 / 20 = 100 A peak
  in.acKind = 0;
  THybridPowerShown out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
  EXPECT_NEAR(out.volts, 70.71, 0.1);  // 27.3 periods in the block
  EXPECT_NEAR(out.amperes, 70.71, 0.1);
  EXPECT_NEAR(out.watts, 5000, 10);
  // acKind 0 reports volt-amperes.
  EXPECT_TRUE(out.voltAmperes);
  in.acKind = 1;
  out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
  EXPECT_NEAR(out.watts, 5000, 10);
  EXPECT_FALSE(out.voltAmperes);
  // acKind 1 reports watts rounded to a whole number.
  EXPECT_EQ(out.watts, std::round(out.watts));
}

}  // namespace
