// The rules that live on the competition objects: speaker areas, ratings,
// the place after the bracket, counting and colours, result texts, and how a
// finished channel becomes a measurement.

#include "competition/measurerecord.h"
#include "competition/model.h"
#include "core/localisation.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace competition;

namespace {

// Builds a member with the class in both class fields and the given best result and caption, as
// input for the rating and bracket checks.
std::unique_ptr<TMember> member(const QString& cls, double result, const QString& name = QString()) {
  auto m = std::make_unique<TMember>();
  m->mClassName = m->sMemClass = cls;
  m->MaxResult = result;
  m->sMemCaption = name;
  return m;
}

// Builds a measurement with its final state, manual error, annulment, standing level and fictive
// flag set. Level 0 is the qualifying round in the cases below.
std::unique_ptr<TMeasure> measure(TResultFinal rf, bool manual = false, bool annulled = false, int level = 0, bool fictive = false) {
  auto m = std::make_unique<TMeasure>();
  m->ResultFinal = rf;
  m->FManualError = manual;
  m->FArbitrError = annulled;
  m->StandingLevel = level;
  m->Fictive = fictive;
  return m;
}

// Builds a JSON object from key and value pairs; a repeated key keeps the last value, since
// QJsonObject::insert replaces.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> kv) {
  QJsonObject o;
  for (const auto& p : kv) o.insert(p.first, p.second);
  return o;
}

}  // namespace

// SetSpeakers builds the area text, and SpeakerRate gives the area rounded to a whole number. A
// cone area above zero replaces the driver sum and is shown as is in either unit. A driver sum is
// multiplied by 6.4516 for the metric text.
TEST(Model, SpeakerAreaTextAndRate) {
  struct Case {
    std::array<int, 6> speakers;
    int coneArea;
    int calcType;
    const char* text;
    int rate;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0, 0, "", 0},
      {{0, 0, 0, 2, 0, 0}, 0, 1, "Area(M)=1459.32", 1459},        // 2 x 113.09724 x 6.4516
      {{0, 0, 0, 2, 0, 0}, 500, 0, "Area(Imp)=500.00", 500},      // a cone area replaces the drivers
      {{3, 0, 0, 0, 0, 1}, 500, 1, "Area(M)=500.00", 500},         // ... and is not converted
      {{1, 0, 0, 0, 0, 1}, 0, 0, "Area(Imp)=282.74", 283},
      {{0, 1, 1, 0, 0, 0}, 0, 0, "Area(Imp)=128.81", 129},        // display 128.8051, rating 128.80519
      {{0, 0, 0, 0, 0, 0}, -5, 1, "", 0},                          // a cone area of 0 or below does not count
  };
  for (const Case& c : cases) {
    TMember m;
    m.Speakers = c.speakers;
    m.ConeArea = c.coneArea;
    m.ConeAreaCalcType = c.calcType;
    m.SetSpeakers();
    EXPECT_EQ(m.sSpeakers, QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(m.SpeakerRate(), c.rate) << c.text;
  }
}

