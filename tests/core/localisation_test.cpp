/*
 * Checks LanguageService and the LanguageController attached to windows. Language files are
 * written to a temporary folder, registered with the service, and the current language is
 * switched. The service then answers catalogue lookups, and each attached controller rewrites
 * designed captions, hints, combo items and tab titles, looked up by object name. The texts the
 * widgets had when attached come back on a return to 1033. The service is one process-wide
 * instance, so the tests that switch languages register their own files first.
 */
#include "core/lcid.h"
#include "core/localisation.h"
#include "core/stationdir.h"
#include "core/ui/languagecontroller.h"
#include "competition/ui/passworddialog.h"
#include "devices/ui/warnconfigchanged.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {
void lng(const QString& dir, const QString& name, const QByteArray& body) {
  QDir().mkpath(dir);
  writeFile(dir + "/" + name, body);
}
}  // namespace

TEST(Localisation, RegistrationRulesAndNames) {
  TempStation st;
  const QString dir = st.file("lang");
  lng(dir, "ru.lng", "[Info]\nLANGID=1049\n[Catalogue]\nCSTR_YES=Da\n");
  lng(dir, "en.lng", "[Info]\nLANGID=1033\n");
  // These files are not registered: none.lng has no [Info] section, zero.lng has an id of 0 and
  // text.lng a non-numeric id. ru.txt does not match the mask, and sub/de.lng lies in a subfolder
  // that this call does not search.
  lng(dir, "none.lng", "[Catalogue]\nCSTR_YES=x\n");
  lng(dir, "zero.lng", "[Info]\nLANGID=0\n");
  lng(dir, "text.lng", "[Info]\nLANGID=abc\n");
  // An unknown id such as 4242 is still registered and is named by its number.
  lng(dir, "odd.lng", "[Info]\nLANGID=4242\n");
  lng(dir, "ru.txt", "[Info]\nLANGID=1049\n");
  lng(dir + "/sub", "de.lng", "[Info]\nLANGID=1031\n");
  LanguageService& ls = LanguageService::instance();
  EXPECT_EQ(ls.RegisterLanguageFiles(dir, "*.lng", false), 3);  // ru, en (valid, unlisted), odd
  ASSERT_EQ(ls.LanguageCount(), 3);
  // 1033 is at index 0. The other names are sorted before comparing, so their order is not fixed
  // by this test.
  EXPECT_EQ(ls.LanguageIdAt(0), 1033);
  EXPECT_EQ(ls.LanguageNameAt(0), "English (United States)");
  QStringList names;
  for (int i = 1; i < ls.LanguageCount(); ++i) names << ls.LanguageNameAt(i);
  names.sort();
  EXPECT_EQ(names, (QStringList{"4242", "Russian (Russia)"}));
  EXPECT_EQ(LanguageDisplayName(1031), "German (Germany)");
  // A tag may carry a region and an encoding suffix or be a bare language.
  EXPECT_EQ(LanguageIdFromTag("de_DE.UTF-8"), 1031);
  EXPECT_EQ(LanguageIdFromTag("ru"), 1049);
}

// Every identifier of the platform's table has a name, and no two names are
// the same (script, region or sort order tell them apart).
TEST(Localisation, EveryLanguageIdentifierHasItsOwnName) {
  // At least 250 identifiers are expected. The hash maps each display name to the first id that
  // had it, so a repeated name reports both ids.
  const QList<int> ids = KnownLanguageIds();
  EXPECT_GE(ids.size(), 250);
  QHash<QString, int> seen;
  for (int id : ids) {
    const QString name = LanguageDisplayName(id);
    EXPECT_NE(name, QString::number(id)) << id;
    EXPECT_FALSE(seen.contains(name)) << name.toStdString() << " for " << id << " and " << seen.value(name);
    seen.insert(name, id);
  }
  // Ids that share a language are told apart by sort order or by script in their names.
  EXPECT_EQ(LanguageDisplayName(1034), "Spanish (Spain, Traditional Sort)");
  EXPECT_EQ(LanguageDisplayName(3082), "Spanish (Spain)");
  EXPECT_EQ(LanguageDisplayName(9242), "Serbian (Latin, Serbia)");
  EXPECT_EQ(LanguageDisplayName(10266), "Serbian (Cyrillic, Serbia)");
  EXPECT_EQ(LanguageIdFromTag("es_ES.UTF-8"), 3082);
  EXPECT_EQ(LanguageDisplayName(4242), "4242");
}

