#include "devices/btport.h"
#include "devices/btscan.h"
#include "devices/scan_steps.h"

#include "core/inifile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace testing_support;

namespace {

// A byte channel standing in for the RFCOMM link: the test queues what the
// meter sends; reads wait for it as the real link does, up to their time-out.
struct ScriptedLink {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<QByteArray> incoming;
  QByteArray sent;
  bool refuseOpen = false;
  bool broken = false;
  bool open = false;
  int opens = 0;
  int closes = 0;
  QString openedAddress;

  void send(const QByteArray& bytes) {
    std::lock_guard<std::mutex> g(mu);
    incoming.push_back(bytes);
    cv.notify_all();
  }
};

class ScriptedChannel : public bluez::ByteChannel {
 public:
  explicit ScriptedChannel(std::shared_ptr<ScriptedLink> link) : link_(std::move(link)) {}
  bool open(const QString& address, int, QString* error) override {
    std::lock_guard<std::mutex> g(link_->mu);
    ++link_->opens;
    link_->openedAddress = address;
    if (link_->refuseOpen) {
      *error = QStringLiteral("Host is down");
      return false;
    }
    link_->open = true;
    return true;
  }
  QByteArray read(int maxBytes, int timeoutMs, bool* failed, QString* error) override {
    std::unique_lock<std::mutex> lk(link_->mu);
    link_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                       [&] { return !link_->incoming.empty() || link_->broken; });
    if (link_->incoming.empty()) {
      if (link_->broken) {
        *failed = true;
        *error = QStringLiteral("Connection reset by peer");
      }
      return {};
    }
    QByteArray& front = link_->incoming.front();
    QByteArray out = front.left(maxBytes);
    front.remove(0, out.size());
    if (front.isEmpty()) link_->incoming.pop_front();
    return out;
  }
  qint64 write(const QByteArray& bytes) override {
    std::lock_guard<std::mutex> g(link_->mu);
    link_->sent += bytes;
    return bytes.size();
  }
  void close() override {
    std::lock_guard<std::mutex> g(link_->mu);
    link_->open = false;
    ++link_->closes;
  }

 private:
  std::shared_ptr<ScriptedLink> link_;
};

std::unique_ptr<TBTPort> openPort(const std::shared_ptr<ScriptedLink>& link) {
  auto p = std::make_unique<TBTPort>(512, 512, QStringLiteral("ORMA W1"), QStringLiteral("00:11:22:33:44:55"),
                                     std::make_unique<ScriptedChannel>(link));
  EXPECT_TRUE(p->Open());
  return p;
}

// Reads until `bytes` are collected or `tries` reads came back empty.
QByteArray readBytes(TBTPort& p, int bytes, int wanted = 1024, int tries = 20) {
  QByteArray out;
  uint8_t buf[1100];
  while (out.size() < bytes && tries > 0) {
    const int n = p.ReadBlock(buf, wanted);
    EXPECT_EQ(n % 2, 0);
    EXPECT_LE(n, wanted);
    if (n == 0) --tries;
    out.append(reinterpret_cast<const char*>(buf), n);
  }
  return out;
}

}  // namespace

TEST(BTPort, ReadsSampleLinesFromTheLink) {
  auto link = std::make_shared<ScriptedLink>();
  auto port = openPort(link);
  EXPECT_EQ(link->openedAddress, QStringLiteral("00:11:22:33:44:55"));
  link->send("12A");
  link->send("B\r\nzz\r\n00F");
  link->send("F\r\n");
  EXPECT_EQ(readBytes(*port, 4).toHex(), QByteArray("ab12ff00"));

  // More than one read of the link and more than one request: every sample
  // comes out once, in order, however the pieces fall.
  QByteArray lines, expected;
  for (int i = 0; i < 300; ++i) {
    lines += QByteArray::number(i, 16).rightJustified(4, '0') + "\r\n";
    expected += char(i & 0xFF);
    expected += char(i >> 8);
  }
  link->send(lines);
  EXPECT_EQ(readBytes(*port, 600, 512, 3), expected);
  uint8_t buf[64];
  EXPECT_EQ(port->ReadBlock(buf, 64), 0);
  EXPECT_FALSE(port->DeviceError());

  // The measurement thread's commands go out unchanged, without a line end.
  EXPECT_EQ(port->Write("start"), 5);
  EXPECT_EQ(port->Write("stop"), 4);
  EXPECT_EQ(link->sent, QByteArray("startstop"));
  port->SetFFTParams(1024, 44100);
  EXPECT_EQ(port->BlockSize, 1024);
  EXPECT_EQ(port->SampleRate, 512);

  port->Close();
  EXPECT_FALSE(link->open);
  EXPECT_EQ(port->Write("start"), -1);
}

