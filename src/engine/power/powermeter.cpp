/*
 * Owns four power channels and their sample queues. The unit's thread appends frames or ready
 * samples under the lock. Tick swaps each non-empty queue with its spare under the lock, then
 * feeds the spare to the channel after releasing it. The efficiency helpers pair channels 1-2 and
 * 3-4 and pass the AC partner's apparent power to the DC channel.
 */
#include "engine/power/powermeter.h"

#include <bit>

TPowerMeter::TPowerMeter() {
  for (int k = 0; k < 4; ++k) {
    channels_[size_t(k)] = std::make_unique<TPowerChannel>(k + 1, &flags_);
    // Both buffers are full-size, so after any swap the appending side again has room for
    // kPowerQueueValues values.
    queue_[size_t(k)].assign(kPowerQueueValues, 0.0f);
    spare_[size_t(k)].assign(kPowerQueueValues, 0.0f);
  }
}

void TPowerMeter::Arm(int acdcBusMask) {
  std::lock_guard<std::mutex> g(lock_);
  mask_ = acdcBusMask & 0xF;
  skipFirst_ = {1, 1, 1, 1};
  queuePos_ = {};
  valid_ = {};
}

void TPowerMeter::OnAcdcData(const uint8_t* frame, int bus, int sensorType, int byteCount, int frameState) {
  if (sensorType != 3 || bus < 1 || bus > 4 || !frame) return;
  std::lock_guard<std::mutex> g(lock_);
  // The skip is consumed before the mask is checked, so the first frame of an unmasked bus is also
  // what uses up its skip.
  if (skipFirst_[size_t(bus - 1)] != 0) {
    --skipFirst_[size_t(bus - 1)];
    return;
  }
  const unsigned bit = 1u << (bus - 1);
  if ((unsigned(mask_) & bit) == 0) return;
  // The channel is the bus's rank among the mask's set bits. For example, mask 0b1010 (buses 2 and
  // 4) and bus 4 give popcount(0b1010) - 1 = 1, the second channel.
  const int k = std::popcount(unsigned(mask_) & ((bit << 1) - 1)) - 1;
  valid_[size_t(k)] = frameState;
  AppendAcdcFrame(queue_[size_t(k)].data(), &queuePos_[size_t(k)], kPowerQueueValues, frame, byteCount, frameState);
}

int TPowerMeter::AppendSamples(int k, const float* values, int count, int valid) {
  if (k < 0 || k > 3) return count;
  std::lock_guard<std::mutex> g(lock_);
  valid_[size_t(k)] = valid;
  int& p = queuePos_[size_t(k)];
  // Values beyond the queue's capacity are not stored; their count is returned to the caller.
  const int take = std::min(count, kPowerQueueValues - p);
  std::copy(values, values + take, queue_[size_t(k)].data() + p);
  p += take;
  return count - take;
}

int TPowerMeter::Tick(int channels, QStringList* errors) {
  std::array<int, 4> taken{};
  std::array<int, 4> valid{};
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int k = 0; k < 4; ++k) {
      if (queuePos_[size_t(k)] == 0) continue;
      // After the swap, spare_ holds the queued values and queue_ gets the old spare, which is
      // written from position 0. Only Tick reads spare_, and it does so outside the lock.
      std::swap(queue_[size_t(k)], spare_[size_t(k)]);
      taken[size_t(k)] = queuePos_[size_t(k)];
      valid[size_t(k)] = valid_[size_t(k)];
      queuePos_[size_t(k)] = 0;
    }
  }
  int computed = 0;
  // Channels at or above `channels` were still emptied by the swap, so their queued values are
  // dropped.
  for (int k = 0; k < std::min(channels, 4); ++k) {
    if (taken[size_t(k)] == 0) continue;
    TPowerChannel& ch = *channels_[size_t(k)];
    const int before = ch.ValuePos();
    ch.SetData2(spare_[size_t(k)].data(), taken[size_t(k)], valid[size_t(k)]);
    if (ch.ValuePos() != before) {
      computed |= 1 << k;
    } else if (ch.RawDataPos() == kPowerBlock && errors) {
      QString why;
      if (!PowerScalingUsable(ch.scaling, &why)) *errors << why;
    }
  }
  return computed;
}

void TPowerMeter::ApplyEfficiencyFields(int channels) {
  for (auto& c : channels_) c->kpdShown = false;
  auto pair = [this](int a, int b) {
    TPowerChannel& x = *channels_[size_t(a)];
    TPowerChannel& y = *channels_[size_t(b)];
    // Only a mixed pair shows efficiency, and always on its DC member. Two AC or two DC channels
    // show none.
    if (x.acMode != y.acMode) (x.acMode ? y : x).kpdShown = true;
  };
  if (channels >= 2) pair(0, 1);
  if (channels >= 4) pair(2, 3);
}

void TPowerMeter::UpdateEfficiency() {
  // Partners are 0↔1 and 2↔3. GetVa gives -1 when the partner is in DC mode.
  static const int partner[4] = {1, 0, 3, 2};
  for (int k = 0; k < 4; ++k)
    if (channels_[size_t(k)]->kpdShown) channels_[size_t(k)]->SetKpd(channels_[size_t(partner[k])]->GetVa());
}

int TPowerMeter::FrameState(int k) const {
  std::lock_guard<std::mutex> g(lock_);
  return valid_[size_t(k)];
}