TEST(Localisation, SwitchingKeepsUntranslatedTextsAndReturnsToEnglish) {
  TempStation st;
  const QString dir = st.file("lang");
  // CSTR_UNKNOWN_KEY is in the file but not in the built-in catalogue, so the service must not
  // take it on.
  lng(dir, "a.lng", "[Info]\nLANGID=1049\n[Catalogue]\nCSTR_YES=Да\nCSTR_NO=Нет\nCSTR_UNKNOWN_KEY=x\n");
  lng(dir, "b.lng", "[Info]\nLANGID=1031\n[Catalogue]\nCSTR_YES=Ja\n");
  LanguageService& ls = LanguageService::instance();
  ls.RegisterLanguageFiles(dir, "*.lng", false);
  QSignalSpy spy(&ls, &LanguageService::languageChanged);
  EXPECT_TRUE(ls.SetCurrentLanguage(1049));
  EXPECT_EQ(CatalogueText("CSTR_YES"), QString::fromUtf8("Да"));
  // A key the file leaves out falls back to its built-in English text.
  EXPECT_EQ(CatalogueText("CSTR_ATTENTION"), "Attention!");
  EXPECT_FALSE(ls.HasCatalogueKey("CSTR_UNKNOWN_KEY"));
  EXPECT_FALSE(ls.SetCurrentLanguage(1049));  // already current: nothing happens
  EXPECT_TRUE(ls.SetCurrentLanguage(1031));
  EXPECT_EQ(CatalogueText("CSTR_YES"), "Ja");
  EXPECT_EQ(CatalogueText("CSTR_NO"), QString::fromUtf8("Нет"));  // the German file leaves it: it keeps its text
  EXPECT_TRUE(ls.SetCurrentLanguage(2057));  // no file: the built-in language
  // With no file for 2057, the current language becomes 1033 and CSTR_NO returns to English.
  EXPECT_EQ(ls.CurrentLanguage(), 1033);
  EXPECT_EQ(CatalogueText("CSTR_NO"), "No");
  // Three real switches raise three signals; the repeated 1049 raised none.
  EXPECT_EQ(spy.count(), 3);
}

TEST(Localisation, BuiltInCatalogue) {
  const QStringList keys = LanguageService::CatalogueKeys();
  // 209 keys and 209 distinct ones, so the built-in catalogue holds no duplicate key.
  EXPECT_EQ(keys.size(), 209);
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 209);
  // Texts are compared verbatim, with the CRLF break, the doubled space and the printf
  // placeholders included.
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_MIC_ACCESS_DENIED"),
            "Error accessing audio device!\r\nAllow the use of the microphone in the Windows security settings or in "
            "the antivirus settings.");
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_NO_DEFINE_LEAGUE_NAME"), "League caption is  not defined");
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_SCALE_BACKGROUND"), "For background scaling use \"Shift + MouseWheel\"");
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_SERVER_LOCAL_BASE"),
            "DB on the server has more size (%d) than local (%d). Do you really want to load local DB on the server?");
  EXPECT_EQ(LanguageService::BuiltInText("FEML_lblMember_Caption"), "Caption");
  // Later screens quote these three as they are.
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_EXPORT_CAPTION_EVENT_DATE"), "Date");
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_EXPORT_SPEAKER_AREA"), "Speaker Area");
  EXPECT_EQ(LanguageService::BuiltInText("CSTR_AVERAGE_AMPLITUDE"), "Average Amplitude");
}

