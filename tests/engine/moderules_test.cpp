// The result rules of the measuring modes, checked against values worked out
// by hand from the rules' formulas (not from the code).

#include "engine/rules/moderules.h"
#include "engine/rules/peakcounter.h"
#include "engine/rules/rtapoints.h"
#include "engine/rules/rulesettings.h"
#include "engine/rules/sqlcorrections.h"
#include "core/inifile.h"
#include "core/valuestore.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fixture that joins one engine, one page and one rules object for channel tests. The rules object
// takes references to the engine and the page, and SetUp points the engine back at both of them.
struct RulesFixture : ::testing::Test {
  TMeasureEngine engine;
  TPageState page;
  // Members are built in the order they are declared, so engine and page exist before rules binds
  // references to them.
  TMeasureRules rules{engine, page};
  void SetUp() override {
    engine.page = &page;
    engine.rules = &rules;
  }
};

// ---------------------------------------------------------------------------
// AVG period averaging and the class check

TEST_F(RulesFixture, AvgPeriodOfFourAveragesThePeriodMaxima) {
  // Bass-ride page with a period of four blocks.
  page.ActiveMode = pmAVG_BASSRIDE;
  rules.settings.avgPeriod = 4;
  rules.PrepareAVG(0);
  // Twelve blocks make three full periods of four.
  const double levels[12] = {120.1, 121.4, 119.0, 120.2, 118.0, 118.5, 122.6, 117.0, 125.3, 110.0, 111.0, 112.0};
  // Period maxima 121.4, 122.6, 125.3; running means 121.4, 122.0, 123.1.
  const double expected[12] = {0, 0, 0, 121.4, 121.4, 121.4, 121.4, 122.0, 122.0, 122.0, 122.0, 123.1};
  // The average only changes when a period closes. Block 7 closes the second period: max(118.0,
  // 118.5, 122.6, 117.0) is 122.6, and (121.4 + 122.6) / 2 is 122.0. Block 11 gives (121.4 + 122.6
  // + 125.3) / 3, which is 123.1.
  for (int k = 0; k < 12; ++k) {
    rules.SetAVGValue(0, levels[k]);
    EXPECT_DOUBLE_EQ(page.channel(0).rAverageMasterPeakLevel, expected[k]) << "block " << k;
  }
  // Periods outside the bass-ride page are always one block.
  page.ActiveMode = pmAllAroundSPL;
  // Changing the mode takes effect only when PrepareAVG runs again, so each variant re-prepares
  // channel 0 before AVGPeriod is checked.
  rules.PrepareAVG(0);
  EXPECT_EQ(rules.rs(0).AVGPeriod, 1);
  // A stored period of 0 falls back to one block, even on the bass-ride page.
  rules.settings.avgPeriod = 0;
  page.ActiveMode = pmAVG_BASSRIDE;
  rules.PrepareAVG(0);
  EXPECT_EQ(rules.rs(0).AVGPeriod, 1);
}

// ScaledInt turns a level into the nearest integer at the given number of decimals. At one
// decimal, 129.96 gives 1299.6, which becomes 1300. Negative values keep their sign: -3.26 at two
// decimals gives -326.
TEST(ModeRules, LimitsCompareAsNearestScaledIntegers) {
  struct Case {
    double v;
    int digits;
    long long scaled;
  } cases[] = {{129.96, 1, 1300}, {130.04, 1, 1300}, {130.0, 1, 1300}, {130.05, 1, 1300},
               {130.08, 1, 1301}, {129.96, 2, 12996}, {0.04, 1, 0},      {-3.26, 2, -326}};
  for (const Case& c : cases) EXPECT_EQ(ScaledInt(c.v, c.digits), c.scaled) << c.v;
}

