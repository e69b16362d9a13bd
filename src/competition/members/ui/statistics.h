#pragma once
// "Statistics" (members per measurement count) and "Statistic" (the bracket
// standings of one class, from which award certificates are printed).

#include "competition/members/memberentry.h"
#include "competition/members/memberrules.h"
#include "competition/model.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace competition {

class TfmStatistics : public QDialog {
  Q_OBJECT
 public:
  explicit TfmStatistics(QWidget* parent = nullptr);
  void AddValue(int iValue) { counter_.AddValue(iValue); }
  const std::vector<std::pair<int, int>>& aCounters() const { return counter_.counters(); }
  int TotalCount() const { return total_; }
  // Setting a count above 0 fills the table.
  void setTotalCount(int total);
  QTableWidget* table() const { return grid_; }

 private:
  StatisticsCounter counter_;
  int total_ = 0;
  QTableWidget* grid_;
  QWidget* buttons_;
};

class TfmStandingStat : public QDialog {
  Q_OBJECT
 public:
  explicit TfmStandingStat(QWidget* parent = nullptr);
  // Shows `lst` (the caller keeps owning the list and the members) sorted by
  // how far each member came in the bracket.
  void AddMembers(const std::vector<TMember*>& lst, const QString& className, TEvent* se);
  const std::vector<TMember*>& standMems() const { return standMems_; }
  TEvent* selEvent = nullptr;

  // "Print Award" with `hook` as the print manager (unset: the one set by
  // SetAwardPrintHook).
  void printAward(const AwardPrintHook& hook = {});

 private:
  std::vector<TMember*> standMems_;
  TMember* lastTicked_ = nullptr;
  QLabel* lblClass_;
  QCheckBox* chkSelectAll_;
  QWidget* rowsHost_;
  QVBoxLayout* rowsLayout_;
  std::vector<QCheckBox*> ticks_;
};

// The print manager set for "Print Award" (may be empty).
const AwardPrintHook& AwardPrintHookFunction();

}  // namespace competition
