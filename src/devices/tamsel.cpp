/*
 * Drives a Tamsel unit over a serial port or UDP. Commands go into a queue, and only the head is
 * on the wire at any time. Replies come back as text lines and binary frames through parser_,
 * which calls lineFinished, frameHeader and frame on the unit. A TTamselThread per unit calls
 * OnTick every 10 ms (serial) or 100 ms (UDP); with UDP it also collects datagrams in UDPBuf,
 * while the serial receive callback queues bytes in rxQueue_ for the tick. The tick repeats
 * unconfirmed starts, drops a head command whose time is up, feeds the parser and polls the
 * battery while idle. lock_ guards the queue and the text fields, parseMutex_ guards the parser
 * and callbackMutex_ guards the sampling callback.
 */
#include "devices/tamsel.h"

#include "core/errors.h"
#include "core/events.h"
#include "core/log.h"
#include "devices/bcomport.h"
#include "devices/tamseludp.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <chrono>
#include <cstring>

namespace {

// The atomic increment gives every unit constructed in this process its own UnicalNum, starting at
// 1.
std::atomic<int> gNextUnitNumber{1};

// Longest time without any reply line that still counts as alive: three
// battery-poll intervals.
constexpr uint32_t kSilenceLimitMs = 30000;
// kBatteryPollMs: battery request interval while idle. kStartRepeatMs: how long a start may stay
// unconfirmed before start_adc is sent again. kStopRepeatMs: how long frames may keep arriving
// after a stop before stop_adc is sent again.
constexpr uint32_t kBatteryPollMs = 10000;
constexpr uint32_t kStartRepeatMs = 1000;
constexpr uint32_t kStopRepeatMs = 2000;
// Bytes a serial unit may have queued before the tick takes them.
constexpr qsizetype kMaxRxQueued = 4 << 20;
// Only this many unrecognised serial lines are logged per unit.
constexpr int kMaxUnknownLogged = 20;

// Compares the whole key, ignoring case.
bool KeyIs(const QByteArray& key, const char* name) { return key.compare(name, Qt::CaseInsensitive) == 0; }

QString Latin(const QByteArray& b) { return QString::fromLatin1(b); }

// What the log may show of a command: the Wi-Fi password never appears.
QString LoggableCommand(const QByteArray& text, TTamselCommands cmd) {
  // The password and everything after it are replaced. Example: "wifi_send\t3\tssid=x\tpassword=y"
  // is logged as "wifi_send 3 ssid=x password=***".
  QByteArray shown = text;
  if (cmd == tscSetAP) {
    const int at = shown.indexOf("password=");
    if (at >= 0) shown = shown.left(at) + "password=***";
  }
  shown.replace('\t', ' ');
  return Latin(shown);
}

const char* CommandName(TTamselCommands c) {
  static const char* names[] = {"init",      "get_cfg",   "close",       "get_bat",     "start_adc",
                                "stop_adc",  "set_cfg",   "wifi state",  "wifi ap",     "wifi port",
                                "wifi addr", "smart cfg", "none"};
  // An index outside the enum maps to "none".
  return names[int(c) < 0 || int(c) > int(tscNone) ? int(tscNone) : int(c)];
}

}  // namespace

// Milliseconds of the steady clock truncated to 32 bits, so the value wraps after about 49.7 days;
// callers subtract unsigned values, which stays correct across a wrap. 0 becomes 1 because 0 means
// "not set" in qiSended, FWaitStartConfirm and FNeedStop.
uint32_t TamselTicks() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  const uint32_t t = uint32_t(ms);
  return t == 0 ? 1 : t;
}

// Bit i stands for bus i+1. Example: types {SPL, RTA, SPL, none} in pmSPL give 0b0101 = 5. The
// RTA-style modes use the ACDC sensors when no bus has an RTA sensor.
uint32_t TamselMaskForMode(const int types[4], TPageMode mode) {
  auto maskOf = [&](int type) {
    uint32_t m = 0;
    for (int i = 0; i < 4; ++i)
      if (types[i] == type) m |= 1u << i;
    return m;
  };
  switch (mode) {
    case pmSPL:
    case pmAVG_BASSRIDE:
    case pmRealSPL:
    case pmAllAroundSPL:
    case pmSubsonicSuicide:
    case pmWind:
      return maskOf(kSensorSPL);
    case pmRTA:
    case pmSQL_LGAMES:
    case pmDelayFinder: {
      const uint32_t rta = maskOf(kSensorRTA);
      return rta ? rta : maskOf(kSensorACDC);
    }
    case pmACDC:
      return maskOf(kSensorACDC);
    default:
      return 0;
  }
}

// Accepts only codes 32 to 126 and 128 to 255: the text is sent as Latin-1 inside a tab-separated
// command line, so control characters and anything wider are refused.
bool TamselTextIsSafe(const QString& text) {
  for (QChar c : text) {
    const ushort u = c.unicode();
    if (u < 32 || u == 127 || u > 255) return false;
  }
  return true;
}

