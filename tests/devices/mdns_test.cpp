// Discovery of Tamsel units over multicast DNS: the datagram parser, and the
// listener with simulated units announcing inside a private network
// namespace (nothing leaves the machine).

#include "devices/mdns.h"
#include "support/testsupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

namespace {

// Builds a DNS name in wire form: each label is preceded by its length byte, and a zero byte ends
// the name. For example, {"x", "local"} gives 1 x 5 local 0, which is 9 bytes.
QByteArray Name(const QList<QByteArray>& labels) {
  QByteArray b;
  for (const QByteArray& l : labels) {
    b.append(char(l.size()));
    b.append(l);
  }
  b.append('\0');
  return b;
}
// Writes the low 16 bits of v as two bytes, high byte first (DNS byte order). For example, 0x8400
// gives 0x84 then 0x00.
QByteArray U16(int v) { return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF)); }
// Builds the 12-byte DNS header: id 0, a fixed flags word, the question and answer counts, then
// zero authority and additional counts.
QByteArray Header(int questions, int answers) { return U16(0) + U16(0x8400) + U16(questions) + U16(answers) + U16(0) + U16(0); }
// Builds a resource record: name, type, class 1, a 32-bit TTL of 120 written as two 16-bit halves,
// the data length, and the data. That is 10 fixed bytes after the name; the default data adds 6
// more.
QByteArray Record(const QByteArray& name, int type, const QByteArray& rdata = QByteArray(6, '\0')) {
  return name + U16(type) + U16(1) + U16(0) + U16(120) + U16(int(rdata.size())) + rdata;
}

// Runs a fresh parser over one datagram with its log silenced. Each label it announces becomes a
// unit through AddFoundUnit, with `from` as the sender.
std::vector<TListItem> Parse(const QByteArray& d, uint32_t from = 0xC0A80114u /* 192.168.1.20 */) {
  std::vector<TListItem> units;
  MdnsParser p;
  p.log = [](const QString&) {};
  p.onAnnouncement = [&](const QString& label) { AddFoundUnit(units, label, from); };
  p.mdns_parse_packet(reinterpret_cast<const uint8_t*>(d.constData()), int(d.size()));
  return units;
}

// Only type 33 records whose first label carries a colon and a port from 1 to 65535 are
// announcements. Truncated or overcounted datagrams yield no unit.
TEST(MdnsParser, AnnouncementsAndWhatIsNotOne) {
  const QByteArray svc = Name({"TAMSEL-01:4112", "_tamsel", "_udp", "local"});
  struct Case {
    const char* name;
    QByteArray datagram;
    int units;
  } cases[] = {
      {"service record", Header(0, 1) + Record(svc, 33), 1},
      {"lower-case prefix", Header(0, 1) + Record(Name({"tamsel-02:4113", "local"}), 33), 1},
      {"address record", Header(0, 1) + Record(svc, 1), 0},
      {"no port", Header(0, 1) + Record(Name({"TAMSEL-03", "local"}), 33), 0},
      {"port 0", Header(0, 1) + Record(Name({"TAMSEL-04:0", "local"}), 33), 0},
      {"port not a number", Header(0, 1) + Record(Name({"TAMSEL-05:x1", "local"}), 33), 0},
      {"port too large", Header(0, 1) + Record(Name({"TAMSEL-06:70000", "local"}), 33), 0},
      {"after a question", Header(1, 1) + Name({"_tamsel", "_udp", "local"}) + U16(12) + U16(1) + Record(svc, 33), 1},
      {"eleven bytes", Header(0, 1).left(11), 0},
      {"counts larger than the contents", Header(200, 300) + Record(svc, 33).left(20), 0},
      {"cut inside the record", Header(0, 1) + Record(svc, 33).left(svc.size() + 4), 0},
  };
  // Each case gets its own parser and unit list, so counts never carry over from one case to the
  // next.
  for (const Case& c : cases) EXPECT_EQ(int(Parse(c.datagram).size()), c.units) << c.name;
  // The accepted label is split at the colon into name and port, and the sender's address becomes
  // the unit's address.
  const auto u = Parse(Header(0, 1) + Record(svc, 33));
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].liName, QStringLiteral("TAMSEL-01"));
  EXPECT_EQ(u[0].liPort, 4112);
  EXPECT_EQ(u[0].Address(), QStringLiteral("192.168.1.20"));
}

