/*
 * Runs a measurement on a thread of its own. Start spawns Run, which sizes the engine's arrays on
 * the user-interface thread, allocates block buffers, opens the input source and then loops: it
 * reads one block, runs the FFT under MeasureLock and hands the display work to the user-interface
 * thread through Sync. The input kinds fill a block in different ways. Sound card and meter port
 * bytes are converted to floats, a DAQ gives one sample per call, and the Tamsel unit pushes
 * frames into OnTamselData, which fills raw buffers and signals BlockReadyEvent for ReadTamsel.
 * MeasureLock guards each buffer shared by the callback, the loop and the show steps; stop_ ends
 * every wait, and ThreadEndedEvent is set last on every exit.
 */
#include "engine/measurethread.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "devices/systemversion.h"
#include "engine/session.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
// Little-endian 16-bit word: the bytes {0x34, 0x12} give 0x1234.
uint16_t wordAt(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Frequency scale for FFTParse: 1000 for RTA and SQL_LGAMES pages, 10 for every other mode.
int freqScaleOf(TPageMode mode) { return (mode == pmRTA || mode == pmSQL_LGAMES) ? 1000 : 10; }
}  // namespace

// Parses the spectrum of at most the first four channels of the current page; without a page it
// does nothing.
void ShowModeBasic(TMeasureEngine& engine) {
  if (!engine.page) return;
  TPageState& pg = *engine.page;
  for (int c = 0; c < std::min(engine.ChannelCount.load(), 4); ++c)
    engine.FFTParse(pg.channel(c), freqScaleOf(pg.ActiveMode), pg.HybridMode, pg.ActiveMode, pg.vPeakHold);
}

// ---------------------------------------------------------------------------

TMeasureThread::TMeasureThread(TMeasureEngine& engine, TPageMode pageMode) : mtPageMode(pageMode), engine_(engine) {
  // The largest int means "no time limit"; SetPropMeasureTime tests for this exact value before it
  // shows a count-down.
  engine_.MeasureLimit = 2147483647;
  engine_.ClearRunState(engine_.ChannelCount.load());
}

// Raises stop before joining, so every wait inside the thread ends and the join can finish.
TMeasureThread::~TMeasureThread() {
  Terminate();
  WaitFor();
}

// Registers a hybrid sub-measurement. The mode decides which of the panel's sensor numbers feeds
// it and how large its sample buffer is: 32768 for the power modes, 512 for wind SPL, 16384
// otherwise. The panel's frequency and correction pairs are copied into the item, so later
// processing never reads the panel.
void TMeasureThread::AddHybridItem(const TChannelState& panel, int AChannelPanelNum, THybridMode gybMode,
                                   const TRecDev* dev, int octaveIndex, int fMin, int fMax, int ampMin, int ampMax,
                                   float refValue) {
  TGybridItem item;
  item.giMode = gybMode;
  switch (gybMode) {
    case hmSPL_PWR:
    case hmRTA_PWR:
    case hmSQL_PWR:
      item.giSensor = panel.PwrRealNumber;
      item.giBuf.assign(32768, 0.0f);
      break;
    case hmWIND_SPL:
      item.giSensor = panel.SplRealNumber;
      item.giBuf.assign(512, 0.0f);
      break;
    default:
      item.giSensor = panel.RtaRealNumber;
      item.giBuf.assign(16384, 0.0f);
      break;
  }
  item.accumPairs = TFFTPairs(panel.accumFFTHybrid.size());
  for (size_t i = 0; i < panel.accumFFTHybrid.size(); ++i) {
    item.accumPairs[i].Freq = panel.accumFFTHybrid[i].Freq;
    item.accumPairs[i].Correction = panel.accumFFTHybrid[i].Correction;
  }
  item.sqlMinAmpl = float(ampMin);
  item.sqlMaxAmpl = float(ampMax);
  item.giFmin = fMin;
  item.giFmax = fMax;
  // Keeps the index inside OctaveFractions; with six fractions, 99 becomes 5 and -1 becomes 0.
  item.giOctaveIdx = std::clamp(octaveIndex, 0, int(OctaveFractions.size()) - 1);
  item.giPanelNum = AChannelPanelNum;
  item.RecDev = dev;
  item.refValue = refValue;
  // Appended under MeasureLock because the Tamsel callback walks FGybridList on the source's
  // thread.
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  FGybridList.push_back(std::move(item));
}

// Clears only the SQL long average of each item; buffers and positions are left as they are.
void TMeasureThread::ResetGybrid() {
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  for (TGybridItem& item : FGybridList) {
    item.sqlLongAvgCounter = 0;
    item.sqlLongAvgVal = 0;
  }
}

QString TMeasureThread::LastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}