QString NormaliseIPv4Text(const QString& text) {
  QString plain;
  for (QChar c : text)
    if (c != QLatin1Char(' ') && c != QLatin1Char('_')) plain.append(c);
  const QStringList parts = plain.split(QLatin1Char('.'));
  if (parts.size() != 4) return plain;
  QStringList out;
  for (const QString& p : parts) {
    bool ok = false;
    const int v = p.toInt(&ok);
    if (!ok || p.isEmpty()) return plain;
    out << QString::number(v);
  }
  return out.join(QLatin1Char('.'));
}

bool TamselIPv4IsValid(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (const QString& p : parts) {
    if (p.isEmpty() || p.size() > 3) return false;
    for (QChar c : p)
      if (!c.isDigit() || c.unicode() > 127) return false;
    if (p.toInt() > 255) return false;
  }
  return true;
}

// One to five ASCII digits with a value from 1 to 65535, so "0" and "65536" both fail.
bool TamselPortIsValid(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 5) return false;
  for (QChar c : t)
    if (c.unicode() < '0' || c.unicode() > '9') return false;
  const int v = t.toInt();
  return v >= 1 && v <= 65535;
}

// --- TamselEvent --------------------------------------------------------------

void TamselEvent::set() {
  {
    // A manual-reset event: once set, it stays set until reset() and wakes every waiter. The
    // notify happens after the lock is released.
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
  }
  cv_.notify_all();
}
void TamselEvent::reset() {
  std::lock_guard<std::mutex> g(m_);
  set_ = false;
}
bool TamselEvent::isSet() const {
  std::lock_guard<std::mutex> g(m_);
  return set_;
}
bool TamselEvent::wait(int ms) const {
  std::unique_lock<std::mutex> g(m_);
  // A negative time counts as 0. The predicate handles spurious wakeups, and the call returns true
  // at once when the event is already set.
  return cv_.wait_for(g, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return set_; });
}

// --- TTamselThread ------------------------------------------------------------

TTamselThread::TTamselThread(TTamsel* owner, int periodMs, TamselUdpClient* udp)
    : owner_(owner), period_(periodMs), udp_(udp) {
  setObjectName(QStringLiteral("TTamselThread"));
  // UDPBuf is needed only for a UDP unit.
  if (udp_) UDPBuf.resize(kUdpBufSize);
}

// run() checks stop_ on each pass, so the join returns after at most about one period plus one
// receive wait.
void TTamselThread::stop() {
  stop_ = true;
  wait();
}

void TTamselThread::run() {
  QElapsedTimer tick;
  tick.start();
  std::vector<char> datagram(static_cast<size_t>(kMaxDatagram));
  bool errorLogged = false;
  while (!stop_) {
    try {
      if (udp_) {
        if (udp_->active()) {
          // The rest of the current period, which is how long receive may block. Example: period
          // 100 ms with 30 ms elapsed gives a 70 ms wait.
          const int waitMs = std::max<int>(0, period_ - int(tick.elapsed()));
          int len = 0;
          QString from;
          switch (udp_->receive(datagram.data(), kMaxDatagram, std::min(waitMs, period_), &len, &from)) {
            case TamselUdpClient::Recv::Datagram:
              // On overflow the buffered bytes and this datagram are both discarded.
              if (UDPBufPos + len > kUdpBufSize) {
                LogLine(QStringLiteral("TTamselThread UDPBuf owerflow"));
                UDPBufPos = 0;
                // Half a frame is gone: start reading afresh at the next line.
                std::lock_guard<std::mutex> g(owner_->parseMutex_);
                owner_->parser_.reset();
              } else {
                std::memcpy(UDPBuf.data() + UDPBufPos, datagram.data(), size_t(len));
                UDPBufPos += len;
              }
              break;
            case TamselUdpClient::Recv::Foreign: {
              ++foreignDropped_;
              const uint32_t now = TamselTicks();
              // Datagrams from other senders are logged at most once every 5 s, with the running
              // total.
              if (foreignLogged_ == 0 || now - foreignLogged_ > 5000) {
                foreignLogged_ = now;
                LogLine(QStringLiteral("TTamselThread: dropped a datagram from %1 (not the unit %2); %3 dropped so far")
                            .arg(from, udp_->peerText())
                            .arg(foreignDropped_));
              }
              break;
            }
            case TamselUdpClient::Recv::Error:
              if (!errorLogged) {
                errorLogged = true;
                LogLine(QStringLiteral("TTamselThread: UDP receive failed"));
              }
              // Sleeps at least 1 ms so that a failing socket does not spin the loop.
              msleep(std::max(1, waitMs));
              break;
            case TamselUdpClient::Recv::Nothing:
              break;
          }
        } else {
          msleep(period_);
        }
        // Ticks when the period has passed, or earlier once 32768 bytes are buffered, so parsing
        // keeps up with heavy traffic.
        if (tick.elapsed() >= period_ || UDPBufPos >= 32768) {
          owner_->OnTick();
          tick.restart();
        }
      } else {
        msleep(period_);
        owner_->OnTick();
      }
    } catch (const std::exception& e) {
      // The exception is logged and the loop goes on.
      LogException(e, QStringLiteral(" TTamselThread.Execute"));
    }
  }
}

