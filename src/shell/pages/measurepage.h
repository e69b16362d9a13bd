#pragma once
// The content of a measuring page (SPL-family modes, WIND and league pages):
// the top bar with Start, Stop, print and the options strip, and the channel
// area with one to four channel panels. The page is a view over its
// TPageState: every option handler writes the state (and the value store),
// and the engine reads only the state.

#include "core/types.h"
#include "engine/enginestate.h"
#include "shell/pages/pagemodel.h"
#include "shell/windowed.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TChannelPanel;
class TElementPanel;
class TSandwich;
class TPeakCounterPanel;
class TOctaveCorrectionsPanel;
class TEjectionsPanel;
namespace competition {
class TLeagueItem;
class TCustomClass;
}  // namespace competition

// The print button's picture.
QIcon PrinterIcon(const QColor& ink);

class TMeasurePage : public QWidget, public WindowedPage {
  Q_OBJECT
 public:
  // `mode`: what the page is (pmCustom for a league page); `subMode`: the
  // mode it measures by at first (the class's mode on a league page).
  TMeasurePage(TPageMode mode, TPageMode subMode, TDevMode dev, const pages::SensorCounts& sensors,
               competition::TLeagueItem* league, int classIndex, QWidget* parent = nullptr);

  TPageState state;
  TPageMode Mode() const { return state.Mode; }
  TPageMode ActiveMode() const { return state.ActiveMode; }
  bool isLeague() const { return state.Mode == pmCustom; }
  int leagueId() const { return leagueId_; }
  competition::TLeagueItem* league() const;
  const competition::TCustomClass* currentClass() const;
  TDevMode PageDevMode = dmNONE;

  // --- top bar ---
  QPushButton* btnStart = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnPrint = nullptr;
  TSandwich* sSandwich = nullptr;
  QWidget* pnlChannels = nullptr;  // the channel area

  // --- options strip ---
  QPushButton* btnReset = nullptr;
  QCheckBox* s_chkPeakHold = nullptr;
  QPushButton* btnDefault = nullptr;
  QComboBox* s_cbbChannels = nullptr;
  QCheckBox* cbCommonSettings = nullptr;
  QComboBox* cbbRounding = nullptr;
  QCheckBox* chkPeakCounter = nullptr;
  QCheckBox* chkNoiseReduction = nullptr;
  QComboBox* s_cbbMeasurePeriod = nullptr;
  QComboBox* cbbMeasUnit = nullptr;
  QComboBox* cbbMeasAlgo = nullptr;
  QComboBox* cbbMeasCoeff = nullptr;
  QComboBox* s_cbbCustomClass = nullptr;
  QCheckBox* chkQualifying = nullptr;
  QComboBox* cbbFreqBound = nullptr;
  QCheckBox* s_chkFreqDetector = nullptr;
  QComboBox* cbbFreqIndent = nullptr;
  QComboBox* cbbMinimalSPL = nullptr;
  QComboBox* cbbAVGPeriod = nullptr;
  QComboBox* cbbAVGminAmp = nullptr;
  QComboBox* cbbAVGmaxAmp = nullptr;
  QComboBox* cbbTargetFreq = nullptr;
  QComboBox* cbbTargetCoeff = nullptr;
  QComboBox* cbbCalType = nullptr;
  QComboBox* cbbPeakFreqOrPoints = nullptr;
  QComboBox* cbbRTAAveraging = nullptr;
  QComboBox* cbbPFoPminFreq = nullptr;
  QComboBox* cbbPFoPmaxFreq = nullptr;
  QCheckBox* chkShowEjections = nullptr;
  QCheckBox* chkShowOctaveCorrections = nullptr;
  QComboBox* cbbMaxScore = nullptr;
  QComboBox* cbbBase = nullptr;
  QComboBox* cbbHybrid = nullptr;
  QComboBox* hybrid_max_amp = nullptr;  // the left box, under "Min.amp."
  QComboBox* hybrid_min_amp = nullptr;  // the right box, under "Max.amp."
  QComboBox* hybrid_octaves = nullptr;
  QCheckBox* hybrid_sum_results = nullptr;
  QComboBox* cbbPowerMode = nullptr;
  QComboBox* cbbPowerACMode = nullptr;
  QComboBox* cbbPowerHold = nullptr;
  QComboBox* cbbPowerLimitMax = nullptr;
  QComboBox* cbbPowerLimitMin = nullptr;
  QCheckBox* chkPowerNoiseReduction = nullptr;

