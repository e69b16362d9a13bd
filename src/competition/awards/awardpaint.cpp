/*
 * Paints an award page with any QPainter, with sx and sy converting tenths of a millimetre to
 * device units. The background goes first and each item's text follows, centred and clipped in its
 * rectangle. The font size comes from the item, or from FitFontSize when the item's size is 0 or
 * below.
 */
#include "competition/awards/awardpaint.h"

#include "core/log.h"

#include <QFontMetrics>

#include <cmath>

namespace competition {

namespace {

// Fitting starts at 36 points and never shrinks below 3.
constexpr int kFitStart = 36;
constexpr int kFitMin = 3;

// The painter's font is set as a side effect; measuring against the painter's device makes the
// result follow its resolution.
QSize textSize(QPainter& p, int points, const QString& text) {
  QFont f = p.font();
  f.setPointSize(points);
  p.setFont(f);
  const QFontMetrics fm(p.font(), p.device());
  return QSize(fm.horizontalAdvance(text), fm.height());
}

int roundInt(double v) {
  // Page sizes are bounded at reading, so the product fits an int.
  return int(std::lround(v));
}

}  // namespace

// When 36 points overflows, the size shrinks until text fits or 3 is reached. Otherwise it grows
// while the next size stays strictly inside, up to kAwardMaxFontSize. The painter is left on the
// returned size.
int FitFontSize(QPainter& painter, const QRect& rect, const QString& text) {
  int size = kFitStart;
  QSize s = textSize(painter, size, text);
  if (s.height() > rect.height() || s.width() > rect.width()) {
    while (size > kFitMin) {
      --size;
      s = textSize(painter, size, text);
      if (s.height() <= rect.height() && s.width() <= rect.width()) break;
    }
  } else {
    // Grow while it still fits strictly, then step back to the last fit.
    while (size < kAwardMaxFontSize) {
      s = textSize(painter, size + 1, text);
      if (!(s.height() < rect.height() && s.width() < rect.width())) break;
      ++size;
    }
  }
  // The last probe may have set size + 1, so the chosen size is applied again.
  textSize(painter, size, text);
  return size;
}

QRect AwardItemDeviceRect(const TItemProperty& item, double sx, double sy) {
  return QRect(roundInt(item.FipLeft * sx), roundInt(item.FipTop * sy), roundInt(item.FipWidth * sx),
               roundInt(item.FipHeight * sy));
}

void DrawAwardPage(QPainter& p, const TAward& award, double sx, double sy, bool withBackground,
                   const AwardTextOf& textOf) {
  p.save();
  // The drawn size is pixels x device scale / aiBackGroundScale.
  if (withBackground && award.hasBackground() && award.aiBackGroundScale > 0) {
    const QRect target(roundInt(award.aiBmpLeft * sx), roundInt(award.aiBmpTop * sy),
                       roundInt(award.aiBMP.width() * sx / award.aiBackGroundScale),
                       roundInt(award.aiBMP.height() * sy / award.aiBackGroundScale));
    p.drawImage(target, award.aiBMP);
  }
  p.setBackgroundMode(Qt::TransparentMode);
  for (const TItemProperty& item : award.aiItems) {
    // Without a textOf callback, items show their placeholders.
    const QString text = textOf ? textOf(item) : item.Text();
    if (text.isEmpty()) continue;
    const QRect r = AwardItemDeviceRect(item, sx, sy);
    QFont f(item.ipFontName);
    p.setFont(f);
    // A Windows colour keeps red in its low byte.
    p.setPen(QColor(int(item.ipColor & 0xFF), int((item.ipColor >> 8) & 0xFF), int((item.ipColor >> 16) & 0xFF)));
    if (item.ipFontSize > 0) {
      f.setPointSize(item.ipFontSize);
      p.setFont(f);
    } else {
      // The return value is ignored; the fitted font is already set on the painter.
      FitFontSize(p, r, text);
    }
    p.save();
    p.setClipRect(r);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
  }
  p.restore();
}

}  // namespace competition
