#include "devices/meterlines.h"

#include <algorithm>
#include <cstring>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A pair of hexadecimal digits as a byte, or -1.
int hexPair(const char* p) {
  const int hi = hexValue(p[0]);
  const int lo = hexValue(p[1]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

constexpr int kTooLong = 5;

}  // namespace

void MeterLineDecoder::append(const QByteArray& bytes) { append(bytes.constData(), static_cast<int>(bytes.size())); }

void MeterLineDecoder::append(const char* data, int size) {
  for (int i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      endLine();
    } else if (lineLen_ < 4) {
      line_[lineLen_++] = c;
    } else {
      lineLen_ = kTooLong;  // not a sample line; ignore the rest of it
    }
  }
}

void MeterLineDecoder::endLine() {
  if (lineLen_ == 4) {
    const int hi = hexPair(line_);
    const int lo = hexPair(line_ + 2);
    if (hi >= 0 && lo >= 0) pushSample(static_cast<uint16_t>(hi << 8 | lo));
  }
  lineLen_ = 0;
}

void MeterLineDecoder::pushSample(uint16_t v) {
  if (pendingSamples() >= kMaxPendingSamples) {
    ++readPos_;
    ++dropped_;
  }
  // Compact once the consumed front is at least as large as what is left, so
  // the vector never holds more than twice the pending samples.
  if (readPos_ > 0 && readPos_ >= samples_.size() - readPos_) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(readPos_));
    readPos_ = 0;
  }
  samples_.push_back(v);
}

int MeterLineDecoder::readBlock(uint8_t* buf, int wanted) {
  if (!buf || wanted < 2) return 0;
  const int n = std::min(wanted / 2, pendingSamples());
  for (int i = 0; i < n; ++i) {
    const uint16_t v = samples_[readPos_ + static_cast<size_t>(i)];
    buf[2 * i] = static_cast<uint8_t>(v & 0xFF);
    buf[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  readPos_ += static_cast<size_t>(n);
  if (readPos_ == samples_.size()) {
    samples_.clear();
    readPos_ = 0;
  }
  return 2 * n;
}

void MeterLineDecoder::clear() {
  samples_.clear();
  readPos_ = 0;
  lineLen_ = 0;
  std::memset(line_, 0, sizeof line_);
}
