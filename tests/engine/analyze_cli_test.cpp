// varnaby-cli analyze: the engine over a WAV file, one JSON line per block.

#include "engine/wavsource.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::binPath;
using testing_support::runProcess;

namespace {

// Builds a mono 16-bit WAV of a sine in the test's temporary directory, rounding each sample to
// the nearest integer; for example, at rate 512, f 50 and amplitude 1000, sample 1 is
// round(1000·sin(2π·50/512)) = 576. EXPECT_TRUE rather than ASSERT_TRUE lets the helper still
// return the path after a failed write, so the test goes on and fails later.
QString sineWav(const QTemporaryDir& dir, const QString& name, int rate, double f, double amplitude, int samples) {
  std::vector<int16_t> s(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) s[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * f * i / rate)));
  const QString path = dir.filePath(name);
  EXPECT_TRUE(WriteWav16(path, rate, 1, s));
  return path;
}

// Turns the command's stdout into one JSON object per line, skipping blank pieces such as the one
// after the final newline; a line that does not parse becomes an empty object rather than stopping
// the test.
std::vector<QJsonObject> lines(const QByteArray& out) {
  std::vector<QJsonObject> r;
  for (const QByteArray& l : out.split('\n'))
    if (!l.trimmed().isEmpty()) r.push_back(QJsonDocument::fromJson(l).object());
  return r;
}

// 512 samples at 512 Hz give 1 Hz bins, the same setup as the in-process SPL reference case, so
// the command must print the same levels exactly.
TEST(AnalyzeCli, FiftyHertzSineGivesItsLevelOnEveryBlock) {
  QTemporaryDir dir;
  struct Case {
    double amplitude;
    double level;
  } cases[] = {{1000, 104.15}, {10000, 124.15}};
  for (const Case& c : cases) {
    // Six blocks' worth of samples (512·6) must yield exactly six JSON lines numbered 0 to 5, so
    // pmSPL blocks here do not overlap.
    const QString wav = sineWav(dir, QStringLiteral("sine%1.wav").arg(c.amplitude), 512, 50, c.amplitude, 512 * 6);
    const auto r = runProcess(binPath("varnaby-cli"), {"analyze", wav, "--mode", "pmSPL", "--rate", "512", "--block", "512",
                                                       "--ref", "0", "--range", "10:200", "--bound", "120"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto blocks = lines(r.out);
    ASSERT_EQ(blocks.size(), 6u);
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].value("block").toInt(), int(i));
      // Tenfold amplitude is +20 dB, which is why the second case reads 124.15 against 104.15.
      EXPECT_EQ(blocks[i].value("liveMaxP").toDouble(), c.level) << i;
      EXPECT_EQ(blocks[i].value("rmaxF").toDouble(), 50.0);
      EXPECT_FALSE(blocks[i].contains("bands"));
    }
    // The key order of the line is fixed.
    EXPECT_TRUE(r.out.startsWith(R"({"block":0,"liveMaxP":)" + QByteArray::number(c.level) + R"(,"rmaxP":)"));
  }
}

