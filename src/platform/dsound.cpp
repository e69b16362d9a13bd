/*
 * Plays and captures sound through PulseAudio streams, each backed by a byte ring held in a
 * DSoundWrapper. An init-device call checks the endpoint, an open-buffer call builds the ring and
 * a corked stream, and the start calls uncork it. For playback the server's write callback pulls
 * bytes from the looping ring while the caller writes ahead, measured by byte totals in
 * PlaybackSpace; for capture the read callback copies server data into the ring, from which
 * CaptureRead takes at dsw_ReadOffset. A per-stream mutex guards the ring and positions shared
 * with the server thread, and the server lock is held around every server call.
 */
#include "platform/dsound.h"

#include "core/log.h"
#include "platform/audio_endpoints.h"
#include "platform/pulse_core.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace detail {

// Shared between the server thread, which fills ring in onRead, and the caller; lost is set by the
// stream's state callback.
struct InputStream {
  pa_stream* stream = nullptr;
  std::mutex m;
  std::vector<uint8_t> ring;
  uint32_t capturePos = 0;  // where the server writes next
  bool running = false;
  std::atomic<bool> lost{false};
};

// pulledPos, totalPulled and lastPulled advance only in fillOutput and StartPlayback; the 64-bit
// totals count every pass through the ring.
struct OutputStream {
  pa_stream* stream = nullptr;
  std::mutex m;
  std::vector<uint8_t> ring;
  uint32_t pulledPos = 0;     // next byte handed to the server
  uint64_t totalPulled = 0;   // everything handed to the server
  uint64_t lastPulled = 0;    // at the last space query
  uint32_t bytesPerFrame = 1;
  bool running = false;
  std::atomic<bool> lost{false};
};

}  // namespace detail

namespace {

using detail::InputStream;
using detail::OutputStream;

// Upper limit of a ring, 64 MiB, checked in checkFormat.
constexpr uint32_t kMaxRingBytes = 64u * 1024 * 1024;

// Steady-clock time in nanoseconds, used for dsw_LastPlayTime.
int64_t clockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 8 bits are unsigned, 16, 24 and 32 bits signed little-endian; any other size, a rate of 0 or
// less, or a channel count outside 1 to the server's maximum is rejected.
bool sampleSpecOf(int bits, int rate, int channels, pa_sample_spec* ss) {
  switch (bits) {
    case 8: ss->format = PA_SAMPLE_U8; break;
    case 16: ss->format = PA_SAMPLE_S16LE; break;
    case 24: ss->format = PA_SAMPLE_S24LE; break;
    case 32: ss->format = PA_SAMPLE_S32LE; break;
    default: return false;
  }
  if (rate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX)) return false;
  ss->rate = uint32_t(rate);
  ss->channels = uint8_t(channels);
  return pa_sample_spec_valid(ss) != 0;
}

// ud is the stream's lost flag; the signal wakes connectStream's wait whatever the new state is.
void onStreamState(pa_stream* s, void* ud) {
  const auto st = pa_stream_get_state(s);
  if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) *static_cast<std::atomic<bool>*>(ud) = true;
  PulseConnection::instance().signal();
}

// Takes every fragment the server has, one peek and drop at a time, until peek returns nothing or
// fails.
void onRead(pa_stream* s, size_t, void* ud) {
  auto* in = static_cast<InputStream*>(ud);
  for (;;) {
    const void* data = nullptr;
    size_t len = 0;
    if (pa_stream_peek(s, &data, &len) < 0 || len == 0) return;
    {
      std::lock_guard<std::mutex> g(in->m);
      const size_t size = in->ring.size();
      // When capture is not running or the ring is empty, the fragment is still dropped, so its
      // data is discarded.
      if (in->running && size > 0) {
        // A hole (no data for a stretch) is captured as silence.
        const auto* src = static_cast<const uint8_t*>(data);
        size_t left = len;
        while (left > 0) {
          const size_t piece = std::min(left, size - in->capturePos);
          if (src)
            std::memcpy(in->ring.data() + in->capturePos, src + (len - left), piece);
          else
            std::memset(in->ring.data() + in->capturePos, 0, piece);
          // Example: ring 2560 bytes, capturePos 2000, fragment 1000: 560 bytes go to the end, 440
          // to the start, and capturePos becomes 440.
          in->capturePos = uint32_t((in->capturePos + piece) % size);
          left -= piece;
        }
      }
    }
    // Every successful peek, a hole included, must be dropped before the next peek.
    pa_stream_drop(s);
  }
}

