// Bluetooth bass meters for the device scan: the meters that the radios
// remember (paired devices; no inquiry is made) and that give the meter's
// name are connected and become device records.
#include "devices/btport.h"
#include "devices/btscan.h"
#include "devices/scan_steps.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/startup.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace devices {

namespace {

// State kept across scans for the whole process: the injectable backend, how many meter ports the
// previous scan opened (which decides the reconnect wait), and whether a missing radio was already
// logged, so that the message appears once per absence.
struct ScanState {
  BluetoothBackend backend;
  int portsOpenedByLastScan = 0;
  bool saidNoRadio = false;
};
// Function-local static, created on first use and shared by every scan.
ScanState& state() {
  static ScanState s;
  return s;
}

// Runs a nested event loop rather than sleeping, so queued events keep being delivered during the
// wait.
void waitWithEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

const QString kSection = QStringLiteral("Bluetooth");
const QString kKey = QStringLiteral("MeterAddress");

}  // namespace

void RememberBluetoothMeter(const QString& address) { SettingSave(kSection, kKey, address.trimmed().toUpper()); }

QString RememberedBluetoothMeter() { return SettingLoad(kSection, kKey).trimmed().toUpper(); }

void SetBluetoothBackend(BluetoothBackend backend) { state().backend = std::move(backend); }

// After this, the next scan connects without waiting first and logs a missing radio again.
void ResetBluetoothScanState() {
  state().portsOpenedByLastScan = 0;
  state().saidNoRadio = false;
}

bool ScanBluetoothDevices(RecDevListT& list, int scanMode) {
  ScanState& s = state();
  bool added = false;
  try {
    LogLine(QStringLiteral("ScanBluetoothDevices mode=%1").arg(scanMode));
    // Ports of the last scan were closed with their records; a meter needs
    // a moment before it takes a new link.
    const bool portsWereOpen = s.portsOpenedByLastScan > 0;
    // Cleared before anything can fail, so a scan that throws or finds no radio does not make the
    // next scan wait.
    s.portsOpenedByLastScan = 0;

    QString why;
    // A backend's listRadios replaces the system query when one is set.
    const std::vector<bluez::Radio> radios = s.backend.listRadios ? s.backend.listRadios(&why) : bluez::ListRadios(&why);
    if (radios.empty()) {
      if (!s.saidNoRadio) LogLine(QStringLiteral("ScanBluetoothDevices: no Bluetooth radio (%1)").arg(why));
      s.saidNoRadio = true;
      return false;
    }
    // Cleared so that a radio disappearing again later is logged again.
    s.saidNoRadio = false;

    std::vector<bluez::RememberedDevice> meters;
    for (const bluez::Radio& r : radios) {
      LogLine(QStringLiteral("Bluetooth radio %1 [%2]").arg(r.name, r.address));
      for (const bluez::RememberedDevice& d : r.devices) {
        LogLine(QStringLiteral("  Bluetooth device %1 [%2]").arg(d.name, d.address));
        // Only devices whose name equals the meter name exactly (case matters) are kept.
        if (d.name == QLatin1String(kBluetoothMeterName)) meters.push_back(d);
      }
    }
    // The remembered address moves to the front and the others keep their order, so that meter is
    // connected first and gets the lowest index. Example: meters A, B, C with C remembered become
    // C, A, B.
    const QString chosen = RememberedBluetoothMeter();
    if (!chosen.isEmpty())
      std::stable_partition(meters.begin(), meters.end(),
                            [&](const bluez::RememberedDevice& d) { return d.address.compare(chosen, Qt::CaseInsensitive) == 0; });

    const StartupSwitches& sw = Switches();
    for (const bluez::RememberedDevice& d : meters) {
      auto port = std::make_unique<TBTPort>(sw.bluetoothFFTSize, sw.wirelessSampleRate, d.name, d.address,
                                            s.backend.newChannel ? s.backend.newChannel() : nullptr);
      // When the previous scan had ports open, the wait happens before every connect attempt, not
      // only the first.
      if (portsWereOpen) {
        if (s.backend.wait)
          s.backend.wait(kBluetoothReconnectWaitMs);
        else
          waitWithEvents(kBluetoothReconnectWaitMs);
      }
      // On failure the port's unique_ptr is destroyed at the continue, closing it.
      if (!port->Open()) continue;  // logged by the port; the port goes away here
      auto rec = std::make_unique<TRecDev>();
      rec->rdValid = true;
      rec->aMode[0] = dmORMA_W1;
      rec->aMode[1] = dmORMA_W1;
      // Index is the record's position in the list at the moment it is appended.
      rec->Index = static_cast<int32_t>(list.size());
      rec->fullName = QStringLiteral("Bluetooth Communication Socket Device");
      rec->shortName = d.name;
      rec->portName = d.name;
      rec->portNum = 0;
      rec->DSGuid = d.address;  // the meter's stable identity
      rec->BTPort = std::move(port);
      LogLine(QStringLiteral("+BT port %1 [%2] added as #%3").arg(d.name, d.address).arg(rec->Index));
      list.push_back(std::move(rec));
      // Counted so that the next scan waits before reconnecting.
      ++s.portsOpenedByLastScan;
      added = true;
    }
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" ScanBluetoothDevices"));
  }
  return added;
}

}  // namespace devices
