/*
 * Reads and stores the capture-gain policy in the settings file, and turns a policy into the
 * volume Start sets and a volume into the server's dB scale.
 */
#include "devices/capturegain.h"

#include "core/inifile.h"
#include "core/log.h"
#include "devices/calibration.h"

#include <cmath>
#include <limits>

namespace devices {

namespace {
const QString kSection = QStringLiteral("Settings");
const QString kKey = QStringLiteral("CaptureGain");
}  // namespace

bool CaptureGainFromName(const QString& text, TCaptureGain* out) {
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("unity")) {
    *out = TCaptureGain::Unity;
    return true;
  }
  if (t == QLatin1String("calibrated")) {
    *out = TCaptureGain::Calibrated;
    return true;
  }
  return false;
}

QString CaptureGainName(TCaptureGain policy) {
  return policy == TCaptureGain::Calibrated ? QStringLiteral("calibrated") : QStringLiteral("unity");
}

TCaptureGain CaptureGainPolicy() {
  // A missing key reads as "unity"; an unreadable text is logged on each read and falls back to
  // unity.
  const QString stored = SettingLoad(kSection, kKey, QStringLiteral("unity"));
  TCaptureGain p = TCaptureGain::Unity;
  if (!CaptureGainFromName(stored, &p))
    LogLine(QStringLiteral("CaptureGain=\"%1\" is not unity or calibrated; unity applies").arg(stored));
  return p;
}

void SetCaptureGainPolicy(TCaptureGain policy) { SettingSave(kSection, kKey, CaptureGainName(policy)); }

double CaptureVolumeFor(const TRecDev* rec, int model, TCaptureGain policy) {
  if (policy == TCaptureGain::Unity) return 100.0;
  // Under the calibrated policy the model number is passed on as the calibration slot.
  return GetDevMixerValue(rec, model);
}

double ServerVolumeDb(double percent) {
  if (percent <= 0) return -std::numeric_limits<double>::infinity();
  // 60 * log10(p / 100) is 20 * log10 of the cube of the fraction: 21 % gives 60 * -0.678, about
  // -40.7 dB, and 100 % gives 0 dB.
  return 60.0 * std::log10(percent / 100.0);
}

}  // namespace devices
