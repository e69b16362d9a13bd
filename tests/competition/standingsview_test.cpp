// The bracket view over a real event database in a temporary station
// directory: frames and labels as drawn, winner ticks saved to the file,
// measuring a pair (swap, colours, the last measured pair), the third-place
// choice, read-only events and a save that fails.

#include "competition/eventdb.h"
#include "competition/ui/standingsview.h"
#include "core/localisation.h"
#include "core/ui/msgbox.h"
#include "eventfixture.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace competition;
using namespace fixture;
using testing_support::TempStation;

namespace {

// A class of `n` members whose results fall with their number ("m1" best),
// saved in the station's own database.
TEvent* addRankedEvent(EventDatabase& db, int n) {
  auto e = event();
  e->GUID = NewGuid();
  for (int i = 1; i <= n; ++i) {
    TMember* m = addMember(*e, QStringLiteral("m%1").arg(i), "SPL", QString::number(100 + i));
    m->GUID = NewGuid();
    addMeasure(m, 150 - i, 40);
    m->sResultFinal = QStringLiteral("1. <b>%1</b> dB").arg(150 - i);
  }
  return db.AddEvent(std::move(e));
}

QCheckBox* winnerBox(TStandingItem* item, const QString& name) {
  for (QCheckBox* b : item->findChildren<QCheckBox*>()) {
    if (b->accessibleName() == QStringLiteral("Winner: ") + name) return b;
  }
  return nullptr;
}

QCheckBox* measureBox(TStandingItem* item) {
  for (QCheckBox* b : item->findChildren<QCheckBox*>()) {
    if (b->text() == "Measure") return b;
  }
  return nullptr;
}

QStringList labelTexts(const TStandingsView& v) {
  QStringList out;
  for (QLabel* l : v.findChildren<QLabel*>()) {
    if (l->text().endsWith(':')) out << QStringLiteral("%1@%2,%3").arg(l->text()).arg(l->x()).arg(l->y());
  }
  out.sort();
  return out;
}

QRgb background(QWidget* w) { return w->palette().color(QPalette::Window).rgb() & 0xFFFFFF; }

// Ticks a winner box as the referee does and waits for the redraw.
void tick(TStandingsView& v, const QString& frame, const QString& member, bool on = true) {
  TStandingItem* it = v.item(frame);
  ASSERT_NE(it, nullptr) << frame.toStdString();
  QCheckBox* b = winnerBox(it, member);
  ASSERT_NE(b, nullptr) << member.toStdString();
  ASSERT_TRUE(b->isEnabled()) << member.toStdString();
  b->setChecked(on);
  QTest::qWait(120);
}

const TMember* findIn(EventDatabase& db, const QString& name) {
  for (const auto& m : db.events.front()->MemberList) {
    if (m->sMemCaption == name) return m.get();
  }
  return nullptr;
}

}  // namespace

TEST(StandingsView, FiveMembersDrawTickAndSaveWithThirdPlace) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  TEvent* e = addRankedEvent(db, 5);
  TStandingsView v(db, *e);
  v.resize(1400, 700);
  v.setClass("spl");
  EXPECT_EQ(v.currentClass(), "SPL");
  ASSERT_EQ(v.items().size(), 7);
  EXPECT_EQ(labelTexts(v), QStringList({"1/2 FINAL:@353,58", "1/4 FINAL:@30,0", "FINAL:@676,174"}));
  auto* third = v.findChild<QCheckBox*>("chkThirdPlace");
  ASSERT_TRUE(third->isEnabled());
  third->click();
  EXPECT_TRUE(e->isThirdPlace);
  ASSERT_EQ(v.items().size(), 8);

  QSignalSpy saved(&v, &TStandingsView::bracketChanged);
  for (const auto& [frame, name] : std::vector<std::pair<QString, QString>>{
           {"standItem11", "m1 (101)"}, {"standItem12", "m4 (104)"}, {"standItem13", "m2 (102)"}, {"standItem14", "m3 (103)"},
           {"standItem21", "m1 (101)"}, {"standItem22", "m3 (103)"}})
    tick(v, frame, name);
  EXPECT_EQ(saved.count(), 6);
  TStandingItem* thirdPair = v.item("standItem32");
  ASSERT_NE(thirdPair, nullptr);
  EXPECT_EQ(thirdPair->Member1()->sMemCaption, "m4");
  EXPECT_EQ(thirdPair->Member2()->sMemCaption, "m2");
  EXPECT_EQ(thirdPair->pos(), QPoint(999, 194));
  EXPECT_EQ(thirdPair->accessibleDescription(), "m4 (104); m2 (102)");
  EXPECT_TRUE(labelTexts(v).contains("THIRD PLACE:@999,174"));
  // The first round is decided once its winners won their semifinals.
  EXPECT_FALSE(winnerBox(v.item("standItem11"), "m1 (101)")->isEnabled());
  EXPECT_TRUE(winnerBox(v.item("standItem21"), "m1 (101)")->isEnabled());

  // Ticking the other side of a semifinal moves the slots; all of it is on disk.
  tick(v, "standItem22", "m2 (102)");
  {
    EventDatabase back;
    ASSERT_TRUE(LoadEventDatabase(back));
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_TRUE(back.events.front()->isThirdPlace);
    const TMember* m2 = findIn(back, "m2");
    const TMember* m3 = findIn(back, "m3");
    ASSERT_EQ(m2->SandList.size(), 3u);
    EXPECT_EQ(m2->SandList[2]->Pos, 2);  // in the final
    ASSERT_EQ(m3->SandList.size(), 3u);
    EXPECT_EQ(m3->SandList[2]->Pos, 4);  // in the pair for third place
  }
  // Unticking a semifinal winner takes back his final slot and the opponent's third-place slot.
  tick(v, "standItem22", "m2 (102)", false);
  EXPECT_EQ(v.item("standItem31")->Member2(), nullptr);
  EXPECT_EQ(v.item("standItem32")->Member2(), nullptr);
  EventDatabase back;
  ASSERT_TRUE(LoadEventDatabase(back));
  EXPECT_EQ(findIn(back, "m2")->SandList.size(), 2u);
  EXPECT_EQ(findIn(back, "m3")->SandList.size(), 2u);
}

