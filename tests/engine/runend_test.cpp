// How a run ends when its input misbehaves: a silent input never hangs the
// thread (the limit and Stop still work, a long silence is a device
// failure), an error is recorded as a device failure, the Tamsel sensor
// mask is read when the run opens its source, and view calls made while the
// thread holds its lock may call back into it.

#include "engine/devicesources.h"
#include "engine/measurethread.h"
#include "engine/session.h"
#include "engine/synthsource.h"

#include "support/testsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A live input that is open but never delivers a sample (a meter whose
// capture stalls, a DAQ board returning nothing).
class SilentSource : public TSampleSource {
 public:
  explicit SilentSource(TInputKind kind) : kind_(kind) {}
  TInputKind Kind() const override { return kind_; }
  void Open(const TSourceOpenParams&) override {}
  void Close() noexcept override {}

 private:
  TInputKind kind_;
};

class TimesView : public TMeasureView {
 public:
  void ShowMeasureTime(unsigned value, unsigned) override {
    std::lock_guard<std::mutex> l(m);
    times.push_back(value);
  }
  void BlockDone(int) override { ++blocks; }
  std::mutex m;
  std::vector<unsigned> times;
  std::atomic<int> blocks{0};
};

struct ThreadRun {
  TMeasureEngine engine;
  TPageState page;
  TimesView view;
  std::unique_ptr<TMeasureThread> thread;
  ThreadRun(TSampleSource* source, int limit, int silenceMs, int n = 512, int sr = 512, int channels = 1) {
    page.Mode = page.ActiveMode = pmSPL;
    for (int c = 0; c < channels; ++c) FillBinFrequencies(page.channel(c).accumFFTPairs, sr, n);
    engine.page = &page;
    engine.BlockSize = n;
    engine.SampleRate = sr;
    engine.ChannelCount = channels;
    engine.StopReason = 0;
    thread = std::make_unique<TMeasureThread>(engine, pmSPL);
    // The limit goes in after the thread object is made (its constructor
    // clears it), as the start control does.
    engine.MeasureLimit = limit;
    thread->mtNumChannels = channels;
    thread->mtSilenceLimitMs = silenceMs;
    thread->source = source;
    thread->view = &view;
  }
  bool WaitEnd(std::chrono::milliseconds guard) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < end) {
      if (engine.ThreadEndedEvent.WaitFor(20)) {
        thread->WaitFor();
        return true;
      }
    }
    return false;
  }
};

TEST(RunEnd, SilentInputStillEndsAtItsLimitWithTheClockRunning) {
  for (TInputKind kind : {TInputKind::SoundCard, TInputKind::Daq, TInputKind::Tamsel}) {
    SilentSource source(kind);
    ThreadRun run(&source, 2, 60000);
    const auto t0 = std::chrono::steady_clock::now();
    run.thread->Start();
    ASSERT_TRUE(run.WaitEnd(8s)) << int(kind);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 2000) << int(kind);
    EXPECT_TRUE(run.engine.LimitReached()) << int(kind);
    EXPECT_EQ(run.engine.StopReason.load(), 0) << int(kind);
    EXPECT_EQ(run.view.blocks.load(), 0) << int(kind);
    std::lock_guard<std::mutex> l(run.view.m);
    EXPECT_NE(std::find(run.view.times.begin(), run.view.times.end(), 1u), run.view.times.end()) << int(kind);
    EXPECT_EQ(run.view.times.back(), 2u) << int(kind);
  }
}

TEST(RunEnd, StopEndsAWaitForSamplesPromptly) {
  SilentSource source(TInputKind::SoundCard);
  ThreadRun run(&source, 30, 60000);
  run.thread->Start();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run.engine.RecordStopRequest(), srPremature);
  run.thread->Terminate();
  ASSERT_TRUE(run.WaitEnd(1s));
  EXPECT_EQ(run.engine.StopReason.load(), srPremature);
}

TEST(RunEnd, LongSilenceIsADeviceFailure) {
  testing_support::LogCapture log;
  for (TInputKind kind : {TInputKind::SoundCard, TInputKind::Tamsel}) {
    SilentSource source(kind);
    ThreadRun run(&source, kNoMeasureLimit, 400);
    run.thread->Start();
    ASSERT_TRUE(run.WaitEnd(5s)) << int(kind);
    EXPECT_EQ(run.engine.StopReason.load(), srDeviceFailed) << int(kind);
    EXPECT_TRUE(run.thread->LastError().startsWith("No samples from the device for ")) << int(kind);
    // Finalising it records no result.
    TFinalizeInput in;
    in.deviceError = run.thread->LastError();
    const TFinalizeOutcome o = FinalizeMeasure(run.engine, run.page, in);
    EXPECT_EQ(o.stopReason, srDeviceFailed);
    EXPECT_EQ(run.page.channel(0).ResultFinal, rfBreaking);
  }
  EXPECT_TRUE(log.contains("MeasureThread.Execute except: No samples from the device for "));
}

