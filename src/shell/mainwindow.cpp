/*
 * Runs the station's main window: a tab control of pages (start launcher, configuration, measuring
 * pages, delay finder) with a "+" tab kept last, a status bar with a battery gauge, and a
 * configuration panel that moves into whichever page becomes the configuration page. Other modules
 * plug in through hook members (isMeasuring, stopMeasurement, eventWindowActive,
 * eventWindowBlocksClose, saveEventDatabase and others), and every hook is checked before it is
 * called. The constructor builds the status bar and configuration panel before the value store,
 * settings.ini and the device groups are read, because those steps fill its combo boxes and
 * panels. The first showEvent runs FormShow, which starts device detection and adds the first
 * start page. Closing goes through FormCloseQuery and then RunCloseSequence, which runs at most
 * once and writes the event databases before anything else.
 */
#include "shell/mainwindow.h"
#include "shell/appicon.h"
#include "shell/power/powerpagelink.h"

#include "competition/eventdb.h"
#include "competition/leagues.h"
#include "core/events.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/lcid.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/stationconfig.h"
#include "core/stationdir.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "core/version.h"
#include "devices/calibration.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/tamselunits.h"
#include "devices/ui/devicechangehandling.h"
#include "devices/ui/scanprogress.h"
#include "platform/audiomixer.h"
#include "devices/mccdevices.h"
#include "devices/ui/configgroups.h"
#include "competition/ui/leaguewizard.h"
#include "shell/calibrationui.h"
#include "competition/ui/syncgroup.h"
#include "shell/page.h"
#include "shell/pages/measurepage.h"
#include "shell/pages/pagemodel.h"
#include "shell/windowed.h"
#include "shell/pages/levelmeters.h"
#include "devices/tamsel_link.h"
#include "shell/placement.h"
#include "shell/stationstyle.h"
#include "shell/delay/delaypage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QOperatingSystemVersion>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QAbstractSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QRegularExpression>
#include "core/errors.h"
#include <QPlainTextEdit>

#include <cmath>

namespace {
// Section name for every key this window reads from or writes to settings.ini.
const QString kSettings = QStringLiteral("Settings");

// Area that placement is computed against; 1280x1024 at the origin is used when Qt reports no
// primary screen.
QRect workArea() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1280, 1024);
}

// Passed to ComputePlacement together with the work area and the stored placement.
int screenCount() { return int(QGuiApplication::screens().size()); }

// Decides whether the single-letter shortcuts H and R are left alone: a line edit, spin box, text
// edit or editable combo box keeps its key, while a plain combo box does not.
bool isTextEntry(QWidget* w) {
  if (!w) return false;
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) ||
      qobject_cast<QPlainTextEdit*>(w))
    return true;
  auto cb = qobject_cast<QComboBox*>(w);
  return cb && cb->isEditable();
}
}  // namespace

// The numbered steps depend on their order: buildConfigPanel creates cbLeagueFolder, cbStyle and
// cbbLang, which steps 5 to 8 fill, and buildStatusBar creates the statusPanels that steps 8 and
// 13 write to.
TfmMain::TfmMain(const QStringList& args, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("TfmMain"));
  setWindowTitle(QStringLiteral("VARNABY"));
  setWindowIcon(StationIcon());

  // 1. The page control; first show pending.
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  // A close request goes through ClosePage, which can refuse it, so a tab is not closed just
  // because its button was pressed.
  pcMain->setTabsClosable(true);
  pcMain->setMovable(false);
  pcMain->setDocumentMode(true);
  pcMain->tabBar()->setExpanding(false);
  pcMain->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 100px; padding: 4px 10px; }"));
  // Lets eventFilter catch right-clicks on the tab bar for the per-tab Close menu.
  pcMain->tabBar()->installEventFilter(this);
  setCentralWidget(pcMain);
  // Placeholder page for the "+" tab; it is not a TPage. Selecting it adds a page through
  // onTabChanged, and addStartPage always inserts new pages in front of it, so it stays last.
  tsAdd = new QWidget(pcMain);
  tsAdd->setObjectName(QStringLiteral("tsAdd"));
  pcMain->addTab(tsAdd, QStringLiteral("+"));
  // Removes both close buttons from the "+" tab so it can never be closed; it is still the only
  // tab here, so its index is 0.
  pcMain->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
  pcMain->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
  connect(pcMain, &QTabWidget::currentChanged, this, &TfmMain::onTabChanged);
  connect(pcMain, &QTabWidget::tabCloseRequested, this, [this](int i) {
    // The cast is null for tsAdd, so a close request on the "+" tab does nothing.
    if (auto p = qobject_cast<TPage*>(pcMain->widget(i))) ClosePage(p);
  });

  // 2. The battery gauge in the status bar.
  buildStatusBar();
  buildConfigPanel();

  // 3./4. Station directory and value store.
  ValueStore& store = ValueStore::instance();
  store.load();
  // The load problem is held until FormShow, which shows it once the window is on screen and then
  // clears it.
  valueStoreProblem_ = store.takeLoadProblem();

  // 5. Visual styles.
  fillStyles();

  // 6. League folder.
  {
    // A value that names no sub-folder of the league root falls back to it.
    QString folder = soReadString(QStringLiteral("league-folder"), QStringLiteral("leagues"));
    // The value written back below is normalised, so the store never keeps a folder name that
    // resolves to the root.
    if (competition::LeagueFolderFor(folder) == competition::LeagueRootFolder()) folder = QStringLiteral("leagues");
    cbLeagueFolder->clear();
    // Only the current folder is listed for now; the full list is built by refillLeagueFolders
    // when the combo box gets focus, and "leagues" is shown as "default".
    cbLeagueFolder->addItem(folder == QLatin1String("leagues") ? QStringLiteral("default") : folder);
    ValueStore::instance().putString(QStringLiteral("league-folder"), folder);
  }

  // 7. Language files.
  {
    // Said once at start: an installation that cannot find its language
    // files otherwise fails quietly (the station stays in English).
    const QString langDir = StationDir::resource(QStringLiteral("lang"));
    LanguageService& ls = LanguageService::instance();
    ls.RegisterLanguageFiles(langDir, QStringLiteral("*.lng"), false);
    QStringList names;
    // The loop starts at index 1, so the entry at index 0 is not part of the logged list.
    for (int i = 1; i < ls.LanguageCount(); ++i) names << ls.LanguageNameAt(i);
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Language files in %1: %2")
                                           .arg(langDir, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
  }

  // 8. Settings. The device and Tamsel groups show what was just loaded.
  LoadSettings();
  // Any exception here is only logged and construction goes on, so levelMeters can stay null;
  // every later use checks it first.
  try {
    devices::ui::BuildConfigGroups(pnlDeviceHost, pnlTamselHost);
    levelMeters = new TLevelMeters(pnlDeviceHost);
    pnlDeviceHost->layout()->addWidget(levelMeters);
    // The level meters restart each time another input device is chosen.
    connect(&devices::DeviceInput::instance(), &devices::DeviceInput::deviceChosen, levelMeters, &TLevelMeters::restart);
    BuildCalibrationGroup(pnlDeviceHost);
    competition::ui::BuildSyncGroup(pnlTamselHost);
    devices::ui::InstallScanProgress(this);
    connectStatusBarFeed();
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" BuildConfigGroups"));
  }

  // 9./10. Start-up switches and the command line.
  StartupSwitches& sw = Switches();
  // The switches return to their defaults before the command line is read, so only what the
  // arguments give overrides them, including the 512 FFT size set next.
  sw = StartupSwitches();
  sw.setBluetoothFFTSize(512);
  sw.parseCommandLine(args);

  // 11.
  LogLine(QStringLiteral("RELEASE.Version = ") + StationVersion());
  LogLine(QStringLiteral("Init from CLI..."));
  LogLine(QStringLiteral(" ScanBluetooth=") + QString::number(sw.scanBluetooth ? 1 : 0));
  LogLine(QStringLiteral(" WirelessPortSpeed=") + QString::number(sw.wirelessPortSpeed));
  // Written as 8 upper-case hex digits after "0x".
  LogLine(QStringLiteral(" WirelessFFTConst=0x") + Format("%.8X", {sw.wirelessFFTConst}));
  LogLine(QStringLiteral(" WirelessAveragingMaxP=") + QString::number(sw.wirelessAveragingMaxP ? 1 : 0));

  // 12. Device-change notifications: the kernel's and the sound server's
  // device events. A change stops a running measurement and asks the user to
  // re-configure.
  {
    // The first callback stops a running measurement, with both hooks checked for null first; the
    // second opens the configuration page.
    const bool ok = devices::ui::InstallDeviceChangeHandling(
        this,
        [this] {
          if (isMeasuring && isMeasuring() && stopMeasurement) stopMeasurement();
        },
        [this] { btnConfCreate(); });
    LogLine(ok ? QStringLiteral("RegisterDeviceNotification success!") : QStringLiteral("RegisterDeviceNotification failed!"));
  }

  // 13.-15. under one guard.
  try {
    // Panel 1 holds the channels text and panel 5, the permanent one at the right, holds the
    // version.
    statusPanels[1]->clear();
    statusPanels[5]->setText(StationVersion());
    logOperatingSystem();
    LogLine(QStringLiteral("WSAStartUp success!"));
    platform::AudioMixer();
    LogLine(QStringLiteral("AudioMixer create success!"));
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" TfmMain.FormCreate"));
  }

  // 16. Leagues.
  try {
    // LeagueFolder always ends with '/', so the loader gets a directory path.
    competition::LoadLeagues(LeagueFolder());
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" LoadLeagues"));
  }

  // 17. The Magnum correction table.
  try {
    devices::LoadMagnum();
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" LoadMagnum"));
  }

  // 18. Check boxes from the store.
  chbCountDown->setChecked(soReadBool(QStringLiteral("count-down"), false));
  chbStrongBatt->setChecked(soReadBool(QStringLiteral("strong-batt-control"), false));

  // One-shot device detection run 200 ms after FormShow or btnConfCreate starts it, so the window
  // can appear before the device list is scanned.
  tmrUpdatedev = new QTimer(this);
  tmrUpdatedev->setObjectName(QStringLiteral("tmrUpdatedev"));
  tmrUpdatedev->setSingleShot(true);
  tmrUpdatedev->setInterval(200);
  connect(tmrUpdatedev, &QTimer::timeout, this, &TfmMain::tmrUpdatedevTimer);

  // Every move or resize event restarts this timer, so one drag writes settings.ini once, 400 ms
  // after the last event.
  tmrSizeMove_ = new QTimer(this);
  tmrSizeMove_->setSingleShot(true);
  tmrSizeMove_->setInterval(400);  // the end of a move or resize: no further change for a while
  connect(tmrSizeMove_, &QTimer::timeout, this, &TfmMain::WMOnChangeSizeOrPosition);

  // Every event window's database is saved at close, before anything else.
  saveEventDatabase = [](QString* err) { return competition::SaveAllEventDatabases(err); };

  // Queued, so WMTamselBat runs later from this window's event loop and not inside the emitter's
  // call.
  connect(&StationEvents::instance(), &StationEvents::tamselBattery, this, &TfmMain::WMTamselBat, Qt::QueuedConnection);
  // An application-wide filter: key presses of every widget reach eventFilter, which keeps only
  // the widgets of this window.
  qApp->installEventFilter(this);
  LanguageController::attach(this, IgnoreMasksFor(objectName()));
}

