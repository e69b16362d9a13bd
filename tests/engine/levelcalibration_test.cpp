// Calibration against a known level and the capture-gain policy, with the
// tests' private sound server: a pipe source standing for an Orma U1 carries
// a 50 Hz tone of known amplitude, and varnaby-cli measures, stores and
// resets as a referee would.

#include "core/inifile.h"
#include "devices/calibration.h"
#include "devices/catalogue.h"
#include "devices/capturegain.h"
#include "devices/leveloffsets.h"
#include "devices/pulsetest.h"
#include "devices/tamselsim_process.h"
#include "engine/bandanalysis.h"
#include "engine/levelcalibration.h"
#include "engine/session.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace testing_support;

namespace {

// ---------------------------------------------------------------------------
// Judging the blocks of a calibration (no device needed)

struct JudgeCase {
  const char* name;
  std::vector<double> readings;
  std::vector<double> freqs;
  double peakSpan;
  double minRms;
  double known;
  double expectedFreq;
  TCalibrationRefusal refusal;
  const char* reasonPart;
};

TEST(LevelCalibrationJudge, RefusesWithTheReasonAndOtherwiseGivesTheOffset) {
  const double full = 65535;
  const JudgeCase cases[] = {
      {"steady", {120.0, 120.2, 120.1}, {50, 50, 50}, 20000, 7000, 125, 0, TCalibrationRefusal::None, ""},
      {"clipped", {120, 120, 120}, {50, 50, 50}, 65535, 20000, 125, 0, TCalibrationRefusal::Clipped, "clips"},
      {"too weak", {60, 60, 60}, {50, 50, 50}, 60, 20, 125, 0, TCalibrationRefusal::TooWeak, "too weak"},
      {"spread 0.6", {120.0, 120.6, 120.3}, {50, 50, 50}, 20000, 7000, 125, 0, TCalibrationRefusal::Unstable,
       "spread 0.60 dB"},
      {"41 dB off", {120, 120, 120}, {50, 50, 50}, 20000, 7000, 161, 0, TCalibrationRefusal::FarOff, "40 dB"},
      {"treble on SPL", {120, 120, 120}, {200, 200, 200}, 20000, 7000, 125, 0, TCalibrationRefusal::OutOfRange,
       "10 to 120 Hz"},
      {"11 % from --freq", {120, 120, 120}, {55.5, 55.5, 55.5}, 20000, 7000, 125, 50,
       TCalibrationRefusal::WrongFreq, "10 %"},
      {"9 % from --freq", {120, 120, 120}, {54.5, 54.5, 54.5}, 20000, 7000, 125, 50, TCalibrationRefusal::None, ""},
      {"no blocks", {}, {}, 0, 0, 125, 0, TCalibrationRefusal::Device, "no measurement"},
  };
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLevelCalibrationRequest req;
    req.knownLevel = c.known;
    req.expectedFreq = c.expectedFreq;
    TCalibrationBlocks b;
    b.readings = c.readings;
    b.freqs = c.freqs;
    b.peakSpan = c.peakSpan;
    b.minRms = c.minRms;
    b.fullSpan = full;
    const TLevelCalibrationResult r = JudgeCalibration(req, b, 0);
    EXPECT_EQ(r.refusal, c.refusal) << r.reason.toStdString();
    EXPECT_TRUE(r.reason.contains(QLatin1String(c.reasonPart))) << r.reason.toStdString();
    if (c.refusal == TCalibrationRefusal::None) {
      EXPECT_NEAR(r.newOffset, c.known - r.reading, 1e-9);
    }
  }
  // A second calibration adds to the offset already in force; the 40 dB
  // limit is on the whole offset (the reading with the built-in calibration).
  TLevelCalibrationRequest req;
  req.knownLevel = 130;
  TCalibrationBlocks b{{125, 125}, {50, 50}, 20000, 7000, full};
  EXPECT_DOUBLE_EQ(JudgeCalibration(req, b, 3.0).newOffset, 8.0);
  EXPECT_EQ(JudgeCalibration(req, b, 36.0).refusal, TCalibrationRefusal::FarOff);
}

