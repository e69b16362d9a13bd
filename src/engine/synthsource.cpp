/*
 * Computes each channel's value from its tones, noise and offset in Sample, then codes it for the
 * input kind: interleaved signed 16-bit frames for a sound card, unsigned words for a meter port,
 * single ints for a DAQ, and frames pushed from a worker thread for Tamsel. One sample index,
 * produced_, advances only when every channel of a sample has been handed out, and available()
 * bounds reads by elapsed time when paced and by the set length. Open resets that index and
 * chooses the channel count, so it comes before any read. The mutex guards the index, the
 * partial-frame state and the random generator.
 */
#include "engine/synthsource.h"

#include "core/errors.h"
#include "engine/syncutil.h"

#include <algorithm>
#include <cmath>

namespace {
// Rounds to the nearest value and saturates, e.g. 40000 gives 32767 and -1.4 gives -1.
int clip16(double v) { return int(std::lround(std::clamp(v, -32768.0, 32767.0))); }
// Shifts into the unsigned range before saturating: 0 gives 32768, -40000 gives 0.
int clipU16(double v) { return int(std::lround(std::clamp(v + 32768.0, 0.0, 65535.0))); }
// Scales the signed range into 14 bits: 0 gives (0 + 32767) / 4 = 8191.75, rounded to 8192; -32767
// gives 0.
int word14(double v) { return int(std::lround((std::clamp(v, -32767.0, 32769.0) + 32767.0) / 4.0)) & 0x3FFF; }
}  // namespace

TSyntheticSource::TSyntheticSource(TInputKind kind, int sampleRate, std::vector<TSynthChannel> channels, bool paced)
    : kind_(kind), sampleRate_(std::max(sampleRate, 1)), channels_(std::move(channels)), paced_(paced) {
  // An empty list gets one default, silent channel, so Sample always has a channel to clamp to.
  if (channels_.empty()) channels_.emplace_back();
}

TSyntheticSource::~TSyntheticSource() { StopFrames(); }

double TSyntheticSource::Sample(int c, long long i) {
  // Indices out of range clamp to the nearest channel, so asking for more channels than signals
  // repeats the last one.
  const TSynthChannel& ch = channels_[size_t(std::clamp(c, 0, int(channels_.size()) - 1))];
  double v = ch.offset;
  // The tone part depends only on the absolute index i, so it is the same each time a sample is
  // rebuilt.
  for (const TSynthTone& t : ch.tones) v += t.amplitude * std::sin(2.0 * M_PI * t.freq * double(i) / sampleRate_ + t.phase);
  if (ch.noise != 0) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    v += ch.noise * d(rng_);
  }
  return v;
}

long long TSyntheticSource::available() {
  // A bound that no read reaches, used when unpaced and endless.
  long long n = 1LL << 40;
  // Paced, the samples due since Open: 250 ms at 48000 Hz is 12000, less those already read.
  if (paced_) n = (TickCountMs() - startMs_) * sampleRate_ / 1000 - produced_;
  if (length_ > 0) n = std::min(n, length_ - produced_);
  return std::max(n, 0LL);
}

bool TSyntheticSource::Exhausted() const {
  std::lock_guard<std::mutex> lock(m_);
  // A frame handed out in part still has to be completed before the source counts as exhausted.
  return length_ > 0 && produced_ >= length_ && byteInFrame_ == 0;
}

void TSyntheticSource::Open(const TSourceOpenParams& params) {
  // Fails before any state is touched, so a failed Open leaves the previous run's counters as they
  // were.
  if (!openError_.isEmpty()) throw EVarnabyError(openError_);
  std::lock_guard<std::mutex> lock(m_);
  outChannels_ = kind_ == TInputKind::MeterPort ? 1 : std::max(params.channels, 1);
  startMs_ = TickCountMs();
  produced_ = 0;
  byteInFrame_ = 0;
  daqChannel_ = 0;
  open_ = true;
  opens_.fetch_add(1);
}

void TSyntheticSource::Close() noexcept {
  StopFrames();
  open_ = false;
}

int TSyntheticSource::ReadableBytes() {
  std::lock_guard<std::mutex> lock(m_);
  const int frameBytes = 2 * outChannels_;
  // Subtracts the bytes of the current frame already handed out: with 2 channels, 3 samples
  // available and 1 byte given, 3 * 4 - 1 = 11.
  return int(std::min<long long>(available() * frameBytes - byteInFrame_, 1 << 30));
}

