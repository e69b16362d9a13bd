#pragma once
// TTablo: the big read-out of one measuring channel.
//
// Top to bottom: the member strip (name and class), the main field with the
// master value, the extended-information strip (master frequency, time,
// slave level) and, when shown, the hybrid strips (SPL, sound quality,
// power). The top-3 frame takes the place of the member name, the main field
// and the bottom strip while a list is shown. Every text comes from
// engine/boardtext.h; every setter redraws its field at once.
//
// Layout follows the size of the scoreboard; a scoreboard smaller than
// 100 × 50 pixels (or without a parent, or disabled) keeps the layout it had.

#include "core/types.h"
#include "display/infopanel.h"
#include "engine/boardtext.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;

class TTablo : public QWidget {
  Q_OBJECT
 public:
  explicit TTablo(QWidget* parent = nullptr);

  // Page mode of the page (wind scoreboards show the slave level in the
  // wind unit); the number of decimals shown (1 or 2).
  void setMode(TPageMode m);
  TPageMode Mode() const { return mode_; }
  void setRoundDigits(int digits);
  int iRoundDigits() const { return roundDigits_; }
  // Channel number 0…3 (the wind coefficient keys carry it).
  void setChannel(int channel) { channel_ = channel; }

  // Member strip.
  void setMemberName(const QString& name);
  const QString& memberName() const { return memberName_; }
  void setMemberClass(const QString& cls);
  const QString& memberClass() const { return memberClass_; }
  // The member strip, shown only while the event window is active (hidden at first).
  void setShowMember(bool on);
  bool ShowMember() const { return showMember_; }

  // Main field: value ≥ 0 with its suffix; negative clears.
  void set_masterPeakLevel(double v);
  double _masterPeakLevel() const { return masterPeakLevel_; }
  void set_masterPeakLevelSuffix(const QString& s);
  const QString& _masterPeakLevelSuffix() const { return suffix_; }
  void setAreaName(const QString& name);
  void setShowMagnum(bool on);
  // The semi-transparent watermark drawn under the value (not owned; must
  // outlive the scoreboard). None by default.
  void setWatermark(const QImage* picture);

  // Bottom strip (extended information).
  void setMasterPeakFreq(double hz);
  double masterPeakFreq() const { return masterPeakFreq_; }
  void set_slavePeakLevel(double v);
  double _slavePeakLevel() const { return slavePeakLevel_; }
  void set_timer(int seconds);
  int _timer() const { return timer_; }
  void ShowStringTime(const QString& text, boardtext::Color color);
  void setTimerColor(boardtext::Color c);
  boardtext::Color TimerColor() const;
  void setShowExInfo(bool on);
  bool showExInfo() const { return showExInfo_; }

  // Hybrid SPL strip.
  void setHybridSplResult(double v);
  double HybridSplResult() const { return hybridSpl_; }
  void setSplPanelVisible(bool on);
  bool splPanelVisible() const { return splVisible_; }

  // Power strip.
  void setVoltValue(double v);
  double VoltValue() const { return volts_; }
  void setAmperValue(double a);
  double AmperValue() const { return amperes_; }
  void setWattValue(const QString& text);
  const QString& WattValue() const { return wattText_; }
  void setMultV(double m);
  double MultV() const { return multV_; }
  void setMultA(double m);
  double MultA() const { return multA_; }
  void setPowerPanelVisible(bool on);
  bool powerPanelVisible() const { return powerVisible_; }
  // A power-limit violation (value ≥ 0) paints the watts field and the main
  // field red; a negative value paints the watts field black again.
  void SetPowerOverflow(double v);

  // Sound-quality strip.
  void setSoundQuality(double freq, double runningAvg, double longAvg, bool outOfRange);
  // Back to "0.0 Hz", "0.0 dB", "0.0 dB" on black, and shown.
  void ResetSoundQuality();
  void setSqlPanelVisible(bool on);
  bool sqlPanelVisible() const { return sqlVisible_; }

  // Wind panel (created hidden; its boxes store "WIND_%d_%d").
  void setWindKoeffs(const QString& rms, const QString& amp, const QString& fz);
  void setWindResults(double rms, double amp, double fz);
  // Called after a coefficient box stored its new text.
  std::function<void()> onWindCoefficientsChanged;

