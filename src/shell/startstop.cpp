/*
 * Runs one page's measurement from Start to its final recording. btnStartClick checks the device
 * and the page; StartSteps then prepares calibration, references, the mixer, limits, hybrid items
 * and the device source, and starts a TMeasureThread last. The thread's end is picked up by a 50
 * ms timer, or by a blocking wait in StopNow, and FinalizeMeasure then releases the thread, source
 * and DAQ board, records the run and queues the messages. Device access goes through std::function
 * hooks filled by installDefaults. The measuring_, finalizing_ and resetting_ flags keep these
 * entry points from overlapping.
 */
#include "shell/startstop.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/ui/msgbox.h"
#include "core/version.h"
#include "devices/calibration.h"
#include "devices/capture.h"
#include "devices/capturegain.h"
#include "devices/leveloffsets.h"
#include "devices/catalogue.h"
#include "devices/mccdevices.h"
#include "devices/mixerlevel.h"
#include "devices/tamsel.h"
#include "devices/tamselunits.h"
#include "engine/channelresult.h"
#include "engine/devicesources.h"
#include "platform/audiomixer.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Only these four modes count as sound-card meters; they alone get the microphone-access check and
// the capture-volume step.
bool isSoundCardMeter(TDevMode m) { return m == dmORMA_U1 || m == dmORMA_U1_PRO || m == dmORMA_U2 || m == dmORMA_U3; }

QString catalogue(const char* key) { return CatalogueText(QString::fromLatin1(key)); }

// The hourglass while Start works; restored on every way out.
struct BusyCursor {
  // `on` records whether the override cursor was pushed, so clear pops it exactly once. set does
  // nothing in an application without a QApplication instance.
  bool on = false;
  void set() {
    if (!on && qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      on = true;
    }
  }
  void clear() {
    if (on) QApplication::restoreOverrideCursor();
    on = false;
  }
  // The destructor restores the cursor on every early return or throw from StartSteps.
  ~BusyCursor() { clear(); }
};

}  // namespace

TStartStop::TStartStop(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
  // The hooks are filled before the timer exists, so no callback ever runs on an empty default.
  installDefaults();
  // Always running: polls the thread's end without waiting on it.
  timer_ = new QTimer(this);
  // The timer runs for the whole life of the object; TimerMesureTimer returns at once when no
  // thread exists.
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &TStartStop::TimerMesureTimer);
  timer_->start();
}

TStartStop::~TStartStop() {
  if (thread_) {
    // The thread is stopped and joined before the source is dropped, because the thread holds a
    // raw pointer to the source.
    thread_->Terminate();
    thread_.reset();
  }
  source_.reset();
}

void TStartStop::installDefaults() {
  deviceChangePending = [] { return devices::DeviceChangePending(); };
  devMode = [] {
    const int m = devices::GetDevMode();
    // A device mode out of range reads as dmNONE.
    return (m >= 0 && m < kDevModeCount) ? TDevMode(m) : dmNONE;
  };
  recDev = [] { return devices::GetRecDev(); };
  checkCaptureAccess = [] { return devices::CheckCaptureAccess(); };
  setMixerLevel = [](const TRecDev* rec, TDevMode m) { return devices::SetMixerLevel(rec, int(m)); };
  makeSource = [](TDevMode m, TRecDev* rec) { return MakeDeviceSource(int(m), rec); };
  tamselCounts = [] {
    TTamselSensorCounts t;
    if (TTamsel* unit = devices::CurrentTamselUnit()) {
      t.spl = unit->SPLCount();
      t.rta = unit->RTACount();
      t.power = unit->ACDCCount();
    }
    return t;
  };
  // Returns false when no unit is present, and StartSteps then throws for a Tamsel device.
  tamselMask = [](TPageMode mode, int* mask) {
    TTamsel* unit = devices::CurrentTamselUnit();
    if (!unit) return false;
    *mask = int(unit->GetMaskForMode(mode));
    return true;
  };
  loadCalibration = [](TPageState& page, TMeasureEngine& engine, int channels) {
    LoadPageCalibration(page, engine, channels);
  };
  invoker = [this]() -> TSyncInvoker* {
    // Created on first request and owned by this object, so it lives as long as the hooks that use
    // it.
    if (!ownInvoker_) ownInvoker_ = std::make_unique<TQtMainThreadInvoker>();
    return ownInvoker_.get();
  };
}

