// The rules behind the member forms: cone area, duplicate check, directory
// filter, pairing of a pair's measurements, row texts and controls, the
// hand-entered results, statistics rows and the bracket-statistics order.

#include "competition/members/memberrules.h"
#include "eventfixture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace competition;

namespace {

TEST(MemberRules, ConeAreaFromDriverCounts) {
  struct Case {
    std::array<double, 6> counts;
    bool metric;
    long long area;
  };
  const Case cases[] = {
      {{0, 0, 0, 2, 0, 0}, false, 226},   // 226.19448
      {{0, 0, 0, 2, 0, 0}, true, 1459},   // 1459.316
      {{0, 0, 0, 0, 0, 0}, false, 0},
      {{1, 1, 1, 1, 1, 1}, false, 701},   // 701.36
      {{0, 0, 0, 0.5, 0, 0}, false, 57},  // decimal counts count as typed
  };
  // The metric flag is streamed on failure, so a mismatch shows which unit path broke.
  for (const Case& c : cases) EXPECT_EQ(ConeAreaOfCounts(c.counts, c.metric), c.area) << c.metric;
}

// ParseCountText returns an empty result for text it refuses, which EXPECT_FALSE checks. Accepted
// text is trimmed and a comma is read as the decimal separator, so " 1,5 " gives 1.5.
TEST(MemberRules, CountTextMustBeANumberOfAtLeastZero) {
  EXPECT_EQ(ParseCountText(QStringLiteral("3")), 3.0);
  EXPECT_EQ(ParseCountText(QStringLiteral(" 1,5 ")), 1.5);
  // Negative numbers, trailing letters and "nan" are refused as well as empty or alphabetic text.
  for (const char* bad : {"", "abc", "-1", "2x", "nan"}) EXPECT_FALSE(ParseCountText(QString::fromLatin1(bad))) << bad;
}

// FindDoubleMember reports a clash on the same name and class, or on the same car number,
// comparing trimmed text without regard to case. It skips the member whose GUID is passed, so an
// unchanged edit is not its own duplicate.
TEST(MemberRules, DoubleMemberOrCarLeavesTheEditedMemberOut) {
  auto e = fixture::event();
  TMember* ivan = fixture::addMember(*e, QStringLiteral("Ivan Petrov"), QStringLiteral("SPL Pro"), QStringLiteral("A123"));
  fixture::addMember(*e, QStringLiteral("Olga"), QStringLiteral("SPL Pro"), QString());
  struct Case {
    const char* guid;  // "ivan": editing Ivan
    const char* name;
    const char* cls;
    const char* car;
    bool dup;
  };
  const Case cases[] = {
      {"", "ivan petrov ", " spl pro", "", true},          // same name and class, any case and blanks
      {"", "Ivan Petrov", "SPL Street", "", false},        // same name, other class
      {"", "Someone", "SPL Street", " a123", true},        // his car number
      {"", "Someone", "SPL Pro", "", false},               // Olga's empty car number matches nothing
      {"ivan", "Ivan Petrov", "SPL Pro", "A123", false},   // editing him unchanged
      {"ivan", "Olga", "SPL Pro", "", true},               // editing him into Olga
  };
  for (const Case& c : cases) {
    // The edited member is passed by its GUID in lower case, so the exclusion has to match GUIDs
    // without regard to case.
    const QString guid = QString::fromLatin1(c.guid) == QLatin1String("ivan") ? ivan->GUID.toLower() : QString();
    const TMember* d = FindDoubleMember(*e, guid, QString::fromLatin1(c.name), QString::fromLatin1(c.cls),
                                        QString::fromLatin1(c.car));
    // Only whether some member was found is checked, not which one.
    EXPECT_EQ(d != nullptr, c.dup) << c.name << " / " << c.cls << " / " << c.car;
  }
}

// FilterDirectory returns indices into the list, in list order. The filter is trimmed, so a blank
// filter keeps every entry, and " iv" matches the names Ivan and Ivanova and the car number IV-9.
TEST(MemberRules, DirectoryFilterMatchesNameOrCarIgnoringCase) {
  std::vector<TGlobalMember> list = {{"{1}", "Ivan Petrov", "A123", "SPL", 0},
                                     {"{2}", "Olga Ivanova", "B7", "SPL", 0},
                                     {"{3}", "Max", "IV-9", "RTA", 0}};
  EXPECT_EQ(FilterDirectory(list, QStringLiteral("  ")), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(FilterDirectory(list, QStringLiteral(" iv")), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(FilterDirectory(list, QStringLiteral("b7")), (std::vector<int>{1}));
  EXPECT_TRUE(FilterDirectory(list, QStringLiteral("zzz")).empty());
  // The entry text is the name with the car number in brackets.
  EXPECT_EQ(DirectoryEntryText(list[0]), QStringLiteral("Ivan Petrov (A123)"));
}

// DetailMeasures walks the first member's measurements at the given level in order and pairs each
// one with the second member's next unused measurement at that level. Measurements at other levels
// are skipped on both sides, and a first-member measurement with no partner left is dropped.
TEST(MemberRules, PairingTakesTheNextMeasurementOfTheSecondMemberAtTheLevel) {
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("A"));
  TMember* b = fixture::addMember(*e, QStringLiteral("B"));
  // The trailing comments give the number each measurement is expected to carry. The last argument
  // is the level that DetailMeasures filters on.
  fixture::addMeasure(a, 140, 40, rfNormal, 0);  // 1: qualifying
  fixture::addMeasure(a, 141, 40, rfNormal, 2);  // 2
  fixture::addMeasure(a, 142, 40, rfNormal, 1);  // 3: other level
  fixture::addMeasure(a, 143, 40, rfNormal, 2);  // 4
  fixture::addMeasure(a, 144, 40, rfNormal, 2);  // 5: no partner left
  fixture::addMeasure(b, 130, 40, rfNormal, 2);  // 1
  fixture::addMeasure(b, 131, 40, rfNormal, 0);  // 2
  fixture::addMeasure(b, 132, 40, rfNormal, 2);  // 3

  // At level 2, A has 2, 4 and 5 and B has 1 and 3, so the pairs are (2,1) and (4,3), and A's 5 is
  // left out.
  const auto pairs = DetailMeasures(a, b, 2);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first->Number, 2);
  EXPECT_EQ(pairs[0].second->Number, 1);
  EXPECT_EQ(pairs[1].first->Number, 4);
  EXPECT_EQ(pairs[1].second->Number, 3);

  // Without a second member, every first-member measurement at the level comes back with a null
  // partner.
  const auto single = DetailMeasures(a, nullptr, 0);  // qualifying only
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].first->Number, 1);
  EXPECT_EQ(single[0].second, nullptr);

  // The heading is the member's name and class, with the second member's name added after a dash
  // when one is given.
  EXPECT_EQ(DetailHeading(a, nullptr), QStringLiteral("A, SPL"));
  EXPECT_EQ(DetailHeading(a, b), QStringLiteral("A, SPL - B"));
}