// Every step is guarded because a destructor must not throw; a failure only skips the steps that
// follow it.
TfmMain::~TfmMain() {
  // FormDestroy: release what the window owns; errors are swallowed.
  try {
    qApp->removeEventFilter(this);
    if (fmWindowed_) {
      // Scoreboards go back to their pages before the window goes.
      for (TPage* p : pages())
        if (p->measure) fmWindowed_->releasePage(*p->measure);
      delete fmWindowed_;
      fmWindowed_ = nullptr;
    }
    competition::ClearLeagues();
    LogLine(QStringLiteral("FormDestroy"));
  } catch (...) {
  }
}

void TfmMain::buildStatusBar() {
  QStatusBar* sb = statusBar();
  sb->setObjectName(QStringLiteral("StatusBar"));
  sb->setSizeGripEnabled(true);
  // Panels 2, 3 and 4 start at width 0 and hidden; StatusBarFeed sets their widths later. Panel 5
  // is 60 wide for the version.
  const int widths[] = {220, 200, 0, 0, 0, 60};
  for (int i = 0; i < 6; ++i) {
    auto l = new QLabel(sb);
    l->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
    l->setFixedWidth(widths[i]);
    l->setVisible(widths[i] > 0);
    l->setContentsMargins(4, 0, 4, 0);
    statusPanels << l;
  }
  statusPanels[0]->setText(QStringLiteral("QUELMAR VARNABY"));
  statusPanels[2]->setToolTip(QStringLiteral("Bluetooth"));
  statusPanels[3]->setToolTip(QStringLiteral("Network"));
  // Panels 0 to 4 go in the normal area and panel 5 goes in the permanent area at the right.
  for (int i = 0; i < 5; ++i) sb->addWidget(statusPanels[i]);
  sb->addPermanentWidget(statusPanels[5]);

  // The battery gauge sits in panel 4 with a bold label over it.
  pbTamselBattery = new QProgressBar(statusPanels[4]);
  pbTamselBattery->setObjectName(QStringLiteral("pbTamselBattery"));
  pbTamselBattery->setRange(0, 100);
  pbTamselBattery->setValue(50);
  pbTamselBattery->setTextVisible(false);
  lblBatt = new QLabel(statusPanels[4]);
  lblBatt->setObjectName(QStringLiteral("lblBatt"));
  lblBatt->setAlignment(Qt::AlignCenter);
  QFont f = lblBatt->font();
  f.setBold(true);
  f.setPointSize(8);
  lblBatt->setFont(f);
  lblBatt->setVisible(false);
  // The label is shown and hidden on each 400 ms tick; applyBatteryLabel starts the timer only for
  // a low voltage in strict mode.
  tmrBattBlink = new QTimer(this);
  tmrBattBlink->setInterval(400);
  connect(tmrBattBlink, &QTimer::timeout, this, [this] {
    batteryBlinkOn_ = !batteryBlinkOn_;
    lblBatt->setVisible(batteryBlinkOn_);
  });
  // Panel 4 resize events go to eventFilter, which lays out the gauge.
  statusPanels[4]->installEventFilter(this);
}

// After subscribing, the feed's current values are applied once, so the panels match the device
// state before the first signal arrives.
void TfmMain::connectStatusBarFeed() {
  devices::StatusBarFeed& feed = devices::StatusBarFeed::instance();
  // A width of 0 both sizes and hides the panel.
  auto setWidth = [this](int panel, int w) {
    statusPanels[panel]->setFixedWidth(w);
    statusPanels[panel]->setVisible(w > 0);
  };
  connect(&feed, &devices::StatusBarFeed::channelsTextChanged, this, [this](const QString& t) { statusPanels[1]->setText(t); });
  connect(&feed, &devices::StatusBarFeed::bluetoothIconWidthChanged, this, [setWidth](int w) { setWidth(2, w); });
  connect(&feed, &devices::StatusBarFeed::networkIconWidthChanged, this, [setWidth](int w) { setWidth(3, w); });
  connect(&feed, &devices::StatusBarFeed::batteryGaugeChanged, this, [this, setWidth](int w, bool visible, int pos) {
    setWidth(4, w);
    pbTamselBattery->setVisible(visible && w > 0);
    pbTamselBattery->setValue(pos);
    // A hidden gauge also stops the low-battery blink and hides the voltage label.
    if (!visible) {
      tmrBattBlink->stop();
      lblBatt->hide();
    }
  });
  connect(&feed, &devices::StatusBarFeed::tamselBatteryRequested, this, [this](int unit) {
    // The unit's level goes through WMTamselBat, which ignores every unit except the one behind
    // the selected device.
    if (TTamsel* t = devices::FindTamselUnit(unit)) WMTamselBat(unit, t->BatteryLevel());
  });
  statusPanels[2]->setText(QStringLiteral("BT"));
  statusPanels[3]->setText(QStringLiteral("LAN"));
  statusPanels[1]->setText(feed.channelsText());
  setWidth(2, feed.bluetoothIconWidth());
  setWidth(3, feed.networkIconWidth());
  setWidth(4, feed.batteryGaugeWidth());
}

