/*
 * Drives the whole main window inside a temporary station: the first device detection that opens
 * the configuration page, switching language from the shipped files, the Tamsel battery gauge fed
 * by a simulator process over UDP loopback, window placement and the shift of a second instance,
 * and the close sequence with its order of saves. Tests that need the resources build the station
 * first and the Resources guard second, then the window, and wait with QTRY macros for work done
 * from timers. Hooks such as saveEventDatabase, isMeasuring and the key callbacks are replaced
 * with lambdas so a test can count calls or force an answer. Settings are checked in the ini file,
 * options in controlvalues.json.
 */
#include "core/inifile.h"
#include "core/localisation.h"
#include "core/stationdir.h"
#include "core/ui/messageunit.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "devices/scan_steps.h"
#include "devices/tamsel_link.h"
#include "devices/tamselunits.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/placement.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {
// Points the station's read-only resources at the build's copy (real files),
// and keeps the device scan on this machine: no Tamsel unit is looked for at
// the default network address (a test may point it at a simulator).
struct Resources {
  // An empty dir selects the build's share/varnaby folder beside the binary; a test may pass its
  // own folder to start with no resource files.
  explicit Resources(const QString& dir = QString()) {
    StationDir::overrideResources(dir.isEmpty() ? binDir() + "/../share/varnaby" : dir);
    SettingSave("Settings", "tamsel_wifi", "0");
  }
  // Clears the override again, so the next test starts without one.
  ~Resources() { StationDir::overrideResources(QString()); }
};

QString settingsValue(const QString& key) { return IniFile(SettingsIniPath()).readString("Settings", key, "<none>"); }
}  // namespace

TEST(MainWindow, FirstDetectionWithoutADeviceOpensTheConfigurationPage) {
  TempStation st;
  Resources res;
  LogCapture log;
  TfmMain w({});
  w.show();
  // Detection runs from a start-up timer, so the test waits up to 3 s for the configuration page
  // to appear.
  QTRY_VERIFY_WITH_TIMEOUT(w.configPage() != nullptr, 3000);
  TPage* conf = w.configPage();
  EXPECT_EQ(w.pcMain->tabText(w.pcMain->indexOf(conf)), "Configuration");
  EXPECT_EQ(w.pnlConfig->parentWidget(), conf);
  EXPECT_TRUE(w.pnlConfig->isVisible());
  // The sixth status panel carries the version text.
  EXPECT_EQ(w.statusPanels[5]->text(), "v2.9.5");
  EXPECT_TRUE(log.contains("[try DETECT DEV LIST:]"));
  EXPECT_TRUE(log.contains("on start app (timer)"));
  EXPECT_TRUE(log.contains("FormShow"));
  // At this point the configuration page is the only page.
  EXPECT_EQ(w.pages().size(), 1);

  // Leaving the configuration page gives the tab back as a start page and
  // writes the value store.
  w.cbStyle->setCurrentText("Carbon");
  // The skin picked just before is what must show up in the stored JSON after save and close.
  w.btnSaveConfigAndClose->click();
  EXPECT_EQ(w.configPage(), nullptr);
  EXPECT_EQ(w.pcMain->tabText(0), "Start");
  EXPECT_TRUE(readFile(st.file("controlvalues.json")).contains("\"skin-name\": \"Carbon\""));
  w.RunCloseSequence(false);
}

