// Measuring pages without the main window: the channel-count and device-fit
// tables, the range lists, the flow layout of title rows, and a page's
// options going to and coming from the value store (and a league class).

#include "competition/leagues.h"
#include "core/valuestore.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/leaguebutton.h"
#include "shell/pages/measurepage.h"
#include "shell/pages/pagemodel.h"
#include "shell/pages/sandwich.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pages;
using namespace testing_support;

namespace {
// Lists a combo box's item texts in order, so whole lists can be compared.
QStringList items(const QComboBox* c) {
  QStringList r;
  for (int i = 0; i < c->count(); ++i) r << c->itemText(i);
  return r;
}
// Resets and reloads the value store at the start and resets it again at the end, so no test sees
// another's values.
struct Store {
  Store() {
    ValueStore::instance().reset();
    ValueStore::instance().load();
  }
  ~Store() { ValueStore::instance().reset(); }
};
}  // namespace

TEST(PageModel, ChannelCountTable) {
  const SensorCounts none{}, twoSpl{2, 0, 0}, rta3{0, 3, 0}, pwrOnly{0, 0, 2}, noSpl{0, 1, 1};
  struct Row {
    bool league;
    TPageMode mode;
    TDevMode dev;
    SensorCounts s;
    int want;
  } rows[] = {
      {true, pmSPL, dmORMA_U1_PRO, none, 2},       {true, pmRTA, dmTERM_LAB, none, 2},
      {true, pmSPL, dmTAMSEL, twoSpl, 4},          {false, pmSPL, dmORMA_U1_PRO, none, 2},
      {false, pmRealSPL, dmORMA_U1_PRO, none, 1},  {false, pmSPL, dmTAMSEL, twoSpl, 2},
      {false, pmWind, dmTAMSEL, twoSpl, 2},        {false, pmRTA, dmTAMSEL, rta3, 3},
      {false, pmSQL_LGAMES, dmTAMSEL, pwrOnly, 2}, {false, pmRealSPL, dmTAMSEL, twoSpl, 1},
      {false, pmRealSPL, dmTAMSEL, noSpl, 0},      {false, pmAllAroundSPL, dmTAMSEL, none, 3},
      {false, pmSPL, dmORMA_U1, none, 1},          {true, pmSPL, dmORMA_U2, none, 1},
  };
  // The table shows the league doubling on Tamsel (two SPL sensors give 4 in a league and 2
  // outside), Real SPL held at one channel or at zero with noSpl, and All-Around at three even
  // with no sensors counted.
  for (const Row& r : rows)
    EXPECT_EQ(AvailChannelsFor(r.league, r.mode, r.dev, r.s), r.want) << PageModeName(r.mode).toStdString() << " "
                                                                       << DevModeName(r.dev).toStdString();
  // For a league class the result follows mode and device: the same Tamsel arguments give 2 for
  // RTA and 1 for SPL.
  EXPECT_EQ(LeagueChannelsForClass(pmRTA, dmTAMSEL, {1, 2, 3}, 4), 2);
  EXPECT_EQ(LeagueChannelsForClass(pmSPL, dmTAMSEL, {1, 2, 3}, 4), 1);
  EXPECT_EQ(LeagueChannelsForClass(pmSPL, dmORMA_U1_PRO, {}, 2), 2);

  // A second channel is refused for Real SPL, for plain ORMA_U1 and for Tamsel with {1, 1, 1}, and
  // allowed with {1, 2, 0}.
  EXPECT_TRUE(SecondChannelAllowed(pmSPL, dmORMA_U1_PRO, none));
  EXPECT_FALSE(SecondChannelAllowed(pmRealSPL, dmORMA_U1_PRO, none));
  EXPECT_FALSE(SecondChannelAllowed(pmSPL, dmTAMSEL, {1, 1, 1}));
  EXPECT_TRUE(SecondChannelAllowed(pmSPL, dmTAMSEL, {1, 2, 0}));
  EXPECT_FALSE(SecondChannelAllowed(pmSPL, dmORMA_U1, none));

  // Whether a page fits depends on mode and sensors: RTA fits ORMA_U3 but not ORMA_U1, All-Around
  // needs {3, 0, 0} rather than two SPL sensors, and dmNONE fails the case tested.
  EXPECT_TRUE(PageFitsDevice(pmSPL, dmORMA_U1, none));
  EXPECT_FALSE(PageFitsDevice(pmRTA, dmORMA_U1, none));
  EXPECT_TRUE(PageFitsDevice(pmRTA, dmORMA_U3, none));
  EXPECT_FALSE(PageFitsDevice(pmAllAroundSPL, dmTAMSEL, twoSpl));
  EXPECT_TRUE(PageFitsDevice(pmAllAroundSPL, dmTAMSEL, {3, 0, 0}));
  // The optional arguments change the answer: hmSPL_PWR with {1, 0, 0} does not fit, while
  // hmWIND_SPL with {2, 0, 0} does.
  EXPECT_FALSE(PageFitsDevice(pmSPL, dmTAMSEL, {1, 0, 0}, 1, hmSPL_PWR));
  EXPECT_TRUE(PageFitsDevice(pmSPL, dmTAMSEL, {2, 0, 0}, 1, hmWIND_SPL));
  EXPECT_FALSE(PageFitsDevice(pmSPL, dmNONE, none));
}

