/*
 * Turns the raw text of an FTP LIST reply into entries and judges remote names. ParseFtpListing
 * cuts the reply into lines and tries each one first as a Unix line, then as a DOS line. Both
 * parsers split the first 512 bytes into blank-separated tokens, check every field with the small
 * predicates here, and take the name from the full line after the date fields. Lines that neither
 * form accepts are only counted. The two name checks share hasForbiddenChar, and PrintableName
 * makes a name fit for a log line.
 */
#include "competition/sync/ftplisting.h"

#include <QList>

namespace competition::sync {

namespace {

struct Token {
  qsizetype begin;
  qsizetype end;
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// True for 1 to maxLen ASCII digits; a sign, a blank or an empty string never passes.
bool allDigits(const QByteArray& s, int maxLen) {
  if (s.isEmpty() || s.size() > maxLen) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Plain decimal digits within the sane range; -1 otherwise.
qint64 parseSize(const QByteArray& s) {
  // At most 18 digits, so toLongLong cannot overflow before the range check; a longer run of
  // digits is refused, not read.
  if (!allDigits(s, 18)) return -1;
  bool ok = false;
  const qint64 v = s.toLongLong(&ok);
  return ok && v >= 0 && v <= kMaxRemoteSize ? v : -1;
}

bool isMonth(const QByteArray& s) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return false;
  const QByteArray l = s.toLower();
  for (const char* m : months)
    if (l == m) return true;
  return false;
}

bool isTimeOrYear(const QByteArray& s) {
  // Either exactly four digits (a year) or H:MM or HH:MM; "2:30" and "02:30" pass, while "123:45"
  // and "2:3" do not.
  if (allDigits(s, 4) && s.size() == 4) return true;
  const qsizetype colon = s.indexOf(':');
  if (colon < 1 || colon > 2 || s.size() - colon - 1 != 2) return false;
  return allDigits(s.left(colon), 2) && allDigits(s.mid(colon + 1), 2);
}

bool isPermissions(const QByteArray& s) {
  // Ten mode characters, or eleven when the last is '+', '@' or '.'; the first must be a file type
  // letter and each of the next nine a permission letter or '-'.
  if (s.size() != 10 && !(s.size() == 11 && (s[10] == '+' || s[10] == '@' || s[10] == '.'))) return false;
  if (!QByteArray("-dlbcps").contains(s[0])) return false;
  for (int i = 1; i < 10; ++i)
    if (!QByteArray("rwxsStTlL-").contains(s[i])) return false;
  return true;
}

// Splits into at most `maxTokens` whitespace-separated tokens; the rest of
// the line starts at *restAt.
QList<Token> tokens(const QByteArray& line, int maxTokens, qsizetype* restAt) {
  QList<Token> out;
  qsizetype i = 0;
  const qsizetype n = line.size();
  // Stops after maxTokens tokens: with "a  b c" and maxTokens 2 the tokens are "a" and "b", and
  // *restAt points at "c".
  while (out.size() < maxTokens) {
    while (i < n && isSpace(line[i])) ++i;
    if (i >= n) break;
    const qsizetype b = i;
    while (i < n && !isSpace(line[i])) ++i;
    out.append({b, i});
  }
  while (i < n && isSpace(line[i])) ++i;
  *restAt = i;
  return out;
}

QByteArray tok(const QByteArray& line, const Token& t) { return line.mid(t.begin, t.end - t.begin); }

// The name is everything after the date fields (names may hold blanks).
bool takeName(const QByteArray& line, qsizetype at, QString* name) {
  const QByteArray raw = line.mid(at);
  // The byte cap (four bytes per character, the longest UTF-8 sequence) stops oversized input
  // before decoding; the character count is checked after it, and *name is already written when
  // that check fails.
  if (raw.isEmpty() || raw.size() > kMaxRemoteNameLength * 4) return false;
  *name = QString::fromUtf8(raw);
  return name->size() <= kMaxRemoteNameLength;
}

bool parseUnix(const QByteArray& line, FtpListEntry* e) {
  // perms links owner [group] size month day time|year name
  const QByteArray head = line.left(512);
  qsizetype rest = 0;
  const QList<Token> t = tokens(head, 9, &rest);
  if (t.size() < 8 || !isPermissions(tok(head, t[0])) || !allDigits(tok(head, t[1]), 9)) return false;
  // The size sits at t[i], just before the month: i is 3 without a group column and 4 with one, so
  // the first month found after the owner fixes the layout. A month followed by a bad day or time
  // rejects the line instead of trying a later position.
  for (int i = 3; i + 3 < t.size(); ++i) {
    if (!isMonth(tok(head, t[i + 1]))) continue;
    const QByteArray day = tok(head, t[i + 2]);
    if (!allDigits(day, 2) || !isTimeOrYear(tok(head, t[i + 3]))) return false;
    const qint64 size = parseSize(tok(head, t[i]));
    if (size < 0) return false;
    // The name starts after the time field and the blanks that follow it.
    qsizetype at = t[i + 3].end;
    while (at < line.size() && isSpace(line[at])) ++at;
    if (!takeName(line, at, &e->name)) return false;
    // Type comes from the line's first byte: 'd' is a folder and '-' a file. A link ('l'), a
    // device or a line with a leading blank is neither, and a link's name keeps its arrow and
    // target.
    const char type = line[0];
    e->isDir = type == 'd';
    e->isFile = type == '-';
    e->size = size;
    return true;
  }
  return false;
}

bool parseDos(const QByteArray& line, FtpListEntry* e) {
  // 12-13-26  02:30AM  <DIR>|size  name
  const QByteArray head = line.left(512);
  qsizetype rest = 0;
  const QList<Token> t = tokens(head, 3, &rest);
  if (t.size() < 3) return false;
  const QByteArray date = tok(head, t[0]);
  const QList<QByteArray> dp = date.split('-');
  // One or two digits, one or two digits, then two to four: "12-13-26" and "1-5-2026" both pass.
  if (dp.size() != 3 || !allDigits(dp[0], 2) || !allDigits(dp[1], 2) || !(allDigits(dp[2], 4) && dp[2].size() >= 2))
    return false;
  QByteArray time = tok(head, t[1]).toUpper();
  // "02:30AM" becomes "02:30"; a bare four-digit year would pass isTimeOrYear, hence the colon
  // test.
  if (time.endsWith("AM") || time.endsWith("PM")) time.chop(2);
  if (!isTimeOrYear(time) || !time.contains(':')) return false;
  const QByteArray sz = tok(head, t[2]);
  if (sz.toUpper() == "<DIR>") {
    e->isDir = true;
    e->isFile = false;
    e->size = 0;
  } else {
    e->size = parseSize(sz);
    if (e->size < 0) return false;
    e->isDir = false;
    e->isFile = true;
  }
  return takeName(line, rest, &e->name);
}

bool hasForbiddenChar(const QString& s) {
  for (QChar c : s) {
    const char16_t u = c.unicode();
    // Control characters, DEL and U+FFFD, which QString::fromUtf8 puts in place of bytes that are
    // not valid UTF-8.
    if (u < 0x20 || u == 0x7f || u == 0xfffd) return true;
    if (QStringView(u"/\\:*?\"<>|").contains(c)) return true;
  }
  return false;
}

}  // namespace

FtpListing ParseFtpListing(const QByteArray& text) {
  FtpListing out;
  qsizetype pos = 0;
  while (pos < text.size()) {
    qsizetype nl = text.indexOf('\n', pos);
    if (nl < 0) nl = text.size();
    QByteArray line = text.mid(pos, nl - pos);
    pos = nl + 1;
    while (line.endsWith('\r')) line.chop(1);
    // Blank lines and the "total N" header of Unix listings are skipped without counting as
    // dropped.
    if (line.trimmed().isEmpty()) continue;
    if (line.startsWith("total ")) continue;
    FtpListEntry e;
    if (parseUnix(line, &e) || parseDos(line, &e)) {
      // The folder itself and its parent never become entries, whichever form named them.
      if (e.name == QLatin1String(".") || e.name == QLatin1String("..")) continue;
      out.entries.push_back(std::move(e));
    } else {
      ++out.droppedLines;
    }
  }
  return out;
}

bool IsSafeStationName(const QString& name, QString* why) {
  auto no = [&](const char* reason) {
    if (why) *why = QString::fromUtf8(reason);
    return false;
  };
  if (name.isEmpty()) return no("it is empty");
  if (name.trimmed() != name) return no("it begins or ends with a blank");
  // 180 characters at most, 20 below the listing limit, leaving room for what a file name adds to
  // this base.
  if (name.size() > kMaxRemoteNameLength - 20) return no("it is too long");
  if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.'))) return no("it begins or ends with a dot");
  if (name.contains(QLatin1String(".."))) return no("it contains \"..\"");
  if (hasForbiddenChar(name)) return no("it contains a path separator, a drive colon or a character a file name cannot hold");
  if (name.compare(QLatin1String("eventmode"), Qt::CaseInsensitive) == 0)
    return no("\"eventmode\" is the name of every station's own database");
  return true;
}

bool IsSafeDbFileName(const QString& name) {
  if (name.size() < 4 || name.size() > kMaxRemoteNameLength) return false;
  if (!name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) return false;
  if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String(".."))) return false;
  if (name.trimmed() != name) return false;
  return !hasForbiddenChar(name);
}

QString PrintableName(const QString& name) {
  constexpr int kShown = 80;
  QString out;
  for (QChar c : name.left(kShown)) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f)
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  // Only the first 80 characters are shown; a 95-character name ends in "... (95 characters)", its
  // full length.
  if (name.size() > kShown) out += QStringLiteral("... (%1 characters)").arg(name.size());
  return out;
}

}  // namespace competition::sync