  // Colours.
  void setMasterPeakLevelBkColor(boardtext::Color c);
  void setMasterPeakFreqBkColor(boardtext::Color c);
  void setSlavePeakLevelBkColor(boardtext::Color c);
  void setPowerBkColor(boardtext::Color c);
  void setMasterPeakLevelColor(boardtext::Color c);
  void setMasterPeakFreqColor(boardtext::Color c);
  void setSlavePeakLevelColor(boardtext::Color c);
  // Text colours back to lime, aqua and pale red.
  void ReSetColors();

  // The top-3 list in place of the member name, main field and bottom
  // strip; no list brings those back.
  void SetTop3(const std::optional<std::vector<boardtext::TTop3Item>>& items);
  bool top3Shown() const { return top3Shown_; }

  // Fields, for the owner's layout checks, the windowed copy and tests.
  TInfoPanel* memberNameField() const { return pnlName_; }
  TInfoPanel* memberClassField() const { return pnlClass_; }
  TInfoPanel* mainField() const { return topIPanel_; }
  TInfoPanel* freqField() const { return pnlFreq_; }
  TInfoPanel* timeField() const { return pnlTime_; }
  TInfoPanel* slaveField() const { return pnlSlave_; }
  TInfoPanel* splField() const { return pnlSpl_; }
  TInfoPanel* voltField() const { return pnlVolt_; }
  TInfoPanel* amperField() const { return pnlAmper_; }
  TInfoPanel* wattField() const { return pnlWatt_; }
  TInfoPanel* multVLabel() const { return lblMultV_; }
  TInfoPanel* multALabel() const { return lblMultA_; }
  TInfoPanel* sqlFreqField() const { return pnlSqlFreq_; }
  TInfoPanel* sqlAvgField() const { return pnlSqlAvg_; }
  TInfoPanel* sqlLongAvgField() const { return pnlSqlLong_; }
  TInfoPanel* top3Name(int row) const { return top3Names_[row]; }
  TInfoPanel* top3Result(int row) const { return top3Results_[row]; }
  QWidget* captionTPanel() const { return captionTPanel_; }
  QWidget* bottomTPanel() const { return bottomTPanel_; }
  QWidget* pwrPanel() const { return pwrPanel_; }
  QWidget* sqlPanel() const { return sqlPanel_; }
  QWidget* splPanel() const { return splPanel_; }
  QWidget* frameTop3() const { return frameTop3_; }
  QWidget* wndPanel() const { return wndPanel_; }

  // Lays the strips out for the current size (the resize rule).
  void Resize();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  TInfoPanel* makeField(QWidget* parent, const QString& objectName, boardtext::Color color);
  void showMaster();
  void showSlave();
  void placeMultiplier(TInfoPanel* label, TInfoPanel* field, double mult);
  void layoutTop3(int width);

  TPageMode mode_ = pmSPL;
  int roundDigits_ = 1;
  int channel_ = 0;
  QString memberName_, memberClass_;
  double masterPeakLevel_ = -1;
  QString suffix_ = QStringLiteral(" dB");
  double masterPeakFreq_ = 0;
  double slavePeakLevel_ = 0;
  int timer_ = 0;
  double hybridSpl_ = -1;
  double volts_ = 0, amperes_ = 0;
  QString wattText_;
  double multV_ = 1, multA_ = 1;
  bool showMember_ = false;  // shown only while the event window is active
  bool showExInfo_ = true;
  bool powerVisible_ = false;
  bool sqlVisible_ = false;
  bool splVisible_ = false;
  bool top3Shown_ = false;

  QWidget* captionTPanel_;
  TInfoPanel* pnlName_;
  TInfoPanel* pnlClass_;
  TInfoPanel* topIPanel_;
  QWidget* pwrPanel_;
  TInfoPanel* pnlVolt_;
  TInfoPanel* pnlAmper_;
  TInfoPanel* pnlWatt_;
  TInfoPanel* lblMultV_;
  TInfoPanel* lblMultA_;
  QWidget* sqlPanel_;
  TInfoPanel* pnlSqlFreq_;
  TInfoPanel* pnlSqlAvg_;
  TInfoPanel* pnlSqlLong_;
  QWidget* splPanel_;
  TInfoPanel* pnlSpl_;
  QWidget* bottomTPanel_;
  TInfoPanel* pnlFreq_;
  TInfoPanel* pnlTime_;
  TInfoPanel* pnlSlave_;
  QWidget* frameTop3_;
  std::array<TInfoPanel*, 3> top3Names_{};
  std::array<TInfoPanel*, 3> top3Results_{};
  QWidget* wndPanel_;
  std::array<QComboBox*, 3> windBoxes_{};
  std::array<TInfoPanel*, 3> windResults_{};
};
