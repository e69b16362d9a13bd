// Until the Tamsel driver is built there is never a current Tamsel unit.
#include "devices/tamsel_link.h"

namespace devices {
void SetCurrentTamselUnit(int) {}
bool CurrentTamselSensorCounts(TamselSensorCounts* out) {
  if (out) *out = TamselSensorCounts{};
  return false;
}
QStringList VisibleTamselRtaReferenceTexts() { return {}; }
}  // namespace devices
