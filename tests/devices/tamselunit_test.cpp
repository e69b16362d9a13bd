// TTamsel against the simulated unit, over UDP on loopback and over a
// pseudo-terminal.

#include "core/events.h"
#include "devices/tamsel.h"
#include "support/testsupport.h"
#include "tamselsim_process.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Delivered {
  // first is the frame's first 16-bit word, low byte first.
  int bus, type, len, valid, first;
};

// The callback and the readers both lock m_, so the callback may run on a thread other than the
// test's. frames() hands out a copy.
class FrameLog {
 public:
  TTamselCallBack callback() {
    return [this](const uint8_t* buf, int bus, int type, int len, int valid) {
      std::lock_guard<std::mutex> g(m_);
      // Bytes E8 03 give first = 1000.
      frames_.push_back({bus, type, len, valid, buf[0] | (buf[1] << 8)});
    };
  }
  std::vector<Delivered> frames() {
    std::lock_guard<std::mutex> g(m_);
    return frames_;
  }
  // Polls every 20 ms and returns true once at least n frames have come, however many more
  // arrived.
  bool waitFor(size_t n, int ms) {
    QElapsedTimer t;
    t.start();
    while (frames().size() < n && t.elapsed() < ms) QThread::msleep(20);
    return frames().size() >= n;
  }

 private:
  std::mutex m_;
  std::vector<Delivered> frames_;
};

// Serial units open the pseudo-terminal path, and others open the simulator's loopback UDP port.
// Waits up to 3 seconds for the init event and up to 3 more for Ready, then returns the unit
// either way, so callers assert Ready themselves.
std::unique_ptr<TTamsel> Connect(SimProcess& sim, bool serial) {
  auto unit = serial ? std::make_unique<TTamsel>(sim.ptyPath) : std::make_unique<TTamsel>(QStringLiteral("127.0.0.1"), sim.udpPort);
  unit->FInitEvent.wait(3000);
  QElapsedTimer t;
  t.start();
  while (!unit->Ready() && t.elapsed() < 3000) QThread::msleep(10);
  return unit;
}

// The parameter picks the transport: true runs the simulator on a pseudo-terminal, false on a
// loopback UDP port.
class TamselBothTransports : public ::testing::TestWithParam<bool> {
 protected:
  bool serial() const { return GetParam(); }
  QStringList transport() const {
    return serial() ? QStringList{QStringLiteral("--pty")} : QStringList{QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0")};
  }
};

TEST_P(TamselBothTransports, InitAndConfigurationFillTheUnit) {
  SimProcess sim(transport() + QStringList{"--name", "Lane A", "--serial", "0042", "--buses", "1,2,1,3", "--battery", "3.75"});
  ASSERT_TRUE(sim.ok());
  auto unit = Connect(sim, serial());
  ASSERT_TRUE(unit->Ready());
  EXPECT_TRUE(unit->FInitEvent.isSet());
  EXPECT_EQ(unit->DeviceName(), QStringLiteral("Lane A"));
  EXPECT_EQ(unit->SerialNum(), QStringLiteral("0042"));
  EXPECT_EQ(unit->SensorCount(), 4);
  // With buses 1,2,1,3 the unit has two SPL buses (1 and 3), one RTA bus (2) and one AC/DC bus
  // (4).
  EXPECT_EQ(unit->SPLCount(), 2);
  EXPECT_EQ(unit->RTACount(), 1);
  EXPECT_EQ(unit->ACDCCount(), 1);
  // The second SPL sensor is on bus 3. There is no third, which gives 0.
  EXPECT_EQ(unit->GetRealSensorNum(2, kSensorSPL), 3);
  EXPECT_EQ(unit->GetRealSensorNum(3, kSensorSPL), 0);
  // Bit n-1 marks bus n, so SPL on buses 1 and 3 is 0b0101.
  EXPECT_EQ(unit->GetMaskForMode(pmSPL), 0b0101u);
  EXPECT_EQ(unit->GetMaskForMode(pmRTA), 0b0010u);
  EXPECT_EQ(unit->GetMaskForMode(pmACDC), 0b1000u);
  EXPECT_EQ(unit->GetMaskForMode(pmConf), 0u);
  EXPECT_EQ(unit->ShortName(), serial() ? QStringLiteral("Tamsel Serial") : QStringLiteral("Tamsel UDP"));

  // The battery reading goes out as the station-wide notice.
  std::mutex m;
  QString battery;
  int batteryUnit = 0;
  // A direct connection calls the lambda in the emitting thread, since no event loop runs here.
  // The mutex covers that thread and the test reading battery.
  auto conn = QObject::connect(&StationEvents::instance(), &StationEvents::tamselBattery, &StationEvents::instance(),
                               [&](int u, const QString& text) {
                                 std::lock_guard<std::mutex> g(m);
                                 batteryUnit = u;
                                 battery = text;
                               },
                               Qt::DirectConnection);
  ASSERT_TRUE(unit->Send("get_bat", tscGetBat, false, 5000));
  QElapsedTimer t;
  t.start();
  while (unit->BatteryLevel().isEmpty() && t.elapsed() < 3000) QThread::msleep(10);
  QObject::disconnect(conn);
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(battery, QStringLiteral("3.75"));
  // The notice names the unit by its UnicalNum.
  EXPECT_EQ(batteryUnit, unit->UnicalNum);
}

TEST_P(TamselBothTransports, FrameStatesFollowChecksumAndCuts) {
  // One SPL bus at --speed 20. The listed faults give the frame states in order: good, wrong sum,
  // cut short, good.
  SimProcess sim(transport() + QStringList{"--buses", "1,0", "--speed", "20", "--faults", "ok,badsum,cut,ok"});
  ASSERT_TRUE(sim.ok());
  auto unit = Connect(sim, serial());
  ASSERT_TRUE(unit->Ready());
  FrameLog log;
  unit->Start(log.callback());
  ASSERT_TRUE(log.waitFor(5, 5000));
  unit->Stop();
  const auto f = log.frames();
  EXPECT_EQ(f[0].valid, 0);
  EXPECT_EQ(f[1].valid, 1) << "wrong checksum";
  EXPECT_EQ(f[2].valid, 2) << "cut short by the next header";
  EXPECT_EQ(f[3].valid, 0) << "the frame after a cut one";
  for (const auto& d : f) {
    EXPECT_EQ(d.bus, 1);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.len, 512);
  }
  // Stop sends stop_adc to the unit.
  EXPECT_TRUE(sim.waitForCommand(QStringLiteral("stop_adc"), 2000));
  // After Stop nothing more is delivered.
  const size_t n = log.frames().size();
  // Waits 300 ms and expects the count unchanged, so no frame was delivered after Stop returned.
  QThread::msleep(300);
  EXPECT_EQ(log.frames().size(), n);
}

