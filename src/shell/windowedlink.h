#pragma once
// Wiring of the windowed scoreboard into the station: the window is created
// once at start (hidden), every measuring page's "Windowed" boxes are applied
// to it, and a closing page takes its scoreboards back.

#include "shell/windowed.h"

#include <QObject>

class TfmMain;
class TMeasurePage;

// The windowed scoreboard's view of one measuring page (a child of the page,
// so it lives exactly as long as the page).
class TPageWindowedLink : public QObject, public WindowedPage {
  Q_OBJECT
 public:
  explicit TPageWindowedLink(TMeasurePage* page);

  TPageMode pageMode() const override;
  TPageMode activeMode() const override;
  QString measuringUnit() const override;
  int availChannels() const override;
  bool channelVisible(int n) const override;
  bool windowedChecked(int n) const override;
  void setWindowedChecked(int n, bool on) override;
  // The page copies channel 0's box to the others itself (each copy comes
  // back here as its own box change), so the window does not do it again.
  bool commonSettingsOn() const override { return false; }
  TTablo* tablo(int n) override;
  TTablo* tabloWindowed(int n) override;

 private:
  TMeasurePage* page_;
};

// Creates the window for `main` (hidden) and connects every measuring page
// the main window builds from now on. The window is deleted with `main`.
TfmWindowed* InstallWindowedScoreboard(TfmMain* main);
// The station's windowed scoreboard (null before InstallWindowedScoreboard).
TfmWindowed* fmWindowed();
