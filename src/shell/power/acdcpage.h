#pragma once
// The AC/DC page: a stand-alone power meter over the Tamsel unit's AC/DC
// sensors, one TfrmACDCchannel per sensor with AC and DC scoreboards, an
// oscilloscope and a history plot with CSV export.
//
// The figures come from the widget-free TPowerMeter (engine/power): the
// unit's thread fills its queues, the page's 100 ms timer ticks it and the
// channels copy what it computed onto their scoreboards.

#include "engine/power/powermeter.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TTamsel;
class TframeTabloAC;
class TfrmTabloDC;
struct TAcdcShown;
namespace competition {
class TLeagueItem;
class TMember;
}  // namespace competition

// A small retained-image plot: the oscilloscope of a block or the history
// of a channel's rows.
class TPowerPlot : public QWidget {
  Q_OBJECT
 public:
  explicit TPowerPlot(const QString& name, QWidget* parent = nullptr);
  struct Curve {
    const float* x = nullptr;  // nullptr: x is the index
    const float* y = nullptr;
    int n = 0;
    QColor color;
  };
  // Draws the curves over the ranges; `lamp` is the frame-state lamp
  // (-1 none, 0 green, 1 yellow, 2 red).
  void setCurves(const std::vector<Curve>& curves, double xMin, double xMax, double yMin, double yMax,
                 const QString& unit, int lamp = -1);
  QString stateText() const { return state_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QImage image_;
  std::vector<std::vector<QPointF>> lines_;
  std::vector<QColor> colors_;
  double xMin_ = 0, xMax_ = 1, yMin_ = -1, yMax_ = 1;
  QString unit_;
  int lamp_ = -1;
  QString state_;
  void render();
};

class TfrmACDCchannel : public QWidget {
  Q_OBJECT
 public:
  TfrmACDCchannel(int number, TPowerChannel& ch, QWidget* parent = nullptr);

  int Number() const { return number_; }
  TPowerChannel& channel() { return ch_; }
  TframeTabloAC* tabloAC() const { return FTabloAC; }
  TfrmTabloDC* tabloDC() const { return FTabloDC; }
  bool isAc() const;

  void SetChannelCount(int count);
  // Reads the settings edits into the channel's scaling; false (with the
  // reason) when a divider makes its base zero.
  bool UpdateScaling(QString* error = nullptr);
  void UpdateMult();
  // Copies the channel's shown values onto the scoreboards and the plots.
  void ShowBlock();
  void SetMeasureTime(int seconds);
  void OnStartMeasure();
  void OnStopMeasure();
  void Reset();
  void ShowKpd(bool on);
  // Writes the history as CSV to `path` (the export button asks for it).
  bool ExportHistory(const QString& path, QString* error);
  // A league class's settings for this channel: the THD limit, the mode
  // (changeable only for "user choice", 2) and the hold (free only for 0).
  // While a class is applied, the channel's choices are not remembered.
  void ApplyClass(const QString& thd, int mode, int hold);
  // What the scoreboards show now, for the event record.
  TAcdcShown Shown() const;

  // Controls (named as their captions for assistive technologies).
  QComboBox* cbbMode;
  QComboBox* cbbDisplayMode;
  QComboBox* cbbHold;
  QLabel* lblTHD;
  QComboBox* cbbTHD;
  QPushButton* btnCalibration;
  QWidget* pnlSettings;
  QLineEdit* eReferenceV;
  QLineEdit* eReferenceA;
  QLineEdit* eAutoCalV;
  QLineEdit* eAutoCalA;
  QPushButton* btnAutoCalV;
  QPushButton* btnAutoCalA;
  QPushButton* btnCalReset;
  QLineEdit* eVoltDivider;
  QLineEdit* eAmpersDivider;
  QComboBox* cbbVoltMult;
  QComboBox* cbbAmperMult;
  QCheckBox* chkRollUp;
  QCheckBox* chkRollUpWave1;
  QCheckBox* chkRollUpWave2;
  QCheckBox* chkShowVolt;
  QCheckBox* chkShowAmperes;
  QComboBox* cbbWaveScale;
  QCheckBox* chkShowVolt2;
  QCheckBox* chkShowAmperes2;
  QCheckBox* chkShowPower;
  QComboBox* cbbXAxis;
  QPushButton* btnAcDcExport;
  TframeTabloAC* FTabloAC;
  TfrmTabloDC* FTabloDC;
  TPowerPlot* scope;
  TPowerPlot* history;

  // The export's file choice (tests replace it); empty cancels.
  std::function<QString()> chooseExportFile;

 private:
  QString key(const char* fmt) const;
  void cbbModeChange();
  void cbbHoldChange();
  void cbbDisplayModeChange();
  void fillHoldItems();
  void fillDisplayModes();
  void fillXAxis();
  void autoCal(bool volts);
  void drawScope();
  void drawHistory();
  void relayout();

  int number_;
  TPowerChannel& ch_;
  QWidget* scoreArea_;
  QWidget* scopeArea_;
  QWidget* historyArea_;
  std::vector<float> hx_, hv_, ha_, hp_;
  bool filling_ = false;
  bool classFixed_ = false;  // a league class set the choices: they are not stored
};

class TfrmACDC : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmACDC(QWidget* parent = nullptr);
  ~TfrmACDC() override;

  QString caption() const;
  bool Measuring() const { return FMeasureStarted; }
  int ChannelsCount() const { return FChannelsCount; }
  TfrmACDCchannel* channelFrame(int k) const { return frames_[size_t(k)]; }
  TPowerMeter& meter() { return meter_; }

  void Start();
  // `byHand`: the Stop button (a stop before the measure period ends is a
  // premature one); otherwise the period ended.
  void Stop(bool byHand = false);
  void SetMeasureTime(int seconds);

  // A league page: the class box lists the league's classes and the chosen
  // power class fixes the page's choices (the caller keeps the league).
  void SetLeague(competition::TLeagueItem* league, int classIndex);
  bool isLeague() const { return league_ != nullptr; }
  int classIdx = -1;
  QWidget* panClassList;
  QComboBox* cbbClassList;

  // Event hooks (the event window serves these): the competitor an event
  // measurement is credited to (nullptr: no event runs or none selected),
  // and the note that the measurement stopped.
  std::function<competition::TMember*()> eventMember;
  std::function<void()> measureStopped;

  QPushButton* btnStartStop;
  QComboBox* cbbChannels;
  QComboBox* cbbMeasurePeriod;
  QCheckBox* chkNoiseReduction;
  QPushButton* btnReset;
  QTimer Timer1;

  // The window's measuring flag and the "10 mV/A" boxes (the main window
  // serves these).
  std::function<void(bool)> setMeasuringFlag;
  std::function<bool(int number)> divider10;
  std::function<bool()> countDownTicked;

 private:
  void Timer1Timer();
  void cbbChannelsChange();
  void cbbClassListChange();
  void recordEventMeasure(bool premature);
  void FrameResize();
  int shownChannels() const;

  TPowerMeter meter_;
  std::array<TfrmACDCchannel*, 4> frames_{};
  QWidget* channelsHost_;
  TTamsel* unit_ = nullptr;
  int FChannelsCount = 0;
  bool FMeasureStarted = false;
  qint64 FMeasureStartTime = 0;
  int FTargetMeasureTime = 0;
  int FMeasureTime = 0;
  bool countDown_ = false;
  QStringList reportedErrors_;
  competition::TLeagueItem* league_ = nullptr;
};
