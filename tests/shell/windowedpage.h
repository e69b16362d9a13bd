#pragma once
// A measuring page as the windowed scoreboard sees it: four channels with
// their own scoreboard, their windowed copy and a "Windowed" box.

#include "display/tablo.h"
#include "shell/windowed.h"

#include <QCheckBox>
#include <QWidget>

#include <array>
#include <memory>

struct FakeWindowedPage : WindowedPage {
  TPageMode mode = pmSPL;
  TPageMode active = pmSPL;
  QString unit = QStringLiteral("m/s");
  int avail = 4;
  std::array<bool, 4> visible{true, true, false, false};
  std::array<bool, 4> checked{};
  bool common = false;
  QWidget host;  // holds the channels' own scoreboards
  std::array<TTablo*, 4> own{};
  std::array<std::unique_ptr<TTablo>, 4> copies;

  FakeWindowedPage() {
    for (int i = 0; i < 4; ++i) {
      own[i] = new TTablo(&host);
      copies[i] = std::make_unique<TTablo>();
      copies[i]->setShowMember(true);  // as while the event window runs
    }
  }
  TPageMode pageMode() const override { return mode; }
  TPageMode activeMode() const override { return active; }
  QString measuringUnit() const override { return unit; }
  int availChannels() const override { return avail; }
  bool channelVisible(int n) const override { return visible[n]; }
  bool windowedChecked(int n) const override { return checked[n]; }
  void setWindowedChecked(int n, bool on) override { checked[n] = on; }
  bool commonSettingsOn() const override { return common; }
  TTablo* tablo(int n) override { return own[n]; }
  TTablo* tabloWindowed(int n) override { return copies[n].get(); }

  // The user ticks or clears channel n's box.
  void click(TfmWindowed& w, int n, bool on) {
    checked[n] = on;
    w.chkWindowedClick(*this, n);
  }
};
