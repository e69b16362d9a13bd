// HTML and CSV exports byte for byte on hand-built events, and as their
// readers see them: html5lib (a browser's parser) and Python's csv module.

#include "competition/bracket.h"
#include "competition/export.h"
#include "eventfixture.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace competition;
using namespace fixture;
using testing_support::readFile;
using testing_support::TempStation;

namespace {

// Ann: a normal result with frequency, one stopped early, one out of class,
// one bracket attempt (not in the list). Bob: a power result. Cy: nothing.
std::unique_ptr<TEvent> listEvent() {
  // The league text carries <, >, & and quotes to check HTML escaping and CSV quoting. Cy's name
  // holds the CSV separator ';'.
  auto e = event(QStringLiteral("Pro <League> & \"Co\""), QStringLiteral("Cup"));
  TMember* cy = addMember(*e, "Cy;x", "SQL");
  (void)cy;
  TMember* bob = addMember(*e, "Bob & \"Jr\"");
  // The power data adds a second line under the result, with each value shown to two decimals.
  addMeasure(bob, 110.0)->ResultPWRdata = QJsonObject{{"PWR_Volt", 14.2}, {"PWR_Amper", 10}, {"PWR_Power", 142}};
  TMember* ann = addMember(*e, "Ann <b>");
  // Ann's cone area fills the speaker column, and members without one show a single blank there.
  ann->ConeArea = 100;
  ann->ConeAreaCalcType = 1;
  addMeasure(ann, 120.5, 45.0);
  addMeasure(ann, 130.0, 0, rfBreaking);
  addMeasure(ann, 99.0, 0, rfOutOfClass);
  addMeasure(ann, 140.0, 0, rfNormal, 1);
  // Ranks and result texts are filled before export. Cy has no measures and therefore no rank.
  ShowResults(*e, rmBest, 0, smNameAsc);
  return e;
}

// Expected file bytes: a UTF-8 byte order mark, then each line ended by CR LF.
QByteArray crlf(const QStringList& lines) {
  QByteArray b("\xEF\xBB\xBF");
  for (const QString& l : lines) b += l.toUtf8() + "\r\n";
  return b;
}

// Runs the Python reader script in "html" or "csv" mode on the file and parses its stdout as JSON.
// A nonzero exit fails the test.
QJsonDocument readBack(const QString& mode, const QString& path) {
  const auto r = testing_support::runProcess(QStringLiteral("/usr/bin/python3"),
                                             {testing_support::sourceDir() + "/tests/competition/export_readers.py", mode, path});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QJsonDocument::fromJson(r.out);
}

// Opening tag shared by the bordered header table and the member table.
const char* kTable = "<table cellspacing=\"0\" border=\"1\" cellpadding=\"3\" style=\"border-collapse: collapse\">";

}  // namespace

