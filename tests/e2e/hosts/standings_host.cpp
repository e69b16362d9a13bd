// A window holding only the bracket view, over the event database of
// $VARNABY_HOME, for end-to-end tests through the accessibility tree.
//
//   standings_host --event CAPTION [--class CLASS] [--lang LANGID] [--past]
//
// It stands in for the event window's page: the pair asked for is shown as
// "Channel 1: <name>" and "Channel 2: <name>", and "Record" gives both
// channel members a measurement at the level being measured (as a stop of
// the page does), saves the database and tells the view.

#include "competition/eventdb.h"
#include "competition/resultmodes.h"
#include "competition/ui/standingsview.h"
#include "core/localisation.h"
#include "core/stationdir.h"
#include "core/ui/msgbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace competition;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser cl;
  const QCommandLineOption eventOpt("event", "event caption", "CAPTION");
  const QCommandLineOption classOpt("class", "bracket class", "CLASS");
  const QCommandLineOption langOpt("lang", "language identifier", "LANGID");
  const QCommandLineOption pastOpt("past", "the past-events view");
  cl.addOptions({eventOpt, classOpt, langOpt, pastOpt});
  cl.process(app);

  if (cl.isSet(langOpt)) {
    LanguageService& ls = LanguageService::instance();
    ls.RegisterLanguageFiles(StationDir::resource(QStringLiteral("lang")), QStringLiteral("*.lng"), false);
    ls.SetCurrentLanguage(cl.value(langOpt).toInt());
  }

  EventDatabase db;
  if (!LoadEventDatabase(db)) {
    std::fprintf(stderr, "standings_host: %s\n", qPrintable(db.problem));
    return 1;
  }
  TEvent* event = nullptr;
  for (auto& e : db.events) {
    if (e->Caption == cl.value(eventOpt)) event = e.get();
  }
  if (!event) {
    std::fprintf(stderr, "standings_host: no event \"%s\"\n", qPrintable(cl.value(eventOpt)));
    return 1;
  }
  // The event window keeps the results current; the bracket is seeded from
  // the list sorted by result.
  ShowResults(*event, rmBest, 0, smResAsc);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Standings"));
  auto* view = new TStandingsView(db, *event, &window);
  view->setSortMethod(smResAsc, rmBest);
  view->setPastEventsView(cl.isSet(pastOpt));
  if (cl.isSet(classOpt)) view->setClass(cl.value(classOpt));

  auto* channel1 = new QLabel(QStringLiteral("Channel 1: -"));
  auto* channel2 = new QLabel(QStringLiteral("Channel 2: -"));
  auto* record = new QPushButton(QStringLiteral("Record"));
  auto* bar = new QHBoxLayout;
  bar->addWidget(channel1);
  bar->addWidget(channel2);
  bar->addStretch(1);
  bar->addWidget(record);
  auto* box = new QVBoxLayout(&window);
  box->addWidget(view, 1);
  box->addLayout(bar);

  QObject::connect(view, &TStandingsView::measurePairRequested, &window, [=](TMember* a, TMember* b) {
    channel1->setText(QStringLiteral("Channel 1: ") + (a ? a->sMemCaption : QStringLiteral("-")));
    channel2->setText(QStringLiteral("Channel 2: ") + (b ? b->sMemCaption : QStringLiteral("-")));
  });
  QObject::connect(record, &QPushButton::clicked, &window, [&db, view, event, &window] {
    if (!view->hasMeasurePair()) return;
    // A fixed result per member and attempt, so that a test knows what to read.
    for (int ch = 0; ch < 2; ++ch) {
      TMember* m = view->channelMember(ch);
      if (!m) continue;
      auto ms = std::make_unique<TMeasure>();
      ms->ResultPower = 140.0 + m->Number + 0.25 * double(m->lstMeasures.size());
      ms->ResultFrequency = 45;
      ms->ResultFinal = rfNormal;
      ms->StandingLevel = view->curStandingLevel();
      ms->DatetimeOfMeasure = DateTimeNow();
      m->AddMeasure(std::move(ms));
    }
    for (auto& m : event->MemberList) m->WasInLastMeasure = false;
    QString error;
    if (!SaveDb(db, &error)) MsgError(&window, error);
    view->measurementsRecorded();
  });

  window.resize(1400, 760);
  window.show();
  return app.exec();
}
