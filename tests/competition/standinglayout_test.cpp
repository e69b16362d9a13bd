// What the bracket view draws, on hand-built classes: frame positions and
// round labels, the frames of two, three, five and seven members (with and
// without a third-place pair), what each frame shows and which boxes the
// referee may tick, and the class box's order.

#include "competition/leagues.h"
#include "competition/standinglayout.h"
#include "eventfixture.h"

#include <gtest/gtest.h>

using namespace competition;
using namespace fixture;

TEST(StandingLayout, FramePositionsAndLabels) {
  // Columns are 293 + 30 apart; rows 96 + 20, doubled each round.
  struct Case {
    int level, index;
    bool finalLevel, third;
    QPoint at;
  } cases[] = {
      {1, 0, false, false, {30, 20}},     {1, 3, false, false, {30, 368}},   {2, 0, false, false, {353, 78}},
      {2, 1, false, false, {353, 310}},   {3, 0, true, false, {676, 194}},   {3, 1, true, true, {999, 194}},
      {1, 0, true, false, {30, 20}},      {2, 1, true, true, {676, 78}},     {4, 1, false, false, {999, 1354}},
  };
  // x = 30 + (level - 1) * 323 and y = 20 + 116 * (index * 2^(level-1) + (2^(level-1) - 1) / 2).
  // So level 4, pair 1 gives x 999 and y 20 + 116 * 11.5 = 1354. A third-place frame sits one
  // column right of the final, on the row of pair 0.
  for (const Case& c : cases) {
    EXPECT_EQ(StandingFramePos(c.level, c.index, c.finalLevel, c.third), c.at)
        << "level " << c.level << " pair " << c.index << (c.third ? " third" : "");
  }
  // For n of 4, 8 and 32 the label reads 1/(n/2) FINAL:, and 2 gives FINAL:.
  EXPECT_EQ(StandingLevelLabel(2), "FINAL:");
  EXPECT_EQ(StandingLevelLabel(4), "1/2 FINAL:");
  EXPECT_EQ(StandingLevelLabel(8), "1/4 FINAL:");
  EXPECT_EQ(StandingLevelLabel(32), "1/16 FINAL:");
}

namespace {

// A class of `n` members whose results fall with their number: "m1" is best.
std::unique_ptr<TEvent> rankedClass(int n) {
  auto e = event();
  for (int i = 1; i <= n; ++i) {
    // Member i gets number 100 + i and one level-0 measurement of 150 - i dB at 40 Hz.
    // sResultFinal is set by hand rather than calculated.
    TMember* m = addMember(*e, QStringLiteral("m%1").arg(i), "SPL", QString::number(100 + i));
    addMeasure(m, 150 - i, 40);
    m->sResultFinal = QStringLiteral("1. <b>%1</b> dB").arg(150 - i);
  }
  return e;
}

struct Drawn {
  QString name, label, side1, side2;
  QPoint at;
};

std::vector<Drawn> drawn(const BracketLayout& l) {
  std::vector<Drawn> out;
  for (const StandingFramePlan& f : PlanStandings(l)) {
    // A side without a member is recorded as "-". Every frame must be 293 by 96, with any label 20
    // above its top-left corner.
    out.push_back({f.name, f.label, f.pair.member1 ? f.pair.member1->sMemCaption : "-",
                   f.pair.member2 ? f.pair.member2->sMemCaption : "-", f.rect.topLeft()});
    EXPECT_EQ(f.rect.size(), QSize(293, 96));
    if (!f.label.isEmpty()) {
      EXPECT_EQ(f.labelPos, f.rect.topLeft() - QPoint(0, 20)) << f.name.toStdString();
    }
  }
  return out;
}

void expectFrames(const std::vector<Drawn>& got, const std::vector<Drawn>& want) {
  // A size mismatch stops the test here, before any indexing past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].label, want[i].label) << want[i].name.toStdString();
    EXPECT_EQ(got[i].side1 + "/" + got[i].side2, want[i].side1 + "/" + want[i].side2) << want[i].name.toStdString();
    EXPECT_EQ(got[i].at, want[i].at) << want[i].name.toStdString();
  }
}

BracketLayout draw(TEvent& e, bool third) {
  BracketOptions opt;
  // smResAsc seeds by result, so m1 is seed 1 and m_n the last.
  opt.sort = smResAsc;
  opt.thirdPlace = third;
  return ReCreateStandings(e, "SPL", opt);
}

}  // namespace

TEST(StandingLayout, TwoMembersMeetInTheFinalWithoutThirdPlace) {
  auto e = rankedClass(2);
  // Two members give only the final, so no third-place frame is drawn even though one was asked
  // for.
  expectFrames(drawn(draw(*e, true)), {{"standItem11", "FINAL:", "m1", "m2", {30, 20}}});
}

