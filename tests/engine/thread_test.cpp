// The measurement thread through its one source interface: count-down,
// blocks, time limit, stop, errors, every kind of input, overlapping blocks
// and the hand-off to the user-interface thread.

#include "engine/channelresult.h"
#include "engine/measurethread.h"
#include "engine/synthsource.h"
#include "engine/wavsource.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records each view callback so the test thread can check it later. Most fields are written under
// m and read under it, or after WaitEnd has joined the thread. ShowMode and BlockDone do not lock;
// blocks is atomic so tests can poll it while the run goes on.
class RecordingView : public TMeasureView {
 public:
  // The engine is only used by ShowMode, for ShowModeBasic; MeasureRun declares engine before
  // view, so the engine exists before this reference is taken.
  explicit RecordingView(TMeasureEngine& e) : engine(e) {}
  void ShowCountDown(int remaining) override {
    std::lock_guard<std::mutex> l(m);
    countDown.push_back(remaining);
  }
  // Both values are kept, but only the published value in times is checked by these tests.
  void ShowMeasureTime(unsigned value, unsigned shown) override {
    std::lock_guard<std::mutex> l(m);
    times.push_back(value);
    shownTimes.push_back(shown);
  }
  // Keeps the QThread that ran the show step, so the invoker test can compare it with the
  // application's main thread.
  void ShowMode() override {
    showThread = QThread::currentThread();
    ShowModeBasic(engine);
  }
  // The first sample of channel 0 tells the overlap test where each block starts in a ramp. The
  // per-channel mean tells the input test whether a DC offset was removed, because a removed
  // offset leaves a mean near 0.
  void ShowWaves(const TWaveBlock& b) override {
    std::lock_guard<std::mutex> l(m);
    firstSample.push_back(b.channels[0][0]);
    std::vector<double> means;
    for (int c = 0; c < b.channelCount; ++c) {
      double s = 0;
      for (int i = 0; i < b.blockSize; ++i) s += b.channels[c][i];
      means.push_back(s / b.blockSize);
    }
    blockMeans.push_back(means);
  }
  // Bits are ORed, so a lamp lit in any block stays set. For example, lamp 0b01 in one block and
  // 0b10 in the next give 0b11.
  void ShowLamps(int lamp, int hybrid) override {
    std::lock_guard<std::mutex> l(m);
    lamps |= lamp;
    hybridLamps |= hybrid;
  }
  // Only the panel and the value count are kept; the samples and the flag are ignored.
  void CalcGybridPWR(int panel, const float*, int n, bool) override {
    std::lock_guard<std::mutex> l(m);
    powerBlocks.push_back({panel, n});
  }
  // Packs a result into five doubles: panel, outOfRange as 0 or 1, long average, average and
  // frequency. Index 4 is the frequency the hybrid test checks.
  void ShowHybridSQL(int panel, bool outOfRange, double longAvg, double avg, double freq) override {
    std::lock_guard<std::mutex> l(m);
    sql.push_back({double(panel), double(outOfRange), longAvg, avg, freq});
  }
  // Counted without the mutex on the atomic, because tests busy-wait on this value.
  void BlockDone(int) override { ++blocks; }

  TMeasureEngine& engine;
  std::mutex m;
  std::vector<int> countDown;
  std::vector<unsigned> times, shownTimes;
  std::vector<float> firstSample;
  std::vector<std::vector<double>> blockMeans;
  std::vector<std::pair<int, int>> powerBlocks;
  std::vector<std::array<double, 5>> sql;
  int lamps = 0, hybridLamps = 0;
  std::atomic<int> blocks{0};
  QThread* showThread = nullptr;
};

// A page measured through `channels` channels at n points and sr Hz.
struct MeasureRun {
  // The member order matters. The view holds a reference to engine, and the thread is destroyed
  // first because members are destroyed in reverse order.
  TMeasureEngine engine;
  TPageState page;
  RecordingView view{engine};
  std::unique_ptr<TMeasureThread> thread;