// A thread that is still joinable makes this a no-op. The events are reset before the thread
// exists, so no waiter can see a signal left over from an earlier run.
void TMeasureThread::Start() {
  if (thread_.joinable()) return;
  engine_.ThreadEndedEvent.Reset();
  engine_.BlockReadyEvent.Reset();
  engine_.ResetRun();
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TMeasureThread::Terminate() { stop_.Raise(); }

void TMeasureThread::WaitFor() {
  // A thread cannot join itself, so a call made from the measurement thread just returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Runs a step on the user-interface thread through the invoker, which gets stop_ so that it can
// give up waiting. With no invoker the step runs at once on the calling thread and counts as done.
bool TMeasureThread::Sync(const std::function<void()>& step) {
  if (!invoker) {
    step();
    return true;
  }
  return invoker->Run(step, &stop_);
}

void TMeasureThread::SetPropMeasureTime(unsigned value) {
  // Only a change goes further; repeated calls with the same second return at once.
  if (propMeasureTime_.exchange(value) == value) return;
  engine_.ShownMeasureTime = int(value);
  Sync([this, value] {
    const int limit = engine_.MeasureLimit.load();
    unsigned shown = value;
    if (engine_.page) {
      engine_.page->LastMeasureTime = value;
      // The count-down shows the time left: a limit of 60 with 45 s elapsed shows 15, and it never
      // drops below 0. Without a limit the elapsed time is shown.
      if (engine_.page->countDownDisplay && limit != 2147483647) shown = unsigned(std::max(0, limit - int(value)));
    }
    if (view) view->ShowMeasureTime(value, shown);
  });
}

// ---------------------------------------------------------------------------
// Run

void TMeasureThread::Run() {
  // No exception leaves the thread: each is logged and recorded as a device failure, and the
  // cleanup below still runs.
  try {
    RunMeasure();
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("MeasureThread.Execute except: ") + QString::fromUtf8(e.what()));
    RecordDeviceFailure(QString::fromUtf8(e.what()));
  } catch (...) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("MeasureThread.Execute except: unknown error"));
    RecordDeviceFailure(QStringLiteral("unknown error"));
  }
  // Whatever ended the run, nobody may wait on us any more: a frame
  // callback in flight gives up its show step instead of waiting for a user
  // interface that may be waiting for this thread.
  stop_.Raise();
  // Closed only when OpenDevice actually opened it.
  if (opened_) CloseDevice();
  {
    // The FFT objects and buffers are released under MeasureLock, which every other user of them
    // holds.
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    engine_.RangeList.clear();
    fft_.reset();
    fftSql_.reset();
    dsBuf = std::vector<uint8_t>();
  }
  running_ = false;
  // Signalled last, on every way out, so that the main window may free the
  // thread and stop the source as soon as it sees the event.
  engine_.ThreadEndedEvent.Set();
}

// Keeps the message for LastError, then sets the stop reason.
void TMeasureThread::RecordDeviceFailure(const QString& message) {
  {
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = message;
  }
  // A run that ended on an error is never a normal (or a merely premature)
  // one: finalising must not store it as a result. A volume change found
  // first keeps its own reason.
  if (engine_.StopReason.load() != srMixerChanged) engine_.StopReason = srDeviceFailed;
}

// Elapsed seconds of the run. The source's own clock is used when it reports a non-negative value.
// Otherwise wall time since the start is used, with 500 ms taken off once it is past 500 ms: 1700
// ms gives 1 s, 400 ms gives 0.
long long TMeasureThread::ElapsedSeconds(long long now) const {
  // A recorded file keeps its own time: its run lasts as long as it did.
  if (source) {
    const long long own = source->ClockMs();
    if (own >= 0) return own / 1000;
  }
  long long t = now - mtStartTime;
  if (t > 500) t -= 500;
  return t / 1000;
}

// How long a live source may stay silent. An explicit limit wins; otherwise it is four block
// lengths clamped to 3–60 s. For example, N=65536 at 8000 Hz is 8192 ms per block, which gives
// 32768 ms.
int TMeasureThread::SilenceLimitMs() const {
  if (mtSilenceLimitMs > 0) return mtSilenceLimitMs;
  const long long blockMs = SR_ > 0 ? (1000LL * N_) / SR_ : 1000;
  return int(std::clamp<long long>(4 * blockMs, 3000, 60000));
}

// Every wait for data calls this. It returns true when stopped or when the time limit is reached,
// so the caller gives up the block. It throws when a live source has been silent too long, and Run
// then records that as a device failure.
bool TMeasureThread::WaitMustEnd() {
  if (stop_.IsSet()) return true;
  const long long now = TickCountMs();
  const long long s = ElapsedSeconds(now);
  const int limit = engine_.MeasureLimit.load();
  // The clock keeps running while the device keeps us waiting.
  SetPropMeasureTime(unsigned(std::min<long long>(s, limit)));
  // Reaching the limit here only ends the read; the main loop's own test records the limit.
  if (s >= limit) return true;
  if (source && source->Live()) {
    const long long quiet = now - lastSampleMs_.load();
    if (quiet > SilenceLimitMs())
      throw EVarnabyError(Format("No samples from the device for %d ms", {int(std::min<long long>(quiet, 1 << 30))}));
  }
  return false;
}

