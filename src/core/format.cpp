/*
 * Implements Format and the number helpers behind it. FmtArg holds one argument as a signed,
 * unsigned, double or text variant and converts between these on request. Format walks the pattern
 * once and consumes one argument per recognised conversion. It renders numbers through
 * zeroPadDigits, FloatToText or snprintf, and pad then applies the width. FloatToShortText and
 * ParseFloatText are the writing and reading halves that IniFile's float settings and %s of a
 * double go through.
 */
#include "core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

// Doubles truncate toward zero, and text that does not parse as an integer gives 0: "12.7" gives
// 0, not 12.
long long FmtArg::toInt() const {
  if (auto p = std::get_if<long long>(&v_)) return *p;
  if (auto p = std::get_if<unsigned long long>(&v_)) return static_cast<long long>(*p);
  if (auto p = std::get_if<double>(&v_)) return static_cast<long long>(*p);
  bool ok = false;
  long long v = std::get<QString>(v_).toLongLong(&ok);
  return ok ? v : 0;
}

unsigned long long FmtArg::toUInt() const {
  if (auto p = std::get_if<unsigned long long>(&v_)) return *p;
  return static_cast<unsigned long long>(toInt());
}

double FmtArg::toDouble() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<long long>(&v_)) return static_cast<double>(*p);
  if (auto p = std::get_if<unsigned long long>(&v_)) return static_cast<double>(*p);
  return TextToFloat(std::get<QString>(v_));
}

QString FmtArg::toText() const {
  if (auto p = std::get_if<QString>(&v_)) return *p;
  if (auto p = std::get_if<long long>(&v_)) return QString::number(*p);
  if (auto p = std::get_if<unsigned long long>(&v_)) return QString::number(*p);
  return FloatToShortText(std::get<double>(v_));
}

namespace {
// A width at or below the text's length leaves the text as it is; it is never shortened.
QString pad(const QString& s, int width, bool left) {
  if (width <= s.size()) return s;
  const QString fill(width - s.size(), QLatin1Char(' '));
  return left ? s + fill : fill + s;
}

// Negating as unsigned keeps even the most negative value representable. Zeros go after the sign,
// so -7 with three digits gives -007, and a minimum of -1 (no precision) adds nothing.
QString zeroPadDigits(long long v, int minDigits) {
  QString digits = QString::number(v < 0 ? -static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
  if (digits.size() < minDigits) digits = QString(minDigits - digits.size(), QLatin1Char('0')) + digits;
  return v < 0 ? QLatin1Char('-') + digits : digits;
}
}  // namespace

QString Format(const QString& fmt, std::initializer_list<FmtArg> args) {
  QString out;
  out.reserve(fmt.size() + 16);
  auto it = args.begin();
  const int n = fmt.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = fmt.at(i);
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    if (i + 1 < n && fmt.at(i + 1) == QLatin1Char('%')) {
      out += QLatin1Char('%');
      ++i;
      continue;
    }
    // Reads the optional '-', width and '.precision', leaving j on the conversion letter. Example:
    // %-6.2f sets left, width 6 and precision 2, so 3.14159 becomes "3.14  ".
    int j = i + 1;
    bool left = false;
    if (j < n && fmt.at(j) == QLatin1Char('-')) {
      left = true;
      ++j;
    }
    int width = 0;
    while (j < n && fmt.at(j).isDigit()) width = width * 10 + fmt.at(j++).digitValue();
    int prec = -1;
    if (j < n && fmt.at(j) == QLatin1Char('.')) {
      ++j;
      prec = 0;
      while (j < n && fmt.at(j).isDigit()) prec = prec * 10 + fmt.at(j++).digitValue();
    }
    if (j >= n) {  // dangling '%': keep as written
      out += fmt.mid(i);
      break;
    }
    const QChar conv = fmt.at(j);
    QString piece;
    // Once the arguments run out, each conversion renders as empty text that is still padded, so a
    // lacking argument gives blanks of the width.
    const bool have = it != args.end();
    switch (conv.unicode()) {
      case 'd':
      case 'u':
        // A double argument is truncated toward zero first; 'u' is handled exactly like 'd', so a
        // negative value keeps its sign.
        piece = have ? zeroPadDigits(it->isFloat() ? static_cast<long long>(it->toDouble()) : it->toInt(), prec) : QString();
        break;
      case 'x':
      case 'X': {
        // A negative value shows in two's complement: -1 with %x gives ffffffffffffffff.
        piece = have ? QString::number(it->toUInt(), 16) : QString();
        if (prec > piece.size()) piece = QString(prec - piece.size(), QLatin1Char('0')) + piece;
        if (conv == QLatin1Char('X')) piece = piece.toUpper();
        break;
      }
      case 'f':
        piece = have ? FloatToText(it->toDouble(), prec < 0 ? 2 : prec) : QString();
        break;
      case 'e':
      case 'g': {
        char buf[64];
        const char pattern[] = {'%', '.', '*', static_cast<char>(conv.unicode()), 0};
        // The pattern is built at run time as %.*e or %.*g, with C's default precision of 6 when
        // none is given.
        std::snprintf(buf, sizeof buf, pattern, prec < 0 ? 6 : prec, have ? it->toDouble() : 0.0);
        piece = QString::fromLatin1(buf);
        break;
      }
      case 's':
        piece = have ? it->toText() : QString();
        if (prec >= 0) piece.truncate(prec);
        break;
      default:  // unknown conversion: copy it unchanged, consume nothing
        out += fmt.mid(i, j - i + 1);
        i = j;
        continue;
    }
    // Only a conversion that had an argument advances the iterator.
    if (have) ++it;
    out += pad(piece, width, left);
    i = j;
  }
  return out;
}

