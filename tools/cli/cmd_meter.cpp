// varnaby-cli meter read: reads decoded samples from a serial bass meter the
// way the station's TLCDPort does, and prints them as lower-case hex.

#include "cli.h"

#include "devices/lcdport.h"
#include "devices/serialports.h"

#include <QElapsedTimer>

#include <vector>

namespace {

// Fills a buffer of exactly N bytes from the port, then prints it. N must be even and between 2
// and 1 << 20 (1048576).
int MeterRead(const QStringList& args) {
  cli::Args a(args);
  const QStringList unknown = a.unknown({QStringLiteral("port"), QStringLiteral("bytes"), QStringLiteral("timeout-ms")});
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  const QString path = a.value(QStringLiteral("port"));
  bool ok = false;
  const int bytes = a.value(QStringLiteral("bytes")).toInt(&ok);
  if (path.isEmpty() || !ok || bytes < 2 || bytes > (1 << 20) || bytes % 2 != 0)
    return cli::fail(QStringLiteral("usage: meter read --port PATH --bytes N [--timeout-ms T] (N even, 2 or more)"), 2);
  const int timeoutMs = a.value(QStringLiteral("timeout-ms"), QStringLiteral("3000")).toInt(&ok);
  if (!ok || timeoutMs < 1 || timeoutMs > 3600000) return cli::fail(QStringLiteral("--timeout-ms wants 1 to 3600000"), 2);

  TLCDPort port(path, devices::SerialPortNumber(path), 57600);
  if (!port.Open()) return cli::fail(QStringLiteral("cannot open %1").arg(path));
  std::vector<uint8_t> buf(static_cast<size_t>(bytes));
  int got = 0;
  QElapsedTimer t;
  t.start();
  while (got < bytes) {
    // ReadBlock returns how many bytes it delivered, so got moves the write pointer and partial
    // reads build up in order.
    got += port.ReadBlock(buf.data() + got, bytes - got);
    // The buffer is checked as full before the error and timeout checks, so a read that completes
    // it still succeeds even if it arrives late.
    if (got >= bytes) break;
    if (port.DeviceError()) return cli::fail(QStringLiteral("the port %1 failed").arg(path));
    // The remaining time is measured from the single start, so the timeout limits the whole read
    // rather than each wait.
    const qint64 left = timeoutMs - t.elapsed();
    if (left <= 0) return cli::fail(QStringLiteral("no meter data on %1 within %2 ms (%3 of %4 bytes)").arg(path).arg(timeoutMs).arg(got).arg(bytes));
    // Each wait is capped at 100 ms so that errors and the deadline are checked again soon; with
    // 250 ms left, the wait is 100.
    port.WaitForData(int(std::min<qint64>(left, 100)));
  }
  // toHex writes two digits per byte with no separators, so 4 bytes print as 8 characters.
  cli::out(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf.data()), bytes).toHex()));
  return 0;
}

// Only the "read" subcommand exists; the remaining arguments go to MeterRead.
int RunMeter(const QStringList& args) {
  if (args.isEmpty() || args.first() != QLatin1String("read"))
    return cli::fail(QStringLiteral("usage: meter read --port PATH --bytes N [--timeout-ms T]"), 2);
  return MeterRead(args.mid(1));
}

}  // namespace

static CliCommand cmdMeter("meter", "read samples from a serial bass meter", RunMeter);