// --- TTamsel ------------------------------------------------------------------

void TTamsel::initCommon() {
  // -1 means the bus has not been reported yet.
  for (auto& s : sensors_) s = -1;
  const uint32_t now = TamselTicks();
  // Both timers start now: the first battery poll waits a full interval, and Ready counts silence
  // from construction.
  FBatTO = now;
  FReadyTO = now;
}

TTamsel::TTamsel(const QString& comPort) : FTamselMode(tsmCOM), UnicalNum(gNextUnitNumber++) {
  initCommon();
  ShortName_ = QStringLiteral("Tamsel Serial");
  PortName_ = comPort;
  try {
    // A comma or '=' would break the "key=value,..." settings text built for TBComPort on the next
    // line.
    if (comPort.contains(QLatin1Char(',')) || comPort.contains(QLatin1Char('=')))
      throw EVarnabyError(QStringLiteral("unusable port name \"%1\"").arg(comPort));
    port_ = std::make_unique<TBComPort>(QStringLiteral("BaudRate=115200,Port=") + comPort);
    // The receive callback is attached before Open, so bytes arriving right after opening are not
    // missed.
    port_->SetOnRxChar([this](int n) { OnComRxChar(n); });
    QString err;
    if (!port_->Open(&err)) throw EVarnabyError(err, "EComPortError");
    thread_ = std::make_unique<TTamselThread>(this, 10, nullptr);
    thread_->start();
    port_->ClearBuffer(true, true);
    // Send refuses while transportOk_ is false, so it must be set before init is queued.
    transportOk_ = true;
    // init is not waited for. The unit counts as active only once its dev_name line arrives (see
    // ScanVirtualPorts polling nActive).
    Send("init", tscInit, false, 5000);
    ComOpen_ = true;
  } catch (const std::exception& e) {
    // After a failure the unit has no port and ComOpen_ stays false, which callers check.
    LogLine(QStringLiteral("TTamsel.Create(%1) except: %2").arg(comPort, QString::fromUtf8(e.what())));
    transportOk_ = false;
    if (thread_) thread_->stop();
    thread_.reset();
    port_.reset();
    ComOpen_ = false;
  }
}

TTamsel::TTamsel(const QString& ip, int port) : FTamselMode(tsmWiFi), UnicalNum(gNextUnitNumber++) {
  initCommon();
  ShortName_ = QStringLiteral("Tamsel UDP");
  const QString host = NormaliseIPv4Text(ip);
  PortName_ = Format("%s:%d", {host, port});
  try {
    if (port < 1 || port > 65535) throw EVarnabyError(QStringLiteral("port %1 out of range").arg(port));
    udp_ = std::make_unique<TamselUdpClient>();
    QString err;
    if (!udp_->open(host, uint16_t(port), &err)) throw EVarnabyError(err, "ESocketError");
    transportOk_ = true;
    // No init is sent here; the first tick on this thread sends it (see FUDPSendInit in OnTick).
    thread_ = std::make_unique<TTamselThread>(this, 100, udp_.get());
    thread_->start();
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("TTamsel.Create(%1) except: %2").arg(PortName_, QString::fromUtf8(e.what())));
    transportOk_ = false;
    if (thread_) thread_->stop();
    thread_.reset();
    udp_.reset();
  }
}

TTamsel::~TTamsel() {
  // The thread goes first: it uses the port or client until it has stopped.
  if (thread_) thread_->stop();
  // Detached so that OnComRxChar no longer runs during the teardown.
  if (port_) port_->SetOnRxChar(nullptr);
  {
    std::lock_guard<std::mutex> g(callbackMutex_);
    FCallBack = nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Setting each slot's event releases callers still blocked in waitFor or SmartConfig.
    for (TQueueItem& item : FQueue)
      if (item.slot) item.slot->event.set();
    FQueue.clear();
    transportOk_ = false;
  }
  thread_.reset();
  port_.reset();
  udp_.reset();
}

QString TTamsel::DeviceName() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return DeviceName_;
}
QString TTamsel::SerialNum() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return SerialNum_;
}
QString TTamsel::Version() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return Version_;
}
QString TTamsel::ProtocolVersion() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ProtocolVer_;
}
QString TTamsel::WiFiState() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return WiFiState_;
}
QString TTamsel::DeviceIP() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return DeviceIP_;
}
QString TTamsel::DevicePort() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return DevicePort_;
}
QString TTamsel::BatteryLevel() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return batteryText_;
}
QString TTamsel::SmartConfigString() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return smartConfigText_;
}
int TTamsel::QueueLength() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return int(FQueue.size());
}
// Valid buses are 1 to 4; any other number gives -1.
int TTamsel::Sensor(int bus) const { return (bus >= 1 && bus <= 4) ? sensors_[bus - 1].load() : -1; }

void TTamsel::setBatteryLevel(const QString& text) {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    batteryText_ = text;
  }
  Q_EMIT StationEvents::instance().tamselBattery(UnicalNum, text);
}

