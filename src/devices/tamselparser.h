#pragma once
// The byte stream of a Tamsel unit, as it arrives over UDP or a serial port:
// text reply lines (tab-separated fields) interleaved with binary sample
// frames that follow an "adc_bus..." header line.
//
// TamselStreamParser turns the bytes into complete lines and frames and hands
// them to its host; it knows nothing about commands or transports, so the
// same code serves both transports, the tests and the fuzz harness.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// One field of a reply line: "key=value" (value between the first and the
// second "=" outside double quotes, single quotes removed), and the field as
// it stood.
struct TamselField {
  QByteArray whole;
  QByteArray key;
  QByteArray value;
  bool hasValue = false;
};

// Splits a reply line into fields at tabs; a double quote toggles quoting, so
// a quoted tab or "=" does not split. A trailing carriage return is ignored.
std::vector<TamselField> SplitTamselFields(const QByteArray& line);

// A frame header field "adc_busB?T": bus B (1..4) and sensor type T (1..3).
// False for anything else, including digits outside those ranges.
bool ParseTamselFrameHeader(const QByteArray& field, int* bus, int* type);

// Bytes a frame of this sensor type occupies on the wire: the sample data and
// the 2-byte checksum (16386 for RTA and AC/DC, 514 for SPL).
int TamselFrameWireLength(int sensorType);

// Sum, modulo 65536, of the little-endian 16-bit words of `data`.
uint16_t TamselChecksum(const uint8_t* data, int len);

class TamselStreamParser {
 public:
  // Longest line kept; a longer one is dropped as garbage.
  static constexpr int kMaxLine = 4096;
  // Size of the frame buffer: the longest frame with room to spare.
  static constexpr int kAdcBufferSize = 16453;

  class Host {
   public:
    virtual ~Host() = default;
    // A command waits for its reply (a "." is then progress, not garbage).
    virtual bool commandPending() = 0;
    // A progress "." arrived for the pending command.
    virtual void progressDot() = 0;
    // A complete reply line with its fields.
    virtual void lineFinished(const QByteArray& line, const std::vector<TamselField>& fields) = 0;
    // A valid frame header ended its line; binary data follows.
    virtual void frameHeader(int bus, int type) = 0;
    // A frame ended: `len` data bytes at `buf`; valid 0 good, 1 checksum
    // wrong, 2 cut short by a new header.
    virtual void frame(const uint8_t* buf, int bus, int type, int len, int valid) = 0;
    // The first good frame whose checksum word tells the byte orders apart:
    // true when this unit sends it high byte first. Once per parser.
    virtual void checksumOrderFound(bool bigEndian) { (void)bigEndian; }
  };

  TamselStreamParser();

  void feed(const uint8_t* data, size_t n, Host& host);
  void feed(const QByteArray& bytes, Host& host) {
    feed(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), host);
  }
  // Forgets a half-read line or frame (after a receive buffer overflow).
  void reset();

  const QByteArray& lineBuffer() const { return line_; }
  bool binaryMode() const { return binary_; }
  // Bad bytes counted since binary mode last began.
  int badBytes() const { return badBytes_; }
  // Bad bytes over the whole run (for the log).
  long long totalBadBytes() const { return totalBad_; }
  // The byte order of the checksum word, once a frame has shown it.
  enum class ChecksumOrder { Unknown, LittleEndian, BigEndian };
  ChecksumOrder checksumOrder() const { return checksumOrder_; }

 private:
  void textByte(uint8_t b, Host& host);
  void endLine(Host& host);
  void bad();

  QByteArray line_;
  std::vector<uint8_t> adc_;
  int adcPos_ = 0;
  int expected_ = 0;
  int recBus_ = 0;
  int recType_ = 0;
  bool binary_ = false;
  int badBytes_ = 0;
  long long totalBad_ = 0;
  ChecksumOrder checksumOrder_ = ChecksumOrder::Unknown;
};