// Levels are compared with the class bounds at one decimal. 130.08 becomes 1301, which is above
// 1300, so it is out of class. 99.94 becomes 999, which is below 1000. A level that rounds to 0 is
// never judged.
TEST_F(RulesFixture, ClassCheckOfTheAvgStep) {
  struct Case {
    double level;
    double min, max;
    bool out;
  } cases[] = {
      {129.96, 100, 130.0, false},  // 1300 against 1300
      {130.04, 100, 130.0, false},
      {130.08, 100, 130.0, true},   // average 130.1 above the class
      {99.96, 100, 130.0, false},   // rounds to 100.0
      {99.94, 100, 130.0, true},    // 99.9 below
      {0.04, 100, 130.0, false},    // a level that rounds to 0 is no measurement yet
  };
  for (const Case& c : cases) {
    // Each case gets its own page, engine and rules, so flags, marks and log lines from one case
    // cannot leak into the next.
    TPageState pg;
    TMeasureEngine eng;
    TMeasureRules r(eng, pg);
    eng.page = &pg;
    pg.ActiveMode = pmAVG_BASSRIDE;
    r.settings.classMin = c.min;
    r.settings.classMax = c.max;
    // PrepareRun runs before the level is set, so the check sees the settings given above.
    r.PrepareRun();
    TChannelState& P = pg.channel(0);
    // rmaxPToShow is the block level that AVGStep reads.
    P.rmaxPToShow = c.level;
    r.AVGStep(0);
    // One out-of-class block sets all of these together: the engine's per-channel flag, the rules
    // state, the final result and both red marks.
    EXPECT_EQ(eng.OutOfClassFlags[0], c.out) << c.level;
    EXPECT_EQ(r.rs(0).ClassPeakOut, c.out) << c.level;
    EXPECT_EQ(P.ResultFinal, c.out ? rfOutOfClass : rfNormal) << c.level;
    EXPECT_EQ(r.rs(0).marks.masterRed, c.out);
    EXPECT_EQ(r.rs(0).marks.slaveBkRed, c.out);
    // AVGStep copies the running average into masterPeakLevel.
    EXPECT_EQ(P.masterPeakLevel, P.rAverageMasterPeakLevel);
    // Reported once: a second offending block adds no second state line.
    const qsizetype lines = P.MeasureLog.size();
    P.rmaxPToShow = c.level;
    r.AVGStep(0);
    EXPECT_EQ(P.MeasureLog.size(), lines);
  }
}

// The class check is off here, so only the frequency result is judged.
TEST_F(RulesFixture, OutOfFrequencyIsReportedOnceWithTheDetectedFrequency) {
  page.ActiveMode = pmAVG_BASSRIDE;
  rules.settings.classCheck = false;
  rules.PrepareRun();
  TChannelState& P = page.channel(0);
  P.rmaxPToShow = 120;
  // FreqOut is 1 on entry to the step and 2 after it. FreqOutValue becomes the reported frequency.
  P.FreqOut = 1;
  P.FreqOutValue = 160;
  P.DBOutValue = 125;
  rules.AVGStep(0);
  EXPECT_EQ(P.FreqOut, 2);
  EXPECT_EQ(P.masterPeakFreqProperty, 160);
  EXPECT_EQ(P.ResultFinal, rfOutOfFreq);
  EXPECT_TRUE(engine.OutOfFreqFlags[0]);
  // The red marks name exactly the master and the frequency fields.
  EXPECT_EQ(rules.rs(0).marks.RedFields(), (QStringList{"master", "freq"}));
}

// With hybridSum on, the stored long average is added on top of the block level.
TEST_F(RulesFixture, HybridSumAddsTheLongAverageToAResultMaster) {
  page.ActiveMode = pmAVG_BASSRIDE;
  rules.settings.hybridSum = true;
  rules.settings.classCheck = false;
  rules.PrepareRun();
  // The 95.5 passed here is kept as the channel's DopValue.
  rules.ShowHybridSQL(0, false, 95.5, 90, 63);
  EXPECT_EQ(page.channel(0).DopValue, 95.5);
  page.channel(0).rmaxPToShow = 120.0;
  rules.AVGStep(0);
  // 120.0 + 95.5 gives 215.5.
  EXPECT_DOUBLE_EQ(page.channel(0).masterPeakLevel, 120.0 + 95.5);
}

// ---------------------------------------------------------------------------
// Target correction, wind, Subsonic Suicide

