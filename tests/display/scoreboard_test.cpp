/*
 * Checks the scoreboard and the panels around it, judged by texts, geometry and rendered pixels.
 * These include a font-size fitter driven by a measuring callback, the scoreboard's field texts
 * and accessible names, and how a given height is shared among its strips. Also checked are the
 * top-three view, the layered main-field image and colours, the power and sound-quality strips,
 * and a wind coefficient box that writes to the value store. The AC and DC power frames are
 * checked per display mode, and the title bar by its logo, caption and name. Most tests place the
 * widget in a shown host of fixed size, so every expected rectangle follows from that size.
 */
#include "core/valuestore.h"
#include "display/fontfit.h"
#include "display/infopanel.h"
#include "display/powerframes.h"
#include "display/tablo.h"
#include "display/titletablo.h"
#include "support/testsupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace boardtext;

namespace {

// A scoreboard laid out inside a host, as a channel panel holds it.
struct Board {
  // The host is the Qt parent of the scoreboard, so deleting the host also deletes tablo.
  QWidget host;
  TTablo* tablo;
  explicit Board(int w = 600, int h = 400) {
    host.resize(w, h);
    tablo = new TTablo(&host);
    tablo->setGeometry(0, 0, w, h);
    // The member strip is on by default here, as the layout cases expect.
    tablo->setShowMember(true);
    host.show();
  }
};

// ORs an opaque alpha onto RgbOf's colour, so it compares equal to QImage::pixel on opaque pixels.
QRgb Rgb(Color c) { return 0xFF000000u | RgbOf(c); }

}  // namespace

TEST(FontFit, GrowsToFillAndStopsAtTheLowerBound) {
  // A font whose text is 10 px wide and 2 px high per point.
  int calls = 0;
  // Models a font 10 px wide and 2 px high per point, and counts how often the fitter measures.
  auto linear = [&](int pt) {
    ++calls;
    return QSize(10 * pt, 2 * pt);
  };
  // Room: width 220 - 20 = 200 -> 20 points would touch the limit; height 100.
  EXPECT_EQ(display::FitFontSize(12, 220, 100, linear), 19);
  // Too big at the start: shrink until it fits (width 120 -> 10 points).
  EXPECT_EQ(display::FitFontSize(40, 120, 100, linear), 10);
  // Nothing fits: the shrink ends at 2 points and never goes below.
  calls = 0;
  EXPECT_EQ(display::FitFontSize(30, 5, 1, linear), display::kMinFitPoints);
  // At most 30 measurements for a start at 30 points bounds the shrink down to the floor.
  EXPECT_LE(calls, 30);
  EXPECT_EQ(display::FitFontSize(2, 5, 1, linear), display::kMinFitPoints);
  // A measurement that never grows (an empty face) cannot make it loop.
  EXPECT_EQ(display::FitFontSize(12, 500, 500, [](int) { return QSize(0, 0); }), display::kMaxFitPoints);
  // A text already at the client height keeps its size on every refit.
  EXPECT_EQ(display::FitFontSize(10, 500, 20, linear), 10);
}

