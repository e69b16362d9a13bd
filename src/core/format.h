#pragma once
// Locale-independent text formatting and number parsing.
//
// Format follows the station's one formatting routine: "%d" a decimal integer,
// "%s" a text, "%f" fixed-point with two decimals, "%.Nf" N decimals, "%.Nd"
// at least N digits with leading zeros, "%x"/"%X" hexadecimal ("%.8x" padded),
// "%e"/"%g" as in C, "%%" a percent sign; an optional "-" flag and width pad
// with blanks. The decimal separator is always ".", whatever the user's locale.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <variant>

class FmtArg {
 public:
  FmtArg(int v) : v_(static_cast<long long>(v)) {}
  FmtArg(long v) : v_(static_cast<long long>(v)) {}
  FmtArg(long long v) : v_(v) {}
  FmtArg(unsigned v) : v_(static_cast<unsigned long long>(v)) {}
  FmtArg(unsigned long v) : v_(static_cast<unsigned long long>(v)) {}
  FmtArg(unsigned long long v) : v_(v) {}
  FmtArg(bool v) : v_(static_cast<long long>(v ? 1 : 0)) {}
  FmtArg(double v) : v_(v) {}
  FmtArg(float v) : v_(static_cast<double>(v)) {}
  FmtArg(const QString& v) : v_(v) {}
  FmtArg(const char* v) : v_(QString::fromUtf8(v)) {}

  bool isInteger() const { return std::holds_alternative<long long>(v_) || std::holds_alternative<unsigned long long>(v_); }
  bool isFloat() const { return std::holds_alternative<double>(v_); }
  long long toInt() const;
  unsigned long long toUInt() const;
  double toDouble() const;
  QString toText() const;

 private:
  std::variant<long long, unsigned long long, double, QString> v_;
};

QString Format(const QString& fmt, std::initializer_list<FmtArg> args);
inline QString Format(const char* fmt, std::initializer_list<FmtArg> args) {
  return Format(QString::fromUtf8(fmt), args);
}

// Fixed-point text of a number with '.' as separator.
QString FloatToText(double v, int decimals);
// Shortest text that reads back as the same double, with '.' (no exponent for
// ordinary magnitudes): 59.4 -> "59.4", 21 -> "21".
QString FloatToShortText(double v);

// Reads a number typed by a person or stored by an older version: every ","
// becomes ".", surrounding blanks are ignored. Returns false when the text is
// not a number.
bool ParseFloatText(const QString& text, double* out);
// As ParseFloatText, giving `fallback` for text that does not parse.
double TextToFloat(const QString& text, double fallback = 0.0);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long RoundHalfEven(double v);