TEST(MainWindow, LanguageSwitchesAtRunTimeWithTheShippedFile) {
  TempStation st;
  Resources res;
  TfmMain w({});
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(w.configPage() != nullptr, 3000);
  // Languages are keyed by a numeric id in the item data: 1049 is looked up here, and 1033 is what
  // English stores.
  const int ru = w.cbbLang->findData(1049);
  // Index 0 is English, so a found Russian entry sits at 1 or later; findData gives -1 when it is
  // not listed.
  ASSERT_GE(ru, 1) << "the Russian file is shipped";
  EXPECT_EQ(w.cbbLang->itemText(0), "English (United States)");
  w.cbbLang->setCurrentIndex(ru);
  // The change handler is called directly once the index is set.
  w.cbbLangChange(w.cbbLang);
  EXPECT_EQ(w.pcMain->tabText(w.pcMain->indexOf(w.configPage())), QString::fromUtf8("Конфигурация"));
  EXPECT_EQ(w.btnSaveConfigAndClose->text(), QString::fromUtf8("Сохранить и закрыть"));
  // The switch reaches the shared text catalogue as well as the widgets that already exist.
  EXPECT_EQ(CatalogueText("CSTR_ATTENTION"), QString::fromUtf8("Внимание!"));
  EXPECT_EQ(settingsValue("DefaultLanguage"), "1049");
  TPage* conf = w.configPage();
  EXPECT_EQ(conf->grpMajorModes->title(), QString::fromUtf8("Основные режимы"));
  // The SPL button's tooltip stays "SPL" in Russian, while the Past Events button's text is
  // translated.
  auto spl = conf->findChild<QToolButton*>("btnSPL");
  ASSERT_TRUE(spl);
  EXPECT_EQ(spl->toolTip(), "SPL");
  auto past = conf->findChild<QToolButton*>("btnPastEvents");
  EXPECT_EQ(past->text(), QString::fromUtf8("Прошедшие соревнования"));
  // Going back to index 0 retranslates the same widgets into English and stores 1033.
  w.cbbLang->setCurrentIndex(0);
  w.cbbLangChange(w.cbbLang);
  EXPECT_EQ(w.btnSaveConfigAndClose->text(), "Save and close");
  EXPECT_EQ(past->text(), "Past Events");
  EXPECT_EQ(settingsValue("DefaultLanguage"), "1033");
  w.RunCloseSequence(false);
}

TEST(MainWindow, StartsInTheStoredLanguageWithoutRewritingIt) {
  TempStation st;
  Resources res;
  // Stored as "01049": a rewrite would store "1049".
  SettingSave("Settings", "DefaultLanguage", "01049");
  TfmMain w({});
  // The leading zero is read through: the combo already selects 1049 before the window is shown.
  EXPECT_EQ(w.cbbLang->currentData().toInt(), 1049);
  w.show();
  EXPECT_EQ(w.pcMain->tabText(0), QString::fromUtf8("Старт"));
  EXPECT_EQ(w.pages().first()->grpMajorModes->title(), QString::fromUtf8("Основные режимы"));
  // Reading the raw ini value shows that start-up left the stored text as it was.
  EXPECT_EQ(IniFile(SettingsIniPath()).readString("Settings", "DefaultLanguage"), "01049");
  w.RunCloseSequence(false);
}

TEST(MainWindow, WithoutLanguageFilesOnlyEnglishIsOffered) {
  TempStation st;
  // A folder without resource files leaves no language file to list.
  Resources res(st.file("no-resources"));
  SettingSave("Settings", "DefaultLanguage", "1049");  // no file for it
  TfmMain w({});
  ASSERT_EQ(w.cbbLang->count(), 1);
  EXPECT_EQ(w.cbbLang->itemText(0), "English (United States)");
  // The stored 1049 has no file, so the running language stays 1033.
  EXPECT_EQ(LanguageService::instance().CurrentLanguage(), 1033);
  // Calling the handler with the only entry writes 1033 over the stored 1049.
  w.cbbLangChange(w.cbbLang);
  EXPECT_EQ(settingsValue("DefaultLanguage"), "1033");
}

