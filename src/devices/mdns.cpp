/*
 * Listens passively for multicast DNS datagrams and turns the unit announcements in them into a
 * list of found units. MdnsListener owns a UDP socket on port 5353. poll drains the pending
 * datagrams, stores each sender in lastPacketIp_, then hands the bytes to MdnsParser. The parser
 * walks the questions and answer records, and passes the first label of each matching SRV owner to
 * onAnnouncement, which the constructor wires to AddFoundUnit. The sender must therefore be stored
 * before each parse.
 */
#include "devices/mdns.h"

#include "core/log.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
// Pointer hops allowed per name: the 40th hop makes mdns_read_name fail, which is what ends a
// compression loop.
constexpr int kMaxPointers = 40;
constexpr int kMaxNameChars = 254;
constexpr int kMaxDatagram = 8192;

// Big-endian 16-bit field, so bytes 0x12 0x34 give 0x1234; callers must have checked that pos + 1
// lies inside the data.
int Read16(const uint8_t* d, int pos) { return (d[pos] << 8) | d[pos + 1]; }
}  // namespace

// liAddress is in host order, which QHostAddress's quint32 constructor expects, so 0xC0A80105
// prints as 192.168.1.5.
QString TListItem::Address() const { return QHostAddress(liAddress).toString(); }

// With ':' as the separator, a:"b:c":d gives a, "b:c" and d. Empty text gives one empty field, and
// an unbalanced quote keeps the rest of the text in one field.
QStringList SplitFieldsQuoted(const QString& text, QChar sep) {
  QStringList out;
  QString cur;
  bool quoted = false;
  for (QChar c : text) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == sep && !quoted) {
      out << cur;
      cur.clear();
    } else {
      cur.append(c);
    }
  }
  out << cur;
  return out;
}