TEST_F(RulesFixture, TargetCorrectionRaisesBelowAndLowersAboveTheTarget) {
  // The level moves by coeff × (target − peak frequency). In the first case (50 − 40) × 0.5 is +5,
  // giving 125. In the second, (50 − 60) × 1 is -10, giving 110. A target of -1 or a coefficient
  // of -1 leaves the level as it was.
  struct Case {
    double t, k, peakF, level, expected;
  } cases[] = {{50, 0.5, 40, 120, 125},    // 10 Hz below: +5
               {50, 1.0, 60, 120, 110},    // 10 Hz above: -10
               {-1, 1.0, 60, 120, 120},    // "none"
               {50, -1, 60, 120, 120}};    // coefficient not a number
  for (const Case& c : cases) {
    rules.settings.targetFreq = c.t;
    rules.settings.targetCoeff = c.k;
    TChannelState& P = page.channel(0);
    P.rmaxF = c.peakF;
    P.rmaxPToShow = c.level;
    rules.CorrectTargetSPL(P);
    EXPECT_DOUBLE_EQ(P.rmaxPToShow, c.expected);
    P.rmaxPToShow = c.level;
    // liveMaxP starts one below the level, and the AVG correction shifts it by the same amount, so
    // it stays one below.
    P.liveMaxP = c.level - 1;
    rules.CorrectTargetAVG(P);
    EXPECT_DOUBLE_EQ(P.rmaxPToShow, c.expected);
    EXPECT_DOUBLE_EQ(P.liveMaxP, c.expected - 1);
  }
}

// Algorithm 0 uses WindSpan × 0.05. Algorithm 1 uses WindRms × 0.1. Algorithm 2 uses 10^(level/20)
// × 1e-6. The unit then multiplies by 1 for m/s, 3.6 for km/h or 2.23694 for mph, and the
// coefficient multiplies last. A coefficient below 0.1, or one that is NaN, is replaced by 1.
TEST_F(RulesFixture, WindSpeedByAlgorithmUnitAndCoefficient) {
  engine.ch[0].WindSpan = 2000;
  engine.ch[0].WindRms = 700;
  page.channel(0).rmaxPToShow = 120;  // 10^(120/20) = 1e6
  struct Case {
    int unit, algo;
    double coeff, expected;
  } cases[] = {
      {0, 0, 1.0, 100.0},               // 2000 * 0.05
      {1, 0, 0.5, 2000 * 0.5 * 0.05 * 3.6},
      {2, 1, 2.0, 700 * 2 * 0.1 * 2.23694},
      {0, 1, 0.05, 70.0},               // below 0.1: coefficient 1
      {0, 1, std::nan(""), 70.0},       // not a number: coefficient 1
      {0, 2, 1.0, 1.0},                 // 1e6 * 1e-6
      {1, 2, 0.1, 0.1 * 3.6},
  };
  for (const Case& c : cases) {
    rules.settings.windUnit = c.unit;
    rules.settings.windAlgo = c.algo;
    rules.settings.windCoeff = c.coeff;
    // For example, unit 2 with algorithm 1 and coefficient 2 gives 700 × 0.1 × 2 × 2.23694.
    EXPECT_NEAR(rules.WindSpeed(0, page.channel(0)), c.expected, 1e-9) << c.unit << " " << c.algo << " " << c.coeff;
  }
  EXPECT_EQ(WindUnitText(0), "m/s");
  EXPECT_EQ(WindUnitText(1), "km/h");
  EXPECT_EQ(WindUnitText(2), "mph");
}

// Taken from the expected values: the result is the mean of the added levels plus 0.25 × (argument
// − SubSonicSuicideFreqValue). With 120 and 124 the mean is 122. An argument of 40 adds 4 × 0.25 =
// 1, and 30 subtracts 6 × 0.25 = 1.5.
TEST_F(RulesFixture, SubsonicSuicideIsTheMeanPlusAQuarterDecibelPerHertzBelowTheBound) {
  page.ActiveMode = pmSubsonicSuicide;
  rules.PrepareRun();
  TChannelState& P = page.channel(0);
  P.SubSonicSuicideFreqValue = 36;
  rules.AddSubSonicSuicideSPL(0, 120);
  rules.AddSubSonicSuicideSPL(0, 124);
  EXPECT_DOUBLE_EQ(rules.GetSubsonicSuicide(0, 40), 122 + 1.0);
  EXPECT_DOUBLE_EQ(rules.GetSubsonicSuicide(0, 30), 122 - 1.5);
  // ClearSubsonicLists empties the collected levels of the channel.
  rules.ClearSubsonicLists();
  EXPECT_TRUE(rules.rs(0).SubSonisSuicideSPLs.empty());
}