TEST_P(TamselBothTransports, SetCfgReachesTheUnitWithItsBusCount) {
  SimProcess sim(transport() + QStringList{"--buses", "1,2"});
  ASSERT_TRUE(sim.ok());
  auto unit = Connect(sim, serial());
  ASSERT_TRUE(unit->Ready());
  // Four types are passed, but only bus_dev1 and bus_dev2 go out to this two-bus unit.
  EXPECT_TRUE(unit->SetCfg(2, 3, 1, 1));
  EXPECT_TRUE(sim.waitForCommand(QStringLiteral("set_cfg bus_dev1='2' bus_dev2='3'"), 1000));
  for (const QString& c : sim.commands()) EXPECT_FALSE(c.contains(QLatin1String("bus_dev3"))) << "a two-bus unit";
  EXPECT_FALSE(unit->SetCfg(4, 0, 0, 0)) << "no such sensor type";
}

// Names the instances Udp and Serial.
INSTANTIATE_TEST_SUITE_P(Transports, TamselBothTransports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Serial" : "Udp"; });

TEST(TamselUdp, SimulatorWithBigEndianChecksums) {
  // Each byte order gets its own simulator, log capture and unit.
  for (const char* order : {"le", "be"}) {
    // A noisy tone, so that the checksum words tell the byte orders apart.
    SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "1,0", "--speed", "20", "--signal", "1:100:5000:300", "--checksum", order,
                    "--faults", "ok,badsum,ok"});
    ASSERT_TRUE(sim.ok());
    testing_support::LogCapture logs;
    auto unit = Connect(sim, false);
    ASSERT_TRUE(unit->Ready());
    FrameLog log;
    unit->Start(log.callback());
    ASSERT_TRUE(log.waitFor(4, 5000));
    unit->Stop();
    const auto f = log.frames();
    EXPECT_EQ(f[0].valid, 0) << order;
    EXPECT_EQ(f[1].valid, 1) << order;
    EXPECT_EQ(f[2].valid, 0) << order;
    // The detected order is logged exactly once per run, although three frames arrive.
    EXPECT_EQ(logs.count(QStringLiteral("frame checksums are ") + (order[0] == 'b' ? "big" : "little")), 1) << order;
  }
}

