// Start and Stop on a measuring page through the start control: what the
// user sees (messages with their titles, "STOP!") and the state each way of
// ending leaves, with a generated signal as the meter.

#include "shell/startstop.h"

#include "core/ui/msgbox.h"
#include "core/version.h"
#include "devices/calibration.h"
#include "devices/recdev.h"
#include "engine/synthsource.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// A page as the start control sees it: state plus the texts of its boxes.
class FakePage : public TMeasuringPage {
 public:
  // Mode and ActiveMode start equal. channelIndex is channels - 1, so ShownChannels gives back the
  // count: FakePage(pmSPL, 2) has channelIndex 1 and shows 2 channels.
  explicit FakePage(TPageMode mode, int channels = 1) {
    state.Mode = state.ActiveMode = mode;
    state.AvailChannels = channels;
    channelIndex = channels - 1;
  }
  TPageState& PageState() override { return state; }
  int ChannelIndex() const override { return channelIndex; }
  int ShownChannels() const override { return channelIndex + 1; }
  // An absent option yields an empty text, and an option counts as shown only when its key is in
  // texts. Setting a key to "" therefore shows the option with empty text.
  QString OptionText(TPageOption o) const override { return texts.value(int(o)); }
  bool OptionShown(TPageOption o) const override { return texts.contains(int(o)); }
  // One flag answers for every option.
  bool OptionChecked(TPageOption o) const override { return checked; }
  // Each call is recorded in order, so a start followed by a stop leaves {true, false}.
  void SetMeasuringControls(bool on) override { controls.push_back(on); }
  void ShowChannelStop(int c) override { stops.push_back(c); }
  void PaintLevelRed(int c) override { red.push_back(c); }
  void RefreshChannel(int) override {}
  // The same count is returned for every channel.
  int FinalGoodPeaks(int) override { return goodPeaks; }
  TMeasureView* MeasureView() override { return view; }

  TPageState state;
  int channelIndex = 0;
  QHash<int, QString> texts;
  bool checked = false;
  int goodPeaks = 0;
  TMeasureView* view = nullptr;
  std::vector<bool> controls;
  std::vector<int> stops, red;
};

// The plain show step: the analysis of every channel.
class BasicView : public TMeasureView {
 public:
  // The view keeps a reference, so the engine must outlive it.
  explicit BasicView(TMeasureEngine& e) : engine(e) {}
  void ShowMode() override { ShowModeBasic(engine); }
  TMeasureEngine& engine;
};

struct Box {
  MsgKind kind;
  QString title, text;
};

// A start control whose hooks all read this Station's fields. A test changes a field or a hook
// before btnStartClick to steer one branch. The lambdas capture this, so the Station must stay
// where it was built.
struct Station {
  TStartStop control{nullptr};
  TRecDev rec;
  TDevMode model = dmORMA_U1;
  bool mixerOk = true;
  QString openError;
  std::vector<Box> boxes;
  std::vector<int> stored;  // channels handed to the event window
  std::vector<int> ends;    // stop reasons of the finalised runs

