// The station against a second implementation of docs/file-formats.md
// (independent_formats.py, standard-library Python), in both directions, and
// the varnaby-cli commands over the same files.

#include "competition/ciphers.h"
#include "competition/classparams.h"
#include "competition/eventdb.h"
#include "competition/leagues.h"
#include "core/inifile.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

using namespace competition;
using testing_support::binPath;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::sourceDir;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

// Runs the station's event-database and league-file code against a separate Python implementation
// of the same formats, in both directions, and then runs the varnaby-cli commands over the same
// files. The independent helper starts the script and returns the JSON object it prints. The cli
// helper starts the command-line tool with VARNABY_HOME set to the test's TempStation. expectEvent
// compares a loaded TEvent field by field with the script's JSON description, so one comparison
// serves files written by either side. The Interop fixture skips every test when no python3 is
// found.
QString python() { return QStandardPaths::findExecutable(QStringLiteral("python3")); }
// The script is taken from the source tree through sourceDir(), so these tests need the sources
// present beside the built binaries.
QString script() { return sourceDir() + QStringLiteral("/tests/competition/independent_formats.py"); }

// Runs the independent implementation; returns its JSON output.
QJsonObject independent(const QStringList& args) {
  const auto r = runProcess(python(), QStringList{script()} + args, {}, 120000);
  // EXPECT rather than ASSERT lets the helper still return a value; after a failed run the result
  // is an empty object, and the caller's own comparisons then fail with their messages.
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonDocument doc = QJsonDocument::fromJson(r.out);
  // Only the first 300 bytes of unparsable output go into the failure message, which keeps a long
  // dump readable.
  EXPECT_TRUE(doc.isObject()) << r.out.left(300).toStdString();
  return doc.object();
}

testing_support::ProcResult cli(const TempStation& station, const QStringList& args) {
  // The environment entry points the tool at the temporary station's folder, so it reads and
  // writes that station's files and settings.
  return runProcess(binPath(QStringLiteral("varnaby-cli")), args, {QStringLiteral("VARNABY_HOME=") + station.path()});
}

// The script may report a flag either as a JSON boolean or as a number; any non-zero number counts
// as true, so true, 1 and 2 all compare equal to a set flag.
bool boolOf(const QJsonValue& v) { return v.isBool() ? v.toBool() : v.toInt() != 0; }
// A field for which HasJson is false becomes JSON null, so it matches the null the script reports
// for an absent attribute instead of comparing an empty value.
QJsonValue orNone(const JsonField& f) { return HasJson(f) ? f : QJsonValue(QJsonValue::Null); }

