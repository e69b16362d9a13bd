#include "competition/members/memberentry.h"

#include "competition/eventdb.h"
#include "competition/leagues.h"
#include "competition/members/ui/addmember.h"
#include "core/localisation.h"

#include <QPointer>

namespace competition {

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
  if (form.exec() != QDialog::Accepted) return nullptr;
  return StoreAddMemberForm(parent, form, event, edit);
}

}  // namespace competition