TEST(MdnsParser, CompressedNamesAndLoops) {
  // The first record's name is at offset 12; the second points into it.
  const QByteArray first = Name({"x", "local"});
  // The 12-byte header is followed by the 9-byte name, 10 fixed bytes and 6 data bytes, so the
  // second record starts at offset 37.
  QByteArray d = Header(0, 2) + Record(first, 1);
  // One 14-character label with its closing zero dropped, then a compression pointer to offset 12,
  // where "x.local" begins.
  const QByteArray second = Name({"TAMSEL-07:4200"}).chopped(1) + U16(0xC000 | 12);
  d += Record(second, 33);
  const auto u = Parse(d);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].liPort, 4200);

  QString name;
  int consumed = 0;
  const auto* raw = reinterpret_cast<const uint8_t*>(d.constData());
  // 12 + 9 + 10 + 6 = 37, the first byte of the second record's name.
  const int at = 12 + int(first.size()) + 10 + 6;
  ASSERT_TRUE(MdnsParser::mdns_read_name(raw, int(d.size()), at, &name, &consumed));
  EXPECT_EQ(name, QStringLiteral("TAMSEL-07:4200.x.local"));
  // consumed counts only the bytes at the starting position, 1 + 14 + 2 = 17; the bytes reached
  // through the pointer do not add to it.
  EXPECT_EQ(consumed, 1 + 14 + 2) << "labels before the pointer, then the pointer's 2 bytes";

  // A pointer to itself, and a name longer than 254 characters, are refused.
  QByteArray loop = Header(0, 1) + U16(0xC000 | 12);
  // The pointer at offset 12 points to offset 12 itself; the read must fail rather than follow it
  // forever.
  EXPECT_FALSE(MdnsParser::mdns_read_name(reinterpret_cast<const uint8_t*>(loop.constData()), int(loop.size()), 12, &name, &consumed));
  // Five 60-byte labels joined by dots make 5 × 60 + 4 = 304 characters, past the limit.
  QList<QByteArray> many(5, QByteArray(60, 'a'));
  QByteArray longName = Name(many);
  EXPECT_FALSE(MdnsParser::mdns_read_name(reinterpret_cast<const uint8_t*>(longName.constData()), int(longName.size()), 0, &name, &consumed));
}

// The senders here are plain numbers 1 and 2. The second call differs from the first only in
// letter case and is refused.
TEST(MdnsParser, SameUnitFromTheSameSenderOnce) {
  std::vector<TListItem> units;
  EXPECT_TRUE(AddFoundUnit(units, QStringLiteral("TAMSEL-01:4112"), 1));
  EXPECT_FALSE(AddFoundUnit(units, QStringLiteral("tamsel-01:4112"), 1));
  EXPECT_TRUE(AddFoundUnit(units, QStringLiteral("TAMSEL-01:4112"), 2));
  EXPECT_EQ(units.size(), 2u);
}

