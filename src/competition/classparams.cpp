/*
 * Describes the per-class measuring parameters. It maps page and hybrid modes to bits, supplies
 * amplitude and frequency choice lists, lists the device models per mode, and holds a table of
 * parameter definitions, each with a group, a default, an optional fixed value and an optional
 * check. ClassParamGroups chooses the groups for a mode and hybrid, defsFor turns them into
 * ordered definitions, and DefaultClassParams, ClassParamKeys and CheckClassParams walk that
 * order. ClassParamValue resolves one key: a fixed value first, then the stored one, then the
 * default.
 */
#include "competition/classparams.h"

#include "core/format.h"
#include "core/localisation.h"

#include <QJsonArray>

#include <cmath>

namespace competition {

// Modes not listed give 0, which matches no device and no onlyModes mask. pmACDC maps to mbPWR.
quint32 ModeBit(TPageMode mode) {
  switch (mode) {
    case pmSPL: return mbSPL;
    case pmRTA: return mbRTA;
    case pmAVG_BASSRIDE: return mbAVG;
    case pmSQL_LGAMES: return mbSQL;
    case pmRealSPL: return mbRealSPL;
    case pmAllAroundSPL: return mbAllAroundSPL;
    case pmSubsonicSuicide: return mbSubsonicSuicide;
    case pmACDC: return mbPWR;
    case pmWind: return mbWind;
    default: return 0;
  }
}

// The three power hybrids share one bit. hmWIND_SPL gives mbHybridSPL, for which ClassParamGroups
// adds no group.
quint32 HybridBit(THybridMode hybrid) {
  switch (hybrid) {
    case hmSPL_PWR: case hmRTA_PWR: case hmSQL_PWR: return mbHybridPWR;
    case hmSPL_SQL: return mbHybridSQL;
    case hmWIND_SPL: return mbHybridSPL;
    default: return 0;
  }
}

quint32 ClassModeBits(TPageMode mode, THybridMode hybrid) { return ModeBit(mode) | HybridBit(hybrid); }

// ---------------------------------------------------------------- value lists

QList<double> AvgAmplitudeMinList() {
  // seq has 19 entries. Dropping the last (200) leaves 18 lower bounds, 0 to 185, that line up
  // index by index with AvgAmplitudeMaxList.
  static const QList<double> seq = {0, 100, 105, 110, 115, 120, 125, 130, 140, 145, 150, 155, 160, 165, 170, 175, 180, 185, 200};
  return seq.mid(0, 18);
}

QList<double> AvgAmplitudeMaxList() {
  static const QList<double> seq = {0, 100, 105, 110, 115, 120, 125, 130, 140, 145, 150, 155, 160, 165, 170, 175, 180, 185, 200};
  QList<double> out;
  // Each upper bound is the next lower bound minus 0.01, so the ranges tile: index 0 is 0 to
  // 99.99, index 1 is 100 to 104.99, and the last is 185 to 199.99.
  for (double v : seq.mid(1)) out.append(v - 0.01);
  return out;
}

namespace {
// 70 to 165 in fives (20 values), then 170, 180, 190 and 200, for 24 values in all. That gives 23
// lower bounds (70 to 190) and 23 upper bounds (74.99 to 199.99).
QList<double> sqlSequence() {
  QList<double> s;
  for (int v = 70; v <= 165; v += 5) s.append(v);
  s << 170 << 180 << 190 << 200;
  return s;
}
}  // namespace

QList<double> SqlAmplitudeMinList() { return sqlSequence().mid(0, sqlSequence().size() - 1); }

QList<double> SqlAmplitudeMaxList() {
  QList<double> out;
  for (double v : sqlSequence().mid(1)) out.append(v - 0.01);
  return out;
}

// 40 values: 10 to 90, 100 to 900 and 1000 to 22000. The defaults below use the first (10) and the
// last (22000).
QList<int> FrequencyList() {
  QList<int> out;
  for (int v = 10; v <= 90; v += 10) out.append(v);
  for (int v = 100; v <= 900; v += 100) out.append(v);
  for (int v = 1000; v <= 22000; v += 1000) out.append(v);
  return out;
}

// Every row has a non-zero ejection and subtraction, so the default passes rtaCheck even after the
// mode is switched to POINTS.
QJsonArray DefaultEjectionsArray() {
  auto row = [](double ej, double sub, int rule, int order) {
    return QJsonObject{{QStringLiteral("rta-ejection"), ej},
                       {QStringLiteral("rta-substraction"), sub},
                       {QStringLiteral("rta-mode-index"), rule},
                       {QStringLiteral("rta-order"), order}};
  };
  return QJsonArray{row(6, 3, 8, 1), row(4, 3, 0, 2), row(4, 1, 2, 3)};
}

// ---------------------------------------------------------------- devices

const std::vector<DeviceModelEntry>& DeviceModelTable() {
  // The static table is built on the first call. modes is a mask of the mb bits, which
  // DevicesForMode tests against ModeBit.
  constexpr quint32 basic = mbSPL | mbAVG | mbRealSPL | mbSubsonicSuicide | mbWind;
  static const std::vector<DeviceModelEntry> table = {
      {QStringLiteral("Orma U1"), basic},
      {QStringLiteral("Orma U1 (Pro)"), basic},
      {QStringLiteral("Orma U3 (Pro)"), basic | mbRTA | mbSQL},
      {QStringLiteral("Orma U2 (Pro)"), mbRTA | mbSQL},
      {QStringLiteral("ORMA L1"), basic},
      {QStringLiteral("ORMA W1"), basic},
      {QStringLiteral("USB-1208LS"), basic},
      {QStringLiteral("Tamsel"), 511},
  };
  return table;
}

// A mode whose ModeBit is 0 matches no entry, so the list is empty and a device-list default built
// from it fails its non-empty check.
QStringList DevicesForMode(TPageMode mode) {
  QStringList out;
  for (const auto& d : DeviceModelTable()) {
    if (d.modes & ModeBit(mode)) out.append(d.name);
  }
  return out;
}

// ---------------------------------------------------------------- rules

namespace {

// Numbers must be finite, and strings go through ParseFloatText. Booleans, null, arrays and
// objects fail.
bool numberOf(const QJsonValue& v, double* out) {
  if (v.isDouble()) {
    *out = v.toDouble();
    return std::isfinite(*out);
  }
  if (v.isString()) return ParseFloatText(v.toString(), out);
  return false;
}

// A string is trimmed and must parse whole as an integer, so " 12 " passes and "3.0" fails. A
// number must be whole and within ±2147483647, so 3.0 passes and 3.5 fails.
bool integerOf(const QJsonValue& v, long long* out) {
  double d = 0;
  if (v.isString()) {
    bool ok = false;
    const long long i = v.toString().trimmed().toLongLong(&ok);
    if (!ok) return false;
    *out = i;
    return true;
  }
  if (!numberOf(v, &d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) return false;
  *out = static_cast<long long>(d);
  return true;
}

// Used only in messages; arrays, objects and null give an empty string.
QString valueText(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return FloatToShortText(v.toDouble());
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QString();
}

// An amplitude or frequency range object: both bounds numbers, min below max.
bool rangeOk(const QJsonValue& v, bool boundsAtLeastZero) {
  // Amplitude ranges use the same min-freq and max-freq keys. Equal bounds fail, so {100, 100} is
  // rejected.
  if (!v.isObject()) return false;
  const QJsonObject o = v.toObject();
  double lo = 0, hi = 0;
  if (!numberOf(o.value(QStringLiteral("min-freq")), &lo) || !numberOf(o.value(QStringLiteral("max-freq")), &hi)) return false;
  if (boundsAtLeastZero && (lo < 0 || hi < 0)) return false;
  return hi > lo;
}

QJsonObject range(double lo, double hi) { return QJsonObject{{QStringLiteral("min-freq"), lo}, {QStringLiteral("max-freq"), hi}}; }

// Copies v into a default that ignores mode and hybrid.
auto constant(const QJsonValue& v) {
  return [v](TPageMode, THybridMode) { return v; };
}

std::optional<QJsonValue> noFixed(TPageMode) { return std::nullopt; }

// Returns a ready message rather than a catalogue key, so CheckClassParams fills only message.
QString intCheck(const QJsonValue& v, TPageMode, THybridMode) {
  long long i = 0;
  if (integerOf(v, &i)) return QString();
  return QStringLiteral("'%1' is not a valid integer value").arg(valueText(v));
}

QString spectrumCheck(const QJsonValue& v, TPageMode mode, THybridMode) {
  long long i = 0;
  // Other modes reach this check through the SQL hybrid, which offers indices 0 to 5. SQL and RTA
  // accept 0 to 7.
  const long long top = mode == pmSQL_LGAMES || mode == pmRTA ? 7 : 5;  // the SQL hybrid offers six fractions
  if (!integerOf(v, &i) || i < 0 || i > top) return QStringLiteral("CSTR_RTA_SPECTRUM_MODE_NOT_DEFINED");
  return QString();
}

QString rtaCheck(const QJsonValue& v, TPageMode, THybridMode) {
  // A non-object gives an empty object with no spectrum index, so the spectrum check fails.
  // Ejection rows are checked only in POINTS mode, and THD skips the range check, whose bounds may
  // be negative. The first failing check in this order gives the returned key.
  const QJsonObject o = v.toObject();
  const QString shown = o.value(QStringLiteral("mode")).toString();
  if (shown == QLatin1String("POINTS")) {
    const QJsonArray rows = o.value(QStringLiteral("rta-ejections-array")).toArray();
    if (rows.isEmpty()) return QStringLiteral("CSTR_SQL_EMPTY_EJECTIONS_ARRAY");
    for (const QJsonValue& r : rows) {
      double ej = 0, sub = 0;
      const QJsonObject row = r.toObject();
      if (!numberOf(row.value(QStringLiteral("rta-ejection")), &ej) || ej == 0 ||
          !numberOf(row.value(QStringLiteral("rta-substraction")), &sub) || sub == 0)
        return QStringLiteral("CSTR_RTA_WRONG_EJECTION_VALUES");
    }
  }
  long long sm = 0;
  if (!integerOf(o.value(QStringLiteral("rta-spectrum-mode")), &sm) || sm < 0 || sm > 7)
    return QStringLiteral("CSTR_RTA_SPECTRUM_MODE_NOT_DEFINED");
  if (shown != QLatin1String("THD") && !rangeOk(v, false)) return QStringLiteral("CSTR_RTA_MIN_FREQ_LOWER_MAX");
  return QString();
}

std::vector<ClassParamDef> buildTable() {
  std::vector<ClassParamDef> t;
  // only = 0 applies a definition to every mode; otherwise defsFor keeps it only where the page
  // mode's bit is in the mask. check defaults to none and fixed to noFixed, and values is free
  // text about the allowed values.
  auto add = [&](const char* group, const char* key, ParamType type, const char* values,
                 std::function<QJsonValue(TPageMode, THybridMode)> def,
                 std::function<QString(const QJsonValue&, TPageMode, THybridMode)> check = {}, const char* rejectKey = "",
                 std::function<std::optional<QJsonValue>(TPageMode)> fixed = noFixed, quint32 only = 0) {
    ClassParamDef d;
    d.group = QString::fromLatin1(group);
    d.key = QString::fromLatin1(key);
    d.type = type;
    d.onlyModes = only;
    d.values = QString::fromUtf8(values);
    d.defaultFor = std::move(def);
    d.fixedFor = std::move(fixed);
    d.check = std::move(check);
    d.rejectKey = QString::fromLatin1(rejectKey);
    t.push_back(std::move(d));
  };
  // Turns a predicate into the check signature, returning the catalogue key when the predicate
  // fails.
  auto rejectUnless = [](const char* cstr, std::function<bool(const QJsonValue&)> ok) {
    return [cstr, ok](const QJsonValue& v, TPageMode, THybridMode) { return ok(v) ? QString() : QString::fromLatin1(cstr); };
  };

  // Written for every class.
  add("common", "measure-period", ParamType::Integer, "measuring time in seconds, 0 = none; at most 600", constant(0),
      rejectUnless("CSTR_WRONG_MEASURE_PERIOD", [](const QJsonValue& v) { double d; return numberOf(v, &d) && d <= 600; }),
      "CSTR_WRONG_MEASURE_PERIOD");
  add("common", "device-list", ParamType::TextArray, "names of the device models the class may be measured with",
      [](TPageMode m, THybridMode) { return QJsonValue(QJsonArray::fromStringList(DevicesForMode(m))); },
      rejectUnless("CSTR_EMPTY_DEVICE_LIST", [](const QJsonValue& v) { return v.isArray() && !v.toArray().isEmpty(); }),
      "CSTR_EMPTY_DEVICE_LIST");
  add("common", "decimals", ParamType::Integer, "0 one decimal, 1 two decimal places", constant(0));
  add("common", "qualifying-class", ParamType::Integer, "1 a qualifying class, else 0", constant(0));

  // Defaults are 60 Hz for RealSPL and AllAroundSPL, 32 for SubsonicSuicide and 0 otherwise. The
  // check accepts 0 to 120 inclusive.
  add("frequency-limit", "frequency-limit-value", ParamType::Integer, "frequency limit in Hz, 0 = none; 0 to 120",
      [](TPageMode m, THybridMode) {
        if (m == pmRealSPL || m == pmAllAroundSPL) return QJsonValue(60);
        if (m == pmSubsonicSuicide) return QJsonValue(32);
        return QJsonValue(0);
      },
      rejectUnless("CSTR_WRONG_FREQUENCY_LIMIT", [](const QJsonValue& v) { double d; return numberOf(v, &d) && d >= 0 && d <= 120; }),
      "CSTR_WRONG_FREQUENCY_LIMIT");
  // A fixed value wins over stored values and defaults, so a RealSPL class always reads
  // peak-detection 0.
  add("frequency-limit", "peak-detection", ParamType::Integer, "1 peak detection on, else 0", constant(0), {}, "",
      [](TPageMode m) { return m == pmRealSPL ? std::optional<QJsonValue>(0) : std::nullopt; });

  // Fixed at 0 (one channel) for RealSPL and 1 (two channels) for AllAroundSPL. Other modes
  // default to 1 and may change it.
  add("channels", "allow-two-channels", ParamType::Integer, "number of channels minus 1 (0 to 3)", constant(1), {}, "",
      [](TPageMode m) {
        if (m == pmRealSPL) return std::optional<QJsonValue>(0);
        if (m == pmAllAroundSPL) return std::optional<QJsonValue>(1);
        return std::optional<QJsonValue>();
      });
  // Limited to mbPWR, which only pmACDC maps to. defsFor tests only the page mode's bit, so a
  // power hybrid leaves this key out.
  add("channels", "pwr-noise-reduce", ParamType::Integer, "1 noise reduction on, else 0", constant(0), {}, "", noFixed, mbPWR);

  add("peak-hold", "peak-hold-index", ParamType::Integer, "0 user choice, 1 off, 2 on", constant(0), {}, "",
      [](TPageMode m) { return m == pmRealSPL ? std::optional<QJsonValue>(2) : std::nullopt; });

  add("calibration", "calibration-type", ParamType::Integer, "0 User Select, 1 Classic, 2 Magnum (-1 nothing chosen)", constant(0));

  add("power-limits", "power-mode", ParamType::Integer, "0 AC, 1 DC, 2 user choice", constant(0));
  add("power-limits", "power-ac-mode", ParamType::Integer, "0 total (VA), 1 active (W), 2 user choice", constant(0));
  add("power-limits", "power-hold", ParamType::Integer, "0 none, 1 max, 2 min, 3 max SPL, 4 average, 5 user choice", constant(0));
  add("power-limits", "power-limit", ParamType::Integer, "upper power limit in W, -1 none", constant(-1));
  add("power-limits", "power-limit-min", ParamType::Integer, "lower power limit in W, -1 none", constant(-1));
  add("power-limits", "cone-calc-min", ParamType::Integer, "0 none, 1 +Area, 2 -Area (lower limit)", constant(0));
  add("power-limits", "cone-calc-max", ParamType::Integer, "0 none, 1 +Area, 2 -Area (upper limit)", constant(0));

  add("tone-counter", "class-peak-counter-selected", ParamType::Integer, "1 tone counter on, else 0", constant(0));
  add("tone-counter", "class-peak-counter-level", ParamType::Integer, "minimal level in dB", constant(100), intCheck);
  add("tone-counter", "class-peak-counter-count", ParamType::Integer, "minimal count", constant(1), intCheck);
  add("tone-counter", "class-peak-counter-mindur", ParamType::Integer, "minimal duration", constant(1), intCheck);
  add("tone-counter", "class-peak-counter-maxdur", ParamType::Integer, "maximal duration", constant(2), intCheck);
  add("tone-counter", "class-target-freq", ParamType::Text, "target frequency in Hz or \"none\"", constant(QStringLiteral("none")));
  add("tone-counter", "class-target-coeff", ParamType::Text, "target coefficient", constant(QStringLiteral("1.0")));

  // AllAroundSPL is fixed at 10 to 180 and SubsonicSuicide defaults to 0 to 180. Other modes span
  // the whole list, 0 to 199.99.
  add("average", "avg-avail-amplitudes", ParamType::Object, "{\"min-freq\", \"max-freq\"}: the amplitude range in dB",
      [](TPageMode m, THybridMode) {
        if (m == pmAllAroundSPL) return QJsonValue(range(10, 180));
        if (m == pmSubsonicSuicide) return QJsonValue(range(0, 180));
        return QJsonValue(range(AvgAmplitudeMinList().first(), AvgAmplitudeMaxList().last()));
      },
      rejectUnless("CSTR_AVG_MIN_FREQ_LOWER_MAX", [](const QJsonValue& v) { return rangeOk(v, true); }),
      "CSTR_AVG_MIN_FREQ_LOWER_MAX",
      [](TPageMode m) { return m == pmAllAroundSPL ? std::optional<QJsonValue>(range(10, 180)) : std::nullopt; });
  add("average", "avg-period", ParamType::Integer, "averaging period, 1 to 20", constant(1),
      rejectUnless("CSTR_WRONG_PERIOD_VALUE", [](const QJsonValue& v) { double d; return numberOf(v, &d) && d >= 1 && d <= 20; }),
      "CSTR_WRONG_PERIOD_VALUE",
      [](TPageMode m) { return m == pmAllAroundSPL ? std::optional<QJsonValue>(1) : std::nullopt; });

  add("realspl", "realspl-freq-indent", ParamType::Integer, "0 to 40", constant(10));
  add("realspl", "realspl-minimal-spl", ParamType::Integer, "100 to 160 in steps of 5", constant(135));

  add("wind", "wind-meas-unit", ParamType::Integer, "0 m/s, 1 km/h, 2 mph", constant(0));
  add("wind", "wind-algorithm", ParamType::Integer, "0 AMP, 1 RMS, 2 FZ", constant(0));
  add("wind", "wind-coefficient", ParamType::Text, "\"1\" to \"10\"", constant(QStringLiteral("1")));

  add("spectrum", "sql-spectrum-mode", ParamType::Integer,
      "0 linear, 1 logarithmic, 2 1/3 octave, 3 1/6, 4 1/9, 5 1/12, 6 1/24, 7 1/1 (SQL hybrid: 0 1/3 ... 5 1/1)",
      [](TPageMode m, THybridMode) { return QJsonValue(m == pmSQL_LGAMES || m == pmRTA ? 2 : 0); }, spectrumCheck,
      "CSTR_RTA_SPECTRUM_MODE_NOT_DEFINED");

  // Defaults to 0 to 199.99, the last SQL upper bound, and is checked like the average range.
  add("sql", "sql-avail-amplitudes", ParamType::Object, "{\"min-freq\", \"max-freq\"}: the amplitude range in dB",
      [](TPageMode, THybridMode) { return QJsonValue(range(0, SqlAmplitudeMaxList().last())); },
      rejectUnless("CSTR_AVG_MIN_FREQ_LOWER_MAX", [](const QJsonValue& v) { return rangeOk(v, true); }),
      "CSTR_AVG_MIN_FREQ_LOWER_MAX");
  // A new class starts with the whole frequency list, so that a class made
  // from the defaults passes its own check.
  add("sql", "sql-freq-range", ParamType::Object, "{\"min-freq\", \"max-freq\"}: integers, Hz",
      [](TPageMode, THybridMode) {
        return QJsonValue(QJsonObject{{QStringLiteral("min-freq"), FrequencyList().first()},
                                      {QStringLiteral("max-freq"), FrequencyList().last()}});
      },
      rejectUnless("CSTR_SQL_MIN_FREQ_LOWER_MAX", [](const QJsonValue& v) { return rangeOk(v, false); }),
      "CSTR_SQL_MIN_FREQ_LOWER_MAX");
  // The Undefined default keeps this key out of DefaultClassParams, and ClassParamValue returns
  // Undefined when the key is not stored.
  add("sql", "sql-octave-corrections", ParamType::Object, "keys \"1\" to \"12\": the correction of each octave band, as text",
      [](TPageMode, THybridMode) { return QJsonValue(QJsonValue::Undefined); });

  add("rta", "rta-show-points", ParamType::Object,
      "{\"rta-spectrum-mode\", \"mode\" (PEAK, POINTS, THD, AVERAGE_AMP, INTEGRAL_AVERAGE), \"rta-ejections-array\", "
      "\"rta-points-max-score\", \"rta-averaging\", \"rta-average-base\", \"min-freq\", \"max-freq\"}",
      [](TPageMode, THybridMode) {
        // The default passes rtaCheck: spectrum index 2 lies in 0 to 7, PEAK skips the ejection
        // rows, and 10 is below 22000.
        QJsonObject o;
        o.insert(QStringLiteral("rta-spectrum-mode"), 2);  // the same index as the RTA default of "sql-spectrum-mode"
        o.insert(QStringLiteral("mode"), QStringLiteral("PEAK"));
        o.insert(QStringLiteral("min-freq"), FrequencyList().first());
        o.insert(QStringLiteral("max-freq"), FrequencyList().last());
        o.insert(QStringLiteral("rta-points-max-score"), 100);
        o.insert(QStringLiteral("rta-averaging"), 1);
        o.insert(QStringLiteral("rta-average-base"), QStringLiteral("90"));
        o.insert(QStringLiteral("rta-ejections-array"), DefaultEjectionsArray());
        return QJsonValue(o);
      },
      rtaCheck, "CSTR_RTA_MIN_FREQ_LOWER_MAX");

  // Four channels give 16 keys, pwr-mode-1 to pwr-thd-4. The temporary key bytes live until add
  // returns, and add copies them into a QString first.
  for (int n = 1; n <= 4; ++n) {
    const QByteArray s = QByteArray::number(n);
    add("power-channels", ("pwr-mode-" + s).constData(), ParamType::Integer, "0 AC, 1 DC, 2 user choice", constant(0));
    add("power-channels", ("pwr-hold-" + s).constData(), ParamType::Integer,
        "0 user choice, 1 max, 2 min, 3 average, 4 to 6 synchronised with another channel, 7 min THD, 8 max below the THD limit",
        constant(0));
    add("power-channels", ("pwr-type-" + s).constData(), ParamType::Integer, "0 total VA, 1 active W, 2 user choice", constant(0));
    add("power-channels", ("pwr-thd-" + s).constData(), ParamType::Text, "THD limit in percent", constant(QStringLiteral("1")));
  }
  return t;
}

}  // namespace

const std::vector<ClassParamDef>& ClassParamTable() {
  // Built once on first use and never changed afterwards, so the pointers that FindClassParam and
  // defsFor hand out stay valid.
  static const std::vector<ClassParamDef> table = buildTable();
  return table;
}

// Linear search; nullptr for a key not in the table.
const ClassParamDef* FindClassParam(const QString& key) {
  for (const auto& d : ClassParamTable()) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

QStringList ClassParamGroups(TPageMode mode, THybridMode hybrid) {
  // Order matters: common comes first, then the hybrid groups, then the mode groups.
  // removeDuplicates keeps the first copy, so SPL with a power hybrid lists power-limits straight
  // after common. This order decides the order of keys and defaults and which problem
  // CheckClassParams reports.
  QStringList g{QStringLiteral("common")};
  switch (HybridBit(hybrid)) {
    case mbHybridPWR: g << QStringLiteral("power-limits"); break;
    case mbHybridSQL: g << QStringLiteral("channels") << QStringLiteral("spectrum") << QStringLiteral("sql"); break;
    default: break;
  }
  switch (mode) {
    case pmSPL:
      g << QStringLiteral("frequency-limit") << QStringLiteral("channels") << QStringLiteral("peak-hold") << QStringLiteral("calibration")
        << QStringLiteral("power-limits") << QStringLiteral("tone-counter");
      break;
    case pmRTA: g << QStringLiteral("spectrum") << QStringLiteral("rta") << QStringLiteral("peak-hold"); break;
    case pmAVG_BASSRIDE:
      g << QStringLiteral("frequency-limit") << QStringLiteral("channels") << QStringLiteral("average") << QStringLiteral("calibration")
        << QStringLiteral("power-limits") << QStringLiteral("tone-counter");
      break;
    case pmSQL_LGAMES: g << QStringLiteral("channels") << QStringLiteral("spectrum") << QStringLiteral("sql"); break;
    case pmRealSPL:
      g << QStringLiteral("frequency-limit") << QStringLiteral("channels") << QStringLiteral("peak-hold") << QStringLiteral("calibration")
        << QStringLiteral("realspl") << QStringLiteral("power-limits");
      break;
    case pmAllAroundSPL:
    case pmSubsonicSuicide:
      g << QStringLiteral("frequency-limit") << QStringLiteral("channels") << QStringLiteral("average") << QStringLiteral("calibration")
        << QStringLiteral("power-limits");
      break;
    case pmACDC: g << QStringLiteral("channels") << QStringLiteral("power-channels"); break;
    case pmWind: g << QStringLiteral("channels") << QStringLiteral("calibration") << QStringLiteral("wind") << QStringLiteral("peak-hold"); break;
    default: break;
  }
  g.removeDuplicates();
  return g;
}

namespace {
// Definitions follow the ClassParamGroups order, and within a group the table's order.
std::vector<const ClassParamDef*> defsFor(TPageMode mode, THybridMode hybrid) {
  std::vector<const ClassParamDef*> out;
  const quint32 bits = ModeBit(mode);
  for (const QString& group : ClassParamGroups(mode, hybrid)) {
    for (const auto& d : ClassParamTable()) {
      if (d.group != group) continue;
      if (d.onlyModes != 0 && (d.onlyModes & bits) == 0) continue;
      out.push_back(&d);
    }
  }
  return out;
}
}  // namespace

QStringList ClassParamKeys(TPageMode mode, THybridMode hybrid) {
  QStringList out;
  for (const ClassParamDef* d : defsFor(mode, hybrid)) out.append(d->key);
  return out;
}

QJsonObject DefaultClassParams(TPageMode mode, THybridMode hybrid) {
  QJsonObject o;
  for (const ClassParamDef* d : defsFor(mode, hybrid)) {
    QJsonValue v = d->defaultFor(mode, hybrid);
    // A fixed value replaces the default. An Undefined result, as for sql-octave-corrections,
    // leaves the key out.
    if (const auto fixed = d->fixedFor(mode)) v = *fixed;
    if (!v.isUndefined()) o.insert(d->key, v);
  }
  return o;
}

QJsonValue ClassParamValue(const QJsonObject& params, const QString& key, TPageMode mode, THybridMode hybrid) {
  const ClassParamDef* d = FindClassParam(key);
  if (d) {
    // A fixed value is returned even when params stores another. An unknown key that is not stored
    // gives Undefined.
    if (const auto fixed = d->fixedFor(mode)) return *fixed;
  }
  const auto it = params.constFind(key);
  if (it != params.constEnd()) return it.value();
  return d ? d->defaultFor(mode, hybrid) : QJsonValue(QJsonValue::Undefined);
}

ClassParamProblem CheckClassParams(TPageMode mode, THybridMode hybrid, const QJsonObject& params) {
  for (const ClassParamDef* d : defsFor(mode, hybrid)) {
    if (!d->check) continue;
    const auto it = params.constFind(d->key);
    // A missing key is checked with its default, so every default has to pass its own check.
    const QJsonValue v = it != params.constEnd() ? it.value() : d->defaultFor(mode, hybrid);
    const QString r = d->check(v, mode, hybrid);
    if (r.isEmpty()) continue;
    ClassParamProblem p;
    p.key = d->key;
    // Results starting with CSTR_ are catalogue keys translated through CatalogueText. Other
    // results, such as intCheck's, are already messages.
    if (r.startsWith(QLatin1String("CSTR_"))) {
      p.catalogueKey = r;
      p.message = CatalogueText(r);
    } else {
      p.message = r;
    }
    // Only the first failing definition in defsFor order is reported; an empty problem means every
    // check passed.
    return p;
  }
  return {};
}

}  // namespace competition
