// tamsel-sim: a simulated Tamsel unit.
//
// It answers the unit's text commands, streams sample frames with synthetic
// signals while sampling runs, can announce itself over multicast DNS, and
// can misbehave on request so that tests see bad checksums, cut frames and
// silence. It is written independently of the station's own protocol code so
// that the two check each other.
//
//   tamsel-sim --udp 127.0.0.1:4112 [--pty] [options]
//
// On start it prints one line per transport on standard output:
//   UDP 127.0.0.1:4112
//   PTY /dev/pts/7
// and then one "cmd: <command>" line for every command it receives (tabs as
// blanks, the Wi-Fi password masked).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <memory>

namespace {

// Signal and pacing state of one bus. main() fills it from --buses, --signal, --acdc and
// --quiet-bus; makeFrame() reads it and advances phase; stream() accrues owed frames. A type
// outside 1..3 makes the bus send nothing.
struct BusConfig {
  int type = 0;  // 0 none, 1 SPL, 2 RTA, 3 AC/DC
  // Sine frequency in Hz. SPL and RTA words use amp around a midpoint, AC/DC uses volt and current
  // instead. On every type, noise adds uniform jitter of up to ±noise counts to each word.
  double freq = 100.0;
  double amp = 8000.0;
  double noise = 0.0;
  double volt = 12000.0;    // AC/DC: voltage amplitude (counts of the 14-bit scale, ±32767)
  double current = 6000.0;  // AC/DC: current amplitude
  double voltDc = 0.0;      // AC/DC: steady voltage level (counts)
  double currentDc = 0.0;   // AC/DC: steady current level (counts)
  double currentPhase = 0.0;  // AC/DC: the current's lead over the voltage, radians
  int harmonic = 0;         // AC/DC: order of an added harmonic (0 none)
  double harmonicLevel = 0.0;  // its amplitude relative to the fundamental
  // Kept between frames so consecutive frames continue the same wave; makeFrame() wraps it into
  // [0, 2π).
  double phase = 0.0;       // running phase
  // Fractional frame debt: stream() adds rate × elapsed time each tick and sends one frame per
  // whole unit, so slow rates still come out right on average.
  double owed = 0.0;        // frames due but not yet sent
  bool quiet = false;       // the sensor is reported but sends no frame
};

// Fault applied to one streamed frame: BadSum flips bits in the last byte, Cut keeps only half of
// the bytes after the header.
enum class Fault { None, BadSum, Cut };

// Flushes at once so a test reading the pipe sees each transport and "cmd:" line as it happens.
void Out(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The whole simulated unit. main() sets the option fields before any transport opens. The UDP and
// pseudo-terminal transports feed command(), which runs the command state (init, sampling, Wi-Fi).
// streamTimer drives the frame generator, and mdnsTimer the announcer. Everything runs on the Qt
// event loop thread.
class Sim : public QObject {
 public:
  // configuration
  QString name = QStringLiteral("Tamsel");
  QString serial = QStringLiteral("0001");
  QString softVer = QStringLiteral("2.1");
  QString protocolVer = QStringLiteral("1");
  QString battery = QStringLiteral("3.90");
  // 2 or 4; get_cfg and set_cfg use bus_dev3/4 only when it is above 2, and stream() skips buses
  // at or past it.
  int busCount = 2;
  std::array<BusConfig, 4> buses;
  bool wifiModule = true;
  bool wifiConnected = true;
  QString wifiIp = QStringLiteral("192.168.1.50");
  QString wifiPort = QStringLiteral("4112");
  QString ssid;
  // How long Smart Config (wifi_send 1) prints progress dots before it reports success.
  int smartConfigMs = 3000;
  // Multiplies the frame rate in stream(); main() keeps it at least 0.01.
  double speed = 1.0;
  bool silent = false;
  // Negative disables; otherwise mute() turns true once life has run this long.
  qint64 silenceAfterMs = -1;
  // Periodic faults by global frame number; 0 disables. Used only after faultScript is empty.
  int badSumEvery = 0;
  bool checksumBigEndian = false;  // --checksum be: high byte first
  int cutEvery = 0;
  // Faults for the first frames, consumed one per frame before the periodic rules apply.
  std::deque<Fault> faultScript;
  // When set, openUdp() binds a second socket here and stream() sends a marked copy of each UDP
  // frame from it.
  QHostAddress foreignFrom;
  // False suppresses the "adc started/stopped" replies; the streaming itself is unchanged.
  bool confirmAdc = true;
  QHash<QByteArray, int> delayMs;  // command -> answer delay
  QSet<QByteArray> ignored;        // commands never answered

  // transports
  QUdpSocket* udp = nullptr;
  QUdpSocket* foreign = nullptr;
  // Master side of the pseudo-terminal, -1 until openPty() succeeds; ptySlaveKeep holds the slave
  // end open.
  int ptyMaster = -1;
  int ptySlaveKeep = -1;
  QSocketNotifier* ptyNotifier = nullptr;
  // Bytes read from the pseudo-terminal that do not yet end in a newline.
  QByteArray ptyIn;
  // Sender of the latest UDP datagram; every UDP reply and frame goes there. clientPort stays 0
  // until a datagram has arrived, which keeps send() from writing.
  QHostAddress client;
  quint16 clientPort = 0;

  // state
  bool initialised = false;
  // True between start_adc and stop_adc or close; stream() does nothing while false.
  bool sampling = false;
  // Transport the current stream was started on; frames keep going there even if later commands
  // arrive on the other one.
  enum class Via { None, Udp, Pty } streamVia = Via::None;
  QTimer streamTimer;
  QElapsedTimer streamClock;
  // streamClock reading at the previous tick, the base for the elapsed time that stream() converts
  // into owed frames.
  qint64 lastStreamMs = 0;
  // Counts every streamed frame over all buses, so the periodic fault rules number frames
  // globally, not per bus.
  long long frameCount = 0;
  // Started at construction; mute() measures silenceAfterMs from it.
  QElapsedTimer life;

  // mDNS
  QUdpSocket* mdns = nullptr;
  // Prebuilt announcement, sent unchanged on every mdnsTimer tick.
  QByteArray mdnsPacket;
  QTimer mdnsTimer;

  // Defaults to bus 1 SPL and bus 2 RTA. The stream timer ticks every 10 ms, and each tick works
  // out how many frames are due.
  Sim() {
    life.start();
    buses[0].type = 1;
    buses[1].type = 2;
    streamTimer.setInterval(10);
    connect(&streamTimer, &QTimer::timeout, this, [this] { stream(); });
  }

  // Muted means no command is read and answered, no frame is streamed and no periodic announcement
  // goes out. With silenceAfterMs 5000 the unit behaves normally for five seconds, then goes dark
  // for good.
  bool mute() const { return silent || (silenceAfterMs >= 0 && life.elapsed() > silenceAfterMs); }

  // --- transports -----------------------------------------------------------
  bool openUdp(const QHostAddress& addr, quint16 port) {
    udp = new QUdpSocket(this);
    // Port 0 binds a free port; the line printed below shows the port actually bound.
    if (!udp->bind(addr, port)) {
      std::fprintf(stderr, "tamsel-sim: cannot bind %s:%u: %s\n", qPrintable(addr.toString()), port,
                   qPrintable(udp->errorString()));
      return false;
    }
    // Each datagram may carry several newline-separated commands, and empty pieces are skipped.
    // The sender becomes the client even for an ignored command, but muted datagrams are read and
    // dropped without changing it.
    connect(udp, &QUdpSocket::readyRead, this, [this] {
      while (udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp->receiveDatagram();
        if (mute()) continue;
        client = d.senderAddress();
        clientPort = quint16(d.senderPort());
        QByteArray data = d.data();
        for (const QByteArray& line : data.split('\n')) {
          if (!line.isEmpty()) command(line, Via::Udp);
        }
      }
    });
    Out(QStringLiteral("UDP %1:%2").arg(udp->localAddress().toString()).arg(udp->localPort()));
    // The foreign socket binds to any free port on the given address, so its frames reach the
    // client from a different source than the unit's own socket.
    if (!foreignFrom.isNull()) {
      foreign = new QUdpSocket(this);
      if (!foreign->bind(foreignFrom, 0)) {
        std::fprintf(stderr, "tamsel-sim: cannot bind the foreign sender to %s\n", qPrintable(foreignFrom.toString()));
        return false;
      }
    }
    return true;
  }

  bool openPty(const QString& link) {
    char path[256] = {0};
    int slave = -1;
    // openpty() writes the device path into path; the buffer is zeroed so it stays a valid string.
    if (openpty(&ptyMaster, &slave, path, nullptr, nullptr) != 0) {
      std::perror("tamsel-sim: openpty");
      return false;
    }
    // Raw mode, so the line discipline does not echo, translate CR/LF or hold input until a
    // newline; frames carry binary words.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // Keep one slave descriptor open so that the master does not see a hang-up
    // whenever the station closes its side.
    ptySlaveKeep = slave;
    // Non-blocking, so the read loop below can drain everything available and stop on EAGAIN
    // instead of blocking the event loop.
    fcntl(ptyMaster, F_SETFL, fcntl(ptyMaster, F_GETFL) | O_NONBLOCK);
    ptyNotifier = new QSocketNotifier(ptyMaster, QSocketNotifier::Read, this);
    connect(ptyNotifier, &QSocketNotifier::activated, this, [this] {
      char buf[4096];
      for (;;) {
        // Drains the master until read returns 0 or an error (EAGAIN once empty); while muted the
        // bytes are read and thrown away.
        const ssize_t n = ::read(ptyMaster, buf, sizeof buf);
        if (n <= 0) break;
        if (mute()) continue;
        ptyIn.append(buf, int(n));
      }
      int nl;
      // Splits complete lines off the front of the buffer; an unfinished line stays for the next
      // read.
      while ((nl = ptyIn.indexOf('\n')) >= 0) {
        const QByteArray line = ptyIn.left(nl);
        ptyIn.remove(0, nl + 1);
        if (!line.isEmpty()) command(line, Via::Pty);
      }
      // Input with no newline beyond 64 KiB is discarded so the buffer cannot grow without bound.
      if (ptyIn.size() > 65536) ptyIn.clear();
    });
    QString shown = QString::fromLocal8Bit(path);
    if (!link.isEmpty()) {
      ::unlink(link.toLocal8Bit().constData());
      if (::symlink(path, link.toLocal8Bit().constData()) == 0) shown = link;
    }
    Out(QStringLiteral("PTY %1").arg(shown));
    return true;
  }

  // A UDP write needs a known client and a pseudo-terminal write needs an open master; otherwise
  // the bytes are dropped.
  void send(const QByteArray& bytes, Via via) {
    if (via == Via::Udp && udp && clientPort) {
      udp->writeDatagram(bytes, client, clientPort);
    } else if (via == Via::Pty && ptyMaster >= 0) {
      qsizetype off = 0;
      int spins = 0;
      // On EAGAIN or EINTR it sleeps 500 µs and retries, up to 2000 times (about one second of
      // waiting). Any other error, or running out of tries, drops the rest of the bytes.
      while (off < bytes.size() && spins < 2000) {
        const ssize_t n = ::write(ptyMaster, bytes.constData() + off, size_t(bytes.size() - off));
        if (n > 0) {
          off += n;
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        ++spins;
        ::usleep(500);  // the station reads slower than we write: wait a little
      }
    }
  }
  // Replies are text lines; frames go through send() without an added newline.
  void reply(const QByteArray& text, Via via) { send(text + '\n', via); }

  // --- commands -------------------------------------------------------------
  static QByteArray fieldValue(const QList<QByteArray>& fields, const QByteArray& key) {
    for (const QByteArray& f : fields) {
      const int eq = f.indexOf('=');
      if (eq > 0 && f.left(eq).compare(key, Qt::CaseInsensitive) == 0) {
        QByteArray v = f.mid(eq + 1);
        v.replace('\'', QByteArray());
        return v;
      }
    }
    return {};
  }

  // Logs the command, then answers it now, later or never. The log masks everything from
  // "password=" to the end of the line and shows tabs as blanks, so
  // "wifi_send\t3\tssid='x'\tpassword='y'" prints as "cmd: wifi_send 3 ssid='x' password=***".
  void command(QByteArray line, Via via) {
    while (line.endsWith('\r')) line.chop(1);
    QByteArray shown = line;
    const int pw = shown.indexOf("password=");
    if (pw >= 0) shown = shown.left(pw) + "password=***";
    shown.replace('\t', ' ');
    Out(QStringLiteral("cmd: %1").arg(QString::fromLatin1(shown)));

    const QList<QByteArray> f = line.split('\t');
    const QByteArray cmd = f.value(0).trimmed();
    // Ignored commands are still logged above, so tests can see they arrived.
    if (ignored.contains(cmd)) return;
    // The entry is removed while the answer waits and restored after it. With "init:500", a second
    // init sent within the 500 ms is answered at once, and the next one after that waits again.
    if (delayMs.contains(cmd)) {
      const QByteArray again = line;
      const int ms = delayMs.value(cmd);
      delayMs.remove(cmd);  // answer late once
      QTimer::singleShot(ms, this, [this, again, via, cmd, ms] {
        answer(again, via);
        delayMs.insert(cmd, ms);
      });
      return;
    }
    answer(line, via);
  }

  // init is answered in any state and sets initialised; every other command before it gets "no
  // init". Names not handled here get "error".
  void answer(const QByteArray& line, Via via) {
    const QList<QByteArray> f = line.split('\t');
    const QByteArray cmd = f.value(0).trimmed();
    if (cmd == "init") {
      initialised = true;
      reply("dev_name='" + name.toLatin1() + "'\tserial='" + serial.toLatin1() + "'\tsoft_ver='" + softVer.toLatin1() +
                "'\tprotocol_ver='" + protocolVer.toLatin1() + "'",
            via);
      return;
    }
    if (!initialised) {
      reply("no init", via);
      return;
    }
    // With two buses it reports bus_dev1 and bus_dev2, with four also bus_dev3 and bus_dev4; a
    // quiet bus still reports its type.
    if (cmd == "get_cfg") {
      QByteArray r = "bus_dev1='" + QByteArray::number(buses[0].type) + "'\tbus_dev2='" +
                     QByteArray::number(buses[1].type) + "'";
      if (busCount > 2)
        r += "\tbus_dev3='" + QByteArray::number(buses[2].type) + "'\tbus_dev4='" + QByteArray::number(buses[3].type) + "'";
      r += "\twifi_mod='" + QByteArray(wifiModule ? "1" : "0") + "'";
      reply(r, via);
    } else if (cmd == "get_bat") {
      reply("bat='" + battery.toLatin1() + "'", via);
    } else if (cmd == "close") {
      reply("ok", via);
      stopStreaming();
      initialised = false;
    } else if (cmd == "start_adc") {
      if (confirmAdc) reply("adc started", via);
      startStreaming(via);
    } else if (cmd == "stop_adc") {
      if (sampling) {
        stopStreaming();
        if (confirmAdc) reply("adc stopped", via);
      } else if (confirmAdc) {
        reply("adc already stopped", via);
      }
    } else if (cmd == "set_cfg") {
      int types[4];
      const int n = busCount > 2 ? 4 : 2;
      for (int i = 0; i < n; ++i) {
        bool ok = false;
        types[i] = fieldValue(f, "bus_dev" + QByteArray::number(i + 1)).toInt(&ok);
        if (!ok || types[i] < 0 || types[i] > 3) {
          reply("error", via);
          return;
        }
      }
      for (int i = 0; i < n; ++i) buses[size_t(i)].type = types[i];
      reply("ok", via);
    } else if (cmd == "wifi_send") {
      wifiCommand(f, via);
    } else {
      reply("error", via);
    }
  }

  // Status line of wifi_send 4; an unset SSID is reported as "lane".
  QByteArray wifiStateLine() const {
    if (!wifiModule) return "Wi-Fi Module is off!";
    if (!wifiConnected) return "Wi-Fi Module is not connected! Port=" + wifiPort.toLatin1();
    return "Wi-Fi Module connected. SSID:" + (ssid.isEmpty() ? QByteArray("lane") : ssid.toLatin1()) +
           " IP:" + wifiIp.toLatin1() + " Port=" + wifiPort.toLatin1();
  }

  // Dispatches on the second field; every sub-command gets "error" when the unit has no Wi-Fi
  // module.
  void wifiCommand(const QList<QByteArray>& f, Via via) {
    if (!wifiModule) {
      reply("error", via);
      return;
    }
    const QByteArray sub = f.value(1).trimmed();
    if (sub == "4") {
      reply(wifiStateLine(), via);
    } else if (sub == "3") {
      // The result comes 300 ms later. An empty or missing ssid gives the timeout message;
      // otherwise it is stored and the module counts as connected. The password is not checked.
      const QByteArray s = fieldValue(f, "ssid");
      QTimer::singleShot(300, this, [this, s, via] {
        if (s.isEmpty()) {
          reply("Timeout adding profile!", via);
        } else {
          ssid = QString::fromLatin1(s);
          wifiConnected = true;
          reply("Success add new profile", via);
        }
      });
    } else if (sub == "5") {
      bool ok = false;
      // The port must be a number in 1..65535. It only changes what the status line reports, not
      // the socket the unit listens on.
      const int p = fieldValue(f, "port").toInt(&ok);
      if (!ok || p < 1 || p > 65535) {
        reply("error", via);
      } else {
        wifiPort = QString::number(p);
        reply("ok", via);
      }
    } else if (sub == "2") {
      const QByteArray ip = fieldValue(f, "IP");
      if (ip.isEmpty()) {
        reply("error", via);
        return;
      }
      if (ip != "0.0.0.0") wifiIp = QString::fromLatin1(ip);
      reply("ok", via);
    } else if (sub == "1") {
      // Smart Config: progress dots, then the result on the same line.
      auto* t = new QTimer(this);
      // The clock and the timer are freed when the result is sent. With 3000 ms, the ticks at 250,
      // 500 … 2750 ms each send one dot (about eleven), and the tick at 3000 ms ends the line with
      // the result.
      auto* elapsed = new QElapsedTimer;
      elapsed->start();
      t->setInterval(250);
      connect(t, &QTimer::timeout, this, [this, t, elapsed, via] {
        if (elapsed->elapsed() >= smartConfigMs) {
          t->stop();
          t->deleteLater();
          delete elapsed;
          wifiConnected = true;
          reply("Smart Config Finished!", via);
          return;
        }
        send(".", via);
      });
      t->start();
    } else {
      reply("error", via);
    }
  }

  // --- sampling -------------------------------------------------------------
  void startStreaming(Via via) {
    // Resets owed frames and restarts the clock so frames are due from now. Phase is kept, so a
    // restarted stream continues the wave.
    sampling = true;
    streamVia = via;
    for (auto& b : buses) b.owed = 0;
    streamClock.start();
    lastStreamMs = 0;
    streamTimer.start();
  }
  void stopStreaming() {
    // Leaves owed and phase as they are; the next start resets owed.
    sampling = false;
    streamTimer.stop();
  }

  // Words per frame: 256 for SPL, 8192 for RTA and AC/DC. Together with wordsPerSecond this sets
  // the frame rate at speed 1: SPL 512/256 = 2 frames a second, RTA 44100/8192 ≈ 5.4, AC/DC
  // 60000/8192 ≈ 7.3.
  static int samplesPerFrame(int type) { return type == 1 ? 256 : 8192; }
  static double wordsPerSecond(int type) {
    switch (type) {
      case 1: return 512.0;
      case 2: return 44100.0;
      default: return 60000.0;  // 30000 voltage/current pairs
    }
  }

  // Builds one frame: the text header "adc_bus<bus>=<type>\n", the words as little-endian 16-bit
  // values, then a 16-bit checksum. Bus 1 of type 1 gives the header plus 256 × 2 + 2 = 514 bytes.
  // With foreignMarker set, every word is 0xEEEE and the bus's phase is left alone.
  QByteArray makeFrame(int bus, BusConfig& b, bool foreignMarker) {
    const int words = samplesPerFrame(b.type);
    QByteArray data(words * 2 + 2, '\0');
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    // AC/DC words come in voltage/current pairs, so its wave advances at 30000 pairs a second,
    // half the word rate. An SPL bus at 100 Hz steps 2π·100/512 ≈ 1.23 rad per word.
    const double rate = b.type == 3 ? 30000.0 : wordsPerSecond(b.type);
    const double step = 2.0 * M_PI * b.freq / rate;
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < words; ++i) {
      uint16_t w;
      if (foreignMarker) {
        w = 0xEEEE;
      } else if (b.type == 3) {
        // Interleaved voltage and current, 14-bit words scaled from ±32767.
        const bool volt = (i % 2) == 0;
        // Even words are voltage, odd words current at the same phase plus currentPhase. Phase
        // advances only after the current word, so both words of a pair share one instant.
        const double ph = volt ? b.phase : b.phase + b.currentPhase;
        double wave = std::sin(ph);
        // A harmonic of 0 or 1 adds nothing.
        if (b.harmonic > 1) wave += b.harmonicLevel * std::sin(b.harmonic * ph);
        double v = volt ? b.voltDc + b.volt * wave : b.currentDc + b.current * wave;
        if (b.noise > 0) v += (rng->generateDouble() * 2 - 1) * b.noise;
        // Maps −32767..+32767 counts onto 0..16383. 0 counts gives 8191.75, rounded to 8192;
        // +32767 gives 16383.5, clamped to 16383. The mask keeps the top two bits clear.
        const double scaled = std::clamp((v + 32767.0) / 4.0, 0.0, 16383.0);
        w = uint16_t(std::lround(scaled)) & 0x3FFF;
        if (!volt) b.phase += step;
      } else {
        // SPL and RTA words are unsigned around 32768: amp 8000 swings between 24768 and 40768,
        // and anything beyond 0..65535 is clamped.
        double v = 32768.0 + b.amp * std::sin(b.phase);
        if (b.noise > 0) v += (rng->generateDouble() * 2 - 1) * b.noise;
        w = uint16_t(std::clamp(std::lround(v), 0L, 65535L));
        b.phase += step;
      }
      p[2 * i] = uint8_t(w & 0xFF);
      p[2 * i + 1] = uint8_t(w >> 8);
    }
    // Wrapping keeps the phase small so sin() does not lose precision over a long run.
    if (!foreignMarker) b.phase = std::fmod(b.phase, 2.0 * M_PI);
    uint32_t sum = 0;
    // The checksum is the sum of all words read back as little-endian values, with only its low 16
    // bits stored. It goes low byte first by default, high byte first with checksumBigEndian. A
    // foreign frame's checksum is computed over its marker words.
    for (int i = 0; i < words; ++i) sum += uint32_t(p[2 * i]) | (uint32_t(p[2 * i + 1]) << 8);
    p[2 * words + (checksumBigEndian ? 1 : 0)] = uint8_t(sum & 0xFF);
    p[2 * words + (checksumBigEndian ? 0 : 1)] = uint8_t((sum >> 8) & 0xFF);
    return "adc_bus" + QByteArray::number(bus) + "=" + QByteArray::number(b.type) + "\n" + data;
  }

  // Counts the frame, then takes the next scripted fault if any; otherwise the periodic rules
  // apply, BadSum first. With bad-checksum-every 3 and cut-every 2, frames 2 and 4 are cut, while
  // frames 3 and 6 carry bad sums.
  Fault nextFault() {
    ++frameCount;
    if (!faultScript.empty()) {
      const Fault f = faultScript.front();
      faultScript.pop_front();
      return f;
    }
    if (badSumEvery > 0 && frameCount % badSumEvery == 0) return Fault::BadSum;
    if (cutEvery > 0 && frameCount % cutEvery == 0) return Fault::Cut;
    return Fault::None;
  }

  // Each bus of type 1..3 below busCount and not quiet gains dt × speed × frames per second of
  // debt. An SPL bus at speed 1 gains 0.01 × 2 = 0.02 frames per 10 ms tick, so it sends a frame
  // about every 50 ticks.
  void stream() {
    if (!sampling || mute()) return;
    const qint64 now = streamClock.elapsed();
    const double dt = double(now - lastStreamMs) / 1000.0;
    lastStreamMs = now;
    for (int i = 0; i < 4; ++i) {
      BusConfig& b = buses[size_t(i)];
      if (b.type < 1 || b.type > 3 || (i >= busCount) || b.quiet) continue;
      b.owed += dt * speed * wordsPerSecond(b.type) / samplesPerFrame(b.type);
      int burst = 0;
      // At most eight frames per bus per tick, so a late tick catches up without one large burst.
      while (b.owed >= 1.0 && burst++ < 8) {
        b.owed -= 1.0;
        QByteArray frame = makeFrame(i + 1, b, false);
        const Fault fault = nextFault();
        // Faults are applied after the checksum is written. BadSum alters the frame's last byte so
        // the sum no longer matches. Cut keeps the header plus half of the rest (257 of 514 bytes
        // for SPL), dropping the checksum.
        const int headerLen = frame.indexOf('\n') + 1;
        if (fault == Fault::BadSum) {
          frame[frame.size() - 1] = char(uint8_t(frame[frame.size() - 1]) ^ 0x5A);
        } else if (fault == Fault::Cut) {
          frame.truncate(headerLen + (frame.size() - headerLen) / 2);
        }
        send(frame, streamVia);
        // The marked copy goes from the foreign socket to the same client right after the real
        // frame, only when streaming over UDP. It is never faulted and does not count as a frame.
        if (foreign && streamVia == Via::Udp && clientPort) {
          foreign->writeDatagram(makeFrame(i + 1, b, true), client, clientPort);
        }
      }
      // Debt still above eight after the burst is dropped rather than carried, so after a long
      // pause the bus resumes at its normal rate.
      if (b.owed > 8) b.owed = 0;  // far behind (suspended): do not flood
    }
  }

  // --- multicast DNS --------------------------------------------------------
  static void appendName(QByteArray& p, const QList<QByteArray>& labels) {
    // DNS name encoding: each label as a length byte and its bytes, ended by a zero byte, e.g.
    // {"tamsel","local"} becomes 6 tamsel 5 local 0.
    for (const QByteArray& l : labels) {
      p.append(char(l.size()));
      p.append(l);
    }
    p.append('\0');
  }
  // Appends a 16-bit value high byte first, the DNS byte order.
  static void append16(QByteArray& p, int v) {
    p.append(char((v >> 8) & 0xFF));
    p.append(char(v & 0xFF));
  }

  bool startMdns(const QString& label, const QHostAddress& iface, int intervalMs) {
    mdns = new QUdpSocket(this);
    // Bound to the interface's address so that announcements come from it.
    if (!mdns->bind(iface.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : iface, 0)) return false;
    // Loopback lets listeners on the same host, such as tests, receive the announcements.
    mdns->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    mdns->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    if (!iface.isNull()) {
      // Choose the interface by address (the netns tests use loopback).
      const int fd = int(mdns->socketDescriptor());
      in_addr a{};
      a.s_addr = htonl(iface.toIPv4Address());
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
    }
    // A response: one SRV answer whose owner name starts with the unit label.
    QByteArray p;
    append16(p, 0);       // id
    append16(p, 0x8400);  // response, authoritative
    append16(p, 0);       // questions
    append16(p, 1);       // answers
    // Authority count, 0.
    append16(p, 0);
    append16(p, 1);  // one additional: the address record
    appendName(p, {label.toLatin1(), "_tamsel", "_udp", "local"});
    append16(p, 33);      // SRV
    append16(p, 0x8001);  // IN, cache flush
    // This and the next value form the 32-bit TTL: high half 0, low half 120, i.e. 120 seconds.
    append16(p, 0);
    append16(p, 120);  // TTL
    QByteArray rdata;
    // SRV data: priority 0, weight 0, then the port (4112 without a UDP socket) and the target
    // name.
    append16(rdata, 0);
    append16(rdata, 0);
    append16(rdata, udp ? udp->localPort() : 4112);
    appendName(rdata, {"tamsel", "local"});
    // The length precedes the data, so the SRV data is built separately to know its size.
    append16(p, int(rdata.size()));
    p.append(rdata);
    // additional A record for "tamsel.local"
    appendName(p, {"tamsel", "local"});
    append16(p, 1);
    append16(p, 0x8001);
    append16(p, 0);
    append16(p, 120);
    append16(p, 4);
    const quint32 ip = iface.isNull() ? 0x7F000001u : iface.toIPv4Address();
    append16(p, int(ip >> 16));
    append16(p, int(ip & 0xFFFF));
    mdnsPacket = p;
    mdnsTimer.setInterval(intervalMs);
    connect(&mdnsTimer, &QTimer::timeout, this, [this] {
      // The periodic send skips muted periods; the first send at 50 ms below does not check mute.
      if (!mute()) mdns->writeDatagram(mdnsPacket, QHostAddress(QStringLiteral("224.0.0.251")), 5353);
    });
    mdnsTimer.start();
    QTimer::singleShot(50, this, [this] { mdns->writeDatagram(mdnsPacket, QHostAddress(QStringLiteral("224.0.0.251")), 5353); });
    Out(QStringLiteral("MDNS %1").arg(label));
    return true;
  }
};

bool ParseHostPort(const QString& text, QHostAddress* addr, quint16* port) {
  const int colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) return false;
  bool ok = false;
  const int p = text.mid(colon + 1).toInt(&ok);
  if (!ok || p < 0 || p > 65535) return false;
  if (!addr->setAddress(text.left(colon))) return false;
  *port = quint16(p);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tamsel-sim"));
  // Ignored so that writing to a peer that has gone away returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT stop the event loop, so exec() returns and the pty link is removed at the
  // end.
  auto quit = [](int) { QCoreApplication::quit(); };
  std::signal(SIGTERM, quit);
  std::signal(SIGINT, quit);

  QCommandLineParser cl;
  cl.setApplicationDescription(QStringLiteral("A simulated Tamsel unit."));
  cl.addHelpOption();
  const QList<QCommandLineOption> opts = {
      {"udp", "Listen for commands on UDP ADDRESS:PORT (port 0: any free port).", "address:port"},
      {"pty", "Also (or only) serve on a new pseudo-terminal; prints its path."},
      {"pty-link", "Make a symbolic link PATH to the pseudo-terminal.", "path"},
      {"name", "Device name (default Tamsel).", "name"},
      {"serial", "Serial number (default 0001).", "sn"},
      {"soft-ver", "Firmware version (default 2.1).", "ver"},
      {"buses", "Bus types, 2 or 4 of 0 none, 1 SPL, 2 RTA, 3 AC/DC (default 1,2).", "list"},
      {"battery", "Battery voltage text (default 3.90).", "volts"},
      {"wifi", "Has a Wi-Fi module: 1 or 0 (default 1).", "0|1"},
      {"wifi-disconnected", "The Wi-Fi module is not connected to a network."},
      {"wifi-ip", "Address the Wi-Fi module reports (default 192.168.1.50).", "ip"},
      {"signal", "Bus signal BUS:FREQ:AMP[:NOISE] (sine; AMP in counts). Repeatable.", "def"},
      {"acdc",
       "AC/DC bus signal BUS:VOLT:CURRENT:FREQ[:VDC[:ADC[:PHASE[:ORDER:LEVEL]]]]: amplitudes and steady levels "
       "in counts (83 counts are 1 V, 20 counts 1 A at the station's default dividers), the current's phase in "
       "degrees, a harmonic of that order at LEVEL times the fundamental. Repeatable.",
       "def"},
      {"speed", "Frame rate factor (default 1).", "factor"},
      {"smart-config-ms", "Duration of Smart Config (default 3000).", "ms"},
      {"bad-checksum-every", "Every N-th frame carries a wrong checksum.", "n"},
      {"checksum", "Byte order of the frame checksum: le (low byte first, default) or be.", "le|be"},
      {"cut-every", "Every N-th frame is cut short.", "n"},
      {"faults", "Faults of the first frames, in order: ok, badsum, cut (comma list).", "list"},
      {"silent", "Never answer anything."},
      {"quiet-bus", "The sensor on bus N (1-4) is reported but sends no frame (repeatable).", "n"},
      {"silence-after-ms", "Stop answering after this many milliseconds.", "ms"},
      {"no-adc-confirm", "Do not confirm start_adc / stop_adc."},
      {"ignore", "Never answer this command (repeatable).", "command"},
      {"delay", "Answer COMMAND only after MS milliseconds (repeatable).", "command:ms"},
      {"foreign-from", "Also send marked frames (all words 0xEEEE) from another socket bound to ADDRESS.", "address"},
      {"mdns", "Announce the unit over multicast DNS."},
      {"mdns-label", "First label of the announcement (default TAMSEL-<serial>:<port>).", "label"},
      {"mdns-if", "IPv4 address of the interface to announce on.", "address"},
      {"mdns-interval-ms", "Announcement interval (default 1000).", "ms"},
  };
  for (const auto& o : opts) cl.addOption(o);
  // process() handles --help and ends the program itself on unknown options.
  cl.process(app);

  Sim sim;
  if (cl.isSet("name")) sim.name = cl.value("name");
  if (cl.isSet("serial")) sim.serial = cl.value("serial");
  if (cl.isSet("soft-ver")) sim.softVer = cl.value("soft-ver");
  if (cl.isSet("battery")) sim.battery = cl.value("battery");
  // Any value other than "0" means the module is present.
  if (cl.isSet("wifi")) sim.wifiModule = cl.value("wifi") != QLatin1String("0");
  if (cl.isSet("wifi-disconnected")) sim.wifiConnected = false;
  if (cl.isSet("wifi-ip")) sim.wifiIp = cl.value("wifi-ip");
  // Values at or below 0.01, including text that does not parse as a number, become 0.01.
  if (cl.isSet("speed")) sim.speed = std::max(0.01, cl.value("speed").toDouble());
  if (cl.isSet("smart-config-ms")) sim.smartConfigMs = cl.value("smart-config-ms").toInt();
  if (cl.isSet("bad-checksum-every")) sim.badSumEvery = cl.value("bad-checksum-every").toInt();
  if (cl.isSet("checksum")) {
    const QString order = cl.value("checksum");
    if (order != QLatin1String("le") && order != QLatin1String("be")) {
      std::fprintf(stderr, "tamsel-sim: --checksum takes le or be\n");
      return 2;
    }
    sim.checksumBigEndian = order == QLatin1String("be");
  }
  if (cl.isSet("cut-every")) sim.cutEvery = cl.value("cut-every").toInt();
  if (cl.isSet("silent")) sim.silent = true;
  if (cl.isSet("silence-after-ms")) sim.silenceAfterMs = cl.value("silence-after-ms").toLongLong();
  if (cl.isSet("no-adc-confirm")) sim.confirmAdc = false;
  for (const QString& c : cl.values("ignore")) sim.ignored.insert(c.toLatin1());
  // The command is the text before the first colon and the delay is whatever follows, so
  // "get_bat:250" answers get_bat after 250 ms.
  for (const QString& d : cl.values("delay")) sim.delayMs.insert(d.section(QLatin1Char(':'), 0, 0).toLatin1(), d.section(QLatin1Char(':'), 1).toInt());
  if (cl.isSet("foreign-from")) sim.foreignFrom = QHostAddress(cl.value("foreign-from"));
  if (cl.isSet("faults")) {
    for (const QString& f : cl.value("faults").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      // Words other than badsum and cut, such as ok, leave that frame intact but still use up a
      // place in the list.
      sim.faultScript.push_back(f == QLatin1String("badsum") ? Fault::BadSum
                                : f == QLatin1String("cut")  ? Fault::Cut
                                                             : Fault::None);
    }
  }
  // One to four types, each clamped to 0..3, with unset buses set to 0. Three or four give a
  // four-bus unit: "1,2,3" yields busCount 4 with bus 4 of type 0.
  if (cl.isSet("buses")) {
    const QStringList parts = cl.value("buses").split(QLatin1Char(','));
    if (parts.size() < 1 || parts.size() > 4) {
      std::fprintf(stderr, "tamsel-sim: --buses takes 1 to 4 types\n");
      return 2;
    }
    for (auto& b : sim.buses) b.type = 0;
    for (int i = 0; i < parts.size(); ++i) sim.buses[size_t(i)].type = std::clamp(parts[i].toInt(), 0, 3);
    sim.busCount = parts.size() > 2 ? 4 : 2;
  }
  // A quiet bus keeps its type in get_cfg but never sends a frame.
  for (const QString& q : cl.values("quiet-bus")) {
    const int bus = q.toInt();
    if (bus < 1 || bus > 4) {
      std::fprintf(stderr, "tamsel-sim: bad --quiet-bus %s\n", qPrintable(q));
      return 2;
    }
    sim.buses[size_t(bus - 1)].quiet = true;
  }
  // "2:1000:12000:50" sets bus 2 to 1000 Hz, amplitude 12000 counts and noise 50; the bus type is
  // not changed.
  for (const QString& s : cl.values("signal")) {
    const QStringList p = s.split(QLatin1Char(':'));
    const int bus = p.value(0).toInt();
    if (bus < 1 || bus > 4 || p.size() < 3) {
      std::fprintf(stderr, "tamsel-sim: bad --signal %s\n", qPrintable(s));
      return 2;
    }
    auto& b = sim.buses[size_t(bus - 1)];
    b.freq = p[1].toDouble();
    b.amp = p[2].toDouble();
    if (p.size() > 3) b.noise = p[3].toDouble();
  }
  // Missing fields after FREQ default to 0. ORDER needs LEVEL, so exactly 8 parts or more than 9
  // are refused, as is any field that is not a finite number. The phase is given in degrees and
  // stored in radians: 90 becomes π/2.
  for (const QString& s : cl.values("acdc")) {
    const QStringList p = s.split(QLatin1Char(':'));
    const int bus = p.value(0).toInt();
    if (bus < 1 || bus > 4 || p.size() < 4) {
      std::fprintf(stderr, "tamsel-sim: bad --acdc %s\n", qPrintable(s));
      return 2;
    }
    auto& b = sim.buses[size_t(bus - 1)];
    bool ok = true;
    auto number = [&](int i, double def) {
      if (p.size() <= i) return def;
      bool good = false;
      const double v = p[i].toDouble(&good);
      ok = ok && good && std::isfinite(v);
      return v;
    };
    b.volt = number(1, 0);
    b.current = number(2, 0);
    b.freq = number(3, 0);
    b.voltDc = number(4, 0);
    b.currentDc = number(5, 0);
    b.currentPhase = number(6, 0) * M_PI / 180.0;
    b.harmonic = int(number(7, 0));
    b.harmonicLevel = number(8, 0);
    if (!ok || p.size() > 9 || (p.size() == 8)) {
      std::fprintf(stderr, "tamsel-sim: bad --acdc %s\n", qPrintable(s));
      return 2;
    }
  }

  // At least one transport is needed; --pty-link alone does not count here.
  if (!cl.isSet("udp") && !cl.isSet("pty")) {
    std::fprintf(stderr, "tamsel-sim: give --udp ADDRESS:PORT and/or --pty\n");
    return 2;
  }
  if (cl.isSet("udp")) {
    QHostAddress addr;
    quint16 port = 0;
    if (!ParseHostPort(cl.value("udp"), &addr, &port)) {
      std::fprintf(stderr, "tamsel-sim: --udp wants ADDRESS:PORT\n");
      return 2;
    }
    if (!sim.openUdp(addr, port)) return 1;
    // The Wi-Fi status reports the port actually bound, which matters when --udp asked for port 0.
    sim.wifiPort = QString::number(sim.udp->localPort());
  }
  // --pty-link also opens the pseudo-terminal.
  if (cl.isSet("pty") || cl.isSet("pty-link")) {
    if (!sim.openPty(cl.value("pty-link"))) return 1;
  }
  if (cl.isSet("mdns")) {
    // The default label includes the serial and the bound port, e.g. TAMSEL-0001:4112.
    const quint16 port = sim.udp ? sim.udp->localPort() : 4112;
    const QString label = cl.isSet("mdns-label") ? cl.value("mdns-label")
                                                 : QStringLiteral("TAMSEL-%1:%2").arg(sim.serial).arg(port);
    const QHostAddress iface = cl.isSet("mdns-if") ? QHostAddress(cl.value("mdns-if")) : QHostAddress();
    if (!sim.startMdns(label, iface, cl.isSet("mdns-interval-ms") ? cl.value("mdns-interval-ms").toInt() : 1000)) {
      std::fprintf(stderr, "tamsel-sim: cannot open the multicast socket\n");
      return 1;
    }
  }
  const int rc = app.exec();
  // Removes the link made by openPty() once the event loop has ended.
  if (cl.isSet("pty-link")) ::unlink(cl.value("pty-link").toLocal8Bit().constData());
  return rc;
}