int TSyntheticSource::ReadBytes(uint8_t* dst, int maxBytes) {
  std::lock_guard<std::mutex> lock(m_);
  const int frameBytes = 2 * outChannels_;
  int written = 0;
  uint8_t frame[8];
  while (written < maxBytes) {
    // A partly handed frame is always finished; a new frame starts only when available() allows
    // one more sample.
    if (byteInFrame_ == 0 && available() <= 0) break;
    // Build the frame of the current sample and hand out what fits.
    for (int c = 0; c < outChannels_; ++c) {
      const double v = Sample(c, produced_);
      // Meter-port words are unsigned; the others are signed values masked to 16 bits, stored low
      // byte first.
      const int w = kind_ == TInputKind::MeterPort ? clipU16(v) : (clip16(v) & 0xFFFF);
      frame[2 * c] = uint8_t(w & 0xFF);
      frame[2 * c + 1] = uint8_t((w >> 8) & 0xFF);
    }
    // Hands out the rest of the frame or what still fits: frameBytes 4, byteInFrame_ 1 and room
    // for 10 gives 3.
    const int n = std::min(frameBytes - byteInFrame_, maxBytes - written);
    std::copy(frame + byteInFrame_, frame + byteInFrame_ + n, dst + written);
    written += n;
    byteInFrame_ += n;
    if (byteInFrame_ == frameBytes) {
      byteInFrame_ = 0;
      ++produced_;
    }
  }
  return written;
}

int TSyntheticSource::DataCount() {
  std::lock_guard<std::mutex> lock(m_);
  // Counts single samples, not frames: samples available times channels, less the channels of the
  // current sample already taken.
  return int(std::min<long long>(available() * outChannels_ - daqChannel_, 1 << 30));
}

int TSyntheticSource::GetData() {
  std::lock_guard<std::mutex> lock(m_);
  const int v = clip16(Sample(daqChannel_, produced_));
  // produced_ advances only after the last channel, which interleaves the channels.
  if (++daqChannel_ >= outChannels_) {
    daqChannel_ = 0;
    ++produced_;
  }
  return v;
}

int TSyntheticSource::FillBuffer(int) {
  fillCalls_.fetch_add(1);
  return 0;
}

bool TSyntheticSource::ReadMasterVolume(int, int* volume) {
  if (volume_ < 0) return false;
  *volume = volume_;
  return true;
}

void TSyntheticSource::StartFrames(TFrameCallback callback) {
  // Any running frame thread is stopped first, so the callback is never replaced under a live
  // loop.
  StopFrames();
  callback_ = std::move(callback);
  framesRun_ = true;
  frameThread_ = std::thread([this] { frameLoop(); });
}

void TSyntheticSource::StopFrames() {
  framesRun_ = false;
  // The join waits for a frame in flight; the loop checks framesRun_ between sleeps and before
  // each frame.
  if (frameThread_.joinable()) frameThread_.join();
}

void TSyntheticSource::frameLoop() {
  if (sensors_.empty()) return;
  // Pacing uses the first sensor's frame size for every sensor.
  const int words = std::max(sensors_.front().frameWords, 1);
  const long long t0 = TickCountMs();
  std::vector<uint8_t> buf;
  for (long long frame = 0; framesRun_.load(); ++frame) {
    // Each frame is sent when its last sample would have been measured (or,
    // unpaced, one frame per millisecond).
    const long long due = paced_ ? t0 + (frame + 1) * words * 1000 / sampleRate_ : TickCountMs() + 1;
    while (framesRun_.load() && TickCountMs() < due) std::this_thread::sleep_for(std::chrono::milliseconds(paced_ ? 2 : 1));
    if (!framesRun_.load()) break;
    for (const TSynthSensor& s : sensors_) {
      buf.assign(size_t(s.frameWords) * 2, 0);
      {
        std::lock_guard<std::mutex> lock(m_);
        for (int j = 0; j < s.frameWords; ++j) {
          // Frame n of a sensor covers samples n * frameWords through n * frameWords + frameWords
          // - 1 of its channel.
          const double v = Sample(s.channel, frame * s.frameWords + j);
          const int w = s.mode == 3 ? word14(v) : clipU16(v);
          buf[size_t(2 * j)] = uint8_t(w & 0xFF);
          buf[size_t(2 * j + 1)] = uint8_t((w >> 8) & 0xFF);
        }
      }
      const int valid = s.validity ? s.validity(frame) : 0;
      // The callback runs after m_ is released, so a callback that reads from the source does not
      // block on the mutex.
      if (callback_) callback_(buf.data(), s.sensor, s.mode, int(buf.size()), valid);
    }
  }
}
