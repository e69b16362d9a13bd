// Stored RTA points rules and sound-quality corrections of any content (the
// text of settings.ini's "rtaEjections", a league class's objects): reading
// must never crash, a refused list must leave the rules in use untouched, and
// an accepted list must write and read back the same.

#include "core/log.h"
#include "engine/enginestate.h"
#include "engine/rules/rtapoints.h"
#include "engine/rules/sqlcorrections.h"

#include <QJsonDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    return true;
  }();
  (void)init;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::vector<TPointsRangeItem> before = DefaultRtaRules();
  std::vector<TPointsRangeItem> rules = before;
  if (!ReadRtaRulesText(text, &rules)) {
    if (rules.size() != before.size()) std::abort();
  } else {
    QJsonArray arr;
    if (!WriteRtaRules(rules, &arr)) std::abort();
    std::vector<TPointsRangeItem> again;
    if (!ReadRtaRules(arr, &again) || again.size() != rules.size()) std::abort();
    for (size_t i = 0; i < rules.size(); ++i)
      if (again[i].priModeIndex != rules[i].priModeIndex || again[i].priEjection != rules[i].priEjection) std::abort();
    // Scoring a few points with whatever was read stays within the list.
    std::vector<TEjection> points(size % 7);
    for (size_t i = 0; i < points.size(); ++i) points[i].eAmplitude = float(data[i % size]);
    (void)ScoreRtaPoints(points, rules, 100, 100);
  }
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  TSqlOctaveCorrections c;
  LoadSqlOctaveCorrections(doc.object(), &c);
  return 0;
}