void TStartStop::showMessage(const TSessionMessage& m) {
  // A catalogue key takes precedence over plain text, and the detail goes on a new line.
  QString text = m.key.isEmpty() ? m.text : CatalogueText(m.key);
  if (!m.detail.isEmpty()) text += QStringLiteral("\n") + m.detail;
  const QString title = m.plainTitle ? TitlePlain() : TitleWithVersion();
  ShowMessage(window_, m.error ? MsgKind::Error : MsgKind::Warning, text, title);
}

// ---------------------------------------------------------------------------
// Start

void TStartStop::btnStartClick(TMeasuringPage* page) {
  // Ignored while a run is on, or while a thread object still exists because finalisation has not
  // yet run.
  if (!page || measuring_ || thread_) return;
  TPageState& st = page->PageState();
  // 1. A device came or went since the last configuration.
  if (deviceChangePending && deviceChangePending()) {
    MsgWarning(window_, catalogue("CSTR_NEED_RECONFIG_DEVICES"), false);
    return;
  }
  // 2. The microphone may be used.
  const TDevMode m = devMode ? devMode() : dmNONE;
  // Access is checked only for sound-card meters, and only when the hook is set.
  if (isSoundCardMeter(m) && checkCaptureAccess && !checkCaptureAccess()) {
    MsgWarning(window_, catalogue("CSTR_MIC_ACCESS_DENIED"), false);
    return;
  }
  // page_ is set before the compatibility check because FinalizeMeasure works on page_ even on
  // this early path.
  page_ = page;
  devMode_ = m;
  // 3. The page suits the device.
  const TTamselSensorCounts counts = tamselCounts ? tamselCounts() : TTamselSensorCounts{};
  if (!CompatiblePageAndDevMode(st.ActiveMode, m, counts, page->ShownChannels(), st.HybridMode)) {
    // Finalised with threadRan false, so FinishRun is skipped, but the stop reason is still
    // recorded.
    engine_.StopReason = srIncompatible;
    FinalizeMeasure(false);
    if (ShowMessage(window_, MsgKind::Confirmation, catalogue("CSTR_INCOMPATIBLE_DEVICE"), TitlePlain()) == mrOk &&
        openConfiguration)
      openConfiguration();
    return;
  }
  try {
    // StartSteps may throw from the reference, DAQ or Tamsel steps; the catch below undoes it.
    StartSteps(page, m);
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("btnStartClick except: ") + QString::fromUtf8(e.what()));
    // Nothing runs yet (the thread starts last): only the controls come back.
    FinalizeMeasure(false);
    // The message box opens only after FinalizeMeasure has restored the controls.
    ShowMessage(window_, MsgKind::Warning, QString::fromUtf8(e.what()), TitleWithVersion());
  }
}

