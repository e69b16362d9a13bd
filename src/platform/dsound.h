#pragma once
// Sound capture and playback through looping buffers.
//
// A capture buffer is a ring of a chosen size that the sound server fills at
// the requested rate (the server resamples from the endpoint's own rate); the
// reader keeps its own read offset and asks how much is waiting. When the
// reader falls a whole ring behind, the oldest data is overwritten, as a
// looping hardware buffer would. A playback buffer is a ring the server plays
// from in a loop; the writer asks how much space there is, which also counts
// the times it fell behind (underflows).
//
// One wrapper belongs to one thread. All operations return 0 or a
// SoundResult code (platform/pulse_core.h); samples are linear PCM, 16-bit
// signed little-endian in every caller, interleaved when there are several
// channels.

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

namespace detail {
struct InputStream;
struct OutputStream;
}  // namespace detail

struct DSoundWrapper {
  DSoundWrapper();
  ~DSoundWrapper();  // releases everything (SoundTerm)
  DSoundWrapper(const DSoundWrapper&) = delete;
  DSoundWrapper& operator=(const DSoundWrapper&) = delete;

  // playback
  QString outputDevice;                  // endpoint of DSW_InitOutputDevice (empty: the default)
  bool outputDeviceReady = false;
  uint32_t dsw_WriteOffset = 0;          // where the next written block goes
  uint32_t dsw_OutputSize = 0;           // ring size in bytes
  uint32_t dsw_BytesPerFrame = 0;        // bits per sample * channels / 8
  int64_t dsw_CounterTicksPerBuffer = 0; // clock ticks (ns) one pass through the ring takes
  int64_t dsw_LastPlayTime = 0;          // clock at the last space query
  uint32_t dsw_LastPlayCursor = 0;       // play cursor at the last space query
  uint32_t dsw_OutputUnderflows = 0;     // times the writer fell behind the player
  bool dsw_OutputRunning = false;
  double dsw_FramesWritten = 0;
  double dsw_FramesPlayed = 0;
  // capture
  QString inputDevice;                   // endpoint of DSW_InitInputDevice (empty: the default)
  bool inputDeviceReady = false;
  uint32_t dsw_ReadOffset = 0;           // next unread byte of the ring
  uint32_t dsw_InputSize = 0;            // ring size in bytes

  std::unique_ptr<detail::InputStream> input;
  std::unique_ptr<detail::OutputStream> output;
  uint64_t outputBytesWritten = 0;       // everything the writer put into the ring
};

// Clears the record (releasing what it holds).
int SoundInit(DSoundWrapper& w);
// Releases playback and capture.
int SoundTerm(DSoundWrapper& w);

// --- playback -----------------------------------------------------------------
// Chooses the playback endpoint (an empty id: the default one).
int DSW_InitOutputDevice(DSoundWrapper& w, const QString& endpointId);
// Creates the looping playback ring of `bufferBytes`, filled with silence.
// The server keeps about `latencyMs` queued (at most half the ring): a
// caller that times by PlaybackPosition rather than by the ring may ask for
// more, so that a busy machine never lets the endpoint run dry.
int OpenPlaybackBuffer(DSoundWrapper& w, int bitsPerSample, int sampleRate, uint32_t bufferBytes, int channels,
                       int latencyMs = 150);
int StartPlayback(DSoundWrapper& w);
int StopPlayback(DSoundWrapper& w);
// Bytes that may be written now.
int PlaybackSpace(DSoundWrapper& w, uint32_t* bytesEmpty);
// Fills all free space with one byte value.
int PlaybackZeroFill(DSoundWrapper& w, uint8_t value);
// Writes one block at the write offset.
int PlaybackWrite(DSoundWrapper& w, const void* data, uint32_t bytes);
// Frames of this stream the endpoint has played out so far (what is heard
// now, the server's own latency taken off), from the server's clock rather
// than the wall clock: a server that starts consuming late, or a busy machine,
// does not move it. kSoundTimeout or kSoundNotReady when the server cannot
// tell yet.
int PlaybackPosition(DSoundWrapper& w, uint64_t* framesPlayed);

// --- capture ------------------------------------------------------------------
// Chooses the capture endpoint (an empty id: the default one); fails when it
// does not exist or the server cannot be reached.
int DSW_InitInputDevice(DSoundWrapper& w, const QString& endpointId);
// Creates the capture ring of `bufferBytes` for that format (not yet running).
int DSW_InitInputBuffer(DSoundWrapper& w, int bitsPerSample, int sampleRate, uint32_t bufferBytes, int channels);
// Starts and stops filling the ring (nothing when there is no ring).
int CaptureStart(DSoundWrapper& w);
int CaptureStop(DSoundWrapper& w);
// Bytes captured and not yet read (modulo the ring size). Reports
// kSoundDeviceLost once the endpoint went away.
int CaptureAvailable(DSoundWrapper& w, uint32_t* bytes);
// Copies `bytes` from the read offset (in two pieces when it wraps) and
// advances the offset; `bytesRead` is what was copied.
int CaptureRead(DSoundWrapper& w, void* dest, uint32_t bytes, uint32_t* bytesRead);

// Whether capture may be used at all: opens the default capture endpoint with
// a small buffer (16 bits, 512 Hz, 2560 bytes, one channel) and releases it.
bool CaptureAccessAllowed(int* code = nullptr);

}  // namespace platform
