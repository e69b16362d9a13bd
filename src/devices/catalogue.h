#pragma once
// The device catalogue: the measuring inputs usable now (RecDevList), the
// two lists of audio endpoints that are not meters, the scan that rebuilds
// them, the selected device and devsettings.ini.
//
// Everything here runs on the user-interface thread. The selector itself and
// the fields of the "Device Input" group are in devices/deviceinput.h.

#include "core/types.h"
#include "devices/recdev.h"

#include <QString>
#include <QStringList>

namespace devices {

// The measuring inputs, in scan order: capture endpoints, the DAQ board,
// serial meters, Tamsel units, Bluetooth meters. Owns its records.
RecDevListT& RecDevList();
// Capture and playback endpoints that are not meters (the delay finder's
// synchronisation inputs and outputs); rebuilt by every scan.
OtherDevListT& OtherCaptureList();
OtherDevListT& OtherRenderList();

// Rebuilds everything above (0 passive, 1 aggressive); true when a device
// was found. A scan asked for while one runs is refused (false).
bool UpdateDevList(int scanMode);

// Rebuilds the selector's entries from RecDevList (the scan's last step
// before the settings are loaded): a USB meter gives four entries, one per
// model; a kind with a single device shows no number.
void FillDeviceSelector();

// The record of the selector's current entry; nullptr when none.
TRecDev* GetRecDev();
// The selected device's model (TDevMode ordinal); 255 when nothing is selected.
int GetDevMode();
// Index of the selected record; -1 when nothing is selected.
int GetDevIndex();
// The model the selected entry stands for; dmNONE when nothing is selected.
TDevMode DevModeOfCaption();
// True when the device selector has a current entry.
bool HasSelectedDevice();

// Runs when the user picks an entry (and once after loading the settings):
// reference fields, minimal-level choices, Tamsel unit and status bar follow
// the choice, and a USB meter takes the model of the entry.
void cbbDeviceChange();
// Panel 1 of the status bar shows the selector's caption.
void SetStatusBarChannels();
// Minimal-level choices for a model ("120", "130", "none" or "70", "80", "90", "none").
QStringList MinimalLevelChoicesFor(TDevMode model);

// devsettings.ini in the station directory. SaveDevSettings returns false
// (logged, *error with the system's reason) when the file could not be
// replaced; the old file is then kept as it was.
bool SaveDevSettings(QString* error = nullptr);
void LoadDevSettings();
QString DevSettingsPath();

// Closes the ports of the meters that are not selected (leaving the
// configuration page); their records stay listed.
void ReleaseUnselectedDevices();
// Releases every device record (closing).
void ReleaseAllDevices();

// Set when a device came or went; cleared by every scan. While it is set the
// measurement does not start and opening the configuration page rescans.
bool DeviceChangePending();
void SetDeviceChangePending(bool pending);
// A device scan (UpdateDevList) is under way; it lets window messages run.
bool DeviceScanRunning();

}  // namespace devices
