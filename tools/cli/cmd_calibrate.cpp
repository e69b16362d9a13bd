// varnaby-cli calibrate: calibration of a device against a known level, the
// same measurement and store as the configuration page's "Calibrate..."
// dialog. Prints {"reading":...,"offset":...,"spread":...,"freq":...}.

#include "cli.h"

#include "cli_devices.h"
#include "core/format.h"
#include "core/jsonwriter.h"
#include "devices/capturegain.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/leveloffsets.h"
#include "engine/levelcalibration.h"

#include <cmath>

namespace {

// Parses and checks the calibration options, runs the device scan, picks the named selector entry
// and runs one level calibration on it through TLevelCalibration. A --reset clears the stored
// offset under the calibration's key before the measurement. A --store saves the result only after
// Run reports ok, so a refused measurement stores nothing. The printed offset is read back from
// the store after these steps, so it is whatever offset is stored under the key (0 if none), not a
// value computed in this run. Option errors exit with 2.
const char* kUsage =
    "usage: calibrate --device D --level DB [--mode spl|rta] [--freq HZ] [--seconds S] [--store|--reset] "
    "[--no-bluetooth] [--no-network] [--no-daq]";

// The selector entry of a device named by its caption, or by its endpoint,
// port or serial number (then the record's own model).
int findEntry(const QString& device) {
  // Three passes in order of preference. A caption match (case-insensitive) beats any identity
  // match, and an identity match on the record's first model (aMode[0]) beats one on another model
  // of the same record. For example, a device listed under two models resolves to the entry whose
  // model equals aMode[0].
  const auto& entries = devices::DeviceInput::instance().entries();
  for (int i = 0; i < int(entries.size()); ++i)
    if (entries[size_t(i)].caption.compare(device, Qt::CaseInsensitive) == 0) return i;
  for (int i = 0; i < int(entries.size()); ++i) {
    const auto& e = entries[size_t(i)];
    if (e.rec && e.model == e.rec->aMode[0] && devices::DeviceIdentity(*e.rec, e.model) == device) return i;
  }
  for (int i = 0; i < int(entries.size()); ++i) {
    const auto& e = entries[size_t(i)];
    if (e.rec && devices::DeviceIdentity(*e.rec, e.model) == device) return i;
  }
  // -1 when nothing matches, which is also the result for an empty selector.
  return -1;
}

int run(const QStringList& argv) {
  const cli::Args args(argv);
  const QStringList known = {QStringLiteral("device"), QStringLiteral("level"), QStringLiteral("mode"),
                             QStringLiteral("freq"),   QStringLiteral("seconds"), QStringLiteral("store"),
                             QStringLiteral("reset")};
  // The scan switches of "devices" are taken too (a test keeps the scan off
  // the network with --no-network).
  QStringList accepted = known + cli_devices::ScanOptionNames();
  // A parse error is reported before option checks; every usage error exits with code 2.
  if (!args.error().isEmpty()) return cli::fail(QStringLiteral("calibrate: ") + args.error(), 2);
  const QStringList unknown = args.unknown(accepted);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("calibrate: unknown option --%1").arg(unknown.first()), 2);
  // Both --device and --level are required, and no positional argument is allowed.
  if (args.value(QStringLiteral("device")).isEmpty() || args.value(QStringLiteral("level")).isEmpty() ||
      !args.positional().isEmpty())
    return cli::fail(QString::fromLatin1(kUsage), 2);
  const bool store = args.has(QStringLiteral("store")), reset = args.has(QStringLiteral("reset"));
  if (store && reset) return cli::fail(QStringLiteral("calibrate: --store and --reset exclude each other"), 2);

  TLevelCalibrationRequest req;
  // The level must parse and also be finite, so an infinite or NaN level is refused.
  if (!ParseFloatText(args.value(QStringLiteral("level")), &req.knownLevel) || !std::isfinite(req.knownLevel))
    return cli::fail(QStringLiteral("calibrate: --level must be a level in dB"), 2);
  if (args.has(QStringLiteral("mode")) && !devices::LevelFamilyFromName(args.value(QStringLiteral("mode")), &req.family))
    return cli::fail(QStringLiteral("calibrate: --mode must be spl or rta"), 2);
  // The negated comparison also refuses NaN; the accepted range is above 0 up to 22000 Hz.
  if (args.has(QStringLiteral("freq")) &&
      (!ParseFloatText(args.value(QStringLiteral("freq")), &req.expectedFreq) || !(req.expectedFreq > 0) ||
       req.expectedFreq > 22000))
    return cli::fail(QStringLiteral("calibrate: --freq must be a frequency in Hz above 0"), 2);
  // The accepted duration is 1 to 60 s inclusive; the negated comparison also refuses NaN.
  if (args.has(QStringLiteral("seconds")) &&
      (!ParseFloatText(args.value(QStringLiteral("seconds")), &req.seconds) || !(req.seconds >= 1) || req.seconds > 60))
    return cli::fail(QStringLiteral("calibrate: --seconds must be from 1 to 60"), 2);

  // The scan must run before findEntry, because the selector entries it searches come from this
  // scan.
  cli_devices::RunScan(cli_devices::ScanOptions::fromArgs(args));
  const QString device = args.value(QStringLiteral("device"));
  const int index = findEntry(device);
  if (index < 0) return cli::fail(QStringLiteral("calibrate: unknown device '%1'").arg(device));
  // The entry is picked in the selector before its record and model are copied into the request.
  devices::DeviceInput::instance().pick(index);
  const devices::SelectorEntry& entry = devices::DeviceInput::instance().entries()[size_t(index)];
  req.rec = entry.rec;
  req.model = entry.model;

  TLevelCalibration cal(req);
  // The reset comes before the measurement; a failed reset ends the command without measuring.
  if (reset) {
    QString why;
    if (!devices::ResetLevelOffset(cal.Key(), &why)) return cli::fail(QStringLiteral("calibrate: ") + why);
  }
  const TLevelCalibrationResult r = cal.Run();
  // A refusal is reported with its name and reason, and nothing is stored.
  if (!r.ok())
    return cli::fail(QStringLiteral("calibrate: refused (%1): %2").arg(CalibrationRefusalName(r.refusal), r.reason));
  if (store) {
    QString why;
    if (!StoreLevelCalibration(cal, r, &why)) return cli::fail(QStringLiteral("calibrate: cannot store: ") + why);
  }
  double stored = 0;
  // With no offset under the key, 0 is printed, e.g. for a device that was never calibrated and a
  // run without --store.
  if (!devices::FindLevelOffset(cal.Key(), &stored)) stored = 0;
  OrderedJsonObject o;
  o.insert(QStringLiteral("reading"), r.reading);
  o.insert(QStringLiteral("offset"), stored);
  o.insert(QStringLiteral("spread"), r.spread);
  o.insert(QStringLiteral("freq"), r.freq);
  cli::out(o.toText());
  return 0;
}

}  // namespace

static CliCommand cmd("calibrate",
                      "calibrate a device against a known level: --device D --level DB [--mode spl|rta] [--freq HZ] "
                      "[--seconds S] [--store|--reset]",
                      run);
