// The measuring devices as sources of the measurement thread: the simulated
// Tamsel unit over UDP on loopback, the serial meter on a pseudo-terminal,
// the Bluetooth meter over a stand-in byte channel (no radio here), and the
// DAQ board through the fake board library.

#include "engine/devicesources.h"
#include "engine/measurethread.h"
#include "engine/session.h"

#include "devices/btport.h"
#include "devices/lcdport.h"
#include "devices/mccdevices.h"
#include "devices/serialports.h"
#include "devices/tamsel.h"
#include "devices/tamselsim_process.h"
#include "fakedaq.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QThread>

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Test view that the measurement thread reports to: it keeps a copy of each channel of the last
// block shown, ORs together every lamp bit it is given, and counts finished blocks so RunBlocks
// can tell when to stop.
class BlockView : public TMeasureView {
 public:
  explicit BlockView(TMeasureEngine& e) : engine(e) {}
  void ShowMode() override { ShowModeBasic(engine); }
  void ShowWaves(const TWaveBlock& b) override {
    // Taken under m, which the tests also lock before reading last, so a reader never sees a block
    // that is only half copied.
    std::lock_guard<std::mutex> l(m);
    last.assign(size_t(b.channelCount), {});
    for (int c = 0; c < b.channelCount; ++c) last[size_t(c)].assign(b.channels[c], b.channels[c] + b.blockSize);
  }
  // The second argument is ignored; only which lamps were ever lit matters, e.g. the Tamsel test
  // checks both low bits.
  void ShowLamps(int lamp, int) override { lamps |= lamp; }
  void BlockDone(int) override { ++blocks; }
  TMeasureEngine& engine;
  std::mutex m;
  std::vector<std::vector<float>> last;
  std::atomic<int> lamps{0};
  std::atomic<int> blocks{0};
};

// Wires an engine, an SPL page, a BlockView and a measurement thread around one sample source;
// with the default n = sr = 512 the bins are 1 Hz wide, and the tones the tests feed (35 to 70 Hz)
// lie below the 200 Hz bound.
struct Measure {
  TMeasureEngine engine;
  TPageState page;
  BlockView view{engine};
  std::unique_ptr<TMeasureThread> thread;
  Measure(int channels, TSampleSource* source, int n = 512, int sr = 512) {
    page.Mode = page.ActiveMode = pmSPL;
    for (int c = 0; c < channels; ++c) {
      FillBinFrequencies(page.channel(c).accumFFTPairs, sr, n);
      page.channel(c).mFreqMax = page.channel(c).vFreqMax = 200;
    }
    // Points into this same object, so the page lives exactly as long as the engine using it.
    engine.page = &page;
    engine.BlockSize = n;
    engine.SampleRate = sr;
    engine.ChannelCount = channels;
    thread = std::make_unique<TMeasureThread>(engine, pmSPL);
    thread->mtNumChannels = channels;
    thread->mtWindowing = 2;
    thread->source = source;
    thread->view = &view;
    // The invoker is declared after the thread, but taking its address here is fine: the
    // constructor body runs only after every member is built.
    thread->invoker = &invoker;
  }
  // Runs until `blocks` blocks were shown (or the guard time passed), then stops.
  bool RunBlocks(int blocks, std::chrono::milliseconds guard = 20s) {
    // The event queue is pumped while waiting because the thread is given a main-thread invoker to
    // report through.
    thread->Start();
    QElapsedTimer t;
    t.start();
    while (view.blocks.load() < blocks && t.elapsed() < guard.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Terminate, then wait for the end event while still pumping events, then join. A guard
    // timeout still stops the thread and only makes the result false.
    thread->Terminate();
    while (!engine.ThreadEndedEvent.WaitFor(10)) QCoreApplication::processEvents();
    thread->WaitFor();
    return view.blocks.load() >= blocks;
  }
  TQtMainThreadInvoker invoker;
};

// With no hardware attached, only the sound-card models report a present input, and only when
// given a recording device. A null model or an unknown number gives no source.
TEST(DeviceSources, ModelsMapToTheirKindOfInput) {
  TRecDev rec;
  struct Case {
    int model;
    TInputKind kind;
    bool present;
  } cases[] = {{dmORMA_U1, TInputKind::SoundCard, true}, {dmORMA_U3, TInputKind::SoundCard, true},
               {dmORMA_L1, TInputKind::MeterPort, false}, {dmORMA_W1, TInputKind::MeterPort, false},
               {dmTERM_LAB, TInputKind::Daq, false},       {dmTAMSEL, TInputKind::Tamsel, false}};
  for (const Case& c : cases) {
    auto s = MakeDeviceSource(c.model, &rec);
    ASSERT_TRUE(s) << c.model;
    EXPECT_EQ(s->Kind(), c.kind) << c.model;
    EXPECT_EQ(s->Present(), c.present) << c.model;
  }
  EXPECT_FALSE(MakeDeviceSource(dmNONE, &rec));
  EXPECT_FALSE(MakeDeviceSource(255, nullptr));
}

// A meter model with no port still produces blocks, all of them silence, so the peak stays 0.
TEST(DeviceSources, MissingMeterPortMeasuresEmptyBlocks) {
  auto source = MakeDeviceSource(dmORMA_L1, nullptr);
  Measure m(1, source.get());
  ASSERT_TRUE(m.RunBlocks(2, 5s));
  EXPECT_EQ(m.page.channel(0).liveMaxP, 0.0);
}

TEST(DeviceSources, SimulatedTamselUnitOverUdp) {
  // Port 0 lets the system choose the UDP port, which the test reads back as udpPort. The first
  // two fields of each --signal are the bus and the tone frequency.
  SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "1,1,1", "--speed", "8", "--signal", "1:50:8000", "--signal",
                  "2:90:3000", "--signal", "3:70:8000"});
  ASSERT_TRUE(sim.ok());
  TTamsel unit(QStringLiteral("127.0.0.1"), sim.udpPort);
  // Waits up to 3 s for the unit's init event, then polls up to another 5 s until it reports
  // ready.
  unit.FInitEvent.wait(3000);
  QElapsedTimer t;
  t.start();
  while (!unit.Ready() && t.elapsed() < 5000) QThread::msleep(10);
  ASSERT_TRUE(unit.Ready());
  // The page measures buses 1 and 3: they become channels 1 and 2.
  TTamselSource source(&unit, 0b101);
  Measure m(2, &source);
  ASSERT_TRUE(m.RunBlocks(3));
  // Ending the run must stop the unit, both on this side and in the commands the simulator
  // received.
  EXPECT_FALSE(unit.Started());
  EXPECT_EQ(m.page.channel(0).rmaxF, 50.0);
  EXPECT_EQ(m.page.channel(1).rmaxF, 70.0);
  EXPECT_EQ(m.view.lamps.load() & 0b11, 0b11);
  EXPECT_TRUE(sim.waitForCommand(QStringLiteral("stop_adc"), 3000));
}

