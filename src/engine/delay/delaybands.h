#pragma once
// The band computation of the delay finder.
//
// Each band k band-pass filters the reference and every recorded channel with
// the band's 129-tap complex filter, cross-correlates them over 65536 points
// and takes the lag of the correlation peak (delaymath.h) as the band's delay
// in samples.
//
// ComputeBandLiteral does exactly that in the time domain and is kept as the
// yardstick. The station computes the fast way: every input is transformed
// once (TDelaySpectra keeps reference x conj(recording) per channel); a band
// then only multiplies that by |H_k|^2 (the filter applied to both sides of
// the correlation) and runs one inverse transform per channel. The two agree
// band for band on the lag; the fast way differs from the literal one only by
// the filter's wrap at the 65536-point edge, far below any correlation peak.
//
// TDelayBandPool runs the bands on worker threads (at most one per processor,
// 128 at most). Everything the workers read or write is held by a shared state
// that the workers own too, so a pool that is stopped, restarted or destroyed
// never frees memory under a running worker.

#include "engine/delay/delaymath.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace delay {

// The inputs of one computation, each kDelayFFTSize values (a 65535-sample
// segment with a trailing 0). Both channels correlate against the same
// reference (the test signal, or the first synchronisation channel).
struct TDelayInput {
  int numChannels = 1;  // 1 or 2
  std::vector<float> reference;
  std::vector<float> rec1;
  std::vector<float> rec2;  // empty with one channel
};

// Builds the input from a reference segment (at least `refCount` values, the
// rest read as 0) and an interleaved-by-segment recording: channel c's
// samples are recording[c * 65535 .. c * 65535 + 65534]. Missing values read 0.
TDelayInput MakeDelayInput(const float* reference, int refCount, const float* recording, int recCount,
                           int numChannels);

struct TBandResult {
  int k = -1;
  int raw1 = 0;  // lag of channel 1 (samples, 0..32768)
  int raw2 = 0;  // lag of channel 2 (0 with one channel)
};

// The literal band computation: time-domain FIR, two forward transforms per
// channel, correlation, lag.
TBandResult ComputeBandLiteral(const TDelayInput& input, int k);

// Reference spectrum x conj(recording spectrum), per channel.
class TDelaySpectra {
 public:
  explicit TDelaySpectra(const TDelayInput& input);
  ~TDelaySpectra();
  TDelaySpectra(const TDelaySpectra&) = delete;
  TDelaySpectra& operator=(const TDelaySpectra&) = delete;
  int NumChannels() const { return channels_; }
  const TdspComplex* Cross(int channel) const { return cross_[channel]; }

 private:
  int channels_;
  TdspComplex* cross_[2] = {nullptr, nullptr};
};

// One worker's buffers and transforms, allocated once; Compute allocates nothing.
class TDelayBandWorker {
 public:
  TDelayBandWorker();
  ~TDelayBandWorker();
  TDelayBandWorker(const TDelayBandWorker&) = delete;
  TDelayBandWorker& operator=(const TDelayBandWorker&) = delete;
  TBandResult Compute(const TDelaySpectra& spectra, int k);

 private:
  TComplexFFT forward_;
  TComplexFFT inverse_;
  TdspComplex* filter_;  // |H_k|^2 is taken from its transform
  float* gain_;
  TdspComplex* work_;
  float* magnitude_;
};

class TDelayBandPool {
 public:
  TDelayBandPool();
  // Stops starting bands and waits up to 2 s for the running ones; a worker
  // still busy after that keeps the shared state alive and ends by itself.
  ~TDelayBandPool();
  TDelayBandPool(const TDelayBandPool&) = delete;
  TDelayBandPool& operator=(const TDelayBandPool&) = delete;

  // Processors, at most 128 (at least 1).
  static int DefaultThreadCount();

  // Starts computing `bands` in order on up to `threadCount` workers. Refused
  // (false) while workers of an earlier start still run.
  bool Start(std::shared_ptr<const TDelayInput> input, std::vector<int> bands, int threadCount);
  // Moves the results finished since the last call to *out (appended, in
  // finishing order). Never blocks for long and never allocates on the
  // workers' side.
  void TakeFinished(std::vector<TBandResult>* out);
  // No further band is started; bands already running finish.
  void RequestStop();
  // Workers still running.
  bool Running() const;
  // Waits until no worker runs (true) or the time is up (false).
  bool WaitIdle(int timeoutMs);
  int ThreadCount() const { return threadCount_; }

 private:
  struct State;
  void Reap();
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  int threadCount_ = 0;
};

// All bands of `bands` computed the fast way on `threadCount` workers,
// returned in band order (a blocking convenience for tools and tests).
std::vector<TBandResult> ComputeBands(const TDelayInput& input, const std::vector<int>& bands, int threadCount);

}  // namespace delay