void TStartStop::StartSteps(TMeasuringPage* page, TDevMode m) {
  TPageState& st = page->PageState();
  // busy.set is called later; the destructor still clears it if a later step throws.
  BusyCursor busy;
  // 4.
  TRecDev* d = recDev ? recDev() : nullptr;
  // measuring_ is raised before anything can throw, so FinalizeMeasure(false) in the caller
  // re-enables the other windows.
  measuring_ = true;
  Q_EMIT measuringChanged(true);
  if (enableOtherWindows) enableOtherWindows(false);
  // 5.
  page->SetMeasuringControls(true);
  // 6.
  busy.set();
  engine_.page = &st;
  // Clamped to 1..4 because the per-channel arrays hold four entries.
  const int shown = std::clamp(page->ShownChannels(), 1, 4);
  if (loadCalibration) loadCalibration(st, engine_, shown);
  // 7. Reference values: one that cannot be looked up stops Start rather
  // than measuring against 0.
  const int lastRow = std::max(0, page->ChannelIndex());
  // References cover rows 0 to ChannelIndex, and at most four rows. A negative index still gives
  // row 0; ChannelIndex 5 gives rows 0..3. One failure throws, so no row is measured against 0.
  for (int c = 0; c <= std::min(lastRow, 3); ++c) {
    double v = 0;
    QString why;
    if (!StartReferenceValue(d, m, c, st.ActiveMode, &v, &why))
      throw EVarnabyError(QStringLiteral("No reference value for channel %1: %2").arg(c + 1).arg(why));
    st.channel(c).vReferenceValue = v;
    LogFormat("ReferenceValue on start = %f, DevMode=%d", {v, int(m)});
    LogLine(QStringLiteral("QUELMAR"), Format("Channel%d.vReferenceValue=%.2f", {c, v}));
  }
  // 9. The capture volume of a sound-card meter.
  engine_.StopReason = srNormal;
  // mixerId -1 means no capture volume is watched during the run.
  int mixerId = -1, mixerVolume = 0;
  if (isSoundCardMeter(m) && d) {
    // On failure the run ends here, with srMixerFailed and no thread created.
    if (setMixerLevel && !setMixerLevel(d, m)) {
      ShowMessage(window_, MsgKind::Error, catalogue("CSTR_SETMIXERLEVEL_FAILED"),
                  TitleWithVersion());
      engine_.StopReason = srMixerFailed;
      FinalizeMeasure(false);
      return;
    }
    // The watch compares against the volume the policy set, not a read-back
    // that might already carry someone else's change.
    const devices::TCaptureGain policy = devices::CaptureGainPolicy();
    const int wanted = int(devices::CaptureVolumeFor(d, int(m), policy));
    mixerId = devices::MixerOfRecord(*d);
    if (mixerId >= 0) {
      platform::TAudioMixer& mixer = platform::AudioMixer();
      mixer.SetMixerID(mixerId);
      mixerVolume = wanted;
      // A negative master volume read back turns the watch off.
      if (mixer.Master().Volume() < 0) mixerId = -1;
    }
    LogLine(QStringLiteral("QUELMAR"), Format("Start: CaptureGain=%s, capture volume set=%d%%, watched=%s",
                                              {devices::CaptureGainName(policy), wanted,
                                               QString::fromLatin1(mixerId >= 0 ? "yes" : "no")}));
  } else {
    LogLine(QStringLiteral("QUELMAR"), Format("Start: CaptureGain=%s (the device has no capture volume)",
                                              {devices::CaptureGainName(devices::CaptureGainPolicy())}));
  }
  // 10.
  busy.clear();
  // Read while the page still shows the user's text, before ResetChannels runs.
  const int limit = MeasureLimitFromText(page->OptionText(TPageOption::MeasurePeriod));
  // 12.
  if (page->OptionShown(TPageOption::FreqBound)) {
    // Text that is not a whole number keeps channel 0's current bound, and every shown channel
    // takes the same value.
    const int bound = WholeNumberOr(page->OptionText(TPageOption::FreqBound), st.channel(0).cpFreqBound);
    for (int c = 0; c < shown; ++c) st.channel(c).cpFreqBound = bound;
  }
  // 13.
  ResetChannels(page);
  // 14. Every channel starts clean, whatever mode the page measures.
  ClearStartFlags(engine_);
  page->PrepareModeStart();
  for (int c = 0; c < shown; ++c) {
    // In all-around SPL, channel 0 is left out of the state application.
    if (st.ActiveMode == pmAllAroundSPL && c == 0) continue;
    ApplyChannelState(engine_, st, st.channel(c), QStringLiteral("START"));
  }
  // 15.
  LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Common Start starting..."));
  st.rSummAvg = {};
  // 16.
  const int channels = StartChannelCount(page->ChannelIndex(), st.AvailChannels, st.HybridMode, st.HybridChannels);
  // The engine and the thread get the same channel count.
  engine_.ChannelCount = channels;
  if (m == dmTERM_LAB && d) {
    if (TMCCDevices* board = MCCDevices()) {
      // daqStarted_ is raised only after a successful start, so FinalizeMeasure stops the board
      // even if a later step throws.
      if (!board->StartMeasure(devices::AcqSampleRate, channels, d->portNum))
        throw EVarnabyError(board->LastError().isEmpty() ? QStringLiteral("DAQ board did not start") : board->LastError());
      daqStarted_ = true;
    }
  }
  // 17.
  if (st.ActiveMode == pmRTA) CheckWeightingKoef(st.WeightingKoef, devices::AcqBlockSize, devices::AcqSampleRate);
  // 18.
  st.countDownDisplay = CountDownDisplay(countDownChecked && countDownChecked(), limit);
  // 19.
  if (page->OptionShown(TPageOption::PowerLimitMax)) {
    // Without a power limit box, both limits are -1.
    FPowerLimitMax = PowerLimitFromText(page->OptionText(TPageOption::PowerLimitMax));
    FPowerLimitMin = PowerLimitFromText(page->OptionText(TPageOption::PowerLimitMin));
  } else {
    FPowerLimitMax = FPowerLimitMin = -1;
  }
  // 22.
  engine_.MagnumEnabled = page->OptionShown(TPageOption::Magnum) &&
                          page->OptionText(TPageOption::Magnum) == QLatin1String("Magnum");
  // 23 (first half): what the thread reads, copied now; it never reads a box
  // or the value store itself.
  if (m == dmTAMSEL) {
    int mask = 0;
    // A Tamsel device without a mask for this mode stops Start with an error.
    if (!tamselMask || !tamselMask(st.ActiveMode, &mask))
      throw EVarnabyError(QString::fromUtf8("Выбрано устройство Tamsel, но не задан STSD"));
    if (d) d->tamselSensor = mask;
  }
  engine_.SampleRate = devices::AcqSampleRate;
  engine_.BlockSize = devices::AcqBlockSize;
  // A missing hook leaves no source; the thread still gets the null pointer.
  source_ = makeSource ? makeSource(m, d) : nullptr;

  // 20. The thread, then everything it needs (its constructor clears the
  // limit, so the limit comes after it).
  thread_ = std::make_unique<TMeasureThread>(engine_, st.ActiveMode);
  engine_.MeasureLimit = limit;
  thread_->mtCountDown = CountDownOf(st.Mode);
  // 21. Hybrid items, measured with the page's own device.
  THybridSqlBoxes sql;
  sql.freqMin = page->OptionText(TPageOption::HybridFreqMin);
  sql.freqMax = page->OptionText(TPageOption::HybridFreqMax);
  sql.ampMin = page->OptionText(TPageOption::HybridAmpMin);
  sql.ampMax = page->OptionText(TPageOption::HybridAmpMax);
  sql.ampMinItems = page->OptionItems(TPageOption::HybridAmpMin);
  sql.ampMaxItems = page->OptionItems(TPageOption::HybridAmpMax);
  sql.topOctavesIndex = std::max(0, page->OptionIndex(TPageOption::TopOctaves));
  // The plan may replace the hybrid boxes' values; they are written back so the page shows what is
  // measured.
  const THybridPlan plan = PlanHybridItems(st.HybridMode, st.HybridChannels, sql);
  if (plan.freqReset) {
    page->SetOptionText(TPageOption::HybridFreqMin, QString::number(plan.fMin));
    page->SetOptionText(TPageOption::HybridFreqMax, QString::number(plan.fMax));
  }
  if (plan.ampReset) {
    page->SetOptionText(TPageOption::HybridAmpMin, QString::number(plan.ampMin));
    page->SetOptionText(TPageOption::HybridAmpMax, QString::number(plan.ampMax));
  }
  for (const THybridItemPlan& item : plan.items) {
    TChannelState& P = st.channel(item.panel);
    // The sensor that pairs with this panel: the panel's rank among the
    // unit's sensors of the paired kind (the first power sensor for panel 0).
    if (m == dmTAMSEL)
      if (const TTamsel* unit = devices::CurrentTamselUnit()) {
        if (item.mode == hmSPL_SQL || item.mode == hmSPL_RTA)
          P.RtaRealNumber = unit->GetRealSensorNum(item.panel + 1, 2);
        else if (item.mode == hmSPL_PWR || item.mode == hmRTA_PWR || item.mode == hmSQL_PWR)
          P.PwrRealNumber = unit->GetRealSensorNum(item.panel + 1, 3);
      }
    // Sensor numbers are 1-based. Row is floored at 0, so an unset number 0 and sensor 1 both read
    // row 0.
    const int sensor = item.mode == hmSPL_SQL || item.mode == hmSPL_RTA ? P.RtaRealNumber : P.PwrRealNumber;
    const int row = std::max(0, sensor - 1);
    // The reference is looked up as for a Tamsel device in the SQL games mode, whatever the page
    // mode. Without a device it is 0.
    const float ref = d ? float(devices::GetReferenceValue(d, dmTAMSEL, row, pmSQL_LGAMES) +
                                devices::StartLevelOffset(d, dmTAMSEL, row, pmSQL_LGAMES))
                        : 0.0f;
    thread_->AddHybridItem(P, item.panel, item.mode, d, item.octaveIndex, item.fMin, item.fMax, item.ampMin,
                           item.ampMax, ref);
  }
  // 23.
  thread_->mtDSGuid = d ? d->DSGuid : QString();
  thread_->mtDevMode0 = int(m);
  thread_->mtRecDev = d;
  thread_->mtNumChannels = channels;
  thread_->mtWindowing = 2;
  thread_->mtMixerId = mixerId;
  thread_->mtMixerVolume = mixerVolume;
  thread_->mtSilenceLimitMs = silenceLimitMs;
  // A raw pointer: source_ must outlive the thread, which is why the thread is always reset first.
  thread_->source = source_.get();
  thread_->view = page->MeasureView();
  thread_->invoker = invoker ? invoker() : nullptr;
  thread_->sqlCorrections = st.frmOctaveCorrectionsSQL;
  // WasMeasure is set only once every step has succeeded, just before the thread starts.
  st.WasMeasure = true;
  thread_->Start();
}

