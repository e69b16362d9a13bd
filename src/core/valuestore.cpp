/*
 * Keeps one JSON object per process behind ValueStore::instance, loads it from a file, saves it
 * back, and reads typed values out of any such object. exists_ ties these parts together: load
 * sets it, and while it is false save writes nothing and ptr() gives readers nullptr, so they
 * return their defaults. The put and clear methods change only the in-memory object; nothing
 * reaches the disk until save runs.
 */
#include "core/valuestore.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/jsonwriter.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

ValueStore& ValueStore::instance() {
  static ValueStore store;
  return store;
}

void ValueStore::reset() {
  obj_ = QJsonObject();
  path_.clear();
  loadProblem_.clear();
  lastError_.clear();
  exists_ = false;
}

void ValueStore::load(const QString& path) {
  // An empty path means controlvalues.json in the station directory. The store exists from here on
  // even when the file is missing, so the first save creates the file.
  path_ = path.isEmpty() ? StationDir::file(QStringLiteral("controlvalues.json")) : path;
  obj_ = QJsonObject();
  exists_ = true;
  loadProblem_.clear();
  QFile f(path_);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly)) {
    loadProblem_ = QStringLiteral("cannot read %1: %2").arg(path_, f.errorString());
    LogLine(QStringLiteral("warning"), loadProblem_);
    return;
  }
  const QByteArray raw = f.readAll();
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(raw, &err);
  // Valid JSON that is not an object, such as an array, is treated as unreadable too.
  if (err.error == QJsonParseError::NoError && doc.isObject()) {
    obj_ = doc.object();
    return;
  }
  // Keep the damaged file for the user: the next save must not replace the
  // only copy of the remembered settings with defaults.
  QString aside = path_ + QStringLiteral(".bad");
  // Picks the first free name: if controlvalues.json.bad and controlvalues.json.bad.1 already
  // exist, the file goes to controlvalues.json.bad.2.
  for (int n = 1; QFile::exists(aside); ++n) aside = path_ + QStringLiteral(".bad.%1").arg(n);
  const bool moved = QFile::rename(path_, aside);
  loadProblem_ = moved ? QStringLiteral("%1 could not be read (%2); it was kept as %3 and the defaults are used")
                             .arg(path_, err.error == QJsonParseError::NoError ? QStringLiteral("not an object") : err.errorString(), aside)
                       : QStringLiteral("%1 could not be read and could not be moved aside").arg(path_);
  if (!moved) exists_ = false;  // never overwrite a file we could not keep
  LogLine(QStringLiteral("warning"), loadProblem_);
}

QString ValueStore::takeLoadProblem() {
  // Hands the message out once; a second call returns an empty string.
  QString p = loadProblem_;
  loadProblem_.clear();
  return p;
}

bool ValueStore::save() {
  // Returns true without writing when no store exists, so callers see no failure before load or
  // after a failed move aside.
  if (!exists_) return true;
  if (path_.isEmpty()) path_ = StationDir::file(QStringLiteral("controlvalues.json"));
  JsonStyle style;
  style.indented = true;
  style.escapeNonAscii = true;
  const QByteArray bytes = JsonToText(obj_, style).toUtf8();
  QString why;
  if (!core::WriteFileAtomically(path_, bytes, &why)) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("SaveValueCash failed: %1 (%2)").arg(path_, why));
    lastError_ = why;
    return false;
  }
  lastError_.clear();
  return true;
}

// The qint64 cast stores a whole number, which isIntegral can recognise, so soReadInt and
// soReadString give it back exactly.
void ValueStore::putInt(const QString& key, long long v) { obj_.insert(key, QJsonValue(static_cast<qint64>(v))); }
void ValueStore::putString(const QString& key, const QString& v) { obj_.insert(key, v); }
void ValueStore::putBool(const QString& key, bool v) { obj_.insert(key, v); }
void ValueStore::putFloat(const QString& key, double v) { obj_.insert(key, v); }
void ValueStore::putObject(const QString& key, const QJsonObject& v) { obj_.insert(key, v); }
void ValueStore::remove(const QString& key) { obj_.remove(key); }

void ValueStore::clearPrefix(const QString& prefix) {
  QJsonObject kept;
  // The object is rebuilt rather than erased in place. Keys are compared ignoring case, so the
  // prefix "rta" also drops "RTA1-log-scale".
  for (auto it = obj_.begin(); it != obj_.end(); ++it)
    if (!it.key().startsWith(prefix, Qt::CaseInsensitive)) kept.insert(it.key(), it.value());
  obj_ = kept;
}

namespace {
bool isProtectedKey(const QString& key) {
  static const char* const kProtected[] = {"rta-reference-value", "sql-octave-calibrations", "acdc-divider-checked", "WIND_"};
  for (const char* p : kProtected)
    if (key.startsWith(QLatin1String(p), Qt::CaseInsensitive)) return true;
  return false;
}

bool isModeOptionKey(const QString& key, const QString& prefix) {
  // With the prefix "RTA": "RTA-peak" and "RTA1-log-scale" match. "RTA12-x" does not (only one
  // digit is allowed), nor does "RTAmode", nor "rta-reference-value", which is protected. An empty
  // prefix matches nothing.
  if (prefix.isEmpty() || !key.startsWith(prefix, Qt::CaseInsensitive) || isProtectedKey(key)) return false;
  int i = prefix.size();
  if (i < key.size() && key.at(i).isDigit()) ++i;
  return i < key.size() && key.at(i) == QLatin1Char('-');
}
}  // namespace

