// The device fit with a real (simulated) Tamsel unit: the sensor counts the
// unit reports decide which SPL pages and hybrid choices it can measure.

#include "engine/session.h"

#include "devices/tamsel.h"
#include "devices/tamselsim_process.h"

#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TTamselSensorCounts countsOf(const QString& buses) {
  SimProcess sim({"--udp", "127.0.0.1:0", "--buses", buses});
  EXPECT_TRUE(sim.ok());
  TTamsel unit(QStringLiteral("127.0.0.1"), sim.udpPort);
  unit.FInitEvent.wait(3000);
  QElapsedTimer t;
  t.start();
  while (!unit.Ready() && t.elapsed() < 5000) QThread::msleep(10);
  EXPECT_TRUE(unit.Ready()) << buses.toStdString();
  return TTamselSensorCounts{unit.SPLCount(), unit.RTACount(), unit.ACDCCount()};
}

TEST(SessionTamsel, SplPageFitsByTheUnitsSensors) {
  // Two SPL sensors and no power sensor: "PWR" does not fit; with a power
  // sensor it fits for one channel, not two.
  const TTamselSensorCounts twoSpl = countsOf("1,1");
  EXPECT_EQ(twoSpl.spl, 2);
  EXPECT_TRUE(CompatiblePageAndDevMode(pmSPL, dmTAMSEL, twoSpl, 2, hmNONE));
  EXPECT_FALSE(CompatiblePageAndDevMode(pmSPL, dmTAMSEL, twoSpl, 1, hmSPL_PWR));
  EXPECT_EQ(HybridSelectorItems(pmSPL, dmTAMSEL, twoSpl), QStringList({"none"}));

  const TTamselSensorCounts withPower = countsOf("1,1,3,0");
  EXPECT_EQ(withPower.power, 1);
  EXPECT_TRUE(CompatiblePageAndDevMode(pmSPL, dmTAMSEL, withPower, 1, hmSPL_PWR));
  EXPECT_FALSE(CompatiblePageAndDevMode(pmSPL, dmTAMSEL, withPower, 2, hmSPL_PWR));
  EXPECT_EQ(HybridSelectorItems(pmSPL, dmTAMSEL, withPower), QStringList({"none", "PWR"}));
  const THybridChoice pwr = UpdateHybrid(pmSPL, true, "PWR", withPower, 2);
  EXPECT_EQ(pwr.mode, hmSPL_PWR);
  EXPECT_EQ(pwr.channels, 1);
  // Neither unit suits All Around SPL (three SPL sensors needed).
  EXPECT_FALSE(CompatiblePageAndDevMode(pmAllAroundSPL, dmTAMSEL, withPower, 3, hmNONE));
}

}  // namespace
