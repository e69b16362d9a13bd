#pragma once
// Hot-plug for the main window: the monitors of the kernel's device events
// and of the sound server's endpoints, feeding OnDevChange, and the notice
// window that tells the user to re-configure.

#include <functional>

class QWidget;

namespace devices::ui {

// Installs the monitors (owned by `mainWindow`) and makes the notice window a
// window of `mainWindow`. After a change that concerns the inputs,
// `stopRunningMeasurement` runs (it stops a measuring page through its Stop,
// the power page through its own stop; nothing when idle), then the notice
// opens unless it is already visible; its OK runs `openConfigurationPage`.
// Returns true when at least one monitor runs.
bool InstallDeviceChangeHandling(QWidget* mainWindow, std::function<void()> stopRunningMeasurement,
                                 std::function<void()> openConfigurationPage);

}  // namespace devices::ui
