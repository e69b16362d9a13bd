// varnaby-cli delay: band delays from files, argument errors, and a real
// measurement through the private sound server's null sink and its monitor.

#include "engine/delay/delaymath.h"
#include "engine/wavsource.h"

#include "support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using testing_support::binPath;
using testing_support::runProcess;
using namespace delay;

namespace {

// A computation of every band on a busy machine can take a while; the
// limit only keeps a hung program from hanging the test.
constexpr int kSlow = 280000;

std::vector<QJsonObject> lines(const QByteArray& out) {
  std::vector<QJsonObject> r;
  for (const QByteArray& l : out.split('\n'))
    if (!l.trimmed().isEmpty()) r.push_back(QJsonDocument::fromJson(l).object());
  return r;
}

int16_t pcm(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

// The reference file, and recordings of it delayed per channel.
struct Files {
  QTemporaryDir dir;
  std::vector<float> ref = BuildTestSignal(77);
  QString reference;
  Files() {
    std::vector<int16_t> s;
    for (float v : ref) s.push_back(pcm(v));
    reference = dir.filePath("ref.wav");
    EXPECT_TRUE(WriteWav16(reference, 32768, 1, s));
  }
  std::vector<int16_t> delayed(int d, float gain) const {
    std::vector<int16_t> s(size_t(kDelaySegment), 0);
    for (int i = d; i < kDelaySegment; ++i) s[size_t(i)] = pcm(gain * ref[size_t(i - d)]);
    return s;
  }
  // segments: mono file with the channels one after the other; else a stereo file.
  QString recording(const QString& name, const std::vector<int>& delays, bool segments) const {
    std::vector<int16_t> out;
    if (segments || delays.size() == 1) {
      for (int d : delays) {
        const auto s = delayed(d, 0.4f);
        out.insert(out.end(), s.begin(), s.end());
      }
      EXPECT_TRUE(WriteWav16(dir.filePath(name), 32768, 1, out));
    } else {
      const auto a = delayed(delays[0], 0.4f), b = delayed(delays[1], 0.4f);
      for (size_t i = 0; i < a.size(); ++i) {
        out.push_back(a[i]);
        out.push_back(b[i]);
      }
      EXPECT_TRUE(WriteWav16(dir.filePath(name), 32768, 2, out));
    }
    return dir.filePath(name);
  }
};

}  // namespace

TEST(DelayCli, FilesGiveEachBandItsOwnDelay) {
  Files f;
  struct Case {
    const char* name;
    std::vector<int> delays;
    bool segments;
    QStringList extra;
    int firstK, lastK;
    int units;
  } cases[] = {
      {"one channel", {10}, true, {"--to", "1000"}, 1, 30, dsmMilliseconds},
      {"two segments", {10, 120}, true, {"--units", "m"}, 1, 487, dsmMeters},
      {"stereo file", {300, 7}, false, {"--from", "100", "--to", "200", "--units", "phase"}, 3, 5, dsmPhase},
      {"samples", {32}, true, {"--units", "amplitude", "--from", "15000", "--to", "16000"}, 458, 487, dsmAmplitude},
  };
  for (const Case& c : cases) {
    const QString rec = f.recording(QString::fromLatin1(c.name) + ".wav", c.delays, c.segments);
    const auto r = runProcess(binPath("varnaby-cli"),
                              QStringList{"delay", "--reference", f.reference, "--recording", rec} + c.extra, {}, kSlow);
    ASSERT_EQ(r.exitCode, 0) << c.name << r.err.constData();
    const auto out = lines(r.out);
    ASSERT_EQ(int(out.size()), c.lastK - c.firstK + 1) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
      const QJsonObject& o = out[i];
      const int k = c.firstK + int(i);
      ASSERT_EQ(o.value("k").toInt(), k) << c.name;
      EXPECT_EQ(o.value("freq").toDouble(), BandFrequency(k));
      EXPECT_EQ(o.value("raw1").toInt(), c.delays[0]) << c.name << " k=" << k;
      const double v1 = DelayUnitValue(c.units, c.delays[0], k);
      EXPECT_NEAR(o.value("value1").toDouble(), v1, 1e-9);
      if (c.delays.size() == 1) {
        EXPECT_TRUE(o.value("raw2").isNull());
        EXPECT_TRUE(o.value("value2").isNull());
        EXPECT_TRUE(o.value("difference").isNull());
      } else {
        EXPECT_EQ(o.value("raw2").toInt(), c.delays[1]) << c.name << " k=" << k;
        const double v2 = DelayUnitValue(c.units, c.delays[1], k);
        EXPECT_NEAR(o.value("value2").toDouble(), v2, 1e-9);
        EXPECT_NEAR(o.value("difference").toDouble(), std::fabs(v1 - v2), 1e-9);
      }
    }
  }
  // The figures a tuner reads: 10 samples are 0.305 ms and 0.105 m.
  const auto r = runProcess(binPath("varnaby-cli"),
                            {"delay", "--reference", f.reference, "--recording", f.dir.filePath("one channel.wav"),
                             "--from", "20", "--to", "60"},
                            {}, kSlow);
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(QString::number(out[0].value("value1").toDouble(), 'f', 3), "0.305");
}

