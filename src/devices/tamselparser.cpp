/*
 * Turns the unit's byte stream into text lines and binary sample frames. feed switches between two
 * modes: in text mode textByte builds a line, and endLine splits it into tab-separated key=value
 * fields and hands it to the host. If one of those fields is a valid adc_bus header, the parser
 * switches to binary mode for that frame's wire length. Binary bytes fill adc_ until the data and
 * its two checksum bytes are in, or a new header appears, and the frame then goes to host.frame
 * with its state.
 */
#include "devices/tamselparser.h"

#include <cstring>

namespace {

// Splits `text` at `sep` outside double quotes.
std::vector<QByteArray> SplitQuoted(const QByteArray& text, char sep) {
  // Quote characters stay in the parts. At least one part is always returned, even for empty text,
  // so callers may index [0].
  std::vector<QByteArray> parts;
  QByteArray cur;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == sep && !quoted) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.append(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

constexpr char kAdcBus[] = "adc_bus";
constexpr int kAdcBusLen = 7;

}  // namespace

std::vector<TamselField> SplitTamselFields(const QByteArray& rawLine) {
  QByteArray line = rawLine;
  while (line.endsWith('\r')) line.chop(1);
  std::vector<TamselField> fields;
  if (line.isEmpty()) return fields;
  // Only the text between the first and second unquoted '=' becomes the value; anything after a
  // second '=' is dropped.
  for (QByteArray& f : SplitQuoted(line, '\t')) {
    TamselField field;
    field.whole = f;
    std::vector<QByteArray> kv = SplitQuoted(f, '=');
    field.key = kv[0].trimmed();
    if (kv.size() > 1) {
      field.hasValue = true;
      field.value = kv[1];
      field.value.replace('\'', QByteArray());
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

bool ParseTamselFrameHeader(const QByteArray& field, int* bus, int* type) {
  // The layout is "adc_bus", a bus digit at index 7, any separator at 8 and a type digit at 9:
  // "adc_bus3=2" gives bus 3, type 2.
  if (!field.startsWith(kAdcBus) || field.size() < 10) return false;
  const char b = field[7];
  const char t = field[9];
  if (b < '1' || b > '4' || t < '1' || t > '3') return false;
  *bus = b - '0';
  *type = t - '0';
  return true;
}

// Data length plus the two checksum bytes: 16384+2 for RTA and ACDC, 512+2 otherwise.
int TamselFrameWireLength(int sensorType) { return (sensorType == 2 || sensorType == 3) ? 16386 : 514; }

uint16_t TamselChecksum(const uint8_t* data, int len) {
  uint32_t sum = 0;
  // Sums little-endian 16-bit words; an odd last byte is ignored and the sum wraps at 16 bits.
  for (int i = 0; i + 1 < len; i += 2) sum += uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
  return uint16_t(sum & 0xFFFF);
}

TamselStreamParser::TamselStreamParser() : adc_(kAdcBufferSize, 0) {}

void TamselStreamParser::reset() {
  line_.clear();
  binary_ = false;
  adcPos_ = 0;
  expected_ = 0;
}

void TamselStreamParser::bad() {
  ++badBytes_;
  ++totalBad_;
}

void TamselStreamParser::feed(const uint8_t* data, size_t n, Host& host) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    if (!binary_) {
      textByte(b, host);
      continue;
    }
    adc_[size_t(adcPos_++)] = b;
    // The check looks at the last seven bytes stored, so the header text is caught even when it
    // spans two feed calls.
    if (adcPos_ >= kAdcBusLen && std::memcmp(&adc_[size_t(adcPos_ - kAdcBusLen)], kAdcBus, kAdcBusLen) == 0) {
      // A new header began before this frame was complete: hand the frame on
      // as cut short, and read the new header as text. The part that never
      // arrived is zeroed rather than left holding an older frame.
      const int len = expected_ - 2;
      // Zeroing starts at the first header byte, which also clears the header text out of the
      // data.
      std::memset(&adc_[size_t(adcPos_ - kAdcBusLen)], 0, size_t(expected_ - (adcPos_ - kAdcBusLen)));
      binary_ = false;
      // The header's own prefix is kept in line_, so its remaining bytes complete it as a text
      // line.
      line_ = QByteArray(kAdcBus);
      host.frame(adc_.data(), recBus_, recType_, len, 2);
      continue;
    }
    if (adcPos_ >= expected_) {
      binary_ = false;
      line_.clear();
      const int len = expected_ - 2;
      // Units differ in the byte order of the checksum word: a frame is
      // good when the sum matches in either order. The first frame that
      // tells the orders apart reports which one this unit uses.
      const uint8_t lo = adc_[size_t(len)], hi = adc_[size_t(len + 1)];
      const uint16_t sum = TamselChecksum(adc_.data(), len);
      const bool little = sum == uint16_t(lo | (hi << 8));
      const bool big = sum == uint16_t(hi | (lo << 8));
      if (!little && !big) {
        badBytes_ = 1;
      } else if (little != big && checksumOrder_ == ChecksumOrder::Unknown) {
        checksumOrder_ = big ? ChecksumOrder::BigEndian : ChecksumOrder::LittleEndian;
        host.checksumOrderFound(big);
      }
      // badBytes_ was set to 0 at the header, so the state is 0 or 1 here.
      host.frame(adc_.data(), recBus_, recType_, len, badBytes_);
    }
  }
}

void TamselStreamParser::textByte(uint8_t b, Host& host) {
  if (b == '\n') {
    if (line_.isEmpty()) {
      bad();
      return;
    }
    endLine(host);
    return;
  }
  if (b == '.') {
    // A dot is kept as progress only while a command waits; otherwise it is dropped silently.
    if (host.commandPending()) {
      if (line_.size() >= kMaxLine) {
        line_.clear();
        bad();
      }
      line_.append('.');
      host.progressDot();
    }
    return;
  }
  if (b < 32 && b != '\t' && b != '\r') {
    line_.clear();
    bad();
    return;
  }
  if (b >= 128) {
    line_.clear();
    bad();
    return;
  }
  if (line_.size() >= kMaxLine) {
    line_.clear();
    bad();
  }
  line_.append(char(b));
  // Text before an embedded header is discarded, so "xyzadc_bus" restarts the line as "adc_bus".
  if (line_.size() > kAdcBusLen && line_.endsWith(kAdcBus)) line_ = QByteArray(kAdcBus);
}

void TamselStreamParser::endLine(Host& host) {
  const QByteArray line = line_;
  line_.clear();
  const std::vector<TamselField> fields = SplitTamselFields(line);
  // The host sees the whole line before any header in it switches the mode; only the first valid
  // header counts.
  host.lineFinished(line, fields);
  for (const TamselField& f : fields) {
    int bus = 0, type = 0;
    if (!f.whole.startsWith(kAdcBus)) continue;
    if (!ParseTamselFrameHeader(f.whole, &bus, &type)) continue;  // malformed header: skipped
    recBus_ = bus;
    recType_ = type;
    expected_ = TamselFrameWireLength(type);
    adcPos_ = 0;
    badBytes_ = 0;
    binary_ = true;
    host.frameHeader(bus, type);
    break;
  }
}
