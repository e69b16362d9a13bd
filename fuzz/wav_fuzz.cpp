// WAV headers: any bytes as a file; the header reader must accept only what
// it can describe, and the data it points at must lie inside the bytes.
#include "engine/wavsource.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return 0;
  TWavInfo info;
  QString error;
  if (ReadWavHeader(buffer, &info, &error)) {
    if (info.bitsPerSample != 16 || info.channels < 1 || info.channels > 4) __builtin_trap();
    if (info.dataOffset < 12 || info.dataBytes < 0 || info.dataOffset + info.dataBytes > qint64(size)) __builtin_trap();
    if (info.dataBytes % info.blockAlign != 0) __builtin_trap();
  } else if (error.isEmpty()) {
    __builtin_trap();
  }
  return 0;
}