// The panel is created hidden and owned by the window. btnConfCreate moves it into the
// configuration page; ClosePage and the save button move it back to the window before that page
// can be deleted, so the panel outlives every page.
void TfmMain::buildConfigPanel() {
  pnlConfig = new QWidget(this);
  pnlConfig->setObjectName(QStringLiteral("pnlConfig"));
  pnlConfig->hide();
  auto outer = new QVBoxLayout(pnlConfig);
  outer->setContentsMargins(0, 0, 0, 0);
  auto scroll = new QScrollArea(pnlConfig);
  scroll->setObjectName(QStringLiteral("sbConfig"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto inner = new QWidget(scroll);
  inner->setObjectName(QStringLiteral("pnlConfigInner"));
  auto cols = new QHBoxLayout(inner);
  cols->setSpacing(12);
  auto left = new QVBoxLayout();
  auto right = new QVBoxLayout();
  cols->addLayout(left, 1);
  cols->addLayout(right, 1);

  pnlDeviceHost = new QWidget(inner);
  pnlDeviceHost->setObjectName(QStringLiteral("pnlDeviceHost"));
  // An empty host layout; BuildConfigGroups and the calibration, sync and level-meter code fill it
  // later in the constructor.
  new QVBoxLayout(pnlDeviceHost);
  pnlDeviceHost->layout()->setContentsMargins(0, 0, 0, 0);
  left->addWidget(pnlDeviceHost);

  grpOptions = new QGroupBox(QStringLiteral("Options"), inner);
  grpOptions->setObjectName(QStringLiteral("grpOptions"));
  {
    auto l = new QVBoxLayout(grpOptions);
    chbCountDown = new QCheckBox(QStringLiteral("Count down"), grpOptions);
    chbCountDown->setObjectName(QStringLiteral("chbCountDown"));
    chbCountDown->setToolTip(QStringLiteral("The channel timers count down from the measure period"));
    connect(chbCountDown, &QCheckBox::clicked, this,
            [](bool on) { ValueStore::instance().putBool(QStringLiteral("count-down"), on); });
    chbStrongBatt = new QCheckBox(QStringLiteral("Strict control of the supply voltage for devices without a battery"), grpOptions);
    chbStrongBatt->setObjectName(QStringLiteral("chbStrongBatt"));
    connect(chbStrongBatt, &QCheckBox::clicked, this, [this](bool on) {
      ValueStore::instance().putBool(QStringLiteral("strong-batt-control"), on);
      // The voltage label is shown or hidden at once, without waiting for the next battery report.
      applyBatteryLabel();
    });
    l->addWidget(chbCountDown);
    l->addWidget(chbStrongBatt);
  }
  left->addWidget(grpOptions);

  grpLanguage = new QGroupBox(QStringLiteral("Interface"), inner);
  grpLanguage->setObjectName(QStringLiteral("grpLanguage"));
  {
    auto form = new QFormLayout(grpLanguage);
    cbbLang = new QComboBox(grpLanguage);
    cbbLang->setObjectName(QStringLiteral("cbbLang"));
    // activated fires only on a user choice, so cbbLangChange gets a non-null sender and saves
    // DefaultLanguage; FormShow passes nullptr, so nothing is saved then.
    connect(cbbLang, QOverload<int>::of(&QComboBox::activated), this, [this](int) { cbbLangChange(cbbLang); });
    auto lblLang = new QLabel(QStringLiteral("Language"), grpLanguage);
    lblLang->setObjectName(QStringLiteral("lblLang"));
    form->addRow(lblLang, cbbLang);
    cbStyle = new QComboBox(grpLanguage);
    cbStyle->setObjectName(QStringLiteral("cbStyle"));
    auto lblStyle = new QLabel(QStringLiteral("Visual style"), grpLanguage);
    lblStyle->setObjectName(QStringLiteral("lblStyle"));
    form->addRow(lblStyle, cbStyle);
    cbLeagueFolder = new QComboBox(grpLanguage);
    cbLeagueFolder->setObjectName(QStringLiteral("cbLeagueFolder"));
    // A focus-in triggers refillLeagueFolders, so folders created since start appear in the list.
    cbLeagueFolder->installEventFilter(this);
    connect(cbLeagueFolder, &QComboBox::currentTextChanged, this, [](const QString& text) {
      // The empty text seen while the list is cleared is ignored, and "default" is stored as
      // "leagues".
      if (text.isEmpty()) return;
      ValueStore::instance().putString(QStringLiteral("league-folder"),
                                       text == QLatin1String("default") ? QStringLiteral("leagues") : text);
    });
    auto lblLeague = new QLabel(QStringLiteral("League folder"), grpLanguage);
    lblLeague->setObjectName(QStringLiteral("lblLeagueFolder"));
    form->addRow(lblLeague, cbLeagueFolder);
  }
  left->addWidget(grpLanguage);
  left->addStretch(1);

  pnlTamselHost = new QWidget(inner);
  pnlTamselHost->setObjectName(QStringLiteral("pnlTamselHost"));
  new QVBoxLayout(pnlTamselHost);
  pnlTamselHost->layout()->setContentsMargins(0, 0, 0, 0);
  right->addWidget(pnlTamselHost);
  right->addStretch(1);

  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);

  auto buttons = new QHBoxLayout();
  buttons->setContentsMargins(8, 4, 8, 8);
  buttons->addStretch(1);
  btnSaveConfigAndClose = new QPushButton(QStringLiteral("Save and close"), pnlConfig);
  btnSaveConfigAndClose->setObjectName(QStringLiteral("btnSaveConfigAndClose"));
  btnSaveConfigAndClose->setMinimumSize(140, 32);
  btnSaveConfigAndClose->setDefault(true);
  connect(btnSaveConfigAndClose, &QPushButton::clicked, this, &TfmMain::btnSaveConfigAndCloseClick);
  // Nothing is saved while a device scan has the list half built.
  connect(&devices::DeviceInput::instance(), &devices::DeviceInput::scanStarted, btnSaveConfigAndClose,
          [this] { btnSaveConfigAndClose->setEnabled(false); });
  connect(&devices::DeviceInput::instance(), &devices::DeviceInput::scanFinished, btnSaveConfigAndClose,
          [this] { btnSaveConfigAndClose->setEnabled(true); });
  buttons->addWidget(btnSaveConfigAndClose);
  outer->addLayout(buttons);

}

// A stored skin is used only when it applies. Otherwise the combo box shows the style actually in
// force; setCurrentText with a name that is not in the list leaves index 0 selected.
void TfmMain::fillStyles() {
  cbStyle->clear();
  cbStyle->addItems(StationStyle::names());
  cbStyle->setCurrentIndex(0);
  const QString skin = soReadString(QStringLiteral("skin-name"), QString());
  if (!skin.isEmpty() && StationStyle::apply(skin)) {
    cbStyle->setCurrentText(skin);
  } else {
    cbStyle->setCurrentText(StationStyle::current());
  }
}

// Callers can append file names directly, because the result always ends with '/'.
QString TfmMain::LeagueFolder() const {
  QString dir = competition::LeagueFolderFor(soReadString(QStringLiteral("league-folder"), QStringLiteral("leagues")));
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

// The previous selection is kept when it still exists and "default" is chosen otherwise. The
// signal blocker stops currentTextChanged from writing to the store while the list is rebuilt.
void TfmMain::refillLeagueFolders() {
  const QString prev = cbLeagueFolder->currentText();
  QSignalBlocker block(cbLeagueFolder);
  cbLeagueFolder->clear();
  cbLeagueFolder->addItem(QStringLiteral("default"));
  cbLeagueFolder->addItems(competition::LeagueSubfolders());
  const int i = cbLeagueFolder->findText(prev);
  cbLeagueFolder->setCurrentIndex(i >= 0 ? i : 0);
}

void TfmMain::logOperatingSystem() {
  LogLine(QStringLiteral("WinName=") + QSysInfo::prettyProductName());
  const QOperatingSystemVersion v = QOperatingSystemVersion::current();
  // majorVersion is negative when Qt has no OS version to report, which sends the code to the
  // kernel-version branch below.
  int major = v.majorVersion(), minor = v.minorVersion(), build = v.microVersion();
  if (major < 0) {
    // Off Windows the kernel version stands in ("6.1.0-18-amd64" -> 6.1.0).
    const QStringList parts = QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[.-]")));
    major = parts.value(0).toInt();
    minor = parts.value(1).toInt();
    build = parts.value(2).toInt();
  }
  // A negative build number is logged as 0.
  LogLine(Format("WinVersion=%d.%d.%d %s", {major, minor, qMax(build, 0), QString()}));
  // The platform id is logged as 2 on Windows and 0 on every other OS.
  LogLine(Format("WinPlatformId=%d", {QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows ? 2 : 0}));
  // Any architecture name containing "64", such as "x86_64" or "arm64", is logged as x64.
  LogLine(QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("WinSystem=x64")
                                                                             : QStringLiteral("WinSystem=x86"));
}

// ---------------------------------------------------------------------------
// settings.ini

void TfmMain::LoadSettings() {
  // Order: language id and LAN settings, then window placement, then the instance server (which
  // overwrites FormHWND, so it must run after the stored handle is read), then the language list.
  IniFile ini(SettingsIniPath());
  // 1.
  defaultLang = int(ini.readInteger(kSettings, QStringLiteral("DefaultLanguage"), UserDefaultUILanguage()));
  TamselLanSettings& lan = Config().tamsel;
  lan.wifi = ini.readBool(kSettings, QStringLiteral("tamsel_wifi"), true);
  lan.ip = ini.readString(kSettings, QStringLiteral("tamsel_ip"), QStringLiteral("192.168.1.1"));
  lan.port = ini.readString(kSettings, QStringLiteral("tamsel_port"), QStringLiteral("4112"));

  // 2. Size and place.
  const QRect wa = workArea();
  // Height is capped at the work-area height plus 7.
  setMaximumHeight(wa.height() + 7);
  // SaveSettings stores 2 for maximized, so a stored 1 (minimized) starts the window in its normal
  // state.
  if (ini.readInteger(kSettings, QStringLiteral("WindowState"), 0) == 2) {
    // The stored geometry is set before maximizing, so leaving the maximized state returns to it.
    const QRect r = ComputePlacement(ReadStoredPlacement(ini), wa, screenCount(), 0);
    setGeometry(r);
    setWindowState(Qt::WindowMaximized);
    prevState_ = Qt::WindowMaximized;
  } else {
    prevState_ = windowState();
    int offset = 0;
    const QString stored = ini.readString(kSettings, QStringLiteral("FormHWND"), QStringLiteral("0")).trimmed();
    if (!stored.isEmpty() && stored != QLatin1String("0")) {
      // Tries the endpoint of the handle stored by the last run for up to 300 ms; an answer means
      // that window is still open.
      QLocalSocket probe;
      probe.connectToServer(MainWindowClassName() + QLatin1Char('-') + stored);
      if (probe.waitForConnected(300)) {
        offset = 50;  // another instance still runs where this one was last placed
        probe.disconnectFromServer();
      }
    }
    const QRect r = ComputePlacement(ReadStoredPlacement(ini), wa, screenCount(), offset);
    resize(r.size());
    move(r.topLeft());
    // The shifted position is written back, so a third instance started while this one runs also
    // finds its own place.
    ini.beginUpdate();
    ini.writeInteger(kSettings, QStringLiteral("FormTop"), r.top());
    ini.writeInteger(kSettings, QStringLiteral("FormLeft"), r.left());
    ini.endUpdate();
  }
  // 3.
  startInstanceServer();

  // 4. The language list.
  QSignalBlocker block(cbbLang);
  cbbLang->clear();
  LanguageService& ls = LanguageService::instance();
  // The built-in language is current until a matching id is found. When no entry matches, it stays
  // current and index 0 is selected.
  ls.SetCurrentLanguage(kBuiltInLanguage);
  int selected = 0;
  for (int i = 0; i < ls.LanguageCount(); ++i) {
    const int id = ls.LanguageIdAt(i);
    if (id == defaultLang && selected == 0) {
      ls.SetCurrentLanguage(defaultLang);
      selected = i;
    }
    cbbLang->addItem(ls.LanguageNameAt(i), id);
  }
  cbbLang->setCurrentIndex(selected);
}

// QLocalServer::UserAccessOption limits connections to the same user; winId() gives the window a
// native handle if it had none yet.
void TfmMain::startInstanceServer() {
  // The window's handle names a local endpoint; a later instance that finds
  // the endpoint of the stored handle knows this window is still open.
  const qint64 handle = qint64(winId());
  instanceServer_ = new QLocalServer(this);
  instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = MainWindowClassName() + QLatin1Char('-') + QString::number(handle);
  if (!instanceServer_->listen(name)) {
    // When listen fails, the old endpoint is removed and listen is tried once more; the second
    // result is not checked.
    QLocalServer::removeServer(name);  // a stale endpoint of a crashed instance
    instanceServer_->listen(name);
  }
  connect(instanceServer_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = instanceServer_->nextPendingConnection()) s->deleteLater();
  });
  // The next instance reads this handle in LoadSettings to probe this window.
  IniFile(SettingsIniPath()).writeInteger(kSettings, QStringLiteral("FormHWND"), handle);
}

