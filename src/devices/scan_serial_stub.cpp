// Until the serial port scan is built, no serial meter or port unit is found.
#include "devices/scan_steps.h"

namespace devices {
bool ScanVirtualPorts(RecDevListT&) { return false; }
}  // namespace devices
