// The windowed scoreboard with two monitors (see windowed_two_screens_test.cmake).

#include "core/valuestore.h"
#include "shell/windowedpage.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

// Skips unless exactly two screens exist. With the main window on screen 0, ticking a box fills
// screen 1's whole geometry. After clearing, moving the main window to screen 1 and ticking again,
// the window fills screen 0.
TEST(WindowedTwoScreens, CoversTheMonitorWithoutTheMainWindow) {
  if (QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs two virtual screens (QT_QPA_PLATFORM=offscreen:configfile=two_screens.json)";
  testing_support::TempStation station;
  ValueStore::instance().load();
  const QRect s0 = QGuiApplication::screens()[0]->geometry();
  const QRect s1 = QGuiApplication::screens()[1]->geometry();
  QWidget main;
  main.setGeometry(s0.x() + 40, s0.y() + 40, 500, 300);
  main.show();
  TfmWindowed w(&main);
  FakeWindowedPage page;
  page.click(w, 0, true);
  EXPECT_EQ(w.geometry(), s1);
  page.click(w, 0, false);
  main.setGeometry(s1.x() + 40, s1.y() + 40, 500, 300);
  page.click(w, 0, true);
  EXPECT_EQ(w.geometry(), s0);
}
