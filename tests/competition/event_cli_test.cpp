// varnaby-cli event: list, export, import and bracket on database and league
// files written by the test, run as a user runs the command.

#include "competition/ciphers.h"
#include "competition/leagues.h"
#include "core/codepage.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

// Builds an event database. The body goes inside an EventElements root with a windows-1251
// declaration and CRLF, is encoded to that code page so Cyrillic text survives, and is sealed with
// SealEventDb in the form the command reads.
QByteArray sealXml(const QString& body) {
  const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<EventElements>") + body +
                      QStringLiteral("</EventElements>");
  return SealEventDb(EncodeCodePage(xml, CodePage::Windows1251));
}

int g_guid = 0;
// GUIDs come from a counter padded to 12 digits, so every element written during one test run is
// distinct. The counter is never reset between tests.
QString guid() { return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(++g_guid, 12, 10, QLatin1Char('0')); }

// A measurement: power, final state, bracket level, annulled.
QString measure(int number, double power, int level = 0, bool annulled = false, int final = 0) {
  // The placeholders fill in order: %1 GUID, %2 number, %3 power, %4 final, %5 level, %6 annulled.
  // The arg calls follow that order, not the parameter order. Level 0 is a qualifying attempt and
  // higher levels are bracket attempts.
  return QStringLiteral("<MeasureElement GUID=\"%1\" Number=\"%2\" ResultPower=\"%3\" ResultFrequency=\"0\" ResultFinal=\"%4\" "
                        "StandingLevel=\"%5\" Arbitr=\"%6\"/>")
      .arg(guid())
      .arg(number)
      .arg(power)
      .arg(final)
      .arg(level)
      .arg(annulled ? "1" : "0");
}

// Every member gets number "1". The class defaults to SPL and the car number to empty.
QString member(const QString& name, const QString& inner = QString(), const QString& cls = "SPL", const QString& car = QString()) {
  return QStringLiteral("<MemberElement GUID=\"%1\" caption=\"%2\" class=\"%3\" CarNumber=\"%4\" number=\"1\">%5</MemberElement>")
      .arg(guid(), name, cls, car, inner);
}

QString event(const QString& g, const QString& caption, const QString& md5, const QString& members, bool locked = false) {
  // The caption and member markup are inserted as given, so callers pass entity-escaped text such
  // as &quot; themselves.
  return QStringLiteral("<EventElement GUID=\"%1\" caption=\"%2\" mode=\"Pro League\" league_md5=\"%3\" date=\"45356.5\" "
                        "locked=\"%4\" referee=\"R\">%5</EventElement>")
      .arg(g, caption, md5, locked ? "1" : "0", members);
}

// The station's league "Pro League" with classes SPL and SQL; returns its signature.
QString writeLeague(const TempStation& st) {
  LeagueDraft d;
  d.caption = "Pro League";
  for (const char* name : {"SPL", "SQL"}) {
    auto c = std::make_unique<TCustomClass>();
    c->Caption = name;
    c->Mode = QString(name) == "SPL" ? pmSPL : pmSQL_LGAMES;
    d.classes.push_back(std::move(c));
  }
  const QByteArray bytes = LeagueFileBytes(d);
  QDir().mkpath(st.file("leagues"));
  EXPECT_TRUE(writeFile(st.file("leagues/pro.league"), bytes));
  // Returns the signature parsed from the same bytes, so events that name it in league_md5 resolve
  // to this league.
  return ParseLeagueBytes(bytes, "pro.league")->liMD5;
}

struct Cli {
  const TempStation& st;
  testing_support::ProcResult run(QStringList args) const {
    // Every call runs the event subcommand, with VARNABY_HOME pointing at the temporary station so
    // that leagues come from there.
    args.prepend("event");
    return runProcess(testing_support::binPath("varnaby-cli"), args, {"VARNABY_HOME=" + st.path()});
  }
};

QStringList outLines(const testing_support::ProcResult& r) {
  // Empty lines, including the one after the final newline, are dropped.
  return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
}

QJsonObject json(const testing_support::ProcResult& r) { return QJsonDocument::fromJson(r.out).object(); }

