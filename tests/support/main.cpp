// GoogleTest main for every test executable: a QApplication on the offscreen
// platform (unless the environment chooses another), so that widget tests and
// Qt event loops work without a display; and a station directory of its own
// (unless the environment names one), so that nothing a test or a program it
// starts writes there (FFT wisdom, settings) lands in the user's station
// folder.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir station(QDir::tempPath() + QStringLiteral("/varnaby-test-home-XXXXXX"));
  if (!std::getenv("VARNABY_HOME") && station.isValid())
    setenv("VARNABY_HOME", QFile::encodeName(station.path()).constData(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("varnaby-test"));
  return RUN_ALL_TESTS();
}