// ---------------------------------------------------------------------------
// RTA points

std::vector<TEjection> pointsAt(std::initializer_list<float> levels) {
  // Only the amplitude is set on each point; every other field keeps its default.
  std::vector<TEjection> r;
  for (float l : levels) {
    TEjection e;
    e.eAmplitude = l;
    r.push_back(e);
  }
  return r;
}

TPointsRangeItem rule(float ej, float sub, int kind) {
  // Builds one scoring rule from an ejection threshold, the amount subtracted per caught point,
  // and a kind index.
  TPointsRangeItem r;
  r.priEjection = ej;
  r.priSubstraction = sub;
  r.priModeIndex = kind;
  return r;
}

TEST(RtaPoints, ThePartsExampleTakesSixThenThree) {
  auto pts = pointsAt({120, 126.5, 121, 127, 119, 124.5, 122});
  // Deviations from 120 are 0, 6.5, 1, 7, 1, 4.5 and 2. The first rule takes points 1 and 3, which
  // reach 6. The second takes point 5, the first point at or above 4 that is not yet taken. Three
  // points at 3 each give 100 − 9 = 91.
  const double score = ScoreRtaPoints(pts, {rule(6, 3, 8), rule(4, 3, 0)}, 120, 100);
  EXPECT_DOUBLE_EQ(score, 91);
  EXPECT_TRUE(pts[1].eSelected && pts[3].eSelected && pts[5].eSelected);
  EXPECT_FALSE(pts[0].eSelected || pts[2].eSelected || pts[4].eSelected || pts[6].eSelected);
  EXPECT_EQ(pts[5].eSubstraction, 3);
}

TEST(RtaPoints, EveryKindCatchesItsPoints) {
  // Deviations from 100: 5, 9, 7, 2 (below the ejection), 9, 6.
  const std::initializer_list<float> levels = {105, 91, 107, 102, 109, 94};
  // As the cases show, the kinds catch points at or above the ejection as follows: 0 the first, 1
  // the last, 2 all but the first, 3 all but the last, 4 the first of the largest, 5 the smallest,
  // 6 all but the first largest, 7 all but the smallest, and 8 every such point.
  struct Case {
    int kind;
    std::vector<int> caught;
  } cases[] = {
      {0, {0}},           {1, {5}},           {2, {1, 2, 4, 5}}, {3, {0, 1, 2, 4}}, {4, {1}},  // first of largest
      {5, {0}},           {6, {0, 2, 4, 5}},  {7, {1, 2, 4, 5}}, {8, {0, 1, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    auto pts = pointsAt(levels);
    const double score = ScoreRtaPoints(pts, {rule(5, 2, c.kind)}, 100, 50);
    std::vector<int> caught;
    for (int i = 0; i < int(pts.size()); ++i)
      if (pts[size_t(i)].eSelected) caught.push_back(i);
    EXPECT_EQ(caught, c.caught) << "kind " << c.kind;
    // Each caught point takes 2 from the starting 50.
    EXPECT_DOUBLE_EQ(score, 50 - 2.0 * double(c.caught.size())) << "kind " << c.kind;
  }
}

TEST(RtaPoints, NoRulesScoreZeroAndTheScoreMayGoNegative) {
  auto pts = pointsAt({130, 130, 130});
  // With no rules the score is 0, not the starting value.
  EXPECT_EQ(ScoreRtaPoints(pts, {}, 100, 100), 0);
  // All three points deviate by 30, so all are caught: 100 − 3 × 40 = -20.
  EXPECT_DOUBLE_EQ(ScoreRtaPoints(pts, {rule(5, 40, 8)}, 100, 100), -20);
  // A single collected point: "all but the first" and "not max" catch nothing.
  auto one = pointsAt({100, 120});
  // The point at 100 deviates by 0 and is below the ejection, which leaves only one point that can
  // be caught.
  EXPECT_DOUBLE_EQ(ScoreRtaPoints(one, {rule(5, 1, 2), rule(5, 1, 6), rule(5, 1, 3)}, 100, 10), 10);
  auto empty = pointsAt({});
  EXPECT_DOUBLE_EQ(ScoreRtaPoints(empty, {rule(5, 1, 1), rule(5, 1, 4)}, 100, 10), 10);
}

// Any bad row refuses the whole array. The output list and its three default rules are then left
// untouched, and the error text starts with "Wrong values".
TEST(RtaPoints, StoredRulesAreReadWholeOrRefused) {
  const QByteArray good =
      R"([{"rta-ejection":4,"rta-substraction":1,"rta-order":2,"rta-mode-index":2},
          {"rta-ejection":6.5,"rta-substraction":3,"rta-order":1,"rta-mode-index":8}])";
  std::vector<TPointsRangeItem> rules = DefaultRtaRules();
  ASSERT_TRUE(ReadRtaRules(QJsonDocument::fromJson(good).array(), &rules));
  ASSERT_EQ(rules.size(), 2u);
  // Rows are placed by rta-order, so the order-1 row, with ejection 6.5 and kind 8, comes first.
  EXPECT_EQ(rules[0].priEjection, 6.5f);  // by "rta-order"
  EXPECT_EQ(rules[0].priModeIndex, 8);
  EXPECT_EQ(rules[1].priModeIndex, 2);

  const QByteArray bad[] = {
      R"([{"rta-ejection":4,"rta-substraction":1,"rta-order":1}])",                            // missing kind
      R"([{"rta-ejection":"4","rta-substraction":1,"rta-order":1,"rta-mode-index":0}])",       // text
      R"([{"rta-ejection":4,"rta-substraction":1,"rta-order":1,"rta-mode-index":9}])",         // no such kind
      R"([{"rta-ejection":4,"rta-substraction":0,"rta-order":1,"rta-mode-index":0}])",         // zero
      R"([{"rta-ejection":4,"rta-substraction":1,"rta-order":1,"rta-mode-index":0}, 7])",      // not an object
  };
  for (const QByteArray& b : bad) {
    std::vector<TPointsRangeItem> kept = DefaultRtaRules();
    QString error;
    EXPECT_FALSE(ReadRtaRules(QJsonDocument::fromJson(b).array(), &kept, &error)) << b.constData();
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_TRUE(error.startsWith("Wrong values")) << error.toStdString();
  }
  std::vector<TPointsRangeItem> kept = DefaultRtaRules();
  // Text that does not parse as JSON is refused and leaves the list as it was.
  EXPECT_FALSE(ReadRtaRulesText("{not json", &kept));
  EXPECT_EQ(kept.size(), 3u);
  // Empty text is accepted and keeps the current rules.
  ASSERT_TRUE(ReadRtaRulesText("", &kept));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2].priSubstraction, 1.0f);
  EXPECT_EQ(kept[2].priModeIndex, 2);
}