  Station() {
    rec.fullName = "Orma U1";
    // Both channels get a reference value under dmORMA_U1, the default model. A different model or
    // a null device record changes which message appears.
    rec.referenceValue[0][dmORMA_U1] = 100;
    rec.referenceValue[1][dmORMA_U1] = 100;
    control.deviceChangePending = [] { return false; };
    control.devMode = [this] { return model; };
    control.recDev = [this] { return &rec; };
    control.checkCaptureAccess = [] { return true; };
    control.setMixerLevel = [this](const TRecDev*, TDevMode) { return mixerOk; };
    // Each start builds a fresh two-channel synthetic source with identical channels. When
    // openError is set, FailOpen is called with it, so the run ends with a device failure that
    // carries this text.
    control.makeSource = [this](TDevMode, TRecDev*) -> std::unique_ptr<TSampleSource> {
      TSynthChannel ch;
      ch.tones.push_back({50, 3000, 0});
      auto s = std::make_unique<TSyntheticSource>(TInputKind::SoundCard, 512, std::vector<TSynthChannel>{ch, ch});
      if (!openError.isEmpty()) s->FailOpen(openError);
      return s;
    };
    control.tamselCounts = [] { return TTamselSensorCounts{}; };
    control.tamselMask = [](TPageMode, int*) { return false; };
    // Sets the global acquisition rate and block size to 512 and fills each channel's bin
    // frequencies. Both frequency maxima are capped at 120.
    control.loadCalibration = [](TPageState& page, TMeasureEngine&, int channels) {
      devices::AcqSampleRate = 512;
      devices::AcqBlockSize = 512;
      for (int c = 0; c < channels; ++c) {
        FillBinFrequencies(page.channel(c).accumFFTPairs, 512, 512);
        page.channel(c).mFreqMax = page.channel(c).vFreqMax = 120;
      }
    };
    // With the event window reported active, finalisation hands each channel to createMeasure, and
    // stored records which channels arrived.
    control.eventActive = [] { return true; };
    control.createMeasure = [this](TMeasuringPage*, int c) { stored.push_back(c); };
    // Each finalisation appends its stop reason, so tests wait for ends to become non-empty.
    QObject::connect(&control, &TStartStop::finalized, [this](int r) { ends.push_back(r); });
    // Boxes are recorded, not shown. Confirmations are answered Cancel and everything else Ok, so
    // the device-type question is declined.
    SetMessageInterceptor([this](MsgKind k, const QString& title, const QString& text) {
      boxes.push_back({k, title, text});
      return k == MsgKind::Confirmation ? mrCancel : mrOk;
    });
  }
  // The interceptor lambda captures this, so it is cleared before boxes goes away.
  ~Station() { SetMessageInterceptor(nullptr); }

  // Lets the event loop run until `done` or the guard expires.
  bool Until(const std::function<bool()>& done, int ms = 8000) {
    // Events are processed in 20 ms slices. done() is checked once more after the loop, so a
    // condition met right at the deadline still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  bool Measures(int blocks = 2) {
    // Thread() is null until a run starts. This waits until the thread has processed at least the
    // given number of blocks.
    return Until([&] { return control.Thread() && control.Thread()->BlocksDone() >= blocks; });
  }
  void StopAndWait() {
    control.btnStopClick();
    // After finalisation the loop runs 100 ms more with a condition that never holds, so that
    // boxes posted after the finalized signal still arrive.
    ASSERT_TRUE(Until([&] { return !ends.empty(); }));
    Until([] { return false; }, 100);  // the posted messages
  }
};

// Without a period, a manual stop gives reason 0, rfNormal and no box. With period 30, a stop
// before the limit gives reason 2, rfBreaking and one warning. In both cases both channels are
// stored and the controls go on, then off.
TEST(StartStop, StopWithoutAndWithALimit) {
  struct Case {
    const char* period;
    int reason;
    TResultFinal final;
    bool message;
  } cases[] = {{"none", 0, rfNormal, false}, {"30", 2, rfBreaking, true}};
  for (const Case& c : cases) {
    Station s;
    FakePage page(pmSPL, 2);
    page.texts[int(TPageOption::MeasurePeriod)] = c.period;
    s.control.btnStartClick(&page);
    ASSERT_TRUE(s.control.Measuring()) << c.period;
    ASSERT_TRUE(s.Measures()) << c.period;
    s.StopAndWait();
    EXPECT_EQ(s.ends, std::vector<int>{c.reason}) << c.period;
    EXPECT_EQ(s.control.Engine().StopReason.load(), c.reason);
    EXPECT_FALSE(s.control.Measuring());
    EXPECT_EQ(page.controls, (std::vector<bool>{true, false}));
    EXPECT_EQ(page.stops, (std::vector<int>{0, 1}));
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(page.state.channel(ch).ResultFinal, c.final) << c.period;
    EXPECT_EQ(s.stored, (std::vector<int>{0, 1}));  // results are still recorded
    if (c.message) {
      ASSERT_EQ(s.boxes.size(), 1u);
      EXPECT_EQ(s.boxes[0].text, "Premature stop of measurement!");
      EXPECT_EQ(s.boxes[0].title, "QUELMAR");
      EXPECT_EQ(s.boxes[0].kind, MsgKind::Warning);
    } else {
      EXPECT_TRUE(s.boxes.empty());
    }
  }
}