// Reading across the table: ignore needs a non-fictive, non-breaking measurement; arbitration is
// offered only for normal or out-of-power; remove and enter-data are offered only for a fictive,
// deletable one; comment is offered whenever the event is unlocked. Any lock turns every control
// off.
TEST(MemberRules, RowControlsFollowTheMeasurementState) {
  struct Case {
    TResultFinal final;
    bool fictive, deletable, locked;
    bool ignore, arbitr, remove, comment, enter;
  };
  const Case cases[] = {
      {rfNormal, false, false, false, true, true, false, true, false},
      {rfOutOfClass, false, false, false, true, false, false, true, false},
      {rfOutOfFreq, false, false, false, true, false, false, true, false},
      {rfOutOfPower, false, false, false, true, true, false, true, false},
      {rfBreaking, false, false, false, false, false, false, true, false},
      {rfNormal, true, true, false, false, false, true, true, true},    // added by hand
      {rfNormal, true, true, true, false, false, false, false, false},  // locked event: nothing
      {rfOutOfClass, false, false, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    TMeasure m;
    m.ResultFinal = c.final;
    m.Fictive = c.fictive;
    m.CanDeleted = c.deletable;
    const DetailControls k = DetailControlsOf(m, c.locked);
    // The trace labels the case, since the five checks below share it.
    SCOPED_TRACE(testing::Message() << "final " << int(c.final) << " fictive " << c.fictive << " locked " << c.locked);
    EXPECT_EQ(k.ignore, c.ignore);
    EXPECT_EQ(k.arbitr, c.arbitr);
    EXPECT_EQ(k.remove, c.remove);
    EXPECT_EQ(k.comment, c.comment);
    EXPECT_EQ(k.enterData, c.enter);
  }
}

// DetailRowOf builds the display texts for one measurement or for a pair. In a pair, both values
// stand side by side, each with its unit in brackets.
TEST(MemberRules, RowTextsOfSingleAndPairedMeasurements) {
  TMeasure a;
  a.Number = 3;
  a.ResultPower = 140.5;  // halves to even
  a.ResultFrequency = 0;
  a.ResultMeasureTime = 75;
  a.DatetimeOfMeasure = fixture::kMarch5;  // 14:07:00
  a.CommonAttr = QJsonArray{QStringLiteral("Mic: front"), QStringLiteral("Gain 2")};
  a.ResultSqlData = QJsonObject{{QStringLiteral("SQL_LongAvg"), 98.123}};
  a.RefereComment = QStringLiteral("late start");
  const DetailRowTexts r = DetailRowOf(a, nullptr);
  EXPECT_EQ(r.number, QStringLiteral("3"));
  // Rounding to whole decibels sends ties to even, so 140.5 shows as 140.
  EXPECT_EQ(r.power, QStringLiteral("140 dB"));
  // A frequency of zero is shown as "---".
  EXPECT_EQ(r.frequency, QStringLiteral("---"));
  EXPECT_EQ(r.measureTime, QStringLiteral("01:15"));
  // The start time is the measure time subtracted from the measurement time: 14:07:00 less 75
  // seconds gives 14:05:45.
  EXPECT_EQ(r.start, QStringLiteral("14:05:45"));
  EXPECT_EQ(r.finish, QStringLiteral("14:07:00"));
  EXPECT_EQ(r.date, QStringLiteral("05-Mar-2024"));
  // The bottom lines are the common attribute texts, followed by the extended result, here SQL
  // with two decimals.
  EXPECT_EQ(r.bottom, (QStringList{QStringLiteral("Mic: front"), QStringLiteral("Gain 2"), QStringLiteral("SQL:  98.12 dB")}));
  EXPECT_EQ(r.color, clMeasureNormal);
  EXPECT_EQ(r.comment, QStringLiteral("late start"));

  TMeasure b;
  b.Number = 5;
  b.ResultPower = 139.6;
  b.ResultFrequency = 44.7;
  b.Fictive = true;
  b.ResultAdditData = QJsonObject{{QStringLiteral("Channels"), 1}, {QStringLiteral("Mode1"), 2},
                                  {QStringLiteral("dc-w1"), 1200.4}, {QStringLiteral("dc-v1"), 13.8},
                                  {QStringLiteral("dc-a1"), 87}};
  // The first measurement gets a frequency so the pair row has two frequencies to show.
  a.ResultFrequency = 41;
  const DetailRowTexts p = DetailRowOf(a, &b);
  EXPECT_EQ(p.number, QStringLiteral("3(5)"));
  // 139.6 also rounds to 140, so both halves read 140.
  EXPECT_EQ(p.power, QStringLiteral("140(dB)  140(dB)"));
  // 44.7 rounds up to 45.
  EXPECT_EQ(p.frequency, QStringLiteral("41(Hz)  45(Hz)"));
  // In a pair row the extended result line ends with three spaces.
  EXPECT_EQ(p.bottom.last(), QStringLiteral("SQL:  98.12 dB   "));
  // The second measurement has no attributes; its channel 1 data in mode 2 yield a DC line with
  // whole watts and one-decimal volts and amperes.
  EXPECT_EQ(DetailRowOf(b, nullptr).bottom, QStringList{QStringLiteral(" PWR(DC): 1200W , 13.8V , 87.0A   ")});
  // A fictive measurement gets the grey colour.
  EXPECT_EQ(DetailRowOf(b, nullptr).color, clMeasureGrey);

  EXPECT_EQ(DetailRowHeight(10), 65);
  EXPECT_EQ(DetailRowHeight(60), 90);
}

// MakeSuccessMeasure numbers the new measurement one above the largest existing number, not one
// above the count: numbers 7 and 2 give 8, not 3.
TEST(MemberRules, SuccessMeasureIsFictiveDeletableAndNumberedAfterTheLargest) {
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("A"));
  fixture::addMeasure(a, 140)->Number = 7;
  fixture::addMeasure(a, 141)->Number = 2;
  // The unit comes from AcdcUnitOfType, so type 1 stores "VA".
  const auto m = MakeSuccessMeasure(*a, 3, AcdcUnitOfType(1), fixture::kMarch5);
  EXPECT_EQ(m->Number, 8);
  EXPECT_TRUE(m->Fictive);
  EXPECT_TRUE(m->CanDeleted);
  EXPECT_EQ(m->StandingLevel, 3);
  EXPECT_EQ(m->ResultPower, 0);
  EXPECT_EQ(m->Edizm, QStringLiteral("VA"));
  // The log holds a single STOP entry, stamped with the given time as day-month-year and
  // hours:minutes.
  EXPECT_EQ(m->Log, QStringList{QStringLiteral("[05-03-24 14:07] STOP")});
  // An empty unit falls back to "dB".
  EXPECT_EQ(MakeSuccessMeasure(*a, 0, QString(), 0)->Edizm, QStringLiteral("dB"));
  const QString units[] = {QStringLiteral("W"), QStringLiteral("VA"), QStringLiteral("W"), QStringLiteral("%")};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(AcdcUnitOfType(t), units[t]) << t;
}