TEST(PageModel, TamselMinimalLevelChoicesFollowTheMode) {
  // RTA offers the lowest thresholds, SQL_LGAMES a middle set, and the SPL family 70 to 90; every
  // list ends with "none".
  EXPECT_EQ(TamselMinimalLevelChoices(pmRTA), (QStringList{"30", "40", "50", "60", "none"}));
  EXPECT_EQ(TamselMinimalLevelChoices(pmSQL_LGAMES), (QStringList{"50", "60", "70", "none"}));
  for (TPageMode m : {pmSPL, pmAVG_BASSRIDE, pmWind, pmRealSPL})
    EXPECT_EQ(TamselMinimalLevelChoices(m), (QStringList{"70", "80", "90", "none"})) << int(m);
}

TEST(PageModel, RangeListsAndStoredValues) {
  // The full RTA list steps by 10 up to 100, by 100 up to 1000 and by 1000 up to 22000.
  QList<int> rta = FrequencyList(10, 22000);
  QList<int> want;
  for (int v = 10; v <= 100; v += 10) want << v;
  for (int v = 200; v <= 1000; v += 100) want << v;
  for (int v = 2000; v <= 22000; v += 1000) want << v;
  EXPECT_EQ(rta, want);
  // 10..120 is narrow, so it steps by 10 throughout: twelve entries.
  EXPECT_EQ(FrequencyList(10, 120).size(), 12);
  // A narrow list steps by 10; a wide one may overshoot by less than a step.
  EXPECT_EQ(FrequencyList(20, 200).last(), 200);
  EXPECT_EQ(FrequencyList(20, 250).last(), 300);
  // LevelList starts at the given lowest level and ends at 200.
  EXPECT_EQ(LevelList(80).first(), 80);
  EXPECT_EQ(LevelList(80).last(), 200);

  // The SPL list starts at the mode's default lowest level, 80 as the checks below show.
  const QList<int> spl = LevelList(RangeDefaultsFor(pmSPL, 0).levelLowest);
  RangeChoice c = ChooseRange(spl, 60, 180);  // below the list: the lowest entry
  EXPECT_EQ(spl[c.minIndex], 80);
  EXPECT_EQ(spl[c.maxIndex], 180);
  c = ChooseRange(spl, 190, 150);  // minimum at or above the maximum: the first entry
  EXPECT_EQ(spl[c.minIndex], 80);
  EXPECT_EQ(spl[c.maxIndex], 150);
  // Even an equal minimum and maximum end with the minimum index below the maximum.
  c = ChooseRange(spl, 200, 200);
  EXPECT_LT(c.minIndex, c.maxIndex);
  // For RTA the second argument becomes the lowest level; for SQL_LGAMES the last one sets the top
  // frequency.
  EXPECT_EQ(RangeDefaultsFor(pmRTA, 120).levelLowest, 120);
  EXPECT_EQ(RangeDefaultsFor(pmSQL_LGAMES, 0, 20, 500).freqHi, 500);

  // A whole positive number is taken as the period, with an averaging period of 20; "none", text,
  // fractions, negatives and empty text all give 0 and 1.
  struct {
    const char* text;
    int period, avg;
  } typed[] = {{"30", 30, 20}, {"none", 0, 1}, {"12abc", 0, 1}, {"0.5", 0, 1}, {"-3", 0, 1}, {"150", 150, 20}, {"", 0, 1}};
  for (const auto& t : typed) {
    EXPECT_EQ(ParseMeasurePeriod(t.text), t.period) << t.text;
    EXPECT_EQ(ParseAvgPeriod(t.text), t.avg) << t.text;
  }
  // Wind coefficients are kept in tenths and truncated: 0.3 gives 3, 2.55 gives 25 and 100 gives
  // 1000, while 100.5, 0.05 and text fall back to 10.
  EXPECT_EQ(ParseWindCoeff("0.3"), 3);
  EXPECT_EQ(ParseWindCoeff("2.55"), 25);
  EXPECT_EQ(ParseWindCoeff("100"), 1000);
  EXPECT_EQ(ParseWindCoeff("100.5"), 10);
  EXPECT_EQ(ParseWindCoeff("0.05"), 10);
  EXPECT_EQ(ParseWindCoeff("abc"), 10);
  // The bound list steps by 10 and ends on the bound itself: 32 gives 10, 20, 30, 32.
  EXPECT_EQ(FreqBoundList(32), (QStringList{"10", "20", "30", "32"}));
  EXPECT_EQ(PowerLimitList().size(), 1 + 5 + 10 + 4);
  EXPECT_EQ(HybridMinAmpList().first(), "0");
  EXPECT_EQ(HybridMinAmpList().last(), "165");
  EXPECT_EQ(HybridMaxAmpList().last(), "200");
  // A league button face puts two words on each line.
  EXPECT_EQ(LeagueButtonFace("Big Bass Cup 2026 Final"), "Big Bass\nCup 2026\nFinal");
}

