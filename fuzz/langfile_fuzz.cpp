// Language files come from translators and may be damaged: the parser must
// take any bytes.
#include "core/localisation.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LanguageFile lf;
  QString err;
  ParseLanguageFile(QByteArray(reinterpret_cast<const char*>(data), int(size)), &lf, &err);
  return 0;
}
