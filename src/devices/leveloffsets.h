#pragma once
// Level offsets from calibrations against a known level: a dB number added
// to the reference value of a device's channel so that it reads what a
// trusted reference meter (or a high-level calibrator) reads.
//
// An offset belongs to one device (its model, its identity, its hardware
// generation), one channel, one mode family (SPL: the bass modes; RTA: the
// spectrum modes) and one capture-gain policy. They live in devsettings.ini,
// section "LevelOffsets", one key per offset:
//
//   dmORMA_U1|alsa_input.usb-Quelmar_Orma_U1-00.mono-fallback|uv1|ch1|spl|unity=3.25
//
// (characters that an INI line cannot carry in a key are written as %XX).
// The start control adds the offset of the policy in force to the reference
// value of each channel, once per Start; nothing in the per-block analysis
// knows about it.

#include "core/types.h"
#include "devices/capturegain.h"
#include "devices/recdev.h"

#include <QString>

#include <vector>

namespace devices {

enum class TLevelFamily { Spl, Rta };

// The family a page mode measures sound level in; false for modes without
// one (power, delay finder, the start and configuration pages).
bool LevelFamilyOfMode(TPageMode mode, TLevelFamily* family);
QString LevelFamilyName(TLevelFamily family);  // "spl" / "rta"
bool LevelFamilyFromName(const QString& text, TLevelFamily* family);

// What identifies a device across runs: the endpoint of a USB meter, the
// port of a serial meter, the name of a Bluetooth meter, the serial number
// of a Tamsel unit, the board of a DAQ board. Empty when the record carries
// nothing that identifies it.
QString DeviceIdentity(const TRecDev& rec, TDevMode model);

struct TLevelOffsetKey {
  TDevMode model = dmNONE;
  QString identity;
  TUSBVersion generation = uv1;
  int channel = 1;  // 1-based
  TLevelFamily family = TLevelFamily::Spl;
  TCaptureGain policy = TCaptureGain::Unity;
  bool valid() const { return model != dmNONE && !identity.isEmpty() && channel >= 1 && channel <= 4; }
  // The key as written in devsettings.ini.
  QString text() const;
};

TLevelOffsetKey LevelOffsetKeyFor(const TRecDev& rec, TDevMode model, int channel, TLevelFamily family,
                                  TCaptureGain policy);

// The stored offset of a key; false when there is none (or the stored text
// is not a finite number, which is logged).
bool FindLevelOffset(const TLevelOffsetKey& key, double* offset);
// Stores (replaces) the offset of a key; false with *error the system's
// reason when devsettings.ini could not be written (the old file is kept).
bool StoreLevelOffset(const TLevelOffsetKey& key, double offset, QString* error = nullptr);
// Removes the offset of a key: the built-in calibration applies again.
bool ResetLevelOffset(const TLevelOffsetKey& key, QString* error = nullptr);

// The offset Start adds to a channel's reference value (row 0-based) for a
// page mode, under the policy in force; 0 when the device is not calibrated
// for that family or the mode measures no sound level.
double StartLevelOffset(const TRecDev* rec, TDevMode model, int row, TPageMode mode);

// Every stored offset of a device (any channel, family, policy), for lists.
struct TStoredLevelOffset {
  int channel = 1;
  TLevelFamily family = TLevelFamily::Spl;
  TCaptureGain policy = TCaptureGain::Unity;
  double offset = 0;
};
std::vector<TStoredLevelOffset> StoredLevelOffsets(const TRecDev& rec, TDevMode model);

// The section name in devsettings.ini (kept when the device settings are saved).
QString LevelOffsetSection();

}  // namespace devices