TEST(MainWindow, BatteryGauge) {
  TempStation st;
  Resources res;
  // A simulated unit on loopback becomes the current device's unit.
  QProcess sim;
  // Port 0 lets the simulator pick a free UDP port, which it prints on standard output.
  sim.start(binPath("tamsel-sim"), {"--udp", "127.0.0.1:0", "--battery", "4.1"});
  ASSERT_TRUE(sim.waitForStarted(5000));
  QString port;
  for (int i = 0; i < 50 && port.isEmpty(); ++i) {
    sim.waitForReadyRead(100);
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());
    const auto m = QRegularExpression("UDP 127\\.0\\.0\\.1:(\\d+)").match(out);
    if (m.hasMatch()) port = m.captured(1);
  }
  ASSERT_FALSE(port.isEmpty());
  TfmMain w({});
  // The window exists before the unit is opened; the unit's number then becomes the current unit.
  devices::OpenNetworkTamselUnit(TamselLanSettings{true, "127.0.0.1", port});
  ASSERT_EQ(devices::TamselDevList().size(), 1u);
  const int unit = devices::TamselDevList().front()->UnicalNum;
  devices::SetCurrentTamselUnit(unit);
  w.WMTamselBat(unit + 1, "2.0");  // another unit: the gauge does not follow it
  // The 2.0 V reading belonged to another unit, so the gauge must not have dropped to 1, the
  // bottom of its scale.
  EXPECT_NE(w.pbTamselBattery->value(), 1);
  struct Case {
    const char* text;
    int gauge;
    const char* label;
    bool blinkStrict;
  };
  // The cases trace 100 points per volt above 3.0 V, kept within 1..100: 3.5 gives 50, "3,25" (a
  // comma is accepted) gives 25 with a 3.3V label, 2.9 gives 1, and 4.0 and up give 100. With
  // strict control on, the blink timer runs for every reading below 4.5 V here and stays off at
  // 4.5 and 4.6.
  const Case cases[] = {{"4.2", 100, "4.2V", true},   {"4.0", 100, "4.0V", true}, {"3.5", 50, "3.5V", true},
                        {"3,25", 25, "3.3V", true},    {"2.9", 1, "2.9V", true},   {"4.6", 100, "4.6V", false},
                        {"4.5", 100, "4.5V", false},   {"4.44", 100, "4.4V", true}};
  for (const Case& c : cases) {
    // setChecked does not emit clicked, so the signal is emitted by hand to run the window's
    // handler.
    w.chbStrongBatt->setChecked(false);
    w.chbStrongBatt->clicked(false);
    w.WMTamselBat(unit, c.text);
    EXPECT_EQ(w.pbTamselBattery->value(), c.gauge) << c.text;
    EXPECT_EQ(w.lblBatt->text(), c.label) << c.text;
    EXPECT_TRUE(w.lblBatt->isHidden()) << "strict control off hides the label";
    EXPECT_FALSE(w.tmrBattBlink->isActive());
    w.chbStrongBatt->setChecked(true);
    w.chbStrongBatt->clicked(true);
    EXPECT_EQ(w.tmrBattBlink->isActive(), c.blinkStrict) << c.text;
  }
  // The last case leaves strict control on, and that choice is kept in the value store.
  EXPECT_TRUE(ValueStore::instance().object().value("strong-batt-control").toBool());
  // The unit is released and all units closed before the simulator process is killed.
  devices::SetCurrentTamselUnit(-1);
  devices::CloseAllTamselUnits();
  sim.kill();
  sim.waitForFinished();
}

TEST(Placement, StoredPlaceAndScreens) {
  // A 1920×1040 work area. The rectangles below show the last four numbers of StoredPlacement as
  // height, width, top and left: 600, 800, 100, 200 become x 200, y 100, 800×600.
  const QRect wa(0, 0, 1920, 1040);
  struct Case {
    StoredPlacement s;
    int screens, offset;
    QRect expected;
  };
  StoredPlacement none;
  StoredPlacement small{true, true, true, true, 600, 800, 100, 200};
  StoredPlacement neg{true, true, true, true, 600, 800, 100, -10};
  StoredPlacement far{true, true, true, true, 600, 800, 100, 1920};
  StoredPlacement sizeOnly{true, true, false, false, 600, 800, 0, 0};
  // With nothing stored the window fills the work area, and an offset moves a stored place on both
  // axes (50 turns 200,100 into 250,150). A left edge off the work area (-10 or 1920) is pulled to
  // 0 with one screen and kept with two. sizeOnly clears the last two flags and gets a centred
  // window: (1920-800)/2 = 560 and (1040-600)/2 = 220.
  const Case cases[] = {
      {none, 1, 0, QRect(0, 0, 1920, 1040)},      {small, 1, 0, QRect(200, 100, 800, 600)},
      {small, 1, 50, QRect(250, 150, 800, 600)},  {neg, 1, 0, QRect(0, 100, 800, 600)},
      {neg, 2, 0, QRect(-10, 100, 800, 600)},     {far, 1, 0, QRect(0, 100, 800, 600)},
      {far, 2, 0, QRect(1920, 100, 800, 600)},    {sizeOnly, 1, 0, QRect(560, 220, 800, 600)},
  };
  for (const Case& c : cases) EXPECT_EQ(ComputePlacement(c.s, wa, c.screens, c.offset), c.expected);
  // The class name, which also names the local servers below, is 32 characters long.
  EXPECT_EQ(MainWindowClassName().size(), 32);
}

