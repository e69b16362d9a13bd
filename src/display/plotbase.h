#pragma once
// Base of the two plot views: a control that draws into a retained
// off-screen 32-bit image (alpha, anti-aliasing) and copies it to the screen.
// The image is rebuilt only when the data, a setting or the size changed
// (Refresh); a plain repaint (a window uncovered, a mouse overlay moved)
// only copies it. Overlays that follow the mouse are drawn on top of the
// copy, so erasing them is just the next copy.

#include "engine/plotmodel/plotdata.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <deque>
#include <vector>

struct TMargin {
  int Left = 30;
  int Top = 20;
  int Right = 20;
  int Bottom = 22;
  bool Changed = false;
};

inline QColor Color32(TColor32 c) { return QColor::fromRgba(c); }

class TCustomPlot32 : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomPlot32(QWidget* parent = nullptr);
  ~TCustomPlot32() override;

  QString Caption, CaptionX, CaptionY;
  QColor Color = QColor(0xC0, 0xC0, 0xC0);  // silver
  int Contrast = 64;
  QColor BackColor = Qt::white;
  QColor FontColor = Qt::white;
  bool Framed = true;
  QColor FrameColor;  // the system's window-frame colour
  QColor GridColor = QColor(0x00, 0x80, 0x00);
  int GridAlfa = 255;
  TMargin Margin;

  // Marks the image stale; with render the view also repaints at once.
  void Refresh(bool render = true);
  // The client rectangle less the frame and the margins.
  QRect PlotRect() const;
  // The retained image (rebuilt first when stale); for tests and tools.
  const QImage& Image();
  // Renders the image now, as a repaint would, without copying to a screen.
  void RenderNow();
  // How often the image was rebuilt (tests check that plain repaints do not).
  int RenderCount() const { return renders_; }

  QSize sizeHint() const override { return QSize(400, 200); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Draws the view's contents into the image (base already painted).
  virtual void Render(QPainter& p) = 0;
  // Mouse overlays, drawn on the screen copy.
  virtual void PaintOverlay(QPainter& p) {}
  // Name used in the log line of a failed paint.
  virtual QString ViewName() const = 0;
  void PaintBase(QPainter& p);
  // Half-transparent black over every other pixel (a disabled view).
  void DarkenDisabled();

  QFont smallFont_;  // 7-point labels
  QFont bigFont_;    // THD text
  enum TFontKind { fkNormal, fkSmall, fkBig };

  // Painting helpers that allocate nothing once they have seen a colour or
  // a text: a repaint at a fixed size must not touch the heap (pens, text
  // layouts and clip regions all do in Qt).
  // A pen of this colour and style, made once.
  const QPen& CachedPen(const QColor& c, Qt::PenStyle style = Qt::SolidLine);
  // A solid brush of this colour, made once.
  const QBrush& CachedBrush(const QColor& c);
  // Draws a one-line text aligned in a box (left/right/centre, top/centre/
  // bottom) from a pre-rendered picture of it, as drawText would place it.
  void DrawLabel(QPainter& p, const QRect& box, int align, const QString& text, TFontKind font, const QColor& color);
  // The advance width of a text in one of the fonts.
  int LabelWidth(const QString& text, TFontKind font);
  int FontHeight(TFontKind font) const;
  int FontAscent(TFontKind font) const;
  // A transparent layer of the rectangle's size, painted in this view's
  // coordinates: whatever is drawn on it is cut at the rectangle's edges
  // (a clip region costs an allocation per use). PutClipLayer lays it on.
  QPainter& ClipLayer(const QRect& r);
  QImage& ClipLayerImage() { return layer_; }
  void PutClipLayer(QPainter& p, const QRect& r);

 private:
  void Rebuild();
  void ResetPainter();
  const QFont& FontOf(TFontKind k) const;
  QImage image_;
  QImage layer_;
  struct PenEntry {
    QRgb rgba;
    Qt::PenStyle style;
    QPen pen;
    QBrush brush;
  };
  std::deque<PenEntry> pens_;
  struct Sprite {
    QString text;
    TFontKind font;
    QRgb rgba;
    int width;
    unsigned used;
    QImage image;
  };
  std::vector<Sprite> sprites_;
  unsigned spriteClock_ = 0;
  const Sprite& SpriteOf(const QString& text, TFontKind font, QRgb rgba);
  int fontHeight_[3] = {0, 0, 0};
  int fontAscent_[3] = {0, 0, 0};
  void MeasureFonts();
  // Declared after the images they paint on, so they end first.
  QPainter painter_;
  QPainter layerPainter_;
  bool stale_ = true;
  bool paintErrorLogged_ = false;
  int renders_ = 0;
};
