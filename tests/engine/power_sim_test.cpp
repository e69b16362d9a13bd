// The AC/DC page's measuring core against the simulated unit over UDP on
// loopback: the unit's frames go through the real protocol code into the
// queues, the 100 ms tick computes the blocks, and the figures match what
// the simulator was told to produce.

#include "devices/tamsel.h"
#include "engine/power/powermeter.h"

#include "devices/tamselsim_process.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PowerSim, AcAndDcSensorsOverUdp) {
  // Bus 1: 100 V and 100 A peak at 50 Hz in phase (83 and 20 counts per
  // volt and ampere); bus 2: steady 50 V and 50 A. Bus 3 carries SPL.
  SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "3,3,1,0", "--acdc", "1:8300:2000:50", "--acdc",
                  "2:0:0:50:4150:1000"});
  ASSERT_TRUE(sim.ok());
  TTamsel unit(QStringLiteral("127.0.0.1"), sim.udpPort);
  unit.FInitEvent.wait(3000);
  QElapsedTimer t;
  t.start();
  while ((!unit.Ready() || unit.ACDCCount() < 2) && t.elapsed() < 3000) QThread::msleep(10);
  ASSERT_EQ(unit.GetCountByType(3), 2);

  TPowerMeter meter;
  meter.channel(1).SetMode(false);
  for (int k = 0; k < 2; ++k) {
    meter.channel(k).SetChannelCount(2);
    meter.channel(k).InitWave();
  }
  meter.ApplyEfficiencyFields(2);
  EXPECT_FALSE(meter.channel(0).kpdShown);
  EXPECT_TRUE(meter.channel(1).kpdShown);
  meter.Arm(unit.GetMaskForMode(pmACDC));
  EXPECT_EQ(meter.BusMask(), 0b0011);
  unit.Start([&meter](const uint8_t* buf, int bus, int type, int len, int valid) {
    meter.OnAcdcData(buf, bus, type, len, valid);
  });
  std::array<int, 2> blocks{};
  t.restart();
  while ((blocks[0] < 2 || blocks[1] < 2) && t.elapsed() < 15000) {
    QThread::msleep(100);
    const int done = meter.Tick(2);
    meter.UpdateEfficiency();
    for (int k = 0; k < 2; ++k) blocks[size_t(k)] += (done >> k) & 1;
  }
  unit.Stop();
  ASSERT_GE(blocks[0], 2);
  ASSERT_GE(blocks[1], 2);

  const TAcBoardValues& ac = meter.channel(0).ac();
  const double rms = 100 / std::sqrt(2.0);
  EXPECT_NEAR(ac.volts, rms, rms * 0.005);
  EXPECT_NEAR(ac.amperes, rms, rms * 0.005);
  EXPECT_NEAR(ac.power, rms * rms, rms * rms * 0.01);
  EXPECT_NEAR(ac.activePower, rms * rms, rms * rms * 0.01);
  EXPECT_NEAR(ac.powerK, 1.0, 0.01);
  EXPECT_NEAR(ac.freq, 50, 1);
  const TDcBoardValues& dc = meter.channel(1).dc();
  EXPECT_NEAR(dc.volts, 50, 0.25);
  EXPECT_NEAR(dc.amperes, 50, 0.25);
  EXPECT_NEAR(dc.power, 2500, 25);
  // Channel 2 (DC) shows the pair's efficiency: channel 1's VA over its watts.
  EXPECT_NEAR(dc.kpd, std::min(100.0, ac.power / dc.power * 100), 1e-6);
  EXPECT_EQ(meter.FrameState(0), 0);
}

}  // namespace