// Any failure, including an unwritable file, is logged and rethrown; RunCloseSequence turns it
// into a failure message.
void TfmMain::SaveSettings() {
  try {
    IniFile ini(SettingsIniPath());
    const TamselLanSettings& lan = Config().tamsel;
    ini.beginUpdate();
    ini.writeBool(kSettings, QStringLiteral("tamsel_wifi"), lan.wifi);
    ini.writeString(kSettings, QStringLiteral("tamsel_ip"), lan.ip);
    ini.writeString(kSettings, QStringLiteral("tamsel_port"), lan.port);
    const Qt::WindowStates st = windowState();
    // Example: a window that is both maximized and minimized is saved as 2, a plain minimized one
    // as 1, and anything else as 0.
    const int ws = st & Qt::WindowMaximized ? 2 : st & Qt::WindowMinimized ? 1 : 0;
    ini.writeInteger(kSettings, QStringLiteral("WindowState"), ws);
    if (!ini.endUpdate()) throw EVarnabyError(QStringLiteral("cannot write %1").arg(ini.path()));
  } catch (const std::exception& e) {
    LogFormat("SaveSettings except: %s", {QString::fromUtf8(e.what())});
    throw;
  }
}

// Used when the window leaves the maximized state, so it returns to the placement stored in
// settings.ini instead of whatever size Qt keeps.
void TfmMain::RestoreSize() {
  IniFile ini(SettingsIniPath());
  const QRect r = ComputePlacement(ReadStoredPlacement(ini), workArea(), screenCount(), 0);
  resize(r.size());
  move(r.topLeft());
}

void TfmMain::WMOnChangeSizeOrPosition() {
  // Nothing is written while the window is hidden, maximized, minimized or full screen, so the
  // stored geometry is always that of the normal state.
  if (!isVisible() || windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  IniFile ini(SettingsIniPath());
  ini.beginUpdate();
  ini.writeInteger(kSettings, QStringLiteral("FormHeigt"), height());
  ini.writeInteger(kSettings, QStringLiteral("FormWidth"), width());
  ini.writeInteger(kSettings, QStringLiteral("FormTop"), frameGeometry().top());
  ini.writeInteger(kSettings, QStringLiteral("FormLeft"), frameGeometry().left());
  ini.writeInteger(kSettings, QStringLiteral("FormHWND"), qint64(winId()));
  ini.endUpdate();
}

// Minimized is tested first, so a window that is both minimized and maximized reads as
// "Minimized".
QString TfmMain::StateName(Qt::WindowStates s) {
  if (s & Qt::WindowMinimized) return QStringLiteral("Minimized");
  if (s & Qt::WindowMaximized) return QStringLiteral("Maximized");
  return QStringLiteral("Normal");
}

// States are compared by name, so flag changes that keep the same name are not logged. Example:
// maximized to minimized does not restore the size, and the later change from minimized to normal
// does not either, because wasMax is then false.
void TfmMain::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates now = windowState();
    const bool wasMax = prevState_ & Qt::WindowMaximized, isMax = now & Qt::WindowMaximized;
    if (StateName(now) != StateName(prevState_)) {
      LogFormat("WindowState %s => %s", {StateName(prevState_), StateName(now)});
      if (wasMax && !isMax && !(now & Qt::WindowMinimized)) RestoreSize();
      prevState_ = now;
    }
  }
  if (e->type() == QEvent::ActivationChange) {
    // The active measuring page works only while the window is active; its
    // speed buttons show their tool-tips only then.
    TPage* p = activePage();
    if (p && p->measure) {
      const bool on = isActiveWindow();
      p->measure->setEnabled(on);
      p->measure->SetToolTipsEnabled(on);
    }
  }
  QMainWindow::changeEvent(e);
}

