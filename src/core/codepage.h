#pragma once
// Single-byte code pages as fixed 256-entry tables. Files of the station that
// older stations and other programs exchange (the event database, league
// contact texts) are in windows-1251; converting through fixed tables keeps
// the bytes the same on every machine, whatever the system's converters know.

#include <QByteArray>
#include <QString>

#include <functional>

enum class CodePage { Windows1251, Windows1252 };

// Text of single-byte `bytes`. Every byte maps to one character (the few
// bytes that the code page leaves undefined map to the C1 control of the
// same number, as Windows does), so decoding never fails.
QString DecodeCodePage(const QByteArray& bytes, CodePage cp);

// Whether the code point has a byte in the code page.
bool CodePageHasChar(char32_t codePoint, CodePage cp);

// Bytes of `text`. A character without a byte in the code page is written as
// what `unmappable` returns for its code point (default: "?"). Surrogate pairs
// are handed over as one code point; a lone surrogate counts as unmappable.
using UnmappableWriter = std::function<QByteArray(char32_t codePoint)>;
QByteArray EncodeCodePage(const QString& text, CodePage cp, const UnmappableWriter& unmappable = {});