// ---------------------------------------------------------------------------
// Stop

void TStartStop::btnStopClick() {
  // Without a thread there is nothing to stop.
  if (!thread_) return;
  // Premature only while a limit is set and the thread has not reached it.
  engine_.RecordStopRequest();
  LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Common: bStopPressed:=True"));
  // Only asks the thread to stop; finalisation follows when the timer sees its end event.
  thread_->Terminate();
}

void TStartStop::StopForClose() {
  if (!thread_) return;
  // The closing reason is set before the stop so that finalisation records it.
  engine_.StopReason = srClosing;
  thread_->Terminate();
}

void TStartStop::StopNow(int reason, const QString& why) {
  if (!thread_) return;
  stopDetail_ = why;
  // A negative reason takes the path of the Stop button, including its premature-stop bookkeeping.
  if (reason < 0) {
    btnStopClick();
  } else {
    engine_.StopReason = reason;
    thread_->Terminate();
  }
  // Every wait of the thread ends within about 100 ms of the stop.
  // No event loop runs meanwhile: a show step the thread waits for is
  // given up once its stop flag is raised.
  for (int i = 0; i < 100 && !engine_.ThreadEndedEvent.WaitFor(50); ++i) {
  }
  // The wait takes at most 100 × 50 ms = 5 s. If the timer has not finalised meanwhile, the run is
  // finalised here as one that ran.
  if (thread_) FinalizeMeasure(true);
}