void ValueStore::clearPageModeOptions(const QString& prefix) {
  QJsonObject kept;
  for (auto it = obj_.begin(); it != obj_.end(); ++it)
    if (!isModeOptionKey(it.key(), prefix)) kept.insert(it.key(), it.value());
  obj_ = kept;
}

namespace {
bool isIntegral(const QJsonValue& v) {
  // Decides by the variant type the JSON number converts to: whole numbers come out as integer
  // types, others as double.
  const int t = v.toVariant().typeId();
  return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::ULongLong;
}

[[noreturn]] void raise(const QString& msg, const QString& errName) {
  throw EVarnabyError(QStringLiteral("soReadString except: %1, %2").arg(msg, errName));
}
}  // namespace

QString soReadString(const QJsonObject* store, const QString& key, const QString& def, const QString& errName) {
  // A null store returns def even when an error name is given, unlike the number readers, which
  // raise.
  if (!store) return def;
  const auto it = store->constFind(key);
  if (it == store->constEnd()) {
    if (!errName.isEmpty()) throw EVarnabyError(QStringLiteral("soReadString except: no value, %1").arg(errName));
    return def;
  }
  const QJsonValue v = it.value();
  switch (v.type()) {
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double:
      // Whole numbers print without a fraction, so 48000 reads as "48000"; other numbers go
      // through FloatToShortText.
      return isIntegral(v) ? QString::number(v.toVariant().toLongLong()) : FloatToShortText(v.toDouble());
    default:
      if (!errName.isEmpty()) raise(QStringLiteral("uncompatible type"), errName);
      return def;
  }
}

namespace {
// The value of a number key for soReadFloat and soReadInt: nullptr when the
// caller's default applies (or an error is raised when an error name is given).
const QJsonValue* numberSource(const QJsonObject* store, const QString& key, const QString& errName, QJsonValue* holder) {
  if (!store) {
    if (!errName.isEmpty()) raise(QStringLiteral("src not is object"), errName);
    return nullptr;
  }
  const auto it = store->constFind(key);
  if (it == store->constEnd()) {
    if (!errName.isEmpty()) throw EVarnabyError(QStringLiteral("soReadString except: no value, %1").arg(errName));
    return nullptr;
  }
  *holder = it.value();
  // Only numbers and strings qualify; a boolean, array, object or null gives the default or
  // raises.
  if (holder->type() == QJsonValue::Double || holder->type() == QJsonValue::String) return holder;
  if (!errName.isEmpty()) raise(QStringLiteral("uncompatible type"), errName);
  return nullptr;
}
}  // namespace

double soReadFloat(const QJsonObject* store, const QString& key, double def, const QString& errName) {
  QJsonValue holder;
  const QJsonValue* v = numberSource(store, key, errName, &holder);
  if (!v) return def;
  return v->type() == QJsonValue::Double ? v->toDouble() : TextToFloat(v->toString(), 0.0);
}

long long soReadInt(const QJsonObject* store, const QString& key, long long def, const QString& errName) {
  QJsonValue holder;
  const QJsonValue* v = numberSource(store, key, errName, &holder);
  if (!v) return def;
  // Integers are returned as stored, without a round trip through double that would lose digits
  // beyond 2^53. Fractions and strings are rounded by RoundHalfEven.
  if (v->type() == QJsonValue::Double && isIntegral(*v)) return v->toVariant().toLongLong();
  return RoundHalfEven(v->type() == QJsonValue::Double ? v->toDouble() : TextToFloat(v->toString(), 0.0));
}

bool soReadBool(const QJsonObject* store, const QString& key, bool def) {
  if (!store) return def;
  const auto it = store->constFind(key);
  if (it == store->constEnd()) return def;
  const QJsonValue v = it.value();
  if (v.isBool()) return v.toBool();
  // Any nonzero number counts as true, so 0.0 is false and -1 is true.
  if (v.isDouble()) return v.toDouble() != 0;
  if (v.isString()) {
    // Case and surrounding spaces are ignored, so " TRUE " reads as true. Other text counts only
    // when ParseFloatText accepts it, with nonzero meaning true; anything else gives def.
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true")) return true;
    if (s == QLatin1String("false")) return false;
    double d = 0;
    if (ParseFloatText(s, &d)) return d != 0;
  }
  return def;
}

bool SaveValueCash() { return ValueStore::instance().save(); }
void ClearValueCache(const QString& prefix) { ValueStore::instance().clearPrefix(prefix); }

QString FormatModeKey(const char* pattern, TPageMode mode, int channel) {
  const QString prefix = PageModePrefix(mode);
  // A pattern without %d gets only the prefix, so channel is ignored for it.
  if (QByteArray(pattern).contains("%d")) return Format(pattern, {prefix, channel});
  return Format(pattern, {prefix});
}
