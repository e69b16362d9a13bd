/*
 * Draws two 640×480 images, each once on first use: a ring around a bold centred word, opaque on
 * black for the logo and faint green on a transparent background for the watermark.
 */
#include "display/pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage DrawWordmark(QSize size, QColor background, QColor ring, QColor text) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(background);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = size.height();
  const int w = size.width();
  QPen pen(ring);
  pen.setWidth(h / 24);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // At 640×480 this is a 360-pixel circle at (140, 60) with a 20-pixel pen, and the text is 96
  // pixels high.
  p.drawEllipse(QRect(w / 2 - h * 3 / 8, h / 8, h * 3 / 4, h * 3 / 4));
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  f.setPixelSize(h / 5);
  p.setFont(f);
  p.setPen(text);
  p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("VARNABY"));
  return img;
}

}  // namespace

const QImage& StationLogoPicture() {
  static const QImage logo = DrawWordmark(QSize(640, 480), Qt::black, QColor(0, 160, 0), QColor(0, 255, 0));
  return logo;
}

const QImage& StationWatermarkPicture() {
  static const QImage mark =
      DrawWordmark(QSize(640, 480), QColor(0, 0, 0, 0), QColor(0, 255, 0, 40), QColor(0, 255, 0, 32));
  return mark;
}
