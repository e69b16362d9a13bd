// varnaby-cli tamsel probe|record|discover: talks to a Tamsel unit through
// the station's own TTamsel, over UDP ("HOST:PORT") or a serial port
// ("serial:PATH").

#include "cli.h"

#include "core/jsonwriter.h"
#include "devices/mdns.h"
#include "devices/tamsel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>

namespace {

// Both waits in WaitAnswered use this limit, which matches the "3 s" in the error messages.
constexpr int kAnswerWaitMs = 3000;

// Returns null and sets *error on failure. No open call is made here for the HOST:PORT form.
std::unique_ptr<TTamsel> OpenTarget(const QString& target, QString* error) {
  if (target.startsWith(QLatin1String("serial:"))) {
    // 7 is the length of "serial:".
    const QString path = target.mid(7);
    if (path.isEmpty()) {
      *error = QStringLiteral("serial: needs a port path");
      return nullptr;
    }
    auto unit = std::make_unique<TTamsel>(path);
    if (!unit->ComOpen()) {
      *error = QStringLiteral("cannot open the serial port %1").arg(path);
      return nullptr;
    }
    return unit;
  }
  // The last colon is used, so "unit:5000" gives host "unit". Because colon must be above 0,
  // ":5000" fails.
  const int colon = target.lastIndexOf(QLatin1Char(':'));
  bool ok = false;
  const int port = colon > 0 ? target.mid(colon + 1).toInt(&ok) : 0;
  if (!ok || port < 1 || port > 65535) {
    *error = QStringLiteral("give the unit as HOST:PORT or serial:PATH (not \"%1\")").arg(target);
    return nullptr;
  }
  return std::make_unique<TTamsel>(target.left(colon), port);
}

// Waits until the unit has answered init and reported its buses.
bool WaitAnswered(TTamsel& unit) {
  QElapsedTimer t;
  t.start();
  // A wait that times out on the init event fails at once.
  if (!unit.FInitEvent.wait(kAnswerWaitMs)) return false;
  // The same reply line carries the Wi-Fi flag; give the parser a moment to
  // finish that line.
  while (!unit.nActive() && t.elapsed() < kAnswerWaitMs) QThread::msleep(10);
  // The value is read again because the loop may have stopped on the timer rather than on nActive.
  return unit.nActive();
}

// Prints one JSON object, listing the buses numbered from 1 to SensorCount.
int Probe(const QStringList& args) {
  cli::Args a(args);
  if (a.positional().size() != 1) return cli::fail(QStringLiteral("usage: tamsel probe HOST:PORT | serial:PATH"), 2);
  QString err;
  auto unit = OpenTarget(a.positional().first(), &err);
  if (!unit) return cli::fail(err);
  if (!WaitAnswered(*unit))
    return cli::fail(QStringLiteral("the unit at %1 did not answer in 3 s").arg(a.positional().first()));
  OrderedJsonObject o;
  o.insert(QStringLiteral("dev_name"), unit->DeviceName());
  o.insert(QStringLiteral("serial"), unit->SerialNum());
  o.insert(QStringLiteral("soft_ver"), unit->Version());
  o.insert(QStringLiteral("protocol_ver"), unit->ProtocolVersion());
  o.insert(QStringLiteral("wifi_mod"), unit->WiFi() ? 1 : 0);
  QJsonArray buses;
  for (int bus = 1; bus <= unit->SensorCount(); ++bus) buses.append(unit->Sensor(bus));
  o.insert(QStringLiteral("buses"), buses);
  cli::out(o.toText());
  return 0;
}

// Keeps only what gets printed. first holds up to four 16-bit words from the start of the frame.
struct FrameNote {
  int bus, type, len, valid;
  int first[4];
};

int Record(const QStringList& args) {
  cli::Args a(args);
  const QStringList unknown = a.unknown({QStringLiteral("seconds"), QStringLiteral("mask")});
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  if (a.positional().size() != 1)
    return cli::fail(QStringLiteral("usage: tamsel record HOST:PORT | serial:PATH --seconds S [--mask M]"), 2);
  bool ok = false;
  const double seconds = a.value(QStringLiteral("seconds"), QStringLiteral("2")).toDouble(&ok);
  if (!ok || seconds <= 0 || seconds > 3600) return cli::fail(QStringLiteral("--seconds wants a number from 0 to 3600"), 2);
  // By default all four buses are recorded.
  uint32_t mask = 0xF;
  if (a.has(QStringLiteral("mask"))) {
    // Base 0 accepts decimal or hexadecimal such as "0x5"; a mask of 5 selects buses 1 and 3.
    const int m = a.value(QStringLiteral("mask")).toInt(&ok, 0);
    if (!ok || m < 1 || m > 15) return cli::fail(QStringLiteral("--mask wants a bus mask from 1 to 15 (bit 0 = bus 1)"), 2);
    mask = uint32_t(m);
  }
  QString err;
  auto unit = OpenTarget(a.positional().first(), &err);
  if (!unit) return cli::fail(err);
  if (!WaitAnswered(*unit))
    return cli::fail(QStringLiteral("the unit at %1 did not answer in 3 s").arg(a.positional().first()));

  std::mutex m;
  std::deque<FrameNote> notes;
  // The callback only filters frames and queues them under the mutex. Printing happens in flush on
  // this thread.
  unit->Start([&](const uint8_t* buf, int bus, int type, int len, int valid) {
    if (bus < 1 || bus > 4 || !(mask & (1u << (bus - 1)))) return;
    FrameNote n{bus, type, len, valid, {0, 0, 0, 0}};
    // The words are assembled little-endian, and only complete pairs inside len are used: a len of
    // 5 fills two words and leaves the others at 0.
    for (int i = 0; i < 4 && 2 * i + 1 < len; ++i) n.first[i] = buf[2 * i] | (buf[2 * i + 1] << 8);
    std::lock_guard<std::mutex> g(m);
    notes.push_back(n);
  });
  auto flush = [&] {
    std::deque<FrameNote> take;
    {
      std::lock_guard<std::mutex> g(m);
      // Swapping under the lock and printing outside it keeps the callback from waiting on output.
      take.swap(notes);
    }
    for (const FrameNote& n : take) {
      OrderedJsonObject o;
      o.insert(QStringLiteral("bus"), n.bus);
      o.insert(QStringLiteral("type"), n.type);
      o.insert(QStringLiteral("len"), n.len);
      o.insert(QStringLiteral("valid"), n.valid);
      o.insert(QStringLiteral("first"), QJsonArray{n.first[0], n.first[1], n.first[2], n.first[3]});
      cli::out(o.toText());
    }
  };
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < qint64(seconds * 1000)) {
    QThread::msleep(20);
    flush();
  }
  // Flushing after Stop prints the frames that were queued before the unit stopped.
  unit->Stop();
  flush();
  // Give the stop command a moment to leave before the unit object goes.
  QElapsedTimer s;
  s.start();
  while (unit->QueueLength() > 0 && s.elapsed() < 1000) QThread::msleep(10);
  return 0;
}

