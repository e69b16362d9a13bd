#pragma once
// The delay-finder page: top panel with Start/Stop, channels, devices,
// frequency range, units, time shift and the four delay banks; below it the
// recorded wave forms, the group delay of each channel and the difference
// curve. All measuring and computing happens in delay::TDelayFinderSession;
// the frame shows it and passes the user's choices on.

#include "engine/delay/delaysession.h"

#include <QWidget>

class QCheckBox;
class QPagedPaintDevice;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;
class TFFTPlot32;
class TWaveWindow32;

class TframeDelayFinder : public QWidget {
  Q_OBJECT
 public:
  // `inGUID`: the capture endpoint of the current measuring device.
  explicit TframeDelayFinder(const QString& inGUID, QWidget* parent = nullptr);
  ~TframeDelayFinder() override;

  delay::TDelayFinderSession Session;

  // Controls (named as the station names them).
  QPushButton* btnStart = nullptr;
  QComboBox* cbbChannels = nullptr;
  QComboBox* cbbOutputDevice = nullptr;
  QComboBox* cbbSyncronization = nullptr;
  QComboBox* cbbFreqFrom = nullptr;
  QComboBox* cbbFreqTo = nullptr;
  QComboBox* cbbDalayUnits = nullptr;
  QScrollBar* sbTimeShift = nullptr;
  QLabel* lblTimeShift = nullptr;
  QToolButton* btnBank[4] = {};
  QCheckBox* chkBank[4] = {};
  QPushButton* btnSaveBank = nullptr;
  QPushButton* btnLoadBank = nullptr;
  QPushButton* btnExportBank = nullptr;
  QPushButton* btnPrintForm = nullptr;
  QCheckBox* chkSampleWaveForm = nullptr;
  QCheckBox* chkGroupDelay = nullptr;
  QCheckBox* chkChannelDelayDifference = nullptr;
  TWaveWindow32* WaveWindow1 = nullptr;
  TWaveWindow32* WaveWindow2 = nullptr;
  TFFTPlot32* DelayWindow1 = nullptr;
  TFFTPlot32* DelayWindow2 = nullptr;
  TFFTPlot32* DelaySubWindow = nullptr;
  QTimer* Timer1 = nullptr;

  // The banks folder: <station directory>/banks (created on use).
  static QString BanksFolder();
  // File operations of the bank buttons without their dialogs (tests, tools).
  bool SaveBanksTo(const QString& path, QString* error = nullptr);
  // Shows CSTR_BANK_LOADED, CSTR_BANK_UNKNOWN_FORMAT or
  // CSTR_BANK_UNCOMPATIBLE_MODE unless `quiet`; returns the catalogue key.
  QString LoadBanksFrom(const QString& path, bool quiet = false);
  bool ExportBanksTo(const QString& path, QString* error = nullptr);

  // A measurement runs (recording, computing, or stopping until the last
  // band worker has ended), or a Start waits for that: the station's
  // measuring flag, so no other page starts on the same sound devices.
  bool Measuring() const;
  // Prints the page as shown (plots and settings), scaled to the printable
  // area of one landscape page. False when the device cannot be painted on.
  bool PrintTo(QPagedPaintDevice& device);
  // The same into a PDF file (tests, tools).
  bool PrintToPdf(const QString& path);

  void SetTimeShift(int value);
  void RedrawCurves();

 private:
  void Init();
  void PrepareWaves();
  void btnStartClick();
  void Timer1Timer();
  void cbbChannelsSelect();
  void cbbDalayUnitsChange();
  void cbbFreqChange(bool fromChanged);
  void btnBankClick(int b);
  void chkBankChanged(int b);
  void btnSaveBankClick();
  void btnLoadBankClick();
  void btnExportBankClick();
  void btnPrintFormClick();
  void Relayout();
  void DrawRecording();
  void SetTopEnabled(bool on);
  void SetPlotCurve(TFFTPlot32* plot, int which);

  QWidget* top_ = nullptr;
  QWidget* wavePanel_ = nullptr;
  QWidget* groupPanel_ = nullptr;
  QWidget* diffPanel_ = nullptr;
  int shownRecord_ = -1, shownSync_ = -1;
  bool wasMeasuring_ = false;
};