// "abc" does not parse as a number, so the engine runs with kNoMeasureLimit and a manual stop
// shows nothing.
TEST(StartStop, ATypedPeriodThatIsNoNumberRunsWithoutLimit) {
  Station s;
  FakePage page(pmSPL);
  page.texts[int(TPageOption::MeasurePeriod)] = "abc";
  s.control.btnStartClick(&page);
  ASSERT_TRUE(s.Measures());
  EXPECT_EQ(s.control.Engine().MeasureLimit.load(), kNoMeasureLimit);
  s.StopAndWait();
  EXPECT_TRUE(s.boxes.empty());
}

// A period of 1 ends the run without a stop click, with reason 0 and rfNormal. ResultPower comes
// out above zero through the page's BasicView.
TEST(StartStop, ShortLimitEndsByItselfAsANormalResult) {
  Station s;
  FakePage page(pmSPL);
  BasicView view(s.control.Engine());
  page.view = &view;
  page.texts[int(TPageOption::MeasurePeriod)] = "1";
  s.control.btnStartClick(&page);
  ASSERT_TRUE(s.Until([&] { return !s.ends.empty(); }));
  EXPECT_EQ(s.ends[0], 0);
  EXPECT_TRUE(s.control.Engine().LimitReached());
  EXPECT_EQ(page.state.channel(0).ResultFinal, rfNormal);
  EXPECT_GT(page.state.channel(0).ResultPower, 0);
}

// Each case stops the start before a thread exists: one box, StopReason 0 and nothing stored. The
// result on both channels is rfBreaking for the type mismatch and mixer cases, and rfNormal for
// the Tamsel and reference cases.
TEST(StartStop, FailuresBeforeTheRunShowTheirMessageAndLeaveNoReason) {
  struct Case {
    const char* name;
    std::function<void(Station&, FakePage&)> setUp;
    MsgKind kind;
    QString title;
    QString text;
    TResultFinal final;
  } cases[] = {
      {"misfit", [](Station& s, FakePage&) { s.model = dmORMA_U2; }, MsgKind::Confirmation, "QUELMAR",
       "Device type mismatch with desire mode, press OK to change device type", rfBreaking},
      {"mixer", [](Station& s, FakePage&) { s.mixerOk = false; }, MsgKind::Error, TitleWithVersion(),
       "Set device mixer level failed!", rfBreaking},
      {"tamsel", [](Station& s, FakePage&) {
         s.model = dmTAMSEL;
         s.control.tamselCounts = [] { return TTamselSensorCounts{2, 0, 0}; };
       }, MsgKind::Warning, TitleWithVersion(), QString::fromUtf8("Выбрано устройство Tamsel, но не задан STSD"), rfNormal},
      {"reference", [](Station& s, FakePage&) { s.control.recDev = [] { return nullptr; }; }, MsgKind::Warning,
       TitleWithVersion(), "No reference value for channel 1: no device record for dmORMA_U1", rfNormal},
  };
  for (const Case& c : cases) {
    Station s;
    FakePage page(pmRealSPL, 2);
    page.texts[int(TPageOption::MeasurePeriod)] = "30";
    c.setUp(s, page);
    s.control.btnStartClick(&page);
    // Gives posted boxes 100 ms to arrive.
    s.Until([] { return false; }, 100);
    EXPECT_FALSE(s.control.Measuring()) << c.name;
    EXPECT_FALSE(s.control.Thread()) << c.name;
    ASSERT_EQ(s.boxes.size(), 1u) << c.name;
    EXPECT_EQ(s.boxes[0].kind, c.kind) << c.name;
    EXPECT_EQ(s.boxes[0].title, c.title) << c.name;
    EXPECT_EQ(s.boxes[0].text, c.text) << c.name;
    EXPECT_EQ(s.control.Engine().StopReason.load(), 0) << c.name;
    EXPECT_TRUE(s.stored.empty()) << c.name;
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(page.state.channel(ch).ResultFinal, c.final) << c.name;
    // Some failures happen before the controls are switched on. If they were switched on, the last
    // call must switch them off.
    if (!page.controls.empty()) {
      EXPECT_FALSE(page.controls.back()) << c.name;
    }
  }
}