TEST(DelayCli, WrongArgumentsAndFilesFailWithOneLine) {
  Files f;
  const QString rec = f.recording("r.wav", {5}, true);
  std::vector<int16_t> three(30, 0);
  const QString threeChannels = f.dir.filePath("three.wav");
  ASSERT_TRUE(WriteWav16(threeChannels, 32768, 3, three));
  const QString junk = f.dir.filePath("junk.wav");
  ASSERT_TRUE(testing_support::writeFile(junk, "RIFF0000WAVEjunk"));
  const QStringList files = {"--reference", f.reference, "--recording", rec};
  const QList<QStringList> cases = {
      files + QStringList{"--from", "200", "--to", "200"},
      files + QStringList{"--from", "300", "--to", "200"},
      files + QStringList{"--units", "feet"},
      files + QStringList{"--from", "abc"},
      files + QStringList{"--bogus", "1"},
      files + QStringList{"--play", "x"},
      files + QStringList{"--channels", "2"},
      {"--reference", f.reference},
      {"--reference", f.dir.filePath("missing.wav"), "--recording", rec},
      {"--reference", junk, "--recording", rec},
      {"--reference", rec, "--recording", threeChannels},
      {"--reference", threeChannels, "--recording", rec},
      {"--play", "varnaby_null"},
      {"--play", "a", "--record", "b", "--channels", "3"},
      {},
  };
  for (const QStringList& c : cases) {
    const auto r = runProcess(binPath("varnaby-cli"), QStringList{"delay"} + c, {}, kSlow);
    EXPECT_NE(r.exitCode, 0) << c.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << c.join(' ').toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << c.join(' ').toStdString() << r.err.constData();
  }
}

namespace {

// A mono null output for the length of one test: played in stereo, it mixes
// both outputs into one channel, and its monitor hears them both as a
// microphone between two loudspeakers would. (The stereo test output's
// monitor would not do: one recorded channel of a source with more takes its
// first channel only, so the right output's burst would never be heard.)
class MonoRoom {
 public:
  explicit MonoRoom(const QStringList& env) : env_(env) {
    const auto r = runProcess("pactl",
                              {"load-module", "module-null-sink", "sink_name=varnaby_delay_room", "channels=1",
                               "sink_properties=device.description=Room"},
                              env_);
    module_ = r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
    error_ = r.err;
  }
  ~MonoRoom() {
    if (!module_.isEmpty()) runProcess("pactl", {"unload-module", module_}, env_);
  }
  bool ok() const { return !module_.isEmpty(); }
  const QByteArray& error() const { return error_; }

 private:
  QStringList env_;
  QString module_;
  QByteArray error_;
};

}  // namespace

TEST(DelayCli, RealRunThroughTheSoundServerGivesOneDelay) {
  QTemporaryDir dir;
  const QStringList env = {QStringLiteral("PULSE_SERVER=unix:") + QStringLiteral(VARNABY_PULSE_TEST_DIR) + "/native"};
  MonoRoom room(env);
  ASSERT_TRUE(room.ok()) << room.error().constData();
  const QString rec = dir.filePath("rec.wav"), ref = dir.filePath("ref.wav");
  const auto r = runProcess(binPath("varnaby-cli"),
                            {"delay", "--play", "varnaby_delay_room", "--record", "varnaby_delay_room.monitor",
                             "--channels", "2", "--out-recording", rec, "--out-reference", ref, "--units", "amplitude"},
                            env, kSlow);
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 487u);
  // The loop through the server delays both outputs alike: nearly every
  // band of both channels reports the same lag, give or take the
  // resampler's half sample.
  std::map<int, int> count;
  for (const QJsonObject& o : out) ++count[o.value("raw1").toInt()];
  int mode = 0, modeCount = 0;
  for (auto [lag, n] : count)
    if (n > modeCount) mode = lag, modeCount = n;
  int near = 0;
  for (const QJsonObject& o : out) {
    const int a = o.value("raw1").toInt(), b = o.value("raw2").toInt();
    if (std::abs(a - mode) <= 2 && std::abs(b - mode) <= 2) ++near;
  }
  EXPECT_GE(near, 470) << "most common lag " << mode << ", only " << near << " bands near it";
  EXPECT_GT(mode, 0);
  // The recording starts when the burst is heard, however late the server
  // began playing: each burst stays inside its own segment (its 16384
  // leading zeros are the margin), never pushed into the next channel's.
  EXPECT_LT(mode, 16384);
  // The recording it saved gives the same answer when computed from files.
  const auto again = runProcess(binPath("varnaby-cli"),
                                {"delay", "--reference", ref, "--recording", rec, "--units", "amplitude"}, {}, kSlow);
  ASSERT_EQ(again.exitCode, 0) << again.err.constData();
  EXPECT_EQ(again.out, r.out);
}
