#pragma once
// The one interface through which the measurement thread takes samples,
// whatever device is behind it. Each kind of input has its own way of
// delivering samples, and the thread reads each the way its device works:
//
//   SoundCard  a byte stream of interleaved signed 16-bit little-endian
//              frames of `channels` channels (capture of a USB meter; also
//              WAV files and generated signals)
//   MeterPort  a byte stream of unsigned 16-bit little-endian words, one
//              channel (serial LCD meter, Bluetooth meter)
//   Daq        single 16-bit samples, channels interleaved (DAQ board)
//   Tamsel     frames pushed to a callback on the unit's own thread
//
// Adapters for the real devices live beside their drivers' APIs; tests and
// the command line use the WAV-file and synthetic sources.

#include "core/types.h"

#include <cstdint>
#include <functional>

enum class TInputKind { None, SoundCard, MeterPort, Daq, Tamsel };

struct TSourceOpenParams {
  int sampleRate = 0;
  int blockSize = 0;
  int channels = 1;
  int bufferBytes = 0;  // capture buffer asked for (five blocks)
  TPageMode mode = pmNone;
};

// The data callback of a frame source: `buf` holds `len` bytes of 16-bit
// little-endian words from sensor `sensor` (1-based) of kind `mode` (1, 2:
// 16-bit sample words; 3: 14-bit sample words); `valid` is 0 for a good
// frame, 1 for a degraded and 2 or more for an invalid one.
using TFrameCallback = std::function<void(const uint8_t* buf, int sensor, int mode, int len, int valid)>;

class TSampleSource {
 public:
  virtual ~TSampleSource() = default;
  virtual TInputKind Kind() const = 0;
  // A live input delivers samples at its own pace, and the thread waits for
  // them; a file (or a generator running ahead of real time) does not.
  virtual bool Live() const { return true; }
  // No more samples will come (the end of a file).
  virtual bool Exhausted() const { return false; }
  // The device object is there (a meter whose port was never made, or a
  // Tamsel unit that is not open, is not): without it the thread reads
  // nothing and analyses empty blocks.
  virtual bool Present() const { return true; }
  // A recorded input keeps its own time: milliseconds of samples delivered
  // so far at the run's sample rate. The thread then times the run by it
  // (a 30 s period ends after 30 s of audio, however fast the file is read)
  // and lets a count-down pass without waiting. -1: a live input, timed by
  // the clock.
  virtual long long ClockMs() const { return -1; }

  // Opens the input for one run; a failure throws EVarnabyError with the
  // text the thread logs ("DSW_InitInputDevice error: %x", ...).
  virtual void Open(const TSourceOpenParams& params) = 0;
  // Releases the input; never throws.
  virtual void Close() noexcept = 0;

  // SoundCard: bytes waiting to be read.
  virtual int ReadableBytes() { return 0; }
  // SoundCard, MeterPort: copies up to maxBytes bytes; the count delivered,
  // 0 when nothing is waiting.
  virtual int ReadBytes(uint8_t* dst, int maxBytes) { return 0; }

  // Daq: samples waiting, the next sample, and refilling the board's
  // buffer (called on the user-interface thread; -1 on failure).
  virtual int DataCount() { return 0; }
  virtual int GetData() { return 0; }
  virtual int FillBuffer(int channels) { return 0; }

  // Tamsel: frames go to `callback` on the source's own thread from
  // StartFrames until StopFrames returns (which waits for a frame in flight).
  virtual void StartFrames(TFrameCallback callback) {}
  virtual void StopFrames() {}
  // Bit s-1 selects sensor s for the page's channels.
  virtual int SensorMask() const { return 0; }

  // SoundCard meters: the master capture volume now; false when unknown.
  virtual bool ReadMasterVolume(int mixerId, int* volume) { return false; }
  // SoundCard meters: the meter record's type (rdType), -1 when unknown; it
  // chooses the sample divisor of older systems.
  virtual int DeviceType() const { return -1; }
};
