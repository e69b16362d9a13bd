#pragma once
// The tests' private sound server (scripts/pulse-test-server, started by the
// CTest fixture "pulse"): its socket, its FIFOs and pactl.
//
// Endpoints: capture "orma_u1" (USB ids 08bb:2906, "USB Audio CODEC") and
// "other_mic" (1234:5678, "Other Microphone"), both s16le mono 22050 Hz pipe
// sources; playback "varnaby_null" (s16le stereo 44100 Hz).

#include "support/testsupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pulsetest {

inline QString dir() { return QStringLiteral(VARNABY_PULSE_TEST_DIR); }
inline QString server() { return QStringLiteral("unix:") + dir() + QStringLiteral("/native"); }
inline QString fifo(const QString& source) { return dir() + QLatin1Char('/') + source + QStringLiteral(".fifo"); }
// Points this process (and the programs it starts) at the test server.
inline void use() { qputenv("PULSE_SERVER", server().toUtf8()); }

inline testing_support::ProcResult pactl(const QStringList& args) {
  return testing_support::runProcess(QStringLiteral("pactl"), args, {QStringLiteral("PULSE_SERVER=") + server()}, 10000);
}

// Empties a FIFO that nothing records from.
inline void drain(const QString& path) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  char buf[65536];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
  ::close(fd);
}

// Writes bytes into a FIFO without blocking (the pipe is widened to 1 MiB
// first); false when they did not all fit.
inline bool feed(const QString& path, const QByteArray& bytes) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  ::close(fd);
  return done == bytes.size();
}

// Loads one more pipe source; returns its module index (-1 on failure).
inline int loadPipeSource(const QString& name, const QString& vendor, const QString& product,
                          const QString& description) {
  const auto r = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                        QStringLiteral("source_name=") + name, QStringLiteral("file=") + fifo(name),
                        QStringLiteral("format=s16le"), QStringLiteral("rate=22050"), QStringLiteral("channels=1"),
                        QStringLiteral("source_properties='device.description=\"%1\" device.vendor.id=%2 "
                                       "device.product.id=%3 device.bus=usb'")
                            .arg(description, vendor, product)});
  bool ok = false;
  const int idx = QString::fromUtf8(r.out).trimmed().toInt(&ok);
  return r.exitCode == 0 && ok ? idx : -1;
}

inline void unloadModule(int index) {
  if (index >= 0) pactl({QStringLiteral("unload-module"), QString::number(index)});
}

inline void setSourceVolume(const QString& source, const QString& volume) {
  pactl({QStringLiteral("set-source-volume"), source, volume});
}

// pactl's text of a source's volume, blanks simplified ("Volume: mono: 13762 / 21% / ...").
inline QString sourceVolumeText(const QString& source) {
  const auto r = pactl({QStringLiteral("get-source-volume"), source});
  return QString::fromUtf8(r.out).simplified();
}

}  // namespace pulsetest
