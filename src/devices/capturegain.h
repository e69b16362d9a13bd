#pragma once
// How the station sets the capture volume of a sound-card meter before it
// measures (settings.ini, [Settings] "CaptureGain"):
//
//   unity       (the default) the source is set to 100 %: the sound server
//               passes the meter's samples unchanged, and the measurement
//               stops when anyone moves the volume away from 100 %.
//   calibrated  the mixer value of the built-in calibration (21 %, 28 %,
//               1 % ...) is put onto the server's volume scale. That scale
//               is cubic (21 % is about -40.7 dB), not the one the values
//               were measured with, so this is kept for comparison only.
//
// The level offsets of a calibration against a known level are stored per
// policy (devices/leveloffsets.h): a meter calibrated under one policy shows
// as not calibrated under the other.

#include "devices/recdev.h"

#include <QString>

namespace devices {

enum class TCaptureGain { Unity, Calibrated };

// The policy in force: the setting, or unity when it is missing or unknown
// (an unknown text is logged once per read).
TCaptureGain CaptureGainPolicy();
// "unity" / "calibrated".
QString CaptureGainName(TCaptureGain policy);
// Reads a policy name (ignoring case and blanks); false for any other text.
bool CaptureGainFromName(const QString& text, TCaptureGain* out);
// Stores the policy in settings.ini.
void SetCaptureGainPolicy(TCaptureGain policy);

// The capture volume in percent that Start sets for a record and model under
// `policy`: 100 for unity, else the calibration's mixer value.
double CaptureVolumeFor(const TRecDev* rec, int model, TCaptureGain policy);

// The server's attenuation, in dB, of a volume in percent (the cubic scale
// of the sound server; -inf at 0 %). For logs and the documentation.
double ServerVolumeDb(double percent);

}  // namespace devices
