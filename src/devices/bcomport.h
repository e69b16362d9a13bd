#pragma once
// TBComPort: a serial port made from a settings text such as
// "BaudRate=115200,Port=/dev/ttyACM0", with its own event thread that
// delivers receive notifications. The Tamsel unit and the serial bass meter
// use it.
//
// Settings text: comma-separated "key=value" pairs.
//   BaudRate  2400 4800 14400 19200 38400 56000 57600 115200 128000 256000
//             (required; anything else raises "Invalid BaudRate")
//   ByteSize  5 6 7 (default 8)      Parity  Odd Even Mark Space (default none)
//   StopBits  1.5 2 (default 1)      Port    the port name or device path
//
// Every operation may be called from any thread; the port itself lives on
// the component's thread. The receive handler runs on that thread and may
// call Read directly.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct TBComSettings {
  QString port;
  int baudRate = 0;
  int byteSize = 8;
  enum Parity { None, Odd, Even, Mark, Space } parity = None;
  enum StopBits { One, OneAndHalf, Two } stopBits = One;
};

// Parses a settings text; raises EVarnabyError("Invalid BaudRate") when the
// speed is missing or not one of the accepted values.
TBComSettings ParseBComSettings(const QString& text);

class TBComPort {
 public:
  static constexpr int kBufferSize = 4096;

  explicit TBComPort(const QString& settingsText);
  ~TBComPort();
  TBComPort(const TBComPort&) = delete;
  TBComPort& operator=(const TBComPort&) = delete;

  const TBComSettings& settings() const { return settings_; }

  // Opens and configures the port (data-terminal-ready and request-to-send
  // on). False with the reason when it cannot be opened or configured.
  bool Open(QString* error = nullptr);
  void Close();
  bool IsOpen() const;
  // True after the port reported a fault (for example the device was pulled
  // out); the port is then closed.
  bool Failed() const;
  QString LastError() const;

  // Discards what is pending in the given directions.
  void ClearBuffer(bool input, bool output);
  // Reads up to `count` bytes that have arrived; returns at once. -1 when the
  // port is not open.
  int Read(char* buf, int count);
  // Writes the text unchanged; waits at most 100 ms a byte plus 1000 ms for it
  // to leave. Returns the bytes written, -1 on failure.
  int WriteStr(const QByteArray& text);

  // Receive notification: called on the port's thread with the number of
  // bytes available. Set before Open.
  void SetOnRxChar(std::function<void(int count)> handler);

 private:
  struct Impl;
  TBComSettings settings_;
  std::unique_ptr<Impl> d_;
};
