// Names that come from outside: endpoint descriptions and hardware
// identifiers reported by the sound server, selector captions built from a
// Tamsel unit's own name, kernel device events.
#include "devices/known_devices.h"
#include "platform/audio_endpoints.h"
#include "platform/hotplug.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)devices::DevModeByName(text);
  (void)devices::DevModeOfCaptionText(text);
  (void)devices::IsKnownHardwareId(text, devices::GenerationSet{});
  (void)devices::IsKnownName(text, devices::MeterGenerations());
  (void)devices::UsbVersionOfHardwareId(text);
  const QStringList parts = text.split(QLatin1Char('\x1f'));
  (void)platform::HardwareIdFromIds(parts.value(0), parts.value(1), parts.value(2));
  platform::UdevEvent e{parts.value(0), parts.value(1), parts.value(2), parts.value(3), parts.value(4), parts.value(5)};
  (void)platform::MessageFromUdev(e);
  return 0;
}
