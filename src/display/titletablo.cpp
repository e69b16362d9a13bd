/*
 * Keeps two off-screen pictures: the caption drawn once per text at a fixed 64-pixel height, and
 * the whole strip at the widget's size. setCaption redraws the caption picture and then the strip;
 * setLogo and a resize redraw only the strip. render() scales the logo into the left area and the
 * caption picture into the rest, each keeping its proportions. A paint only copies the damaged
 * rectangle of the strip picture.
 */
#include "display/titletablo.h"

#include "display/infopanel.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace {

// The largest rectangle of `source`'s proportions inside `area`, centred.
QRect FitKeepingAspect(const QSize& source, const QRect& area) {
  // Example: a 200×50 picture in a 100×100 area scales to 100×25 and is placed 37 pixels down,
  // since (100 − 25) / 2 = 37 in integer division.
  if (source.isEmpty() || area.isEmpty()) return QRect();
  const QSize s = source.scaled(area.size(), Qt::KeepAspectRatio);
  return QRect(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2,
               s.width(), s.height());
}

}  // namespace

TTitleTablo::TTitleTablo(QWidget* parent) : QWidget(parent) {
  RegisterScoreboardAccessibility();
  setObjectName(QStringLiteral("titleTablo"));
  // Tells Qt that paintEvent covers every pixel, so the background is not erased before each
  // paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QString());
}

void TTitleTablo::setCaption(const QString& caption) {
  // An unchanged caption skips redrawing both pictures.
  if (caption == caption_) return;
  caption_ = caption;
  setAccessibleName(caption_);
  renderCaption();
  render();
}

void TTitleTablo::setLogo(const QImage& logo) {
  logo_ = logo;
  render();
}

void TTitleTablo::renderCaption() {
  // Two spaces on each side keep the scaled text off the edges of its area.
  const QString text = QStringLiteral("  ") + caption_ + QStringLiteral("  ");
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  f.setPixelSize(64);
  const QFontMetrics fm(f);
  // The width is at least one pixel, so the picture is never null.
  captionImage_ = QImage(QSize(std::max(1, fm.horizontalAdvance(text)), fm.height()), QImage::Format_RGB32);
  captionImage_.fill(Qt::black);
  QPainter p(&captionImage_);
  p.setFont(f);
  p.setPen(QColor(0, 255, 0));
  p.drawText(captionImage_.rect(), Qt::AlignCenter, text);
}

void TTitleTablo::render() {
  const QSize sz = size();
  // Before the first layout the size is empty; the old picture is kept.
  if (sz.isEmpty()) return;
  // The picture is reallocated only when the size changes.
  if (image_.size() != sz) image_ = QImage(sz, QImage::Format_RGB32);
  image_.fill(Qt::black);
  QPainter p(&image_);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Border 2 all round.
  const QRect inner = image_.rect().adjusted(2, 2, -2, -2);
  // Example: a 300-pixel-wide strip has a 296-pixel inner width, so the logo gets 92 pixels and
  // the caption the remaining 204.
  const QRect logoArea(inner.x(), inner.y(), std::min(kLogoWidth, inner.width()), inner.height());
  const QRect captionArea = inner.adjusted(logoArea.width(), 0, 0, 0);
  if (!logo_.isNull()) p.drawImage(FitKeepingAspect(logo_.size(), logoArea), logo_);
  // An empty caption draws nothing even though its padded picture exists.
  if (!captionImage_.isNull() && !caption_.isEmpty())
    p.drawImage(FitKeepingAspect(captionImage_.size(), captionArea), captionImage_);
  p.end();
  update();
}

void TTitleTablo::resizeEvent(QResizeEvent*) { render(); }

void TTitleTablo::paintEvent(QPaintEvent* e) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.drawImage(e->rect(), image_, e->rect());
}
