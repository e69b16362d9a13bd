#pragma once
// Start, Stop, the end of a measurement and Reset on a measuring page: the
// main window's side of one measurement. The decisions live in the
// widget-free session (engine/session.h); this control gathers the page's
// box texts, talks to the devices, runs the measurement thread, shows the
// messages and hands the page what to draw.
//
// The page takes part through TMeasuringPage, which the measuring page
// widget implements: its state, the texts of its option boxes, and a few
// drawing calls. Everything runs on the user-interface thread; the thread's
// end is seen by a 50 ms timer that never waits.

#include "core/types.h"
#include "engine/engine.h"
#include "engine/measurethread.h"
#include "engine/session.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TRecDev;
class TSampleSource;

// The option boxes of a page's strip the start control reads.
enum class TPageOption {
  MeasurePeriod,     // "none", "10", "30", ... (free text)
  ChannelBox,        // the channel-count box (its index is ChannelIndex)
  FreqBound,         // pFreqBound's box
  Rounding,          // pRoundingTo's box (its index)
  PowerLimitMax,     // pPowerLimit's boxes
  PowerLimitMin,
  AvgAmpMin,         // pAVGAvailAmplitudes
  AvgAmpMax,
  AvgPeriod,         // pAVGperiod
  SubsonicBound,     // the bound box of a Subsonic Suicide page
  Magnum,            // pMagnum's box ("Magnum" or the classic type)
  RtaFreqMin,        // minimum and maximum frequency boxes (RTA, SQL)
  RtaFreqMax,
  HybridBox,         // the hybrid box
  HybridFreqMin,     // the SQL hybrid's boxes
  HybridFreqMax,
  HybridAmpMin,
  HybridAmpMax,
  TopOctaves,
  PeakCounter,       // the tone-counter check box and frame
  PeakCounterCount,  // its required count
};

class TMeasuringPage {
 public:
  virtual ~TMeasuringPage() = default;
  virtual TPageState& PageState() = 0;
  virtual bool IsLeaguePage() const { return false; }
  // The channel-count box's index (-1 without a selection) and the number of
  // channels shown.
  virtual int ChannelIndex() const = 0;
  virtual int ShownChannels() const = 0;
  // A box's text (its current item or typed text), whether it shows, and
  // whether a check box is checked.
  virtual QString OptionText(TPageOption o) const = 0;
  virtual bool OptionShown(TPageOption o) const = 0;
  virtual bool OptionChecked(TPageOption o) const { return false; }
  virtual int OptionIndex(TPageOption o) const { return -1; }
  virtual QStringList OptionItems(TPageOption o) const { return {}; }
  virtual void SetOptionText(TPageOption o, const QString& text) {}

  // Measuring: Start hidden and Stop shown, the options strip disabled
  // except the reset panel (and the RTA display panel), the wave plots'
  // mouse locked; and back.
  virtual void SetMeasuringControls(bool measuring) = 0;
  // The channel's time field shows "STOP!" in red (and its windowed
  // scoreboard when "Windowed" is checked).
  virtual void ShowChannelStop(int c) = 0;
  virtual void PaintLevelRed(int c) {}
  // Shows the channel's state again (levels, timer, backgrounds black).
  virtual void RefreshChannel(int c) = 0;
  virtual void SetChannelTimer(int c, unsigned seconds) {}
  virtual void HideDataLamps() {}
  // Mode-specific preparation at Start (averaging, peak counters, the
  // spectrum ranges of the channels) and the tone counter's last run.
  virtual void PrepareModeStart() {}
  // A reset removes the labels of the tone boxes.
  virtual void ClearToneBoxes() {}
  virtual int FinalGoodPeaks(int c) { return 0; }
  // The end of a run that measured, before its end states are set (the
  // mode rules close their tone counters here).
  virtual void FinishRun() {}
  // Emptied at the end of a Subsonic Suicide run.
  virtual void ClearCollectedLevels() {}
  // The Reset button: disabled while a reset runs.
  virtual void SetResetEnabled(bool enabled) {}
  // The page's view for the thread (its show procedures); may be null.
  virtual TMeasureView* MeasureView() { return nullptr; }
  // The unit of a WIND page's level (" m/s" suffix).
  virtual QString WindUnit() const { return {}; }
};

class TStartStop : public QObject {
  Q_OBJECT
 public:
  // `window` owns the message boxes.
  explicit TStartStop(QWidget* window, QObject* parent = nullptr);
  ~TStartStop() override;

  void btnStartClick(TMeasuringPage* page);
  void btnStopClick();
  // Ctrl+F4 while measuring: StopReason 3, the thread ends.
  void StopForClose();
  void ResetChannels(TMeasuringPage* page);
  // Stops a run and finalises it before returning (device change, shutdown):
  // `reason` < 0 stops as the Stop button does, else it is the StopReason.
  // `why` is shown as the device's error when the thread has none.
  void StopNow(int reason = -1, const QString& why = QString());
  // The page went away: a run on it is stopped first.
  void PageClosing(TMeasuringPage* page);
  bool Measuring() const { return measuring_; }
  TMeasuringPage* MeasuringPage() const { return page_; }
  TMeasureEngine& Engine() { return engine_; }
  TMeasureThread* Thread() const { return thread_.get(); }
  int FPowerLimitMax = -1;
  int FPowerLimitMin = -1;

  // ---- connections to other parts (each may stay empty) ----
  std::function<bool()> eventActive;                         // the event window runs
  std::function<void(TMeasuringPage*, int channel)> createMeasure;  // CreateMeasurePerChannel
  std::function<void()> eventStopNotice;                     // tell the event window
  std::function<void(bool enabled)> enableOtherWindows;      // the windows the event window lists
  std::function<void()> openConfiguration;                   // OK on CSTR_INCOMPATIBLE_DEVICE
  std::function<bool()> countDownChecked;                    // the configuration page's "Count Down"

  // ---- device seams: the station's own by default; tests put theirs ----
  std::function<bool()> deviceChangePending;
  std::function<TDevMode()> devMode;
  std::function<TRecDev*()> recDev;
  std::function<bool()> checkCaptureAccess;
  std::function<bool(const TRecDev*, TDevMode)> setMixerLevel;
  std::function<std::unique_ptr<TSampleSource>(TDevMode, TRecDev*)> makeSource;
  std::function<TTamselSensorCounts()> tamselCounts;
  // The open Tamsel unit's sensor mask for a mode; false when no unit is open.
  std::function<bool(TPageMode, int* mask)> tamselMask;
  std::function<void(TPageState&, TMeasureEngine&, int channels)> loadCalibration;
  std::function<TSyncInvoker*()> invoker;
  int silenceLimitMs = 0;  // the thread's silence watch (0: its default)

 Q_SIGNALS:
  void measuringChanged(bool measuring);
  void finalized(int stopReason);

 private:
  void TimerMesureTimer();
  void FinalizeMeasure(bool threadRan);
  void StartSteps(TMeasuringPage* page, TDevMode m);
  void showMessage(const TSessionMessage& m);
  void installDefaults();

  QPointer<QWidget> window_;
  QTimer* timer_ = nullptr;
  TMeasureEngine engine_;
  std::unique_ptr<TMeasureThread> thread_;
  std::unique_ptr<TSampleSource> source_;
  std::unique_ptr<TSyncInvoker> ownInvoker_;
  TMeasuringPage* page_ = nullptr;
  TDevMode devMode_ = dmNONE;
  bool measuring_ = false;
  bool finalizing_ = false;
  bool resetting_ = false;
  bool daqStarted_ = false;
  QString stopDetail_;
};
