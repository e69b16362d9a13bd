/*
 * Maps the command-line scan switches onto the station's shared Config() and Switches() state and
 * runs the device scan. RunScan reads the Tamsel address from settings.ini first, so the scan uses
 * the station's own network settings.
 */
#include "cli_devices.h"

#include "core/inifile.h"
#include "core/startup.h"
#include "core/stationconfig.h"
#include "devices/catalogue.h"

namespace cli_devices {

ScanOptions ScanOptions::fromArgs(const cli::Args& args) {
  ScanOptions o;
  o.bluetooth = !args.has(QStringLiteral("no-bluetooth"));
  o.network = !args.has(QStringLiteral("no-network"));
  o.daq = !args.has(QStringLiteral("no-daq"));
  return o;
}

QStringList ScanOptionNames() {
  return {QStringLiteral("no-bluetooth"), QStringLiteral("no-network"), QStringLiteral("no-daq")};
}

bool RunScan(const ScanOptions& options) {
  // The Tamsel unit's address as the station keeps it.
  IniFile ini(SettingsIniPath());
  const QString s = QStringLiteral("Settings");
  TamselLanSettings& lan = Config().tamsel;
  // --no-network forces Wi-Fi off whatever settings.ini holds; otherwise the stored value wins,
  // with the current one as its default.
  lan.wifi = options.network && ini.readBool(s, QStringLiteral("tamsel_wifi"), lan.wifi);
  lan.ip = ini.readString(s, QStringLiteral("tamsel_ip"), lan.ip);
  lan.port = ini.readString(s, QStringLiteral("tamsel_port"), lan.port);
  Switches().scanBluetooth = options.bluetooth;
  Switches().bNoMCCmode = !options.daq;
  return devices::UpdateDevList(1);
}

}  // namespace cli_devices