// shown counts the units already printed, so each poll prints only the entries from that index
// onward.
int Discover(const QStringList& args) {
  cli::Args a(args);
  bool ok = false;
  const double seconds = a.value(QStringLiteral("seconds"), QStringLiteral("3")).toDouble(&ok);
  if (!ok || seconds <= 0 || seconds > 3600) return cli::fail(QStringLiteral("--seconds wants a number from 0 to 3600"), 2);
  MdnsListener listener;
  QString err;
  if (!listener.open(&err)) return cli::fail(QStringLiteral("cannot listen for announcements: %1").arg(err));
  QElapsedTimer t;
  t.start();
  int shown = 0;
  while (t.elapsed() < qint64(seconds * 1000)) {
    // Polls of 100 ms let the duration be checked about ten times a second.
    listener.poll(100);
    const auto& units = listener.units();
    for (; shown < int(units.size()); ++shown) {
      OrderedJsonObject o;
      o.insert(QStringLiteral("name"), units[size_t(shown)].liName);
      o.insert(QStringLiteral("ip"), units[size_t(shown)].Address());
      o.insert(QStringLiteral("port"), units[size_t(shown)].liPort);
      cli::out(o.toText());
    }
  }
  return 0;
}

// The first argument picks the subcommand, and the rest are passed to it.
int RunTamsel(const QStringList& args) {
  if (args.isEmpty()) return cli::fail(QStringLiteral("usage: tamsel probe|record|discover ..."), 2);
  const QString sub = args.first();
  const QStringList rest = args.mid(1);
  if (sub == QLatin1String("probe")) return Probe(rest);
  if (sub == QLatin1String("record")) return Record(rest);
  if (sub == QLatin1String("discover")) return Discover(rest);
  return cli::fail(QStringLiteral("unknown tamsel command '%1'").arg(sub), 2);
}

}  // namespace

static CliCommand cmdTamsel("tamsel", "probe, record from or discover Tamsel units", RunTamsel);