TEST(Export, MemberListHtmlByteForByte) {
  TempStation st;
  auto e = listEvent();
  const QString path = st.file("list.html");
  ASSERT_TRUE(WriteExportFile(path, ExportMemberList(*e, rmBest, ExportFormat::Html)));
  const QByteArray expected = crlf({
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>",
      kTable,
      "<tr><th>League</th>",
      "<th>Event name</th>",
      "<th>Date</th></tr>",
      "<tr><td>Pro &lt;League&gt; &amp; &quot;Co&quot;</td>",
      "<td>Cup</td>",
      "<td>05-03-2024</td></tr></table><br />",
      QString(kTable) + "<tr><th>Position</th>",
      "<th>Name</th>",
      "<th>Speaker Area(Metric)</th>",
      "<th>CLASS</th>",
      "<th>Results</th></tr>",
      "<tr><td>1</td><td>Ann &lt;b&gt;</td>",
      "<td>100</td>",
      "<td>SPL</td>",
      "<td><table cellspacing=\"0\" cellpadding=\"0\">",
      "<tr><td>120.50 dB (45.00 Hz)</td></tr>",
      "</table></td>",
      // the measurement stopped early leaves no cell; out of class is orange
      "<td><table cellspacing=\"0\" cellpadding=\"0\">",
      "<tr><td style=\"color:orange;\">99.00 dB</td></tr>",
      "</table></td>",
      "</tr>",
      "<tr><td>2</td><td>Bob &amp; &quot;Jr&quot;</td>",
      "<td> </td>",
      "<td>SPL</td>",
      "<td><table cellspacing=\"0\" cellpadding=\"0\">",
      "<tr><td>110.00 dB</td></tr>",
      "<tr><td style=\"border-top: 1px solid #bbb\">PWR: 14.20 V 10.00 A 142.00 W</td></tr>",
      "</table></td>",
      "</tr>",
      "<tr><td></td><td>Cy;x</td>",  // no rating: an empty position, not -1
      "<td> </td>",
      "<td>SQL</td>",
      "</tr>",
      "</table></body></html>",
  });
  // Compared byte for byte, including the byte order mark and the CR LF endings.
  EXPECT_EQ(readFile(path), expected);

  // The parser's error list must be empty. Tables come back as rows of cell texts with entities
  // decoded.
  const QJsonObject seen = readBack("html", path).object();
  EXPECT_EQ(seen["errors"].toArray().size(), 0) << QJsonDocument(seen["errors"].toArray()).toJson().toStdString();
  const QJsonArray tables = seen["tables"].toArray();
  ASSERT_EQ(tables.size(), 2);
  EXPECT_EQ(tables[0].toArray()[1].toArray()[0].toString(), "Pro <League> & \"Co\"");
  const QJsonArray rows = tables[1].toArray();
  // One header row and one row per member.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[1].toArray()[1].toString(), "Ann <b>");
  EXPECT_EQ(rows[2].toArray()[1].toString(), "Bob & \"Jr\"");
  EXPECT_EQ(rows[3].toArray()[1].toString(), "Cy;x");
  EXPECT_EQ(rows[1].toArray().size(), 6);  // position, name, speaker, class, two results
}

TEST(Export, MemberListCsvByteForByteAndReadBack) {
  TempStation st;
  auto e = listEvent();
  const QString path = st.file("list.csv");
  ASSERT_TRUE(WriteExportFile(path, ExportMemberList(*e, rmBest, ExportFormat::Csv)));
  // Fields are separated by ';', and a field holding ';' or '"' is quoted with inner quotes
  // doubled. Each result ends with two blanks and a ';', so the stopped measurement shows as an
  // empty field between Ann's two results.
  EXPECT_EQ(readFile(path), crlf({
                                "League;Event name;Date",
                                "\"Pro <League> & \"\"Co\"\"\";Cup;05-03-2024",
                                "",
                                "Position;Name;Speaker Area(Metric);CLASS;Results",
                                "1;Ann <b>;100;SPL;120.50 dB (45.00 Hz)  ;;99.00 dB  ;",
                                "2;\"Bob & \"\"Jr\"\"\"; ;SPL;110.00 dB  PWR: 14.20 V 10.00 A 142.00 W  ;",
                                ";\"Cy;x\"; ;SQL;",
                            }));
  // Seven rows: the two event lines, the blank separator, the column header and three members.
  const QJsonArray rows = readBack("csv", path).array();
  ASSERT_EQ(rows.size(), 7);
  EXPECT_EQ(rows[1].toArray()[0].toString(), "Pro <League> & \"Co\"");
  EXPECT_EQ(rows[5].toArray()[1].toString(), "Bob & \"Jr\"");
  EXPECT_EQ(rows[6].toArray()[1].toString(), "Cy;x");
  EXPECT_EQ(rows[6].toArray()[0].toString(), "");
  EXPECT_EQ(rows[4].toArray()[5].toString(), "");  // the stopped measurement's empty field
}

