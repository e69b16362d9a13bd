#pragma once
// The league editor's data, without widgets: the league's own fields, its
// class list with the class being composed, and saving.
//
// The window shows this model and hands every user action to it; tests
// drive it directly.

#include "competition/leaguewizard/classcomposer.h"
#include "competition/leagues.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace competition {

class TLeagueWizardModel {
 public:
  // League fields as typed.
  QString caption;
  QString password;  // the password in clear while the window is open; never logged, stored only as its digest
  QString referee;
  QString contacts;
  std::optional<QByteArray> logoBmp;  // the 96 x 96 view as shown; none: no logo

  // The class being composed.
  TClassComposer composer;
  QString classCaption;

  // Starts a new league: everything empty.
  void NewLeague();
  // Starts editing a loaded league. `enteredPassword` is what the user typed
  // at the password check (empty when the league has none).
  void LoadLeague(const TLeagueItem& league, const QString& enteredPassword);

  // ------------------------------------------------------------ classes
  const std::vector<std::unique_ptr<TCustomClass>>& Classes() const { return classes_; }
  int selectedRow() const { return selectedRow_; }
  void SelectRow(int row) { selectedRow_ = row >= 0 && row < int(classes_.size()) ? row : -1; }
  // Appends a copy of a class (parameters deep-copied, GUID kept).
  void AddCustom(const TCustomClass& cls);

  // The GUID of the class taken with "<< Edit"; "Update >>" is enabled only
  // while it is set.
  const QString& CurrentCustomGuid() const { return currentGuid_; }
  bool UpdateEnabled() const { return !currentGuid_.isEmpty(); }

  // "Add >>" (update false) and "Update >>" (update true). Returns the
  // rejection to show (empty when the class went into the list).
  QString AddClass(bool update);
  // "<< Edit": takes the selected row into the composer. False without one.
  bool EditSelected();
  void RemoveSelected();
  void MoveSelectedUp();
  void MoveSelectedDown();

  // ------------------------------------------------------------ saving
  // The league file being edited; empty for a new league. "Save as copy" is
  // offered exactly when it is set.
  QString updatedLeagueFileName;
  bool SaveAsCopyVisible() const { return !updatedLeagueFileName.isEmpty(); }

  // The rejection of the league as a whole (empty when it may be saved).
  QString CheckLeague() const;
  LeagueDraft Draft() const;
  // Writes the league into `leagueFolder`: over the edited file, or, for a
  // new league and for a copy, under a free name made from the caption. On
  // success returns the path written; otherwise empty with the reason in
  // `error` (a rejection message or the system's reason) and nothing written.
  QString Save(const QString& leagueFolder, bool asCopy, QString* error);

 private:
  std::vector<std::unique_ptr<TCustomClass>> classes_;
  int selectedRow_ = -1;
  QString currentGuid_;
};

}  // namespace competition