// Hands `nbytes` of the looping ring to the server (server thread or a
// caller holding the server lock).
void fillOutput(pa_stream* s, OutputStream* out, size_t nbytes) {
  // Bytes are copied out under the stream mutex and handed to the server after it is released.
  // nbytes is cut to whole frames: 1023 with 4-byte frames gives 1020.
  std::vector<uint8_t> chunk;
  {
    std::lock_guard<std::mutex> g(out->m);
    const size_t size = out->ring.size();
    if (!out->running || size == 0) return;
    nbytes -= nbytes % out->bytesPerFrame;
    if (nbytes == 0) return;
    chunk.resize(nbytes);
    size_t done = 0;
    while (done < nbytes) {
      const size_t piece = std::min(nbytes - done, size - out->pulledPos);
      std::memcpy(chunk.data() + done, out->ring.data() + out->pulledPos, piece);
      out->pulledPos = uint32_t((out->pulledPos + piece) % size);
      done += piece;
    }
    out->totalPulled += nbytes;
  }
  pa_stream_write(s, chunk.data(), chunk.size(), nullptr, 0, PA_SEEK_RELATIVE);
}

void onWrite(pa_stream* s, size_t nbytes, void* ud) { fillOutput(s, static_cast<OutputStream*>(ud), nbytes); }

void releaseStream(pa_stream*& s) {
  if (!s) return;
  // Callbacks are detached first, so none runs with a pointer to a ring that is about to be freed.
  pa_stream_set_state_callback(s, nullptr, nullptr);
  pa_stream_set_read_callback(s, nullptr, nullptr);
  pa_stream_set_write_callback(s, nullptr, nullptr);
  pa_stream_disconnect(s);
  pa_stream_unref(s);
  s = nullptr;
}

// The stream is released under the server lock before the InputStream is freed, because the read
// callback holds a raw pointer to it.
void releaseInput(DSoundWrapper& w) {
  if (!w.input) return;
  {
    PulseConnection::Lock lock;
    releaseStream(w.input->stream);
  }
  w.input.reset();
}

// Same order as releaseInput: stream first, then the OutputStream the write callback points to.
void releaseOutput(DSoundWrapper& w) {
  if (!w.output) return;
  {
    PulseConnection::Lock lock;
    releaseStream(w.output->stream);
  }
  w.output.reset();
}

// The channel map of a capture source (lock held); false when unknown.
bool sourceChannelMap(const QString& device, pa_channel_map* out) {
  auto& pc = PulseConnection::instance();
  struct State {
    bool done = false;
    bool found = false;
    pa_channel_map map{};
  } st;
  const QByteArray name = device.toUtf8();
  pa_operation* op = pa_context_get_source_info_by_name(
      pc.context(), name.constData(),
      [](pa_context*, const pa_source_info* i, int eol, void* ud) {
        auto* s = static_cast<State*>(ud);
        if (eol) {
          s->done = true;
          PulseConnection::instance().signal();
        } else if (i) {
          s->found = true;
          s->map = i->channel_map;
        }
      },
      &st);
  // False when the operation failed or no source of that name answered.
  if (!op || !pc.waitOperation(op) || !st.found) return false;
  *out = st.map;
  return true;
}

