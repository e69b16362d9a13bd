/*
 * Reads, writes and applies the RTA points rules. Each rule ejects a chosen subset of the points
 * whose amplitude deviates from the base by at least its ejection value, and every ejected point
 * costs the rule's substraction from the maximum score. Rules come from a league class object,
 * from the stored "rtaEjections" setting, or from a command-line option text. JSON rows are
 * ordered by "rta-order" and written back with orders 1, 2, 3. A blank setting or a missing league
 * array gives the three default rules. A failed read reports its 1-based row with the catalogue's
 * wrong-values text.
 */
#include "engine/rules/rtapoints.h"

#include "core/format.h"
#include "core/inifile.h"
#include "core/localisation.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

namespace {
// Indexed by priModeIndex in the same order as the switch in ScoreRtaPoints: first, last, all but
// first, all but last, max, min, all but max, all but min, any.
const char* const kKindKeys[kRtaRuleKinds] = {
    "CSTR_POINTS_EJECT_FIRST", "CSTR_POINTS_EJECT_LAST",    "CSTR_POINTS_EJECT_NOT_FIRST",
    "CSTR_POINTS_EJECT_NOT_LAST", "CSTR_POINTS_EJECT_MAX", "CSTR_POINTS_EJECT_MIN",
    "CSTR_POINTS_EJECT_NOT_MAX", "CSTR_POINTS_EJECT_NOT_MIN", "CSTR_POINTS_EJECT_ANY"};

TPointsRangeItem makeRule(float ejection, float substraction, int kind) {
  TPointsRangeItem r;
  r.priEjection = ejection;
  r.priSubstraction = substraction;
  r.priModeIndex = kind;
  // The name is looked up in the catalogue, so the score log shows the kind's localised text.
  r.priModeName = CatalogueText(RtaRuleKindKey(kind));
  return r;
}

QString wrongValues(int row) {
  return CatalogueText(QStringLiteral("CSTR_RTA_WRONG_EJECTION_VALUES")) + Format(" (%d)", {row});
}

// The grid keeps single-precision values; a value that is 0 or does not fit
// one is a wrong value.
bool fitsRule(double v) { return std::fabs(v) <= double(FLT_MAX) && float(v) != 0.0f; }

bool numberField(const QJsonObject& o, const char* key, double* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble() || !std::isfinite(v.toDouble())) return false;
  *out = v.toDouble();
  return true;
}
}  // namespace

QString RtaRuleKindKey(int kind) {
  if (kind < 0 || kind >= kRtaRuleKinds) return QString();
  return QString::fromLatin1(kKindKeys[kind]);
}

// Rules apply in order. Any point deviating 6 or more costs 3. Of the points still free at 4 or
// more, the first costs 3 and each of the others costs 1.
std::vector<TPointsRangeItem> DefaultRtaRules() { return {makeRule(6, 3, 8), makeRule(4, 3, 0), makeRule(4, 1, 2)}; }

// A point taken by one rule is marked eSelected and skipped by every later rule, so earlier rules
// win. The result subtracts the eSubstraction of all points, including values the points carried
// before the call.
double ScoreRtaPoints(std::vector<TEjection>& points, const std::vector<TPointsRangeItem>& rules, double base,
                      double maxScore, const std::function<void(const QString&)>& logLine) {
  // With no rules the score is 0, not maxScore.
  if (rules.empty()) return 0;
  std::vector<int> collected;
  collected.reserve(points.size());
  for (const TPointsRangeItem& rule : rules) {
    collected.clear();
    int maxAt = -1, minAt = -1;
    double maxDev = 0, minDev = 0;
    for (int i = 0; i < int(points.size()); ++i) {
      TEjection& e = points[size_t(i)];
      if (e.eSelected) continue;
      const double dev = std::fabs(double(e.eAmplitude) - base);
      // For example, with base 120 an amplitude of 125.5 has a deviation of 5.5. A rule with
      // ejection 4 catches it, and one with 6 does not.
      if (dev < rule.priEjection) continue;
      e.eParentId = i;
      // Positions in `collected`, so that the kinds below never index past it.
      const int pos = int(collected.size());
      collected.push_back(i);
      // The comparisons are strict, so among equal deviations the earliest collected point stays
      // as max and as min.
      if (maxAt < 0 || dev > maxDev) {
        maxAt = pos;
        maxDev = dev;
      }
      if (minAt < 0 || dev < minDev) {
        minAt = pos;
        minDev = dev;
      }
    }
    const int n = int(collected.size());
    if (n == 0) continue;
    int logged = 0;
    // These are the kinds that can take many points; they log at most 50 lines per rule, while
    // single-point kinds always log.
    const bool all = rule.priModeIndex == 2 || rule.priModeIndex == 3 || rule.priModeIndex == 6 ||
                     rule.priModeIndex == 7 || rule.priModeIndex == 8;
    auto take = [&](int pos) {
      if (pos < 0 || pos >= n) return;
      const int idx = collected[size_t(pos)];
      TEjection& e = points[size_t(idx)];
      e.eSelected = true;
      e.eSubstraction = rule.priSubstraction;
      if (logLine && (!all || logged < 50)) {
        logLine(Format("%d: ejection=%f, substraction=%f, %s",
                       {idx, std::fabs(double(e.eAmplitude) - base), double(rule.priSubstraction), rule.priModeName}));
        ++logged;
      }
    };
    switch (rule.priModeIndex) {
      case 0: take(0); break;
      case 1: take(n - 1); break;
      case 2: for (int k = 1; k < n; ++k) take(k); break;
      case 3: for (int k = 0; k < n - 1; ++k) take(k); break;
      case 4: take(maxAt); break;
      case 5: take(minAt); break;
      // With a single collected point this kind takes nothing, because that point is the maximum.
      // Case 7 behaves the same way for the minimum.
      case 6: for (int k = 0; k < n; ++k) if (k != maxAt) take(k); break;
      case 7: for (int k = 0; k < n; ++k) if (k != minAt) take(k); break;
      case 8: for (int k = 0; k < n; ++k) take(k); break;
      default: break;  // an unknown kind catches nothing
    }
  }
  double sum = 0;
  for (const TEjection& e : points) sum += e.eSubstraction;
  return maxScore - sum;
}