void TStartStop::PageClosing(TMeasuringPage* page) {
  // Only the page that is running stops the run; after the stop, page_ is cleared so nothing later
  // touches the closing page.
  if (page && page == page_) {
    StopNow(srClosing);
    page_ = nullptr;
  }
}

void TStartStop::TimerMesureTimer() {
  // Skipped during finalisation or with no thread; WaitFor(0) only polls.
  if (finalizing_ || !thread_) return;
  if (engine_.ThreadEndedEvent.WaitFor(0)) FinalizeMeasure(true);
}

// ---------------------------------------------------------------------------
// Finalising

void TStartStop::FinalizeMeasure(bool threadRan) {
  // Guards against re-entry, for example from the timer while a finalisation step is still in
  // progress.
  if (finalizing_) return;
  finalizing_ = true;
  // page_ is copied because it can be cleared while this runs.
  TMeasuringPage* page = page_;
  QString deviceError;
  try {
    // 1.
    if (thread_) {
      // The thread's own error wins; the StopNow text is used only when the thread reported none.
      deviceError = thread_->LastError();
      if (deviceError.isEmpty()) deviceError = stopDetail_;
      thread_.reset();  // joins; the device is already closed
    }
    // The source is dropped after the thread that points to it.
    source_.reset();
    const bool wasMeasuring = measuring_;
    measuring_ = false;
    // The other windows are re-enabled only if this run disabled them.
    if (wasMeasuring && enableOtherWindows) enableOtherWindows(true);
    if (daqStarted_) {
      try {
        // Errors from stopping the board are ignored, so the rest of the finalisation still runs.
        if (TMCCDevices* board = MCCDevices()) board->StopMeasure();
      } catch (...) {
      }
      daqStarted_ = false;
    }
    // Without a page, only the stop reason is reset; nothing is recorded.
    if (!page) {
      engine_.StopReason = srNormal;
      finalizing_ = false;
      return;
    }
    TPageState& st = page->PageState();
    engine_.page = &st;
    const int shown = std::clamp(page->ShownChannels(), 1, 4);
    // FinishRun is skipped when the run stopped before the thread existed.
    if (threadRan) page->FinishRun();
    // 2.
    for (int c = 0; c < shown; ++c) page->ShowChannelStop(c);
    // 3-8.
    TFinalizeInput in;
    in.shownChannels = shown;
    in.threadRan = threadRan;
    // The peak count applies only when the mode supports it and its box is shown and ticked;
    // otherwise goodPeaks stays zero.
    in.peakCounterChecked = PeakCounterShown(st.ActiveMode) && page->OptionShown(TPageOption::PeakCounter) &&
                            page->OptionChecked(TPageOption::PeakCounter);
    if (in.peakCounterChecked) {
      in.requiredPeaks = WholeNumberOr(page->OptionText(TPageOption::PeakCounterCount), 1);
      for (int c = 0; c < shown; ++c) in.goodPeaks[size_t(c)] = page->FinalGoodPeaks(c);
    }
    in.eventActive = eventActive && eventActive();
    in.deviceError = deviceError;
    // The free function decides the outcome: stop reason, red levels, the channels to record and
    // the messages.
    const TFinalizeOutcome out = ::FinalizeMeasure(engine_, st, in);
    // 4.
    page->SetMeasuringControls(false);
    for (int c = 0; c < shown; ++c) {
      page->RefreshChannel(c);
      if (out.redLevel[size_t(c)]) page->PaintLevelRed(c);
    }
    // 9.
    try {
      // Each channel in the outcome is recorded through the hook; an exception is logged and the
      // rest of the finalisation goes on.
      for (int c : out.measureChannels)
        if (createMeasure) createMeasure(page, c);
    } catch (const std::exception& e) {
      LogFormat("FinalizeMeasure except: %s", {QString::fromUtf8(e.what())});
    }
    if (out.eventStopNotice && eventStopNotice) eventStopNotice();
    // 10.
    page->HideDataLamps();
    if (st.ActiveMode == pmSubsonicSuicide) page->ClearCollectedLevels();
    Q_EMIT measuringChanged(false);
    Q_EMIT finalized(out.stopReason);
    // The messages (and the reset a volume change asks for) come after
    // everything is recorded, from the event loop: a message box runs its
    // own loop, and nothing of the finalisation may run inside it.
    if (!out.messages.empty() || out.resetChannels) {
      // Copied because `out` is gone by the time the deferred call runs.
      const std::vector<TSessionMessage> messages = out.messages;
      const bool reset = out.resetChannels;
      QTimer::singleShot(0, this, [this, messages, reset, page] {
        for (const TSessionMessage& m : messages) showMessage(m);
        // The reset runs only if the same page is still current and no new run has started
        // meanwhile.
        if (reset && page == page_ && !measuring_) ResetChannels(page);
      });
    }
  } catch (const std::exception& e) {
    LogFormat("FinalizeMeasure except: %s", {QString::fromUtf8(e.what())});
  }
  // Cleared so a later run does not report this run's stop text.
  stopDetail_.clear();
  finalizing_ = false;
}

