#pragma once
// The elimination bracket of one class, without widgets.
//
// The bracket lives only in the members' slots (TMember::SandList, entry k
// is the slot at level k + 1; slots 2i - 1 and 2i form pair i) and in the
// StandingLevel of the measurements taken in it. Level 1 is the first
// round; the final level holds the final (slots 1 and 2) and the pair for
// third place (slots 3 and 4).
//
// ReCreateStandings is what drawing the bracket does to the data: it seeds a
// fresh class, gives members without a slot one after the highest level-1
// slot, annuls in pairs, and returns the pairs level by level for a view
// (the event window's frames, the HTML/CSV export, varnaby-cli). Ticking and
// unticking winners move members between levels.

#include "competition/model.h"
#include "competition/resultmodes.h"

#include <QString>

#include <vector>

namespace competition {

// N, the number of level-1 slots: the smallest power of two not below the
// member count and not below the highest level-1 slot (members added after
// the bracket started sit beyond the first pairs, and must still fit).
// 0 when fewer than two members. Integer arithmetic only.
int BracketSize(int memberCount, int highestSlot = 0);
// Number of levels of a bracket of size n (log2 n; 0 for n < 2).
int BracketLevels(int n);
// The highest Pos among the members' level-1 slots (0 when none).
int HighestLevel1Slot(const std::vector<TMember*>& members);

// The seed rank placed in each slot 1..a (a = the smallest power of two, at
// least 4, not below m), for m >= 3 members sorted best first; ranks above m
// are byes, given as 0. For a = 8: 1, 8, 4, 5, 2, 7, 3, 6.
std::vector<int> SeedingOrder(int m);

// The member whose slot at level mLevel + 1 has Pos sLevel, or nullptr.
TMember* FindStandElem(const std::vector<TMember*>& memList, int mLevel, int sLevel);
// The member's measurements at bracket level sLevel (all when negative).
std::vector<TMeasure*> GetMemberMeasures(const TMember* mem, int sLevel);
// Position in `lst` of the measurement with the largest Number (the first
// such; 0 for an empty list).
int GetMeasureIndexWithMaxNum(const std::vector<TMeasure*>& lst);
// The member's latest measurement (largest Number) at `level`, or nullptr.
TMeasure* FindMes(const TMember* mem, int level);
// Whether the pair that holds `mem` at level lev + 1 is already decided
// (the partner there won, else the member's own mark at that level).
bool CheckUpLevel(const TMember* mem, const std::vector<TMember*>& mlst, int lev);

// An annulled or manual-error attempt of one member annuls (or marks) the
// opponent's attempt at the same position counted from the end. Flags only.
void AnnulInPairs(TMember* a, TMember* b, int level);

// No member has more than one slot, none has his first slot won, and no
// measurement of theirs was taken in the bracket.
bool IsBracketFresh(const std::vector<TMember*>& members);
// Empties the slots of every member of the class (ignoring case) and puts
// their measurements back to level 0.
void ClearStandingByClass(TEvent& event, const QString& cName);

struct BracketPair {
  TMember* member1 = nullptr;
  TMember* member2 = nullptr;
  bool upLevel = false;     // the next level's pair is decided: winners are fixed
  bool thirdPlace = false;  // the final level's pair for third place (slots 3, 4)
};

struct BracketLayout {
  int N = 0;           // level-1 slots; 0 when there is no bracket
  int finalLevel = 0;  // the level of the final
  bool thirdPlace = false;
  std::vector<TMember*> members;             // the class's members, in list order
  std::vector<std::vector<BracketPair>> levels;  // levels[L - 1]: the pairs of level L
};

struct BracketOptions {
  bool reseed = true;           // seed again when the bracket is fresh (the window always does)
  TSortMembers sort = smResAsc;  // the member list's sort method, for seeding
  TResultMode mode = rmBest;     // how result values are read for sorting
  bool thirdPlace = false;       // "Third place competition" (ignored below four members)
};

// Drawing the bracket of `className` (the non-foreign members of that
// class): see the file comment. Members' results must be current (ShowResults).
BracketLayout ReCreateStandings(TEvent& event, const QString& className, const BracketOptions& options);

// Ticks the member in `slot` at `level` as the winner of his pair (unticking
// the opponent first), with the next level's slot and, for a semifinal, the
// opponent's third-place slot. Refused (false, with the reason) when the
// slot is empty, the level does not exist or the next level is decided.
bool TickWinner(const BracketLayout& layout, int level, int slot, QString* error = nullptr);
// Clears the mark and removes the slots the tick added.
bool UntickWinner(const BracketLayout& layout, int level, int slot, QString* error = nullptr);

}  // namespace competition
