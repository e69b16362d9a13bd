#include "core/stationdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace {
std::mutex g_mutex;
QString g_writable;
QString g_resources;

QString withSlash(QString p) {
  if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
  return p;
}

#ifndef VARNABY_DATADIR_FROM_BINDIR
#define VARNABY_DATADIR_FROM_BINDIR "../share"
#endif
#ifndef VARNABY_INSTALL_DATADIR
#define VARNABY_INSTALL_DATADIR "/usr/local/share"
#endif

QString exeDir() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}
}  // namespace

namespace StationDir {

QString writable() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_writable.isEmpty()) {
    QString dir = qEnvironmentVariable("VARNABY_HOME");
    if (dir.isEmpty()) {
      dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
      dir = QDir(dir).filePath(QStringLiteral("varnaby"));
    }
    QDir().mkpath(dir);
    g_writable = withSlash(QDir(dir).absolutePath());
  }
  return g_writable;
}

QString file(const QString& relative) { return writable() + relative; }

QString resources() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_resources.isEmpty()) {
    QString dir = qEnvironmentVariable("VARNABY_RESOURCES");
    if (dir.isEmpty()) dir = locateResources(exeDir());
    g_resources = withSlash(QDir(dir).canonicalPath().isEmpty() ? QDir(dir).absolutePath() : QDir(dir).canonicalPath());
  }
  return g_resources;
}

QString resource(const QString& relative) { return resources() + relative; }

QString locateResources(const QString& exeDir) {
  // Relative to the program first, so that a tree installed under any prefix,
  // or moved after installing, finds its own resources rather than those of
  // another copy. The build tree uses the same layout (bin/, share/varnaby/).
  const QDir base(exeDir);
  const QStringList relative = {QStringLiteral(VARNABY_DATADIR_FROM_BINDIR "/varnaby"),
                                QStringLiteral("../share/varnaby")};
  for (const QString& r : relative) {
    const QString candidate = QDir::cleanPath(base.absoluteFilePath(r));
    if (QDir(candidate).exists()) return candidate;
  }
  // A program copied out of its tree still finds the installation it came from.
  const QString installed = QStringLiteral(VARNABY_INSTALL_DATADIR "/varnaby");
  if (QDir(installed).exists()) return installed;
  return QDir::cleanPath(base.absolutePath());
}

void overrideWritable(const QString& dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (dir.isEmpty()) {
    g_writable.clear();
    return;
  }
  QDir().mkpath(dir);
  g_writable = withSlash(QDir(dir).absolutePath());
}

void overrideResources(const QString& dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_resources = dir.isEmpty() ? QString() : withSlash(QDir(dir).absolutePath());
}

}  // namespace StationDir