TEST(LevelOffsets, KeyedByDeviceFamilyAndPolicyAndKeptWhenDeviceSettingsAreSaved) {
  TempStation station;
  TRecDev rec;
  rec.DSGuid = "alsa_input.usb-Quelmar=1 [x]";
  rec.USBVersion = uv2;
  const auto key = devices::LevelOffsetKeyFor(rec, dmORMA_U1, 1, devices::TLevelFamily::Spl, devices::TCaptureGain::Unity);
  ASSERT_TRUE(key.valid());
  EXPECT_EQ(key.text(), "dmORMA_U1|alsa_input.usb-Quelmar%3D1%20%5Bx%5D|uv2|ch1|spl|unity");
  ASSERT_TRUE(devices::StoreLevelOffset(key, 2.5));
  double v = 0;
  EXPECT_TRUE(devices::FindLevelOffset(key, &v));
  EXPECT_DOUBLE_EQ(v, 2.5);
  // Another family, policy, model or generation is not calibrated.
  auto other = key;
  other.family = devices::TLevelFamily::Rta;
  EXPECT_FALSE(devices::FindLevelOffset(other, &v));
  other = key;
  other.policy = devices::TCaptureGain::Calibrated;
  EXPECT_FALSE(devices::FindLevelOffset(other, &v));
  other = key;
  other.generation = uv1;
  EXPECT_FALSE(devices::FindLevelOffset(other, &v));
  // Start adds it to the reference of the modes of the family only.
  rec.referenceValue[0][0] = 61;
  double ref = 0;
  for (TPageMode m : {pmSPL, pmAVG_BASSRIDE, pmRealSPL, pmSubsonicSuicide}) {
    ASSERT_TRUE(StartReferenceValue(&rec, dmORMA_U1, 0, m, &ref, nullptr));
    EXPECT_DOUBLE_EQ(ref, 63.5) << PageModeName(m).toStdString();
  }
  ASSERT_TRUE(StartReferenceValue(&rec, dmORMA_U1, 0, pmRTA, &ref, nullptr));
  EXPECT_DOUBLE_EQ(ref, 61);
  // Saving the device settings rewrites the file but keeps the offsets.
  devices::RecDevList().push_back(std::make_unique<TRecDev>());
  ASSERT_TRUE(devices::SaveDevSettings());
  devices::RecDevList().clear();
  EXPECT_TRUE(devices::FindLevelOffset(key, &v));
  ASSERT_TRUE(devices::ResetLevelOffset(key));
  EXPECT_FALSE(devices::FindLevelOffset(key, &v));
  EXPECT_FALSE(readFile(station.file("devsettings.ini")).contains("uv2|ch1"));

  // A full disk: the store fails with the system's reason and the offsets
  // already stored stay as they were.
  EXPECT_FULL_DISK_OK(RunOnFullDisk(station.path(), [&]() -> std::string {
    if (!devices::StoreLevelOffset(key, 1.25)) return "first store failed";
    const QByteArray before = readFile(station.file("devsettings.ini"));
    FillDisk(station.path());
    auto big = key;
    big.identity = QString(6000, 'x');
    QString why;
    if (devices::StoreLevelOffset(big, 3.0, &why)) return "reported success";
    if (why != "No space left on device") return "reason: " + why.toStdString();
    if (readFile(station.file("devsettings.ini")) != before) return "old file changed";
    return "ok";
  }));
}

// ---------------------------------------------------------------------------
// With the sound server

