#pragma once
// What the bracket view draws, without widgets: where each pair's frame and
// round label go, which texts and colours a frame shows, and which of its
// tick boxes the referee may use. The view (competition/ui/standingsview.h)
// only turns these plans into widgets, so every rule here is testable on
// plain data.
//
// A frame is 293 x 96 pixels; columns are 30 pixels apart and 30 pixels
// from the left edge, a round's label sits 20 pixels above its first frame.
// Each round doubles the vertical spacing of the previous one, so a pair is
// centred between the two pairs that feed it.

#include "competition/bracket.h"
#include "competition/model.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace competition {

class TLeagueItem;

constexpr int kStandItemWidth = 293;
constexpr int kStandItemHeight = 96;
constexpr int kStandColumnGap = 30;
constexpr int kStandRowGap = 20;
constexpr int kStandLabelRise = 20;

// Frame backgrounds and result colours (RGB).
constexpr unsigned kStandBackground = 0xFFFFFF;
constexpr unsigned kStandMeasuring = 0xA6CAF0;     // the pair ticked for measuring
constexpr unsigned kStandLastMeasure = 0xF99375;   // both took part in the last measurement
constexpr unsigned kStandResultNormal = 0x88C316;
constexpr unsigned kStandResultBreaking = 0xF97355;  // stopped early, or a manual error
constexpr unsigned kStandResultOther = 0xFFFF00;

// Top-left corner of the frame of pair `index` (from 0) at `level` (from 1).
// The final and the third-place pair sit at the level's base line; the
// third-place pair one column right of the final.
QPoint StandingFramePos(int level, int index, bool finalLevel, bool thirdPlacePair,
                        int width = kStandItemWidth, int height = kStandItemHeight);

// The label over a level's first pair, for a level of `places` places:
// "FINAL:" for 2, else "1/<places/2> FINAL:".
QString StandingLevelLabel(int places);
constexpr const char* kThirdPlaceLabel = "THIRD PLACE:";

struct StandingFramePlan {
  int level = 0;  // from 1
  int index = 0;  // pair index within the level, from 0
  bool finalPair = false;
  bool thirdPlace = false;
  QString name;   // "standItem" + level + (index + 1)
  QRect rect;
  QString label;  // the label above this frame, empty for none
  QPoint labelPos;
  BracketPair pair;
};

// Every frame of a drawn bracket, level by level, pair by pair.
std::vector<StandingFramePlan> PlanStandings(const BracketLayout& layout);
// The area the frames need, with a margin right and below.
QSize StandingsExtent(const std::vector<StandingFramePlan>& plan);

// One side of a pair's frame.
struct StandingSideState {
  bool present = false;
  QString name;            // name " (" car number ")"
  QString result;          // the latest measurement at this level, without <b> marks
  unsigned resultRgb = 0;  // background of the result; 0: the default one
  bool winner = false;
  bool winnerEnabled = false;
};

struct StandingItemState {
  StandingSideState side[2];
  bool measureEnabled = false;
  bool resultsEnabled = false;
  QString resultsText;     // the count of good measurements at this level, empty for none
  bool lastMeasure = false;  // both members took part in the last measurement
};

// What a frame shows for `pair` at `level`. `readOnly` is the past-events
// view (or an event that cannot be changed): Measure and the winner boxes
// are off, the results button stays on.
StandingItemState StandingItemStateOf(const BracketPair& pair, int level, bool readOnly);

// The result text a frame shows for a measurement: its standing text
// without the bold marks.
QString StandingResultText(const TMeasure& m);
// Its background: green for a normal stop, red for an early stop or a
// manual error, yellow for every other state.
unsigned StandingResultRgb(const TMeasure& m);

// The bracket class box: every class some member of the event has, the
// league's classes first (those that are not qualifying classes before the
// qualifying ones, each group in league order), then member classes that
// the league does not know, in member order. Names compare ignoring case.
QStringList BracketClassList(const TEvent& event, const TLeagueItem* league);

}  // namespace competition
