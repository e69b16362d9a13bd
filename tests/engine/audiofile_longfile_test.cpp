// A two-hour recording is read in blocks as the engine goes: `analyze` over
// it needs no more memory than over a few seconds (peak resident size of the
// child process, as the kernel counts it).

#include "support/testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <vector>

extern char** environ;

using testing_support::binPath;

namespace {

// A 50 Hz tone at 48 kHz, one second at a time (whole periods, so the
// seconds join without a step).
bool writeTone(const QString& path, int seconds) {
  SF_INFO si{};
  si.samplerate = 48000;
  si.channels = 1;
  si.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &si);
  if (!f) return false;
  std::vector<short> second(48000);
  for (int i = 0; i < 48000; ++i) second[size_t(i)] = short(std::lround(9000 * std::sin(2 * M_PI * 50 * i / 48000.0)));
  bool ok = true;
  for (int s = 0; s < seconds && ok; ++s) ok = sf_writef_short(f, second.data(), 48000) == 48000;
  return sf_close(f) == 0 && ok;
}

struct ChildRun {
  int exitCode = -1;
  long peakKb = 0;  // peak resident set of the child
  QByteArray firstLine, lastLine;
  long long lines = 0;
};

// Runs varnaby-cli with standard output into a file (the JSON lines of two
// hours are many) and takes the child's resource use from wait4.
ChildRun analyze(const QString& wav, const QString& outPath) {
  ChildRun r;
  const QByteArray program = QFile::encodeName(binPath(QStringLiteral("varnaby-cli")));
  const QByteArray file = QFile::encodeName(wav);
  const QByteArray out = QFile::encodeName(outPath);
  std::vector<const char*> argv = {program.constData(), "analyze", file.constData(), "--mode", "pmSPL", "--block", "4096",
                                   nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, program.constData(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return r;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKb = ru.ru_maxrss;
  QFile f(outPath);
  if (f.open(QIODevice::ReadOnly)) {
    while (!f.atEnd()) {
      const QByteArray line = f.readLine();
      if (line.trimmed().isEmpty()) continue;
      if (r.lines++ == 0) r.firstLine = line;
      r.lastLine = line;
    }
  }
  return r;
}

double level(const QByteArray& line) { return QJsonDocument::fromJson(line).object().value("liveMaxP").toDouble(); }

TEST(AudioFileLong, TwoHoursAt48kHzTakeNoMoreMemoryThanTenSeconds) {
  QTemporaryDir dir;
  const QString shortWav = dir.filePath(QStringLiteral("short.wav"));
  const QString longWav = dir.filePath(QStringLiteral("long.wav"));
  ASSERT_TRUE(writeTone(shortWav, 10));
  ASSERT_TRUE(writeTone(longWav, 2 * 3600));  // 691 MB
  ASSERT_EQ(QFile(longWav).size(), 44 + 2LL * 3600 * 48000 * 2);

  const ChildRun small = analyze(shortWav, dir.filePath(QStringLiteral("short.out")));
  ASSERT_EQ(small.exitCode, 0);
  const ChildRun big = analyze(longWav, dir.filePath(QStringLiteral("long.out")));
  QFile::remove(longWav);
  ASSERT_EQ(big.exitCode, 0);
  // Every block of the two hours was analysed, the last as the first.
  EXPECT_EQ(big.lines, 2LL * 3600 * 48000 / 4096);
  EXPECT_EQ(level(big.lastLine), level(big.firstLine));
  EXPECT_EQ(level(big.firstLine), level(small.firstLine));
  std::printf("peak resident size: two hours %ld kB, ten seconds %ld kB\n", big.peakKb, small.peakKb);
  EXPECT_LT(big.peakKb, 100 * 1024) << "peak " << big.peakKb << " kB";
  EXPECT_LT(big.peakKb, small.peakKb + 16 * 1024) << "two hours " << big.peakKb << " kB, ten seconds " << small.peakKb << " kB";
}

}  // namespace
