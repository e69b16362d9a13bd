// varnaby-cli award: make, dump and render run as a user runs them; the PDF
// is read back with poppler's pdftotext and pdfinfo, not with our own code.

#include "competition/awards/award.h"
#include "competition/ciphers.h"
#include "competition/eventdb.h"
#include "core/codepage.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::binPath;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

// Runs the award subcommand through the CLI binary end to end, with LC_ALL set to a German UTF-8
// locale, and checks the results with external tools. The make action turns a six-item JSON
// template into an enciphered file, dump reads that file back, and render prints it to PDF either
// alone or for chosen members of a sealed event database. pdftotext -bbox gives each word's box in
// points; the helpers convert those boxes back to the template's tenths of a millimetre, so each
// item's text can be found in its vertical band and checked for centring. The fixture skips every
// test when pdftotext is missing.
testing_support::ProcResult cli(const TempStation& st, const QStringList& args) {
  return runProcess(binPath(QStringLiteral("varnaby-cli")), QStringList{QStringLiteral("award")} + args,
                    {QStringLiteral("VARNABY_HOME=") + st.path(), QStringLiteral("LC_ALL=de_DE.UTF-8")});
}

// Six item types, one per band of the page; the texts are known words.
const char* kPlain = R"({"PageWidth":2100,"PageHeight":2970,"PrintBackGround":true,"Landscape":false,"PageFormat":0,
  "BmpLeft":30,"BmpTop":40,"BmpScale":0.5,"Items":[
  {"Left":200,"Top":200,"Width":1700,"Height":200,"ItemType":0,"FontColor":255,"FontSize":0,"FontName":"DejaVu Sans","ItemText":""},
  {"Left":300,"Top":600,"Width":1500,"Height":250,"ItemType":1,"FontColor":0,"FontSize":0,"FontName":"DejaVu Sans","ItemText":""},
  {"Left":100,"Top":1000,"Width":600,"Height":150,"ItemType":4,"FontColor":0,"FontSize":20,"FontName":"DejaVu Sans","ItemText":""},
  {"Left":800,"Top":1400,"Width":1200,"Height":300,"ItemType":5,"FontColor":0,"FontSize":0,"FontName":"DejaVu Sans","ItemText":""},
  {"Left":400,"Top":1900,"Width":1300,"Height":200,"ItemType":6,"FontColor":0,"FontSize":0,"FontName":"DejaVu Sans","ItemText":"Congratulations"},
  {"Left":600,"Top":2400,"Width":900,"Height":160,"ItemType":8,"FontColor":0,"FontSize":0,"FontName":"DejaVu Sans","ItemText":""}]})";

// Builds a one-event database in its file form: the XML is encoded as windows-1251, sealed by
// SealEventDb, then Base64-encoded, and the caller decodes the Base64 before writing the file. The
// event has two members with different classes, and render looks them up by name.
QString sealDb() {
  const QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<EventElements>"
      "<EventElement GUID=\"{00000000-0000-0000-0000-000000000001}\" caption=\"Spring Cup\" mode=\"Pro League\" "
      "league_md5=\"\" date=\"45356.5\" locked=\"0\" referee=\"Smith\">"
      "<MemberElement GUID=\"{00000000-0000-0000-0000-000000000002}\" caption=\"Ann\" class=\"SPL\" CarNumber=\"\" number=\"1\"/>"
      "<MemberElement GUID=\"{00000000-0000-0000-0000-000000000003}\" caption=\"Bob\" class=\"SQL\" CarNumber=\"\" number=\"2\"/>"
      "</EventElement></EventElements>");
  return QString::fromLatin1(SealEventDb(EncodeCodePage(xml, CodePage::Windows1251)).toBase64());
}

// One word from pdftotext together with its box, measured from the page's top-left corner.
struct Word {
  QRectF box;  // points
  QString text;
};