TEST(DeviceSources, TamselSensorSendingNothingEndsAtTheLimitAndASilentUnitFails) {
  // Two SPL sensors; the page measures bus 1, whose sensor sends nothing
  // while bus 2 goes on: the run ends at its 10 s limit, not as a failure.
  {
    SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "1,1", "--quiet-bus", "1"});
    ASSERT_TRUE(sim.ok());
    TTamsel unit(QStringLiteral("127.0.0.1"), sim.udpPort);
    unit.FInitEvent.wait(3000);
    QElapsedTimer t;
    t.start();
    while (!unit.Ready() && t.elapsed() < 5000) QThread::msleep(10);
    ASSERT_TRUE(unit.Ready());
    TTamselSource source(&unit, 0b01);
    Measure m(1, &source);
    m.engine.MeasureLimit = 10;
    t.restart();
    m.thread->Start();
    while (!m.engine.ThreadEndedEvent.WaitFor(10) && t.elapsed() < 20000) QCoreApplication::processEvents();
    m.thread->WaitFor();
    EXPECT_GE(t.elapsed(), 10000);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(m.engine.LimitReached());
    EXPECT_EQ(m.engine.StopReason.load(), 0);
    EXPECT_EQ(m.view.blocks.load(), 0);
  }
  // The whole unit stops sending a second into the run: a device failure,
  // well before the limit.
  {
    testing_support::LogCapture log;
    SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "1,1", "--silence-after-ms", "2500"});
    ASSERT_TRUE(sim.ok());
    TTamsel unit(QStringLiteral("127.0.0.1"), sim.udpPort);
    unit.FInitEvent.wait(3000);
    QElapsedTimer t;
    t.start();
    while (!unit.Ready() && t.elapsed() < 2000) QThread::msleep(10);
    ASSERT_TRUE(unit.Ready());
    TTamselSource source(&unit, 0b01);
    Measure m(1, &source);
    m.engine.MeasureLimit = 30;
    // The unit goes quiet at 2.5 s and this 3 s silence limit ends the run near 5.5 s, far below
    // the 30 s measuring limit.
    m.thread->mtSilenceLimitMs = 3000;
    t.restart();
    m.thread->Start();
    while (!m.engine.ThreadEndedEvent.WaitFor(10) && t.elapsed() < 20000) QCoreApplication::processEvents();
    m.thread->WaitFor();
    EXPECT_LT(t.elapsed(), 12000);
    EXPECT_EQ(m.engine.StopReason.load(), srDeviceFailed);
    EXPECT_FALSE(m.thread->LastError().isEmpty());
  }
}

// Meter lines of a tone: one sample per line, four hex digits, CR LF.
QByteArray meterLines(double f, double amplitude, int from, int count) {
  QByteArray out;
  for (int i = from; i < from + count; ++i) {
    // The sine is computed at 512 samples per second to match Measure's rate; from continues the
    // phase between calls. Example: i = 0 gives word 32768, sent as "8000".
    const int w = int(std::lround(32768 + amplitude * std::sin(2 * M_PI * f * i / 512)));
    out += QByteArray::number(w, 16).rightJustified(4, '0').toUpper() + "\r\n";
  }
  return out;
}

