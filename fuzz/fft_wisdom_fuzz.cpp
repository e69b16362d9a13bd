// FFT wisdom files: any bytes handed to FFTW as the station's wisdom file
// is; what it accepts is written out again and forgotten, so every input
// starts from empty wisdom.
#include "engine/fftplans.h"

#include <fftw3.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (FftPlans::ImportWisdomText(bytes)) {
    char* text = fftwf_export_wisdom_to_string();
    std::free(text);
  }
  fftwf_forget_wisdom();
  return 0;
}