void TMeasureThread::RunMeasure() {
  // 1.
  {
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    // Each sensor drops its first frame again (see OnTamselData); found SPL values and lamp flags
    // start empty.
    engine_.FirstFrameSkip = {1, 1, 1, 1};
    for (TRealSPL& r : engine_.RealSplFound) r = TRealSPL{};
    engine_.RealSplFoundCount = 0;
    engine_.LampFlags = 0;
    engine_.HybridLampFlags = 0;
  }
  N_ = engine_.BlockSize.load();
  SR_ = engine_.SampleRate.load();
  channels_ = std::clamp(engine_.ChannelCount.load(), 1, 4);
  // The FFT needs a power-of-two block size; any other size ends the run as a device failure.
  if (!TRealFFT::ValidSize(N_)) throw EVarnabyError(Format("Block size %d is not a power of two", {N_}));

  // 2. Count-down.
  // A recorded input has its own time: its count-down passes at once.
  const bool ownClock = source && source->ClockMs() >= 0;
  // A source with its own clock shows each number from mtCountDown down to 0 in turn without
  // waiting.
  if (mtCountDown > 0 && ownClock) {
    for (int seconds = 0; seconds <= mtCountDown && !stop_.IsSet(); ++seconds)
      Sync([this, seconds] {
        if (view) view->ShowCountDown(mtCountDown - seconds);
      });
  } else if (mtCountDown > 0) {
    // Otherwise the count-down follows wall time, polled every 40 ms. Each new whole second is
    // shown once, until mtCountDown seconds have passed or stop is raised.
    const long long t0 = TickCountMs();
    FLastCountDown = -1;
    while (!stop_.IsSet() && FLastCountDown < mtCountDown) {
      stop_.SleepFor(40);
      const int seconds = int((TickCountMs() - t0) / 1000);
      if (seconds != FLastCountDown) {
        FLastCountDown = seconds;
        const int remaining = mtCountDown - seconds;
        Sync([this, remaining] {
          if (view) view->ShowCountDown(remaining);
        });
      }
    }
  }
  // 3.
  if (stop_.IsSet()) return;

  // 4. The arrays the show steps read are sized on the user-interface
  // thread, so that nothing there is drawing from them meanwhile.
  Sync([this] {
    if (view) view->PrepareRTAPoints();
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    engine_.PrepareArrays(N_);
    // Width of one FFT bin in Hz: 48000 Hz over 4096 samples gives about 11.72 Hz.
    engine_.BinWidth = float(double(SR_) / N_);
  });
  // Samples are divided by 1 unless OpenDevice sets a divisor for a sound card.
  mtVistaDevider = 1.0;

  // 5, 6. The buffers come first: a frame source may deliver as soon as
  // it is open.
  AllocateBuffers();
  OpenDevice();

  // 7.
  mtStartTime = TickCountMs();
  lastSampleMs_ = mtStartTime;
  engine_.SqlBlockCounters = {};

  // 8.
  const bool live = !source || source->Live();
  const TInputKind kind = source ? source->Kind() : TInputKind::None;
  // Each pass checks the time limit, reads one block, runs the FFT under the lock and then runs
  // the show step, waiting for it, before the block counter moves on.
  while (!stop_.IsSet()) {
    const long long s = ElapsedSeconds(TickCountMs());
    const int limit = engine_.MeasureLimit.load();
    if (s >= limit) {
      SetPropMeasureTime(unsigned(std::min<long long>(s, limit)));
      engine_.RecordLimitReached();
      break;
    }
    SetPropMeasureTime(unsigned(s));
    const bool complete = ReadBuffer();
    // Shown again because the read may have waited on the device.
    SetPropMeasureTime(unsigned(s));
    if (live) stop_.SleepFor(10);
    if (stop_.IsSet()) continue;
    // An incomplete block with nothing left in the source ends the run normally, without recording
    // the limit.
    if (!complete && source && source->Exhausted()) break;  // the end of a file
    // A wait for samples cut short by the time limit: the loop's test
    // records reaching it.
    if (!complete && kind != TInputKind::None) continue;
    {
      std::lock_guard<std::mutex> lock(engine_.MeasureLock);
      // The FFT uses the page's active mode when there is a page, and the thread's own mode
      // otherwise.
      engine_.CalcFFT(blockPtrs_.data(), channels_, *fft_, window_, engine_.page ? engine_.page->ActiveMode : mtPageMode);
    }
    // The block number is captured before the counter is incremented, so the view is told the
    // number of the block it just drew.
    const int block = blocks_.load();
    Sync([this, block] {
      const auto t0 = std::chrono::steady_clock::now();
      engine_.ShowCommon();
      engine_.CalcTHD();
      const auto t1 = std::chrono::steady_clock::now();
      // A failure in the mode display is logged, and the waves and block report of this step are
      // still shown.
      try {
        if (view) view->ShowMode();
      } catch (const std::exception& e) {
        LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Show except: ") + QString::fromUtf8(e.what()));
      }
      ShowWaves();
      if (view) view->BlockDone(block);
      if (engine_.trace) {
        // The performance counters of the user-interface part of a block.
        const auto t2 = std::chrono::steady_clock::now();
        auto us = [](auto a, auto b) { return (long long)std::chrono::duration_cast<std::chrono::microseconds>(b - a).count(); };
        LogLine(QStringLiteral("QUELMAR"), Format("common_show %d us, show-spectr %d us", {us(t0, t1), us(t1, t2)}));
      }
    });
    blocks_.fetch_add(1);
  }
}

