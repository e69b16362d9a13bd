// Sound endpoints, capture, playback, the capture-volume mixer and the
// server's hot-plug events, against the tests' private sound server.

#include "devices/capture.h"
#include "devices/catalogue.h"
#include "devices/devicechange.h"
#include "core/inifile.h"
#include "devices/capturegain.h"
#include "devices/mixerlevel.h"
#include "platform/audio_endpoints.h"
#include "platform/audiomixer.h"
#include "platform/hotplug.h"
#include "platform/pulse_core.h"
#include "pulsetest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace platform;

namespace {

// The same seed always gives the same bytes, so any mismatch comes from the capture path and not
// from the data.
QByteArray randomBytes(int n, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray b(n, '\0');
  for (char& c : b) c = char(gen() & 0xFF);
  return b;
}

// Reads `want` bytes from a running capture (or fails after a while).
QByteArray readCapture(DSoundWrapper& w, int want, int timeoutMs = 10000) {
  QByteArray out;
  char buf[1024];
  QElapsedTimer t;
  t.start();
  // Reads until `want` bytes are in or the timeout passes, taking at most 1024 bytes at a time. On
  // a timeout it returns what it has, so the caller's comparison fails instead of hanging.
  while (out.size() < want && t.elapsed() < timeoutMs) {
    uint32_t avail = 0;
    CaptureAvailable(w, &avail);
    // For example, avail 3000 with 600 still wanted reads 600; avail 0 sleeps 5 ms and polls
    // again.
    const uint32_t n = std::min<uint32_t>({avail, uint32_t(want - out.size()), 1024});
    if (n == 0) {
      QThread::msleep(5);
      continue;
    }
    uint32_t got = 0;
    EXPECT_EQ(CaptureRead(w, buf, n, &got), kSoundOk);
    out.append(buf, got);
  }
  return out;
}

bool waitAvailable(DSoundWrapper& w, uint32_t atLeast, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  uint32_t avail = 0;
  // Polls every 5 ms and gives up with false once the timeout has passed.
  while (t.elapsed() < timeoutMs) {
    CaptureAvailable(w, &avail);
    if (avail >= atLeast) return true;
    QThread::msleep(5);
  }
  return false;
}

class Sound : public ::testing::Test {
 protected:
  // Empties the orma_u1 FIFO of bytes left over from an earlier test. Both capture sources are set
  // to 100 % here and again in TearDown, because several tests change their volume.
  void SetUp() override {
    pulsetest::use();
    pulsetest::drain(pulsetest::fifo("orma_u1"));
    pulsetest::setSourceVolume("orma_u1", "100%");
    pulsetest::setSourceVolume("other_mic", "100%");
  }
  void TearDown() override {
    pulsetest::setSourceVolume("orma_u1", "100%");
    pulsetest::setSourceVolume("other_mic", "100%");
  }
};

TEST_F(Sound, EndpointsCarryTheirUsbHardwareIdentifier) {
  std::vector<AudioEndpoint> capture, playback;
  ASSERT_EQ(EnumCaptureEndpoints(capture), kSoundOk);
  ASSERT_EQ(EnumPlaybackEndpoints(playback), kSoundOk);
  // The monitor of the playback endpoint is not a capture device.
  ASSERT_EQ(capture.size(), 2u);
  EXPECT_EQ(capture[0].guid, "orma_u1");
  EXPECT_EQ(capture[0].description, "USB Audio CODEC");
  EXPECT_EQ(capture[0].hardwareId, "USB\\VID_08BB&PID_2906");
  EXPECT_EQ(capture[1].hardwareId, "USB\\VID_1234&PID_5678");
  ASSERT_EQ(playback.size(), 1u);
  EXPECT_EQ(playback[0].guid, "varnaby_null");
  EXPECT_TRUE(playback[0].hardwareId.isEmpty());
  QString id, name;
  EXPECT_TRUE(ReadEndpointProperties(EndpointKind::Capture, "other_mic", &id, &name));
  EXPECT_EQ(name, "Other Microphone");
  // A playback name asked for as a capture endpoint fails, and so does an unknown name.
  EXPECT_FALSE(ReadEndpointProperties(EndpointKind::Capture, "varnaby_null", &id, &name));
  EXPECT_FALSE(ReadEndpointProperties(EndpointKind::Render, "nothing", &id, &name));
}

TEST(HardwareIds, FromServerPropertiesAndFromSysfs) {
  // Ids are padded to four upper-case hex digits ("8bb" becomes 08BB), and an empty bus is treated
  // as usb. A pci bus uses VEN/DEV, while a missing, non-hex or six-digit id gives an empty
  // string.
  EXPECT_EQ(HardwareIdFromIds("usb", "8bb", "29c6"), "USB\\VID_08BB&PID_29C6");
  EXPECT_EQ(HardwareIdFromIds("", "0483", "5740"), "USB\\VID_0483&PID_5740");
  EXPECT_EQ(HardwareIdFromIds("pci", "8086", "a348"), "PCI\\VEN_8086&DEV_A348");
  EXPECT_EQ(HardwareIdFromIds("usb", "", "2906"), "");
  EXPECT_EQ(HardwareIdFromIds("usb", "xyz", "2906"), "");
  EXPECT_EQ(HardwareIdFromIds("usb", "123456", "2906"), "");
  // A fake sysfs tree has idVendor and idProduct in the USB device directory, with the sound card
  // nested below it. The id must be found from the card's path, not from a path with no such
  // files, and a path that climbs out of the root with ".." gives nothing.
  QTemporaryDir root;
  const QString usb = root.path() + "/devices/pci0000:00/usb1/1-2";
  ASSERT_TRUE(QDir().mkpath(usb + "/1-2:1.0/sound/card1"));
  testing_support::writeFile(usb + "/idVendor", "08bb\n");
  testing_support::writeFile(usb + "/idProduct", "29b0\n");
  EXPECT_EQ(HardwareIdFromSysfs(root.path(), "/devices/pci0000:00/usb1/1-2/1-2:1.0/sound/card1"),
            "USB\\VID_08BB&PID_29B0");
  EXPECT_EQ(HardwareIdFromSysfs(root.path(), "/devices/pci0000:00"), "");
  EXPECT_EQ(HardwareIdFromSysfs(root.path(), "/devices/../../etc"), "");
}

TEST_F(Sound, CaptureIsBitExactAtTheSourceRate) {
  // 44100 bytes are 22050 mono 16-bit frames, one second at the source's own rate, and the
  // 4*44100-byte ring holds all of them.
  const QByteArray pcm = randomBytes(44100, 7);  // one second, mono, 16 bits
  DSoundWrapper w;
  ASSERT_EQ(DSW_InitInputDevice(w, "orma_u1"), kSoundOk);
  ASSERT_EQ(DSW_InitInputBuffer(w, 16, 22050, 4 * 44100, 1), kSoundOk);
  EXPECT_EQ(w.dsw_InputSize, uint32_t(4 * 44100));
  ASSERT_EQ(CaptureStart(w), kSoundOk);
  // Preset to 99 so the check proves CaptureAvailable really wrote 0.
  uint32_t avail = 99;
  EXPECT_EQ(CaptureAvailable(w, &avail), kSoundOk);
  EXPECT_EQ(avail, 0u);  // right after the start
  ASSERT_TRUE(pulsetest::feed(pulsetest::fifo("orma_u1"), pcm));
  EXPECT_EQ(readCapture(w, pcm.size()), pcm);
  EXPECT_EQ(CaptureStop(w), kSoundOk);
}

// A one-channel run on a two-channel meter takes the meter's first channel
// as it is, not the server's (L+R)/2 down-mix.
TEST_F(Sound, MonoFromATwoChannelMeterIsItsFirstChannel) {
  // pactl loads a temporary two-channel pipe source directly, because loadPipeSource only makes
  // mono ones. The module index is parsed from pactl's output.
  const auto r = pulsetest::pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                   QStringLiteral("source_name=stereo_meter"),
                                   QStringLiteral("file=") + pulsetest::fifo(QStringLiteral("stereo_meter")),
                                   QStringLiteral("format=s16le"), QStringLiteral("rate=22050"), QStringLiteral("channels=2")});
  bool ok = false;
  const int module = QString::fromUtf8(r.out).trimmed().toInt(&ok);
  ASSERT_TRUE(ok) << r.err.toStdString();
  // Left: a ramp of distinct values; right: silence.
  QByteArray stereo, left;
  for (int i = 0; i < 22050; ++i) {
    // The ramp steps by 37 modulo 20000, shifted by -10000, so values stay in -10000..9999 and
    // neighbours differ. Each is written low byte first, followed by two zero bytes for the right
    // channel.
    const int16_t v = int16_t((i * 37) % 20000 - 10000);
    const char lo = char(v & 0xFF), hi = char((v >> 8) & 0xFF);
    stereo.append(lo).append(hi).append('\0').append('\0');
    left.append(lo).append(hi);
  }
  {
    // The wrapper lives in its own scope, so it is destroyed before unloadModule runs.
    DSoundWrapper w;
    ASSERT_EQ(DSW_InitInputDevice(w, "stereo_meter"), kSoundOk);
    ASSERT_EQ(DSW_InitInputBuffer(w, 16, 22050, 4 * 44100, 1), kSoundOk);
    ASSERT_EQ(CaptureStart(w), kSoundOk);
    ASSERT_TRUE(pulsetest::feed(pulsetest::fifo(QStringLiteral("stereo_meter")), stereo));
    EXPECT_EQ(readCapture(w, left.size()), left);
    EXPECT_EQ(CaptureStop(w), kSoundOk);
  }
  pulsetest::unloadModule(module);
}

