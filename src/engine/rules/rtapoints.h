#pragma once
// RTA points: the score of a spectrum against a base level. Each rule takes
// the points that stray at least its ejection (dB) from the base and not yet
// taken by an earlier rule, catches some of them by its kind, and takes its
// substraction off the maximum score for every point caught.

#include "engine/engine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

constexpr int kRtaRuleKinds = 9;

// The catalogue key of a rule kind's caption ("CSTR_POINTS_EJECT_FIRST", ...);
// an empty text for a kind outside 0..8.
QString RtaRuleKindKey(int kind);

// The rules used when nothing is stored.
std::vector<TPointsRangeItem> DefaultRtaRules();

// Scores `points` (their eSelected/eSubstraction/eParentId are written).
// Returns maxScore minus the substractions of every caught point, or 0
// without rules. `logLine` receives one line per caught point (the first 50
// of a rule that catches all its points), nullptr for none.
double ScoreRtaPoints(std::vector<TEjection>& points, const std::vector<TPointsRangeItem>& rules, double base,
                      double maxScore, const std::function<void(const QString&)>& logLine = nullptr);

// Reads the rules from their stored JSON array (objects with "rta-ejection",
// "rta-substraction", "rta-order", "rta-mode-index"), in "rta-order".
// A missing or ill-typed field, a kind outside 0..8, or a row whose ejection
// or substraction is 0 refuses the whole list: returns false, `*rules` is
// left as it was and `*error` gets the catalogue message
// ("CSTR_RTA_WRONG_EJECTION_VALUES") with the row number.
bool ReadRtaRules(const QJsonArray& array, std::vector<TPointsRangeItem>* rules, QString* error = nullptr,
                  int* badRow = nullptr);
// The same from the text of a settings key ("rtaEjections"); an empty text
// gives the default rules.
bool ReadRtaRulesText(const QString& text, std::vector<TPointsRangeItem>* rules, QString* error = nullptr,
                      int* badRow = nullptr);
// Writes the grid rows as the stored array. Stops at the first row whose
// ejection or substraction is 0: returns false with that row (from 1) in
// *badRow and the catalogue message in *error; nothing is written then.
bool WriteRtaRules(const std::vector<TPointsRangeItem>& rows, QJsonArray* out, QString* error = nullptr,
                   int* badRow = nullptr);

// Parses the command line's "E,S,K;E,S,K;..." form (K the kind 0..8).
bool ParseRtaRulesOption(const QString& text, std::vector<TPointsRangeItem>* rules);

// ---- where a page keeps its rules -------------------------------------------
// A league page: the class parameters' "rta-show-points" object, whose
// "rta-ejections-array" holds the rules. Other pages: the text of the key
// "rtaEjections" in section "Settings" of settings.ini. Nothing stored gives
// the default rules; a stored list that is refused leaves `*rules` as it was
// and returns false with the catalogue message in *error.
bool LoadPageRtaRules(const QJsonObject* leagueClass, std::vector<TPointsRangeItem>* rules, QString* error = nullptr);
// Writes the grid rows of a page without a class to settings.ini (compact
// JSON text). A zero row refuses the whole grid, leaving the stored rules
// unchanged: false with *badRow and *error set.
bool StorePageRtaRules(const std::vector<TPointsRangeItem>& rows, QString* error = nullptr, int* badRow = nullptr);
