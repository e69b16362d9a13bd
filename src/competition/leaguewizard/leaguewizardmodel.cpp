/*
 * Keeps the league being edited in the wizard: its texts and logo, an owned list of classes with a
 * selected row, and the class composer. EditSelected loads the selected class into the composer
 * and remembers its GUID. AddClass then builds the composer's parameters into a class that either
 * replaces the row with that GUID or is appended with a fresh GUID. LoadLeague starts from
 * NewLeague, so nothing of a previous league survives. Save checks the league, copies it into a
 * draft and hands that to SaveLeague.
 */
#include "competition/leaguewizard/leaguewizardmodel.h"

#include "core/localisation.h"

namespace competition {

void TLeagueWizardModel::NewLeague() {
  caption.clear();
  password.clear();
  referee.clear();
  contacts.clear();
  logoBmp.reset();
  classCaption.clear();
  classes_.clear();
  selectedRow_ = -1;
  currentGuid_.clear();
  updatedLeagueFileName.clear();
  composer.ClearMode();
}

void TLeagueWizardModel::LoadLeague(const TLeagueItem& league, const QString& enteredPassword) {
  NewLeague();
  // The entered password is kept only for a league that has one, so an unprotected league loads
  // with an empty password and Draft stores no digest for it.
  password = league.liPassword.isEmpty() ? QString() : enteredPassword.trimmed();
  for (const auto& c : league.liAllClassesList) AddCustom(*c);
  contacts = league.ContactsText();
  referee = league.liReferee;
  caption = league.liCaption;
  if (league.liLogo) logoBmp = *league.liLogo;
  updatedLeagueFileName = league.liFileName;
}

void TLeagueWizardModel::AddCustom(const TCustomClass& cls) {
  classes_.push_back(cls.clone());
}

QString TLeagueWizardModel::AddClass(bool update) {
  if (update && currentGuid_.isEmpty()) return QString();  // the button is disabled then
  if (classCaption.trimmed().isEmpty()) return CatalogueText(QStringLiteral("CSTR_CLASS_NOT_SET_NAME"));
  // A class needs a measuring mode; the list shows none until one is picked.
  if (composer.modeIndex() < 0) return QStringLiteral("Choose the class's measuring mode");
  QJsonObject params;
  const QString rejected = composer.BuildParams(&params);
  if (!rejected.isEmpty()) return rejected;

  auto cls = std::make_unique<TCustomClass>();
  cls->Caption = classCaption;
  cls->Mode = composer.Mode();
  cls->HybridMode = composer.HybridMode();
  cls->soClassParams = params;
  // Without update, even a class loaded by EditSelected gets a fresh GUID, so it is added beside
  // the original as a copy.
  const QString guid = update ? currentGuid_ : QString();
  bool replaced = false;
  if (!guid.isEmpty()) {
    cls->FGUID = guid;
    for (auto& row : classes_) {
      // GUIDs are matched regardless of letter case.
      if (row->FGUID.compare(guid, Qt::CaseInsensitive) == 0) {
        row = std::move(cls);
        replaced = true;
        break;
      }
    }
  } else {
    cls->FGUID = NewClassGuid();
  }
  // A class whose row was removed while it was being edited comes back as a
  // new row rather than being lost.
  if (!replaced) {
    classes_.push_back(std::move(cls));
  }
  // Clearing the GUID ends the edit, so a second update returns empty at the first guard and
  // changes nothing.
  currentGuid_.clear();
  classCaption.clear();
  return QString();
}

bool TLeagueWizardModel::EditSelected() {
  if (selectedRow_ < 0 || selectedRow_ >= int(classes_.size())) return false;
  const TCustomClass& c = *classes_[size_t(selectedRow_)];
  classCaption = c.Caption;
  currentGuid_ = c.FGUID;
  composer.TakeClass(c);
  return true;
}

void TLeagueWizardModel::RemoveSelected() {
  if (selectedRow_ < 0 || selectedRow_ >= int(classes_.size())) return;
  classes_.erase(classes_.begin() + selectedRow_);
  // When the last row is removed, the selection moves to the new last row: with 3 rows and row 2
  // removed, it becomes 1. It becomes -1 when the list empties.
  if (selectedRow_ >= int(classes_.size())) selectedRow_ = int(classes_.size()) - 1;
}

void TLeagueWizardModel::MoveSelectedUp() {
  // Row 0 cannot move up, and an out-of-range selection is ignored.
  if (selectedRow_ <= 0 || selectedRow_ >= int(classes_.size())) return;
  std::swap(classes_[size_t(selectedRow_)], classes_[size_t(selectedRow_ - 1)]);
  --selectedRow_;
}

void TLeagueWizardModel::MoveSelectedDown() {
  if (selectedRow_ < 0 || selectedRow_ + 1 >= int(classes_.size())) return;
  std::swap(classes_[size_t(selectedRow_)], classes_[size_t(selectedRow_ + 1)]);
  ++selectedRow_;
}

QString TLeagueWizardModel::CheckLeague() const {
  if (caption.trimmed().isEmpty()) return CatalogueText(QStringLiteral("CSTR_NO_DEFINE_LEAGUE_NAME"));
  if (classes_.empty()) return CatalogueText(QStringLiteral("CSTR_NO_DEFINE_LEAGUE_CLASSES"));
  return QString();
}

LeagueDraft TLeagueWizardModel::Draft() const {
  LeagueDraft d;
  d.caption = caption.trimmed();
  // A password that is blank after trimming counts as none.
  d.passwordDigest = password.trimmed().isEmpty() ? QString() : LeaguePasswordDigest(password);
  d.referee = referee.trimmed();
  d.contacts = contacts;
  for (const auto& c : classes_) d.classes.push_back(c->clone());
  d.logoBmp = logoBmp;
  return d;
}

QString TLeagueWizardModel::Save(const QString& leagueFolder, bool asCopy, QString* error) {
  const QString rejected = CheckLeague();
  if (!rejected.isEmpty()) {
    // The error pointer may be null. An empty return is what signals that nothing was saved.
    if (error) *error = rejected;
    return QString();
  }
  // A copy always goes under a free name, also when the caption is unchanged,
  // so that it never replaces the league it was made from.
  return SaveLeague(Draft(), asCopy ? QString() : updatedLeagueFileName, leagueFolder, error);
}

}  // namespace competition
