/*
 * Provides one Qt window class that serves two roles, chosen by EventModeStatus: the All Events
 * list (emsPastEvents) and the window of one running event (emsNewEvent). It also provides the
 * event wizard dialog. A process-wide registry from EventWindows() holds the open event windows,
 * the All Events window, the window that is measuring and a sort order that every window shares.
 * LoadDb reads the event database into db, and GetSelectedEvent picks SelectedEvent from the table
 * row or from eventGuid. ShowSelectedEvent sets the buttons and the filter lists, and
 * HideSelectedEvent rebuilds the member grid. A tick goes through memberTicked, then ticks.Toggle,
 * then applyPlacement, then SetMemberOnPanel, which puts members onto the measure page's channels
 * and scoreboards; OnMeasureStop records the results and saves.
 */
#include "shell/event/eventwindow.h"

#include "competition/awards/awardentry.h"
#include "competition/export.h"
#include "competition/members/memberentry.h"
#include "competition/import.h"
#include "competition/leagues.h"
#include "competition/measurerecord.h"
#include "competition/sync/syncsettings.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/stationdir.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"
#include "display/tablo.h"
#include "engine/boardtext.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/measurepage.h"
#include "shell/startstop.h"
#include "shell/startstoplink.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QGridLayout>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace competition;