// EditResultLayoutOf decides, per class, the result caption, which extra inputs the form shows and
// the key power is stored under. Classes whose case starts with true get the PWR caption; among
// those, acdc 0 and 3 hide the frequency and 1 shows it. Only hmSPL_PWR with a last field of 1
// stores power under PWR_Power.
TEST(MemberRules, EditResultFieldsPerClass) {
  struct Case {
    EditResultClass cls;
    const char* caption;
    bool freq, power, sql, wind;
    const char* powerKey;
  };
  const Case cases[] = {
      {{false, 0, hmNONE, 0}, "SPL", true, false, false, false, "PWR_VA"},
      {{true, 0, hmNONE, 0}, "PWR", false, false, false, false, "PWR_VA"},
      {{true, 1, hmNONE, 0}, "PWR", true, false, false, false, "PWR_VA"},
      {{true, 3, hmNONE, 0}, "PWR", false, false, false, false, "PWR_VA"},
      {{false, 0, hmSPL_PWR, 1}, "SPL", true, true, false, false, "PWR_Power"},
      {{false, 0, hmSQL_PWR, 0}, "SPL", true, true, false, false, "PWR_VA"},
      {{false, 0, hmSPL_SQL, 0}, "SPL", true, false, true, false, "PWR_VA"},
      {{false, 0, hmWIND_SPL, 0}, "SPL", true, false, false, true, "PWR_VA"},
  };
  for (const Case& c : cases) {
    const EditResultLayout l = EditResultLayoutOf(c.cls);
    SCOPED_TRACE(testing::Message() << "hybrid " << int(c.cls.hybrid) << " acdc " << c.cls.acdc << " type " << c.cls.measureType);
    EXPECT_EQ(l.resultCaption, QString::fromLatin1(c.caption));
    EXPECT_EQ(l.frequency, c.freq);
    EXPECT_EQ(l.power, c.power);
    EXPECT_EQ(l.sql, c.sql);
    EXPECT_EQ(l.wind, c.wind);
    EXPECT_EQ(l.powerKey, QString::fromLatin1(c.powerKey));
  }
}