  // The default limit 2147483647 is INT_MAX, so a run without a given limit does not end by time.
  MeasureRun(TPageMode mode, int n, int sr, int channels, TSampleSource* source, int limit = 2147483647) {
    page.Mode = page.ActiveMode = mode;
    page.AvailChannels = channels;
    for (int c = 0; c < channels; ++c) {
      FillBinFrequencies(page.channel(c).accumFFTPairs, sr, n);
      // RTA pages get a 22000 Hz frequency ceiling; every other mode gets 200 Hz.
      page.channel(c).mFreqMax = page.channel(c).vFreqMax = mode == pmRTA ? 22000 : 200;
    }
    engine.page = &page;
    engine.BlockSize = n;
    engine.SampleRate = sr;
    engine.ChannelCount = channels;
    // The block size, sample rate and channel count are already on the engine when the thread is
    // built from it and the mode.
    thread = std::make_unique<TMeasureThread>(engine, mode);
    engine.MeasureLimit = limit;
    thread->mtNumChannels = channels;
    thread->mtWindowing = 2;
    thread->source = source;
    thread->view = &view;
  }
  // Waits for the end; false if the thread did not end (a hang).
  bool WaitEnd(std::chrono::milliseconds guard = 20s) {
    // Polls the end event in 20 ms slices and calls processEvents between them. This lets show
    // steps queued to the main thread run, so a thread waiting on them can still finish. After the
    // event, WaitFor joins the thread. The function returns false once guard has passed.
    const auto end = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < end) {
      if (engine.ThreadEndedEvent.WaitFor(20)) {
        thread->WaitFor();
        return true;
      }
      QCoreApplication::processEvents();
    }
    return false;
  }
};

// Builds a synthetic channel with a single tone at f and the given amplitude, plus a constant
// offset.
TSynthChannel tone(double f, double amplitude, double offset = 0) {
  TSynthChannel c;
  c.tones.push_back({f, amplitude, 0});
  c.offset = offset;
  return c;
}

// The source gives 512-sample blocks at 512 Hz, so each block covers one second of signal. With a
// limit of 1, the published time should never go past 1.
TEST(MeasureThread, CountsDownMeasuresStopsAtItsLimitAndLeavesTheResultRecord) {
  TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)});
  MeasureRun run(pmSPL, 512, 512, 1, &source, 1);
  run.thread->mtCountDown = 2;
  // The channel is put into START before the thread runs. STOP NORMAL and RESULT are applied after
  // it ends, and those steps produce the result fields and the log lines checked below.
  ApplyChannelState(run.engine, run.page, run.page.channel(0), QStringLiteral("START"));
  run.thread->Start();
  ASSERT_TRUE(run.WaitEnd());

  EXPECT_EQ(run.view.countDown, (std::vector<int>{2, 1, 0}));  // 2, 1, "GO!"
  ASSERT_FALSE(run.view.times.empty());
  EXPECT_EQ(run.view.times.back(), 1u);  // the published time stops at the limit
  for (unsigned t : run.view.times) EXPECT_LE(t, 1u);
  EXPECT_EQ(run.page.LastMeasureTime, 1u);
  EXPECT_TRUE(run.engine.LimitReached());
  // A run ended by its limit leaves StopReason at 0.
  EXPECT_EQ(run.engine.StopReason.load(), 0);
  EXPECT_GE(run.view.blocks.load(), 1);
  EXPECT_FALSE(source.IsOpen());
  // A Stop arriving now does not make the finished run premature.
  EXPECT_EQ(run.engine.RecordStopRequest(), 0);

  TChannelState& P = run.page.channel(0);
  // The live maximum is read before STOP and RESULT are applied; ResultPower later carries the
  // same value.
  EXPECT_DOUBLE_EQ(P.liveMaxP, 104.15);
  ApplyChannelState(run.engine, run.page, P, QStringLiteral("STOP NORMAL"));
  ApplyChannelState(run.engine, run.page, P, QStringLiteral("RESULT"));
  EXPECT_EQ(P.ResultFinal, rfNormal);
  EXPECT_DOUBLE_EQ(P.ResultPower, 104.15);
  EXPECT_DOUBLE_EQ(P.ResultFrequency, 50.0);
  EXPECT_EQ(P.ResultMeasureTime, 1u);
  // The log holds three entries: STOP NORMAL first and the RESULT line last.
  ASSERT_EQ(P.MeasureLog.size(), 3);
  EXPECT_TRUE(P.MeasureLog[0].endsWith(QStringLiteral("ChannelPanel0 State: STOP NORMAL")));
  EXPECT_TRUE(P.MeasureLog[2].endsWith(
      QStringLiteral("RESULT: Frequency=50; Power=104.15; MeasureTime=00:01; LivePower=104.15")))
      << P.MeasureLog[2].toStdString();
}

