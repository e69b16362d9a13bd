#pragma once
// The Bluetooth bass meter (ORMA W1): sample lines over the serial-port
// profile of an RFCOMM link. Created and opened by the Bluetooth scan; owned
// by its device record, whose destruction closes it.
//
// ReadBlock runs on the measurement thread. It never waits longer than
// kReadSliceMs for bytes, so a stop request is seen quickly; when the meter
// stays silent for the silence time-out (or the link breaks) the port
// reports a device error (DeviceError(), one log line) instead of waiting on.

#include "devices/meterlines.h"
#include "devices/recdev.h"
#include "platform/bluez.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class TBTPort : public TMeterPort {
 public:
  static constexpr int kReadSliceMs = 100;
  static constexpr int kDefaultSilenceTimeoutMs = 2000;
  static constexpr int kConnectTimeoutMs = 15000;
  static constexpr int kMaxRead = 1024;

  // `channel` null: the RFCOMM channel of the platform.
  TBTPort(int blockSize, int sampleRate, const QString& name, const QString& address,
          std::unique_ptr<bluez::ByteChannel> channel = nullptr);
  ~TBTPort() override;
  TBTPort(const TBTPort&) = delete;
  TBTPort& operator=(const TBTPort&) = delete;

  // Connects to the meter's serial-port profile; false (logged) on failure.
  bool Open();
  bool Opened() const { return opened_; }
  // Reads what the meter sent (at most kMaxRead bytes, waiting at most
  // kReadSliceMs) and writes whole samples, low byte first, up to `wanted`
  // bytes. The count written: even, 0 when nothing is ready or on an error.
  int ReadBlock(uint8_t* buf, int wanted);
  // Sends the text as it stands, without a line end ("start", "stop"); the
  // count sent, -1 on failure.
  int Write(const QByteArray& text);
  // Stores the block size (the rate is not used).
  void SetFFTParams(int blockSize, int sampleRate);
  // Empties the line accumulator (the measurement thread, at its start) and
  // clears a device error.
  void ClearBuffer();
  void Close();

  // The meter went silent or the link broke since the last ClearBuffer.
  bool DeviceError() const { return deviceError_.load(); }
  QString LastError() const { return lastError_; }
  void SetSilenceTimeoutMs(int ms) { silenceTimeoutMs_ = ms; }

  QString devAddress;  // "00:11:22:AA:BB:CC"
  QString FPortName;   // the device's name
  int FPortNum = 0;
  int BlockSize = 0;
  int SampleRate = 0;

 private:
  void reportError(const QString& why);

  std::unique_ptr<bluez::ByteChannel> channel_;
  MeterLineDecoder FBruttoString;  // the line accumulator
  bool opened_ = false;
  std::atomic<bool> deviceError_{false};
  QString lastError_;
  int silenceTimeoutMs_ = kDefaultSilenceTimeoutMs;
  int64_t silentSinceMs_ = -1;  // monotonic time of the last bytes (or of the first empty read)
};
