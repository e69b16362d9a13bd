// Until the Bluetooth driver is built, no Bluetooth meter is found.
#include "devices/scan_steps.h"

namespace devices {
bool ScanBluetoothDevices(RecDevListT&, int) { return false; }
}  // namespace devices