// Words per page from pdftotext -bbox.
std::vector<std::vector<Word>> pdfWords(const QString& pdf) {
  // With "-" as the output, pdftotext writes to stdout one <page> element per page and one <word>
  // element per line.
  const auto r = runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  std::vector<std::vector<Word>> pages;
  static const QRegularExpression page(QStringLiteral("<page "));
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
    // A <page> line starts a new list; the !pages.empty() check drops any word that comes before
    // the first page.
    if (line.contains(page)) pages.emplace_back();
    const auto m = word.match(line);
    if (m.hasMatch() && !pages.empty())
      pages.back().push_back({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                     QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                              m.captured(5)});
  }
  return pages;
}

// The page size in points from pdfinfo (Qt's PDF engine writes whole points,
// so a page is within half a point of its exact size).
QSizeF pdfPageSize(const QString& pdf);

// Returns the trimmed text after "Key:" on the first matching line of pdfinfo's output, or an
// empty string when no line matches.
QString pdfInfo(const QString& pdf, const QString& key) {
  const auto r = runProcess(QStringLiteral("pdfinfo"), {pdf});
  for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n')))
    if (line.startsWith(key + QLatin1Char(':'))) return line.mid(key.size() + 1).trimmed();
  return QString();
}

QSizeF pdfPageSize(const QString& pdf) {
  // pdfinfo prints a line such as "595.28 x 841.89 pts", so width is part 0 and height is part 2;
  // fewer than three parts gives an empty size.
  const QStringList parts = pdfInfo(pdf, QStringLiteral("Page size")).split(QLatin1Char(' '));
  return parts.size() >= 3 ? QSizeF(parts[0].toDouble(), parts[2].toDouble()) : QSizeF();
}

// The text of a page's band [top, top + height) (tenths of a millimetre) and its box in points.
std::pair<QString, QRectF> band(const std::vector<Word>& words, int top, int height) {
  // 254 tenths of a millimetre make one inch of 72 points, so a 2970-tenth page is 2970·72/254 ≈
  // 841.89 points.
  const double k = 72.0 / 254.0;
  QStringList texts;
  QRectF box;
  for (const Word& w : words) {
    // Each word is assigned to a band by its vertical centre, converted back to tenths, so a word
    // is counted in exactly one band even if its box is taller than the band.
    const double cy = w.box.center().y() / k;
    if (cy < top || cy >= top + height) continue;
    texts << w.text;
    // QRectF starts out null, so the first matching word sets the box and each later word widens
    // it.
    box = box.isNull() ? w.box : box.united(w.box);
  }
  // Words are joined by single spaces in pdftotext's order, so a two-word placeholder comes back
  // as one string.
  return {texts.join(QLatin1Char(' ')), box};
}

}  // namespace

class AwardCli : public ::testing::Test {
 protected:
  // Skipping in SetUp also skips the test body. Otherwise each test starts with the template JSON
  // and a 420×594 flat-colour PNG written into the station.
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    ASSERT_TRUE(writeFile(st.file("plain.json"), kPlain));
    QImage bg(420, 594, QImage::Format_RGB32);
    bg.fill(Qt::darkCyan);
    ASSERT_TRUE(bg.save(st.file("bg.png")));
  }
  // A new temporary station for each test; cli() also passes its path as the program's home.
  TempStation st;
};

