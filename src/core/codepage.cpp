/*
 * Converts between Unicode and windows-1251 or windows-1252 through tables built on first use: a
 * 256-entry byte-to-character array and its reverse map. Decoding indexes the array once per byte.
 * Encoding looks each code point up in the reverse map and hands any miss to the caller's writer.
 * The tables are function-local statics, constructed once even if several threads make the first
 * call, and only read afterwards.
 */
#include "core/codepage.h"

#include <array>
#include <unordered_map>

namespace {

// Upper halves (bytes 0x80..0xFF); the lower half is ASCII in both pages.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Covers only bytes 0x80..0x9F; build maps 0xA0..0xFF to the code point of the same number.
constexpr char16_t kCp1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// toUnicode is indexed by byte; fromUnicode maps each character back to its byte.
struct Table {
  std::array<char16_t, 256> toUnicode{};
  std::unordered_map<char32_t, char> fromUnicode;
};

Table build(CodePage cp) {
  Table t;
  for (int b = 0; b < 128; ++b) t.toUnicode[b] = char16_t(b);
  for (int b = 128; b < 256; ++b) {
    if (cp == CodePage::Windows1251) {
      t.toUnicode[b] = kCp1251High[b - 128];
    } else {
      t.toUnicode[b] = b < 0xA0 ? kCp1252C1[b - 128] : char16_t(b);
    }
  }
  // emplace never overwrites, so if two bytes carried the same character the lower byte would be
  // kept. The ASCII half is included too, so CodePageHasChar answers true for it.
  for (int b = 0; b < 256; ++b) t.fromUnicode.emplace(char32_t(t.toUnicode[b]), char(b));
  return t;
}

const Table& table(CodePage cp) {
  static const Table t1251 = build(CodePage::Windows1251);
  static const Table t1252 = build(CodePage::Windows1252);
  return cp == CodePage::Windows1251 ? t1251 : t1252;
}

}  // namespace

QString DecodeCodePage(const QByteArray& bytes, CodePage cp) {
  const Table& t = table(cp);
  // One character per byte, so the text has exactly as many QChars as the input has bytes.
  QString out(bytes.size(), Qt::Uninitialized);
  QChar* d = out.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) d[i] = QChar(t.toUnicode[static_cast<unsigned char>(bytes[i])]);
  return out;
}

bool CodePageHasChar(char32_t codePoint, CodePage cp) {
  const Table& t = table(cp);
  return t.fromUnicode.find(codePoint) != t.fromUnicode.end();
}

QByteArray EncodeCodePage(const QString& text, CodePage cp, const UnmappableWriter& unmappable) {
  const Table& t = table(cp);
  QByteArray out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t cpnt = text.at(i).unicode();
    // Bytes below 0x80 are the same in both pages, so they skip the map lookup.
    if (cpnt < 0x80) {
      out += char(cpnt);
      continue;
    }
    // A pair becomes one code point above U+FFFF, which no char16_t table entry can hold, so it
    // always reaches the unmappable branch.
    if (QChar::isHighSurrogate(cpnt) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      cpnt = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    const auto it = t.fromUnicode.find(cpnt);
    if (it != t.fromUnicode.end()) {
      out += it->second;
    } else if (unmappable) {
      out += unmappable(cpnt);
    } else {
      out += '?';
    }
  }
  return out;
}