TEST(MeasureThread, StopEndsARunPromptlyAndCountsAsPrematureOnlyWithALimit) {
  // Runs twice: once with a 30 s limit that the run cannot reach before the stop, and once with
  // INT_MAX, which means no limit.
  for (int limit : {30, 2147483647}) {
    TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)});
    MeasureRun run(pmSPL, 512, 512, 1, &source, limit);
    run.thread->Start();
    while (run.view.blocks.load() < 1) std::this_thread::sleep_for(5ms);
    const auto t0 = std::chrono::steady_clock::now();
    // The stop request is recorded before Terminate asks the loop to end, so StopReason reflects
    // the stop request.
    run.engine.RecordStopRequest();
    run.thread->Terminate();
    ASSERT_TRUE(run.WaitEnd(5s));  // never hangs
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The latency is only printed; the 5 s guard in WaitEnd is the only bound the test asserts.
    std::printf("stop to end: %lld ms\n", (long long)ms);
    // Reason 2 marks a premature stop and appears only when a finite limit was set; without a
    // limit the reason stays 0.
    EXPECT_EQ(run.engine.StopReason.load(), limit == 30 ? 2 : 0);
    EXPECT_FALSE(run.engine.LimitReached());
    EXPECT_FALSE(source.IsOpen());
  }
}

// Terminate arrives 100 ms into a five-step count-down. Only the first step is shown, so the
// device is never opened.
TEST(MeasureThread, TerminateDuringTheCountDownNeverOpensTheDevice) {
  TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)});
  MeasureRun run(pmAVG_BASSRIDE, 256, 512, 1, &source);
  run.thread->mtCountDown = 5;
  run.thread->Start();
  std::this_thread::sleep_for(100ms);
  run.thread->Terminate();
  ASSERT_TRUE(run.WaitEnd(5s));
  EXPECT_EQ(source.OpenCount(), 0);
  EXPECT_EQ(run.view.countDown, (std::vector<int>{5}));
}

// FailOpen makes opening the source fail with the given text. The thread keeps that text as
// LastError and logs it with the Execute prefix. It still fires ThreadEndedEvent, which is why
// WaitEnd succeeds, and it delivers no blocks.
TEST(MeasureThread, DeviceErrorsEndTheRunAndStillSignalItsEnd) {
  testing_support::LogCapture log;
  TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)});
  source.FailOpen(QStringLiteral("DSW_InitInputDevice error: 80004005"));
  MeasureRun run(pmSPL, 512, 512, 1, &source);
  run.thread->Start();
  ASSERT_TRUE(run.WaitEnd(5s));
  EXPECT_EQ(run.thread->LastError(), QStringLiteral("DSW_InitInputDevice error: 80004005"));
  EXPECT_TRUE(log.contains(QStringLiteral("MeasureThread.Execute except: DSW_InitInputDevice error: 80004005")));
  EXPECT_EQ(run.view.blocks.load(), 0);
}

// The source reports master volume 30 while the thread expects 50. The run stops with reason 4
// after exactly one block, so the check runs once a block has been delivered.
TEST(MeasureThread, ChangedMasterVolumeStopsWithReasonFour) {
  TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)}, false);
  source.SetMasterVolume(30);
  MeasureRun run(pmSPL, 512, 512, 1, &source);
  run.thread->mtMixerVolume = 50;
  run.thread->Start();
  ASSERT_TRUE(run.WaitEnd(5s));
  EXPECT_EQ(run.engine.StopReason.load(), 4);
  EXPECT_EQ(run.view.blocks.load(), 1);
}

