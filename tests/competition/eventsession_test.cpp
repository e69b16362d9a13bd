// Running an event without its windows: what the member list shows, the
// filter lists, ticking and channel placement, the stop of a measurement,
// locking and continuing.

#include "competition/eventdb.h"
#include "competition/eventsession/eventsession.h"
#include "eventfixture.h"
#include "support/testsupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace competition;
using namespace fixture;

TEST(EventSession, FiltersAndQuickSearch) {
  auto e = event();
  TMember* anna = addMember(*e, "Anna", "SPL Pro", "A1");
  TMember* anton = addMember(*e, "anton", "spl pro", "B7");
  TMember* joan = addMember(*e, "Joan", "Street", "A2");
  anna->sOrder = "12";
  anton->sOrder = "3";
  joan->sOrder = "120";
  anna->FMeasureCount = 2;
  // Filter fields run class, count, name, car number, order, and "none" or an empty text switches
  // one off. "SPL PRO" matches both "SPL Pro" and "spl pro", so the class match ignores case. The
  // name, car and order texts match only at the start: order "12" finds "12" and "120" but not
  // "3". Count "0" with car "a" leaves only Joan, because Anna has two measures.
  struct Case {
    TMemberFilter filter;
    std::vector<TMember*> visible;
  } cases[] = {
      {{"none", "none", "", "", ""}, {anna, anton, joan}},
      {{"none", "none", "an", "", ""}, {anna, anton}},  // "Joan" only contains the letters further on
      {{"none", "none", "  AN ", "", ""}, {anna, anton}},
      {{"SPL PRO", "none", "", "", ""}, {anna, anton}},
      {{"none", "2", "", "", ""}, {anna}},
      {{"none", "0", "", "a", ""}, {joan}},
      {{"none", "none", "", "", "12"}, {anna, joan}},
  };
  for (const auto& c : cases) {
    // ApplyMemberFilter sets bVis and Pos on every member and returns how many stay visible.
    const int n = ApplyMemberFilter(*e, c.filter);
    std::vector<TMember*> shown;
    for (auto& m : e->MemberList)
      if (m->bVis) shown.push_back(m.get());
    EXPECT_EQ(shown, c.visible) << c.filter.name.toStdString() << "|" << c.filter.classFilter.toStdString();
    EXPECT_EQ(n, int(c.visible.size()));
    int pos = 0;
    // Visible members are numbered from 0 in list order and hidden ones get -1. For "an" that
    // gives Anna 0, anton 1 and Joan -1.
    for (auto& m : e->MemberList) EXPECT_EQ(m->Pos, m->bVis ? pos++ : -1);
  }
}

TEST(EventSession, FilterListsAndShownClassNames) {
  auto e = event();
  addMember(*e, "a", "Extreme")->FMeasureCount = 2;
  addMember(*e, "b", "Own class");
  addMember(*e, "c", "street")->FMeasureCount = 2;
  addMember(*e, "d", "Qualify")->FMeasureCount = 1;
  const QStringList league{"Street", "Qualify", "Extreme", "Unused"};
  // "none" comes first, then each distinct measurement count in member order: a 2, b 0, c 2 again,
  // d 1.
  EXPECT_EQ(CountFilterList(*e), (QStringList{"none", "2", "0", "1"}));
  // The league's order is kept and unused league classes are dropped. "street" matches "Street"
  // without case, and classes outside the league come last.
  EXPECT_EQ(ClassFilterList(*e, league), (QStringList{"none", "Street", "Qualify", "Extreme", "Own class"}));
  // With the second flag set, Qualify moves behind the unflagged Street and Extreme, and the class
  // outside the league still comes last.
  EXPECT_EQ(BracketClassList(*e, league, {false, true, false, false}),
            (QStringList{"Street", "Extreme", "Qualify", "Own class"}));
  // KeepChoice finds the old choice in the new list ignoring case, and falls back to "none" once
  // it is gone.
  EXPECT_EQ(KeepChoice({"none", "Street"}, "STREET"), "Street");
  EXPECT_EQ(KeepChoice({"none", "Street"}, "Gone"), "none");

  // A 30-character name is cut to 22 characters plus "...", while a 24-character name is kept
  // whole.
  EXPECT_EQ(ShownClassName(QString(30, QLatin1Char('x'))), QString(22, QLatin1Char('x')) + "...");
  EXPECT_EQ(ShownClassName(QString(24, QLatin1Char('y'))), QString(24, QLatin1Char('y')));
}