// A non-zero result clears the fictive flag only if a non-zero frequency is entered or the layout
// hides the frequency field. A zero result keeps the flag even when a frequency is given.
TEST(MemberRules, EnteredResultEndsFictiveOnlyWithAFrequencyOrWhenItIsHidden) {
  struct Case {
    EditResultClass cls;
    double result, freq;
    bool fictive;
  };
  const Case cases[] = {
      {{false, 0, hmNONE, 0}, 140.5, 0, true},   // no frequency: still a placeholder
      {{false, 0, hmNONE, 0}, 140.5, 45, false},
      {{false, 0, hmNONE, 0}, 0, 45, true},
      {{true, 0, hmNONE, 0}, 1200, 0, false},    // DC power: no frequency asked
      {{true, 2, hmNONE, 0}, 1200, 0, true},
  };
  for (const Case& c : cases) {
    TMeasure m;
    // The measurement starts as a placeholder with a stored frequency of 33, so the final check
    // can tell whether the frequency was written.
    m.Fictive = true;
    m.ResultFrequency = 33;
    const EditResultLayout l = EditResultLayoutOf(c.cls);
    // The values are prefilled from the measurement before the test overwrites result and
    // frequency, as the form would.
    EditResultValues v = EditResultValuesOf(m, l);
    v.result = c.result;
    v.frequency = c.freq;
    ApplyEditResult(m, l, v);
    EXPECT_EQ(m.Fictive, c.fictive) << c.result << " " << c.freq << " acdc " << c.cls.acdc;
    EXPECT_EQ(m.ResultPower, c.result);
    // A hidden frequency field leaves the stored 33 in place.
    EXPECT_EQ(m.ResultFrequency, l.frequency ? c.freq : 33.0);
  }
}

