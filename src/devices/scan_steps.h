#pragma once
// Steps of the device scan that belong to the drivers of other device kinds.
// The scan calls them in its fixed order; each driver provides the real
// implementation (until then a stub that finds nothing).

#include "core/stationconfig.h"
#include "devices/recdev.h"

#include <QString>

#include <vector>

namespace devices {

// --- DAQ board -------------------------------------------------------------
struct DaqBoard {
  int boardNum = 0;
  QString name;
};
// True when the board library is loaded (a library path is configured and it loaded).
bool DaqLibraryLoaded();
// Rescans the boards and lists those of the accepted type.
std::vector<DaqBoard> DaqRescanBoards();

// --- serial and Bluetooth meters ---------------------------------------------
// Probes the serial ports: Tamsel units answering on a port join the Tamsel
// unit list; serial bass meters are appended to `list`. True when a port of a
// serial bass meter was seen.
bool ScanVirtualPorts(RecDevListT& list);
// Appends the Bluetooth bass meters; true when one was added.
bool ScanBluetoothDevices(RecDevListT& list, int scanMode);

// --- Tamsel units -----------------------------------------------------------
// Step 6: closes and destroys every open Tamsel unit.
void CloseAllTamselUnits();
// Step 8: when no unit is open, network access is chosen and the port is a
// positive integer, opens a unit over UDP and waits up to 3000 ms for its init.
void OpenNetworkTamselUnit(const TamselLanSettings& lan);
// Step 9: drops units that are not ready and appends a record for each ready
// one. `networkUnitReady` is set when a network unit answered.
void AppendTamselRecords(RecDevListT& list, bool* networkUnitReady);

}  // namespace devices
