// Award templates: the file's exact bytes, the background chain, the readers'
// defaults and the limits on untrusted files, the printed value of each item
// type, and the fitted font size.

#include "competition/awards/award.h"
#include "competition/awards/awardpaint.h"
#include "competition/ciphers.h"
#include "eventfixture.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace competition;
using testing_support::TempStation;

namespace {

// Tests award templates in memory. AwardPlainText builds exact JSON text, AwardFileBytes enciphers
// it at the same length, and ReadAwardBytes or ParseAwardText read it back. A background picture
// is stored as JPEG, compressed with zlib, then turned by AwardBytesToText into Base64 of UTF-16
// under the JPG key. The parser refuses bad page sizes, broken background chains and data that
// expands past 64 MiB, and it clamps item numbers that are out of range. Later tests check what
// each item type prints for a member of a fixture event, the placeholders used when member or
// event is missing, and that FitFontSize never goes below three points.
TItemProperty item(int type, const QString& text = QString(), int fontSize = 0) {
  TItemProperty it;
  it.FipLeft = 100;
  it.FipTop = 200;
  // A width of 1900 and a height of 150 make DecMmRect run from (100,200) to (1999,349), because
  // QRect's right is left + width − 1 and its bottom is top + height − 1.
  it.FipWidth = 1900;
  it.FipHeight = 150;
  it.ipType = type;
  it.ipText = text;
  it.ipFontSize = fontSize;
  // The expected JSON writes this colour as FontColor 255.
  it.ipColor = 0x0000FF;
  return it;
}

// A flat colour makes the JPEG loss easy to bound with a small tolerance.
QImage picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(200, 120, 40));
  return img;
}

// Sizes the buffer with compressBound, compresses with compress2, then trims the buffer to the
// length compress2 wrote back into cap.
QByteArray deflated(const QByteArray& in) {
  uLongf cap = compressBound(uLong(in.size()));
  QByteArray out(qsizetype(cap), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(in.constData()), uLong(in.size()),
            Z_DEFAULT_COMPRESSION);
  out.truncate(qsizetype(cap));
  return out;
}

}  // namespace

TEST(AwardFile, PlainTextIsExactAndEnciphered) {
  TAward a;
  a.aiPageWidth = 2970;
  a.aiPageHeight = 2100;
  a.aiLandscape = true;
  a.aiPrintBackground = true;  // kept even without a picture
  TItemProperty it = item(6, QStringLiteral("Кубок \"1\""), 24);
  it.ipFontName = QStringLiteral("DejaVu Sans");
  a.aiItems.push_back(it);
  // A default-constructed item shows the defaults: a 100×100 box at 0,0, type −1, colour 0, font
  // Arial.
  a.aiItems.push_back(TItemProperty{});
  const QByteArray expected =
      "{\"PageWidth\":2970,\"PageHeight\":2100,\"PrintBackGround\":true,\"Landscape\":true,\"PageFormat\":0,"
      "\"Items\":[{\"Left\":100,\"Top\":200,\"Width\":1900,\"Height\":150,\"ItemType\":6,\"FontColor\":255,"
      "\"FontSize\":24,\"FontName\":\"DejaVu Sans\",\"ItemText\":\"\\u041a\\u0443\\u0431\\u043e\\u043a \\\"1\\\"\"},"
      "{\"Left\":0,\"Top\":0,\"Width\":100,\"Height\":100,\"ItemType\":-1,\"FontColor\":0,\"FontSize\":0,"
      "\"FontName\":\"Arial\",\"ItemText\":\"\"}]}";
  EXPECT_EQ(AwardPlainText(a), expected);
  const QByteArray file = AwardFileBytes(a);
  // Enciphering keeps the length but changes the bytes, and LeagueDecrypt restores the text
  // exactly.
  EXPECT_EQ(file.size(), expected.size());
  EXPECT_NE(file, expected);
  EXPECT_EQ(LeagueDecrypt(file), expected);

  TAward back;
  QString why;
  ASSERT_TRUE(ReadAwardBytes(file, &back, &why)) << why.toStdString();
  EXPECT_EQ(AwardPlainText(back), expected);
  EXPECT_EQ(back.aiItems[0].ipText, QStringLiteral("Кубок \"1\""));
}

