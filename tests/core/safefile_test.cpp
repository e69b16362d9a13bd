/*
 * Checks core::WriteFileAtomically. A second write replaces the content and leaves no temporary
 * file, the old file's permissions carry over, and a missing folder fails with the system's error
 * text. On a full file system the old file stays intact. The full-disk case forks a child that
 * mounts a 64 KiB tmpfs over the temporary folder inside a private mount namespace. The child
 * sends a one-line verdict back to the parent through a pipe.
 */
#include "core/safefile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns "<missing>" when the file cannot be opened, so a vanished file compares unequal to any
// content written here.
QByteArray ReadAll(const QString& p) {
  QFile f(p);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SafeFile, ReplacesAndLeavesNoTemporary) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("a.db"));
  QString err;
  ASSERT_TRUE(core::WriteFileAtomically(p, "first", &err)) << err.toStdString();
  ASSERT_TRUE(core::WriteFileAtomically(p, "second", &err)) << err.toStdString();
  EXPECT_EQ(ReadAll(p), QByteArray("second"));
  // Hidden files are listed too, so a dot-named temporary would show up.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.db")});
}

TEST(SafeFile, KeepsThePermissionsOfTheOldFile) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("settings.ini"));
  ASSERT_TRUE(core::WriteFileAtomically(p, "x"));
  // Owner-only permissions are set by hand, and the next write must carry them over.
  QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(core::WriteFileAtomically(p, "y"));
  EXPECT_EQ(QFile::permissions(p) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{});
}

TEST(SafeFile, MissingFolderIsReportedWithTheSystemReason) {
  QTemporaryDir dir;
  QString err;
  EXPECT_FALSE(core::WriteFileAtomically(dir.filePath(QStringLiteral("no/such/x.db")), "x", &err));
  EXPECT_EQ(err, QStringLiteral("No such file or directory"));
}

// On a full file system the old file must survive byte for byte and the
// reason must be the system's. Runs in a child with a private mount
// namespace and a 64 KiB tmpfs, so nothing outside the test is touched.
TEST(SafeFile, FullDiskKeepsTheOldFile) {
  QTemporaryDir dir;
  // The mount point is the temporary folder itself, encoded as a file-system path for the system
  // calls.
  const QByteArray mnt = QFile::encodeName(dir.path());
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipefd[0]);
    // Writes the verdict and ends the child with _exit, which skips atexit handlers and
    // destructors in the forked copy of the process.
    auto report = [&](const char* s) {
      (void)::write(pipefd[1], s, strlen(s));
      ::_exit(0);
    };
    // Without the right to make a mount namespace, the verdict is a skip, not a failure.
    if (::unshare(CLONE_NEWNS) != 0) report("skip:unshare");
    // Marking every mount private keeps the tmpfs from appearing in the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report("skip:private");
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=64k") != 0) report("skip:mount");
    const QString p = dir.filePath(QStringLiteral("eventmode.db"));
    // 4852 bytes fit in 64 KiB; the 200 KiB replacement cannot.
    const QByteArray old(4852, 'o');
    if (!core::WriteFileAtomically(p, old)) report("fail:first write");
    QString err;
    if (core::WriteFileAtomically(p, QByteArray(200 * 1024, 'n'), &err)) report("fail:reported success");
    if (err != QStringLiteral("No space left on device"))
      report(("fail:reason " + err.toStdString()).c_str());
    if (ReadAll(p) != old) report("fail:old file changed");
    // Exactly one file must remain, so the temporary was removed after the failed write.
    if (QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() != 1) report("fail:temporary left");
    report("ok");
  }
  ::close(pipefd[1]);
  char buf[256] = {};
  // One read takes the verdict, at most 255 bytes, and n bounds the string built from it.
  const ssize_t n = ::read(pipefd[0], buf, sizeof buf - 1);
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string r(buf, n > 0 ? size_t(n) : 0);
  // A "skip:" prefix becomes a gtest skip; any other verdict must be exactly "ok".
  if (r.rfind("skip:", 0) == 0) GTEST_SKIP() << "no private mount namespace here (" << r << ")";
  EXPECT_EQ(r, "ok");
}

}  // namespace