TEST(Localisation, ShippedRussianFileTranslatesTheWholeCatalogue) {
  TempStation st;
  LanguageService& ls = LanguageService::instance();
  // The shipped files are read from the source tree, not from the temporary station.
  const QString dir = sourceDir() + "/resources/lang";
  ASSERT_GE(ls.RegisterLanguageFiles(dir, "*.lng", false), 1);
  LanguageFile lf;
  ASSERT_TRUE(ParseLanguageFile(readFile(dir + "/russian.lng"), &lf));
  EXPECT_EQ(lf.langId, 1049);
  // Every built-in key must have a Russian entry.
  for (const QString& k : LanguageService::CatalogueKeys()) EXPECT_TRUE(lf.catalogue.contains(k)) << k.toStdString();
  ASSERT_TRUE(ls.SetCurrentLanguage(1049));
  // The translation must keep the English text's single CRLF, one %s and two %d.
  EXPECT_EQ(CatalogueText("CSTR_MIC_ACCESS_DENIED").count("\r\n"), 1);
  EXPECT_EQ(CatalogueText("CSTR_REMOVE_MEMBER").count("%s"), 1);
  EXPECT_EQ(CatalogueText("CSTR_SERVER_LOCAL_BASE").count("%d"), 2);
}

TEST(LanguageController, TranslatesDesignedTextsExceptMaskedOnes) {
  TempStation st;
  const QString dir = st.file("lang");
  // The section is the window's object name and keys are objectName.Property. Items hold one value
  // with the two-character escape \n between entries. cbbMode.Text is listed, but the masks
  // exclude it.
  lng(dir, "r.lng",
      "[Info]\nLANGID=1049\n[TfmTest]\nTfmTest.Caption=Окно\nlblName.Caption=Имя\nbtnGo.Caption=Пуск\n"
      "btnGo.Hint=Начать\ncbbMode.Items=Один\\nДва\ncbbMode.Text=ignored\nbtn1Skip.Caption=no\ntabA.Caption=Вкладка\n");
  LanguageService::instance().RegisterLanguageFiles(dir, "*.lng", false);

  QWidget w;
  w.setObjectName("TfmTest");
  w.setWindowTitle("Window");
  auto lbl = new QLabel("Name", &w);
  lbl->setObjectName("lblName");
  auto btn = new QPushButton("Go", &w);
  btn->setObjectName("btnGo");
  btn->setToolTip("Start it");
  auto cbb = new QComboBox(&w);
  cbb->setObjectName("cbbMode");
  cbb->addItems({"One", "Two"});
  cbb->setCurrentIndex(1);
  auto skip = new QPushButton("keep", &w);
  skip->setObjectName("btn1Skip");
  auto tabs = new QTabWidget(&w);
  auto tab = new QWidget;
  tab->setObjectName("tabA");
  tabs->addTab(tab, "Tab");
  // The masks come from IgnoreMasksFor("TfmMain") and are applied to this window as passed.
  LanguageController* c = LanguageController::attach(&w, IgnoreMasksFor("TfmMain"));
  EXPECT_TRUE(c->isIgnored("cbbMode.Text"));

  ASSERT_TRUE(LanguageService::instance().SetCurrentLanguage(1049));
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Окно"));
  EXPECT_EQ(lbl->text(), QString::fromUtf8("Имя"));
  EXPECT_EQ(btn->text(), QString::fromUtf8("Пуск"));
  EXPECT_EQ(btn->toolTip(), QString::fromUtf8("Начать"));
  EXPECT_EQ(cbb->itemText(0), QString::fromUtf8("Один"));
  // Replacing the combo's items keeps the selected index 1.
  EXPECT_EQ(cbb->currentIndex(), 1);
  EXPECT_EQ(skip->text(), "keep");  // "btn1*" is never translated on the main window
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Вкладка"));

  // A control made later is translated when the controller rescans.
  auto later = new QLabel("Later", &w);
  later->setObjectName("lblName2");
  // lblName2 has no entry of its own, so a rescan must not borrow lblName's text.
  c->rescan();
  EXPECT_EQ(later->text(), "Later");

  // Back on 1033, the window title, label, tooltip, combo item and tab title return to their
  // English texts.
  ASSERT_TRUE(LanguageService::instance().SetCurrentLanguage(1033));
  EXPECT_EQ(w.windowTitle(), "Window");
  EXPECT_EQ(lbl->text(), "Name");
  EXPECT_EQ(btn->toolTip(), "Start it");
  EXPECT_EQ(cbb->itemText(1), "Two");
  EXPECT_EQ(tabs->tabText(0), "Tab");
}