void TfmMain::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  // Moves and resizes made during construction, before the first show, are not written to
  // settings.ini.
  if (!firstShowPending_) tmrSizeMove_->start();
}

void TfmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (!firstShowPending_) tmrSizeMove_->start();
}

// ---------------------------------------------------------------------------
// First show and device detection

void TfmMain::showEvent(QShowEvent* e) {
  // FormShow runs only on the first show; later shows, for example after a restore, skip it.
  QMainWindow::showEvent(e);
  if (firstShowPending_) {
    firstShowPending_ = false;
    FormShow();
  }
}

void TfmMain::FormShow() {
  try {
    // nullptr keeps cbbLangChange from writing DefaultLanguage back to settings.ini.
    if (defaultLang != kBuiltInLanguage) cbbLangChange(nullptr);
    LogLine(QStringLiteral("FormShow"));
    // The first detection pass after start releases the devices that are not selected;
    // tmrUpdatedevTimer clears the flag once it has done so.
    clearDevicesFlag_ = true;
    tmrUpdatedev->start();
    addStartPage(true);
    if (!valueStoreProblem_.isEmpty()) {
      const QString text = valueStoreProblem_;
      valueStoreProblem_.clear();
      // The warning is posted to the event loop, so the window is painted before the message box
      // blocks.
      QTimer::singleShot(0, this, [this, text] { MsgWarning(this, text); });
    }
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" TfmMain.FormShow"));
  }
}

// With no device selected after the scan, the configuration page opens. Otherwise, on the first
// pass after FormShow only, the devices that are not selected are released.
void TfmMain::tmrUpdatedevTimer() {
  tmrUpdatedev->stop();
  LogLine(QStringLiteral("try DETECT DEV LIST:"), QStringLiteral("on start app (timer)"));
  try {
    devices::UpdateDevList(1);
    if (!devices::HasSelectedDevice()) {
      btnConfCreate();
    } else if (clearDevicesFlag_) {
      clearDevicesFlag_ = false;
      devices::ReleaseUnselectedDevices();
    }
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" tmrUpdatedevTimer.UpdateDevList"));
  }
}

// ---------------------------------------------------------------------------
// Pages

QList<TPage*> TfmMain::pages() const {
  QList<TPage*> r;
  for (int i = 0; i < pcMain->count(); ++i)
    if (auto p = qobject_cast<TPage*>(pcMain->widget(i))) r << p;
  return r;
}

TPage* TfmMain::activePage() const { return qobject_cast<TPage*>(pcMain->currentWidget()); }

// Returns the first page in pmConf mode; btnConfCreate keeps at most one such page.
TPage* TfmMain::configPage() const {
  for (TPage* p : pages())
    if (p->Mode == pmConf) return p;
  return nullptr;
}

// The new page goes in front of the "+" tab. tabGuard_ keeps the insert and the selection from
// running onTabChanged, and lastTabIndex_ records the tab now shown.
TPage* TfmMain::addStartPage(bool activate) {
  auto page = new TPage(pcMain);
  page->setObjectName(QStringLiteral("tsPage%1").arg(pcMain->count()));
  page->buildLauncher();
  connectPage(page);
  const int at = pcMain->indexOf(tsAdd);
  tabGuard_ = true;
  pcMain->insertTab(at, page, CatalogueText(QStringLiteral("CSTR_START_CAPTION")));
  if (activate) pcMain->setCurrentIndex(at);
  lastTabIndex_ = pcMain->currentIndex();
  tabGuard_ = false;
  // 480 is the base minimum width; measuring pages raise it to their own minimum.
  setMinimumWidth(480);
  return page;
}

void TfmMain::onTabChanged(int index) {
  // Tab changes made by this window's own code are ignored.
  if (tabGuard_) return;
  const bool measuring = isMeasuring && isMeasuring();
  const bool eventActive = eventWindowActive && eventWindowActive();
  // While measuring or while an event window holds the station, any tab switch is undone by going
  // back to lastTabIndex_.
  if (measuring || eventActive) {
    tabGuard_ = true;
    pcMain->setCurrentIndex(lastTabIndex_);
    tabGuard_ = false;
    // The "+" tab says why nothing happens while the event window holds the station.
    if (pcMain->widget(index) == tsAdd) btnAddTabClick();
    return;
  }
  // Selecting "+" adds a start page through btnAddTabClick; lastTabIndex_ is then set by
  // addStartPage, not here.
  if (pcMain->widget(index) == tsAdd) {
    btnAddTabClick();
    return;
  }
  lastTabIndex_ = index;
  auto page = qobject_cast<TPage*>(pcMain->widget(index));
  // The level meters run only while the configuration page is shown.
  if (levelMeters) levelMeters->LevelMetersEnable(page && page->Mode == pmConf);
  // A measuring page brings back the window width its channels need.
  if (page && page->measure) {
    page->measure->setEnabled(true);
    // The page's league becomes the current one again, and its channel
    // count (window width, layout) applies once more.
    currentLeagueId_ = page->measure->isLeague() ? page->measure->leagueId() : 0;
    page->measure->cbbChannelsChange();
    setMinimumWidth(std::max(480, page->measure->minimumWindowWidth()));
    page->measure->FormResize();
  } else {
    setMinimumWidth(480);
  }
  // A hardware change that happened while another tab was shown is scanned when the configuration
  // page comes to the front.
  if (page && page->Mode == pmConf && devices::DeviceChangePending()) {
    try {
      devices::UpdateDevList(1);
    } catch (const std::exception& e) {
      LogException(e, QStringLiteral(" pcMainChange.UpdateDevList"));
    }
  }
}

// Refused while measuring. Example of the next tab: tabs A, B, C, "+"; closing B (index 1) leaves
// 3 tabs and selects min(0, 1) = 0, which is A. Closing the only page leaves "+" alone at index 0;
// the guard stops it from adding a page, and the timer adds a start page 100 ms later if none has
// appeared by then.
bool TfmMain::ClosePage(TPage* page) {
  if (!page) return false;
  if (isMeasuring && isMeasuring()) return false;
  LogFormat("onClose...");
  // The configuration panel goes back to the window before the page is deleted, so it is not
  // destroyed with the page.
  if (page->Mode == pmConf) {
    if (levelMeters) levelMeters->LevelMetersEnable(false);
    pnlConfig->hide();
    pnlConfig->setParent(this);
  }
  if (page->measure) {
    try {
      // The page's scoreboards come back from the windowed scoreboard first.
      if (fmWindowed_) fmWindowed_->releasePage(*page->measure);
      if (measurePageClosing) measurePageClosing(page);
    } catch (const std::exception& e) {
      LogException(e, QStringLiteral(" ClosePage"));
    }
  }
  const int idx = pcMain->indexOf(page);
  if (idx < 0) return false;
  const bool lastOne = pages().size() == 1;
  tabGuard_ = true;
  pcMain->removeTab(idx);
  // deleteLater, because this can run inside a signal sent by the page itself.
  page->deleteLater();
  // The tab before the closed one becomes active; the first tab when the
  // closed one was first (never the "+" tab while a page remains).
  pcMain->setCurrentIndex(qMax(0, qMin(idx - 1, pcMain->count() - 2)));
  lastTabIndex_ = pcMain->currentIndex();
  tabGuard_ = false;
  // Waits 100 ms and checks again, so a page added in the meantime is not followed by a second
  // one.
  if (lastOne) QTimer::singleShot(100, this, [this] {
      if (pages().isEmpty()) addStartPage(true);
    });
  return true;
}

void TfmMain::onModeRequested(TPage* page, int mode) {
  // The requesting page is brought to the front first, because btnCommonCreate builds on the
  // active page.
  if (page && page != activePage()) pcMain->setCurrentWidget(page);
  btnCommonCreate(mode);
}

