/*
 * Keeps each plot view's picture in an off-screen ARGB image, with a painter left open on it.
 * Refresh and changes of size, font or enabled state mark the image stale. The next paintEvent,
 * Image or RenderNow call then runs Rebuild, which resets the painter, paints the frame,
 * backgrounds and captions, and then the subclass's Render. A repaint of an image that is not
 * stale only copies the damaged area and adds the overlay. Pens, brushes and text pictures are
 * cached per colour and text; text pictures give way, least recently used first, once 192 are
 * kept.
 */
#include "display/plotbase.h"

#include "core/log.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <exception>

TCustomPlot32::TCustomPlot32(QWidget* parent) : QWidget(parent) {
  FrameColor = palette().color(QPalette::WindowText);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  resize(400, 200);
  smallFont_ = font();
  smallFont_.setPointSize(7);
  bigFont_ = font();
  // pointSizeF is negative for a pixel-sized font, and then 24 points is used; a 9-point font
  // gives a 27-point big font.
  bigFont_.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 3 : 24);
  MeasureFonts();
}

TCustomPlot32::~TCustomPlot32() {
  // Ends both painters before the images they paint on are released.
  if (layerPainter_.isActive()) layerPainter_.end();
  if (painter_.isActive()) painter_.end();
}

void TCustomPlot32::MeasureFonts() {
  // Caches the height and ascent of each of the three fonts, indexed by TFontKind, for FontHeight
  // and FontAscent.
  for (int k = 0; k < 3; ++k) {
    const QFontMetrics fm(FontOf(TFontKind(k)));
    fontHeight_[k] = fm.height();
    fontAscent_[k] = fm.ascent();
  }
}

const QFont& TCustomPlot32::FontOf(TFontKind k) const {
  return k == fkSmall ? smallFont_ : k == fkBig ? bigFont_ : font();
}

int TCustomPlot32::FontHeight(TFontKind font) const { return fontHeight_[font]; }
int TCustomPlot32::FontAscent(TFontKind font) const { return fontAscent_[font]; }

const QPen& TCustomPlot32::CachedPen(const QColor& c, Qt::PenStyle style) {
  const QRgb rgba = c.rgba();
  for (const PenEntry& e : pens_)
    if (e.rgba == rgba && e.style == style) return e.pen;
  // Few colours per view: an unbounded list stays short. A deque keeps the
  // references handed out valid as it grows.
  pens_.push_back({rgba, style, QPen(c, 1, style), QBrush(c)});
  return pens_.back().pen;
}

const QBrush& TCustomPlot32::CachedBrush(const QColor& c) {
  const QRgb rgba = c.rgba();
  // Makes sure a solid-line entry exists for this colour, so the loop below finds its brush.
  CachedPen(c);
  for (const PenEntry& e : pens_)
    if (e.rgba == rgba && e.style == Qt::SolidLine) return e.brush;
  return pens_.back().brush;
}

const TCustomPlot32::Sprite& TCustomPlot32::SpriteOf(const QString& text, TFontKind font, QRgb rgba) {
  // Each use is stamped with the clock; the entry with the smallest stamp is the least recently
  // used.
  ++spriteClock_;
  for (Sprite& s : sprites_)
    if (s.font == font && s.rgba == rgba && s.text == text) {
      s.used = spriteClock_;
      return s;
    }
  // A new text: draw it once on a transparent picture. The oldest picture
  // makes room when the cache is full (zooming makes new tick texts).
  constexpr size_t kMaxSprites = 192;
  Sprite* slot = nullptr;
  if (sprites_.size() < kMaxSprites) {
    // push_back may move the vector's entries, so a Sprite reference from an earlier call must not
    // be kept across calls.
    sprites_.push_back({});
    slot = &sprites_.back();
  } else {
    // When the cache is full, the least recently used picture is overwritten in place.
    slot = &*std::min_element(sprites_.begin(), sprites_.end(),
                              [](const Sprite& a, const Sprite& b) { return a.used < b.used; });
  }
  const QFont& f = FontOf(font);
  const QFontMetrics fm(f);
  slot->text = text;
  slot->font = font;
  slot->rgba = rgba;
  slot->used = spriteClock_;
  slot->width = fm.horizontalAdvance(text);
  // Two pixels each side for glyphs that reach past their advance.
  slot->image = QImage(std::max(1, slot->width + 4), std::max(1, fm.height()), QImage::Format_ARGB32_Premultiplied);
  slot->image.fill(Qt::transparent);
  QPainter sp(&slot->image);
  sp.setFont(f);
  sp.setPen(QColor::fromRgba(rgba));
  sp.drawText(2, fm.ascent(), text);
  return *slot;
}

int TCustomPlot32::LabelWidth(const QString& text, TFontKind font) {
  // The width does not depend on the colour: any cached picture will do.
  for (const Sprite& s : sprites_)
    if (s.font == font && s.text == text) return s.width;
  // With no picture of this text yet, one is drawn in the font colour and kept.
  return SpriteOf(text, font, FontColor.rgba()).width;
}

void TCustomPlot32::DrawLabel(QPainter& p, const QRect& box, int align, const QString& text, TFontKind font,
                              const QColor& color) {
  if (text.isEmpty()) return;
  const Sprite& s = SpriteOf(text, font, color.rgba());
  const int h = s.image.height();
  int x = box.left();
  if (align & Qt::AlignRight) x = box.left() + box.width() - s.width;
  else if (align & Qt::AlignHCenter) x = box.left() + (box.width() - s.width) / 2;
  int y = box.top();
  if (align & Qt::AlignBottom) y = box.top() + box.height() - h;
  else if (align & Qt::AlignVCenter) y = box.top() + (box.height() - h) / 2;
  // The picture has two pixels of padding on the left, hence x - 2. Centring a 40-pixel text in a
  // 100-wide box at x 10 gives x = 40, so the picture goes at 38 and the glyphs start at 40.
  p.drawImage(QPoint(x - 2, y), s.image);
}