// Ready needs the dev_name reply, a working transport, a serial port that has not failed, and some
// reply line within the last 30 s (FReadyTO is restamped for every line).
bool TTamsel::Ready() {
  if (!FActive || !transportOk_) return false;
  if (port_ && port_->Failed()) return false;
  return TamselTicks() - FReadyTO.load() <= kSilenceLimitMs;
}

int TTamsel::GetCountByType(int sensorType) const {
  int n = 0;
  for (const auto& s : sensors_)
    if (s.load() == sensorType) ++n;
  return n;
}

// Returns the bus of the n-th sensor (counting from 1) of the given type, or 0 when there are
// fewer. Example: sensors {RTA, SPL, RTA, none} with n=2 and type RTA give bus 3.
int TTamsel::GetRealSensorNum(int n, int sensorType) const {
  int seen = 0;
  for (int bus = 1; bus <= 4; ++bus) {
    if (sensors_[bus - 1].load() == sensorType && ++seen == n) return bus;
  }
  return 0;
}

uint32_t TTamsel::GetMaskForMode(TPageMode mode) const {
  int types[4];
  for (int i = 0; i < 4; ++i) types[i] = sensors_[i].load();
  return TamselMaskForMode(types, mode);
}

void TTamsel::recount() {
  SPLCount_ = GetCountByType(kSensorSPL);
  RTACount_ = GetCountByType(kSensorRTA);
  ACDCCount_ = GetCountByType(kSensorACDC);
}

void TTamsel::setSensor(int bus, const QByteArray& value) {
  bool ok = false;
  const int v = value.trimmed().toInt(&ok);
  // A value outside the sensor range leaves the bus unchanged, but the counts are still
  // recomputed.
  if (ok && v >= kSensorNone && v <= kSensorACDC) sensors_[bus - 1] = v;
  recount();
}

// --- sending ------------------------------------------------------------------

bool TTamsel::Send(const QByteArray& text, TTamselCommands command, bool waits, uint32_t timeoutMs) {
  // Send never blocks; waits only decides whether a slot is attached.
  return sendQueued(text, command, timeoutMs, waits ? std::make_shared<WaitSlot>() : nullptr);
}

bool TTamsel::sendQueued(const QByteArray& text, TTamselCommands command, uint32_t timeoutMs,
                         std::shared_ptr<WaitSlot> slot) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A unit whose transport failed accepts no further command.
  if (!transportOk_) return false;
  TQueueItem item;
  item.qiCommand = command;
  item.qiText = text;
  item.qiTimeout = timeoutMs;
  item.qiWaitEvent = slot != nullptr;
  item.slot = std::move(slot);
  FQueue.push_back(std::move(item));
  // The write happens only when this item is the unsent head; otherwise it waits for earlier
  // commands to finish. The returned flag shows a write failure only if this item was written now.
  SendNext();
  return transportOk_.load();
}

bool TTamsel::writeToTransport(const QByteArray& bytes) {
  QString err;
  if (port_) {
    const int n = port_->WriteStr(bytes);
    if (n == bytes.size()) return true;
    err = port_->LastError();
    if (err.isEmpty()) err = QStringLiteral("write failed");
  } else if (udp_) {
    if (udp_->send(bytes, &err)) return true;
  } else {
    err = QStringLiteral("no transport");
  }
  // The port or client stays allocated until the unit is destroyed: the
  // unit's thread may still be using it.
  transportOk_ = false;
  LogFormat("TTamsel.Send except: %s", {err});
  return false;
}

void TTamsel::SendNext() {
  if (FQueue.empty()) return;
  TQueueItem& head = FQueue.front();
  // A non-zero qiSended means the head is already on the wire, which keeps exactly one command
  // outstanding.
  if (head.qiSended != 0) return;
  head.qiSended = TamselTicks();
  // The frequent battery and sampling commands are not logged.
  if (head.qiCommand != tscGetBat && head.qiCommand != tscStartAdc && head.qiCommand != tscStopAdc)
    LogLine(QStringLiteral("TTamsel %1 -> %2").arg(PortName_, LoggableCommand(head.qiText, head.qiCommand)));
  // The unit reads newline-terminated command lines.
  writeToTransport(head.qiText + '\n');
}

void TTamsel::finishHead(bool answered) {
  Q_UNUSED(answered);
  if (FQueue.empty()) return;
  TQueueItem head = std::move(FQueue.front());
  FQueue.pop_front();
  // Records that this command has finished at least once; lateAnswer uses these bits to recognise
  // late replies.
  if (head.qiCommand >= 0 && head.qiCommand < tscNone) finishedCommands_ |= 1u << head.qiCommand;
  if (head.slot) head.slot->event.set();
  SendNext();
}

bool TTamsel::waitFor(const QByteArray& text, TTamselCommands command, uint32_t queueTimeout, int callerWaitMs,
                      bool logText) {
  Q_UNUSED(logText);
  auto slot = std::make_shared<WaitSlot>();
  // Preset so that a refused send reads as a time-out.
  FWaitEventResult = werTimeout;
  if (!sendQueued(text, command, queueTimeout, slot)) return false;
  // The caller's wait is separate from the queue time-out. Example: for CloseAndWait the queue
  // drops the command 1000 ms after it is written, while the caller waits up to 5000 ms, including
  // any time it sits behind earlier commands.
  const bool came = slot->event.wait(callerWaitMs);
  const TWaitEventResult r = slot->result.load();
  FWaitEventResult = r;
  return came && r == werOK;
}