TEST(TamselUdp, DatagramsFromOtherSendersNeverReachTheCallback) {
  SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "1,2", "--speed", "10", "--foreign-from", "127.0.0.2"});
  ASSERT_TRUE(sim.ok());
  testing_support::LogCapture logs;
  auto unit = Connect(sim, false);
  ASSERT_TRUE(unit->Ready());
  FrameLog log;
  unit->Start(log.callback());
  ASSERT_TRUE(log.waitFor(12, 5000));
  unit->Stop();
  for (const auto& d : log.frames()) EXPECT_NE(d.first, 0xEEEE) << "a frame from 127.0.0.2 was delivered";
  EXPECT_TRUE(logs.contains(QStringLiteral("dropped a datagram from 127.0.0.2")));
}

TEST(TamselQueue, UnansweredCommandLeavesAfterItsTimeoutAndTheNextGoesOut) {
  // The simulator never answers get_cfg, which the unit sends on its own after it is created.
  SimProcess sim({"--udp", "127.0.0.1:0", "--ignore", "get_cfg"});
  ASSERT_TRUE(sim.ok());
  TTamsel unit(QStringLiteral("127.0.0.1"), sim.udpPort);
  ASSERT_TRUE(sim.waitForCommand(QStringLiteral("get_cfg"), 3000));
  ASSERT_TRUE(unit.Send("get_bat", tscGetBat, false, 5000));
  // get_cfg still waits for its reply and get_bat queues behind it, giving length 2.
  EXPECT_EQ(unit.QueueLength(), 2) << "one command on the wire at a time";
  EXPECT_FALSE(sim.waitForCommand(QStringLiteral("get_bat"), 500));
  // get_bat may go out only once get_cfg has left the queue on its time-out.
  EXPECT_TRUE(sim.waitForCommand(QStringLiteral("get_bat"), 7000)) << "sent once get_cfg timed out";
  QElapsedTimer t;
  t.start();
  while (unit.QueueLength() > 0 && t.elapsed() < 3000) QThread::msleep(10);
  EXPECT_EQ(unit.QueueLength(), 0);
  // Without a configuration reply the init event is never set.
  EXPECT_FALSE(unit.FInitEvent.isSet());
}

TEST(TamselQueue, LateReplyIsNotCreditedToTheNextCommand) {
  // "close" is answered after its 1000 ms time-out; the Wi-Fi query that
  // follows is never answered. The late "ok" must not make it succeed.
  SimProcess sim({"--udp", "127.0.0.1:0", "--delay", "close:1500", "--ignore", "wifi_send"});
  ASSERT_TRUE(sim.ok());
  auto unit = Connect(sim, false);
  ASSERT_TRUE(unit->Ready());
  // CloseAndWait gives up before the delayed answer, so it reports false.
  EXPECT_FALSE(unit->CloseAndWait());
  EXPECT_FALSE(unit->InvalidateWifi());
  // The Wi-Fi query failed on its own time-out, not on the late reply.
  EXPECT_EQ(unit->LastWaitResult(), werTimeout);
}