TEST(DeviceSources, SerialMeterOnAPseudoTerminal) {
  testing_support::PtyPair pty;
  ASSERT_FALSE(pty.path().isEmpty());
  TLCDPort port(pty.path(), devices::SerialPortNumber(pty.path()), 57600);
  ASSERT_TRUE(port.Open());
  TMeterPortSource source(&port);
  Measure m(1, &source);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // Each pass writes 128 lines every 20 ms, about 6400 samples/s, so the port never runs dry.
    // Stepping i by 128 keeps the tone continuous from chunk to chunk.
    for (int i = 0; writing.load(); i += 128) {
      pty.write(meterLines(60, 12000, i, 128));
      std::this_thread::sleep_for(20ms);
    }
  });
  const bool ran = m.RunBlocks(3);
  // The writer is joined before the ASSERT, because returning early while the std::thread is still
  // joinable would call std::terminate.
  writing = false;
  writer.join();
  ASSERT_TRUE(ran);
  EXPECT_EQ(m.page.channel(0).rmaxF, 60.0);
  // Samples are words / 65535 with the block's offset removed.
  std::lock_guard<std::mutex> l(m.view.m);
  double mean = 0, peak = 0;
  for (float v : m.view.last[0]) {
    mean += v;
    peak = std::max(peak, double(std::abs(v)));
  }
  EXPECT_NEAR(mean / 512, 0.0, 1e-4);
  // 12000 / 65535 is about 0.183. The mean near 0 shows the 32768 offset was removed.
  EXPECT_NEAR(peak, 12000.0 / 65535, 0.01);
}

// The Bluetooth meter's byte stream, without a radio.
class MeterChannel : public bluez::ByteChannel {
 public:
  bool open(const QString&, int, QString*) override { return true; }
  QByteArray read(int maxBytes, int timeoutMs, bool*, QString*) override {
    std::unique_lock<std::mutex> l(m);
    if (pending.isEmpty()) {
      // The lock is released while sleeping so that a write from another thread is not held up.
      l.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
      l.lock();
      if (started) {
        pending += meterLines(35, 9000, next, 64);
        next += 64;
      }
    }
    const QByteArray out = pending.left(maxBytes);
    pending.remove(0, out.size());
    return out;
  }
  qint64 write(const QByteArray& bytes) override {
    std::lock_guard<std::mutex> l(m);
    written << QString::fromLatin1(bytes);
    started = bytes == "start";
    return bytes.size();
  }
  void close() override {}
  std::mutex m;
  QByteArray pending;
  int next = 0;
  bool started = false;
  QStringList written;
};

TEST(DeviceSources, BluetoothMeterIsStartedAndStopped) {
  auto channel = std::make_unique<MeterChannel>();
  // The raw pointer stays usable after the move because the port owns the channel and outlives
  // every use of ch.
  MeterChannel* ch = channel.get();
  TBTPort port(512, 512, QStringLiteral("ORMA W1"), QStringLiteral("00:11:22:33:44:55"), std::move(channel));
  ASSERT_TRUE(port.Open());
  TMeterPortSource source(&port);
  Measure m(1, &source);
  ASSERT_TRUE(m.RunBlocks(2));
  EXPECT_EQ(m.page.channel(0).rmaxF, 35.0);
  std::lock_guard<std::mutex> l(ch->m);
  EXPECT_EQ(ch->written, (QStringList{"start", "stop"}));
}

TEST(DeviceSources, DaqBoardThroughTheBoardLibrary) {
  QLibrary fake{QStringLiteral(FAKEDAQ_PATH)};
  ASSERT_TRUE(fake.load());
  // The same library file is loaded here to script it and again by TMCCDevices below, so both work
  // on one copy of its state.
  auto script = reinterpret_cast<decltype(&FakeDaqScript)>(fake.resolve("FakeDaqScript"));
  ASSERT_TRUE(script);
  script("board 0 122 USB-1208LS\nper-status 256\n");
  TMCCDevices board(QStringLiteral(FAKEDAQ_PATH));
  ASSERT_TRUE(board.Loaded());
  ASSERT_TRUE(board.ReScan());
  ASSERT_TRUE(board.StartMeasure(512, 2, 0));
  TDaqSource source(&board);
  Measure m(2, &source);
  ASSERT_TRUE(m.RunBlocks(2));
  board.StopMeasure();
  // The board's k-th sample is k: channels alternate, so each channel's
  // block rises by 2 from sample to sample (offset removed).
  std::lock_guard<std::mutex> l(m.view.m);
  ASSERT_EQ(m.view.last.size(), 2u);
  // Channel 0 gets samples 0, 2, 4, … and channel 1 gets 1, 3, 5, …; removing the offset leaves
  // each step at 2.
  for (int c = 0; c < 2; ++c) {
    const auto& b = m.view.last[size_t(c)];
    for (int i = 1; i < 512; ++i) ASSERT_FLOAT_EQ(b[size_t(i)] - b[size_t(i - 1)], 2.0f) << c << " " << i;
  }
}

}  // namespace