// Gives each used channel N_ samples and leaves the others empty; blockPtrs_ points the FFT at the
// converted samples. The 16384-point SQL transform is built here only when an hmSPL_SQL item
// exists; otherwise ProcessHybridSQL builds it on first use.
void TMeasureThread::AllocateBuffers() {
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  for (int c = 0; c < 4; ++c) {
    const bool used = c < channels_;
    waveData_[size_t(c)].assign(used ? size_t(N_) : 0, 0.0f);
    waveRaw_[size_t(c)].assign(used ? size_t(N_) : 0, 0.0f);
    blockPtrs_[size_t(c)] = used ? waveData_[size_t(c)].data() : nullptr;
    tamselPos_[size_t(c)] = 0;
    tamselState_[size_t(c)] = bsMeasure;
  }
  FGybridFull = bsMeasure;
  mtWavePos = 0;
  mccReadChannel = 0;
  fft_ = std::make_unique<TRealFFT>(N_);
  window_ = TWindowTable(mtWindowing, N_);
  bool sqlItems = false;
  for (const TGybridItem& item : FGybridList) sqlItems = sqlItems || item.giMode == hmSPL_SQL;
  if (sqlItems) {
    fftSql_ = std::make_unique<TRealFFT>(16384);
    windowSql_ = TWindowTable(mtWindowing, 16384);
    sqlLevels_.assign(8192, 0.0f);
    sqlBands_.reserve(1024);
  }
}

// Same channel set-up as AllocateBuffers, for a given block size. The sensor mask comes from the
// source, then the device record, else 0.
void TMeasureThread::PrepareTamselIntake(int n, int channels) {
  N_ = n;
  channels_ = std::clamp(channels, 1, 4);
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  for (int c = 0; c < 4; ++c) {
    const bool used = c < channels_;
    waveData_[size_t(c)].assign(used ? size_t(n) : 0, 0.0f);
    waveRaw_[size_t(c)].assign(used ? size_t(n) : 0, 0.0f);
    blockPtrs_[size_t(c)] = used ? waveData_[size_t(c)].data() : nullptr;
    tamselPos_[size_t(c)] = 0;
    tamselState_[size_t(c)] = bsMeasure;
  }
  tamselMask_ = source ? source->SensorMask() : (mtRecDev ? mtRecDev->tamselSensor : 0);
}

// ---------------------------------------------------------------------------
// The device

void TMeasureThread::OpenDevice() {
  // Bytes per block: two per sample per channel for a sound card, two per sample for the meter
  // port and Tamsel. The source is asked for five blocks of buffering. Two sound-card channels at
  // N=4096 give 16384 bytes and a buffer of 81920.
  const TInputKind kind = source ? source->Kind() : TInputKind::None;
  TSourceOpenParams params;
  params.sampleRate = SR_;
  params.blockSize = N_;
  params.channels = channels_;
  params.mode = mtPageMode;
  switch (kind) {
    case TInputKind::SoundCard:
      DSBufSize = channels_ * N_ * 2;
      params.bufferBytes = 5 * DSBufSize;
      break;
    case TInputKind::MeterPort:
    case TInputKind::Tamsel:
      DSBufSize = N_ * 2;
      params.bufferBytes = 5 * DSBufSize;
      break;
    default:
      DSBufSize = N_ * 2;
      break;
  }
  dsBuf.assign(size_t(DSBufSize), 0);
  // Without a source, the buffer exists but nothing is opened and opened_ stays false.
  if (kind == TInputKind::None) return;
  if (kind == TInputKind::Tamsel) tamselMask_ = source->SensorMask();
  // An absent device is not opened; ReadBuffer then waits for it until the silence watch or the
  // limit ends the run.
  if (!source->Present()) return;
  source->Open(params);
  opened_ = true;
  if (kind == TInputKind::SoundCard) {
    LogLine(QStringLiteral("QUELMAR"),
            Format("DSBufSize = %d, SampleRate=%d, Channels=%d", {DSBufSize, SR_, channels_}));
    mtVistaDevider = devices::CaptureSampleDivisor(source->DeviceType(), channels_);
  }
  // Frames start only after Open returned; the callback runs on the source's thread and takes
  // MeasureLock itself.
  if (kind == TInputKind::Tamsel)
    source->StartFrames([this](const uint8_t* buf, int sensor, int mode, int len, int valid) {
      OnTamselData(buf, sensor, mode, len, valid);
    });
}

// Errors from stopping or closing are swallowed so that Run's cleanup always finishes; opened_ is
// cleared either way.
void TMeasureThread::CloseDevice() noexcept {
  try {
    if (source && source->Kind() == TInputKind::Tamsel) source->StopFrames();
    if (source) source->Close();
  } catch (...) {
  }
  opened_ = false;
}

// ---------------------------------------------------------------------------
// ReadBuffer

bool TMeasureThread::ReadBuffer() {
  const TInputKind kind = source ? source->Kind() : TInputKind::None;
  if (kind != TInputKind::Tamsel) {
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    // RTA and SQL_LGAMES blocks overlap by half, so each block after the first needs only half new
    // data. With DSBufSize 8192, bytes 4096–8191 move to 0–4095 and reading resumes at 4096.
    if (mtPageMode == pmRTA || mtPageMode == pmSQL_LGAMES) {
      // Blocks overlap by half: the newer half of the last block stays.
      if (mtWavePos > 0) {
        const int half = DSBufSize / 2;
        mtWavePos = half;
        std::memmove(dsBuf.data(), dsBuf.data() + half, size_t(half));
      }
    } else {
      // Every other mode fills each block from the start.
      mtWavePos = 0;
      tamselPos_ = {};
    }
  }
  bool complete = true;
  if (kind != TInputKind::None && kind != TInputKind::SoundCard && !source->Present()) {
    // The device object is missing: no data, the block keeps what it holds
    // (and the silence watch ends the run once it has waited too long).
    stop_.SleepFor(100);
    // True lets the loop analyse the block as it stands again; false once the run must end.
    return !WaitMustEnd();
  }
  switch (kind) {
    case TInputKind::None:
      stop_.SleepFor(10);
      break;
    case TInputKind::MeterPort:
      complete = ReadStream(false);
      break;
    case TInputKind::SoundCard:
      complete = ReadStream(true);
      break;
    case TInputKind::Daq:
      complete = ReadDaq();
      break;
    case TInputKind::Tamsel:
      complete = ReadTamsel();
      break;
  }
  // The DC offset is removed only from meter port, DAQ and Tamsel blocks, never from sound-card
  // blocks.
  if (complete && !stop_.IsSet() &&
      (kind == TInputKind::MeterPort || kind == TInputKind::Daq || kind == TInputKind::Tamsel))
    RemoveOffset();
  return complete;
}

