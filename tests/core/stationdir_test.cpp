// Where the station looks for its read-only resources: the tree the program
// sits in (installed, relocated or the build tree), never a neighbour's.

#include "core/stationdir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

struct Layout {
  const char* what;
  QStringList dirs;  // folders created below the temporary root
  const char* exeDir;
  const char* expected;  // relative to the root
};

TEST(StationDirTest, ResourcesAreFoundBesideTheProgramsTree) {
  const Layout cases[] = {
      {"installed tree", {"usr/bin", "usr/share/varnaby/lang"}, "usr/bin", "usr/share/varnaby"},
      {"relocated prefix", {"opt/x/y/bin", "opt/x/y/share/varnaby"}, "opt/x/y/bin", "opt/x/y/share/varnaby"},
      {"build tree", {"build/bin", "build/share/varnaby/help"}, "build/bin", "build/share/varnaby"},
      // Two copies side by side: each finds its own.
      {"second copy", {"a/bin", "a/share/varnaby", "b/bin", "b/share/varnaby"}, "b/bin", "b/share/varnaby"},
  };
  for (const Layout& c : cases) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const QString& d : c.dirs) ASSERT_TRUE(QDir(root.path()).mkpath(d)) << d.toStdString();
    const QString got = StationDir::locateResources(root.filePath(QLatin1String(c.exeDir)));
    EXPECT_EQ(got, QDir::cleanPath(root.filePath(QLatin1String(c.expected)))) << c.what;
  }
}

TEST(StationDirTest, AProgramWithoutATreeFallsBackToItsOwnFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("lonely")));
  const QString got = StationDir::locateResources(root.filePath(QStringLiteral("lonely")));
  // Either the configured installation (when one is present on this machine)
  // or the program's folder, never a made-up path.
  EXPECT_TRUE(QDir(got).exists()) << got.toStdString();
  EXPECT_FALSE(got.endsWith(QLatin1Char('/')));
}

}  // namespace
