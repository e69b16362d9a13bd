#pragma once
// The delay finder's recording: one second of silence, then the burst on the
// left output and, with two channels, on the right one, while the microphone
// (and optionally a loop-back of the outputs on a second capture device) is
// recorded through the sound server.
//
// TDelayFinderThread owns its sound objects and releases them on every way
// out; the sample arrays are shared with whoever started it (the page or the
// command line) through TDelayRecordBuffers, whose positions tell how much has
// been recorded so far, so the user-interface thread draws the recording
// while it grows without ever waiting for this thread. When the thread ends,
// normally or by an error, it sets the done event (DelayFinderDoneEvent
// unless another is given).

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace delay {

// An auto-reset event: Set wakes one waiter, TryReset consumes it.
class TAutoResetEvent {
 public:
  void Set();
  // True (and the event reset) when it was set.
  bool TryReset();
  // Waits up to timeoutMs for the event and consumes it.
  bool Wait(int timeoutMs);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Created at start-up; set by the recording thread when it ends.
TAutoResetEvent& DelayFinderDoneEvent();

struct TDelayRecordBuffers {
  int numChannels = 2;
  bool useSync = false;
  std::vector<float> channel1, channel2;  // the test signal of each output (65535 values)
  std::vector<float> rtaData;             // microphone: numChannels x 65535
  std::vector<float> syncData;            // synchronisation: numChannels x 65535 (with useSync)
  std::atomic<int> recordPos{0};          // values of rtaData recorded so far
  std::atomic<int> syncRecordPos{0};      // values of syncData recorded so far

  // Sizes the arrays for `channels` and clears the positions.
  void Prepare(int channels, bool sync);
};

struct TDelayRecordParams {
  QString outGUID;   // playback endpoint
  QString inGUID;    // microphone capture endpoint
  QString syncGUID;  // synchronisation capture endpoint (with useSync)
  bool useSync = false;
  int sampleRate = 32768;
  int bitsPerSample = 16;
  int numChannels = 2;
  int recordDelayMs = 0;  // beyond the fixed 1000 ms
  // With no new microphone sample for this long the recording ends with an
  // error instead of waiting for ever (a meter unplugged mid-way).
  int stallTimeoutMs = 5000;
};

// The playback feeder: silence first, then the bursts (left, then right).
struct TPlaybackFeed {
  int zeroOnStart = 0;  // frames of silence still to play
  int readPos = 0;      // next test-signal frame (0 .. numChannels x 65535)
  bool complete = false;
};
// Fills `frames` frames of 16-bit samples (numChannels interleaved) and
// returns the frames that carry signal or leading silence; the rest of the
// block is silence. A value v becomes round(v x 32767) for v >= 0 and
// round(v x 32768) for v < 0.
int FillPlaybackBlock(TPlaybackFeed& feed, const std::vector<float>& channel1, const std::vector<float>& channel2,
                      int numChannels, int16_t* out, int frames);

class TDelayFinderThread {
 public:
  TDelayFinderThread(TDelayRecordParams params, std::shared_ptr<TDelayRecordBuffers> buffers,
                     TAutoResetEvent* done = &DelayFinderDoneEvent());
  // Tells the thread to end and waits for it (it notices within 20 ms).
  ~TDelayFinderThread();
  TDelayFinderThread(const TDelayFinderThread&) = delete;
  TDelayFinderThread& operator=(const TDelayFinderThread&) = delete;

  void Start();
  void Terminate() { terminated_.store(true); }
  bool Finished() const { return finished_.load(); }
  // The error that ended the recording early ("" after a full recording).
  QString Error() const;

 private:
  void Execute();
  void Fail(const QString& message);

  TDelayRecordParams p_;
  std::shared_ptr<TDelayRecordBuffers> buf_;
  TAutoResetEvent* done_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex errorMutex_;
  QString error_;
};

}  // namespace delay
