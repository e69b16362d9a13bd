#pragma once
// The UDP client of a network Tamsel unit: one socket bound to an ephemeral
// local port, aimed at the unit's address and port. Sending (main thread or
// tick) and receiving (the unit's thread) may run at the same time.
//
// The unit answers to the sending socket from its own address, not always
// from the port it listens on (some network stacks answer from a second
// socket); datagrams from any other address are reported as foreign so that
// the caller can drop them.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class TamselUdpClient {
 public:
  TamselUdpClient() = default;
  ~TamselUdpClient();
  TamselUdpClient(const TamselUdpClient&) = delete;
  TamselUdpClient& operator=(const TamselUdpClient&) = delete;

  // Resolves `host` (dotted IPv4 text or a host name) and opens the socket.
  bool open(const QString& host, uint16_t port, QString* error);
  void close();
  bool active() const { return fd_.load() >= 0; }

  // Sends one datagram; false on failure (with the reason).
  bool send(const QByteArray& datagram, QString* error);

  enum class Recv { Nothing, Datagram, Foreign, Error };
  // Waits up to `waitMs` for one datagram and reads at most `cap` bytes of it
  // into `buf`. `*len` gets the bytes read; `*from` the sender as "ip:port".
  Recv receive(char* buf, int cap, int waitMs, int* len, QString* from);

  QString peerText() const;

 private:
  std::atomic<long long> fd_{-1};
  uint32_t peerAddr_ = 0;  // network byte order
  uint16_t peerPort_ = 0;  // network byte order
};