// Checks a loaded event against the independent description of it.
void expectEvent(const TEvent& e, const QJsonObject& d) {
  // Failures inside the nested member and measure loops are tagged with the event caption, which
  // shows which event of the file went wrong.
  SCOPED_TRACE(e.Caption.toStdString());
  EXPECT_EQ(e.GUID, d[QStringLiteral("GUID")].toString());
  EXPECT_DOUBLE_EQ(e.CreateDate, d[QStringLiteral("date")].toDouble());
  EXPECT_EQ(e.Caption, d[QStringLiteral("caption")].toString());
  EXPECT_EQ(e.LeagueName, d[QStringLiteral("mode")].toString());
  EXPECT_EQ(e.LeagueMD5, d[QStringLiteral("league_md5")].toString());
  EXPECT_EQ(e.Locked, boolOf(d[QStringLiteral("locked")]));
  EXPECT_EQ(e.Referee, d[QStringLiteral("referee")].toString());
  EXPECT_EQ(e.isThirdPlace, boolOf(d[QStringLiteral("third_comp")]));
  const QJsonArray members = d[QStringLiteral("members")].toArray();
  // The size is asserted before the loop indexes both lists; a mismatch returns from the function
  // instead of reading past the shorter list.
  ASSERT_EQ(e.MemberList.size(), size_t(members.size()));
  for (int i = 0; i < members.size(); ++i) {
    const TMember& m = *e.MemberList[size_t(i)];
    const QJsonObject md = members[i].toObject();
    EXPECT_EQ(m.GUID, md[QStringLiteral("GUID")].toString());
    EXPECT_EQ(m.sMemCaption, md[QStringLiteral("caption")].toString());
    EXPECT_EQ(m.sOrder, md[QStringLiteral("MemberOrder")].toString());
    EXPECT_EQ(m.mClassName, md[QStringLiteral("class")].toString());
    EXPECT_EQ(m.sCarNumber, md[QStringLiteral("CarNumber")].toString());
    EXPECT_EQ(m.Number, md[QStringLiteral("number")].toInt());
    const QJsonObject sp = md[QStringLiteral("speakers")].toObject();  // absent: all 0
    // Speaker counts are stored as Count1 to Count6 and map to Speakers[0] to Speakers[5]; for k =
    // 0 the key read is "Count1".
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m.Speakers[size_t(k)], sp[QStringLiteral("Count%1").arg(k + 1)].toInt());
    EXPECT_EQ(m.ConeArea, sp[QStringLiteral("ConeArea")].toInt());
    EXPECT_EQ(m.ConeAreaCalcType, sp[QStringLiteral("ConeAreaCalcType")].toInt());
    const QJsonArray st = md[QStringLiteral("standings")].toArray();
    ASSERT_EQ(m.SandList.size(), size_t(st.size()));
    for (int k = 0; k < st.size(); ++k) {
      // Standings are compared by position in the list, so order matters as well as content.
      EXPECT_EQ(m.SandList[size_t(k)]->Pos, st[k][QStringLiteral("Position")].toInt());
      EXPECT_EQ(m.SandList[size_t(k)]->isWinner, boolOf(st[k][QStringLiteral("IsWinner")]));
    }
    const QJsonArray el = md[QStringLiteral("eliminations")].toArray();
    ASSERT_EQ(m.ElimList.size(), size_t(el.size()));
    for (int k = 0; k < el.size(); ++k) {
      EXPECT_EQ(m.ElimList[size_t(k)]->yPos, el[k][QStringLiteral("yPosition")].toInt());
      EXPECT_EQ(m.ElimList[size_t(k)]->levPos, el[k][QStringLiteral("levPosition")].toInt());
      EXPECT_EQ(m.ElimList[size_t(k)]->isWinnerElim, boolOf(el[k][QStringLiteral("IsWinnerElim")]));
    }
    const QJsonArray ms = md[QStringLiteral("measures")].toArray();
    ASSERT_EQ(m.lstMeasures.size(), size_t(ms.size()));
    for (int k = 0; k < ms.size(); ++k) {
      const TMeasure& x = *m.lstMeasures[size_t(k)];
      const QJsonObject xd = ms[k].toObject();
      EXPECT_EQ(x.GUID, xd[QStringLiteral("GUID")].toString());
      EXPECT_EQ(x.Number, xd[QStringLiteral("Number")].toInt());
      EXPECT_DOUBLE_EQ(x.ResultPower, xd[QStringLiteral("ResultPower")].toDouble());
      EXPECT_DOUBLE_EQ(x.ResultFrequency, xd[QStringLiteral("ResultFrequency")].toDouble());
      // ResultFinal is compared through int, so the script's number matches whatever type the
      // station uses for that field.
      EXPECT_EQ(int(x.ResultFinal), xd[QStringLiteral("ResultFinal")].toInt());
      EXPECT_EQ(x.ResultMeasureTime, xd[QStringLiteral("ResultMeasureTime")].toInt());
      EXPECT_EQ(x.StandingLevel, xd[QStringLiteral("StandingLevel")].toInt());
      EXPECT_EQ(x.Edizm, xd[QStringLiteral("Edizm")].toString());
      // These attributes are compared as whole JSON values, so their nested structure must match,
      // not only their text.
      EXPECT_EQ(orNone(x.ResultPWRdata), xd[QStringLiteral("ResultPWRdata")]);
      EXPECT_EQ(orNone(x.CommonAttr), xd[QStringLiteral("CommonAttr")]);
      EXPECT_EQ(orNone(x.ResultAdditData), xd[QStringLiteral("AdditionData")]);
      EXPECT_EQ(orNone(x.ResultSqlData), xd[QStringLiteral("ResultSQLdata")]);
      EXPECT_EQ(orNone(x.ResultSplData), xd[QStringLiteral("ResultSPLdata")]);
      EXPECT_DOUBLE_EQ(x.DatetimeOfMeasure, xd[QStringLiteral("DatetimeOfMeasure")].toDouble());
      EXPECT_EQ(x.FManualError, boolOf(xd[QStringLiteral("Manual")]));
      EXPECT_EQ(x.FArbitrError, boolOf(xd[QStringLiteral("Arbitr")]));
      EXPECT_EQ(x.Fictive, boolOf(xd[QStringLiteral("Fictive")]));
      EXPECT_EQ(x.CanDeleted, boolOf(xd[QStringLiteral("CanDeleted")]));
      EXPECT_EQ(x.RefereComment, xd[QStringLiteral("RefereComment")].toString());
      QStringList log;
      // Log lines are gathered into a list in file order and must match the station's Log line for
      // line.
      for (const QJsonValue& l : xd[QStringLiteral("log")].toArray()) log << l.toString();
      EXPECT_EQ(x.Log, log);
    }
  }
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp stops the test body from running at all when python3 is absent.
    if (python().isEmpty()) GTEST_SKIP() << "python3 is not installed";
  }
};

}  // namespace