TEST_F(Sound, ReadsAcrossTheRingEndAndOverrunsLikeALoopingBuffer) {
  DSoundWrapper w;
  ASSERT_EQ(DSW_InitInputDevice(w, "orma_u1"), kSoundOk);
  // The ring is 1000 bytes: after the first 600 are read the offset is 600, so the next read
  // wraps.
  ASSERT_EQ(DSW_InitInputBuffer(w, 16, 22050, 1000, 1), kSoundOk);
  ASSERT_EQ(CaptureStart(w), kSoundOk);
  const QString fifo = pulsetest::fifo("orma_u1");
  const QByteArray a = randomBytes(600, 1), b = randomBytes(600, 2), c = randomBytes(1500, 3);
  ASSERT_TRUE(pulsetest::feed(fifo, a));
  ASSERT_TRUE(waitAvailable(w, 600));
  EXPECT_EQ(readCapture(w, 600), a);
  ASSERT_TRUE(pulsetest::feed(fifo, b));
  ASSERT_TRUE(waitAvailable(w, 600));
  QByteArray got(600, '\0');
  uint32_t n = 0;
  ASSERT_EQ(CaptureRead(w, got.data(), 600, &n), kSoundOk);  // 400 bytes to the end, 200 from the start
  EXPECT_EQ(n, 600u);
  EXPECT_EQ(got, b);
  EXPECT_EQ(w.dsw_ReadOffset, 200u);
  // 1500 bytes into a ring of 1000 that nobody reads: the newest data
  // overwrote the oldest and the reader sees the ring modulo its size.
  ASSERT_TRUE(pulsetest::feed(fifo, c));
  QThread::msleep(300);
  uint32_t avail = 0;
  CaptureAvailable(w, &avail);
  // From the read offset 200, 1500 new bytes land at (200+i) mod 1000. Available is 1500 mod 1000
  // = 500, and ring bytes 200..699 hold c[1000..1499], which is c.mid(1000, 500).
  EXPECT_EQ(avail, 500u);
  EXPECT_EQ(readCapture(w, 500), c.mid(1000, 500));
}