QPainter& TCustomPlot32::ClipLayer(const QRect& r) {
  if (layer_.size() != r.size()) {
    if (layerPainter_.isActive()) layerPainter_.end();
    layer_ = QImage(r.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  }
  // If a copy of the layer is shared elsewhere, the painter is reopened, so painting detaches the
  // layer instead of changing that copy.
  if (layerPainter_.isActive() && !layer_.isDetached()) layerPainter_.end();
  if (!layerPainter_.isActive()) layerPainter_.begin(&layer_);
  layer_.fill(Qt::transparent);
  layerPainter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  layerPainter_.setRenderHint(QPainter::Antialiasing, false);
  layerPainter_.setBrush(Qt::NoBrush);
  // Callers draw in view coordinates; the translation moves them into the layer, whose origin is
  // r's top-left.
  layerPainter_.setTransform(QTransform::fromTranslate(-r.left(), -r.top()));
  return layerPainter_;
}

void TCustomPlot32::PutClipLayer(QPainter& p, const QRect& r) {
  p.drawImage(r.topLeft(), layer_);
}

// Without render, the next paint or Image call picks up the change.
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
    // A widget with no size keeps the image stale and draws nothing until it has one.
    if (width() <= 0 || height() <= 0) return;
    if (painter_.isActive()) painter_.end();
    image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  }
  // The painter stays open between rebuilds (opening one allocates); a
  // copy of the image handed out meanwhile must not see the next picture.
  if (painter_.isActive() && !image_.isDetached()) painter_.end();
  if (!painter_.isActive()) painter_.begin(&image_);
  stale_ = false;
  ++renders_;
  QPainter& p = painter_;
  ResetPainter();
  // Exceptions from painting are caught here, so the paint event still copies the partly drawn
  // image.
  try {
    PaintBase(p);
    Render(p);
  } catch (const std::exception& e) {
    // The frame keeps what was drawn; one line per view, not one per frame.
    if (!paintErrorLogged_) LogException(e, QStringLiteral(" ") + ViewName() + QStringLiteral(".Paint"));
    // Logged once for the life of the view; later failures are silent.
    paintErrorLogged_ = true;
  } catch (...) {
    if (!paintErrorLogged_)
      LogLine(QStringLiteral("QUELMAR"), ViewName() + QStringLiteral(".Paint except: unknown error"));
    paintErrorLogged_ = true;
  }
}

void TCustomPlot32::ResetPainter() {
  // Every rebuild starts from the same state (save/restore would allocate).
  QPainter& p = painter_;
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.resetTransform();
  p.setClipping(false);
  p.setOpacity(1);
  p.setBrush(Qt::NoBrush);
  // Every Render starts with a pen in the font colour.
  p.setPen(CachedPen(FontColor));
}

void TCustomPlot32::paintEvent(QPaintEvent* e) {
  // An image that is not stale is not rebuilt: repaints after uncovering or an overlay move cost
  // one copy.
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
  if (e->type() == QEvent::FontChange) {
    smallFont_ = font();
    smallFont_.setPointSize(7);
    bigFont_ = font();
    bigFont_.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 3 : 24);
    // The text pictures were drawn with the old fonts, so all are dropped and drawn again when
    // next used.
    sprites_.clear();
    MeasureFonts();
    Refresh();
  }
  QWidget::changeEvent(e);
}

void TCustomPlot32::PaintBase(QPainter& p) {
  // The outer area gets Color and the inside gets BackColor; a frame makes the inside one pixel
  // smaller on each side.
  p.fillRect(image_.rect(), Color);
  QRect inner = image_.rect();
  if (Framed) {
    p.setPen(CachedPen(FrameColor));
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner.adjusted(0, 0, -1, -1));
    inner.adjust(1, 1, -1, -1);
  }
  p.fillRect(inner, BackColor);
  const QRect plot = PlotRect();
  const int h = FontHeight(fkNormal), ascent = FontAscent(fkNormal);
  // The caption is centred across the whole view, 3 pixels from the top. CaptionX, next, starts 2
  // pixels right of the plot, with its top ascent + 10 pixels above the plot's bottom.
  DrawLabel(p, QRect(0, 3, width(), h), Qt::AlignHCenter | Qt::AlignTop, Caption, fkNormal, FontColor);
  // These two sit on a base line.
  DrawLabel(p, QRect(plot.right() + 2, plot.bottom() - 10 - ascent, 1, h), Qt::AlignLeft | Qt::AlignTop, CaptionX,
            fkNormal, FontColor);
  // CaptionY starts at the plot's left edge, 20 pixels above its top.
  DrawLabel(p, QRect(plot.left(), plot.top() - 20, 1, h), Qt::AlignLeft | Qt::AlignTop, CaptionY, fkNormal,
            FontColor);
}

void TCustomPlot32::DarkenDisabled() {
  // Every other pixel in a checkerboard, so the view reads as greyed out.
  const int w = image_.width(), h = image_.height();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    // Odd rows start at x = 1, so the halved pixels form a checkerboard. Alpha is kept and each
    // colour channel halved: (200, 100, 50) becomes (100, 50, 25).
    for (int x = y & 1; x < w; x += 2) {
      const QRgb c = row[x];
      row[x] = qRgba(qRed(c) / 2, qGreen(c) / 2, qBlue(c) / 2, qAlpha(c));
    }
  }
}
