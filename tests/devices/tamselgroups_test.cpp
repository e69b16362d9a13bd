// The configuration page's Tamsel groups with a simulated unit found by the
// device scan over UDP.

#include "core/stationconfig.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/scan_steps.h"
#include "devices/tamsel_link.h"
#include "devices/tamselunits.h"
#include "devices/ui/configgroups.h"
#include "support/testsupport.h"
#include "tamselsim_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The simulator serves a four-bus unit whose fourth bus is set to 0. The scan lists it, and
// picking it fills the Tamsel settings. Upload talks to the unit only once a selector differs from
// what the unit reported.
TEST(TamselGroups, ScannedUnitIsListedShownAndUploadReachesIt) {
  TempStation station;
  // Port 0 lets the simulator take a free loopback port. SimProcess reads that port back into
  // udpPort, and ok() is false if it never arrives.
  SimProcess sim({"--udp", "127.0.0.1:0", "--name", "Lane B", "--serial", "0815", "--buses", "1,2,3,0"});
  ASSERT_TRUE(sim.ok());
  // The station settings point at the simulator before the groups are built, because the port
  // field checked below must already show the simulator's port.
  Config().tamsel.wifi = true;
  Config().tamsel.ip = QStringLiteral("127.0.0.1");
  Config().tamsel.port = QString::number(sim.udpPort);

  QWidget deviceHost, tamselHost;
  new QVBoxLayout(&deviceHost);
  new QVBoxLayout(&tamselHost);
  devices::ui::BuildConfigGroups(&deviceHost, &tamselHost);
  auto* ip = tamselHost.findChild<QLineEdit*>(QStringLiteral("meTamselIP"));
  auto* port = tamselHost.findChild<QLineEdit*>(QStringLiteral("meTamselPort"));
  ASSERT_TRUE(ip && port);
  EXPECT_EQ(port->text(), QString::number(sim.udpPort));

  // UpdateDevList runs the scan. The unit's caption is its name, four spaces and "S/N:" with its
  // serial. The loop keeps the last matching index, and on failure every caption is printed joined
  // with "|".
  devices::UpdateDevList(0);
  auto& in = devices::DeviceInput::instance();
  int tamselEntry = -1;
  for (int i = 0; i < in.count(); ++i)
    if (in.captions().at(i) == QStringLiteral("Lane B    S/N:0815")) tamselEntry = i;
  ASSERT_GE(tamselEntry, 0) << in.captions().join(QLatin1Char('|')).toStdString();
  // Picking the entry must make it the current unit before the settings group is read.
  in.pick(tamselEntry);
  ASSERT_NE(devices::CurrentTamselUnit(), nullptr);

  auto* settings = tamselHost.findChild<QGroupBox*>(QStringLiteral("gbTamselSettings"));
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->isHidden());
  EXPECT_EQ(tamselHost.findChild<QLabel*>(QStringLiteral("lblTamselName"))->text(), QStringLiteral("Lane B"));
  auto* s1 = tamselHost.findChild<QComboBox*>(QStringLiteral("cbbTamselSensor1Value"));
  auto* s2 = tamselHost.findChild<QComboBox*>(QStringLiteral("cbbTamselSensor2Value"));
  auto* s3 = tamselHost.findChild<QComboBox*>(QStringLiteral("cbbTamselSensor3Value"));
  auto* s4 = tamselHost.findChild<QComboBox*>(QStringLiteral("cbbTamselSensor4Value"));
  // The selectors follow --buses: type 1 reads SPL, 2 reads RTA and 3 reads AC/DC.
  EXPECT_EQ(s1->currentText(), QStringLiteral("SPL"));
  EXPECT_EQ(s2->currentText(), QStringLiteral("RTA"));
  EXPECT_EQ(s3->currentText(), QStringLiteral("AC/DC"));
  EXPECT_FALSE(s4->isHidden()) << "a four-bus unit shows four selectors";
  // The RTA reference selector of bus 2 and the divider box of the AC/DC bus.
  EXPECT_FALSE(tamselHost.findChild<QComboBox*>(QStringLiteral("cbbRTARefValue2"))->isHidden());
  // Bus 1 is SPL, so its RTA reference selector stays hidden, and with one RTA bus exactly one
  // reference text is visible.
  EXPECT_TRUE(tamselHost.findChild<QComboBox*>(QStringLiteral("cbbRTARefValue1"))->isHidden());
  EXPECT_FALSE(tamselHost.findChild<QCheckBox*>(QStringLiteral("chkACDCdiv10_3"))->isHidden());
  EXPECT_EQ(devices::VisibleTamselRtaReferenceTexts().size(), 1);
  // The Wi-Fi group is for units on a serial port only.
  EXPECT_TRUE(tamselHost.findChild<QGroupBox*>(QStringLiteral("gbTamselWiFi"))->isHidden());

  // Uploading unchanged types sends nothing.
  auto* upload = tamselHost.findChild<QPushButton*>(QStringLiteral("btnTamselUpdate"));
  // Nothing should arrive, so this waits the full 300 ms and expects false.
  upload->click();
  EXPECT_FALSE(sim.waitForCommand(QStringLiteral("set_cfg"), 300));
  // A changed type reaches the unit.
  s4->setCurrentIndex(1);
  upload->click();
  // All four buses go out in one command in bus order, with the first three unchanged.
  EXPECT_TRUE(sim.waitForCommand(QStringLiteral("set_cfg bus_dev1='1' bus_dev2='2' bus_dev3='3' bus_dev4='1'"), 2000));
  // Closes the units the scan opened while the simulator still runs, since sim is stopped only by
  // its destructor at the end of the scope.
  devices::CloseAllTamselUnits();
}

