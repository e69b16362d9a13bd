#pragma once
// What the device catalogue and the calibration need from the Tamsel driver:
// the current Tamsel unit (the unit behind the selected device record) and
// the texts of its RTA reference selectors. The Tamsel driver provides these;
// until it does, a stub reports that there is no unit.

#include <QString>
#include <QStringList>

namespace devices {

// Makes the open unit whose instance number (UnicalNum) is `unitNumber` the
// current Tamsel unit and fills the Tamsel settings group from it; -1 leaves
// no current unit. Called by the device selector on every choice.
void SetCurrentTamselUnit(int unitNumber);

struct TamselSensorCounts {
  int spl = 0;   // sound-level sensors
  int rta = 0;   // spectrum sensors
  int acdc = 0;  // power sensors
};
// The sensor counts of the current unit; false (counts 0) when there is none.
bool CurrentTamselSensorCounts(TamselSensorCounts* out);

// The texts of the RTA reference selectors (cbbRTARefValue1 ... 4) that are
// visible, in that order.
QStringList VisibleTamselRtaReferenceTexts();

}  // namespace devices