// Fills dsBuf from mtWavePos up to DSBufSize in reads of at most 1024 bytes. A sound card is asked
// only for what it reports readable. Returns false when the source is exhausted or WaitMustEnd
// ends the wait.
bool TMeasureThread::ReadStream(bool signedFrames) {
  while (!stop_.IsSet()) {
    int want = DSBufSize - mtWavePos;
    if (signedFrames) want = std::min(want, source->ReadableBytes());
    want = std::min(want, 1024);
    int got = 0;
    // A negative or oversized return is clamped into 0..want.
    if (want >= 1) got = std::max(0, std::min(want, source->ReadBytes(dsBuf.data() + mtWavePos, want)));
    mtWavePos += got;
    if (got > 0) lastSampleMs_ = TickCountMs();
    if (mtWavePos >= DSBufSize) break;
    if (got == 0) {
      if (source->Exhausted()) return false;
      // Nothing waiting: wait a little instead of spinning.
      stop_.SleepFor(source->Live() ? 10 : 0);
      if (WaitMustEnd()) return false;
    } else {
      std::this_thread::yield();
    }
  }
  // A stop in the middle of a block leaves it incomplete.
  if (mtWavePos < DSBufSize) return false;
  // Converted under the lock because the show steps read waveData_.
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  if (signedFrames)
    ConvertCaptureBlock();
  else
    ConvertMeterBlock();
  return true;
}

// Interleaved signed 16-bit frames go to per-channel floats, divided by mtVistaDevider. With two
// channels, bytes 0–1 are channel 0 and bytes 2–3 channel 1 of frame 0, and bytes 4–5 are channel
// 0 of frame 1.
void TMeasureThread::ConvertCaptureBlock() {
  const int frames = DSBufSize / (2 * channels_);
  const uint8_t* p = dsBuf.data();
  for (int j = 0; j < frames && j < N_; ++j) {
    for (int c = 0; c < channels_; ++c) {
      const int16_t w = int16_t(wordAt(p + 2 * (j * channels_ + c)));
      waveData_[size_t(c)][size_t(j)] = float(w / mtVistaDevider);
    }
  }
}

void TMeasureThread::ConvertMeterBlock() {
  const int words = DSBufSize / 2;
  // Unsigned words become fractions of 65535 in channel 0: 0xFFFF gives 1.0 and 0x8000 gives about
  // 0.5.
  for (int i = 0; i < words && i < N_; ++i) waveData_[0][size_t(i)] = float(wordAt(dsBuf.data() + 2 * i) / 65535.0);
}

// Takes one value per GetData call. With two channels the values alternate between channel 0 and
// channel 1, and the position moves on after each pair. mccReadChannel is not reset here. While
// the source is empty, a refill is requested on the user-interface thread every 50 ms.
bool TMeasureThread::ReadDaq() {
  mtWavePos = 0;
  while (!stop_.IsSet()) {
    if (source->DataCount() < 1) {
      if (source->Exhausted()) return false;
      stop_.SleepFor(50);
      Sync([this] {
        if (source->FillBuffer(mtNumChannels) == -1) LogLine(QStringLiteral("MCC: "), QStringLiteral("FillBuffer error -1"));
      });
      if (WaitMustEnd()) return false;
      continue;
    }
    lastSampleMs_ = TickCountMs();
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    const float v = float(source->GetData());
    if (channels_ < 2) {
      waveData_[0][size_t(mtWavePos)] = v;
      ++mtWavePos;
    } else if (mccReadChannel == 0) {
      waveData_[0][size_t(mtWavePos)] = v;
      mccReadChannel = 1;
    } else {
      waveData_[1][size_t(mtWavePos)] = v;
      mccReadChannel = 0;
      ++mtWavePos;
    }
    // Complete once N_ samples (per channel) have arrived.
    if (mtWavePos >= N_) return true;
  }
  return false;
}

// Subtracts each channel's mean: {1, 2, 3} becomes {-1, 0, 1}.
void TMeasureThread::RemoveOffset() {
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  for (int c = 0; c < channels_; ++c) {
    std::vector<float>& buf = waveData_[size_t(c)];
    if (buf.empty()) continue;
    double sum = 0;
    for (float v : buf) sum += v;
    const double mean = sum / double(buf.size());
    if (mean != 0)
      for (float& v : buf) v = float(v - mean);
  }
}

// ---------------------------------------------------------------------------
// Tamsel intake