// A click on the sorted column flips its direction, and from none it starts ascending. A click on
// another column starts that column ascending. SortColumnOf reads the column and direction back
// out of a method.
TEST(EventSession, HeaderClicksToggleTheColumnsMethods) {
  EXPECT_EQ(HeaderSort(TMemberColumn::Name, smNone), smNameAsc);
  EXPECT_EQ(HeaderSort(TMemberColumn::Name, smNameAsc), smNameDesc);
  EXPECT_EQ(HeaderSort(TMemberColumn::Name, smNameDesc), smNameAsc);
  EXPECT_EQ(HeaderSort(TMemberColumn::MemberNo, smNameAsc), smMemberAsc);
  EXPECT_EQ(HeaderSort(TMemberColumn::Result, smResAsc), smResDesc);
  TMemberColumn col;
  bool asc = false;
  ASSERT_TRUE(SortColumnOf(smCountDesc, &col, &asc));
  EXPECT_EQ(col, TMemberColumn::Count);
  EXPECT_FALSE(asc);
}

TEST(EventSession, EverySortMethodIsAStrictWeakOrderOverAnyTexts) {
  // Texts that trip naive comparisons: blanks, commas, signs, huge and odd
  // numbers, mixed case and scripts.
  const QStringList texts{"", " ", "10", "2", "2,5", "-1", "1e400", "nan", "abc", "ABC", "Ёж", "ёж",
                          "<b>", "1. <b>125.00</b> dB", "<b>99,50</b> dB", "x y z", "0x1F", "1.2.3"};
  // The fixed seed makes the 60 random members the same on every run, so a failure can be
  // replayed.
  std::mt19937 rng(7);
  auto pick = [&] { return texts[int(rng() % unsigned(texts.size()))]; };
  auto e = event();
  for (int i = 0; i < 60; ++i) {
    TMember* m = addMember(*e, pick(), pick(), pick());
    m->sOrder = pick();
    m->sResultFinal = pick();
    // Counts and speaker values from 0 to 2 make many ties, which is where an inconsistent
    // comparison shows.
    m->FMeasureCount = int(rng() % 3);
    m->Speakers[0] = int(rng() % 3);
  }
  // Walks every method numbered from smNone through smSpeakerDesc in both result modes.
  // SortMembers sorts the event in place and SortMemberList sorts a copy of the result again.
  for (int method = smNone; method <= smSpeakerDesc; ++method) {
    for (TResultMode mode : {rmBest, rmAverage}) {
      SortMembers(*e, TSortMembers(method), mode);
      std::vector<TMember*> order;
      for (auto& m : e->MemberList) order.push_back(m.get());
      std::vector<TMember*> again = order;
      SortMemberList(again, TSortMembers(method), mode);
      EXPECT_EQ(again, order) << "method " << method;  // sorting a sorted list changes nothing
    }
  }
  // Member numbers compare as numbers, so "2" comes before "10", the reverse of a text compare.
  auto f = event();
  addMember(*f, "b")->sOrder = "10";
  addMember(*f, "a")->sOrder = "2";
  SortMembers(*f, smMemberAsc, rmBest);
  EXPECT_EQ(f->MemberList.front()->sOrder, "2");
}

namespace {
// Two channel entries on a device that takes several members, where two members fit together only
// when their mClassName texts are equal.
TPlacementContext twoChannelDevice() {
  TPlacementContext ctx;
  ctx.multiMemberDevice = true;
  ctx.channelEntries = 2;
  ctx.compatible = [](const TMember& a, const TMember& b) { return a.mClassName == b.mClassName; };
  return ctx;
}
}  // namespace