TEST(PageLayout, TitleRowWrapsAndSandwichSkipsHiddenPanels) {
  QWidget host;
  auto row = new TPanel2(&host);
  auto a = new QPushButton("First group", row);
  auto b = new QPushButton("held", row);
  auto c = new QPushButton("Next", row);
  // c is added first, yet a ends up at x 0, so items are ordered by the second argument (1, 2, 10)
  // and not by the order of adding.
  row->AddItem(c, 10, false);
  row->AddItem(a, 1, true);
  row->AddItem(b, 2, false);
  row->SetAutoSizeChilds(true);
  row->resize(2000, 25);
  row->Realign();
  EXPECT_EQ(a->x(), 0);
  EXPECT_LT(a->y(), 25);  // first row (controls are centred on the 25-pixel row)
  EXPECT_EQ(b->x(), a->width() + 3);  // half the step after a held control
  EXPECT_LT(c->y(), 25);
  EXPECT_EQ(row->height(), 25);
  // Narrower than the first group: it wraps to a second row starting at 86.
  row->resize(60, 25);
  row->Realign();
  EXPECT_EQ(a->x(), 86);
  EXPECT_GE(a->y(), 25);
  EXPECT_GE(b->y(), 25);
  EXPECT_GE(row->height(), 50);
  // A hidden control takes no room.
  row->resize(2000, 25);
  b->hide();
  row->Realign();
  // With b hidden, c sits at a's width + 3 + 6, with nothing kept for b.
  EXPECT_EQ(c->x(), a->width() + 3 + 6);

  TSandwich s(&host);
  QWidget* p1 = s.AddPanel("p1");
  QWidget* p2 = s.AddPanel("p2");
  QWidget* p3 = s.AddPanel("p3");
  // Each panel gets a button through its own layout, so it has a width.
  for (QWidget* p : {p1, p2, p3}) s.PanelLayout(p)->addWidget(new QPushButton(p->objectName() + " button", p));
  s.resize(800, 71);
  host.show();
  s.Realign();
  // Panels sit side by side; once p2 is hidden, p3 takes its place.
  EXPECT_EQ(p2->x(), p1->width());
  p2->hide();
  s.Realign();
  EXPECT_EQ(p3->x(), p1->width());
  // SandwichPanelWidth turns 100 into 105 with 0 as the second argument and into 95 with 1111.
  EXPECT_EQ(SandwichPanelWidth(100, 0), 105);
  EXPECT_EQ(SandwichPanelWidth(100, 1111), 95);
  // DisableForMeasure disables every panel it is not given, so p3 stays enabled; EnableAll enables
  // p1 again.
  s.DisableForMeasure({"p3"});
  EXPECT_FALSE(p1->isEnabled());
  EXPECT_TRUE(p3->isEnabled());
  s.EnableAll();
  EXPECT_TRUE(p1->isEnabled());
}

