#pragma once
// TLCDPort: the serial bass meter with a display (ORMA L1) on a serial port.
// The meter sends one sample per line as four hexadecimal digits; the port
// collects what arrives on its own thread, and ReadBlock (the measurement
// thread) turns complete lines into little-endian 16-bit samples.
//
// ReadBlock never blocks; WaitForData waits a bounded time for bytes, so no
// reader can hang on a silent or pulled-out meter. A port fault closes the
// port, is logged once, and shows in DeviceError().

#include "devices/meterlines.h"
#include "devices/recdev.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class TBComPort;

class TLCDPort : public TMeterPort {
 public:
  static constexpr int kBufferSize = 1600;
  static constexpr int kMaxRead = 1024;
  // Bytes kept between reads; older bytes are dropped when the reader stalls.
  static constexpr int kMaxPending = 1 << 16;

  // Speed 4800 on "COM1" until the scan sets the real port.
  TLCDPort();
  TLCDPort(const QString& portName, int portNum, int speed);
  ~TLCDPort() override;
  TLCDPort(const TLCDPort&) = delete;
  TLCDPort& operator=(const TLCDPort&) = delete;

  // Opens the port (exclusive, 8 data bits, no parity, one stop bit); false
  // (logged with the reason) when it cannot be opened or configured.
  bool Open();
  // Empties the line accumulator and discards everything pending.
  void Start();
  // Converts what has arrived (at most kMaxRead bytes of it) and writes up to
  // `wanted` bytes of samples, low byte first. Returns the bytes written
  // (even); 0 when nothing is ready or after a port fault.
  int ReadBlock(uint8_t* buf, int wanted);
  // Waits at most `ms` for received bytes; true when some are there.
  bool WaitForData(int ms);
  void ClosePort();

  bool Opened() const { return opened_; }
  bool DeviceError() const;
  int FPortNum = 1;
  QString FPortName = QStringLiteral("COM1");
  int FSpeed = 4800;

 private:
  void onRx(int count);

  std::unique_ptr<TBComPort> port_;
  bool opened_ = false;
  mutable std::mutex m_;
  std::condition_variable cv_;
  QByteArray pending_;
  long long droppedBytes_ = 0;
  bool errorLogged_ = false;
  MeterLineDecoder decoder_;  // measurement thread only
};