TEST(Scoreboard, FieldsShowTheirTextsAndNameThemForAScreenReader) {
  Board b;
  TTablo& t = *b.tablo;
  t.setMemberName("Ivan");
  t.setMemberClass("Pro 1");
  t.set_masterPeakLevel(142.37);
  t.setMasterPeakFreq(41.5);
  t.set_slavePeakLevel(120);
  t.set_timer(125);
  // Name and class are padded with three spaces on each side.
  EXPECT_EQ(t.memberNameField()->text(), QStringLiteral("   Ivan   "));
  EXPECT_EQ(t.memberClassField()->text(), QStringLiteral("   Pro 1   "));
  // One decimal by default: 142.37 shows as "142.4 dB", and a timer of 125 s shows as "02:05".
  EXPECT_EQ(t.mainField()->text(), QStringLiteral("142.4 dB"));
  EXPECT_EQ(t.freqField()->text(), QStringLiteral("41.5 Hz"));
  EXPECT_EQ(t.slaveField()->text(), QStringLiteral("120.0 dB"));
  EXPECT_EQ(t.timeField()->text(), QStringLiteral("02:05"));

  // Two round digits show the same level as "142.37 dB".
  t.setRoundDigits(2);
  EXPECT_EQ(t.mainField()->text(), QStringLiteral("142.37 dB"));
  // A negative level empties the main field.
  t.set_masterPeakLevel(-1);
  EXPECT_EQ(t.mainField()->text(), QString());
  t.set_timer(kTimerStopped);
  EXPECT_EQ(t.timeField()->text(), QStringLiteral("STOP"));
  // Sets both the time text and the timer colour.
  t.ShowStringTime("STOP!", clRed);
  EXPECT_EQ(t.timeField()->text(), QStringLiteral("STOP!"));
  EXPECT_EQ(t.TimerColor(), clRed);

  // Wind scoreboards read the slave level in the wind unit.
  t.setMode(pmWind);
  t.set_masterPeakLevelSuffix(" m/s");
  // In wind mode the slave level takes two decimals and the given suffix: 7.5 shows as "7.50 m/s".
  t.set_slavePeakLevel(7.5);
  EXPECT_EQ(t.slaveField()->text(), QStringLiteral("7.50 m/s"));

  // Each field is exposed as static text whose accessible name equals its visible text.
  for (TInfoPanel* f : {t.memberNameField(), t.slaveField(), t.timeField(), t.mainField()}) {
    QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(f);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->role(), QAccessible::StaticText);
    EXPECT_EQ(ai->text(QAccessible::Name), f->text());
  }
}

TEST(Scoreboard, ResizeRuleSharesTheHeightAmongTheStrips) {
  struct Case {
    bool power, sql, spl, exInfo;
    int member, bottom, pwr, sqlH, splH;
  };
  // Height 600: a = 3 (2 without the extended information); the power strip
  // sets a = 3 + 1 and each further strip adds one.
  const Case cases[] = {
      {false, false, false, true, 200, 200, 0, 0, 0},
      {false, false, false, false, 300, 0, 0, 0, 0},
      {true, false, false, true, 150, 150, 150, 0, 0},
      {true, false, false, false, 200, 0, 200, 0, 0},
      {true, true, true, true, 100, 100, 150, 120, 100},
      {false, true, false, true, 150, 150, 0, 150, 0},
  };
  // Two rows traced: with extended information and no strips, 600 / 3 gives 200 to both the member
  // and bottom strips. Without it, 600 / 2 gives the member strip 300 and no bottom strip.
  for (const Case& c : cases) {
    Board b(900, 600);
    TTablo& t = *b.tablo;
    t.setPowerPanelVisible(c.power);
    t.setSqlPanelVisible(c.sql);
    t.setSplPanelVisible(c.spl);
    t.setShowExInfo(c.exInfo);
    const QString label = QStringLiteral("power %1 sql %2 spl %3 ex %4").arg(c.power).arg(c.sql).arg(c.spl).arg(c.exInfo);
    EXPECT_EQ(t.captionTPanel()->height(), c.member) << label.toStdString();
    // The member name field takes the top half of the member strip.
    EXPECT_EQ(t.memberNameField()->height(), c.member / 2) << label.toStdString();
    EXPECT_EQ(t.bottomTPanel()->isVisibleTo(&t), c.exInfo) << label.toStdString();
    if (c.exInfo) {
      EXPECT_EQ(t.bottomTPanel()->height(), c.bottom) << label.toStdString();
    }
    if (c.power) {
      // The power strip sits at the bottom at full width, split into three 300 px fields with the
      // watts on the right.
      EXPECT_EQ(t.pwrPanel()->geometry(), QRect(0, 600 - c.pwr, 900, c.pwr)) << label.toStdString();
      EXPECT_EQ(t.voltField()->width(), 300);
      EXPECT_EQ(t.wattField()->geometry(), QRect(600, 0, 300, c.pwr));
    }
    if (c.sql) {
      EXPECT_EQ(t.sqlPanel()->height(), c.sqlH) << label.toStdString();
    }
    if (c.spl) {
      EXPECT_EQ(t.splPanel()->height(), c.splH) << label.toStdString();
    }
    // The main field takes what is left between the member strip and the strips below.
    const int below = c.bottom + c.pwr + c.sqlH + c.splH;
    // With every strip and the extended information shown, 100 + 150 + 120 + 100 px below and a
    // 100 px member strip leave the main field 30 px.
    EXPECT_EQ(t.mainField()->geometry(), QRect(0, c.member, 900, 600 - c.member - below)) << label.toStdString();
    // The wind panel stays hidden in every one of these cases.
    EXPECT_FALSE(t.wndPanel()->isVisibleTo(&t));
  }
  // Without the event window the member strip is gone and the main field starts at the top.
  Board b(900, 600);
  b.tablo->setShowMember(false);
  EXPECT_FALSE(b.tablo->captionTPanel()->isVisibleTo(b.tablo));
  // With no member strip the main field starts at row 0 and is 400 px tall, leaving 200 px below
  // it.
  EXPECT_EQ(b.tablo->mainField()->geometry(), QRect(0, 0, 900, 400));
}

