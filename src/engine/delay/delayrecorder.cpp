#include "engine/delay/delayrecorder.h"

#include "core/log.h"
#include "engine/delay/delaymath.h"
#include "platform/dsound.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace delay {

void TAutoResetEvent::Set() {
  std::lock_guard<std::mutex> g(m_);
  set_ = true;
  cv_.notify_one();
}

bool TAutoResetEvent::TryReset() {
  std::lock_guard<std::mutex> g(m_);
  const bool was = set_;
  set_ = false;
  return was;
}

bool TAutoResetEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> g(m_);
  if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) return false;
  set_ = false;
  return true;
}

TAutoResetEvent& DelayFinderDoneEvent() {
  static TAutoResetEvent event;
  return event;
}

void TDelayRecordBuffers::Prepare(int channels, bool sync) {
  numChannels = channels == 1 ? 1 : 2;
  useSync = sync;
  rtaData.assign(size_t(numChannels) * kDelaySegment, 0.0f);
  if (sync)
    syncData.assign(size_t(numChannels) * kDelaySegment, 0.0f);
  else
    syncData.clear();
  recordPos.store(0);
  syncRecordPos.store(0);
}

namespace {

int16_t toSample(float v) {
  const double s = v >= 0 ? std::nearbyint(double(v) * 32767.0) : std::nearbyint(double(v) * 32768.0);
  return int16_t(std::clamp(s, -32768.0, 32767.0));
}

float at(const std::vector<float>& a, int i) { return i >= 0 && size_t(i) < a.size() ? a[size_t(i)] : 0.0f; }

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString hex(int code) { return QString::number(code, 16); }

}  // namespace

int FillPlaybackBlock(TPlaybackFeed& feed, const std::vector<float>& channel1, const std::vector<float>& channel2,
                      int numChannels, int16_t* out, int frames) {
  const int ch = numChannels == 1 ? 1 : 2;
  std::fill(out, out + size_t(frames) * size_t(ch), int16_t(0));
  const int end = ch * kDelaySegment;
  int f = 0;
  for (; f < frames; ++f) {
    int16_t* frame = out + size_t(f) * size_t(ch);
    if (feed.zeroOnStart > 0) {
      --feed.zeroOnStart;
      continue;
    }
    const int q = feed.readPos;
    if (q >= end) {
      feed.complete = true;
      break;
    }
    if (q < kDelaySegment)
      frame[0] = toSample(at(channel1, q));
    else
      frame[1] = toSample(at(channel2, q - kDelaySegment));
    ++feed.readPos;
    if (feed.readPos >= end) {
      feed.complete = true;
      ++f;
      break;
    }
  }
  return f;
}

TDelayFinderThread::TDelayFinderThread(TDelayRecordParams params, std::shared_ptr<TDelayRecordBuffers> buffers,
                                       TAutoResetEvent* done)
    : p_(std::move(params)), buf_(std::move(buffers)), done_(done) {}

TDelayFinderThread::~TDelayFinderThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TDelayFinderThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Execute(); });
}

QString TDelayFinderThread::Error() const {
  std::lock_guard<std::mutex> g(errorMutex_);
  return error_;
}

void TDelayFinderThread::Fail(const QString& message) {
  {
    std::lock_guard<std::mutex> g(errorMutex_);
    if (error_.isEmpty()) error_ = message;
  }
  LogLine(QStringLiteral("DelayFinder"), QStringLiteral("Execute except: ") + message);
}

