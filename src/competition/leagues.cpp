/*
 * Keeps the station's list of leagues and reads and writes league files. A league file is
 * windows-1251 text of a JSON object followed by "MD5:" and a digest of that JSON with the
 * signature suffix, passed through LeagueDecrypt or LeagueEncrypt. ParseLeagueBytes checks the
 * signature before LeagueFromJson builds the classes. LoadLeagues and AddLeagueFromFile fill the
 * process-wide list, giving each league an ID from a counter that only grows, and LeagueById and
 * the Find functions search it. SaveLeague writes a LeagueDraft inside the league folder, and the
 * logo helpers build and check small BMP images.
 */
#include "competition/leagues.h"

#include "competition/ciphers.h"
#include "competition/formatkeys.h"
#include "core/codepage.h"
#include "core/errors.h"
#include "core/jsonwriter.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace competition {

namespace {

constexpr qint64 kMaxLeagueFileSize = 16LL * 1024 * 1024;
constexpr int kSignatureLength = 36;  // "MD5:" and 32 digits

// The list lives in a function-local static and is built on first use. It owns every league;
// pointers handed out stay valid until their entry is replaced or deleted, or the list is reloaded
// or cleared.
std::vector<std::unique_ptr<TLeagueItem>>& leagueList() {
  static std::vector<std::unique_ptr<TLeagueItem>> list;
  return list;
}
// Incremented for every file attempted, including those that fail, and never reset, so IDs are not
// reused across reloads within one run.
int g_leagueCounter = 0;

// Only these nine page modes may be the mode of a league class; LeagueFromJson rejects any other.
bool isClassMode(int m) {
  switch (m) {
    case pmSPL: case pmRTA: case pmAVG_BASSRIDE: case pmSQL_LGAMES: case pmRealSPL: case pmAllAroundSPL:
    case pmSubsonicSuicide: case pmACDC: case pmWind: return true;
    default: return false;
  }
}

std::optional<QByteArray> base64Field(const QJsonObject& o, const QString& key, qsizetype maxDecoded) {
  const QJsonValue v = o.value(key);
  if (!v.isString()) return std::nullopt;
  const QString t = v.toString();
  // Base64 takes 4 characters per 3 bytes, so the text length is checked before decoding, with 8
  // characters of slack. For a 3000-byte limit, 4008 characters pass and longer text is ignored
  // without being decoded.
  if (t.size() > maxDecoded / 3 * 4 + 8) {
    LogLine(QStringLiteral("League: \"%1\" is larger than %2 bytes and is ignored").arg(key).arg(maxDecoded));
    return std::nullopt;
  }
  // Any character outside the Base64 alphabet aborts the decode, and the field is treated as
  // absent.
  const auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!r) {
    LogLine(QStringLiteral("League: \"%1\" is not Base64 and is ignored").arg(key));
    return std::nullopt;
  }
  return *r;
}

QString crlf(QString s) {
  // Line ends are first reduced to LF so that an existing CR LF is not doubled: "a\rb\r\nc"
  // becomes "a\r\nb\r\nc".
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return s;
}

bool insideFolder(const QString& path, const QString& folder) {
  // Both sides are canonical paths, so symbolic links and ".." are resolved before the prefix
  // test; a folder that does not exist fails.
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return false;
  QFileInfo fi(path);
  QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
  if (dir.isEmpty()) return false;
  // For an existing file its own canonical path decides, so a link inside the folder that points
  // outside is caught; for a new file only its directory is checked.
  if (fi.exists()) {
    const QString canon = fi.canonicalFilePath();
    if (canon.isEmpty()) return false;
    dir = QFileInfo(canon).absolutePath();
  }
  // The "/" after the root stops a sibling such as "leagues2" from passing as inside "leagues";
  // the file may lie in the folder or in any sub-folder.
  return dir == root || dir.startsWith(root + QLatin1Char('/'));
}

}  // namespace

// ---------------------------------------------------------------- TLeagueItem

QString TLeagueItem::ContactsText() const {
  // The contacts are stored as windows-1251 bytes; a league without contacts gives an empty text.
  return liContacts ? DecodeCodePage(*liContacts, CodePage::Windows1251) : QString();
}

bool TLeagueItem::IsPowerLeague() const {
  // A league counts as a power league as soon as one class has mode pmACDC.
  return std::any_of(liAllClassesList.begin(), liAllClassesList.end(), [](const auto& c) { return c->Mode == pmACDC; });
}