// Case 0 reports a pending device change and case 1 denies capture access. Either way one box
// appears and the page gets no control or stop call.
TEST(StartStop, StaleDeviceListAndMicrophoneAccessStartNothing) {
  for (int which = 0; which < 2; ++which) {
    Station s;
    if (which == 0) s.control.deviceChangePending = [] { return true; };
    else s.control.checkCaptureAccess = [] { return false; };
    FakePage page(pmSPL);
    s.control.btnStartClick(&page);
    EXPECT_FALSE(s.control.Measuring());
    ASSERT_EQ(s.boxes.size(), 1u);
    EXPECT_EQ(s.boxes[0].title, "QUELMAR");
    EXPECT_TRUE(s.boxes[0].text.startsWith(which == 0 ? "Device count has changed." : "Error accessing audio device!"));
    EXPECT_TRUE(page.controls.empty());
    EXPECT_TRUE(page.stops.empty());
  }
}

// A failing source ends the run with srDeviceFailed and rfBreaking and stores nothing. The error
// box joins DeviceFailedText and the open error with a newline.
TEST(StartStop, ADeviceFailureIsShownAndNotStored) {
  Station s;
  s.openError = "DSW_InitInputDevice error: 80004005";
  FakePage page(pmSPL);
  page.texts[int(TPageOption::MeasurePeriod)] = "30";
  s.control.btnStartClick(&page);
  ASSERT_TRUE(s.Until([&] { return !s.ends.empty(); }));
  s.Until([] { return false; }, 100);
  EXPECT_EQ(s.ends[0], srDeviceFailed);
  EXPECT_EQ(page.state.channel(0).ResultFinal, rfBreaking);
  EXPECT_TRUE(s.stored.empty());
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_EQ(s.boxes[0].kind, MsgKind::Error);
  EXPECT_EQ(s.boxes[0].text, DeviceFailedText() + "\nDSW_InitInputDevice error: 80004005");
}

TEST(StartStop, ToneCounterShortOfItsCountPaintsTheLevelRed) {
  Station s;
  FakePage page(pmSPL);
  // The key exists with empty text, so the peak counter counts as shown.
  page.texts[int(TPageOption::PeakCounter)] = "";
  page.texts[int(TPageOption::PeakCounterCount)] = "3";
  page.checked = true;
  // Two good peaks against a required count of 3 paint channel 0 red and give rfOutOfClass.
  page.goodPeaks = 2;
  s.control.btnStartClick(&page);
  ASSERT_TRUE(s.Measures());
  s.StopAndWait();
  EXPECT_EQ(page.red, std::vector<int>{0});
  EXPECT_EQ(page.state.channel(0).ResultFinal, rfOutOfClass);
}

// ResetChannels during a run restores rfNormal without stopping. StopForClose then finalises with
// srClosing, leaving rfBreaking.
TEST(StartStop, ResetDuringARunAndCloseStop) {
  Station s;
  FakePage page(pmSPL);
  s.control.btnStartClick(&page);
  ASSERT_TRUE(s.Measures());
  page.state.channel(0).ResultFinal = rfBreaking;
  s.control.ResetChannels(&page);
  EXPECT_EQ(page.state.channel(0).ResultFinal, rfNormal);
  EXPECT_TRUE(s.control.Measuring());
  s.control.StopForClose();
  ASSERT_TRUE(s.Until([&] { return !s.ends.empty(); }));
  EXPECT_EQ(s.ends[0], srClosing);
  EXPECT_EQ(page.state.channel(0).ResultFinal, rfBreaking);
}

}  // namespace