TEST(Scoreboard, TooSmallKeepsItsLayout) {
  Board b(600, 400);
  TTablo& t = *b.tablo;
  const QRect main = t.mainField()->geometry();
  const QRect bottom = t.bottomTPanel()->geometry();
  // As these sizes show, 99 px wide, 49 px high or zero keeps the layout from 600×400 unchanged.
  for (QSize small : {QSize(99, 400), QSize(600, 49), QSize(0, 0), QSize(1, 1)}) {
    t.resize(small);
    EXPECT_EQ(t.mainField()->geometry(), main) << small.width() << "x" << small.height();
    EXPECT_EQ(t.bottomTPanel()->geometry(), bottom);
    // Toggling the power strip while too small must not lay anything out either.
    t.setPowerPanelVisible(true);  // a strip shown while too small lays out nothing
    t.setPowerPanelVisible(false);
  }
  t.resize(100, 50);
  EXPECT_NE(t.mainField()->geometry(), main);
  // At 100×50 the layout reflows, and the member strip gets 50 / 3 = 16 px.
  EXPECT_EQ(t.captionTPanel()->height(), 50 / 3);

  // Without a parent (the windowed copy before it is placed) nothing moves either.
  TTablo loose;
  loose.show();
  const QRect unplaced = loose.mainField()->geometry();
  // A scoreboard with no parent keeps its fields where they were when resized.
  loose.resize(500, 300);
  EXPECT_EQ(loose.mainField()->geometry(), unplaced);
}

TEST(Scoreboard, TopThreeReplacesNameMainAndBottomStrip) {
  Board b(900, 600);
  TTablo& t = *b.tablo;
  // The items are given unsorted. The first row shows the highest result, 131.2, with the prefix
  // "1. " and two decimals.
  t.SetTop3(std::vector<TTop3Item>{{120.4, "Anna"}, {131.2, "Boris"}, {125, "Carl"}});
  EXPECT_TRUE(t.frameTop3()->isVisibleTo(&t));
  EXPECT_FALSE(t.mainField()->isVisibleTo(&t));
  EXPECT_FALSE(t.memberNameField()->isVisibleTo(&t));
  EXPECT_FALSE(t.bottomTPanel()->isVisibleTo(&t));
  EXPECT_EQ(t.top3Name(0)->text(), QStringLiteral("1. Boris"));
  EXPECT_EQ(t.top3Result(0)->text(), QStringLiteral("131.20"));
  // Across 900 px the name takes two thirds (600) and the result one third (300). Each of the
  // three rows is a third of the frame height.
  EXPECT_EQ(t.top3Result(0)->width(), 300);
  EXPECT_EQ(t.top3Name(0)->width(), 600);
  const int fh = t.frameTop3()->height();
  EXPECT_EQ(t.top3Name(0)->height(), fh / 3);
  EXPECT_EQ(t.top3Name(2)->height(), fh / 3);

  // A single item fills the first row and leaves the other rows' texts empty.
  t.SetTop3(std::vector<TTop3Item>{{99, "Solo"}});
  EXPECT_EQ(t.top3Name(0)->text(), QStringLiteral("1. Solo"));
  EXPECT_TRUE(t.top3Name(1)->text().isEmpty());
  EXPECT_TRUE(t.top3Result(2)->text().isEmpty());

  // nullopt hides the top-three frame and shows the main field, member name and bottom strip
  // again.
  t.SetTop3(std::nullopt);
  EXPECT_FALSE(t.frameTop3()->isVisibleTo(&t));
  EXPECT_TRUE(t.mainField()->isVisibleTo(&t));
  EXPECT_TRUE(t.memberNameField()->isVisibleTo(&t));
  EXPECT_TRUE(t.bottomTPanel()->isVisibleTo(&t));
}

