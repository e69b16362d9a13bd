#include "display/fontfit.h"

#include <algorithm>

namespace display {

int FitFontSize(int startPoints, int clientWidth, int clientHeight,
                const std::function<QSize(int points)>& measure) {
  int size = std::clamp(startPoints, kMinFitPoints, kMaxFitPoints);
  const int widthRoom = clientWidth - 20;
  QSize s = measure(size);
  if (s.height() > clientHeight || s.width() > clientWidth) {
    while (size > kMinFitPoints) {
      --size;
      s = measure(size);
      if (s.height() <= clientHeight && s.width() <= widthRoom) break;
    }
    return size;
  }
  bool grew = false;
  while (s.height() < clientHeight && s.width() < widthRoom && size < kMaxFitPoints) {
    ++size;
    grew = true;
    s = measure(size);
  }
  // Step back only over a point actually added: a text that already sits
  // exactly at the client height keeps its size instead of losing a point at
  // every redraw.
  if (grew && (s.height() >= clientHeight || s.width() >= widthRoom)) --size;
  return size;
}

}  // namespace display