// Creates a stream and waits until the server accepted it (lock held).
// `noRemix`: channels are taken by their index, never mixed together.
int connectStream(pa_stream* s, bool record, const QString& device, const pa_buffer_attr& attr,
                  std::atomic<bool>* lost, bool noRemix = false) {
  auto& pc = PulseConnection::instance();
  // The lost flag is the state callback's data, so a stream that later fails or ends sets it.
  pa_stream_set_state_callback(s, onStreamState, lost);
  const QByteArray dev = device.toUtf8();
  // A named endpoint that goes away ends the stream rather than moving it
  // to another device: a measurement must never read a different input.
  auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                 (device.isEmpty() ? 0 : PA_STREAM_DONT_MOVE) |
                                 (noRemix ? PA_STREAM_NO_REMIX_CHANNELS : 0));
  // An empty device lets the server pick its default endpoint, and such a stream may be moved.
  const char* name = device.isEmpty() ? nullptr : dev.constData();
  const int rc = record ? pa_stream_connect_record(s, name, &attr, flags)
                        : pa_stream_connect_playback(s, name, &attr, flags, nullptr, nullptr);
  if (rc < 0) return kSoundStreamFailed;
  // Waits until the stream is ready or has failed; a time-out leaves the stream for the caller to
  // release.
  const bool settled = pc.waitFor([s] {
    const auto st = pa_stream_get_state(s);
    return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
  });
  if (!settled) return kSoundTimeout;
  return pa_stream_get_state(s) == PA_STREAM_READY ? kSoundOk : kSoundStreamFailed;
}

int corkStream(pa_stream* s, bool cork) {
  auto& pc = PulseConnection::instance();
  // A stream that is no longer ready counts as a lost device.
  if (pa_stream_get_state(s) != PA_STREAM_READY) return kSoundDeviceLost;
  return pc.waitOperation(pa_stream_cork(s, cork ? 1 : 0, nullptr, nullptr)) ? kSoundOk : kSoundTimeout;
}

// A named endpoint must have readable properties; the empty name means the server's default, which
// must exist.
int checkEndpoint(EndpointKind kind, const QString& id) {
  auto& pc = PulseConnection::instance();
  PulseConnection::Lock lock;
  if (!pc.ensure()) return kSoundNoServer;
  if (!id.isEmpty()) return ReadEndpointPropertiesLocked(kind, id, nullptr, nullptr) ? kSoundOk : kSoundNoDevice;
  // The default endpoint: the server must name one.
  struct State {
    bool done = false;
    QString name;
    bool capture;
  } st{false, QString(), kind == EndpointKind::Capture};
  pa_operation* op = pa_context_get_server_info(
      pc.context(),
      [](pa_context*, const pa_server_info* i, void* ud) {
        auto* s = static_cast<State*>(ud);
        if (i) {
          // Capture asks for the default source, playback for the default sink.
          const char* n = s->capture ? i->default_source_name : i->default_sink_name;
          s->name = n ? QString::fromUtf8(n) : QString();
        }
        s->done = true;
        PulseConnection::instance().signal();
      },
      &st);
  if (!pc.waitOperation(op)) return kSoundTimeout;
  return st.name.isEmpty() ? kSoundNoDevice : kSoundOk;
}


// Checks a buffer format; fills the server's sample format and the frame size.
int checkFormat(int bits, int rate, uint32_t bufferBytes, int channels, pa_sample_spec* ss, uint32_t* frame) {
  if (!sampleSpecOf(bits, rate, channels, ss)) return kSoundBadFormat;
  *frame = uint32_t(bits / 8 * channels);
  if (bufferBytes < *frame || bufferBytes > kMaxRingBytes) return kSoundBadFormat;
  return kSoundOk;
}

// Creates and connects a stream whose callback gets `ring` (an InputStream
// for capture, an OutputStream for playback); nothing is left behind on failure.
int openStream(bool record, const pa_sample_spec& ss, const QString& device, const pa_buffer_attr& attr, void* ring,
               std::atomic<bool>* lost, pa_stream** out) {
  auto& pc = PulseConnection::instance();
  PulseConnection::Lock lock;
  if (!pc.ensure()) return kSoundNoServer;
  pa_channel_map map;
  // Starts from the server's default layout for that channel count.
  pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
  // One channel from a meter with more: the server would mix them down to
  // (L+R)/2, so a tone on the first input alone would read 6 dB low. Ask for
  // the meter's first channel itself, by its position and by index.
  bool noRemix = false;
  pa_channel_map source{};
  if (record && ss.channels == 1 && !device.isEmpty() && sourceChannelMap(device, &source) && source.channels > 1) {
    map.channels = 1;
    map.map[0] = source.map[0];
    noRemix = true;
  }
  pa_stream* s = pa_stream_new(pc.context(), record ? "Varnaby capture" : "Varnaby playback", &ss, &map);
  if (!s) return kSoundStreamFailed;
  // The ring is attached before connecting, so the first callback after uncorking has its target.
  if (record)
    pa_stream_set_read_callback(s, onRead, ring);
  else
    pa_stream_set_write_callback(s, onWrite, ring);
  const int rc = connectStream(s, record, device, attr, lost, noRemix);
  if (rc != kSoundOk) {
    // A stream that failed to connect is released here; the ring stays with the caller.
    releaseStream(s);
    return rc;
  }
  *out = s;
  return kSoundOk;
}

