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
#include <QWidget>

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

 private:
  void Rebuild();
  QImage image_;
  bool stale_ = true;
  bool paintErrorLogged_ = false;
  int renders_ = 0;
};