// TAMSEL-01:4112 gives name TAMSEL-01 and port 4112, and any fields after the port are ignored. A
// label without a colon has an empty port text, which fails toInt.
bool AddFoundUnit(std::vector<TListItem>& list, const QString& label, uint32_t fromIp) {
  const QStringList f = SplitFieldsQuoted(label, QLatin1Char(':'));
  const QString name = f.value(0);
  const QString portText = f.value(1);
  // The duplicate test runs before the port check and only compares entries from the same address,
  // so one name heard from two addresses gives two entries.
  for (const TListItem& it : list)
    if (it.liAddress == fromIp && it.liName.compare(name, Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const int port = portText.toInt(&ok);
  if (!ok || port <= 0 || port > 65535) return false;
  list.push_back(TListItem{name, port, fromIp});
  return true;
}

void MdnsParser::emitLog(const QString& line) {
  if (log) log(line);
  else LogLine(line);
}

// Example: the bytes 3 a b c 0 give abc with 5 consumed. The bytes 0xC0 0x0C jump to offset 12 and
// count 2, and nothing read after that jump adds to the count.
bool MdnsParser::mdns_read_name(const uint8_t* data, int len, int pos, QString* name, int* consumed) {
  QByteArray text;
  int count = 0;
  int pointers = 0;
  bool followed = false;
  if (pos < 0 || pos >= len) return false;
  // The root name is a single zero byte.
  if (data[pos] == 0) {
    *name = QString();
    *consumed = 1;
    return true;
  }
  for (;;) {
    if (pos >= len) return false;
    const uint8_t b0 = data[pos];
    // Either high bit set marks a pointer, and the low 14 bits of the two bytes are the target
    // offset within the datagram.
    if (b0 & 0xC0) {
      if (pos + 1 >= len) return false;
      if (++pointers >= kMaxPointers) return false;
      const int target = ((b0 & 0x3F) << 8) | data[pos + 1];
      if (!followed) count += 2;
      followed = true;
      if (target >= len) return false;
      pos = target;
      continue;
    }
    const int n = b0;
    if (pos + 1 + n > len) return false;
    if (!text.isEmpty()) text.append('.');
    if (text.size() + n > kMaxNameChars) return false;
    text.append(reinterpret_cast<const char*>(data + pos + 1), n);
    if (!followed) count += 1 + n;
    pos += 1 + n;
    // A name must end with a zero byte inside the datagram; running out of data after a label
    // fails the whole name.
    if (pos >= len) return false;
    if (data[pos] == 0) {
      if (!followed) count += 1;
      break;
    }
  }
  *name = QString::fromLatin1(text);
  *consumed = count;
  return true;
}

// Returns the name's bytes plus 2 of type and 2 of class, or 0 when these do not fit. An
// unreadable name counts as 0 bytes, so the walk then steps only 4.
int MdnsParser::mdns_parse_question(const uint8_t* data, int len, int pos, int remaining) {
  QString name;
  int n = 0;
  if (!mdns_read_name(data, len, pos, &name, &n)) n = 0;
  if (n > remaining) {
    emitLog(QStringLiteral("[mdns] mdns_parse_question error: qname is too long"));
    return n;
  }
  if (remaining < n + 2 || remaining < n + 4) return 0;
  return n + 4;
}

// A record is its name, then type, class, a 4-byte TTL and a 2-byte data length (10 bytes), then
// the data. The return is the whole record's size, or 0 when the name or the fixed part is
// unreadable.
int MdnsParser::mdns_parse_rr(const uint8_t* data, int len, int pos, int remaining) {
  QString name;
  int n = 0;
  if (!mdns_read_name(data, len, pos, &name, &n)) {
    emitLog(QStringLiteral("[mdns] mdns_parse_rr error: %1").arg(QStringLiteral("parsing resource record name failed")));
    return 0;
  }
  emitLog(QStringLiteral("[mdns]  %1").arg(name.left(kMaxNameChars)));
  if (remaining < n + 10 || pos + n + 10 > len) {
    emitLog(QStringLiteral("[mdns] mdns_parse_rr error: %1").arg(QStringLiteral("(Result+10) > size")));
    return 0;
  }
  const int p = pos + n;
  const int type = Read16(data, p);
  const int dataLen = Read16(data, p + 8);
  // Type 33 is SRV. Only the text before the first unquoted dot is passed on, so an owner
  // TAMSEL-01:4112.local gives TAMSEL-01:4112.
  if (type == 33 && name.startsWith(QLatin1String("TAMSEL-"), Qt::CaseInsensitive)) {
    const QString first = SplitFieldsQuoted(name, QLatin1Char('.')).value(0);
    if (onAnnouncement) onAnnouncement(first);
  }
  return n + 10 + dataLen;
}

void MdnsParser::mdns_parse_packet(const uint8_t* data, int len) {
  // The DNS header takes 12 bytes, with the question count at offset 4 and the answer count at 6.
  // Authority and additional records are never walked.
  if (len < 12) return;
  const int questions = Read16(data, 4);
  const int answers = Read16(data, 6);
  int pos = 12;
  // A question or record that consumed nothing would be read again, with the
  // same result, by the next count: such repetitions are skipped, and the walk
  // stops when it has passed the end of the datagram.
  for (int i = 0; i < questions && pos < len; ++i) {
    const int used = mdns_parse_question(data, len, pos, len - pos);
    if (used == 0) break;
    pos += used;
  }
  for (int i = 0; i < answers && pos < len; ++i) {
    const int used = mdns_parse_rr(data, len, pos, len - pos);
    if (used == 0) break;
    pos += used;
  }
}

// --- listener -----------------------------------------------------------------

MdnsListener::MdnsListener() {
  // lastPacketIp_ holds the sender of the datagram being parsed, which poll sets just before each
  // parse.
  parser_.onAnnouncement = [this](const QString& label) {
    if (AddFoundUnit(units_, label, lastPacketIp_) && onUnitAdded) onUnitAdded(units_.back());
  };
}

MdnsListener::~MdnsListener() { close(); }

void MdnsListener::close() {
  if (fd_ >= 0) {
#ifdef _WIN32
    closesocket(fd_);
#else
    ::close(fd_);
#endif
  }
  // Resetting fd_ to -1 makes a repeated close, or the destructor after close, do nothing.
  fd_ = -1;
}

bool MdnsListener::open(QString* error) {
  close();
  const int fd = int(::socket(AF_INET, SOCK_DGRAM, 0));
  if (fd < 0) {
    LogFormat("[mdns] error: FSocket<0");
    if (error) *error = QStringLiteral("FSocket<0");
    return false;
  }
  // Share the port with the system's own responder.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
#ifdef SO_REUSEPORT
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, reinterpret_cast<const char*>(&one), sizeof one);
#endif
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(5353);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    LogFormat("[mdns] error: bind<0");
    if (error) *error = QStringLiteral("bind<0");
#ifdef _WIN32
    closesocket(fd);
#else
    ::close(fd);
#endif
    return false;
  }
  // fd_ is set before joining so that the close() on the failure path below releases this socket.
  fd_ = fd;
  // A membership on "any interface" is one interface only (the one the
  // routing table picks), so a unit on a second network (the wired LAN plus
  // the unit's Wi-Fi) would never be heard: join on every interface that is
  // up and can multicast, by each of its IPv4 addresses.
  auto join = [fd](quint32 interfaceAddress) {
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
    // toIPv4Address gives host order, hence the htonl.
    mreq.imr_interface.s_addr = htonl(interfaceAddress);
    return ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&mreq), sizeof mreq) == 0;
  };
  int joined = 0;
  for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
    const auto flags = nif.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast)) continue;
    for (const QNetworkAddressEntry& a : nif.addressEntries()) {
      if (a.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      if (join(a.ip().toIPv4Address())) {
        ++joined;
        LogLine(QStringLiteral("[mdns] listening on %1 (%2)").arg(nif.name(), a.ip().toString()));
      }
    }
  }
  // The default interface is tried only when no address could be joined; if that fails too, the
  // socket is closed.
  if (joined == 0 && !join(INADDR_ANY)) {
    LogFormat("[mdns] error: setsockopt failed");
    if (error) *error = QStringLiteral("setsockopt failed");
    close();
    return false;
  }
  LogFormat("[mdns] all ok, wait packet");
  return true;
}

