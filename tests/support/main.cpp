// GoogleTest main for every test executable: a QApplication on the offscreen
// platform (unless the environment chooses another), so that widget tests and
// Qt event loops work without a display.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("varnaby-test"));
  return RUN_ALL_TESTS();
}