// Chooses the endpoint of one direction.
int chooseDevice(EndpointKind kind, const QString& id, QString* device, bool* ready) {
  *ready = false;
  const int rc = checkEndpoint(kind, id);
  if (rc != kSoundOk) return rc;
  *device = id;
  *ready = true;
  return kSoundOk;
}

}  // namespace

DSoundWrapper::DSoundWrapper() = default;
// Streams are released before the wrapper's rings go.
DSoundWrapper::~DSoundWrapper() { SoundTerm(*this); }

int SoundInit(DSoundWrapper& w) {
  // Releases any streams, then zeroes every position, count and device choice.
  SoundTerm(w);
  w.outputDevice.clear();
  w.outputDeviceReady = false;
  w.dsw_WriteOffset = w.dsw_OutputSize = w.dsw_BytesPerFrame = 0;
  w.dsw_CounterTicksPerBuffer = w.dsw_LastPlayTime = 0;
  w.dsw_LastPlayCursor = w.dsw_OutputUnderflows = 0;
  w.dsw_OutputRunning = false;
  w.dsw_FramesWritten = w.dsw_FramesPlayed = 0;
  w.inputDevice.clear();
  w.inputDeviceReady = false;
  w.dsw_ReadOffset = w.dsw_InputSize = 0;
  w.outputBytesWritten = 0;
  return kSoundOk;
}

int SoundTerm(DSoundWrapper& w) {
  if (w.output) {
    // Stopped under the stream mutex first, so a write callback running during release hands
    // nothing to the server.
    std::lock_guard<std::mutex> g(w.output->m);
    w.output->running = false;
  }
  w.dsw_OutputRunning = false;
  releaseOutput(w);
  releaseInput(w);
  w.outputDeviceReady = false;
  w.inputDeviceReady = false;
  return kSoundOk;
}

// --- playback -------------------------------------------------------------------

int DSW_InitOutputDevice(DSoundWrapper& w, const QString& endpointId) {
  // The old stream goes first; a new buffer must be opened after choosing the device.
  releaseOutput(w);
  return chooseDevice(EndpointKind::Render, endpointId, &w.outputDevice, &w.outputDeviceReady);
}

