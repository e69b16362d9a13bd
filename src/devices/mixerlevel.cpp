#include "devices/mixerlevel.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/calibration.h"
#include "devices/systemversion.h"
#include "platform/audiomixer.h"

namespace devices {

int FindMixerIDbyRecDevFullName(const QString& endpointName) {
  platform::TAudioMixer& mixer = platform::AudioMixer();
  const int count = mixer.MixerCount();
  for (int id = 0; id < count; ++id) {
    mixer.SetMixerID(id);
    const QString name = mixer.MixerName();
    if (!name.isEmpty() && endpointName.startsWith(name, Qt::CaseInsensitive)) {
      LogFormat(" FindMixerIDbyRecDevFullName: MixerName=\"%s\"[MixerID=%d]=\"%s\"", {name, id, endpointName});
      return id;
    }
  }
  return -1;
}

namespace {
// The mixer of a record: the one of its own endpoint when the mixer list has
// it (two meters of one model share their name), else by name.
int mixerOfRecord(const TRecDev& rec) {
  platform::TAudioMixer& mixer = platform::AudioMixer();
  const int count = mixer.MixerCount();
  if (!rec.DSGuid.isEmpty()) {
    for (int id = 0; id < count; ++id) {
      mixer.SetMixerID(id);
      if (mixer.MixerEndpoint() == rec.DSGuid) return id;
    }
  }
  return FindMixerIDbyRecDevFullName(rec.fullName);
}
}  // namespace

bool SetMixerLevel(const TRecDev* rec, int model) {
  LogLine(QStringLiteral("-> SetMixerLevel"));
  bool result = false;
  if (!rec) {
    LogLine(QStringLiteral(" Error: no device to set the mixer of"));
    LogLine(QStringLiteral("<- SetMixerLevel"));
    return false;
  }
  LogFormat("device: %s, mode: %d", {rec->fullName, model});
  if (SystemMajorVersion() <= 5) {
    LogLine(QStringLiteral(" Exit: WinVersion.dwMajorVersion <= 5"));
    return true;
  }
  const double v = GetDevMixerValue(rec, model);
  LogFormat(" GetMixerValueFromCalibration=%.2f", {v});
  platform::TAudioMixer& mixer = platform::AudioMixer();
  const int id = mixerOfRecord(*rec);
  if (id < 0) {
    // Never set the volume of whatever mixer was tried last.
    LogLine(QStringLiteral(" Error: no mixer for device ") + rec->fullName);
  } else {
    mixer.SetMixerID(id);
    LogFormat(" Master.Volume before=%d", {mixer.Master().Volume()});
    mixer.Master().SetVolume(int(v));
    const int back = mixer.Master().Volume();
    const QString want = Format("%.1f", {v});
    const QString got = Format("%.1f", {double(back)});
    result = want == got;
    if (result)
      LogFormat(" Set Value[%s]=%s success!", {want, got});
    else
      LogFormat(" Error: Can't set Value=%s to Volume=%s", {want, got});
  }
  LogLine(QStringLiteral("<- SetMixerLevel"));
  return result;
}

}  // namespace devices
