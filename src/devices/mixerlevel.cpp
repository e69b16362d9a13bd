/*
 * Maps recording endpoints to the platform's audio mixers, then sets or reads a mixer's master
 * volume, and applies the capture-gain policy to a meter's input. All lookups share one mixer
 * object whose current mixer is chosen by SetMixerID, and each search leaves the last mixer it
 * tried selected. The volume calls rely on a successful search leaving the found mixer selected,
 * so no other SetMixerID may run between that search and the volume call.
 */
#include "devices/mixerlevel.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/calibration.h"
#include "devices/capturegain.h"
#include "devices/systemversion.h"
#include "platform/audiomixer.h"

namespace devices {

// Returns the first mixer whose non-empty name begins the endpoint name, ignoring case, so
// Microphone (USB matches Microphone (USB Audio Device). An empty name is skipped because every
// text starts with it; -1 when nothing matches.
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

// Two meters of one model share their name: the record's own endpoint is
// looked for first.
int MixerOfRecord(const TRecDev& rec) {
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

namespace {
int mixerOfEndpoint(const QString& endpoint) {
  platform::TAudioMixer& mixer = platform::AudioMixer();
  const int count = mixer.MixerCount();
  for (int id = 0; id < count; ++id) {
    mixer.SetMixerID(id);
    if (mixer.MixerEndpoint() == endpoint) return id;
  }
  return -1;
}
}  // namespace

bool SetEndpointVolume(const QString& endpoint, int percent) {
  if (mixerOfEndpoint(endpoint) < 0) return false;
  platform::TAudioMixer& mixer = platform::AudioMixer();
  // True only when the volume read back equals percent.
  return mixer.Master().SetVolume(percent) && mixer.Master().Volume() == percent;
}

int EndpointVolume(const QString& endpoint) {
  if (mixerOfEndpoint(endpoint) < 0) return -1;
  return platform::AudioMixer().Master().Volume();
}

bool SetMixerLevel(const TRecDev* rec, int model) {
  LogLine(QStringLiteral("-> SetMixerLevel"));
  bool result = false;
  if (!rec) {
    LogLine(QStringLiteral(" Error: no device to set the mixer of"));
    LogLine(QStringLiteral("<- SetMixerLevel"));
    return false;
  }
  LogFormat("device: %s, mode: %d", {rec->fullName, model});
  const TCaptureGain policy = CaptureGainPolicy();
  // Under the unity policy the volume is always set (to 100 %): a volume
  // someone else left low would attenuate the meter without a trace.
  if (policy == TCaptureGain::Calibrated && SystemMajorVersion() <= 5) {
    LogLine(QStringLiteral(" Exit: WinVersion.dwMajorVersion <= 5"));
    return true;
  }
  const double v = CaptureVolumeFor(rec, model, policy);
  if (policy == TCaptureGain::Calibrated) LogFormat(" GetMixerValueFromCalibration=%.2f", {v});
  LogFormat(" CaptureGain=%s, volume to set=%.2f (%.1f dB on the server)",
            {CaptureGainName(policy), v, ServerVolumeDb(v)});
  platform::TAudioMixer& mixer = platform::AudioMixer();
  const int id = MixerOfRecord(*rec);
  if (id < 0) {
    // Never set the volume of whatever mixer was tried last.
    LogLine(QStringLiteral(" Error: no mixer for device ") + rec->fullName);
  } else {
    mixer.SetMixerID(id);
    LogFormat(" Master.Volume before=%d", {mixer.Master().Volume()});
    // The target is truncated to an integer, while the check below compares texts with one
    // decimal. So 73.6 is set as 73, and "73.0" against "73.6" gives false; only a whole-number
    // target can match.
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