TEST(MeasurePage, ChannelCountsNamesAndLocks) {
  TempStation st;
  Store store;
  {
    // Real SPL on ORMA_U1_PRO has one locked channel, peak hold forced on and locked, a bound of
    // 60 and the frequency detector disabled.
    TMeasurePage real(pmRealSPL, pmRealSPL, dmORMA_U1_PRO, {}, nullptr, -1);
    EXPECT_EQ(real.AvailChannels(), 1);
    EXPECT_EQ(items(real.s_cbbChannels), QStringList{"One"});
    EXPECT_FALSE(real.s_cbbChannels->isEnabled());
    EXPECT_TRUE(real.s_chkPeakHold->isChecked());
    EXPECT_FALSE(real.s_chkPeakHold->isEnabled());
    EXPECT_TRUE(real.state.vPeakHold);
    EXPECT_EQ(real.cbbFreqBound->currentText(), "60");
    EXPECT_FALSE(real.s_chkFreqDetector->isEnabled());
  }
  {
    TMeasurePage spl(pmSPL, pmSPL, dmTAMSEL, {2, 0, 0}, nullptr, -1);
    EXPECT_EQ(spl.AvailChannels(), 2);
    EXPECT_EQ(items(spl.s_cbbChannels), (QStringList{"One", "Two"}));
    EXPECT_TRUE(spl.s_cbbChannels->isEnabled());
    // Choosing Two shows two channels, needs 960 pixels and stores index 1 under
    // SPL-channels-index.
    spl.s_cbbChannels->setCurrentIndex(1);
    EXPECT_EQ(spl.shownChannels(), 2);
    EXPECT_EQ(spl.minimumWindowWidth(), 960);
    EXPECT_EQ(soReadInt("SPL-channels-index", -1), 1);
    spl.resize(1000, 700);
    // At 1000 wide, FormResize puts the two channel panels side by side, their widths adding up
    // exactly to pnlChannels.
    spl.FormResize();
    EXPECT_EQ(spl.ChannelPanel[1]->x(), spl.ChannelPanel[0]->width());
    EXPECT_EQ(spl.ChannelPanel[0]->width() + spl.ChannelPanel[1]->width(), spl.pnlChannels->width());
  }
  {
    // All-Around is fixed at three channels, captioned Kickpanel, Headrest and Windshield, with
    // one averaging choice, 1.
    TMeasurePage aa(pmAllAroundSPL, pmAllAroundSPL, dmTAMSEL, {3, 0, 0}, nullptr, -1);
    EXPECT_EQ(aa.AvailChannels(), 3);
    EXPECT_EQ(aa.s_cbbChannels->currentText(), "Three");
    EXPECT_FALSE(aa.s_cbbChannels->isEnabled());
    EXPECT_EQ(aa.shownChannels(), 3);
    EXPECT_EQ(aa.state.channel(0).Caption, "Kickpanel");
    EXPECT_EQ(aa.state.channel(1).Caption, "Headrest");
    EXPECT_EQ(aa.state.channel(2).Caption, "Windshield");
    EXPECT_EQ(aa.cbbFreqBound->currentText(), "60");
    EXPECT_EQ(items(aa.cbbAVGPeriod), QStringList{"1"});
  }
}