TEST(StandingsView, MeasuringAPairSwapColoursAndTheLastMeasurement) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  TEvent* e = addRankedEvent(db, 4);
  TStandingsView v(db, *e);
  v.setClass("SPL");
  QSignalSpy placed(&v, &TStandingsView::measurePairRequested);
  auto lastPair = [&] {
    const auto args = placed.takeLast();
    auto* a = args[0].value<TMember*>();
    auto* b = args[1].value<TMember*>();
    return (a ? a->sMemCaption : "-") + "," + (b ? b->sMemCaption : "-");
  };
  // Seeds 1 v 4 and 2 v 3.
  TStandingItem* first = v.item("standItem11");
  TStandingItem* second = v.item("standItem12");
  measureBox(first)->setChecked(true);
  EXPECT_EQ(lastPair(), "m1,m4");
  EXPECT_EQ(v.curStandingLevel(), 1);
  EXPECT_EQ(background(first), 0xA6CAF0u);
  measureBox(second)->setChecked(true);
  EXPECT_EQ(lastPair(), "m2,m3");
  EXPECT_FALSE(measureBox(first)->isChecked());
  EXPECT_EQ(background(first), 0xFFFFFFu);
  EXPECT_EQ(background(second), 0xA6CAF0u);
  v.setSwap(true);
  EXPECT_EQ(lastPair(), "m3,m2");
  EXPECT_EQ(v.channelMember(0)->sMemCaption, "m3");

  // The page stopped: both got a level-1 measurement; the pair stays ticked
  // and shows that it was measured last.
  addMeasure(e->MemberList[1].get(), 151.25, 42, rfNormal, 1);
  addMeasure(e->MemberList[2].get(), 149.5, 43, rfBreaking, 1);
  e->MemberList[0]->WasInLastMeasure = true;
  v.measurementsRecorded();
  QTest::qWait(120);
  second = v.item("standItem12");
  EXPECT_TRUE(measureBox(second)->isChecked());
  EXPECT_EQ(background(second), 0xF99375u);
  EXPECT_FALSE(e->MemberList[0]->WasInLastMeasure);
  EXPECT_EQ(second->accessibleDescription(), "m2 (102): 2. 151.25 dB 42.00 Hz; m3 (103): 2. 149.50 dB 43.00 Hz");
  auto* results = second->findChild<QPushButton*>();
  EXPECT_EQ(results->text(), "");  // m3's only attempt was stopped early
  QSignalSpy asked(&v, &TStandingsView::pairResultsRequested);
  results->click();
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked[0][2].toInt(), 1);

  // A winner decides the pair: it can no longer be measured, the channels empty.
  tick(v, "standItem12", "m2 (102)");
  EXPECT_FALSE(v.hasMeasurePair());
  EXPECT_EQ(lastPair(), "-,-");
  EXPECT_FALSE(measureBox(v.item("standItem12"))->isEnabled());
  // Unticking Measure by hand also empties the channels.
  measureBox(v.item("standItem11"))->setChecked(true);
  EXPECT_EQ(lastPair(), "m4,m1");
  measureBox(v.item("standItem11"))->setChecked(false);
  EXPECT_EQ(lastPair(), "-,-");
  EXPECT_EQ(v.curStandingLevel(), 0);
}