  TChannelPanel* ChannelPanel[4] = {};
  // Beside the channel area (hidden until their boxes are ticked).
  TPeakCounterPanel* pnlPeakCounter = nullptr;
  TOctaveCorrectionsPanel* frmOctaveCorrectionsSQL = nullptr;
  // RTA points rules, shown while "Show ejections" is ticked.
  TEjectionsPanel* pnlEjections = nullptr;
  int AvailChannels() const { return state.AvailChannels; }
  int shownChannels() const { return state.shownChannels; }

  // Applies the page's mode or the league class (panels shown, channel
  // captions, ranges). `fromUser`: the user picked the class.
  void cbbQClassChange(bool fromUser = false);
  // Fills every option list and sets each option from the class (league
  // page) or from the value store, locking what the class fixes.
  void SetRanges();
  // "Default": drops the mode's keys from the value store and reloads.
  void SetDefault();
  void cbbChannelsChange();
  // Lays out the channel panels in the channel area.
  void FormResize();
  // The smallest window width for the shown channels (480 a channel).
  int minimumWindowWidth() const;
  // While measuring the strip is disabled except `except` (panel names).
  void DisableOptions(const QStringList& except);
  void EnableOptions();
  // Speed-button tool-tips on or off (window activation).
  void SetToolTipsEnabled(bool on);
  // Each labelled box reports its label's text as its name (again after a
  // language change).
  void syncAccessibleNames();
  // The tab caption of the page: the mode's caption, or the league's.
  QString caption() const;

  // What the windowed scoreboard reads of the page.
  TPageMode pageMode() const override { return state.Mode; }
  TPageMode activeMode() const override { return state.ActiveMode; }
  QString measuringUnit() const override;
  int availChannels() const override { return state.AvailChannels; }
  bool channelVisible(int n) const override { return n >= 0 && n < state.shownChannels; }
  bool windowedChecked(int n) const override;
  void setWindowedChecked(int n, bool on) override;
  bool commonSettingsOn() const override;
  TTablo* tablo(int n) override;
  TTablo* tabloWindowed(int n) override;

 Q_SIGNALS:
  // Wired by the start/stop control.
  void startRequested();
  void stopRequested();
  void resetRequested();
  void printRequested();
  // The windowed scoreboard of a channel is switched on or off.
  void windowedRequested(int channel, bool on);
  // The smallest window width changed (channel count).
  void minimumWidthChanged(int width);
  // The configuration page is wanted (a class that does not fit the device).
  void configurationRequested();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void buildTopBar();
  void buildStrip();
  void buildChannels();
  QString key(const char* pattern, int channel = 0) const;  // empty on league pages
  void putInt(const char* pattern, long long v, int channel = 0);
  void putString(const char* pattern, const QString& v, int channel = 0);
  void putPlainInt(const QString& k, long long v);
  void putPlainString(const QString& k, const QString& v);
  int readInt(const char* pattern, int def, int channel = 0) const;
  QJsonObject classParams() const;
  void lock(QWidget* w, bool locked);
  void loadStripOptions();
  void loadChannelRanges(int ch);
  void applyPanelVisibility();
  void updateSidePanels();
  // Set while SetRanges settles which panels show (guards re-entry).
  bool settlingPanels_ = false;
  void fillHybridSelector();
  void updateHybrid();
  void wireStripHandlers();
  void wireChannelHandlers(int ch);
  void applyCommonSettings();
  void onRollUp(int ch, int element, bool expanded);
  void onRangeChange(int ch, bool level, bool isMin);
  void onTypedMeasurePeriod();
  void onTypedAvgPeriod();
  void onTypedWindCoeff();

  pages::SensorCounts sensors_;
  int leagueId_ = 0;
  bool loading_ = false;
  bool toolTipsOn_ = true;
  int rememberedClass_ = -1;
};
