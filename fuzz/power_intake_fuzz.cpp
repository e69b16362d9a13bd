// AC/DC frames as the power page takes them: any sequence of frames (bus,
// sensor kind, frame state, byte count, words) into the per-channel queues,
// with ticks in between that move the queues into the channels' windows.
// Nothing may be read or written outside a queue or a window.
#include "engine/power/powermeter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static TPowerMeter* meter = [] {
    auto* m = new TPowerMeter;
    for (int k = 0; k < 4; ++k) m->channel(k).NoiseReduction = false;
    return m;
  }();
  meter->Arm(data[0] & 0x0F);
  const int channels = 1 + (data[1] & 3);
  size_t i = 2;
  std::vector<uint8_t> frame;
  while (i + 4 <= size) {
    const int bus = data[i] & 7;          // 0..7: outside 1..4 too
    const int kind = data[i + 1] & 3;
    const int state = data[i + 2] % 3;
    int bytes = data[i + 3] * 2;          // up to 510 bytes, odd counts by the state bit
    if (data[i + 2] & 0x80) bytes += 1;
    i += 4;
    const size_t avail = size - i;
    const size_t take = std::min<size_t>(avail, size_t(bytes));
    frame.assign(data + i, data + i + take);
    i += take;
    // The byte count the unit reports may exceed what arrived: give only
    // what is there, as the parser does.
    meter->OnAcdcData(frame.data(), bus, kind, int(frame.size()), state);
    if (bus == 0) meter->Tick(channels);
  }
  meter->Tick(channels);
  return 0;
}
