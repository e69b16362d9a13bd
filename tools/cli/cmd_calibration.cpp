// varnaby-cli calibration: the built-in calibration of one device, as the
// station would load it for a meter with that hardware identifier.

#include "cli.h"

#include "core/jsonwriter.h"
#include "core/types.h"
#include "devices/calibration.h"
#include "devices/known_devices.h"
#include "devices/systemversion.h"

#include <QJsonArray>

namespace {

// Prints the built-in calibration a meter with a given hardware identifier would receive. A
// one-record list is built from --id and --model (default dmORMA_U1), with an optional Windows
// version key. The internal calibration text is loaded into it, and the reference, mixer value and
// correction pairs of that model's slot are printed as one JSON object. parseModel accepts either
// the enum name or a display name compared case-insensitively, and refuses dmNONE in both forms.
bool parseModel(const QString& text, TDevMode* out) {
  if (DevModeFromName(text, out)) return *out != dmNONE;
  for (int m = 0; m < dmNONE; ++m) {
    if (text.compare(devices::DevModeDisplayName(TDevMode(m)), Qt::CaseInsensitive) == 0) {
      *out = TDevMode(m);
      return true;
    }
  }
  return false;
}

int run(const QStringList& argv) {
  const cli::Args args(argv);
  const QStringList unknown = args.unknown({QStringLiteral("id"), QStringLiteral("model"), QStringLiteral("system")});
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("calibration: unknown option --%1").arg(unknown.first()), 2);
  if (!args.has(QStringLiteral("id")))
    return cli::fail(QStringLiteral("usage: calibration --id \"<hardware identifier>\" [--model dmORMA_U1] [--system WIN8]"), 2);
  TDevMode model = dmORMA_U1;
  if (args.has(QStringLiteral("model")) && !parseModel(args.value(QStringLiteral("model")), &model))
    return cli::fail(QStringLiteral("calibration: unknown model '%1'").arg(args.value(QStringLiteral("model"))), 2);
  // The key set here is the one LoadCalibrationText receives and the one printed as "system".
  if (args.has(QStringLiteral("system")) && !devices::SetWindowsVersionKey(args.value(QStringLiteral("system"))))
    return cli::fail(QStringLiteral("calibration: unknown system key '%1' (WINXP, WINVISTA, WIN7, WIN8)")
                         .arg(args.value(QStringLiteral("system"))),
                     2);

  RecDevListT list;
  list.push_back(std::make_unique<TRecDev>());
  TRecDev& rec = *list.front();
  rec.Signature = args.value(QStringLiteral("id"));
  // The USB generation is derived from the identifier text alone, independent of the model.
  rec.USBVersion = devices::UsbVersionOfHardwareId(rec.Signature);
  rec.aMode[0] = model;
  devices::LoadCalibrationText(devices::InternalCalibrationLines(), list, devices::WindowsVersionKey());

  // The model's enum value is the slot index into every per-model table; the outer index 0 is used
  // throughout.
  const int slot = int(model);
  QJsonArray pairs;
  const auto& table = rec.correctionPairsValue[0][size_t(slot)];
  // Only the first n entries are printed: the counter can be smaller than the table, and n never
  // exceeds the table size. For example, a 64-entry table with a counter of 12 gives 12 pairs.
  const int n = std::min(int(table.size()), int(rec.correctionPairsCounters[0][size_t(slot)]));
  // Each pair is printed as a two-element array [frequency, correction].
  for (int i = 0; i < n; ++i) pairs.append(QJsonArray{table[size_t(i)].Freq, table[size_t(i)].Correction});
  OrderedJsonObject o;
  o.insert(QStringLiteral("generation"), devices::UsbVersionName(rec.USBVersion));
  o.insert(QStringLiteral("system"), devices::WindowsVersionKey());
  o.insert(QStringLiteral("reference"), rec.referenceValue[0][size_t(slot)]);
  o.insert(QStringLiteral("mixer"), rec.mixerValue[0][size_t(slot)]);
  o.insert(QStringLiteral("pairs"), pairs);
  cli::out(o.toText());
  return 0;
}

}  // namespace

static CliCommand cmd("calibration", "built-in calibration of a device: --id \"<hardware identifier>\" [--model M] [--system WIN8]",
                      run);
