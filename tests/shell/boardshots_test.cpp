// Pictures of the scoreboard in each of its states, drawn as the screen would
// show them. Each is checked for the colours that make the state readable
// from the lane; with VARNABY_SHOT_DIR set they are also written there as PNG
// files for a person to look at.

#include "display/pictures.h"
#include "display/powerframes.h"
#include "display/tablo.h"
#include "shell/windowedpage.h"
#include "support/testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace boardtext;

namespace {

// Grabs the widget as drawn. If the shot-directory variable is set, it also creates that directory
// and saves name.png there. The image is returned either way.
QImage Shot(QWidget& w, const char* name) {
  const QImage img = w.grab().toImage();
  const QByteArray dir = qgetenv("VARNABY_SHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(dir));
    img.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
  }
  return img;
}

// Share of the pixels inside `r` that have colour c.
double Share(const QImage& img, QRect r, Color c) {
  // Alpha is forced to opaque on both sides, so only RGB is compared.
  const QRgb want = 0xFF000000u | RgbOf(c);
  long n = 0, hit = 0;
  r = r.intersected(img.rect());
  // Samples every second pixel in x and y, so a 10 × 10 region tests 25 pixels. An empty region
  // returns 0 instead of dividing by zero.
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2, ++n)
      if ((img.pixel(x, y) | 0xFF000000u) == want) ++hit;
  return n ? double(hit) / n : 0;
}

// A 960 × 600 host filled by one scoreboard, loaded with sample member data and levels. It is
// shown, so grab draws the laid-out geometry. The scoreboard is a Qt child of host, which deletes
// it.
struct Lane {
  QWidget host;
  TTablo* t;
  Lane() {
    host.resize(960, 600);
    t = new TTablo(&host);
    t->setGeometry(host.rect());
    t->setWatermark(&StationWatermarkPicture());
    t->setShowMember(true);
    t->setMemberName("Ivan Petrov");
    t->setMemberClass("Extreme 1");
    t->set_masterPeakLevel(148.26);
    t->setMasterPeakFreq(43.7);
    t->set_slavePeakLevel(131.5);
    t->set_timer(125);
    t->setAreaName("Kickpanel");
    t->setShowMagnum(true);
    host.show();
  }
};

}  // namespace

TEST(BoardShots, ChannelScoreboardStates) {
  {
    Lane lane;
    const QImage img = Shot(lane.host, "tablo-normal");
    const QRect main = lane.t->mainField()->geometry();
    // The thresholds are low because the text covers only a small part of each field.
    EXPECT_GT(Share(img, main, clLime), 0.02);  // a big lime value
    EXPECT_GT(Share(img, lane.t->memberNameField()->geometry(), clYellow), 0.01);
    EXPECT_GT(Share(img, lane.t->bottomTPanel()->geometry(), clYellow), 0.005);
  }
  {
    Lane lane;  // stopped out of class
    lane.t->setMasterPeakLevelBkColor(clRed);
    lane.t->setSlavePeakLevelBkColor(clRed);
    lane.t->ShowStringTime("STOP!", clRed);
    const QImage img = Shot(lane.host, "tablo-out-of-class");
    // Out of class, the red background must cover most of the main field, above 60 %.
    EXPECT_GT(Share(img, lane.t->mainField()->geometry(), clRed), 0.6);
  }
  {
    Lane lane;
    lane.t->SetTop3(std::vector<TTop3Item>{{120.4, "Anna Kim"}, {131.2, "Boris Lee"}, {125, "Carl Berg"}});
    const QImage img = Shot(lane.host, "tablo-top3");
    EXPECT_GT(Share(img, lane.t->frameTop3()->geometry(), clYellow), 0.01);
    EXPECT_GT(Share(img, lane.t->frameTop3()->geometry(), clLime), 0.01);
  }
  {
    Lane lane;
    lane.t->setPowerPanelVisible(true);
    lane.t->setVoltValue(14.2);
    lane.t->setAmperValue(96.3);
    lane.t->setWattValue(WattText(1367.5, false));
    lane.t->setMultV(10);
    lane.t->setMultA(1);
    const QImage img = Shot(lane.host, "tablo-power");
    const QRect strip = lane.t->pwrPanel()->geometry();
    EXPECT_GT(Share(img, strip, clAqua), 0.005);
    EXPECT_GT(Share(img, strip, clPaleRed), 0.005);
    // The multiplier label's geometry is relative to the power panel, so it is moved by the
    // strip's top-left into host coordinates.
    EXPECT_GT(Share(img, lane.t->multVLabel()->geometry().translated(strip.topLeft()), clRed), 0.01);
  }
}