TEST(AwardFile, BackgroundKeysOnlyWithAPictureAndALaterLoadDropsIt) {
  TAward with;
  with.aiBMP = picture(210, 297);
  with.aiBmpLeft = -5;
  with.aiBmpTop = 7;
  with.aiBackGroundScale = 0.25;
  const QByteArray text = AwardPlainText(with);
  // With a picture, JPG is the first key, and BmpLeft, BmpTop and BmpScale come before PageWidth.
  EXPECT_TRUE(text.startsWith("{\"JPG\":\"")) << text.left(40).constData();
  EXPECT_TRUE(text.contains(",\"BmpLeft\":-5,\"BmpTop\":7,\"BmpScale\":0.25,\"PageWidth\":2100"));

  TAward loaded;
  ASSERT_TRUE(ParseAwardText(text, &loaded, nullptr));
  ASSERT_TRUE(loaded.hasBackground());
  EXPECT_EQ(loaded.aiBMP.size(), QSize(210, 297));
  // JPEG at quality 75 keeps a flat colour within a few steps.
  const QColor c = loaded.aiBMP.pixelColor(100, 100);
  EXPECT_NEAR(c.red(), 200, 4);
  EXPECT_NEAR(c.green(), 120, 4);
  EXPECT_NEAR(c.blue(), 40, 4);
  EXPECT_EQ(loaded.aiBmpLeft, -5);
  EXPECT_DOUBLE_EQ(loaded.aiBackGroundScale, 0.25);

  TAward without;
  const QByteArray plain = AwardPlainText(without);
  for (const char* key : {"JPG", "BmpLeft", "BmpTop", "BmpScale"}) EXPECT_FALSE(plain.contains(key)) << key;
  // Parsing into the award that already holds a background clears it and resets the offset to 0
  // and the scale to 1.0, so a load replaces the old state rather than merging with it.
  ASSERT_TRUE(ParseAwardText(plain, &loaded, nullptr));
  EXPECT_FALSE(loaded.hasBackground());
  EXPECT_EQ(loaded.aiBmpLeft, 0);
  EXPECT_DOUBLE_EQ(loaded.aiBackGroundScale, 1.0);
}

TEST(AwardFile, JpgChainKeepsEveryByteAnd0x98) {
  QByteArray all;
  // All 256 byte values go through AwardBytesToText; the Base64 decodes to 512 bytes, two per
  // input byte, and AwardTextToBytes must restore the input exactly.
  for (int b = 0; b < 256; ++b) all.append(char(b));
  const QString text = AwardBytesToText(all);
  const QByteArray utf16 = QByteArray::fromBase64(text.toLatin1());
  ASSERT_EQ(utf16.size(), 512);
  // 0x98 has no character in windows-1251 and stands for U+0098; 0xC0 is "А".
  EXPECT_EQ(utf16.mid(2 * 0x98, 2), QByteArray("\x98\x00", 2));
  EXPECT_EQ(utf16.mid(2 * 0xC0, 2), QByteArray("\x10\x04", 2));
  QByteArray back;
  ASSERT_TRUE(AwardTextToBytes(text, &back, nullptr));
  EXPECT_EQ(back, all);
}

TEST(AwardFile, ReadersDefaultsAndMistypedValues) {
  TAward a;
  // Values of the wrong type fall back to defaults instead of failing: a string PrintBackGround
  // and a numeric Landscape both read as false, and the empty item object gets every item default.
  ASSERT_TRUE(ParseAwardText(R"({"PrintBackGround":"yes","Landscape":1,"Items":[{},{"ItemType":3,"FontName":"X"}]})", &a,
                             nullptr));
  EXPECT_EQ(a.aiPageWidth, 2100);
  EXPECT_EQ(a.aiPageHeight, 2970);
  EXPECT_FALSE(a.aiPrintBackground);
  EXPECT_FALSE(a.aiLandscape);
  EXPECT_EQ(a.aiPageFormat, 0);
  ASSERT_EQ(a.aiItems.size(), 2u);
  const TItemProperty& d = a.aiItems[0];
  EXPECT_EQ(std::make_tuple(d.FipLeft, d.FipTop, d.FipWidth, d.FipHeight, d.ipType, d.ipColor, d.ipFontSize),
            std::make_tuple(0, 0, 100, 100, -1, 0u, 0));
  EXPECT_EQ(d.ipFontName, QStringLiteral("Arial"));
  EXPECT_EQ(a.aiItems[1].ipType, 3);
  EXPECT_EQ(a.aiItems[1].ipFontName, QStringLiteral("X"));
}

