#pragma once
// Reaction to devices being plugged in or pulled out: a change that may
// concern a measuring input marks the device list stale, stops a running
// measurement and tells the user to re-configure.

#include "platform/hotplug.h"

#include <functional>

namespace devices {

// Looks at one notice: arrivals and removals of ports, of audio interfaces
// and of devices whose name carries a known meter's hardware identifier set
// DeviceChangePending. Then runs AfterDeviceChange.
void OnDevChange(const platform::DeviceChangeMessage& message);
// With DeviceChangePending set: stops a running measurement and shows the
// notice (unless it is already visible).
void AfterDeviceChange();

// What AfterDeviceChange does through the main window: stop the running
// measurement (Stop of a measuring page, the power page's own stop) and open
// the configuration-changed notice.
struct DeviceChangeHooks {
  std::function<void()> stopMeasurement;
  std::function<void()> showNotice;
};
void SetDeviceChangeHooks(DeviceChangeHooks hooks);

}  // namespace devices
