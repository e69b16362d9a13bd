/*
 * Builds and edits an elimination bracket held entirely in the members' slot lists and the levels
 * of their measurements. ReCreateStandings seeds or extends the level-1 slots and sizes the
 * bracket to a power of two. It then walks level by level, pairing slots 2i+1 and 2i+2 through
 * FindStandElem, flagging decided pairs with CheckUpLevel and spreading attempt errors with
 * AnnulInPairs. TickWinner and UntickWinner check the slot through locate and change only the
 * members' slots, not the layout's pairs, so a view builds the layout again to show the move.
 */
#include "competition/bracket.h"

#include "core/log.h"

#include <algorithm>
#include <bit>

namespace competition {

// Example: 5 members whose highest level-1 slot is 9 need 9 places, so bit_ceil gives 16, while 6
// members in slots up to 6 give 8. The cap at 2^30 keeps the next power of two within an int.
int BracketSize(int memberCount, int highestSlot) {
  if (memberCount < 2) return 0;
  const unsigned need = unsigned(std::max({memberCount, highestSlot, 2}));
  if (need > (1u << 30)) return 1 << 30;
  return int(std::bit_ceil(need));
}

// bit_width - 1 is floor(log2 n): 8 has bit width 4, so it gives 3 levels.
int BracketLevels(int n) {
  if (n < 2) return 0;
  return std::bit_width(unsigned(n)) - 1;
}

int HighestLevel1Slot(const std::vector<TMember*>& members) {
  int p = 0;
  for (const TMember* m : members) {
    if (m && !m->SandList.empty()) p = std::max(p, m->SandList.front()->Pos);
  }
  return p;
}

// Each pass doubles the list by following every rank x with its mirror 2*len + 1 - x, so {1,2}
// becomes {1,4,2,3}. For m = 5 the ranks 6 to 8 turn into 0, giving 1,0,4,5,2,0,3,0: the three
// best seeds meet a bye.
std::vector<int> SeedingOrder(int m) {
  const int a = int(std::bit_ceil(unsigned(std::max(m, 4))));
  std::vector<int> r{1, 2};
  while (int(r.size()) < a) {
    const int len = int(r.size());
    std::vector<int> next;
    next.reserve(size_t(len) * 2);
    for (int x : r) {
      next.push_back(x);
      next.push_back(len * 2 + 1 - x);
    }
    r.swap(next);
  }
  for (int& x : r) {
    if (x > m) x = 0;
  }
  return r;
}

// mLevel indexes SandList, so it is one less than the bracket level. When several members share
// the Pos, the first in list order is returned.
TMember* FindStandElem(const std::vector<TMember*>& memList, int mLevel, int sLevel) {
  if (mLevel < 0) return nullptr;
  for (TMember* m : memList) {
    if (m && int(m->SandList.size()) > mLevel && m->SandList[size_t(mLevel)]->Pos == sLevel) return m;
  }
  return nullptr;
}

std::vector<TMeasure*> GetMemberMeasures(const TMember* mem, int sLevel) {
  std::vector<TMeasure*> out;
  if (!mem) return out;
  for (const auto& m : mem->lstMeasures) {
    if (sLevel < 0 || m->StandingLevel == sLevel) out.push_back(m.get());
  }
  return out;
}

// Ties keep the earliest index. The 0 returned for an empty list is no valid index, so callers
// test for empty first, as FindMes does.
int GetMeasureIndexWithMaxNum(const std::vector<TMeasure*>& lst) {
  int best = 0;
  for (size_t i = 1; i < lst.size(); ++i) {
    if (lst[i]->Number > lst[size_t(best)]->Number) best = int(i);
  }
  return best;
}

TMeasure* FindMes(const TMember* mem, int level) {
  const std::vector<TMeasure*> mess = GetMemberMeasures(mem, level);
  if (mess.empty()) return nullptr;
  return mess[size_t(GetMeasureIndexWithMaxNum(mess))];
}

// lev indexes SandList, so this reads the member's slot one level above bracket level lev. Odd q
// pairs with q + 1 and even q with q - 1 (5 with 6), and a winning partner decides the pair even
// when the member's own mark is clear.
bool CheckUpLevel(const TMember* mem, const std::vector<TMember*>& mlst, int lev) {
  if (lev > 99 || lev < 0 || !mem || int(mem->SandList.size()) <= lev) return false;
  const int q = mem->SandList[size_t(lev)]->Pos;
  const int partnerSlot = (q % 2 != 0) ? q + 1 : q - 1;
  const TMember* partner = FindStandElem(mlst, lev, partnerSlot);
  if (partner && partner != mem && partner->SandList[size_t(lev)]->isWinner) return true;
  return mem->SandList[size_t(lev)]->isWinner;
}

// Attempts are paired from the latest: each pass takes the largest Number left on each side,
// copies either side's flag onto both and drops the two. Extra attempts on the longer side stay
// untouched, and flags are only ever set here.
void AnnulInPairs(TMember* a, TMember* b, int level) {
  if (!a || !b) return;
  std::vector<TMeasure*> la = GetMemberMeasures(a, level);
  std::vector<TMeasure*> lb = GetMemberMeasures(b, level);
  while (!la.empty() && !lb.empty()) {
    const int ia = GetMeasureIndexWithMaxNum(la);
    const int ib = GetMeasureIndexWithMaxNum(lb);
    TMeasure* ma = la[size_t(ia)];
    TMeasure* mb = lb[size_t(ib)];
    if (ma->FArbitrError || mb->FArbitrError) {
      ma->SetAError(true);
      mb->SetAError(true);
    }
    if (ma->FManualError || mb->FManualError) {
      ma->SetMError(true);
      mb->SetMError(true);
    }
    la.erase(la.begin() + ia);
    lb.erase(lb.begin() + ib);
  }
}

bool IsBracketFresh(const std::vector<TMember*>& members) {
  for (const TMember* m : members) {
    if (!m) continue;
    if (m->SandList.size() > 1) return false;
    if (!m->SandList.empty() && m->SandList.front()->isWinner) return false;
    for (const auto& ms : m->lstMeasures) {
      if (ms->StandingLevel > 0) return false;
    }
  }
  return true;
}

void ClearStandingByClass(TEvent& event, const QString& cName) {
  for (auto& m : event.MemberList) {
    if (m->mClassName.compare(cName, Qt::CaseInsensitive) != 0) continue;
    m->SandList.clear();
    m->ElimList.clear();
    for (auto& ms : m->lstMeasures) ms->StandingLevel = 0;
  }
}

// Fewer than two members give an empty layout with N = 0. An exception is logged and the partly
// built layout is returned.
BracketLayout ReCreateStandings(TEvent& event, const QString& className, const BracketOptions& options) {
  BracketLayout layout;
  try {
    std::vector<TMember*> members = event.GetMembersByClass(className);
    layout.members = members;
    const int count = int(members.size());
    if (count < 2) return layout;
    layout.thirdPlace = options.thirdPlace && count >= 4;

    // A fresh bracket is seeded again from the list's order: every place,
    // byes included, is numbered from 1. Otherwise the slots stay and a
    // member without one (added later) takes the next place after the
    // highest level-1 slot, in list order.
    if (options.reseed && IsBracketFresh(members)) {
      ClearStandingByClass(event, className);
      std::vector<TMember*> order = members;
      SortMemberList(order, options.sort, options.mode);
      // With two members the sorted order is used as is. From three on, the list is spread over a
      // power of two, and a nullptr bye still uses up its slot number, so 5 members fill slots 1,
      // 3, 4, 5 and 7 of 8.
      if (count >= 3) {
        std::vector<TMember*> seeded;
        for (int rank : SeedingOrder(count)) seeded.push_back(rank > 0 ? order[size_t(rank - 1)] : nullptr);
        order.swap(seeded);
      }
      for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]) order[i]->SandList.push_back(std::make_unique<TSand>(int(i) + 1));
      }
    } else {
      // Example: with slots 1 to 5 taken, two new members get 6 and 7, and BracketSize below grows
      // N to 8.
      int next = HighestLevel1Slot(members);
      for (TMember* m : members) {
        if (m->SandList.empty()) m->SandList.push_back(std::make_unique<TSand>(++next));
      }
    }

    layout.N = BracketSize(count, HighestLevel1Slot(members));
    const int levels = BracketLevels(layout.N);
    layout.finalLevel = levels;
    int level = 1;
    // p counts the slots of the current level, so N = 8 gives 4, 2 and 1 pairs. At p == 2 a pair
    // on slots 3 and 4 is added when thirdPlace is on.
    for (int p = layout.N; p > 1; p /= 2, ++level) {
      std::vector<BracketPair> pairs;
      const int n = p / 2 + ((p == 2 && layout.thirdPlace) ? 1 : 0);
      for (int i = 0; i < n; ++i) {
        BracketPair pair;
        pair.member1 = FindStandElem(members, level - 1, 2 * i + 1);
        pair.member2 = FindStandElem(members, level - 1, 2 * i + 2);
        pair.thirdPlace = (p == 2 && i == 1);
        // Passing the bracket level reads the slot one level up, which tells whether a member of
        // this pair has already moved on. An empty pair passes nullptr and gives false.
        pair.upLevel = CheckUpLevel(pair.member1 ? pair.member1 : pair.member2, members, level);
        if (pair.member1 && pair.member2) AnnulInPairs(pair.member1, pair.member2, level);
        pairs.push_back(pair);
      }
      layout.levels.push_back(std::move(pairs));
    }
  } catch (const std::exception& e) {
    LogFormat("TfmEventModeLog.ReCreateStandings except: %s", {QString::fromUtf8(e.what())});
  }
  return layout;
}

