/*
 * Turns the program's arguments into the process-wide StartupSwitches. Each argument is lowercased
 * first, so every switch is case-insensitive. Speed words must match a table entry exactly, while
 * "averagingmaxp" only has to appear somewhere in an argument.
 */
#include "core/startup.h"

namespace {
struct SpeedWord {
  const char* word;
  int speed;
};
// The only words that set a speed; an argument such as "cps1234" contains "cps" but matches no
// entry and changes nothing.
constexpr SpeedWord kSpeeds[] = {
    {"cps110", 110},       {"cps300", 300},       {"cps600", 600},       {"cps1200", 1200},
    {"cps2400", 2400},     {"cps4800", 4800},     {"cps9600", 9600},     {"cps14400", 14400},
    {"cps19200", 19200},   {"cps38400", 38400},   {"cps56000", 56000},   {"cps57600", 57600},
    {"cps115200", 115200}, {"cps128000", 128000}, {"cps256000", 256000},
};
}  // namespace

void StartupSwitches::parseCommandLine(const QStringList& args) {
  // Five or more arguments leave every switch at its default.
  if (args.size() > 4) return;
  for (const QString& raw : args) {
    const QString a = raw.toLower();
    if (a == QLatin1String("-rbrmode")) bRBRMode = true;
    if (a == QLatin1String("-nomc")) bNoMCCmode = true;
    if (a == QLatin1String("scanbluetooth")) scanBluetooth = true;
    if (a.contains(QLatin1String("cps"))) {
      for (const auto& s : kSpeeds)
        if (a == QLatin1String(s.word)) {
          wirelessPortSpeed = s.speed;
          wirelessPortSpeedGiven = true;
        }
    }
    if (a.contains(QLatin1String("averagingmaxp"))) wirelessAveragingMaxP = true;
  }
}

void StartupSwitches::setBluetoothFFTSize(int size) {
  if (size == 512 || size == 1024 || size == 2048) bluetoothFFTSize = size;
}

StartupSwitches& Switches() {
  // Built on the first call and shared by every later caller.
  static StartupSwitches s;
  return s;
}
