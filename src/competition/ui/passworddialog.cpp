/*
 * Builds the modal password window and the loop that guards a league operation with it.
 * CheckLeaguePassword shows a new TfmLeaguePassword for each try and reads its trimmed entry after
 * OK. It compares the entry through LeaguePasswordMatches and shows an error message before asking
 * again.
 */
#include "competition/ui/passworddialog.h"

#include "core/localisation.h"
#include "core/ui/msgbox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace competition {

TfmLeaguePassword::TfmLeaguePassword(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmLeaguePassword"));
  setWindowTitle(QStringLiteral("Authentication"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Enter password"), this);
  label->setObjectName(QStringLiteral("lblPassword"));
  edtPassword_ = new QLineEdit(this);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setEchoMode(QLineEdit::Password);
  label->setBuddy(edtPassword_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edtPassword_);
  layout->addWidget(buttons);
  setMinimumWidth(280);
  // No language controller: this window keeps its texts as designed.
}

// Leading and trailing blanks are dropped, so " abc " is compared as "abc".
QString TfmLeaguePassword::password() const { return edtPassword_->text().trimmed(); }

bool CheckLeaguePassword(QWidget* parent, const TLeagueItem& league, QString* enteredPassword) {
  // Cleared first, so after a cancel or for a league without a password the caller gets an empty
  // string.
  if (enteredPassword) enteredPassword->clear();
  if (league.liPassword.isEmpty()) return true;
  for (;;) {
    // A new window on each pass, so every try starts with an empty field.
    TfmLeaguePassword dlg(parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    const QString entered = dlg.password();
    if (LeaguePasswordMatches(league, entered)) {
      if (enteredPassword) *enteredPassword = entered;
      return true;
    }
    // After the error, the loop asks again; only a match or Cancel ends it.
    ShowMessage(parent, MsgKind::Error, CatalogueText(QStringLiteral("CSTR_INVALID_PASSWORD")), QStringLiteral("QUELMAR"));
  }
}

}  // namespace competition