TEST(RtaPoints, WritingStopsAtTheFirstZeroRow) {
  QJsonArray out;
  // The written objects carry a one-based rta-order, so the row at index 1 is written with order
  // 2.
  ASSERT_TRUE(WriteRtaRules(DefaultRtaRules(), &out));
  ASSERT_EQ(out.size(), 3);
  EXPECT_EQ(out[1].toObject().value("rta-order").toInt(), 2);
  EXPECT_EQ(out[0].toObject().value("rta-mode-index").toInt(), 8);
  std::vector<TPointsRangeItem> rows = DefaultRtaRules();
  // A zero ejection in the second row stops the write.
  rows[1].priEjection = 0;
  QJsonArray kept = out;
  int row = 0;
  QString error;
  EXPECT_FALSE(WriteRtaRules(rows, &kept, &error, &row));
  // The refused row is reported one-based as row 2, and the target array keeps its earlier
  // contents.
  EXPECT_EQ(row, 2);
  EXPECT_EQ(kept, out);
  std::vector<TPointsRangeItem> parsed;
  // The option text is a list of ejection,subtraction,kind triples separated by ';'.
  EXPECT_TRUE(ParseRtaRulesOption("6,3,8;4,3,0", &parsed));
  EXPECT_EQ(parsed.size(), 2u);
  // Refused options: two fields, kind 9, a zero subtraction, text where a number belongs, and an
  // empty string.
  for (const char* badOption : {"6,3", "6,3,9", "6,0,1", "a,3,1", ""}) EXPECT_FALSE(ParseRtaRulesOption(badOption, &parsed)) << badOption;
}