// ReCalcMembersRate sorts MemberList in place and numbers members from 1 within each class, in
// that order. A member with no result gets -1 and an empty rating text, and every member is marked
// as rated.
TEST(Model, RatingRunsPerClassInResultOrder) {
  testing_support::TempStation station;
  struct Row {
    const char* cls;
    double result;
    const char* name;
  };
  struct Case {
    std::vector<Row> members;
    std::vector<std::pair<const char*, int>> expected;  // name, rating, in list order after the sort
  };
  const Case cases[] = {
      // Results within 0.005 rank equal and keep their list order; the rest sort down.
      {{{"A", 120.001, "first"}, {"A", 120.004, "second"}, {"A", 125.0, "top"}},
       {{"top", 1}, {"first", 2}, {"second", 3}}},
      // No result: rating -1 (empty text), the next member still gets the next number.
      {{{"A", -1, "none"}, {"A", 110, "b"}, {"A", 100, "c"}}, {{"b", 1}, {"c", 2}, {"none", -1}}},
      // Interleaved classes rate independently; class names compare without case.
      {{{"A", 130, "a1"}, {"b", 129, "b1"}, {"a", 128, "a2"}, {"B", 127, "b2"}, {"A", 126, "a3"}},
       {{"a1", 1}, {"b1", 1}, {"a2", 2}, {"b2", 2}, {"a3", 3}}},
      // A zero result is a result; not-a-number results go last and still rank.
      {{{"A", std::nan(""), "nan"}, {"A", 0, "zero"}}, {{"zero", 1}, {"nan", 2}}},
  };
  for (const Case& c : cases) {
    TEvent e;
    // AddMember takes ownership of each member the helper builds.
    for (const Row& r : c.members) e.AddMember(member(QString::fromLatin1(r.cls), r.result, QString::fromLatin1(r.name)));
    e.ReCalcMembersRate();
    ASSERT_EQ(e.MemberList.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const TMember& m = *e.MemberList[i];
      EXPECT_EQ(m.sMemCaption, QString::fromLatin1(c.expected[i].first)) << "position " << i;
      EXPECT_EQ(m.Rating(), c.expected[i].second) << c.expected[i].first;
      // The rating text holds the number only for positive ratings.
      EXPECT_EQ(m.sRate, m.Rating() > 0 ? QString::number(m.Rating()) : QString()) << c.expected[i].first;
      EXPECT_TRUE(m.FRateAssigned);
    }
  }
}

TEST(Model, RatingSortIsDeterministicOnLongChainsOfNearTies) {
  testing_support::TempStation station;
  // Each neighbour differs by less than 0.005 but the ends by much more: a
  // pairwise "equal within rounding" comparison is not an ordering at all.
  TEvent e;
  for (int i = 0; i < 200; ++i) e.AddMember(member(QStringLiteral("A"), 100.0 + 0.003 * ((i * 37) % 200), QString::number(i)));
  e.ReCalcMembersRate();
  std::vector<QString> first;
  for (const auto& m : e.MemberList) first.push_back(m->sMemCaption);
  // The order must hold on results rounded to hundredths, the key that lets near ties compare
  // consistently.
  for (size_t i = 1; i < e.MemberList.size(); ++i)
    EXPECT_GE(std::nearbyint(e.MemberList[i - 1]->MaxResult * 100), std::nearbyint(e.MemberList[i]->MaxResult * 100));
  // A second recalculation of the sorted list must give the same order, so ties are never
  // reshuffled.
  e.ReCalcMembersRate();
  for (size_t i = 0; i < e.MemberList.size(); ++i) EXPECT_EQ(e.MemberList[i]->sMemCaption, first[i]);
}

// GetMemberStandRate derives a final place from the member's bracket slots within its class. It
// returns -1 while the top level is undecided and when there is no bracket. Two losers one level
// below the final share 4 unless a third-place pair was held.
TEST(Model, PlaceAfterTheBracket) {
  testing_support::TempStation station;
  // Slots per member: (pos, winner) for level 1, 2, ...
  using Slots = std::vector<std::pair<int, bool>>;
  struct Case {
    const char* what;
    std::vector<Slots> members;
    std::vector<int> places;
  };
  const Case cases[] = {
      {"final decided, no third-place pair",
       {{{1, true}, {1, true}}, {{3, true}, {2, false}}, {{2, false}}, {{4, false}}},
       {1, 2, 4, 4}},
      {"third-place pair held",
       {{{1, true}, {1, true}}, {{3, true}, {2, false}}, {{2, false}, {3, true}}, {{4, false}, {4, false}}},
       {1, 2, 3, 4}},
      {"out two levels below the top",
       {{{1, true}, {1, true}, {1, true}}, {{3, true}, {2, true}, {2, false}}, {{5, false}}},
       {1, 2, 5}},
      {"top level not decided", {{{1, true}, {1, false}}, {{3, true}, {2, false}}, {{2, false}}}, {-1, -1, -1}},
      {"no bracket", {{}, {}}, {-1, -1}},
  };
  for (const Case& c : cases) {
    TEvent e;
    for (const Slots& s : c.members) {
      auto m = member(QStringLiteral("Pro"), 100);
      for (const auto& [pos, win] : s) {
        m->SandList.push_back(std::make_unique<TSand>(pos));
        m->SandList.back()->isWinner = win;
      }
      e.AddMember(std::move(m));
    }
    auto other = member(QStringLiteral("Other"), 1);  // another class does not count
    other->SandList.push_back(std::make_unique<TSand>(1));
    other->SandList.push_back(std::make_unique<TSand>(1));
    other->SandList.push_back(std::make_unique<TSand>(1));
    other->SandList.back()->isWinner = true;
    e.AddMember(std::move(other));
    // The extra member of another class has decided slots at every level, so a place that shifted
    // because of it would show it had been counted.
    for (size_t i = 0; i < c.places.size(); ++i) EXPECT_EQ(e.GetMemberStandRate(e.MemberList[i].get()), c.places[i]) << c.what << " #" << i;
  }
}