TEST(Scoreboard, MainFieldLayersAndPlainRed) {
  QImage mark(16, 16, QImage::Format_ARGB32);
  mark.fill(QColor(0, 0, 255, 255));  // pure blue: easy to find under the text
  Board b(600, 400);
  TTablo& t = *b.tablo;
  t.setWatermark(&mark);
  t.set_masterPeakLevel(140);
  const QImage& img = t.mainField()->image();
  ASSERT_FALSE(img.isNull());
  // The pixel 3 px in from the left and bottom edges of the main image is the watermark's blue, so
  // the watermark is drawn under the text.
  EXPECT_EQ(img.pixel(3, img.height() - 3), qRgb(0, 0, 255));

  t.setAreaName("Kickpanel");
  // Turns on the area name in the top-left corner and the corner mark in the top-right, both
  // looked for as lime pixels below.
  t.setShowMagnum(true);
  // Something lime is drawn in the top-left (area name) and top-right (Magnum) corners.
  auto hasLime = [](const QImage& im, QRect r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (im.pixel(x, y) == Rgb(clLime)) return true;
    return false;
  };
  const QImage& layered = t.mainField()->image();
  EXPECT_TRUE(hasLime(layered, QRect(5, 5, 60, 20)));
  EXPECT_TRUE(hasLime(layered, QRect(layered.width() - 60, 5, 55, 15)));

  // Out of class: red background, drawn plain (no watermark, no area name).
  t.setMasterPeakLevelBkColor(clRed);
  const QImage& plain = t.mainField()->image();
  EXPECT_EQ(plain.pixel(3, plain.height() - 3), Rgb(clRed));
  EXPECT_FALSE(hasLime(plain, QRect(5, 5, 60, 20)));

  // Colours and their reset.
  t.setMasterPeakLevelColor(clRed);
  t.setMasterPeakFreqColor(clRed);
  t.setSlavePeakLevelColor(clRed);
  // After all three colours were set to red, ReSetColors restores lime for the main field, aqua
  // for the frequency and pale red for the slave.
  t.ReSetColors();
  EXPECT_EQ(t.mainField()->textColor(), clLime);
  EXPECT_EQ(t.freqField()->textColor(), clAqua);
  EXPECT_EQ(t.slaveField()->textColor(), clPaleRed);

  // A power-limit violation paints watts and main field red; a negative value clears the watts.
  t.setMasterPeakLevelBkColor(clBlack);
  // Zero counts as a violation, so watts and main field turn red. Only the negative value clears
  // the watts back to black.
  t.SetPowerOverflow(0);
  EXPECT_EQ(t.wattField()->backColor(), clRed);
  EXPECT_EQ(t.mainField()->backColor(), clRed);
  t.SetPowerOverflow(-1);
  EXPECT_EQ(t.wattField()->backColor(), clBlack);
}

