#pragma once
// Helpers shared by the tests.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

namespace testing_support {

// A temporary station directory for one test: the station's writable files
// go there; the value store, the language service and the message
// interceptor start fresh and are reset again at the end.
class TempStation {
 public:
  TempStation();
  ~TempStation();
  QString path() const { return dir_.path(); }
  QString file(const QString& rel) const { return dir_.filePath(rel); }

 private:
  QTemporaryDir dir_;
};

// Collects the log lines written while it lives.
class LogCapture {
 public:
  explicit LogCapture(bool echo = false);
  ~LogCapture();
  QStringList lines() const;
  bool contains(const QString& fragment) const;
  int count(const QString& fragment) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The build's binary folder (varnaby, varnaby-cli, tools).
QString binDir();
QString binPath(const QString& name);
QString sourceDir();

struct ProcResult {
  int exitCode = -1;
  bool timedOut = false;
  QByteArray out;
  QByteArray err;
};
// Runs a program to its end (killed after timeoutMs), with extra environment
// entries "NAME=value".
ProcResult runProcess(const QString& program, const QStringList& args, const QStringList& env = {},
                      int timeoutMs = 30000, const QByteArray& input = {});

// A pseudo-terminal pair in raw mode: the station opens path(), the test
// writes the far end as a meter or unit would.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  QString path() const { return path_; }
  bool ok() const { return master_ >= 0; }
  // True when every byte was written.
  bool write(const QByteArray& bytes);

 private:
  int master_ = -1;
  int slave_ = -1;
  QString path_;
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Full-disk checks for the savers. RunOnFullDisk runs body in a forked child
// in which folder is a fresh 64 KiB tmpfs seen by that child alone (a private
// mount namespace, so nothing outside the test is touched). body prepares the
// old file, calls FillDisk, tries the save and returns "ok" or what went
// wrong. The result is body's text, or "skip: ..." when this machine allows
// no private mount (the caller then skips with that message).
std::string RunOnFullDisk(const QString& folder, const std::function<std::string()>& body);
// Writes a filler file into folder until the file system has no byte left.
void FillDisk(const QString& folder);
// The same for a command: runs "sh -c script" under `unshare -m` after
// mounting a 64 KiB tmpfs on folder and filling it after prepare has run.
// The script sees $MNT; returns the program's result (exit code 125 and
// "skip:" on standard output when unshare or mount is not permitted).
// In a test: EXPECT_FULL_DISK_OK(RunOnFullDisk(...)) skips with the reason or expects "ok".
#define EXPECT_FULL_DISK_OK(run)                              \
  do {                                                        \
    const std::string fullDiskResult_ = (run);                \
    if (fullDiskResult_.rfind("skip:", 0) == 0)               \
      GTEST_SKIP() << "full-disk check: " << fullDiskResult_; \
    EXPECT_EQ(fullDiskResult_, "ok");                         \
  } while (0)
ProcResult RunCommandOnFullDisk(const QString& folder, const QString& prepare, const QString& script,
                                const QStringList& env = {});

}  // namespace testing_support