// On a two-bus unit the hidden selectors of buses 3 and 4 match the unit's
// unused buses: an unchanged Upload sends nothing and rescans nothing.
TEST(TamselGroups, UnchangedUploadOnATwoBusUnitSendsNothing) {
  TempStation station;
  SimProcess sim({"--udp", "127.0.0.1:0", "--name", "Two", "--serial", "0002", "--buses", "1,2"});
  ASSERT_TRUE(sim.ok());
  Config().tamsel.wifi = true;
  Config().tamsel.ip = QStringLiteral("127.0.0.1");
  Config().tamsel.port = QString::number(sim.udpPort);
  QWidget deviceHost, tamselHost;
  new QVBoxLayout(&deviceHost);
  new QVBoxLayout(&tamselHost);
  devices::ui::BuildConfigGroups(&deviceHost, &tamselHost);
  devices::UpdateDevList(0);
  auto& in = devices::DeviceInput::instance();
  // Picks each caption that starts with the unit's name, and the last pick stays current.
  for (int i = 0; i < in.count(); ++i)
    if (in.captions().at(i).startsWith(QStringLiteral("Two"))) in.pick(i);
  ASSERT_NE(devices::CurrentTamselUnit(), nullptr) << in.captions().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(tamselHost.findChild<QComboBox*>(QStringLiteral("cbbTamselSensor3Value"))->isHidden());
  // Waiting for get_cfg makes sure the scan's queries are done before the init count is taken, so
  // a rescan caused by Upload would show as a higher count.
  ASSERT_TRUE(sim.waitForCommand(QStringLiteral("get_cfg"), 2000));
  // QStringList::count matches whole entries, so only bare "init" commands are counted.
  const int scans = sim.commands().count(QStringLiteral("init"));
  tamselHost.findChild<QPushButton*>(QStringLiteral("btnTamselUpdate"))->click();
  EXPECT_FALSE(sim.waitForCommand(QStringLiteral("set_cfg"), 500));
  EXPECT_EQ(sim.commands().count(QStringLiteral("init")), scans) << "no rescan";
  devices::CloseAllTamselUnits();
}

// Runs without a unit or simulator. Each Upload click stops at the first empty field and shows one
// message, in the order the fields are filled below.
TEST(TamselGroups, WiFiUploadChecksItsFieldsFirst) {
  TempStation station;
  QWidget deviceHost, tamselHost;
  devices::ui::BuildConfigGroups(&deviceHost, &tamselHost);
  QStringList shown;
  // Each box is recorded as title|text and answered with mrOk instead of being shown.
  SetMessageInterceptor([&](MsgKind, const QString& title, const QString& text) {
    shown << title + QLatin1Char('|') + text;
    return mrOk;
  });
  auto* upload = tamselHost.findChild<QPushButton*>(QStringLiteral("btnWiFiUpload"));
  auto* ssid = tamselHost.findChild<QLineEdit*>(QStringLiteral("edSSID"));
  auto* pass = tamselHost.findChild<QLineEdit*>(QStringLiteral("edTamselPasswd"));
  auto* autoIp = tamselHost.findChild<QCheckBox*>(QStringLiteral("chkTamselautoIP"));
  EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
  upload->click();
  // An SSID of a word with spaces around it gets past the SSID check, because the next message is
  // about the password.
  ssid->setText(QStringLiteral("  lane "));
  upload->click();
  pass->setText(QStringLiteral("pw"));
  // With automatic IP off, the address and gateway fields are required. Turning it back on skips
  // them, so the last click stops at the empty port.
  autoIp->setChecked(false);
  upload->click();
  autoIp->setChecked(true);
  upload->click();
  // Cleared once the clicks are done, so later code shows its messages normally.
  SetMessageInterceptor(nullptr);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("QUELMAR|Empty SSID field"), QStringLiteral("QUELMAR|Empty password"),
                                QStringLiteral("QUELMAR|Empty IP or GateWay fields"),
                                QStringLiteral("QUELMAR|Empty port value")}));
}

}  // namespace