// A stand-in for a real network unit, unlike the simulator in three ways: it
// answers from a second socket (another source port than the one it listens
// on), words its replies its own way, and puts the checksum word high byte
// first. `replies` maps a command to the lines it answers with.
class StandInUnit {
 public:
  explicit StandInUnit(std::function<QList<QByteArray>(const QByteArray&)> replies) : replies_(std::move(replies)) {
    listen_ = bindLoopback(&port);
    uint16_t other = 0;
    answer_ = bindLoopback(&other);
    ok_ = listen_ >= 0 && answer_ >= 0 && other != port;
    if (ok_) thread_ = std::thread([this] { run(); });
  }
  // stop_ ends the loop within one 50 ms poll, and the sockets are closed only after the thread
  // has joined.
  ~StandInUnit() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
    if (answer_ >= 0) ::close(answer_);
  }
  bool ok() const { return ok_; }
  QStringList commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
  }
  // One SPL frame of bus 1: 256 words of `word`, checksum high byte first,
  // or a wrong one.
  static QByteArray frame(uint16_t word, bool goodSum) {
    QByteArray f("adc_bus1=1\n");
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) {
      f.append(char(word & 0xFF)).append(char(word >> 8));
      sum += word;
    }
    if (!goodSum) sum += 1;
    // For word 1000 the sum is 256000 (0x3E800). Its low 16 bits go out as E8 then 00, and a wrong
    // sum ends in 01 instead.
    f.append(char((sum >> 8) & 0xFF)).append(char(sum & 0xFF));
    return f;
  }
  uint16_t port = 0;

 private:
  // Binding to port 0 lets the system choose one, which getsockname reads back. -1 means the
  // socket could not be made, bound or read.
  static int bindLoopback(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return -1;
    *port = ntohs(a.sin_port);
    return fd;
  }
  // Polls 50 ms at a time so stop_ is seen promptly. Each datagram is one command: trailing CR and
  // LF are cut, and it is logged with tabs shown as spaces. The replies chosen by its first
  // tab-separated field go out from answer_ to the sender, so they come from a different source
  // port than the one the command went to.
  void run() {
    char buf[2048];
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n = ::recvfrom(listen_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      QByteArray cmd(buf, int(n));
      while (cmd.endsWith('\n') || cmd.endsWith('\r')) cmd.chop(1);
      {
        std::lock_guard<std::mutex> g(m_);
        commands_ << QString::fromLatin1(cmd).replace(QLatin1Char('\t'), QLatin1Char(' '));
      }
      for (const QByteArray& r : replies_(cmd.split('\t').value(0))) {
        // Frames go out byte for byte, and text replies get "\r\n".
        const QByteArray d = r.startsWith("adc_bus") ? r : r + "\r\n";
        ::sendto(answer_, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }
  std::function<QList<QByteArray>(const QByteArray&)> replies_;
  int listen_ = -1, answer_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  QStringList commands_;
};

// Every command gets wording that differs from the simulator's, and unknown commands get "?".
// start_adc answers with a text line and three frames of words 1000, 2000 and 3000, the middle one
// with a wrong sum.
QList<QByteArray> StandInReplies(const QByteArray& cmd) {
  if (cmd == "init") return {"dev_name='Stand-in'\tserial='0042'\tsoft_ver='3.0'"};
  if (cmd == "get_cfg") return {"bus_dev1='1'\tbus_dev2='0'\twifi_mod='0'"};
  if (cmd == "get_bat") return {"Battery: 3.80 V"};  // not the simulator's "bat='3.80'"
  if (cmd == "start_adc")
    return {"ADC running", StandInUnit::frame(1000, true), StandInUnit::frame(2000, false), StandInUnit::frame(3000, true)};
  if (cmd == "stop_adc") return {"ADC halted"};
  if (cmd == "set_cfg") return {"Config saved"};
  return {"?"};
}

// Polls every 10 ms and returns the last check, so a condition met at the deadline still counts.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QThread::msleep(10);
  return done();
}

// A unit that answers from another source port is found; frames whose
// checksum is high byte first are good, a wrong one is still caught, and
// the order is logged once.
TEST(TamselStandIn, AnswersFromAnotherPortAndBigEndianChecksums) {
  StandInUnit standIn(StandInReplies);
  ASSERT_TRUE(standIn.ok());
  testing_support::LogCapture logs;
  TTamsel unit(QStringLiteral("127.0.0.1"), standIn.port);
  ASSERT_TRUE(WaitUntil([&] { return unit.Ready(); }, 3000)) << standIn.commands().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(unit.FInitEvent.wait(3000));  // the bus types came in too
  // bus_dev1='1' in the get_cfg reply gives bus 1 type 1.
  EXPECT_EQ(unit.Sensor(1), 1);
  FrameLog log;
  unit.Start(log.callback());
  ASSERT_TRUE(log.waitFor(3, 3000));
  unit.Stop();
  const auto f = log.frames();
  EXPECT_EQ(f[0].valid, 0);
  EXPECT_EQ(f[0].first, 1000);
  EXPECT_EQ(f[1].valid, 1) << "a wrong checksum is wrong in both byte orders";
  EXPECT_EQ(f[2].valid, 0);
  EXPECT_EQ(logs.count(QStringLiteral("frame checksums are big-endian")), 1);
  // Replies from the second port are not taken for foreign datagrams.
  EXPECT_EQ(logs.count(QStringLiteral("dropped a datagram")), 0);
}

// Replies worded differently from what the station knows still finish their
// command at once, so the next one goes out without waiting for a time-out;
// a late answer to an earlier command does not finish the next one.
TEST(TamselStandIn, AnyReplyLineFinishesThePendingCommand) {
  StandInUnit standIn(StandInReplies);
  ASSERT_TRUE(standIn.ok());
  TTamsel unit(QStringLiteral("127.0.0.1"), standIn.port);
  ASSERT_TRUE(WaitUntil([&] { return unit.Ready(); }, 3000));
  // Starts from an empty queue so the three sends below are all that is timed.
  ASSERT_TRUE(WaitUntil([&] { return unit.QueueLength() == 0; }, 3000));
  ASSERT_TRUE(unit.Send("get_bat", tscGetBat, false, 5000));
  ASSERT_TRUE(unit.Send("stop_adc", tscStopAdc, false, 5000));
  ASSERT_TRUE(unit.Send("get_bat", tscGetBat, false, 5000));
  // Far less than one 5000 ms time-out: each reply finished its command.
  EXPECT_TRUE(WaitUntil([&] { return unit.QueueLength() == 0; }, 2500)) << standIn.commands().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(standIn.commands().count(QStringLiteral("get_bat")), 2);
  // Uploading a configuration whose reply is worded otherwise does not hold
  // the queue either.
  unit.SetCfg(1, 1, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return unit.QueueLength() == 0; }, 2500));
}