namespace {
// Counts stay at their defaults when no Tamsel sensor counts are available.
pages::SensorCounts currentSensors() {
  pages::SensorCounts s;
  devices::TamselSensorCounts t;
  if (devices::CurrentTamselSensorCounts(&t)) {
    s.spl = t.spl;
    s.rta = t.rta;
    s.acdc = t.acdc;
  }
  return s;
}

// A device mode outside 0 to kDevModeCount - 1 becomes dmNONE.
TDevMode currentDevMode() {
  const int m = devices::GetDevMode();
  return m >= 0 && m < kDevModeCount ? TDevMode(m) : dmNONE;
}

// Calibration of a freshly built page: the channels' bin tables and their
// reference values for the page's active mode.
void applyPageCalibration(TMeasurePage* mp, TDevMode dev) {
  TPageState& st = mp->state;
  std::array<TCorrectionPairs, 4> bins, hybrid;
  devices::CalibrationPage cal;
  cal.activeMode = st.ActiveMode;
  cal.channelCount = st.AvailChannels;
  for (int c = 0; c < 4; ++c) {
    cal.accumFFTPairs[size_t(c)] = &bins[size_t(c)];
    cal.accumFFTHybrid[size_t(c)] = &hybrid[size_t(c)];
  }
  devices::LoadCalibration(&cal);
  for (int c = 0; c < st.AvailChannels; ++c) {
    TChannelState& P = st.channel(c);
    auto copy = [](const TCorrectionPairs& from, TFFTPairs& to) {
      const size_t n = std::min(from.size(), to.size());
      for (size_t i = 0; i < n; ++i) {
        to[i].Freq = from[i].Freq;
        to[i].Correction = from[i].Correction;
      }
    };
    copy(bins[size_t(c)], P.accumFFTPairs);
    copy(hybrid[size_t(c)], P.accumFFTHybrid);
    double ref = 0;
    try {
      ref = devices::GetReferenceValue(devices::GetRecDev(), int(dev), c, st.ActiveMode);
    } catch (const std::exception& e) {
      ref = 0;
      LogException(e, QStringLiteral(" btnCommonCreate"));
    }
    P.vReferenceValue = ref;
    LogFormat("ReferenceValue on tab create = %f, DevMode=%d", {ref, int(dev)});
  }
}
}  // namespace

// Created on first use and owned by this window; the destructor deletes it.
TfmWindowed* TfmMain::fmWindowed() {
  if (!fmWindowed_) fmWindowed_ = new TfmWindowed(this);
  return fmWindowed_;
}

// For a mode that already has a measuring page, or for any pmCustom page, that page is brought to
// the front instead of a second page being built.
bool TfmMain::SetAlreadyActivePage(TPageMode mode) {
  for (TPage* p : pages()) {
    if (p->Mode == mode && (p->measure || mode == pmCustom)) {
      pcMain->setCurrentWidget(p);
      return true;
    }
  }
  return false;
}

// Copies the measuring page's modes and channel count into the TPage, installs it as the content
// and applies its minimum width. All tab captions are then set again, and measurePageCreated is
// emitted only after everything else is done.
void TfmMain::finishMeasurePage(TPage* page) {
  TMeasurePage* mp = page->measure;
  page->Mode = mp->Mode();
  page->ActiveMode = mp->ActiveMode();
  page->AvailChannels = mp->AvailChannels();
  page->PageDevMode = mp->PageDevMode;
  page->setContent(mp);
  pcMain->setTabText(pcMain->indexOf(page), mp->caption());
  connect(mp, &TMeasurePage::minimumWidthChanged, this, [this](int w) { setMinimumWidth(std::max(480, w)); });
  connect(mp, &TMeasurePage::configurationRequested, this, [this] { btnConfCreate(); });
  // The "Windowed" boxes are served by the one windowed scoreboard that the
  // station installs at start (InstallWindowedScoreboard).
  setMinimumWidth(std::max(480, mp->minimumWindowWidth()));
  if (auto lc = LanguageController::of(this)) lc->rescan();
  // The translator knows tabs only by their object names, which outlive what
  // a tab shows: every tab takes its own page's caption again.
  for (TPage* p : pages()) {
    const int i = pcMain->indexOf(p);
    if (p->measure)
      pcMain->setTabText(i, p->measure->caption());
    else if (p->Mode == pmConf)
      pcMain->setTabText(i, CatalogueText(QStringLiteral("CSTR_CONF_CAPTION")));
    else if (p->Mode == pmStart)
      pcMain->setTabText(i, CatalogueText(QStringLiteral("CSTR_START_CAPTION")));
  }
  mp->syncAccessibleNames();
  mp->FormResize();
  Q_EMIT measurePageCreated(page);
}

// Sets the wait cursor; every early return restores it exactly once before leaving. The checks run
// in this order: a supported mode, a fitting device, an existing page, then the delay finder,
// AC/DC and modes without channel panels, and last a new measuring page on the active start page
// or on a fresh one.
void TfmMain::btnCommonCreate(int mode) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    const TPageMode m = TPageMode(mode);
    const TDevMode dev = currentDevMode();
    currentLeagueId_ = 0;  // a mode button forgets the current league
    if (!pages::IsCommonCreateMode(m) && m != pmDelayFinder) {
      QApplication::restoreOverrideCursor();
      return;
    }
    const pages::SensorCounts sensors = currentSensors();
    if (!pages::PageFitsDevice(m, dev, sensors, 1, hmNONE)) {
      QApplication::restoreOverrideCursor();
      // On OK, the configuration page opens so another device can be chosen.
      if (MsgConfirm(this, CatalogueText(QStringLiteral("CSTR_INCOMPATIBLE_DEVICE"))) == mrOk) btnConfCreate();
      return;
    }
    if (SetAlreadyActivePage(m)) {
      QApplication::restoreOverrideCursor();
      return;
    }
    // 5. A Tamsel unit's minimal-level box offers the levels of this mode.
    if (dev == dmTAMSEL) {
      devices::DeviceInput& in = devices::DeviceInput::instance();
      in.setMinimalLevelChoices(pages::TamselMinimalLevelChoices(m), in.minimalLevelText());
    }
    if (m == pmDelayFinder) {
      // One delay-finder page at most: a second press shows it.
      TPage* page = nullptr;
      for (TPage* p : pages())
        if (p->Mode == pmDelayFinder) page = p;
      if (!page) {
        page = activePage();
        // The delay finder reuses the active tab only when it is a start page; any other page is
        // left alone and a new start page is added.
        if (!page || page->Mode != pmStart) page = addStartPage(true);
        InstallDelayFinder(page, this);
        pcMain->setTabText(pcMain->indexOf(page), CatalogueText(QStringLiteral("CSTR_DELAY_FINDER_CAPTION")));
      }
      pcMain->setCurrentWidget(page);
      QApplication::restoreOverrideCursor();
      return;
    }
    if (m == pmACDC) {
      QApplication::restoreOverrideCursor();
      OpenPowerPage(this);
      return;
    }
    if (!pages::HasChannelPanels(m)) {
      LogLine(QStringLiteral("QUELMAR"), QStringLiteral("page mode %1 is not available in this build").arg(PageModeName(m)));
      QApplication::restoreOverrideCursor();
      return;
    }
    TPage* page = activePage();
    if (!page || page->Mode != pmStart) page = addStartPage(true);
    TMeasurePage* mp = nullptr;
    try {
      // A constructor exception is logged and mp stays null, so the start page remains as it was.
      mp = new TMeasurePage(m, m, dev, sensors, nullptr, -1, page);
    } catch (const std::exception& e) {
      LogLine(QStringLiteral(".CreateMode except: ") + QString::fromUtf8(e.what()));
    }
    if (mp) {
      page->measure = mp;
      applyPageCalibration(mp, dev);
      finishMeasurePage(page);
    }
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("btnCommonCreate except: ") + QString::fromUtf8(e.what()));
  }
  QApplication::restoreOverrideCursor();
}

