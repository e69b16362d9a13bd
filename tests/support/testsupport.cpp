/*
 * Helpers shared by the tests. TempStation points the writable station folder at a temporary
 * directory and resets the value store, language service and message interceptor when it starts
 * and when it ends. LogCapture installs a log sink that appends each line to a mutex-guarded list.
 * runProcess starts a program with extra environment entries and a timeout, and PtyPair opens a
 * raw pseudo-terminal whose master side does not block. The full-disk helpers mount a 64 KiB tmpfs
 * over a folder in a private mount namespace and return "skip" strings or code 125 when the host
 * refuses.
 */
#include "testsupport.h"

#include "core/localisation.h"
#include "core/log.h"
#include "core/stationdir.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"

#include <fcntl.h>
#include <poll.h>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testing_support {

// The constructor and destructor both reset the same three singletons, so nothing carries from one
// test into the next. The destructor lifts the override last by passing an empty string.
TempStation::TempStation() {
  StationDir::overrideWritable(dir_.path());
  ValueStore::instance().reset();
  LanguageService::instance().reset();
  SetMessageInterceptor(nullptr);
}

TempStation::~TempStation() {
  ValueStore::instance().reset();
  LanguageService::instance().reset();
  SetMessageInterceptor(nullptr);
  StationDir::overrideWritable(QString());
}

struct LogCapture::State {
  mutable std::mutex m;
  QStringList lines;
};

// The sink lambda holds its own shared_ptr, so State lives as long as the log keeps that lambda.
LogCapture::LogCapture(bool echo) : state_(std::make_shared<State>()) {
  auto st = state_;
  SetLogSink([st](const QString& line) {
    std::lock_guard<std::mutex> lock(st->m);
    st->lines << line;
  });
  SetLogEcho(echo);
}

LogCapture::~LogCapture() {
  SetLogSink(nullptr);
  SetLogEcho(false);
}

// Returns a copy taken under the lock, so callers iterate without holding the mutex.
QStringList LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->lines;
}

bool LogCapture::contains(const QString& fragment) const { return count(fragment) > 0; }

// Counts matching lines, not occurrences: a line with the fragment twice adds one.
int LogCapture::count(const QString& fragment) const {
  int n = 0;
  for (const QString& l : lines())
    if (l.contains(fragment)) ++n;
  return n;
}

// The build's folders are compiled in; the environment may point elsewhere
// (for example to run an installed copy's binaries).
QString binDir() {
  // An empty variable is treated as unset.
  const QString env = qEnvironmentVariable("VARNABY_BIN_DIR");
  return env.isEmpty() ? QStringLiteral(VARNABY_TEST_BIN_DIR) : env;
}
QString binPath(const QString& name) { return binDir() + QLatin1Char('/') + name; }
QString sourceDir() {
  const QString env = qEnvironmentVariable("VARNABY_SOURCE_DIR");
  return env.isEmpty() ? QStringLiteral(VARNABY_TEST_SOURCE_DIR) : env;
}

ProcResult runProcess(const QString& program, const QStringList& args, const QStringList& env, int timeoutMs,
                      const QByteArray& input) {
  ProcResult r;
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  // Entries without '=' or with an empty name (eq <= 0) are skipped.
  for (const QString& kv : env) {
    const int eq = kv.indexOf(QLatin1Char('='));
    if (eq > 0) e.insert(kv.left(eq), kv.mid(eq + 1));
  }
  p.setProcessEnvironment(e);
  p.start(program, args);
  // On a failed start, err carries Qt's error string.
  if (!p.waitForStarted(10000)) {
    r.err = p.errorString().toUtf8();
    return r;
  }
  if (!input.isEmpty()) p.write(input);
  // Standard input is closed even without input, so a program reading it sees end of file.
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    r.timedOut = true;
    p.kill();
    p.waitForFinished(5000);
  }
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  // A crash or kill gives -1 in place of the exit code.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

PtyPair::PtyPair() {
  char name[256] = {0};
  // On failure path_ stays empty. Raw mode passes bytes unchanged, and a non-blocking master keeps
  // write below bounded by poll.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = QString::fromLocal8Bit(name);
  }
}

PtyPair::~PtyPair() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// Bounded: when the station stops reading (a closed port), the terminal's
// queue fills up; the writer gives up after a second instead of hanging.
bool PtyPair::write(const QByteArray& b) {
  const char* p = b.constData();
  qsizetype left = b.size();
  while (left > 0) {
    pollfd pfd{master_, POLLOUT, 0};
    // A poll that times out after 1 s or fails returns false. EINTR and EAGAIN retry the loop.
    if (::poll(&pfd, 1, 1000) <= 0) return false;
    const ssize_t w = ::write(master_, p, size_t(left));
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // Partial writes advance the pointer until every byte is out.
    p += w;
    left -= w;
  }
  return true;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // An unreadable file gives an empty array, the same as an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // True only when every byte was written.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A forked child unshares its mount namespace and makes mounts private, so the 64 KiB tmpfs is
// invisible to the parent. It then runs body and writes the result to the pipe. Any setup step
// that fails reports a "skip:" string instead. The parent reads until end of file; an empty result
// means the child died, and its status is returned.
std::string RunOnFullDisk(const QString& folder, const std::function<std::string()>& body) {
  const QByteArray mnt = QFile::encodeName(folder);
  int fds[2];
  if (::pipe(fds) != 0) return "skip: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "skip: no fork";
  if (pid == 0) {
    ::close(fds[0]);
    auto report = [&](const std::string& s) {
      (void)!::write(fds[1], s.data(), s.size());
      ::_exit(0);
    };
    if (::unshare(CLONE_NEWNS) != 0) report("skip: unshare -m is not permitted here");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report("skip: no private mounts here");
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=64k") != 0) report("skip: tmpfs cannot be mounted here");
    std::string r;
    try {
      r = body();
    } catch (const std::exception& e) {
      r = std::string("exception: ") + e.what();
    }
    report(r);
  }
  ::close(fds[1]);
  std::string r;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (r.empty()) return "child died (status " + std::to_string(status) + ")";
  return r;
}

void FillDisk(const QString& folder) {
  const QByteArray p = QFile::encodeName(folder + QStringLiteral("/zz-filler"));
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  // Writes 4096-byte zero blocks until one fails, then single bytes to use the last partial block.
  // An open failure returns silently.
  static const char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  while (::write(fd, block, 1) > 0) {
  }
  ::close(fd);
}

ProcResult RunCommandOnFullDisk(const QString& folder, const QString& prepare, const QString& script,
                                const QStringList& env) {
  // The shell mounts the tmpfs on $MNT or prints skip:mount and exits 125. It then runs prepare,
  // fills the disk with 1 MiB followed by single characters until a write fails, and runs script.
  const QString wrapper = QStringLiteral(
      "mount -t tmpfs -o size=64k tmpfs \"$MNT\" 2>/dev/null || { echo skip:mount; exit 125; }\n"
      "%1\n"
      "head -c 1048576 /dev/zero > \"$MNT/zz-filler\" 2>/dev/null\n"
      "while printf x >> \"$MNT/zz-filler\" 2>/dev/null; do :; done\n"
      "%2\n")
                              .arg(prepare, script);
  QStringList e = env;
  e << QStringLiteral("MNT=") + folder;
  ProcResult r = runProcess(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), wrapper}, e);
  // When unshare itself refuses, the result is turned into the same 125 skip code.
  if (r.exitCode != 0 && r.err.startsWith("unshare:")) {
    r.exitCode = 125;
    r.out = "skip:unshare";
  }
  return r;
}

}  // namespace testing_support
