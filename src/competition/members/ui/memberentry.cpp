/*
 * Opens the member dialogs of an event and carries their results back into the event and the
 * database. ShowAddMemberForm fills the add/edit form either from the member being edited or from
 * nothing, and passes an accepted form to StoreAddMemberForm. ShowMemberDetail recounts the
 * measures, runs the `changed` callback and saves only when the referee changed something. Each
 * function runs its dialog modally and returns once it closes.
 */
#include "competition/members/memberentry.h"

#include "competition/eventdb.h"
#include "competition/leagues.h"
#include "competition/members/ui/addmember.h"
#include "competition/members/ui/memberdetail.h"
#include "competition/members/ui/statistics.h"
#include "core/log.h"
#include "core/localisation.h"

#include <QPointer>

namespace competition {

// When LeagueOfEvent finds a league, the classes come from that league, and a power league keeps
// only classes whose mode is pmACDC. Without a league, each member's class is taken once, ignoring
// case, and empty names are skipped. For example, members in "Pro", "pro" and "" give just "Pro".
QStringList AddMemberClassList(const TEvent& event) {
  QStringList out;
  if (const TLeagueItem* league = LeagueOfEvent(event)) {
    const bool power = league->IsPowerLeague();
    for (const auto& c : league->liAllClassesList)
      if (!power || c->Mode == pmACDC) out << c->Caption;
    return out;
  }
  for (const auto& m : event.MemberList) {
    bool known = false;
    for (const QString& c : out) known = known || c.compare(m->mClassName, Qt::CaseInsensitive) == 0;
    if (!known && !m->mClassName.isEmpty()) out << m->mClassName;
  }
  return out;
}

TMember* ShowAddMemberForm(QWidget* parent, EventDatabase& db, TEvent& event, TMember* edit, const QStringList& classes) {
  Q_UNUSED(db);
  TFormAddMember form(parent);
  // An empty `classes` falls back to the event's class list.
  form.setClasses(classes.isEmpty() ? AddMemberClassList(event) : classes);
  form.setEvent(&event, edit ? edit->GUID : QString());
  if (edit) {
    form.fillFrom(*edit);
    form.setButtonCaption(CatalogueText(QStringLiteral("CSTR_ELEMENT_SAVE_BANK")));
  } else {
    form.FGUID.clear();
    form.Clear();
    form.setButtonCaption(CatalogueText(QStringLiteral("CSTR_RANGE_BTN_ADD")));
  }
  // A cancelled form returns nullptr and stores nothing.
  if (form.exec() != QDialog::Accepted) return nullptr;
  return StoreAddMemberForm(parent, form, event, edit);
}

void ShowMemberDetail(QWidget* parent, EventDatabase& db, TEvent& event, TMember* member, TMember* second,
                      const std::function<void()>& changed, int level) {
  if (!member) return;
  TfmMemberDetail form(event, changed, parent);
  // A locked or read-only event opens every row locked; `second` switches to the pair view at
  // `level`.
  const bool locked = event.Locked || event.ReadOnly;
  if (second)
    form.AddTwoMembers(member, second, level, locked);
  else
    form.AddMember(member, locked);
  form.exec();
  if (!form.anythingChanged()) return;
  // Measure count and result colour are recomputed only for a single member, never for a pair.
  if (!second) TEvent::PrepareMeasures(member);
  if (changed) changed();
  QString error;
  // Saving runs only when the database is loaded; a failure is logged and not shown to the user.
  if (db.DbLoaded && !SaveDb(db, &error)) LogFormat("TfmMemberDetail: saving failed: %s", {error});
}

void ShowStatistics(QWidget* parent, EventDatabase& db, TEvent& event) {
  Q_UNUSED(db);
  // An event without members opens no window.
  if (event.MemberList.empty()) return;
  TfmStatistics form(parent);
  for (const auto& m : event.MemberList) form.AddValue(m->MeasureCountProperty());
  form.setTotalCount(int(event.MemberList.size()));
  form.exec();
}

void ShowStandingStat(QWidget* parent, EventDatabase& db, TEvent& event, const QString& className) {
  Q_UNUSED(db);
  const std::vector<TMember*> members = event.GetMembersByClass(className);
  // A class with fewer than two members opens no window.
  if (members.size() < 2) return;
  TfmStandingStat form(parent);
  form.AddMembers(members, className, &event);
  form.exec();
}

}  // namespace competition
