// Until the Tamsel driver is built, no unit is opened.
#include "devices/scan_steps.h"

namespace devices {
void CloseAllTamselUnits() {}
void OpenNetworkTamselUnit(const TamselLanSettings&) {}
void AppendTamselRecords(RecDevListT&, bool* networkUnitReady) {
  if (networkUnitReady) *networkUnitReady = false;
}
}  // namespace devices