// Only the fields the layout shows are written back. Existing keys in the JSON objects survive,
// and an object is created only for a field that is shown.
TEST(MemberRules, EditResultWritesHybridValuesAndKeepsTheWindValue) {
  TMeasure m;
  m.Fictive = true;
  m.ResultSplData = QJsonObject{{QStringLiteral("SPL_Wind"), 151.25}, {QStringLiteral("other"), 1}};
  m.ResultPWRdata = QJsonObject{{QStringLiteral("PWR_Volt"), 13.5}, {QStringLiteral("PWR_Power"), 900}};
  const EditResultLayout wind = EditResultLayoutOf({false, 0, hmWIND_SPL, 0});
  EditResultValues v = EditResultValuesOf(m, wind);
  EXPECT_EQ(v.wind, 151.25);  // prefilled from what was stored
  v.result = 12.5;
  v.frequency = 40;
  ApplyEditResult(m, wind, v);
  // The wind value goes back unchanged, and the unrelated "other" key is kept.
  EXPECT_EQ(m.ResultSplData.toObject().value(QStringLiteral("SPL_Wind")).toDouble(), 151.25);
  EXPECT_EQ(m.ResultSplData.toObject().value(QStringLiteral("other")).toInt(), 1);
  EXPECT_FALSE(m.ResultSqlData.isObject());  // no object made for a field not shown

  // With a last field of 1 this layout reads and writes power under PWR_Power, which is why 900 is
  // prefilled.
  const EditResultLayout pwr = EditResultLayoutOf({false, 0, hmSPL_PWR, 1});
  v = EditResultValuesOf(m, pwr);
  EXPECT_EQ(v.volts, 13.5);
  EXPECT_EQ(v.power, 900);
  v.ampers = 70;
  v.power = 945;
  // Volts go back as prefilled, amperes are added under PWR_Amper, and the new power replaces 900.
  ApplyEditResult(m, pwr, v);
  const QJsonObject p = m.ResultPWRdata.toObject();
  EXPECT_EQ(p.value(QStringLiteral("PWR_Volt")).toDouble(), 13.5);
  EXPECT_EQ(p.value(QStringLiteral("PWR_Amper")).toDouble(), 70);
  EXPECT_EQ(p.value(QStringLiteral("PWR_Power")).toDouble(), 945);

  TMeasure fresh;  // objects are made when missing
  const EditResultLayout sql = EditResultLayoutOf({false, 0, hmSPL_SQL, 0});
  EditResultValues s = EditResultValuesOf(fresh, sql);
  s.sql = 99.5;
  ApplyEditResult(fresh, sql, s);
  EXPECT_EQ(fresh.ResultSqlData.toObject().value(QStringLiteral("SQL_LongAvg")).toDouble(), 99.5);
}

