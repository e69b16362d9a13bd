// varnaby-cli power over generated recordings of AC/DC sensor words: the DC
// example, in-phase and shifted sines, a harmonic, the filter's cut-off, the
// history CSV and the refusals.

#include "engine/wavsource.h"

#include "support/testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using testing_support::binPath;
using testing_support::runProcess;

namespace {

using Wave = std::function<double(int)>;

// The unit's word for a sample value: the low 14 bits, scaled by 4 around 32767.
int16_t WordFor(double sample) {
  // Worked example: a sample of 8301 gives (8301 + 32767) / 4 = 10267, and 0 gives 8191.75, which
  // rounds to 8192. Samples below -32767 clamp to word 0, and samples above 32765 clamp to 0x3FFF.
  const long k = std::clamp(std::lround((sample + 32767.0) / 4.0), 0L, 0x3FFFL);
  return int16_t(uint16_t(k));
}

// Time is always taken as i / 30000 seconds, and the phase is turned from degrees to radians
// before the offset is added.
Wave Sine(double amplitude, double hz, double phaseDeg = 0, double offset = 0) {
  return [=](int i) { return offset + amplitude * std::sin(2 * M_PI * hz * i / 30000.0 + phaseDeg * M_PI / 180.0); };
}
// Samples are 1 modulo 4: three of `high` and one of `high - 4` average high - 1.
Wave MeanOf(double high) {
  // Because 8301 + 32767 and 8297 + 32767 are both multiples of 4, every sample lands exactly on a
  // word, so WordFor's rounding adds no error to the mean.
  return [=](int i) { return i % 4 == 3 ? high - 4 : high; };
}

QString WriteSensors(const QTemporaryDir& dir, const QString& name, const std::vector<std::pair<Wave, Wave>>& sensors,
                     int pairs = 18000, int rate = 30000) {
  // Frames are interleaved by sample index: each sensor's first wave, then its second, so sensor k
  // fills channels 2k and 2k+1.
  std::vector<int16_t> inter;
  for (int i = 0; i < pairs; ++i)
    for (const auto& s : sensors) {
      inter.push_back(WordFor(s.first(i)));
      inter.push_back(WordFor(s.second(i)));
    }
  const QString path = dir.filePath(name);
  // EXPECT rather than ASSERT lets the path come back even when the write fails; the run against
  // it then reports the failure.
  EXPECT_TRUE(WriteWav16(path, rate, int(2 * sensors.size()), inter));
  return path;
}

// Holds the exit code, stderr and each non-blank stdout line as a JSON object. last() scans from
// the end for the newest line of a channel and returns an empty object if there is none.
struct PowerRun {
  int exitCode = -1;
  QByteArray err;
  std::vector<QJsonObject> lines;
  QJsonObject last(int ch) const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if ((*it)["ch"].toInt() == ch) return *it;
    return {};
  }
};

PowerRun Power(const QStringList& args) {
  // LC_ALL=C keeps number formatting independent of the host locale, which the exact text
  // comparisons rely on.
  const auto r = runProcess(binPath("varnaby-cli"), QStringList{"power"} + args, {"LC_ALL=C"});
  PowerRun run;
  run.exitCode = r.exitCode;
  run.err = r.err;
  for (const QByteArray& line : r.out.split('\n'))
    if (!line.trimmed().isEmpty()) run.lines.push_back(QJsonDocument::fromJson(line).object());
  return run;
}

// A missing key reads as 0.0 or an empty string, which makes a missing field fail the numeric
// checks rather than crash.
double Value(const QJsonObject& o, const char* key) { return o["values"].toObject()[key].toDouble(); }
QString Text(const QJsonObject& o, const char* key) { return o["texts"].toObject()[key].toString(); }

TEST(PowerCli, DcExampleGives10000Watts) {
  QTemporaryDir dir;
  // Means of 8300 and 2000 are expected to read as 100 V and 100 A, which is 83 and 20 counts per
  // unit, giving 10000 W.
  const QString wav = WriteSensors(dir, "dc.wav", {{MeanOf(8301), MeanOf(2001)}});
  for (const char* nr : {"on", "off"}) {
    const PowerRun r = Power({wav, "--mode", "dc", "--noise-reduction", nr});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 1u);  // 18 000 pairs: the window fills at the sixth tick
    const QJsonObject o = r.lines[0];
    EXPECT_EQ(o["block"].toInt(), 0);
    EXPECT_EQ(o["ch"].toInt(), 1);
    EXPECT_EQ(o["values"].toObject().size(), 16);
    EXPECT_NEAR(Value(o, "vAvgVolt"), 100.0, 0.004) << nr;
    EXPECT_NEAR(Value(o, "vAvgAmper"), 100.0, 0.004) << nr;
    EXPECT_NEAR(Value(o, "vPower"), 10000.0, 0.4) << nr;
    EXPECT_EQ(Text(o, "power"), "10000 W");
    EXPECT_EQ(Text(o, "volts"), " 100.0V ");
    EXPECT_EQ(Text(o, "amperes"), " 100.0A ");
  }
}