void TDelayFinderThread::Execute() {
  using namespace platform;
  const int SR = p_.sampleRate;
  const int channels = buf_->numChannels;
  const int total = channels * kDelaySegment;
  DSoundWrapper outDSW, syncDSW, inDSW;
  SoundInit(outDSW);
  SoundInit(syncDSW);
  SoundInit(inDSW);
  bool playing = false, recording = false;
  std::vector<int16_t> block;
  // The rings hold four seconds each way and the server a whole second of
  // playback: the bursts are known before they start, so nothing is gained
  // by a short queue, and a machine too busy to run this thread or the
  // sound connection's for a moment must neither let the output run dry
  // (the rest of the bursts would be heard late) nor overwrite microphone
  // samples not yet read (the rest would be read early).
  constexpr int kRingSeconds = 4;
  constexpr int kPlaybackQueueMs = 1000;
  std::vector<uint8_t> readBuf(size_t(SR) * 2u * size_t(channels));
  auto run = [&]() -> bool {
    TPlaybackFeed feed;
    feed.zeroOnStart = SR;
    int rc = DSW_InitInputDevice(inDSW, p_.inGUID);
    if (rc) return Fail(QStringLiteral("DSW_InitInputDevice error (RTA): %1").arg(hex(rc))), false;
    rc = DSW_InitInputBuffer(inDSW, 16, SR, uint32_t(SR) * 2 * kRingSeconds, 1);
    if (rc) return Fail(QStringLiteral("Failed to create DSW_InitInputBuffer (RTA): %1").arg(hex(rc))), false;
    if (p_.useSync) {
      rc = DSW_InitInputDevice(syncDSW, p_.syncGUID);
      if (rc) return Fail(QStringLiteral("DSW_InitInputDevice error (sync): %1").arg(hex(rc))), false;
      rc = DSW_InitInputBuffer(syncDSW, 16, SR, uint32_t(SR) * 2 * uint32_t(channels) * kRingSeconds, channels);
      if (rc) return Fail(QStringLiteral("Failed to create DSW_InitInputBuffer (sync): %1").arg(hex(rc))), false;
    }
    buf_->recordPos.store(0);
    buf_->syncRecordPos.store(0);
    rc = DSW_InitOutputDevice(outDSW, p_.outGUID);
    if (rc) return Fail(QStringLiteral("DSW_InitOutputDevice error: %1").arg(hex(rc))), false;
    const uint32_t frameBytes = 2u * uint32_t(channels);
    const uint32_t blockBytes = uint32_t(SR) * frameBytes;
    const uint32_t ringBytes = blockBytes * kRingSeconds;
    rc = OpenPlaybackBuffer(outDSW, 16, SR, ringBytes, channels, kPlaybackQueueMs);
    if (rc) return Fail(QStringLiteral("Failed to create DirectSound buffer")), false;
    // The whole ring before the start: the second of silence and the
    // beginning of the bursts.
    block.assign(size_t(SR) * size_t(channels) * kRingSeconds, 0);
    FillPlaybackBlock(feed, buf_->channel1, buf_->channel2, channels, block.data(), SR * kRingSeconds);
    PlaybackWrite(outDSW, block.data(), ringBytes);
    rc = StartPlayback(outDSW);
    if (rc) return Fail(QStringLiteral("StartPlayback error: %1").arg(hex(rc))), false;
    playing = true;
    const long long playStarted = nowMs();
    long long lastProgress = playStarted;
    // The recording starts once the second of silence and the time shift
    // have been heard, counted on the playback's own clock: the server may
    // begin taking samples a good part of a second after StartPlayback
    // returns, and a recording timed by the wall clock would then catch
    // the bursts late by that much, pushing each one partly into the next
    // channel's segment. The wall clock serves only a server that cannot
    // tell its position.
    const uint64_t startFrame = uint64_t(SR) + uint64_t(std::max(p_.recordDelayMs, 0)) * uint64_t(SR) / 1000u;
    bool haveClock = false;
    while (!terminated_.load()) {
      int sleepMs = 20;
      if (!recording) {
        uint64_t played = 0;
        bool due = false;
        if (PlaybackPosition(outDSW, &played) == 0) {
          haveClock = true;
          due = played >= startFrame;
          // Wake up close to the start rather than up to a whole poll late.
          if (!due) sleepMs = int(std::clamp<uint64_t>((startFrame - played) * 1000u / uint64_t(SR), 1, 20));
        } else if (!haveClock) {
          due = nowMs() - playStarted >= p_.recordDelayMs + 1000;
        }
        if (due) {
          CaptureStart(inDSW);
          if (p_.useSync) CaptureStart(syncDSW);
          recording = true;
          sleepMs = 20;
          lastProgress = nowMs();
          LogLine(QStringLiteral("DelayFinder"),
                  QStringLiteral("DelayFinder: record started %1 (played %2 frames)").arg(nowMs()).arg(played));
        } else if (nowMs() - playStarted > p_.recordDelayMs + 1000 + p_.stallTimeoutMs) {
          return Fail(QStringLiteral("the output did not play for %1 ms").arg(p_.stallTimeoutMs)), false;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      uint32_t space = 0;
      rc = PlaybackSpace(outDSW, &space);
      if (rc) return Fail(QStringLiteral("PlaybackSpace error: %1").arg(hex(rc))), false;
      space = space / frameBytes * frameBytes;
      if (space > 0) {
        if (!feed.complete) {
          const int frames = int(std::min(space, ringBytes) / frameBytes);
          FillPlaybackBlock(feed, buf_->channel1, buf_->channel2, channels, block.data(), frames);
          PlaybackWrite(outDSW, block.data(), uint32_t(frames) * frameBytes);
        } else {
          PlaybackZeroFill(outDSW, 0);
        }
      }
      if (recording) {
        uint32_t avail = 0;
        rc = CaptureAvailable(inDSW, &avail);
        if (rc) return Fail(QStringLiteral("CaptureAvailable error (RTA): %1").arg(hex(rc))), false;
        avail = std::min<uint32_t>(avail & ~1u, uint32_t(readBuf.size()));
        if (avail > 0) {
          uint32_t got = 0;
          CaptureRead(inDSW, readBuf.data(), avail, &got);
          int pos = buf_->recordPos.load();
          for (uint32_t i = 0; i + 1 < got && pos < total; i += 2, ++pos) {
            const int16_t v = int16_t(uint16_t(readBuf[i]) | uint16_t(readBuf[i + 1]) << 8);
            buf_->rtaData[size_t(pos)] = float(v) / 32767.0f;
          }
          if (got > 0) lastProgress = nowMs();
          buf_->recordPos.store(pos, std::memory_order_release);
        }
        if (p_.useSync) {
          rc = CaptureAvailable(syncDSW, &avail);
          if (rc) return Fail(QStringLiteral("CaptureAvailable error (sync): %1").arg(hex(rc))), false;
          avail = std::min<uint32_t>(avail / frameBytes * frameBytes, uint32_t(readBuf.size()) / frameBytes * frameBytes);
          if (avail > 0) {
            uint32_t got = 0;
            CaptureRead(syncDSW, readBuf.data(), avail, &got);
            int pos = buf_->syncRecordPos.load();
            for (uint32_t f = 0; (f + 1) * frameBytes <= got && pos < total; ++f) {
              // The first output's burst is heard on the first channel, the
              // second output's on the second.
              const uint32_t ch = (channels == 2 && pos >= kDelaySegment) ? 1 : 0;
              const uint8_t* s = readBuf.data() + f * frameBytes + ch * 2;
              const int16_t v = int16_t(uint16_t(s[0]) | uint16_t(s[1]) << 8);
              buf_->syncData[size_t(pos++)] = float(v) / 32767.0f;
            }
            buf_->syncRecordPos.store(pos, std::memory_order_release);
          }
        }
        if (buf_->recordPos.load() >= total && (!p_.useSync || buf_->syncRecordPos.load() >= total)) {
          LogLine(QStringLiteral("DelayFinder"), QStringLiteral("DelayFinder: record stopped %1").arg(nowMs()));
          break;
        }
        if (nowMs() - lastProgress > p_.stallTimeoutMs)
          return Fail(QStringLiteral("no samples from the microphone for %1 ms").arg(p_.stallTimeoutMs)), false;
      }
    }
    return true;
  };
  try {
    run();
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
  } catch (...) {
    Fail(QStringLiteral("unknown error"));
  }
  // Clean-up on every way out.
  if (playing) StopPlayback(outDSW);
  if (recording) {
    CaptureStop(inDSW);
    if (p_.useSync) CaptureStop(syncDSW);
  }
  SoundTerm(outDSW);
  SoundTerm(syncDSW);
  SoundTerm(inDSW);
  finished_.store(true);
  if (done_) done_->Set();
}

}  // namespace delay