// PrepareMeasures recounts the member's measurements, sets the count text and takes the member
// colour from the measurements. Bracket-level measurements are skipped, while level -1 AC/DC ones
// count.
TEST(Model, CountingMeasurementsAndTheirColours) {
  testing_support::TempStation station;
  struct Case {
    const char* what;
    std::vector<std::unique_ptr<TMeasure>> (*make)();
    int count;
    std::uint32_t rgb;  // 0: left unchanged (starts at 0x123456)
  };
  const Case cases[] = {
      {"the last qualifying one decides: normal",
       [] {
         std::vector<std::unique_ptr<TMeasure>> v;
         // Breaking and annulled measurements are not counted, so the count is 0, yet the annulled
         // normal one still sets the colour.
         v.push_back(measure(rfBreaking));
         v.push_back(measure(rfNormal, false, true));  // annulled: not counted, still colours
         v.push_back(measure(rfOutOfClass, false, false, 2));  // bracket: ignored
         return v;
       },
       0, 0x88C316},
      {"manual error marks",
       [] {
         std::vector<std::unique_ptr<TMeasure>> v;
         v.push_back(measure(rfNormal));
         v.push_back(measure(rfOutOfFreq));
         // A manual error is not counted but marks the colour; the normal and out-of-frequency
         // measurements before it give the count of 2.
         v.push_back(measure(rfNormal, true));
         return v;
       },
       2, 0xF97355},
      {"other states leave the colour",
       [] {
         std::vector<std::unique_ptr<TMeasure>> v;
         v.push_back(measure(rfOutOfPower));
         v.push_back(measure(rfNormal, false, false, -1));  // AC/DC counts
         // The out-of-class measurement, last in the list, leaves the colour the earlier normal
         // one set.
         v.push_back(measure(rfOutOfClass));
         return v;
       },
       3, 0x88C316},
      {"nothing qualifying", [] { return std::vector<std::unique_ptr<TMeasure>>{}; }, 0, 0},
  };
  for (const Case& c : cases) {
    TMember m;
    // The colour starts at a marker value, so a colour that was never touched can be recognised.
    m.cResultFinal = ColorFromRgb(0x123456);
    for (auto& ms : c.make()) m.AddMeasure(std::move(ms));
    TEvent::PrepareMeasures(&m);
    EXPECT_EQ(m.MeasureCountProperty(), c.count) << c.what;
    EXPECT_EQ(m.sCount, QString::number(c.count)) << c.what;
    EXPECT_EQ(ColorToRgb(m.cResultFinal), c.rgb ? c.rgb : 0x123456u) << c.what;
  }

  struct ColourCase {
    std::unique_ptr<TMeasure> m;
    std::uint32_t rgb;
  };
  // GetActualColor looks at the fictive flag first, so a fictive measurement with a manual error
  // is still grey. A manual error on a breaking measurement gets its own colour, and an annulled
  // one shares the fictive grey.
  ColourCase colours[] = {
      {measure(rfNormal, true, false, 0, true), 0xC0C0C0},  // fictive first
      {measure(rfBreaking, true), 0xFF7F7F},
      {measure(rfNormal, false, true), 0xC0C0C0},
      {measure(rfNormal), 0xC0DCC0},
      {measure(rfBreaking), 0xF97355},
      {measure(rfOutOfFreq), 0xFFFFE1},
  };
  for (const auto& c : colours) EXPECT_EQ(ColorToRgb(c.m->GetActualColor()), c.rgb);
  EXPECT_EQ(ColorFromRgb(0x88C316), 0x0016C388u);  // stored as 0x00BBGGRR
}

