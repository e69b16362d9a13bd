#pragma once
// Bluetooth through BlueZ: the radios and the devices they remember (paired
// devices, read from BlueZ's objects on the system bus), and a byte stream
// to a device's serial-port profile over RFCOMM.
//
// The Bluetooth meter's port talks to a ByteChannel; the station uses the
// RFCOMM one, tests hand in their own.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace bluez {

// The serial-port profile every Bluetooth meter offers.
inline constexpr const char* kSerialPortProfileUuid = "00001101-0000-1000-8000-00805F9B34FB";

struct RememberedDevice {
  QString name;     // the name the device gave (its alias when it gave none)
  QString address;  // "00:11:22:AA:BB:CC"
};

struct Radio {
  QString name;
  QString address;
  std::vector<RememberedDevice> devices;  // paired with this radio
};

// The radios and their paired devices, without an inquiry. Empty when BlueZ
// or the system bus is not there (`error` then says why).
std::vector<Radio> ListRadios(QString* error = nullptr);

// A connected byte stream. Every call returns within its time-out; none
// waits for ever.
class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  // Connects to the device's serial-port profile; false (with `error`) when
  // the device does not answer within timeoutMs or refuses.
  virtual bool open(const QString& address, int timeoutMs, QString* error) = 0;
  // Waits at most timeoutMs for bytes and returns what is there (up to
  // maxBytes), possibly nothing. `failed` is set when the stream broke.
  virtual QByteArray read(int maxBytes, int timeoutMs, bool* failed, QString* error) = 0;
  // Sends the bytes; the count sent, or -1.
  virtual qint64 write(const QByteArray& bytes) = 0;
  virtual void close() = 0;
};

// The RFCOMM stream over Qt Bluetooth. It keeps its socket on a thread of
// its own, so it may be used from any thread.
std::unique_ptr<ByteChannel> NewRfcommChannel();

}  // namespace bluez
