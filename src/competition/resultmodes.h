#pragma once
// What the member list shows as each member's result, and in which order.
//
// The event window has four result modes. "Best" and "last" pick one valid
// measurement of the member; "average" and "summation" combine his last
// `count` good measurements (all of them for count 0). The chosen result
// fills the member's sResultFinal, MaxResult, ExResult and cResultFinal;
// then the ratings are recomputed per class and the list sorted again.
//
// Widget-free: the event window, the exports and varnaby-cli share it.

#include "competition/model.h"

#include <QString>

#include <vector>

namespace competition {

enum TResultMode : int { rmBest = 0, rmLast = 1, rmAverage = 2, rmSummation = 3 };

// The result box's entry ("Show best result", "Show last result",
// "Show average", "Summation").
QString ResultModeText(TResultMode mode);
// "best", "last", "average", "summation" (the command line's names); false
// for any other word.
bool ResultModeFromName(const QString& name, TResultMode* out);
// The two modes that combine several measurements and use the count box.
inline bool ResultModeUsesCount(TResultMode m) { return m == rmAverage || m == rmSummation; }

// Colour of a member whose combined result lacks measurements.
constexpr TColor clResultMissing = ColorFromRgb(0xFAFBFD);

// One member's result in `mode`; `count` (0 to 10) only matters for average
// and summation.
void CalcMemberResult(TMember& member, TResultMode mode, int count);

// The whole pass the window runs when its result mode or count changes, a
// measurement stops or an event is shown: every member's result, the ratings
// (TEvent::ReCalcMembersRate), then SortMembers with `sort`.
void ShowResults(TEvent& event, TResultMode mode, int count, TSortMembers sort = smNameAsc);

// The number a member sorts by, read back from his sResultFinal: without
// the <b> marks, the second blank-separated word in best/last mode and the
// first otherwise; "," read as "."; 0 when missing or not a number.
double MemberResultValue(const TMember& member, TResultMode mode);

// Sorts the event's member list by a header's method (smNone sorts by name,
// as a shown event does). Texts compare ignoring case in the user's locale.
// Equal members keep their order.
void SortMembers(TEvent& event, TSortMembers method, TResultMode mode);
// The same order for a list of members the event owns (a bracket class).
void SortMemberList(std::vector<TMember*>& members, TSortMembers method, TResultMode mode);

}  // namespace competition
