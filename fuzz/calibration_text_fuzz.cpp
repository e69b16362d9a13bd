// Calibration texts: any bytes, read as the loader reads the built-in text,
// for every generation; then look-ups over whatever tables came out.
#include "devices/calibration.h"
#include "devices/recdev.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList lines =
      QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QLatin1Char('\n'));
  RecDevListT list;
  for (TUSBVersion g : {uv1, uv2, uv3, uvTamsel}) {
    list.push_back(std::make_unique<TRecDev>());
    list.back()->USBVersion = g;
  }
  devices::LoadCalibrationText(lines, list, QStringLiteral("WIN8"));
  for (const auto& rec : list)
    for (int slot = 0; slot < kCalSlots; ++slot)
      for (double f : {-1.0, 0.0, 10.0, 55.5, 120.0, 1e300})
        (void)devices::TableCorrection(*rec, slot % kCalRows, slot, f);
  return 0;
}