// ---------------------------------------------------------------- signatures

QString LeagueSignatureOf(const QString& jsonText) { return Md5OfUtf16(jsonText + LeagueSignatureSuffix()); }

// The password is trimmed before hashing, so blanks around an entered password do not matter; the
// digest has the same form as the league signature.
QString LeaguePasswordDigest(const QString& password) { return Md5OfUtf16(password.trimmed() + LeagueSignatureSuffix()); }

bool LeaguePasswordMatches(const TLeagueItem& league, const QString& entered) {
  // A league without a stored digest accepts any password; otherwise the digests are compared
  // ignoring case.
  if (league.liPassword.isEmpty()) return true;
  return LeaguePasswordDigest(entered).compare(league.liPassword, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- reading

QString DecipherLeagueText(const QByteArray& fileBytes) {
  return DecodeCodePage(LeagueDecrypt(fileBytes), CodePage::Windows1251);
}

std::unique_ptr<TLeagueItem> ParseLeagueBytes(const QByteArray& fileBytes, const QString& path) {
  const QString text = DecipherLeagueText(fileBytes);
  // The last 36 characters must be "MD5:" and the digest. A text too short or without that prefix
  // is reported as unsigned; a digest that differs is reported as a bad signature.
  if (text.size() < kSignatureLength ||
      !text.right(kSignatureLength).startsWith(QLatin1String("MD5:"), Qt::CaseInsensitive))
    throw EVarnabyError(QString::fromUtf8(kNoSignatureMessage));
  // The signature covers exactly the text before "MD5:", so any change to the JSON, even
  // whitespace, makes the digest differ.
  const QString json = text.left(text.size() - kSignatureLength);
  const QString digest = LeagueSignatureOf(json);
  if ((QStringLiteral("MD5:") + digest).compare(text.right(kSignatureLength), Qt::CaseInsensitive) != 0)
    throw EVarnabyError(QString::fromUtf8(kBadSignatureMessage));

  QJsonParseError perr;
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &perr);
  if (!doc.isObject())
    throw EVarnabyError(perr.error != QJsonParseError::NoError
                            ? QStringLiteral("the league text is not JSON: %1 at offset %2").arg(perr.errorString()).arg(perr.offset)
                            : QStringLiteral("the league text is not a JSON object"),
                        "EJSONParseException");
  auto league = LeagueFromJson(doc.object());
  league->liFileName = path;
  // liMD5 holds the digest computed here, which FindLeague matches together with the caption.
  league->liMD5 = digest;
  return league;
}

std::unique_ptr<TLeagueItem> LeagueFromJson(const QJsonObject& o) {
  auto league = std::make_unique<TLeagueItem>();
  league->liCaption = o.value(QStringLiteral("league-caption")).toString();
  league->liPassword = o.value(QStringLiteral("league-password")).toString();
  league->liReferee = o.value(QStringLiteral("league-referee")).toString();
  league->liContacts = base64Field(o, QStringLiteral("league-contacts"), kMaxLogoBytes);
  league->liLogo = base64Field(o, QStringLiteral("league-logo"), kMaxLogoBytes);

  const QJsonValue classes = o.value(QStringLiteral("league-classes"));
  if (classes.isArray()) {
    int index = 0;
    for (const QJsonValue& cv : classes.toArray()) {
      const QJsonObject c = cv.toObject();
      auto cls = std::make_unique<TCustomClass>();
      cls->Caption = c.value(QStringLiteral("class-caption")).toString();
      const QJsonValue mode = c.value(QStringLiteral("class-mode"));
      const QJsonValue hybrid = c.value(QStringLiteral("class-hybrid-mode"));
      const double m = mode.toDouble(-1);
      // A missing class-hybrid-mode means 1; one that is present but not a number gives -1 and is
      // rejected below.
      const double h = hybrid.isUndefined() ? 1.0 : hybrid.toDouble(-1);
      // A string fails the isDouble test, 2.5 fails the floor test, and a number at or past
      // kPageModeCount fails the range test.
      if (!mode.isDouble() || !(m >= 0 && m < kPageModeCount) || m != std::floor(m) || !isClassMode(int(m)))
        throw EVarnabyError(QStringLiteral("class %1 (\"%2\") has no valid class-mode").arg(index + 1).arg(cls->Caption));
      if (!(hybrid.isUndefined() || hybrid.isDouble()) || !(h >= 0 && h < kHybridModeCount) || h != std::floor(h))
        throw EVarnabyError(QStringLiteral("class %1 (\"%2\") has no valid class-hybrid-mode").arg(index + 1).arg(cls->Caption));
      cls->Mode = TPageMode(int(m));
      cls->HybridMode = THybridMode(int(h));
      // A missing class-params or class-guid becomes an empty object or string; the class order is
      // the array order.
      cls->soClassParams = c.value(QStringLiteral("class-params")).toObject();
      cls->FGUID = c.value(QStringLiteral("class-guid")).toString();
      league->liAllClassesList.push_back(std::move(cls));
      ++index;
    }
  }
  return league;
}

LeagueDraft DraftFromLeague(const TLeagueItem& league) {
  LeagueDraft d;
  d.caption = league.liCaption;
  d.passwordDigest = league.liPassword;
  d.referee = league.liReferee;
  d.contacts = league.ContactsText();
  // Classes are cloned, so editing the draft leaves the loaded league untouched; the password
  // stays a digest.
  for (const auto& c : league.liAllClassesList) d.classes.push_back(c->clone());
  d.logoBmp = league.liLogo;
  return d;
}

std::unique_ptr<TLeagueItem> LoadLeagueFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw EVarnabyError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()), "EFOpenError");
  // The size is checked before readAll, so a huge file is refused without being read; the message
  // shows the limit in whole MB.
  if (f.size() > kMaxLeagueFileSize)
    throw EVarnabyError(QStringLiteral("%1 is larger than %2 MB").arg(path).arg(kMaxLeagueFileSize >> 20));
  return ParseLeagueBytes(f.readAll(), path);
}

