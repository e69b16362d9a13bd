// The settings text of a serial port ("BaudRate=115200,Port=...").
#include "core/errors.h"
#include "devices/bcomport.h"

#include <cstddef>
#include <cstdint>

// Parses any bytes as UTF-8 port settings; a thrown EVarnabyError is accepted, but any parsed baud
// rate below 2400 or byte size outside 5..8 traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  try {
    const TBComSettings s = ParseBComSettings(text);
    if (s.baudRate < 2400 || s.byteSize < 5 || s.byteSize > 8) __builtin_trap();
  } catch (const EVarnabyError&) {
  }
  return 0;
}
