/*
 * Implements TLCDPort. Open builds a TBComPort from a "BaudRate=…,Port=…" string. The port's
 * receive callback, onRx, moves bytes into pending_ under m_ and wakes waiters on cv_. ReadBlock,
 * on the measurement thread, drains pending_ into decoder_ and returns decoded samples. ClosePort
 * detaches the callback before closing and releasing the port.
 */
#include "devices/lcdport.h"

#include "core/log.h"
#include "devices/bcomport.h"

#include <chrono>

TLCDPort::TLCDPort() = default;

TLCDPort::TLCDPort(const QString& portName, int portNum, int speed)
    : FPortNum(portNum), FPortName(portName), FSpeed(speed) {}

TLCDPort::~TLCDPort() { ClosePort(); }

bool TLCDPort::Open() {
  ClosePort();
  try {
    // ',' or '=' in the name would split the settings string built below, so such names are
    // refused before a port is made.
    if (FPortName.contains(QLatin1Char(',')) || FPortName.contains(QLatin1Char('=')))
      throw std::runtime_error("unusable port name");
    port_ = std::make_unique<TBComPort>(QStringLiteral("BaudRate=%1,Port=%2").arg(FSpeed).arg(FPortName));
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("LCD port %1 not opened: %2").arg(FPortName, QString::fromUtf8(e.what())));
    port_.reset();
    return false;
  }
  // The lambda captures this, which is why ClosePort clears the callback before the port goes
  // away.
  port_->SetOnRxChar([this](int n) { onRx(n); });
  QString err;
  if (!port_->Open(&err)) {
    LogLine(QStringLiteral("LCD port %1 not opened: %2").arg(FPortName, err));
    port_.reset();
    return false;
  }
  opened_ = true;
  errorLogged_ = false;
  return true;
}

void TLCDPort::onRx(int) {
  char buf[4096];
  for (;;) {
    if (!port_) return;
    const int n = port_->Read(buf, int(sizeof buf));
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> g(m_);
      pending_.append(buf, n);
      // Only the newest kMaxPending bytes are kept. With 65600 bytes pending, the oldest 64 are
      // removed and added to droppedBytes_.
      if (pending_.size() > kMaxPending) {
        const qsizetype drop = pending_.size() - kMaxPending;
        droppedBytes_ += drop;
        pending_.remove(0, drop);
      }
    }
    // Notification happens after the lock is released, so a woken waiter does not block on m_ at
    // once.
    cv_.notify_all();
  }
}

void TLCDPort::Start() {
  if (port_) port_->ClearBuffer(true, true);
  {
    std::lock_guard<std::mutex> g(m_);
    pending_.clear();
  }
  decoder_.clear();
}

bool TLCDPort::DeviceError() const { return port_ ? port_->Failed() : !opened_; }

int TLCDPort::ReadBlock(uint8_t* buf, int wanted) {
  if (!port_ || !opened_) return 0;
  if (port_->Failed()) {
    if (!errorLogged_) {
      errorLogged_ = true;
      LogLine(QStringLiteral("Exception: LCDPort.ReadBlock GetLastError=%1").arg(port_->LastError()));
    }
    // With opened_ false, later calls return 0 at the first test. errorLogged_ stays set until the
    // next successful Open, so the fault is logged once.
    opened_ = false;
    port_->Close();
    return 0;
  }
  QByteArray chunk;
  {
    std::lock_guard<std::mutex> g(m_);
    // At most kMaxRead bytes are taken per call; a larger backlog is converted over several calls.
    chunk = pending_.left(kMaxRead);
    pending_.remove(0, chunk.size());
  }
  if (!chunk.isEmpty()) decoder_.append(chunk);
  return decoder_.readBlock(buf, wanted);
}

bool TLCDPort::WaitForData(int ms) {
  std::unique_lock<std::mutex> g(m_);
  // Also true when no new bytes came but decoder_ still holds samples left over from earlier
  // reads.
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return !pending_.isEmpty(); }) ||
         decoder_.pendingSamples() > 0;
}

void TLCDPort::ClosePort() {
  if (port_) {
    port_->SetOnRxChar(nullptr);
    port_->Close();
    port_.reset();
    if (opened_) LogLine(QStringLiteral("LCD port %1 closed").arg(FPortName));
  }
  opened_ = false;
}