TEST(RtaPoints, APageReadsItsClassOrTheSettingsFile) {
  // The station object is held for the whole test, so the settings file and value store used below
  // belong to it.
  testing_support::TempStation station;
  std::vector<TPointsRangeItem> rules;
  // Nothing stored: the default rules.
  ASSERT_TRUE(LoadPageRtaRules(nullptr, &rules));
  EXPECT_EQ(rules.size(), 3u);
  std::vector<TPointsRangeItem> mine = {DefaultRtaRules()[1]};
  mine[0].priEjection = 5.5f;
  ASSERT_TRUE(StorePageRtaRules(mine));
  ASSERT_TRUE(LoadPageRtaRules(nullptr, &rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].priEjection, 5.5f);
  // A zero row is refused and the file keeps what it had.
  mine[0].priSubstraction = 0;
  int row = 0;
  EXPECT_FALSE(StorePageRtaRules(mine, nullptr, &row));
  EXPECT_EQ(row, 1);
  ASSERT_TRUE(LoadPageRtaRules(nullptr, &rules));
  EXPECT_EQ(rules[0].priSubstraction, 3.0f);
  // A damaged text in the file keeps the rules in use.
  SettingSave("Settings", "rtaEjections", R"([{"rta-ejection":4}])");
  QString error;
  EXPECT_FALSE(LoadPageRtaRules(nullptr, &rules, &error));
  EXPECT_EQ(rules[0].priEjection, 5.5f);
  EXPECT_TRUE(error.startsWith("Wrong values"));
  // A league class carries its own.
  const QJsonObject cls = QJsonDocument::fromJson(
      R"({"rta-show-points":{"mode":"POINTS","rta-ejections-array":[{"rta-ejection":3,"rta-substraction":2,"rta-order":1,"rta-mode-index":5}]}})").object();
  // Rules inside the class object's rta-show-points entry take the place of the settings file.
  ASSERT_TRUE(LoadPageRtaRules(&cls, &rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].priModeIndex, 5);
}

// ---------------------------------------------------------------------------
// Option boxes

TEST(RuleSettings, TargetAndToneBoxesAreKeptWithinTheirLists) {
  // A frequency outside the allowed list becomes "none". A coefficient outside its list becomes
  // "1.0". Both 0.05 and 1.5 are rejected, while 0.1 and 0.5 are kept.
  struct TargetCase {
    const char* f;
    const char* k;
    const char* ef;
    const char* ek;
  } targets[] = {{"40", "0.5", "40", "0.5"}, {"130", "0.5", "none", "0.5"}, {"5", "1.5", "none", "1.0"},
                 {"abc", "x", "none", "1.0"}, {"120", "0.1", "120", "0.1"}, {"none", "0.05", "none", "1.0"}};
  for (const TargetCase& c : targets) {
    const TTargetChoice t = NormaliseTarget(c.f, c.k);
    EXPECT_EQ(t.freq, c.ef) << c.f;
    EXPECT_EQ(t.coeff, c.ek) << c.k;
  }
  // "none" turns into -1, the same marker CorrectTargetSPL treats as no target.
  EXPECT_EQ(TargetNumber("none"), -1);
  EXPECT_EQ(TargetNumber("0.25"), 0.25);
  EXPECT_EQ(TargetFreqKey(pmAVG_BASSRIDE), "target-freq-avg");
  EXPECT_EQ(TargetCoeffKey(pmSPL), "target-coeff-spl");

  // Text that is not a number resets that field to its default: level 100, count 1, minimum
  // duration 1. When the maximum is below the minimum, both durations reset, to 1 and 2.
  struct ToneCase {
    TToneChoice typed;
    TToneChoice expected;
  } tones[] = {
      {{"120", "3", "2", "4"}, {"120", "3", "2", "4"}},
      {{"loud", "x", "2", "4"}, {"100", "1", "2", "4"}},
      {{"130", "2", "4", "3"}, {"130", "2", "1", "2"}},  // maximum below minimum
      {{"130", "2", "?", "3"}, {"130", "2", "1", "3"}},
  };
  for (const ToneCase& c : tones) {
    const TToneChoice t = NormaliseTone(c.typed);
    EXPECT_EQ(t.level, c.expected.level);
    EXPECT_EQ(t.count, c.expected.count);
    EXPECT_EQ(t.minDuration, c.expected.minDuration);
    EXPECT_EQ(t.maxDuration, c.expected.maxDuration);
  }
}