TEST(BoardShots, PowerFrames) {
  QWidget host;
  host.resize(960, 540);
  auto* ac = new TframeTabloAC(&host);
  ac->setGeometry(host.rect());
  ac->SetActivePower(1480);
  ac->SetPower(1530);
  ac->SetPowerK(0.97);
  ac->SetVolts(27.6);
  ac->SetAmperes(55.4);
  ac->SetImpedans(0.5);
  ac->SetFreq(50);
  ac->SetTHD(100.5);
  ac->SetTime(42);
  ac->SetMultV(2);
  host.show();
  QImage img = Shot(host, "power-ac-full");
  EXPECT_GT(Share(img, ac->activePowerField()->geometry(), clLime), 0.02);
  EXPECT_GT(Share(img, ac->powerField()->geometry(), clWhite), 0.02);
  // The AC frame is deleted, so the DC frame alone fills the host in the next shot.
  delete ac;

  auto* dc = new TfrmTabloDC(&host);
  dc->setGeometry(host.rect());
  dc->SetDisplayMode(dmExVolts);
  dc->SetPower(2210);
  dc->SetMinVolts(12.1);
  dc->SetMaxVolts(14.4);
  dc->SetKpd(76.5);
  dc->SetVolts(13.2);
  dc->SetAmperes(167.4);
  // A negative time drawn in red must still leave red pixels in the time field.
  dc->SetTime(-99);
  dc->SetTimeColor(clRed);
  // The host is already visible, so a child added later stays hidden until it is shown itself.
  dc->show();
  img = Shot(host, "power-dc-exvolts");
  EXPECT_GT(Share(img, dc->effecField()->geometry(), clYellow), 0.01);
  EXPECT_GT(Share(img, dc->timeField()->geometry(), clRed), 0.01);
}

TEST(BoardShots, WindowedTwoChannelsMirrored) {
  testing_support::TempStation station;
  QWidget main;
  main.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(10, 10, -400, -300));
  TfmWindowed w(&main);
  FakeWindowedPage page;
  page.own[0]->setMemberName("Channel zero");
  page.own[0]->set_masterPeakLevel(150.12);
  page.own[1]->setMemberName("Channel one");
  page.own[1]->set_masterPeakLevel(139.8);
  // With mirroring on, channel 0's copy goes to the right half of the window: at width 1200, its
  // left edge sits at 600 + 1.
  w.setMirror(true);
  page.click(w, 0, true);
  page.click(w, 1, true);
  w.resize(1200, 500);
  const QImage img = Shot(w, "windowed-mirrored");
  // Channel 0 on the right half.
  EXPECT_EQ(page.copies[0]->mapTo(&w, QPoint(0, 0)).x(), 600 + 1);
  EXPECT_GT(Share(img, QRect(600, 0, 600, 500), clLime), 0.01);
  EXPECT_GT(Share(img, QRect(0, 0, 600, 500), clLime), 0.01);
  // Both cleared while the event window keeps the window on: the logo.
  w.setEventWindowState(true, true);
  page.click(w, 0, false);
  page.click(w, 1, false);
  ASSERT_TRUE(w.isVisible());
  const QImage logo = Shot(w, "windowed-logo");
  EXPECT_GT(Share(logo, QRect(300, 150, 600, 200), clLime), 0.01);
}