int OpenPlaybackBuffer(DSoundWrapper& w, int bitsPerSample, int sampleRate, uint32_t bufferBytes, int channels,
                       int latencyMs) {
  if (!w.outputDeviceReady) return kSoundNotReady;
  pa_sample_spec ss{};
  uint32_t frame = 0;
  // The format is checked before the existing stream is released, so a bad format leaves playback
  // as it was.
  const int bad = checkFormat(bitsPerSample, sampleRate, bufferBytes, channels, &ss, &frame);
  if (bad != kSoundOk) return bad;
  releaseOutput(w);
  w.dsw_OutputSize = bufferBytes;
  w.dsw_BytesPerFrame = frame;
  w.dsw_WriteOffset = 0;
  w.dsw_FramesWritten = w.dsw_FramesPlayed = 0;
  w.dsw_OutputUnderflows = 0;
  w.outputBytesWritten = 0;

  auto out = std::make_unique<OutputStream>();
  out->ring.assign(bufferBytes, 0);
  out->bytesPerFrame = frame;
  // The server keeps about 150 ms queued (at most half the ring): short
  // enough that the ring's read position stays close to what is heard, long
  // enough that a busy machine does not starve the endpoint.
  const uint64_t ms = uint64_t(std::max(latencyMs, 1));
  // Example: 48000 Hz, 4-byte frames, 150 ms give 28800 bytes; a ring of 19200 caps it at half,
  // 9600. A latency of 0 or less counts as 1 ms.
  const uint32_t latency = std::max(frame, uint32_t(uint64_t(sampleRate) * frame * ms / 1000) / frame * frame);
  pa_buffer_attr attr;
  // uint32_t(-1) leaves those sizes to the server.
  attr.maxlength = uint32_t(-1);
  attr.tlength = std::min(latency, std::max(frame, bufferBytes / 2 / frame * frame));
  attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
  const int rc = openStream(false, ss, w.outputDevice, attr, out.get(), &out->lost, &out->stream);
  // On failure the new ring is freed and w.output stays empty, since the old stream was already
  // released.
  if (rc != kSoundOk) return rc;
  w.output = std::move(out);
  // Nanoseconds for one pass through the ring: 19200 bytes of 4-byte frames at 48000 Hz give 4800
  // frames, 0.1 s, 1e8.
  w.dsw_CounterTicksPerBuffer = int64_t(1e9 * (double(bufferBytes) / frame) / sampleRate);
  return kSoundOk;
}

int StartPlayback(DSoundWrapper& w) {
  if (!w.output) return kSoundNotReady;
  {
    std::lock_guard<std::mutex> g(w.output->m);
    w.output->pulledPos = 0;
    // Bytes pulled before this start are not counted as played by the next PlaybackSpace.
    w.output->lastPulled = w.output->totalPulled;
    w.output->running = true;
  }
  w.dsw_LastPlayTime = clockNow();
  w.dsw_LastPlayCursor = 0;
  w.dsw_FramesPlayed = 0;
  PulseConnection::Lock lock;
  pa_stream* s = w.output->stream;
  const int rc = corkStream(s, false);
  if (rc != kSoundOk) return rc;
  const size_t want = pa_stream_writable_size(s);
  // Fills what the server can take now instead of waiting for its first write callback.
  if (want != size_t(-1) && want > 0) fillOutput(s, w.output.get(), want);
  w.dsw_OutputRunning = true;
  return kSoundOk;
}

int StopPlayback(DSoundWrapper& w) {
  w.dsw_OutputRunning = false;
  if (!w.output) return kSoundOk;
  {
    std::lock_guard<std::mutex> g(w.output->m);
    // With running false, write callbacks hand nothing more; the cork pauses the stream and the
    // flush drops what the server still queues.
    w.output->running = false;
  }
  PulseConnection::Lock lock;
  const int rc = corkStream(w.output->stream, true);
  if (rc == kSoundOk) PulseConnection::instance().waitOperation(pa_stream_flush(w.output->stream, nullptr, nullptr));
  return rc;
}

int PlaybackSpace(DSoundWrapper& w, uint32_t* bytesEmpty) {
  if (bytesEmpty) *bytesEmpty = 0;
  if (!w.output) return kSoundNotReady;
  if (w.output->lost) return kSoundDeviceLost;
  OutputStream& out = *w.output;
  std::lock_guard<std::mutex> g(out.m);
  const uint32_t size = w.dsw_OutputSize;
  // What the server took is past the ring already: the play and write
  // cursors both stand at the next byte it will take. The running totals
  // see every pass through the ring, however long the writer slept.
  const uint32_t play = out.pulledPos;
  // Bytes the server took since the previous query, however many ring passes that was.
  const uint64_t played = out.totalPulled - out.lastPulled;
  out.lastPulled = out.totalPulled;
  w.dsw_LastPlayTime = clockNow();
  w.dsw_LastPlayCursor = play;
  if (w.dsw_BytesPerFrame) w.dsw_FramesPlayed += double(played) / w.dsw_BytesPerFrame;
  uint32_t empty;
  // Example: ring 19200, 30000 written and 25000 pulled leave 5000 pending and 14200 free. With
  // 31000 pulled, the player overtook the writer: an underflow is counted while output runs and
  // the whole ring is free.
  if (out.totalPulled > w.outputBytesWritten) {
    // The player overtook the writer: the writer continues where it plays.
    if (w.dsw_OutputRunning) ++w.dsw_OutputUnderflows;
    w.dsw_WriteOffset = play;
    w.outputBytesWritten = out.totalPulled;
    empty = size;
  } else {
    const uint64_t pending = w.outputBytesWritten - out.totalPulled;
    empty = pending >= size ? 0 : uint32_t(size - pending);
  }
  if (bytesEmpty) *bytesEmpty = empty;
  return kSoundOk;
}

