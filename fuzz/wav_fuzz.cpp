// Audio files: any bytes as a file. The reader must either refuse them with a
// reason or describe something it can measure, then read its frames without
// crashing, never deliver more than it holds, and account for a shortfall.
#include "engine/audiofile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TAudioFileReader reader;
  QString error;
  if (!reader.OpenBytes(bytes, &error)) {
    if (error.isEmpty() || error.contains(QLatin1Char('\n'))) __builtin_trap();
    return 0;
  }
  const TAudioFileInfo& info = reader.Info();
  if (info.channels < 1 || info.channels > 4 || info.sampleRate < 1) __builtin_trap();
  if (info.blockAlign != info.channels * 2 || info.frames < 0) __builtin_trap();
  // Read in odd-sized pieces, as the engine's refills would, up to a bound
  // (a decoder may promise more than the bytes could hold).
  std::vector<int16_t> buf(size_t(997) * size_t(info.channels));
  long long total = 0;
  for (int i = 0; i < 4096; ++i) {
    const int got = reader.Read(buf.data(), 997);
    if (got < 0 || got > 997) __builtin_trap();
    if (got == 0) break;
    total += got;
  }
  if (total != reader.FramesRead()) __builtin_trap();
  if (reader.AtEnd()) {
    const QString shortfall = reader.Shortfall();
    if (shortfall.contains(QLatin1Char('\n'))) __builtin_trap();
    if (info.declaredFrames > total && shortfall.isEmpty()) __builtin_trap();
  }
  return 0;
}
