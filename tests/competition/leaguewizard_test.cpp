// The league editor's model: composing classes (panels, lists, range rules,
// rejections), the class list, and saving a league that loads back the same.

#include "competition/leaguewizard/classcomposer.h"
#include "competition/leaguewizard/leaguewizardmodel.h"
#include "competition/leagues.h"
#include "core/log.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::LogCapture;
using testing_support::TempStation;

namespace {

int modeIndex(const QString& name) {
  for (size_t i = 0; i < TClassComposer::Modes().size(); ++i)
    if (TClassComposer::Modes()[i].name == name) return int(i);
  return -1;
}

// A composer with a mode and hybrid entry chosen as the user would.
void compose(TClassComposer& c, const QString& mode, const QString& hybrid = QStringLiteral("none")) {
  c.SelectMode(modeIndex(mode));
  const int h = c.Choice(QStringLiteral("cbbHybridMode")).items.indexOf(hybrid);
  if (h >= 0) c.SelectHybrid(h);
}

QStringList visiblePanels(const TClassComposer& c) {
  QStringList out;
  for (const auto& p : c.Panels())
    if (p.visible) out << p.name;
  return out;
}

}  // namespace

TEST(ClassComposer, PanelsFollowTheModeBits) {
  struct Case {
    const char* mode;
    const char* hybrid;
    quint32 bits;
    QStringList panels;
  };
  const std::vector<Case> cases = {
      {"SPL", "none", 1, {"pMeasurePeriod", "pPeakHold", "pFreqLimit", "pChanels", "pMagnum", "pPeakCounter", "pTargetParams", "pHybridSelector"}},
      {"SPL", "PWR", 513, {"pMeasurePeriod", "pPeakHold", "pFreqLimit", "pChanels", "pMagnum", "pPeakCounter", "pTargetParams", "pHybridSelector", "pPowerLimit"}},
      {"SPL", "SQL", 1025, {"pMeasurePeriod", "pPeakHold", "pFreqLimit", "pChanels", "pMagnum", "pPeakCounter", "pTargetParams", "pFreqRange",
                            "pSpectrumModeSQL_RTA", "pSQLAvailAmplitudes", "pHybridSelector"}},
      {"RTA", "none", 2, {"pMeasurePeriod", "pPeakHold", "pPeakFreqOrPoints", "pSpectrumModeSQL_RTA", "pHybridSelector"}},
      {"RealSPL", "none", 16, {"pMeasurePeriod", "pFreqLimit", "pMagnum", "pRealSPL"}},
      {"PWR", "none", 128, {"pMeasurePeriod", "pChanels", "pPowers"}},
      {"Wind", "SPL", 256 | 2048, {"pMeasurePeriod", "pPeakHold", "pChanels", "pMagnum", "pWind", "pHybridSelector"}},
  };
  for (const auto& k : cases) {
    TClassComposer c;
    compose(c, k.mode, k.hybrid);
    SCOPED_TRACE(std::string(k.mode) + "/" + k.hybrid);
    EXPECT_EQ(c.ModeBits(), k.bits);
    EXPECT_EQ(visiblePanels(c), k.panels);
    EXPECT_EQ(c.IsShown(QStringLiteral("chkNoiseReduction")), k.bits == 128);
  }
  // No mode chosen: nothing shows.
  TClassComposer none;
  EXPECT_TRUE(visiblePanels(none).isEmpty());
  // The hybrid list depends on the mode; with nothing chosen it falls to "PWR".
  TClassComposer c;
  c.SelectMode(modeIndex(QStringLiteral("Wind")));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbHybridMode")).items, (QStringList{"none", "PWR", "SPL"}));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbHybridMode")).text, QStringLiteral("PWR"));
  c.SelectMode(modeIndex(QStringLiteral("AVG")));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbHybridMode")).items, (QStringList{"none", "PWR"}));
}