// ---------------------------------------------------------------- the list

int LoadLeagues(const QString& leagueFolder) {
  auto& list = leagueList();
  // Reloading replaces every league, so pointers from earlier calls become invalid.
  list.clear();
  const QDir dir(leagueFolder);
  // Only readable regular files named *.league are loaded, in name order. A file that fails to
  // load is logged and skipped, and the returned count covers only the leagues loaded.
  const QStringList files = dir.entryList({QStringLiteral("*.league")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : files) {
    ++g_leagueCounter;
    try {
      auto league = LoadLeagueFile(dir.filePath(name));
      league->liID = g_leagueCounter;
      list.push_back(std::move(league));
    } catch (const std::exception& e) {
      LogException(e, QStringLiteral("LoadLeagues"));
    }
  }
  return int(list.size());
}

void ClearLeagues() { leagueList().clear(); }

const std::vector<std::unique_ptr<TLeagueItem>>& Leagues() { return leagueList(); }

TLeagueItem* LeagueById(int liID) {
  for (auto& l : leagueList()) {
    if (l->liID == liID) return l.get();
  }
  return nullptr;
}

TLeagueItem* FindLeague(const QString& caption, const QString& md5) {
  for (auto& l : leagueList()) {
    if (l->liCaption.compare(caption, Qt::CaseInsensitive) == 0 && l->liMD5.compare(md5, Qt::CaseInsensitive) == 0) return l.get();
  }
  return nullptr;
}

TLeagueItem* FindLeagueByCaption(const QString& caption) {
  for (auto& l : leagueList()) {
    if (l->liCaption.compare(caption, Qt::CaseInsensitive) == 0) return l.get();
  }
  return nullptr;
}

TLeagueItem* AddLeagueFromFile(const QString& path, int replaceId) {
  // The counter advances even when loading fails.
  ++g_leagueCounter;
  std::unique_ptr<TLeagueItem> league;
  try {
    league = LoadLeagueFile(path);
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral("LoadLeagues"));
    return nullptr;
  }
  league->liID = g_leagueCounter;
  auto& list = leagueList();
  // A replaced league keeps its place in the list but gets the new ID, and the old object is
  // destroyed. An unknown replaceId, or 0, appends instead.
  if (replaceId != 0) {
    for (auto& l : list) {
      if (l->liID == replaceId) {
        l = std::move(league);
        return l.get();
      }
    }
  }
  list.push_back(std::move(league));
  return list.back().get();
}

