// varnaby-cli measure: whole measurements over generated recordings. The
// expected values are worked out here from the block levels the command
// prints and the rules' formulas.

#include "engine/wavsource.h"

#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::binPath;
using testing_support::runProcess;

namespace {

// Amplitude is in 16-bit sample units; an amplitude of 0 gives a silent block.
struct Tone {
  double freq;
  double amplitude;
};

// One block per entry: a sine of that frequency and amplitude (0 = quiet).
std::vector<double> toneBlocks(int rate, int block, const std::vector<Tone>& blocks) {
  // Each block starts its sine at phase zero because i restarts at 0, so consecutive blocks of one
  // tone are joined at that phase. The result holds block * blocks.size() samples; for example, 7
  // entries of 512 at rate 512 make 3584 samples, seven seconds.
  std::vector<double> s;
  for (const Tone& t : blocks)
    for (int i = 0; i < block; ++i) s.push_back(t.amplitude * std::sin(2 * M_PI * t.freq * i / rate));
  return s;
}

// Every channel must be at least as long as the first, and the first must exist, because its
// length sets the frame count. Samples are clamped to the int16 range before being rounded.
QString writeWav(const QTemporaryDir& dir, const QString& name, int rate, const std::vector<std::vector<double>>& channels) {
  std::vector<int16_t> inter;
  const size_t n = channels.front().size();
  // Frames are interleaved in the order given, so channels[0] is the command's channel 1, which
  // at() and finalCh() count from.
  for (size_t i = 0; i < n; ++i)
    for (const auto& c : channels) inter.push_back(int16_t(std::lround(std::clamp(c[i], -32768.0, 32767.0))));
  const QString path = dir.filePath(name);
  // This uses EXPECT rather than ASSERT because the function returns a value; a failed write still
  // returns the path and the run on it fails later.
  EXPECT_TRUE(WriteWav16(path, rate, int(channels.size()), inter));
  return path;
}

struct Measured {
  int exitCode = -1;
  QByteArray err;
  std::vector<QJsonObject> blocks;
  QJsonObject final;
  // Channel ch (from 1) of block k.
  QJsonObject at(size_t k, int ch = 1) const { return blocks.at(k).value("channels").toArray().at(ch - 1).toObject(); }
  QJsonObject finalCh(int ch = 1) const { return final.value("channels").toArray().at(ch - 1).toObject(); }
};

// The command prints one JSON object per line. A line whose "final" is true replaces the summary,
// and any other non-blank line is stored as a block. A line that is not JSON parses to an empty
// object and is also counted as a block.
Measured measure(const QStringList& args) {
  const auto r = runProcess(binPath("varnaby-cli"), QStringList{"measure"} + args);
  Measured run;
  run.exitCode = r.exitCode;
  run.err = r.err;
  for (const QByteArray& l : r.out.split('\n')) {
    if (l.trimmed().isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(l).object();
    if (o.value("final").toBool())
      run.final = o;
    else
      run.blocks.push_back(o);
  }
  return run;
}

// std::nearbyint rounds halves to even in the default rounding mode. For example, round1(120.25)
// gives 1202.5, which becomes 1202 and then 120.2.
double round1(double v) { return std::nearbyint(v * 10) / 10; }
double round2(double v) { return std::nearbyint(v * 100) / 100; }

// ---------------------------------------------------------------------------

TEST(MeasureCli, RealSplCollectsThreeValuesAndEndsTheRun) {
  // Seven one-second blocks (512 samples at 512 Hz, so 1 Hz bins): 50 Hz at 1000, 2000 and 1500,
  // then 52 Hz at 4000, then 70, 90 and 100 Hz. With peak hold the values are taken from 50, 70
  // and 90 Hz, so the 100 Hz block is never reached.
  QTemporaryDir dir;
  const QString wav = writeWav(dir, "real.wav", 512,
                               {toneBlocks(512, 512, {{50, 1000}, {50, 2000}, {50, 1500}, {52, 4000}, {70, 1500},
                                                      {90, 1200}, {100, 3000}})});
  const QStringList common = {wav,     "--mode",  "pmRealSPL", "--freq-indent", "5",  "--min-spl",
                               "100",   "--range", "10:200",    "--bound",       "150"};
  const Measured r = measure(common + QStringList{"--peak-hold"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Block 5 (90 Hz) gives the third value; block 6 (100 Hz) is not reported.
  ASSERT_EQ(r.blocks.size(), 6u);  // the third value ends the run after block 5
  std::vector<double> live;
  for (size_t k = 0; k < r.blocks.size(); ++k) live.push_back(r.at(k).value("slave").toDouble());
  // These two checks are the premise of the expected table: block 1 must replace block 0's value,
  // and block 2 must not replace block 1's.
  ASSERT_GT(live[1], live[0]);
  ASSERT_LT(live[2], live[1]);
  // First value: p/3. A louder peak at the same frequency replaces it, a
  // quieter one does not; 52 Hz lies within the 5 Hz indent of 50 Hz.
  const double expected[6] = {live[0] / 3, live[1] / 3, live[1] / 3, live[1] / 3, (live[1] + live[4]) / 3,
                              (live[1] + live[4] + live[5]) / 3};
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(r.at(k).value("master").toDouble(), expected[k], 1e-9) << k;
  // Only the block whose peak replaced the value marks "freq" and "slave" red. Blocks 2 and 3,
  // which leave the value as it was, mark nothing.
  EXPECT_EQ(r.at(1).value("red").toArray(), (QJsonArray{"freq", "slave"}));
  EXPECT_TRUE(r.at(2).value("red").toArray().isEmpty());
  EXPECT_TRUE(r.at(3).value("red").toArray().isEmpty());
  EXPECT_EQ(r.at(4).value("freq").toDouble(), 70);
  // The run ended by its third value reports 2; the plain run that reaches the end of the file
  // reports 0.
  EXPECT_EQ(r.final.value("stopReason").toInt(), 2);
  EXPECT_EQ(r.finalCh().value("resultFinal").toString(), "rfNormal");

  // Without peak hold nothing is collected and the file runs to its end.
  const Measured plain = measure(common);
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(plain.blocks.size(), 7u);
  for (size_t k = 0; k < plain.blocks.size(); ++k) EXPECT_EQ(plain.at(k).value("master").toDouble(), 0) << k;
  EXPECT_EQ(plain.final.value("stopReason").toInt(), 0);
}

// There are twelve half-second blocks (256 samples at 512 Hz), so period 4 spans 2 s. The master
// is the running mean of the closed periods' maxima, and it is 0 until the first period closes.
TEST(MeasureCli, AvgPeriodOfFourIsTheMeanOfThePeriodMaxima) {
  QTemporaryDir dir;
  std::vector<Tone> blocks;
  const double amps[12] = {1000, 1800, 1200, 900, 700, 2500, 2400, 600, 3000, 1000, 1100, 1200};
  for (double a : amps) blocks.push_back({50, a});
  const QString wav = writeWav(dir, "avg.wav", 512, {toneBlocks(512, 256, blocks)});
  const Measured r = measure({wav, "--mode", "pmAVG_BASSRIDE", "--avg-period", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.blocks.size(), 12u);  // the count-down takes no audio
  double cumulative = 0, periodMax = 0, average = 0;
  int periods = 0;
  for (size_t k = 0; k < 12; ++k) {
    // Maxima are taken over the one-decimal value, as the command shows it, not over the raw
    // level.
    periodMax = std::max(periodMax, round1(r.at(k).value("slave").toDouble()));
    // Periods close after blocks 3, 7 and 11. With these amplitudes the loudest blocks of the
    // three periods are 1800, 2500 and 3000.
    if (k % 4 == 3) {
      cumulative += periodMax;
      average = round1(cumulative / ++periods);
      periodMax = 0;
    }
    EXPECT_DOUBLE_EQ(r.at(k).value("master").toDouble(), average) << k;
  }
  // This guards against a master that never moves after the first period, which the loop above
  // would otherwise accept.
  EXPECT_NE(r.at(3).value("master").toDouble(), r.at(7).value("master").toDouble());
  EXPECT_EQ(r.finalCh().value("result").toObject().value("power").toDouble(), average);
  EXPECT_EQ(r.finalCh().value("resultFinal").toString(), "rfNormal");
}

// The base run finds the level without a reference. Each case then sets --ref to target minus that
// level, which shifts the shown level onto the target.
TEST(MeasureCli, ClassLimitComparesTheShownDecimal) {
  QTemporaryDir dir;
  const QString wav = writeWav(dir, "cls.wav", 512, {toneBlocks(512, 256, std::vector<Tone>(4, {50, 3000}))});
  const Measured base = measure({wav, "--mode", "pmAVG_BASSRIDE"});
  ASSERT_EQ(base.exitCode, 0) << base.err.toStdString();
  const double level0 = base.at(0).value("slave").toDouble();
  struct Case {
    double target;
    bool out;
  } cases[] = {{129.96, false}, {130.04, false}, {130.08, true}};
  for (const Case& c : cases) {
    const QString ref = QString::number(c.target - level0, 'f', 2);
    const Measured r = measure({wav, "--mode", "pmAVG_BASSRIDE", "--ref", ref, "--class", "100:130.0"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The reference is rounded to two decimals, so the shifted level can miss the target by up to
    // 0.005; the tolerance allows for that.
    ASSERT_NEAR(r.at(0).value("slave").toDouble(), c.target, 0.011);
    EXPECT_EQ(r.finalCh().value("outOfClass").toBool(), c.out) << c.target;
    EXPECT_EQ(r.finalCh().value("resultFinal").toString(), c.out ? "rfOutOfClass" : "rfNormal") << c.target;
    EXPECT_EQ(r.finalCh().value("result").isNull(), c.out) << c.target;
    if (c.out) {
      EXPECT_EQ(r.at(0).value("states").toArray(), QJsonArray{"STOP OUT OF CLASS"});
      EXPECT_EQ(r.at(0).value("red").toArray(), (QJsonArray{"master", "slaveBk"}));
      EXPECT_TRUE(r.at(1).value("states").toArray().isEmpty());  // once
    }
  }
}

// Four blocks at 36 Hz (amplitude 2000) are followed by four louder blocks at 20 Hz (amplitude
// 6000). The bound is 40 Hz.
TEST(MeasureCli, SubsonicSuicideStaysOnTheFirstFrequencyWithItsBonus) {
  QTemporaryDir dir;
  std::vector<Tone> blocks(4, {36, 2000});
  for (int i = 0; i < 4; ++i) blocks.push_back({20, 6000});  // louder, elsewhere
  const QString wav = writeWav(dir, "sub.wav", 512, {toneBlocks(512, 256, blocks)});
  const Measured r = measure({wav, "--mode", "pmSubsonicSuicide", "--bound", "40"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.blocks.size(), 8u);
  double sumSpl = 0, sumValues = 0;
  for (size_t k = 0; k < 8; ++k) {
    const QJsonObject ch = r.at(k);
    EXPECT_EQ(ch.value("freq").toDouble(), 36) << k;
    // The locked frequency is marked red in every block, including the 20 Hz blocks.
    EXPECT_TRUE(ch.value("red").toArray().contains("freq"));
    sumSpl += ch.value("slave").toDouble();
    // Block value: the running mean SPL at 36 Hz + (40 - 36) * 0.25 dB.
    const double value = round1(round2(sumSpl / double(k + 1) + 1.0));
    sumValues += value;
    EXPECT_DOUBLE_EQ(ch.value("master").toDouble(), round1(sumValues / double(k + 1))) << k;
  }
  // The louder 20 Hz tone reads low at the locked bin.
  EXPECT_LT(r.at(5).value("slave").toDouble(), r.at(0).value("slave").toDouble());
}

TEST(MeasureCli, RtaPointsAgainstAFixedBase) {
  QTemporaryDir dir;
  // Eleven third-octave bands at 120 dB, three of them raised: 126.5, 127
  // and 124.5 dB (140.28 dB is the level of amplitude 2000 here).
  const double centres[11] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000};
  // A level of 120 maps to amplitude 2000, and each 20 dB is a factor of ten. For example, 126.5
  // gives about 4226, 127 gives about 4477 and 124.5 gives about 3358.
  auto amp = [](double level) { return 2000 * std::pow(10.0, (level - 120) / 20); };
  std::vector<double> s(16384 * 3, 0.0);
  for (double f : centres) {
    const double a = f == 160 ? amp(126.5) : f == 400 ? amp(127) : f == 800 ? amp(124.5) : 2000;
    // The eleven sines add to a peak of at most about 28061 (8 * 2000 plus the three raised
    // amplitudes), so no sample is clamped.
    for (size_t i = 0; i < s.size(); ++i) s[i] += a * std::sin(2 * M_PI * f * double(i) / 48000);
  }
  const QString wav = writeWav(dir, "rta.wav", 48000, {s});
  const Measured r = measure({wav, "--mode", "pmRTA", "--fraction", "3", "--range", "90:1100", "--ref", "-20.28",
                         "--rta-display", "points", "--points-base", "120", "--rules", "6,3,8;4,3,0"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_GE(r.blocks.size(), 3u);
  for (size_t k = 0; k < r.blocks.size(); ++k) {
    // Every block has the same spectrum, so the score is the same in each: 100 minus 6 minus 3.
    EXPECT_EQ(r.at(k).value("master").toDouble(), 100 - 6 - 3) << k;
    EXPECT_EQ(r.at(k).value("masterText").toString(), "91.0 points");
  }
  // The default rules: any >= 6 (-3 each), first >= 4 (-3), all but the first >= 4 (-1 each: none left).
  const Measured d = measure({wav, "--mode", "pmRTA", "--fraction", "3", "--range", "90:1100", "--ref", "-20.28",
                         "--rta-display", "points", "--points-base", "120", "--max-score", "50"});
  ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
  // With --max-score 50 the same deductions apply to a base of 50.
  EXPECT_EQ(d.at(0).value("master").toDouble(), 50 - 6 - 3);
}

// Four octave-band tones (63 to 500 Hz) at amplitudes of 1000 + 500 per band. Each is raised by
// 1500 after sample 20000, about 0.42 s in, so the levels change partway through.
TEST(MeasureCli, SoundQualityRunningMeanAndItsAmplitudeLimits) {
  QTemporaryDir dir;
  const double centres[4] = {63, 125, 250, 500};
  std::vector<double> s(16384 * 3, 0.0);
  for (size_t i = 0; i < s.size(); ++i)
    for (int b = 0; b < 4; ++b) s[i] += (1000 + 500 * b + (i > 20000 ? 1500 : 0)) * std::sin(2 * M_PI * centres[b] * double(i) / 48000);
  const QString wav = writeWav(dir, "sql.wav", 48000, {s});
  const QStringList common = {wav, "--mode", "pmSQL_LGAMES", "--fraction", "1", "--range", "40:700"};
  const Measured in = measure(common + QStringList{"--class", "100:160"});
  ASSERT_EQ(in.exitCode, 0) << in.err.toStdString();
  ASSERT_GE(in.blocks.size(), 3u);
  double sum = 0;
  for (size_t k = 0; k < in.blocks.size(); ++k) {
    sum += in.at(k).value("slave").toDouble();
    // The master is the running mean of the block levels, rounded to two decimals.
    EXPECT_DOUBLE_EQ(in.at(k).value("master").toDouble(), round2(sum / double(k + 1))) << k;
  }
  EXPECT_EQ(in.finalCh().value("resultFinal").toString(), "rfNormal");
  EXPECT_DOUBLE_EQ(in.finalCh().value("result").toObject().value("power").toDouble(), round2(sum / double(in.blocks.size())));
  // Above the available amplitudes: reported once as what it is, recorded
  // as out of frequency (what stored measures use for it).
  const Measured out = measure(common + QStringList{"--class", "100:110"});
  ASSERT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.at(0).value("states").toArray(), QJsonArray{"STOP OUT OF AMPLITUDE"});
  // The out-of-amplitude stop marks both backgrounds red and is reported only at block 0, as block
  // 1 checks.
  EXPECT_EQ(out.at(0).value("red").toArray(), (QJsonArray{"masterBk", "slaveBk"}));
  EXPECT_TRUE(out.at(1).value("states").toArray().isEmpty());
  EXPECT_EQ(out.finalCh().value("resultFinal").toString(), "rfOutOfFreq");
  EXPECT_TRUE(out.finalCh().value("outOfFreq").toBool());
}

// Four one-second blocks; block 2 is a louder 100 Hz tone, above the 60 Hz bound.
TEST(MeasureCli, APeakAboveTheBoundStopsTheChannelOutOfFrequency) {
  QTemporaryDir dir;
  const QString wav = writeWav(dir, "freq.wav", 512, {toneBlocks(512, 512, {{50, 1000}, {50, 1000}, {100, 4000}, {50, 1000}})});
  const Measured r = measure({wav, "--mode", "pmSPL", "--freq-detector", "--bound", "60", "--range", "10:200"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.blocks.size(), 4u);
  EXPECT_TRUE(r.at(1).value("states").toArray().isEmpty());
  EXPECT_EQ(r.at(2).value("states").toArray(), QJsonArray{"STOP OUT OF FREQ"});
  EXPECT_EQ(r.at(2).value("freq").toDouble(), 100);
  EXPECT_EQ(r.at(2).value("red").toArray(), (QJsonArray{"master", "freq"}));
  // Block 3 is back at 50 Hz, yet 100 is still shown and no new state is reported.
  EXPECT_EQ(r.at(3).value("freq").toDouble(), 100);  // the detected frequency stays shown
  EXPECT_TRUE(r.at(3).value("states").toArray().isEmpty());
  EXPECT_EQ(r.finalCh().value("resultFinal").toString(), "rfOutOfFreq");
  // Without the detector the bound only limits where the peak is looked for.
  const Measured off = measure({wav, "--mode", "pmSPL", "--bound", "60", "--range", "10:200"});
  EXPECT_EQ(off.finalCh().value("resultFinal").toString(), "rfNormal");
  // With the detector off, the 100 Hz block's peak is searched only up to 60 Hz.
  EXPECT_LE(off.at(2).value("freq").toDouble(), 60);
}

// The file holds three seconds of 50 Hz, one near-silent block (amplitude 5), then two seconds of
// 63 Hz. The quiet block separates the two tones.
TEST(MeasureCli, ToneCounterLabelsAndTheRequiredCount) {
  QTemporaryDir dir;
  const QString wav = writeWav(dir, "tone.wav", 512,
                               {toneBlocks(512, 512, {{50, 3000}, {50, 3000}, {50, 3000}, {50, 5}, {63, 3000}, {63, 3000}})});
  const Measured r = measure({wav, "--mode", "pmSPL", "--tone", "100:3:1:5"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The second tone is still sounding at the end and is closed there, with
  // its own (positive) frequency.
  EXPECT_EQ(r.finalCh().value("tones").toArray(), (QJsonArray{" 1. 50 Hz 3.0 sec", " 2. 63 Hz 2.0 sec"}));
  EXPECT_EQ(r.finalCh().value("resultFinal").toString(), "rfOutOfClass");  // two good tones, three required
  EXPECT_TRUE(r.finalCh().value("outOfClass").toBool());
  const Measured enough = measure({wav, "--mode", "pmSPL", "--tone", "100:2:1:5"});
  EXPECT_EQ(enough.finalCh().value("resultFinal").toString(), "rfNormal");
}

// Three one-second 40 Hz blocks at amplitudes 1000, 3000 and 2000. Each --wind value is a unit,
// the RMS source and a coefficient.
TEST(MeasureCli, WindSpeedFromTheBlockRms) {
  QTemporaryDir dir;
  const std::vector<double> s = toneBlocks(512, 512, {{40, 1000}, {40, 3000}, {40, 2000}});
  const QString wav = writeWav(dir, "wind.wav", 512, {s});
  auto run = [&](const QString& wind) { return measure({wav, "--mode", "pmWind", "--wind", wind}); };
  const Measured low = run("m/s:RMS:0.05"), one = run("m/s:RMS:1"), half = run("m/s:RMS:0.5"), kmh = run("km/h:RMS:1");
  ASSERT_EQ(low.exitCode, 0) << low.err.toStdString();
  ASSERT_EQ(low.blocks.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    double sq = 0;
    // Squaring the rounded samples reproduces the values actually written to the file by writeWav.
    for (int i = 0; i < 512; ++i) sq += std::pow(std::lround(s[k * 512 + size_t(i)]), 2);
    const double v = one.at(k).value("slave").toDouble();
    // With coefficient 1 the speed is the block RMS times 0.1; for amplitude 1000 the RMS is about
    // 707, giving about 70.7 m/s.
    EXPECT_NEAR(v, std::sqrt(sq / 512) * 0.1, v * 0.01) << k;
    EXPECT_EQ(low.at(k).value("slave").toDouble(), v) << k;  // 0.05 is below 0.1: coefficient 1
    EXPECT_NEAR(half.at(k).value("slave").toDouble(), v / 2, 1e-9);
    // Kilometres per hour are metres per second times 3.6.
    EXPECT_NEAR(kmh.at(k).value("slave").toDouble(), v * 3.6, 1e-9);
  }
  EXPECT_TRUE(one.at(0).value("masterText").toString().endsWith(" m/s"));
  EXPECT_TRUE(kmh.at(0).value("slaveText").toString().endsWith(" km/h"));
}

// Two identical channels, each six one-second blocks long.
TEST(MeasureCli, StopAndTimeLimitDecideTheEndState) {
  QTemporaryDir dir;
  const auto ch = toneBlocks(512, 512, std::vector<Tone>(6, {50, 3000}));
  const QString wav = writeWav(dir, "two.wav", 512, {ch, ch});
  // No period: Stop is a normal end with a result.
  const Measured none = measure({wav, "--mode", "pmSPL", "--stop-after-block", "2"});
  ASSERT_EQ(none.exitCode, 0) << none.err.toStdString();
  EXPECT_EQ(none.blocks.size(), 3u);
  EXPECT_EQ(none.final.value("stopReason").toInt(), 0);
  for (int c = 1; c <= 2; ++c) {
    EXPECT_EQ(none.finalCh(c).value("resultFinal").toString(), "rfNormal");
    EXPECT_TRUE(none.finalCh(c).value("result").isObject());
  }
  // A 30 s period stopped early: every channel is broken off.
  const Measured early = measure({wav, "--mode", "pmSPL", "--period", "30", "--stop-after-block", "2"});
  ASSERT_EQ(early.exitCode, 0);
  EXPECT_EQ(early.final.value("stopReason").toInt(), 2);
  // A stop inside a 30 s period reports 2 and marks both channels as broken off.
  for (int c = 1; c <= 2; ++c) EXPECT_EQ(early.finalCh(c).value("resultFinal").toString(), "rfBreaking");
  // The file ending before the period is the same as Stop.
  const Measured shortFile = measure({wav, "--mode", "pmSPL", "--period", "30"});
  EXPECT_EQ(shortFile.finalCh(1).value("resultFinal").toString(), "rfBreaking");
  // A period is audio time: 4 s of a 6 s file, then a normal end.
  const Measured timed = measure({wav, "--mode", "pmSPL", "--period", "4"});
  ASSERT_EQ(timed.blocks.size(), 4u);
  // Four one-second blocks of audio; the last starts at 3 s and so shows "00:03".
  EXPECT_EQ(timed.at(3).value("timeText").toString(), "00:03");
  EXPECT_EQ(timed.final.value("stopReason").toInt(), 0);
  EXPECT_EQ(timed.finalCh(2).value("resultFinal").toString(), "rfNormal");
}

// Three channels at amplitudes 1000, 2000 and 4000 over six half-second blocks.
TEST(MeasureCli, AllAroundSplScoresTheMiddleChannelWithTheMeanOfTheThree) {
  QTemporaryDir dir;
  const QString wav = writeWav(dir, "zones.wav", 512,
                               {toneBlocks(512, 256, std::vector<Tone>(6, {50, 1000})),
                                toneBlocks(512, 256, std::vector<Tone>(6, {50, 2000})),
                                toneBlocks(512, 256, std::vector<Tone>(6, {50, 4000}))});
  const Measured r = measure({wav, "--mode", "pmAllAroundSPL"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.blocks.size(), 6u);
  const size_t last = r.blocks.size() - 1;
  const double mean = (r.at(last, 1).value("master").toDouble() + r.at(last, 2).value("master").toDouble() +
                       r.at(last, 3).value("master").toDouble()) / 3;
  EXPECT_TRUE(r.finalCh(1).value("result").isNull());
  EXPECT_TRUE(r.finalCh(3).value("result").isNull());
  EXPECT_NEAR(r.finalCh(2).value("result").toObject().value("power").toDouble(), mean, 1e-9);
  EXPECT_NEAR(r.finalCh(2).value("master").toDouble(), mean, 1e-9);
  for (int c : {1, 3}) {
    // The outer channels carry no result: their master is -1 with empty text.
    EXPECT_EQ(r.finalCh(c).value("master").toDouble(), -1);
    EXPECT_EQ(r.finalCh(c).value("masterText").toString(), "");
  }
}

// Each case is either a bad argument or an unusable file; the not.wav file has a RIFF header but
// no valid wave data.
TEST(MeasureCli, WrongArgumentsAndFilesGiveOneLine) {
  QTemporaryDir dir;
  const QString wav = writeWav(dir, "ok.wav", 512, {toneBlocks(512, 512, {{50, 1000}})});
  const QString notWav = dir.filePath("not.wav");
  testing_support::writeFile(notWav, "RIFF....not a wave file");
  const QList<QStringList> bad = {
      {wav},
      {wav, "--mode", "pmACDC"},
      {wav, "--mode", "pmSPL", "--class", "100"},
      {wav, "--mode", "pmSPL", "--wind", "knots:RMS:1"},
      {wav, "--mode", "pmRTA", "--rules", "6,3,12"},
      {wav, "--mode", "pmRTA", "--rta-display", "bars"},
      {wav, "--mode", "pmWind", "--tone", "100:1:1:2"},
      {wav, "--mode", "pmSPL", "--decimals", "3"},
      {wav, "--mode", "pmSPL", "--period", "-4"},
      {wav, "--mode", "pmSPL", "--bogus"},
      {dir.filePath("missing.wav"), "--mode", "pmSPL"},
      {notWav, "--mode", "pmSPL"},
  };
  for (const QStringList& args : bad) {
    const Measured r = measure(args);
    EXPECT_NE(r.exitCode, 0) << args.join(' ').toStdString();
    // Trimming first lets a trailing newline pass, so this requires at most one line of error
    // text.
    EXPECT_EQ(r.err.trimmed().count('\n'), 0) << r.err.toStdString();
    EXPECT_TRUE(r.blocks.empty());
  }
}

}  // namespace
