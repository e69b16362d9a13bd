/*
 * Draws one scoreboard read-out field into a retained RGB image, and each repaint only copies that
 * image. Setters that change the text, the inset or fitting call refit, then render; setters that
 * change only colours or layers call render alone. refit asks FitFontSize for a point size,
 * starting from the size cached for the same client size and text length. render paints the
 * background, the layers kept for a black background, and the centred text. An accessibility
 * factory, installed once per process, exposes the field as a static text named by its caption.
 */
#include "display/infopanel.h"

#include "core/log.h"
#include "display/fontfit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <exception>

namespace {

QColor ToQColor(boardtext::Color c) { return QColor::fromRgb(boardtext::RgbOf(c)); }

// Returns nullptr for any other class, so Qt uses its own interfaces for those widgets.
QAccessibleInterface* ScoreboardAccessibleFactory(const QString& className, QObject* object) {
  // The read-out fields and the title strip draw their own text: a static
  // text named by exactly that text.
  if ((className == QLatin1String("TInfoPanel") || className == QLatin1String("TTitleTablo")) && object &&
      object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
  return nullptr;
}

}  // namespace

void RegisterScoreboardAccessibility() {
  // A function-local static runs the installation once per process, however many fields are built.
  static const bool once = [] {
    QAccessible::installFactory(ScoreboardAccessibleFactory);
    return true;
  }();
  (void)once;
}

TInfoPanel::TInfoPanel(QWidget* parent) : QWidget(parent) {
  RegisterScoreboardAccessibility();
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  QFont f = font();
  f.setBold(true);
  f.setPointSize(points_);
  setFont(f);
  setAccessibleName(QString());
}

void TInfoPanel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  refit();
  render();
}

void TInfoPanel::setTextColor(boardtext::Color c) {
  if (c == textColor_) return;
  textColor_ = c;
  render();
}

void TInfoPanel::setBackColor(boardtext::Color c) {
  if (c == backColor_) return;
  backColor_ = c;
  render();
}

void TInfoPanel::setWatermark(const QImage* picture) {
  watermark_ = picture;
  scaledWatermark_ = QImage();
  render();
}

void TInfoPanel::setAreaName(const QString& name) {
  if (name == areaName_) return;
  areaName_ = name;
  render();
}

void TInfoPanel::setShowMagnum(bool on) {
  if (on == showMagnum_) return;
  showMagnum_ = on;
  render();
}

void TInfoPanel::setAutoFit(bool on) {
  autoFit_ = on;
  refit();
  render();
}

void TInfoPanel::setPointSize(int points) {
  if (points == points_) return;
  points_ = points;
  QFont f = font();
  f.setPointSize(points_);
  setFont(f);
  render();
}

void TInfoPanel::setRightInset(int pixels) {
  if (pixels == rightInset_) return;
  rightInset_ = pixels;
  refit();
  render();
}

// One pixel of border on each side, plus the right inset: a 200×60 field with inset 40 gets a
// 158×58 client at (1, 1).
QRect TInfoPanel::clientRect() const { return rect().adjusted(1, 1, -1 - rightInset_, -1); }

void TInfoPanel::refit() {
  const QString trimmed = text_.trimmed();
  const QRect client = clientRect();
  // Nothing to fit, so the current point size stays as it is.
  if (!autoFit_ || trimmed.isEmpty() || client.width() <= 0 || client.height() <= 0) return;
  try {
    // For a 300×80 client and a five-character text the key is (300 << 40) | (80 << 20) | 5, so a
    // later value of the same length starts from the size found for it.
    const quint64 key = (quint64(quint32(client.width())) << 40) | (quint64(quint32(client.height())) << 20) |
                        quint64(quint32(text_.size()) & 0xFFFFF);
    const int start = fitCache_.value(key, points_);
    QFont f = font();
    const int fitted = display::FitFontSize(start, client.width(), client.height(), [&](int pt) {
      ++measures_;
      f.setPointSize(pt);
      const QFontMetrics fm(f);
      return QSize(fm.horizontalAdvance(text_), fm.height());
    });
    // The table is cleared whole before the insert, so it never holds more than 257 entries.
    if (fitCache_.size() > 256) fitCache_.clear();  // sizes of a window being dragged
    fitCache_.insert(key, fitted);
    // setFont is called only when the size changed.
    if (fitted != points_) {
      points_ = fitted;
      f.setPointSize(points_);
      setFont(f);
    }
  } catch (const std::exception& e) {
    LogFormat("TInfoPanel.DoOnResize except: %s", {QString::fromUtf8(e.what())});
  }
}

void TInfoPanel::render() {
  const QSize sz = size();
  // A zero-size field keeps its old image; the next resize renders again.
  if (sz.isEmpty()) return;
  // A new size also drops the scaled watermark, so it is scaled again to the new size.
  if (image_.size() != sz) {
    image_ = QImage(sz, QImage::Format_RGB32);
    scaledWatermark_ = QImage();
  }
  QPainter p(&image_);
  p.fillRect(image_.rect(), ToQColor(backColor_));
  // The watermark, the area name and the label are drawn only while the background is black.
  const bool layered = backColor_ == boardtext::clBlack;
  if (layered && watermark_ && !watermark_->isNull()) {
    // Scaled once per size; later redraws reuse it.
    if (scaledWatermark_.size() != sz)
      scaledWatermark_ = watermark_->scaled(sz, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage(0, 0, scaledWatermark_);
  }
  if (layered && !areaName_.isEmpty()) {
    QFont af = font();
    // A 400-pixel-wide field draws the area name at 400 / 40 + 10 = 20 points.
    af.setPointSize(sz.width() / 40 + 10);
    p.setFont(af);
    p.setPen(ToQColor(textColor_));
    p.drawText(QRect(5, 5, sz.width() - 10, sz.height() - 10), Qt::AlignLeft | Qt::AlignTop, areaName_);
  }
  if (layered && showMagnum_) {
    QFont mf = font();
    mf.setPointSize(14);
    p.setFont(mf);
    p.setPen(ToQColor(textColor_));
    p.drawText(QRect(5, 5, sz.width() - 10, sz.height() - 10), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Magnum"));
  }
  if (!text_.isEmpty()) {
    p.setFont(font());
    p.setPen(ToQColor(textColor_));
    p.drawText(clientRect(), Qt::AlignCenter, text_);
  }
  p.end();
  // Schedules a paint, which only copies the image.
  update();
}

void TInfoPanel::resizeEvent(QResizeEvent*) {
  refit();
  render();
}

void TInfoPanel::paintEvent(QPaintEvent* e) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.drawImage(e->rect(), image_, e->rect());
}
