// varnaby-cli bank: the content of a ".bank" file as JSON, or its CSV export.
//
//   bank dump FILE
//   bank export FILE --csv OUT [--units ms|m|phase|amplitude] [--octave 1|3|6|9|12|24]
//                    [--ref DB] [--bin-width HZ]

#include "cli.h"

#include "core/jsonwriter.h"
#include "core/safefile.h"
#include "engine/banks/bankfile.h"
#include "engine/delay/delaymath.h"

#include <QFile>
#include <QJsonArray>

#include <charconv>

using namespace banks;

namespace {

// A single as the shortest decimal that reads back as it.
QJsonValue single(float v) {
  // Non-finite values are written as strings such as "nan" or "inf", because JSON numbers cannot
  // hold them.
  if (!std::isfinite(v)) return QJsonValue(QString::number(double(v)));  // JSON has no NaN or infinity
  char buf[32];
  // The shortest round-trip text of the float is read back as a double, so 0.1f dumps as 0.1.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QJsonValue(QString::fromLatin1(buf, int(r.ptr - buf)).toDouble());
}

QJsonArray singles(const std::vector<float>& v) {
  QJsonArray a;
  for (float f : v) a.append(single(f));
  return a;
}

bool readFile(const QString& path, QByteArray* bytes, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = path + QStringLiteral(": ") + f.errorString();
    return false;
  }
  *bytes = f.readAll();
  return true;
}

bool isDelayFile(const QByteArray& b) {
  // Files that start with this four-byte signature are read as delay banks. Everything else goes
  // to the spectrum reader.
  return b.size() >= 4 && uint8_t(b[0]) == 0x03 && uint8_t(b[1]) == 0x00 && uint8_t(b[2]) == 0xAA && uint8_t(b[3]) == 0x55;
}

QString resultText(TBankReadResult r, const QString& why) {
  // Ok and any other unlisted result give empty text. load calls this only when the read fails.
  switch (r) {
    case TBankReadResult::UnknownFormat:
      return QStringLiteral("not a bank file");
    case TBankReadResult::IncompatibleMode:
      return QStringLiteral("bank of an unknown mode (") + why + QLatin1Char(')');
    case TBankReadResult::Damaged:
      return QStringLiteral("damaged bank file: ") + why;
    default:
      return QString();
  }
}

// Reads either kind of bank file; false with the reason on failure.
bool load(const QString& path, bool* delayKind, TSpectrumBankSet* spectrum, uint32_t* mode, TDelayBankSet* delays,
          QString* error) {
  QByteArray bytes;
  if (!readFile(path, &bytes, error)) return false;
  QString why;
  *delayKind = isDelayFile(bytes);
  const TBankReadResult r = *delayKind ? ReadDelayBankFile(bytes, delays, &why)
                                       : ReadSpectrumBankFile(bytes, spectrum, mode, &why);
  // A delay bank reports kDelayBankMode as its mode, so dump always has a mode to print.
  if (*delayKind) *mode = kDelayBankMode;
  if (r != TBankReadResult::Ok) {
    *error = path + QStringLiteral(": ") + resultText(r, why);
    return false;
  }
  return true;
}

int runDump(const QString& path) {
  bool delayKind = false;
  TSpectrumBankSet spectrum;
  TDelayBankSet delays;
  uint32_t mode = 0;
  QString error;
  if (!load(path, &delayKind, &spectrum, &mode, &delays, &error)) return cli::fail(error);
  OrderedJsonObject o;
  o.insert(QStringLiteral("kind"), delayKind ? QStringLiteral("delay") : QStringLiteral("spectrum"));
  o.insert(QStringLiteral("mode"), int(mode));
  QStringList parts;
  // All four slots are dumped. Delay slots hold two value lists, and spectrum slots hold levels,
  // peaks, octave items as [freq, amp, correction, peak] and, where present, power.
  for (int s = 0; s < 4; ++s) {
    OrderedJsonObject slot;
    slot.insert(QStringLiteral("slot"), s);
    if (delayKind) {
      slot.insert(QStringLiteral("delay1"), singles(delays.bank1[size_t(s)]));
      slot.insert(QStringLiteral("delay2"), singles(delays.bank2[size_t(s)]));
    } else {
      const TBank& b = *spectrum.banks[size_t(s)];
      slot.insert(QStringLiteral("levels"), singles(b.bArray));
      slot.insert(QStringLiteral("peaks"), singles(b.FSPLPeakArray));
      OrderedJsonObject octaves;
      for (size_t k = 0; k < OctaveFractions.size(); ++k) {
        QJsonArray items;
        for (const TOctaveItem& it : b.bOctaves[k])
          items.append(QJsonArray{single(it.oiFreq), single(it.oiAmpOrig), single(it.oiSQLOctaveCorrection),
                                  single(it.oiAmpPeak)});
        // Octave items are keyed by their fraction number as text.
        octaves.insert(QString::number(OctaveFractions[k]), items);
      }
      slot.insert(QStringLiteral("octaves"), octaves);
      if (spectrum.hasPower[size_t(s)]) {
        QJsonArray power;
        for (const THybridValues& h : spectrum.power[size_t(s)]) {
          OrderedJsonObject p;
          p.insert(QStringLiteral("Volt"), single(h.Volt));
          p.insert(QStringLiteral("Amp"), single(h.Amp));
          p.insert(QStringLiteral("Pow"), single(h.Pow));
          p.insert(QStringLiteral("Res"), single(h.Res));
          p.insert(QStringLiteral("Kpd"), single(h.Kpd));
          p.insert(QStringLiteral("PowEdIzm"), h.PowEdIzm);
          p.insert(QStringLiteral("showHyb"), h.showHyb);
          power.append(p.toObject());
        }
        slot.insert(QStringLiteral("power"), power);
      }
    }
    parts << slot.toText();
  }
  // The slots are ordered objects too, so they are joined as text.
  QString text = o.toText();
  // chop drops the closing brace of o's text, so the slots array ends up inside the same object:
  // {"kind":…,"mode":N,"slots":[…]}.
  text.chop(1);
  cli::out(text + QStringLiteral(",\"slots\":[") + parts.join(QLatin1Char(',')) + QStringLiteral("]}"));
  return 0;
}

