#pragma once
// Multicast DNS, as far as finding Tamsel units needs it: the parser of the
// datagrams heard on 224.0.0.251:5353 (questions and answers walked, service
// records whose owner name starts with "TAMSEL-" taken as unit
// announcements) and a passive listener socket that shares the port with any
// responder of the system. Nothing is ever sent.
//
// A unit announces itself with a first label "<name>:<port>", for example
// "TAMSEL-01:4112"; the address is the sender of the datagram.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One unit found.
struct TListItem {
  QString liName;
  int liPort = 0;
  uint32_t liAddress = 0;  // IPv4, host byte order
  QString Address() const;
};

// Splits at `sep`; a stretch between double quotes never splits and the
// quotes stay in the field.
QStringList SplitFieldsQuoted(const QString& text, QChar sep);

// Adds a unit from an announced label heard from `fromIp`; false when the
// label is not "<name>:<port>" with a port of 1..65535, or when the list
// already holds that name (ignoring case) from that address.
bool AddFoundUnit(std::vector<TListItem>& list, const QString& label, uint32_t fromIp);

class MdnsParser {
 public:
  // Called with the first label of every unit announcement.
  std::function<void(const QString& label)> onAnnouncement;
  // Log lines ("[mdns] ..."); default: the station's log.
  std::function<void(const QString& line)> log;

  // Walks one datagram of `len` bytes.
  void mdns_parse_packet(const uint8_t* data, int len);
  // Reads the name at `pos`: the dotted text (at most 254 characters) and the
  // bytes the name occupies at `pos` (a compression pointer counts 2, what it
  // points to nothing). False for a name that runs past the datagram, loops,
  // or grows too long.
  static bool mdns_read_name(const uint8_t* data, int len, int pos, QString* name, int* consumed);
  int mdns_parse_question(const uint8_t* data, int len, int pos, int remaining);
  int mdns_parse_rr(const uint8_t* data, int len, int pos, int remaining);

 private:
  void emitLog(const QString& line);
};

// The passive listener: binds 0.0.0.0:5353 with address and port reuse and
// joins 224.0.0.251 on any interface.
class MdnsListener {
 public:
  MdnsListener();
  ~MdnsListener();
  MdnsListener(const MdnsListener&) = delete;
  MdnsListener& operator=(const MdnsListener&) = delete;

  // False with the failing step ("FSocket<0", "bind<0", "setsockopt failed").
  bool open(QString* error);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // Waits at most `waitMs` for the socket, then reads and parses every
  // datagram pending. Returns false after a socket failure (with its text).
  bool poll(int waitMs, QString* error = nullptr);
  const std::vector<TListItem>& units() const { return units_; }
  // Called after a unit was added to units().
  std::function<void(const TListItem&)> onUnitAdded;

 private:
  int fd_ = -1;
  MdnsParser parser_;
  std::vector<TListItem> units_;
  uint32_t lastPacketIp_ = 0;
};
