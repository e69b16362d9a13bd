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
    if (dir.isEmpty()) {
      const QString base = exeDir();
      const QString installed = QDir(base).absoluteFilePath(QStringLiteral("../share/varnaby"));
      dir = QDir(installed).exists() ? installed : base;
    }
    g_resources = withSlash(QDir(dir).canonicalPath().isEmpty() ? QDir(dir).absolutePath() : QDir(dir).canonicalPath());
  }
  return g_resources;
}

QString resource(const QString& relative) { return resources() + relative; }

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