TEST(MainWindow, SecondInstanceAtTheStoredPlaceIsShifted) {
  TempStation st;
  Resources res;
  // Stores a 700×500 place at left 120, top 100, and the handle of an earlier window.
  IniFile ini(SettingsIniPath());
  ini.writeString("Settings", "FormTop", "100");
  ini.writeString("Settings", "FormLeft", "120");
  ini.writeString("Settings", "FormHeigt", "500");
  ini.writeString("Settings", "FormWidth", "700");
  ini.writeString("Settings", "FormHWND", "777001");
  {
    TfmMain w({});  // nothing listens for handle 777001
    // With the stored handle free, the window opens exactly at the stored place; the block ends it
    // before the second run.
    EXPECT_EQ(w.pos(), QPoint(120, 100));
  }
  ini.writeString("Settings", "FormHWND", "777002");
  QLocalServer other;  // a running instance whose window has that handle
  // A local server named from the class name and "-777002" makes that stored handle belong to a
  // running window.
  ASSERT_TRUE(other.listen(MainWindowClassName() + "-777002"));
  TfmMain w({});
  // The second window moves 50 pixels right and down, to (170,150), and stores the new top and its
  // own window id in place of 777002.
  EXPECT_EQ(w.pos(), QPoint(170, 150));
  EXPECT_EQ(settingsValue("FormTop"), "150");
  EXPECT_EQ(settingsValue("FormHWND"), QString::number(qint64(w.winId())));
}

TEST(MainWindow, CloseSavesTheEventDatabaseFirstAndShowsFailures) {
  TempStation st;
  Resources res;
  QStringList shown;
  // Every message box text is collected and answered with OK instead of being shown.
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    shown << text;
    return mrOk;
  });
  TfmMain w({});
  ValueStore::instance().putInt("probe", 1);
  bool storeWrittenBeforeDb = true;
  // The database save hook records whether "probe" had already reached the value store file, then
  // fails with "disk full".
  w.saveEventDatabase = [&](QString* err) {
    storeWrittenBeforeDb = readFile(st.file("controlvalues.json")).contains("probe");
    *err = "disk full";
    return false;
  };
  bool measuring = true;
  w.isMeasuring = [&] { return measuring; };
  // Closing is refused while a measurement runs and allowed once it stops.
  EXPECT_FALSE(w.FormCloseQuery());
  measuring = false;
  EXPECT_TRUE(w.FormCloseQuery());
  w.showMinimized();
  // The close sequence is run with true on a minimized window.
  w.RunCloseSequence(true);
  // False here means the database save ran before the value store was written; the failure is
  // shown once with its text, and the store is still written afterwards.
  EXPECT_FALSE(storeWrittenBeforeDb);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains("disk full"));
  EXPECT_TRUE(readFile(st.file("controlvalues.json")).contains("\"probe\": 1"));
  for (const char* k : {"tamsel_wifi", "tamsel_ip", "tamsel_port", "WindowState"})
    EXPECT_NE(settingsValue(k), "<none>") << k;
  EXPECT_EQ(settingsValue("tamsel_ip"), "192.168.1.1");
  EXPECT_EQ(settingsValue("tamsel_port"), "4112");
}

