/*
 * Computes, without widgets, the geometry and state of a bracket view. PlanStandings walks a
 * BracketLayout level by level, halving the count of places each time. It places every pair's
 * frame with StandingFramePos and labels the first frame of each level. StandingsExtent bounds the
 * finished plan. StandingItemStateOf fills one frame's names, results, colours and enabled
 * controls from a pair's members at its level, and BracketClassList decides which classes are
 * offered and in what order.
 */
#include "competition/standinglayout.h"

#include "competition/classparams.h"
#include "competition/leagues.h"

#include <algorithm>
#include <cmath>

namespace competition {

// Each level doubles the row spacing. With step s, level 2 starts at floor(0.5s + gap), midway
// between level-1 rows at gap and s + gap. Level 3 starts at floor(1.5s + gap), and its rows are
// 4s apart.
QPoint StandingFramePos(int level, int index, bool finalLevel, bool thirdPlacePair, int width, int height) {
  if (level < 1) level = 1;
  // A third-place pair sits one column to the right of its level's column.
  const int column = thirdPlacePair ? level : level - 1;
  const int x = column * (width + kStandColumnGap) + kStandColumnGap;
  const int step = height + kStandRowGap;
  // The base line puts the first pair of a level midway between the first
  // two pairs of the level before it.
  const int base = level == 1 ? kStandRowGap
                              : int(std::floor(double(step) * (std::ldexp(1.0, level - 2) - 0.5) + kStandRowGap));
  // A final-level frame ignores its index, so a third-place pair on that level lines up with the
  // final.
  if (finalLevel) return {x, base};
  // The shift is capped at 30 and y at 1<<30, which keeps the result within int.
  const long long y = (1LL << std::min(level - 1, 30)) * step * index + base;
  return {x, int(std::min<long long>(y, 1 << 30))};
}

// With 8 places the label is "1/4 FINAL:"; with 2 or fewer it is "FINAL:".
QString StandingLevelLabel(int places) {
  if (places <= 2) return QStringLiteral("FINAL:");
  return QStringLiteral("1/%1 FINAL:").arg(places / 2);
}

// For N = 8, places runs 8, 4, 2 across the levels, so the labels read "1/4 FINAL:", "1/2 FINAL:"
// and "FINAL:". Fewer than 2 members gives an empty plan.
std::vector<StandingFramePlan> PlanStandings(const BracketLayout& layout) {
  std::vector<StandingFramePlan> plan;
  if (layout.N < 2) return plan;
  int places = layout.N;
  for (size_t l = 0; l < layout.levels.size(); ++l, places /= 2) {
    const int level = int(l) + 1;
    const bool finalLevel = level == layout.finalLevel;
    const auto& pairs = layout.levels[l];
    for (size_t i = 0; i < pairs.size(); ++i) {
      StandingFramePlan f;
      f.level = level;
      f.index = int(i);
      f.pair = pairs[i];
      f.thirdPlace = pairs[i].thirdPlace;
      f.finalPair = finalLevel && !f.thirdPlace;
      // Level 2, pair index 2 gets the name "standItem23".
      f.name = QStringLiteral("standItem%1%2").arg(level).arg(i + 1);
      f.rect = QRect(StandingFramePos(level, int(i), finalLevel, f.thirdPlace), QSize(kStandItemWidth, kStandItemHeight));
      if (f.thirdPlace)
        f.label = QString::fromLatin1(kThirdPlaceLabel);
      else if (i == 0)
        f.label = StandingLevelLabel(places);
      // The label sits kStandLabelRise above the frame's top-left corner.
      if (!f.label.isEmpty()) f.labelPos = f.rect.topLeft() - QPoint(0, kStandLabelRise);
      plan.push_back(f);
    }
  }
  return plan;
}

QSize StandingsExtent(const std::vector<StandingFramePlan>& plan) {
  int w = 0, h = 0;
  for (const auto& f : plan) {
    // QRect::right() is left + width - 1, hence the +1. One column gap and one row gap are added
    // as a margin.
    w = std::max(w, f.rect.right() + 1);
    h = std::max(h, f.rect.bottom() + 1);
  }
  return {w + kStandColumnGap, h + kStandRowGap};
}

QString StandingResultText(const TMeasure& m) {
  QString s = m.GetResultStrForStanding();
  s.remove(QStringLiteral("<b>"));
  s.remove(QStringLiteral("</b>"));
  return s;
}

unsigned StandingResultRgb(const TMeasure& m) {
  // A manual error shows as breaking whatever the measurement's final state is.
  if (m.FManualError) return kStandResultBreaking;
  switch (m.ResultFinal) {
    case rfNormal: return kStandResultNormal;
    case rfBreaking: return kStandResultBreaking;
    default: return kStandResultOther;
  }
}

namespace {

// With no member, the side keeps its defaults and stays not present. The winner tick is read from
// the member's slot for this level, and only when he has that many slots.
StandingSideState sideOf(const TMember* m, int level) {
  StandingSideState s;
  if (!m) return s;
  s.present = true;
  s.name = m->sMemCaption + QStringLiteral(" (") + m->sCarNumber + QLatin1Char(')');
  if (int(m->SandList.size()) >= level && level >= 1) s.winner = m->SandList[size_t(level - 1)]->isWinner;
  if (const TMeasure* ms = FindMes(m, level)) {
    s.result = StandingResultText(*ms);
    s.resultRgb = StandingResultRgb(*ms);
  }
  return s;
}

// Counts the level's measurements that are neither annulled nor a manual error and were not
// stopped early.
int goodMeasures(const TMember* m, int level) {
  int n = 0;
  for (const TMeasure* ms : GetMemberMeasures(m, level)) {
    if (!ms->FArbitrError && !ms->FManualError && ms->ResultFinal != rfBreaking) ++n;
  }
  return n;
}

}  // namespace

StandingItemState StandingItemStateOf(const BracketPair& pair, int level, bool readOnly) {
  StandingItemState st;
  st.side[0] = sideOf(pair.member1, level);
  st.side[1] = sideOf(pair.member2, level);
  // This is true only when both members took part in the last measurement.
  st.lastMeasure = pair.member1 && pair.member2 && pair.member1->WasInLastMeasure && pair.member2->WasInLastMeasure;

  if (pair.member1 && pair.member2) {
    // Measuring is possible until a winner is ticked, and the winner ticks lock once the pair has
    // moved up a level.
    st.measureEnabled = !st.side[0].winner && !st.side[1].winner;
    st.side[0].winnerEnabled = st.side[1].winnerEnabled = !pair.upLevel;
    st.resultsEnabled = true;
  } else if (pair.member1) {
    // A bye: the lone member can only be sent on.
    st.side[0].winnerEnabled = !pair.upLevel;
  }
  // A read-only view keeps results viewable whenever the pair has any member.
  if (readOnly) {
    st.measureEnabled = false;
    st.side[0].winnerEnabled = st.side[1].winnerEnabled = false;
    st.resultsEnabled = pair.member1 || pair.member2;
  }
  // The count comes from the second member when there is one. A count of 0 leaves the text empty.
  const TMember* counted = pair.member2 ? pair.member2 : pair.member1;
  if (counted) {
    const int n = goodMeasures(counted, level);
    if (n > 0) st.resultsText = QString::number(n);
  }
  return st;
}

// League classes that have members come first: the non-qualifying ones in the first pass, then
// those whose "qualifying-class" parameter is 1. Any other class a member has follows in member
// order. Names compare ignoring case, so each class appears once.
QStringList BracketClassList(const TEvent& event, const TLeagueItem* league) {
  auto memberHas = [&](const QString& cls) {
    for (const auto& m : event.MemberList) {
      if (m->mClassName.compare(cls, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  };
  QStringList out;
  auto listed = [&](const QString& cls) {
    for (const QString& c : out) {
      if (c.compare(cls, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  };
  if (league) {
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& c : league->liAllClassesList) {
        const bool qualifying =
            ClassParamValue(c->soClassParams, QStringLiteral("qualifying-class"), c->Mode, c->HybridMode).toInt() == 1;
        if (qualifying != (pass == 1)) continue;
        if (memberHas(c->Caption) && !listed(c->Caption)) out << c->Caption;
      }
    }
  }
  for (const auto& m : event.MemberList) {
    if (!m->mClassName.isEmpty() && !listed(m->mClassName)) out << m->mClassName;
  }
  return out;
}

}  // namespace competition
