// varnaby-cli capture: records from a sound-capture endpoint through the
// station's capture ring and writes the bytes exactly as they were read.

#include "cli.h"

#include "cli_devices.h"
#include "core/format.h"
#include "core/safefile.h"
#include "devices/calibration.h"
#include "devices/capture.h"
#include "devices/capturegain.h"
#include "devices/mixerlevel.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "platform/audio_endpoints.h"
#include "platform/pulse_core.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>

namespace {

// The endpoint of a device named by its endpoint id or by a selector caption
// (then also the meter's record and model, for the capture-gain policy).
bool resolveEndpoint(const QString& device, QString* endpoint, QString* error, const devices::SelectorEntry** meter) {
  // Records raw 16-bit PCM from one capture endpoint for a given time and writes exactly the bytes
  // read to a file. resolveEndpoint first tries the argument as an endpoint id, and only then runs
  // a sound-only scan to match a selector caption; that path also yields the meter entry used by
  // the calibrated gain policy. run sets the capture volume, sizes and opens the capture ring, and
  // starts capture. It then polls in portions of at most 1024 bytes until the requested byte count
  // is reached, stops capture, and only then writes the file, so a failed or stalled capture
  // writes no file.
  std::vector<platform::AudioEndpoint> endpoints;
  const int rc = platform::EnumCaptureEndpoints(endpoints);
  // An enumeration failure ends the lookup before any scan, with the sound layer's text as the
  // error.
  if (rc != platform::kSoundOk) {
    *error = platform::SoundResultText(rc);
    return false;
  }
  for (const auto& ep : endpoints) {
    if (ep.guid == device) {
      *endpoint = ep.guid;
      return true;
    }
  }
  // The scan runs only when the argument is not an endpoint id, so an id skips it entirely.
  cli_devices::RunScan(cli_devices::ScanOptions::soundOnly());
  const auto& entries = devices::DeviceInput::instance().entries();
  for (const auto& e : entries) {
    if (e.caption.compare(device, Qt::CaseInsensitive) != 0) continue;
    // The first caption match decides: an entry without a record or without a DSGuid is refused
    // rather than searched past.
    if (!e.rec || e.rec->DSGuid.isEmpty()) {
      *error = QStringLiteral("'%1' is not a sound-capture device").arg(device);
      return false;
    }
    *endpoint = e.rec->DSGuid;
    *meter = &e;
    return true;
  }
  *error = QStringLiteral("unknown device '%1'").arg(device);
  return false;
}

int run(const QStringList& argv) {
  const cli::Args args(argv);
  const QStringList known = {QStringLiteral("device"), QStringLiteral("rate"), QStringLiteral("channels"),
                             QStringLiteral("seconds"), QStringLiteral("out")};
  const QStringList unknown = args.unknown(known);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("capture: unknown option --%1").arg(unknown.first()), 2);
  // Every option is mandatory; a missing or empty one prints the usage.
  for (const QString& k : known)
    if (args.value(k).isEmpty())
      return cli::fail(
          QStringLiteral("usage: capture --device <caption or endpoint id> --rate HZ --channels 1|2 --seconds S --out FILE"), 2);
  bool okRate = false, okCh = false;
  const int rate = args.value(QStringLiteral("rate")).toInt(&okRate);
  const int channels = args.value(QStringLiteral("channels")).toInt(&okCh);
  double seconds = 0;
  if (!okRate || rate < 1 || rate > 384000) return cli::fail(QStringLiteral("capture: --rate must be 1 ... 384000"), 2);
  if (!okCh || (channels != 1 && channels != 2)) return cli::fail(QStringLiteral("capture: --channels must be 1 or 2"), 2);
  if (!ParseFloatText(args.value(QStringLiteral("seconds")), &seconds) || seconds <= 0 || seconds > 3600)
    return cli::fail(QStringLiteral("capture: --seconds must be above 0 and at most 3600"), 2);

