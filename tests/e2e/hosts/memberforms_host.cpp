// A test-only host for the member forms: a window with the members of the
// first event of the station's database ($VARNABY_HOME) and buttons that
// open "Add Member", "Member details" (of the selected member, or of the
// first two members as a bracket pair at level 1), "Statistics" and the
// bracket "Statistic". Classes come from "--class NAME" arguments.

#include "competition/eventdb.h"
#include "competition/members/memberentry.h"
#include "competition/model.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

using namespace competition;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList classes;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i)
    if (args[i] == QLatin1String("--class")) classes << args[++i];

  EventDatabase db;
  if (!LoadEventDatabase(db)) {
    std::fprintf(stderr, "memberforms-host: %s\n", qPrintable(db.problem));
    return 1;
  }
  if (db.events.empty()) {
    auto e = std::make_unique<TEvent>();
    e->Caption = QStringLiteral("Summer Cup");
    e->LeagueName = QStringLiteral("Test League");
    e->Referee = QStringLiteral("R. Judge");
    db.AddEvent(std::move(e));
    SaveDb(db);
  }
  TEvent& event = *db.events.front();
  // The member directory, as the main window builds it from the loaded events.
  for (const auto& e : db.events)
    for (const auto& m : e->MemberList) AddGlobalMember(m->GUID, m->sMemCaption, m->mClassName, m->sCarNumber, 0);

  QWidget w;
  w.setObjectName(QStringLiteral("MemberFormsHost"));
  w.setWindowTitle(QStringLiteral("Member forms host"));
  auto* list = new QListWidget(&w);
  list->setAccessibleName(QStringLiteral("Event members"));
  auto refresh = [&] {
    list->clear();
    for (const auto& m : event.MemberList)
      list->addItem(QStringLiteral("%1 | %2 | %3").arg(m->sMemCaption, m->mClassName, m->sCount));
    if (list->count() > 0) list->setCurrentRow(list->count() - 1);
  };
  refresh();
  auto selected = [&]() -> TMember* {
    const int r = list->currentRow();
    return r >= 0 && size_t(r) < event.MemberList.size() ? event.MemberList[size_t(r)].get() : nullptr;
  };
  auto button = [&](const char* caption, auto fn) {
    auto* b = new QPushButton(QString::fromUtf8(caption), &w);
    QObject::connect(b, &QPushButton::clicked, &w, fn);
    return b;
  };
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button("Add Member", [&] {
    if (ShowAddMemberForm(&w, db, event, nullptr, classes)) {
      SaveDb(db);
      refresh();
    }
  }));
  buttons->addWidget(button("Edit Member", [&] {
    if (TMember* m = selected(); m && ShowAddMemberForm(&w, db, event, m, classes)) {
      SaveDb(db);
      refresh();
    }
  }));
  buttons->addWidget(button("Member details", [&] {
    if (TMember* m = selected()) ShowMemberDetail(&w, db, event, m, nullptr, refresh);
  }));
  buttons->addWidget(button("Pair details", [&] {
    if (event.MemberList.size() >= 2)
      ShowMemberDetail(&w, db, event, event.MemberList[0].get(), event.MemberList[1].get(), refresh, 1);
  }));
  buttons->addWidget(button("Statistics", [&] { ShowStatistics(&w, db, event); }));
  buttons->addWidget(button("Standings", [&] {
    if (TMember* m = selected()) ShowStandingStat(&w, db, event, m->mClassName);
  }));
  auto* top = new QVBoxLayout(&w);
  top->addWidget(list);
  top->addLayout(buttons);
  w.resize(760, 300);
  w.move(0, 0);
  w.show();
  return app.exec();
}
