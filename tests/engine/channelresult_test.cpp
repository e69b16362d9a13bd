// Recording a channel's states and its result record.

#include "engine/channelresult.h"

#include "core/format.h"

#include "support/testsupport.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// engine.page points at the page member of the same object, so the pointer stays valid as long as
// the Page does.
struct Page {
  TMeasureEngine engine;
  TPageState page;
  explicit Page(TPageMode mode) {
    page.Mode = page.ActiveMode = mode;
    engine.page = &page;
  }
  TChannelState& P(int c = 0) { return page.channel(c); }
  void Apply(const char* state, int c = 0) { ApplyChannelState(engine, page, P(c), QString::fromLatin1(state)); }
};

// An exact upper-case STOP text picks its final state. The lower-case "stop breaking" falls
// through to rfNormal, which shows that the match is case-sensitive.
TEST(ApplyChannelState, StatesSetTheFinalStateAndLogATimeStampedLine) {
  struct Case {
    const char* state;
    TResultFinal final;
  } cases[] = {{"STOP BREAKING", rfBreaking},     {"STOP OUT OF CLASS", rfOutOfClass}, {"STOP OUT OF FREQ", rfOutOfFreq},
               {"STOP NORMAL_POWER", rfOutOfPower}, {"STOP NORMAL", rfNormal},          {"stop breaking", rfNormal}};
  // The channel number in the log tag is the index as passed: channel 2 logs as ChannelPanel2.
  const QRegularExpression line(QStringLiteral(R"(^\[\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d \d\d\d\] ChannelPanel2 State: )"));
  for (const Case& c : cases) {
    Page p(pmSPL);
    p.Apply(c.state, 2);
    EXPECT_EQ(p.P(2).ResultFinal, c.final) << c.state;
    ASSERT_EQ(p.P(2).MeasureLog.size(), 1);
    EXPECT_TRUE(line.match(p.P(2).MeasureLog[0]).hasMatch()) << p.P(2).MeasureLog[0].toStdString();
    EXPECT_TRUE(p.P(2).MeasureLog[0].endsWith(QString::fromLatin1(c.state)));
  }
  Page p(pmSPL);
  p.Apply("STOP BREAKING");
  // A START after a STOP clears the channel's log.
  p.Apply("START");
  EXPECT_TRUE(p.P().MeasureLog.isEmpty());
}

// The mode picks the source of each result. SPL and Wind use rmaxF and rmaxPToShow. RTA uses the
// master peak. AVG_BASSRIDE and SubsonicSuicide use AVGmaxFreq and rAverageMasterPeakLevel.
// SQL_LGAMES gives frequency 0, rMasterAverageLevel and chdbAverage as Power2. AllAroundSPL
// averages the three channels' masterPeakLevel.
TEST(ApplyChannelState, ResultValuesOfEveryMode) {
  struct Case {
    TPageMode mode;
    double frequency, power, power2;
    const char* tail;
  } cases[] = {
      {pmSPL, 55, 131.5, 0, ""},
      {pmWind, 55, 131.5, 0, ""},
      {pmRTA, 1000, 88.25, 0, ""},
      {pmAVG_BASSRIDE, 42, 140.1, 0, ""},
      {pmSubsonicSuicide, 42, 140.1, 0, ""},
      {pmSQL_LGAMES, 0, 101.3, 99.5, "; Average=99.5"},
      {pmAllAroundSPL, 42, (120.0 + 123.0 + 126.0) / 3, 0, ""},
  };
  for (const Case& c : cases) {
    Page p(c.mode);
    TChannelState& P = p.P(1);
    P.rmaxF = 55;
    P.rmaxPToShow = 131.5;
    P.masterPeakFreqProperty = 1000;
    P.masterPeakLevel = 88.25;
    P.AVGmaxFreq = 42;
    P.rAverageMasterPeakLevel = 140.1;
    P.rMasterAverageLevel = 101.3;
    P.chdbAverage = 99.5;
    P.liveMaxP = 130.25;
    // Channel 1's 88.25 is overwritten with 123, so the average is (120+123+126)/3 = 123.
    if (c.mode == pmAllAroundSPL) {
      p.P(0).masterPeakLevel = 120;
      p.P(1).masterPeakLevel = 123;
      p.P(2).masterPeakLevel = 126;
    }
    // 75 seconds shows as "01:15".
    p.page.LastMeasureTime = 75;
    p.Apply("RESULT", 1);
    SCOPED_TRACE(PageModeName(c.mode).toStdString());
    EXPECT_DOUBLE_EQ(P.ResultFrequency, c.frequency);
    EXPECT_DOUBLE_EQ(P.ResultPower, c.power);
    EXPECT_DOUBLE_EQ(P.ResultPower2, c.power2);
    EXPECT_EQ(P.ResultMeasureTime, 75u);
    // The first line logs the state itself; the second carries the result.
    ASSERT_EQ(P.MeasureLog.size(), 2);
    const QString expected = QStringLiteral("RESULT: Frequency=%1; Power=%2; MeasureTime=01:15; LivePower=130.25%3")
                                 .arg(FloatToShortText(c.frequency), FloatToShortText(c.power), QString::fromLatin1(c.tail));
    EXPECT_TRUE(P.MeasureLog[1].endsWith(expected)) << P.MeasureLog[1].toStdString();
  }
  // Modes without a result rule record nothing but the state line.
  Page other(pmACDC);
  other.P().rmaxPToShow = 99;
  other.Apply("RESULT");
  EXPECT_EQ(other.P().ResultPower, 0.0);
  EXPECT_EQ(other.P().MeasureLog.size(), 1);
}

