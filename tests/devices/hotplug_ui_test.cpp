// Pulling a meter out while the station runs: the notice opens, a running
// measurement is stopped and the list stays stale until the next scan.

#include "core/startup.h"
#include "core/stationconfig.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/ui/devicechangehandling.h"
#include "devices/ui/warnconfigchanged.h"
#include "pulsetest.h"

#include <QPushButton>
#include <QTest>

#include "uiwait.h"

#include <gtest/gtest.h>

using namespace devices;

TEST(Hotplug, UnpluggingAMeterRaisesTheNoticeUntilRescanned) {
  pulsetest::use();
  testing_support::TempStation station;
  Switches().scanBluetooth = false;
  Switches().bNoMCCmode = true;
  Config().tamsel.wifi = false;
  const int module = pulsetest::loadPipeSource("orma_plugged", "08bb", "29b0", "USB Audio CODEC ");
  ASSERT_GE(module, 0);
  QWidget mainWindow;
  int stops = 0, configs = 0;
  ASSERT_TRUE(ui::InstallDeviceChangeHandling(&mainWindow, [&] { ++stops; }, [&] { ++configs; }));
  ASSERT_TRUE(UpdateDevList(1));
  ASSERT_EQ(DeviceInput::instance().count(), 8);
  DeviceInput::instance().pick(5);
  QTest::qWait(200);  // let the notices of loading the module pass
  SetDeviceChangePending(false);
  ui::WarnConfigChanged()->close();
  stops = 0;

  pulsetest::unloadModule(module);
  ASSERT_TRUE(waitUntil([&] { return ui::WarnConfigChanged()->isVisible(); }));
  EXPECT_TRUE(DeviceChangePending());  // Start refuses while this is set
  EXPECT_GE(stops, 1);
  EXPECT_EQ(ui::WarnConfigChanged()->text(),
            "Hardware configuration has changed! You need to re-configure audio devices in Configuraion page.");
  ASSERT_TRUE(waitUntil([&] { return ui::WarnConfigChanged()->okButton()->isEnabled(); }));
  QTest::mouseClick(ui::WarnConfigChanged()->okButton(), Qt::LeftButton);
  EXPECT_EQ(configs, 1);
  // The configuration page rescans: the list is current again.
  ASSERT_TRUE(UpdateDevList(1));
  EXPECT_FALSE(DeviceChangePending());
  EXPECT_EQ(DeviceInput::instance().count(), 4);
  ReleaseAllDevices();
}