TEST(MainWindow, KeysHAndRShareTheEventWindowLock) {
  TempStation st;
  Resources res;
  TfmMain w({});
  w.show();
  // The window is made active so that the key clicks reach its shortcuts.
  QApplication::setActiveWindow(&w);
  int h = 0, r = 0;
  bool eventActive = false;
  // The three hooks count H and R presses and tell whether the event window holds the lock.
  w.toggleActivePeakHold = [&] { ++h; };
  w.resetActiveChannels = [&] { ++r; };
  w.eventWindowActive = [&] { return eventActive; };
  w.pcMain->setFocus();
  QTest::keyClick(w.pcMain, Qt::Key_H);
  QTest::keyClick(w.pcMain, Qt::Key_R);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(r, 1);
  // While the event window is active, both keys are ignored.
  eventActive = true;
  QTest::keyClick(w.pcMain, Qt::Key_H);
  QTest::keyClick(w.pcMain, Qt::Key_R);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(r, 1);
  eventActive = false;
  // A focused line edit keeps the key as text: the field gets "r" and the reset count stays at 1.
  auto edit = new QLineEdit(w.pcMain);  // typing an "r" into a field resets nothing
  edit->show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_R);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(edit->text(), "r");
  w.RunCloseSequence(false);
}

TEST(MainWindow, TabsCloseToAFreshStartPage) {
  TempStation st;
  Resources res;
  TfmMain w({});
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(w.configPage() != nullptr, 3000);
  w.tmrUpdatedev->stop();  // no second detection reopening the configuration page
  w.btnSaveConfigAndClose->click();
  // addStartPage(true) adds a second start page and makes it the current tab.
  TPage* second = w.addStartPage(true);
  EXPECT_EQ(w.pages().size(), 2);
  bool measuring = true;
  w.isMeasuring = [&] { return measuring; };
  // ClosePage refuses while a measurement runs and succeeds afterwards.
  EXPECT_FALSE(w.ClosePage(second));
  measuring = false;
  EXPECT_TRUE(w.ClosePage(second));
  // Closing the last page leaves, after a short wait, one fresh page titled Start.
  EXPECT_TRUE(w.ClosePage(w.pages().first()));
  QTRY_COMPARE_WITH_TIMEOUT(w.pages().size(), 1, 2000);
  EXPECT_EQ(w.pcMain->tabText(0), "Start");
  // Choosing the "+" tab makes another start page.
  w.pcMain->setCurrentWidget(w.tsAdd);
  // Selecting the "+" tab adds a start page and switches to it.
  EXPECT_EQ(w.pages().size(), 2);
  EXPECT_EQ(w.pcMain->currentWidget(), w.pages().last());
  w.RunCloseSequence(false);
}

TEST(YesNoBox, ButtonsAndEscape) {
  TempStation st;
  TForm1 box;
  // Show sets the title and the question; Yes and No are the two buttons.
  box.Show("Title", "Remove member 'A'?");
  EXPECT_EQ(box.windowTitle(), "Title");
  EXPECT_EQ(box.Button1->text(), "Yes");
  EXPECT_EQ(box.Button2->text(), "No");
  // Each single-shot timer fires inside exec's event loop, so the dialog is driven while it runs
  // modal.
  QTimer::singleShot(0, &box, [&] {
    // No has the focus first; Escape ends the dialog with 2.
    EXPECT_EQ(box.focusWidget(), box.Button2);
    QTest::keyClick(box.Button1, Qt::Key_Escape);
  });
  EXPECT_EQ(box.exec(), 2);
  QTimer::singleShot(0, &box, [&] { box.Button1->click(); });
  // Yes gives 6, and Return on the focused No gives 7.
  EXPECT_EQ(box.exec(), 6);
  QTimer::singleShot(0, &box, [&] { QTest::keyClick(box.Button2, Qt::Key_Return); });
  EXPECT_EQ(box.exec(), 7);
}

