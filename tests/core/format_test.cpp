/*
 * Checks the station's printf-style formatter and its number helpers, which ignore the user's
 * locale, against fixed examples. It then checks FloatToShortText against a brute-force reference
 * over 12,012 values: 12 fixed ones plus 3000 rounds of four generated ones.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

TEST(Format, ConversionsOfTheStationsFormatter) {
  // Each case pairs a format with its FmtArg arguments and the exact text expected. %.Nd pads with
  // zeros to N digits after the sign, so -12 with %.4d gives -0012.
  struct Case {
    const char* fmt;
    std::initializer_list<FmtArg> args;
    const char* expected;
  };
  const Case cases[] = {
      {"wrong page mode: %d", {7}, "wrong page mode: 7"},
      {"%f", {2.0}, "2.00"},
      {"%.1fV", {4.26}, "4.3V"},
      {"%.2d:%.2d:%.2d.%d ", {9, 5, 3, 7}, "09:05:03.7 "},
      {"%.4d", {-12}, "-0012"},
      {"0x%.8x", {0xBEEFu}, "0x0000beef"},
      {"%s    S/N:%s #%d ", {"Unit", "A1", 2}, "Unit    S/N:A1 #2 "},
      {"100%% %s", {"done"}, "100% done"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.fmt, c.args), QString::fromUtf8(c.expected)) << c.fmt;
}

TEST(Format, NumbersIgnoreTheUserLocale) {
  double v = 0;
  // A comma is accepted as the decimal separator and surrounding spaces are trimmed, whatever the
  // user's locale is.
  EXPECT_TRUE(ParseFloatText(" 2,5 ", &v));
  EXPECT_DOUBLE_EQ(v, 2.5);
  EXPECT_FALSE(ParseFloatText("abc", &v));
  EXPECT_EQ(TextToFloat("1e3"), 1000.0);
  // -0.001 rounded to two decimals is printed as 0.00, with no minus sign.
  EXPECT_EQ(FloatToText(-0.001, 2), QStringLiteral("0.00"));
  EXPECT_EQ(FloatToShortText(59.4), QStringLiteral("59.4"));
  EXPECT_EQ(FloatToShortText(177.8), QStringLiteral("177.8"));
}

TEST(Format, RoundHalfEven) {
  // Ties go to the even integer: 2.5 gives 2 and 3.5 gives 4, and the same rule holds for
  // negatives. 2.4999 is no tie and goes down.
  const std::pair<double, long long> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {0.5, 0}, {1.5, 2}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

// The shortest fixed text is the fewest decimals whose rounding reads back
// exactly; checked against that definition, searched from zero decimals, on
// levels, single-precision values widened to double, exact binary ties and
// large values where a tie's neighbour reads back too.
TEST(Format, ShortTextIsTheFewestDecimalsThatReadBack) {
  // The reference returns "0" for zero and 17 significant digits for magnitudes below 1e-4 or from
  // 1e15 up. Otherwise it returns the first of 0 to 17 decimals whose text parses back to the same
  // double. For example, 104.15 gives "104" and "104.2" first, neither equal, so "104.15" is
  // chosen.
  auto byDefinition = [](double v) {
    if (v == 0) return QStringLiteral("0");
    if (std::fabs(v) < 1e-4 || std::fabs(v) >= 1e15) return QString::number(v, 'g', 17);
    for (int d = 0; d <= 17; ++d) {
      const QString t = QString::number(v, 'f', d);
      if (t.toDouble() == v) return t;
    }
    return QString::number(v, 'f', 17);
  };
  std::vector<double> values = {104.15, -3.25, 0.125, 50.5, 0.0001, 1259.92105, 1e14 + 0.125, 4096.00006103515625,
                                1073741824.00390625, 562949953421312.125, 999999999999999.9, 123456.789e-3};
  // The fixed seed makes the generated values the same on every run. next keeps the top 53 bits,
  // so dividing by 2^53 gives u in [0, 1).
  uint64_t seed = 42;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  for (int i = 0; i < 3000; ++i) {
    const double u = double(next()) / double(1ULL << 53);
    values.push_back(std::round(u * 20000.0) / 100.0 - 50.0);           // levels to two decimals
    values.push_back(double(float(u * 22000.0)));                      // band centres, single precision
    values.push_back(std::ldexp(double(next() | 1), -int(next() % 40)));  // exact binary fractions
    // The exponent runs from -4 to 14, so tiny results that take the reference's 17-digit branch
    // occur as well as ordinary fixed ones.
    values.push_back(u * std::pow(10.0, double(next() % 19) - 4.0));
  }
  // ASSERT stops at the first mismatch, so one wrong rule does not print thousands of failures.
  for (double v : values) ASSERT_EQ(FloatToShortText(v).toStdString(), byDefinition(v).toStdString()) << v;
}