TEST(StandingLayout, OddCountsGetByesAndOneLabelPerRound) {
  auto three = rankedClass(3);
  // Seeds 1, bye, 2, 3; three members have no third-place pair.
  expectFrames(drawn(draw(*three, true)), {{"standItem11", "1/2 FINAL:", "m1", "-", {30, 20}},
                                            {"standItem12", "", "m2", "m3", {30, 136}},
                                            {"standItem21", "FINAL:", "-", "-", {353, 78}}});
  // Seven members fill eight slots: pairs 1 v bye, 4 v 5 and 3 v 6 are checked below. Then come
  // two semifinals and the final, seven frames with no third place.
  auto seven = rankedClass(7);
  const auto f = drawn(draw(*seven, false));
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].side1 + f[0].side2, "m1-");  // seed 1 meets the bye of seed 8
  EXPECT_EQ(f[1].side1 + f[1].side2, "m4m5");
  EXPECT_EQ(f[3].side1 + f[3].side2, "m3m6");
  EXPECT_EQ(f[4].label, "1/2 FINAL:");
  EXPECT_EQ(f[6].label, "FINAL:");
  EXPECT_EQ(f[6].at, QPoint(676, 194));
}

TEST(StandingLayout, FiveMembersWithThirdPlaceOneColumnRightOfTheFinal) {
  auto e = rankedClass(5);
  BracketLayout l = draw(*e, true);
  // Winners of the first round: m1, m4, m2, m3 (byes send on their members).
  for (int slot : {1, 3, 5, 7}) ASSERT_TRUE(TickWinner(l, 1, slot)) << slot;
  // The layout is drawn again so the first-round winners appear at level 2. There slot 1 is m1 and
  // slot 4 is m3.
  l = draw(*e, true);
  ASSERT_TRUE(TickWinner(l, 2, 1));  // m1 beats m4
  ASSERT_TRUE(TickWinner(l, 2, 4));  // m3 beats m2
  l = draw(*e, true);
  // The semifinal losers m4 and m2 fill the third-place frame, one column right of the final.
  expectFrames(drawn(l), {
                             {"standItem11", "1/4 FINAL:", "m1", "-", {30, 20}},
                             {"standItem12", "", "m4", "m5", {30, 136}},
                             {"standItem13", "", "m2", "-", {30, 252}},
                             {"standItem14", "", "m3", "-", {30, 368}},
                             {"standItem21", "1/2 FINAL:", "m1", "m4", {353, 78}},
                             {"standItem22", "", "m2", "m3", {353, 310}},
                             {"standItem31", "FINAL:", "m1", "m3", {676, 194}},
                             {"standItem32", "THIRD PLACE:", "m4", "m2", {999, 194}},
                         });
  const auto plan = PlanStandings(l);
  EXPECT_TRUE(plan[6].finalPair);
  EXPECT_TRUE(plan[7].thirdPlace);
  // Width is the third-place frame's right edge plus 30. Height is the lowest first-round frame's
  // bottom (368 + 96) plus 20.
  EXPECT_EQ(StandingsExtent(plan), QSize(999 + 293 + 30, 368 + 96 + 20));
}

TEST(StandingLayout, FrameStateFollowsTheTickRules) {
  auto e = rankedClass(3);
  TMember* a = e->MemberList[0].get();
  TMember* b = e->MemberList[1].get();
  // Each member gets a SandList entry, so every case can set a's winner flag through SandList[0].
  addSlot(a, 1);
  addSlot(b, 2);
  struct Case {
    const char* what;
    TMember *m1, *m2;
    bool upLevel, aWins, readOnly;
    bool measure, results, win1, win2;
  } cases[] = {
      {"open pair", a, b, false, false, false, true, true, true, true},
      {"one side ticked", a, b, false, true, false, false, true, true, true},
      {"next level decided", a, b, true, true, false, false, true, false, false},
      {"bye", a, nullptr, false, false, false, false, false, true, false},
      {"bye, decided", a, nullptr, true, false, false, false, false, false, false},
      {"no first member", nullptr, b, false, false, false, false, false, false, false},
      {"past events", a, b, false, false, true, false, true, false, false},
  };
  // An open pair allows everything. Once a side is ticked, Measure goes off but both ticks stay
  // changeable. A decided next level locks the ticks. A bye allows only its own tick, and none
  // once decided. A missing first member allows nothing, and read-only leaves only the results
  // button.
  for (const Case& c : cases) {
    a->SandList[0]->isWinner = c.aWins;
    BracketPair p{c.m1, c.m2, c.upLevel, false};
    const StandingItemState s = StandingItemStateOf(p, 1, c.readOnly);
    EXPECT_EQ(s.measureEnabled, c.measure) << c.what;
    EXPECT_EQ(s.resultsEnabled, c.results) << c.what;
    EXPECT_EQ(s.side[0].winnerEnabled, c.win1) << c.what;
    EXPECT_EQ(s.side[1].winnerEnabled, c.win2) << c.what;
    EXPECT_EQ(s.side[0].winner, c.m1 == a && c.aWins) << c.what;
  }
  // Names carry the member number in brackets. With only level-0 measurements the level-1 result
  // is empty and its colour 0.
  const StandingItemState s = StandingItemStateOf({a, b, false, false}, 1, false);
  EXPECT_EQ(s.side[0].name, "m1 (101)");
  EXPECT_EQ(s.side[1].name, "m2 (102)");
  EXPECT_TRUE(s.side[0].result.isEmpty());  // only qualifying measurements so far
  EXPECT_EQ(s.side[0].resultRgb, 0u);
  EXPECT_FALSE(StandingItemStateOf({a, nullptr, false, false}, 1, false).side[1].present);
}

