#pragma once
// The rules behind the member forms, with no widget in sight: the cone area
// of the add-member form, the duplicate check, the pairing of a bracket
// pair's measurements, the texts, colours and controls of a member-details
// row, the hand-entered ("Edit Result") values, the measurement-count
// statistics and the order of the bracket statistics. The windows in
// members/ui are views over these functions.

#include "competition/model.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace competition {

// ---------------------------------------------------------------- add-member form

// Reads a driver count or another non-negative decimal typed by a person
// ("," counts as "."); nullopt when the text is not a number of at least 0.
std::optional<double> ParseCountText(const QString& text);

// The cone area the form shows: sum of count x rating-table area over the
// six sizes, times 6.4516 for metric, rounded halves to even.
long long ConeAreaOfCounts(const std::array<double, 6>& counts, bool metric);

// Another member of `event` (the one whose GUID equals `editedGuid`, ignoring
// case, is left out) with the same trimmed name and class, or with the same
// non-empty trimmed car number, all ignoring case; nullptr when there is none.
const TMember* FindDoubleMember(const TEvent& event, const QString& editedGuid, const QString& name,
                                const QString& className, const QString& carNumber);

// Directory entries whose name or car number contains the trimmed filter
// (ignoring case); every entry when the filter is blank. Indexes into `list`.
std::vector<int> FilterDirectory(const std::vector<TGlobalMember>& list, const QString& filter);
// "%s (%s)": name and car number of a directory entry.
QString DirectoryEntryText(const TGlobalMember& g);

// ---------------------------------------------------------------- member details

// The measurements the details window lists. One member (second == nullptr):
// every measurement with StandingLevel 0 or below, in list order, each with
// no partner. A pair at `level`: each measurement of the first member at that
// level, in order, paired with the next measurement of the second member at
// that level after the previously paired one; filling stops when the second
// member has none left.
using MeasurePair = std::pair<TMeasure*, TMeasure*>;
std::vector<MeasurePair> DetailMeasures(const TMember* first, const TMember* second, int level);

// The heading: "name, class" for one member, "name1, class - name2" for a pair.
QString DetailHeading(const TMember* first, const TMember* second);

// Which controls a row offers.
struct DetailControls {
  bool ignore = false;     // "Ignore measure"
  bool arbitr = false;     // "Failure of refereeing"
  bool remove = false;     // "Delete Measure"
  bool comment = false;    // "Comment" and an editable comment field
  bool enterData = false;  // "Enter Data"
};
DetailControls DetailControlsOf(const TMeasure& m, bool lockedEvent);

// Everything a row shows.
struct DetailRowTexts {
  QString number;
  QString power;
  QString frequency;
  QString measureTime;  // "mm:ss"
  QString start;        // "hh:nn:ss"
  QString finish;       // "hh:nn:ss"
  QString date;         // "dd-mmm-yyyy"
  QStringList bottom;   // summary lines, then the secondary result line
  TColor color = 0;     // both coloured areas
  QString comment;
};
DetailRowTexts DetailRowOf(const TMeasure& m, const TMeasure* paired);

// Row height: the bottom area's height plus 30, at least 65.
inline int DetailRowHeight(int bottomHeight) { return bottomHeight + 30 < 65 ? 65 : bottomHeight + 30; }

// The unit of a hand-added measurement in an AC/DC class, by the class's
// measurement type (0 DC, 1 AC active, 2 AC apparent, 3 efficiency).
QString AcdcUnitOfType(int type);

// A hand-added ("Add success measure") measurement: no result, fictive and
// deletable, at `level`, numbered after the member's largest number, dated
// `now` with the log line "[dd-mm-yy hh:nn] STOP".
std::unique_ptr<TMeasure> MakeSuccessMeasure(const TMember& member, int level, const QString& unit, TDateTime now);

// The class facts the "Edit Result" dialog needs.
struct EditResultClass {
  bool acdc = false;       // pmACDC: the result is "PWR"
  int measureType = 0;     // AC/DC measurement type, see AcdcUnitOfType
  THybridMode hybrid = hmNONE;
  int powerAcMode = 0;     // the class's "power-ac-mode"
};

// Which fields the dialog shows, with their captions and stored keys.
struct EditResultLayout {
  QString resultCaption;   // "SPL" or "PWR"
  bool frequency = true;
  bool power = false;      // "Volts", "Ampers", "Power"
  QString powerKey;        // "PWR_Power" or "PWR_VA"
  bool sql = false;        // "SQL" (SQL_LongAvg)
  bool wind = false;       // the wind SPL (SPL_Wind)
};
EditResultLayout EditResultLayoutOf(const EditResultClass& c);

// The dialog's values, as prefilled from a measurement or as entered.
struct EditResultValues {
  double result = 0;
  double frequency = 0;
  double volts = 0;
  double ampers = 0;
  double power = 0;
  double sql = 0;
  double wind = 0;
};
EditResultValues EditResultValuesOf(const TMeasure& m, const EditResultLayout& layout);
// Stores entered values: result and frequency; the measurement stops being
// fictive when the result is not 0 and the frequency is not 0 or hidden; the
// shown hybrid values go into their result objects (made when missing).
void ApplyEditResult(TMeasure& m, const EditResultLayout& layout, const EditResultValues& v);

// ---------------------------------------------------------------- statistics

// Counts of members per measurement count ("Statistics").
class StatisticsCounter {
 public:
  void AddValue(int v);
  const std::vector<std::pair<int, int>>& counters() const { return aCounters_; }
  // The table for `total` members: the "Total members count" row, then one
  // row per value (value, count, count x 100 / total in whole numbers),
  // sorted by the value's text. Empty when total is not above 0.
  std::vector<std::array<QString, 3>> Rows(int total) const;

 private:
  std::vector<std::pair<int, int>> aCounters_;
};

// Sorts bracket members for "Statistic": deeper first (bracket slots, or the
// loser-bracket level - 100 when larger); at equal depth a member whose last
// slot is a winner first.
int StandingDepth(const TMember& m);
void SortStandingMembers(std::vector<TMember*>& members);

}  // namespace competition