TEST(MeasureThread, EveryKindOfInputDeliversItsChannels) {
  // Each case gives an input kind, the signal per channel, the expected peak frequency per
  // channel, and whether a DC offset should be gone from the delivered blocks.
  struct Case {
    const char* name;
    TInputKind kind;
    std::vector<TSynthChannel> channelSignals;
    std::vector<double> freqs;
    bool offsetRemoved;
  } cases[] = {
      {"sound card", TInputKind::SoundCard, {tone(40, 3000), tone(70, 3000)}, {40, 70}, false},
      {"meter port", TInputKind::MeterPort, {tone(60, 5000, 4000)}, {60}, true},
      {"daq board", TInputKind::Daq, {tone(30, 2000, 300), tone(90, 2000, -300)}, {30, 90}, true},
      {"tamsel", TInputKind::Tamsel, {tone(45, 3000), tone(80, 3000)}, {45, 80}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int channels = int(c.freqs.size());
    // Framed input never ends by itself, so that case is stopped after three blocks. The other
    // kinds get 512 * 4 samples and end on their own after four blocks.
    const bool frames = c.kind == TInputKind::Tamsel;
    TSyntheticSource source(c.kind, 512, c.channelSignals, false);
    if (frames) {
      // Sensors 1 and 3 measured (mask 0b101): sensor 3 is channel 2.
      source.SetSensors({{1, 1, 0, 256, nullptr}, {3, 2, 1, 256, nullptr}, {2, 1, 0, 256, nullptr}}, 0b101);
    } else {
      source.SetLength(512 * 4);
    }
    MeasureRun run(pmSPL, 512, 512, channels, &source);
    run.thread->Start();
    if (frames) {
      while (run.view.blocks.load() < 3) std::this_thread::sleep_for(5ms);
      run.thread->Terminate();
    }
    ASSERT_TRUE(run.WaitEnd());
    ASSERT_GE(run.view.blocks.load(), 3);
    for (int ch = 0; ch < channels; ++ch) {
      // Exact equality works because 512 points at 512 Hz give 1 Hz FFT bins, so each whole-hertz
      // tone sits on its own bin.
      EXPECT_EQ(run.page.channel(ch).rmaxF, c.freqs[size_t(ch)]) << "channel " << ch;
      EXPECT_GT(run.page.channel(ch).liveMaxP, 0.0);
      if (c.offsetRemoved) {
        // The offsets 4000, 300 and -300 must be removed down to a mean within 1e-3 in the last
        // block.
        EXPECT_NEAR(run.view.blockMeans.back()[size_t(ch)], 0.0, 1e-3) << ch;
      }
    }
    if (frames) {
      EXPECT_EQ(run.view.lamps & 0b11, 0b11);  // data lamps of both channels
    }
  }
}

TEST(MeasureThread, SpectrumBlocksOverlapByHalf) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ramp.wav"));
  // Each sample equals its index, so the first sample of a block is that block's start offset in
  // the file.
  std::vector<int16_t> ramp(256 * 6);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i);
  ASSERT_TRUE(WriteWav16(path, 512, 1, ramp));
  struct Case {
    TPageMode mode;
    std::vector<float> starts;
  } cases[] = {{pmRTA, {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1280}}, {pmSPL, {0, 256, 512, 768, 1024, 1280}}};
  for (const Case& c : cases) {
    // A fresh source is opened for each case because each run reads the file to its end.
    TWavFileSource wav(path);
    ASSERT_TRUE(wav.Valid());
    MeasureRun run(c.mode, 256, 512, 1, &wav);
    run.thread->Start();
    ASSERT_TRUE(run.WaitEnd());
    EXPECT_EQ(run.view.firstSample, c.starts) << PageModeName(c.mode).toStdString();
  }
}

