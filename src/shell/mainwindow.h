#pragma once
// The main window: start-up (settings stores, command line, languages,
// device detection), the tabbed pages, the configuration page, the status
// bar with the Tamsel battery gauge, keys, window placement and the orderly
// close.

#include "core/types.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLocalServer;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class TPage;
class TfmWindowed;
class TLevelMeters;
namespace competition {
class TEvent;
}

class TfmMain : public QMainWindow {
  Q_OBJECT
 public:
  // Runs the creation steps; `args` are the command-line arguments without
  // the program name.
  explicit TfmMain(const QStringList& args, QWidget* parent = nullptr);
  ~TfmMain() override;

  // --- fields of the window ---
  int defaultLang = 1033;
  QTabWidget* pcMain = nullptr;
  QWidget* tsAdd = nullptr;  // the "+" tab
  QWidget* pnlConfig = nullptr;
  QWidget* pnlDeviceHost = nullptr;
  QWidget* pnlTamselHost = nullptr;
  QComboBox* cbbLang = nullptr;
  QComboBox* cbStyle = nullptr;
  QComboBox* cbLeagueFolder = nullptr;
  QCheckBox* chbStrongBatt = nullptr;
  QCheckBox* chbCountDown = nullptr;
  QPushButton* btnSaveConfigAndClose = nullptr;
  QGroupBox* grpLanguage = nullptr;
  QGroupBox* grpOptions = nullptr;
  QProgressBar* pbTamselBattery = nullptr;
  QLabel* lblBatt = nullptr;
  QList<QLabel*> statusPanels;  // panels 0..5
  QTimer* tmrUpdatedev = nullptr;
  QTimer* tmrBattBlink = nullptr;

  // --- operations ---
  void btnConfCreate();
  void btnSaveConfigAndCloseClick();
  void cbbLangChange(QObject* sender);
  TPage* addStartPage(bool activate = true);
  TPage* activePage() const;
  TPage* configPage() const;
  QList<TPage*> pages() const;
  bool ClosePage(TPage* page);
  void WMTamselBat(int unitNumber, const QString& batteryText);
  // The league folder resolved from "league-folder" (absolute, with '/').
  QString LeagueFolder() const;
  // Runs the close steps (value store, devices, event database, settings).
  // `interactive`: failures are shown in a message box, else only logged.
  void RunCloseSequence(bool interactive);
  // Closes the station in order from a signal or Ctrl+F4: stops a running
  // measurement, runs the close steps and ends the message loop.
  void OrderlyShutdown(const QString& why);
  bool FormCloseQuery();
  bool IsFirstShowPending() const { return firstShowPending_; }

  // --- measuring pages ---
  // Launcher buttons of the SPL-family modes and of the leagues: turn the
  // active page into a measuring page (or activate the page of that mode).
  void btnCommonCreate(int mode);
  void btnCustomCreate(int leagueId);
  // The league of the league page in front (FCurrentLeague), kept as its id
  // so that a reloaded league list leaves nothing dangling; 0 for none. A
  // mode button forgets it, a league page sets it, choosing a tab restores
  // its page's.
  int CurrentLeagueId() const { return currentLeagueId_; }
  // The "+" tab: a new start page before it.
  void btnAddTabClick();
  // Activates the first page of `mode`; false when there is none.
  bool SetAlreadyActivePage(TPageMode mode);
  // The league button's menu.
  void EditLeague(int leagueId);
  // "New League" of the start page: the league editor for a new league.
  void ShowFormCustomWizard_NewCustom();
  void DeleteLeagueAsked(int leagueId);
  // Rebuilds the league buttons of every start page.
  void RefreshLeagueButtons();
  // Hook: a measuring page is closing (the windowed scoreboard lets go of it).
  std::function<void(TPage*)> measurePageClosing;
  // The windowed scoreboard of the audience's monitor (made when first needed).
  TfmWindowed* fmWindowed();

  // Hooks for the parts that plug into the window later: each may stay empty.
  std::function<bool()> isMeasuring;             // a measurement runs
  std::function<void()> stopMeasurement;         // stops it (device change, shutdown)
  std::function<bool()> eventWindowBlocksClose;  // the event window is visible or has an open event
  std::function<bool(QString* error)> saveEventDatabase;  // the event window saves its database
  std::function<void()> toggleActivePeakHold;    // key H on the active page
  std::function<void()> resetActiveChannels;     // key R on the active page
  std::function<bool()> eventWindowActive;       // keys go to the event window while it is active

  // ---- the event windows (shell/event/evententry.cpp) ----
  std::function<void()> showPastEvents;          // the start page's past-events button
  void ShowFormEventModeLog_PastEvents();
  // A new event; with `foreignEvent` another station's event continued here.
  void ShowFormEventModeLog_NewEvent(QObject* sender, competition::TEvent* foreignEvent);
  // A new measuring page made the league's page for an event; nullptr when
  // the league or the device does not allow it.
  TPage* PrepearePageForEvent(int leagueId);

 Q_SIGNALS:
  void closed();
  // A measuring page was built (the start/stop control wires its buttons).
  void measurePageCreated(TPage* page);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void buildStatusBar();
  void buildConfigPanel();
  void connectStatusBarFeed();
  void fillStyles();
  void LoadSettings();
  void SaveSettings();
  void RestoreSize();
  void WMOnChangeSizeOrPosition();
  void tmrUpdatedevTimer();
  void FormShow();
  void onTabChanged(int index);
  void onModeRequested(TPage* page, int mode);
  void connectPage(TPage* page);
  TPage* pageForNewContent();
  void finishMeasurePage(TPage* page);
  void refillLeagueFolders();
  void logOperatingSystem();
  void startInstanceServer();
  void applyBatteryLabel();
  static QString StateName(Qt::WindowStates s);

  bool firstShowPending_ = true;
  bool clearDevicesFlag_ = false;
  bool closing_ = false;
  bool closeSequenceDone_ = false;
  Qt::WindowStates prevState_ = Qt::WindowNoState;
  int lastTabIndex_ = -1;
  int currentLeagueId_ = 0;  // FCurrentLeague
  bool tabGuard_ = false;
  double batteryVolts_ = 0;
  bool batteryBlinkOn_ = true;
  QTimer* tmrSizeMove_ = nullptr;
  QLocalServer* instanceServer_ = nullptr;
  QString valueStoreProblem_;
  TfmWindowed* fmWindowed_ = nullptr;
  bool preparingEventPage_ = false;  // PrepearePageForEvent: a league page of its own

 public:
  // The configuration page's live input level.
  TLevelMeters* levelMeters = nullptr;
};
