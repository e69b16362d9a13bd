/*
 * Exposes each capture endpoint of the PulseAudio server as a numbered mixer whose master line
 * reads and sets that endpoint's volume in percent. refresh rebuilds the endpoint list under the
 * server lock and keeps the open mixer by endpoint name, SetMixerID records the chosen endpoint's
 * server index, name and description, and the line's Volume and SetVolume query and change the
 * source through readVolume. A server subscription listener forwards source-change events to this
 * object's thread, where controlChanged is emitted only for the open endpoint's server index.
 */
#include "platform/audiomixer.h"

#include "core/log.h"
#include "platform/audio_endpoints.h"
#include "platform/pulse_core.h"


#include <cmath>

namespace platform {

namespace {

// Filled by the source-info callback: found stays false when the server reports no source by that
// name, and index is the server's number of the source.
struct VolumeState {
  bool done = false;
  bool found = false;
  pa_cvolume volume{};
  uint32_t index = PA_INVALID_INDEX;
};

// Reads the endpoint's volume (lock held).
bool readVolume(const QString& endpoint, VolumeState* st) {
  auto& pc = PulseConnection::instance();
  // Connects to the server if needed; without a connection nothing is asked.
  if (!pc.ensure()) return false;
  const QByteArray name = endpoint.toUtf8();
  pa_operation* op = pa_context_get_source_info_by_name(
      pc.context(), name.constData(),
      [](pa_context*, const pa_source_info* i, int eol, void* ud) {
        auto* s = static_cast<VolumeState*>(ud);
        if (eol) {
          s->done = true;
          PulseConnection::instance().signal();
        } else if (i) {
          s->found = true;
          s->volume = i->volume;
          s->index = i->index;
        }
      },
      st);
  // Succeeds only when the operation completed and a source of that name answered before the
  // end-of-list call.
  return op && pc.waitOperation(op) && st->found;
}

}  // namespace

TAudioMixer::TAudioMixer(QObject* parent) : QObject(parent) {
  // Volume changes arrive on the server thread; the signal is raised on this
  // object's thread.
  // A queued call to a deleted object is dropped, and the listener goes
  // before the object does.
  listener_ = PulseConnection::instance().addListener([this](pa_subscription_event_type_t t, uint32_t idx) {
    // Only change events of sources pass; new and removed sources, and sinks, never reach the
    // mixer here.
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
    QMetaObject::invokeMethod(
        this,
        [this, idx] {
          // The comparison runs on this object's thread against the index captured when the event
          // arrived, so a mixer switched in between ignores the stale event.
          if (openIndex_ == idx) Q_EMIT controlChanged();
        },
        Qt::QueuedConnection);
  });
}

TAudioMixer::~TAudioMixer() { PulseConnection::instance().removeListener(listener_); }

// False with the list cleared when the server is unreachable, false with the old list kept when
// listing fails. The open endpoint is looked up by name: with it at position 2 and an endpoint
// before it removed, mixerId_ becomes 1; when it is gone, the mixer is closed and openIndex_ is
// reset so no change event matches.
bool TAudioMixer::refresh() {
  auto& pc = PulseConnection::instance();
  PulseConnection::Lock lock;
  if (!pc.ensure()) {
    sources_.clear();
    return false;
  }
  std::vector<AudioEndpoint> endpoints;
  if (ListCaptureEndpointsLocked(endpoints) != kSoundOk) return false;
  std::vector<Source> list;
  for (const auto& e : endpoints) list.push_back({e.serverIndex, e.guid, e.description});
  sources_ = std::move(list);
  // The open mixer keeps its endpoint; its number follows the list.
  mixerId_ = -1;
  for (size_t i = 0; i < sources_.size(); ++i)
    if (sources_[i].name == endpoint_) mixerId_ = int(i);
  if (mixerId_ < 0) {
    endpoint_.clear();
    name_.clear();
    openIndex_ = UINT32_MAX;
  }
  return true;
}

// Refreshes on every call, so the count reflects the server now (or the last list when listing
// failed).
int TAudioMixer::MixerCount() {
  refresh();
  return int(sources_.size());
}

void TAudioMixer::SetMixerID(int id) {
  if (id < 0 || id >= int(sources_.size()) || id == mixerId_) return;
  const Source& s = sources_[size_t(id)];
  mixerId_ = id;
  openIndex_ = s.index;
  endpoint_ = s.name;
  // Description cut to its first 31 characters.
  name_ = s.description.left(31);
  DestinationID = 0;  // an endpoint has one line: its own volume
}

bool TAudioMixer::readRaw(uint32_t* raw, uint32_t* maximum) const {
  if (endpoint_.isEmpty()) return false;
  PulseConnection::Lock lock;
  VolumeState st;
  if (!readVolume(endpoint_, &st)) return false;
  // The average over all channels; maximum is the server's normal (unamplified) level.
  if (raw) *raw = pa_cvolume_avg(&st.volume);
  if (maximum) *maximum = PA_VOLUME_NORM;
  return true;
}

int TAudioMixerLine::Volume() const {
  uint32_t raw = 0, maximum = 0;
  if (!mixer_->readRaw(&raw, &maximum) || maximum == 0) return -1;
  // Example: raw 32768 with the normal level 65536 gives 50; levels above normal give more than
  // 100.
  return int(std::lround(double(raw) * 100.0 / maximum));
}

bool TAudioMixerLine::SetVolume(int percent) {
  if (mixer_->endpoint_.isEmpty()) return false;
  percent = std::clamp(percent, 0, 100);
  auto& pc = PulseConnection::instance();
  PulseConnection::Lock lock;
  VolumeState st;
  // Read first to learn the source's channel count; every channel is then set to the same level.
  if (!readVolume(mixer_->endpoint_, &st)) return false;
  // Computed in 64 bits; 50 percent gives 65536 × 50 / 100 = 32768.
  const pa_volume_t raw = pa_volume_t(uint64_t(PA_VOLUME_NORM) * uint64_t(percent) / 100);
  pa_cvolume cv;
  // A source that reported no channels is set as one channel.
  pa_cvolume_set(&cv, st.volume.channels ? st.volume.channels : 1, raw);
  const QByteArray name = mixer_->endpoint_.toUtf8();
  int success = 0;
  pa_operation* op = pa_context_set_source_volume_by_name(
      pc.context(), name.constData(), &cv, [](pa_context*, int ok, void* ud) { *static_cast<int*>(ud) = ok; },
      &success);
  // True only when the operation finished and the server's callback reported success.
  return pc.waitOperation(op) && success;
}

TAudioMixer& AudioMixer() {
  // Created on the first call and never deleted.
  static TAudioMixer* mixer = new TAudioMixer();  // lives for the whole run
  return *mixer;
}

}  // namespace platform
