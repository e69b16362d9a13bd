// The delay-finder page's state machine through a real sound server: a full
// measurement, Stop during the computation, a Start pressed while workers
// still run, the banks, and a recording error that still ends in idle.

#include "engine/delay/delaysession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace delay;

namespace {

void usePulse() {
  qputenv("PULSE_SERVER", QByteArray("unix:") + VARNABY_PULSE_TEST_DIR + "/native");
}

// Ticks like the page's timer until the session is idle.
bool runToIdle(TDelayFinderSession& s, int timeoutMs = 280000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    s.Tick();
    if (s.Phase() == TDelayFinderSession::Idle && !s.StartPending()) return true;
    QThread::msleep(20);
  }
  return false;
}

void configure(TDelayFinderSession& s) {
  s.outGUID = QStringLiteral("varnaby_null");
  s.inGUID = QStringLiteral("varnaby_null.monitor");
  s.threadCount = 2;
  s.freqFrom = 100;
  s.freqTo = 2000;
}

// A mono null output for one test: played in stereo it mixes both outputs
// into one channel, so its monitor hears both as a microphone between two
// loudspeakers would. (One recorded channel of the stereo test output's
// monitor is its left channel only: the right burst would never be heard.)
class MonoRoom {
 public:
  MonoRoom() {
    QProcess p;
    p.start(QStringLiteral("pactl"), {"load-module", "module-null-sink", "sink_name=varnaby_delay_room", "channels=1"});
    if (p.waitForFinished(10000) && p.exitCode() == 0) module_ = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  ~MonoRoom() {
    if (module_.isEmpty()) return;
    QProcess p;
    p.start(QStringLiteral("pactl"), {"unload-module", module_});
    p.waitForFinished(10000);
  }
  bool ok() const { return !module_.isEmpty(); }

 private:
  QString module_;
};

}  // namespace

TEST(DelaySession, MeasuresThroughTheServerAndKeepsBanks) {
  usePulse();
  MonoRoom room;
  ASSERT_TRUE(room.ok());
  TDelayFinderSession s;
  configure(s);
  s.outGUID = QStringLiteral("varnaby_delay_room");
  s.inGUID = QStringLiteral("varnaby_delay_room.monitor");
  ASSERT_TRUE(s.PressStart());
  EXPECT_EQ(s.Phase(), TDelayFinderSession::Recording);
  ASSERT_TRUE(runToIdle(s));
  EXPECT_TRUE(s.RecordError().isEmpty()) << s.RecordError().toStdString();
  // Bands 3..60 are in range; the curve keeps band k at entry k + 1.
  ASSERT_EQ(s.firstValidIter, 3);
  std::map<float, int> count;
  for (int i = 3; i <= 61; ++i) ++count[s.delay1RAW[size_t(i)]];
  int mode = 0;
  float lag = 0;
  for (auto [v, n] : count)
    if (n > mode) mode = n, lag = v;
  EXPECT_GE(mode, 50) << "one delay across the bands";
  EXPECT_GT(lag, 0);
  // The right output's burst reaches the microphone alike.
  int near = 0;
  for (int i = 3; i <= 61; ++i) near += std::fabs(s.delay2RAW[size_t(i)] - lag) <= 2;
  EXPECT_GE(near, 50);
  EXPECT_EQ(s.delay1RAW[62], 0.0f);
  EXPECT_EQ(s.delay1RAW[2], 0.0f);
  const TDelayCurve c1 = s.Curve(1);
  ASSERT_EQ(int(c1.levels.size()), KbyFreqDiapason(100, 2000));
  EXPECT_NEAR(c1.levels[5], lag * 1000.0 / 32768.0, 1e-3);

  s.CaptureBank(2);
  EXPECT_TRUE(s.bankShown[2]);
  EXPECT_EQ(s.Banks.bank1[2].size(), 500u);
  EXPECT_EQ(s.Banks.bank2[2].size(), 500u);
  EXPECT_GE(s.MaxAmplitude(1), c1.levels[5]);
  s.numChannels = 1;
  s.CaptureBank(0);
  EXPECT_TRUE(s.Banks.bank2[0].empty());  // one channel: no channel 2 bank
}

TEST(DelaySession, StopDuringComputationAndStartWhileWorkersRun) {
  usePulse();
  TDelayFinderSession s;
  configure(s);
  s.freqFrom = 20;
  s.freqTo = 16000;
  s.threadCount = 1;
  ASSERT_TRUE(s.PressStart());
  QElapsedTimer t;
  t.start();
  while (s.Phase() != TDelayFinderSession::Computing && t.elapsed() < 60000) {
    s.Tick();
    QThread::msleep(10);
  }
  ASSERT_EQ(s.Phase(), TDelayFinderSession::Computing);
  ASSERT_TRUE(s.PressStart());  // Stop
  EXPECT_EQ(s.Phase(), TDelayFinderSession::Stopping);
  EXPECT_FALSE(s.onDelayMeasure);
  ASSERT_TRUE(s.PressStart());  // Start again at once: kept until the workers end
  EXPECT_TRUE(s.StartPending());
  EXPECT_EQ(s.Measurements(), 1);
  // The remaining bands stay 0 from where the computation stopped.
  while (s.Phase() == TDelayFinderSession::Stopping && t.elapsed() < 60000) {
    s.Tick();
    QThread::msleep(5);
  }
  EXPECT_EQ(s.Measurements(), 2);
  EXPECT_EQ(s.Phase(), TDelayFinderSession::Recording);
  // The arrays of the stopped run were not touched by the new start.
  ASSERT_TRUE(runToIdle(s));
  int zeros = 0;
  for (int i = 2; i <= 488; ++i) zeros += s.delay1RAW[size_t(i)] == 0.0f;
  EXPECT_LT(zeros, 10);
}

TEST(DelaySession, RefusesWithoutOutputAndSurvivesARecordingError) {
  usePulse();
  TDelayFinderSession s;
  QString error;
  EXPECT_FALSE(s.PressStart(&error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(s.Phase(), TDelayFinderSession::Idle);
  configure(s);
  s.inGUID = QStringLiteral("no_such_microphone");
  ASSERT_TRUE(s.PressStart());
  ASSERT_TRUE(runToIdle(s, 280000));
  EXPECT_TRUE(s.RecordError().contains("DSW_InitInputDevice error (RTA)")) << s.RecordError().toStdString();
  EXPECT_FALSE(s.onDelayMeasure);
}