TEST(MainWindow, ConfigurationGroupsShowTheLoadedTamselSettings) {
  TempStation st;
  Resources res;
  IniFile ini(SettingsIniPath());
  // The ini holds Wi-Fi off and a loopback address with port 4999 before the window reads it.
  ini.writeString("Settings", "tamsel_wifi", "0");
  ini.writeString("Settings", "tamsel_ip", "127.0.0.1");
  ini.writeString("Settings", "tamsel_port", "4999");
  TfmMain w({});
  auto wifi = w.findChild<QCheckBox*>("chTamselWiFi");
  auto ip = w.findChild<QLineEdit*>("meTamselIP");
  auto port = w.findChild<QLineEdit*>("meTamselPort");
  ASSERT_TRUE(wifi && ip && port);
  EXPECT_FALSE(wifi->isChecked());
  // The IP field may pad its text with spaces or underscores, which are removed before comparing.
  EXPECT_TRUE(ip->text().remove(' ').remove('_').startsWith("127.0.0.1")) << ip->text().toStdString();
  EXPECT_TRUE(port->text().startsWith("4999"));
  w.RunCloseSequence(false);
  // Closing writes the same three values back unchanged.
  EXPECT_EQ(settingsValue("tamsel_ip"), "127.0.0.1");
  EXPECT_EQ(settingsValue("tamsel_port"), "4999");
  EXPECT_EQ(settingsValue("tamsel_wifi"), "0");
}

TEST(MainWindow, ChoosingTheConfigurationPageAfterADeviceChangeRescans) {
  TempStation st;
  Resources res;
  TfmMain w({});
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(w.configPage() != nullptr, 5000);
  QTest::qWait(400);  // let the first detections finish
  TPage* other = w.addStartPage(true);
  ASSERT_EQ(w.pcMain->currentWidget(), other);
  // The pending flag is raised while another tab is current.
  devices::SetDeviceChangePending(true);
  // The log capture starts only now, after the first detections.
  LogCapture log;
  w.pcMain->setCurrentWidget(w.configPage());
  // Switching to the configuration page runs the aggressive scan and clears the pending flag.
  EXPECT_TRUE(log.contains("UpdateDevList.Agressive"));
  EXPECT_FALSE(devices::DeviceChangePending());
  w.RunCloseSequence(false);
}

// A meter plugged in while the configuration page is the open page: the
// notice's OK (which opens the configuration page) rescans at once.
TEST(MainWindow, NoticeOkOnTheOpenConfigurationPageRescans) {
  TempStation st;
  Resources res;
  TfmMain w({});
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(w.configPage() != nullptr, 5000);
  QTest::qWait(400);  // let the first detections finish
  // The configuration page is already current, so no page switch is there to start the scan.
  ASSERT_EQ(w.pcMain->currentWidget(), w.configPage());
  devices::SetDeviceChangePending(true);
  LogCapture log;
  // btnConfCreate is called directly; on the open configuration page it still rescans and clears
  // the flag.
  w.btnConfCreate();
  EXPECT_TRUE(log.contains("UpdateDevList.Agressive"));
  EXPECT_FALSE(devices::DeviceChangePending());
  w.RunCloseSequence(false);
}

TEST(MainWindow, StoredLeagueFolderMustBeAnExistingSubFolder) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  // Only an existing folder under leagues is kept; a missing one, a path leaving it with "..", and
  // the leagues folder itself all show "default".
  const Case cases[] = {{"Pro", "Pro"}, {"gone", "default"}, {"../Pro", "default"}, {"leagues", "default"}};
  for (const Case& c : cases) {
    // Each case gets its own station, with leagues/Pro created and the stored folder written to
    // controlvalues.json before the window starts.
    TempStation st;
    Resources res;
    QDir().mkpath(st.file("leagues/Pro"));
    writeFile(st.file("controlvalues.json"), QByteArray("{\"league-folder\": \"") + c.stored + "\"}");
    TfmMain w({});
    EXPECT_EQ(w.cbLeagueFolder->currentText(), c.shown) << c.stored;
    // LeagueFolder points into leagues/Pro only when Pro is shown.
    EXPECT_EQ(w.LeagueFolder().endsWith("/leagues/Pro/"), QString(c.shown) == "Pro") << c.stored;
  }
}
