#pragma once
// The event windows: the "All Events" window that lists every event of the
// database, and one window per running event bound to a measuring page of
// the main window. The rules live in competition/eventsession; these
// windows show the event, take the referee's clicks and drive the page.

#include "competition/eventdb.h"
#include "competition/eventsession/eventsession.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class TfmMain;
class TPage;
class TMeasurePage;
class TStartStop;

enum TEventModeStatus { emsNewEvent = 0, emsPastEvents = 1 };

class TfmEventModeLog : public QWidget {
  Q_OBJECT
 public:
  TfmEventModeLog(TEventModeStatus status, TfmMain* main, QWidget* parent = nullptr);
  ~TfmEventModeLog() override;

  // --- state ---
  int currentIndex = -1;
  TEventModeStatus EventModeStatus = emsPastEvents;
  competition::TEvent* SelectedEvent = nullptr;
  competition::TMember* SelectedMember = nullptr;
  competition::TTickSet ticks;  // lstSelected
  QPointer<TPage> ActivePage;
  bool StandingMode = false;
  bool SwapMembers = false;
  bool Active = false;
  competition::EventDatabase db;
  // The event this window runs (emsNewEvent), by GUID in its own copy.
  QString eventGuid;

  // --- operations ---
  bool LoadDb();
  competition::TEvent* GetSelectedEvent();
  void ShowSelectedEvent();
  void HideSelectedEvent();
  void SortMembers(competition::TSortMembers method);
  void cbbShowResultChange();
  void SetMemberOnPanel(int panel, competition::TMember* member);
  void OnMeasureStop();
  void EnableControls(bool value);
  bool SaveDb();
  void UpdateChangeMembers();
  void ShowHeader();
  TMeasurePage* measurePage() const;
  // The member on a channel of the bound page (nullptr when none).
  competition::TMember* memberOnChannel(int c) const;
  // Start or Stop of the window's header.
  void btnStartClick();
  void btnStopClick();
  void measuringChanged(bool measuring);
  // Rebuilds the event list rows.
  void fillEventList();

  // --- controls (named as a referee reads them) ---
  QTableWidget* tblEvents = nullptr;
  QTableWidget* tblMembers = nullptr;
  QPushButton *btnNewEvent = nullptr, *btnContinue = nullptr, *btnPrintAward = nullptr, *btnRemoveEvent = nullptr;
  QCheckBox* chbMultiEvent = nullptr;
  QCheckBox *chkAll = nullptr, *chkTop3 = nullptr;
  QComboBox *cbbClassFilter = nullptr, *cbbCountFilter = nullptr, *cbbShowResult = nullptr, *cbbMeasureCount = nullptr,
            *cbbStandClass = nullptr;
  QLineEdit *edtSearchName = nullptr, *edtSearchCar = nullptr, *edtSearchOrder = nullptr;
  QPushButton *btnImport = nullptr, *btnExport = nullptr, *btnLock = nullptr, *btnStatistics = nullptr,
              *btnDbSync = nullptr, *btnStandings = nullptr;
  QCheckBox* chkThirdPlace = nullptr;
  QPushButton *btnAdd = nullptr, *btnRemoveMember = nullptr, *btnEdit = nullptr, *btnSwap = nullptr;
  QCheckBox *chkMinimizeEnabled = nullptr, *chkTurnWindow = nullptr, *chkMirrorTablo = nullptr, *chkShowTop3 = nullptr;
  QWidget* pnlRunning = nullptr;
  QWidget* pnlEvents = nullptr;
  QPushButton* btnStartStop = nullptr;
  QLabel *lblLeague = nullptr, *lblCaption = nullptr, *lblDate = nullptr, *lblReferee = nullptr, *imgLogo = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void build();
  void buildMemberRow(int row, competition::TMember* m);
  void memberTicked(competition::TMember* m);
  void applyPlacement(const competition::TPlacement& p);
  void fillFilterLists();
  void eventRowChosen(int row);
  void headerClicked(int section);
  void loadOptions();
  void saveOption(const char* key, bool value);
  void continueEvent();
  void lockEvent();
  void removeEvent();
  void addMember();
  void removeMember();
  void exportEvent();
  void importMembers();
  void showTop3();
  void top3Ticks(bool on);
  void allTicks(bool on);
  competition::TResultMode resultMode() const;
  int measureCount() const;
  QStringList leagueClasses(QList<bool>* qualifying = nullptr) const;
  competition::TPlacementContext placementContext() const;

  TfmMain* main_;
  bool loadingOptions_ = false;
  bool fillingMembers_ = false;
  bool resetChannelsPending_ = false;
  bool measuring_ = false;
  std::array<competition::TMember*, 4> channelMember_{};
};

// The event wizard ("Event Wizard"): date, league list with logos, caption
// and referee.
class TfmEventWizard : public QDialog {
  Q_OBJECT
 public:
  TfmEventWizard(const QStringList& existingCaptions, const QString& caption, QWidget* parent = nullptr);
  QListWidget* lstLeagues = nullptr;
  QLineEdit* edtCaption = nullptr;
  QComboBox* cbbReferee = nullptr;
  QLabel* lblDate = nullptr;
  int leagueId() const;
  QString caption() const;
  QString referee() const;

 private:
  void finish();
  QStringList existing_;
};

// Every open event window, the All Events window first; the sort method all
// windows share.
struct TEventWindows {
  QPointer<TfmEventModeLog> allEvents;
  std::vector<QPointer<TfmEventModeLog>> open;
  competition::TSortMembers sort = competition::smNone;
  TfmMain* main = nullptr;
  TStartStop* control = nullptr;
  QStringList openGuids() const;
  TfmEventModeLog* windowOfPage(const TMeasurePage* mp) const;
  TfmEventModeLog* measuringWindow = nullptr;
};
TEventWindows& EventWindows();

// Wires the event windows to the main window and the start/stop control.
void InstallEventWindows(TfmMain* main, TStartStop* control);
