#pragma once
// The system generation the calibration was measured for.
//
// The calibration text keeps reference and mixer values per Windows
// generation, because each one resamples and scales captured audio in its own
// way. The station runs on systems that behave like the newest of them, so
// "WIN8" applies; a setting (settings.ini, [Settings] "calibration_system")
// and an override for tests and tools choose another generation, and the few
// rules that differ on older systems (the acquisition fast path, the mixer,
// recognising a meter by name) follow the same choice.

#include <QString>

namespace devices {

// "WINXP", "WINVISTA", "WIN7" or "WIN8".
QString WindowsVersionKey();
// Overrides the setting for this process (an empty text drops the override).
// Returns false for a text that is not one of the four keys.
bool SetWindowsVersionKey(const QString& key);
// Whether a text is one of the four keys.
bool IsWindowsVersionKey(const QString& key);
// Major and minor version of the chosen generation (5.1, 6.0, 6.1, 6.2).
int SystemMajorVersion();
int SystemMinorVersion();
// Systems from 6.0 on identify a meter by its hardware identifier.
inline bool SystemAtLeastVista() { return SystemMajorVersion() >= 6; }

// The divisor applied to captured sound-card samples of a run with
// `channels` channels from a meter record of type `rdType`: older systems
// scaled multi-channel capture differently (2.0 for a type-1 meter on 6.0,
// 0.95 before 6), so the same signal reads the same everywhere. 1.0 else.
double CaptureSampleDivisor(int rdType, int channels);

}  // namespace devices