TEST(AwardFile, UntrustedTemplatesAreRefusedOrClamped) {
  const QString jpg = EncodeAwardPicture(picture(8, 8));
  struct Case {
    const char* name;
    QByteArray text;
    bool loads;
    const char* why;  // part of the reason when refused
  };
  const QByteArray bg = "\"JPG\":\"" + jpg.toLatin1() + "\",";
  // 65 MiB of zeros compresses to a small input that expands past the 64 MiB limit named in the
  // refusal.
  const QByteArray bomb = AwardBytesToText(deflated(QByteArray(65 * 1024 * 1024, '\0'))).toLatin1();
  const Case cases[] = {
      {"zero width", R"({"PageWidth":0})", false, "page size"},
      {"negative height", R"({"PageHeight":-3})", false, "page size"},
      {"huge page", R"({"PageWidth":900000})", false, "page size"},
      {"not json", "{\"PageWidth\":", false, "not an award template"},
      {"array", "[1,2]", false, "not an award template"},
      {"zero scale", "{" + bg + R"("BmpScale":0})", true, nullptr},
      {"negative scale", "{" + bg + R"("BmpScale":-2.5})", true, nullptr},
      {"text scale", "{" + bg + R"("BmpScale":"big"})", true, nullptr},
      {"bad base64", R"({"JPG":"@@@@"})", false, "Base64"},
      {"odd utf16", R"({"JPG":"QQ=="})", false, "odd number"},
      {"not zlib", "{\"JPG\":\"" + AwardBytesToText("plain bytes").toLatin1() + "\"}", false, "damaged"},
      {"zlib bomb", "{\"JPG\":\"" + bomb + "\"}", false, "64 MiB"},
      {"not jpeg", "{\"JPG\":\"" + AwardBytesToText(deflated("GIF89a....")).toLatin1() + "\"}", false, "JPEG"},
  };
  for (const Case& c : cases) {
    TAward a;
    a.aiPageWidth = 1234;  // untouched on failure
    QString why;
    EXPECT_EQ(ParseAwardText(c.text, &a, &why), c.loads) << c.name;
    // Every case that loads has a bad BmpScale, so the scale must fall back to 1.0.
    if (c.loads) {
      EXPECT_DOUBLE_EQ(a.aiBackGroundScale, 1.0) << c.name;
    } else {
      EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.name << ": " << why.toStdString();
      EXPECT_EQ(a.aiPageWidth, 1234) << c.name;
    }
  }

  TAward a;
  // Out-of-range item numbers are clamped rather than refused: Left and Width to
  // ±kAwardMaxPageSize, a negative Height to 0, and FontSize to kAwardMaxFontSize.
  ASSERT_TRUE(ParseAwardText(R"({"Items":[{"Left":-2000000000,"Width":2000000000,"Height":-7,"FontSize":99999}]})", &a,
                             nullptr));
  EXPECT_EQ(a.aiItems[0].FipLeft, -kAwardMaxPageSize);
  EXPECT_EQ(a.aiItems[0].FipWidth, kAwardMaxPageSize);
  EXPECT_EQ(a.aiItems[0].FipHeight, 0);
  EXPECT_EQ(a.aiItems[0].ipFontSize, kAwardMaxFontSize);

  // A file that is not a template at all: random bytes decipher to noise.
  QString why;
  // 300 copies of a single byte decipher to text that does not parse, so the read fails and gives
  // a reason.
  EXPECT_FALSE(ReadAwardBytes(QByteArray(300, '\x5a'), &a, &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST(AwardFile, SaveAndCreateGoThroughTheTemplatesFolder) {
  TempStation st;
  const QString folder = AwardTemplatesFolder();
  EXPECT_TRUE(folder.startsWith(st.path()));
  TAward a;
  a.aiItems.push_back(item(1));
  const QString path = folder + QStringLiteral("cert.awt");
  ASSERT_TRUE(SaveAwardFile(path, a));
  a.aiItems.push_back(item(2));
  ASSERT_TRUE(SaveAwardFile(path, a));  // over the old file
  TAward back;
  // Create loads the file and records its path in aiFileName.
  ASSERT_TRUE(back.Create(path));
  EXPECT_EQ(back.aiFileName, path);
  EXPECT_EQ(back.aiItems.size(), 2u);
  QString why;
  EXPECT_FALSE(back.Create(folder + QStringLiteral("missing.awt"), &why));
  EXPECT_TRUE(why.startsWith(QLatin1String("cannot open"))) << why.toStdString();
  // A failed Create leaves the items from the previous load in place.
  EXPECT_EQ(back.aiItems.size(), 2u);
}

TEST(AwardValues, EveryItemTypeForAMemberAndWithout) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // "," would be wrong
  auto ev = fixture::event(QStringLiteral("Pro League"), QStringLiteral("Spring Cup"));
  ev->Referee = QStringLiteral("J. Doe");
  TMember* winner = fixture::addMember(*ev, QStringLiteral("Ann"), QStringLiteral("SPL"));
  TMember* loser = fixture::addMember(*ev, QStringLiteral("Bob"), QStringLiteral("SPL"));
  TMember* outsider = fixture::addMember(*ev, QStringLiteral("Cid"), QStringLiteral("SPL"));
  // MaxResult 142.456 must print as 142.46 for type 2 even with the German default locale set
  // above.
  winner->MaxResult = 142.456;
  winner->setRating(1);
  winner->ExResult = QStringLiteral("SQL: 12");
  outsider->MaxResult = 120;
  // The outsider has neither a slot nor a rating, and type 9 gives it the placeholder.
  fixture::addSlot(winner, 1);
  fixture::addSlot(winner, 1, true);
  fixture::addSlot(loser, 2);
  fixture::addSlot(loser, 2);
  fixture::addMeasure(winner, 99.5, 0, rfNormal, 0);
  // 143.125 shows up as 143.13 dB in the type 10 case, rounded to two decimals with the unit
  // appended.
  fixture::addMeasure(winner, 143.125, 0, rfNormal, 2);
  fixture::addMeasure(outsider, 120, 0, rfNormal, 0);

  struct Case {
    int type;
    const TMember* member;
    const TEvent* event;
    QString expected;
  };
  const TEvent* e = ev.get();
  // Type 6 and unknown types such as 42 print the item's own text; type 11 gives the outsider, who
  // has no ExResult, its placeholder.
  const Case cases[] = {
      {0, winner, e, QStringLiteral("Pro League")},
      {1, winner, e, QStringLiteral("Ann")},
      {2, winner, e, QStringLiteral("142.46")},
      {3, winner, e, QStringLiteral("1")},
      {4, winner, e, QStringLiteral("SPL")},
      {5, winner, e, QStringLiteral("Spring Cup")},
      {6, winner, e, QStringLiteral("custom")},
      {7, winner, e, QStringLiteral("SQL: 12")},
      {8, winner, e, QStringLiteral("J. Doe")},
      {9, winner, e, QStringLiteral("1")},
      {9, loser, e, QStringLiteral("2")},
      {9, outsider, e, QStringLiteral("Position stand.")},
      {10, winner, e, QStringLiteral("143.13 dB")},
      {10, outsider, e, QStringLiteral("Result stand.")},
      {11, outsider, e, QStringLiteral("ExResult stand.")},
      {42, winner, e, QStringLiteral("custom")},
      // Without a member or an event the placeholder stands.
      {1, nullptr, e, QStringLiteral("Member Name")},
      {2, nullptr, nullptr, QStringLiteral("Best Result")},
      {0, winner, nullptr, QStringLiteral("Firm Caption")},
      {5, nullptr, nullptr, QStringLiteral("League Caption")},
      {9, winner, nullptr, QStringLiteral("Position stand.")},
      {11, nullptr, e, QStringLiteral("ExResult stand.")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AwardItemValue(item(c.type, QStringLiteral("custom")), c.event, c.member), c.expected) << "type " << c.type;
  // The default locale is restored so later tests run under the C locale.
  QLocale::setDefault(QLocale::c());

  EXPECT_EQ(item(6, QStringLiteral("Hi")).Text(), QStringLiteral("Hi"));
  // Text() returns the item's own text for type 6 and "undefined" for types outside the known
  // range, such as −1 and 12.
  EXPECT_EQ(item(-1).Text(), QStringLiteral("undefined"));
  EXPECT_EQ(item(12).Text(), QStringLiteral("undefined"));
  EXPECT_EQ(item(3).DecMmRect(), QRect(QPoint(100, 200), QPoint(1999, 349)));
}

TEST(AwardPaint, FitFontSizeStopsAtThreeAndGrowsToTheBox) {
  QImage canvas(2000, 1000, QImage::Format_RGB32);
  QPainter p(&canvas);
  p.setFont(QFont(QStringLiteral("DejaVu Sans")));
  const QString longText(400, QLatin1Char('W'));
  // A 400-character line cannot fit a 50×40 box, so the size stops at the floor of 3, and the
  // painter's font is left at that size.
  EXPECT_EQ(FitFontSize(p, QRect(0, 0, 50, 40), longText), 3);
  EXPECT_EQ(p.font().pointSize(), 3);

  // For each box, the chosen size must fit both the width and the height, and one point larger
  // must reach or exceed one of them, so the result is the largest size that fits.
  for (const QRect& r : {QRect(0, 0, 300, 30), QRect(0, 0, 1500, 400), QRect(0, 0, 600, 60)}) {
    const int size = FitFontSize(p, r, QStringLiteral("Member Name"));
    QFont f = p.font();
    f.setPointSize(size);
    const QFontMetrics fit(f, &canvas);
    EXPECT_LE(fit.horizontalAdvance(QStringLiteral("Member Name")), r.width()) << size;
    EXPECT_LE(fit.height(), r.height()) << size;
    f.setPointSize(size + 1);
    const QFontMetrics over(f, &canvas);
    EXPECT_TRUE(over.horizontalAdvance(QStringLiteral("Member Name")) >= r.width() || over.height() >= r.height()) << size;
  }
}
