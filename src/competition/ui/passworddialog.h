#pragma once
// The league password check that guards editing and deleting a league.

#include "competition/leagues.h"

#include <QDialog>

class QLineEdit;

namespace competition {

// The small "Authentication" window: "Enter password", a masked entry, OK and
// Cancel.
class TfmLeaguePassword : public QDialog {
  Q_OBJECT
 public:
  explicit TfmLeaguePassword(QWidget* parent = nullptr);
  QString password() const;

 private:
  QLineEdit* edtPassword_;
};

// Asks for the league's password until it matches or the user cancels.
// A league without a password passes at once (with an empty password).
// Returns true and the trimmed entry when the operation may go on.
bool CheckLeaguePassword(QWidget* parent, const TLeagueItem& league, QString* enteredPassword = nullptr);

}  // namespace competition
