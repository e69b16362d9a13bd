#pragma once
// The Bluetooth side of the device scan (ScanBluetoothDevices is declared in
// devices/scan_steps.h): which meter the user chose, and the seams the tests
// use in place of a radio.

#include "platform/bluez.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace devices {

// The name a Bluetooth bass meter gives; taken only when it matches exactly.
inline constexpr const char* kBluetoothMeterName = "ORMA W1";
// Before each meter is opened again, after the last scan had ports open, the
// scan waits this long (letting events run) so the meter can drop the old link.
inline constexpr int kBluetoothReconnectWaitMs = 5000;

// The chosen Bluetooth meter is remembered by its address (settings.ini,
// section [Bluetooth], key MeterAddress): the catalogue calls this when the
// user picks a Bluetooth meter's entry. The scan then lists that meter first,
// so the selector entry it was chosen by names the same meter again even
// when several meters share the name.
void RememberBluetoothMeter(const QString& address);
QString RememberedBluetoothMeter();

// What the scan talks to: BlueZ and RFCOMM in the station; tests hand in
// their own radio list, channels and wait. Empty members take the defaults.
struct BluetoothBackend {
  std::function<std::vector<bluez::Radio>(QString* error)> listRadios;
  std::function<std::unique_ptr<bluez::ByteChannel>()> newChannel;
  std::function<void(int ms)> wait;
};
void SetBluetoothBackend(BluetoothBackend backend);
// Forgets what earlier scans noted (ports open, "no radio" already said).
void ResetBluetoothScanState();

}  // namespace devices