bool TTamsel::CloseAndWait() { return waitFor("close", tscClose, 1000, 5000); }

bool TTamsel::SetCfg(int s1, int s2, int s3, int s4) {
  const int v[4] = {s1, s2, s3, s4};
  for (int x : v)
    if (x < kSensorNone || x > kSensorACDC) return false;
  QByteArray text = "set_cfg\tbus_dev1='" + QByteArray::number(s1) + "'\tbus_dev2='" + QByteArray::number(s2) + "'";
  // Buses 3 and 4 are sent only after a reply reported bus_dev3, which sets SensorCount_ to 4.
  if (SensorCount_ > 2) text += "\tbus_dev3='" + QByteArray::number(s3) + "'\tbus_dev4='" + QByteArray::number(s4) + "'";
  return waitFor(text, tscSetCfg, 5000, 20000);
}

bool TTamsel::SetAP(const QString& ssid, const QString& password) {
  if (ssid.isEmpty() || !TamselTextIsSafe(ssid) || !TamselTextIsSafe(password)) {
    LogLine(QStringLiteral("TTamsel.SetAP: the network name or password holds a character the unit cannot take"));
    return false;
  }
  // toLatin1 keeps every character here, because TamselTextIsSafe has already checked both texts.
  const QByteArray text = "wifi_send\t3\tssid=" + ssid.toLatin1() + "\tpassword=" + password.toLatin1();
  return waitFor(text, tscSetAP, 20000, 30000);
}

bool TTamsel::SetPort(const QString& port) {
  if (!TamselPortIsValid(port)) {
    LogLine(QStringLiteral("TTamsel.SetPort: \"%1\" is not a port number").arg(port.left(40)));
    return false;
  }
  // The port is sent as a plain integer. Example: " 0080" is sent as "80".
  return waitFor("wifi_send\t5\tport=" + QByteArray::number(port.trimmed().toInt()), tscSetPort, 20000, 30000);
}

bool TTamsel::SetAddressGateWay(const QString& address, const QString& gateway) {
  if (!TamselIPv4IsValid(address) || !TamselIPv4IsValid(gateway)) {
    LogLine(QStringLiteral("TTamsel.SetAddressGateWay: not an IPv4 address"));
    return false;
  }
  const QByteArray text = "wifi_send\t2\tIP=" + NormaliseIPv4Text(address).toLatin1() +
                          "\tGW=" + NormaliseIPv4Text(gateway).toLatin1();
  return waitFor(text, tscSetAddrGW, 20000, 30000);
}

// Sends "wifi_send\t4" and waits up to 3 s for a Wi-Fi Module status line.
bool TTamsel::InvalidateWifi() { return waitFor("wifi_send\t4", tscWiFiGetParams, 2000, 3000); }

bool TTamsel::SmartConfig(const std::function<void(const QString&)>& progress) {
  auto slot = std::make_shared<WaitSlot>();
  FWaitEventResult = werTimeout;
  if (!sendQueued("wifi_send\t1", tscSmartConfig, 20000, slot)) return false;
  QElapsedTimer all;
  all.start();
  // Checks once a second. While the request is the head, the unit's unfinished output line is
  // passed on as progress. The call gives up after 22 s in total, which can happen before the
  // queue's 20 s time-out when the request was queued behind other commands.
  for (;;) {
    if (slot->event.wait(1000)) {
      FWaitEventResult = slot->result.load();
      return slot->result.load() == werOK;
    }
    bool headIsSmart = false;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      // The slot pointer shows whether this very request is the command on the wire.
      headIsSmart = !FQueue.empty() && FQueue.front().slot == slot;
    }
    if (headIsSmart) {
      QString line;
      {
        std::lock_guard<std::mutex> g(parseMutex_);
        // The parser's unfinished line is the progress text the unit prints during smart config.
        line = Latin(parser_.lineBuffer());
      }
      bool changed = false;
      {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (line != smartConfigText_) {
          smartConfigText_ = line;
          changed = true;
        }
      }
      if (changed && progress) progress(line);
    }
    if (all.elapsed() > 22000) return false;
  }
}

// --- sampling -----------------------------------------------------------------

void TTamsel::Start(TTamselCallBack cb) {
  {
    std::lock_guard<std::mutex> g(callbackMutex_);
    FCallBack = std::move(cb);
  }
  // Cleared so that frames after a restart are not taken for frames after a stop.
  FNeedStop = 0;
  // The confirmation is now awaited; an "adc started" line or a frame header clears it.
  FWaitStartConfirm = TamselTicks();
  FStarted = true;
  startRepeats_ = 0;
  LogLine(QStringLiteral("TTamsel %1: start sampling").arg(PortName_));
  Send("start_adc", tscStartAdc, false, 5000);
}

