// Feeds arbitrary bytes to the meter line decoder in arbitrary pieces and
// compares what it hands out with a plain whole-text decoding.
#include "devices/meterlines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits the text at every CR or LF and decodes the four-character lines.
std::vector<uint8_t> referenceDecode(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\r' && p[i] != '\n') continue;
    if (i - start == 4) {
      const int a = hexValue(p[start]), b = hexValue(p[start + 1]);
      const int c = hexValue(p[start + 2]), d = hexValue(p[start + 3]);
      if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
        out.push_back(static_cast<uint8_t>(c * 16 + d));
        out.push_back(static_cast<uint8_t>(a * 16 + b));
      }
    }
    start = i + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the piece sizes and block requests.
  unsigned seed = data[0];
  const uint8_t* text = data + 1;
  const size_t n = size - 1;
  const std::vector<uint8_t> expected = referenceDecode(text, n);

  MeterLineDecoder d;
  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(1100);
  size_t pos = 0;
  while (pos < n) {
    seed = seed * 1103515245u + 12345u;
    const size_t piece = 1 + (seed >> 16) % 37;
    const size_t take = piece < n - pos ? piece : n - pos;
    d.append(reinterpret_cast<const char*>(text + pos), static_cast<int>(take));
    pos += take;
    const int wanted = static_cast<int>((seed >> 8) % 1030);
    buf.assign(buf.size(), 0xEE);
    const int r = d.readBlock(buf.data(), wanted);
    if (r < 0 || r > wanted || r % 2 != 0) abort();
    for (size_t i = static_cast<size_t>(r); i < buf.size(); ++i)
      if (buf[i] != 0xEE) abort();
    got.insert(got.end(), buf.begin(), buf.begin() + r);
  }
  for (;;) {
    const int r = d.readBlock(buf.data(), 1024);
    if (r == 0) break;
    got.insert(got.end(), buf.begin(), buf.begin() + r);
  }
  if (d.droppedSamples() == 0 && got != expected) abort();
  return 0;
}