TEST(AnalyzeCli, BandsOfTheChosenFractionWithDefaultsOfTheMode) {
  QTemporaryDir dir;
  // 32768 samples in 16384-point blocks that advance by 8192 start at 0, 8192 and 16384, which
  // gives the three lines checked below.
  const QString wav = sineWav(dir, QStringLiteral("rta.wav"), 44100, 1000, 8000, 16384 * 2);
  const auto r = runProcess(binPath("varnaby-cli"), {"analyze", wav, "--mode", "pmRTA", "--fraction", "3", "--peak-hold",
                                                     "--weighting", "a"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const auto blocks = lines(r.out);
  ASSERT_EQ(blocks.size(), 3u);  // 16384-point blocks overlapping by half
  const QJsonArray bands = blocks[0].value("bands").toArray();
  ASSERT_FALSE(bands.isEmpty());
  double loudestF = 0, loudest = -1e9;
  // Each band is a [frequency, level] pair; strict '>' keeps the first band on a tie.
  for (const QJsonValue& b : bands) {
    const QJsonArray pair = b.toArray();
    ASSERT_EQ(pair.size(), 2);
    if (pair[1].toDouble() > loudest) {
      loudest = pair[1].toDouble();
      loudestF = pair[0].toDouble();
    }
  }
  // 1000 Hz is a third-octave centre, so the loudest band reads it almost exactly, and rmaxF must
  // report that same band.
  EXPECT_NEAR(loudestF, 1000, 0.01);
  EXPECT_EQ(blocks[0].value("rmaxF").toDouble(), loudestF);
}

TEST(AnalyzeCli, KeepsItsFftWisdomInTheStationDirectoryOfTheRun) {
  // Test programs run with a temporary station directory of their own, so
  // that the commands they start never write into the user's.
  const QString inherited = qEnvironmentVariable("VARNABY_HOME");
  // The runner itself must already point VARNABY_HOME at a temporary directory, or this run could
  // touch the user's station.
  ASSERT_FALSE(inherited.isEmpty());
  EXPECT_TRUE(QDir(inherited).absolutePath().startsWith(QDir::tempPath())) << inherited.toStdString();
  QTemporaryDir dir, station;
  const QString wav = sineWav(dir, QStringLiteral("sine.wav"), 44100, 1000, 3000, 44100);
  const auto r = runProcess(binPath("varnaby-cli"), {"analyze", wav, "--mode", "pmRTA", "--fraction", "3"},
                            {"VARNABY_HOME=" + station.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The wisdom file must land in the station directory passed through the environment, not beside
  // the input WAV.
  EXPECT_TRUE(QFile::exists(station.filePath(QStringLiteral("fftw-wisdom.txt"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fftw-wisdom.txt"))));
}

TEST(AnalyzeCli, WrongArgumentsAndFilesExitWithOneLine) {
  QTemporaryDir dir;
  const QString wav = sineWav(dir, QStringLiteral("ok.wav"), 512, 50, 1000, 1024);
  const QString text = dir.filePath(QStringLiteral("text.wav"));
  testing_support::writeFile(text, "just some text, not a wave file");
  // An 8-bit mu-law file: valid RIFF/WAVE, but an encoding no measuring
  // recording uses.
  QByteArray eight("RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x07\x00\x01\x00\x00\x02\x00\x00\x00\x02\x00\x00\x01\x00\x08\x00"
                   "data\x08\x00\x00\x00\x80\x80\x80\x80\x80\x80\x80\x80",
                   52);
  const QString eightPath = dir.filePath(QStringLiteral("eight.wav"));
  testing_support::writeFile(eightPath, eight);
  // Each entry differs from a working call by one argument or one input file, so the failure can
  // only come from that difference.
  const QList<QStringList> bad = {
      {"analyze", wav},
      {"analyze", wav, "--mode", "pmACDC"},
      {"analyze", wav, "--mode", "pmNothing"},
      {"analyze", wav, "--mode", "pmSPL", "--block", "500"},
      {"analyze", wav, "--mode", "pmSPL", "--block", "65536"},
      {"analyze", wav, "--mode", "pmSPL", "--range", "200:10"},
      {"analyze", wav, "--mode", "pmSPL", "--weighting", "Z"},
      {"analyze", wav, "--mode", "pmSPL", "--fraction", "5"},
      {"analyze", wav, "--mode", "pmSPL", "--ref", "loud"},
      {"analyze", wav, "--mode", "pmSPL", "--speed", "2"},
      {"analyze", text, "--mode", "pmSPL"},
      {"analyze", eightPath, "--mode", "pmSPL"},
      {"analyze", dir.filePath("missing.wav"), "--mode", "pmSPL"},
  };
  // Every failure must exit non-zero, keep stdout empty so no partial JSON is emitted, and write
  // exactly one line to stderr.
  for (const QStringList& args : bad) {
    const auto r = runProcess(binPath("varnaby-cli"), args);
    EXPECT_NE(r.exitCode, 0) << args.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
}

}  // namespace