TEST(PowerCli, SinesTwoSensors) {
  QTemporaryDir dir;
  // 28 × 30000 / 16384 ≈ 51.27 Hz, so a 16384-point transform puts the fundamental exactly on bin
  // 28.
  const double bin28 = 28 * 30000.0 / 16384;  // a fundamental on a THD bin
  // The third harmonic at 3 × bin28 has 830 / 8300 = 10 % of the fundamental's amplitude, which is
  // the THD checked below.
  Wave harmonic = [bin28](int i) { return 8300 * std::sin(2 * M_PI * bin28 * i / 30000.0) + 830 * std::sin(6 * M_PI * bin28 * i / 30000.0); };
  const QString wav = WriteSensors(dir, "ac.wav",
                                   {{Sine(8300, 50), Sine(2000, 50, 0, 40)},
                                    {Sine(8300, 50), Sine(2000, 50, 90, 40)},
                                    {harmonic, Sine(2000, bin28, 0, 40)}});
  const PowerRun r = Power({wav, "--mode", "ac"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Channels are numbered from 1 in sensor order, and the last block is taken because a run emits
  // several.
  const QJsonObject inPhase = r.last(1), shifted = r.last(2), distorted = r.last(3);
  // 8300 counts peak is 100 V peak, so the RMS is 100 / √2 ≈ 70.71.
  EXPECT_NEAR(Value(inPhase, "vSqrVolt"), 70.71, 0.35);
  EXPECT_NEAR(Value(inPhase, "vSqrAmper"), 70.71, 0.35);
  EXPECT_NEAR(Value(inPhase, "vImpedans"), 1.0, 0.01);
  EXPECT_EQ(Text(inPhase, "powerFactor"), "1.00");
  EXPECT_EQ(Text(inPhase, "frequency"), "50.0Hz");
  // A 90° shift is expected to give 2/π ≈ 0.637, shown rounded as "0.64".
  EXPECT_NEAR(Value(shifted, "vPowerK"), 2 / M_PI, 0.005);
  EXPECT_EQ(Text(shifted, "powerFactor"), "0.64");
  EXPECT_NEAR(Value(distorted, "vTHD"), 10.0, 1.0);
}

TEST(PowerCli, NoiseReductionHalvesTheCutOffFrequency) {
  QTemporaryDir dir;
  const QString wav = WriteSensors(dir, "cut.wav", {{Sine(8300, 1000), Sine(2000, 1000, 0, 40)}});
  const PowerRun off = Power({wav, "--noise-reduction", "off"});
  const PowerRun on = Power({wav, "--noise-reduction", "on"});
  ASSERT_EQ(off.exitCode, 0);
  ASSERT_EQ(on.exitCode, 0);
  const double ratio = Value(on.last(1), "vSqrVolt") / Value(off.last(1), "vSqrVolt");
  // -6.02 dB is 20·log10(0.5): with noise reduction on, the 1 kHz RMS must come out at half its
  // unfiltered value.
  EXPECT_NEAR(20 * std::log10(ratio), -6.02, 0.15);
}

TEST(PowerCli, HistoryCsvAndHold) {
  QTemporaryDir dir;
  std::vector<std::pair<Wave, Wave>> s = {{MeanOf(8301), MeanOf(201)}};
  // 24000 pairs last 0.8 s. The window fills at 0.6 s, and each later tick adds a block, giving
  // one at 0.6, 0.7 and 0.8 s.
  const QString wav = WriteSensors(dir, "h.wav", s, 24000);  // three blocks
  const QString csv = dir.filePath("history.csv");
  const PowerRun r = Power({wav, "--mode", "dc", "--hold", "max", "--ref-volts", "1.5", "--csv", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), 3u);
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  // Splitting on '\n' after the final newline leaves an empty last element, and CRLF endings leave
  // the '\r' seen in the header.
  ASSERT_EQ(lines.size(), 5);  // header, three rows, the end
  EXPECT_EQ(lines[0], "Volt, (V);Amper, (A);Power, (W);Impedance, (Ohm);Volt (min), (V);Volt (max), (V);\r");
  // 2000 / 20 = 10 A, 100 V plus the 1.5 V reference is 101.5 V, and 101.5 × 10 = 1015 W.
  EXPECT_TRUE(lines[1].startsWith("101.50;10.00;1015.00;")) << lines[1].toStdString();
}

TEST(PowerCli, RefusalsExitNonZeroWithOneLine) {
  QTemporaryDir dir;
  const QString ok = WriteSensors(dir, "ok.wav", {{MeanOf(8301), MeanOf(2001)}}, 100);
  // 300 zero words over 3 channels make 100 frames with an odd channel count.
  std::vector<int16_t> three(300, 0);
  ASSERT_TRUE(WriteWav16(dir.filePath("three.wav"), 30000, 3, three));
  const QString slow = WriteSensors(dir, "slow.wav", {{MeanOf(8301), MeanOf(2001)}}, 100, 48000);
  QFile junk(dir.filePath("junk.wav"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("RIFF not really");
  junk.close();
  struct Case {
    QStringList args;
    const char* words;
  } cases[] = {
      {{ok, "--mode", "xy"}, "--mode"},
      {{ok, "--noise-reduction", "maybe"}, "--noise-reduction"},
      {{ok, "--volts-divider", "-83"}, "divisor zero"},
      {{ok, "--amps-divider", "-20"}, "divisor zero"},
      {{ok, "--mult-volt", "abc"}, "--mult-volt"},
      {{ok, "--hold", "Sync 3"}, "--hold"},
      {{ok, "--bogus", "1"}, "unknown option"},
      {{dir.filePath("three.wav")}, "3 channels"},
      {{slow}, "48000"},
      {{dir.filePath("junk.wav")}, "junk.wav"},
      {{dir.filePath("missing.wav")}, "missing.wav"},
      {{}, "usage"},
  };
  for (const Case& c : cases) {
    const PowerRun r = Power(c.args);
    EXPECT_NE(r.exitCode, 0) << c.words;
    EXPECT_TRUE(r.lines.empty());
    // Each refusal must write exactly one newline-terminated message to stderr and nothing to
    // stdout.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.words)) << r.err.toStdString();
  }
}

}  // namespace
