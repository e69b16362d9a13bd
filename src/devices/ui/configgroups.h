#pragma once
// The device groups of the configuration page ("Device Input" and the Tamsel
// groups), built into hosts that the page provides.

class QWidget;

namespace devices::ui {

// Fills `deviceHost` with the device selector group and `tamselHost` with
// the Tamsel network and sensor groups. Both hosts have a vertical layout.
void BuildConfigGroups(QWidget* deviceHost, QWidget* tamselHost);

}  // namespace devices::ui
