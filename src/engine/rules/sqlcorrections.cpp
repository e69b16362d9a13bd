/*
 * Moves the twelve octave factors between TSqlOctaveCorrections and their JSON object, with either
 * the league class or the value store as source.
 */
#include "engine/rules/sqlcorrections.h"

#include "core/format.h"
#include "core/valuestore.h"

void LoadSqlOctaveCorrections(const QJsonObject& o, TSqlOctaveCorrections* c) {
  for (int i = 0; i < 12; ++i) {
    // Key "1" fills factor 0 and "12" factor 11; a missing key or any other JSON type keeps 1.0.
    const QJsonValue v = o.value(QString::number(i + 1));
    double x = 1.0;
    if (v.isString()) {
      if (!ParseFloatText(v.toString(), &x)) x = 1.0;
    } else if (v.isDouble()) {
      // An older writer may have stored the number itself.
      x = v.toDouble();
    }
    c->factors[size_t(i)] = x;
  }
}

QJsonObject SqlOctaveCorrectionsJson(const TSqlOctaveCorrections& c) {
  QJsonObject o;
  for (int i = 0; i < 12; ++i) o.insert(QString::number(i + 1), FloatToShortText(c.factors[size_t(i)]));
  return o;
}

void LoadPageSqlCorrections(TSqlOctaveCorrections* c, const QJsonObject* leagueClass) {
  if (leagueClass) {
    LoadSqlOctaveCorrections(leagueClass->value(QStringLiteral("sql-octave-corrections")).toObject(), c);
    return;
  }
  const QJsonObject* store = ValueStore::instance().ptr();
  // Without a value store object every factor reads as 1.
  LoadSqlOctaveCorrections(store ? store->value(QStringLiteral("sql-octave-calibrations")).toObject() : QJsonObject(), c);
}

void StorePageSqlCorrections(const TSqlOctaveCorrections& c) {
  // Always the value store's key, never the class's.
  ValueStore::instance().putObject(QStringLiteral("sql-octave-calibrations"), SqlOctaveCorrectionsJson(c));
}