double defaultBinWidth(TPageMode mode) {
  // The defaults are 44100/16384 ≈ 2.69 Hz for the spectrum modes, 2 Hz for the average family and
  // 1 Hz otherwise. They apply only when --bin-width is absent.
  if (mode == pmRTA || mode == pmSQL_LGAMES) return 44100.0 / 16384.0;
  if (IsAvgFamily(mode)) return 2.0;
  return 1.0;
}

int runExport(const QString& path, const cli::Args& args) {
  const QString out = args.value(QStringLiteral("csv"));
  if (out.isEmpty()) return cli::fail(QStringLiteral("usage: bank export FILE --csv OUT [options]"), 2);
  int units = delay::dsmMilliseconds;
  if (args.has(QStringLiteral("units"))) {
    // The position in the list is used as the units value, so ms gives 0, and an unlisted word
    // gives -1 and is rejected.
    units = int(QStringList{"ms", "m", "phase", "amplitude"}.indexOf(args.value(QStringLiteral("units"))));
    if (units < 0) return cli::fail(QStringLiteral("--units must be ms, m, phase or amplitude"), 2);
  }
  // 0 means no octave fraction was asked for.
  int octave = 0;
  if (args.has(QStringLiteral("octave"))) {
    bool ok = false;
    octave = args.value(QStringLiteral("octave")).toInt(&ok);
    if (!ok || !QList<int>{1, 3, 6, 9, 12, 24}.contains(octave))
      return cli::fail(QStringLiteral("--octave must be 1, 3, 6, 9, 12 or 24"), 2);
  }
  double ref = 0, binWidth = 0;
  if (args.has(QStringLiteral("ref"))) {
    bool ok = false;
    ref = args.value(QStringLiteral("ref")).toDouble(&ok);
    if (!ok) return cli::fail(QStringLiteral("--ref must be a number of dB"), 2);
  }
  if (args.has(QStringLiteral("bin-width"))) {
    bool ok = false;
    binWidth = args.value(QStringLiteral("bin-width")).toDouble(&ok);
    // !(binWidth > 0) also rejects NaN, which fails every comparison.
    if (!ok || !(binWidth > 0)) return cli::fail(QStringLiteral("--bin-width must be a positive number of Hz"), 2);
  }
  bool delayKind = false;
  TSpectrumBankSet spectrum;
  TDelayBankSet delays;
  uint32_t mode = 0;
  QString error;
  if (!load(path, &delayKind, &spectrum, &mode, &delays, &error)) return cli::fail(error);
  const TCsvNumbers numbers{UserDecimalPoint()};
  QStringList lines;
  if (delayKind) {
    lines = DelayBankCsv(delays, units, numbers);
  } else {
    TSpectrumExportContext ctx;
    // Modes above 100 have 100 subtracted before the range check, so 103 becomes 3. Anything still
    // above pmWind is refused.
    const uint32_t m = mode > 100 ? mode - 100 : mode;
    if (m > uint32_t(pmWind)) return cli::fail(path + QStringLiteral(": bank of an unknown mode (%1)").arg(mode));
    ctx.activeMode = TPageMode(m);
    ctx.referenceValue = ref;
    ctx.binWidth = binWidth > 0 ? binWidth : defaultBinWidth(ctx.activeMode);
    ctx.octaveFraction = octave;
    ctx.plotPower = spectrum.power;
    lines = SpectrumBankCsv(spectrum.banks, ctx, numbers);
  }
  // An empty result means the file held nothing to export, and no output file is written.
  if (lines.isEmpty()) return cli::fail(path + QStringLiteral(": no bank to export"));
  if (!core::WriteFileAtomically(out, CsvBytes(lines), &error)) return cli::fail(out + QStringLiteral(": ") + error);
  return 0;
}

int runBank(const QStringList& argv) {
  // bank has no declaration, so all options are guessed. The list passed to unknown is the only
  // name check.
  const cli::Args args(argv);
  if (!args.error().isEmpty()) return cli::fail(args.error(), 2);
  const QStringList unknown = args.unknown({"csv", "units", "octave", "ref", "bin-width"});
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  const QStringList pos = args.positional();
  // dump refuses --csv, and export needs it (runExport checks). Example: "bank dump x --csv y"
  // falls through to the usage message.
  if (pos.size() == 2 && pos[0] == QLatin1String("dump") && !args.has(QStringLiteral("csv"))) return runDump(pos[1]);
  if (pos.size() == 2 && pos[0] == QLatin1String("export")) return runExport(pos[1], args);
  return cli::fail(QStringLiteral("usage: bank dump FILE | bank export FILE --csv OUT [options]"), 2);
}

CliCommand cmd("bank", "a bank file as JSON (dump FILE) or as CSV (export FILE --csv OUT)", runBank);

}  // namespace
