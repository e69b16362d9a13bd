// Reply lines of a Tamsel unit: field splitting, quoted values and frame
// headers, on arbitrary bytes.
#include "devices/tamselparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray line(reinterpret_cast<const char*>(data), int(size));
  for (const TamselField& f : SplitTamselFields(line)) {
    int bus = 0, type = 0;
    if (ParseTamselFrameHeader(f.whole, &bus, &type)) {
      if (bus < 1 || bus > 4 || type < 1 || type > 3) __builtin_trap();
    }
    if (f.value.contains('\'')) __builtin_trap();
  }
  return 0;
}