TEST(EventSession, TickingPlacesMembersOnTheChannels) {
  auto e = event();
  TMember* a = addMember(*e, "a");
  TMember* b = addMember(*e, "b");
  TMember* c = addMember(*e, "c");
  TMember* odd = addMember(*e, "d", "Street");
  TTickSet ticks;
  TPlacementContext ctx = twoChannelDevice();

  // The first tick has nothing to clash with: it uses one channel, takes the class name from a and
  // marks a as ticked.
  TPlacement p = ticks.Toggle(a, ctx);
  EXPECT_TRUE(p.messageKey.isEmpty());
  EXPECT_EQ(p.channels, 1);
  EXPECT_EQ(p.onChannel, std::vector<TMember*>{a});
  EXPECT_EQ(p.className, "SPL");
  EXPECT_TRUE(a->bMeasChecked);

  // Street differs from a's SPL, so the tick is refused with a message key and odd stays unticked.
  EXPECT_EQ(ticks.Toggle(odd, ctx).messageKey, "CSTR_MEMBER_MUST_HAVE_EQUAL_MEASURE_CLASS");
  EXPECT_FALSE(odd->bMeasChecked);

  p = ticks.Toggle(b, ctx);
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(p.onChannel, (std::vector<TMember*>{a, b}));

  // Both entries are taken, so the third tick is refused, reports no change, and the selection
  // keeps a and b.
  p = ticks.Toggle(c, ctx);
  EXPECT_EQ(p.messageKey, "CSTR_ONLY_TWO_MEMBERS_AVAILABLE");
  EXPECT_FALSE(p.changed);
  EXPECT_EQ(ticks.selected(), (std::vector<TMember*>{a, b}));

  ctx.swap = true;
  p = ticks.Toggle(a, ctx);  // unticking leaves b alone on channel 0
  EXPECT_EQ(p.onChannel, std::vector<TMember*>{b});
  // With swap set, c is listed ahead of b once a's place is free.
  p = ticks.Toggle(c, ctx);
  EXPECT_EQ(p.onChannel, (std::vector<TMember*>{c, b}));

  // The refusals by channel box size and page kind.
  struct Case {
    // Each case sets the channel box size, whether the device takes several members, the page mode
    // and whether it is a power page, then names the refusal key expected for a second tick.
    int entries;
    bool multi;
    TPageMode mode;
    bool power;
    const char* key;
  } cases[] = {
      {1, true, pmSPL, false, "CSTR_ONLY_ONE_MEMBER_AVAILABLE"},
      {1, true, pmSPL, true, "CSTR_ONLY_ONE_MEMBER_AVAILABLE"},
      {4, true, pmAllAroundSPL, false, "CSTR_ONLY_ONE_MEMBER_AVAILABLE"},
      {4, false, pmSPL, false, ""},  // one member at a time: the new tick replaces the old
  };
  for (const auto& k : cases) {
    TTickSet t;
    TPlacementContext x = twoChannelDevice();
    x.channelEntries = k.entries;
    x.multiMemberDevice = k.multi;
    x.mode = k.mode;
    x.powerPage = k.power;
    // On a fresh set a is ticked first. Whether b is refused or replaces a, one member remains
    // selected.
    t.Toggle(a, x);
    const TPlacement r = t.Toggle(b, x);
    EXPECT_EQ(r.messageKey, QString::fromLatin1(k.key)) << k.entries << k.mode;
    EXPECT_EQ(t.selected().size(), 1u);
    t.Clear();
  }

  // For past events ticking skips the class and channel checks: all four members, Street included,
  // end up selected while each call reports no change.
  TTickSet past;
  TPlacementContext pastCtx;
  pastCtx.pastEvents = true;
  for (TMember* m : {a, b, c, odd}) EXPECT_FALSE(past.Toggle(m, pastCtx).changed);
  EXPECT_EQ(past.selected().size(), 4u);

  odd->Foreign = true;
  TTickSet f;
  // A foreign member is refused with a warning and nothing is selected.
  EXPECT_EQ(f.Toggle(odd, ctx).messageKey, "CSTR_FOREIGN_MEMBER_WARNING");
  EXPECT_TRUE(f.selected().empty());
}

