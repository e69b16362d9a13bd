/*
 * Resolves which system generation the calibration applies to: an in-process override set by
 * SetWindowsVersionKey comes first, then the stored setting, then WIN8. The version numbers and
 * the capture divisor are worked out from that key on every call, so a new override or setting
 * takes effect at the next call.
 */
#include "devices/systemversion.h"

#include "core/inifile.h"
#include "core/log.h"

#include <QStringList>

namespace devices {

namespace {
QString& overrideKey() {
  static QString key;
  return key;
}
const QStringList& keys() {
  static const QStringList k = {QStringLiteral("WINXP"), QStringLiteral("WINVISTA"), QStringLiteral("WIN7"),
                                QStringLiteral("WIN8")};
  return k;
}
}  // namespace

bool IsWindowsVersionKey(const QString& key) { return keys().contains(key); }

QString WindowsVersionKey() {
  // A non-empty override always wins; an empty override falls through to the setting.
  if (!overrideKey().isEmpty()) return overrideKey();
  const QString stored = SettingLoad(QStringLiteral("Settings"), QStringLiteral("calibration_system"),
                                     QStringLiteral("WIN8")).trimmed();
  // A stored value outside the four keys is logged on every call and replaced by WIN8.
  if (IsWindowsVersionKey(stored)) return stored;
  LogLine(QStringLiteral("calibration_system=\"%1\" is not a system key; WIN8 applies").arg(stored));
  return QStringLiteral("WIN8");
}

bool SetWindowsVersionKey(const QString& key) {
  // An empty key is accepted and clears the override.
  if (!key.isEmpty() && !IsWindowsVersionKey(key)) return false;
  overrideKey() = key;
  return true;
}

int SystemMajorVersion() { return WindowsVersionKey() == QLatin1String("WINXP") ? 5 : 6; }

double CaptureSampleDivisor(int rdType, int channels) {
  if (channels <= 1) return 1.0;
  // Examples: WINVISTA with rdType 1 and 2 channels gives 2.0; WINXP with any type and 2 or more
  // channels gives 0.95; one channel always gives 1.0.
  if (rdType == 1 && SystemMajorVersion() == 6 && SystemMinorVersion() == 0) return 2.0;
  if (SystemMajorVersion() < 6) return 0.95;
  return 1.0;
}

int SystemMinorVersion() {
  const QString k = WindowsVersionKey();
  if (k == QLatin1String("WINXP")) return 1;
  if (k == QLatin1String("WINVISTA")) return 0;
  if (k == QLatin1String("WIN7")) return 1;
  return 2;
}

}  // namespace devices