// The Format functions append to the given text and do nothing unless the value is a JSON object;
// the flag wraps each number in bold tags.
TEST(Model, ResultTexts) {
  const QJsonObject pwrVa = obj({{"PWR_Volt", 12.5}, {"PWR_Amper", 3}, {"PWR_VA", 40}});
  const QJsonObject pwrW = obj({{"PWR_Volt", "12,5"}, {"PWR_Amper", QJsonValue()}, {"PWR_Power", 37.5}});
  const QJsonObject sql = obj({{"SQL_LongAvg", 98.5}});
  const QJsonObject spl = obj({{"SPL_Wind", 120}});

  QString t = QStringLiteral("x");
  // Null, undefined and default JSON values all count as no object.
  FormatPwrResult(QJsonValue(), t, true);
  FormatSqlResult(QJsonValue(QJsonValue::Undefined), t, true);
  FormatWindResult(QJsonValue(QJsonValue::Null), t, false);
  FormatAcdcResult(QJsonValue(), t);
  EXPECT_EQ(t, QStringLiteral("x"));  // no object: unchanged

  t.clear();
  // With PWR_VA present, power is shown in VA, each value with two decimals.
  FormatPwrResult(pwrVa, t, false);
  EXPECT_EQ(t, QStringLiteral(" 12.50 V 3.00 A 40.00 VA"));
  t.clear();
  // Volts given as the text "12,5" are read with a comma decimal, a null amperes value shows 0.00,
  // and without PWR_VA the PWR_Power value is shown in W.
  FormatPwrResult(pwrW, t, true);
  EXPECT_EQ(t, QStringLiteral(" <b>12.50</b> V <b>0.00</b> A <b>37.50</b> W"));

  TMeasure m;
  m.Number = 3;
  m.ResultPower = 141.256;
  m.ResultFrequency = 45.5;
  m.ResultPWRdata = pwrVa;
  m.ResultSqlData = sql;
  m.ResultSplData = spl;
  // The standing text joins number, power and frequency, then every extended value in bold, in the
  // order power, SQL, wind.
  EXPECT_EQ(m.GetResultStrForStanding(),
            QStringLiteral("3. <b>141.26</b> dB <b>45.50</b> Hz <b>40.00</b> VA <b>98.50</b> dB <b>120.00</b> dB"));
  EXPECT_EQ(m.GetExResultStr(), QStringLiteral("PWR:  12.50 V 3.00 A 40.00 VA"));  // power wins over SQL
  m.ResultPWRdata = QJsonValue();
  EXPECT_EQ(m.GetExResultStr(), QStringLiteral("SQL:  98.50 dB"));
  m.ResultSqlData = QJsonValue();
  EXPECT_EQ(m.GetExResultStr(), QStringLiteral("SPL:  120.00 dB"));
  m.ResultSplData = QJsonValue();
  // With no object of any kind the extended text is empty.
  EXPECT_EQ(m.GetExResultStr(), QString());
  m.ResultPWRdata = QJsonObject{};  // an empty object is an object, not "no object"
  EXPECT_EQ(m.GetExResultStr(), QStringLiteral("PWR:  0.00 V 0.00 A"));
  m.ResultPWRdata = QJsonValue();
  t = QStringLiteral("r");
  m.ResultPWRdata = pwrW;
  // AppendExResults appends only the power part here, without volts, amperes or bold tags.
  m.AppendExResults(t, false);
  EXPECT_EQ(t, QStringLiteral("r 37.50 W"));  // no volts or amperes here

  struct AcdcCase {
    QJsonObject o;
    const char* text;
  };
  // The shared data hold values for channel 1 as DC, channel 2 as AC, and a DC watt value for
  // channel 2; each case adds the channel count and per-channel modes.
  const QJsonObject ch = obj({{"dc-w1", 2500.4}, {"dc-v1", 14.24}, {"dc-a1", 176.06}, {"ac-w2", 800}, {"ac-va2", 1000},
                              {"ac-powk2", 0.8}, {"ac-v2", 230.1}, {"ac-a2", 4.35}, {"ac-ohm2", 52.9}, {"ac-hz2", 50.04},
                              {"ac-thd2", 1.24}, {"dc-w2", 7}});
  // Copies the shared channel data and adds or replaces the given keys.
  auto with = [&](std::initializer_list<QPair<QString, QJsonValue>> kv) {
    QJsonObject o = ch;
    for (const auto& p : kv) o.insert(p.first, p.second);
    return o;
  };
  // Mode 2 prints a DC block with whole watts and one-decimal volts and amperes, mode 1 prints an
  // AC block, and mode 0 prints nothing. A channel without volt and ampere values prints 0.0 for
  // them, and a count of 3 prints channel 1 alone.
  const AcdcCase acdc[] = {
      {with({{"Channels", 1}, {"Mode1", 2}}), " PWR(DC): 2500W , 14.2V , 176.1A   "},
      {with({{"Channels", 2}, {"Mode1", 2}, {"Mode2", 1}}),
       " PWR(DC): 2500W , 14.2V , 176.1A    PWR(AC): 800W , 1000VA , 0.80 , 230.10V , 4.35A , 52.90Ohm , 50.0Hz , 1.2%   "},
      {with({{"Channels", 3}, {"Mode1", 2}, {"Mode2", 2}}), " PWR(DC): 2500W , 14.2V , 176.1A   "},  // only channel 1
      {with({{"Channels", 2}, {"Mode1", 0}, {"Mode2", 2}}), " PWR(DC): 7W , 0.0V , 0.0A   "},
      {with({{"Channels", 0}, {"Mode1", 2}}), ""},
  };
  for (const auto& c : acdc) {
    QString s;
    // Each block starts with one space and ends with three, so two blocks in a row are separated
    // by four spaces.
    FormatAcdcResult(c.o, s);
    EXPECT_EQ(s, QString::fromLatin1(c.text));
  }
}

