// The windowed scoreboard with three monitors side by side (see
// windowed_test.cmake): placement, slots, logo, suffix, common settings.

#include "core/valuestore.h"
#include "display/titletablo.h"
#include "shell/windowedpage.h"
#include "support/testsupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using testing_support::LogCapture;
using testing_support::TempStation;

namespace {

QRect ScreenRect(int i) { return QGuiApplication::screens().at(i)->geometry(); }

// The main window of the station, placed on one monitor.
struct MainOn {
  QWidget window;
  explicit MainOn(int monitor) { place(monitor); }
  void place(int monitor) {
    const QRect s = ScreenRect(monitor);
    window.setGeometry(s.x() + 50, s.y() + 50, 600, 400);
    window.show();
  }
};

}  // namespace

class Windowed : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::screens().size() != 3)
      GTEST_SKIP() << "needs three virtual screens (QT_QPA_PLATFORM=offscreen:configfile=three_screens.json)";
    ValueStore::instance().load();
  }
  TempStation station;
};

TEST(MonitorRule, TargetIsAlwaysARealMonitor) {
  const std::vector<MonitorInfo> three = {{QRect(0, 0, 1280, 800), true},
                                          {QRect(1280, 0, 1920, 1080), false},
                                          {QRect(3200, 0, 1024, 768), false}};
  struct Case {
    QRect main;
    int current, target;
  };
  const Case cases[] = {
      {QRect(100, 100, 600, 400), 0, 1},
      {QRect(1400, 100, 600, 400), 1, 0},
      {QRect(3300, 100, 600, 400), 2, 0},
      {QRect(1000, 100, 600, 400), 1, 0},    // straddles 0 and 1, more of it on 1
      {QRect(900, 100, 600, 400), 0, 1},     // more of it on 0
      {QRect(-5000, -5000, 100, 100), 0, 1}, // on no monitor: the primary one
  };
  for (const Case& c : cases) {
    const int cur = MonitorHolding(three, c.main);
    EXPECT_EQ(cur, c.current) << c.main.x();
    EXPECT_EQ(TargetMonitor(cur, 3), c.target) << c.main.x();
  }
  // The primary monitor need not be the first.
  const std::vector<MonitorInfo> two = {{QRect(0, 0, 800, 600), false}, {QRect(800, 0, 800, 600), true}};
  EXPECT_EQ(MonitorHolding(two, QRect(-900, 0, 10, 10)), 1);
  EXPECT_EQ(TargetMonitor(1, 2), 0);
  EXPECT_EQ(TargetMonitor(0, 1), 0);
}

TEST_F(Windowed, CoversTheOtherMonitorEachTimeItIsShown) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  EXPECT_FALSE(w.isVisible());  // created hidden
  FakeWindowedPage page;
  LogCapture log;
  page.click(w, 0, true);
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.geometry(), ScreenRect(1));
  // One line per monitor, in the platform's order (the primary one flagged).
  for (int i = 0; i < 3; ++i) {
    const QRect s = ScreenRect(i);
    const bool primary = QGuiApplication::screens()[i] == QGuiApplication::primaryScreen();
    EXPECT_TRUE(log.contains(QStringLiteral("%1: Num=%1,left=%2,top=%3,width=%4,heigth=%5,primary=%6")
                                 .arg(i).arg(s.x()).arg(s.y()).arg(s.width()).arg(s.height())
                                 .arg(primary ? "true" : "false")))
        << i;
  }
  EXPECT_TRUE(log.contains("Current monitor: 0"));
  EXPECT_TRUE(log.contains("Target monitor: 1"));
  const QRect t = ScreenRect(1);
  EXPECT_TRUE(log.contains(QStringLiteral("FormScorePanelWindowed => left=%1,top=%2,width=%3,heigth=%4")
                               .arg(t.x()).arg(t.y()).arg(t.width()).arg(t.height())));

  // Cleared: hidden. Main window moved to monitor 1, then 2: monitor 0 each time.
  for (int monitor : {1, 2}) {
    page.click(w, 0, false);
    EXPECT_FALSE(w.isVisible());
    main.place(monitor);
    page.click(w, 0, true);
    EXPECT_EQ(w.geometry(), ScreenRect(0)) << "main window on monitor " << monitor;
  }
  // Already visible: a second box does not move it again.
  w.move(ScreenRect(2).topLeft());
  const QRect now = w.geometry();
  page.click(w, 1, true);
  EXPECT_EQ(w.geometry(), now);
}

TEST_F(Windowed, SlotsSideBySideOrMirrored) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  FakeWindowedPage page;
  page.click(w, 0, true);
  page.click(w, 1, true);
  const int cw = w.pnlChannels()->width();
  ASSERT_EQ(cw, ScreenRect(1).width());
  EXPECT_EQ(w.slot(0)->geometry(), QRect(0, 0, cw / 2, w.pnlChannels()->height()));
  EXPECT_EQ(w.slot(1)->geometry().x(), cw / 2);
  EXPECT_EQ(page.copies[0]->parentWidget(), w.slot(0));
  EXPECT_TRUE(page.isTabloWindowed[0] && page.isTabloWindowed[1]);

  w.setMirror(true);
  EXPECT_EQ(w.slot(0)->geometry().x(), cw - cw / 2);  // channel 0 at the far right
  EXPECT_EQ(w.slot(1)->geometry().x(), cw - 2 * (cw / 2));
  // The scoreboard fills its slot less the border.
  EXPECT_EQ(page.copies[0]->geometry(), w.slot(0)->rect().adjusted(1, 1, -1, -1));

  // A hidden channel's box does not take a slot.
  page.click(w, 2, true);
  EXPECT_FALSE(w.slot(2)->isVisibleTo(&w));
  EXPECT_FALSE(page.isTabloWindowed[2]);

  // Out again: the copy leaves the window, the other slot widens.
  page.click(w, 1, false);
  EXPECT_EQ(page.copies[1]->parentWidget(), nullptr);
  EXPECT_FALSE(page.isTabloWindowed[1]);
  EXPECT_EQ(w.slot(0)->geometry(), QRect(0, 0, cw, w.pnlChannels()->height()));
}