namespace {

// Looks up the catalogue text for a key given as Latin-1, so call sites can pass plain string
// literals.
QString tr_(const char* key) { return CatalogueText(QString::fromLatin1(key)); }

// The object name gives the control an identifier that stays fixed whichever language the caption
// is shown in.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
  auto b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  return b;  // the accessible name is the caption, in the language shown
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text) {
  auto c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

// A combo box has no caption of its own, so the accessible name is passed in explicitly.
QComboBox* combo(QWidget* parent, const char* name, const QString& accessible) {
  auto c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setAccessibleName(accessible);
  return c;
}

// The accessible text is also the placeholder, so an empty search field still shows what it
// filters on.
QLineEdit* edit(QWidget* parent, const char* name, const QString& accessible) {
  auto e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setAccessibleName(accessible);
  e->setPlaceholderText(accessible);
  return e;
}

// Converts a TColor through ColorToRgb into a "#rrggbb" name, the form the grid's style sheets use
// for backgrounds.
QString rgbName(TColor c) { return QColor::fromRgb(ColorToRgb(c)).name(); }

// The result without its bold marks, as the list shows it.
QString plainResult(const QString& s) {
  QString t = s;
  // Only the exact tags "<b>" and "</b>" are removed; any other markup in the result stays.
  t.remove(QStringLiteral("<b>"));
  t.remove(QStringLiteral("</b>"));
  return t.trimmed();
}

// Values are stored as "1" or "0", and the default is passed in the same form. On reading, "1" or
// "true" in any case gives true, and any other stored text, such as "yes", gives false.
bool settingBool(const char* key, bool def) {
  const QString v = SettingLoad(QStringLiteral("Settings"), QLatin1String(key), def ? QStringLiteral("1") : QStringLiteral("0"));
  return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A stored value that does not parse as an integer, for example "abc", falls back to def.
int settingInt(const char* key, int def) {
  bool ok = false;
  const int v = SettingLoad(QStringLiteral("Settings"), QLatin1String(key), QString::number(def)).toInt(&ok);
  return ok ? v : def;
}

// Pairs are built in Leagues() order, so an index returned by FindEventLeague over this list
// indexes Leagues() directly, as continueEvent relies on.
std::vector<TLeagueRef> leagueRefs() {
  std::vector<TLeagueRef> out;
  for (const auto& l : Leagues()) out.push_back({l->liCaption, l->liMD5});
  return out;
}

// An event belongs to a league only when both caption and MD5 match, each compared
// case-insensitively. The first such league wins; a null event or no match gives nullptr.
TLeagueItem* leagueOfEvent(const TEvent* e) {
  if (!e) return nullptr;
  for (const auto& l : Leagues())
    if (l->liCaption.compare(e->LeagueName, Qt::CaseInsensitive) == 0 &&
        l->liMD5.compare(e->LeagueMD5, Qt::CaseInsensitive) == 0)
      return l.get();
  return nullptr;
}

// Returns the first class of the league whose caption matches name, ignoring case; a null league
// gives nullptr.
const TCustomClass* classOf(const TLeagueItem* l, const QString& name) {
  if (!l) return nullptr;
  for (const auto& c : l->liAllClassesList)
    if (c->Caption.compare(name, Qt::CaseInsensitive) == 0) return c.get();
  return nullptr;
}

// Column indexes of the member grid. colCount is the "Count" column of the data, while colCount_
// is the number of columns (nine).
enum MemberColumn { colTick, colOrder, colName, colCar, colClass, colCount, colSpeakers, colResult, colDetails, colCount_ };

}  // namespace

// ---------------------------------------------------------------- registry

TEventWindows& EventWindows() {
  // A function-local static, so the single registry is created on first use and shared by every
  // window.
  static TEventWindows w;
  return w;
}

// Null entries in the open list are skipped.
QStringList TEventWindows::openGuids() const {
  QStringList out;
  for (const auto& w : open)
    if (w) out << w->eventGuid;
  return out;
}

// Returns the first open window whose measure page is mp, or nullptr for a null page or no match.
TfmEventModeLog* TEventWindows::windowOfPage(const TMeasurePage* mp) const {
  if (!mp) return nullptr;
  for (const auto& w : open)
    if (w && w->measurePage() == mp) return w;
  return nullptr;
}

// ---------------------------------------------------------------- window

TfmEventModeLog::TfmEventModeLog(TEventModeStatus status, TfmMain* main, QWidget* parent)
    : QWidget(parent, Qt::Window), EventModeStatus(status), main_(main) {
  setObjectName(QStringLiteral("TfmEventModeLog"));
  // Only new-event windows are deleted on close. The All Events window survives its close, so
  // closeEvent of the last event window can show it again through reg.allEvents.
  setAttribute(Qt::WA_DeleteOnClose, status == emsNewEvent);
  // build must run before loadOptions, which dereferences the check boxes that build creates.
  build();
  LanguageController::attach(this, IgnoreMasksFor(QStringLiteral("TfmEventModeLog")));
  loadOptions();
}

TfmEventModeLog::~TfmEventModeLog() {
  auto& reg = EventWindows();
  // Removal from the open list happens in closeEvent; here only the measuring pointer is cleared,
  // so the registry keeps no pointer to a destroyed window.
  if (reg.measuringWindow == this) reg.measuringWindow = nullptr;
}

void TfmEventModeLog::build() {
  // past decides which panels and buttons are visible. The All Events window shows the event list;
  // an event window shows the running header and the member editing buttons.
  const bool past = EventModeStatus == emsPastEvents;
  setWindowTitle(past ? QStringLiteral("All Events") : QStringLiteral("Event"));
  resize(1100, 720);
  auto root = new QVBoxLayout(this);

  // The running event's header.
  pnlRunning = new QWidget(this);
  pnlRunning->setObjectName(QStringLiteral("pnlRunning"));
  {
    auto l = new QHBoxLayout(pnlRunning);
    btnStartStop = button(pnlRunning, "btnStartStop", QStringLiteral("Start"));
    btnStartStop->setMinimumSize(120, 48);
    QFont f = btnStartStop->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    btnStartStop->setFont(f);
    // One button does both jobs, switching on measuring_, which measuringChanged keeps up to date.
    connect(btnStartStop, &QPushButton::clicked, this, [this] { measuring_ ? btnStopClick() : btnStartClick(); });
    imgLogo = new QLabel(pnlRunning);
    imgLogo->setObjectName(QStringLiteral("img32Logo"));
    imgLogo->setFixedSize(64, 64);
    imgLogo->setAccessibleName(QStringLiteral("League logo"));
    auto texts = new QVBoxLayout;
    lblLeague = new QLabel(pnlRunning);
    lblCaption = new QLabel(pnlRunning);
    lblDate = new QLabel(pnlRunning);
    lblReferee = new QLabel(pnlRunning);
    QFont cf = lblCaption->font();
    cf.setPointSize(cf.pointSize() + 3);
    cf.setBold(true);
    lblCaption->setFont(cf);
    for (QLabel* x : {lblLeague, lblCaption, lblDate, lblReferee}) texts->addWidget(x);
    lblLeague->setObjectName(QStringLiteral("lblLeagueName"));
    lblCaption->setObjectName(QStringLiteral("lblEventCaption"));
    lblDate->setObjectName(QStringLiteral("lblEventDate"));
    lblReferee->setObjectName(QStringLiteral("lblEventReferee"));
    l->addWidget(btnStartStop);
    l->addWidget(imgLogo);
    l->addLayout(texts, 1);
  }
  root->addWidget(pnlRunning);
  pnlRunning->setVisible(!past);

  // The event list (All Events only).
  pnlEvents = new QWidget(this);
  pnlEvents->setObjectName(QStringLiteral("pnlEvents"));
  {
    auto l = new QVBoxLayout(pnlEvents);
    l->setContentsMargins(0, 0, 0, 0);
    // Five columns, matching the five cells that fillEventList writes into each row.
    tblEvents = new QTableWidget(0, 5, pnlEvents);
    tblEvents->setObjectName(QStringLiteral("tblEvents"));
    tblEvents->setAccessibleName(QStringLiteral("Events"));
    tblEvents->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Caption"), QStringLiteral("League"),
                                          QStringLiteral("Referee"), QStringLiteral("Subdivision")});
    tblEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    tblEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblEvents->horizontalHeader()->setStretchLastSection(true);
    tblEvents->verticalHeader()->hide();
    tblEvents->setMinimumHeight(150);
    // currentCellChanged passes the new current row first; the lambda takes only that, and
    // eventRowChosen reads the row again anyway.
    connect(tblEvents, &QTableWidget::currentCellChanged, this, [this](int row) { eventRowChosen(row); });
    l->addWidget(tblEvents);
    auto bar = new QHBoxLayout;
    btnNewEvent = button(pnlEvents, "btnNewEvent", QStringLiteral("New event"));
    btnContinue = button(pnlEvents, "btnContinue", QStringLiteral("Continue"));
    btnPrintAward = button(pnlEvents, "btnPrintAward", QStringLiteral("Print Award"));
    chbMultiEvent = check(pnlEvents, "chbMultiEvent", QStringLiteral("Multi Events"));
    btnRemoveEvent = button(pnlEvents, "btnRemoveEvent", QStringLiteral("Remove"));
    chkAll = check(pnlEvents, "chkAll", QStringLiteral("All"));
    chkTop3 = check(pnlEvents, "chkTop3", QStringLiteral("Top 3"));
    for (QWidget* w : std::initializer_list<QWidget*>{btnNewEvent, btnContinue, btnPrintAward, chkAll, chkTop3, chbMultiEvent})
      bar->addWidget(w);
    bar->addStretch(1);
    bar->addWidget(btnRemoveEvent);
    l->addLayout(bar);
    connect(btnNewEvent, &QPushButton::clicked, this, [this] { main_->ShowFormEventModeLog_NewEvent(this, nullptr); });
    connect(btnContinue, &QPushButton::clicked, this, [this] { continueEvent(); });
    connect(btnRemoveEvent, &QPushButton::clicked, this, [this] { removeEvent(); });
    connect(btnPrintAward, &QPushButton::clicked, this, [this] {
      // Printing needs at least one ticked member. any can only become true when SelectedEvent is
      // set, so the dereference after the check is reached only with an event.
      bool any = false;
      if (SelectedEvent)
        for (auto& m : SelectedEvent->MemberList) any = any || m->bMeasChecked;
      if (!any) {
        MsgInfo(this, tr_("CSTR_AWARD_PRINT_PREVIEW_NO_MEMBERS"));
        return;
      }
      // Ratings are recalculated and the list is sorted first, so the award manager receives the
      // ticked members in the current shared sort order.
      SelectedEvent->ReCalcMembersRate();
      competition::SortMembers(*SelectedEvent, EventWindows().sort, resultMode());
      std::vector<TMember*> ticked;
      for (auto& m : SelectedEvent->MemberList)
        if (m->bMeasChecked) ticked.push_back(m.get());
      ShowAwardPrintManager(this, *SelectedEvent, ticked, nullptr);
    });
    connect(chkAll, &QCheckBox::toggled, this, [this](bool on) { allTicks(on); });
    connect(chkTop3, &QCheckBox::toggled, this, [this](bool on) { top3Ticks(on); });
    connect(chbMultiEvent, &QCheckBox::toggled, this, [this](bool on) {
      // Ticking is always allowed, and so is any change made by loadOptions. Unticking is refused
      // while any event window is open, because the windows of several events would then be left
      // open.
      if (loadingOptions_ || on) return;
      bool anyOpen = false;
      for (const auto& w : EventWindows().open) anyOpen = anyOpen || w;
      if (anyOpen) {
        MsgInfo(this, tr_("CSTR_NOT_ALLOW_MULTI_EVENT"));
        // The blocker stops setChecked(true) from re-entering this lambda.
        QSignalBlocker b(chbMultiEvent);
        chbMultiEvent->setChecked(true);
      }
    });
  }
  pnlEvents->setVisible(past);

  // Header controls.
  auto header = new QWidget(this);
  header->setObjectName(QStringLiteral("pnlHeader"));
  {
    auto l = new QHBoxLayout(header);
    l->setContentsMargins(0, 0, 0, 0);
    cbbClassFilter = combo(header, "cbbClassFilter", QStringLiteral("Class filter"));
    cbbCountFilter = combo(header, "cbbCountFilter", QStringLiteral("Count filter"));
    edtSearchName = edit(header, "edtSearchName", QStringLiteral("Name"));
    edtSearchCar = edit(header, "edtSearchCar", QStringLiteral("Car Number"));
    edtSearchOrder = edit(header, "edtSearchOrder", QStringLiteral("Member #"));
    cbbShowResult = combo(header, "cbbShowResult", QStringLiteral("Result mode"));
    // One item per mode from rmBest to rmSummation, so the combo index equals the TResultMode
    // value, which resultMode() relies on.
    for (int m = rmBest; m <= rmSummation; ++m) cbbShowResult->addItem(ResultModeText(TResultMode(m)));
    // Starts on rmLast; LoadDb later switches it to rmBest.
    cbbShowResult->setCurrentIndex(rmLast);
    cbbMeasureCount = combo(header, "cbbMeasureCount", QStringLiteral("Measure count"));
    // Items 0 to 10, so the index equals the chosen count, as measureCount() reads it.
    for (int i = 0; i <= 10; ++i) cbbMeasureCount->addItem(QString::number(i));
    cbbMeasureCount->setVisible(false);
    cbbStandClass = combo(header, "cbbStandClass", QStringLiteral("Bracket class"));
    cbbStandClass->setVisible(false);
    btnImport = button(header, "btnImport", QStringLiteral("Import"));
    btnExport = button(header, "btnExport", QStringLiteral("Export"));
    btnLock = button(header, "btnLock", QStringLiteral("Lock"));
    btnStatistics = button(header, "btnStatistics", QStringLiteral("Statistics"));
    btnDbSync = button(header, "btnDbSync", QStringLiteral("DB sync"));
    btnStandings = button(header, "btnStandings", QStringLiteral("Standings"));
    chkThirdPlace = check(header, "chkThirdPlace", QStringLiteral("Third place competition"));
    for (QWidget* w : std::initializer_list<QWidget*>{cbbClassFilter, cbbCountFilter, edtSearchName, edtSearchCar, edtSearchOrder,
                                                      cbbShowResult, cbbMeasureCount})
      l->addWidget(w);
    l->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{btnImport, btnExport, btnLock, btnStatistics, btnDbSync, btnStandings,
                                                      cbbStandClass, chkThirdPlace})
      l->addWidget(w);
    // The member forms, the bracket view and the statistics arrive with
    // their own windows; until then their buttons stay visible but off.
    connect(btnStatistics, &QPushButton::clicked, this, [this] {
      // Statistics open only for an event that has members; otherwise the click does nothing.
      if (SelectedEvent && !SelectedEvent->MemberList.empty()) ShowStatistics(this, db, *SelectedEvent);
    });
    btnStandings->setEnabled(false);
    chkThirdPlace->setEnabled(false);
    btnImport->setEnabled(!past);
    connect(btnLock, &QPushButton::clicked, this, [this] { lockEvent(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { exportEvent(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { importMembers(); });
    connect(btnDbSync, &QPushButton::clicked, this, [this] {
      // The question callback answers true only for a Yes; the question kind and the third text
      // are not used here.
      const TSyncOutcome out = RunDbSync(LoadSyncSettings(), [this](TSyncQuestion, const QString& text, const QString&) {
        return MsgQuestion(this, text) == mrYes;
      });
      MsgInfo(this, out.message);
      // Only the All Events window reloads the database and refreshes after a sync.
      if (EventModeStatus == emsPastEvents) {
        LoadDb();
        ShowSelectedEvent();
      }
    });
    // fillingMembers_ is set while code refills the combos or changes them itself. This keeps
    // their change signals from rebuilding the grid in the middle of a fill.
    auto refilter = [this] {
      if (!fillingMembers_) ShowSelectedEvent();
    };
    connect(cbbClassFilter, &QComboBox::currentIndexChanged, this, refilter);
    connect(cbbCountFilter, &QComboBox::currentIndexChanged, this, refilter);
    for (QLineEdit* e : {edtSearchName, edtSearchCar, edtSearchOrder}) connect(e, &QLineEdit::textChanged, this, refilter);
    connect(cbbShowResult, &QComboBox::currentIndexChanged, this, [this] {
      // The measure-count combo is shown only for modes that use a count. Its visibility is
      // updated even while filling; only the rebuild is skipped.
      cbbMeasureCount->setVisible(ResultModeUsesCount(resultMode()));
      if (!fillingMembers_) cbbShowResultChange();
    });
    connect(cbbMeasureCount, &QComboBox::currentIndexChanged, this, [this] {
      if (!fillingMembers_) cbbShowResultChange();
    });
  }
  root->addWidget(header);

  // The member list: a grid of real controls, so that every tick box and
  // every cell is a control a screen reader (and AT-SPI) reaches.
  tblMembers = new QScrollArea(this);
  tblMembers->setObjectName(QStringLiteral("tblMembers"));
  tblMembers->setAccessibleName(QStringLiteral("Members"));
  // With a resizable widget the grid follows the viewport width. HideSelectedEvent replaces the
  // inner widget on every rebuild.
  tblMembers->setWidgetResizable(true);
  tblMembers->setBackgroundRole(QPalette::Base);
  root->addWidget(tblMembers, 1);

  // The bottom bar.
  auto bottom = new QHBoxLayout;
  btnAdd = button(this, "btnAdd", QStringLiteral("Add"));
  btnRemoveMember = button(this, "btnRemoveMember", QStringLiteral("Remove selected"));
  btnEdit = button(this, "btnEdit", QStringLiteral("Edit selected"));
  btnSwap = button(this, "btnSwap", QStringLiteral("Swap"));
  // The check state is copied into SwapMembers, which placementContext reads together with the
  // button itself.
  btnSwap->setCheckable(true);
  chkMinimizeEnabled = check(this, "chkMinimizeEnabled", QStringLiteral("Minimize Window"));
  chkTurnWindow = check(this, "chkTurnWindow", QStringLiteral("Turn ON Window"));
  chkMirrorTablo = check(this, "chkMirrorTablo", QStringLiteral("Mirror Score Screen"));
  chkShowTop3 = check(this, "chkShowTop3", QStringLiteral("Shop Top 3"));
  for (QWidget* w : std::initializer_list<QWidget*>{btnAdd, btnRemoveMember, btnEdit, btnSwap}) bottom->addWidget(w);
  bottom->addStretch(1);
  for (QWidget* w : std::initializer_list<QWidget*>{chkMinimizeEnabled, chkTurnWindow, chkMirrorTablo, chkShowTop3})
    bottom->addWidget(w);
  root->addLayout(bottom);
  btnAdd->setVisible(!past);
  btnRemoveMember->setVisible(!past);
  btnEdit->setVisible(!past);
  btnSwap->setVisible(!past);
  connect(btnAdd, &QPushButton::clicked, this, [this] { addMember(); });
  connect(btnRemoveMember, &QPushButton::clicked, this, [this] { removeMember(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] {
    if (!SelectedEvent || !SelectedMember || SelectedEvent->Locked) return;
    if (ShowAddMemberForm(this, db, *SelectedEvent, SelectedMember)) {
      ticks.Clear();
      if (TMeasurePage* mp = measurePage(); mp && mp->ActiveMode() != pmACDC) SetMemberOnPanel(0, nullptr);
      UpdateChangeMembers();
    }
  });
  connect(btnSwap, &QPushButton::toggled, this, [this](bool on) { SwapMembers = on; });
  // Each option is written to the settings and pushed to the other windows by saveOption.
  connect(chkMinimizeEnabled, &QCheckBox::toggled, this, [this](bool on) { saveOption("chkMinimizeEnabled", on); });
  connect(chkTurnWindow, &QCheckBox::toggled, this, [this](bool on) { saveOption("chkTurnWindow", on); });
  connect(chkMirrorTablo, &QCheckBox::toggled, this, [this](bool on) { saveOption("chkMirrorTablo", on); });
  connect(chkShowTop3, &QCheckBox::toggled, this, [this](bool on) { saveOption("chkShowTop3", on); });
  // Whether DB sync is enabled is decided once, when the window is built.
  btnDbSync->setEnabled(DbSyncEnabled());
}

// loadingOptions_ stays true while the boxes are set. During that time their toggled signals do
// not call saveOption, which would write back and reload other windows in turn, and the
// multi-event lambda returns early.
void TfmEventModeLog::loadOptions() {
  loadingOptions_ = true;
  chkMinimizeEnabled->setChecked(settingBool("chkMinimizeEnabled", true));
  chkTurnWindow->setChecked(settingBool("chkTurnWindow", false));
  chkMirrorTablo->setChecked(settingBool("chkMirrorTablo", false));
  chkShowTop3->setChecked(settingBool("chkShowTop3", false));
  // chbMultiEvent is not saved through saveOption; the All Events window stores it when it closes.
  chbMultiEvent->setChecked(settingBool("chbMultiEvent", false));
  loadingOptions_ = false;
}

// Writes the option, then makes every other window reload its options. Their loadOptions sets
// their own loadingOptions_, so the change is not echoed back and saved again.
void TfmEventModeLog::saveOption(const char* key, bool value) {
  if (loadingOptions_) return;
  SettingSave(QStringLiteral("Settings"), QLatin1String(key), value ? QStringLiteral("1") : QStringLiteral("0"));
  // Every open window shows the same options.
  auto& reg = EventWindows();
  // Collects the All Events window and every non-null open window, then skips this one.
  std::vector<TfmEventModeLog*> all;
  if (reg.allEvents) all.push_back(reg.allEvents);
  for (const auto& w : reg.open)
    if (w) all.push_back(w);
  for (TfmEventModeLog* w : all)
    if (w != this) w->loadOptions();
}

// currentIndex() is -1 while the combo is empty; clamping it to 0 yields the first mode, rmBest.
TResultMode TfmEventModeLog::resultMode() const { return TResultMode(std::max(0, cbbShowResult->currentIndex())); }
int TfmEventModeLog::measureCount() const { return std::max(0, cbbMeasureCount->currentIndex()); }

// Class captions come in league order. When qualifying is given, one flag is appended per class: a
// missing "qualifying-class" parameter reads as 0, which gives false. With no league the result is
// empty.
QStringList TfmEventModeLog::leagueClasses(QList<bool>* qualifying) const {
  QStringList out;
  if (const TLeagueItem* l = leagueOfEvent(SelectedEvent)) {
    for (const auto& c : l->liAllClassesList) {
      out << c->Caption;
      if (qualifying) qualifying->append(c->soClassParams.value(QStringLiteral("qualifying-class")).toInt() != 0);
    }
  }
  return out;
}

// Remembers the selected event's GUID, then drops every pointer into the old event list before
// reloading, so none can outlive the objects it pointed to.
bool TfmEventModeLog::LoadDb() {
  db.folder();
  QString guid = SelectedEvent ? SelectedEvent->GUID : QString();
  SelectedEvent = nullptr;
  SelectedMember = nullptr;
  ticks.lstSelected.clear();
  channelMember_ = {};
  bool ok = false;
  // Another window may be writing the file this instant: a few tries.
  for (int i = 0; i < 4 && !ok; ++i) {
    ok = LoadEventDatabase(db);
    // At most four tries with a 100 ms pause after each failure, so a failed load blocks the UI
    // thread for about 400 ms before the error is shown.
    if (!ok) QThread::msleep(100);
  }
  if (!ok) {
    MsgError(this, db.problem);
    return false;
  }
  // The row of the event with the same GUID becomes current again. If that event is gone,
  // db.currentRow keeps whatever the load left.
  if (!guid.isEmpty())
    for (size_t i = 0; i < db.events.size(); ++i)
      if (db.events[i]->GUID == guid) db.currentRow = int(i);
  // Only the All Events window has an event list to fill. An event window finds its event later
  // through GetSelectedEvent by eventGuid.
  if (EventModeStatus == emsPastEvents) fillEventList();
  // After a load the list shows every member's best result.
  fillingMembers_ = true;
  // Set under fillingMembers_, so no results are computed here. The measure-count visibility
  // handler still runs.
  cbbShowResult->setCurrentIndex(rmBest);
  fillingMembers_ = false;
  return true;
}

void TfmEventModeLog::fillEventList() {
  // The blocker keeps setItem and setCurrentCell from sending currentCellChanged for each cell;
  // eventRowChosen is called once, explicitly, at the end.
  QSignalBlocker block(tblEvents);
  const auto rows = db.rows();
  tblEvents->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const EventListRow& row = rows[size_t(r)];
    const QStringList cells{row.date, row.caption, row.league, row.referee, row.subdivision};
    for (int c = 0; c < 5; ++c) tblEvents->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  tblEvents->resizeColumnsToContents();
  // Keeps the row inside the list. With 3 rows a stored 7 gives 2 and a stored -1 gives 0; with no
  // rows, clamp(x, -1, -1) gives -1, which means no selection.
  const int row = std::clamp(db.currentRow, rows.empty() ? -1 : 0, int(rows.size()) - 1);
  tblEvents->setCurrentCell(row, 1);
  eventRowChosen(row);
}

TEvent* TfmEventModeLog::GetSelectedEvent() {
  if (EventModeStatus == emsNewEvent) {
    SelectedEvent = nullptr;
    // The loop does not stop at the first hit, so if two events share a GUID the last one wins;
    // with no match SelectedEvent is null.
    for (auto& e : db.events)
      if (e->GUID == eventGuid) SelectedEvent = e.get();
    return SelectedEvent;
  }
  const int row = tblEvents->currentRow();
  // The table row is used directly as an index into db.events. An out-of-range row gives no event,
  // yet the row is still written back to db.currentRow.
  SelectedEvent = row >= 0 && row < int(db.events.size()) ? db.events[size_t(row)].get() : nullptr;
  db.currentRow = row;
  return SelectedEvent;
}

void TfmEventModeLog::eventRowChosen(int) {
  // Only the All Events list reacts to row changes. When the chosen event differs from the
  // previous one, the old ticks are dropped, because they refer to another event's members.
  if (EventModeStatus != emsPastEvents) return;
  TEvent* prev = SelectedEvent;
  GetSelectedEvent();
  if (prev != SelectedEvent) ticks.lstSelected.clear();
  ShowSelectedEvent();
}

// Each combo is rebuilt from its list while fillingMembers_ suppresses rebuilds. KeepChoice
// selects an entry from the new list using the previous text; when indexOf does not find it (-1),
// the index is clamped to the first entry.
void TfmEventModeLog::fillFilterLists() {
  if (!SelectedEvent) return;
  fillingMembers_ = true;
  auto refill = [](QComboBox* b, const QStringList& items) {
    const QString prev = b->currentText();
    b->clear();
    b->addItems(items);
    b->setCurrentIndex(std::max(0, int(items.indexOf(KeepChoice(items, prev)))));
  };
  QList<bool> qualifying;
  const QStringList classes = leagueClasses(&qualifying);
  refill(cbbClassFilter, ClassFilterList(*SelectedEvent, classes));
  refill(cbbCountFilter, CountFilterList(*SelectedEvent));
  refill(cbbStandClass, BracketClassList(*SelectedEvent, classes, qualifying));
  fillingMembers_ = false;
}

// When no sort has been chosen yet, name ascending becomes the shared sort in the registry, for
// every window. Results are then computed and the grid is rebuilt.
void TfmEventModeLog::cbbShowResultChange() {
  if (!SelectedEvent) return;
  auto& reg = EventWindows();
  if (reg.sort == smNone) reg.sort = smNameAsc;
  ShowResults(*SelectedEvent, resultMode(), measureCount(), reg.sort);
  HideSelectedEvent();
}

void TfmEventModeLog::SortMembers(TSortMembers method) {
  if (!SelectedEvent) return;
  // The method is stored in the registry, so all windows sort the same way from now on.
  EventWindows().sort = method;
  competition::SortMembers(*SelectedEvent, method, resultMode());
  HideSelectedEvent();
}

void TfmEventModeLog::ShowSelectedEvent() {
  const bool past = EventModeStatus == emsPastEvents;
  const bool locked = SelectedEvent && SelectedEvent->Locked;
  const bool readOnly = SelectedEvent && SelectedEvent->ReadOnly;
  if (past) {
    // Continue needs an unlocked event and Remove needs a writable one. Lock needs both, and
    // Export only needs an event.
    btnContinue->setEnabled(SelectedEvent && !locked);
    btnRemoveEvent->setEnabled(SelectedEvent && !readOnly);
  }
  btnLock->setEnabled(SelectedEvent && !locked && !readOnly);
  btnExport->setEnabled(SelectedEvent != nullptr);
  chkThirdPlace->setChecked(SelectedEvent && SelectedEvent->isThirdPlace);
  if (!SelectedEvent) {
    // Without an event the grid is replaced by an empty widget; the scroll area deletes the
    // previous grid.
    tblMembers->setWidget(new QWidget);
    return;
  }
  fillFilterLists();
  cbbShowResultChange();
}

// Shows the members in their order with the filters applied (the list
// part of ShowSelectedEvent).
void TfmEventModeLog::HideSelectedEvent() {
  if (!SelectedEvent) return;
  fillingMembers_ = true;
  // The filter is built from the current texts of both combos and all three search fields.
  TMemberFilter f{cbbClassFilter->currentText(), cbbCountFilter->currentText(), edtSearchName->text(), edtSearchCar->text(),
                  edtSearchOrder->text()};
  const int n = ApplyMemberFilter(*SelectedEvent, f);
  // After a measurement stops, the first rebuild in an event window clears the ticks. The flag
  // itself stays set until SetMemberOnPanel consumes it.
  if (resetChannelsPending_ && EventModeStatus == emsNewEvent) ticks.Clear();
  Q_UNUSED(n);
  // A fresh grid each time (the old one goes with setWidget).
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("pnlMemberGrid"));
  auto* layout = new QGridLayout(grid);
  layout->setHorizontalSpacing(1);
  layout->setVerticalSpacing(1);
  layout->setContentsMargins(2, 2, 2, 2);
  // The Speakers and Member # columns appear only when at least one visible member has a non-blank
  // value in them.
  bool anySpeakers = false, anyOrder = false;
  for (auto& m : SelectedEvent->MemberList) {
    if (!m->bVis) continue;
    anySpeakers = anySpeakers || !m->sSpeakers.trimmed().isEmpty();
    anyOrder = anyOrder || !m->sOrder.trimmed().isEmpty();
  }
  TMemberColumn col = TMemberColumn::Name;
  bool asc = true;
  // marked is false when the current sort has no matching column; then no header shows an arrow.
  const bool marked = SortColumnOf(EventWindows().sort, &col, &asc);
  // Only these columns have clickable headers. The tick column sorts by class, and the details
  // column is absent, so its header does nothing.
  static const std::map<int, TMemberColumn> columns{{colName, TMemberColumn::Name},     {colCar, TMemberColumn::CarNumber},
                                                    {colClass, TMemberColumn::Class},   {colTick, TMemberColumn::Class},
                                                    {colResult, TMemberColumn::Result}, {colCount, TMemberColumn::Count},
                                                    {colOrder, TMemberColumn::MemberNo}, {colSpeakers, TMemberColumn::Speakers}};
  // Captions are indexed by MemberColumn. The tick column's caption depends on the mode: print
  // marks for past events, active members otherwise.
  const QStringList captions{CatalogueText(EventModeStatus == emsPastEvents ? QStringLiteral("CSTR_EVENTMODE_MEMBER_PRINT")
                                                                            : QStringLiteral("CSTR_EVENTMODE_MEMBER_ACTIVE_CAPTION")),
                             QStringLiteral("Member #"), QStringLiteral("Name"), QStringLiteral("Car Number"),
                             QStringLiteral("Class"), QStringLiteral("Count"), QStringLiteral("Speakers"),
                             QStringLiteral("Measure Result"), QString()};
  for (int c = 0; c < colCount_; ++c) {
    if ((c == colSpeakers && !anySpeakers) || (c == colOrder && !anyOrder)) continue;
    auto* h = new QPushButton(grid);
    h->setFlat(true);
    h->setObjectName(QStringLiteral("hdr%1").arg(c));
    const auto it = columns.find(c);
    // The arrow beside the header of the active sort (not on the tick column).
    const bool arrow = marked && it != columns.end() && it->second == col && c != colTick;
    // ▲ marks ascending and ▼ descending, shown only on the column of the active sort.
    h->setText(captions[c] + (arrow ? (asc ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC")) : QString()));
    h->setAccessibleName(captions[c]);
    h->setStyleSheet(QStringLiteral("font-weight: bold; text-align: left; padding: 2px 6px;"));
    if (it != columns.end()) connect(h, &QPushButton::clicked, this, [this, c] { headerClicked(c); });
    layout->addWidget(h, 0, c);
  }
  // Row 0 holds the headers, and visible members follow from row 1 in list order.
  int row = 1;
  for (auto& m : SelectedEvent->MemberList) {
    if (!m->bVis) continue;
    buildMemberRow(row++, m.get(), layout, anySpeakers, anyOrder);
  }
  // The result column takes the spare width, and a stretching row after the last member keeps the
  // rows at the top.
  layout->setColumnStretch(colResult, 1);
  layout->setRowStretch(row, 1);
  tblMembers->setWidget(grid);
  fillingMembers_ = false;
}

void TfmEventModeLog::buildMemberRow(int row, TMember* m, QGridLayout* layout, bool speakers, bool order) {
  const bool past = EventModeStatus == emsPastEvents;
  QWidget* grid = layout->parentWidget();
  // In an event window a member with cAction 1 gets the active caption; every other case,
  // including all past events, gets the print caption.
  const QString tickText = CatalogueText(m->cAction == 1 && !past ? QStringLiteral("CSTR_EVENTMODE_MEMBER_ACTIVE_CAPTION")
                                                                   : QStringLiteral("CSTR_EVENTMODE_MEMBER_PRINT"));
  auto* box = new QCheckBox(tickText, grid);
  box->setAccessibleName(tickText);
  box->setAccessibleDescription(m->sMemCaption);
  box->setChecked(m->bMeasChecked);
  // Tick boxes are off while measuring; measuringChanged rebuilds the grid when measuring ends,
  // which enables them again.
  box->setEnabled(!measuring_);
  // The grid is rebuilt by the tick: not inside the box's own signal.
  // toggled, not clicked: a screen reader's toggle action sends only that.
  connect(box, &QCheckBox::toggled, this, [this, m] { QTimer::singleShot(0, this, [this, m] { memberTicked(m); }); });
  layout->addWidget(box, row, colTick);
  // Cells are indexed by column; the tick and details entries are empty placeholders. Count shows
  // sCount when set, else FMeasureCount as a number.
  const QStringList cells{QString(),      m->sOrder, m->sMemCaption, m->sCarNumber, ShownClassName(m->mClassName),
                          m->sCount.isEmpty() ? QString::number(m->FMeasureCount) : m->sCount,
                          m->sSpeakers,   plainResult(m->sResultFinal), QString()};
  // Members from the last measurement get a salmon background, and the selected member's light
  // blue overrides it.
  QString background = m->WasInLastMeasure ? QStringLiteral("#FFA395") : QString();
  if (m == SelectedMember) background = QStringLiteral("#CDE3F7");
  // Runs from column 1 to colCount_ - 2, leaving out the tick and details columns, which have
  // their own widgets.
  for (int c = 1; c < colCount_ - 1; ++c) {
    if ((c == colSpeakers && !speakers) || (c == colOrder && !order)) continue;
    auto* cell = new QLabel(cells[c], grid);
    cell->setAccessibleName(cells[c]);
    cell->setAccessibleDescription(m->sMemCaption);
    // The member pointer rides on the label as a property; eventFilter reads it back to select the
    // member on a mouse press.
    cell->setProperty("member", QVariant::fromValue<void*>(m));
    cell->installEventFilter(this);
    QString bg = background;
    // The result cell takes the member's result colour when one is set and the result text is not
    // empty, overriding both row backgrounds.
    if (c == colResult && m->cResultFinal != 0 && !m->sResultFinal.isEmpty()) bg = rgbName(m->cResultFinal);
    cell->setStyleSheet(QStringLiteral("padding: 3px 6px; %1").arg(bg.isEmpty() ? QString() : QStringLiteral("background: %1;").arg(bg)));
    if (c == colClass) cell->setToolTip(m->mClassName);
    layout->addWidget(cell, row, c);
  }
  auto* details = new QPushButton(QStringLiteral("..."), grid);
  details->setAccessibleName(QStringLiteral("Details"));
  details->setAccessibleDescription(m->sMemCaption);
  details->setFixedWidth(32);
  connect(details, &QPushButton::clicked, this, [this, m] {
    if (!SelectedEvent) return;
    // The detail form refreshes the results through the callback. The grid is rebuilt once more
    // after the form returns.
    ShowMemberDetail(this, db, *SelectedEvent, m, nullptr, [this] { cbbShowResultChange(); });
    HideSelectedEvent();
  });
  layout->addWidget(details, row, colDetails);
}

// A mouse press on any member label selects that member. The rebuild is deferred because it
// deletes the label that is still handling the event. The event always continues to the base
// class, so nothing is swallowed.
bool TfmEventModeLog::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    // Objects without the property give a null pointer and are ignored.
    if (auto* m = static_cast<TMember*>(o->property("member").value<void*>())) {
      SelectedMember = m;
      QTimer::singleShot(0, this, [this] { HideSelectedEvent(); });
    }
  }
  return QWidget::eventFilter(o, e);
}

// Uses the same column map as the header row. HeaderSort derives the new sort from the clicked
// column and the current shared sort, and unmapped columns are ignored.
void TfmEventModeLog::headerClicked(int section) {
  static const std::map<int, TMemberColumn> columns{{colName, TMemberColumn::Name},     {colCar, TMemberColumn::CarNumber},
                                                    {colClass, TMemberColumn::Class},   {colTick, TMemberColumn::Class},
                                                    {colResult, TMemberColumn::Result}, {colCount, TMemberColumn::Count},
                                                    {colOrder, TMemberColumn::MemberNo}, {colSpeakers, TMemberColumn::Speakers}};
  const auto it = columns.find(section);
  if (it == columns.end()) return;
  SortMembers(HeaderSort(it->second, EventWindows().sort));
}

// ---------------------------------------------------------------- ticking

TPlacementContext TfmEventModeLog::placementContext() const {
  TPlacementContext ctx;
  ctx.pastEvents = EventModeStatus == emsPastEvents;
  // Swap mode is on when either the flag or the check state of the button says so.
  ctx.swap = SwapMembers || (btnSwap && btnSwap->isChecked());
  if (TMeasurePage* mp = measurePage()) {
    ctx.mode = mp->ActiveMode();
    // The page counts as a power page when either its mode or its active mode is pmACDC.
    ctx.powerPage = mp->Mode() == pmACDC || mp->ActiveMode() == pmACDC;
    const bool choiceShown = mp->s_cbbChannels && mp->s_cbbChannels->isVisibleTo(mp) && mp->s_cbbChannels->isEnabled();
    const TDevMode dev = mp->PageDevMode;
    const bool several = dev == dmORMA_U1_PRO || dev == dmTERM_LAB || (dev == dmTAMSEL && mp->AvailChannels() > 1);
    // Several members share a device only when the channel choice is visible and enabled, and the
    // device is one of those listed; a TAMSEL device needs more than one channel.
    ctx.multiMemberDevice = choiceShown && several;
    // Without a channel combo, one channel entry is assumed.
    ctx.channelEntries = mp->s_cbbChannels ? mp->s_cbbChannels->count() : 1;
    const TLeagueItem* l = leagueOfEvent(SelectedEvent);
    // The league pointer is captured by value. If either member's class is not found in the
    // league, members are compatible only when their class names are equal, ignoring case.
    ctx.compatible = [l](const TMember& a, const TMember& b) {
      const TCustomClass* ca = classOf(l, a.mClassName);
      const TCustomClass* cb = classOf(l, b.mClassName);
      return ca && cb ? ClassesCompatible(*ca, *cb) : a.mClassName.compare(b.mClassName, Qt::CaseInsensitive) == 0;
    };
  }
  return ctx;
}

void TfmEventModeLog::memberTicked(TMember* m) {
  SelectedMember = m;
  // A locked running event ignores the tick. The rebuild sets the box back from bMeasChecked,
  // undoing the toggle the user saw.
  if (EventModeStatus == emsNewEvent && SelectedEvent && SelectedEvent->Locked) {
    HideSelectedEvent();
    return;
  }
  if (EventModeStatus == emsPastEvents) {
    // Past events: the ticks mark members for printing.
    m->bMeasChecked = !m->bMeasChecked;
    HideSelectedEvent();
    return;
  }
  // Toggle works out the new placement; its message, if any, is shown before the placement is
  // applied.
  const TPlacement p = ticks.Toggle(m, placementContext());
  if (!p.messageKey.isEmpty()) MsgInfo(this, CatalogueText(p.messageKey));
  applyPlacement(p);
  HideSelectedEvent();
}

TMeasurePage* TfmEventModeLog::measurePage() const { return ActivePage ? ActivePage->measure : nullptr; }

TMember* TfmEventModeLog::memberOnChannel(int c) const {
  // Four channels, 0 to 3; any other index gives nullptr.
  return c >= 0 && c < 4 ? channelMember_[size_t(c)] : nullptr;
}

void TfmEventModeLog::applyPlacement(const TPlacement& p) {
  TMeasurePage* mp = measurePage();
  // Nothing happens without a page or when the placement reports no change.
  if (!mp || !p.changed) return;
  try {
    // The order is class first, then channel count, then members, so the members are placed after
    // any class or channel switch has been made.
    if (!p.className.isEmpty() && mp->s_cbbCustomClass) {
      const int i = mp->s_cbbCustomClass->findText(p.className, Qt::MatchFixedString);
      if (i >= 0 && i != mp->s_cbbCustomClass->currentIndex()) {
        // On an All Around page, panels 0 to 2 are emptied before the class changes.
        if (mp->ActiveMode() == pmAllAroundSPL)
          for (int c = 0; c < 3; ++c) SetMemberOnPanel(c, nullptr);
        mp->s_cbbCustomClass->setCurrentIndex(i);
      }
    }
    if (p.channels > 0 && mp->s_cbbChannels && mp->s_cbbChannels->count() > 0) {
      // channels is a count and the combo index is count minus one, clamped to the entries. For
      // example, 3 channels with 2 entries gives index 1.
      const int idx = std::clamp(p.channels - 1, 0, mp->s_cbbChannels->count() - 1);
      if (mp->s_cbbChannels->currentIndex() != idx) mp->s_cbbChannels->setCurrentIndex(idx);
    }
    for (int c = 0; c < 4; ++c) {
      TMember* who = c < int(p.onChannel.size()) ? p.onChannel[size_t(c)] : nullptr;
      // Panels are written only when a channel count is given or onChannel has exactly four
      // entries. A panel with no entry is set to nullptr, which empties it.
      if (p.channels > 0 || p.onChannel.size() == 4) SetMemberOnPanel(c, who);
    }
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" TfmEventModeLog.applyPlacement"));
  }
}

void TfmEventModeLog::SetMemberOnPanel(int panel, TMember* member) {
  TMeasurePage* mp = measurePage();
  // Panels run from 0 to 3; a missing page or an index out of range does nothing.
  if (!mp || panel < 0 || panel > 3) return;
  // The first panel write after a measurement stops empties the whole channel map before recording
  // this member.
  if (resetChannelsPending_) {
    resetChannelsPending_ = false;
    channelMember_ = {};
  }
  channelMember_[size_t(panel)] = member;
  // On an All Around page only channel 1 names the member.
  const bool named = mp->ActiveMode() != pmAllAroundSPL || panel == 1;
  // Both the docked and the windowed scoreboard of the panel are updated; missing ones are
  // skipped.
  for (TTablo* t : {mp->tablo(panel), mp->tabloWindowed(panel)}) {
    if (!t) continue;
    t->setMemberName(member && named ? member->sMemCaption : QString());
    t->setMemberClass(member && named ? member->mClassName : QString());
  }
  // With "Turn ON Window" ticked, placing a member opens that channel's windowed scoreboard, only
  // for available channels. Nothing here closes it again.
  if (member && chkTurnWindow->isChecked() && panel < mp->AvailChannels()) mp->setWindowedChecked(panel, true);
}

// ---------------------------------------------------------------- measuring

void TfmEventModeLog::btnStartClick() {
  // Starting needs a page, an event that is not locked and at least one ticked member. Otherwise
  // it returns without a message; only the first two cases are logged.
  TMeasurePage* mp = measurePage();
  GetSelectedEvent();
  if (!mp || !SelectedEvent) {
    LogLine(QStringLiteral("TfmEventModeLog.btnStartClick: no page or event"));
    return;
  }
  if (SelectedEvent->Locked) return;
  if (ticks.lstSelected.empty()) {
    LogLine(QStringLiteral("TfmEventModeLog.btnStartClick: nobody ticked"));
    return;
  }
  EnableControls(false);
  // Minimizes every visible event window, this one included, then pumps events for about 110 ms so
  // the minimizing takes effect before measuring starts.
  if (chkMinimizeEnabled->isChecked()) {
    auto& reg = EventWindows();
    if (reg.allEvents && reg.allEvents->isVisible()) reg.allEvents->showMinimized();
    for (const auto& w : reg.open)
      if (w && w->isVisible()) w->showMinimized();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 110) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The "was in last measure" mark is cleared for every member at start.
  for (auto& m : SelectedEvent->MemberList) m->WasInLastMeasure = false;
  tblMembers->setEnabled(false);
  // The registry records which window measures; the destructor clears this again.
  EventWindows().measuringWindow = this;
  if (TPage* p = ActivePage) {
    // The page of this event is the one in front while it measures.
    if (auto* tabs = main_->pcMain) tabs->setCurrentWidget(p);
  }
  // The page is only asked to start; measuring_ changes later through measuringChanged, not here.
  Q_EMIT mp->startRequested();
}

void TfmEventModeLog::btnStopClick() {
  TMeasurePage* mp = measurePage();
  // Controls come back at once, before the page has confirmed the stop.
  EnableControls(true);
  if (mp) Q_EMIT mp->stopRequested();
}

void TfmEventModeLog::measuringChanged(bool measuring) {
  measuring_ = measuring;
  btnStartStop->setText(measuring ? QStringLiteral("Stop") : QStringLiteral("Start"));
  // The rebuild re-enables the tick boxes, which buildMemberRow disabled while measuring_ was
  // true.
  if (!measuring) {
    EnableControls(true);
    HideSelectedEvent();  // the tick boxes come back
  }
}

void TfmEventModeLog::EnableControls(bool value) {
  for (QWidget* w : std::initializer_list<QWidget*>{btnAdd, btnRemoveMember, btnImport, btnLock, btnExport})
    if (w) w->setEnabled(value && !(SelectedEvent && SelectedEvent->Locked && (w == btnAdd || w == btnLock)));
  // Import is switched off again when disabling.
  if (!value) btnImport->setEnabled(false);
  tblMembers->setEnabled(value);
}

void TfmEventModeLog::OnMeasureStop() {
  try {
    // The event is looked up again by GUID or row, since the selection pointer may have been reset
    // by a reload.
    TEvent* e = GetSelectedEvent();
    if (!e) return;
    measuring_ = false;
    EnableControls(true);
    QString error;
    // Results, ratings and the save come before anything is shown: a
    // station killed right after Stop keeps every recorded measurement.
    const bool saved = RecordMeasureStop(db, *e, ticks, resultMode(), measureCount(), EventWindows().sort, &error);
    // The top three are shown only after the save has been attempted.
    if (chkShowTop3->isChecked()) showTop3();
    // The flag makes the next grid rebuild clear the ticks in an event window, and the next panel
    // write reset the channel map.
    resetChannelsPending_ = true;
    fillFilterLists();
    HideSelectedEvent();
    if (main_) main_->update();
    // The window is restored and brought to the front, since starting may have minimized it.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    // A save error is reported only after the window is back on screen.
    if (!saved) MsgError(this, error);
  } catch (const std::exception& ex) {
    // Exceptions are logged and not rethrown, so the window stays open.
    LogFormat("OnMeasureStop except: %s", {QString::fromUtf8(ex.what())});
  }
}

void TfmEventModeLog::showTop3() {
  TMeasurePage* mp = measurePage();
  if (!mp || !SelectedEvent) return;
  // The class shown on channel 0's scoreboard selects the candidates; with no scoreboard the class
  // is empty.
  TTablo* first = mp->tablo(0);
  const QString cls = first ? first->memberClass() : QString();
  std::vector<boardtext::TTop3Item> items;
  for (const TTop3Entry& t : Top3Candidates(*SelectedEvent, cls)) items.push_back({t.result, t.name});
  // ShowTop3AllChans: every channel's scoreboards show the list.
  for (int c = 0; c < mp->AvailChannels(); ++c)
    for (TTablo* t : {mp->tablo(c), mp->tabloWindowed(c)})
      if (t) t->SetTop3(items);
}

bool TfmEventModeLog::SaveDb() {
  // On failure the error is shown and false is returned, which closeEvent uses to refuse closing.
  QString error;
  if (competition::SaveDb(db, &error)) return true;
  MsgError(this, error);
  return false;
}

// After any change to the member list, the filter lists are refilled, the results recomputed and
// the grid rebuilt, and then the database is saved.
void TfmEventModeLog::UpdateChangeMembers() {
  fillFilterLists();
  cbbShowResultChange();
  SaveDb();
}

void TfmEventModeLog::ShowHeader() {
  if (!SelectedEvent) return;
  setWindowTitle(SelectedEvent->LeagueName + QStringLiteral(" - ") + SelectedEvent->Caption);
  lblLeague->setText(SelectedEvent->LeagueName);
  lblCaption->setText(SelectedEvent->Caption);
  lblDate->setText(EventListDate(SelectedEvent->CreateDate));
  lblReferee->setText(SelectedEvent->Referee);
  // Accessible names follow the texts, so a screen reader announces the values themselves.
  for (QLabel* l : {lblLeague, lblCaption, lblDate, lblReferee}) l->setAccessibleName(l->text());
  if (const TLeagueItem* l = leagueOfEvent(SelectedEvent); l && l->liLogo) {
    const QImage img = DecodeLeagueLogo(*l->liLogo);
    // The logo is scaled to 64 by 64, keeping its aspect ratio. When there is no logo or it does
    // not decode, any earlier pixmap stays.
    if (!img.isNull()) imgLogo->setPixmap(QPixmap::fromImage(img.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
}

// ---------------------------------------------------------------- buttons

void TfmEventModeLog::lockEvent() {
  if (!SelectedEvent || SelectedEvent->Locked || SelectedEvent->ReadOnly) return;
  // A locked event cannot be continued; confirmation is required.
  if (MsgConfirm(this, tr_("CSTR_REALLY_LOCK_EVENT"), true) != mrOk) return;
  LockEvent(*SelectedEvent);
  SaveDb();
  // The event list is refilled so it shows the new state of the event.
  if (EventModeStatus == emsPastEvents) fillEventList();
  ShowSelectedEvent();
}

void TfmEventModeLog::removeEvent() {
  if (!SelectedEvent || SelectedEvent->ReadOnly) return;
  // Any open event window, whatever its event, blocks removal.
  for (const auto& w : EventWindows().open)
    if (w) {
      MsgInfo(this, tr_("CSTR_BEFORE_DELETE_EVENT"));
      return;
    }
  const QString what = EventListDate(SelectedEvent->CreateDate) + QStringLiteral(" - ") + SelectedEvent->Caption;
  if (MsgQuestion(this, Format(tr_("CSTR_REMOVE_EVENT"), {what})) != mrYes) return;
  db.RemoveEvent(SelectedEvent);
  SelectedEvent = nullptr;
  // After removal the last row becomes current. With no events left this is -1, which
  // fillEventList keeps as no selection.
  db.currentRow = int(db.events.size()) - 1;
  SaveDb();
  fillEventList();
}

void TfmEventModeLog::continueEvent() {
  if (!SelectedEvent) return;
  // An event that is already open gets a message, and any other refusal returns silently.
  const QString refusal = ContinueRefusal(*SelectedEvent, EventWindows().openGuids());
  if (refusal == QLatin1String("CSTR_EVENT_ALREADY_OPENED")) {
    MsgInfo(this, tr_("CSTR_EVENT_ALREADY_OPENED"));
    return;
  }
  if (!refusal.isEmpty()) return;  // a locked event is not continued
  // A read-only event is handed to the main window rather than continued here.
  if (SelectedEvent->ReadOnly) {
    main_->ShowFormEventModeLog_NewEvent(this, SelectedEvent);
    return;
  }
  QString key;
  // The event's league is found by caption and MD5; when it is not found, the key set by
  // FindEventLeague names the message.
  const int li = FindEventLeague(*SelectedEvent, leagueRefs(), &key);
  if (li < 0) {
    MsgInfo(this, CatalogueText(key));
    return;
  }
  TLeagueItem* league = Leagues()[size_t(li)].get();
  const QString guid = SelectedEvent->GUID;
  // The new window loads its own copy of the database and finds its event through eventGuid. It is
  // deleted directly on failure, because it was never shown and so never closed.
  auto* w = new TfmEventModeLog(emsNewEvent, main_);
  w->eventGuid = guid;
  if (!w->LoadDb() || !w->GetSelectedEvent()) {
    delete w;
    return;
  }
  // The main window prepares a page for the league. Without a page that has a measure part the
  // event cannot run, so the window is discarded.
  TPage* page = main_->PrepearePageForEvent(league->liID);
  if (!page || !page->measure) {
    delete w;
    return;
  }
  // The event is prepared using a lookup that gives a class's index within this league by name.
  PrepareContinuedEvent(*w->SelectedEvent, [league](const QString& c) { return GetClassIndexByName(league, c); });
  w->ActivePage = page;
  w->Active = true;
  // In multi-event mode each new window is offset by 50 pixels from this one, so the windows do
  // not cover each other exactly.
  w->setGeometry(geometry().translated(chbMultiEvent->isChecked() ? 50 : 0, chbMultiEvent->isChecked() ? 50 : 0));
  // The window is registered before its first save and display, so openGuids already includes this
  // event.
  EventWindows().open.push_back(w);
  w->ShowHeader();
  w->ShowSelectedEvent();
  w->SaveDb();
  // Without multi-event mode, the All Events window hides while the event runs; closeEvent of the
  // last event window shows it again.
  if (!chbMultiEvent->isChecked()) hide();
  w->show();
  w->raise();
}

void TfmEventModeLog::addMember() {
  if (!SelectedEvent || SelectedEvent->Locked) return;
  const TLeagueItem* league = leagueOfEvent(SelectedEvent);
  // The member form enters the member into the directory, stores every field
  // and appends him with his Number; the window then does its own part.
  TMember* added = ShowAddMemberForm(this, db, *SelectedEvent, nullptr,
                                     league ? AddMembersClassList(*league) : QStringList());
  if (!added) return;
  SelectedMember = added;
  // The page starts over with one channel and nobody on it.
  if (TMeasurePage* mp = measurePage(); mp && mp->Mode() != pmACDC) {
    ticks.Clear();
    for (int c = 0; c < 4; ++c) SetMemberOnPanel(c, nullptr);
    if (mp->s_cbbChannels && mp->s_cbbChannels->count() > 0)
      mp->s_cbbChannels->setCurrentIndex(mp->ActiveMode() == pmAllAroundSPL ? std::min(2, mp->s_cbbChannels->count() - 1) : 0);
  }
  UpdateChangeMembers();
}

void TfmEventModeLog::removeMember() {
  if (!SelectedEvent || !SelectedMember || SelectedEvent->Locked) return;
  TMember* m = SelectedMember;
  QString text = Format(tr_("CSTR_REMOVE_MEMBER"), {m->sMemCaption});
  // When the member holds bracket slots, the question also warns that the class's standing will be
  // cleared.
  const bool hasSlots = MemberHasBracketSlots(*m);
  if (hasSlots) text += QLatin1Char('\n') + tr_("CSTR_STANDING_WILL_CLEAR");
  if (MsgQuestion(this, text) != mrYes) return;
  if (hasSlots) ClearStandingByClass(*SelectedEvent, m->mClassName);
  // The member is dropped from the ticks and the channel map before the list entry is erased, so
  // neither keeps a pointer to it.
  ticks.Forget(m);
  for (auto& c : channelMember_)
    if (c == m) c = nullptr;
  auto& list = SelectedEvent->MemberList;
  list.erase(std::remove_if(list.begin(), list.end(), [m](const auto& p) { return p.get() == m; }), list.end());
  SelectedMember = nullptr;
  // Ratings are recalculated without the removed member, before the refresh and save.
  SelectedEvent->ReCalcMembersRate();
  UpdateChangeMembers();
}

void TfmEventModeLog::exportEvent() {
  if (!SelectedEvent) return;
  const QString folder = StationDir::file(QStringLiteral("export"));
  // The export folder is created if needed, so the dialog can open in it.
  QDir().mkpath(folder);
  QFileDialog dlg(this, QStringLiteral("Export"), folder);
  dlg.setObjectName(QStringLiteral("dlgExport"));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilters({QStringLiteral("HTML (*.html)"), QStringLiteral("CSV (*.csv)")});
  dlg.selectFile(ProposedExportName(*SelectedEvent, QDateTime::currentDateTime()));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  QString chosen = dlg.selectedFiles().front();
  // CSV is chosen when either the selected filter or the typed name says CSV; everything else is
  // written as HTML.
  const ExportFormat format = dlg.selectedNameFilter().startsWith(QLatin1String("CSV")) ||
                                      chosen.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                                  ? ExportFormat::Csv
                                  : ExportFormat::Html;
  const QString path = ExportFileName(chosen, format);
  // Results are recomputed with the current mode, count and sort, so the file matches what the
  // list shows.
  ShowResults(*SelectedEvent, resultMode(), measureCount(), EventWindows().sort);
  QString error;
  if (!WriteExportFile(path, ExportMemberList(*SelectedEvent, resultMode(), format), &error)) {
    MsgError(this, error);
    return;
  }
  MsgInfo(this, ExportDoneText(path));
}

void TfmEventModeLog::importMembers() {
  // Import works only in an event window whose event has a known league, which defines the
  // classes.
  if (!SelectedEvent || EventModeStatus == emsPastEvents) return;
  const TLeagueItem* league = leagueOfEvent(SelectedEvent);
  if (!league) return;
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import"), QString(), QStringLiteral("CSV (*.csv *.txt)"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  ImportCounts counts;
  QString error;
  if (!ImportMembersFromFile(*SelectedEvent, *league, path, &counts, &error)) {
    MsgError(this, error);
    return;
  }
  // After a successful import the list is refreshed and saved, then the counts are reported one
  // per line.
  UpdateChangeMembers();
  MsgInfo(this, ImportReportLines(counts).join(QLatin1Char('\n')));
}

void TfmEventModeLog::allTicks(bool on) {
  if (!SelectedEvent) return;
  // "All" and "Top 3" exclude each other. The blocker keeps top3Ticks from running and clearing
  // the ticks just set.
  if (on) {
    QSignalBlocker b(chkTop3);
    chkTop3->setChecked(false);
  }
  // Unticking "All" clears every print mark.
  for (auto& m : SelectedEvent->MemberList) m->bMeasChecked = on;
  HideSelectedEvent();
}

void TfmEventModeLog::top3Ticks(bool on) {
  if (!SelectedEvent) return;
  if (on) {
    QSignalBlocker b(chkAll);
    chkAll->setChecked(false);
  }
  // Every mark is cleared first, so unticking "Top 3" leaves no one marked, and ticking it marks
  // only the members Top3ForPrinting returns.
  for (auto& m : SelectedEvent->MemberList) m->bMeasChecked = false;
  if (on)
    for (TMember* m : Top3ForPrinting(*SelectedEvent)) m->bMeasChecked = true;
  HideSelectedEvent();
}

// ---------------------------------------------------------------- lifecycle

void TfmEventModeLog::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The All Events window reads the database again when another window
  // saved since it last looked, keeping its selected row.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && EventModeStatus == emsPastEvents && db.DbLoaded &&
      db.IsStale()) {
    // The row index is kept and restored after the reload, and then the event is read again from
    // that row.
    const int row = tblEvents->currentRow();
    if (LoadDb()) {
      if (row >= 0 && row < tblEvents->rowCount()) tblEvents->setCurrentCell(row, 1);
      GetSelectedEvent();
      ShowSelectedEvent();
    }
  }
}

void TfmEventModeLog::closeEvent(QCloseEvent* e) {
  try {
    auto& reg = EventWindows();
    // The All Events window cannot close while any event window is open. When it does close, it
    // stores its geometry and the multi-event option.
    if (EventModeStatus == emsPastEvents) {
      for (const auto& w : reg.open)
        if (w) {
          MsgInfo(this, tr_("CSTR_BEFORE_CLOSE_MAIN_EVENT"));
          e->ignore();
          return;
        }
      const QRect g = geometry();
      SettingSave(QStringLiteral("Settings"), QStringLiteral("EventFormLeft"), QString::number(g.left()));
      SettingSave(QStringLiteral("Settings"), QStringLiteral("EventFormTop"), QString::number(g.top()));
      SettingSave(QStringLiteral("Settings"), QStringLiteral("EventFormWidth"), QString::number(g.width()));
      SettingSave(QStringLiteral("Settings"), QStringLiteral("EventFormHeight"), QString::number(g.height()));
      SettingSave(QStringLiteral("Settings"), QStringLiteral("chbMultiEvent"),
                  chbMultiEvent->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
      e->accept();
      return;
    }
    // A measuring window refuses to close, without a message.
    if (measuring_) {
      e->ignore();
      return;
    }
    if (MsgQuestion(this, tr_("CSTR_FORM_ARE_YOU_SURE_TO_CLOSE")) != mrYes) {
      e->ignore();
      return;
    }
    // A failed save keeps the window open, so no results are lost.
    if (!SaveDb()) {
      e->ignore();
      return;
    }
    if (TMeasurePage* mp = measurePage())
      for (int c = 0; c < mp->AvailChannels(); ++c) mp->setWindowedChecked(c, false);
    Active = false;
    // Removes this window from the registry and prunes null entries at the same time.
    reg.open.erase(std::remove_if(reg.open.begin(), reg.open.end(), [this](const auto& w) { return !w || w == this; }),
                   reg.open.end());
    if (TPage* p = ActivePage) main_->ClosePage(p);
    e->accept();
    if (reg.allEvents) {
      // When the last event window closes and multi-event mode is off, the All Events window is
      // shown again with a fresh load.
      if (reg.open.empty() && !reg.allEvents->chbMultiEvent->isChecked()) {
        reg.allEvents->show();
        reg.allEvents->LoadDb();
        reg.allEvents->ShowSelectedEvent();
      }
    }
  } catch (const std::exception& ex) {
    // Exceptions are logged; the close event is left as it was at that point.
    LogFormat("TfmEventModeLog.FormCloseQuery except: %s", {QString::fromUtf8(ex.what())});
  }
}

// ---------------------------------------------------------------- wizard

TfmEventWizard::TfmEventWizard(const QStringList& existingCaptions, const QString& caption, QWidget* parent)
    : QDialog(parent), existing_(existingCaptions) {
  setObjectName(QStringLiteral("TfmEventWizard"));
  setWindowTitle(QStringLiteral("Event Wizard"));
  resize(560, 520);
  auto l = new QVBoxLayout(this);
  // The creation date shown is the current date and time, formatted as in the event list.
  lblDate = new QLabel(EventListDate(DateTimeNow()), this);
  lblDate->setObjectName(QStringLiteral("lblDate"));
  lblDate->setAccessibleName(lblDate->text());
  l->addWidget(lblDate);
  auto lblLeagues = new QLabel(QStringLiteral("League"), this);
  lblLeagues->setObjectName(QStringLiteral("lblLeagues"));
  l->addWidget(lblLeagues);
  lstLeagues = new QListWidget(this);
  lstLeagues->setObjectName(QStringLiteral("lstLeagues"));
  lstLeagues->setAccessibleName(QStringLiteral("League"));
  lstLeagues->setIconSize(QSize(48, 48));
  for (const auto& league : Leagues()) {
    QIcon icon;
    if (league->liLogo) {
      const QImage img = DecodeLeagueLogo(*league->liLogo);
      if (!img.isNull()) icon = QIcon(QPixmap::fromImage(img));
    }
    auto item = new QListWidgetItem(icon, league->liCaption, lstLeagues);
    // The league ID is kept in UserRole, where leagueId() reads it back.
    item->setData(Qt::UserRole, league->liID);
  }
  // The first league is preselected, so leagueId() is nonzero whenever any league exists.
  if (lstLeagues->count() > 0) lstLeagues->setCurrentRow(0);
  l->addWidget(lstLeagues, 1);
  auto lblCaption = new QLabel(QStringLiteral("Event Caption"), this);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  l->addWidget(lblCaption);
  edtCaption = new QLineEdit(caption, this);
  edtCaption->setObjectName(QStringLiteral("edtCaption"));
  edtCaption->setAccessibleName(QStringLiteral("Event Caption"));
  l->addWidget(edtCaption);
  auto lblReferee = new QLabel(QStringLiteral("Enter or Select a Referee"), this);
  lblReferee->setObjectName(QStringLiteral("lblReferee"));
  l->addWidget(lblReferee);
  cbbReferee = new QComboBox(this);
  cbbReferee->setObjectName(QStringLiteral("cbbReferee"));
  cbbReferee->setEditable(true);
  cbbReferee->setAccessibleName(QStringLiteral("Enter or Select a Referee"));
  cbbReferee->lineEdit()->setAccessibleName(QStringLiteral("Enter or Select a Referee"));
  QStringList referees;
  for (const auto& league : Leagues())
    if (!league->liReferee.trimmed().isEmpty() && !referees.contains(league->liReferee.trimmed())) referees << league->liReferee.trimmed();
  cbbReferee->addItems(referees);
  // The text starts empty, so a referee must be typed or picked.
  cbbReferee->setCurrentText(QString());
  l->addWidget(cbbReferee);
  auto bar = new QHBoxLayout;
  auto finish = new QPushButton(QStringLiteral("Finish"), this);
  finish->setObjectName(QStringLiteral("btnFinish"));
  auto cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  bar->addStretch(1);
  bar->addWidget(finish);
  bar->addWidget(cancel);
  l->addLayout(bar);
  // this->finish calls the member function, not the local button variable of the same name.
  connect(finish, &QPushButton::clicked, this, [this] { this->finish(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  LanguageController::attach(this, IgnoreMasksFor(QStringLiteral("TfmEventWizard")));
}

int TfmEventWizard::leagueId() const {
  auto* item = lstLeagues->currentItem();
  // Gives 0 when no league is selected.
  return item ? item->data(Qt::UserRole).toInt() : 0;
}
QString TfmEventWizard::caption() const { return edtCaption->text().trimmed(); }
QString TfmEventWizard::referee() const { return cbbReferee->currentText().trimmed(); }

void TfmEventWizard::finish() {
  // WizardRefusal returns a catalogue key for a caption or referee that is not acceptable, checked
  // against the existing captions. The dialog stays open and shows its text.
  const QString why = WizardRefusal(caption(), referee(), existing_);
  if (!why.isEmpty()) {
    MsgInfo(this, CatalogueText(why));
    return;
  }
  // Without a league the dialog stays open, silently.
  if (leagueId() == 0) return;
  accept();
}
