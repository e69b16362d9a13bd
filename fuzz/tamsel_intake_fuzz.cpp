// Tamsel frames as the measurement thread takes them: any sequence of frames
// (sensor, kind, validity, words) into channel buffers and hybrid items of a
// small block; nothing may be written outside a buffer.
#include "engine/measurethread.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
class FrameSource : public TSampleSource {
 public:
  explicit FrameSource(int mask) : mask_(mask) {}
  TInputKind Kind() const override { return TInputKind::Tamsel; }
  void Open(const TSourceOpenParams&) override {}
  void Close() noexcept override {}
  int SensorMask() const override { return mask_; }

 private:
  int mask_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int mask = data[0] & 0x0F;
  const int channels = 1 + (data[1] & 3);
  const int n = 16 << (data[1] >> 2 & 3);  // 16 .. 128 samples
  const TPageMode mode = (data[2] & 1) ? pmRTA : pmSPL;
  TMeasureEngine engine;
  engine.ChannelCount = channels;
  FrameSource source(mask);
  TMeasureThread thread(engine, mode);
  thread.source = &source;
  thread.PrepareTamselIntake(n, channels);
  engine.FirstFrameSkip = {uint8_t(data[2] >> 1 & 1), 0, 0, 0};
  static TChannelState panel = [] {
    TChannelState p;
    p.accumFFTHybrid.resize(64);  // the items copy it; its size does not matter here
    return p;
  }();
  panel.PwrRealNumber = 1 + (data[2] >> 2 & 3);
  panel.RtaRealNumber = 1 + (data[2] >> 4 & 3);
  panel.SplRealNumber = 1 + (data[2] >> 6 & 3);
  thread.AddHybridItem(panel, 0, hmSPL_SQL, nullptr, 0, 10, 22000, 0, 100, 0);
  thread.AddHybridItem(panel, 1, hmSPL_PWR, nullptr, 0, 10, 22000, 0, 100, 0);
  thread.AddHybridItem(panel, 0, hmWIND_SPL, nullptr, 0, 10, 22000, 0, 100, 0);
  // Frames: [sensor][kind][valid][length in words] then the words.
  size_t pos = 3;
  while (pos + 4 <= size) {
    const int sensor = data[pos] % 6;  // 0 and 5 are out of range on purpose
    const int kind = data[pos + 1] % 5;
    const int valid = data[pos + 2] % 4;
    const size_t words = data[pos + 3];
    pos += 4;
    const size_t bytes = std::min(words * 2 + (valid == 3 ? 1 : 0), size - pos);
    thread.OnTamselData(data + pos, sensor, kind, int(bytes), valid);
    pos += bytes;
    for (int k = 1; k <= channels; ++k) {
      const int p = thread.TamselFillPosition(k);
      if (p < 0 || p > int(thread.TamselReceiveBuffer(k).size())) __builtin_trap();
    }
    for (const TGybridItem& item : thread.GybridItems())
      if (item.giBufPos < 0 || item.giBufPos > int(item.giBuf.size())) __builtin_trap();
  }
  return 0;
}
