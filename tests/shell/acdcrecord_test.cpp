// The AC/DC page on a league: what a power class fixes, the refusal of a
// class of another mode, the record an event measurement gets at Stop (the
// rules on their own and a run against the simulated unit).

#include "competition/leagues.h"
#include "competition/model.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/scan_steps.h"
#include "devices/tamsel_link.h"
#include "devices/tamselunits.h"
#include "display/powerframes.h"
#include "shell/power/acdcpage.h"
#include "shell/power/acdcrecord.h"

#include "support/testsupport.h"
#include "../devices/tamselsim_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using testing_support::TempStation;

TAcdcShown Dc(double w, double v, double a, double kpd = 0) {
  TAcdcShown s;
  s.ac = false;
  s.dcPower = w;
  s.dcVolts = v;
  s.dcAmperes = a;
  s.kpd = kpd;
  return s;
}

// Only the apparent power, active power and frequency vary; ac is left at its default, which the
// cases below treat as AC.
TAcdcShown Ac(double apparent, double active, double hz) {
  TAcdcShown s;
  s.acApparent = apparent;
  s.acActive = active;
  s.acPowerK = 0.5;
  s.acVolts = 70.71;
  s.acAmperes = 14.14;
  s.acOhm = 5;
  s.acHz = hz;
  s.acThd = 1.5;
  return s;
}