namespace {
// Writes bytes at dsw_WriteOffset, wrapping at the ring's end, from data or, when data is null,
// filled with fill; it does not compare bytes with the free space.
int writeRing(DSoundWrapper& w, const uint8_t* data, uint8_t fill, uint32_t bytes) {
  OutputStream& out = *w.output;
  std::lock_guard<std::mutex> g(out.m);
  const uint32_t size = w.dsw_OutputSize;
  uint32_t done = 0;
  while (done < bytes) {
    const uint32_t piece = std::min(bytes - done, size - w.dsw_WriteOffset);
    if (data)
      std::memcpy(out.ring.data() + w.dsw_WriteOffset, data + done, piece);
    else
      std::memset(out.ring.data() + w.dsw_WriteOffset, fill, piece);
    w.dsw_WriteOffset = (w.dsw_WriteOffset + piece) % size;
    done += piece;
  }
  w.outputBytesWritten += bytes;
  if (w.dsw_BytesPerFrame) w.dsw_FramesWritten += double(bytes) / w.dsw_BytesPerFrame;
  return kSoundOk;
}
}  // namespace

int PlaybackZeroFill(DSoundWrapper& w, uint8_t value) {
  uint32_t space = 0;
  const int rc = PlaybackSpace(w, &space);
  if (rc != kSoundOk) return rc;
  // Fills all free space with the byte value; nothing happens when the ring is full.
  if (space == 0) return kSoundOk;
  return writeRing(w, nullptr, value, space);
}

int PlaybackWrite(DSoundWrapper& w, const void* data, uint32_t bytes) {
  if (!w.output) return kSoundNotReady;
  // More than one ring, or null data with a nonzero count, is refused.
  if (bytes > w.dsw_OutputSize || (!data && bytes)) return kSoundBadFormat;
  return writeRing(w, static_cast<const uint8_t*>(data), 0, bytes);
}

int PlaybackPosition(DSoundWrapper& w, uint64_t* framesPlayed) {
  if (framesPlayed) *framesPlayed = 0;
  if (!w.output || !w.output->stream) return kSoundNotReady;
  if (w.output->lost) return kSoundDeviceLost;
  auto& pc = PulseConnection::instance();
  PulseConnection::Lock lock;
  pa_stream* s = w.output->stream;
  if (pa_stream_get_state(s) != PA_STREAM_READY) return kSoundDeviceLost;
  // Fresh timing from the server, then stream time converted to frames: 1.5 s at 48000 Hz gives
  // 72000.
  if (!pc.waitOperation(pa_stream_update_timing_info(s, nullptr, nullptr))) return kSoundTimeout;
  pa_usec_t usec = 0;
  if (pa_stream_get_time(s, &usec) < 0) return kSoundNotReady;
  const pa_sample_spec* ss = pa_stream_get_sample_spec(s);
  if (!ss || ss->rate == 0) return kSoundNotReady;
  if (framesPlayed) *framesPlayed = uint64_t(usec) * ss->rate / 1000000u;
  return kSoundOk;
}

// --- capture --------------------------------------------------------------------

int DSW_InitInputDevice(DSoundWrapper& w, const QString& endpointId) {
  releaseInput(w);
  return chooseDevice(EndpointKind::Capture, endpointId, &w.inputDevice, &w.inputDeviceReady);
}