// CreateMeasurePerChannel turns a channel result into a measurement of the member when the member
// is ticked or the context is in bracket mode, and returns null otherwise.
TEST(Model, FinishedChannelBecomesAMeasurement) {
  testing_support::TempStation station;
  // A fresh result is built for each block, since the out-of-class block changes the result it is
  // given.
  auto record = [] {
    ChannelResult r;
    r.ResultPower = 141.5;
    r.ResultFrequency = 44;
    r.ResultWind = 12.3;
    r.ResultMeasureTime = 30;
    r.ResultPWRdata = obj({{"PWR_Volt", 12.0}});
    r.CommonAttr = QJsonArray{QStringLiteral("SubsonicSuicide: Freq=20.00Hz")};
    r.MeasureLog = QStringList{QStringLiteral("[x] ch0 State: START"), QStringLiteral("[y] ch0 State: RESULT")};
    return r;
  };

  {  // not ticked, not in the bracket: nothing
    TMember m;
    ChannelResult r = record();
    EXPECT_EQ(CreateMeasurePerChannel(&m, r, ChannelContext{}), nullptr);
    EXPECT_TRUE(m.lstMeasures.empty());
    EXPECT_EQ(m.MeasureCountProperty(), 0);
  }
  {  // a ticked member on an SPL page
    TMember m;
    m.bMeasChecked = true;
    m.AddMeasure(measure(rfNormal));
    ChannelResult r = record();
    ChannelContext ctx;
    ctx.unitSuffix = QStringLiteral(" dB");
    // The time is taken before the call, so the stored timestamp can be bounded from below.
    const double before = DateTimeNow();
    TMeasure* ms = CreateMeasurePerChannel(&m, r, ctx);
    ASSERT_NE(ms, nullptr);
    // The number follows the one measurement already present.
    EXPECT_EQ(ms->Number, 2);
    EXPECT_EQ(ms->ResultPower, 141.5);
    EXPECT_EQ(ms->ResultFrequency, 44);
    EXPECT_EQ(ms->ResultMeasureTime, 30);
    EXPECT_EQ(ms->Log, r.MeasureLog);
    // The unit suffix is stored without its leading blank.
    EXPECT_EQ(ms->Edizm, QStringLiteral("dB"));
    EXPECT_EQ(ms->StandingLevel, 0);
    EXPECT_GE(ms->DatetimeOfMeasure, before);
    EXPECT_EQ(m.MeasureCountProperty(), 1);
    EXPECT_EQ(ColorToRgb(m.cResultFinal), 0x88C316u);
    // A later result of the panel must not change what was recorded.
    QJsonArray a = r.CommonAttr.toArray();
    a.append(QStringLiteral("second result"));
    r.CommonAttr = a;
    EXPECT_EQ(ms->CommonAttr.toArray().size(), 1);
    EXPECT_EQ(ms->ResultPWRdata.toObject().value(QStringLiteral("PWR_Volt")).toDouble(), 12.0);
  }
  {  // SQL page out of class: value and frequency go to 0, still counted
    TMember m;
    m.bMeasChecked = true;
    ChannelResult r = record();
    r.ResultFinal = rfOutOfClass;
    ChannelContext ctx;
    ctx.pageMode = pmSQL_LGAMES;
    // On the SQL page an out-of-class result zeroes power and frequency, and the passed result is
    // changed too, as r reads 0 afterwards.
    TMeasure* ms = CreateMeasurePerChannel(&m, r, ctx);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->ResultPower, 0);
    EXPECT_EQ(ms->ResultFrequency, 0);
    EXPECT_EQ(r.ResultPower, 0);
    EXPECT_EQ(ms->ResultFinal, rfOutOfClass);
    EXPECT_EQ(m.MeasureCountProperty(), 1);
    EXPECT_EQ(ColorToRgb(m.cResultFinal), 0xFFFF00u);
  }
  {  // bracket: recorded unticked at the level, not counted; wind scoreboard stores the wind
    TMember m;
    ChannelResult r = record();
    r.ResultFinal = rfBreaking;
    ChannelContext ctx;
    ctx.standingMode = true;
    ctx.standingLevel = 2;
    ctx.windMode = true;
    ctx.unitSuffix = QStringLiteral(" m/s");
    // In bracket mode the measurement is recorded even without a tick, at the context's level, and
    // wind mode stores the wind value as the result.
    TMeasure* ms = CreateMeasurePerChannel(&m, r, ctx);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->StandingLevel, 2);
    EXPECT_EQ(ms->ResultPower, 12.3);
    EXPECT_EQ(ms->Edizm, QStringLiteral("m/s"));
    // A bracket measurement is not counted, yet its breaking state still sets the member colour.
    EXPECT_EQ(m.MeasureCountProperty(), 0);
    EXPECT_EQ(ColorToRgb(m.cResultFinal), 0xF97355u);
  }
}

