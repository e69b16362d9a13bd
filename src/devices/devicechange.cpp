/*
 * Turns the platform's hot-plug notices into the catalogue's pending-change flag, then stops
 * measurement and shows a notice through callbacks the main window installs. OnDevChange keeps
 * only arrivals and removals of ports, and of device interfaces whose class is in the watched
 * table or whose name matches a known hardware identifier. devicesChanged is emitted only when the
 * flag goes from clear to set. AfterDeviceChange runs after every notice but acts only while the
 * flag is set.
 */
#include "devices/devicechange.h"

#include "core/events.h"
#include "core/log.h"
#include "devices/catalogue.h"
#include "devices/known_devices.h"

namespace devices {

namespace {
// Function-local static, so the hooks exist on first use; both callbacks stay empty until
// SetDeviceChangeHooks is called.
DeviceChangeHooks& hooks() {
  static DeviceChangeHooks h;
  return h;
}

// Interface classes whose arrival or removal always concerns the inputs.
bool isWatchedClass(const QString& guid) {
  static const char* const classes[] = {"{4D36E978-E325-11CE-BFC1-08002BE10318}",
                                        "{560B4E6F-8823-421E-8875-9CE908BD7A9D}",
                                        "{8E9DEB15-631B-4F4E-A1EC-B383AD609A09}"};
  // Upper-cased so that a GUID arriving in lower case still matches the upper-case table.
  const QString upper = guid.toUpper();
  for (const char* c : classes)
    if (upper == QLatin1String(c)) return true;
  return false;
}
}  // namespace

void SetDeviceChangeHooks(DeviceChangeHooks h) { hooks() = std::move(h); }

void OnDevChange(const platform::DeviceChangeMessage& m) {
  LogFormat("OnDevChange: event=%d (0x%.4x)", {m.event, m.event});
  if (m.event == platform::DBT_DEVICEARRIVAL || m.event == platform::DBT_DEVICEREMOVECOMPLETE) {
    bool concerns = false;
    if (m.devType == platform::DBT_DEVTYP_PORT)
      concerns = true;
    else if (m.devType == platform::DBT_DEVTYP_DEVICEINTERFACE)
      concerns = isWatchedClass(m.classGuid) || IsKnownHardwareId(m.name, GenerationSet{}) >= 0;
    if (concerns) {
      // Remembering the old value means repeated notices before the next scan clears the flag emit
      // devicesChanged only once.
      const bool was = DeviceChangePending();
      SetDeviceChangePending(true);
      if (!was) Q_EMIT StationEvents::instance().devicesChanged();
    }
  }
  // Runs for every notice, including ignored ones.
  AfterDeviceChange();
}

void AfterDeviceChange() {
  if (!DeviceChangePending()) return;
  // Each hook is tested because either may still be empty.
  if (hooks().stopMeasurement) hooks().stopMeasurement();
  if (hooks().showNotice) hooks().showNotice();
}

}  // namespace devices