// Writes a tone into a pipe source in real time (as a meter would deliver
// it) until destroyed. `wobble` modulates the amplitude by that fraction at
// 0.5 Hz.
class ToneFeeder {
 public:
  ToneFeeder(double freq, double amplitude, double wobble = 0) {
    th_ = std::thread([=, this] {
      const int rate = 22050, chunk = rate / 20;
      long long n = 0;
      int fd = -1;
      std::vector<int16_t> buf(static_cast<size_t>(chunk));
      while (!stop_) {
        if (fd < 0) fd = ::open(pulsetest::fifo("orma_u1").toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          for (int i = 0; i < chunk; ++i) {
            const double t = double(n + i) / rate;
            const double a = amplitude * (1 + wobble * std::sin(2 * M_PI * 0.5 * t));
            buf[size_t(i)] = int16_t(std::clamp(std::lround(a * std::sin(2 * M_PI * freq * t)), -32768L, 32767L));
          }
          if (::write(fd, buf.data(), buf.size() * 2) > 0) n += chunk;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
      }
      if (fd >= 0) ::close(fd);
    });
  }
  ~ToneFeeder() {
    stop_ = true;
    th_.join();
    pulsetest::drain(pulsetest::fifo("orma_u1"));
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread th_;
};

// The level of an SPL page for a sine of amplitude `a` exactly on bin `p`
// (512-point blocks, Hamming window): the five magnitudes around the peak
// by a plain DFT, to 2 decimals, in dB, plus reference and correction.
double splFormula(double a, int p, double reference, double correction) {
  const int n = 512;
  double e = 0;
  for (int j = p - 2; j <= p + 2; ++j) {
    double re = 0, im = 0;
    for (int k = 0; k < n; ++k) {
      const double w = 0.54 - 0.46 * std::cos(2 * M_PI * k / (n - 1));
      const double x = a * std::sin(2 * M_PI * p * k / n) * w;
      re += x * std::cos(2 * M_PI * j * k / n);
      im -= x * std::sin(2 * M_PI * j * k / n);
    }
    e += re * re + im * im;
  }
  return rnd2(20 * std::log10(rnd2(std::sqrt(e))) + reference + correction);
}

class Calibrate : public ::testing::Test {
 protected:
  void SetUp() override {
    pulsetest::use();
    pulsetest::drain(pulsetest::fifo("orma_u1"));
    pulsetest::setSourceVolume("orma_u1", "100%");
  }
  void TearDown() override { pulsetest::setSourceVolume("orma_u1", "100%"); }

  // The device scan stays off the network ("capture" scans sound devices only).
  ProcResult cli(const QStringList& args) {
    const QStringList scan = args.value(0) == "capture" ? QStringList{}
                                                        : QStringList{"--no-network", "--no-bluetooth", "--no-daq"};
    return runProcess(binPath("varnaby-cli"), args + scan,
                      {"VARNABY_HOME=" + station.path(), "PULSE_SERVER=" + pulsetest::server()}, 60000);
  }
  QJsonObject calibrate(const QStringList& args) {
    const ProcResult r = cli(QStringList{"calibrate", "--device", "Orma U1", "--seconds", "2"} + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.right(600).toStdString();
    return QJsonDocument::fromJson(r.out).object();
  }
  void setPolicy(const char* policy) {
    writeFile(station.file("settings.ini"), QByteArray("[Settings]\r\nCaptureGain=") + policy + "\r\n");
  }
  QString devicesLine() {
    const ProcResult r = cli({"devices"});
    return QString::fromUtf8(r.out).split('\n').value(0);
  }

  TempStation station;
};

TEST_F(Calibrate, ReadsTheFormulaAtUnityGainThenTheKnownLevelUntilReset) {
  ToneFeeder tone(50, 10000);
  // Orma U1, first generation, "WIN8": reference 59.4, correction -0.2 dB at 50 Hz.
  const double builtIn = splFormula(10000, 50, 59.4, -0.2);

  // Whatever volume the source had, the station measures it at 100 %.
  pulsetest::setSourceVolume("orma_u1", "30%");
  QJsonObject r = calibrate({"--level", "170"});
  EXPECT_NEAR(r["reading"].toDouble(), builtIn, 0.15);
  EXPECT_EQ(r["offset"].toDouble(), 0);
  EXPECT_LE(r["spread"].toDouble(), 0.5);
  EXPECT_NEAR(r["freq"].toDouble(), 50, 0.5);
  EXPECT_TRUE(pulsetest::sourceVolumeText("orma_u1").contains("/ 100%"));
  EXPECT_FALSE(QFile::exists(station.file("devsettings.ini")));  // nothing stored

  r = calibrate({"--level", "170", "--store"});
  EXPECT_NEAR(r["offset"].toDouble(), 170 - builtIn, 0.15);
  EXPECT_TRUE(devicesLine().contains("\"offsets\":[{\"channel\":1,\"mode\":\"spl\",\"offset\":" +
                                     QString::number(r["offset"].toDouble()) + ",\"policy\":\"unity\"}]"))
      << devicesLine().toStdString();
  for (const char* volume : {"20%", "100%"}) {
    pulsetest::setSourceVolume("orma_u1", volume);
    r = calibrate({"--level", "170"});
    EXPECT_NEAR(r["reading"].toDouble(), 170, 0.1) << volume;
  }

  // The other policy puts the calibration's 21 % (-40.7 dB) on the server's
  // volume scale; the meter is not calibrated there.
  setPolicy("calibrated");
  r = calibrate({"--level", "140"});
  EXPECT_NEAR(r["reading"].toDouble(), builtIn - 40.67, 0.15);
  EXPECT_EQ(r["offset"].toDouble(), 0);
  EXPECT_TRUE(pulsetest::sourceVolumeText("orma_u1").contains("/  21%") ||
              pulsetest::sourceVolumeText("orma_u1").contains("/ 21%"));
  setPolicy("unity");

  r = calibrate({"--level", "170", "--reset"});
  EXPECT_NEAR(r["reading"].toDouble(), builtIn, 0.15);
  EXPECT_EQ(r["offset"].toDouble(), 0);
  EXPECT_TRUE(devicesLine().contains("\"offsets\":[]"));
}

TEST_F(Calibrate, CaptureCommandRecordsAtTheVolumeOfThePolicy) {
  ToneFeeder tone(50, 10000);
  const QString out = station.file("c.raw");
  const QStringList args = {"capture", "--device", "Orma U1", "--rate", "22050", "--channels", "1",
                            "--seconds", "0.5", "--out", out};
  const std::pair<const char*, const char*> cases[] = {{"unity", "/ 100%"}, {"calibrated", "21%"}};
  for (const auto& [policy, volume] : cases) {
    setPolicy(policy);
    pulsetest::setSourceVolume("orma_u1", "40%");
    const ProcResult r = cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err.right(400).toStdString();
    EXPECT_TRUE(pulsetest::sourceVolumeText("orma_u1").contains(volume))
        << policy << ": " << pulsetest::sourceVolumeText("orma_u1").toStdString();
  }
}

TEST_F(Calibrate, RefusesAClippedUnsteadyFarOffOrWrongToneAndStoresNothing) {
  struct Case {
    const char* name;
    double amplitude;
    double wobble;
    QStringList args;
    const char* refusal;
  };
  const Case cases[] = {
      {"clipped", 40000, 0, {"--level", "170"}, "refused (clipped)"},
      {"unsteady", 10000, 0.3, {"--level", "170"}, "refused (unstable)"},
      {"far off", 10000, 0, {"--level", "120"}, "refused (far off)"},
      {"too weak", 20, 0, {"--level", "170"}, "refused (too weak)"},
      {"not the tone asked for", 10000, 0, {"--level", "170", "--freq", "63"}, "refused (wrong frequency)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToneFeeder tone(50, c.amplitude, c.wobble);
    const ProcResult r = cli(QStringList{"calibrate", "--device", "Orma U1", "--seconds", "3", "--store"} + c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(c.refusal)) << r.err.right(400).toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(readFile(station.file("devsettings.ini")).contains("|spl|"));
  }
  // Wrong arguments.
  for (const QStringList& args : {QStringList{"calibrate", "--device", "Orma U1"},
                                  QStringList{"calibrate", "--device", "Orma U1", "--level", "x"},
                                  QStringList{"calibrate", "--device", "Orma U1", "--level", "1", "--mode", "avg"},
                                  QStringList{"calibrate", "--device", "Orma U1", "--level", "1", "--store", "--reset"}})
    EXPECT_EQ(cli(args).exitCode, 2) << args.join(' ').toStdString();
  EXPECT_EQ(cli({"calibrate", "--device", "Nothing", "--level", "140"}).exitCode, 1);
}

// The same for a Tamsel unit (the simulated one on loopback): its sound-level
// sensor for the SPL family, its spectrum sensor for the RTA family, each
// with its own offset, named by its serial number.
TEST(CalibrateTamsel, EachFamilyOnItsSensor) {
  SimProcess sim({"--udp", "127.0.0.1:0", "--buses", "1,2", "--signal", "1:50:8000", "--signal", "2:1000:8000"});
  ASSERT_TRUE(sim.ok());
  TempStation station;
  writeFile(station.file("settings.ini"),
            QStringLiteral("[Settings]\ntamsel_wifi=1\ntamsel_ip=127.0.0.1\ntamsel_port=%1\n").arg(sim.udpPort).toUtf8());
  auto cli = [&](const QStringList& args) {
    return runProcess(binPath("varnaby-cli"), args + QStringList{"--no-bluetooth", "--no-daq"},
                      {"VARNABY_HOME=" + station.path(), "PULSE_SERVER=unix:/nonexistent"}, 60000);
  };
  for (const auto& [family, known] : {std::pair<const char*, double>{"spl", 150.0}, {"rta", 115.0}}) {
    SCOPED_TRACE(family);
    ProcResult r = cli({"calibrate", "--device", "0001", "--mode", family, "--level", QString::number(known),
                        "--seconds", "2", "--store"});
    ASSERT_EQ(r.exitCode, 0) << r.err.right(600).toStdString();
    r = cli({"calibrate", "--device", "0001", "--mode", family, "--level", QString::number(known), "--seconds", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err.right(600).toStdString();
    EXPECT_NEAR(QJsonDocument::fromJson(r.out).object()["reading"].toDouble(), known, 0.1);
  }
  const QByteArray devices = cli({"devices"}).out;
  EXPECT_TRUE(devices.contains("\"mode\":\"spl\"") && devices.contains("\"mode\":\"rta\"")) << devices.toStdString();
}

}  // namespace
