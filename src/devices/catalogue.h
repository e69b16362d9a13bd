#pragma once
// Entry points of the device catalogue that the main window calls. The scan
// itself fills these in; until then the catalogue finds nothing.

#include <QString>

namespace devices {

// Rebuilds the device list (0 passive, 1 aggressive); true when a device was found.
bool UpdateDevList(int scanMode);
// True when the device selector has a current entry.
bool HasSelectedDevice();
// Releases the device objects that are not selected.
void ReleaseUnselectedDevices();
// Writes devsettings.ini (leaving the configuration page).
void SaveDevSettings();
// Releases every device record (closing).
void ReleaseAllDevices();

}  // namespace devices