TEST_F(Windowed, EmptyWindowShowsTheLogoWhileTheEventWindowKeepsItOn) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  FakeWindowedPage page;
  w.setEventWindowState(true, true);
  page.click(w, 0, true);
  EXPECT_FALSE(w.showsLogo());
  page.click(w, 0, false);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.showsLogo());
  const QImage shot = w.pnlChannels()->grab().toImage();
  // The logo's lime lettering shows somewhere in the middle.
  bool lime = false;
  for (int y = shot.height() / 3; y < shot.height() * 2 / 3 && !lime; y += 2)
    for (int x = shot.width() / 4; x < shot.width() * 3 / 4 && !lime; x += 2)
      lime = QColor(shot.pixel(x, y)).green() > 200 && QColor(shot.pixel(x, y)).red() < 60;
  EXPECT_TRUE(lime);

  // Without "Turn ON Window" the last cleared box hides it.
  w.setEventWindowState(true, false);
  page.click(w, 0, true);
  page.click(w, 0, false);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Windowed, CopyShowsTheChannelsReadOutsWithThePagesSuffix) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  FakeWindowedPage page;
  page.mode = page.active = pmWind;
  page.copies[0]->setMode(pmWind);  // the page gives its scoreboards the active mode
  page.own[0]->setMemberName("Olga");
  page.own[0]->setMasterPeakFreq(12.5);
  page.own[0]->set_masterPeakLevel(12.04);
  page.own[0]->set_slavePeakLevel(3.5);
  page.own[0]->set_timer(65);
  page.click(w, 0, true);
  TTablo& copy = *page.copies[0];
  EXPECT_EQ(copy.mainField()->text(), QStringLiteral("12.0 m/s"));
  EXPECT_EQ(copy.slaveField()->text(), QStringLiteral("3.5 m/s"));
  EXPECT_EQ(copy.memberNameField()->text(), QStringLiteral("   Olga   "));
  EXPECT_EQ(copy.freqField()->text(), QStringLiteral("12.5 Hz"));
  EXPECT_EQ(copy.timeField()->text(), QStringLiteral("01:05"));
  EXPECT_EQ(soReadInt("WIND0-tablo-windowed", -1), 1);

  FakeWindowedPage spl;
  spl.click(w, 1, true);
  EXPECT_EQ(spl.copies[1]->_masterPeakLevelSuffix(), QStringLiteral(" dB"));
  spl.click(w, 1, false);
  EXPECT_EQ(soReadInt("SPL1-tablo-windowed", -1), 0);
}

TEST_F(Windowed, LeaguePageWritesNoKey) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  FakeWindowedPage league;
  league.mode = pmCustom;
  league.click(w, 0, true);
  for (const QString& key : ValueStore::instance().object().keys())
    EXPECT_FALSE(key.endsWith(QStringLiteral("-tablo-windowed"))) << key.toStdString();
}

TEST_F(Windowed, CommonSettingsFollowChannelZero) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  FakeWindowedPage page;
  page.visible = {true, true, true, false};
  page.common = true;
  page.click(w, 1, true);  // another channel decides only for itself
  EXPECT_TRUE(page.isTabloWindowed[1]);
  EXPECT_FALSE(page.isTabloWindowed[2]);
  page.click(w, 0, true);
  EXPECT_TRUE(page.checked[1] && page.checked[2]);
  EXPECT_FALSE(page.checked[3]);  // hidden channel untouched
  EXPECT_TRUE(page.isTabloWindowed[0] && page.isTabloWindowed[1] && page.isTabloWindowed[2]);
  page.click(w, 0, false);
  EXPECT_FALSE(page.isTabloWindowed[1] || page.isTabloWindowed[2]);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Windowed, TurnOnWindowAndTitleStrip) {
  MainOn main(0);
  TfmWindowed w(&main.window);
  FakeWindowedPage page;
  w.setEventWindowState(true, false);
  w.TurnOnWindow(page, true);
  EXPECT_TRUE(page.checked[0] && page.checked[1]);
  EXPECT_TRUE(w.isVisible());

  TTitleTablo title;
  title.setCaption("Finals");
  w.setTitleTablo(&title);
  EXPECT_EQ(w.pnlTitle()->height(), TfmWindowed::kTitleHeight);
  EXPECT_EQ(w.pnlChannels()->y(), TfmWindowed::kTitleHeight);
  w.releaseTitleTablo();
  EXPECT_EQ(w.pnlTitle()->height(), 0);
  EXPECT_EQ(title.parentWidget(), nullptr);

  // The power page has no windowed scoreboards.
  FakeWindowedPage power;
  power.mode = power.active = pmACDC;
  w.TurnOnWindow(power, true);
  EXPECT_FALSE(power.checked[0]);

  w.TurnOnWindow(page, false);
  EXPECT_FALSE(w.isVisible());

  // The user cannot close it.
  page.click(w, 0, true);
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  w.releasePage(page);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(page.copies[0]->parentWidget(), nullptr);
}