TEST_F(Sound, TheServerResamplesToTheRequestedRate) {
  // Two seconds of a 50 Hz tone at 22050 Hz, read at the SPL pages' 512 Hz.
  QByteArray pcm;
  for (int i = 0; i < 2 * 22050; ++i) {
    // A 50 Hz sine of amplitude 10000 sampled at 22050 Hz, stored as native 16-bit samples.
    const qint16 v = qint16(std::lround(10000 * std::sin(2 * M_PI * 50 * i / 22050.0)));
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  DSoundWrapper w;
  ASSERT_EQ(DSW_InitInputDevice(w, "orma_u1"), kSoundOk);
  ASSERT_EQ(DSW_InitInputBuffer(w, 16, 512, 5 * 1024, 1), kSoundOk);
  ASSERT_EQ(CaptureStart(w), kSoundOk);
  ASSERT_TRUE(pulsetest::feed(pulsetest::fifo("orma_u1"), pcm));
  const QByteArray got = readCapture(w, 2 * 900);
  ASSERT_EQ(got.size(), 2 * 900);  // about 1.75 s of the tone at 512 Hz
  // Past the resampler's settling, the tone keeps its level: RMS 10000/sqrt(2).
  const auto* s = reinterpret_cast<const qint16*>(got.constData());
  double sum = 0;
  // The first 200 samples are skipped. The RMS of the remaining 700 must be within 500 of
  // 10000/√2, about 7071.
  for (int i = 200; i < 900; ++i) sum += double(s[i]) * s[i];
  EXPECT_NEAR(std::sqrt(sum / 700), 10000 / std::sqrt(2.0), 500);
}

TEST_F(Sound, FailuresAreResultCodes) {
  DSoundWrapper w;
  uint32_t n = 0;
  char buf[4];
  // Order matters: with no device chosen, setting up a buffer or reading gives kSoundNotReady, and
  // a start with nothing set up still returns kSoundOk.
  EXPECT_EQ(DSW_InitInputDevice(w, "no_such_source"), kSoundNoDevice);
  EXPECT_EQ(DSW_InitInputBuffer(w, 16, 22050, 1000, 1), kSoundNotReady);
  EXPECT_EQ(CaptureRead(w, buf, 4, &n), kSoundNotReady);
  EXPECT_EQ(CaptureStart(w), kSoundOk);  // nothing to start
  ASSERT_EQ(DSW_InitInputDevice(w, QString()), kSoundOk);  // the default endpoint
  // 12-bit samples, a zero rate and a 1-byte ring are all rejected as kSoundBadFormat.
  EXPECT_EQ(DSW_InitInputBuffer(w, 12, 22050, 1000, 1), kSoundBadFormat);
  EXPECT_EQ(DSW_InitInputBuffer(w, 16, 0, 1000, 1), kSoundBadFormat);
  EXPECT_EQ(DSW_InitInputBuffer(w, 16, 22050, 1, 1), kSoundBadFormat);
  EXPECT_EQ(DSW_InitOutputDevice(w, "orma_u1"), kSoundNoDevice);  // a capture endpoint cannot play
  EXPECT_TRUE(devices::CheckCaptureAccess());
}

TEST_F(Sound, AnEndpointThatGoesAwayIsReported) {
  const int module = pulsetest::loadPipeSource("gone_soon", "08bb", "2906", "USB Audio CODEC");
  ASSERT_GE(module, 0);
  DSoundWrapper w;
  ASSERT_EQ(DSW_InitInputDevice(w, "gone_soon"), kSoundOk);
  ASSERT_EQ(DSW_InitInputBuffer(w, 16, 22050, 4410, 1), kSoundOk);
  ASSERT_EQ(CaptureStart(w), kSoundOk);
  pulsetest::unloadModule(module);
  QElapsedTimer t;
  t.start();
  uint32_t avail = 0;
  int rc = kSoundOk;
  // CaptureAvailable is polled every 10 ms for up to 5 s until it stops returning kSoundOk, and
  // the code it then returns must be kSoundDeviceLost.
  while (rc == kSoundOk && t.elapsed() < 5000) {
    rc = CaptureAvailable(w, &avail);
    QThread::msleep(10);
  }
  EXPECT_EQ(rc, kSoundDeviceLost);
}

TEST_F(Sound, PlaybackRingIsHeardBitExactAndCountsUnderflows) {
  // Stereo frames counting up: left n, right -n.
  int next = 0;
  auto frames = [&next](int count) {
    QByteArray b;
    for (int i = 0; i < count; ++i, ++next) {
      // Left carries a counter masked to 15 bits and right its negative. A frame whose left is the
      // previous left plus one (mod 0x8000), with the matching right, shows the stream came
      // through unchanged.
      const qint16 l = qint16(next & 0x7FFF), r = qint16(-(next & 0x7FFF));
      b.append(reinterpret_cast<const char*>(&l), 2).append(reinterpret_cast<const char*>(&r), 2);
    }
    return b;
  };
  DSoundWrapper rec, play;
  ASSERT_EQ(DSW_InitInputDevice(rec, "varnaby_null.monitor"), kSoundOk);
  ASSERT_EQ(DSW_InitInputBuffer(rec, 16, 44100, 44100 * 4 * 2, 2), kSoundOk);
  ASSERT_EQ(DSW_InitOutputDevice(play, "varnaby_null"), kSoundOk);
  // One second is 44100 frames of 4 bytes, so 44100 bytes is a quarter second. Filling it all
  // before the start leaves zero space.
  const uint32_t size = 44100 * 4 / 4;  // a quarter second
  ASSERT_EQ(OpenPlaybackBuffer(play, 16, 44100, size, 2), kSoundOk);
  EXPECT_EQ(play.dsw_BytesPerFrame, 4u);
  EXPECT_GT(play.dsw_CounterTicksPerBuffer, 0);
  uint32_t space = 0;
  ASSERT_EQ(PlaybackSpace(play, &space), kSoundOk);
  EXPECT_EQ(space, size);
  ASSERT_EQ(PlaybackWrite(play, frames(size / 4).constData(), size), kSoundOk);
  ASSERT_EQ(PlaybackSpace(play, &space), kSoundOk);
  EXPECT_EQ(space, 0u);
  ASSERT_EQ(CaptureStart(rec), kSoundOk);
  ASSERT_EQ(StartPlayback(play), kSoundOk);
  QByteArray heard;
  QElapsedTimer t;
  t.start();
  // The monitor hears the sink in blocks: keep playing until a second and a
  // half came back.
  while (heard.size() < 44100 * 4 * 3 / 2 && t.elapsed() < 6000) {
    ASSERT_EQ(PlaybackSpace(play, &space), kSoundOk);
    // Space is rounded down to whole 4-byte frames so the counter keeps its alignment; for
    // example, 1003 becomes 1000.
    space -= space % 4;
    if (space) {
      ASSERT_EQ(PlaybackWrite(play, frames(int(space / 4)).constData(), space), kSoundOk);
    }
    uint32_t avail = 0;
    CaptureAvailable(rec, &avail);
    heard += readCapture(rec, int(avail));
    QThread::msleep(20);
  }
  EXPECT_EQ(play.dsw_OutputUnderflows, 0u);
  // The longest run of consecutive counting frames heard.
  const auto* f = reinterpret_cast<const qint16*>(heard.constData());
  const int n = int(heard.size() / 4);
  int best = 0, run = 0;
  for (int i = 1; i < n; ++i) {
    const bool counting = f[2 * i] == qint16((f[2 * i - 2] + 1) & 0x7FFF) && f[2 * i + 1] == qint16(-f[2 * i]);
    run = counting ? run + 1 : 0;
    best = std::max(best, run);
  }
  // More than 44100 consecutive counting frames means over a second was heard without a gap.
  EXPECT_GT(best, 44100) << "frames heard: " << n;
  // A writer that sleeps longer than the ring lasts falls behind once.
  QThread::msleep(400);
  ASSERT_EQ(PlaybackSpace(play, &space), kSoundOk);
  // After 400 ms, longer than the 250 ms ring lasts, space is back to the whole ring and exactly
  // one underflow is counted.
  EXPECT_EQ(space, size);
  EXPECT_EQ(play.dsw_OutputUnderflows, 1u);
  EXPECT_EQ(PlaybackZeroFill(play, 0), kSoundOk);
  ASSERT_EQ(PlaybackSpace(play, &space), kSoundOk);
  // After PlaybackZeroFill with 0, less than half the ring is expected to be free.
  EXPECT_LT(space, size / 2);
  EXPECT_EQ(StopPlayback(play), kSoundOk);
  EXPECT_FALSE(play.dsw_OutputRunning);
}

TEST_F(Sound, MixerVolumeIsTheSourceVolumeInPercent) {
  TAudioMixer& mixer = AudioMixer();
  // With the two capture sources there are two mixers, and ID 1 carries other_mic's description.
  ASSERT_EQ(mixer.MixerCount(), 2);
  mixer.SetMixerID(1);
  EXPECT_EQ(mixer.MixerName(), "Other Microphone");
  // "usb audio codec (2)" is matched to mixer 0 despite its case and suffix, which also selects
  // that mixer. The "Microphone (USB Audio CODEC)" form finds nothing.
  EXPECT_EQ(devices::FindMixerIDbyRecDevFullName("usb audio codec (2)"), 0);
  EXPECT_EQ(mixer.MixerName(), "USB Audio CODEC");
  EXPECT_EQ(devices::FindMixerIDbyRecDevFullName("Microphone (USB Audio CODEC)"), -1);
  mixer.SetMixerID(0);
  // 21 % of the 0 ... 65536 control is 13762 and reads back as 21.
  const std::pair<int, QString> cases[] = {{21, "mono: 13762 / 21%"}, {25, "mono: 16384 / 25%"},
                                           {150, "mono: 65536 / 100%"}, {-5, "mono: 0 / 0%"}};
  // Each percent is put on the 0..65536 scale, so 25 gives 16384. Values outside 0..100 are
  // clamped (150 gives 65536, -5 gives 0), and Volume() reads back the clamped percent.
  for (const auto& [set, shown] : cases) {
    ASSERT_TRUE(mixer.Master().SetVolume(set));
    EXPECT_TRUE(pulsetest::sourceVolumeText("orma_u1").contains(shown)) << pulsetest::sourceVolumeText("orma_u1").toStdString();
    EXPECT_EQ(mixer.Master().Volume(), std::clamp(set, 0, 100));
  }
  // A change by another program is reported.
  QSignalSpy changed(&mixer, &TAudioMixer::controlChanged);
  pulsetest::setSourceVolume("orma_u1", "50%");
  EXPECT_TRUE(changed.wait(3000));
  EXPECT_EQ(mixer.Master().Volume(), 50);
}

TEST_F(Sound, SetMixerLevelSetsOnlyTheDevicesOwnVolume) {
  // The calibration's mixer values are put on the volume only under the
  // "calibrated" capture-gain policy.
  testing_support::TempStation station;
  devices::SetCaptureGainPolicy(devices::TCaptureGain::Calibrated);
  TRecDev rec;
  rec.fullName = "USB Audio CODEC";
  rec.DSGuid = "orma_u1";
  rec.mixerValue[0][0] = 21.0;
  rec.mixerValue[0][2] = 21.5;  // not a whole number: cannot be set exactly
  pulsetest::setSourceVolume("other_mic", "77%");
  // Model 0 uses mixerValue[0][0] = 21, set as 21 %; model 2's 21.5 is refused.
  EXPECT_TRUE(devices::SetMixerLevel(&rec, 0));
  EXPECT_TRUE(pulsetest::sourceVolumeText("orma_u1").contains("mono: 13762 / 21%"));
  EXPECT_FALSE(devices::SetMixerLevel(&rec, 2));
  // A device without a mixer of its own fails and touches nothing.
  TRecDev stranger;
  stranger.fullName = "Some Card";
  stranger.mixerValue[0][0] = 5;
  AudioMixer().SetMixerID(1);  // the mixer tried last must not be set either
  EXPECT_FALSE(devices::SetMixerLevel(&stranger, 0));
  EXPECT_FALSE(devices::SetMixerLevel(nullptr, 0));
  // other_mic's 77 % must survive: neither the stranger nor a null record may change it.
  EXPECT_TRUE(pulsetest::sourceVolumeText("other_mic").contains("/ 77%"));
}

TEST_F(Sound, UnityCaptureGainSetsTheSourceToFullWhateverTheCalibrationSays) {
  testing_support::TempStation station;  // no CaptureGain setting: unity
  ASSERT_EQ(devices::CaptureGainPolicy(), devices::TCaptureGain::Unity);
  TRecDev rec;
  rec.fullName = "USB Audio CODEC";
  rec.DSGuid = "orma_u1";
  rec.mixerValue[0][0] = 21.0;
  rec.mixerValue[0][2] = 21.5;
  for (int model : {0, 2}) {
    // The source is first lowered to 30 %, so the check proves SetMixerLevel raised it to 100 %
    // despite the calibrated 21 and 21.5.
    pulsetest::setSourceVolume("orma_u1", "30%");
    EXPECT_TRUE(devices::SetMixerLevel(&rec, model));
    EXPECT_TRUE(pulsetest::sourceVolumeText("orma_u1").contains("mono: 65536 / 100%"))
        << pulsetest::sourceVolumeText("orma_u1").toStdString();
  }
  // A setting that is neither policy is unity; the cubic scale of the
  // server: 21 % is -40.7 dB.
  SettingSave("Settings", "CaptureGain", "loud");
  EXPECT_EQ(devices::CaptureGainPolicy(), devices::TCaptureGain::Unity);
  // Each expected value is 60·log10(v/100): 21 gives about -40.67 dB, 28 about -33.17 dB and 1
  // gives -120 dB.
  EXPECT_NEAR(devices::ServerVolumeDb(21), -40.67, 0.01);
  EXPECT_NEAR(devices::ServerVolumeDb(28), -33.17, 0.01);
  EXPECT_NEAR(devices::ServerVolumeDb(1), -120.0, 0.01);
}

TEST_F(Sound, EndpointsComingAndGoingMarkTheListStale) {
  HotplugMonitor monitor;
  ASSERT_TRUE(monitor.start());
  ASSERT_TRUE(monitor.soundEventsRunning());
  QSignalSpy spy(&monitor, &HotplugMonitor::deviceChange);
  // The signal is both spied on and forwarded to OnDevChange. The pending flag is cleared before
  // each change, so each check sees only that change's effect.
  QObject::connect(&monitor, &HotplugMonitor::deviceChange, [](const DeviceChangeMessage& m) { devices::OnDevChange(m); });
  devices::SetDeviceChangePending(false);
  const int module = pulsetest::loadPipeSource("plugged", "08bb", "29c6", "USB AUDIO  CODEC");
  ASSERT_GE(module, 0);
  ASSERT_TRUE(spy.wait(3000));
  const auto arrival = spy.takeFirst().at(0).value<DeviceChangeMessage>();
  EXPECT_EQ(arrival.event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(arrival.devType, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_TRUE(devices::DeviceChangePending());
  devices::SetDeviceChangePending(false);
  pulsetest::unloadModule(module);
  // The removal may already be queued when unloadModule returns, so the queued count is checked
  // before waiting.
  ASSERT_TRUE(spy.count() > 0 || spy.wait(3000));
  EXPECT_EQ(spy.takeFirst().at(0).value<DeviceChangeMessage>().event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_TRUE(devices::DeviceChangePending());
  devices::SetDeviceChangePending(false);
}

}  // namespace