int TMeasureThread::AppendWords16(std::vector<float>& buf, int& p, const uint8_t* data, int words, int cbValid) {
  const int n = int(buf.size());
  if (n == 0) return words;
  if (p >= n - 1) {
    // Full and not yet taken: keep the newer half, continue after it.
    const int half = n / 2;
    std::memmove(buf.data(), buf.data() + (n - half), sizeof(float) * size_t(half));
    p = half;
  }
  int dropped = 0;
  for (int i = 0; i < words; ++i) {
    if (p < n) {
      buf[size_t(p)] = cbValid != 0 ? 32767.0f : float(wordAt(data + 2 * i));
      ++p;
    } else {
      ++dropped;
    }
  }
  return dropped;
}

// Keeps every step-th word and maps its low 14 bits to a signed value: 0 gives -32767, 0x2000
// gives 1. Flagged frames store 0. Room is made by dropping the oldest samples: n=100, p=90,
// take=20 drops 10. For n=100, p=30, take=150, all 30 are dropped and the first 50 kept samples
// are skipped; that 50 is returned.
int TMeasureThread::AppendWords14(std::vector<float>& buf, int& p, const uint8_t* data, int words, int step,
                                  int cbValid) {
  const int n = int(buf.size());
  if (n == 0 || words <= 0) return 0;
  const int take = (words + step - 1) / step;
  int skip = 0;  // leading samples of the frame that cannot be kept
  if (p + take > n) {
    // Make room by dropping the oldest samples of the buffer, never more
    // than it holds; a frame longer than the whole buffer keeps its newest part.
    const int shift = std::min(p + take - n, p);
    std::memmove(buf.data(), buf.data() + shift, sizeof(float) * size_t(p - shift));
    p -= shift;
    skip = std::max(0, p + take - n);
  }
  int taken = 0;
  for (int i = 0; i < words; i += step, ++taken) {
    if (taken < skip) continue;
    if (p >= n) break;
    const uint16_t w = wordAt(data + 2 * i);
    buf[size_t(p)] = cbValid != 0 ? 0.0f : float(int(w & 0x3FFF) * 4 - 32767);
    ++p;
  }
  return skip;
}

// Runs on the source's thread for each frame. Arguments that are out of range are ignored, and
// each sensor's first frame after a run starts is discarded. A selected sensor feeds channel k,
// its rank among the mask's bits: with mask 0b1010, sensor 4 is channel 2. Frames from other
// sensors go to hybrid items only.
void TMeasureThread::OnTamselData(const uint8_t* buf, int cbSensor, int cbMode, int cbLen, int cbValid) {
  if (!buf || cbLen <= 0 || cbSensor < 1 || cbSensor > 4) return;
  // Any frame of the unit shows it is alive; a silent sensor of a live unit
  // is left to the time limit.
  lastSampleMs_ = TickCountMs();
  const int words = cbLen / 2;
  bool lamps = false;
  int dropped = 0;
  {
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    uint8_t& skip = engine_.FirstFrameSkip[size_t(cbSensor - 1)];
    if (skip > 0) {
      --skip;
      return;
    }
    const int bit = 1 << (cbSensor - 1);
    const bool selected = (tamselMask_ & bit) != 0;
    auto firstItem = [this, cbSensor](THybridMode mode, bool anyMode) -> TGybridItem* {
      for (TGybridItem& item : FGybridList)
        if (item.giSensor == cbSensor && (anyMode || item.giMode == mode)) return &item;
      return nullptr;
    };
    auto itemFilled = [this](TGybridItem& item) {
      if (item.Full()) {
        FGybridFull = bsFull;
        engine_.BlockReadyEvent.Set();
      }
    };
    if (selected) {
      const int k = std::popcount(unsigned(tamselMask_ & ((bit << 1) - 1)));
      if (k >= 1 && k <= channels_ && !waveRaw_[size_t(k - 1)].empty()) {
        std::vector<float>& raw = waveRaw_[size_t(k - 1)];
        int& p = tamselPos_[size_t(k - 1)];
        // Modes 1 and 2 light lamp bit k-1 for data, k+3 when cbValid is 1 and k+7 when it is
        // above 1; mode 3 takes every second word on an RTA page.
        if (cbMode == 1 || cbMode == 2) {
          dropped += AppendWords16(raw, p, buf, words, cbValid);
          engine_.LampFlags |= 1 << (k - 1);
          if (cbValid == 1) engine_.LampFlags |= 1 << (k + 3);
          if (cbValid > 1) engine_.LampFlags |= 1 << (k + 7);
          lamps = true;
        } else if (cbMode == 3) {
          dropped += AppendWords14(raw, p, buf, words, mtPageMode == pmRTA ? 2 : 1, cbValid);
        }
        // A full channel buffer is marked and the waiting reader woken.
        if (p >= int(raw.size())) {
          tamselState_[size_t(k - 1)] = bsFull;
          engine_.BlockReadyEvent.Set();
        }
      }
      // A mode 1 frame of a selected sensor also feeds the first wind SPL item of that sensor.
      if (cbMode == 1) {
        if (TGybridItem* item = firstItem(hmWIND_SPL, false)) {
          dropped += AppendWords16(item->giBuf, item->giBufPos, buf, words, cbValid);
          item->giValid = cbValid == 0;
          itemFilled(*item);
        }
      }
    } else if (cbMode == 3) {
      // Mode 3 from an unselected sensor goes to the first item of that sensor in any mode; a mode
      // 2 frame goes to its first SQL item.
      if (TGybridItem* item = firstItem(hmNONE, true)) {
        dropped += AppendWords14(item->giBuf, item->giBufPos, buf, words, 1, cbValid);
        item->giValid = cbValid == 0;
        // The panel is clamped to 0–3 for its lamp bits: 0–3 for data, 4–7 when cbValid is 1, 8–11
        // when above 1.
        const int pn = std::clamp(item->giPanelNum, 0, 3);
        engine_.HybridLampFlags |= 1 << pn;
        if (cbValid == 1) engine_.HybridLampFlags |= 1 << (pn + 4);
        if (cbValid > 1) engine_.HybridLampFlags |= 1 << (pn + 8);
        lamps = true;
        itemFilled(*item);
      }
    } else if (cbMode == 2) {
      if (TGybridItem* item = firstItem(hmSPL_SQL, false)) {
        dropped += AppendWords16(item->giBuf, item->giBufPos, buf, words, cbValid);
        item->giValid = cbValid == 0;
        itemFilled(*item);
      }
    }
  }
  // ShowLamps takes MeasureLock inside its step, so it is called only after the block above has
  // released it.
  if (dropped > 0) LogLine(QStringLiteral("QUELMAR"), Format("buffer overload: %d bytes", {dropped}));
  if (lamps) ShowLamps();
}