// preparingEventPage_ skips the reuse of an existing custom page, so a new league page is built
// even when one is open.
void TfmMain::btnCustomCreate(int leagueId) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    if (!preparingEventPage_ && SetAlreadyActivePage(pmCustom)) {
      QApplication::restoreOverrideCursor();
      return;
    }
    competition::TLeagueItem* league = competition::LeagueById(leagueId);
    if (!league) {
      QApplication::restoreOverrideCursor();
      return;
    }
    const TDevMode dev = currentDevMode();
    const pages::SensorCounts sensors = currentSensors();
    const QString name = dev == dmTAMSEL ? QStringLiteral("Tamsel") : devices::DeviceInput::instance().currentCaption();
    // A negative index means no class of the league fits this device and its sensor counts.
    const int idx = competition::FindCompatibleClass(*league, name, dev, {sensors.spl, sensors.acdc});
    if (idx < 0) {
      QApplication::restoreOverrideCursor();
      if (MsgConfirm(this, CatalogueText(QStringLiteral("CSTR_INCOMPATIBLE_DEVICE"))) == mrOk) btnConfCreate();
      return;
    }
    const competition::TCustomClass& cls = *league->liAllClassesList[size_t(idx)];
    // AC/DC classes open the power page instead of a measuring page, and the league still becomes
    // the current one.
    if (cls.Mode == pmACDC) {
      currentLeagueId_ = leagueId;
      OpenPowerLeaguePage(this, league, idx);
      QApplication::restoreOverrideCursor();
      return;
    }
    if (!pages::HasChannelPanels(cls.Mode)) {
      LogLine(QStringLiteral("QUELMAR"), QStringLiteral("league class mode %1 is not available in this build").arg(PageModeName(cls.Mode)));
      QApplication::restoreOverrideCursor();
      return;
    }
    TPage* page = activePage();
    if (!page || page->Mode != pmStart) page = addStartPage(true);
    auto mp = new TMeasurePage(pmCustom, cls.Mode, dev, sensors, league, idx, page);
    page->measure = mp;
    currentLeagueId_ = leagueId;
    applyPageCalibration(mp, dev);
    finishMeasurePage(page);
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("btnCustomCreate except: ") + QString::fromUtf8(e.what()));
  }
  QApplication::restoreOverrideCursor();
}

void TfmMain::btnAddTabClick() {
  if (isMeasuring && isMeasuring()) return;
  // While an event window holds the station, no tab is added and only a log line is written.
  if (eventWindowActive && eventWindowActive()) {
    LogLine(QStringLiteral("fmEventModeLog.Locked = True"));
    return;
  }
  addStartPage(true);
}

void TfmMain::EditLeague(int leagueId) {
  // The start pages rebuild their league buttons only when the editor reports a change.
  if (competition::EditLeague(this, leagueId, LeagueFolder())) RefreshLeagueButtons();
}

void TfmMain::ShowFormCustomWizard_NewCustom() {
  if (competition::ShowFormCustomWizard_NewCustom(this, LeagueFolder()) != 0) RefreshLeagueButtons();
}

void TfmMain::DeleteLeagueAsked(int leagueId) {
  if (!competition::LeagueById(leagueId)) return;
  // Only a Yes answer deletes; any error text from DeleteLeague is shown and the buttons are left
  // unchanged.
  if (MsgQuestion(this, CatalogueText(QStringLiteral("CSTR_CONFIRM_LEAGUE_DELETE"))) != mrYes) return;
  QString err;
  if (!competition::DeleteLeague(leagueId, &err)) {
    MsgError(this, err);
    return;
  }
  RefreshLeagueButtons();
}

// Only start pages, which have a launcher, show league buttons.
void TfmMain::RefreshLeagueButtons() {
  for (TPage* p : pages())
    if (p->launcher) p->fillLeagueButtons();
}

void TfmMain::connectPage(TPage* page) {
  connect(page, &TPage::confRequested, this, &TfmMain::btnConfCreate);
  connect(page, &TPage::modeRequested, this, [this, page](int mode) { onModeRequested(page, mode); });
  // The page comes to the front first, because btnCustomCreate builds on the active page.
  connect(page, &TPage::leagueRequested, this, [this, page](int id) {
    if (page != activePage()) pcMain->setCurrentWidget(page);
    btnCustomCreate(id);
  });
  connect(page, &TPage::leagueEditRequested, this, &TfmMain::EditLeague);
  connect(page, &TPage::newLeagueRequested, this, &TfmMain::ShowFormCustomWizard_NewCustom);
  connect(page, &TPage::leagueDeleteRequested, this, &TfmMain::DeleteLeagueAsked);
  connect(page, &TPage::pastEventsRequested, this, [this] {
    if (showPastEvents) showPastEvents();
  });
}

// At most one configuration page exists; when one is open it is shown again. Otherwise the active
// page, or a new start page, becomes the configuration page: its mode is saved in PrevMode, its
// launcher and content are hidden, the panel moves into it and device detection restarts.
void TfmMain::btnConfCreate() {
  LogLine(QStringLiteral("ConfCreate..."));
  if (TPage* conf = configPage()) {
    pcMain->setCurrentWidget(conf);
    pnlConfig->show();
    // Already open (the notice's OK after a meter was plugged in, or the
    // button): a pending hardware change is scanned now, not at Update.
    if (devices::DeviceChangePending()) {
      try {
        devices::UpdateDevList(1);
      } catch (const std::exception& e) {
        LogException(e, QStringLiteral(" ConfCreate.UpdateDevList"));
      }
    }
    if (levelMeters) levelMeters->LevelMetersEnable(true);
    return;
  }
  TPage* page = activePage();
  if (!page) page = addStartPage(true);
  tmrUpdatedev->start();
  page->PrevMode = page->Mode;
  page->Mode = pmConf;
  page->ActiveMode = pmConf;
  pcMain->setTabText(pcMain->indexOf(page), CatalogueText(QStringLiteral("CSTR_CONF_CAPTION")));
  page->showLauncher(false);
  if (page->content) page->content->hide();
  pnlConfig->setParent(page);
  page->layoutBox()->addWidget(pnlConfig);
  pnlConfig->show();
  // The chosen device's live level, read at 22 050 samples per second in blocks of 256.
  if (levelMeters) levelMeters->LevelMetersEnable(true);
  LogLine(QStringLiteral("ConfCreate Ok!"));
}

// Leagues are loaded again, because the league folder may have changed. Device, style and
// value-store failures are each shown without stopping the rest, and the configuration page then
// goes back to being a start page.
void TfmMain::btnSaveConfigAndCloseClick() {
  LogLine(QStringLiteral("SaveConfigAndClose..."));
  try {
    competition::ClearLeagues();
    competition::LoadLeagues(LeagueFolder());
    QString devError;
    if (!devices::SaveDevSettings(&devError)) MsgError(this, QStringLiteral("The device settings could not be saved: %1").arg(devError));
    const QString style = cbStyle->currentText();
    if (StationStyle::apply(style)) ValueStore::instance().putString(QStringLiteral("skin-name"), style);
    if (!SaveValueCash())
      MsgError(this, QStringLiteral("The settings could not be saved to %1: %2")
                         .arg(ValueStore::instance().path(), ValueStore::instance().lastError()));
    TPage* page = configPage();
    if (page) {
      page->Mode = pmStart;
      page->ActiveMode = pmStart;
      pcMain->setTabText(pcMain->indexOf(page), CatalogueText(QStringLiteral("CSTR_START_CAPTION")));
      pnlConfig->hide();
      // The panel returns to the window, so closing the page later does not delete it.
      pnlConfig->setParent(this);
      page->showLauncher(true);
    }
    if (levelMeters) levelMeters->LevelMetersEnable(false);
    devices::ReleaseUnselectedDevices();
    RefreshLeagueButtons();
    LogLine(QStringLiteral("SaveConfigAndClose Ok!"));
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" btnSaveConfigAndCloseClick"));
  }
}

// ---------------------------------------------------------------------------
// Language

void TfmMain::cbbLangChange(QObject* sender) {
  // Items carry their language id as data; an invalid entry keeps the current language.
  const QVariant data = cbbLang->currentData();
  if (data.isValid()) {
    try {
      LanguageService::instance().SetCurrentLanguage(data.toInt());
    } catch (...) {
    }
  }
  // Saved only for a user choice; FormShow passes nullptr.
  if (sender) SettingSave(kSettings, QStringLiteral("DefaultLanguage"), QString::number(LanguageService::instance().CurrentLanguage()));
  // Re-label every page but the "+" tab.
  for (TPage* p : pages()) {
    try {
      const int i = pcMain->indexOf(p);
      // Only start, configuration and measuring pages get a caption here; the delay finder's
      // caption is not changed.
      switch (p->Mode) {
        case pmStart: pcMain->setTabText(i, CatalogueText(QStringLiteral("CSTR_START_CAPTION"))); break;
        case pmConf: pcMain->setTabText(i, CatalogueText(QStringLiteral("CSTR_CONF_CAPTION"))); break;
        default:
          // Each league page keeps its own league's caption.
          if (p->measure) {
            pcMain->setTabText(i, p->measure->caption());
            p->measure->syncAccessibleNames();
          }
          break;
      }
      // A failure on one page is logged with its mode, and the loop goes on with the next page.
      p->relabelLauncher();
    } catch (const std::exception& e) {
      LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Exception:") + ExceptionClassName(e) + QLatin1Char(' ') +
                                             QString::fromUtf8(e.what()) + QStringLiteral(" SetLang.Mode=") +
                                             QString::number(p->ActiveMode));
    }
  }
}

