/*
 * Serialises QJsonValue trees to text by recursive descent: write dispatches on the value type,
 * and writeObject and writeArray recurse with depth one greater. Every string and key passes
 * through appendQuoted, so JsonStyle decides escaping and layout in one place. Plain QJsonObject
 * members come out in that class's own sorted key order. OrderedJsonObject keeps insertion order
 * by holding each member's plain value beside an optional ordered copy, and orderedToText prints
 * that copy when there is one.
 */
#include "core/jsonwriter.h"

#include "core/format.h"

#include <QVariant>

#include <cmath>

namespace {

void appendQuoted(QString& out, const QString& s, const JsonStyle& style) {
  out += QLatin1Char('"');
  for (QChar c : s) {
    const ushort u = c.unicode();
    switch (u) {
      case '"': out += QLatin1String("\\\""); break;
      case '\\': out += QLatin1String("\\\\"); break;
      case '\b': out += QLatin1String("\\b"); break;
      case '\f': out += QLatin1String("\\f"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '/':
        out += style.escapeSlash ? QLatin1String("\\/") : QLatin1String("/");
        break;
      default:
        if (u < 0x20 || (style.escapeNonAscii && u > 0x7E)) {
          out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
          out += c;
        }
    }
  }
  out += QLatin1Char('"');
}

// Values stored as integers print through toLongLong, so large ones keep every digit. Whole
// doubles below 1e15 in magnitude print with no fraction (3.0 gives "3"). Infinities and NaN
// become null, since JSON has no text for them; anything else goes to FloatToShortText.
QString numberText(const QJsonValue& v) {
  const QVariant var = v.toVariant();
  if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int || var.typeId() == QMetaType::ULongLong)
    return QString::number(var.toLongLong());
  const double d = v.toDouble();
  if (!std::isfinite(d)) return QStringLiteral("null");
  if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(static_cast<long long>(d));
  return FloatToShortText(d);
}

void newline(QString& out, const JsonStyle& style, int depth) {
  if (!style.indented) return;
  out += QLatin1Char('\n');
  out += QString(depth * style.indentWidth, QLatin1Char(' '));
}

void write(QString& out, const QJsonValue& v, const JsonStyle& style, int depth);

// Empty containers stay as {} even when indented. Example with indentWidth 2: {"a":1} becomes "{",
// newline, two spaces, "\"a\": 1", newline, "}". From the second member on, the comma comes before
// that member's newline.
void writeObject(QString& out, const QJsonObject& o, const JsonStyle& style, int depth) {
  if (o.isEmpty()) {
    out += QLatin1String("{}");
    return;
  }
  out += QLatin1Char('{');
  bool first = true;
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!first) out += QLatin1Char(',');
    first = false;
    newline(out, style, depth + 1);
    appendQuoted(out, it.key(), style);
    out += style.indented ? QLatin1String(": ") : QLatin1String(":");
    write(out, it.value(), style, depth + 1);
  }
  newline(out, style, depth);
  out += QLatin1Char('}');
}

void writeArray(QString& out, const QJsonArray& a, const JsonStyle& style, int depth) {
  if (a.isEmpty()) {
    out += QLatin1String("[]");
    return;
  }
  out += QLatin1Char('[');
  bool first = true;
  for (const QJsonValue& e : a) {
    if (!first) out += QLatin1Char(',');
    first = false;
    newline(out, style, depth + 1);
    write(out, e, style, depth + 1);
  }
  newline(out, style, depth);
  out += QLatin1Char(']');
}

void write(QString& out, const QJsonValue& v, const JsonStyle& style, int depth) {
  switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += QLatin1String("null"); break;
    case QJsonValue::Bool: out += v.toBool() ? QLatin1String("true") : QLatin1String("false"); break;
    case QJsonValue::Double: out += numberText(v); break;
    case QJsonValue::String: appendQuoted(out, v.toString(), style); break;
    case QJsonValue::Array: writeArray(out, v.toArray(), style, depth); break;
    case QJsonValue::Object: writeObject(out, v.toObject(), style, depth); break;
  }
}
}  // namespace

QString JsonToText(const QJsonValue& v, const JsonStyle& style) {
  QString out;
  write(out, v, style, 0);
  return out;
}
QString JsonToText(const QJsonObject& o, const JsonStyle& style) { return JsonToText(QJsonValue(o), style); }
QString JsonToText(const QJsonArray& a, const JsonStyle& style) { return JsonToText(QJsonValue(a), style); }

QString JsonQuote(const QString& s, const JsonStyle& style) {
  QString out;
  appendQuoted(out, s, style);
  return out;
}

// Keys compare exactly, with case. A key already present keeps its place and takes the new value;
// clearing nested makes the plain value the one printed.
void OrderedJsonObject::insert(const QString& key, const QJsonValue& value) {
  for (auto& it : items_) {
    if (it.key == key) {
      it.value = value;
      it.nested.clear();
      return;
    }
  }
  items_.append({key, value, {}});
}

// The plain value is stored too, so value() and toObject() still see the contents, while
// orderedToText prints the ordered copy.
void OrderedJsonObject::insert(const QString& key, const OrderedJsonObject& value) {
  for (auto& it : items_) {
    if (it.key == key) {
      it.value = value.toObject();
      it.nested = {value};
      return;
    }
  }
  items_.append({key, value.toObject(), {value}});
}

bool OrderedJsonObject::contains(const QString& key) const {
  for (const auto& it : items_)
    if (it.key == key) return true;
  return false;
}

// A missing key gives Undefined, which write prints as null.
QJsonValue OrderedJsonObject::value(const QString& key) const {
  for (const auto& it : items_)
    if (it.key == key) return it.value;
  return QJsonValue(QJsonValue::Undefined);
}

// The result follows QJsonObject's own key order, so insertion order is lost here; only toText
// keeps it.
QJsonObject OrderedJsonObject::toObject() const {
  QJsonObject o;
  for (const auto& it : items_) o.insert(it.key, it.value);
  return o;
}

// Same layout as writeObject, but members come in insertion order, and an ordered nested object
// recurses here instead of through write.
QString orderedToText(const OrderedJsonObject& obj, const JsonStyle& style, int depth) {
  QString out;
  if (obj.items_.isEmpty()) return QStringLiteral("{}");
  out += QLatin1Char('{');
  bool first = true;
  for (const auto& it : obj.items_) {
    if (!first) out += QLatin1Char(',');
    first = false;
    newline(out, style, depth + 1);
    appendQuoted(out, it.key, style);
    out += style.indented ? QLatin1String(": ") : QLatin1String(":");
    if (!it.nested.isEmpty())
      out += orderedToText(it.nested.first(), style, depth + 1);
    else
      write(out, it.value, style, depth + 1);
  }
  newline(out, style, depth);
  out += QLatin1Char('}');
  return out;
}

QString OrderedJsonObject::toText(const JsonStyle& style) const { return orderedToText(*this, style, 0); }
