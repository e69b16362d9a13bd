// The Tamsel byte stream: reply lines, fields, frame headers and frames.

#include "devices/tamselparser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One delivered frame: the callback's arguments plus a copy of its len data bytes.
struct Frame {
  int bus, type, len, valid;
  std::vector<uint8_t> data;
};

// Records every parser callback in order. `pending` is what commandPending reports, so a case can
// make the parser treat dots as progress.
struct RecordingHost : TamselStreamParser::Host {
  bool pending = false;
  int dots = 0;
  std::vector<QByteArray> lines;
  std::vector<std::pair<int, int>> headers;
  std::vector<Frame> frames;
  bool commandPending() override { return pending; }
  void progressDot() override { ++dots; }
  void lineFinished(const QByteArray& line, const std::vector<TamselField>&) override { lines.push_back(line); }
  void frameHeader(int bus, int type) override { headers.emplace_back(bus, type); }
  void frame(const uint8_t* buf, int bus, int type, int len, int valid) override {
    frames.push_back({bus, type, len, valid, std::vector<uint8_t>(buf, buf + len)});
  }
};

// A frame as the unit sends it: header line, little-endian words, and the
// little-endian word sum.
QByteArray MakeFrame(int bus, int type, uint16_t seed, bool breakSum = false) {
  // Type 1 frames carry 256 words (512 bytes), and types 2 and 3 carry 8192 words (16384 bytes),
  // the lengths the stream tests expect.
  const int words = type == 1 ? 256 : 8192;
  QByteArray b = "adc_bus" + QByteArray::number(bus) + "=" + QByteArray::number(type) + "\n";
  uint32_t sum = 0;
  for (int i = 0; i < words; ++i) {
    // Words step by 977 and wrap at 16 bits. Seed 100 gives 100, 1077, 2054, so the first data
    // byte of that frame is 100.
    const uint16_t w = uint16_t(seed + i * 977);
    sum += w;
    b.append(char(w & 0xFF));
    b.append(char(w >> 8));
  }
  // Only the low 16 bits of the sum are sent. Adding 1 makes the checksum wrong without touching
  // the data.
  if (breakSum) sum += 1;
  b.append(char(sum & 0xFF));
  b.append(char((sum >> 8) & 0xFF));
  return b;
}

// The cases show several rules. Single quotes are stripped from values while double quotes stay, a
// trailing carriage return is dropped, and a field without "=" becomes a key with an empty value.
TEST(TamselFields, SplitsAtTabsKeysValuesAndQuotes) {
  struct Case {
    const char* line;
    std::vector<std::pair<const char*, const char*>> kv;  // key, value
  } cases[] = {
      {"dev_name='Tamsel'\tserial='0042'", {{"dev_name", "Tamsel"}, {"serial", "0042"}}},
      {"bus_dev1=2\tbus_dev2='1'", {{"bus_dev1", "2"}, {"bus_dev2", "1"}}},
      // a quoted tab or "=" does not split; the value ends at the second "="
      {"dev_name=\"a\tb=c\"\tx=1=2", {{"dev_name", "\"a\tb=c\""}, {"x", "1"}}},
      {"bat='3.90'\r", {{"bat", "3.90"}}},
      {"adc stopped", {{"adc stopped", ""}}},
  };
  for (const Case& c : cases) {
    const auto fields = SplitTamselFields(c.line);
    ASSERT_EQ(fields.size(), c.kv.size()) << c.line;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].key, QByteArray(c.kv[i].first)) << c.line;
      EXPECT_EQ(fields[i].value, QByteArray(c.kv[i].second)) << c.line;
    }
  }
}

// Buses 1 to 4 and types 1 to 3 pass, with "=" or a space before the type. Out-of-range numbers, a
// missing type or a non-digit bus fail. Bus and type are compared only when the header is
// accepted.
TEST(TamselFrameHeader, AcceptsOnlyRealBusesAndTypes) {
  struct Case {
    const char* field;
    bool ok;
    int bus, type;
  } cases[] = {{"adc_bus1=1", true, 1, 1}, {"adc_bus4=3", true, 4, 3}, {"adc_bus2 2", true, 2, 2},
               {"adc_bus0=1", false, 0, 0}, {"adc_bus5=1", false, 0, 0}, {"adc_bus1=0", false, 0, 0},
               {"adc_bus1=4", false, 0, 0}, {"adc_bus1", false, 0, 0},    {"adc_busx=1", false, 0, 0}};
  for (const Case& c : cases) {
    int bus = 0, type = 0;
    EXPECT_EQ(ParseTamselFrameHeader(c.field, &bus, &type), c.ok) << c.field;
    if (c.ok) {
      EXPECT_EQ(bus, c.bus);
      EXPECT_EQ(type, c.type);
    }
  }
}

