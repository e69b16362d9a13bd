// The Tamsel frame intake of the measurement thread: first-frame skip,
// channels chosen by the sensor mask, 16- and 14-bit words, validity and
// lamps, full buffers, and frames routed to hybrid items.

#include "engine/measurethread.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class LampView : public TMeasureView {
 public:
  void ShowLamps(int lamp, int hybrid) override {
    lamps.push_back(lamp);
    hybridLamps.push_back(hybrid);
  }
  std::vector<int> lamps, hybridLamps;
};

class MaskSource : public TSampleSource {
 public:
  explicit MaskSource(int mask) : mask_(mask) {}
  TInputKind Kind() const override { return TInputKind::Tamsel; }
  void Open(const TSourceOpenParams&) override {}
  void Close() noexcept override {}
  int SensorMask() const override { return mask_; }

 private:
  int mask_;
};

std::vector<uint8_t> frame(const std::vector<int>& words) {
  std::vector<uint8_t> b;
  for (int w : words) {
    b.push_back(uint8_t(w & 0xFF));
    b.push_back(uint8_t((w >> 8) & 0xFF));
  }
  return b;
}

struct Intake {
  TMeasureEngine engine;
  MaskSource source;
  LampView view;
  TMeasureThread thread;
  Intake(int mask, int n, int channels, TPageMode mode = pmSPL) : source(mask), thread(engine, mode) {
    engine.ChannelCount = channels;
    thread.source = &source;
    thread.view = &view;
    thread.PrepareTamselIntake(n, channels);
    engine.FirstFrameSkip = {0, 0, 0, 0};
  }
  void Send(int sensor, int mode, const std::vector<int>& words, int valid = 0) {
    const auto b = frame(words);
    thread.OnTamselData(b.data(), sensor, mode, int(b.size()), valid);
  }
};

TEST(TamselIntake, FirstFrameOfEverySensorIsDropped) {
  Intake in(0b11, 8, 2);
  in.engine.FirstFrameSkip = {1, 1, 1, 1};
  in.Send(1, 1, {1, 2});
  in.Send(2, 1, {3, 4});
  EXPECT_EQ(in.thread.TamselFillPosition(1), 0);
  EXPECT_EQ(in.thread.TamselFillPosition(2), 0);
  in.Send(1, 1, {5, 6});
  EXPECT_EQ(in.thread.TamselFillPosition(1), 2);
  EXPECT_EQ(in.thread.TamselReceiveBuffer(1)[0], 5.0f);
}

TEST(TamselIntake, SensorMaskChoosesTheChannels) {
  // Sensors 2 and 4 measure: sensor 2 is channel 1, sensor 4 channel 2;
  // sensor 3 is not selected and feeds nothing.
  Intake in(0b1010, 8, 2);
  in.Send(2, 1, {100, 200});
  in.Send(4, 2, {300});
  in.Send(3, 1, {999});
  EXPECT_EQ(in.thread.TamselFillPosition(1), 2);
  EXPECT_EQ(in.thread.TamselFillPosition(2), 1);
  EXPECT_EQ(in.thread.TamselReceiveBuffer(1)[1], 200.0f);
  EXPECT_EQ(in.thread.TamselReceiveBuffer(2)[0], 300.0f);
  // A channel above the measured count is ignored.
  Intake one(0b1010, 8, 1);
  one.Send(4, 1, {300});
  EXPECT_EQ(one.thread.TamselFillPosition(1), 0);
}

TEST(TamselIntake, SixteenBitWordsValidityAndLamps) {
  struct Case {
    int valid;
    float sample;
    int lamp;
  } cases[] = {{0, 40000.0f, 0b1}, {1, 32767.0f, 0b1 | (1 << 4)}, {2, 32767.0f, 0b1 | (1 << 8)}, {5, 32767.0f, 0b1 | (1 << 8)}};
  for (const Case& c : cases) {
    Intake in(0b1, 8, 1);
    in.Send(1, 1, {40000, 65535}, c.valid);
    EXPECT_EQ(in.thread.TamselReceiveBuffer(1)[0], c.sample) << c.valid;
    ASSERT_EQ(in.view.lamps.size(), 1u);
    EXPECT_EQ(in.view.lamps[0], c.lamp) << c.valid;
    // ShowLamps consumed the flags.
    EXPECT_EQ(in.engine.LampFlags, 0);
  }
}