void TTamsel::Stop() {
  FWaitStartConfirm = 0;
  LogLine(QStringLiteral("TTamsel %1: stop sampling").arg(PortName_));
  // Stamped with the current time: frames that still arrive more than 2 s later make frameHeader
  // send stop_adc again.
  FNeedStop = TamselTicks();
  FStarted = false;
  Send("stop_adc", tscStopAdc, false, 5000);
  std::lock_guard<std::mutex> g(callbackMutex_);
  // frame() calls the callback under the same mutex, so once this returns no callback is running
  // or will run.
  FCallBack = nullptr;
}

// --- the tick -----------------------------------------------------------------

void TTamsel::OnTick() {
  const uint32_t now = TamselTicks();
  // 1. The start was not confirmed: ask again (once one request is queued,
  // further repetitions wait for it to be answered or dropped).
  const uint32_t waitStart = FWaitStartConfirm.load();
  // Example: with a start at t and no confirmation, the tick after t+1000 ms sends start_adc again
  // unless one is already queued. The timestamp moves to now in either case, so the next check
  // comes 1 s later.
  if (FStarted && waitStart != 0 && now - waitStart > kStartRepeatMs) {
    bool queued = false;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      for (const TQueueItem& item : FQueue)
        if (item.qiCommand == tscStartAdc) queued = true;
    }
    if (!queued) {
      // The first three repeats are logged, then every 30th.
      if (startRepeats_++ < 3 || startRepeats_ % 30 == 0)
        LogLine(QStringLiteral("TTamsel %1: no start confirmation, start_adc again (%2)").arg(PortName_).arg(startRepeats_));
      Send("start_adc", tscStartAdc, false, 5000);
    }
    FWaitStartConfirm = now;
  }
  // 3. A command without an answer leaves the queue after its time-out.
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!FQueue.empty()) {
      TQueueItem& head = FQueue.front();
      // The time-out counts from the moment the head was written (or from the last progress dot),
      // not from when it was queued.
      if (head.qiSended != 0 && now - head.qiSended > head.qiTimeout) {
        LogLine(QStringLiteral("TTamsel %1: no answer to %2 in %3 ms")
                    .arg(PortName_, QString::fromLatin1(CommandName(head.qiCommand)))
                    .arg(head.qiTimeout));
        if (head.slot) head.slot->result = werTimeout;
        // The slot's result is already werTimeout; finishHead wakes the waiter and writes the next
        // command.
        finishHead(false);
      }
    }
  }
  // 4. Parse what arrived.
  if (FTamselMode == tsmCOM) {
    std::deque<QByteArray> items;
    {
      std::lock_guard<std::mutex> g(rxMutex_);
      // The swap keeps the lock short, so the receive callback is not blocked while the parser
      // runs.
      items.swap(rxQueue_);
    }
    if (!items.empty()) {
      std::lock_guard<std::mutex> g(parseMutex_);
      for (const QByteArray& b : items) parser_.feed(b, *this);
    }
  } else if (thread_ && QThread::currentThread() == thread_.get()) {
    if (FUDPSendInit) {
      if (thread_->UDPBufPos > 0) {
        std::lock_guard<std::mutex> g(parseMutex_);
        parser_.feed(reinterpret_cast<const uint8_t*>(thread_->UDPBuf.constData()), size_t(thread_->UDPBufPos), *this);
      }
      thread_->UDPBufPos = 0;
    } else {
      // The first UDP tick only sends init; bytes received in the meantime stay in the buffer and
      // are parsed on the next tick.
      Send("init", tscInit, false, 5000);
      FUDPSendInit = true;
    }
  }
  // 5. Battery while idle.
  if (!FStarted && now - FBatTO.load() > kBatteryPollMs) {
    Send("get_bat", tscGetBat, false, 5000);
    FBatTO = now;
  }
}

void TTamsel::OnComRxChar(int) {
  // Drains the port in 8 KiB reads until a read returns nothing.
  char buf[8192];
  for (;;) {
    if (!port_) return;
    const int n = port_->Read(buf, int(sizeof buf));
    if (n <= 0) break;
    std::lock_guard<std::mutex> g(rxMutex_);
    qsizetype queued = 0;
    for (const QByteArray& b : rxQueue_) queued += b.size();
    // When the queue is full the chunk is dropped, but reading goes on so the port is still
    // emptied.
    if (queued + n > kMaxRxQueued) continue;  // the tick is far behind: drop
    rxQueue_.emplace_back(buf, n);
  }
}

// --- parser host --------------------------------------------------------------

bool TTamsel::commandPending() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return !FQueue.empty();
}

void TTamsel::progressDot() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A progress dot restamps the head's send time, which extends its time-out.
  if (!FQueue.empty() && FQueue.front().qiSended != 0) FQueue.front().qiSended = TamselTicks();
}