// Waits for BlockReadyEvent in 100 ms steps. Unless a hybrid item is full, each full channel is
// copied to waveData_ and left waiting. The block is complete when the last channel fills while
// all lower channels wait: with two channels, channel 1 may wait for several wake-ups until
// channel 2 fills. After a completed block or a full hybrid item, the first full item picks one
// processing path.
bool TMeasureThread::ReadTamsel() {
  bool complete = false;
  while (!stop_.IsSet()) {
    if (!engine_.BlockReadyEvent.WaitFor(100)) {
      if (WaitMustEnd()) break;
      continue;
    }
    THybridMode hybrid = hmNONE;
    {
      std::lock_guard<std::mutex> lock(engine_.MeasureLock);
      if (FGybridFull != bsFull) {
        for (int k = 1; k <= 4; ++k) {
          if (tamselState_[size_t(k - 1)] != bsFull) continue;
          waveData_[size_t(k - 1)] = waveRaw_[size_t(k - 1)];
          blockPtrs_[size_t(k - 1)] = waveData_[size_t(k - 1)].data();
          tamselPos_[size_t(k - 1)] = 0;
          tamselState_[size_t(k - 1)] = bsWaitOtherChannels;
          if (k == channels_) {
            bool othersWait = true;
            for (int j = 1; j < k; ++j) othersWait = othersWait && tamselState_[size_t(j - 1)] == bsWaitOtherChannels;
            complete = othersWait;
          }
        }
      }
      if (complete || FGybridFull == bsFull) {
        FGybridFull = bsMeasure;
        for (const TGybridItem& item : FGybridList)
          if (item.Full()) {
            hybrid = item.giMode;
            break;
          }
      }
    }
    if (complete) EngineTrace(engine_, QStringLiteral("QUELMAR"), QStringLiteral("==========================> Get Both channels measure"));
    if (hybrid == hmSPL_PWR || hybrid == hmRTA_PWR || hybrid == hmSQL_PWR)
      Sync([this] { ProcessHybridPower(); });
    else if (hybrid == hmSPL_SQL)
      ProcessHybridSQL();
    if (complete) break;
  }
  std::lock_guard<std::mutex> lock(engine_.MeasureLock);
  // Every channel returns to measuring on any exit, so the next block starts fresh.
  tamselState_ = {bsMeasure, bsMeasure, bsMeasure, bsMeasure};
  return complete;
}

// ---------------------------------------------------------------------------
// Hybrid sub-measurements

void TMeasureThread::ProcessHybridPower() {
  // The full buffers are copied out under the lock and handed to the view
  // after it is released, so the view may call anything that takes it.
  int ready = 0;
  {
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    for (TGybridItem& item : FGybridList) {
      if (!item.Full()) continue;
      if (item.giMode != hmSPL_PWR && item.giMode != hmRTA_PWR && item.giMode != hmSQL_PWR) continue;
      // At most powerShow_.size() items per call; further full items stay full for a later
      // wake-up.
      if (ready >= int(powerShow_.size())) break;
      TPowerHandOff& h = powerShow_[size_t(ready++)];
      h.panel = item.giPanelNum;
      h.valid = item.giValid;
      h.samples.assign(item.giBuf.begin(), item.giBuf.end());  // capacity kept from the first block
      // Resetting the position lets the item collect again while the copy is shown.
      item.giBufPos = 0;
    }
  }
  if (!view) return;
  for (int i = 0; i < ready; ++i) {
    const TPowerHandOff& h = powerShow_[size_t(i)];
    view->CalcGybridPWR(h.panel, h.samples.data(), int(h.samples.size()), h.valid);
  }
}

