// varnaby-cli tamsel probe/record against the simulated unit, and the demo
// set-up that points a station directory at a simulated unit.

#include "core/inifile.h"
#include "support/testsupport.h"
#include "tamselsim_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

QString Cli() { return binPath(QStringLiteral("varnaby-cli")); }

TEST(TamselCli, ProbeAndRecordOverBothTransports) {
  // The same checks run once over UDP on an ephemeral local port and once over a pty, whose target
  // is written "serial:" followed by its path.
  for (const bool serial : {false, true}) {
    SimProcess sim(QStringList{serial ? "--pty" : "--udp"} + (serial ? QStringList{} : QStringList{"127.0.0.1:0"}) +
                   QStringList{"--name", "Probe", "--serial", "12", "--buses", "1,3", "--speed", "10", "--faults", "ok,badsum"});
    ASSERT_TRUE(sim.ok());
    const QString target = serial ? QStringLiteral("serial:") + sim.ptyPath : sim.udpTarget();
    ProcResult r = runProcess(Cli(), {"tamsel", "probe", target});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The probe prints one JSON object with the name, serial and buses given to the simulator.
    EXPECT_EQ(r.out.trimmed(), QByteArray(R"({"dev_name":"Probe","serial":"12","soft_ver":"2.1","protocol_ver":"1","wifi_mod":1,"buses":[1,3]})"));

    // Recording for one second with mask 1 must give at least three JSON lines. Each must be bus
    // 1, type 1, length 512 with four first values, and at most one may be marked valid.
    r = runProcess(Cli(), {"tamsel", "record", target, "--seconds", "1", "--mask", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 3) << r.out.constData();
    int valid1 = 0;
    for (const QByteArray& l : lines) {
      const QJsonObject o = QJsonDocument::fromJson(l).object();
      EXPECT_EQ(o.value("bus").toInt(), 1) << "the mask keeps bus 1 only";
      EXPECT_EQ(o.value("type").toInt(), 1);
      EXPECT_EQ(o.value("len").toInt(), 512);
      EXPECT_EQ(o.value("first").toArray().size(), 4);
      if (o.value("valid").toInt() == 1) ++valid1;
    }
    EXPECT_LE(valid1, 1);
    // After recording, the simulator must have received stop_adc.
    EXPECT_TRUE(sim.waitForCommand(QStringLiteral("stop_adc"), 1000)) << "record stops the unit";
  }
}

TEST(TamselCli, SilentUnitFailsClearly) {
  SimProcess sim({"--udp", "127.0.0.1:0", "--silent"});
  ASSERT_TRUE(sim.ok());
  // The silent simulator makes the probe give up after its 3 s wait with exit code 1, well inside
  // runProcess's 10 s. A probe of a host that cannot be resolved also exits with 1.
  const ProcResult r = runProcess(Cli(), {"tamsel", "probe", sim.udpTarget()}, {}, 10000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("did not answer in 3 s")) << r.err.constData();
  EXPECT_EQ(runProcess(Cli(), {"tamsel", "probe", "nohost"}).exitCode, 1);
}

TEST(DemoSetup, PointsTheStationAtASimulatedUnit) {
  TempStation station;
  writeFile(station.file(QStringLiteral("settings.ini")), "[Settings]\nDefaultLanguage=1033\ntamsel_wifi=0\n");
  // The script sources scripts/demo-setup with the build and station directories set, then probes
  // the DEMO_PORT it exports. It kills the PIDS the setup collected and keeps the probe's exit
  // code.
  const QString script = QStringLiteral(
      "cd '%1' && BUILD_DIR='%2' && PIDS=() && VARNABY_HOME='%3' && source scripts/demo-setup && "
      "'%4' tamsel probe 127.0.0.1:$DEMO_PORT; rc=$?; kill \"${PIDS[@]}\"; exit $rc")
                             .arg(sourceDir(), binDir() + QStringLiteral("/.."), station.path(), Cli());
  const ProcResult r = runProcess(QStringLiteral("bash"), {QStringLiteral("-c"), script}, {}, 20000);
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  EXPECT_TRUE(r.out.contains("\"dev_name\":\"Demo Tamsel\"")) << r.out.constData();
  IniFile ini(station.file(QStringLiteral("settings.ini")));
  EXPECT_TRUE(ini.readBool(QStringLiteral("Settings"), QStringLiteral("tamsel_wifi"), false));
  EXPECT_EQ(ini.readString(QStringLiteral("Settings"), QStringLiteral("tamsel_ip")), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QStringLiteral("DefaultLanguage"), 0), 1033);
}

}  // namespace