TEST(LanguageController, LeavesDataAloneWhenSwitching) {
  TempStation st;
  const QString dir = st.file("lang");
  // Entries exist for all three widgets, yet texts set after attach are data and must survive a
  // switch to 1049 and back to 1033.
  lng(dir, "r.lng", "[Info]\nLANGID=1049\n[TfmData]\nlblUnit.Caption=x\nedtIP.Text=y\ncbbDevice.Items=z\n");
  LanguageService::instance().RegisterLanguageFiles(dir, "*.lng", false);
  QWidget w;
  w.setObjectName("TfmData");
  auto unit = new QLabel(&w);  // empty when built: shows a unit's name later
  unit->setObjectName("lblUnit");
  auto ip = new QLineEdit("192.168.1.1", &w);
  ip->setObjectName("edtIP");
  auto dev = new QComboBox(&w);
  dev->setObjectName("cbbDevice");
  LanguageController::attach(&w);
  unit->setText("Lane B");
  ip->setText("10.0.0.7");
  dev->addItems({"Orma U1", "Orma U1 (Pro)"});
  for (int id : {1049, 1033}) {
    ASSERT_TRUE(LanguageService::instance().SetCurrentLanguage(id));
    EXPECT_EQ(unit->text(), "Lane B");
    EXPECT_EQ(ip->text(), "10.0.0.7");
    EXPECT_EQ(dev->itemText(0), "Orma U1");
  }
}

TEST(LanguageController, MaskMatching) {
  struct Case {
    const char* path;
    const char* mask;
    bool match;
  };
  const Case cases[] = {{"cbbTamselSensor2Value.Items", "cbbTamselSensor?Value*", true},
                        {"cbbTamselSensor12Value.Items", "cbbTamselSensor?Value*", false},
                        {"btn1Start.Caption", "btn1*", true},
                        {"StatusBar.Panels", "StatusBar*", true},
                        {"pnl.SkinData.SkinSection", "*.SkinData.*", true},
                        {"lblRate3.Caption", "lblRate*", true},
                        {"lblCarNumber.Hint", "lblCarNumber.Caption", false}};
  // ? matches exactly one character and * any run, so Sensor12 fails the one-character mask. A
  // mask without wildcards must equal the whole path.
  for (const Case& c : cases) EXPECT_EQ(LanguageController::matchesMask(c.path, c.mask), c.match) << c.path << " " << c.mask;
}

// The password window and the configuration-changed notice carry no
// language controller: a switch while the notice counts keeps "OK [20]".
TEST(LanguageController, NotOnThePasswordAndConfigurationNotices) {
  TempStation st;
  const QString dir = st.file("lang");
  lng(dir, "ru.lng", "[Info]\nLANGID=1049\n[Catalogue]\nCSTR_YES=Da\n[TfmWarnConfigChanged]\nbtnOK.Caption=Hm\n"
                     "[TfmLeaguePassword]\nbtnOK.Caption=Hm\n");
  LanguageService& ls = LanguageService::instance();
  ls.RegisterLanguageFiles(dir, "*.lng", false);
  devices::ui::TfmWarnConfigChanged notice;
  competition::TfmLeaguePassword password;
  // of returns the controller attached to a widget; neither of these two has one.
  EXPECT_EQ(LanguageController::of(&notice), nullptr);
  EXPECT_EQ(LanguageController::of(&password), nullptr);
  // After showNotice with 20 the OK button reads "OK [20]", and the file's btnOK.Caption entry
  // must not replace it.
  notice.showNotice("Config changed", 20, false);
  ASSERT_TRUE(ls.SetCurrentLanguage(1049));
  EXPECT_EQ(notice.okButton()->text(), "OK [20]");
  // English is restored and the notice hidden, because the language service outlives this test.
  ls.SetCurrentLanguage(1033);
  notice.hide();
}
