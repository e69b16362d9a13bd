#pragma once
// The wave view: the last block of samples as a waveform, or the level
// history of a run, with axes, the THD text and two data lamps. The left
// button drags a zoom rectangle, the right button pans (or opens the zoom
// menu), and a dotted crosshair follows the mouse.

#include "display/plotbase.h"
#include "engine/plotmodel/plotaxes.h"

#include <QPoint>

class QMenu;

class TWaveWindow32 : public TCustomPlot32 {
  Q_OBJECT
 public:
  explicit TWaveWindow32(QWidget* parent = nullptr, int layers = 1);
  ~TWaveWindow32() override;

  TData Data;
  TPlot Plot;
  TFormMode FormMode = fmWave;
  QColor CursorColor = Qt::blue;
  bool LockMouseEvent = false;

  QMenu* PopupMenu() const { return menu_; }

  // Lamps and THD, as the measurement side sets them.
  void ShowSPLLed(TLedColor c) { Plot.ShowSPLLed(c); }
  void ShowPWRLed(TLedColor c) { Plot.ShowPWRLed(c); }
  void HideLed() { Plot.HideLed(); }
  void SetTHD(float percent);
  void SetTHDDisabled(bool disabled);

  // The THD text as drawn ("THD=0.123%"), empty when disabled.
  QString THDText() const;
  // What assistive technologies read: THD text and the lamps' states.
  QString StateText() const;

 protected:
  void Render(QPainter& p) override;
  void PaintOverlay(QPainter& p) override;
  QString ViewName() const override { return QStringLiteral("TWaveWindow32"); }
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void DrawLayers(QPainter& p, const QRect& r);
  void DrawAxes(QPainter& p, const QRect& r);
  void DrawLamps(QPainter& p);
  void UpdateAccessibleState();

  QMenu* menu_ = nullptr;
  bool zooming_ = false, moving_ = false;
  QPoint start_, last_, cursor_;
  bool cursorShown_ = false;
  QString accState_;
  QString thdText_;
  float thdTextValue_ = 0;
  bool thdTextValid_ = false;
  struct AccKey {
    bool thdOff;
    float thd;
    bool splOn, pwrOn;
    TLedColor spl, pwr;
    bool operator==(const AccKey&) const = default;
  };
  AccKey accKey_{};
  bool accKeyValid_ = false;
};
