#pragma once
// "Add Member": the form in which a member is entered or edited, with the
// member directory under the name and the cone area computed from the six
// driver counts.

#include "competition/leagues.h"
#include "competition/model.h"

#include <QDialog>
#include <QStringList>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace competition {

class TFormAddMember : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAddMember(QWidget* parent = nullptr);

  // The GUID of the member edited or of the directory entry picked; empty for
  // a new member.
  QString FGUID;

  // Where the duplicate check looks, and which member it leaves out (the one
  // being edited; empty when adding).
  void setEvent(const TEvent* event, const QString& editedGuid);
  void setClasses(const QStringList& classes);
  void setButtonCaption(const QString& caption);
  // Fills every field from a member being edited.
  void fillFrom(const TMember& m);
  // Driver counts "0", cone area empty (hint "0"), "Imperial".
  void Clear();

  QString memberOrder() const;
  QString name() const;
  QString className() const;  // empty when none is chosen
  QString carNumber() const;
  // Counts as typed (decimal); the check on Add guarantees numbers.
  std::array<double, 6> speakerCounts() const;
  double coneArea() const;
  int measurementSystem() const;  // 0 imperial, 1 metric

  // The directory list as shown: entry texts, and picking one.
  QStringList directoryTexts() const;
  bool directoryVisible() const;
  void pickDirectoryEntry(int row);

  // The checks of "Add": returns the message that keeps the form open, or
  // an empty text when the input may be stored.
  QString checkInput() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void refreshDirectory();
  void recalcConeArea();
  void onAdd();

  const TEvent* event_ = nullptr;
  QString editedGuid_;
  std::vector<int> directoryRows_;  // GlobalMemberList indexes of the list rows

  QLineEdit* eMemberOrder;
  QLineEdit* eFIO;
  QListWidget* lbFilteredNames;
  QComboBox* cbbClass;
  QLineEdit* eCarNumber;
  std::array<QComboBox*, 6> cbbSpeak{};
  QLineEdit* seConeArea;
  QComboBox* cbbCaMesType;
  QPushButton* btnAdd;
  QPushButton* btnCancel;
};

}  // namespace competition

namespace competition {

// The league an event was created with (caption and signature), or nullptr.
const TLeagueItem* LeagueOfEvent(const TEvent& event);
// Position of a class in the event's league ignoring case; -1 when the class
// is not there, 0 when the league is not loaded.
int ClassIndexInLeague(const TEvent& event, const QString& className);

// Stores what the form holds: into `edit`, or into a new member appended to
// `event`. Returns the member, or nullptr when the referee declined to clear
// the bracket of the member's old class.
TMember* StoreAddMemberForm(QWidget* parent, const TFormAddMember& form, TEvent& event, TMember* edit);

}  // namespace competition
