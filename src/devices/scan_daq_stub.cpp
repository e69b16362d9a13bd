// Until the DAQ driver is built, the scan finds no board.
#include "devices/scan_steps.h"

namespace devices {
bool DaqLibraryLoaded() { return false; }
std::vector<DaqBoard> DaqRescanBoards() { return {}; }
}  // namespace devices