TEST(Scoreboard, ValueChangeOfTheSameLengthRefitsCheaply) {
  Board b(600, 400);
  TTablo& t = *b.tablo;
  t.set_masterPeakLevel(120.1);
  // The first value grows the font past 12 points to fill the field.
  const int points = t.mainField()->pointSize();
  EXPECT_GT(points, 12);  // grew to fill the field
  const int before = t.mainField()->measureCount();
  // Both new values have the same length as the first, 5 characters. Together they may cost at
  // most 6 measurements and keep the size within 2 points.
  t.set_masterPeakLevel(131.4);
  t.set_masterPeakLevel(128.8);
  EXPECT_LE(t.mainField()->measureCount() - before, 6);
  EXPECT_NEAR(t.mainField()->pointSize(), points, 2);
  // The text fits the client area less its margins.
  const QFontMetrics fm(t.mainField()->font());
  // The text must fit the width less 2 and 20 px of margin, and the height less 2 px.
  EXPECT_LE(fm.horizontalAdvance(t.mainField()->text()), t.mainField()->width() - 2 - 20);
  EXPECT_LE(fm.height(), t.mainField()->height() - 2);
}

TEST(Scoreboard, PowerAndSoundQualityStrips) {
  Board b(900, 600);
  TTablo& t = *b.tablo;
  t.setPowerPanelVisible(true);
  // One decimal: 14.36 shows as "14.4 V" and 98.04 as "98.0 A". The watt text is rounded to whole
  // watts, so 1407.9 shows as "1408 W".
  t.setVoltValue(14.36);
  t.setAmperValue(98.04);
  t.setWattValue(WattText(1407.9, false));
  // A multiplier of 10 shows "10x " in red, while a multiplier of 1 leaves its label black.
  t.setMultV(10);
  t.setMultA(1);
  EXPECT_EQ(t.voltField()->text(), QStringLiteral("14.4 V"));
  EXPECT_EQ(t.amperField()->text(), QStringLiteral("98.0 A"));
  EXPECT_EQ(t.wattField()->text(), QStringLiteral("1408 W"));
  EXPECT_EQ(t.multVLabel()->text(), QStringLiteral("10x "));
  EXPECT_EQ(t.multVLabel()->textColor(), clRed);
  EXPECT_EQ(t.multALabel()->textColor(), clBlack);
  // At the right edge of its field, sized from the field's height (150 - 2) / 5 = 30.
  EXPECT_EQ(t.multVLabel()->geometry().right(), t.voltField()->width() - 2);
  EXPECT_EQ(t.multVLabel()->pointSize(), 30);

  // Shows the sound-quality strip with its frequency at "0.0 Hz".
  t.ResetSoundQuality();
  EXPECT_TRUE(t.sqlPanel()->isVisibleTo(&t));
  EXPECT_EQ(t.sqlFreqField()->text(), QStringLiteral("0.0 Hz"));
  // 40.25 shows as "40.2 Hz". With these arguments both average fields turn red while the
  // frequency field stays black.
  t.setSoundQuality(40.25, 90.75, 90.25, true);
  EXPECT_EQ(t.sqlFreqField()->text(), QStringLiteral("40.2 Hz"));
  EXPECT_EQ(t.sqlAvgField()->backColor(), clRed);
  EXPECT_EQ(t.sqlLongAvgField()->backColor(), clRed);
  EXPECT_EQ(t.sqlFreqField()->backColor(), clBlack);

  t.setSplPanelVisible(true);
  t.setHybridSplResult(138.26);
  EXPECT_EQ(t.splField()->text(), QStringLiteral("138.3 dB"));
  // A negative result empties the SPL field.
  t.setHybridSplResult(-1);
  EXPECT_EQ(t.splField()->text(), QString());
}

TEST(Scoreboard, WindCoefficientBoxStoresItsKey) {
  testing_support::TempStation station;
  // The value store is loaded before the board exists, so the box's choice is read back from that
  // store.
  ValueStore::instance().load();
  Board b;
  b.tablo->setChannel(1);
  int reloads = 0;
  b.tablo->onWindCoefficientsChanged = [&] { ++reloads; };
  auto boxes = b.tablo->wndPanel()->findChildren<QComboBox*>();
  // The wind panel holds three boxes, and the second one lists ten values.
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_EQ(boxes[1]->count(), 10);
  // Emitting textActivated acts as a user's pick. For channel 1 the value lands under the key
  // WIND_2_2, and the callback runs once.
  emit boxes[1]->textActivated(QStringLiteral("2.5"));
  EXPECT_EQ(soReadString("WIND_2_2"), QStringLiteral("2.5"));
  EXPECT_EQ(reloads, 1);
}

