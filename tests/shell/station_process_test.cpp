// The desktop station as a user starts it: the real binary, its command line,
// its log on standard error, and an orderly close on SIGTERM.

#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace testing_support;

namespace {
// exitCode -1 and exitedNormally false are left as they are when the start fails or the process
// has to be killed.
struct StationRun {
  QByteArray err;
  int exitCode = -1;
  bool exitedNormally = false;
};

// Starts the station, waits until its first device detection has run, sends
// SIGTERM and collects what it wrote.
StationRun runStation(const QString& home, const QStringList& args, const QStringList& env = {}) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("VARNABY_HOME", home);
  e.insert("QT_QPA_PLATFORM", "offscreen");
  // Each extra entry splits at its first '=', and the value keeps any later '=' characters.
  for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
  p.setProcessEnvironment(e);
  p.start(binPath("varnaby"), args);
  StationRun r;
  if (!p.waitForStarted(10000)) return r;
  QElapsedTimer t;
  t.start();
  // Standard error is gathered until "ConfCreate Ok!" appears or 20 s pass. SIGTERM is sent in
  // either case.
  while (!r.err.contains("ConfCreate Ok!") && t.elapsed() < 20000) {
    p.waitForReadyRead(200);
    r.err += p.readAllStandardError();
  }
  ::kill(pid_t(p.processId()), SIGTERM);
  const bool finished = p.waitForFinished(15000);
  r.err += p.readAllStandardError();
  // A process still running after 15 s is killed, and the default values are returned so the
  // caller's assertion fails with the collected log.
  if (!finished) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  r.exitedNormally = p.exitStatus() == QProcess::NormalExit;
  r.exitCode = p.exitCode();
  return r;
}
}  // namespace

// Checks that the command-line switches reach the logged settings, and that each log line starts
// with either a bracketed tag plus date and milliseconds, or a time with fractional seconds.
TEST(StationProcess, CommandLineLogAndOrderlyCloseOnSigterm) {
  QTemporaryDir home;
  // No Tamsel unit is looked for on the network (the default address is not ours).
  writeFile(home.filePath("settings.ini"), "[Settings]\ntamsel_wifi=0\n");
  const StationRun r = runStation(home.path(), {"-NOMC", "CPS9600", "x", "averagingmaxpz"});
  ASSERT_TRUE(r.exitedNormally) << r.err.toStdString();
  EXPECT_EQ(r.exitCode, 0);
  const QString log = QString::fromUtf8(r.err);
  EXPECT_TRUE(log.contains("] Application.Initialize\n"));
  EXPECT_TRUE(log.contains(" WirelessPortSpeed=9600\n"));
  EXPECT_TRUE(log.contains(" WirelessAveragingMaxP=1\n"));
  EXPECT_TRUE(log.contains(" ScanBluetooth=1\n"));
  EXPECT_TRUE(log.contains("Orderly shutdown: SIGTERM"));
  EXPECT_TRUE(log.contains("] FormClose\n"));
  // Every log line is whole and in one of the two forms.
  for (const QString& line : log.split('\n', Qt::SkipEmptyParts))
    EXPECT_TRUE(QRegularExpression(R"(^(\[[^\]]+\]\[\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d \d{3}\] |\d\d:\d\d:\d\d\.\d+ ))")
                    .match(line)
                    .hasMatch())
        << line.toStdString();
  // After closing, settings.ini still starts with its section header and has gained the window and
  // Tamsel keys.
  const QByteArray ini = readFile(home.filePath("settings.ini"));
  for (const char* key : {"WindowState=", "tamsel_wifi=", "tamsel_ip=", "tamsel_port="})
    EXPECT_TRUE(ini.contains(key)) << key;
  EXPECT_TRUE(ini.startsWith("[Settings]\n"));
  EXPECT_FALSE(readFile(home.filePath("controlvalues.json")).isEmpty());
}

// Two runs under the C and a German locale, with the same seeded stores. The saved stores must
// match byte for byte.
TEST(StationProcess, NumbersInTheStoresDoNotDependOnTheLocale) {
  QByteArray stores[2];
  const char* locales[2] = {"C", "de_DE.UTF-8"};
  for (int i = 0; i < 2; ++i) {
    QTemporaryDir home;
    writeFile(home.filePath("controlvalues.json"), R"({"ratio": 0.25, "target-coeff-spl": "1,5", "count": 3})");
    writeFile(home.filePath("settings.ini"), "[conf]\nrtalg.0=177.8\n[Settings]\nFormHWND=0\ntamsel_wifi=0\n");
    const StationRun r = runStation(home.path(), {}, {QStringLiteral("LC_ALL=") + locales[i], "LANG=" + QString(locales[i])});
    ASSERT_TRUE(r.exitedNormally) << r.err.toStdString();
    QString iniText = QString::fromUtf8(readFile(home.filePath("settings.ini")));
    // The FormHWND line is removed so its number does not enter the comparison.
    iniText.remove(QRegularExpression("FormHWND=\\d+\n"));
    stores[i] = readFile(home.filePath("controlvalues.json")) + "\n--\n" + iniText.toUtf8();
  }
  EXPECT_EQ(stores[0], stores[1]);
  // The decimal point stays '.' under the German locale.
  EXPECT_TRUE(stores[1].contains("\"ratio\": 0.25"));
  EXPECT_TRUE(stores[1].contains("rtalg.0=177.8"));
}