TEST(BTPort, SilenceAndBrokenLinksBecomeADeviceErrorNotAHang) {
  LogCapture log;
  auto link = std::make_shared<ScriptedLink>();
  auto port = openPort(link);
  port->SetSilenceTimeoutMs(300);
  uint8_t buf[1024];
  // Every read comes back (empty) after a short wait, and silence past the
  // time-out is reported once.
  int reads = 0;
  while (!port->DeviceError() && reads < 100) {
    EXPECT_EQ(port->ReadBlock(buf, 512), 0);
    ++reads;
  }
  EXPECT_TRUE(port->DeviceError());
  EXPECT_GE(reads, 2);
  for (int i = 0; i < 3; ++i) port->ReadBlock(buf, 512);
  EXPECT_EQ(log.count(QStringLiteral("no data for")), 1);

  // A new start clears the error; data keeps it clear.
  port->ClearBuffer();
  EXPECT_FALSE(port->DeviceError());
  link->send("0102\n");
  EXPECT_EQ(readBytes(*port, 2).toHex(), QByteArray("0201"));
  EXPECT_FALSE(port->DeviceError());

  // A broken link: the samples already decoded are still handed out, then
  // the read reports the break.
  link->send("0304\n");
  link->broken = true;
  EXPECT_EQ(readBytes(*port, 2).toHex(), QByteArray("0403"));
  EXPECT_EQ(port->ReadBlock(buf, 512), 0);
  EXPECT_TRUE(port->DeviceError());
  EXPECT_TRUE(log.contains(QStringLiteral("receive error: Connection reset by peer")));

  // A refused connection is logged and leaves the port closed.
  auto refused = std::make_shared<ScriptedLink>();
  refused->refuseOpen = true;
  TBTPort p2(512, 512, QStringLiteral("ORMA W1"), QStringLiteral("AA:BB:CC:DD:EE:FF"),
             std::make_unique<ScriptedChannel>(refused));
  EXPECT_FALSE(p2.Open());
  EXPECT_FALSE(p2.Opened());
  EXPECT_TRUE(log.contains(QStringLiteral("Host is down")));
  EXPECT_EQ(p2.ReadBlock(buf, 512), 0);
  EXPECT_TRUE(p2.DeviceError());
}

class BluetoothScan : public ::testing::Test {
 protected:
  void SetUp() override { devices::ResetBluetoothScanState(); }
  void TearDown() override {
    devices::SetBluetoothBackend({});
    devices::ResetBluetoothScanState();
  }
  TempStation station;
};