TEST(PowerFrames, AcLayoutsAndTexts) {
  QWidget host;
  host.resize(900, 600);
  auto* ac = new TframeTabloAC(&host);
  ac->setGeometry(0, 0, 900, 600);
  host.show();
  ac->SetTHD(100);
  // THD is shown with two decimals up to 100. Above 100 the text is ">100%", while FTHD keeps the
  // given 100.5.
  EXPECT_EQ(ac->thdField()->text(), QStringLiteral("100.00%"));
  ac->SetTHD(100.5);
  EXPECT_EQ(ac->thdField()->text(), QStringLiteral(">100%"));
  EXPECT_DOUBLE_EQ(ac->FTHD(), 100.5);  // the holds compare against the value given
  ac->SetTime(kTimerStopped);
  EXPECT_EQ(ac->timeField()->text(), QStringLiteral("STOP"));
  // The current multiplier turns red at 10, while the voltage one, still at 1, stays black.
  ac->SetMultA(10);
  EXPECT_EQ(ac->multALabel()->text(), QStringLiteral("10x "));
  EXPECT_EQ(ac->multALabel()->textColor(), clRed);
  EXPECT_EQ(ac->multVLabel()->textColor(), clBlack);  // frames start with multipliers 1

  struct Case {
    TDisplayModes mode;
    QRect w, va;
    bool middle, bottom;
  };
  // A null rectangle means the field is hidden. Full puts watts and volt-amperes side by side in
  // the top third with the middle and bottom rows. The Norm modes give one 900×400 field over the
  // middle row, and the Short modes one field filling 900×600.
  const Case cases[] = {
      {dmFull, QRect(0, 0, 300, 200), QRect(300, 0, 300, 200), true, true},
      {dmNormW, QRect(0, 0, 900, 400), QRect(), true, false},
      {dmNormVA, QRect(), QRect(0, 0, 900, 400), true, false},
      {dmShortW, QRect(0, 0, 900, 600), QRect(), false, false},
      {dmShortVA, QRect(), QRect(0, 0, 900, 600), false, false},
  };
  for (const Case& c : cases) {
    ac->SetDisplayMode(c.mode);
    EXPECT_EQ(ac->activePowerField()->isVisibleTo(ac), !c.w.isNull()) << c.mode;
    if (!c.w.isNull()) {
      EXPECT_EQ(ac->activePowerField()->geometry(), c.w) << c.mode;
    }
    EXPECT_EQ(ac->powerField()->isVisibleTo(ac), !c.va.isNull()) << c.mode;
    if (!c.va.isNull()) {
      EXPECT_EQ(ac->powerField()->geometry(), c.va) << c.mode;
    }
    EXPECT_EQ(ac->voltsField()->isVisibleTo(ac), c.middle) << c.mode;
    EXPECT_EQ(ac->impedansField()->isVisibleTo(ac), c.middle) << c.mode;
    EXPECT_EQ(ac->thdField()->isVisibleTo(ac), c.bottom) << c.mode;
    if (c.middle) {
      EXPECT_EQ(ac->voltsField()->width(), 300) << c.mode;
    }
  }
  // Reset sets THD, watts and time back to "0.00%", "0 W" and "00:00".
  ac->Reset();
  EXPECT_EQ(ac->thdField()->text(), QStringLiteral("0.00%"));
  EXPECT_EQ(ac->activePowerField()->text(), QStringLiteral("0 W"));
  EXPECT_EQ(ac->timeField()->text(), QStringLiteral("00:00"));
}