// The members of each slot of a level: names, "-" for an empty slot, "*" after a winner.
QString level(const QJsonObject& b, int l) {
  QStringList out;
  // l is 1-based, and levels[l - 1] holds that level's slots in order.
  for (const auto& s : b["levels"].toArray()[l - 1].toArray()) {
    const QJsonObject o = s.toObject();
    out << (o["member"].isNull() ? QStringLiteral("-") : o["member"].toString() + (o["winner"].toBool() ? "*" : ""));
  }
  return out.join(',');
}

const QString kEv = "{11111111-0000-0000-0000-000000000001}";

}  // namespace

TEST(EventCli, ListWithForeignFiles) {
  TempStation st;
  const QString db = st.file("eventmode/eventmode.db");
  QDir().mkpath(st.file("eventmode"));
  // Captions are written entity-escaped; list prints them decoded and JSON-escaped, as Cup \"A\".
  ASSERT_TRUE(writeFile(db, sealXml(event(kEv, "Cup &quot;A&quot;", "x", member("a") + member("b")) +
                                    event("{11111111-0000-0000-0000-000000000002}", "Old", "x", "", true))));
  ASSERT_TRUE(writeFile(st.file("eventmode/north.db"),
                        sealXml(event("{22222222-0000-0000-0000-000000000001}", "Cup &quot;A&quot;", "x", member("c")) +
                                event("{22222222-0000-0000-0000-000000000002}", "North", "x", member("d")))));
  Cli cli{st};
  auto r = cli.run({"list", db});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(outLines(r), QStringList({
                             "{\"guid\":\"" + kEv + "\",\"caption\":\"Cup \\\"A\\\"\",\"date\":\"2024-03-05T12:00:00\",\"league\":\"Pro "
                                                    "League\",\"locked\":false,\"members\":2}",
                             "{\"guid\":\"{11111111-0000-0000-0000-000000000002}\",\"caption\":\"Old\",\"date\":\"2024-03-05T12:00:00\","
                             "\"league\":\"Pro League\",\"locked\":true,\"members\":0}",
                         }));
  // With --with-foreign, the test expects the other file's event with the same caption to add its
  // member to the first line (2 + 1 = 3), and North to appear as its own third line.
  r = cli.run({"list", db, "--with-foreign", st.file("eventmode")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = outLines(r);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith("\"members\":3}")) << lines[0].toStdString();
  EXPECT_TRUE(lines[2].contains("\"caption\":\"North\"")) << lines[2].toStdString();

  // Missing arguments and an unknown subcommand exit with 2; a database that does not exist exits
  // with 1.
  EXPECT_EQ(cli.run({"list"}).exitCode, 2);
  EXPECT_EQ(cli.run({"list", st.file("none.db")}).exitCode, 1);
  EXPECT_EQ(cli.run({"frobnicate", db}).exitCode, 2);
}

TEST(EventCli, ExportWritesTheNameGivenAndProposesOne) {
  TempStation st;
  const QString db = st.file("eventmode.db");
  ASSERT_TRUE(writeFile(db, sealXml(event(kEv, "Cup: 1?", "x",
                                          member("Zed", measure(1, 120.5)) + member("al &lt;b&gt;", measure(1, 130) + measure(2, 110))))));
  Cli cli{st};
  const QString out = st.file("results");  // no extension is added
  // The event is found by caption regardless of case, and --out is used exactly as given.
  auto r = cli.run({"export", db, "--event", "cup: 1?", "--format", "csv", "--out", out});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The proposed name drops the colon and question mark from the caption, and standard output
  // holds only this JSON line.
  EXPECT_EQ(outLines(r), QStringList({"{\"proposed\":\"2024-03-05 12-00-Pro League-Cup 1\"}"}));
  EXPECT_FALSE(QFile::exists(out + ".csv"));
  // The expected output starts with a UTF-8 BOM and uses CRLF. The replace calls remove the
  // summation column and its values, so the default export has none. Names are entity-decoded (al
  // <b>), and al's 130 ranks ahead of Zed's 120.5.
  EXPECT_EQ(readFile(out), QByteArray("\xEF\xBB\xBF"
                                      "League;Event name;Date\r\nPro League;Cup: 1?;05-03-2024\r\n\r\n"
                                      "Position;Name;Summation Result;CLASS;Results\r\n"
                                      "1;al <b>;<b>240.00</b> dB;SPL;130.00 dB  ;110.00 dB  ;\r\n"
                                      "2;Zed;<b>120.50</b> dB;SPL;120.50 dB  ;\r\n")
                .replace("Summation Result;", "")
                .replace("<b>240.00</b> dB;", "")
                .replace("<b>120.50</b> dB;", ""));
  r = cli.run({"export", db, "--event", kEv, "--format", "csv", "--out", out, "--result-mode", "summation", "--count", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(readFile(out).contains("\r\n1;al <b>;<b>240.00</b> dB;SPL;"));
  // Summing 2 attempts, al's 130 + 110 gives 240.00. Zed has only one attempt, so both the
  // position and the result stay empty.
  EXPECT_TRUE(readFile(out).contains("\r\n;Zed;;SPL;120.50 dB  ;\r\n"));  // one good of two: no result

  // Each bad option (an unknown format, a missing --out, count 11, an unknown mode, an unknown
  // option) exits with 2, prints nothing on standard output and exactly one line on standard
  // error.
  for (const QStringList& bad : {QStringList{"--format", "pdf", "--out", out}, QStringList{"--format", "csv"},
                                 QStringList{"--format", "csv", "--out", out, "--count", "11"},
                                 QStringList{"--format", "csv", "--out", out, "--result-mode", "median"},
                                 QStringList{"--format", "csv", "--out", out, "--colour", "red"}}) {
    r = cli.run(QStringList{"export", db, "--event", kEv} + bad);
    EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
    EXPECT_EQ(outLines(r).size(), 0);
    EXPECT_EQ(QString::fromUtf8(r.err).count('\n'), 1);
  }
  // A valid command that names an event which does not exist exits with 1.
  EXPECT_EQ(cli.run({"export", db, "--event", "nope", "--format", "csv", "--out", out}).exitCode, 1);
}

TEST(EventCli, ImportCountsSavesAndRefuses) {
  TempStation st;
  const QString md5 = writeLeague(st);
  const QString db = st.file("eventmode/eventmode.db");
  QDir().mkpath(st.file("eventmode"));
  ASSERT_TRUE(writeFile(db, sealXml(event(kEv, "Cup", md5, member("Ann", QString(), "SPL", "7")) +
                                    event("{11111111-0000-0000-0000-000000000002}", "Locked", md5, "", true))));
  ASSERT_TRUE(writeFile(st.file("eventmode/north.db"), sealXml(event("{22222222-0000-0000-0000-000000000002}", "North", md5, ""))));
  const QString csv = st.file("members.csv");
  // The rows are a quoted name with a semicolon and doubled quotes in lower-case class sql; a
  // Cyrillic name in class Drag, which the league lacks; ' ann ', which matches the existing Ann
  // apart from spaces and case; and Bo with car ' 7', a car number Ann already has.
  ASSERT_TRUE(writeFile(csv, QByteArray("\xEF\xBB\xBF") +
                                 QString("Name;Class;Car\r\n\"Smith; \"\"J\"\"\";sql;12\r\nЁж;Drag;\r\n ann ;SPL;\r\nBo;SPL; 7\r\n")
                                     .toUtf8()));
  Cli cli{st};
  auto r = cli.run({"import", db, "--event", "Cup", "--csv", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The test expects the ann and Bo rows to be excluded as counterparts and Drag to be counted as
  // unknown, which leaves two members added.
  EXPECT_EQ(outLines(r), QStringList({"Lines processed: 4", "Lines added: 2", "Counterparts excluded: 2",
                                      "Competitors with a unknown class: 1"}));
  r = cli.run({"list", db});
  EXPECT_TRUE(outLines(r).value(0).endsWith("\"members\":3}"));
  // A second import of the same file adds nothing, because all four rows now match existing
  // members. The unknown class is still counted.
  r = cli.run({"import", db, "--event", "Cup", "--csv", csv});
  EXPECT_EQ(outLines(r), QStringList({"Lines processed: 4", "Lines added: 0", "Counterparts excluded: 4",
                                      "Competitors with a unknown class: 1"}));
  // What the import wrote reads back through the export, names intact.
  const QString out = st.file("back.csv");
  ASSERT_EQ(cli.run({"export", db, "--event", "Cup", "--format", "csv", "--out", out}).exitCode, 0);
  const QString text = QString::fromUtf8(readFile(out));
  // On export the quoted name is quoted again, sql is stored as SQL, and the member with the
  // unknown class is stored as SPL.
  EXPECT_TRUE(text.contains(";\"Smith; \"\"J\"\"\";SQL;\r\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(";Ёж;SPL;\r\n")) << text.toStdString();

  // Both refused imports below must leave the database unchanged byte for byte.
  const QByteArray before = readFile(db);
  r = cli.run({"import", db, "--event", "Locked", "--csv", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("locked")) << r.err.toStdString();
  // North lives in the foreign file, so an import into it is refused.
  r = cli.run({"import", db, "--event", "North", "--csv", csv, "--with-foreign", st.file("eventmode")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("another station")) << r.err.toStdString();
  EXPECT_EQ(readFile(db), before);
  // Leaving out --csv is a usage error.
  EXPECT_EQ(cli.run({"import", db, "--event", "Cup"}).exitCode, 2);
}

TEST(EventCli, BracketSeedingAndByes) {
  TempStation st;
  const QString db = st.file("eventmode.db");
  QString members;
  // m1..m5 have powers 109..105, so m1 is the best. p2 (101) beats p1 (100), and in T3 the order
  // is q1 100, q3 95, q2 90.
  for (int i = 1; i <= 5; ++i) members += member(QStringLiteral("m%1").arg(i), measure(1, 110 - i), "SPL");
  members += member("p1", measure(1, 100), "SQL") + member("p2", measure(1, 101), "SQL");
  members += member("q1", measure(1, 100), "T3") + member("q2", measure(1, 90), "T3") + member("q3", measure(1, 95), "T3");
  ASSERT_TRUE(writeFile(db, sealXml(event(kEv, "Cup", "x", members))));
  Cli cli{st};

  auto r = cli.run({"bracket", db, "--event", "Cup", "--class", "SQL", "--seed"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QJsonObject b = json(r);
  EXPECT_EQ(b["N"].toInt(), 2);
  EXPECT_EQ(b["finalLevel"].toInt(), 1);
  EXPECT_EQ(level(b, 1), "p2,p1");  // two members: sorted by result, no seeding; one final

  // The class is matched regardless of case. Three members give N = 4 with seeds placed as 1, bye,
  // 2, 3, and the second level starts empty.
  b = json(cli.run({"bracket", db, "--event", "Cup", "--class", "t3", "--seed"}));
  EXPECT_EQ(b["N"].toInt(), 4);
  EXPECT_EQ(level(b, 1), "q1,-,q3,q2");  // seeds 1, bye, 2, 3
  EXPECT_EQ(level(b, 2), "-,-");

  // Five members give N = 8 and three levels. Seeds fill the slots as 1, bye, 4, 5, 2, bye, 3,
  // bye.
  b = json(cli.run({"bracket", db, "--event", "Cup", "--class", "SPL", "--seed"}));
  EXPECT_EQ(b["N"].toInt(), 8);
  EXPECT_EQ(b["finalLevel"].toInt(), 3);
  EXPECT_EQ(level(b, 1), "m1,-,m4,m5,m2,-,m3,-");
  // Saved: shown again without seeding.
  b = json(cli.run({"bracket", db, "--event", "Cup", "--class", "SPL"}));
  EXPECT_EQ(level(b, 1), "m1,-,m4,m5,m2,-,m3,-");

  // A position without the level:slot form is a usage error (2). Slot 2 of level 1 is a bye and
  // cannot win, so that tick fails with 1 and a one-line message.
  EXPECT_EQ(cli.run({"bracket", db, "--event", "Cup", "--class", "SPL", "--tick", "1"}).exitCode, 2);
  r = cli.run({"bracket", db, "--event", "Cup", "--class", "SPL", "--tick", "1:2"});
  EXPECT_EQ(r.exitCode, 1);  // a bye's slot
  EXPECT_EQ(QString::fromUtf8(r.err).count('\n'), 1);
}

TEST(EventCli, BracketWinnersThirdPlaceAndNoReseeding) {
  TempStation st;
  const QString db = st.file("eventmode.db");
  QString members;
  for (int i = 1; i <= 4; ++i) members += member(QStringLiteral("m%1").arg(i), measure(1, 110 - i), "SPL");
  ASSERT_TRUE(writeFile(db, sealXml(event(kEv, "Cup", "x", members))));
  Cli cli{st};
  // Runs bracket for class SPL with the extra options, expects success, and returns the JSON
  // layout.
  auto bracket = [&](QStringList extra) {
    auto r = cli.run(QStringList{"bracket", db, "--event", "Cup", "--class", "SPL"} + extra);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return json(r);
  };
  // With third place on, the second level has four slots: the final pair, then the pair for third
  // place.
  QJsonObject b = bracket({"--seed", "--third-place", "on"});
  EXPECT_EQ(level(b, 1), "m1,m4,m2,m3");
  EXPECT_EQ(level(b, 2), "-,-,-,-");  // the final and the pair for third place
  // Ticking slot 1 sends m1 to the final and its opponent m4 to the third-place pair.
  b = bracket({"--tick", "1:1"});
  EXPECT_EQ(level(b, 1), "m1*,m4,m2,m3");
  EXPECT_EQ(level(b, 2), "m1,-,m4,-");
  // When slot 4 wins pair 2, m3 joins the final and m2 goes to third place. Unticking empties both
  // slots again, and ticking slot 3 instead puts m2 in the final and m3 in third place.
  b = bracket({"--tick", "1:4"});
  EXPECT_EQ(level(b, 2), "m1,m3,m4,m2");
  b = bracket({"--untick", "1:4"});
  EXPECT_EQ(level(b, 2), "m1,-,m4,-");
  b = bracket({"--tick", "1:3"});
  EXPECT_EQ(level(b, 2), "m1,m2,m4,m3");

  // After the first tick a re-seeding keeps every slot and mark.
  b = bracket({"--seed"});
  EXPECT_EQ(level(b, 1), "m1*,m4,m2*,m3");
  // Ticking the final with third place off shows only the final pair at level 2.
  b = bracket({"--tick", "2:1", "--third-place", "off"});
  EXPECT_EQ(level(b, 2), "m1*,m2");  // no pair for third place shown
  // Once the final is decided, a first-level tick can no longer be removed.
  auto r = cli.run({"bracket", db, "--event", "Cup", "--class", "SPL", "--untick", "1:1"});
  EXPECT_EQ(r.exitCode, 1);  // the final is decided
}

TEST(EventCli, AnnulledAttemptAnnulsTheOpponentsAndIsSaved) {
  TempStation st;
  const QString db = st.file("eventmode.db");
  // Slots 1 and 2 put a and b into the same first-level pair.
  const QString slot1 = "<StandingElement Position=\"1\" IsWinner=\"0\"/>";
  const QString slot2 = "<StandingElement Position=\"2\" IsWinner=\"0\"/>";
  // a's last bracket attempt was annulled; b's attempt at the same position
  // from the end must be annulled with it, the earlier ones stay.
  const QString members = member("a", slot1 + measure(1, 100) + measure(2, 120, 1) + measure(3, 121, 1, true)) +
                          member("b", slot2 + measure(1, 99) + measure(2, 117, 1) + measure(3, 118, 1) + measure(4, 119, 1));
  ASSERT_TRUE(writeFile(db, sealXml(event(kEv, "Cup", "x", members))));
  Cli cli{st};
  // A successful tick saves the database, and the check below reads what was saved.
  auto r = cli.run({"bracket", db, "--event", "Cup", "--class", "SPL", "--tick", "1:1"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // eventdb decrypt prints the database XML to standard output so it can be searched.
  r = runProcess(testing_support::binPath("varnaby-cli"), {"eventdb", "decrypt", db});
  const QString text = QString::fromUtf8(r.out);
  // [^>]* keeps each match inside one element, so a ResultPower is paired with the Arbitr flag of
  // the same measurement. \d+ is enough because the annulled powers here are whole numbers.
  const QRegularExpression annulled("ResultPower=\"(\\d+)\"[^>]*Arbitr=\"1\"");
  QStringList powers;
  for (auto it = annulled.globalMatch(text); it.hasNext();) powers << it.next().captured(1);
  powers.sort();
  // 121 is a's annulled last attempt and 119 is b's last attempt. b's 117 and 118 and both
  // qualifying attempts stay valid.
  EXPECT_EQ(powers, QStringList({"119", "121"})) << text.toStdString();
}
