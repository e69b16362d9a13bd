// varnaby-cli devices: runs the station's device scan and prints one line per
// entry of the device selector.

#include "cli.h"

#include "cli_devices.h"
#include "core/jsonwriter.h"
#include "devices/deviceinput.h"
#include "devices/leveloffsets.h"

#include <QJsonArray>

namespace {

// Runs the device scan with the same scan switches calibrate accepts and prints one JSON object
// per selector entry. Each object holds the caption, the model name, and the record's signature
// and full name, which are empty strings for an entry without a record. It also holds an offsets
// array of every level offset stored for that record and model, each with its channel, mode,
// capture-gain policy and value. An entry without a record gets an empty array. Any unknown option
// or positional argument prints the usage and exits with 2.
int run(const QStringList& argv) {
  const cli::Args args(argv);
  const QStringList unknown = args.unknown(cli_devices::ScanOptionNames());
  if (!unknown.isEmpty() || !args.positional().isEmpty())
    return cli::fail(QStringLiteral("usage: devices [--no-bluetooth] [--no-network] [--no-daq]"), 2);
  cli_devices::RunScan(cli_devices::ScanOptions::fromArgs(args));
  for (const auto& e : devices::DeviceInput::instance().entries()) {
    OrderedJsonObject o;
    o.insert(QStringLiteral("caption"), e.caption);
    o.insert(QStringLiteral("model"), DevModeName(e.model));
    o.insert(QStringLiteral("signature"), e.rec ? e.rec->Signature : QString());
    o.insert(QStringLiteral("fullName"), e.rec ? e.rec->fullName : QString());
    // Offsets of calibrations against a known level, every family and policy.
    QJsonArray offsets;
    if (e.rec)
      for (const devices::TStoredLevelOffset& s : devices::StoredLevelOffsets(*e.rec, e.model)) {
        OrderedJsonObject x;
        x.insert(QStringLiteral("channel"), s.channel);
        x.insert(QStringLiteral("mode"), devices::LevelFamilyName(s.family));
        x.insert(QStringLiteral("policy"), devices::CaptureGainName(s.policy));
        x.insert(QStringLiteral("offset"), s.offset);
        offsets.append(x.toObject());
      }
    o.insert(QStringLiteral("offsets"), offsets);
    cli::out(o.toText());
  }
  return 0;
}

}  // namespace

static CliCommand cmd("devices", "scan the measuring devices: one line per selector entry [--no-bluetooth] [--no-network] [--no-daq]",
                      run);