// StatisticsCounter counts how often each value was added. Rows(total) starts with a total row at
// 100 percent, then gives one row per value, sorted by the value's text, so "10" comes before "2".
// Percentages are truncated: 1 of 8 is 12.5, giving 12; 3 of 8 is 37.5, giving 37.
TEST(MemberRules, StatisticsRowsSortByTheValueText) {
  StatisticsCounter s;
  for (int v : {1, 2, 10, 2, 2, 1, 10}) s.AddValue(v);
  // Zero is a value like any other and gets its own row.
  s.AddValue(0);
  EXPECT_EQ(s.counters().size(), 4u);
  const auto rows = s.Rows(8);
  ASSERT_EQ(rows.size(), 5u);
  const std::array<QString, 3> expect[] = {{"Total members count", "8", "100"},
                                           {"0", "1", "12"},
                                           {"1", "2", "25"},
                                           {"10", "2", "25"},
                                           {"2", "3", "37"}};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expect[i]) << i;
  // A total of zero yields no rows at all, not even the total row.
  EXPECT_TRUE(s.Rows(0).empty());
}

// SortStandingMembers puts the bracket winner first and the final's loser second, and the member
// out earliest last. A member with elimination entries is placed by the depth StandingDepth gives
// it.
TEST(MemberRules, BracketStatisticsPutTheFinalsWinnerFirstThenItsLoser) {
  auto e = fixture::event();
  TMember* quarterLoser = fixture::addMember(*e, QStringLiteral("Q"));
  TMember* finalLoser = fixture::addMember(*e, QStringLiteral("L"));
  TMember* semiLoser = fixture::addMember(*e, QStringLiteral("S"));
  TMember* winner = fixture::addMember(*e, QStringLiteral("W"));
  TMember* elim = fixture::addMember(*e, QStringLiteral("E"));
  fixture::addSlot(quarterLoser, 2);
  for (int pos : {1, 1, 1}) fixture::addSlot(winner, pos, true);
  fixture::addSlot(finalLoser, 3, true);
  fixture::addSlot(finalLoser, 2, true);
  fixture::addSlot(finalLoser, 2);
  fixture::addSlot(semiLoser, 5, true);
  fixture::addSlot(semiLoser, 2);
  elim->ElimList.push_back(std::make_unique<TElim>(102, 1));  // loser-bracket level 2
  std::vector<TMember*> list = {quarterLoser, finalLoser, semiLoser, elim, winner};
  SortStandingMembers(list);
  EXPECT_EQ(list[0], winner);
  EXPECT_EQ(list[1], finalLoser);
  // The one elimination entry gives a depth of 2, matching the loser-bracket level noted where it
  // is added.
  EXPECT_EQ(StandingDepth(*elim), 2);
  EXPECT_EQ(list.back(), quarterLoser);
}

}  // namespace