TEST(Export, ResultModeColumnsCarryTheResultText) {
  auto e = event("L", "C");
  TMember* a = addMember(*e, "a");
  // Measures of 100 and 110 give an average of 105.00 and a sum of 210.00, and the result column
  // header follows the mode.
  addMeasure(a, 100);
  addMeasure(a, 110);
  ShowResults(*e, rmAverage, 2, smNameAsc);
  const QStringList csv = ExportMemberList(*e, rmAverage, ExportFormat::Csv);
  EXPECT_EQ(csv[3], "Position;Name;Average Result;CLASS;Results");
  EXPECT_EQ(csv[4], "1;a;<b>105.00</b> dB;SPL;100.00 dB  ;110.00 dB  ;");
  ShowResults(*e, rmSummation, 0, smNameAsc);
  const QStringList html = ExportMemberList(*e, rmSummation, ExportFormat::Html);
  EXPECT_TRUE(html.contains("<th>Summation Result</th>"));
  EXPECT_TRUE(html.contains("<td><b>210.00</b> dB</td>"));
}

namespace {
// Five members seeded (1, bye, 4, 5, 2, bye, 3, bye); s1 won his bye pair.
std::unique_ptr<TEvent> bracketEvent() {
  auto e = event("L", "C");
  const char* names[] = {"s1", "s4 <&>", "s5 \"q\"", "s2", "s3"};
  const int pos[] = {1, 3, 4, 5, 7};
  // Members take slots 1, 3, 4, 5 and 7 of eight, leaving slots 2, 6 and 8 empty.
  for (int i = 0; i < 5; ++i) addSlot(addMember(*e, names[i]), pos[i]);
  TMember* s1 = e->MemberList[0].get();
  s1->SandList[0]->isWinner = true;
  // A second slot entry places s1 one round further on, shown as ";;;s1" in the CSV.
  addSlot(s1, 1);
  // s4's 121 at level 1 shows in the bracket, while s5's breaking 125 shows nothing.
  addMeasure(e->MemberList[1].get(), 121, 0, rfNormal, 1);
  addMeasure(e->MemberList[2].get(), 125, 0, rfBreaking, 1);
  // A member of another class that the SPL bracket must leave out.
  addMember(*e, "other", "SQL");
  return e;
}
}  // namespace

TEST(Export, FiveMemberBracketCsvGrid) {
  auto e = bracketEvent();
  // Asked for "spl", the header echoes that text. Empty opponents and results show as "_____".
  EXPECT_EQ(ExportFileBytes(ExportBracket(*e, "spl", ExportFormat::Csv)),
            crlf({"League;Event name;Date;CLASS", "L;C;05-03-2024;spl", "", "s1(Win);_____;", "", ";;;s1;_____;", "",
                  "s4 <&>;121.00 dB  ;", "\"s5 \"\"q\"\"\";;", "", "", "s2;_____;", "", "", "", "s3;_____;"}));
  QStringList lines;
  // PutCsvField pads with empty lines up to the row and with empty fields up to the column, and
  // ends each field with ';'. It writes the text as given, so callers quote it themselves. Column
  // 4 put after column 2 in row 1 yields "a;;\"x;y\";;z;".
  PutCsvField(lines, 1, 2, "\"x;y\"");
  PutCsvField(lines, 1, 0, "a");
  PutCsvField(lines, 1, 4, "z");
  EXPECT_EQ(lines, QStringList({"", "a;;\"x;y\";;z;"}));
}