TEST(MeasureThread, QtInvokerShowsOnTheMainThreadAndNeverHangsOnStop) {
  TQtMainThreadInvoker invoker;
  {
    TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)}, false);
    source.SetLength(512 * 3);
    MeasureRun run(pmSPL, 512, 512, 1, &source);
    // With the invoker set, show steps are handed to the application's main thread. WaitEnd's
    // processEvents runs them there.
    run.thread->invoker = &invoker;
    run.thread->Start();
    ASSERT_TRUE(run.WaitEnd());  // processes the main thread's events while waiting
    // 512 * 3 samples give exactly three blocks.
    EXPECT_EQ(run.view.blocks.load(), 3);
    EXPECT_EQ(run.view.showThread, QCoreApplication::instance()->thread());
  }
  {
    // The main thread is busy (processes no events) when Stop comes: the
    // pending show step is dropped and the thread still ends.
    TSyntheticSource source(TInputKind::SoundCard, 512, {tone(50, 1000)}, false);
    MeasureRun run(pmSPL, 512, 512, 1, &source);
    run.thread->invoker = &invoker;
    run.thread->Start();
    std::this_thread::sleep_for(100ms);
    run.thread->Terminate();
    bool ended = false;
    // Waits on the end event alone, up to 250 × 20 ms = 5 s, without processing events, so the
    // main thread stays busy the whole time.
    for (int i = 0; i < 250 && !ended; ++i) ended = run.engine.ThreadEndedEvent.WaitFor(20);
    EXPECT_TRUE(ended);
    run.thread->WaitFor();
    // Runs whatever the thread queued to the main thread before run and its view are destroyed at
    // the block's end.
    QCoreApplication::processEvents();
  }
}

TEST(MeasureThread, HybridSoundQualityAndPowerItems) {
  struct Case {
    int fMin, fMax;
    bool shown;
  } cases[] = {{100, 5000, true}, {5, 6, false}};
  for (const Case& c : cases) {
    TSyntheticSource source(TInputKind::Tamsel, 44100, {tone(60, 3000), tone(1000, 3000), tone(50, 2000)}, false);
    // Sensor 1 measures; sensor 2 (spectrum, 16-bit) and sensor 3 (power,
    // 14-bit) feed the hybrid items.
    source.SetSensors({{1, 1, 0, 256, nullptr}, {2, 2, 1, 8192, nullptr}, {3, 3, 2, 8192, nullptr}}, 0b001);
    MeasureRun run(pmSPL, 512, 512, 1, &source);
    TChannelState& P = run.page.channel(0);
    // These numbers tie the channel's spectrum and power items to sensors 2 and 3.
    P.RtaRealNumber = 2;
    P.PwrRealNumber = 3;
    // Hybrid spectrum bins are for 16384 points at 44100 Hz, unlike the 512-point bins of the
    // page.
    FillBinFrequencies(P.accumFFTHybrid, 44100, 16384);
    // The SQL item searches fMin..fMax. The second case, 5..6 Hz, holds no whole-octave band.
    run.thread->AddHybridItem(P, 0, hmSPL_SQL, nullptr, 0, c.fMin, c.fMax, 40, 200, -30);
    run.thread->AddHybridItem(P, 0, hmSPL_PWR, nullptr, 0, 10, 22000, 0, 0, 0);
    run.thread->Start();
    const auto end = std::chrono::steady_clock::now() + 20s;
    // Polls under the view mutex for a power block, a SQL result when one is expected, and a
    // finished block, for up to 20 s. The lock is held only briefly, so the view callbacks are not
    // blocked.
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> l(run.view.m);
        if (!run.view.powerBlocks.empty() && (!c.shown || !run.view.sql.empty()) && run.view.blocks.load() > 0) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    run.thread->Terminate();
    ASSERT_TRUE(run.WaitEnd());
    std::lock_guard<std::mutex> l(run.view.m);
    ASSERT_FALSE(run.view.powerBlocks.empty());
    EXPECT_EQ(run.view.powerBlocks[0], std::make_pair(0, 32768));
    EXPECT_TRUE(run.view.hybridLamps & 1);
    // The item is read after WaitEnd, so the ended thread no longer writes its averages.
    const TGybridItem& sqlItem = run.thread->GybridItems()[0];
    if (c.shown) {
      ASSERT_FALSE(run.view.sql.empty());
      EXPECT_EQ(run.view.sql[0][4], 1000.0);  // the loudest whole-octave band
      EXPECT_TRUE(std::isfinite(run.view.sql[0][2]));
      EXPECT_GT(sqlItem.sqlLongAvgCounter, 0);
    } else {
      // No band in the range: nothing shown, nothing averaged.
      EXPECT_TRUE(run.view.sql.empty());
      EXPECT_EQ(sqlItem.sqlLongAvgCounter, 0);
      EXPECT_EQ(sqlItem.sqlLongAvgVal, 0.0f);
    }
  }
}

}  // namespace