// Power mode 0 with AC mode 0 reports volt-amperes, and AC mode 1 reports watts. Power mode 1
// reports volt-amperes whatever the AC mode is.
TEST(ApplyChannelState, DetailObjectsOfTheVisibleScoreboardPanels) {
  struct Case {
    int powerMode, acMode;
    const char* key;
  } cases[] = {{0, 0, "PWR_VA"}, {0, 1, "PWR_Power"}, {1, 1, "PWR_VA"}};
  for (const Case& c : cases) {
    Page p(pmSPL);
    TChannelState& P = p.P();
    // Three visibility flags come first, then volts, amperes and the wind SPL value.
    P.scoreboard = TScoreboardValues{true, true, true, 12.5, 3.25, 118.5};
    P.PWR_VA = 40.5;
    P.PWR_Watt = 38.0;
    P.hSqlLongAvg = 97.75;
    p.page.powerModeIndex = c.powerMode;
    p.page.acModeIndex = c.acMode;
    p.Apply("RESULT");
    ASSERT_TRUE(P.ResultPWRdata);
    EXPECT_EQ(P.ResultPWRdata->toText(),
              QStringLiteral(R"({"PWR_Volt":12.5,"PWR_Amper":3.25,"%1":%2})")
                  .arg(QString::fromLatin1(c.key), QString::fromLatin1(QByteArray(c.key) == "PWR_VA" ? "40.5" : "38")));
    ASSERT_TRUE(P.ResultSqlData);
    EXPECT_EQ(P.ResultSqlData->toText(), QStringLiteral(R"({"SQL_LongAvg":97.75})"));
    ASSERT_TRUE(P.ResultSplData);
    EXPECT_EQ(P.ResultSplData->toText(), QStringLiteral(R"({"SPL_Wind":118.5})"));
  }
  // Hidden panels, and the sound-quality mode, give no detail objects; a
  // new result drops the old ones.
  Page p(pmSQL_LGAMES);
  p.P().ResultPWRdata = OrderedJsonObject();
  p.P().scoreboard = TScoreboardValues{true, true, true, 1, 1, 1};
  p.Apply("RESULT");
  EXPECT_FALSE(p.P().ResultPWRdata);
  EXPECT_FALSE(p.P().ResultSqlData);
  EXPECT_FALSE(p.P().ResultSplData);
}

TEST(ApplyChannelState, ModeSummaryLines) {
  {
    Page p(pmRealSPL);
    // The third RealSpl slot is never filled and prints as 0.00dB and -1.00Hz.
    p.engine.RealSplFound[0] = {141.2, 42, true};
    p.engine.RealSplFound[1] = {140.75, 55, true};
    p.Apply("RESULT");
    ASSERT_TRUE(p.P().CommonAttr);
    EXPECT_EQ(*p.P().CommonAttr,
              QStringList{"RealSPL: SPL1=141.20dB Freq1=42.00Hz SPL2=140.75dB Freq2=55.00Hz SPL3=0.00dB Freq3=-1.00Hz"});
  }
  {
    Page p(pmAllAroundSPL);
    p.P(0).masterPeakLevel = 120;
    p.P(1).masterPeakLevel = 123.5;
    p.P(2).masterPeakLevel = 126;
    // AVG(total) is (120+123.5+126)/3 = 123.1666…, printed as 123.17.
    p.Apply("RESULT", 1);
    ASSERT_TRUE(p.P(1).CommonAttr);
    EXPECT_EQ(*p.P(1).CommonAttr,
              QStringList{"AllAroundSPL: Kickpanel=120.00 Headrest=123.50 Windshield=126.00 AVG(total)=123.17"});
  }
  {
    // Subsonic Suicide results accumulate.
    Page p(pmSubsonicSuicide);
    p.P().SubSonicSuicideFreqValue = 36;
    p.P().SubSonicLastPowerTotal = 141;
    p.P().SubSonicLastPowerWithoutK = 140;
    p.Apply("RESULT");
    // The second RESULT appends a second line rather than replacing the first.
    p.P().SubSonicLastPowerTotal = 142;
    p.Apply("RESULT");
    ASSERT_TRUE(p.P().CommonAttr);
    EXPECT_EQ(*p.P().CommonAttr,
              (QStringList{"SubsonicSuicide: Freq=36.00Hz Power=141.00dB Power(w/o K)=140.00dB",
                           "SubsonicSuicide: Freq=36.00Hz Power=142.00dB Power(w/o K)=140.00dB"}));
  }
  Page plain(pmSPL);
  plain.Apply("RESULT");
  EXPECT_FALSE(plain.P().CommonAttr);
  // Even an empty result serialises with ResultFrequency and ResultPower first, both zero.
  const QString json = ChannelResultJson(plain.P()).toText();
  EXPECT_TRUE(json.startsWith(QStringLiteral(R"({"ResultFrequency":0,"ResultPower":0,)"))) << json.toStdString();
}

}  // namespace
