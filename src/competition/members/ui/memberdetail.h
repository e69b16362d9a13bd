#pragma once
// "Member details": one row per measurement of a member, or of the two
// members of a bracket pair, where the referee marks attempts as ignored or
// annulled, comments them, adds a result by hand and enters its values
// ("Edit Result").

#include "competition/members/memberrules.h"
#include "competition/model.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <vector>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace competition {

class TCustomClass;

// The class facts of "Edit Result" for a class of the league (nullptr: a
// plain sound class).
EditResultClass EditResultClassOf(const TCustomClass* cls);

// "Edit Result": the result, the frequency and the hybrid values of a class.
class TfmEditResult : public QDialog {
  Q_OBJECT
 public:
  TfmEditResult(const EditResultLayout& layout, const EditResultValues& values, const QString& memberName,
                QWidget* parent = nullptr);
  // The values as entered; valid after the dialog closed with Save.
  EditResultValues values() const { return values_; }
  // Reads every shown field; returns the message that keeps the dialog open
  // (a field that is not a number), or empty text.
  QString readFields();

 private:
  QLineEdit* addField(const char* obj, const QString& caption, double value);
  EditResultLayout layout_;
  EditResultValues values_;
  QLineEdit* edtResult = nullptr;
  QLineEdit* edtFrequency = nullptr;
  QLineEdit* edtVolts = nullptr;
  QLineEdit* edtAmpers = nullptr;
  QLineEdit* edtPower = nullptr;
  QLineEdit* edtSql = nullptr;
  QLineEdit* edtWind = nullptr;
  QFormLayout* form_ = nullptr;
};

class TfmMemberDetail;

// One row: the heading (fdNumber -1) or one measurement (with its partner in
// a pair).
class TfrmDetail : public QFrame {
  Q_OBJECT
 public:
  // The heading row.
  explicit TfrmDetail(QWidget* parent);
  // A measurement's row.
  TfrmDetail(TfmMemberDetail* owner, TMeasure* m, TMeasure* paired, bool locked, QWidget* parent);

  int fdNumber = -1;
  int fdNumber1 = -1;
  TMeasure* measure() const { return measure_; }
  TMeasure* paired() const { return paired_; }
  // Forgets the measurements once the row is on its way out, so that a late
  // signal never reaches a measurement that was removed.
  void detach();

  void SetCommonData(const DetailRowTexts& t);
  void SetBottomData(const QStringList& lines);
  void SetComment(const QString& text);
  void ReCalcHeight();
  QString PowerValue() const;
  QString FreqValue() const;
  void setColor(TColor c);

 private:
  void build(bool heading);
  void onFlagChanged(TMeasure* m, int flag, bool value);
  void storeComment();

  TfmMemberDetail* owner_ = nullptr;
  TMeasure* measure_ = nullptr;
  TMeasure* paired_ = nullptr;
  QLabel* lblNumber = nullptr;
  QLabel* lblPower = nullptr;
  QLabel* lblFrequency = nullptr;
  QLabel* lblMeasureTime = nullptr;
  QLabel* lblStart = nullptr;
  QLabel* lblFinish = nullptr;
  QLabel* lblDate = nullptr;
  QLabel* lblBottom = nullptr;
  QWidget* pnlCells = nullptr;
  QCheckBox* chkIgnore = nullptr;
  QCheckBox* chkArbitr = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnComment = nullptr;
  QPushButton* btnEnterData = nullptr;
  QLineEdit* edtComment = nullptr;
};

class TfmMemberDetail : public QDialog {
  Q_OBJECT
 public:
  // `event` gives the league class of the member (for "Add success measure"
  // and "Edit Result"); `changed` runs after each correction.
  TfmMemberDetail(TEvent& event, std::function<void()> changed, QWidget* parent = nullptr);

  TMember* FMember = nullptr;
  TMember* FMember2 = nullptr;
  int StandLevel = 0;
  bool FLockedEvent = false;

  void AddMember(TMember* member, bool lockedEvent);
  void AddTwoMembers(TMember* mem1, TMember* mem2, int level, bool lockedEvent);

  // Whether the referee changed anything since the window opened.
  bool anythingChanged() const { return changed_; }
  const std::vector<QPointer<TfrmDetail>>& rows() const { return rows_; }

  // The actions of a row and of the window, callable by tests.
  void addSuccessMeasure();
  void deleteMeasure(TfrmDetail* row);
  void enterData(TfrmDetail* row);
  void invalidate();

  // Opens "Edit Result" for one measurement; returns false when cancelled.
  // Tests replace the dialog with a function that fills it.
  using EditResultRunner = std::function<bool(TfmEditResult& dialog)>;
  void setEditResultRunner(EditResultRunner r) { runner_ = std::move(r); }

 private:
  void rebuildRows();
  void releaseHiddenRows();
  const TCustomClass* memberClass() const;

  TEvent& event_;
  std::function<void()> onChanged_;
  bool changed_ = false;
  EditResultRunner runner_;
  QLabel* lblMemberName = nullptr;
  QPushButton* btnAddSuccess = nullptr;
  QWidget* rowsHost_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::vector<QPointer<TfrmDetail>> rows_;
  std::vector<QPointer<TfrmDetail>> hidden_;
};

}  // namespace competition