bool TTamsel::lineAnswers(TTamselCommands cmd, const std::vector<TamselField>& fields) const {
  for (const TamselField& f : fields) {
    const QByteArray& k = f.key;
    const QByteArray& w = f.whole;
    // "no init" and "error" count as an answer to any command.
    if (KeyIs(k, "no init") || KeyIs(k, "error")) return true;
    switch (cmd) {
      case tscInit:
        if (KeyIs(k, "dev_name")) return true;
        break;
      case tscGetCfg:
        if (k.toLower().startsWith("bus_dev") || KeyIs(k, "wifi_mod")) return true;
        break;
      case tscClose:
      case tscSetCfg:
      case tscSetPort:
      case tscSetAddrGW:
        if (KeyIs(k, "ok")) return true;
        break;
      case tscGetBat:
        if (KeyIs(k, "bat")) return true;
        break;
      case tscStartAdc:
        if (w.compare("adc started", Qt::CaseInsensitive) == 0 || w.startsWith("adc_bus")) return true;
        break;
      case tscStopAdc:
        if (w.compare("adc stopped", Qt::CaseInsensitive) == 0 || w.endsWith("adc already stopped")) return true;
        break;
      case tscWiFiGetParams:
        if (w.startsWith("Wi-Fi Module")) return true;
        break;
      case tscSetAP:
        if (KeyIs(k, "ok") || w.startsWith("Success add new profile") || w.startsWith("Timeout adding profile!"))
          return true;
        break;
      case tscSmartConfig:
        if (w.endsWith("Smart Config Finished!") || w.endsWith("Timeout Smart Config!")) return true;
        break;
      case tscNone:
        break;
    }
  }
  return false;
}

bool TTamsel::lateAnswer(TTamselCommands pending, const std::vector<TamselField>& fields) const {
  // A line that fits the pending command is never late.
  if (lineAnswers(pending, fields)) return false;
  // A frame header answers a start_adc, perhaps of an earlier session that
  // left the unit sampling; it never answers another command.
  for (const TamselField& f : fields)
    if (f.whole.startsWith("adc_bus")) return true;
  const uint32_t done = finishedCommands_.load();
  for (int c = 0; c < tscNone; ++c) {
    // Only commands that have finished before are considered. Example: with get_cfg pending, an
    // "ok" after a set_cfg that already finished is late and is dropped.
    if (c == pending || (done & (1u << c)) == 0) continue;
    if (lineAnswers(TTamselCommands(c), fields)) return true;
  }
  return false;
}