TEST(StandingsView, ReadOnlyViewsAndSmallClassesOfferNoTicks) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  TEvent* e = addRankedEvent(db, 4);
  e->isThirdPlace = true;
  struct Case {
    const char* what;
    bool past, locked;
  } cases[] = {{"past events", true, false}, {"locked", false, true}};
  for (const Case& c : cases) {
    e->Locked = c.locked;
    TStandingsView v(db, *e);
    v.setPastEventsView(c.past);
    v.setClass("SPL");
    ASSERT_EQ(v.items().size(), 4) << c.what;  // two semifinals, the final, third place
    for (TStandingItem* it : v.items()) {
      for (QCheckBox* b : it->findChildren<QCheckBox*>()) EXPECT_FALSE(b->isEnabled()) << c.what;
    }
    EXPECT_TRUE(v.item("standItem11")->findChild<QPushButton*>()->isEnabled()) << c.what;
    EXPECT_FALSE(v.findChild<QCheckBox*>("chkThirdPlace")->isEnabled()) << c.what;
    EXPECT_TRUE(v.findChild<QCheckBox*>("chkThirdPlace")->isChecked()) << c.what;
  }
  e->Locked = false;
  // Three members: no third place, whatever the event says; a bye can only send on.
  e->MemberList.pop_back();
  TStandingsView v(db, *e);
  v.setClass("SPL");
  ASSERT_EQ(v.items().size(), 3);
  EXPECT_FALSE(v.findChild<QCheckBox*>("chkThirdPlace")->isEnabled());
  EXPECT_FALSE(v.findChild<QCheckBox*>("chkThirdPlace")->isChecked());
  EXPECT_TRUE(e->isThirdPlace);  // viewing a small class does not change the stored choice
  TStandingItem* bye = v.item("standItem11");
  EXPECT_TRUE(winnerBox(bye, "m1 (101)")->isEnabled());
  EXPECT_FALSE(measureBox(bye)->isEnabled());
}

TEST(StandingsView, AFailedSaveIsShownAndTheTickKept) {
  TempStation station;
  EventDatabase db;  // never loaded: it cannot be saved
  TEvent* e = addRankedEvent(db, 2);
  QStringList shown;
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    shown << text;
    return mrOk;
  });
  TStandingsView v(db, *e);
  v.setClass("SPL");
  ASSERT_EQ(v.items().size(), 1);
  tick(v, "standItem11", "m2 (102)");
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains("not loaded")) << shown[0].toStdString();
  EXPECT_TRUE(e->MemberList[1]->SandList[0]->isWinner);
  EXPECT_TRUE(winnerBox(v.item("standItem11"), "m2 (102)")->isChecked());
  SetMessageInterceptor(nullptr);
}

TEST(StandingsView, ALanguageSwitchRedrawsTheCaptions) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  TEvent* e = addRankedEvent(db, 4);
  TStandingsView v(db, *e);
  v.setClass("SPL");
  LanguageService& ls = LanguageService::instance();
  ASSERT_GE(ls.RegisterLanguageFiles(testing_support::sourceDir() + "/resources/lang", "*.lng", false), 1);
  ASSERT_TRUE(ls.SetCurrentLanguage(1049));
  QTest::qWait(120);
  for (TStandingItem* it : v.items()) {
    EXPECT_EQ(it->findChildren<QCheckBox*>().last()->text(), QString::fromUtf8("Измерять")) << it->objectName().toStdString();
  }
  EXPECT_EQ(v.findChild<QCheckBox*>("chkThirdPlace")->text(), QString::fromUtf8("Соревнование за третье место"));
  ASSERT_TRUE(ls.SetCurrentLanguage(1033));
  QTest::qWait(120);
  EXPECT_EQ(v.findChild<QCheckBox*>("chkThirdPlace")->text(), "Third place competition");
  EXPECT_EQ(v.items().first()->findChildren<QCheckBox*>().last()->text(), "Measure");
}

TEST(StandingsView, AHostMayRedrawWhileAFrameIsSignalling) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  TEvent* e = addRankedEvent(db, 2);
  TStandingsView v(db, *e);
  v.setClass("SPL");
  // The event window redraws from its own handlers, inside the frame's click.
  QObject::connect(&v, &TStandingsView::bracketChanged, &v, &TStandingsView::redraw);
  QObject::connect(&v, &TStandingsView::measurePairRequested, &v, [&v] { v.redraw(); });
  QPointer<TStandingItem> old = v.item("standItem11");
  measureBox(old)->setChecked(true);
  winnerBox(v.item("standItem11"), "m1 (101)")->setChecked(true);
  QTest::qWait(120);
  EXPECT_TRUE(old.isNull());  // freed after the click, not during it
  EXPECT_EQ(v.items().size(), 1);
  EXPECT_EQ(v.findChildren<TStandingItem*>().size(), 1);
  EXPECT_TRUE(e->MemberList[0]->SandList[0]->isWinner);
  EXPECT_FALSE(v.hasMeasurePair());
}
