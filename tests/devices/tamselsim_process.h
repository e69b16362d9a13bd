/*
 * Starting the simulator blocks for up to 5 seconds, pumping its stdout until the port or path
 * asked for by --udp or --pty has been printed. ok() stays false if the process did not start or
 * never printed them. Output is read only inside pump, which commands() and waitForCommand call,
 * so udpPort, ptyPath and the command list change only during those calls.
 */
#pragma once
// Runs tools/tamsel-sim for a test and reads what it prints: the UDP address
// and pseudo-terminal it serves, and the commands it received.

#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

class SimProcess {
 public:
  explicit SimProcess(const QStringList& args) {
    proc_.setProgram(testing_support::binPath(QStringLiteral("tamsel-sim")));
    proc_.setArguments(args);
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.start();
    ok_ = proc_.waitForStarted(5000);
    const bool wantUdp = args.contains(QStringLiteral("--udp"));
    const bool wantPty = args.contains(QStringLiteral("--pty"));
    QElapsedTimer t;
    t.start();
    while (ok_ && t.elapsed() < 5000 && ((wantUdp && udpPort == 0) || (wantPty && ptyPath.isEmpty()))) {
      pump(100);
    }
    if ((wantUdp && udpPort == 0) || (wantPty && ptyPath.isEmpty())) ok_ = false;
  }
  ~SimProcess() { stop(); }

  // Asks the process to end and kills it if it has not finished within 3 seconds. Does nothing
  // once it has exited.
  void stop() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.terminate();
      if (!proc_.waitForFinished(3000)) {
        proc_.kill();
        proc_.waitForFinished(3000);
      }
    }
  }

  bool ok() const { return ok_; }
  QString udpTarget() const { return QStringLiteral("127.0.0.1:%1").arg(udpPort); }

  // The commands received so far ("init", "set_cfg bus_dev1='1' ...").
  QStringList commands() {
    pump(0);
    return commands_;
  }
  // The do-while checks the received commands at least once even for ms 0. A command matches if it
  // contains the fragment anywhere.
  bool waitForCommand(const QString& fragment, int ms) {
    QElapsedTimer t;
    t.start();
    do {
      for (const QString& c : commands())
        if (c.contains(fragment)) return true;
      pump(50);
    } while (t.elapsed() < ms);
    return false;
  }

  int udpPort = 0;
  QString ptyPath;

 private:
  // A partial last line stays in buffer_ until its newline arrives. The port is the text after the
  // last ":" of a "UDP " line.
  void pump(int ms) {
    if (ms > 0) proc_.waitForReadyRead(ms);
    buffer_ += proc_.readAllStandardOutput();
    int nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(buffer_.left(nl));
      buffer_.remove(0, nl + 1);
      if (line.startsWith(QLatin1String("UDP "))) udpPort = line.section(QLatin1Char(':'), -1).toInt();
      else if (line.startsWith(QLatin1String("PTY "))) ptyPath = line.mid(4);
      else if (line.startsWith(QLatin1String("cmd: "))) commands_ << line.mid(5);
    }
  }
  QProcess proc_;
  QByteArray buffer_;
  QStringList commands_;
  bool ok_ = false;
};
