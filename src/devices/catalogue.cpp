#include "devices/catalogue.h"

namespace devices {

bool UpdateDevList(int) { return false; }
bool HasSelectedDevice() { return false; }
void ReleaseUnselectedDevices() {}
void SaveDevSettings() {}
void ReleaseAllDevices() {}

}  // namespace devices