bool ReadRtaRules(const QJsonArray& array, std::vector<TPointsRangeItem>* rules, QString* error, int* badRow) {
  // The multimap sorts by "rta-order" and keeps rows with equal orders in their array order.
  std::multimap<double, TPointsRangeItem> ordered;
  int row = 0;
  for (const QJsonValue& v : array) {
    ++row;
    const QJsonObject o = v.toObject();
    double ej = 0, sub = 0, order = 0, kind = 0;
    // A row fails unless all four fields are finite numbers, the kind is a whole number within
    // range, and both values are nonzero and fit a float. The first failing row aborts the read
    // and leaves *rules unchanged.
    const bool ok = v.isObject() && numberField(o, "rta-ejection", &ej) && numberField(o, "rta-substraction", &sub) &&
                    numberField(o, "rta-order", &order) && numberField(o, "rta-mode-index", &kind) &&
                    kind == std::floor(kind) && kind >= 0 && kind < kRtaRuleKinds && fitsRule(ej) && fitsRule(sub);
    if (!ok) {
      if (error) *error = wrongValues(row);
      if (badRow) *badRow = row;
      return false;
    }
    ordered.emplace(order, makeRule(float(ej), float(sub), int(kind)));
  }
  std::vector<TPointsRangeItem> out;
  for (auto& [order, r] : ordered) out.push_back(r);
  *rules = std::move(out);
  return true;
}

bool ReadRtaRulesText(const QString& text, std::vector<TPointsRangeItem>* rules, QString* error, int* badRow) {
  // Blank or whitespace-only text means the defaults, not an error.
  if (text.trimmed().isEmpty()) {
    *rules = DefaultRtaRules();
    return true;
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &pe);
  // Invalid JSON, or JSON that is not an array, is reported as row 1.
  if (pe.error != QJsonParseError::NoError || !doc.isArray()) {
    if (error) *error = wrongValues(1);
    if (badRow) *badRow = 1;
    return false;
  }
  return ReadRtaRules(doc.array(), rules, error, badRow);
}

bool WriteRtaRules(const std::vector<TPointsRangeItem>& rows, QJsonArray* out, QString* error, int* badRow) {
  QJsonArray arr;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TPointsRangeItem& r = rows[i];
    // Zero values and unknown kinds are refused here as well, so a stored grid always reads back.
    if (r.priEjection == 0 || r.priSubstraction == 0 || r.priModeIndex < 0 || r.priModeIndex >= kRtaRuleKinds) {
      if (error) *error = wrongValues(int(i) + 1);
      if (badRow) *badRow = int(i) + 1;
      return false;
    }
    QJsonObject o;
    o.insert(QStringLiteral("rta-ejection"), double(r.priEjection));
    o.insert(QStringLiteral("rta-substraction"), double(r.priSubstraction));
    // The order is rewritten as the 1-based position, so reading back keeps the grid's row order.
    o.insert(QStringLiteral("rta-order"), int(i) + 1);
    o.insert(QStringLiteral("rta-mode-index"), r.priModeIndex);
    arr.append(o);
  }
  *out = arr;
  return true;
}

bool ParseRtaRulesOption(const QString& text, std::vector<TPointsRangeItem>* rules) {
  std::vector<TPointsRangeItem> out;
  // The format is "ejection,substraction,kind" joined by ';', for example "6,3,8;4,1,2". Empty
  // parts are skipped, and any malformed part rejects the whole text.
  for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QStringList f = part.split(QLatin1Char(','));
    if (f.size() != 3) return false;
    double ej = 0, sub = 0;
    bool okK = false;
    const int kind = f[2].trimmed().toInt(&okK);
    if (!ParseFloatText(f[0], &ej) || !ParseFloatText(f[1], &sub) || !okK || kind < 0 || kind >= kRtaRuleKinds ||
        !fitsRule(ej) || !fitsRule(sub))
      return false;
    out.push_back(makeRule(float(ej), float(sub), kind));
  }
  // An option that yields no rules is rejected, leaving *rules as it was.
  if (out.empty()) return false;
  *rules = std::move(out);
  return true;
}

bool LoadPageRtaRules(const QJsonObject* leagueClass, std::vector<TPointsRangeItem>* rules, QString* error) {
  // A league class takes precedence over the stored setting; its rules sit under
  // "rta-show-points"/"rta-ejections-array".
  if (leagueClass) {
    const QJsonValue arr = leagueClass->value(QStringLiteral("rta-show-points")).toObject().value(QStringLiteral("rta-ejections-array"));
    if (arr.isUndefined() || arr.isNull()) {
      *rules = DefaultRtaRules();
      return true;
    }
    if (!arr.isArray()) {
      if (error) *error = wrongValues(1);
      return false;
    }
    return ReadRtaRules(arr.toArray(), rules, error);
  }
  return ReadRtaRulesText(SettingLoad(QStringLiteral("Settings"), QStringLiteral("rtaEjections")), rules, error);
}

bool StorePageRtaRules(const std::vector<TPointsRangeItem>& rows, QString* error, int* badRow) {
  QJsonArray arr;
  if (!WriteRtaRules(rows, &arr, error, badRow)) return false;
  SettingSave(QStringLiteral("Settings"), QStringLiteral("rtaEjections"),
              QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
  return true;
}