TEST(AcdcRecord, TheClassLayoutChoosesTheResult) {
  struct Case {
    int layout;  // GetPwrClassParam: ones = channel 1, tens = channel 2
    std::vector<TAcdcShown> channels;
    double power;
    const char* unit;
    double frequency;
  };
  const Case cases[] = {
      {1, {Dc(2500, 50, 50)}, 2500, "W", 0},                          // DC power
      {3, {Ac(1000, 640, 50)}, 640, "VA", 50},                        // AC active
      {2, {Ac(1000, 640, 60)}, 1000, "W", 60},                        // AC apparent
      {31, {Dc(800, 40, 20, 80), Ac(1000, 640, 50)}, 80, "%", 0},     // DC on 1: its efficiency
      {12, {Ac(1000, 640, 50), Dc(900, 45, 20, 90)}, 90, "%", 0},     // AC on 1: channel 2's
      {11, {Dc(800, 40, 20), Dc(900, 45, 20)}, 800, "W", 0},          // both DC: channel 1
  };
  for (const Case& c : cases) {
    // The arguments are the layout, the shown channels, a measure time of 12 and whether the run
    // was stopped by hand.
    const competition::AcdcResult r = AcdcResultOf(c.layout, c.channels, 12, false);
    EXPECT_DOUBLE_EQ(r.ResultPower, c.power) << c.layout;
    EXPECT_EQ(r.Edizm, QString::fromLatin1(c.unit)) << c.layout;
    EXPECT_DOUBLE_EQ(r.ResultFrequency, c.frequency) << c.layout;
    EXPECT_EQ(r.ResultMeasureTime, 12);
    EXPECT_EQ(r.ResultAdditData.value("Channels").toInt(), int(c.channels.size())) << c.layout;
  }

  // Every channel's shown values, by its mode, with the channel digit.
  const competition::AcdcResult r = AcdcResultOf(12, {Ac(1000, 640, 50), Dc(900, 45, 20, 90)}, 3, true);
  EXPECT_TRUE(r.stoppedByHand);
  const QJsonObject& a = r.ResultAdditData;
  // Mode1 1 marks the AC channel and Mode2 2 the DC one. Each channel gets only the keys of its
  // own mode.
  EXPECT_EQ(a.value("Mode1").toInt(), 1);
  EXPECT_EQ(a.value("Mode2").toInt(), 2);
  EXPECT_DOUBLE_EQ(a.value("ac-w1").toDouble(), 1000);  // apparent
  EXPECT_DOUBLE_EQ(a.value("ac-va1").toDouble(), 640);  // active
  EXPECT_DOUBLE_EQ(a.value("ac-hz1").toDouble(), 50);
  EXPECT_DOUBLE_EQ(a.value("ac-thd1").toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(a.value("dc-w2").toDouble(), 900);
  EXPECT_DOUBLE_EQ(a.value("dc-v2").toDouble(), 45);
  EXPECT_DOUBLE_EQ(a.value("dc-a2").toDouble(), 20);
  EXPECT_FALSE(a.contains("dc-w1"));
  EXPECT_FALSE(a.contains("ac-w2"));
  EXPECT_FALSE(a.contains("Mode3"));
}

// Builds a league class from a caption, a page mode and its parameter object.
std::unique_ptr<competition::TCustomClass> Class(const QString& caption, TPageMode mode, const QJsonObject& params) {
  auto c = std::make_unique<competition::TCustomClass>();
  c->Caption = caption;
  c->Mode = mode;
  c->soClassParams = params;
  return c;
}

TEST(AcdcRecord, APowerClassFixesThePageAndAnotherModeIsRefused) {
  TempStation station;
  ValueStore::instance().load();
  // These are the user's own stored choices. The class must show its values without overwriting
  // them.
  ValueStore::instance().putInt(QStringLiteral("PWR-measure-period"), 30);
  ValueStore::instance().putInt(QStringLiteral("PWR1-mode"), 0);
  ValueStore::instance().putInt(QStringLiteral("PWR1-hold"), 3);
  QStringList messages;
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    messages << text;
    return 1;
  });
  competition::TLeagueItem league;
  // Class 0 fixes DC, hold "Max", THD 0.5, a 20 s period and noise reduction off, and disables the
  // controls that show them.
  league.liAllClassesList.push_back(Class("Power DC", pmACDC,
                                          {{"allow-two-channels", 0}, {"pwr-noise-reduce", 0}, {"measure-period", 20},
                                           {"pwr-mode-1", 1}, {"pwr-hold-1", 1}, {"pwr-thd-1", "0.5"}}));
  league.liAllClassesList.push_back(Class("Loud", pmSPL, {}));
  // Class 2 gives no period, so the page shows "None". Its pwr-mode-1 2 leaves the mode combo
  // enabled at the user's choice, and hold 8 shows "MAX < THD%".
  league.liAllClassesList.push_back(
      Class("Power AC", pmACDC, {{"pwr-noise-reduce", 1}, {"pwr-mode-1", 2}, {"pwr-hold-1", 8}, {"pwr-thd-1", "0.7"}}));

  TfrmACDC page;
  EXPECT_TRUE(page.panClassList->isHidden());
  // Choosing a league shows the class list and selects class 0.
  page.SetLeague(&league, 0);
  EXPECT_FALSE(page.panClassList->isHidden());
  EXPECT_EQ(page.cbbClassList->count(), 3);
  EXPECT_EQ(page.classIdx, 0);
  TfrmACDCchannel* one = page.channelFrame(0);
  EXPECT_EQ(page.cbbMeasurePeriod->currentText(), QStringLiteral("20"));
  EXPECT_FALSE(page.cbbMeasurePeriod->isEnabled());
  EXPECT_FALSE(page.chkNoiseReduction->isChecked());
  EXPECT_FALSE(page.chkNoiseReduction->isEnabled());
  EXPECT_FALSE(page.cbbChannels->isEnabled());
  EXPECT_EQ(one->cbbMode->currentIndex(), 1);  // DC, fixed
  EXPECT_FALSE(one->cbbMode->isEnabled());
  EXPECT_EQ(one->cbbHold->currentText(), QStringLiteral("Max"));
  EXPECT_FALSE(one->cbbHold->isEnabled());
  EXPECT_DOUBLE_EQ(one->channel().thdLimit, 0.5);
  // The class's choices are not remembered as the user's own.
  EXPECT_EQ(soReadInt(QStringLiteral("PWR-measure-period"), -1), 30);
  EXPECT_EQ(soReadInt(QStringLiteral("PWR1-mode"), -1), 0);
  EXPECT_EQ(soReadInt(QStringLiteral("PWR1-hold"), -1), 3);

  // A class of another mode: refused, the power class stays.
  page.cbbClassList->setCurrentIndex(1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QStringLiteral("Wrong class for PWR mode!"));
  EXPECT_EQ(page.cbbClassList->currentIndex(), 0);
  EXPECT_EQ(page.classIdx, 0);

  // AC with the user's choice of mode and "MAX < THD%" fixed.
  page.cbbClassList->setCurrentIndex(2);
  EXPECT_EQ(page.classIdx, 2);
  EXPECT_EQ(one->cbbMode->currentIndex(), 0);
  EXPECT_TRUE(one->cbbMode->isEnabled());
  EXPECT_EQ(one->cbbHold->currentText(), QStringLiteral("MAX < THD%"));
  EXPECT_FALSE(one->cbbTHD->isHidden());
  EXPECT_EQ(one->cbbTHD->currentText(), QStringLiteral("0.7"));
  EXPECT_TRUE(page.chkNoiseReduction->isChecked());
  EXPECT_EQ(page.cbbMeasurePeriod->currentText(), QStringLiteral("None"));
  SetMessageInterceptor(nullptr);
}

