/*
 * Turns award templates into and out of their file bytes, and supplies the printed value of each
 * item. Writing builds compact JSON by hand in a fixed key order, passes the background through
 * EncodeAwardPicture, and AwardFileBytes enciphers the result. Reading runs the other way:
 * TAward::Create bounds the file size, ReadAwardBytes deciphers, and ParseAwardText fills a fresh
 * TAward that replaces the target only on success, so a failed read leaves the caller's template
 * as it was. The background's inflated length and pixel count are checked before the picture is
 * allocated. AwardItemValue maps an item type to an event or member field, falling back to the
 * placeholder when the needed object is null.
 */
#include "competition/awards/award.h"

#include "competition/ciphers.h"
#include "competition/model.h"
#include "core/codepage.h"
#include "core/jsonwriter.h"
#include "core/safefile.h"
#include "core/stationdir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace competition {

namespace {

// Placeholders, by item type.
const char* const kPlaceholders[kAwardItemTypeCount] = {
    "Firm Caption", "Member Name", "Best Result", "Position", "Class Name", "League Caption",
    nullptr,  // custom string: its own text
    "ExResult", "Referee", "Position stand.", "Result stand.", "ExResult stand."};

// Indexed by ipType in the same order as kPlaceholders; unlike that table, it has a name for type
// 6.
const char* const kTypeNames[kAwardItemTypeCount] = {
    "Firm Name", "FIO", "Result", "Position", "Class Name", "League Name",
    "Custom string", "Ex Result", "Referee", "Position stand.", "Result stand.", "Ex Result stand."};

// Fixed two decimals, e.g. 98.5 gives "98.50".
QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

int clampInt(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

QString num(long long v) { return QString::number(v); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// An out-of-range type gives an empty name instead of reading past the table.
QString AwardItemTypeName(int type) {
  if (type < 0 || type >= kAwardItemTypeCount) return QString();
  return QString::fromLatin1(kTypeNames[type]);
}

// Type 6 must be handled before the table lookup because its kPlaceholders entry is nullptr.
QString TItemProperty::Text() const {
  if (ipType == 6) return ipText;
  if (ipType < 0 || ipType >= kAwardItemTypeCount) return QStringLiteral("undefined");
  return QString::fromLatin1(kPlaceholders[ipType]);
}

// Custom strings and unknown types print their own ipText; every other type reads the event, the
// member or both.
QString AwardItemValue(const TItemProperty& item, const TEvent* event, const TMember* member) {
  const int t = item.ipType;
  if (t == 6 || t < 0 || t >= kAwardItemTypeCount) return item.ipText;
  // Types 0, 5 and 8 need only the event, type 9 needs both, and the rest need only the member.
  const bool needsEvent = t == 0 || t == 5 || t == 8 || t == 9;
  const bool needsMember = !(t == 0 || t == 5 || t == 8);
  // A missing object yields the placeholder, so no case below dereferences null; e.g. type 9 with
  // a null event prints "Position stand.".
  if ((needsEvent && !event) || (needsMember && !member)) return item.Text();
  switch (t) {
    case 0: return event->LeagueName;
    case 1: return member->sMemCaption;
    case 2: return twoDecimals(member->MaxResult);
    case 3: return QString::number(member->FRating);
    case 4: return member->mClassName;
    case 5: return event->Caption;
    case 7: return member->ExResult;
    case 8: return event->Referee;
    case 9: {
      // A member who never entered the bracket has no place after it, even
      // though the place rule would count him "out below the top level".
      const int rate = member->SandList.empty() ? 0 : event->GetMemberStandRate(member);
      return rate > 0 ? QString::number(rate) : item.Text();
    }
    case 10:
    case 11: {
      // His measurement at his last bracket level; level 0 would be an
      // ordinary measurement, so a member without slots has none.
      const int level = int(member->SandList.size());
      // The number of bracket slots is the level looked up, so a member with three slots gives his
      // level-3 measurement.
      const TMeasure* m = level > 0 ? member->GetMesByStand(level) : nullptr;
      if (!m) return item.Text();
      // For example, a ResultPower of 101.2 prints as "101.20 dB".
      return t == 10 ? twoDecimals(m->ResultPower) + QStringLiteral(" dB") : m->GetExResultStr();
    }
    default: return item.Text();
  }
}

// ---------------------------------------------------------------- the "JPG" chain

QString AwardBytesToText(const QByteArray& deflated) {
  // Each deflated byte becomes one windows-1251 character. Its UTF-16 code unit is then written
  // low byte first, e.g. byte 0xC0 decodes to U+0410 and gives bytes 0x10 0x04.
  const QString ansi = DecodeCodePage(deflated, CodePage::Windows1251);
  // Every windows-1251 character lies in the BMP, so two bytes per character are enough.
  QByteArray utf16(ansi.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < ansi.size(); ++i) {
    const char16_t c = ansi[i].unicode();
    utf16[2 * i] = char(c & 0xFF);
    utf16[2 * i + 1] = char(c >> 8);
  }
  // Base64 output is pure ASCII, so reading it as Latin-1 loses nothing.
  return QString::fromLatin1(utf16.toBase64());
}

bool AwardTextToBytes(const QString& text, QByteArray* deflated, QString* error) {
  // Line breaks are tolerated (some Base64 writers wrap at 76 characters);
  // any other stray character is damage. A non-Latin-1 character becomes
  // "?", which the decoder refuses.
  QByteArray b64 = text.toLatin1();
  // Only CR and LF are removed; with AbortOnBase64DecodingErrors, any other stray character makes
  // the decode fail.
  b64.removeIf([](char c) { return c == '\r' || c == '\n'; });
  const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    if (error) *error = QStringLiteral("the background is not Base64");
    return false;
  }
  const QByteArray& utf16 = *decoded;
  // UTF-16 needs whole two-byte code units; an odd count cannot come from AwardBytesToText.
  if (utf16.size() % 2 != 0) {
    if (error) *error = QStringLiteral("the background text has an odd number of bytes");
    return false;
  }
  QString ansi(utf16.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < ansi.size(); ++i)
    ansi[i] = QChar(char16_t(uchar(utf16[2 * i]) | (uchar(utf16[2 * i + 1]) << 8)));
  bool bad = false;
  // Any character with no windows-1251 byte sets the flag. The whole decode is then refused rather
  // than dropping or replacing bytes.
  QByteArray bytes = EncodeCodePage(ansi, CodePage::Windows1251, [&bad](char32_t) {
    bad = true;
    return QByteArray();
  });
  if (bad) {
    if (error) *error = QStringLiteral("the background text has a character outside windows-1251");
    return false;
  }
  *deflated = std::move(bytes);
  return true;
}

namespace {

// compressBound gives the worst-case output size; compress2 shrinks cap to the real length, which
// truncate keeps. A zlib failure returns an empty array.
QByteArray deflateDefault(const QByteArray& in) {
  uLongf cap = compressBound(uLong(in.size()));
  QByteArray out(qsizetype(cap), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(in.constData()),
                uLong(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return QByteArray();
  out.truncate(qsizetype(cap));
  return out;
}

// Inflates a zlib stream, refusing one that grows beyond `limit` bytes.
bool inflateCapped(const QByteArray& in, qint64 limit, QByteArray* out, QString* error) {
  // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its own allocator.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    *error = QStringLiteral("cannot start inflating the background");
    return false;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  zs.avail_in = uInt(in.size());
  QByteArray result;
  // Output comes in 64 KiB pieces, so memory grows only as fast as the stream really inflates.
  char chunk[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Each call gets a fresh, empty output buffer, so Z_BUF_ERROR here can only mean the input ran
    // out before the stream ended.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      *error = rc == Z_BUF_ERROR ? QStringLiteral("the background stream is cut short")
                                 : QStringLiteral("the background stream is damaged");
      return false;
    }
    const qsizetype got = qsizetype(sizeof chunk - zs.avail_out);
    // The limit is tested before appending, so result never holds more than limit bytes; a 64 MiB
    // limit reports "64 MiB".
    if (result.size() + got > limit) {
      inflateEnd(&zs);
      *error = QStringLiteral("the background inflates beyond %1 MiB").arg(limit / (1024 * 1024));
      return false;
    }
    result.append(chunk, got);
  }
  // Every return path, including the two failures above, releases the zlib state.
  inflateEnd(&zs);
  *out = std::move(result);
  return true;
}

}  // namespace

QString EncodeAwardPicture(const QImage& picture) {
  QByteArray jpeg;
  QBuffer buf(&jpeg);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, "jpg");
  w.setQuality(75);
  // JPEG has no alpha channel, so a picture with alpha is flattened to RGB32 first.
  w.write(picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture);
  return AwardBytesToText(deflateDefault(jpeg));
}

bool DecodeAwardPicture(const QString& jpgText, QImage* picture, QString* error) {
  QString why;
  QByteArray deflated, jpeg;
  if (!AwardTextToBytes(jpgText, &deflated, &why) || !inflateCapped(deflated, kAwardMaxInflated, &jpeg, &why)) {
    if (error) *error = why;
    return false;
  }
  QBuffer buf(&jpeg);
  buf.open(QIODevice::ReadOnly);
  QImageReader r(&buf, "jpg");
  // size() reads only the JPEG header. The emptiness and pixel-count checks therefore run before
  // any pixel memory is allocated.
  const QSize size = r.size();
  if (!size.isValid() || size.isEmpty()) {
    if (error) *error = QStringLiteral("the background is not a JPEG picture");
    return false;
  }
  // The product is computed in 64 bits; e.g. 12000 x 9000 is 108 million pixels and is refused.
  if (qint64(size.width()) * size.height() > kAwardMaxPicturePixels) {
    if (error) *error = QStringLiteral("the background picture is too large (%1 x %2)").arg(size.width()).arg(size.height());
    return false;
  }
  QImage img = r.read();
  if (img.isNull()) {
    if (error) *error = QStringLiteral("the background picture does not decode: %1").arg(r.errorString());
    return false;
  }
  *picture = std::move(img);
  return true;
}

double CoverScale(const QImage& picture, int pageWidth, int pageHeight) {
  if (picture.isNull() || pageWidth <= 0 || pageHeight <= 0) return 1;
  // Drawn size is pixels divided by scale, and the smaller ratio makes the picture at least as
  // large as the page on both axes. A 4200x2970 picture on a 2100x2970 page gives ratios 2 and 1,
  // hence 1, drawn 4200x2970.
  const double s = std::min(double(picture.width()) / pageWidth, double(picture.height()) / pageHeight);
  return std::clamp(s, kAwardMinBmpScale, kAwardMaxBmpScale);
}

// ---------------------------------------------------------------- the file

QByteArray AwardPlainText(const TAward& a) {
  JsonStyle style;  // no indentation, non-ASCII escaped
  QString s = QStringLiteral("{");
  // Background keys appear only when a picture exists, and their trailing comma joins them to
  // PageWidth.
  if (a.hasBackground()) {
    s += QStringLiteral("\"JPG\":") + JsonQuote(EncodeAwardPicture(a.aiBMP), style);
    s += QStringLiteral(",\"BmpLeft\":") + num(a.aiBmpLeft);
    s += QStringLiteral(",\"BmpTop\":") + num(a.aiBmpTop);
    // The double goes through JsonToText so it keeps JSON's number formatting.
    s += QStringLiteral(",\"BmpScale\":") + JsonToText(QJsonValue(a.aiBackGroundScale), style);
    s += QLatin1Char(',');
  }
  s += QStringLiteral("\"PageWidth\":") + num(a.aiPageWidth);
  s += QStringLiteral(",\"PageHeight\":") + num(a.aiPageHeight);
  s += QStringLiteral(",\"PrintBackGround\":") + boolText(a.aiPrintBackground);
  s += QStringLiteral(",\"Landscape\":") + boolText(a.aiLandscape);
  s += QStringLiteral(",\"PageFormat\":") + num(a.aiPageFormat);
  s += QStringLiteral(",\"Items\":[");
  bool first = true;
  for (const TItemProperty& it : a.aiItems) {
    if (!first) s += QLatin1Char(',');
    first = false;
    s += QStringLiteral("{\"Left\":") + num(it.FipLeft);
    s += QStringLiteral(",\"Top\":") + num(it.FipTop);
    s += QStringLiteral(",\"Width\":") + num(it.FipWidth);
    s += QStringLiteral(",\"Height\":") + num(it.FipHeight);
    s += QStringLiteral(",\"ItemType\":") + num(it.ipType);
    s += QStringLiteral(",\"FontColor\":") + num(it.ipColor);
    s += QStringLiteral(",\"FontSize\":") + num(it.ipFontSize);
    s += QStringLiteral(",\"FontName\":") + JsonQuote(it.ipFontName, style);
    s += QStringLiteral(",\"ItemText\":") + JsonQuote(it.ipText, style);
    s += QLatin1Char('}');
  }
  s += QStringLiteral("]}");
  return s.toLatin1();  // every character is ASCII by now
}

// The plain JSON is enciphered with the league cipher as the whole file body.
QByteArray AwardFileBytes(const TAward& award) { return LeagueEncrypt(AwardPlainText(award)); }

bool ParseAwardText(const QByteArray& plain, TAward* out, QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonParseError perr;
  const QJsonDocument doc =
      QJsonDocument::fromJson(DecodeCodePage(plain, CodePage::Windows1251).toUtf8(), &perr);
  if (perr.error != QJsonParseError::NoError)
    return fail(QStringLiteral("not an award template (%1 at %2)").arg(perr.errorString()).arg(perr.offset));
  if (!doc.isObject()) return fail(QStringLiteral("not an award template (no JSON object)"));
  const QJsonObject o = doc.object();

  TAward a;
  // Only the file name is carried over from *out; all other fields start from TAward's defaults.
  a.aiFileName = out->aiFileName;
  // A missing or non-numeric size falls back to 2100 x 2970, A4 in tenths of a millimetre.
  a.aiPageWidth = o.value(QLatin1String("PageWidth")).toInt(2100);
  a.aiPageHeight = o.value(QLatin1String("PageHeight")).toInt(2970);
  // Unlike item coordinates, a bad page size is refused rather than clamped, since everything is
  // laid out against it.
  if (a.aiPageWidth <= 0 || a.aiPageHeight <= 0 || a.aiPageWidth > kAwardMaxPageSize ||
      a.aiPageHeight > kAwardMaxPageSize)
    return fail(QStringLiteral("page size %1 x %2 is out of range (1 to %3)")
                    .arg(a.aiPageWidth).arg(a.aiPageHeight).arg(kAwardMaxPageSize));
  const QJsonValue pb = o.value(QLatin1String("PrintBackGround"));
  // Only a JSON true counts; the number 1 or the string "true" read as false.
  a.aiPrintBackground = pb.isBool() && pb.toBool();
  const QJsonValue ls = o.value(QLatin1String("Landscape"));
  a.aiLandscape = ls.isBool() && ls.toBool();
  a.aiPageFormat = o.value(QLatin1String("PageFormat")).toInt(apfA4);

  const QJsonValue jpg = o.value(QLatin1String("JPG"));
  // A missing or non-string "JPG" means no background and the Bmp keys are ignored. A string that
  // fails to decode fails the whole template.
  if (jpg.isString()) {
    QString why;
    if (!DecodeAwardPicture(jpg.toString(), &a.aiBMP, &why)) return fail(why);
    a.aiBmpLeft = clampInt(o.value(QLatin1String("BmpLeft")).toInt(0), -kAwardMaxPageSize, kAwardMaxPageSize);
    a.aiBmpTop = clampInt(o.value(QLatin1String("BmpTop")).toInt(0), -kAwardMaxPageSize, kAwardMaxPageSize);
    const QJsonValue sc = o.value(QLatin1String("BmpScale"));
    // A missing or non-numeric scale means one picture pixel per tenth of a millimetre.
    double scale = sc.isDouble() ? sc.toDouble() : 1.0;
    // The scale divides the picture's size: nothing at or below zero, and
    // nothing that would make the drawn picture absurdly large or small.
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    a.aiBackGroundScale = std::clamp(scale, kAwardMinBmpScale, kAwardMaxBmpScale);
  }

  const QJsonArray items = o.value(QLatin1String("Items")).toArray();
  // The count is checked before any item is built.
  if (items.size() > kAwardMaxItems)
    return fail(QStringLiteral("%1 items are more than a template may hold (%2)").arg(items.size()).arg(kAwardMaxItems));
  for (const QJsonValue& v : items) {
    // An entry that is not an object reads as an empty one, giving an item with all defaults and
    // type -1.
    const QJsonObject io = v.toObject();
    TItemProperty it;
    it.FipLeft = clampInt(io.value(QLatin1String("Left")).toInt(0), -kAwardMaxPageSize, kAwardMaxPageSize);
    it.FipTop = clampInt(io.value(QLatin1String("Top")).toInt(0), -kAwardMaxPageSize, kAwardMaxPageSize);
    it.FipWidth = clampInt(io.value(QLatin1String("Width")).toInt(100), 0, kAwardMaxPageSize);
    it.FipHeight = clampInt(io.value(QLatin1String("Height")).toInt(100), 0, kAwardMaxPageSize);
    // ItemType is not range-checked here; Text and AwardItemValue handle unknown types when the
    // item is used.
    it.ipType = io.value(QLatin1String("ItemType")).toInt(-1);
    const QJsonValue col = io.value(QLatin1String("FontColor"));
    // The number is truncated to 64 bits and its low 32 bits kept, e.g. -1 becomes 0xFFFFFFFF; a
    // non-number gives 0.
    it.ipColor = col.isDouble() ? std::uint32_t(qint64(col.toDouble()) & 0xFFFFFFFF) : 0;
    // Negative sizes are kept, because 0 or below means the size is fitted to the rectangle.
    it.ipFontSize = clampInt(io.value(QLatin1String("FontSize")).toInt(0), -kAwardMaxFontSize, kAwardMaxFontSize);
    it.ipFontName = io.value(QLatin1String("FontName")).toString(QStringLiteral("Arial"));
    it.ipText = io.value(QLatin1String("ItemText")).toString();
    a.aiItems.push_back(std::move(it));
  }
  *out = std::move(a);
  return true;
}

// An empty file is refused before deciphering, with its own message.
bool ReadAwardBytes(const QByteArray& file, TAward* out, QString* error) {
  if (file.isEmpty()) {
    if (error) *error = QStringLiteral("the template file is empty");
    return false;
  }
  return ParseAwardText(LeagueDecrypt(file), out, error);
}

// Loads into a separate TAward and replaces *this only after every check passes.
bool TAward::Create(const QString& fileName, QString* error) {
  QFile f(fileName);
  // A JPEG inflating to the cap is far smaller than this.
  constexpr qint64 kMaxFile = 4 * kAwardMaxInflated;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open: %1").arg(f.errorString());
    return false;
  }
  // The size is checked before readAll, so an oversized file is never read into memory.
  if (f.size() > kMaxFile) {
    if (error) *error = QStringLiteral("too large for a template");
    return false;
  }
  TAward loaded;
  loaded.aiFileName = fileName;
  if (!ReadAwardBytes(f.readAll(), &loaded, error)) return false;
  *this = std::move(loaded);
  return true;
}

bool SaveAwardFile(const QString& path, const TAward& award, QString* error) {
  return core::WriteFileAtomically(path, AwardFileBytes(award), error);
}

QString AwardTemplatesFolder() {
  const QString dir = StationDir::file(QStringLiteral("templates"));
  // The folder is created if missing on each call; the trailing '/' lets callers append a file
  // name directly.
  QDir().mkpath(dir);
  return dir + QLatin1Char('/');
}

}  // namespace competition
