#pragma once
// A generated signal as a sample source of any input kind: sine tones, noise
// and an offset per channel, delivered in real time (like a device) or as
// fast as the thread reads (like a file). Used by the tests and by anyone
// who wants to see the engine run without a meter.

#include "engine/source.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

struct TSynthTone {
  double freq = 0;       // Hz
  double amplitude = 0;  // raw sample units
  double phase = 0;      // radians
};

struct TSynthChannel {
  std::vector<TSynthTone> tones;
  double noise = 0;   // uniform noise amplitude
  double offset = 0;  // added to every sample
};

// A Tamsel sensor of the synthetic unit: which channel signal it sends, in
// frames of which kind, and the validity of each frame (by frame number).
struct TSynthSensor {
  int sensor = 1;  // 1-based
  int mode = 1;    // 1, 2: 16-bit words; 3: 14-bit words
  int channel = 0; // index into the channel signals
  int frameWords = 256;
  std::function<int(long long frame)> validity;  // nullptr: always 0
};

class TSyntheticSource : public TSampleSource {
 public:
  TSyntheticSource(TInputKind kind, int sampleRate, std::vector<TSynthChannel> channels, bool paced = true);
  ~TSyntheticSource() override;

  // Total samples per channel before the source is exhausted (0 = endless).
  void SetLength(long long samples) { length_ = samples; }
  // Tamsel kind: the sensors and the selection mask.
  void SetSensors(std::vector<TSynthSensor> sensors, int mask) {
    sensors_ = std::move(sensors);
    mask_ = mask;
  }
  // Sound-card kind: the master volume the mixer reports (-1: unknown).
  void SetMasterVolume(int v) { volume_ = v; }
  // Open fails with this message when set.
  void FailOpen(const QString& message) { openError_ = message; }

  int FillBufferCalls() const { return fillCalls_.load(); }
  bool IsOpen() const { return open_.load(); }
  int OpenCount() const { return opens_.load(); }

  TInputKind Kind() const override { return kind_; }
  bool Live() const override { return paced_; }
  bool Exhausted() const override;
  void Open(const TSourceOpenParams& params) override;
  void Close() noexcept override;
  int ReadableBytes() override;
  int ReadBytes(uint8_t* dst, int maxBytes) override;
  int DataCount() override;
  int GetData() override;
  int FillBuffer(int channels) override;
  void StartFrames(TFrameCallback callback) override;
  void StopFrames() override;
  int SensorMask() const override { return mask_; }
  bool ReadMasterVolume(int mixerId, int* volume) override;

  // The value of channel c at sample index i (before any coding).
  double Sample(int c, long long i);

 private:
  long long available();  // samples per channel that may be read now
  void frameLoop();

  TInputKind kind_;
  int sampleRate_;
  std::vector<TSynthChannel> channels_;
  bool paced_;
  long long length_ = 0;
  std::vector<TSynthSensor> sensors_;
  int mask_ = 0;
  int volume_ = -1;
  QString openError_;

  mutable std::mutex m_;
  long long startMs_ = 0;
  long long produced_ = 0;  // sample index of the next sample to read
  int byteInFrame_ = 0;     // partial frame already handed out (byte streams)
  int daqChannel_ = 0;
  int outChannels_ = 1;
  std::mt19937 rng_{12345};
  std::atomic<bool> open_{false};
  std::atomic<int> opens_{0};
  std::atomic<int> fillCalls_{0};
  std::atomic<bool> framesRun_{false};
  std::thread frameThread_;
  TFrameCallback callback_;
};