// A DC class on the simulated unit (50 V, 50 A): a stop by hand before the
// measure period ends credits the competitor with a premature 2500 W.
TEST(AcdcRecord, AnEventRunIsRecordedAtStop) {
  TempStation station;
  ValueStore::instance().load();
  // Port 0 lets the simulator pick a free UDP port, which is read back from sim.udpPort.
  SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "3,0", "--acdc", "1:0:0:50:4150:1000"});
  ASSERT_TRUE(sim.ok());
  devices::OpenNetworkTamselUnit(TamselLanSettings{true, "127.0.0.1", QString::number(sim.udpPort)});
  // Exactly one unit must be found before it is made current.
  ASSERT_EQ(devices::TamselDevList().size(), 1u);
  devices::SetCurrentTamselUnit(devices::TamselDevList().front()->UnicalNum);
  QStringList messages;
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    messages << text;
    return 1;
  });
  competition::TLeagueItem league;
  // The 240 s period lets the hand stop below arrive well before the period ends, which makes the
  // stop premature.
  league.liAllClassesList.push_back(
      Class("Power DC", pmACDC, {{"measure-period", 240}, {"pwr-mode-1", 1}, {"pwr-noise-reduce", 1}}));
  competition::TMember member;
  member.classIndex = 0;
  int stopped = 0;
  {
    TfrmACDC page;
    page.SetLeague(&league, 0);
    // Stop stores its record into this member, and measureStopped counts how often the page
    // reports a stop.
    page.eventMember = [&member] { return &member; };
    page.measureStopped = [&stopped] { ++stopped; };
    page.Start();
    ASSERT_TRUE(page.Measuring()) << messages.join(QLatin1Char('\n')).toStdString();
    QElapsedTimer t;
    t.start();
    // Waits up to 15 s, processing events, until DC power shows above 0, so the stop comes with a
    // reading on the board.
    while (page.channelFrame(0)->tabloDC()->FPower() <= 0 && t.elapsed() < 15000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    page.btnStartStop->click();
    EXPECT_FALSE(page.Measuring());
  }
  ASSERT_EQ(member.lstMeasures.size(), 1u);
  const competition::TMeasure& ms = *member.lstMeasures[0];
  // 50 V × 50 A = 2500 W, allowed to be off by 0.5 %.
  EXPECT_NEAR(ms.ResultPower, 2500, 2500 * 0.005);
  EXPECT_EQ(ms.Edizm, QStringLiteral("W"));
  // A premature stop gives rfBreaking and a standing level of -1. Number 1 marks the member's
  // first measure.
  EXPECT_EQ(ms.ResultFinal, rfBreaking);
  EXPECT_EQ(ms.StandingLevel, -1);
  EXPECT_EQ(ms.Number, 1);
  const QJsonObject a = ms.ResultAdditData.toObject();
  EXPECT_EQ(a.value("Channels").toInt(), 1);
  EXPECT_EQ(a.value("Mode1").toInt(), 2);
  EXPECT_NEAR(a.value("dc-v1").toDouble(), 50, 0.25);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(messages.contains(QStringLiteral("Premature stop of measurement!"))) << messages.join('|').toStdString();
  // Resets the interceptor and closes the simulated unit, so later tests find no current or open
  // unit.
  SetMessageInterceptor(nullptr);
  devices::SetCurrentTamselUnit(-1);
  devices::CloseAllTamselUnits();
}

}  // namespace
