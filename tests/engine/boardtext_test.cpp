/*
 * Checks the scoreboard texts that boardtext builds from measured values: levels, frequencies,
 * timers, power frames, the sound quality strip and the top-three table, plus the colours and font
 * sizes chosen for them. Each test compares calls with literal strings, so the expected text pins
 * down decimals, units, padding and rounding. The first test switches the default locale to German
 * and back to C, which shows the helpers write a dot whatever the locale.
 */
#include "engine/boardtext.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace boardtext;

// A negative level gives an empty text, a timer below zero reads 00:00, and minutes keep counting
// past 99.
TEST(BoardText, ReadOutsOfTheChannelScoreboard) {
  // A German user locale must not turn "." into ",".
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  struct Case {
    QString got;
    const char* expected;
  };
  const Case cases[] = {
      {MasterLevel(123.456, 1, " dB"), "123.5 dB"},
      {MasterLevel(123.456, 2, " points"), "123.46 points"},
      {MasterLevel(0, 1, " dB"), "0.0 dB"},
      {MasterLevel(-1, 1, " dB"), ""},        // outer zones of All Around SPL
      {MasterLevel(-0.01, 2, " dB"), ""},
      {MasterLevel(12.3, 7, " m/s"), "12.3 m/s"},  // an odd digit count reads as one decimal
      {MasterFrequency(45.26, 1), "45.3 Hz"},
      {MasterFrequency(45.25, 2), "45.25 Hz"},
      {SlaveLevel(101.0, 1, pmSPL, " m/s"), "101.0 dB"},
      {SlaveLevel(7.25, 2, pmWind, " m/s"), "7.25 m/s"},
      {SlaveLevel(7.2, 1, pmWind, " km/h"), "7.2 km/h"},
      {Timer(125), "02:05"},
      {Timer(0), "00:00"},
      {Timer(kTimerStopped), "STOP"},
      {Timer(-5), "00:00"},
      {Timer(6000), "100:00"},
      {HybridSpl(140.0, 1), "140.0 dB"},
      {HybridSpl(140.0, 2), "140.00 dB"},
      {HybridSpl(-1, 1), ""},
      {Volts(13.84), "13.8 V"},
      {Amperes(102.06), "102.1 A"},
      {WattText(1412.5, false), "1412 W"},  // halves to even, as the station rounds
      {WattText(1413.5, true), "1414 VA"},
      {Multiplier(10), "10x "},
      {Multiplier(1), "1x "},
      {WindResult(3.14), "3.1 m/s"},
      {WindKey(0, 1), "WIND_1_1"},
      {WindKey(3, 3), "WIND_4_3"},
      {MemberText("Ivan Petrov"), "   Ivan Petrov   "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.expected)) << c.expected;
  // EXPECT failures do not end the test, so this reset always runs and later tests see the C
  // locale.
  QLocale::setDefault(QLocale::c());
}

TEST(BoardText, MultiplierColourAndSize) {
  EXPECT_EQ(MultiplierColor(10), clRed);
  EXPECT_EQ(MultiplierColor(1), clBlack);
  EXPECT_EQ(MultiplierColor(1.2), clRed);  // reads "1x " but is not 1: the judge must see it
  // The sizes follow height / 5 between a floor of 12 and a cap of 30: 65 gives 13, 100 gives 20,
  // and 400 stays at 30.
  const std::pair<int, int> sizes[] = {{0, 12}, {60, 12}, {62, 12}, {65, 13}, {100, 20}, {150, 30}, {400, 30}};
  for (auto [h, pt] : sizes) EXPECT_EQ(MultiplierFontSize(h), pt) << h;
  EXPECT_EQ(WindCoefficientChoices().first(), QStringLiteral("1.0"));
  EXPECT_EQ(WindCoefficientChoices().last(), QStringLiteral("10.0"));
  EXPECT_EQ(WindCoefficientChoices().size(), 10);
}