TEST(TamselQueue, SendWithoutTransportReportsFailure) {
  // A device path that does not exist, so the port never opens.
  TTamsel unit(QStringLiteral("/nonexistent/tty"));
  EXPECT_FALSE(unit.ComOpen());
  EXPECT_FALSE(unit.Send("get_bat", tscGetBat, false, 5000));
  EXPECT_EQ(unit.QueueLength(), 0);
  EXPECT_FALSE(unit.Ready());
}

TEST(TamselWiFi, SerialUnitSetUpOperations) {
  SimProcess sim({"--pty", "--wifi", "1", "--wifi-ip", "10.1.2.3", "--smart-config-ms", "1500"});
  ASSERT_TRUE(sim.ok());
  testing_support::LogCapture logs;
  auto unit = Connect(sim, true);
  ASSERT_TRUE(unit->Ready());
  // The configuration reply announced the module: its state is asked at once.
  QElapsedTimer t;
  t.start();
  while (unit->WiFiState().isEmpty() && t.elapsed() < 3000) QThread::msleep(10);
  EXPECT_TRUE(unit->WiFi());
  EXPECT_TRUE(unit->WiFiState().startsWith(QLatin1String("Wi-Fi Module connected.")));
  EXPECT_EQ(unit->DeviceIP(), QStringLiteral("10.1.2.3"));

  // The three setters and InvalidateWifi all succeed on this unit, after which the unit reports
  // port 4113.
  EXPECT_TRUE(unit->SetAP(QStringLiteral("lane"), QStringLiteral("s3cret-pass")));
  EXPECT_TRUE(unit->SetAddressGateWay(QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")));
  EXPECT_TRUE(unit->SetPort(QStringLiteral("4113")));
  EXPECT_TRUE(unit->InvalidateWifi());
  EXPECT_EQ(unit->DevicePort(), QStringLiteral("4113"));

  // Texts that would change the command line, and bad numbers, never leave.
  const int before = sim.commands().size();
  // A tab in the password or a newline in the SSID would split the command. 70000 is above 65535,
  // "41x" is not a number and 256 is no address octet.
  EXPECT_FALSE(unit->SetAP(QStringLiteral("lane"), QStringLiteral("a\tport=1")));
  EXPECT_FALSE(unit->SetAP(QStringLiteral("lane\nclose"), QStringLiteral("x")));
  EXPECT_FALSE(unit->SetPort(QStringLiteral("70000")));
  EXPECT_FALSE(unit->SetPort(QStringLiteral("41x")));
  EXPECT_FALSE(unit->SetAddressGateWay(QStringLiteral("10.0.0.256"), QStringLiteral("10.0.0.1")));
  // Gives any command time to reach the simulator before the count is compared.
  QThread::msleep(200);
  EXPECT_EQ(sim.commands().size(), before);

  QStringList progress;
  // --smart-config-ms 1500 makes the simulator take that long. Each progress line is handed to the
  // callback, the first starting with a dot.
  EXPECT_TRUE(unit->SmartConfig([&](const QString& line) { progress << line; }));
  EXPECT_TRUE(unit->SmartConfigString().endsWith(QLatin1String("Smart Config Finished!")));
  EXPECT_FALSE(progress.isEmpty());
  if (!progress.isEmpty()) EXPECT_TRUE(progress.first().startsWith(QLatin1Char('.')));

  // The password given to SetAP must not appear in any captured log line.
  EXPECT_FALSE(logs.contains(QStringLiteral("s3cret-pass"))) << "the password reached the log";
}

}  // namespace