TEST(TamselDiscover, ListsAnnouncedUnitsInAPrivateNetwork) {
  const QString sim = binPath(QStringLiteral("tamsel-sim"));
  const QString cli = binPath(QStringLiteral("varnaby-cli"));
  // Exit code 77 marks a namespace that cannot be set up, and the test then skips. Both simulators
  // announce the same label from different addresses; rc is saved before they are killed, so the
  // script returns the discovery's result.
  const QString script = QStringLiteral(
      "ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || exit 77\n"
      "'%1' --udp 127.0.0.1:4112 --mdns --mdns-if 127.0.0.1 --mdns-label TAMSEL-01:4112 --mdns-interval-ms 200 >/dev/null &\n"
      "A=$!\n"
      "'%1' --udp 127.0.0.2:4112 --mdns --mdns-if 127.0.0.2 --mdns-label TAMSEL-01:4112 --mdns-interval-ms 200 >/dev/null &\n"
      "B=$!\n"
      "'%2' tamsel discover --seconds 1.5\n"
      "rc=$?\n"
      "kill $A $B\n"
      "exit $rc\n")
                             .arg(sim, cli);
  const ProcResult r = runProcess(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), script}, {}, 20000);
  if (r.exitCode == 77 || r.err.contains("unshare failed") || r.err.contains("Operation not permitted"))
    GTEST_SKIP() << "no private network namespace here: " << r.err.constData();
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  // Discovery output order is not fixed, so the lines are sorted before comparing. Both units are
  // expected, because the same label from two senders counts twice.
  QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.sort();
  EXPECT_EQ(lines, (QStringList{QStringLiteral("{\"name\":\"TAMSEL-01\",\"ip\":\"127.0.0.1\",\"port\":4112}"),
                                QStringLiteral("{\"name\":\"TAMSEL-01\",\"ip\":\"127.0.0.2\",\"port\":4112}")}));
}

// A unit on a second network is heard too: two interfaces in a private
// network namespace, the route to the multicast group on the first, a unit
// announcing on each.
TEST(TamselDiscover, HearsUnitsOnEveryInterface) {
  const QString sim = binPath(QStringLiteral("tamsel-sim"));
  const QString cli = binPath(QStringLiteral("varnaby-cli"));
  // Two veth pairs put addresses on two networks, but the multicast route goes only through a0.
  // For the unit on b0 to be found, the listener must hear every interface, not just the routed
  // one.
  const QString script = QStringLiteral(
      "ip link set lo up || exit 77\n"
      "ip link add a0 type veth peer name a1 && ip link add b0 type veth peer name b1 || exit 77\n"
      "ip addr add 10.10.0.1/24 dev a0 && ip addr add 10.20.0.1/24 dev b0 || exit 77\n"
      "for i in a0 a1 b0 b1; do ip link set $i up || exit 77; done\n"
      "ip route add 224.0.0.0/4 dev a0 || exit 77\n"
      "sleep 0.3\n"
      "'%1' --udp 10.10.0.1:4112 --mdns --mdns-if 10.10.0.1 --mdns-label TAMSEL-LAN:4112 --mdns-interval-ms 200 >/dev/null &\n"
      "A=$!\n"
      "'%1' --udp 10.20.0.1:4112 --mdns --mdns-if 10.20.0.1 --mdns-label TAMSEL-WIFI:4112 --mdns-interval-ms 200 >/dev/null &\n"
      "B=$!\n"
      "'%2' tamsel discover --seconds 1.5\n"
      "rc=$?\n"
      "kill $A $B\n"
      "exit $rc\n")
                             .arg(sim, cli);
  const ProcResult r = runProcess(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), script}, {}, 20000);
  if (r.exitCode == 77 || r.err.contains("unshare failed") || r.err.contains("Operation not permitted"))
    GTEST_SKIP() << "no private network namespace with two interfaces here: " << r.err.constData();
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  // The output is sorted here too; the WIFI unit appearing shows the announcement off the routed
  // interface was received.
  QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.sort();
  EXPECT_EQ(lines, (QStringList{QStringLiteral("{\"name\":\"TAMSEL-LAN\",\"ip\":\"10.10.0.1\",\"port\":4112}"),
                                QStringLiteral("{\"name\":\"TAMSEL-WIFI\",\"ip\":\"10.20.0.1\",\"port\":4112}")}));
}

}  // namespace