TEST_F(AwardCli, MakeWritesWhatTheDesignerSavesAndDumpReadsIt) {
  const auto made = cli(st, {"make", st.file("t.awt"), "--from", st.file("plain.json"), "--background", st.file("bg.png")});
  ASSERT_EQ(made.exitCode, 0) << made.err.constData();
  // make prints a single JSON object that names the written file.
  EXPECT_EQ(made.out.trimmed(), QByteArray("{\"written\":\"") + st.file("t.awt").toUtf8() + "\"}");

  // The designer's save of the same template deciphers to the same text.
  TAward designer;
  ASSERT_TRUE(ParseAwardText(kPlain, &designer, nullptr));
  designer.aiBMP = QImage(st.file("bg.png"));
  designer.aiBmpLeft = 30;
  designer.aiBmpTop = 40;
  designer.aiBackGroundScale = 0.5;
  // The file holds AwardPlainText in enciphered form, so deciphering it must give exactly the text
  // built from the same award in memory, background fields included.
  EXPECT_EQ(LeagueDecrypt(readFile(st.file("t.awt"))), AwardPlainText(designer));

  const auto dump = cli(st, {"dump", st.file("t.awt")});
  ASSERT_EQ(dump.exitCode, 0) << dump.err.constData();
  const QJsonObject o = QJsonDocument::fromJson(dump.out).object();
  // dump reports the background only by its pixel size, not by its content.
  EXPECT_EQ(o.value("background").toObject(), (QJsonObject{{"width", 420}, {"height", 594}}));
  EXPECT_EQ(o.value("BmpScale").toDouble(), 0.5);
  EXPECT_EQ(o.value("BmpLeft").toInt(), 30);
  EXPECT_TRUE(o.value("PrintBackGround").toBool());
  const QJsonArray items = o.value("Items").toArray();
  ASSERT_EQ(items.size(), 6);
  EXPECT_EQ(items[4].toObject().value("ItemText").toString(), QStringLiteral("Congratulations"));
  // Each item must have exactly the nine keys that every item in kPlain has.
  EXPECT_EQ(items[0].toObject().keys().size(), 9);

  // Without a background the background keys are not written, and the dump says null.
  ASSERT_EQ(cli(st, {"make", st.file("n.awt"), "--from", st.file("plain.json")}).exitCode, 0);
  const QByteArray plain = LeagueDecrypt(readFile(st.file("n.awt")));
  // Without background keys, the text starts directly with PageWidth.
  EXPECT_TRUE(plain.startsWith("{\"PageWidth\":2100,")) << plain.left(60).constData();
  EXPECT_FALSE(plain.contains("Bmp"));
  EXPECT_TRUE(cli(st, {"dump", st.file("n.awt")}).out.contains("\"background\":null}"));
}

TEST_F(AwardCli, RenderCentresEveryTextInItsBox) {
  ASSERT_EQ(cli(st, {"make", st.file("t.awt"), "--from", st.file("plain.json")}).exitCode, 0);
  // The Base64 from sealDb is decoded here, so e.db holds the sealed bytes.
  ASSERT_TRUE(writeFile(st.file("e.db"), QByteArray::fromBase64(sealDb().toLatin1())));

  // Without --db, render prints one page, and each item shows its placeholder text as listed for
  // test.pdf below.
  const auto test = cli(st, {"render", st.file("t.awt"), "--pdf", st.file("test.pdf")});
  ASSERT_EQ(test.exitCode, 0) << test.err.constData();
  EXPECT_EQ(test.out.trimmed(), QByteArray("{\"pages\":1}"));
  // A portrait page of 2100×2970 tenths is 595.28×841.89 points.
  EXPECT_NEAR(pdfPageSize(st.file("test.pdf")).width(), 595.28, 0.5);
  EXPECT_NEAR(pdfPageSize(st.file("test.pdf")).height(), 841.89, 0.5);

  // Two --member options give two pages in the order given, and the lowercase second name still
  // finds its member.
  const auto run = cli(st, {"render", st.file("t.awt"), "--pdf", st.file("m.pdf"), "--db", st.file("e.db"), "--event",
                            "Spring Cup", "--member", "Bob", "--member", "ann"});
  ASSERT_EQ(run.exitCode, 0) << run.err.constData();
  EXPECT_EQ(run.out.trimmed(), QByteArray("{\"pages\":2}"));
  EXPECT_EQ(pdfInfo(st.file("m.pdf"), "Pages"), QStringLiteral("2"));

  struct Page {
    QString pdf;
    int index;
    QStringList texts;
  };
  // Each page's texts are in kPlain's item order; on the member pages the placeholders give way to
  // the event's values.
  const Page pages[] = {
      {"test.pdf", 0, {"Firm Caption", "Member Name", "Class Name", "League Caption", "Congratulations", "Referee"}},
      {"m.pdf", 0, {"Pro League", "Bob", "SQL", "Spring Cup", "Congratulations", "Smith"}},
      {"m.pdf", 1, {"Pro League", "Ann", "SPL", "Spring Cup", "Congratulations", "Smith"}},
  };
  TAward t;
  // t is parsed from the same JSON, so its items give the rectangles the words are checked
  // against.
  ASSERT_TRUE(ParseAwardText(kPlain, &t, nullptr));
  const double k = 72.0 / 254.0;
  for (const Page& pg : pages) {
    const auto words = pdfWords(st.file(pg.pdf));
    ASSERT_GT(int(words.size()), pg.index) << pg.pdf.toStdString();
    for (size_t i = 0; i < t.aiItems.size(); ++i) {
      const TItemProperty& it = t.aiItems[i];
      const auto [text, box] = band(words[pg.index], it.FipTop, it.FipHeight);
      EXPECT_EQ(text, pg.texts[int(i)]) << pg.pdf.toStdString() << " item " << i;
      const QRectF rect(it.FipLeft * k, it.FipTop * k, it.FipWidth * k, it.FipHeight * k);
      // The text must lie within the item's rectangle widened by half a point, and its centre must
      // lie within 1.5 points horizontally and 2.5 points vertically of the rectangle's centre.
      EXPECT_TRUE(rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) << "item " << i;
      EXPECT_NEAR(box.center().x(), rect.center().x(), 1.5) << "item " << i;
      EXPECT_NEAR(box.center().y(), rect.center().y(), 2.5) << "item " << i;
    }
  }
}