TEST(Export, FiveMemberBracketHtmlAsABrowserSeesIt) {
  TempStation st;
  auto e = bracketEvent();
  const QString path = st.file("bracket.html");
  ASSERT_TRUE(WriteExportFile(path, ExportBracket(*e, "SPL", ExportFormat::Html)));
  const QJsonObject seen = readBack("html", path).object();
  EXPECT_EQ(seen["errors"].toArray().size(), 0) << QJsonDocument(seen["errors"].toArray()).toJson().toStdString();
  const QJsonArray tables = seen["tables"].toArray();
  ASSERT_EQ(tables.size(), 2);
  EXPECT_EQ(tables[0].toArray()[1].toArray()[3].toString(), "SPL");
  const QJsonArray rows = tables[1].toArray();
  ASSERT_EQ(rows.size(), 9);  // 8 rows and the spacer
  for (int r = 0; r < 8; ++r) EXPECT_EQ(rows[r].toArray().size(), 6) << r;  // three rounds, three gaps
  // A cell that parses as an object holds a nested pair table.
  auto cell = [&](int r, int c) { return rows[r].toArray()[c]; };
  // The final pair sits in row 3, third round; the semifinals in rows 1 and 5.
  EXPECT_TRUE(cell(3, 4).isObject());
  EXPECT_TRUE(cell(1, 2).isObject() && cell(5, 2).isObject());
  EXPECT_FALSE(cell(2, 2).isObject());
  // The first-round pair at row 2 holds s4 and s5 as two rows.
  const QJsonArray pair2 = cell(2, 0).toObject()["table"].toArray();
  ASSERT_EQ(pair2.size(), 2);
  EXPECT_EQ(pair2[0].toArray()[0].toString(), "s4 <&>");
  EXPECT_EQ(pair2[1].toArray()[0].toString(), "s5 \"q\"");
  EXPECT_EQ(pair2[1].toArray().size(), 1);  // stopped early: no result cell
  // The opponent cell of s1's bye pair shows the placeholder.
  EXPECT_EQ(cell(0, 0).toObject()["table"].toArray()[0].toArray()[1].toString(), "_____");
  const QStringList lines = ExportBracket(*e, "SPL", ExportFormat::Html);
  // The winner's name is green in the raw HTML.
  EXPECT_TRUE(lines.contains("<tr><td style=\"color:green;\">s1</td>"));
}

TEST(Export, SingleMemberBracketWritesOnlyTheHeader) {
  auto e = event("L", "C");
  addSlot(addMember(*e, "solo"), 1);
  // With one member there is nothing to pair, so the output is the header table and an empty
  // borderless bracket table.
  EXPECT_EQ(ExportBracket(*e, "SPL", ExportFormat::Html),
            QStringList({"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>",
                         kTable, "<tr><th>League</th>", "<th>Event name</th>", "<th>Date</th>", "<th>CLASS</th></tr>",
                         "<tr><td>L</td>", "<td>C</td>", "<td>05-03-2024</td>", "<td>SPL</td></tr></table><br />",
                         "<table cellspacing=\"0\" border=\"0\" cellpadding=\"3\" style=\"border-collapse: collapse\">",
                         "</table></body></html>"}));
  EXPECT_EQ(ExportBracket(*e, "SPL", ExportFormat::Csv), QStringList({"League;Event name;Date;CLASS", "L;C;05-03-2024;SPL", ""}));
}

TEST(Export, FileNames) {
  auto e = event("Pro/League: Who? \"A\" *x* <y> |z| \\", "Cup: 1");
  const QDateTime when(QDate(2024, 3, 5), QTime(9, 7));
  EXPECT_EQ(ProposedExportName(*e, when), "2024-03-05 09-07-ProLeague Who A x y z -Cup 1");
  // An extension is added unless the name already ends in it, ignoring case. A ".html" name
  // exported as CSV still gets ".csv".
  EXPECT_EQ(ExportFileName("results", ExportFormat::Html), "results.html");
  EXPECT_EQ(ExportFileName("results.HTML", ExportFormat::Html), "results.HTML");
  EXPECT_EQ(ExportFileName("results.html", ExportFormat::Csv), "results.html.csv");
  EXPECT_EQ(ExportFileName("r.csv", ExportFormat::Csv), "r.csv");
  struct {
    int round, row, pair;
  } rows[] = {{0, 0, 0}, {0, 1, -1}, {0, 6, 3}, {1, 1, 0}, {1, 5, 1}, {1, 3, -1}, {2, 3, 0}, {2, 11, 1}, {2, 0, -1}};
  for (const auto& r : rows) EXPECT_EQ(BracketPairAtRow(r.round, r.row), r.pair) << r.round << "," << r.row;
}

TEST(Export, WriteFailureLeavesTheOldFile) {
  TempStation st;
  const QString path = st.file("out.csv");
  ASSERT_TRUE(WriteExportFile(path, {"old"}));
  QString error;
  // Writing into a folder that does not exist fails with an error text and leaves the earlier file
  // untouched.
  EXPECT_FALSE(WriteExportFile(st.file("missing/out.csv"), {"x"}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(readFile(path), QByteArray("\xEF\xBB\xBFold\r\n"));
}
