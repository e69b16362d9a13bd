#pragma once
// Font fitting of the scoreboard's read-out fields: the text grows to fill its
// field and shrinks when it no longer fits, one point at a time.

#include <QSize>

#include <functional>

namespace display {

// The shrink stops here even when the text still does not fit: a field far
// too small for its text (a collapsed strip, a tiny window) keeps a readable
// minimum and the loop always ends.
constexpr int kMinFitPoints = 2;
// And the growth stops here, whatever the measurement says.
constexpr int kMaxFitPoints = 800;

// Finds the point size for a text in a field of clientWidth × clientHeight,
// starting from `startPoints`. `measure(points)` gives the text's size in
// pixels at that size. The text fits when it is no taller than the client
// height and no wider than the client width minus 20 (a margin each side).
//  - Too big at the start: shrink until it fits or the size reaches kMinFitPoints.
//  - Otherwise grow while it stays lower and narrower than that, then step
//    back the one point that made it too big.
int FitFontSize(int startPoints, int clientWidth, int clientHeight,
                const std::function<QSize(int points)>& measure);

}  // namespace display
