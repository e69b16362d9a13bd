#pragma once
// Recognising meters: the table of known USB meters and the name mappings
// between display names, selector captions and device models.

#include "core/types.h"
#include "devices/recdev.h"

#include <QString>

#include <array>
#include <initializer_list>

namespace devices {

struct KnownUsbDevice {
  const char* hardwareIdFragment;  // part of the hardware identifier ("Vid_08bb&Pid_2906")
  const char* endpointName;        // endpoint name the meter reports (blanks are significant)
  TUSBVersion generation;
};

// The meters (and the Tamsel unit's own USB serial interface) the station
// knows, in the order the look-ups walk them.
extern const std::array<KnownUsbDevice, 7> KnownUsbDevices;

// A set of generations; empty accepts every row.
class GenerationSet {
 public:
  GenerationSet() = default;
  GenerationSet(std::initializer_list<TUSBVersion> g) {
    for (auto v : g) bits_ |= 1u << v;
  }
  bool accepts(TUSBVersion v) const { return bits_ == 0 || (bits_ & (1u << v)); }

 private:
  unsigned bits_ = 0;
};
// uv1, uv2 and uv3: the generations of measuring meters.
GenerationSet MeterGenerations();

// Row index of the first known device whose hardware-identifier fragment
// occurs in `text` (both in upper case) and whose generation is in `set`;
// -1 when none.
int IsKnownHardwareId(const QString& text, GenerationSet set);
// The same with the row's endpoint name in place of the fragment.
int IsKnownName(const QString& text, GenerationSet set);
// Generation of the first row (of all seven) whose fragment occurs in the
// text; uv1 when none does.
TUSBVersion UsbVersionOfHardwareId(const QString& text);
// Whether an endpoint is a meter: on current systems by its hardware
// identifier, on systems before 6.0 by its endpoint name.
bool IsKnownDevice(const QString& fullName, const QString& signature);
// Generation of an endpoint found by name (the path of systems before 6.0):
// the first row whose endpoint name equals `endpointName` exactly and whose
// fragment occurs in the hardware identifier of a present capture device of
// that name; uv1 when none.
TUSBVersion DetectDevVer(const QString& endpointName);

// Display names of the models in TDevMode order ("Orma U1" ... "Tamsel").
QString DevModeDisplayName(TDevMode m);
// The model a display text names: the first word split at "#" and "V",
// cut before "S/N:", compared with the display names; else a Tamsel unit of
// that name in the device list; else dmORMA_U1.
TDevMode DevModeByName(const QString& text);
// The same for a selector caption: cut before the first "#" outside double
// quotes, "V" does not cut, and the fallback is dmNONE.
TDevMode DevModeOfCaptionText(const QString& caption);

QString UsbVersionName(TUSBVersion v);  // "uv1", "uv2", "uv3", "uvTamsel"

}  // namespace devices
