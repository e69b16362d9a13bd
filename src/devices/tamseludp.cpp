/*
 * Wraps one IPv4 UDP socket whose descriptor sits in an atomic. open resolves the peer, binds an
 * ephemeral local port and stores the descriptor last. send addresses each datagram to the stored
 * peer, and receive polls with a timeout, reads one datagram and sorts it by source address. close
 * swaps the descriptor to -1, so a send or receive that loads it afterwards reports a closed
 * socket. The peer address and port are kept in network byte order, ready to copy into
 * sockaddr_in.
 */
#include "devices/tamseludp.h"

#include <QHostAddress>
#include <QHostInfo>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#define TAMSEL_CLOSE closesocket
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#define TAMSEL_CLOSE ::close
#endif

namespace {
// Call this right after the failing socket call, before anything else can overwrite
// WSAGetLastError or errno.
QString LastSocketError() {
#ifdef _WIN32
  return QStringLiteral("socket error %1").arg(WSAGetLastError());
#else
  return QString::fromLocal8Bit(std::strerror(errno));
#endif
}
}  // namespace

TamselUdpClient::~TamselUdpClient() { close(); }

bool TamselUdpClient::open(const QString& host, uint16_t port, QString* error) {
  // Closing first means a second open never leaks the previous socket.
  close();
  QHostAddress addr;
  // Dotted text is used as it stands; otherwise the name is looked up (a blocking call) and the
  // first IPv4 result wins, so a name with only IPv6 results leaves addr null and fails below.
  if (!addr.setAddress(host.trimmed())) {
    const QHostInfo info = QHostInfo::fromName(host.trimmed());
    for (const QHostAddress& a : info.addresses()) {
      if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        addr = a;
        break;
      }
    }
  }
  bool ok = false;
  const quint32 v4 = addr.toIPv4Address(&ok);
  if (!ok) {
    if (error) *error = QStringLiteral("no IPv4 address for \"%1\"").arg(host);
    return false;
  }
  if (port == 0) {
    if (error) *error = QStringLiteral("port 0");
    return false;
  }
  const auto fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    if (error) *error = LastSocketError();
    return false;
  }
  // A large receive buffer: a sampling unit sends about 100 KB a second.
  int rcv = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&rcv), sizeof rcv);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system choose the local port, and the unit's replies come back to it.
  local.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    if (error) *error = LastSocketError();
    TAMSEL_CLOSE(fd);
    return false;
  }
  peerAddr_ = htonl(v4);
  peerPort_ = htons(port);
  fd_.store(fd);
  return true;
}

void TamselUdpClient::close() {
  // exchange lets only one caller see a valid descriptor and close it, so the destructor after an
  // explicit close does nothing.
  const long long fd = fd_.exchange(-1);
  if (fd >= 0) TAMSEL_CLOSE(static_cast<int>(fd));
}

QString TamselUdpClient::peerText() const {
  return QStringLiteral("%1:%2").arg(QHostAddress(ntohl(peerAddr_)).toString()).arg(ntohs(peerPort_));
}

bool TamselUdpClient::send(const QByteArray& datagram, QString* error) {
  const long long fd = fd_.load();
  if (fd < 0) {
    if (error) *error = QStringLiteral("socket closed");
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = peerAddr_;
  to.sin_port = peerPort_;
  const auto n = ::sendto(static_cast<int>(fd), datagram.constData(), size_t(datagram.size()), 0,
                          reinterpret_cast<sockaddr*>(&to), sizeof to);
  // A partial send counts as a failure, like an error return.
  if (n != datagram.size()) {
    if (error) *error = LastSocketError();
    return false;
  }
  return true;
}

TamselUdpClient::Recv TamselUdpClient::receive(char* buf, int cap, int waitMs, int* len, QString* from) {
  *len = 0;
  const long long fd = fd_.load();
  if (fd < 0) return Recv::Error;
#ifdef _WIN32
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(fd);
  p.events = POLLRDNORM;
  const int r = WSAPoll(&p, 1, waitMs);
#else
  pollfd p{};
  p.fd = static_cast<int>(fd);
  p.events = POLLIN;
  const int r = ::poll(&p, 1, waitMs);
#endif
  if (r < 0) {
#ifndef _WIN32
    // An interrupted wait counts as an empty one, so the caller's loop simply waits again.
    if (errno == EINTR) return Recv::Nothing;
#endif
    return Recv::Error;
  }
  if (r == 0) return Recv::Nothing;
  sockaddr_in src{};
  socklen_t srcLen = sizeof src;
  // A datagram longer than cap is not read whole; at most cap bytes arrive in buf.
  const auto n = ::recvfrom(static_cast<int>(fd), buf, size_t(cap), 0, reinterpret_cast<sockaddr*>(&src), &srcLen);
  if (n < 0) {
#ifndef _WIN32
    // An ICMP "port unreachable" from an earlier send shows up here; it is
    // not a broken socket.
    if (errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR) return Recv::Nothing;
#endif
    return Recv::Error;
  }
  // Some units answer from another source port than the one they listen
  // on, so only the address is checked; datagrams from any other address
  // are still dropped.
  if (src.sin_addr.s_addr != peerAddr_) {
    if (from)
      *from = QStringLiteral("%1:%2").arg(QHostAddress(ntohl(src.sin_addr.s_addr)).toString()).arg(ntohs(src.sin_port));
    // For a foreign datagram *len stays 0 and the data is dropped; the sender text is filled only
    // when from is given.
    return Recv::Foreign;
  }
  *len = int(n);
  return Recv::Datagram;
}