  QString endpoint, error;
  const devices::SelectorEntry* meter = nullptr;
  if (!resolveEndpoint(args.value(QStringLiteral("device")), &endpoint, &error, &meter))
    return cli::fail(QStringLiteral("capture: ") + error);
  // The capture volume as a measurement's Start sets it: 100 % under the
  // unity policy; the calibration's mixer value of a meter under calibrated.
  const devices::TCaptureGain policy = devices::CaptureGainPolicy();
  // Under a non-unity policy with no meter (the device was given by endpoint id), the capture
  // volume is left as it is.
  if (policy == devices::TCaptureGain::Unity) {
    if (!devices::SetEndpointVolume(endpoint, 100))
      return cli::fail(QStringLiteral("capture: cannot set the capture volume of %1 to 100 %").arg(endpoint));
  } else if (meter) {
    devices::LoadCalibration(nullptr);
    if (!devices::SetMixerLevel(meter->rec, int(meter->model)))
      return cli::fail(QStringLiteral("capture: cannot set the capture volume of %1 (CaptureGain=calibrated)").arg(endpoint));
  }

  // Samples are 16-bit, so each frame has 2 bytes per channel. For example, 48000 Hz, 2 channels
  // and 1.5 s give frameBytes 4 and total 72000 * 4 = 288000 bytes.
  const qint64 frameBytes = qint64(channels) * 2;
  const qint64 total = qint64(std::llround(seconds * rate)) * frameBytes;
  // Four seconds of ring (at least 256 KiB): a source may deliver in bursts,
  // and a burst of a whole ring would look like nothing at all. Read in the
  // measurement thread's portions.
  const uint32_t ringBytes = uint32_t(std::max<qint64>(4 * rate * frameBytes, 262144 / frameBytes * frameBytes));
  devices::DSoundWrapper w;
  // Device, buffer and start must succeed in this order; each failure exits with the hex code and
  // the sound layer's text.
  int rc = devices::DSW_InitInputDevice(w, endpoint);
  if (rc != 0) return cli::fail(Format("capture: DSW_InitInputDevice error: %x (%s)", {rc, platform::SoundResultText(rc)}));
  rc = devices::DSW_InitInputBuffer(w, 16, rate, ringBytes, channels);
  if (rc != 0)
    return cli::fail(Format("capture: Failed to create capture buffer: %x (%s)", {rc, platform::SoundResultText(rc)}));
  rc = devices::CaptureStart(w);
  if (rc != 0) return cli::fail(Format("capture: CaptureStart error: %x (%s)", {rc, platform::SoundResultText(rc)}));

  QByteArray data;
  data.reserve(total);
  QByteArray chunk(1024, '\0');
  QElapsedTimer idle;
  idle.start();
  // Each pass reads at most 1024 bytes (the size of chunk), capped by what is available and by
  // what is still missing from total.
  while (data.size() < total) {
    uint32_t avail = 0;
    rc = devices::CaptureAvailable(w, &avail);
    // An error is tolerated while data is still available, so buffered bytes are drained; only an
    // error with nothing available stops the capture.
    if (rc != 0 && avail == 0)
      return cli::fail(Format("capture: the device stopped delivering: %x (%s)", {rc, platform::SoundResultText(rc)}));
    const uint32_t want = uint32_t(std::min<qint64>({qint64(avail), total - data.size(), 1024}));
    // With nothing to read, the loop sleeps 10 ms. The idle timer restarts after every read, so
    // only a gap of more than 5 s fails, not a merely slow source.
    if (want == 0) {
      if (idle.elapsed() > 5000) return cli::fail(QStringLiteral("capture: no samples from '%1' for 5 s").arg(endpoint));
      QThread::msleep(10);
      continue;
    }
    uint32_t got = 0;
    devices::CaptureRead(w, chunk.data(), want, &got);
    // Only the got bytes actually read are appended, which may be fewer than want.
    data.append(chunk.constData(), got);
    idle.restart();
  }
  devices::CaptureStop(w);
  devices::SoundTerm(w);

  QString why;
  // The file is written only after capture has stopped and the device has been released.
  if (!core::WriteFileAtomically(args.value(QStringLiteral("out")), data, &why))
    return cli::fail(QStringLiteral("capture: cannot write %1: %2").arg(args.value(QStringLiteral("out")), why));
  return 0;
}

}  // namespace

static CliCommand cmd("capture",
                      "record a capture device: --device <caption or endpoint id> --rate HZ --channels 1|2 --seconds S --out FILE",
                      run);
