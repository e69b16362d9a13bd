// The device scan, the devices command and the capture command against the
// tests' private sound server.

#include "core/startup.h"
#include "core/stationconfig.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "platform/pulse_core.h"
#include "pulsetest.h"

#include <QDir>

#include <gtest/gtest.h>

#include <random>

using namespace devices;
using testing_support::binPath;
using testing_support::runProcess;

namespace {

// Each test scans the private sound server with the Bluetooth step and network units switched off.
// env gives the command-line tool the test's station as home and the same server. Sources a test
// loads are recorded in modules and unloaded in TearDown, so later tests see only the server's
// base devices.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    pulsetest::use();
    ReleaseAllDevices();
    Switches().scanBluetooth = false;
    Switches().bNoMCCmode = true;
    Config().tamsel.wifi = false;
    env = {QStringLiteral("VARNABY_HOME=") + station.path(), QStringLiteral("PULSE_SERVER=") + pulsetest::server()};
  }
  void TearDown() override {
    ReleaseAllDevices();
    for (int m : modules) pulsetest::unloadModule(m);
  }
  // Runs the command-line tool with the test's environment and a 30 s limit.
  testing_support::ProcResult cli(const QStringList& args) { return runProcess(binPath("varnaby-cli"), args, env, 30000); }
  testing_support::TempStation station;
  QStringList env;
  std::vector<int> modules;
};

// The server's base set is one meter source, one other capture source and one render sink. The
// single meter record yields four unnumbered entries, and the other endpoints land in their own
// lists rather than the selector.
TEST_F(Scan, AMeterIsFourEntriesAndOtherEndpointsAreNoMeters) {
  ASSERT_TRUE(UpdateDevList(1));
  EXPECT_EQ(DeviceInput::instance().captions(),
            (QStringList{"Orma U1", "Orma U1 (Pro)", "Orma U2 (Pro)", "Orma U3 (Pro)"}));
  ASSERT_EQ(RecDevList().size(), 1u);
  const TRecDev& r = *RecDevList()[0];
  EXPECT_EQ(r.DSGuid, "orma_u1");
  EXPECT_EQ(r.Driver, "orma_u1");
  EXPECT_EQ(r.fullName, "USB Audio CODEC");
  EXPECT_EQ(r.Signature, "USB\\VID_08BB&PID_2906");
  EXPECT_EQ(r.USBVersion, uv1);
  EXPECT_EQ(r.Index, 0);
  EXPECT_EQ(r.MixerID, 0);
  EXPECT_EQ(r.DestinationID, 0);
  ASSERT_EQ(OtherCaptureList().size(), 1u);
  EXPECT_EQ(OtherCaptureList()[0]->DSGuid, "other_mic");
  ASSERT_EQ(OtherRenderList().size(), 1u);
  EXPECT_EQ(OtherRenderList()[0]->DSGuid, "varnaby_null");
  EXPECT_FALSE(DeviceChangePending());
  EXPECT_FALSE(HasSelectedDevice());  // nothing stored yet
}

// A second source with PID_29C6 becomes a uv2 meter, giving 8 entries, with entry 6 being meter
// 2's U2 (Pro). After saving, a rescan reuses the same record object and restores its model and
// the selection.
TEST_F(Scan, TwoMetersAreNumberedAndKeepTheirRecordsAcrossScans) {
  modules.push_back(pulsetest::loadPipeSource("orma_u2", "08BB", "29C6", "USB AUDIO  CODEC"));
  ASSERT_GE(modules.back(), 0);
  ASSERT_TRUE(UpdateDevList(0));
  DeviceInput& in = DeviceInput::instance();
  ASSERT_EQ(in.count(), 8);
  EXPECT_EQ(in.captions()[0], "Orma U1 #1");
  EXPECT_EQ(in.captions()[6], "Orma U2 (Pro) #2");
  TRecDev* second = RecDevList()[1].get();
  EXPECT_EQ(second->USBVersion, uv2);
  in.pick(6);
  EXPECT_EQ(second->aMode[0], dmORMA_U2);
  SaveDevSettings();
  // The same endpoint in the next scan: the same record, its model and the selection.
  ASSERT_TRUE(UpdateDevList(1));
  EXPECT_EQ(RecDevList()[1].get(), second);
  EXPECT_EQ(second->aMode[0], dmORMA_U2);
  EXPECT_EQ(in.itemIndex(), 6);
  EXPECT_EQ(GetDevMode(), dmORMA_U2);
  // Pulled out: gone from the list, the single meter left loses its number.
  pulsetest::unloadModule(modules.back());
  modules.pop_back();
  ASSERT_TRUE(UpdateDevList(1));
  EXPECT_EQ(RecDevList().size(), 1u);
  EXPECT_EQ(in.captions()[0], "Orma U1");
}

