#pragma once
// The AC/DC page's measuring core without widgets: four power channels, the
// per-channel queues the Tamsel unit's thread fills, and the 100 ms tick that
// moves them into the channels.
//
// Threads: OnAcdcData (and AppendSamples) run on the unit's thread and only
// append to the queues under the lock. Tick runs on the user-interface
// thread: it swaps each queue with a spare buffer under the lock and
// computes the blocks after releasing it, so the unit's thread never waits
// for a block computation.

#include "engine/power/powercalc.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class TPowerMeter {
 public:
  TPowerMeter();

  TPowerChannel& channel(int k) { return *channels_[size_t(k)]; }  // 0-based
  const TPowerChannel& channel(int k) const { return *channels_[size_t(k)]; }
  TPowerSyncFlags& syncFlags() { return flags_; }

  // At the start: buses of the unit that carry AC/DC sensors (bit 0 = bus 1);
  // the first frame of every bus is dropped; the queues are emptied.
  void Arm(int acdcBusMask);
  int BusMask() const { return mask_; }

  // The unit's callback: frames of sensor type 3 from buses 1..4 go to the
  // queue of the channel that is the bus's rank among the mask's buses.
  void OnAcdcData(const uint8_t* frame, int bus, int sensorType, int byteCount, int frameState);
  // Appends ready samples (V, A, V, A ...) to channel k's queue (0-based);
  // the command line feeds a recording this way. Returns the values dropped
  // because the queue was full.
  int AppendSamples(int k, const float* values, int count, int valid);

  // One tick: every channel up to `channels` with queued values takes them
  // (SetData2). Returns a bit per channel that computed a block; errors of a
  // block (an unusable divider) are reported in *errors once per channel.
  int Tick(int channels, QStringList* errors = nullptr);

  // The efficiency pairing of the start: which channel shows its efficiency
  // field (the DC one of an AC/DC pair 1-2 or 3-4).
  void ApplyEfficiencyFields(int channels);
  // Step 2 of the tick: each channel showing efficiency takes its partner's
  // apparent power.
  void UpdateEfficiency();

  // The frame state of the last frame of channel k (0-based).
  int FrameState(int k) const;

 private:
  TPowerSyncFlags flags_;
  std::array<std::unique_ptr<TPowerChannel>, 4> channels_;
  mutable std::mutex lock_;
  std::array<std::vector<float>, 4> queue_;
  std::array<std::vector<float>, 4> spare_;
  std::array<int, 4> queuePos_{};
  std::array<int, 4> valid_{};
  std::array<int, 4> skipFirst_{};
  int mask_ = 0;
};