bool MdnsListener::poll(int waitMs, QString* error) {
  if (fd_ < 0) {
    if (error) *error = QStringLiteral("socket closed");
    return false;
  }
#ifdef _WIN32
  WSAPOLLFD p{};
  p.fd = SOCKET(fd_);
  p.events = POLLRDNORM;
  int r = WSAPoll(&p, 1, waitMs);
#else
  pollfd p{};
  p.fd = fd_;
  p.events = POLLIN;
  int r = ::poll(&p, 1, waitMs);
  // An interrupted wait is treated like a timeout: nothing is read and no error is reported.
  if (r < 0 && errno == EINTR) return true;
#endif
  if (r < 0) {
    if (error) *error = QStringLiteral("winsock.select() call failed");
    return false;
  }
  if (r == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) {
    if (error) *error = QStringLiteral("exception on FD_ISSET");
    return false;
  }
  // Drain everything pending: a busy network must not make us fall behind.
  uint8_t buf[kMaxDatagram];
  // At most 1000 datagrams are read per call, so a call ends even while datagrams keep arriving.
  for (int i = 0; i < 1000; ++i) {
    sockaddr_in src{};
    socklen_t srcLen = sizeof src;
#ifdef _WIN32
    u_long avail = 0;
    // The socket is read in blocking mode here, so after the first datagram (announced by the
    // poll) another is read only when FIONREAD reports bytes waiting.
    if (i > 0 && (ioctlsocket(fd_, FIONREAD, &avail) != 0 || avail == 0)) break;
    const int n = ::recvfrom(fd_, reinterpret_cast<char*>(buf), sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &srcLen);
#else
    // MSG_DONTWAIT makes recvfrom fail with EAGAIN once the queue is empty, and that ends the
    // drain.
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &srcLen);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
#endif
    if (n < 0) {
      if (error) *error = QStringLiteral("error receiving");
      return false;
    }
    if (n == 0) continue;  // an empty datagram carries nothing to parse
    // Kept in host order so it matches liAddress in AddFoundUnit's comparison.
    lastPacketIp_ = ntohl(src.sin_addr.s_addr);
    parser_.mdns_parse_packet(buf, int(n));
  }
  return true;
}
