// Serial ports: the port classes, the serial bass meter read through a
// pseudo-terminal, and the scan of the serial ports with a simulated Tamsel
// unit or a silent meter on a pseudo-terminal listed in the settings.

#include "core/inifile.h"
#include "core/startup.h"
#include "devices/lcdport.h"
#include "devices/scan_steps.h"
#include "devices/serialports.h"
#include "devices/tamselunits.h"
#include "support/testsupport.h"
#include "tamselsim_process.h"

#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {


// In these cases the USB ids, when given, decide the class over the name: ttyUSB1 with 0483:5740
// becomes USBSER00 and ttyACM1 with 0403:6001 becomes VCP. Without ids, ttyUSB gives VCP and
// ttyACM gives USBSER00, and a plain ttyS0 gets an empty class.
TEST(SerialPortClass, NamesAndUsbIdsDecide) {
  struct Case {
    const char* name;
    bool ids;
    uint16_t vid, pid;
    const char* cls;
  } cases[] = {
      {"ttyUSB0", false, 0, 0, "VCP"},           {"ttyACM3", false, 0, 0, "USBSER00"},
      {"ttyACM0", true, 0x0483, 0x5740, "USBSER00"}, {"ttyUSB1", true, 0x0483, 0x5740, "USBSER00"},
      {"ttyACM1", true, 0x0403, 0x6001, "VCP"},  {"ttyUSB2", true, 0x10c4, 0xea60, "VCP"},
      {"ttyS0", false, 0, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(devices::SerialPortClass(c.name, c.ids, c.vid, c.pid), QString::fromLatin1(c.cls)) << c.name;
  // SerialPortNumber takes the trailing decimal digits of the name. 300 from /dev/pts/300 shows
  // the value is kept whole, and a name with no digits gives 0.
  EXPECT_EQ(devices::SerialPortNumber(QStringLiteral("ttyUSB12")), 12);
  EXPECT_EQ(devices::SerialPortNumber(QStringLiteral("/dev/pts/300")), 300) << "not cut to a byte";
  EXPECT_EQ(devices::SerialPortNumber(QStringLiteral("ttyX")), 0);
}

TEST(MeterRead, DecodesLinesFromAPseudoTerminal) {
  TempStation station;
  PtyPair pty;
  ASSERT_FALSE(pty.path().isEmpty());
  QProcess cli;
  cli.start(binPath(QStringLiteral("varnaby-cli")),
            {"meter", "read", "--port", pty.path(), "--bytes", "4", "--timeout-ms", "5000"});
  ASSERT_TRUE(cli.waitForStarted(5000));
  // The CLI gets 400 ms to open the pseudo-terminal before any line is written to it.
  QThread::msleep(400);
  // Bad lines in between: too short, too long, not hexadecimal.
  ASSERT_TRUE(pty.write("12AB\r\nabc\r\n12345\r\nZZ01\r\n00FF\r\n"));
  ASSERT_TRUE(cli.waitForFinished(10000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
  // With --bytes 4, the two valid four-digit lines are needed, and each gives two bytes printed
  // low byte first: "12AB" gives ab12 and "00FF" gives ff00. The three bad lines add nothing.
  EXPECT_EQ(cli.readAllStandardOutput().trimmed(), QByteArray("ab12ff00"));
}

TEST(MeterRead, SilentPortTimesOutWithAMessage) {
  TempStation station;
  PtyPair pty;
  const ProcResult r = runProcess(binPath(QStringLiteral("varnaby-cli")),
                                  {"meter", "read", "--port", pty.path(), "--bytes", "2", "--timeout-ms", "300"});
  // Nothing is ever written to the pty, so the CLI's own 300 ms timeout must end the run. timedOut
  // false shows the process exited by itself, with code 1, an error text and an empty stdout.
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("no meter data")) << r.err.constData();
  EXPECT_TRUE(r.out.isEmpty());
}

TEST(LcdPort, ReadBlockNeverWaitsAndReportsAPulledPort) {
  // The pty is held in a unique_ptr so it can be destroyed partway through, which stands for
  // pulling the meter out.
  auto pty = std::make_unique<PtyPair>();
  TLCDPort port(pty->path(), devices::SerialPortNumber(pty->path()), 57600);
  ASSERT_TRUE(port.Open());
  port.Start();
  uint8_t buf[8];
  EXPECT_EQ(port.ReadBlock(buf, 8), 0) << "nothing there: returns at once";
  ASSERT_TRUE(pty->write("7FFF\n8000\n"));
  ASSERT_TRUE(port.WaitForData(2000));
  QThread::msleep(50);
  // "7FFF" and "8000" decode to four bytes stored low byte first (FF 7F, then 00 80), the same
  // order the CLI prints. The 50 ms sleep after WaitForData gives the second line time to be
  // decoded too.
  EXPECT_EQ(port.ReadBlock(buf, 8), 4);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0x7F);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0x80);
  pty.reset();  // the meter is pulled out
  // Once the pty is gone, WaitForData must fail within its 300 ms and ReadBlock must return 0.
  EXPECT_FALSE(port.WaitForData(300));
  EXPECT_EQ(port.ReadBlock(buf, 8), 0);
}

void ListPortInSettings(const QString& path, const QString& cls) {
  IniFile ini(SettingsIniPath());
  // The port goes into the station's settings as SerialPorts/Port1 with the value "path,class",
  // which is where the scan looks for it.
  ASSERT_TRUE(ini.writeString(QStringLiteral("SerialPorts"), QStringLiteral("Port1"), path + QLatin1Char(',') + cls));
}

// A VCP port whose pty never answers is taken as a serial meter. The scan returns true and adds
// one record with dmORMA_L1 in its first two modes, the pty's path and number, and a TLCDPort at
// 57600; the Tamsel list stays empty.
TEST(ScanVirtualPorts, SilentVcpPortBecomesASerialMeter) {
  TempStation station;
  PtyPair pty;
  ListPortInSettings(pty.path(), QStringLiteral("VCP"));
  RecDevListT list;
  EXPECT_TRUE(devices::ScanVirtualPorts(list));
  ASSERT_EQ(list.size(), 1u);
  const TRecDev& r = *list[0];
  EXPECT_EQ(r.aMode[0], dmORMA_L1);
  EXPECT_EQ(r.aMode[1], dmORMA_L1);
  EXPECT_EQ(r.fullName, QStringLiteral("Virtial Communication Port Device"));
  EXPECT_EQ(r.portName, pty.path());
  EXPECT_EQ(r.portNum, devices::SerialPortNumber(pty.path()));
  ASSERT_NE(dynamic_cast<TLCDPort*>(r.LCDPort.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TLCDPort*>(r.LCDPort.get())->FSpeed, 57600);
  EXPECT_TRUE(devices::TamselDevList().empty());
}

// A speed word on the command line sets the serial meter's line speed.
TEST(ScanVirtualPorts, SpeedSwitchSetsTheMeterPortSpeed) {
  TempStation station;
  PtyPair pty;
  ListPortInSettings(pty.path(), QStringLiteral("VCP"));
  Switches().parseCommandLine({QStringLiteral("cps38400")});
  RecDevListT list;
  EXPECT_TRUE(devices::ScanVirtualPorts(list));
  // The global switches are reset to a fresh StartupSwitches before any ASSERT can end the test
  // early, so later tests never inherit the 38400 speed.
  Switches() = StartupSwitches();
  ASSERT_EQ(list.size(), 1u);
  ASSERT_NE(dynamic_cast<TLCDPort*>(list[0]->LCDPort.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TLCDPort*>(list[0]->LCDPort.get())->FSpeed, 38400);
}

// The simulator answers on its pty, so the port is claimed as a Tamsel unit. The scan returns
// false and adds no record, and the unit reaches the record list only through AppendTamselRecords,
// which clears the network flag for this serial unit.
TEST(ScanVirtualPorts, AnsweringUnitJoinsTheTamselList) {
  TempStation station;
  SimProcess sim({"--pty", "--name", "Bench", "--serial", "77", "--buses", "3,1"});
  ASSERT_TRUE(sim.ok());
  ListPortInSettings(sim.ptyPath, QStringLiteral("VCP"));
  RecDevListT list;
  EXPECT_FALSE(devices::ScanVirtualPorts(list));
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(devices::TamselDevList().size(), 1u);
  bool network = true;
  devices::AppendTamselRecords(list, &network);
  EXPECT_FALSE(network);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->ShowName, QStringLiteral("Bench"));
  EXPECT_EQ(list[0]->NumSer, QStringLiteral("77"));
  EXPECT_EQ(list[0]->shortName, QStringLiteral("Tamsel Serial"));
  EXPECT_EQ(list[0]->aMode[3], dmTAMSEL);
  devices::CloseAllTamselUnits();
  EXPECT_TRUE(devices::TamselDevList().empty());
  // Closing all units must also send the simulator a "close" command, which is awaited for up to 1
  // s.
  EXPECT_TRUE(sim.waitForCommand(QStringLiteral("close"), 1000));
}

TEST(ScanVirtualPorts, SilentTamselPortWarns) {
  TempStation station;
  PtyPair pty;
  ListPortInSettings(pty.path(), QStringLiteral("USBSER00"));
  int warned = 0;
  // A silent USBSER00 port must fire the reconnect warning exactly once. The callback captures the
  // local counter, so it is cleared again right after the scan.
  devices::SetTamselReconnectWarning([&] { ++warned; });
  RecDevListT list;
  EXPECT_FALSE(devices::ScanVirtualPorts(list));
  devices::SetTamselReconnectWarning(nullptr);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(warned, 1);
}

TEST(TamselScanSteps, NetworkUnitIsOpenedOnlyWhenChosenAndKeptOnlyWhenReady) {
  TempStation station;
  SimProcess sim({"--udp", "127.0.0.1:0", "--name", "Lane", "--serial", "9"});
  ASSERT_TRUE(sim.ok());
  TamselLanSettings lan;
  lan.ip = QStringLiteral("127.  0.  0.  1");  // as the masked field shows it
  lan.port = QString::number(sim.udpPort);
  lan.wifi = false;
  devices::OpenNetworkTamselUnit(lan);
  EXPECT_TRUE(devices::TamselDevList().empty());
  lan.wifi = true;
  devices::OpenNetworkTamselUnit(lan);
  ASSERT_EQ(devices::TamselDevList().size(), 1u);
  RecDevListT list;
  bool network = false;
  devices::AppendTamselRecords(list, &network);
  EXPECT_TRUE(network);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->portName, QStringLiteral("127.0.0.1:%1").arg(sim.udpPort));
  EXPECT_EQ(list[0]->shortName, QStringLiteral("Tamsel UDP"));
  devices::CloseAllTamselUnits();

  // Nobody there: the unit is dropped.
  sim.stop();
  // With the simulator stopped, the same settings open a unit that never answers, and neither the
  // Tamsel list nor the record list keeps it.
  devices::OpenNetworkTamselUnit(lan);
  list.clear();
  devices::AppendTamselRecords(list, &network);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(devices::TamselDevList().empty());
}

}  // namespace