TEST(RunEnd, ASilentSensorOfALiveTamselUnitRunsToItsLimit) {
  // Sensor 2 sends; the page measures sensor 1, which sends nothing.
  TSynthChannel ch;
  ch.tones.push_back({50, 1000, 0});
  TSyntheticSource source(TInputKind::Tamsel, 512, {ch});
  source.SetSensors({{2, 1, 0, 256, nullptr}}, 0b001);
  ThreadRun run(&source, 2, 1500);
  run.thread->Start();
  ASSERT_TRUE(run.WaitEnd(8s));
  EXPECT_EQ(run.engine.StopReason.load(), 0);
  EXPECT_TRUE(run.engine.LimitReached());
  EXPECT_TRUE(run.thread->LastError().isEmpty());
}

TEST(RunEnd, AnOpenErrorIsADeviceFailureButAVolumeChangeKeepsItsReason) {
  TSynthChannel ch;
  ch.tones.push_back({50, 1000, 0});
  TSyntheticSource source(TInputKind::SoundCard, 512, {ch});
  source.FailOpen("DSW_InitInputDevice error: 80004005");
  ThreadRun run(&source, 30, 0);
  run.thread->Start();
  ASSERT_TRUE(run.WaitEnd(5s));
  EXPECT_EQ(run.engine.StopReason.load(), srDeviceFailed);

  TSyntheticSource changed(TInputKind::SoundCard, 512, {ch}, false);
  changed.SetMasterVolume(30);
  ThreadRun vol(&changed, kNoMeasureLimit, 0);
  vol.thread->mtMixerVolume = 50;
  vol.thread->Start();
  ASSERT_TRUE(vol.WaitEnd(5s));
  EXPECT_EQ(vol.engine.StopReason.load(), srMixerChanged);
}

TEST(RunEnd, TamselSensorMaskIsReadWhenTheRunOpens) {
  TRecDev rec;
  rec.tamselSensor = 0;
  TTamselSource source(nullptr, &rec);
  rec.tamselSensor = 0b101;  // Start sets it after the source was made
  EXPECT_EQ(source.SensorMask(), 0b101);
}

// A view that calls back into the thread from every call made on its
// behalf: the hybrid power block, the hybrid SQL values and the lamps.
class ReentrantView : public TMeasureView {
 public:
  TMeasureThread* thread = nullptr;
  std::atomic<int> power{0}, sql{0}, lamps{0};
  void CalcGybridPWR(int, const float*, int, bool) override {
    thread->ResetGybrid();
    ++power;
  }
  void ShowHybridSQL(int, bool, double, double, double) override {
    thread->ResetGybrid();
    ++sql;
  }
  void ShowLamps(int, int) override {
    thread->ResetGybrid();
    ++lamps;
  }
};

TEST(RunEnd, ViewCallsMayTakeTheMeasureLock) {
  TSynthChannel a, b, c;
  a.tones.push_back({60, 3000, 0});
  b.tones.push_back({1000, 3000, 0});
  c.tones.push_back({50, 2000, 0});
  TSyntheticSource source(TInputKind::Tamsel, 44100, {a, b, c}, false);
  source.SetSensors({{1, 1, 0, 256, nullptr}, {2, 2, 1, 8192, nullptr}, {3, 3, 2, 8192, nullptr}}, 0b001);
  ThreadRun run(&source, kNoMeasureLimit, 0);
  ReentrantView view;
  view.thread = run.thread.get();
  run.thread->view = &view;
  TChannelState& P = run.page.channel(0);
  P.RtaRealNumber = 2;
  P.PwrRealNumber = 3;
  FillBinFrequencies(P.accumFFTHybrid, 44100, 16384);
  run.thread->AddHybridItem(P, 0, hmSPL_SQL, nullptr, 0, 10, 22000, 0, 300, -30);
  run.thread->AddHybridItem(P, 0, hmSPL_PWR, nullptr, 0, 10, 22000, 0, 0, 0);
  run.thread->Start();
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end && (view.power < 2 || view.sql < 1 || view.lamps < 1)) {
    // A Reset button pressed meanwhile on another thread.
    run.thread->ResetGybrid();
    std::this_thread::sleep_for(5ms);
  }
  run.thread->Terminate();
  ASSERT_TRUE(run.WaitEnd(5s));  // a self-deadlock would never end
  EXPECT_GE(view.power.load(), 2);
  EXPECT_GE(view.sql.load(), 1);
  EXPECT_GE(view.lamps.load(), 1);
}

}  // namespace