TEST_F(BluetoothScan, TakesOnlyRememberedMetersWithTheExactName) {
  std::map<QString, std::shared_ptr<ScriptedLink>> links;
  std::vector<QString> created;  // addresses in the order their ports were made
  int waits = 0;
  const std::vector<bluez::Radio> radios = {
      {QStringLiteral("station"), QStringLiteral("00:1A:7D:DA:71:13"),
       {{QStringLiteral("ORMA W1"), QStringLiteral("00:00:00:00:00:01")},
        {QStringLiteral("orma w1"), QStringLiteral("00:00:00:00:00:02")},
        {QStringLiteral("ORMA W1 "), QStringLiteral("00:00:00:00:00:03")},
        {QStringLiteral("Phone"), QStringLiteral("00:00:00:00:00:04")}}},
      {QStringLiteral("dongle"), QStringLiteral("00:1A:7D:DA:71:14"),
       {{QStringLiteral("ORMA W1"), QStringLiteral("00:00:00:00:00:05")},
        {QStringLiteral("ORMA W1"), QStringLiteral("00:00:00:00:00:06")}}},
  };
  for (const char* a : {"00:00:00:00:00:01", "00:00:00:00:00:05", "00:00:00:00:00:06"})
    links[QString::fromLatin1(a)] = std::make_shared<ScriptedLink>();
  links[QStringLiteral("00:00:00:00:00:06")]->refuseOpen = true;  // switched off

  // Channels are handed out in creation order; the scan tells which address
  // each one connects to.
  struct Router : bluez::ByteChannel {
    std::map<QString, std::shared_ptr<ScriptedLink>>* links;
    std::unique_ptr<ScriptedChannel> inner;
    bool open(const QString& address, int t, QString* e) override {
      inner = std::make_unique<ScriptedChannel>((*links)[address]);
      return inner->open(address, t, e);
    }
    QByteArray read(int m, int t, bool* f, QString* e) override { return inner->read(m, t, f, e); }
    qint64 write(const QByteArray& b) override { return inner->write(b); }
    void close() override {
      if (inner) inner->close();
    }
  };
  devices::SetBluetoothBackend({[&](QString*) { return radios; },
                                [&]() -> std::unique_ptr<bluez::ByteChannel> {
                                  auto r = std::make_unique<Router>();
                                  r->links = &links;
                                  return r;
                                },
                                [&](int ms) {
                                  EXPECT_EQ(ms, 5000);
                                  ++waits;
                                }});

  RecDevListT list;
  list.push_back(std::make_unique<TRecDev>());  // a capture endpoint already listed
  ASSERT_TRUE(devices::ScanBluetoothDevices(list, 1));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(waits, 0);
  const TRecDev& w = *list[1];
  EXPECT_EQ(w.aMode[0], dmORMA_W1);
  EXPECT_EQ(w.aMode[1], dmORMA_W1);
  EXPECT_EQ(w.Index, 1);
  EXPECT_EQ(w.fullName, QStringLiteral("Bluetooth Communication Socket Device"));
  EXPECT_EQ(w.shortName, QStringLiteral("ORMA W1"));
  EXPECT_EQ(w.portName, QStringLiteral("ORMA W1"));
  EXPECT_EQ(w.portNum, 0);
  EXPECT_EQ(w.DSGuid, QStringLiteral("00:00:00:00:00:01"));
  EXPECT_EQ(list[2]->DSGuid, QStringLiteral("00:00:00:00:00:05"));
  EXPECT_EQ(list[2]->Index, 2);
  ASSERT_TRUE(w.BTPort);
  EXPECT_TRUE(links[QStringLiteral("00:00:00:00:00:01")]->open);
  EXPECT_FALSE(links[QStringLiteral("00:00:00:00:00:06")]->open);

  // Destroying the records closes their links.
  list.clear();
  EXPECT_FALSE(links[QStringLiteral("00:00:00:00:00:01")]->open);
  EXPECT_FALSE(links[QStringLiteral("00:00:00:00:00:05")]->open);

  // The meter the user chose comes first from now on; and since the last
  // scan had ports open, each meter gets time to drop its old link first.
  devices::RememberBluetoothMeter(QStringLiteral("00:00:00:00:00:05"));
  EXPECT_EQ(SettingLoad(QStringLiteral("Bluetooth"), QStringLiteral("MeterAddress")), QStringLiteral("00:00:00:00:00:05"));
  ASSERT_TRUE(devices::ScanBluetoothDevices(list, 0));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->DSGuid, QStringLiteral("00:00:00:00:00:05"));
  EXPECT_EQ(list[0]->Index, 0);
  EXPECT_EQ(list[1]->DSGuid, QStringLiteral("00:00:00:00:00:01"));
  EXPECT_EQ(waits, 3);  // before each of the three meters
}

TEST_F(BluetoothScan, WithoutARadioFindsNothingAndSaysSoOnce) {
  // The real BlueZ path: on a machine without a radio (or without BlueZ)
  // the scan comes back empty.
  QString why;
  if (!bluez::ListRadios(&why).empty()) GTEST_SKIP() << "this machine has a Bluetooth radio";
  LogCapture log;
  RecDevListT list;
  EXPECT_FALSE(devices::ScanBluetoothDevices(list, 0));
  EXPECT_FALSE(devices::ScanBluetoothDevices(list, 1));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(log.count(QStringLiteral("no Bluetooth radio")), 1);
}

TEST_F(BluetoothScan, TheRfcommLinkWithoutARadioFailsToOpen) {
  QString why;
  if (!bluez::ListRadios(&why).empty()) GTEST_SKIP() << "this machine has a Bluetooth radio";
  LogCapture log;
  TBTPort port(512, 512, QStringLiteral("ORMA W1"), QStringLiteral("00:11:22:33:44:55"));
  EXPECT_FALSE(port.Open());
  EXPECT_TRUE(log.contains(QStringLiteral("BTPort.Open ORMA W1 [00:11:22:33:44:55]")));
  uint8_t buf[16];
  EXPECT_EQ(port.ReadBlock(buf, 16), 0);
  EXPECT_EQ(port.Write("start"), -1);
}