TEST_F(Interop, IndependentCiphersMatchPublishedVectors) {
  // In selftest mode the script must exit with 0 and print only "ok" (after trimming) before its
  // file results are worth comparing.
  const auto r = runProcess(python(), {script(), QStringLiteral("selftest")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out.trimmed(), QByteArray("ok"));
}

TEST_F(Interop, EventDatabaseBothWays) {
  TempStation station;
  // The event database folder is created first, because the script writes its file straight into
  // it.
  QDir().mkpath(EventDbFolder());
  const QString own = OwnEventDbPath();
  // The script writes its own database at the path the station loads from, and returns a
  // description of everything it wrote.
  const QJsonObject written = independent({QStringLiteral("write-db"), own});
  // The original bytes are kept to check later that the CLI reproduces them exactly and leaves the
  // source file untouched.
  const QByteArray theirBytes = readFile(own);

  // Their file loads with every attribute.
  EventDatabase db;
  // db.problem carries the reason for a failed load and is printed with the failure.
  ASSERT_TRUE(LoadEventDatabase(db)) << db.problem.toStdString();
  const QJsonArray events = written[QStringLiteral("events")].toArray();
  ASSERT_EQ(db.events.size(), size_t(events.size()));
  // Events are matched by index, so the station must keep the file's event order.
  for (int i = 0; i < events.size(); ++i) expectEvent(*db.events[size_t(i)], events[i].toObject());

  // What the station writes, they read back with every attribute.
  for (auto& e : db.events)
    for (auto& m : e->MemberList) m->bMeasChecked = m->Number == 1;
  // Before saving, bMeasChecked is set only on members whose Number is 1; the script must then
  // report measuring as 1 for exactly those members and 0 for the rest.
  ASSERT_TRUE(SaveDb(db));
  const QJsonObject read = independent({QStringLiteral("read-db"), own});
  // The station's file must open with this XML declaration, naming windows-1251 as the text
  // encoding.
  EXPECT_EQ(read[QStringLiteral("declaration")].toString(), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
  const QJsonArray back = read[QStringLiteral("events")].toArray();
  ASSERT_EQ(back.size(), events.size());
  for (int i = 0; i < back.size(); ++i) {
    QJsonObject e = back[i].toObject();
    QJsonArray members = e[QStringLiteral("members")].toArray();
    for (int k = 0; k < members.size(); ++k) {
      QJsonObject m = members[k].toObject();
      EXPECT_EQ(m[QStringLiteral("measuring")].toInt(), m[QStringLiteral("number")].toInt() == 1 ? 1 : 0);
      // The first child element of each written member must be SpeakersElement, so the order of
      // child elements is checked as well as their content.
      EXPECT_EQ(m[QStringLiteral("childOrder")].toArray().first().toString(), QStringLiteral("SpeakersElement"));
      // The station does not write log lines; everything else must match.
      QJsonArray ms = m[QStringLiteral("measures")].toArray();
      // The log lines originally written by the script for the same event, member and measure are
      // fetched by the same indexes.
      const QJsonArray orig = events[i][QStringLiteral("members")][k][QStringLiteral("measures")].toArray();
      for (int j = 0; j < ms.size(); ++j) {
        QJsonObject x = ms[j].toObject();
        EXPECT_TRUE(x[QStringLiteral("log")].toArray().isEmpty());
        // The station writes no log lines, while the events in memory still hold the logs loaded
        // from the script's file; putting the original log back lets expectEvent check every other
        // attribute.
        x[QStringLiteral("log")] = orig[j][QStringLiteral("log")];
        ms[j] = x;
      }
      // QJsonObject and QJsonArray values taken from a parent are copies, so each changed level is
      // assigned back into its parent, innermost first.
      m[QStringLiteral("measures")] = ms;
      members[k] = m;
    }
    e[QStringLiteral("members")] = members;
    // The in-memory events, loaded from the script's file, are compared with what the script read
    // back from the station's file.
    expectEvent(*db.events[size_t(i)], e);
  }

  // The command-line companion over the same files.
  const auto decrypted = cli(station, {QStringLiteral("eventdb"), QStringLiteral("decrypt"), station.file(QStringLiteral("their.db"))});
  // Decrypting a file that does not exist yet must end with a non-zero exit code.
  EXPECT_NE(decrypted.exitCode, 0);  // missing file
  ASSERT_TRUE(writeFile(station.file(QStringLiteral("their.db")), theirBytes));
  const auto text = cli(station, {QStringLiteral("eventdb"), QStringLiteral("decrypt"), station.file(QStringLiteral("their.db"))});
  ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
  // The decrypted output is text in which Cyrillic captions and the guillemet quotes come out
  // readable.
  EXPECT_TRUE(text.out.contains("caption=\"Кубок «Север»\""));
  ASSERT_TRUE(writeFile(station.file(QStringLiteral("their.xml")), text.out));
  // Decrypted text encrypted again must give the script's file byte for byte, which only holds if
  // encryption gives the same bytes for the same text.
  const auto enc = cli(station, {QStringLiteral("eventdb"), QStringLiteral("encrypt"), station.file(QStringLiteral("their.xml")),
                                 station.file(QStringLiteral("again.db"))});
  ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
  EXPECT_EQ(readFile(station.file(QStringLiteral("again.db"))), theirBytes);  // byte for byte

  const auto check = cli(station, {QStringLiteral("eventdb"), QStringLiteral("check"), station.file(QStringLiteral("their.db"))});
  ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
  // The check command prints a JSON summary of the events in the file on standard output.
  const QJsonObject listed = QJsonDocument::fromJson(check.out).object();
  const QJsonObject e0 = listed[QStringLiteral("events")][0].toObject();
  EXPECT_EQ(e0[QStringLiteral("guid")].toString(), events[0][QStringLiteral("GUID")].toString());
  EXPECT_EQ(e0[QStringLiteral("caption")].toString(), QStringLiteral("Кубок «Север»"));
  EXPECT_EQ(e0[QStringLiteral("league")].toString(), QStringLiteral("Лига звука"));
  EXPECT_TRUE(e0[QStringLiteral("locked")].toBool());
  const QJsonObject m0 = e0[QStringLiteral("members")][0].toObject();
  EXPECT_EQ(m0[QStringLiteral("caption")].toString(), QStringLiteral("Пётр ★ Сидоров"));
  EXPECT_EQ(m0[QStringLiteral("class")].toString(), QStringLiteral("SPL Street"));
  EXPECT_EQ(m0[QStringLiteral("carNumber")].toString(), QStringLiteral("А 123 ВС"));
  // The second measure (index 1) of the first member is checked field by field: number 2, power
  // 2500, frequency 0 and final 1.
  const QJsonObject x1 = m0[QStringLiteral("measures")][1].toObject();
  EXPECT_EQ(x1[QStringLiteral("number")].toInt(), 2);
  EXPECT_EQ(x1[QStringLiteral("power")].toDouble(), 2500.0);
  EXPECT_EQ(x1[QStringLiteral("frequency")].toDouble(), 0.0);
  EXPECT_EQ(x1[QStringLiteral("final")].toInt(), 1);

  const auto resave = cli(station, {QStringLiteral("eventdb"), QStringLiteral("resave"), station.file(QStringLiteral("their.db")),
                                    station.file(QStringLiteral("resaved.db"))});
  ASSERT_EQ(resave.exitCode, 0) << resave.err.toStdString();
  // The resaved file must still be readable by the script and hold as many events as the original.
  const QJsonObject resaved = independent({QStringLiteral("read-db"), station.file(QStringLiteral("resaved.db"))});
  EXPECT_EQ(resaved[QStringLiteral("events")].toArray().size(), events.size());
  // Resave writes only its output file; the source keeps its original bytes.
  EXPECT_EQ(readFile(station.file(QStringLiteral("their.db"))), theirBytes);
}

TEST_F(Interop, DamagedFilesThroughTheCommandLine) {
  TempStation station;
  struct Case {
    const char* what;
    QStringList args;
    QByteArray bytes;
    const char* message;
  };
  // Every case writes its bytes to the path given as the third command argument (args[2]) and runs
  // the tool on it.
  const QString db = station.file(QStringLiteral("x.db"));
  const QString league = station.file(QStringLiteral("x.league"));
  const QByteArray goodLeague = LeagueFileBytes(LeagueDraft{});
  QByteArray lastChanged = LeagueDecrypt(goodLeague);
  // The last character of the decrypted league flips between '0' and '1', and any other character
  // becomes '0', so it always changes while the text stays the same length.
  lastChanged[lastChanged.size() - 1] = lastChanged.back() == '0' ? '1' : '0';
  // Each case gives the command, the file bytes and a piece of the expected error: two bytes are
  // shorter than the header, 21 bytes are not a multiple of 16, a sealed text that is no event
  // list fails as XML, and a league without a signature or with one changed character fails its
  // signature check.
  const Case cases[] = {
      {"truncated database", {QStringLiteral("eventdb"), QStringLiteral("check"), db}, QByteArray("\x05\x00", 2), "shorter than its 4-byte header"},
      {"ragged database", {QStringLiteral("eventdb"), QStringLiteral("check"), db}, QByteArray(21, 'x'), "not a multiple of 16"},
      {"database not XML", {QStringLiteral("eventdb"), QStringLiteral("check"), db}, SealEventDb("plain words"), "does not hold a readable event list"},
      {"resave of a damaged database", {QStringLiteral("eventdb"), QStringLiteral("resave"), db, station.file(QStringLiteral("out.db"))},
       QByteArray(21, 'x'), "not a multiple of 16"},
      {"league without signature", {QStringLiteral("league"), QStringLiteral("check"), league}, LeagueEncrypt("{}"), "В файле лиги нет подписи"},
      {"league with a changed character", {QStringLiteral("league"), QStringLiteral("check"), league}, LeagueEncrypt(lastChanged),
       "В файле лиги не верная подпись"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = c.args[2];
    ASSERT_TRUE(writeFile(path, c.bytes));
    const auto r = cli(station, c.args);
    // Every damaged input must end with exit code 1 exactly, not just any non-zero code.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // The tool must print nothing on standard output and must leave the damaged input file
    // unchanged.
    EXPECT_EQ(readFile(path), c.bytes);
  }
  // The failed resave must not leave an output file behind.
  EXPECT_FALSE(QFile::exists(station.file(QStringLiteral("out.db"))));
}

TEST_F(Interop, LeagueFilesBothWays) {
  TempStation station;
  // Theirs loads.
  const QString theirs = station.file(QStringLiteral("theirs.league"));
  // The script writes a league and returns its JSON document, the plain password, the contacts
  // text and the logo in base64.
  const QJsonObject written = independent({QStringLiteral("write-league"), theirs});
  const QJsonObject doc = written[QStringLiteral("document")].toObject();
  auto l = LoadLeagueFile(theirs);
  EXPECT_EQ(l->liCaption, doc[QStringLiteral("league-caption")].toString());
  EXPECT_EQ(l->liReferee, doc[QStringLiteral("league-referee")].toString());
  EXPECT_EQ(l->liPassword, doc[QStringLiteral("league-password")].toString());
  // The password stored in the file is checked against the plain password the script chose.
  EXPECT_TRUE(LeaguePasswordMatches(*l, written[QStringLiteral("password")].toString()));
  EXPECT_EQ(l->ContactsText(), written[QStringLiteral("contactsText")].toString());
  ASSERT_TRUE(l->liLogo.has_value());
  EXPECT_EQ(l->liLogo->toBase64(), written[QStringLiteral("logo")].toString().toLatin1());
  // The logo bytes must equal the script's and also decode to a 96 by 96 image.
  EXPECT_EQ(DecodeLeagueLogo(*l->liLogo).size(), QSize(96, 96));
  const QJsonArray classes = doc[QStringLiteral("league-classes")].toArray();
  ASSERT_EQ(l->liAllClassesList.size(), size_t(classes.size()));
  for (int i = 0; i < classes.size(); ++i) {
    const TCustomClass& c = *l->liAllClassesList[size_t(i)];
    const QJsonObject cd = classes[i].toObject();
    EXPECT_EQ(c.Caption, cd[QStringLiteral("class-caption")].toString());
    EXPECT_EQ(int(c.Mode), cd[QStringLiteral("class-mode")].toInt());
    // A missing class-hybrid-mode reads as 1, so the default of toInt matches the station's
    // reading of an absent key.
    EXPECT_EQ(int(c.HybridMode), cd[QStringLiteral("class-hybrid-mode")].toInt(1));
    EXPECT_EQ(c.soClassParams, cd[QStringLiteral("class-params")].toObject());
    EXPECT_EQ(c.FGUID, cd[QStringLiteral("class-guid")].toString());
  }
  // For this Orma U1 device with a serial number, the first class (index 0) of the script's league
  // is the one chosen.
  EXPECT_EQ(FindCompatibleClass(*l, QStringLiteral("Orma U1 S/N:77"), dmORMA_U1), 0);

  // Ours reads in theirs, signature and all.
  LeagueDraft d = DraftFromLeague(*l);
  // The caption is given with spaces on both sides; the script must read it back trimmed.
  d.caption = QStringLiteral("  Наша лига  ");
  d.classes.push_back(std::make_unique<TCustomClass>());
  d.classes.back()->Caption = QStringLiteral("SQL");
  d.classes.back()->Mode = pmSQL_LGAMES;
  d.classes.back()->soClassParams = DefaultClassParams(pmSQL_LGAMES, hmNONE);
  d.classes.back()->FGUID = QStringLiteral("{C0000000-0000-0000-0000-0000000000FF}");
  // An empty existing path makes SaveLeague write a new file in the root league folder; it returns
  // the file's path, or an empty string on failure.
  const QString ours = SaveLeague(d, QString(), LeagueRootFolder());
  ASSERT_FALSE(ours.isEmpty());
  const QJsonObject read = independent({QStringLiteral("read-league"), ours});
  // The script must find the station's plain league text to be pure ASCII.
  EXPECT_TRUE(read[QStringLiteral("ascii")].toBool());
  // The digest the script computes must equal liMD5 of the same file loaded by the station.
  EXPECT_EQ(read[QStringLiteral("md5")].toString(), LoadLeagueFile(ours)->liMD5);
  const QJsonObject rd = read[QStringLiteral("document")].toObject();
  EXPECT_EQ(rd[QStringLiteral("league-caption")].toString(), QStringLiteral("Наша лига"));
  EXPECT_EQ(rd[QStringLiteral("league-password")].toString(), l->liPassword);
  EXPECT_EQ(read[QStringLiteral("contactsText")].toString(), l->ContactsText());
  const QJsonObject logo = read[QStringLiteral("logo")].toObject();
  // The station's logo must be a BMP ("BM") of 96 by 96 pixels at 32 bits per pixel.
  EXPECT_EQ(logo[QStringLiteral("magic")].toString(), QStringLiteral("BM"));
  EXPECT_EQ(logo[QStringLiteral("width")].toInt(), 96);
  EXPECT_EQ(logo[QStringLiteral("height")].toInt(), 96);
  EXPECT_EQ(logo[QStringLiteral("bpp")].toInt(), 32);
  const QJsonArray rc = rd[QStringLiteral("league-classes")].toArray();
  ASSERT_EQ(rc.size(), int(d.classes.size()));
  for (int i = 0; i < rc.size(); ++i) {
    // class-order is the zero-based position of the class in the draft.
    EXPECT_EQ(rc[i][QStringLiteral("class-order")].toInt(), i);
    EXPECT_EQ(rc[i][QStringLiteral("class-caption")].toString(), d.classes[size_t(i)]->Caption);
    EXPECT_EQ(rc[i][QStringLiteral("class-mode")].toInt(), int(d.classes[size_t(i)]->Mode));
    EXPECT_EQ(rc[i][QStringLiteral("class-hybrid-mode")].toInt(), int(d.classes[size_t(i)]->HybridMode));
    EXPECT_EQ(rc[i][QStringLiteral("class-params")].toObject(), d.classes[size_t(i)]->soClassParams);
    EXPECT_EQ(rc[i][QStringLiteral("class-guid")].toString(), d.classes[size_t(i)]->FGUID);
  }

  // The command-line companion: check, decrypt, sign.
  const auto check = cli(station, {QStringLiteral("league"), QStringLiteral("check"), theirs});
  ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
  const QJsonObject listed = QJsonDocument::fromJson(check.out).object();
  EXPECT_EQ(listed[QStringLiteral("caption")].toString(), l->liCaption);
  EXPECT_EQ(listed[QStringLiteral("referee")].toString(), l->liReferee);
  ASSERT_EQ(listed[QStringLiteral("classes")].toArray().size(), classes.size());
  // The third class (index 2) of the script's league is checked as the CLI lists it: caption,
  // mode, hybrid mode, order and GUID.
  const QJsonObject c2 = listed[QStringLiteral("classes")][2].toObject();
  EXPECT_EQ(c2[QStringLiteral("caption")].toString(), QStringLiteral("Без гибрида"));
  EXPECT_EQ(c2[QStringLiteral("mode")].toInt(), 13);
  EXPECT_EQ(c2[QStringLiteral("hybrid")].toInt(), 1);
  EXPECT_EQ(c2[QStringLiteral("order")].toInt(), 2);
  EXPECT_EQ(c2[QStringLiteral("guid")].toString(), QStringLiteral("{C0000000-0000-0000-0000-000000000003}"));

  const auto plain = cli(station, {QStringLiteral("league"), QStringLiteral("decrypt"), theirs});
  ASSERT_EQ(plain.exitCode, 0);
  const QString text = QString::fromUtf8(plain.out).trimmed();
  // The decrypted text ends with the 36-character signature: "MD5:" plus 32 digits, so 4 + 32 =
  // 36.
  ASSERT_TRUE(text.right(36).startsWith(QStringLiteral("MD5:")));
  // Cutting those 36 characters off leaves the plain JSON, which the sign command signs again into
  // a new league file.
  ASSERT_TRUE(writeFile(station.file(QStringLiteral("plain.json")), text.left(text.size() - 36).toUtf8()));
  const QString signedPath = station.file(QStringLiteral("signed.league"));
  const auto sign = cli(station, {QStringLiteral("league"), QStringLiteral("sign"), station.file(QStringLiteral("plain.json")), signedPath});
  ASSERT_EQ(sign.exitCode, 0) << sign.err.toStdString();
  const QJsonObject signedRead = independent({QStringLiteral("read-league"), signedPath});
  EXPECT_EQ(signedRead[QStringLiteral("document")][QStringLiteral("league-caption")].toString(), l->liCaption);
  // The logo string must pass through decrypting and signing unchanged.
  EXPECT_EQ(signedRead[QStringLiteral("document")][QStringLiteral("league-logo")].toString(), doc[QStringLiteral("league-logo")].toString());
  // The station must load the CLI-signed file with as many classes as the original.
  EXPECT_EQ(LoadLeagueFile(signedPath)->liAllClassesList.size(), l->liAllClassesList.size());
}

TEST_F(Interop, KeysFromSettingsAreHonouredByBothSides) {
  TempStation station;
  IniFile ini(SettingsIniPath());
  // Keys set in the station's settings must be passed to the script as matching command-line
  // options, so both sides use the same keys.
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("EventDbKey"), QStringLiteral("00112233AABBCCDD"));
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("LeagueFileKey"), QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("LeagueSignatureSuffix"), QStringLiteral("Salt-Salt-1"));
  const QStringList keys{QStringLiteral("--db-key"), QStringLiteral("00112233AABBCCDD"), QStringLiteral("--league-key"),
                         QStringLiteral("FFEEDDCCBBAA99887766554433221100"), QStringLiteral("--suffix"), QStringLiteral("Salt-Salt-1")};

  EventDatabase db;
  // The database is loaded, given one event and saved under the key from the settings; the script
  // then reads it back with --db-key.
  ASSERT_TRUE(LoadEventDatabase(db));
  auto e = std::make_unique<TEvent>();
  e->Caption = QStringLiteral("Keyed");
  db.AddEvent(std::move(e));
  ASSERT_TRUE(SaveDb(db));
  const QJsonObject read = independent(keys + QStringList{QStringLiteral("read-db"), OwnEventDbPath()});
  EXPECT_EQ(read[QStringLiteral("events")][0][QStringLiteral("caption")].toString(), QStringLiteral("Keyed"));

  const QString league = station.file(QStringLiteral("k.league"));
  // The script writes a league under the custom league key and suffix; the station loads it with
  // the keys from its settings and finds the script's caption.
  independent(keys + QStringList{QStringLiteral("write-league"), league});
  EXPECT_EQ(LoadLeagueFile(league)->liCaption, QStringLiteral("Лига «Звук» 2024"));
  const auto check = cli(station, {QStringLiteral("league"), QStringLiteral("check"), league});
  // The CLI reads the same settings, so its check succeeds on the custom-keyed file too.
  EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
}