TEST(MeasurePage, RangesFromTheStoreAndDefault) {
  TempStation st;
  Store store;
  ValueStore& vs = ValueStore::instance();
  // The stored SPL dB minimum, 60, lies below the level list, and the Hz minimum equals its
  // maximum.
  vs.putInt("SPL0-db-range-min-value", 60);
  vs.putInt("SPL0-db-range-max-value", 170);
  vs.putInt("SPL-rounding-index", 1);
  vs.putInt("SPL0-hz-range-min-value", 120);  // at or above the maximum
  vs.putInt("SPL0-hz-range-max-value", 120);
  vs.putString("rta-reference-value", "94");
  vs.putInt("RTA0-log-scale", 1);
  {
    // The RTA page ignores the SPL keys: full frequency list, 22000 on top, a 30 dB minimum, the
    // average box visible and log scale taken from RTA0-log-scale.
    TMeasurePage rta(pmRTA, pmRTA, dmORMA_U3, {}, nullptr, -1);
    TElementPanel* sp = rta.ChannelPanel[0]->SpectrumPanel;
    QStringList hz;
    for (int v : FrequencyList(10, 22000)) hz << QString::number(v);
    EXPECT_EQ(items(sp->cbbHzRangeMin), hz);
    EXPECT_EQ(sp->cbbHzRangeMax->currentText(), "22000");
    EXPECT_EQ(sp->cbbDBRangeMin->currentText(), "30");
    EXPECT_TRUE(sp->chkRTAAverage->isVisibleTo(&rta));
    EXPECT_TRUE(rta.state.channel(0).chkLogScale);
  }
  TMeasurePage spl(pmSPL, pmSPL, dmORMA_U1, {}, nullptr, -1);
  TElementPanel* sp = spl.ChannelPanel[0]->SpectrumPanel;
  // 60 is below the list, so 80 is chosen, and the stored maximum 170 is kept.
  EXPECT_EQ(sp->cbbDBRangeMin->currentText(), "80");
  EXPECT_EQ(sp->cbbDBRangeMax->currentText(), "170");
  EXPECT_EQ(spl.state.channel(0).vAmpMin, 80);
  // The Hz minimum of 120 is not below the maximum of 120, so it goes to the first entry, 10.
  EXPECT_EQ(sp->cbbHzRangeMin->currentText(), "10");
  EXPECT_EQ(sp->cbbHzRangeMax->currentText(), "120");
  EXPECT_FALSE(sp->chkRTAAverage->isVisibleTo(&spl));
  // Rounding index 1 gives 2 digits.
  EXPECT_EQ(spl.cbbRounding->currentIndex(), 1);
  EXPECT_EQ(spl.state.iRoundDigits, 2);

  // Choosing a minimum at or above the maximum puts it back on the first entry.
  sp->cbbDBRangeMin->setCurrentText("180");
  // 180 is at or above the maximum 170, so 80 is shown and stored.
  EXPECT_EQ(sp->cbbDBRangeMin->currentText(), "80");
  EXPECT_EQ(soReadInt("SPL0-db-range-min-value", -1), 80);
  // A valid minimum is stored and reaches the channel state.
  sp->cbbDBRangeMin->setCurrentText("120");
  EXPECT_EQ(soReadInt("SPL0-db-range-min-value", -1), 120);
  EXPECT_EQ(spl.state.channel(0).vAmpMin, 120);
  // Pulling the Hz maximum down to the minimum, 10, still leaves the stored minimum below the
  // stored maximum.
  sp->cbbHzRangeMax->setCurrentText("10");
  EXPECT_LT(soReadInt("SPL0-hz-range-min-value", 0), soReadInt("SPL0-hz-range-max-value", 0));

  // Typed text that is not a number: the fallback is applied and shown.
  spl.s_cbbMeasurePeriod->lineEdit()->setText("abc");
  // setText does not emit editingFinished, so the test emits it to run the page's handler.
  Q_EMIT spl.s_cbbMeasurePeriod->lineEdit()->editingFinished();
  EXPECT_EQ(spl.state.measurePeriod, 0);
  EXPECT_EQ(spl.s_cbbMeasurePeriod->currentText(), "none");
  // Text that is not a number falls back to 0, shown as "none" and stored.
  EXPECT_EQ(soReadInt("SPL-measure-period", -1), 0);
  spl.s_cbbMeasurePeriod->lineEdit()->setText("45");
  Q_EMIT spl.s_cbbMeasurePeriod->lineEdit()->editingFinished();
  EXPECT_EQ(spl.state.measurePeriod, 45);
  EXPECT_EQ(soReadInt("SPL-measure-period", -1), 45);

  spl.s_chkPeakHold->click();
  EXPECT_EQ(soReadInt("SPL-peak-hold", -1), 1);
  EXPECT_TRUE(spl.state.vPeakHold);
  // Clicking the show-result box turns wave roll-up off and stores 0 for channel 0.
  spl.ChannelPanel[0]->WavePanel->chbShowResult->click();
  EXPECT_EQ(soReadInt("SPL0-wave-roll-up", -1), 0);
  EXPECT_FALSE(spl.state.channel(0).waveRollUp);
  // The calibration type is stored under a key with no mode prefix.
  spl.cbbCalType->setCurrentIndex(1);
  EXPECT_EQ(soReadInt("calibration-type", -1), 1);

  // "Default" drops the mode's keys only.
  spl.btnDefault->click();
  // After Default the SPL keys are gone, while RTA0-log-scale, the reference value and the
  // calibration type remain; the controls return to 100..180 dB, peak hold off, show-result on and
  // 1 digit.
  for (const char* k : {"SPL0-db-range-min-value", "SPL-rounding-index", "SPL-peak-hold", "SPL0-wave-roll-up",
                        "SPL-measure-period", "RTA0-log-scale"})
    EXPECT_EQ(vs.object().contains(k), QString(k).startsWith("RTA")) << k;
  EXPECT_TRUE(vs.object().contains("rta-reference-value"));
  EXPECT_TRUE(vs.object().contains("calibration-type"));
  EXPECT_EQ(sp->cbbDBRangeMin->currentText(), "100");
  EXPECT_EQ(sp->cbbDBRangeMax->currentText(), "180");
  EXPECT_FALSE(spl.s_chkPeakHold->isChecked());
  EXPECT_TRUE(spl.ChannelPanel[0]->WavePanel->chbShowResult->isChecked());
  EXPECT_EQ(spl.state.iRoundDigits, 1);
}