TEST(TamselStream, FramesAreCheckedWithTheWordSumInEitherByteOrder) {
  TamselStreamParser p;
  RecordingHost h;
  // Byte 513 holds the low byte of the sum, byte 514 the high byte; units
  // that send the high byte first are good too.
  QByteArray good = MakeFrame(1, 1, 100);
  // A type-2 frame with a wrong sum, 16384 data bytes, reported as state 1.
  const QByteArray bad = MakeFrame(2, 2, 7, true);
  QByteArray swapped = MakeFrame(1, 1, 5);
  // Swapping the last two bytes puts the sum high byte first.
  std::swap(swapped.data()[swapped.size() - 1], swapped.data()[swapped.size() - 2]);
  // All three frames and a text line arrive in one feed. States are 0 for a good sum and 1 for a
  // wrong one.
  p.feed(good + bad + swapped + "bat='40'\n", h);
  ASSERT_EQ(h.frames.size(), 3u);
  EXPECT_EQ(h.frames[0].bus, 1);
  EXPECT_EQ(h.frames[0].type, 1);
  EXPECT_EQ(h.frames[0].len, 512);
  EXPECT_EQ(h.frames[0].valid, 0);
  EXPECT_EQ(h.frames[0].data[0], 100);
  EXPECT_EQ(h.frames[1].len, 16384);
  EXPECT_EQ(h.frames[1].valid, 1);
  EXPECT_EQ(h.frames[2].valid, 0) << "a big-endian sum is a good sum";
  EXPECT_EQ(p.checksumOrder(), TamselStreamParser::ChecksumOrder::LittleEndian) << "the first good frame decides";
  // Text after a frame is read as text again.
  ASSERT_FALSE(h.lines.empty());
  EXPECT_EQ(h.lines.back(), QByteArray("bat='40'"));
}

TEST(TamselStream, NewHeaderInsideAFrameCutsItShort) {
  TamselStreamParser p;
  RecordingHost h;
  const QByteArray first = MakeFrame(3, 3, 1);
  const QByteArray next = MakeFrame(1, 1, 9);
  // Half of the first frame, then a whole new frame, delivered byte by byte
  // in two pieces to show that chunking does not matter.
  const QByteArray stream = first.left(first.size() / 2) + next;
  p.feed(stream.left(5000), h);
  p.feed(stream.mid(5000), h);
  ASSERT_EQ(h.frames.size(), 2u);
  EXPECT_EQ(h.frames[0].bus, 3);
  // A cut frame is state 2 and still reports the 16384 bytes its type declares, not the bytes that
  // arrived.
  EXPECT_EQ(h.frames[0].valid, 2);
  EXPECT_EQ(h.frames[0].len, 16384);
  EXPECT_EQ(h.frames[1].bus, 1);
  EXPECT_EQ(h.frames[1].valid, 0) << "the frame after a cut one is good";
}

// Each case uses a new parser and host so nothing carries over, and no case may produce a frame or
// a frame header.
TEST(TamselStream, BadBytesDotsAndHeadersInText) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool pending;
    std::vector<QByteArray> lines;
    int dots;
  } cases[] = {
      {"control byte drops the line", QByteArray("garb\x01" "ok\n", 8), false, {"ok"}, 0},
      {"high byte drops the line", QByteArray("ab\xC3" "ok\n"), false, {"ok"}, 0},
      {"empty line is nothing", QByteArray("\n\nok\n"), false, {"ok"}, 0},
      {"dot while idle is dropped", QByteArray("..ok\n"), false, {"ok"}, 0},
      {"dots while pending are progress", QByteArray("...Smart Config Finished!\n"), true,
       {"...Smart Config Finished!"}, 3},
      {"garbage before a header is dropped", QByteArray("xyzadc_bus9=9\n"), false, {"adc_bus9=9"}, 0},
  };
  for (const Case& c : cases) {
    TamselStreamParser p;
    RecordingHost h;
    h.pending = c.pending;
    p.feed(c.bytes, h);
    EXPECT_EQ(h.lines, c.lines) << c.name;
    EXPECT_EQ(h.dots, c.dots) << c.name;
    EXPECT_TRUE(h.frames.empty()) << c.name;
    EXPECT_TRUE(h.headers.empty()) << c.name << ": a header of bus 9 is skipped";
  }
}

TEST(TamselStream, OverlongLinesAreDropped) {
  TamselStreamParser p;
  RecordingHost h;
  // The run of kMaxLine + 10 letters ends in a newline, after which "bat=1" must be read as a
  // normal line. Whatever the parser keeps of the long run is no longer than kMaxLine.
  p.feed(QByteArray(TamselStreamParser::kMaxLine + 10, 'a') + "\nbat=1\n", h);
  ASSERT_FALSE(h.lines.empty());
  EXPECT_EQ(h.lines.back(), QByteArray("bat=1"));
  for (const QByteArray& l : h.lines) EXPECT_LE(l.size(), TamselStreamParser::kMaxLine);
}

}  // namespace
