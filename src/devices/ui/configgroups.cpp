/*
 * Builds the configuration page's device groups: first the device input group, then the Tamsel
 * groups.
 */
#include "devices/ui/configgroups.h"

#include "devices/ui/deviceinputgroup.h"
#include "devices/ui/tamselgroups.h"

#include <QWidget>

namespace devices::ui {

void BuildConfigGroups(QWidget* deviceHost, QWidget* tamselHost) {
  BuildDeviceInputGroup(deviceHost);
  BuildTamselGroups(tamselHost);
}

}  // namespace devices::ui
