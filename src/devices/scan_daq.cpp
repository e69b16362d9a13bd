// The DAQ board's steps of the device scan.
#include "devices/mccdevices.h"
#include "devices/scan_steps.h"

namespace devices {

bool DaqLibraryLoaded() { return MCCLibraryPresent(); }

std::vector<DaqBoard> DaqRescanBoards() {
  std::vector<DaqBoard> boards;
  TMCCDevices* mcc = MCCDevices();
  if (!mcc) return boards;
  mcc->ReScan();
  for (const TMCCDevInfo& info : mcc->mccDevList()) boards.push_back({info.diNumber, info.diName});
  return boards;
}

}  // namespace devices