TEST(BoardText, SoundQualityStripRoundsHalvesToEven) {
  // 40.25 and 90.25 drop to 40.2 and 90.2 while 90.75 rises to 90.8, all exact in binary, so ties
  // go to the even digit. The last argument set to true gives the red level background in the
  // second call.
  SoundQualityTexts t = SoundQuality(40.25, 90.75, 90.25, 1, false);
  EXPECT_EQ(t.frequency, QStringLiteral("40.2 Hz"));
  EXPECT_EQ(t.runningAverage, QStringLiteral("90.8 dB"));
  EXPECT_EQ(t.longAverage, QStringLiteral("90.2 dB"));
  EXPECT_EQ(t.levelBackground, clBlack);
  t = SoundQuality(40.125, 1, 2.5, 2, true);
  EXPECT_EQ(t.frequency, QStringLiteral("40.12 Hz"));
  EXPECT_EQ(t.runningAverage, QStringLiteral("1.00 dB"));
  EXPECT_EQ(t.longAverage, QStringLiteral("2.50 dB"));
  EXPECT_EQ(t.levelBackground, clRed);
}

// THD above 100 shows only as ">100%", while exactly 100 keeps two decimals. The efficiency colour
// is red below 70, yellow from 70 and lime from 80.
TEST(BoardText, PowerFrames) {
  struct Case {
    QString got;
    const char* expected;
  };
  const Case cases[] = {
      {AcActivePower(1500.4), "1500 W"},
      {AcApparentPower(1600.6), "1601 VA"},
      {AcPowerFactor(0.937), "0.94"},
      {AcVolts(14.44), "14.4V"},
      {AcAmperes(110.06), "110.1A"},
      {AcImpedance(0.123), "0.1Ohm"},
      {AcFrequency(50.04), "50.0Hz"},
      {AcThd(100), "100.00%"},
      {AcThd(100.5), ">100%"},
      {AcThd(3.456), "3.46%"},
      {DcPower(2000), "2000 W"},
      {DcMinVolts(11.94), " 11.9Vmin "},
      {DcMaxVolts(14.46), " 14.5Vmax "},
      {DcEfficiency(69.96), "70.0%"},
      {DcVolts(12.0), " 12.0V "},
      {DcAmperes(0.04), " 0.0A "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.expected)) << c.expected;
  EXPECT_EQ(DcEfficiencyColor(69.99), clRed);
  EXPECT_EQ(DcEfficiencyColor(70), clYellow);
  EXPECT_EQ(DcEfficiencyColor(79.9), clYellow);
  EXPECT_EQ(DcEfficiencyColor(80), clLime);
}

TEST(BoardText, TopThreeSortsOnShownResults) {
  // Rows are sorted by result, highest first, numbered, and their results shown with two decimals.
  Top3Rows rows = Top3({{120.4, "Anna"}, {131.2, "Boris"}, {125, "Carl"}});
  EXPECT_EQ(rows.names[0], QStringLiteral("1. Boris"));
  EXPECT_EQ(rows.results[0], QStringLiteral("131.20"));
  EXPECT_EQ(rows.names[1], QStringLiteral("2. Carl"));
  EXPECT_EQ(rows.names[2], QStringLiteral("3. Anna"));
  EXPECT_EQ(rows.results[2], QStringLiteral("120.40"));

  // Results that read the same tie and keep their order; a fourth is cut.
  rows = Top3({{125.001, "First"}, {125.004, "Second"}, {1, "x"}, {200, "Top"}});
  EXPECT_EQ(rows.names[0], QStringLiteral("1. Top"));
  // 125.001 and 125.004 both read 125.00, so the sort keeps their input order.
  EXPECT_EQ(rows.names[1], QStringLiteral("2. First"));
  EXPECT_EQ(rows.names[2], QStringLiteral("3. Second"));

  // With fewer than three results, the remaining rows stay empty in both columns.
  rows = Top3({{99.5, "Only"}});
  EXPECT_EQ(rows.names[0], QStringLiteral("1. Only"));
  EXPECT_TRUE(rows.names[1].isEmpty() && rows.results[1].isEmpty());
  EXPECT_TRUE(rows.names[2].isEmpty() && rows.results[2].isEmpty());
}

TEST(BoardText, ColoursAreWindowsValues) {
  // RgbOf gives a 0xRRGGBB value for each colour constant.
  EXPECT_EQ(RgbOf(clPaleRed), 0xFFBFBFu);
  EXPECT_EQ(RgbOf(clAqua), 0x00FFFFu);
  EXPECT_EQ(RgbOf(clYellow), 0xFFFF00u);
  EXPECT_EQ(RgbOf(clRed), 0xFF0000u);
}