TEST(MeasurePage, LeaguePageShowsTheClassLocked) {
  TempStation st;
  Store store;
  // The league list is cleared at the start and the end, so only this league is loaded.
  competition::ClearLeagues();
  competition::LeagueDraft draft;
  draft.caption = "Bass Race";
  auto cls = std::make_unique<competition::TCustomClass>();
  cls->FGUID = "{1}";
  cls->Caption = "Street 1";
  cls->Mode = pmSPL;
  // These class parameters should show on the page as locked values: period 30, decimals 1, peak
  // hold, an 80 Hz limit, peak detection, calibration type 2 and qualifying.
  cls->soClassParams = QJsonObject{{"measure-period", 30},      {"decimals", 1},
                                   {"peak-hold-index", 2},      {"frequency-limit-value", 80},
                                   {"peak-detection", 1},       {"calibration-type", 2},
                                   {"qualifying-class", 1},     {"device-list", QJsonArray{"ORMA U1"}},
                                   {"allow-two-channels", 0}};
  draft.classes.push_back(std::move(cls));
  auto wind = std::make_unique<competition::TCustomClass>();
  wind->FGUID = "{2}";
  wind->Caption = "Wind";
  wind->Mode = pmWind;
  wind->soClassParams = QJsonObject{{"wind-meas-unit", 1}, {"wind-algorithm", 2}, {"wind-coefficient", "2.5"}};
  draft.classes.push_back(std::move(wind));
  const QString folder = st.file("leagues");
  QDir().mkpath(folder);
  QString err;
  // SaveLeague returns the new file's path, or an empty string with err filled.
  const QString path = competition::SaveLeague(draft, QString(), folder, &err);
  ASSERT_FALSE(path.isEmpty()) << err.toStdString();
  competition::TLeagueItem* league = competition::AddLeagueFromFile(path);
  ASSERT_NE(league, nullptr);

  // The page caption comes from the league, while the active mode comes from the chosen class.
  TMeasurePage page(pmCustom, pmSPL, dmORMA_U1, {}, league, 0);
  EXPECT_EQ(page.caption(), "Bass Race");
  EXPECT_EQ(page.Mode(), pmCustom);
  EXPECT_EQ(page.ActiveMode(), pmSPL);
  EXPECT_FALSE(page.sSandwich->Panel("pClassList")->isHidden());
  EXPECT_EQ(items(page.s_cbbCustomClass), (QStringList{"Street 1", "Wind"}));
  EXPECT_TRUE(page.chkQualifying->isChecked());
  EXPECT_EQ(page.s_cbbMeasurePeriod->currentText(), "30");
  EXPECT_FALSE(page.s_cbbMeasurePeriod->isEnabled());
  EXPECT_EQ(page.state.measurePeriod, 30);
  EXPECT_EQ(page.cbbRounding->currentIndex(), 1);
  EXPECT_FALSE(page.cbbRounding->isEnabled());
  EXPECT_TRUE(page.s_chkPeakHold->isChecked());
  EXPECT_FALSE(page.s_chkPeakHold->isEnabled());
  EXPECT_EQ(page.cbbFreqBound->currentText(), "80");
  // The frequency bound list is cut at the class's 80 Hz limit.
  EXPECT_EQ(items(page.cbbFreqBound).last(), "80");
  EXPECT_FALSE(page.cbbFreqBound->isEnabled());
  EXPECT_TRUE(page.s_chkFreqDetector->isChecked());
  // Calibration type 2 shows as Magnum.
  EXPECT_EQ(page.cbbCalType->currentText(), "Magnum");
  EXPECT_FALSE(page.cbbCalType->isEnabled());

  // Another class: its mode rules the page; nothing of a league page is stored
  // under a mode's keys.
  page.s_cbbCustomClass->setCurrentIndex(1);
  // The second class switches the active mode to Wind: unit 1 shows km/h, algorithm 2 shows FZ,
  // the coefficient is locked at 2.5, and the frequency bound panel hides.
  EXPECT_EQ(page.ActiveMode(), pmWind);
  EXPECT_FALSE(page.sSandwich->Panel("pMeasUnit")->isHidden());
  EXPECT_EQ(page.cbbMeasUnit->currentText(), "km/h");
  EXPECT_EQ(page.cbbMeasAlgo->currentText(), "FZ");
  EXPECT_EQ(page.cbbMeasCoeff->currentText(), "2.5");
  EXPECT_FALSE(page.cbbMeasCoeff->isEnabled());
  EXPECT_TRUE(page.sSandwich->Panel("pFreqBound")->isHidden());
  // Changing an option on a league page leaves no WIND key in the value store.
  page.ChannelPanel[0]->SpectrumPanel->chkLogScale->click();
  for (auto it = ValueStore::instance().object().begin(); it != ValueStore::instance().object().end(); ++it)
    EXPECT_FALSE(it.key().startsWith("WIND")) << it.key().toStdString();
  competition::ClearLeagues();
}