// RecordAcdcMeasure stores an AC/DC result at level -1. A run stopped by hand becomes rfBreaking,
// is neither fictive nor deletable, and still passes IsValid.
TEST(Model, AcdcMeasurementIsRecordedAsPowerResult) {
  testing_support::TempStation station;
  TMember m;
  m.AddMeasure(measure(rfNormal));
  AcdcResult r;
  r.ResultPower = 812.5;
  r.Edizm = QStringLiteral("VA");
  r.ResultFrequency = 50.1;
  r.stoppedByHand = true;
  r.ResultMeasureTime = 12;
  r.ResultAdditData = obj({{"Channels", 1}, {"Mode1", 1}, {"ac-va1", 812.5}});
  TMeasure* ms = RecordAcdcMeasure(&m, r);
  ASSERT_NE(ms, nullptr);
  // Numbered after the one existing measurement.
  EXPECT_EQ(ms->Number, 2);
  EXPECT_EQ(ms->StandingLevel, -1);
  EXPECT_EQ(ms->ResultFinal, rfBreaking);
  EXPECT_EQ(ms->Edizm, QStringLiteral("VA"));
  EXPECT_FALSE(ms->Fictive);
  EXPECT_FALSE(ms->CanDeleted);
  EXPECT_EQ(ms->ResultAdditData.toObject().value(QStringLiteral("ac-va1")).toDouble(), 812.5);
  EXPECT_TRUE(ms->IsValid());
}

