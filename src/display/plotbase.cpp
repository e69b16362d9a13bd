#include "display/plotbase.h"

#include "core/log.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>

#include <exception>

TCustomPlot32::TCustomPlot32(QWidget* parent) : QWidget(parent) {
  FrameColor = palette().color(QPalette::WindowText);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  resize(400, 200);
  smallFont_ = font();
  smallFont_.setPointSize(7);
  bigFont_ = font();
  bigFont_.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 3 : 24);
}

void TCustomPlot32::Refresh(bool render) {
  stale_ = true;
  if (render) update();
}

QRect TCustomPlot32::PlotRect() const {
  QRect r = rect();
  if (Framed) r.adjust(1, 1, -1, -1);
  return r.adjusted(Margin.Left, Margin.Top, -Margin.Right, -Margin.Bottom);
}

const QImage& TCustomPlot32::Image() {
  if (stale_ || image_.size() != size()) Rebuild();
  return image_;
}

void TCustomPlot32::RenderNow() {
  stale_ = true;
  Rebuild();
}

void TCustomPlot32::Rebuild() {
  if (image_.size() != size()) {
    if (width() <= 0 || height() <= 0) return;
    image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  }
  stale_ = false;
  ++renders_;
  QPainter p(&image_);
  try {
    PaintBase(p);
    Render(p);
  } catch (const std::exception& e) {
    // The frame keeps what was drawn; one line per view, not one per frame.
    if (!paintErrorLogged_) LogException(e, QStringLiteral(" ") + ViewName() + QStringLiteral(".Paint"));
    paintErrorLogged_ = true;
  } catch (...) {
    if (!paintErrorLogged_)
      LogLine(QStringLiteral("QUELMAR"), ViewName() + QStringLiteral(".Paint except: unknown error"));
    paintErrorLogged_ = true;
  }
}

void TCustomPlot32::paintEvent(QPaintEvent* e) {
  if (stale_ || image_.size() != size()) Rebuild();
  QPainter p(this);
  p.drawImage(e->rect(), image_, e->rect());
  PaintOverlay(p);
}

void TCustomPlot32::resizeEvent(QResizeEvent* e) {
  stale_ = true;
  QWidget::resizeEvent(e);
}

void TCustomPlot32::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) Refresh();
  QWidget::changeEvent(e);
}

void TCustomPlot32::PaintBase(QPainter& p) {
  p.fillRect(image_.rect(), Color);
  QRect inner = image_.rect();
  if (Framed) {
    p.setPen(FrameColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner.adjusted(0, 0, -1, -1));
    inner.adjust(1, 1, -1, -1);
  }
  p.fillRect(inner, BackColor);
  p.setPen(FontColor);
  p.setFont(font());
  const QRect plot = PlotRect();
  const QFontMetrics fm(font());
  if (!Caption.isEmpty()) p.drawText(QRect(0, 3, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, Caption);
  if (!CaptionX.isEmpty()) p.drawText(plot.right() + 2, plot.bottom() - 10, CaptionX);
  if (!CaptionY.isEmpty()) p.drawText(plot.left(), plot.top() - 20 + fm.ascent(), CaptionY);
}

void TCustomPlot32::DarkenDisabled() {
  // Every other pixel in a checkerboard, so the view reads as greyed out.
  const int w = image_.width(), h = image_.height();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = y & 1; x < w; x += 2) {
      const QRgb c = row[x];
      row[x] = qRgba(qRed(c) / 2, qGreen(c) / 2, qBlue(c) / 2, qAlpha(c));
    }
  }
}