TEST(RuleSettings, APagesOptionsBecomeTheRuleSettings) {
  testing_support::TempStation station;
  // The tone level and count are read from the value store, not from the page.
  ValueStore::instance().load();
  ValueStore::instance().putString("cbLevel", "120");
  ValueStore::instance().putString("cbCount", "3");
  TPageState page;
  page.ActiveMode = pmAVG_BASSRIDE;
  page.iRoundDigits = 2;
  page.avgPeriod = 4;
  // A comma works as the decimal sign, so "120,5" reads as 120.5.
  page.avgAmpMin = "120,5";
  page.avgAmpMax = "abc";
  page.targetFreq = "40";
  // targetCoeff 0.05 is not in the list, so it becomes 1.0 after normalising.
  page.targetCoeff = "0.05";
  // windCoeff10 is in tenths: 25 gives 2.5.
  page.windCoeff10 = 25;
  page.peakCounter = true;
  // Two shown channels mark the first two as measured.
  page.shownChannels = 2;
  TModeRuleSettings s;
  FillRuleSettingsFromPage(page, &s);
  EXPECT_EQ(s.roundDigits, 2);
  EXPECT_EQ(s.avgPeriod, 4);
  EXPECT_EQ(s.classMin, 120.5);
  EXPECT_EQ(s.classMax, 0);  // not a number counts as 0
  EXPECT_EQ(s.targetFreq, 40);
  EXPECT_EQ(s.targetCoeff, 1.0);
  EXPECT_EQ(s.windCoeff, 2.5);
  EXPECT_TRUE(s.toneBoxShown && s.toneBoxTicked);
  EXPECT_EQ(s.toneLevel, 120);
  EXPECT_EQ(s.toneMinCount, 3);
  EXPECT_EQ(s.measured, (std::array<bool, 4>{true, true, false, false}));
  // On the Subsonic Suicide page the period is forced to one block and the tone box is hidden.
  page.ActiveMode = pmSubsonicSuicide;
  FillRuleSettingsFromPage(page, &s);
  EXPECT_EQ(s.avgPeriod, 1);
  EXPECT_FALSE(s.toneBoxShown);
}

// ---------------------------------------------------------------------------
// Tone counter

TEST(ToneCounter, ToneLabelsDurationsAndGoodTones) {
  TPeakCounter pc;
  // As the labels show, a tone is a run of blocks above level 100 lasting 1 to 3 seconds. Each
  // Step adds its last argument in tenths of a second, so 10 is one second.
  pc.Create(100, 1, 3);
  struct Block {
    double level, freq;
  } blocks[] = {{110, 50}, {110, 50}, {110, 50}, {90, 50},                   // 3 blocks: 3.0 s, good
                {110, 50}, {110, 50}, {110, 63}, {110, 63}, {80, 63},        // 50 Hz again (not new), then 63 Hz
                {120, 80}, {120, 80}, {120, 80}, {120, 80}, {120, 80}, {50, 80}};  // 5 s: too long
  // A change of frequency while the level stays high closes one tone and opens the next. That is
  // why the second 50 Hz run ends at 2.0 s when 63 Hz starts.
  for (const Block& b : blocks) pc.Step(b.level, b.freq, 10);
  ASSERT_EQ(pc.labels.size(), 4u);
  EXPECT_EQ(pc.labels[0].text, " 1. 50 Hz 3.0 sec");
  EXPECT_EQ(pc.labels[0].colour, TToneColour::Good);
  EXPECT_EQ(pc.labels[1].text, " 2. 50 Hz 2.0 sec");
  EXPECT_EQ(pc.labels[1].colour, TToneColour::Normal);  // the frequency was heard before
  EXPECT_EQ(pc.labels[2].text, " 3. 63 Hz 2.0 sec");
  EXPECT_EQ(pc.labels[2].colour, TToneColour::Good);
  EXPECT_EQ(pc.labels[3].text, " 4. 80 Hz 5.0 sec");
  EXPECT_EQ(pc.labels[3].colour, TToneColour::TooLong);
  // Only tones 1 and 3 are both new in frequency and within the length limits.
  EXPECT_EQ(pc.GoodPeakCounter, 2);
  // Half-second blocks count five tenths each.
  TPeakCounter half;
  half.Create(100, 1, 2);
  // Three blocks of five tenths give 1.5 s, and 40.5 Hz is printed rounded as 41.
  for (double l : {110.0, 110.0, 110.0, 90.0}) half.Step(l, 40.5, 5);
  ASSERT_EQ(half.labels.size(), 1u);
  EXPECT_EQ(half.labels[0].text, " 1. 41 Hz 1.5 sec");
}