int DSW_InitInputBuffer(DSoundWrapper& w, int bitsPerSample, int sampleRate, uint32_t bufferBytes, int channels) {
  if (!w.inputDeviceReady) return kSoundNotReady;
  pa_sample_spec ss{};
  uint32_t frame = 0;
  const int bad = checkFormat(bitsPerSample, sampleRate, bufferBytes, channels, &ss, &frame);
  if (bad != kSoundOk) return bad;
  // As for playback, a bad format returns before the existing stream is released.
  releaseInput(w);
  auto in = std::make_unique<InputStream>();
  in->ring.assign(bufferBytes, 0);
  // Fragments of about 10 ms keep the level meters lively.
  pa_buffer_attr attr;
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  // Example: 48000 Hz and 4-byte frames give 480 frames, 1920 bytes; rates below 100 Hz give one
  // frame.
  attr.fragsize = std::max(frame, uint32_t(uint64_t(sampleRate) / 100) * frame);
  const int rc = openStream(true, ss, w.inputDevice, attr, in.get(), &in->lost, &in->stream);
  if (rc != kSoundOk) return rc;
  w.input = std::move(in);
  w.dsw_InputSize = bufferBytes;
  w.dsw_ReadOffset = 0;
  return kSoundOk;
}

int CaptureStart(DSoundWrapper& w) {
  // Without an open buffer there is nothing to start, and that is not an error.
  if (!w.input) return kSoundOk;
  {
    std::lock_guard<std::mutex> g(w.input->m);
    // Set before uncorking, so the first fragment is kept rather than dropped.
    w.input->running = true;
  }
  PulseConnection::Lock lock;
  return corkStream(w.input->stream, false);
}

int CaptureStop(DSoundWrapper& w) {
  if (!w.input) return kSoundOk;
  {
    std::lock_guard<std::mutex> g(w.input->m);
    w.input->running = false;
  }
  PulseConnection::Lock lock;
  return corkStream(w.input->stream, true);
}

int CaptureAvailable(DSoundWrapper& w, uint32_t* bytes) {
  if (bytes) *bytes = 0;
  if (!w.input) return kSoundNotReady;
  uint32_t avail;
  {
    std::lock_guard<std::mutex> g(w.input->m);
    // Distance from the read offset to the capture position, modulo the ring: ring 2560,
    // capturePos 100, read offset 2400 give 260.
    const int64_t d = int64_t(w.input->capturePos) - int64_t(w.dsw_ReadOffset);
    avail = uint32_t(d < 0 ? d + w.dsw_InputSize : d);
  }
  if (bytes) *bytes = avail;
  // The count is reported even when the device was lost.
  return w.input->lost ? kSoundDeviceLost : kSoundOk;
}

int CaptureRead(DSoundWrapper& w, void* dest, uint32_t bytes, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!w.input) return kSoundNotReady;
  const uint32_t size = w.dsw_InputSize;
  if (size == 0 || (!dest && bytes)) return kSoundBadFormat;
  // It does not compare bytes with CaptureAvailable; the caller asks that first.
  bytes = std::min(bytes, size);  // a read never takes more than the whole ring
  std::lock_guard<std::mutex> g(w.input->m);
  auto* d = static_cast<uint8_t*>(dest);
  const uint32_t first = std::min(bytes, size - w.dsw_ReadOffset);
  std::memcpy(d, w.input->ring.data() + w.dsw_ReadOffset, first);
  if (bytes > first) std::memcpy(d + first, w.input->ring.data(), bytes - first);
  // Example: ring 2560, offset 2400, 300 bytes: 160 from the end, 140 from the start, offset
  // becomes 140.
  w.dsw_ReadOffset = (w.dsw_ReadOffset + bytes) % size;
  if (bytesRead) *bytesRead = bytes;
  return kSoundOk;
}

bool CaptureAccessAllowed(int* code) {
  DSoundWrapper w;
  int rc = DSW_InitInputDevice(w, QString());
  // Tries the default capture endpoint with 16-bit mono at 512 Hz and a 2560-byte ring (2.5 s),
  // then releases everything; code receives the result.
  if (rc == kSoundOk) rc = DSW_InitInputBuffer(w, 16, 512, 2560, 1);
  SoundTerm(w);
  if (code) *code = rc;
  return rc == kSoundOk;
}

}  // namespace platform