TEST(ClassComposer, DefaultsAndFixedValues) {
  TClassComposer c;
  compose(c, QStringLiteral("RTA"));
  // A new RTA class: peak amplitude, the whole frequency list, linear, 100, 100, 90 and the default points table.
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPeakFreqOrPoints")).index, 0);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbRTAMinFreq")).text, QStringLiteral("10"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbRTAMaxFreq")).text, QStringLiteral("22000"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbSpectrumMode")).index, 0);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPointsMaxScore")).text, QStringLiteral("100"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbRTAAveraging")).text, QStringLiteral("100"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbAverageBase")).text, QStringLiteral("90"));
  ASSERT_EQ(c.Rules().size(), 3u);
  EXPECT_EQ(c.Rules()[0].rule, 8);

  compose(c, QStringLiteral("RealSPL"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbChannelsCount")).text, QStringLiteral("1"));
  EXPECT_FALSE(c.Choice(QStringLiteral("cbbChannelsCount")).enabled);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbFrequencyLimit")).text, QStringLiteral("60"));
  QJsonObject p;
  ASSERT_EQ(c.BuildParams(&p), QString());
  EXPECT_EQ(p.value(QStringLiteral("peak-hold-index")).toInt(), 2);
  EXPECT_EQ(p.value(QStringLiteral("allow-two-channels")).toInt(), 0);

  compose(c, QStringLiteral("SubsonicSuicide"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbFrequencyLimit")).text, QStringLiteral("32"));
  ASSERT_EQ(c.BuildParams(&p), QString());
  EXPECT_EQ(p.value(QStringLiteral("avg-avail-amplitudes")).toObject(), (QJsonObject{{"min-freq", 0.0}, {"max-freq", 180.0}}));
  EXPECT_EQ(p.value(QStringLiteral("avg-period")).toInt(), 1);

  compose(c, QStringLiteral("AllAroundSPL"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbChannelsCount")).text, QStringLiteral("2"));
  ASSERT_EQ(c.BuildParams(&p), QString());
  EXPECT_EQ(p.value(QStringLiteral("avg-avail-amplitudes")).toObject(), (QJsonObject{{"min-freq", 10.0}, {"max-freq", 180.0}}));

  // Devices: those that support the mode, all ticked.
  compose(c, QStringLiteral("SQL"));
  QStringList names;
  for (const auto& d : c.Devices()) names << d.name;
  EXPECT_EQ(names, (QStringList{"Orma U3 (Pro)", "Orma U2 (Pro)", "Tamsel"}));
}

TEST(ClassComposer, FirstRejectionInGroupOrder) {
  struct Case {
    const char* mode;
    std::function<void(TClassComposer&)> act;
    QString message;
  };
  const std::vector<Case> cases = {
      {"SPL", [](TClassComposer& c) { for (int i = 0; i < int(c.Devices().size()); ++i) c.SetDeviceChecked(i, false); }, "Empty device list"},
      {"SPL", [](TClassComposer& c) { c.Type("cbbMeasurePeriod", "601"); }, "Wrong measure period"},
      {"SPL", [](TClassComposer& c) { c.Type("cbbMeasurePeriod", "600"); c.Type("cbbFrequencyLimit", "121"); }, "Wrong frequency limit"},
      {"SPL", [](TClassComposer& c) { c.Type("cbbPCCount", "two"); }, "'two' is not a valid integer value"},
      // Both wrong: the earlier group (every class's keys) is named.
      {"SPL", [](TClassComposer& c) { c.Type("cbbMeasurePeriod", "999"); c.Type("cbbPCCount", "x"); }, "Wrong measure period"},
      {"SQL", [](TClassComposer& c) { c.Choose("cbbSpectrumMode", -1); }, "Spectrum mode not defined"},
      {"SQL", [](TClassComposer& c) { c.Choose("cbbMinFreq", -1); }, "Minimal frequency lower then maximun frequency"},
      {"RTA", [](TClassComposer& c) { c.Choose("cbbPeakFreqOrPoints", 1); c.SetRuleEjection(1, "0"); }, "Wrong values"},
      {"RTA", [](TClassComposer& c) { c.Choose("cbbPeakFreqOrPoints", 1); c.SelectRule(0); c.AddRule(); }, "Wrong values"},
      {"RTA", [](TClassComposer& c) { c.Choose("cbbRTAMinFreq", -1); }, "Minimal frequency lower then maximun frequency"},
      // THD shows no frequency range, so none is needed.
      {"RTA", [](TClassComposer& c) { c.Choose("cbbRTAMinFreq", -1); c.Choose("cbbPeakFreqOrPoints", 2); }, ""},
      {"AVG", [](TClassComposer& c) { c.Type("cbbAVGperiod", "21"); }, "Wrong AVG period value"},
  };
  for (const auto& k : cases) {
    TClassComposer c;
    compose(c, k.mode);
    k.act(c);
    SCOPED_TRACE(std::string(k.mode) + ": " + k.message.toStdString());
    QJsonObject out{{"untouched", 1}};
    EXPECT_EQ(c.BuildParams(&out), k.message);
    if (!k.message.isEmpty()) EXPECT_EQ(out, (QJsonObject{{"untouched", 1}}));
  }
}

TEST(ClassComposer, RangesStayOrdered) {
  TClassComposer c;
  compose(c, QStringLiteral("SQL"));
  // SQL amplitudes: a minimum at or above the maximum moves the maximum to the entry after it.
  c.Choose("cbbSQLmaxAmp", 2);  // 84.99
  c.Choose("cbbSQLminAmp", 5);  // 95
  EXPECT_EQ(c.Choice(QStringLiteral("cbbSQLmaxAmp")).index, 6);
  EXPECT_GT(c.Choice(QStringLiteral("cbbSQLmaxAmp")).text.toDouble(), c.Choice(QStringLiteral("cbbSQLminAmp")).text.toDouble());
  // ... a maximum at or below the minimum moves the minimum before it; the list ends are kept.
  c.Choose("cbbSQLmaxAmp", 0);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbSQLminAmp")).index, 0);
  c.Choose("cbbMinFreq", c.Choice(QStringLiteral("cbbMinFreq")).items.size() - 1);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbMaxFreq")).index, c.Choice(QStringLiteral("cbbMaxFreq")).items.size() - 1);
  // A spectrum mode of an SQL class cannot be linear or logarithmic.
  c.Choose("cbbSpectrumMode", 1);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbSpectrumMode")).text, QStringLiteral("1/3"));

  compose(c, QStringLiteral("SPL"), QStringLiteral("PWR"));
  c.Type("cbbPowerLimitMax", "1000");
  c.Type("cbbPowerLimitMin", "2000");
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPowerLimitMin")).text, QStringLiteral("900"));
  c.Type("cbbPowerLimitMax", "500");
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPowerLimitMax")).text, QStringLiteral("1000"));
  // The AC mode box hides while the mode is DC.
  c.Choose("cbbPWRMode", 1);
  EXPECT_FALSE(c.IsShown(QStringLiteral("cbbPWRACMode")));

  // Tone counter: text that is not an integer falls back, durations are kept in order.
  c.Type("cbbPCCount", "x");
  c.Leave("cbbPCCount");
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPCCount")).text, QStringLiteral("1"));
  c.Type("cbbPCMinDur", "4");
  c.Type("cbbPCMaxDur", "3");
  c.Leave("cbbPCMaxDur");
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPCMinDur")).text, QStringLiteral("1"));
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPCMaxDur")).text, QStringLiteral("2"));
}

TEST(ClassComposer, PowerChannelsAndTheDcRule) {
  TClassComposer c;
  compose(c, QStringLiteral("PWR"));
  c.Choose("cbbChannelsCount", 3);
  const QStringList full = c.Choice(QStringLiteral("cbbPowerHold2")).items;
  EXPECT_EQ(full, (QStringList{"User Selected", "Max", "Min", "Avg", "Sync 1", "Sync 3", "Sync 4", "Min THD", "Max < THD%"}));
  c.Choose("cbbPowerHold1", 8);
  EXPECT_TRUE(c.IsShown(QStringLiteral("cbbTHD1")));
  c.Choose("cbbPowerMode1", 1);  // DC
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPowerHold1")).items.size(), 7);
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPowerHold1")).index, 0);  // beyond the third "Sync": back to "User Selected"
  EXPECT_FALSE(c.IsShown(QStringLiteral("cbbPowerType1")));
  EXPECT_FALSE(c.IsShown(QStringLiteral("cbbTHD1")));
  c.Choose("cbbPowerMode1", 0);  // AC
  EXPECT_EQ(c.Choice(QStringLiteral("cbbPowerHold1")).items.mid(7), (QStringList{"Min THD", "Max < THD%"}));
  EXPECT_TRUE(c.IsShown(QStringLiteral("cbbPowerType1")));
  // Fewer channels hide the others' controls.
  c.Choose("cbbChannelsCount", 1);
  EXPECT_TRUE(c.IsShown(QStringLiteral("cbbPowerMode2")));
  EXPECT_FALSE(c.IsShown(QStringLiteral("cbbPowerMode3")));
  EXPECT_FALSE(c.IsShown(QStringLiteral("cbbPowerType4")));
  // A THD box left with a wrong number shows "1".
  c.Type("cbbTHD2", "-3");
  c.Leave("cbbTHD2");
  EXPECT_EQ(c.Choice(QStringLiteral("cbbTHD2")).text, QStringLiteral("1"));
}

TEST(ClassComposer, PointsTableKeepsItsLastRow) {
  TClassComposer c;
  compose(c, QStringLiteral("RTA"));
  c.Choose("cbbPeakFreqOrPoints", 1);
  EXPECT_TRUE(c.IsShown(QStringLiteral("sgPointsRanges")));
  c.SelectRule(0);
  c.RuleDown();
  EXPECT_EQ(c.Rules()[1].rule, 8);
  EXPECT_EQ(c.selectedRule(), 0);  // the selection stays where it was
  for (int i = 0; i < 5; ++i) c.DeleteRule();
  ASSERT_EQ(c.Rules().size(), 1u);
  c.SelectRule(-1);  // the header
  c.RuleUp();
  c.DeleteRule();
  EXPECT_EQ(c.Rules().size(), 1u);
  c.SelectRule(0);
  c.AddRule();
  ASSERT_EQ(c.Rules().size(), 2u);
  EXPECT_EQ(c.BuildParams(nullptr), QStringLiteral("Wrong values"));
  c.SetRuleEjection(1, "5");
  c.SetRuleSubstraction(1, "2,5");
  c.SetRuleType(1, 4);
  QJsonObject p;
  ASSERT_EQ(c.BuildParams(&p), QString());
  const QJsonArray rows = p.value("rta-show-points").toObject().value("rta-ejections-array").toArray();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1].toObject(), (QJsonObject{{"rta-ejection", 5.0}, {"rta-substraction", 2.5}, {"rta-mode-index", 4}, {"rta-order", 2}}));
}

TEST(LeagueWizard, ClassListEditing) {
  TLeagueWizardModel m;
  m.NewLeague();
  compose(m.composer, QStringLiteral("SPL"));
  EXPECT_EQ(m.AddClass(false), QStringLiteral("Not set class name"));
  EXPECT_TRUE(m.Classes().empty());
  m.classCaption = QStringLiteral("Street 1");
  EXPECT_FALSE(m.UpdateEnabled());
  EXPECT_EQ(m.AddClass(true), QString());  // "Update >>" is disabled: nothing happens
  EXPECT_TRUE(m.Classes().empty());
  ASSERT_EQ(m.AddClass(false), QString());
  ASSERT_EQ(m.Classes().size(), 1u);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")).match(m.Classes()[0]->FGUID).hasMatch());
  EXPECT_TRUE(m.classCaption.isEmpty());

  // Wind with hybrid "SPL" is stored as hmWIND_SPL and shows "SPL" again when taken for editing.
  compose(m.composer, QStringLiteral("Wind"), QStringLiteral("SPL"));
  m.classCaption = QStringLiteral("Wind");
  ASSERT_EQ(m.AddClass(false), QString());
  EXPECT_EQ(m.Classes()[1]->HybridMode, hmWIND_SPL);
  EXPECT_EQ(m.Classes()[1]->Mode, pmWind);
  m.composer.SelectMode(modeIndex("SPL"));  // the user looks at something else first
  m.SelectRow(1);
  ASSERT_TRUE(m.EditSelected());
  EXPECT_EQ(m.composer.Choice(QStringLiteral("cbbHybridMode")).text, QStringLiteral("SPL"));
  EXPECT_FALSE(m.composer.Panel(QStringLiteral("pFreqRange"))->visible);
  EXPECT_TRUE(m.UpdateEnabled());

  // "<< Edit" then "Add >>": the edited class stays and a new one is appended.
  const QString windGuid = m.Classes()[1]->FGUID;
  m.classCaption = QStringLiteral("Wind copy");
  ASSERT_EQ(m.AddClass(false), QString());
  ASSERT_EQ(m.Classes().size(), 3u);
  EXPECT_EQ(m.Classes()[1]->FGUID, windGuid);
  EXPECT_NE(m.Classes()[2]->FGUID, windGuid);
  EXPECT_FALSE(m.UpdateEnabled());

  // "Update >>" replaces in place; a rejected update changes nothing.
  m.SelectRow(0);
  ASSERT_TRUE(m.EditSelected());
  m.composer.Type("cbbMeasurePeriod", "700");
  m.classCaption = QStringLiteral("Street 1 renamed");
  EXPECT_EQ(m.AddClass(true), QStringLiteral("Wrong measure period"));
  EXPECT_EQ(m.Classes()[0]->Caption, QStringLiteral("Street 1"));
  EXPECT_TRUE(m.UpdateEnabled());
  m.composer.Type("cbbMeasurePeriod", "30");
  ASSERT_EQ(m.AddClass(true), QString());
  EXPECT_EQ(m.Classes()[0]->Caption, QStringLiteral("Street 1 renamed"));
  EXPECT_EQ(m.Classes()[0]->soClassParams.value("measure-period").toInt(), 30);
  EXPECT_EQ(m.Classes().size(), 3u);

  // Up, Down and Remove keep the moved row selected.
  m.SelectRow(2);
  m.MoveSelectedUp();
  EXPECT_EQ(m.selectedRow(), 1);
  EXPECT_EQ(m.Classes()[1]->Caption, QStringLiteral("Wind copy"));
  m.MoveSelectedUp();
  m.MoveSelectedUp();
  EXPECT_EQ(m.selectedRow(), 0);
  m.RemoveSelected();
  EXPECT_EQ(m.Classes().size(), 2u);
  EXPECT_EQ(m.Classes()[0]->Caption, QStringLiteral("Street 1 renamed"));
}

// Every mode (and hybrid) composed, saved, loaded, and taken back into the
// editor gives the same class: nothing is lost on the way through the file or
// through a second edit.
TEST(LeagueWizard, RoundTripOverEveryMode) {
  TempStation st;
  const QString folder = st.file(QStringLiteral("leagues"));
  TLeagueWizardModel m;
  m.NewLeague();
  m.caption = QStringLiteral("  Лига Север  ");
  m.referee = QStringLiteral("Ivanov");
  m.contacts = QStringLiteral("line 1\nline 2");
  m.password = QStringLiteral("secret");
  QImage logo(96, 96, QImage::Format_ARGB32);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) logo.setPixel(x, y, qRgba(x * 2, y * 2, (x + y) % 256, 255));
  m.logoBmp = LogoToBmp(logo);

  const std::vector<std::pair<QString, QString>> kinds = {
      {"SPL", "none"}, {"SPL", "PWR"}, {"SPL", "SQL"}, {"RTA", "none"}, {"RTA", "PWR"}, {"AVG", "none"}, {"SQL", "PWR"},
      {"RealSPL", ""}, {"AllAroundSPL", ""}, {"SubsonicSuicide", ""}, {"PWR", ""}, {"Wind", "none"}, {"Wind", "SPL"}};
  for (const auto& [mode, hybrid] : kinds) {
    compose(m.composer, mode, hybrid);
    // Something other than the defaults in each kind.
    m.composer.Type("cbbMeasurePeriod", "45");
    m.composer.Choose("cbbRounding", 1);
    m.composer.SetChecked("chkQualifyingClass", true);
    if (m.composer.Devices().size() > 1) m.composer.SetDeviceChecked(0, false);
    if (mode == "RTA") {
      m.composer.Choose("cbbPeakFreqOrPoints", 1);
      m.composer.Choose("cbbSpectrumMode", 4);
      m.composer.Choose("cbbAverageBase", 0);
    }
    if (mode == "PWR") {
      m.composer.Choose("cbbChannelsCount", 3);
      m.composer.Choose("cbbPowerMode2", 1);
      m.composer.Choose("cbbPowerHold3", 8);
      m.composer.Type("cbbTHD3", "0.7");
    }
    if (hybrid == "SQL") m.composer.Choose("cbbSpectrumMode", 3);
    if (hybrid == "PWR") m.composer.Type("cbbPowerLimitMax", "3000");
    m.classCaption = mode + QStringLiteral("/") + hybrid;
    ASSERT_EQ(m.AddClass(false), QString()) << mode.toStdString() << "/" << hybrid.toStdString();
  }
  QString err;
  const QString path = m.Save(folder, false, &err);
  ASSERT_FALSE(path.isEmpty()) << err.toStdString();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Лига Север.league"));

  const auto league = LoadLeagueFile(path);
  EXPECT_EQ(league->liCaption, QStringLiteral("Лига Север"));
  EXPECT_EQ(league->liReferee, QStringLiteral("Ivanov"));
  EXPECT_EQ(league->ContactsText(), QStringLiteral("line 1\r\nline 2"));
  EXPECT_TRUE(LeaguePasswordMatches(*league, QStringLiteral(" secret ")));
  EXPECT_EQ(DecodeLeagueLogo(*league->liLogo).convertToFormat(QImage::Format_ARGB32), logo);
  ASSERT_EQ(league->liAllClassesList.size(), m.Classes().size());
  for (size_t i = 0; i < m.Classes().size(); ++i) {
    const TCustomClass& a = *m.Classes()[i];
    const TCustomClass& b = *league->liAllClassesList[i];
    SCOPED_TRACE(a.Caption.toStdString());
    EXPECT_EQ(b.Caption, a.Caption);
    EXPECT_EQ(b.Mode, a.Mode);
    EXPECT_EQ(b.HybridMode, a.HybridMode);
    EXPECT_EQ(b.FGUID, a.FGUID);
    EXPECT_EQ(b.soClassParams, a.soClassParams);
    // Taken back into the editor and added again unchanged: the same parameters.
    TClassComposer again;
    again.TakeClass(b);
    QJsonObject p;
    ASSERT_EQ(again.BuildParams(&p), QString());
    EXPECT_EQ(p, b.soClassParams);
  }

  // Editing the loaded league: the password field holds what was entered.
  TLeagueWizardModel e;
  e.LoadLeague(*league, QStringLiteral("secret "));
  EXPECT_EQ(e.password, QStringLiteral("secret"));
  EXPECT_EQ(e.updatedLeagueFileName, path);
  EXPECT_TRUE(e.SaveAsCopyVisible());
  EXPECT_EQ(e.Classes().size(), m.Classes().size());
}

TEST(LeagueWizard, SavingNeverOverwritesAnotherLeague) {
  TempStation st;
  const QString folder = st.file(QStringLiteral("leagues"));
  LogCapture log;
  TLeagueWizardModel m;
  m.NewLeague();
  QString err;
  EXPECT_TRUE(m.Save(folder, false, &err).isEmpty());
  EXPECT_EQ(err, QStringLiteral("League caption is  not defined"));
  m.caption = QStringLiteral("   ");
  EXPECT_TRUE(m.Save(folder, false, &err).isEmpty());
  EXPECT_EQ(err, QStringLiteral("League caption is  not defined"));
  m.caption = QStringLiteral("Cup: A/B?");
  EXPECT_TRUE(m.Save(folder, false, &err).isEmpty());
  EXPECT_EQ(err, QStringLiteral("Classes are not defined"));
  EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).isEmpty());

  m.password = QStringLiteral("pa55word");
  compose(m.composer, QStringLiteral("SPL"));
  m.classCaption = QStringLiteral("One");
  ASSERT_EQ(m.AddClass(false), QString());
  const QString first = m.Save(folder, false, &err);
  ASSERT_FALSE(first.isEmpty()) << err.toStdString();
  EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Cup AB.league"));  // characters a file name may not hold are dropped
  const QByteArray firstBytes = testing_support::readFile(first);
  // A second new league of the same name gets a free name.
  const QString second = m.Save(folder, false, &err);
  EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Cup AB (2).league"));
  // "Save as copy" of an edited league with the caption unchanged never replaces it.
  TLeagueWizardModel e;
  e.LoadLeague(*LoadLeagueFile(first), QStringLiteral("pa55word"));
  const QString copy = e.Save(folder, true, &err);
  EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("Cup AB (3).league"));
  EXPECT_EQ(testing_support::readFile(first), firstBytes);
  // Saving the edit writes over its own file.
  e.referee = QStringLiteral("Petrov");
  EXPECT_EQ(e.Save(folder, false, &err), first);
  EXPECT_EQ(LoadLeagueFile(first)->liReferee, QStringLiteral("Petrov"));
  // The password is never in the log.
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("pa55word")));
}
