#include "core/format.h"

#include <gtest/gtest.h>

TEST(Format, ConversionsOfTheStationsFormatter) {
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
  EXPECT_TRUE(ParseFloatText(" 2,5 ", &v));
  EXPECT_DOUBLE_EQ(v, 2.5);
  EXPECT_FALSE(ParseFloatText("abc", &v));
  EXPECT_EQ(TextToFloat("1e3"), 1000.0);
  EXPECT_EQ(FloatToText(-0.001, 2), QStringLiteral("0.00"));
  EXPECT_EQ(FloatToShortText(59.4), QStringLiteral("59.4"));
  EXPECT_EQ(FloatToShortText(177.8), QStringLiteral("177.8"));
}

TEST(Format, RoundHalfEven) {
  const std::pair<double, long long> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {0.5, 0}, {1.5, 2}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}
