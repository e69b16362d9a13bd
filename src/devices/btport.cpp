/*
 * Reads a device over a bluez::ByteChannel, by default a new RFCOMM channel, and hands its data
 * out in blocks. Raw bytes collect in FBruttoString, which the reads drain. Link faults and long
 * silences are logged once and kept in lastError_ until Open or ClearBuffer rearms the report.
 */
#include "devices/btport.h"

#include "core/log.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
int64_t nowMs() {
  // Started on first use, so its times are only compared with each other and never read as
  // absolute.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}
}  // namespace

TBTPort::TBTPort(int blockSize, int sampleRate, const QString& name, const QString& address,
                 std::unique_ptr<bluez::ByteChannel> channel)
    : devAddress(address), FPortName(name), BlockSize(blockSize), SampleRate(sampleRate),
      channel_(channel ? std::move(channel) : bluez::NewRfcommChannel()) {}

TBTPort::~TBTPort() { Close(); }

bool TBTPort::Open() {
  if (opened_) return true;
  QString why;
  if (!channel_->open(devAddress, kConnectTimeoutMs, &why)) {
    lastError_ = why;
    LogLine(QStringLiteral("BTPort.Open %1 [%2]: %3").arg(FPortName, devAddress, why));
    return false;
  }
  opened_ = true;
  FBruttoString.clear();
  deviceError_ = false;
  silentSinceMs_ = -1;
  LogLine(QStringLiteral("BTPort %1 [%2] opened").arg(FPortName, devAddress));
  return true;
}

void TBTPort::reportError(const QString& why) {
  if (deviceError_.exchange(true)) return;  // said once until the next start
  lastError_ = why;
  LogLine(QStringLiteral("BTPort.ReadBlock %1: %2").arg(FPortName, why));
}

int TBTPort::ReadBlock(uint8_t* buf, int wanted) {
  if (!buf || wanted < 2) return 0;
  // Samples decoded earlier go first, without touching the link.
  if (FBruttoString.pendingSamples() * 2 >= wanted) return FBruttoString.readBlock(buf, wanted);
  if (!opened_) {
    reportError(QStringLiteral("the port is not open"));
    return 0;
  }
  bool failed = false;
  QString why;
  const QByteArray got = channel_->read(kMaxRead, kReadSliceMs, &failed, &why);
  const int64_t now = nowMs();
  if (!got.isEmpty()) {
    silentSinceMs_ = -1;
    FBruttoString.append(got);
  } else if (failed) {
    reportError(QStringLiteral("receive error: ") + why);
  } else {
    // The first empty read starts the silence clock one read slice back, so that wait already
    // counts toward silenceTimeoutMs_.
    if (silentSinceMs_ < 0) silentSinceMs_ = now - kReadSliceMs;
    if (now - silentSinceMs_ >= silenceTimeoutMs_)
      reportError(QStringLiteral("no data for %1 ms").arg(now - silentSinceMs_));
  }
  // Returns whatever is buffered, even after an error, which may be fewer bytes than wanted or 0.
  return FBruttoString.readBlock(buf, wanted);
}

int TBTPort::Write(const QByteArray& text) {
  if (!opened_) return -1;
  const qint64 n = channel_->write(text);
  if (n < 0) LogLine(QStringLiteral("BTPort.Write %1: send failed").arg(FPortName));
  return static_cast<int>(n);
}

void TBTPort::SetFFTParams(int blockSize, int sampleRate) {
  (void)sampleRate;
  BlockSize = blockSize;
}

void TBTPort::ClearBuffer() {
  FBruttoString.clear();
  // Rearms the one-time error report and restarts the silence measurement.
  deviceError_ = false;
  silentSinceMs_ = -1;
}

void TBTPort::Close() {
  if (!opened_) return;
  channel_->close();
  opened_ = false;
  LogLine(QStringLiteral("BTPort %1 closed").arg(FPortName));
}
