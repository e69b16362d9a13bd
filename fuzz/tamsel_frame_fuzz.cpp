// The Tamsel byte stream (reply lines and binary frames) fed in arbitrary
// chunks: no frame may be longer than its type allows or come from a bus or
// type outside the protocol.
#include "devices/tamselparser.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Host : TamselStreamParser::Host {
  bool pending = false;
  bool commandPending() override { return pending; }
  void progressDot() override {}
  void lineFinished(const QByteArray& line, const std::vector<TamselField>&) override {
    if (line.size() > TamselStreamParser::kMaxLine) __builtin_trap();
    pending = !pending;
  }
  void frameHeader(int bus, int type) override {
    if (bus < 1 || bus > 4 || type < 1 || type > 3) __builtin_trap();
  }
  void frame(const uint8_t* buf, int bus, int type, int len, int valid) override {
    if (len != 512 && len != 16384) __builtin_trap();
    if (len != TamselFrameWireLength(type) - 2) __builtin_trap();
    if (bus < 1 || bus > 4 || valid < 0 || valid > 2) __builtin_trap();
    volatile uint8_t sink = buf[len - 1];
    (void)sink;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the chunk size, the rest is the stream.
  const size_t chunk = size_t(data[0]) * 16 + 1;
  TamselStreamParser p;
  Host h;
  for (size_t at = 1; at < size; at += chunk) p.feed(data + at, std::min(chunk, size - at), h);
  return 0;
}
