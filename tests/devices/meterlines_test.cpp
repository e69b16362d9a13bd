#include "devices/meterlines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray readAll(MeterLineDecoder& d, int wanted = 4096) {
  std::vector<uint8_t> buf(static_cast<size_t>(wanted) + 8, 0xEE);
  const int n = d.readBlock(buf.data(), wanted);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, wanted);
  EXPECT_EQ(n % 2, 0);
  for (size_t i = static_cast<size_t>(n); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "wrote past the count at " << i;
  return QByteArray(reinterpret_cast<const char*>(buf.data()), n);
}

}  // namespace

TEST(MeterLineDecoder, DecodesSampleLinesAndSkipsTheRest) {
  struct Case {
    const char* name;
    QByteArray text;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"CR LF lines, high pair first", "12AB\r\n00FF\r\n", QByteArray("\xAB\x12\xFF\x00", 4)},
      {"LF only and CR only", "0102\n0304\r", QByteArray("\x02\x01\x04\x03", 4)},
      {"lower-case digits", "abcd\n", QByteArray("\xCD\xAB", 2)},
      {"three and five characters", "123\n12345\n0A0B\n", QByteArray("\x0B\x0A", 2)},
      {"first pair not hex", "G1AB\n", {}},
      {"second pair not hex", "12A \n 2AB\n", {}},
      {"sign and blanks are not digits", "-1FF\n+1FF\n", {}},
      {"empty lines only", "\r\n\r\n\n", {}},
      {"unfinished last line waits", "1234\n56", QByteArray("\x34\x12", 2)},
      {"garbage with a sample at its end is one long line", "zzzzzzzzz1234\n5678\n", QByteArray("\x78\x56", 2)},
      {"NUL inside a line", QByteArray("12\0" "4\n1111\n", 10), QByteArray("\x11\x11", 2)},
  };
  for (const Case& c : cases) {
    MeterLineDecoder d;
    d.append(c.text);
    EXPECT_EQ(readAll(d).toHex(), c.bytes.toHex()) << c.name;
  }
}

TEST(MeterLineDecoder, LinesSplitAcrossReadsJoin) {
  const QByteArray text = "12AB\r\nxx\r\n00FF\r\n7FFF\n";
  MeterLineDecoder d;
  QByteArray out;
  for (char ch : text) {  // one byte per read: the worst split there is
    d.append(QByteArray(1, ch));
    out += readAll(d);
  }
  EXPECT_EQ(out.toHex(), QByteArray("ab12ff00ff7f"));
}

TEST(MeterLineDecoder, BlockTakesWholeSamplesAndKeepsTheRest) {
  MeterLineDecoder d;
  QByteArray text;
  for (int i = 0; i < 300; ++i) text += QByteArray::number(i, 16).rightJustified(4, '0') + "\r\n";
  d.append(text);
  const QByteArray first = readAll(d, 512);
  ASSERT_EQ(first.size(), 512);
  EXPECT_EQ(static_cast<uint8_t>(first[510]), 255);  // sample 255 = 0x00FF, low byte first
  EXPECT_EQ(d.pendingSamples(), 44);

  // An odd request never gets half a sample, nor a byte past its count.
  EXPECT_EQ(readAll(d, 3).size(), 2);
  EXPECT_EQ(readAll(d, 1).size(), 0);
  EXPECT_EQ(d.pendingSamples(), 43);
  const QByteArray rest = readAll(d, 4096);
  EXPECT_EQ(rest.size(), 86);
  EXPECT_EQ(rest.right(2).toHex(), QByteArray("2b01"));  // 299 = 0x012B
  EXPECT_EQ(readAll(d, 512).size(), 0);
}

TEST(MeterLineDecoder, ClearForgetsSamplesAndTheUnfinishedLine) {
  MeterLineDecoder d;
  d.append("1111\n22");
  d.clear();
  d.append("33\n4444\n");  // "33" alone is a short line, not the end of "2233"
  EXPECT_EQ(readAll(d).toHex(), QByteArray("4444"));
}

TEST(MeterLineDecoder, MemoryStaysBoundedWhenNobodyReads) {
  MeterLineDecoder d;
  // Endless text without a line end: nothing decodes, nothing accumulates, and
  // the sample hidden at its end is not mistaken for a line of its own.
  const QByteArray junk(1 << 16, 'A');
  for (int i = 0; i < 64; ++i) d.append(junk);
  d.append("BEEF\n0001\n");
  EXPECT_EQ(readAll(d).toHex(), QByteArray("0100"));

  // A reader that stalls loses the oldest samples, never the newest.
  QByteArray lines;
  for (int i = 0; i < MeterLineDecoder::kMaxPendingSamples + 10; ++i)
    lines += QByteArray::number(i & 0xFFFF, 16).rightJustified(4, '0') + "\n";
  d.append(lines);
  EXPECT_EQ(d.pendingSamples(), MeterLineDecoder::kMaxPendingSamples);
  EXPECT_EQ(d.droppedSamples(), 10);
  std::vector<uint8_t> buf(2);
  ASSERT_EQ(d.readBlock(buf.data(), 2), 2);
  EXPECT_EQ(buf[0] | buf[1] << 8, 10);
}