TEST(StandingLayout, ResultsColoursCountAndLastMeasure) {
  auto e = rankedClass(2);
  TMember* a = e->MemberList[0].get();
  TMember* b = e->MemberList[1].get();
  struct Case {
    TResultFinal final;
    bool manual;
    unsigned rgb;
  } cases[] = {{rfNormal, false, 0x88C316}, {rfBreaking, false, 0xF97355}, {rfNormal, true, 0xF97355},
               {rfOutOfFreq, false, 0xFFFF00}};
  // An early stop and a manual error share one colour, while a normal and an out-of-frequency
  // result each have their own.
  for (const Case& c : cases) {
    TMeasure m;
    m.ResultFinal = c.final;
    m.FManualError = c.manual;
    EXPECT_EQ(StandingResultRgb(m), c.rgb) << int(c.final) << c.manual;
  }
  // At level 1: b has a good, an early-stopped and an annulled attempt, then
  // a later good one; a has one. The frame shows the latest of each.
  addMeasure(a, 141.5, 45.25, rfNormal, 1);
  addMeasure(b, 139, 40, rfNormal, 1);
  addMeasure(b, 120, 40, rfBreaking, 1);
  addMeasure(b, 138, 40, rfNormal, 1)->FArbitrError = true;
  addMeasure(b, 142.25, 41, rfNormal, 1);
  addMeasure(b, 160, 41, rfNormal, 2);  // another level: not counted here
  // b's latest level-1 attempt, 142.25, is its fifth measurement. The early stop and the
  // arbitration error leave b with two good attempts, 139 and 142.25, and the level-2 160 is
  // ignored.
  StandingItemState s = StandingItemStateOf({a, b, false, false}, 1, false);
  EXPECT_EQ(s.side[0].result, "2. 141.50 dB 45.25 Hz");
  EXPECT_EQ(s.side[0].resultRgb, 0x88C316u);
  EXPECT_EQ(s.side[1].result, "5. 142.25 dB 41.00 Hz");
  EXPECT_EQ(s.resultsText, "2");  // the second member's good attempts at this level
  // Alone, a counts its one good attempt. At level 3 there are no measurements, so the text is
  // empty rather than 0.
  EXPECT_EQ(StandingItemStateOf({a, nullptr, false, false}, 1, false).resultsText, "1");
  EXPECT_TRUE(StandingItemStateOf({a, b, false, false}, 3, false).resultsText.isEmpty());
  EXPECT_FALSE(s.lastMeasure);
  a->WasInLastMeasure = true;
  // lastMeasure needs both members flagged, so a alone leaves it false.
  EXPECT_FALSE(StandingItemStateOf({a, b, false, false}, 1, false).lastMeasure);
  b->WasInLastMeasure = true;
  EXPECT_TRUE(StandingItemStateOf({a, b, false, false}, 1, false).lastMeasure);
}

TEST(StandingLayout, ClassBoxListsLeagueClassesFirstAndQualifyingLast) {
  TLeagueItem league;
  for (const char* cls : {"Qual", "Pro", "Street", "Unused"}) {
    auto c = std::make_unique<TCustomClass>();
    c->Caption = cls;
    if (c->Caption == "Qual") c->soClassParams.insert("qualifying-class", 1);
    league.liAllClassesList.push_back(std::move(c));
  }
  auto e = event();
  for (const char* cls : {"guest", "street", "QUAL", "Pro", "Guest", "Other"}) addMember(*e, "x", cls);
  // League classes found in the event come first, in league order, matched ignoring case and
  // spelled as in the league. The qualifying class follows them. Then come the rest in event
  // order, keeping the first spelling of case duplicates, so Guest is dropped. Unused, absent from
  // the event, is left out.
  EXPECT_EQ(BracketClassList(*e, &league), QStringList({"Pro", "Street", "Qual", "guest", "Other"}));
  // Without a league the list is the event's classes in order, with case duplicates dropped.
  EXPECT_EQ(BracketClassList(*e, nullptr), QStringList({"guest", "street", "QUAL", "Pro", "Other"}));
}