QString FloatToText(double v, int decimals) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  QString s = QString::number(v, 'f', decimals);
  // "-0.00" reads as a negative zero to a person: show it as zero.
  if (s.startsWith(QLatin1Char('-'))) {
    bool allZero = true;
    for (QChar ch : s.mid(1))
      if (ch != QLatin1Char('0') && ch != QLatin1Char('.')) allZero = false;
    if (allZero) s.remove(0, 1);
  }
  return s;
}

QString FloatToShortText(double v) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (v == 0) return QStringLiteral("0");
  const double a = std::fabs(v);
  // Outside this range the 17-digit 'g' form is used, which may carry an exponent.
  if (a >= 1e-4 && a < 1e15) {
    // Shortest fixed text that reads back exactly: the fewest decimals whose
    // rounding reads back as v. No text with fewer decimals than the
    // shortest round-trip form (to_chars) can, so the search starts there;
    // it usually ends at once. Reading back uses from_chars (exact, never
    // the locale's).
    char buf[64];
    int d = 0;
    const auto shortest = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (shortest.ec == std::errc()) {
      const char* dot = std::find(buf, shortest.ptr, '.');
      if (dot != shortest.ptr) d = int(shortest.ptr - dot - 1);
    }
    // Example: for 59.4, to_chars gives "59.4", so d starts at 1, and QString::number(59.4, 'f',
    // 1) reads back equal on the first pass.
    for (; d <= 17; ++d) {
      QString t = QString::number(v, 'f', d);
      const QByteArray latin = t.toLatin1();
      double back = 0;
      const auto r = std::from_chars(latin.constData(), latin.constData() + latin.size(), back);
      if (r.ec == std::errc() && back == v) return t;
    }
    return QString::number(v, 'f', 17);
  }
  return QString::number(v, 'g', 17);
}

bool ParseFloatText(const QString& text, double* out) {
  QString t = text.trimmed();
  // Every comma becomes a point before parsing, so "1,5" reads as 1.5 but "1,000.5" fails.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  if (t.isEmpty()) return false;
  bool ok = false;
  const double v = t.toDouble(&ok);  // QString::toDouble is locale-independent ('.')
  // Infinities and NaN that parse are refused, so callers only ever receive finite values.
  if (!ok || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

double TextToFloat(const QString& text, double fallback) {
  double v = 0;
  return ParseFloatText(text, &v) ? v : fallback;
}

long long RoundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  const double fl = std::floor(v);
  const double diff = v - fl;
  double r;
  // Only an exact .5 fraction goes to the even neighbour. For -2.5 the floor is -3, whose fmod by
  // 2 is -1, not 0, so the result is -3+1 = -2.
  if (diff > 0.5)
    r = fl + 1;
  else if (diff < 0.5)
    r = fl;
  else
    r = std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
  return static_cast<long long>(r);
}