namespace {

bool refuse(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

struct Side {
  TMember* member = nullptr;
  TMember* opponent = nullptr;
  int pos = 0;
};

// Refuses empty slots and unknown levels. It also refuses when the pair the member already holds
// at the next level has a winner there; a member not yet moved up has no such slot and passes.
bool locate(const BracketLayout& layout, int level, int slot, Side* side, QString* error) {
  if (layout.N == 0) return refuse(error, QStringLiteral("the class has no bracket"));
  if (level < 1 || level > layout.finalLevel) return refuse(error, QStringLiteral("level %1 does not exist").arg(level));
  side->member = FindStandElem(layout.members, level - 1, slot);
  if (!side->member) return refuse(error, QStringLiteral("slot %1 of level %2 is empty").arg(slot).arg(level));
  side->pos = slot;
  const int partner = (slot % 2 != 0) ? slot + 1 : slot - 1;
  side->opponent = FindStandElem(layout.members, level - 1, partner);
  const TMember* first = (slot % 2 != 0) ? side->member : (side->opponent ? side->opponent : side->member);
  if (CheckUpLevel(first, layout.members, level) || CheckUpLevel(side->member, layout.members, level))
    return refuse(error, QStringLiteral("the pair's next level is already decided"));
  return true;
}

// Keeps the slot list contiguous. An existing slot at level is reused and everything above it is
// dropped, a member with exactly level - 1 slots gets one appended, and one with fewer is left
// unchanged.
void setSlot(TMember* m, int level, int pos) {
  // The slot at `level` is SandList entry level - 1.
  const size_t k = size_t(level - 1);
  if (m->SandList.size() > k) {
    m->SandList.resize(k + 1);
    m->SandList[k]->Pos = pos;
    m->SandList[k]->isWinner = false;
  } else if (m->SandList.size() == k) {
    m->SandList.push_back(std::make_unique<TSand>(pos));
  }
}

// A final-level mark has no slot above it. Otherwise the member's higher slots are cut. Before the
// final, the opponent also loses the third-place slot (Pos 3 or 4) that the semifinal tick gave,
// while a final slot 1 or 2 stays.
void untick(const BracketLayout& layout, const Side& s, int level) {
  s.member->SandList[size_t(level - 1)]->isWinner = false;
  if (level >= layout.finalLevel) return;
  if (s.member->SandList.size() > size_t(level)) s.member->SandList.resize(size_t(level));
  if (level + 1 == layout.finalLevel && s.opponent && s.opponent->SandList.size() > size_t(level) &&
      s.opponent->SandList[size_t(level)]->Pos > 2) {
    s.opponent->SandList.resize(size_t(level));
  }
}

}  // namespace

bool TickWinner(const BracketLayout& layout, int level, int slot, QString* error) {
  Side s;
  if (!locate(layout, level, slot, &s, error)) return false;
  if (s.member->SandList[size_t(level - 1)]->isWinner) return true;
  if (s.opponent && s.opponent->SandList[size_t(level - 1)]->isWinner) {
    Side o{s.opponent, s.member, slot};
    untick(layout, o, level);
  }
  s.member->SandList[size_t(level - 1)]->isWinner = true;
  if (level < layout.finalLevel) {
    // Slots 2i-1 and 2i move up to slot i, so slot 5 or 6 goes to 3. From a semifinal the loser
    // takes up + 2: the pair on slots 1 and 2 sends its loser to 3, the pair on 3 and 4 sends its
    // loser to 4.
    const int up = (s.pos + 1) / 2;
    setSlot(s.member, level + 1, up);
    if (level + 1 == layout.finalLevel && s.opponent) setSlot(s.opponent, level + 1, up + 2);
  }
  return true;
}

bool UntickWinner(const BracketLayout& layout, int level, int slot, QString* error) {
  Side s;
  if (!locate(layout, level, slot, &s, error)) return false;
  if (!s.member->SandList[size_t(level - 1)]->isWinner) return true;
  untick(layout, s, level);
  return true;
}

}  // namespace competition