TEST_F(AwardCli, LandscapePageAndBadInput) {
  // This template has no items, so only the page size and orientation are checked.
  ASSERT_TRUE(writeFile(st.file("wide.json"), R"({"PageWidth":2970,"PageHeight":2100,"Landscape":true})"));
  ASSERT_EQ(cli(st, {"make", st.file("w.awt"), "--from", st.file("wide.json")}).exitCode, 0);
  ASSERT_EQ(cli(st, {"render", st.file("w.awt"), "--pdf", st.file("w.pdf")}).exitCode, 0);
  // A 2970-wide landscape page renders at 841.89×595.28 points, the portrait sizes swapped.
  EXPECT_NEAR(pdfPageSize(st.file("w.pdf")).width(), 841.89, 0.5);
  EXPECT_NEAR(pdfPageSize(st.file("w.pdf")).height(), 595.28, 0.5);

  ASSERT_TRUE(writeFile(st.file("zero.json"), R"({"PageWidth":0})"));
  ASSERT_TRUE(writeFile(st.file("junk.awt"), QByteArray(100, 'x')));
  ASSERT_TRUE(writeFile(st.file("notjson.json"), "nope"));
  struct Case {
    QStringList args;
    int exit;
    const char* message;
  };
  // Exit code 2 marks usage errors such as a missing --from or --pdf, --member without --db, or an
  // unknown action; exit code 1 marks input that could not be read or was refused.
  const Case cases[] = {
      {{"make", st.file("o.awt")}, 2, "usage"},
      {{"make", st.file("o.awt"), "--from", st.file("missing.json")}, 1, "cannot read"},
      {{"make", st.file("o.awt"), "--from", st.file("notjson.json")}, 1, "not a JSON object"},
      {{"make", st.file("o.awt"), "--from", st.file("zero.json")}, 1, "page size"},
      {{"make", st.file("o.awt"), "--from", st.file("wide.json"), "--background", st.file("none.png")}, 1, "none.png"},
      {{"dump", st.file("junk.awt")}, 1, "not an award template"},
      {{"dump", st.file("missing.awt")}, 1, "cannot open"},
      {{"render", st.file("w.awt"), "--pdf", st.file("x.pdf"), "--member", "Ann"}, 2, "--member needs --db"},
      {{"render", st.file("w.awt")}, 2, "usage"},
      {{"frame"}, 2, "make, dump or render"},
  };
  for (const Case& c : cases) {
    const auto r = cli(st, c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
    // Each failure prints exactly one line prefixed with the program name, and nothing goes to
    // stdout.
    EXPECT_EQ(r.err.count("varnaby-cli:"), 1) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty());
  }
  // No failed make leaves o.awt behind, including the cases refused only after reading their
  // --from file.
  EXPECT_FALSE(QFile::exists(st.file("o.awt")));
}