TEST(EventSession, TopThreeAndQualifyingRows) {
  auto e = event();
  TMember* a = addMember(*e, "a");
  TMember* b = addMember(*e, "b", "spl");
  TMember* c = addMember(*e, "c");
  addMember(*e, "d", "Street");
  addMeasure(a, 120);
  addMeasure(a, 110, 0, rfBreaking);
  addMeasure(b, 125);
  addMeasure(b, 140)->SetMError(true);
  addMeasure(c, 150)->SetAError(true);
  // Only SPL members count, and "spl" matches. c's only measure has an AError and drops out. b's
  // 140 carries an MError, so b's 125 stands. a keeps 120 and is listed first.
  const auto top = Top3Candidates(*e, "SPL");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].name, "a");
  EXPECT_EQ(top[0].result, 120);
  EXPECT_EQ(top[1].result, 125);

  ShowResults(*e, rmBest, 0);
  // After ShowResults ranks by best result, the printed list starts with b's 125 ahead of a's 120.
  const auto print = Top3ForPrinting(*e);
  ASSERT_EQ(print.size(), 2u);
  EXPECT_EQ(print[0]->sMemCaption, "b");

  b->WasInLastMeasure = true;
  b->Number = 2;
  // Only members flagged WasInLastMeasure become rows, and the position comes from the member's
  // Number.
  const auto rows = QualifyingRows(*e);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].position, 2);  // the second member starts second

  // A move into a class with a bracket asks first, and clears that bracket.
  addSlot(e->MemberList[3].get(), 1);
  // MemberList[3] is d in Street, so Street now has a bracket.
  QStringList clear;
  // Without confirmation the call returns false, lists the classes whose bracket the move would
  // clear, and leaves b unchanged.
  EXPECT_FALSE(ApplyQualifyingChanges(*e, {{b, "b", "", "Street", 1}}, false, &clear));
  EXPECT_EQ(clear, QStringList{"Street"});
  EXPECT_EQ(b->mClassName, "spl");
  // Once confirmed, it applies the new caption and class and empties the slots of the Street
  // bracket.
  EXPECT_TRUE(ApplyQualifyingChanges(*e, {{b, "B.", "X1", "Street", 1}}, true, &clear));
  EXPECT_EQ(b->mClassName, "Street");
  EXPECT_EQ(b->sMemCaption, "B.");
  EXPECT_TRUE(e->MemberList[3]->SandList.empty());
}

TEST(EventSession, StopRecordsAndSavesBeforeReporting) {
  // The temporary station gives the database its own folder, so the save lands where the second
  // load reads.
  testing_support::TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  TEvent* e = db.AddEvent(event());
  TMember* a = addMember(*e, "a");
  TMember* b = addMember(*e, "b");
  TTickSet ticks;
  TPlacementContext ctx = twoChannelDevice();
  ticks.Toggle(a, ctx);
  addMeasure(a, 121.5);
  QString error;
  // Stopping marks each ticked member as in the last measurement, unticks it, empties the tick
  // set, refreshes the result text and saves, then returns true.
  ASSERT_TRUE(RecordMeasureStop(db, *e, ticks, rmBest, 0, smNameAsc, &error)) << error.toStdString();
  EXPECT_TRUE(a->WasInLastMeasure);
  EXPECT_FALSE(b->WasInLastMeasure);
  EXPECT_FALSE(a->bMeasChecked);
  EXPECT_TRUE(ticks.selected().empty());
  // Rank 1 and the best result with two decimals, in bold.
  EXPECT_EQ(a->sResultFinal, "1. <b>121.50</b> dB");

  // A fresh database loaded from disk sees the measurement, so the save happened inside
  // RecordMeasureStop.
  EventDatabase other;
  ASSERT_TRUE(LoadEventDatabase(other));
  ASSERT_EQ(other.events.size(), 1u);
  EXPECT_EQ(other.events[0]->MemberList[0]->lstMeasures.size(), 1u);
}