// Each full SQL item is mean-removed, zero-padded to 16384, windowed and transformed. Bin i takes
// out[i] and out[i + n/2] as its pair, and a zero magnitude gives level 0. Bands inside
// giFmin..giFmax are averaged as correction × (level + refValue): two bands at 70 and 72 with
// refValue 10 and corrections of 1 give 81. The loudest band gives the frequency.
void TMeasureThread::ProcessHybridSQL() {
  bool ready = false;
  {
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    for (TGybridItem& item : FGybridList) {
      if (!item.Full() || item.giMode != hmSPL_SQL) continue;
      if (!fftSql_) {
        fftSql_ = std::make_unique<TRealFFT>(16384);
        windowSql_ = TWindowTable(mtWindowing, 16384);
        sqlLevels_.assign(8192, 0.0f);
      }
      const int n = 16384;
      double sum = 0;
      for (float v : item.giBuf) sum += v;
      const float mean = float(sum / double(item.giBuf.size()));
      float* in = fftSql_->Input();
      for (int i = 0; i < n; ++i) in[i] = i < int(item.giBuf.size()) ? item.giBuf[size_t(i)] - mean : 0.0f;
      windowSql_.Apply(in);
      fftSql_->Execute();
      const float* out = fftSql_->Output();
      for (int i = 0; i < n / 2; ++i) {
        const double m = std::sqrt(double(out[i]) * out[i] + double(out[i + n / 2]) * out[i + n / 2]);
        sqlLevels_[size_t(i)] = m > 0 ? float(20.0 * std::log10(m)) : 0.0f;
      }
      OctaveBands(sqlLevels_.data(), item.accumPairs, 22000, 10, OctaveFractions[size_t(item.giOctaveIdx)], n / 2,
                  sqlBands_);
      double loudest = -210;
      double bandSum = 0;
      int count = 0;
      for (const TOctaveItem& band : sqlBands_) {
        if (band.oiFreq < item.giFmin || band.oiFreq > item.giFmax) continue;
        if (band.oiAmpOrig > loudest) {
          loudest = band.oiAmpOrig;
          item.sqlFreq = band.oiFreq;
        }
        bandSum = rnd2(sqlCorrections.GetCorrection(band.oiFreq) * (band.oiAmpOrig + item.refValue) + bandSum);
        ++count;
      }
      item.giBufPos = 0;
      // No band in the range: nothing measured, and the long average is
      // left as it was rather than fed a meaningless value.
      if (count == 0) continue;
      item.sqlAvgVal = float(bandSum / count);
      item.sqlLongAvgCounter += 1;
      item.sqlLongAvgVal += item.sqlAvgVal;
      // Long average of every reading since ResetGybrid: readings of 81 and 83 give 82.
      item.sqlAvgAvg = item.sqlLongAvgVal / float(item.sqlLongAvgCounter);
      item.readyToShow = true;
      ready = true;
    }
  }
  // Shown only when at least one item produced a value.
  if (ready) Sync([this] { ShowHybridSQLValues(); });
}

// Copies up to four ready items under the lock and clears their flags; any others stay ready for
// the next call. The long average is out of range unless strictly between the limits, so with
// limits 60 and 90 a value of 90 is out.
void TMeasureThread::ShowHybridSQLValues() {
  struct Shown {
    int panel;
    bool outOfRange;
    double longAvg, avg, freq;
  };
  std::array<Shown, 4> shown{};
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(engine_.MeasureLock);
    for (TGybridItem& item : FGybridList) {
      if (!item.readyToShow || count >= int(shown.size())) continue;
      item.readyToShow = false;
      const bool outOfRange = !(item.sqlMinAmpl < item.sqlAvgAvg && item.sqlAvgAvg < item.sqlMaxAmpl);
      shown[size_t(count++)] = {item.giPanelNum, outOfRange, item.sqlAvgAvg, item.sqlAvgVal, item.sqlFreq};
    }
  }
  // Shown after the lock is released (see TMeasureView).
  if (view)
    for (int i = 0; i < count; ++i) {
      const Shown& v = shown[size_t(i)];
      view->ShowHybridSQL(v.panel, v.outOfRange, v.longAvg, v.avg, v.freq);
    }
}

// ---------------------------------------------------------------------------
// Hand-offs to the user interface

void TMeasureThread::ShowWaves() {
  // Runs inside the show step. When a sound card's master volume differs from mtMixerVolume, it
  // sets a stop reason, raises stop and skips the waves. A volume that cannot be read does not
  // count as a change.
  try {
    if (source && source->Kind() == TInputKind::SoundCard) {
      int volume = 0;
      if (source->ReadMasterVolume(mtMixerId, &volume) && volume != mtMixerVolume) {
        engine_.StopReason = 4;
        Terminate();
        return;
      }
    }
    if (view) {
      TWaveBlock block;
      // The view is given pointers to the channel buffers themselves.
      block.channels = blockPtrs_.data();
      block.channelCount = channels_;
      block.blockSize = N_;
      block.sampleRate = SR_;
      view->ShowWaves(block);
    }
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("QUELMAR"), Format("TMeasureThread.ShowWaves except: %s", {QString::fromUtf8(e.what())}));
  }
}

// Reads and clears the lamp flags in one step, so flags set by several frames between displays are
// shown together and the next display starts from zero.
void TMeasureThread::ShowLamps() {
  Sync([this] {
    int lamps = 0, hybridLamps = 0;
    {
      std::lock_guard<std::mutex> lock(engine_.MeasureLock);
      lamps = engine_.LampFlags;
      hybridLamps = engine_.HybridLampFlags;
      engine_.LampFlags = 0;
      engine_.HybridLampFlags = 0;
    }
    if (view) view->ShowLamps(lamps, hybridLamps);
  });
}
