#pragma once
// The device scan as the command-line tools run it.

#include "cli.h"

namespace cli_devices {

struct ScanOptions {
  bool bluetooth = true;  // look for Bluetooth meters
  bool network = true;    // open a Tamsel unit over the network (settings.ini)
  bool daq = true;        // rescan the DAQ boards
  // Options "--no-bluetooth", "--no-network", "--no-daq".
  static ScanOptions fromArgs(const cli::Args& args);
  // Only what a sound-capture device needs.
  static ScanOptions soundOnly() { return {false, false, false}; }
};
// The option names fromArgs knows.
QStringList ScanOptionNames();

// Runs the station's device scan with the station's settings (the Tamsel
// network address from settings.ini) and these options.
bool RunScan(const ScanOptions& options);

}  // namespace cli_devices