TEST(ToneCounter, ClosingAnOpenToneKeepsItsFrequencyPositive) {
  TPeakCounter pc;
  pc.Create(100, 1, 5);
  for (int i = 0; i < 2; ++i) pc.Step(112, 49.6, 10);
  // Close ends the open tone as if a quiet block had come. 49.6 Hz is rounded to 50 both in the
  // label and in FreqList.
  EXPECT_TRUE(pc.Close(10));
  ASSERT_EQ(pc.labels.size(), 1u);
  EXPECT_EQ(pc.labels[0].text, " 1. 50 Hz 2.0 sec");
  EXPECT_EQ(pc.FreqList, std::vector<int>{50});
  EXPECT_EQ(pc.GoodPeakCounter, 1);
  EXPECT_FALSE(pc.Close(10));  // nothing open any more
  // Clear removes the labels and resets Counter.
  pc.Clear();
  EXPECT_TRUE(pc.labels.empty());
  EXPECT_EQ(pc.Counter, 0);
}

TEST_F(RulesFixture, TooFewGoodTonesEndTheChannelOutOfClass) {
  page.ActiveMode = pmSPL;
  rules.settings.toneBoxShown = rules.settings.toneBoxTicked = true;
  rules.settings.toneMinCount = 3;
  rules.PrepareRun();
  TPeakCounter& pc = rules.rs(0).PeakCounter;
  // A 0 Hz entry is fed at level 50, below the threshold, which closes the first 50 Hz tone. The
  // 70 Hz tone is still open when the counters are finished.
  for (double f : {50.0, 50.0, 0.0, 70.0, 70.0}) pc.Step(f > 0 ? 110 : 50, f, 10);
  page.channel(0).masterPeakLevel = 110;
  // Channel 1 has no master level, so it is skipped. Channel 0 has two good tones against a
  // minimum of 3.
  rules.FinishToneCounters({0, 1});
  EXPECT_EQ(page.channel(1).ResultFinal, rfNormal);  // nothing measured there: not judged
  EXPECT_EQ(pc.GoodPeakCounter, 2);
  EXPECT_EQ(page.channel(0).ResultFinal, rfOutOfClass);
  EXPECT_TRUE(rules.rs(0).marks.masterBkRed);
}

// ---------------------------------------------------------------------------
// Sound-quality octave corrections

TEST(SqlCorrections, LoadedFromTextValuesWithOneForAnythingElse) {
  // Keys "1" to "12" name the bands. Text with a comma or a point is read as a number, and so is a
  // JSON number. Text that does not parse, and any missing key, gives a factor of 1.
  const QJsonObject o = QJsonDocument::fromJson(R"({"1":"0.5","2":"1,25","3":"abc","5":2,"12":"0.9"})").object();
  TSqlOctaveCorrections c;
  LoadSqlOctaveCorrections(o, &c);
  const double expected[12] = {0.5, 1.25, 1, 1, 2, 1, 1, 1, 1, 1, 1, 0.9};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c.factors[size_t(i)], expected[i]) << i;
  // Writing back produces text with a decimal point.
  const QJsonObject back = SqlOctaveCorrectionsJson(c);
  EXPECT_EQ(back.value("2").toString(), "1.25");
  EXPECT_EQ(back.value("12").toString(), "0.9");
  // Bands start at centre / 2^(1/6): 62.5 Hz's band starts at 55.68 Hz.
  c.factors[3] = 3;
  c.factors[2] = 7;
  EXPECT_EQ(c.GetCorrection(55.7), 3);
  EXPECT_EQ(c.GetCorrection(55.6), 7);
  EXPECT_EQ(c.GetCorrection(6.9), 1.0);       // below the first band
  EXPECT_EQ(c.GetCorrection(30000), 0.9);     // the last band goes on
}

}  // namespace