TEST(PowerFrames, DcLayoutsEfficiencyAndReset) {
  QWidget host;
  host.resize(900, 600);
  auto* dc = new TfrmTabloDC(&host);
  dc->setGeometry(0, 0, 900, 600);
  host.show();
  // Full mode puts power in the top half and volts in a third of the bottom half, with min volts
  // hidden.
  dc->SetDisplayMode(dmFull);
  EXPECT_EQ(dc->powerField()->geometry(), QRect(0, 0, 900, 300));
  EXPECT_EQ(dc->voltsField()->geometry(), QRect(0, 300, 300, 300));
  EXPECT_FALSE(dc->minVoltsField()->isVisibleTo(dc));

  // ExVolts mode makes rows of 200 px. Once efficiency is hidden, min and max volts share their
  // row at 450 px each.
  dc->SetDisplayMode(dmExVolts);
  EXPECT_EQ(dc->powerField()->geometry(), QRect(0, 0, 900, 200));
  EXPECT_EQ(dc->minVoltsField()->geometry(), QRect(0, 200, 300, 200));
  EXPECT_TRUE(dc->effecField()->isVisibleTo(dc));
  dc->setKpdVisible(false);
  EXPECT_FALSE(dc->effecField()->isVisibleTo(dc));
  EXPECT_EQ(dc->minVoltsField()->geometry(), QRect(0, 200, 450, 200));
  EXPECT_EQ(dc->maxVoltsField()->geometry(), QRect(450, 200, 450, 200));

  dc->SetDisplayMode(dmShortW);
  EXPECT_EQ(dc->powerField()->geometry(), QRect(0, 0, 900, 600));
  EXPECT_FALSE(dc->voltsField()->isVisibleTo(dc));

  // As checked, efficiency 65 is red, 75 yellow and 85 lime.
  const std::pair<double, Color> kpd[] = {{65, clRed}, {75, clYellow}, {85, clLime}};
  for (auto [v, colour] : kpd) {
    dc->SetKpd(v);
    EXPECT_EQ(dc->effecField()->textColor(), colour) << v;
  }
  dc->SetMinVolts(11.94);
  dc->SetMaxVolts(14.46);
  dc->SetVolts(12.5);
  dc->SetAmperes(80.25);
  // Volts are shown with one decimal, a space on each side and a unit suffix, while FMinVolts
  // keeps the unrounded 11.94.
  EXPECT_EQ(dc->minVoltsField()->text(), QStringLiteral(" 11.9Vmin "));
  EXPECT_EQ(dc->maxVoltsField()->text(), QStringLiteral(" 14.5Vmax "));
  EXPECT_EQ(dc->voltsField()->text(), QStringLiteral(" 12.5V "));
  EXPECT_DOUBLE_EQ(dc->FMinVolts(), 11.94);
  // Reset shows "0 W", sets efficiency to 0 and colours it red, as 65 was.
  dc->Reset();
  EXPECT_EQ(dc->powerField()->text(), QStringLiteral("0 W"));
  EXPECT_DOUBLE_EQ(dc->IKpd(), 0);
  EXPECT_EQ(dc->effecField()->textColor(), clRed);
}

TEST(TitleTablo, CaptionScaledIntoItsAreaAndNamed) {
  QWidget host;
  host.resize(800, 98);
  auto* title = new TTitleTablo(&host);
  title->setGeometry(0, 0, 800, 98);
  host.show();
  QImage logo(50, 50, QImage::Format_RGB32);
  // A pure magenta logo, so its pixels are easy to tell apart from the black border and the lime
  // caption.
  logo.fill(QColor(255, 0, 255));
  title->setLogo(logo);
  title->setCaption("Finals, Pro class");
  const QImage& img = title->image();
  ASSERT_EQ(img.size(), QSize(800, 98));
  EXPECT_EQ(img.pixel(46, 49), qRgb(255, 0, 255));    // logo, scaled into the 92-pixel area
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));          // border
  // Looks for the lime caption anywhere to the right of x = 100, past the logo area.
  bool lime = false;
  for (int x = 100; x < 800 && !lime; ++x)
    for (int y = 0; y < 98 && !lime; ++y) lime = img.pixel(x, y) == qRgb(0, 255, 0);
  EXPECT_TRUE(lime);
  // The title's accessible name is its caption.
  QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(title);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->text(QAccessible::Name), QStringLiteral("Finals, Pro class"));
}
