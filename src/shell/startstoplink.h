#pragma once
// Joins the main window's measuring pages to the start/stop control: each
// page's Start, Stop and Reset buttons drive one TStartStop, the page's
// option boxes answer its questions, its channel scoreboards show the
// values the mode rules report, and the window's hooks (measuring flag,
// stop on a device change or shutdown, key R) are served by it.

#include "shell/startstop.h"

#include <array>

class TfmMain;
class TMeasurePage;
class TTablo;
class TMeasureRules;

// A measuring page as the start/stop control sees it, and the view the
// measurement thread shows its blocks through.
class TMeasurePageLink : public TMeasuringPage, public TMeasureView {
 public:
  TMeasurePageLink(TMeasurePage* page, TMeasureEngine& engine);
  ~TMeasurePageLink() override;

  TMeasurePage* page() const { return page_; }
  // Ends the running measurement (given by the control).
  std::function<void()> terminateRun;
  // The channel's scoreboard (made in the channel panel when missing).
  TTablo* tablo(int c);

  // ---- TMeasuringPage ----
  TPageState& PageState() override;
  bool IsLeaguePage() const override;
  int ChannelIndex() const override;
  int ShownChannels() const override;
  QString OptionText(TPageOption o) const override;
  bool OptionShown(TPageOption o) const override;
  bool OptionChecked(TPageOption o) const override;
  int OptionIndex(TPageOption o) const override;
  QStringList OptionItems(TPageOption o) const override;
  void SetOptionText(TPageOption o, const QString& text) override;
  void SetMeasuringControls(bool measuring) override;
  void ShowChannelStop(int c) override;
  void PaintLevelRed(int c) override;
  void RefreshChannel(int c) override;
  void SetChannelTimer(int c, unsigned seconds) override;
  void PrepareModeStart() override;
  void ClearToneBoxes() override;
  // The tone boxes show each channel's closed tones.
  void ShowToneBoxes();
  void FinishRun() override;
  void ClearCollectedLevels() override;
  void SetResetEnabled(bool enabled) override;
  TMeasureView* MeasureView() override { return this; }
  QString WindUnit() const override;

  // ---- TMeasureView (the user-interface thread) ----
  void ShowCountDown(int remaining) override;
  void ShowMeasureTime(unsigned value, unsigned shown) override;
  void PrepareRTAPoints() override;
  void ShowMode() override;
  // The channels' plots: waveform or level history, data and power lamps.
  void ShowWaves(const TWaveBlock& block) override;
  void ShowLamps(int lampFlags, int hybridLampFlags) override;
  // The power strip of the "PWR" pairing (shell/power/hybridlink.h).
  void CalcGybridPWR(int panel, const float* buf, int n, bool valid) override;

 private:
  QWidget* optionWidget(TPageOption o) const;
  void fillRuleSettings();

  TMeasurePage* page_;
  TMeasureEngine& engine_;
  std::unique_ptr<TMeasureRules> rules_;
  std::array<bool, 4> windLoaded_{};  // InitChannel read the channel's wind coefficients
};

// Creates the window's start/stop control, links every measuring page the
// window builds, and serves the window's measuring hooks.
TStartStop* InstallStartStop(TfmMain* window);
