#pragma once
// The Tamsel groups of the configuration page: "LAN Config" (network access
// to a unit, with the discovery window), "Tamsel Settings" (the current
// unit's sensors) and "Tamsel WiFi Config" (the Wi-Fi set-up of a unit on a
// serial port).

class QWidget;

namespace devices::ui {

// Adds the three groups to `host` (which has a vertical layout, or gets one).
void BuildTamselGroups(QWidget* host);

}  // namespace devices::ui