// ---------------------------------------------------------------------------
// Battery gauge

void TfmMain::WMTamselBat(int unitNumber, const QString& batteryText) {
  // Only the unit behind the selected device drives the gauge.
  TTamsel* current = devices::CurrentTamselUnit();
  if (!current || current->UnicalNum != unitNumber) return;
  double v = 0;
  if (!ParseFloatText(batteryText, &v)) return;
  batteryVolts_ = v;
  // Maps 3.0 V to 4.0 V onto 1 to 100. Example: 3.55 V gives (0.55 * 100) = 55; 4.2 V gives 100;
  // 2.9 V gives 1.
  const int pos = v >= 4.0 ? 100 : v <= 3.0 ? 1 : int(RoundHalfEven((v - 3.0) * 100.0));
  pbTamselBattery->setValue(pos);
  lblBatt->setText(Format("%.1fV", {v}));
  applyBatteryLabel();
}

// Outside strict mode the label is hidden and does not blink. In strict mode, volts times 10 is
// rounded and compared with 45: 4.44 V gives 44, so the label turns red and blinks; 4.46 V gives
// 45, so it is shown steady.
void TfmMain::applyBatteryLabel() {
  const bool strict = chbStrongBatt->isChecked();
  if (!strict) {
    tmrBattBlink->stop();
    lblBatt->hide();
    return;
  }
  const bool low = RoundHalfEven(batteryVolts_ * 10.0) < 45;
  if (low) {
    lblBatt->setStyleSheet(QStringLiteral("color: red;"));
    if (!tmrBattBlink->isActive()) tmrBattBlink->start();
  } else {
    tmrBattBlink->stop();
    lblBatt->setStyleSheet(QString());
    lblBatt->show();
  }
}

// ---------------------------------------------------------------------------
// Keys, help, events

bool TfmMain::eventFilter(QObject* o, QEvent* e) {
  if (o == statusPanels.value(4) && e->type() == QEvent::Resize) {
    const QRect r = statusPanels[4]->rect();
    // The gauge fills the panel with 2 px left at top and bottom, and the label is placed exactly
    // over it.
    pbTamselBattery->setGeometry(0, 2, r.width(), qMax(0, r.height() - 4));
    lblBatt->setGeometry(pbTamselBattery->geometry());
    pbTamselBattery->setVisible(r.width() > 0);
  }
  if (o == cbLeagueFolder && e->type() == QEvent::FocusIn) refillLeagueFolders();
  if (o == pcMain->tabBar() && e->type() == QEvent::MouseButtonPress) {
    auto me = static_cast<QMouseEvent*>(e);
    // Only right-clicks in the top 20 px of the tab bar open the menu, and never on the "+" tab.
    // The event is consumed whether or not Close is chosen.
    if (me->button() == Qt::RightButton && me->position().y() < 20) {
      const int i = pcMain->tabBar()->tabAt(me->position().toPoint());
      if (i >= 0 && pcMain->widget(i) != tsAdd) {
        pcMain->setCurrentIndex(i);
        QMenu menu(this);
        QAction* c1 = menu.addAction(QStringLiteral("  Close"));
        c1->setObjectName(QStringLiteral("C1"));
        if (menu.exec(me->globalPosition().toPoint() + QPoint(15, 20)) == c1)
          ClosePage(qobject_cast<TPage*>(pcMain->widget(i)));
        return true;
      }
    }
  }
  if (e->type() == QEvent::KeyPress && isActiveWindow()) {
    auto ke = static_cast<QKeyEvent*>(e);
    QWidget* target = qobject_cast<QWidget*>(o);
    // Key presses from other top-level windows, such as the event windows, go on without being
    // handled here.
    if (!target || target->window() != this) return QMainWindow::eventFilter(o, e);
    if (ke->key() == Qt::Key_F1 && ke->modifiers() == Qt::NoModifier) {
      const QString help = StationDir::resource(QStringLiteral("help/varnaby.html"));
      if (QFile::exists(help)) QDesktopServices::openUrl(QUrl::fromLocalFile(help));
      return true;
    }
    if (ke->key() == Qt::Key_F4 && ke->modifiers() == Qt::ControlModifier) {
      OrderlyShutdown(QStringLiteral("Ctrl+F4"));
      return true;
    }
    const bool eventActive = eventWindowActive && eventWindowActive();
    // H and R work only without modifiers, when no event window is active and the focus is not in
    // a text entry, so typing is never taken as a shortcut.
    if (!eventActive && ke->modifiers() == Qt::NoModifier && !isTextEntry(QApplication::focusWidget())) {
      if (ke->key() == Qt::Key_H && toggleActivePeakHold) {
        toggleActivePeakHold();
        return true;
      }
      if (ke->key() == Qt::Key_R && resetActiveChannels) {
        resetActiveChannels();
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(o, e);
}

// ---------------------------------------------------------------------------
// Closing

bool TfmMain::FormCloseQuery() {
  const bool measuring = isMeasuring && isMeasuring();
  const bool eventBlocks = eventWindowBlocksClose && eventWindowBlocksClose();
  const bool can = !measuring && !eventBlocks;
  LogLine(QStringLiteral("FormCloseQuery CanClose=") + QString::number(can ? 1 : 0));
  return can;
}

void TfmMain::closeEvent(QCloseEvent* e) {
  // After OrderlyShutdown the query is skipped and the sequence runs without message boxes.
  if (!closing_ && !FormCloseQuery()) {
    e->ignore();
    return;
  }
  RunCloseSequence(!closing_);
  e->accept();
  Q_EMIT closed();
}

// Runs once; a second close returns at once. Each step has its own guard, so one failure does not
// stop the later saves. Failure messages are collected and logged at the end, and shown only when
// interactive.
void TfmMain::RunCloseSequence(bool interactive) {
  if (closeSequenceDone_) return;
  closeSequenceDone_ = true;
  QStringList failures;
  // The competition results come first: nothing that may fail below can
  // keep them from reaching the disk.
  if (saveEventDatabase) {
    try {
      QString err;
      if (!saveEventDatabase(&err)) failures << QStringLiteral("The event database could not be saved: %1").arg(err);
    } catch (const std::exception& ex) {
      LogFormat("FormClose except: %s", {QString::fromUtf8(ex.what())});
      failures << QStringLiteral("The event database could not be saved: %1").arg(QString::fromUtf8(ex.what()));
    }
  }
  try {
    if (!SaveValueCash())
      failures << QStringLiteral("The settings could not be saved to %1: %2")
                      .arg(ValueStore::instance().path(), ValueStore::instance().lastError());
  } catch (const std::exception& ex) {
    // A value-store exception is only logged; a false return from SaveValueCash is what adds a
    // failure message.
    LogFormat("FormClose except: %s", {QString::fromUtf8(ex.what())});
  }
  try {
    if (levelMeters) levelMeters->LevelMetersEnable(false);
    devices::ReleaseAllDevices();
    ReleaseMCCDevices();  // unload the board library while the station is still whole
  } catch (const std::exception& ex) {
    LogFormat("FormClose except: %s", {QString::fromUtf8(ex.what())});
  }
  LogLine(QStringLiteral("WSACleanup OK!"));
  try {
    // SaveSettings rethrows its failure, and it is reported here as a window-settings failure.
    SaveSettings();
  } catch (const std::exception& ex) {
    failures << QStringLiteral("The window settings could not be saved: %1").arg(QString::fromUtf8(ex.what()));
  }
  LogLine(QStringLiteral("FormClose"));
  for (const QString& f : failures) {
    LogLine(QStringLiteral("warning"), f);
    if (interactive) MsgError(this, f);
  }
}

// closing_ is set first, so a second call returns at once and closeEvent skips the close query. A
// running measurement is stopped before close() runs the close sequence, and quit then ends the
// event loop.
void TfmMain::OrderlyShutdown(const QString& why) {
  if (closing_) return;
  closing_ = true;
  LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Orderly shutdown: ") + why);
  try {
    if (isMeasuring && isMeasuring() && stopMeasurement) stopMeasurement();
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" OrderlyShutdown"));
  }
  close();
  QCoreApplication::quit();
}
