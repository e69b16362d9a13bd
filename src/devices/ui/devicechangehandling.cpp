/*
 * Ties hot-plug events to the device-change logic. The shared notice window becomes a window of
 * the main window, gets the OK action and is shown by the second change hook. A hot-plug monitor
 * owned by the main window passes each device change to OnDevChange.
 */
#include "devices/ui/devicechangehandling.h"

#include "core/localisation.h"
#include "devices/devicechange.h"
#include "devices/ui/warnconfigchanged.h"
#include "platform/hotplug.h"

#include <QWidget>

namespace devices::ui {

bool InstallDeviceChangeHandling(QWidget* mainWindow, std::function<void()> stopRunningMeasurement,
                                 std::function<void()> openConfigurationPage) {
  TfmWarnConfigChanged* notice = WarnConfigChanged();
  // Passing the notice's own window flags keeps it a separate window instead of turning it into a
  // child widget.
  if (mainWindow && notice->parentWidget() != mainWindow) notice->setParent(mainWindow, notice->windowFlags());
  notice->setOkAction(std::move(openConfigurationPage));
  SetDeviceChangeHooks({std::move(stopRunningMeasurement), [] {
                          TfmWarnConfigChanged* w = WarnConfigChanged();
                          // A notice already on screen is left alone, so a burst of changes opens
                          // it only once.
                          if (w->isVisible()) return;
                          w->showNotice(CatalogueText(QStringLiteral("CSTR_WARN_CONFIG_CHANGED")), 5, true);
                        }});
  auto* monitor = new platform::HotplugMonitor(mainWindow);
  monitor->setObjectName(QStringLiteral("HotplugMonitor"));
  QObject::connect(monitor, &platform::HotplugMonitor::deviceChange, monitor,
                   [](const platform::DeviceChangeMessage& m) { OnDevChange(m); });
  // The result of start is returned; the monitor stays owned by mainWindow even when it fails.
  return monitor->start();
}

}  // namespace devices::ui