bool DeleteLeague(int liID, QString* error) {
  auto& list = leagueList();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->liID != liID) continue;
    QFile f((*it)->liFileName);
    // The file is removed first; when that fails the league stays listed and error holds the
    // reason. A file that is already gone does not block removing the entry.
    if (f.exists() && !f.remove()) {
      if (error) *error = f.errorString();
      return false;
    }
    list.erase(it);
    return true;
  }
  if (error) *error = QStringLiteral("no such league");
  return false;
}

QString LeagueRootFolder() { return QDir::cleanPath(StationDir::file(QStringLiteral("leagues"))); }

// Empty, "leagues" and "default" (in any case) all mean the root folder.
QString LeagueFolderFor(const QString& storedValue) {
  const QString root = LeagueRootFolder();
  const QString v = storedValue.trimmed();
  if (v.isEmpty() || v.compare(QLatin1String("leagues"), Qt::CaseInsensitive) == 0 ||
      v.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
    return root;
  // Only a direct sub-folder of the root is accepted: the value comes from a
  // file and must not lead elsewhere.
  if (v.contains(QLatin1Char('/')) || v.contains(QLatin1Char('\\')) || v == QLatin1String(".") || v == QLatin1String(".."))
    return root;
  // A name that is not an existing directory also falls back to the root.
  const QString sub = QDir(root).filePath(v);
  return QFileInfo(sub).isDir() ? sub : root;
}

QStringList LeagueSubfolders() {
  // Lists only the direct sub-folders, by name, without "." and "..".
  return QDir(LeagueRootFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// ---------------------------------------------------------------- writing

QString LeagueJsonText(const LeagueDraft& d) {
  JsonStyle style;
  style.indented = true;
  style.indentWidth = 2;
  style.escapeNonAscii = true;
  auto q = [&](const QString& s) { return JsonQuote(s, style); };

  QString out = QStringLiteral("{\n");
  out += QStringLiteral("  \"league-caption\": ") + q(d.caption.trimmed()) + QStringLiteral(",\n");
  // Without a digest the "league-password" key is left out, which LeaguePasswordMatches treats as
  // no password.
  if (!d.passwordDigest.isEmpty()) out += QStringLiteral("  \"league-password\": ") + q(d.passwordDigest) + QStringLiteral(",\n");
  out += QStringLiteral("  \"league-referee\": ") + q(d.referee.trimmed()) + QStringLiteral(",\n");
  // Contacts are stored as Base64 of windows-1251 bytes with CR LF line ends, the form
  // ContactsText decodes.
  const QByteArray contacts = EncodeCodePage(crlf(d.contacts), CodePage::Windows1251);
  out += QStringLiteral("  \"league-contacts\": ") + q(QString::fromLatin1(contacts.toBase64())) + QStringLiteral(",\n");
  out += QStringLiteral("  \"league-classes\": [");
  for (size_t i = 0; i < d.classes.size(); ++i) {
    const TCustomClass& c = *d.classes[i];
    out += i == 0 ? QStringLiteral("\n") : QStringLiteral(",\n");
    QString params = JsonToText(c.soClassParams, style);
    // Each line of the indented params object is moved right by six spaces so that it sits inside
    // the class object.
    params.replace(QLatin1String("\n"), QLatin1String("\n      "));
    out += QStringLiteral("    {\n");
    out += QStringLiteral("      \"class-caption\": ") + q(c.Caption.trimmed()) + QStringLiteral(",\n");
    out += QStringLiteral("      \"class-mode\": %1,\n").arg(int(c.Mode));
    out += QStringLiteral("      \"class-hybrid-mode\": %1,\n").arg(int(c.HybridMode));
    // class-order records the position, 0 for the first class; LeagueFromJson restores the order
    // from the array itself.
    out += QStringLiteral("      \"class-order\": %1,\n").arg(i);
    out += QStringLiteral("      \"class-params\": ") + params + QStringLiteral(",\n");
    out += QStringLiteral("      \"class-guid\": ") + q(c.FGUID) + QStringLiteral("\n");
    out += QStringLiteral("    }");
  }
  // An empty class list is written as "[]".
  out += d.classes.empty() ? QStringLiteral("]") : QStringLiteral("\n  ]");
  // The logo key is written only when the draft has a logo, and it comes after the classes.
  if (d.logoBmp) out += QStringLiteral(",\n  \"league-logo\": ") + q(QString::fromLatin1(d.logoBmp->toBase64()));
  out += QStringLiteral("\n}");
  return out;
}

QByteArray LeagueFileBytes(const LeagueDraft& draft) {
  const QString json = LeagueJsonText(draft);
  // The digest is taken over the JSON text and appended right after its closing brace, the layout
  // that ParseLeagueBytes splits at its last 36 characters.
  const QString text = json + QStringLiteral("MD5:") + LeagueSignatureOf(json);
  return LeagueEncrypt(EncodeCodePage(text, CodePage::Windows1251));
}

QString LeagueFileBaseName(const QString& caption) {
  QString s;
  for (QChar c : caption.trimmed()) {
    // Drops control characters, the characters <>:"/\|?* and surrogate halves, so characters
    // outside the basic plane are lost whole. Example: "  Cup: A/B.  " becomes "Cup AB" after the
    // trims below.
    if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c) || c.isSurrogate()) continue;
    s += c;
  }
  s = s.trimmed();
  while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
  while (s.startsWith(QLatin1Char('.'))) s.remove(0, 1);
  // The name is cut to 120 characters.
  if (s.size() > 120) s.truncate(120);
  static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  // Device names reserved by Windows, alone or with an extension, get a leading "_": "com1.x"
  // becomes "_com1.x".
  if (reserved.match(s).hasMatch()) s.prepend(QLatin1Char('_'));
  // A caption with nothing usable left gives "league".
  if (s.trimmed().isEmpty()) s = QStringLiteral("league");
  return s;
}

QString SaveLeague(const LeagueDraft& draft, const QString& fileName, const QString& leagueFolder, QString* error) {
  try {
    if (!QDir().mkpath(leagueFolder))
      throw EVarnabyError(QStringLiteral("cannot create the league folder %1").arg(QDir::toNativeSeparators(leagueFolder)), "EInOutError");
    QString target;
    if (!fileName.isEmpty()) {
      // An explicit name must resolve inside the league folder or one of its sub-folders;
      // otherwise nothing is written.
      if (!insideFolder(fileName, leagueFolder))
        throw EVarnabyError(QStringLiteral("%1 is not inside the league folder").arg(QDir::toNativeSeparators(fileName)), "EInOutError");
      target = fileName;
    } else {
      const QString base = LeagueFileBaseName(draft.caption);
      const QDir dir(leagueFolder);
      target = dir.filePath(base + QStringLiteral(".league"));
      // A taken name gets a number: "Cup.league", then "Cup (2).league", "Cup (3).league", and so
      // on up to 9999.
      for (int n = 2; QFileInfo::exists(target); ++n) {
        if (n > 9999) throw EVarnabyError(QStringLiteral("no free file name for the league"), "EInOutError");
        target = dir.filePath(QStringLiteral("%1 (%2).league").arg(base).arg(n));
      }
    }
    const QByteArray bytes = LeagueFileBytes(draft);
    QString why;
    // The atomic write leaves any old file in place when it fails.
    if (!core::WriteFileAtomically(target, bytes, &why))
      throw EVarnabyError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), why), "EInOutError");
    return target;
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral("SaveLeague"));
    // Every failure ends here: the return is empty and error holds the message.
    if (error) *error = QString::fromUtf8(e.what());
    return QString();
  }
}

