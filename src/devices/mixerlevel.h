#pragma once
// The capture volume of a USB meter: set to the calibrated mixer value before
// a measurement, so that the reference value holds.

#include "devices/recdev.h"

#include <QString>

namespace devices {

// The mixer whose name begins the endpoint name (ignoring case); -1 when
// none. The station's mixer stays on the last mixer tried.
int FindMixerIDbyRecDevFullName(const QString& endpointName);

// Sets the record's capture volume to the value of the capture-gain policy
// (devices/capturegain.h: 100 % under unity, the mixer value of `model`
// under calibrated) and checks it by reading it back. False, without
// touching any volume, when no mixer belongs to the record; false when the
// value did not hold.
bool SetMixerLevel(const TRecDev* rec, int model);

// The mixer of a record: its own endpoint's when listed, else by name; -1
// when none. The station's mixer is left on it.
int MixerOfRecord(const TRecDev& rec);

// Sets the capture volume of an endpoint id to `percent` and reads it back;
// false when the endpoint has no mixer or the value did not hold.
bool SetEndpointVolume(const QString& endpoint, int percent);
// The capture volume of an endpoint id in percent; -1 when it cannot be read.
int EndpointVolume(const QString& endpoint);

}  // namespace devices