TEST_F(Scan, DevicesCommandPrintsTheSelectorEntries) {
  // Each selector entry is printed as one JSON line.
  auto r = cli({"devices", "--no-bluetooth", "--no-network", "--no-daq"});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0],
            R"({"caption":"Orma U1","model":"dmORMA_U1","signature":"USB\\VID_08BB&PID_2906","fullName":"USB Audio CODEC","offsets":[]})");
  EXPECT_TRUE(lines[3].startsWith(R"j({"caption":"Orma U3 (Pro)","model":"dmORMA_U3",)j"));
  // Another known identifier is a meter too; an unknown one is not.
  modules.push_back(pulsetest::loadPipeSource("orma_u3", "08bb", "2900", "USB Audio CODEC "));
  modules.push_back(pulsetest::loadPipeSource("webcam", "046d", "0825", "Webcam"));
  r = cli({"devices", "--no-bluetooth", "--no-network", "--no-daq"});
  const QStringList more = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(more.size(), 8);
  EXPECT_EQ(more[5],
            R"j({"caption":"Orma U1 (Pro) #2","model":"dmORMA_U1_PRO","signature":"USB\\VID_08BB&PID_2900","fullName":"USB Audio CODEC ","offsets":[]})j");
  EXPECT_FALSE(r.out.contains("Webcam"));
}

TEST_F(Scan, CaptureCommandWritesExactlyWhatWasCaptured) {
  std::mt19937 gen(11);
  // 22050 samples/s × 1.5 s × 2 bytes gives 66150 bytes; seed 11 makes the bytes the same on every
  // run.
  QByteArray pcm(2 * 22050 * 3 / 2, '\0');  // 1.5 s, mono, 16 bits
  for (char& c : pcm) c = char(gen() & 0xFF);
  // Draining the pipe first and setting 100% volume let the capture be compared byte for byte with
  // what was fed.
  pulsetest::drain(pulsetest::fifo("orma_u1"));
  pulsetest::setSourceVolume("orma_u1", "100%");
  ASSERT_TRUE(pulsetest::feed(pulsetest::fifo("orma_u1"), pcm));
  const QString out = station.file("capture.raw");
  auto r = cli({"capture", "--device", "Orma U2 (Pro)", "--rate", "22050", "--channels", "1", "--seconds", "1.5",
                "--out", out});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  EXPECT_EQ(testing_support::readFile(out), pcm);
  // Errors: one line, non-zero.
  struct Bad {
    QStringList args;
    QStringList env;
    const char* text;
  };
  // Each failure must exit non-zero with exactly one "varnaby-cli:" line holding the given text.
  // The failures are an unknown device, three channels, and a server socket path that does not
  // exist.
  const Bad bad[] = {
      {{"--device", "nothing", "--rate", "22050", "--channels", "1", "--seconds", "1", "--out", out}, {}, "unknown device"},
      {{"--device", "orma_u1", "--rate", "22050", "--channels", "3", "--seconds", "1", "--out", out}, {}, "--channels"},
      {{"--device", "orma_u1", "--rate", "22050", "--channels", "1", "--seconds", "1", "--out", out},
       {"PULSE_SERVER=unix:/nonexistent/socket"},
       "cannot be reached"},
  };
  for (const Bad& b : bad) {
    // The case's extra variables are appended to the test environment.
    QStringList e = env;
    e << b.env;
    const auto res = runProcess(binPath("varnaby-cli"), QStringList{"capture"} + b.args, e, 30000);
    EXPECT_NE(res.exitCode, 0) << b.text;
    const QList<QByteArray> errLines = res.err.split('\n');
    int cliLines = 0;
    for (const auto& l : errLines) cliLines += l.startsWith("varnaby-cli:");
    EXPECT_EQ(cliLines, 1) << res.err.constData();
    EXPECT_TRUE(res.err.contains(b.text)) << res.err.constData();
  }
}

}  // namespace