// ---------------------------------------------------------------- logos

QByteArray LogoToBmp(const QImage& image) {
  // A null image becomes a white 96×96 square; any other size is stretched to 96×96 without
  // keeping the aspect ratio.
  QImage img = image.isNull() ? QImage(96, 96, QImage::Format_ARGB32) : image;
  if (image.isNull()) img.fill(Qt::white);
  if (img.width() != 96 || img.height() != 96) img = img.scaled(96, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  img = img.convertToFormat(QImage::Format_ARGB32);
  const int w = 96, h = 96;
  // 96 × 96 pixels of 4 bytes give 36864 pixel bytes, and the whole file is 54 + 36864 = 36918
  // bytes.
  const quint32 pixelBytes = quint32(w * h * 4);
  // Holds a 14-byte file header and a 40-byte info header, with every field written little-endian
  // at its fixed offset; the pixel data starts at byte 54.
  QByteArray out(14 + 40, '\0');
  char* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  qToLittleEndian<quint32>(14 + 40 + pixelBytes, p + 2);
  qToLittleEndian<quint32>(14 + 40, p + 10);
  qToLittleEndian<quint32>(40, p + 14);
  qToLittleEndian<qint32>(w, p + 18);
  // A positive height marks the rows as stored bottom-up, matching the loop below.
  qToLittleEndian<qint32>(h, p + 22);
  qToLittleEndian<quint16>(1, p + 26);
  qToLittleEndian<quint16>(32, p + 28);
  qToLittleEndian<quint32>(0, p + 30);  // BI_RGB
  qToLittleEndian<quint32>(pixelBytes, p + 34);
  // The resolution fields at offsets 38 and 42 are in pixels per metre.
  qToLittleEndian<qint32>(2835, p + 38);
  qToLittleEndian<qint32>(2835, p + 42);
  out.reserve(out.size() + qsizetype(pixelBytes));
  for (int y = h - 1; y >= 0; --y) {  // bottom-up rows, B G R A
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb c = line[x];
      out += char(qBlue(c));
      out += char(qGreen(c));
      out += char(qRed(c));
      out += char(qAlpha(c));
    }
  }
  return out;
}

