#pragma once
// The capture volume of a USB meter: set to the calibrated mixer value before
// a measurement, so that the reference value holds.

#include "devices/recdev.h"

#include <QString>

namespace devices {

// The mixer whose name begins the endpoint name (ignoring case); -1 when
// none. The station's mixer stays on the last mixer tried.
int FindMixerIDbyRecDevFullName(const QString& endpointName);

// Sets the record's capture volume to the mixer value of `model` and checks
// it by reading it back. False, without touching any volume, when no mixer
// belongs to the record; false when the value did not hold.
bool SetMixerLevel(const TRecDev* rec, int model);

}  // namespace devices
