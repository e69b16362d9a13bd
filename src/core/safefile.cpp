/*
 * Replaces a file's contents by writing a temporary file in the same folder and renaming it over
 * the target, so a reader sees either the old bytes or the new ones. On POSIX it creates a unique
 * temporary with O_EXCL, writes it through WriteAll, fsyncs it, copies the old permissions, closes
 * it, renames it and then fsyncs the folder so the rename itself is durable. On Windows it uses a
 * fixed temporary name, writes through QFile, flushes with FlushFileBuffers and replaces the
 * target with MoveFileExW. On either platform a failure removes the temporary and reports a reason
 * through the optional error pointer.
 */
#include "core/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace core {

namespace {

// Turns an errno value into the system's message text, decoded from the local 8-bit encoding.
QString SystemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

#ifndef Q_OS_WIN
// Writes all of n bytes, resuming after interrupted or short writes.
bool WriteAll(int fd, const char* p, qint64 n, int* err) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, size_t(n));
    if (w < 0) {
      // A write interrupted by a signal is retried with the same pointer and count.
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    // A write that makes no progress is reported as ENOSPC, so the loop cannot spin forever.
    if (w == 0) {
      *err = ENOSPC;
      return false;
    }
    p += w;
    n -= w;
  }
  return true;
}
#endif

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  // Sets *error only when a pointer was given and always returns false, so each check can end with
  // one return.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QFileInfo target(path);
  const QString dir = target.absolutePath();
  // A path ending in '/' has an empty file name and is refused here.
  if (target.fileName().isEmpty()) return fail(QStringLiteral("No file name"));
  if (target.isDir()) return fail(QStringLiteral("Is a directory"));
#ifndef Q_OS_WIN
  // ".name.ext.tmp-XXXXXXXX": never ends in the target's own extension. Made
  // with mode 0666 so that a new file gets the user's usual permissions.
  QByteArray tmpl;
  int fd = -1;
  // Tries up to 100 random names; O_EXCL makes open fail rather than reuse an existing file, and
  // any error other than EEXIST stops at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpl = QFile::encodeName(dir + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-") +
                             QString::number(QRandomGenerator::global()->generate(), 16));
    fd = ::open(tmpl.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(SystemReason(errno));
  }
  // All 100 attempts hit existing names.
  if (fd < 0) return fail(SystemReason(EEXIST));
  const QString tmpPath = QFile::decodeName(tmpl);
  int err = 0;
  bool ok = WriteAll(fd, bytes.constData(), bytes.size(), &err);
  // The data must be on disk before the rename, or a crash could leave the new name pointing at
  // incomplete contents.
  if (ok && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  // Keep the old file's permissions (a file holding a password stays private).
  if (ok && target.exists()) QFile::setPermissions(tmpPath, QFile::permissions(path));
  // A close error counts only when nothing failed before it, so the first reason is the one
  // reported.
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  // The rename replaces the target in one step, which works only because the temporary is on the
  // same file system, in the same folder.
  if (ok && ::rename(tmpl.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(tmpl.constData());
    return fail(SystemReason(err));
  }
  // The file has already been replaced by this point, so a failure to open or fsync the folder is
  // not reported.
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
#else
  const QString tmpPath = dir + QLatin1Char('/') + QLatin1Char('.') + target.fileName() + QStringLiteral(".tmp");
  QFile f(tmpPath);
  // Truncate drops anything left in a temporary from an earlier run.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return fail(f.errorString());
  if (f.write(bytes) != bytes.size() || !f.flush()) {
    const QString why = f.errorString();
    f.close();
    f.remove();
    return fail(why);
  }
  ::FlushFileBuffers(HANDLE(_get_osfhandle(f.handle())));
  f.close();
  // REPLACE_EXISTING lets the move overwrite the target, and WRITE_THROUGH makes the call return
  // only after the move reaches the disk.
  if (!::MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(tmpPath).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target.absoluteFilePath()).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    QFile::remove(tmpPath);
    // On this path the reported text names the target and not a system reason.
    return fail(QStringLiteral("Cannot replace %1").arg(path));
  }
  return true;
#endif
}

}  // namespace core