QImage DecodeLeagueLogo(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxLogoBytes) return QImage();
  // For a BMP the stored width and height are checked before any decoder sees the data; 26 bytes
  // cover both header layouts read here.
  if (bytes.startsWith("BM")) {
    if (bytes.size() < 26) return QImage();
    const quint32 dib = qFromLittleEndian<quint32>(bytes.constData() + 14);
    qint64 w = 0, h = 0;
    // A 12-byte header holds 16-bit sizes at offsets 18 and 20. Other headers hold signed 32-bit
    // sizes at 18 and 22, where a negative height marks top-down rows and is allowed down to
    // -kMaxLogoSide.
    if (dib == 12) {
      w = qFromLittleEndian<quint16>(bytes.constData() + 18);
      h = qFromLittleEndian<quint16>(bytes.constData() + 20);
    } else {
      w = qFromLittleEndian<qint32>(bytes.constData() + 18);
      h = qFromLittleEndian<qint32>(bytes.constData() + 22);
    }
    if (w <= 0 || w > kMaxLogoSide || h == 0 || h > kMaxLogoSide || h < -kMaxLogoSide) return QImage();
  }
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  // The size the reader reports is checked for any format before read() decodes the image.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxLogoSide || size.height() > kMaxLogoSide) return QImage();
  return reader.read();
}

// ---------------------------------------------------------------- classes

int FindCompatibleClass(const TLeagueItem& league, const QString& deviceName, TDevMode deviceMode, const TamselSensors& sensors) {
  QString name = deviceName;
  const qsizetype sn = name.indexOf(QLatin1String("S/N:"));
  // A serial-number tail is cut off: "Meter X S/N: 42" is matched as "Meter X".
  if (sn >= 0) name = name.left(sn).trimmed();
  const bool power = league.IsPowerLeague();
  const bool tamsel = deviceMode == dmTAMSEL;
  for (size_t i = 0; i < league.liAllClassesList.size(); ++i) {
    const TCustomClass& c = *league.liAllClassesList[i];
    // In a power league only pmACDC classes can be picked.
    if (power && c.Mode != pmACDC) continue;
    const QJsonValue list = c.soClassParams.value(QStringLiteral("device-list"));
    if (!list.isArray()) continue;
    for (const QJsonValue& entry : list.toArray()) {
      const QString e = entry.toString();
      // Each device-list entry is a name prefix, compared ignoring case.
      if (!name.startsWith(e, Qt::CaseInsensitive)) continue;
      // A matching device still fails an all-around SPL class unless it is a TAMSEL with more than
      // two SPL sensors. It also fails a pmACDC class unless it is a TAMSEL with at least one ACDC
      // sensor. Either way the search goes on with the next class.
      if (c.Mode == pmAllAroundSPL && !(tamsel && sensors.splSensors > 2)) break;
      if (c.Mode == pmACDC && !(tamsel && sensors.acdcSensors >= 1)) break;
      return int(i);
    }
  }
  // The first fitting class in league order wins; -1 when none fits.
  return -1;
}

bool ClassesCompatible(const TCustomClass& a, const TCustomClass& b) {
  // Parameters are compared by their text form, so equal contents give equal text.
  return a.Mode == b.Mode && a.HybridMode == b.HybridMode && JsonToText(a.soClassParams) == JsonToText(b.soClassParams);
}

}  // namespace competition
