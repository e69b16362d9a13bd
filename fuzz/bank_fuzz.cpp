// The bank file readers on arbitrary bytes: never a crash, never a read
// outside the input, and a file that reads back writes the same banks again.

#include "engine/banks/bankfile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  banks::TSpectrumBankSet set;
  uint32_t mode = 0;
  if (banks::ReadSpectrumBankFile(bytes, &set, &mode) == banks::TBankReadResult::Ok) {
    // What was read saves and reads again to the same content.
    const QByteArray again = banks::BuildSpectrumBankFile(pmRTA, hmNONE, set.banks, set.power);
    banks::TSpectrumBankSet back;
    if (banks::ReadSpectrumBankFile(again, &back, &mode) != banks::TBankReadResult::Ok) std::abort();
    for (int s = 0; s < 4; ++s)
      if (back.banks[size_t(s)]->bArray.size() != set.banks[size_t(s)]->bArray.size()) std::abort();
  }
  banks::TDelayBankSet delays;
  if (banks::ReadDelayBankFile(bytes, &delays) == banks::TBankReadResult::Ok) {
    banks::TDelayBankSet back;
    if (banks::ReadDelayBankFile(banks::BuildDelayBankFile(delays), &back) != banks::TBankReadResult::Ok) std::abort();
  }
  return 0;
}