void TTamsel::lineFinished(const QByteArray& rawLine, const std::vector<TamselField>& fields) {
  QByteArray line = rawLine;
  while (line.endsWith('\r')) line.chop(1);
  // Any line counts as a sign of life for Ready.
  FReadyTO = TamselTicks();
  bool pending = false;
  TTamselCommands pendingCmd = tscNone;
  std::shared_ptr<WaitSlot> slot;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Only a command already written can be answered.
    if (!FQueue.empty() && FQueue.front().qiSended != 0) {
      pending = true;
      pendingCmd = FQueue.front().qiCommand;
      slot = FQueue.front().slot;
    }
  }
  // Any complete line finishes the pending command, whatever its wording
  // (units word their replies differently), except a line that is
  // recognisably the late answer to an earlier command that already finished
  // or timed out (its "ok", its battery line, the frames of a running
  // sampling): that one is dropped and the pending command keeps waiting.
  const bool answers = pending && !fields.empty() && !lateAnswer(pendingCmd, fields);
  auto result = [&](TWaitEventResult r) {
    if (answers && slot) slot->result = r;
  };
  const bool serial = FTamselMode == tsmCOM;
  // The init event is signalled once the whole line is taken in, so that a
  // waiter sees every bus of the reply, not just the first.
  bool initReported = false;
  for (const TamselField& f : fields) {
    const QByteArray& k = f.key;
    const QString v = Latin(f.value);
    if (KeyIs(k, "dev_name")) {
      {
        std::lock_guard<std::recursive_mutex> g(lock_);
        DeviceName_ = v;
      }
      FActive = true;
      nActive_ = true;
      // The unit is now active; get_cfg is queued to learn its buses.
      Send("get_cfg", tscGetCfg, false, 5000);
    } else if (KeyIs(k, "serial")) {
      std::lock_guard<std::recursive_mutex> g(lock_);
      SerialNum_ = v;
    } else if (KeyIs(k, "soft_ver")) {
      std::lock_guard<std::recursive_mutex> g(lock_);
      Version_ = v;
    } else if (KeyIs(k, "protocol_ver")) {
      std::lock_guard<std::recursive_mutex> g(lock_);
      ProtocolVer_ = v;
    } else if (KeyIs(k, "bat")) {
      setBatteryLevel(v);
    } else if (KeyIs(k, "bus_dev1")) {
      // bus_dev1 marks the configuration reply that FInitEvent reports.
      initReported = true;
      setSensor(1, f.value);
    } else if (KeyIs(k, "bus_dev2")) {
      setSensor(2, f.value);
    } else if (KeyIs(k, "bus_dev3")) {
      // A bus_dev3 field shows a four-bus unit, and SetCfg then sends all four buses.
      SensorCount_ = 4;
      setSensor(3, f.value);
    } else if (KeyIs(k, "bus_dev4")) {
      setSensor(4, f.value);
    } else if (KeyIs(k, "wifi_mod")) {
      const bool wifi = f.value.trimmed() == "1";
      WiFi_ = wifi;
      // Only on serial does the Wi-Fi module get queried.
      if (wifi && serial) Send("wifi_send\t4", tscWiFiGetParams, false, 5000);
    } else if (KeyIs(k, "ok")) {
      result(werOK);
    } else if (KeyIs(k, "error")) {
      result(werError);
    } else if (KeyIs(k, "no init")) {
      // The unit restarted and forgot us: introduce ourselves again.
      bool initQueued = false;
      {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (const TQueueItem& item : FQueue)
          if (item.qiCommand == tscInit) initQueued = true;
      }
      // init is not queued a second time while one is already waiting.
      if (!initQueued) Send("init", tscInit, false, 5000);
    } else {
      const QByteArray& w = f.whole;
      auto portAfter = [&](const QByteArray& text) {
        const int at = text.indexOf("Port=");
        // Up to 249 characters after "Port=" are kept.
        return at < 0 ? QString() : Latin(text.mid(at + 5, 249));
      };
      if (w.startsWith("adc_bus")) {
        // frame header: the parser switches to binary mode after this line
      } else if (w.startsWith("Wi-Fi Module connected.")) {
        result(werOK);
        std::lock_guard<std::recursive_mutex> g(lock_);
        WiFiState_ = Latin(w);
        const int at = w.indexOf("IP:");
        DeviceIP_.clear();
        if (at >= 0) {
          const int blank = w.indexOf(' ', at + 3);
          if (blank >= 0) DeviceIP_ = Latin(w.mid(at + 3, blank - at - 3));
        }
        DevicePort_ = portAfter(w);
      } else if (w.startsWith("Wi-Fi Module is not connected!") || w.startsWith("Wi-Fi Module is off!")) {
        result(werError);
        std::lock_guard<std::recursive_mutex> g(lock_);
        WiFiState_ = Latin(w);
        DeviceIP_.clear();
        DevicePort_ = portAfter(w);
      } else if (w.startsWith("Success add new profile")) {
        result(werOK);
      } else if (w.startsWith("Timeout adding profile!")) {
        result(werError);
      } else if (w.endsWith("Smart Config Finished!")) {
        {
          std::lock_guard<std::recursive_mutex> g(lock_);
          smartConfigText_ = Latin(line);
        }
        result(werOK);
      } else if (w.endsWith("Timeout Smart Config!")) {
        {
          std::lock_guard<std::recursive_mutex> g(lock_);
          smartConfigText_ = Latin(line);
        }
        result(werError);
      } else if (w.compare("adc started", Qt::CaseInsensitive) == 0) {
        // Start confirmed, so OnTick stops repeating start_adc.
        FWaitStartConfirm = 0;
      } else if (w.compare("adc stopped", Qt::CaseInsensitive) == 0 || w.endsWith("adc already stopped")) {
        FNeedStop = 0;
      } else if (serial && !w.trimmed().isEmpty()) {
        // Unknown lines are logged only for serial units, and only the first 20 of them.
        if (unknownLogged_ < kMaxUnknownLogged) {
          LogLine(QStringLiteral("TTamsel %1 unknown: %2").arg(PortName_, Latin(w.left(200))));
          if (++unknownLogged_ == kMaxUnknownLogged)
            LogLine(QStringLiteral("TTamsel %1: further unknown lines are not logged").arg(PortName_));
        }
      }
    }
  }
  if (initReported) FInitEvent.set();
  if (answers) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The head is finished only if it is still the same item; a time-out in the tick may have
    // removed it in the meantime.
    if (!FQueue.empty() && FQueue.front().slot == slot && FQueue.front().qiCommand == pendingCmd) finishHead(true);
  }
}

void TTamsel::frameHeader(int, int) {
  // A frame is the surest sign that sampling runs.
  FWaitStartConfirm = 0;
  const uint32_t needStop = FNeedStop.load();
  const uint32_t now = TamselTicks();
  // Frames more than 2 s after a stop request send stop_adc again and restamp the request, so
  // repeats come at most every 2 s.
  if (needStop != 0 && now - needStop > kStopRepeatMs) {
    LogLine(QStringLiteral("TTamsel %1: frames after stop, stop_adc again").arg(PortName_));
    FNeedStop = now;
    Send("stop_adc", tscStopAdc, false, 5000);
  }
}

void TTamsel::checksumOrderFound(bool bigEndian) {
  LogLine(QStringLiteral("TTamsel %1: frame checksums are %2").arg(PortName_, bigEndian ? QStringLiteral("big-endian (high byte first)")
                                                                                          : QStringLiteral("little-endian (low byte first)")));
}

void TTamsel::frame(const uint8_t* buf, int bus, int type, int len, int valid) {
  // Holding callbackMutex_ makes Stop and the destructor wait for a running callback before they
  // clear FCallBack.
  std::lock_guard<std::mutex> g(callbackMutex_);
  if (FCallBack) FCallBack(buf, bus, type, len, valid);
}