// Each new object gets its own upper-case braced GUID; the event also gets a catalogue caption and
// a creation time of now, and the measurement gets the "dB" unit.
TEST(Model, ObjectsAtCreationAndTheMemberDirectory) {
  testing_support::TempStation station;
  static const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
  TEvent e;
  TMember m;
  TMeasure ms;
  EXPECT_TRUE(guid.match(e.GUID).hasMatch()) << e.GUID.toStdString();
  EXPECT_TRUE(guid.match(m.GUID).hasMatch());
  EXPECT_TRUE(guid.match(ms.GUID).hasMatch());
  EXPECT_NE(e.GUID, m.GUID);
  EXPECT_EQ(e.Caption, CatalogueText(QStringLiteral("CSTR_EVENT_CAPTION")));
  // One second is 1/86400 of a day, so the tolerance is five seconds.
  EXPECT_NEAR(e.CreateDate, DateTimeNow(), 1.0 / 86400 * 5);
  EXPECT_EQ(ms.Edizm, QStringLiteral("dB"));
  EXPECT_EQ(m.cAction, 0);

  // Days since 30 December 1899, local wall-clock time.
  EXPECT_DOUBLE_EQ(ToDateTime(QDateTime(QDate(2023, 3, 15), QTime(12, 0))), 45000.5);
  EXPECT_EQ(FromDateTime(45000.75), QDateTime(QDate(2023, 3, 15), QTime(18, 0)));

  // The global directory is shared state, so it is cleared before and after use.
  GlobalMemberList().clear();
  AddGlobalMember(QStringLiteral("{ABC}"), QStringLiteral("Ivan"), QStringLiteral("SPL"), QStringLiteral("A1"), 100);
  // GUIDs match without regard to case, so this call updates the first entry: its larger
  // last-measure value replaces the class and the value, while the stored name and car number
  // stay.
  AddGlobalMember(QStringLiteral("{abc}"), QStringLiteral("Other name"), QStringLiteral("RTA"), QStringLiteral("B2"), 200);
  // 150 is below the stored 200, so this entry changes nothing.
  AddGlobalMember(QStringLiteral("{ABC}"), QStringLiteral("x"), QStringLiteral("SQL"), QStringLiteral("x"), 150);  // older: ignored
  // A new GUID adds a second entry even when its last-measure value is 0.
  AddGlobalMember(QStringLiteral("{DEF}"), QStringLiteral("Petr"), QStringLiteral("SPL"), QStringLiteral("C3"), 0);
  ASSERT_EQ(GlobalMemberList().size(), 2u);
  const TGlobalMember& g = GlobalMemberList()[0];
  EXPECT_EQ(g.gmFIO, QStringLiteral("Ivan"));
  EXPECT_EQ(g.gmCarNumber, QStringLiteral("A1"));
  EXPECT_EQ(g.gmClass, QStringLiteral("RTA"));
  EXPECT_EQ(g.gmLastMeasure, 200);
  GlobalMemberList().clear();

  // The member forms hear of error flags set through the properties.
  QSignalSpy spy(&MeasureNotifier::instance(), &MeasureNotifier::errorFlagChanged);
  ms.setManualError(true);
  ms.setArbitrError(false);
  ms.SetAError(true);  // the plain setter stays quiet
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[0][1].toInt(), int(MeasureNotifier::ManualErrorFlag));
  EXPECT_TRUE(spy[0][2].toBool());
  EXPECT_EQ(spy[1][1].toInt(), int(MeasureNotifier::ArbitrErrorFlag));

  // Clear resets the peak flag, counters and frequency list but keeps the level and maximum
  // duration given to the constructor.
  TPeakCounter pc(120, 1, 3);
  pc.isPeak = true;
  pc.GoodPeakCounter = pc.Counter = pc.sampleCnt = 4;
  pc.FreqList = {40, 41};
  pc.Clear();
  EXPECT_FALSE(pc.isPeak);
  EXPECT_EQ(pc.GoodPeakCounter + pc.Counter + pc.sampleCnt, 0);
  EXPECT_TRUE(pc.FreqList.empty());
  EXPECT_EQ(pc.Level, 120);
  EXPECT_EQ(pc.maxDuration, 3);
}
