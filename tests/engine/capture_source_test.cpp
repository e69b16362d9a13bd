// A USB meter through sound capture, against a private PulseAudio server
// whose pipe source plays the meter: the thread's blocks, and the mixer
// check that stops a run when the capture volume is changed.

#include "engine/devicesources.h"
#include "engine/measurethread.h"

#include "devices/mixerlevel.h"
#include "platform/audiomixer.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A PulseAudio daemon of this test alone, with one pipe source "meter"
// (16-bit mono at 512 Hz, the rate the SPL modes capture at).
class PulseServer {
 public:
  // Every runtime, config and state path is pointed at one temporary directory, so the daemon
  // shares no socket or state with a sound server already running for the user. If the directory
  // is invalid or the process fails to start, ok_ stays false and each test skips.
  PulseServer() {
    if (!dir_.isValid()) return;
    const QString d = dir_.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* k : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "PULSE_STATE_PATH"})
      env.insert(QString::fromLatin1(k), d);
    proc_.setProcessEnvironment(env);
    proc_.setProgram(QStringLiteral("pulseaudio"));
    // The native protocol listens only on a socket inside the directory, with anonymous access.
    // The pipe source reads samples from the fifo at 512 Hz and carries device properties that
    // describe it as a USB capture device. The test later finds its mixer by that description.
    proc_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=false",
                        "--log-target=stderr", "-L",
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1/native").arg(d), "-L",
                        QStringLiteral("module-pipe-source source_name=meter file=%1/fifo format=s16le rate=512 channels=1 "
                                       "source_properties='device.description=ORMA_U1 device.vendor.id=08bb "
                                       "device.product.id=2906 device.bus=usb'")
                            .arg(d)});
    proc_.start();
    if (!proc_.waitForStarted(5000)) return;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && !(QFile::exists(d + "/native") && QFile::exists(d + "/fifo"))) std::this_thread::sleep_for(20ms);
    server_ = QStringLiteral("unix:%1/native").arg(d);
    // Setting PULSE_SERVER in this process's own environment makes the capture code under test,
    // which runs in the same process, connect to the private daemon.
    qputenv("PULSE_SERVER", server_.toUtf8());
    ok_ = QFile::exists(d + "/native") && QFile::exists(d + "/fifo");
  }
  // A polite terminate comes first; a kill follows only if the daemon is still alive after 3 s.
  ~PulseServer() {
    proc_.terminate();
    if (!proc_.waitForFinished(3000)) proc_.kill();
    proc_.waitForFinished(3000);
  }
  bool ok() const { return ok_; }
  QString fifo() const { return dir_.path() + "/fifo"; }
  // Runs pactl against the private server and succeeds only if it finishes within 5 s with exit
  // code 0.
  bool setVolume(const QString& percent) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", server_);
    p.setProcessEnvironment(env);
    p.start("pactl", {"set-source-volume", "meter", percent});
    return p.waitForFinished(5000) && p.exitCode() == 0;
  }

 private:
  QTemporaryDir dir_;
  QProcess proc_;
  QString server_;
  bool ok_ = false;
};

