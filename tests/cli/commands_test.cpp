// varnaby-cli as a user meets it: every command answers --help and
// --version, options read the same in both spellings, and a wrong command
// line gets the same texts and exit code whatever the command.

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>

namespace {
using namespace testing_support;

// Runs the built CLI binary as a child process, with VARNABY_HOME pointing at a temporary station,
// and checks what a user sees on stdout, stderr and in the exit code. The command list is scraped
// from the top-level --help, so the loops also cover commands added later. Every listed command
// must answer --help, help NAME and --version in the same way. The spaced and = spellings of
// options must give the same analysis of a generated tone. Wrong command lines must exit with 2,
// print nothing on stdout and end stderr with a fixed text.
ProcResult cli(const QStringList& args, const QString& home) {
  return runProcess(binPath(QStringLiteral("varnaby-cli")), args, {QStringLiteral("VARNABY_HOME=") + home});
}

// The command names as the program lists them, so a new command is checked too.
QStringList commands(const QString& home) {
  const ProcResult r = cli({QStringLiteral("--help")}, home);
  EXPECT_EQ(r.exitCode, 0);
  QStringList names;
  // A command line in the help is two spaces, a lowercase name of letters, digits and hyphens,
  // then a space; no other help line matches.
  const QRegularExpression re(QStringLiteral("^  ([a-z][a-z0-9-]*) "));
  for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = re.match(line);
    if (m.hasMatch()) names << m.captured(1);
  }
  return names;
}

// Writes half a second of a 100 Hz sine at amplitude 8000 as a 16-bit mono 48 kHz PCM WAV: 24000
// samples and 48000 data bytes.
void writeTone(const QString& path) {
  QByteArray pcm;
  for (int i = 0; i < 24000; ++i) {
    // Sample i is 8000·sin(2π·100·i/48000), rounded; at i = 120 the angle is π/2 and the sample is
    // 8000.
    const qint16 s = qint16(std::lround(8000 * std::sin(2 * M_PI * 100 * i / 48000.0)));
    char b[2];
    qToLittleEndian(s, b);
    pcm.append(b, 2);
  }
  QByteArray h("RIFF");
  auto u32 = [&h](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
  auto u16 = [&h](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
  // The RIFF size counts everything after this field: 36 header bytes plus the data, so 36 + 48000
  // = 48036.
  u32(quint32(36 + pcm.size()));
  h += "WAVEfmt ";
  // fmt chunk: size 16, format 1 (PCM), one channel, 48000 Hz, byte rate 96000 = 48000·2, block
  // align 2, 16 bits per sample.
  u32(16); u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16);
  h += "data";
  u32(quint32(pcm.size()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(h + pcm);
}

TEST(CliCommands, EveryCommandAnswersHelpAndVersion) {
  TempStation station;
  const QStringList names = commands(station.path());
  // Requiring at least five names stops an empty scrape from making the loop below pass with
  // nothing checked.
  ASSERT_GE(names.size(), 5) << "commands not listed";
  const QString version = QString::fromUtf8(cli({QStringLiteral("--version")}, station.path()).out).trimmed();
  // The version must be v followed by three dot-separated numbers, and each command's --version
  // must print that same text.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch()) << version.toStdString();
  for (const QString& name : names) {
    const ProcResult h = cli({name, QStringLiteral("--help")}, station.path());
    EXPECT_EQ(h.exitCode, 0) << name.toStdString();
    const QString text = QString::fromUtf8(h.out);
    EXPECT_TRUE(text.startsWith(QStringLiteral("usage: varnaby-cli ") + name)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("--help"))) << name.toStdString();
    // help NAME must print exactly the same bytes as NAME --help.
    EXPECT_EQ(cli({QStringLiteral("help"), name}, station.path()).out, h.out) << name.toStdString();

    const ProcResult v = cli({name, QStringLiteral("--version")}, station.path());
    EXPECT_EQ(v.exitCode, 0) << name.toStdString();
    EXPECT_EQ(QString::fromUtf8(v.out).trimmed(), version) << name.toStdString();
  }
}

TEST(CliCommands, BothSpellingsOfAnOptionReadTheSame) {
  TempStation station;
  const QString wav = station.file(QStringLiteral("tone.wav"));
  writeTone(wav);
  const ProcResult spaced =
      cli({QStringLiteral("analyze"), wav, QStringLiteral("--mode"), QStringLiteral("pmSPL"), QStringLiteral("--block"),
           QStringLiteral("1024")},
          station.path());
  // The joined call also puts the file after the options, so the order of words is checked as well
  // as the spelling.
  const ProcResult joined =
      cli({QStringLiteral("analyze"), QStringLiteral("--mode=pmSPL"), QStringLiteral("--block=1024"), wav}, station.path());
  ASSERT_EQ(spaced.exitCode, 0) << spaced.err.toStdString();
  EXPECT_EQ(joined.exitCode, 0) << joined.err.toStdString();
  EXPECT_FALSE(spaced.out.isEmpty());
  // The levels are rounded; the distortion figure keeps the FFT's last-digit
  // noise (its plan is measured afresh in every run), so it is left out.
  const QRegularExpression thd(QStringLiteral(",\"thd\":[^,}]*"));
  EXPECT_EQ(QString::fromUtf8(spaced.out).remove(thd), QString::fromUtf8(joined.out).remove(thd));
  // 24000 samples in blocks of 1024: the option was read.
  EXPECT_EQ(spaced.out.count('\n'), 23);
}

// Each case is a parse error, whatever the command. Only the last line of stderr is compared, so
// anything printed before it does not affect the result.
TEST(CliCommands, AWrongCommandLineGetsTheSameTextsEverywhere) {
  TempStation station;
  const struct {
    QStringList args;
    const char* err;  // how standard error's last line begins
  } cases[] = {
      {{QStringLiteral("analyze"), QStringLiteral("x.wav"), QStringLiteral("--frob")}, "varnaby-cli: unknown option --frob"},
      {{QStringLiteral("event"), QStringLiteral("list"), QStringLiteral("db"), QStringLiteral("--frob=1")},
       "varnaby-cli: unknown option --frob"},
      {{QStringLiteral("meter"), QStringLiteral("read"), QStringLiteral("--frob")}, "varnaby-cli: unknown option --frob"},
      {{QStringLiteral("analyze"), QStringLiteral("x.wav"), QStringLiteral("--mode")},
       "varnaby-cli: option --mode needs a value"},
      {{QStringLiteral("capture"), QStringLiteral("--out")}, "varnaby-cli: option --out needs a value"},
      {{QStringLiteral("sync"), QStringLiteral("--download-own=yes")}, "varnaby-cli: option --download-own takes no value"},
      {{QStringLiteral("event"), QStringLiteral("bracket"), QStringLiteral("db"), QStringLiteral("--seed=1")},
       "varnaby-cli: option --seed takes no value"},
      {{QStringLiteral("no-such-command")}, "varnaby-cli: unknown command 'no-such-command'"},
      {{QStringLiteral("--frob")}, "varnaby-cli: unknown option --frob"},
  };
  for (const auto& c : cases) {
    const ProcResult r = cli(c.args, station.path());
    // Every case here must exit with the usage code 2 and leave stdout empty.
    EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
    const QStringList lines = QString::fromUtf8(r.err).trimmed().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.last().startsWith(QString::fromUtf8(c.err))) << lines.last().toStdString();
  }
  // No command at all: the overview, and the usage exit code.
  const ProcResult none = cli({}, station.path());
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(none.err.startsWith("usage: varnaby-cli"));
}

}  // namespace
