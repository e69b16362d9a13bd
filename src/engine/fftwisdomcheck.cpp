/*
 * Checks a wisdom text against the exact layout FFTW writes before FFTW parses it.
 * WisdomTextIsWellFormed refuses NUL bytes, strips trailing line ends and spaces, splits the rest
 * into lines, and then requires a preamble first, a ")" last and an entry on every line between.
 * The preamble and entry checks split each line on single spaces and test every word with nameWord
 * (limited characters and length) or hexWord ("#x" and up to eight hex digits). Only the first
 * three hex words of an entry are range-checked.
 */
#include "engine/fftwisdomcheck.h"

#include <QList>

#include <cstdint>

namespace FftPlans {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// "#x" and 1..8 hex digits, read into `value`.
bool hexWord(const QByteArray& t, quint32& value) {
  // A length of 3 to 10 allows "#x" plus 1 to 8 digits, so the value always fits 32 bits:
  // "#xffffffff" is the largest.
  if (t.size() < 3 || t.size() > 10 || t[0] != '#' || t[1] != 'x') return false;
  quint64 v = 0;
  for (qsizetype i = 2; i < t.size(); ++i) {
    if (!isHex(t[i])) return false;
    const char c = t[i];
    // OR-ing 0x20 turns 'A'..'F' into 'a'..'f', so "#x1F" and "#x1f" both give 31.
    v = v * 16 + quint64(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  value = quint32(v);
  return true;
}

bool nameWord(const QByteArray& t, int maxLen) {
  if (t.isEmpty() || t.size() > maxLen) return false;
  for (char c : t)
    if (!isNameChar(c)) return false;
  return true;
}

bool preamble(const QByteArray& line) {
  // "(fftw-3.3.10 fftwf_wisdom #x... #x... #x... #x..."
  if (!line.startsWith('(')) return false;
  // A doubled space between words produces an empty word, which both nameWord and hexWord refuse,
  // so only single spacing passes.
  const QList<QByteArray> w = line.mid(1).split(' ');
  if (w.size() != 6 || !nameWord(w[0], 64) || !nameWord(w[1], 64)) return false;
  quint32 v = 0;
  for (int i = 2; i < 6; ++i)
    if (!hexWord(w[i], v)) return false;
  return true;
}

bool entry(const QByteArray& line) {
  // "  (name id #xL #xU #xT #xS0 #xS1 #xS2 #xS3)"
  if (!line.startsWith("  (") || !line.endsWith(')')) return false;
  // Drops the leading "  (" and the trailing ")" before splitting into the nine words.
  const QList<QByteArray> w = line.mid(3, line.size() - 4).split(' ');
  if (w.size() != 9 || !nameWord(w[0], 64)) return false;
  if (w[1].isEmpty() || w[1].size() > 9) return false;
  for (char c : w[1])
    if (c < '0' || c > '9') return false;
  quint32 v[7] = {};
  for (int i = 0; i < 7; ++i)
    if (!hexWord(w[2 + i], v[i])) return false;
  // L and U must be below 2^20 and T below 2^9; the four S words are checked only for their hex
  // form.
  constexpr quint32 kFlagLimit = 1u << 20, kImpatienceLimit = 1u << 9;
  return v[0] < kFlagLimit && v[1] < kFlagLimit && v[2] < kImpatienceLimit;
}

}  // namespace

bool WisdomTextIsWellFormed(const QByteArray& text, QString* why) {
  auto fail = [why](int lineNo, const char* what) {
    if (why) *why = QStringLiteral("line %1: %2").arg(lineNo).arg(QLatin1String(what));
    return false;
  };
  if (text.contains('\0')) return fail(1, "holds a NUL byte");
  QByteArray body = text;
  while (!body.isEmpty() && (body.back() == '\n' || body.back() == ' ' || body.back() == '\r')) body.chop(1);
  const QList<QByteArray> lines = body.split('\n');
  if (lines.size() < 2) return fail(1, "too short to be FFTW wisdom");
  if (!preamble(lines.front())) return fail(1, "not FFTW's wisdom preamble");
  // Covers every line after the preamble except the last; the reported line number is 1-based.
  for (qsizetype i = 1; i + 1 < lines.size(); ++i)
    if (!entry(lines[i])) return fail(int(i + 1), "not an FFTW wisdom entry, or flags out of range");
  if (lines.back() != ")") return fail(int(lines.size()), "missing the closing parenthesis");
  return true;
}

}  // namespace FftPlans