TEST(EventSession, LockingContinuingAndTheWizard) {
  auto e = event();
  e->GUID = "{E}";
  e->LeagueMD5 = "ABC";
  EXPECT_TRUE(ContinueRefusal(*e, {}).isEmpty());
  // The list of opened events is compared by GUID without case, so "{e}" blocks "{E}".
  EXPECT_EQ(ContinueRefusal(*e, {"{e}"}), "CSTR_EVENT_ALREADY_OPENED");
  e->FShortFileName = "north.db";
  LockEvent(*e);
  EXPECT_TRUE(e->Locked);
  // Locking builds the subdivision from the file name without ".db", followed by a blank. A locked
  // event can no longer be continued.
  EXPECT_TRUE(e->Subdivision.startsWith("north "));
  EXPECT_FALSE(ContinueRefusal(*e, {}).isEmpty());

  const std::vector<TLeagueRef> leagues{{"Other", "1"}, {"pro league", "abc"}};
  QString key;
  // The league is found by name and checksum, both compared without case, so "pro league" with
  // "abc" matches index 1.
  EXPECT_EQ(FindEventLeague(*e, leagues, &key), 1);
  e->LeagueMD5 = "changed";
  // The same name with another checksum is refused with the changed key. An unknown name is
  // refused with the deleted key.
  EXPECT_EQ(FindEventLeague(*e, leagues, &key), -1);
  EXPECT_EQ(key, "CSTR_LEAGUE_CHANGED_NOT_CONTINUE_EVENT");
  e->LeagueName = "Gone";
  EXPECT_EQ(FindEventLeague(*e, leagues, &key), -1);
  EXPECT_EQ(key, "CSTR_LEAGUE_DELETED_NOT_CONTINUE_EVENT");
  EXPECT_EQ(FindForeignEventLeague(*e, leagues), -1);

  // A text that is blank after trimming counts as empty. An event name equal to an existing one
  // after trimming and ignoring case counts as a double.
  EXPECT_EQ(WizardRefusal(" ", "Ref", {}), "CSTR_WIZARD_EMPTY_FIELDS");
  EXPECT_EQ(WizardRefusal("Cup", "  ", {}), "CSTR_WIZARD_EMPTY_FIELDS");
  EXPECT_EQ(WizardRefusal("cup ", "Ref", {"Cup"}), "CSTR_WIZARD_DOUBLE_EVENT_NAME");
  EXPECT_TRUE(WizardRefusal("Cup 2", "Ref", {"Cup"}).isEmpty());
}

TEST(EventSession, AContinuedForeignEventIsSavedAsThisStationsEvent) {
  testing_support::TempStation station;
  // Another station's file with one event.
  {
    // Writes north.db as another station's file holding one event. It then removes that event from
    // this station's own database and saves, so on load the only event comes from north.db.
    EventDatabase other(EventDbFolder());
    ASSERT_TRUE(LoadEventDatabase(other));
    TEvent* e = other.AddEvent(event("Pro League", "North Cup"));
    addMember(*e, "guest");
    QString error;
    ASSERT_TRUE(WriteEventDbFile(EventDbFolder() + "/north.db", other, &error)) << error.toStdString();
    other.RemoveEvent(e);
    ASSERT_TRUE(SaveDb(other));
  }
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  ASSERT_EQ(db.events.size(), 1u);
  TEvent* foreign = db.events[0].get();
  // Events from another station's file load read-only.
  ASSERT_TRUE(foreign->ReadOnly);
  // Adopting makes the event this station's own, so the save writes it, with the added member,
  // into the own database.
  AdoptForeignEvent(*foreign);
  addMember(*foreign, "home");
  ASSERT_TRUE(SaveDb(db));
  // Reading the other station's file again does not take it away.
  ASSERT_TRUE(LoadEventDbFile(EventDbFolder() + "/north.db", db));
  // Loading north.db again must not add a second copy of the adopted event.
  ASSERT_EQ(db.events.size(), 1u);

  EventDatabase again;
  ASSERT_TRUE(LoadEventDatabase(again));
  ASSERT_EQ(again.events.size(), 1u);
  // The fresh load holds one writable event carrying both the guest from the other file and the
  // member added here.
  EXPECT_FALSE(again.events[0]->ReadOnly);
  QStringList names;
  for (auto& m : again.events[0]->MemberList) names << m->sMemCaption;
  names.sort();
  EXPECT_EQ(names, (QStringList{"guest", "home"}));
}
