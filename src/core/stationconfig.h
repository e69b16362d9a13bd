#pragma once
// Plain settings shared between the main window (which loads and saves them
// in settings.ini) and the subsystems that use them (the device scan, the
// Tamsel settings groups). The configuration page edits this struct.

#include <QString>

struct TamselLanSettings {
  bool wifi = true;                            // "tamsel_wifi": reached over the network
  QString ip = QStringLiteral("192.168.1.1");  // "tamsel_ip", as shown in the address field
  QString port = QStringLiteral("4112");       // "tamsel_port", as shown in the port field
};

struct StationConfig {
  TamselLanSettings tamsel;
};

StationConfig& Config();