TEST(TamselIntake, FullBufferSignalsAndANewFrameKeepsTheNewerHalf) {
  testing_support::LogCapture log;
  Intake in(0b1, 8, 1);
  in.Send(1, 1, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(in.thread.TamselState(1), bsMeasure);
  in.Send(1, 1, {6, 7, 8, 9});  // two words do not fit
  EXPECT_EQ(in.thread.TamselState(1), bsFull);
  EXPECT_TRUE(in.engine.BlockReadyEvent.WaitFor(0));
  EXPECT_TRUE(log.contains(QStringLiteral("buffer overload: 2 bytes")));
  // Not taken yet: the newer half moves down and filling goes on after it.
  in.Send(1, 1, {10, 11});
  const auto& buf = in.thread.TamselReceiveBuffer(1);
  EXPECT_EQ(std::vector<float>(buf.begin(), buf.begin() + 6), (std::vector<float>{4, 5, 6, 7, 10, 11}));
  EXPECT_EQ(in.thread.TamselFillPosition(1), 6);
}

TEST(TamselIntake, FourteenBitWordsDecimationAndOversizedFrames) {
  // (word & 0x3FFF) * 4 - 32767; invalid frames give 0; no lamps.
  {
    Intake in(0b1, 8, 1);
    in.Send(1, 3, {0x0000, 0x3FFF, 0xC000 | 0x2000});
    const auto& buf = in.thread.TamselReceiveBuffer(1);
    EXPECT_EQ(buf[0], -32767.0f);
    EXPECT_EQ(buf[1], float(0x3FFF * 4 - 32767));
    EXPECT_EQ(buf[2], float(0x2000 * 4 - 32767));
    in.Send(1, 3, {0x1000}, 1);
    EXPECT_EQ(buf[3], 0.0f);
    EXPECT_TRUE(in.view.lamps.empty());
  }
  {
    // In pmRTA every second word is taken.
    Intake in(0b1, 8, 1, pmRTA);
    in.Send(1, 3, {0x2000, 0x0000, 0x2001, 0x0000});
    EXPECT_EQ(in.thread.TamselFillPosition(1), 2);
    EXPECT_EQ(in.thread.TamselReceiveBuffer(1)[1], float(0x2001 * 4 - 32767));
  }
  {
    // A frame longer than the room left shifts out the oldest samples; one
    // longer than the whole buffer keeps its newest samples and says so.
    testing_support::LogCapture log;
    Intake in(0b1, 8, 1);
    in.Send(1, 3, {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005});
    in.Send(1, 3, {0x2006, 0x2007, 0x2008, 0x2009});
    const auto& buf = in.thread.TamselReceiveBuffer(1);
    EXPECT_EQ(buf[0], float(0x2002 * 4 - 32767));
    EXPECT_EQ(buf[7], float(0x2009 * 4 - 32767));
    EXPECT_FALSE(log.contains(QStringLiteral("buffer overload")));
    std::vector<int> big;
    for (int i = 0; i < 20; ++i) big.push_back(0x2000 + i);
    in.Send(1, 3, big);
    EXPECT_EQ(buf[0], float((0x2000 + 12) * 4 - 32767));
    EXPECT_EQ(buf[7], float((0x2000 + 19) * 4 - 32767));
    EXPECT_EQ(in.thread.TamselFillPosition(1), 8);
    EXPECT_TRUE(log.contains(QStringLiteral("buffer overload: 12 bytes")));
  }
}

TEST(TamselIntake, FramesOfOtherSensorsFeedTheHybridItems) {
  Intake in(0b0001, 8, 1);
  TChannelState panel;
  panel.PwrRealNumber = 3;
  panel.RtaRealNumber = 2;
  panel.SplRealNumber = 1;
  in.thread.AddHybridItem(panel, 1, hmSPL_PWR, nullptr, 0, 10, 22000, 0, 0, 0);
  in.thread.AddHybridItem(panel, 0, hmSPL_SQL, nullptr, 0, 10, 22000, 0, 0, 0);
  in.thread.AddHybridItem(panel, 0, hmWIND_SPL, nullptr, 0, 10, 22000, 0, 0, 0);
  const auto& items = in.thread.GybridItems();
  // Kind 3 of an unselected sensor: the power item, by the 14-bit rule,
  // with the hybrid lamp of its panel (1), yellow for a degraded frame.
  in.Send(3, 3, {0x2000, 0x2001}, 1);
  EXPECT_EQ(items[0].giBufPos, 2);
  EXPECT_EQ(items[0].giBuf[0], 0.0f);
  EXPECT_FALSE(items[0].giValid);
  ASSERT_EQ(in.view.hybridLamps.size(), 1u);
  EXPECT_EQ(in.view.hybridLamps[0], (1 << 1) | (1 << 5));
  // Kind 2 of an unselected sensor: the sound-quality item, 16-bit rule.
  in.Send(2, 2, {1234});
  EXPECT_EQ(items[1].giBufPos, 1);
  EXPECT_EQ(items[1].giBuf[0], 1234.0f);
  EXPECT_TRUE(items[1].giValid);
  // Kind 1 of the measured sensor: its channel and the wind-SPL item.
  in.Send(1, 1, {77});
  EXPECT_EQ(in.thread.TamselFillPosition(1), 1);
  EXPECT_EQ(items[2].giBufPos, 1);
  EXPECT_EQ(items[2].giBuf[0], 77.0f);
}

TEST(TamselIntake, MalformedCallsAreIgnored) {
  Intake in(0b1, 8, 1);
  const auto b = frame({1, 2, 3});
  in.thread.OnTamselData(nullptr, 1, 1, 6, 0);
  in.thread.OnTamselData(b.data(), 0, 1, 6, 0);
  in.thread.OnTamselData(b.data(), 5, 1, 6, 0);
  in.thread.OnTamselData(b.data(), 1, 1, -4, 0);
  in.thread.OnTamselData(b.data(), 1, 9, 6, 0);  // unknown kind
  EXPECT_EQ(in.thread.TamselFillPosition(1), 0);
  in.thread.OnTamselData(b.data(), 1, 1, 5, 0);  // odd length: whole words only
  EXPECT_EQ(in.thread.TamselFillPosition(1), 2);
}

}  // namespace