// ---------------------------------------------------------------------------
// Reset

void TStartStop::ResetChannels(TMeasuringPage* page) {
  // Guards against re-entry; while the Reset button is disabled, a second request is ignored.
  if (!page || resetting_) return;
  resetting_ = true;
  page->SetResetEnabled(false);
  try {
    TPageState& st = page->PageState();
    // The thread's hybrid long averages, through its own locked operation.
    if (thread_ && measuring_) thread_->ResetGybrid();
    TResetInput in;
    in.shownChannels = page->ShownChannels();
    in.countDownChecked = countDownChecked && countDownChecked();
    in.measurePeriodText = page->OptionText(TPageOption::MeasurePeriod);
    in.windUnit = page->WindUnit();
    std::array<unsigned, 4> timers{};
    {
      // A reset may come while the thread analyses: the arrays it shares
      // with the show steps are changed under its lock.
      std::lock_guard<std::mutex> lock(engine_.MeasureLock);
      // During a run the thread works on engine_.page, so it is retargeted only when idle.
      if (!measuring_) engine_.page = &st;
      timers = ::ResetChannels(engine_, st, in);
      engine_.Reset();
    }
    page->ClearToneBoxes();
    // Clamped to the four timer slots that ::ResetChannels returns.
    for (int c = 0; c < std::clamp(in.shownChannels, 1, 4); ++c) {
      page->SetChannelTimer(c, timers[size_t(c)]);
      page->RefreshChannel(c);
    }
  } catch (const std::exception& e) {
    LogFormat("ResetChannels except: %s", {QString::fromUtf8(e.what())});
  }
  // The button is re-enabled even after an exception.
  page->SetResetEnabled(true);
  resetting_ = false;
}
