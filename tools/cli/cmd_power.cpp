// varnaby-cli power: the AC/DC page's arithmetic over a recording of the
// unit's AC/DC sensor words, one JSON line per computed block and channel.

#include "cli.h"
#include "audioinput.h"

#include "core/format.h"
#include "core/jsonwriter.h"
#include "core/safefile.h"
#include "engine/boardtext.h"
#include "engine/power/powerfilter.h"
#include "engine/power/powermeter.h"
#include "engine/audiofile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <charconv>

namespace {

// The file check below makes kPowerSampleRate 30000, so a tick is 3000 frames.
constexpr int kTickPairs = kPowerSampleRate / 10;  // pairs of one sensor per 100 ms tick

QJsonValue floatValue(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QJsonValue(QString::fromLatin1(buf, int(r.ptr - buf)).toDouble());
}

// An absent option leaves *out at its default and counts as success. A given value must parse and
// be finite, so "inf" and "nan" are rejected.
bool readNumber(const cli::Args& args, const char* name, double* out) {
  const QString key = QString::fromLatin1(name);
  if (!args.has(key)) return true;
  return ParseFloatText(args.value(key), out) && std::isfinite(*out);
}

// Builds the board's display strings for the channel's current mode: eight fields for AC and five
// for DC, in a fixed insertion order.
OrderedJsonObject boardTexts(const TPowerChannel& ch) {
  OrderedJsonObject t;
  if (ch.acMode) {
    const TAcBoardValues& b = ch.ac();
    t.insert(QStringLiteral("volts"), boardtext::AcVolts(b.volts));
    t.insert(QStringLiteral("amperes"), boardtext::AcAmperes(b.amperes));
    t.insert(QStringLiteral("power"), boardtext::AcApparentPower(b.power));
    t.insert(QStringLiteral("activePower"), boardtext::AcActivePower(b.activePower));
    t.insert(QStringLiteral("powerFactor"), boardtext::AcPowerFactor(b.powerK));
    t.insert(QStringLiteral("impedance"), boardtext::AcImpedance(b.impedans));
    t.insert(QStringLiteral("frequency"), boardtext::AcFrequency(b.freq));
    t.insert(QStringLiteral("thd"), boardtext::AcThd(b.thd));
  } else {
    const TDcBoardValues& b = ch.dc();
    t.insert(QStringLiteral("power"), boardtext::DcPower(b.power));
    t.insert(QStringLiteral("volts"), boardtext::DcVolts(b.volts));
    t.insert(QStringLiteral("amperes"), boardtext::DcAmperes(b.amperes));
    t.insert(QStringLiteral("minVolts"), boardtext::DcMinVolts(b.minVolts));
    t.insert(QStringLiteral("maxVolts"), boardtext::DcMaxVolts(b.maxVolts));
  }
  return t;
}

// The CSV file of channel k: OUT itself for channel 1, OUT with "-k" before
// its extension for the others.
QString csvPath(const QString& out, int k) {
  if (k == 1) return out;
  const QFileInfo fi(out);
  const QString suffix = fi.suffix().isEmpty() ? QString() : QStringLiteral(".") + fi.suffix();
  // QFileInfo::suffix is the part after the last dot. "archive.tar.gz" with k 3 therefore becomes
  // "archive.tar-3.gz".
  const QString base = suffix.isEmpty() ? out : out.left(out.size() - suffix.size());
  return base + QStringLiteral("-%1").arg(k) + suffix;
}

// Checks every option before opening the file. It then feeds 100 ms blocks to the meter and prints
// a line for each channel whose block completed. CSV files are written only after the whole
// recording is read.
int runPower(const QStringList& argv) {
  const cli::Args args(argv);
  if (!args.error().isEmpty()) return cli::fail(args.error(), 2);
  const QStringList known = {"mode",          "noise-reduction", "ref-volts", "ref-amps", "volts-divider",
                             "amps-divider",  "mult-volt",       "mult-amp",  "hold",     "csv"};
  const QStringList unknown = args.unknown(known);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  const QStringList files = args.positional();
  if (files.size() != 1) return cli::fail(QStringLiteral("usage: power FILE.wav [options]"), 2);

  const QString mode = args.value(QStringLiteral("mode"), QStringLiteral("ac")).trimmed().toLower();
  if (mode != QLatin1String("ac") && mode != QLatin1String("dc"))
    return cli::fail(QStringLiteral("--mode must be ac or dc"), 2);
  const QString nr = args.value(QStringLiteral("noise-reduction"), QStringLiteral("on")).trimmed().toLower();
  if (nr != QLatin1String("on") && nr != QLatin1String("off"))
    return cli::fail(QStringLiteral("--noise-reduction must be on or off"), 2);

  TPowerScaling scaling;
  if (!readNumber(args, "ref-volts", &scaling.refV)) return cli::fail(QStringLiteral("--ref-volts must be a number"), 2);
  if (!readNumber(args, "ref-amps", &scaling.refA)) return cli::fail(QStringLiteral("--ref-amps must be a number"), 2);
  if (!readNumber(args, "volts-divider", &scaling.voltDivider))
    return cli::fail(QStringLiteral("--volts-divider must be a number"), 2);
  if (!readNumber(args, "amps-divider", &scaling.amperDivider))
    return cli::fail(QStringLiteral("--amps-divider must be a number"), 2);
  // Both multipliers accept values from 0 to 100, inclusive at each end.
  if (!readNumber(args, "mult-volt", &scaling.multV) || scaling.multV < 0 || scaling.multV > 100)
    return cli::fail(QStringLiteral("--mult-volt must be a number from 0 to 100"), 2);
  if (!readNumber(args, "mult-amp", &scaling.multA) || scaling.multA < 0 || scaling.multA > 100)
    return cli::fail(QStringLiteral("--mult-amp must be a number from 0 to 100"), 2);
  QString why;
  // Checks the combined scaling values and uses the reason it returns as the error message.
  if (!PowerScalingUsable(scaling, &why)) return cli::fail(why, 2);

  // Up to eight sensor words per frame, a volt and an ampere word per sensor.
  TAudioFileReader file;
  if (!file.Open(files.first(), &why, 8)) return cli::fail(files.first() + QStringLiteral(": ") + why);
  const TAudioFileInfo& info = file.Info();
  // Each sensor takes an adjacent pair of words, volt first and then ampere, so an odd channel
  // count cannot be split.
  if (info.channels % 2 != 0)
    return cli::fail(files.first() + QStringLiteral(": %1 channels (2, 4, 6 or 8: a volt and an ampere word per sensor)")
                                         .arg(info.channels));
  if (info.sampleRate != kPowerSampleRate)
    return cli::fail(files.first() + QStringLiteral(": %1 frames per second (the sensors give 30000)").arg(info.sampleRate));
  // For example, 6 channels give 3 sensors. At most 8 channels means at most 4, which matches the
  // size of the blocks array below.
  const int sensors = info.channels / 2;

  TPowerMeter meter;
  const QString hold = args.value(QStringLiteral("hold"), QStringLiteral("None"));
  bool holdFound = false;
  for (int k = 0; k < sensors; ++k) {
    TPowerChannel& ch = meter.channel(k);
    ch.SetMode(mode == QLatin1String("ac"));
    ch.SetChannelCount(sensors);
    ch.NoiseReduction = nr == QLatin1String("on");
    ch.scaling = scaling;
    // The call comes before the || so that every channel gets the hold setting even after an
    // earlier one accepted the name.
    holdFound = ch.SetHoldByName(hold) || holdFound;
    ch.InitWave();
  }
  // The name is rejected only when no channel accepted it.
  if (!holdFound)
    return cli::fail(QStringLiteral("--hold must be one of: %1").arg(meter.channel(0).HoldItems().join(QStringLiteral(", "))), 2);
  // All channels share the noise-reduction flag, so channel 0 stands for all of them, and the
  // filter is designed once.
  if (meter.channel(0).NoiseReduction) DesignPowerFilter(kPowerSampleRate, 1000, 1000);

  std::vector<int16_t> frames(size_t(kTickPairs) * size_t(info.channels));
  std::vector<float> values(size_t(2 * kTickPairs));
  std::array<int, 4> blocks{};
  while (true) {
    // The words of a 16-bit file as they are; other files scaled to 16 bits.
    const int pairs = file.Read(frames.data(), kTickPairs);
    // Read returns the number of frames it read. A short last block is still processed, and 0 or
    // less ends the loop.
    if (pairs <= 0) break;
    for (int k = 0; k < sensors; ++k) {
      for (int i = 0; i < pairs; ++i) {
        // This points at sensor k's volt word in frame i. With 4 channels, k 1 and i 2, the index
        // is 2*4+2 = 10.
        const int16_t* w = frames.data() + size_t(i) * size_t(info.channels) + size_t(2 * k);
        values[size_t(2 * i)] = AcdcWordToSample(uint16_t(w[0]));
        values[size_t(2 * i + 1)] = AcdcWordToSample(uint16_t(w[1]));
      }
      // values holds volt and ampere samples alternately, 2*pairs floats in all.
      meter.AppendSamples(k, values.data(), 2 * pairs, 0);
    }
    // The result is a bit mask of the channels that completed a block during this tick, with bit k
    // standing for channel k.
    const int computed = meter.Tick(sensors);
    for (int k = 0; k < sensors; ++k) {
      if (!(computed & (1 << k))) continue;
      const TPowerChannel& ch = meter.channel(k);
      OrderedJsonObject vals;
      const float* f = ValuesFields(ch.LastBlock());
      for (size_t j = 0; j < kValuesFieldNames.size(); ++j) vals.insert(QString::fromLatin1(kValuesFieldNames[j]), floatValue(f[j]));
      OrderedJsonObject line;
      // Blocks are counted per channel starting from 0, and channels are printed starting from 1.
      line.insert(QStringLiteral("block"), blocks[size_t(k)]++);
      line.insert(QStringLiteral("ch"), k + 1);
      line.insert(QStringLiteral("values"), vals);
      line.insert(QStringLiteral("texts"), boardTexts(ch));
      cli::out(line.toText());
    }
  }

  if (args.has(QStringLiteral("csv"))) {
    const QString out = args.value(QStringLiteral("csv"));
    if (out.isEmpty()) return cli::fail(QStringLiteral("--csv needs a file name"), 2);
    // The CSV uses the system locale's decimal separator, which is ',' in many locales.
    const QChar decimal = QLocale::system().decimalPoint().at(0);
    for (int k = 0; k < sensors; ++k) {
      const TPowerChannel& ch = meter.channel(k);
      const QStringList lines = HistoryCsvLines(ch.Rows(), ch.ValuePos(), ch.acMode, false, 0, decimal);
      // A channel with no history rows gets no file.
      if (lines.isEmpty()) continue;
      QString err;
      // Every line ends in CRLF, the last one included.
      if (!core::WriteFileAtomically(csvPath(out, k + 1), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), &err))
        return cli::fail(csvPath(out, k + 1) + QStringLiteral(": ") + err);
    }
  }
  // The exit code comes from finishAudioFile once the reading has finished.
  return cli::finishAudioFile(files.first(), file);
}

CliCommand cmdPower("power",
                    "electrical power of recorded AC/DC sensor words: power FILE.wav [--mode ac|dc] "
                    "[--noise-reduction on|off] [--ref-volts V] [--ref-amps A] [--volts-divider D] "
                    "[--amps-divider D] [--mult-volt M] [--mult-amp M] [--hold NAME] [--csv OUT]",
                    runPower);
}  // namespace
