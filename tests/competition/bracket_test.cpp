// Bracket rules on hand-built classes: size, seeding, byes, late members,
// winners with third place, annulling in pairs.

#include "competition/bracket.h"
#include "eventfixture.h"

#include <gtest/gtest.h>

using namespace competition;
using namespace fixture;

TEST(Bracket, SizeAndLevelsByIntegerArithmetic) {
  struct Case {
    int members, highest, n, levels;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 2, 1}, {3, 0, 4, 2}, {4, 0, 4, 2},   {5, 0, 8, 3},
               {8, 0, 8, 3}, {9, 0, 16, 4}, {6, 9, 16, 4}, {1025, 0, 2048, 11}, {3, 4, 4, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(BracketSize(c.members, c.highest), c.n) << c.members << "/" << c.highest;
    EXPECT_EQ(BracketLevels(BracketSize(c.members, c.highest)), c.levels) << c.members;
  }
  EXPECT_EQ(SeedingOrder(8), (std::vector<int>{1, 8, 4, 5, 2, 7, 3, 6}));
  EXPECT_EQ(SeedingOrder(5), (std::vector<int>{1, 0, 4, 5, 2, 0, 3, 0}));
  EXPECT_EQ(SeedingOrder(3), (std::vector<int>{1, 0, 2, 3}));
}

namespace {
QString slotNames(const BracketLayout& l, int level) {
  QStringList out;
  for (const BracketPair& p : l.levels[size_t(level - 1)]) {
    out << (p.member1 ? p.member1->sMemCaption : "-") << (p.member2 ? p.member2->sMemCaption : "-");
  }
  return out.join(',');
}
}  // namespace

TEST(Bracket, LateMembersFollowTheHighestSlotAndGrowTheBracket) {
  auto e = event();
  // Five seeded members (slots of a fresh seeding), then a tick made it final.
  const char* names[] = {"s1", "s4", "s5", "s2", "s3"};
  const int pos[] = {1, 3, 4, 5, 7};
  for (int i = 0; i < 5; ++i) addSlot(addMember(*e, names[i]), pos[i]);
  addSlot(e->MemberList[0].get(), 1);
  e->MemberList[0]->SandList[0]->isWinner = true;
  addMember(*e, "late1");
  addMember(*e, "late2");
  BracketOptions opt;
  const BracketLayout l = ReCreateStandings(*e, "spl", opt);
  EXPECT_EQ(e->MemberList[5]->SandList[0]->Pos, 8);
  EXPECT_EQ(e->MemberList[6]->SandList[0]->Pos, 9);
  ASSERT_EQ(l.N, 16);  // slot 9 must be drawn, not dropped or overrun
  EXPECT_EQ(slotNames(l, 1), "s1,-,s4,s5,s2,-,s3,late1,late2,-,-,-,-,-,-,-");
  EXPECT_EQ(e->MemberList[0]->SandList.size(), 2u);  // decided: not re-seeded
}

TEST(Bracket, TickUntickAndThirdPlaceSlots) {
  auto e = event();
  for (const char* n : {"a", "b", "c", "d"}) addMember(*e, n);
  for (int i = 0; i < 4; ++i) addMeasure(e->MemberList[size_t(i)].get(), 100 - i);
  BracketOptions opt;
  opt.thirdPlace = true;
  opt.sort = smResAsc;
  // Results are read from the result texts, as the window sorts.
  for (auto& m : e->MemberList) m->sResultFinal = QStringLiteral("1. <b>%1</b> dB").arg(m->lstMeasures[0]->ResultPower);
  BracketLayout l = ReCreateStandings(*e, "SPL", opt);
  ASSERT_EQ(l.finalLevel, 2);
  EXPECT_EQ(slotNames(l, 1), "a,d,b,c");
  ASSERT_TRUE(TickWinner(l, 1, 1));
  ASSERT_TRUE(TickWinner(l, 1, 4));
  l = ReCreateStandings(*e, "SPL", opt);
  EXPECT_EQ(slotNames(l, 2), "a,c,d,b");  // the final, then the pair for third place
  EXPECT_TRUE(l.levels[1][1].thirdPlace);
  // Ticking the other side of a pair moves the winner's slots over.
  ASSERT_TRUE(TickWinner(l, 1, 3));
  l = ReCreateStandings(*e, "SPL", opt);
  EXPECT_EQ(slotNames(l, 2), "a,b,d,c");
  ASSERT_TRUE(UntickWinner(l, 1, 3));
  l = ReCreateStandings(*e, "SPL", opt);
  EXPECT_EQ(slotNames(l, 2), "a,-,d,-");
  // The final decided: the semifinals are fixed.
  ASSERT_TRUE(TickWinner(l, 2, 1));
  QString why;
  EXPECT_FALSE(TickWinner(l, 1, 2, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_TRUE(TickWinner(l, 1, 4, &why)) << why.toStdString();  // the open semifinal may still be ticked
  EXPECT_FALSE(TickWinner(l, 3, 1, &why));
}

TEST(Bracket, SemifinalAgainstAByeHasNoThirdPlaceOpponent) {
  auto e = event();
  for (const char* n : {"a", "b", "c"}) addMember(*e, n);
  BracketOptions opt;
  opt.thirdPlace = true;  // ignored below four members
  opt.sort = smNameAsc;
  BracketLayout l = ReCreateStandings(*e, "SPL", opt);
  EXPECT_FALSE(l.thirdPlace);
  EXPECT_EQ(slotNames(l, 1), "a,-,b,c");
  ASSERT_TRUE(TickWinner(l, 1, 1));
  ASSERT_TRUE(UntickWinner(l, 1, 1));
  ASSERT_TRUE(TickWinner(l, 1, 1));
  l = ReCreateStandings(*e, "SPL", opt);
  EXPECT_EQ(slotNames(l, 2), "a,-");
  EXPECT_TRUE(l.levels[0][0].member2 == nullptr);
}

TEST(Bracket, AnnulInPairsMatchesAttemptsFromTheEnd) {
  auto e = event();
  TMember* a = addMember(*e, "a");
  TMember* b = addMember(*e, "b");
  addMeasure(a, 1, 0, rfNormal, 1);
  addMeasure(a, 2, 0, rfNormal, 1);
  addMeasure(b, 1, 0, rfNormal, 0);                   // qualifying: not part of the pair
  addMeasure(b, 2, 0, rfNormal, 1);                   // no partner left
  addMeasure(b, 3, 0, rfNormal, 1)->SetMError(true);  // second from the end
  addMeasure(b, 4, 0, rfNormal, 1)->SetAError(true);  // last
  AnnulInPairs(a, b, 1);
  EXPECT_TRUE(a->lstMeasures[1]->ArbitrError());
  EXPECT_FALSE(a->lstMeasures[1]->ManualError());
  EXPECT_TRUE(a->lstMeasures[0]->ManualError());
  EXPECT_FALSE(a->lstMeasures[0]->ArbitrError());
  EXPECT_FALSE(b->lstMeasures[1]->ArbitrError());
  EXPECT_FALSE(b->lstMeasures[1]->ManualError());
  EXPECT_FALSE(b->lstMeasures[0]->ArbitrError());
  EXPECT_EQ(FindMes(b, 1), b->lstMeasures[3].get());
  EXPECT_EQ(FindMes(b, 2), nullptr);
}