// Feeds the pipe source a 50 Hz tone in real time, never blocking.
class ToneFeeder {
 public:
  ToneFeeder(const QString& fifo, double amplitude) {
    // Opening the FIFO read-write means open does not wait for a reader, and the non-blocking flag
    // means a full pipe makes a write fail rather than stall the thread. If open fails, fd_ stays
    // -1 and the thread only sleeps.
    fd_ = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
    thread_ = std::thread([this, amplitude] {
      long long i = 0;
      const auto t0 = std::chrono::steady_clock::now();
      while (run_.load()) {
        // Counts the samples due by now at 512 per second, plus 64 ahead. After 1000 ms, due is
        // 512 + 64 = 576; since i already counts the samples written, each turn appends only the
        // missing ones.
        const long long due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count() * 512 / 1000 + 64;
        std::vector<int16_t> chunk;
        // Sample i of a 50 Hz sine at a 512 Hz rate, scaled by the amplitude and rounded to 16
        // bits.
        for (; i < due; ++i) chunk.push_back(int16_t(std::lround(amplitude * std::sin(2 * M_PI * 50 * double(i) / 512))));
        if (!chunk.empty() && fd_ >= 0) (void)::write(fd_, chunk.data(), chunk.size() * 2);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  // The flag is cleared and the thread joined before the descriptor is closed, so the thread never
  // writes to a closed descriptor.
  ~ToneFeeder() {
    run_ = false;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
  std::atomic<bool> run_{true};
  std::thread thread_;
};

class CountView : public TMeasureView {
 public:
  explicit CountView(TMeasureEngine& e) : engine(e) {}
  void ShowMode() override { ShowModeBasic(engine); }
  // The counter is atomic because the main thread's pump loop reads it while the measurement runs.
  void BlockDone(int) override { ++blocks; }
  TMeasureEngine& engine;
  std::atomic<int> blocks{0};
};

// Members are destroyed in reverse order, so the thread goes first, before the source, invoker and
// view it points at.
struct CaptureRun {
  TMeasureEngine engine;
  TPageState page;
  CountView view{engine};
  TQtMainThreadInvoker invoker;
  TCaptureSource source{QStringLiteral("meter")};
  std::unique_ptr<TMeasureThread> thread;
  // One channel of SPL with block size and sample rate both 512, so each block spans one second of
  // capture.
  CaptureRun() {
    page.Mode = page.ActiveMode = pmSPL;
    FillBinFrequencies(page.channel(0).accumFFTPairs, 512, 512);
    page.channel(0).mFreqMax = page.channel(0).vFreqMax = 200;
    engine.page = &page;
    engine.BlockSize = 512;
    engine.SampleRate = 512;
    engine.ChannelCount = 1;
    thread = std::make_unique<TMeasureThread>(engine, pmSPL);
    thread->mtWindowing = 2;
    thread->source = &source;
    thread->view = &view;
    thread->invoker = &invoker;
  }
  // Processes the main thread's events until `done` or the guard time.
  // (`done` is asked once per turn: it may consume what it checks.)
  template <class F>
  bool pumpUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      // done is checked before the clock, so a condition that is already true succeeds even with a
      // zero guard time.
      if (done()) return true;
      if (t.elapsed() >= ms) return false;
      // Runs queued events for up to 10 ms per turn; this lets calls handed to the main thread
      // through the invoker execute.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }
};

TEST(CaptureSource, MeterToneThroughTheSoundServerAndTheMixerCheck) {
  PulseServer pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no PulseAudio daemon could be started here";
  ToneFeeder feeder(pulse.fifo(), 1000);

  CaptureRun run;
  // The mixer is found by the device description given to the pipe source.
  const int mixer = devices::FindMixerIDbyRecDevFullName(QStringLiteral("ORMA_U1"));
  ASSERT_GE(mixer, 0);
  int volume = -1;
  // The current capture volume becomes the thread's reference; a later change away from it is what
  // stops the run.
  ASSERT_TRUE(run.source.ReadMasterVolume(mixer, &volume));
  run.thread->mtMixerId = mixer;
  run.thread->mtMixerVolume = volume;
  run.thread->Start();
  // Waits for two finished blocks, allowing up to 15 s.
  ASSERT_TRUE(run.pumpUntil([&] { return run.view.blocks.load() >= 2; }, 15000));
  // The strongest frequency must be exactly the 50 Hz that the feeder plays.
  EXPECT_EQ(run.page.channel(0).rmaxF, 50.0);
  EXPECT_NEAR(run.page.channel(0).liveMaxP, 104.15, 0.3);
  EXPECT_EQ(run.engine.StopReason.load(), 0);

  // Someone turns the meter's capture volume: the run stops with reason 4.
  ASSERT_TRUE(pulse.setVolume(QStringLiteral("50%")));
  // WaitFor(0) polls the event without blocking, so the pump keeps running events while the thread
  // winds down.
  EXPECT_TRUE(run.pumpUntil([&] { return run.engine.ThreadEndedEvent.WaitFor(0); }, 10000));
  // Joins the thread before StopReason is read.
  run.thread->WaitFor();
  EXPECT_EQ(run.engine.StopReason.load(), 4);
}

// The private server runs here, so the open fails because the named source does not exist, not
// because no server is reachable.
TEST(CaptureSource, UnknownEndpointFailsToOpenWithItsCode) {
  PulseServer pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no PulseAudio daemon could be started here";
  TCaptureSource source(QStringLiteral("no-such-meter"));
  TSourceOpenParams p;
  p.sampleRate = 512;
  p.blockSize = 512;
  p.bufferBytes = 5 * 1024;
  try {
    source.Open(p);
    FAIL() << "opened an endpoint that does not exist";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("DSW_InitInputDevice error: "))) << e.what();
  }
}

}  // namespace
