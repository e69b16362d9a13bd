#pragma once
// The spectrum view: one bar per frequency point or band with gradient
// colours and held-peak marks, up to four bank curves, the reference (red)
// line and, while the left button is held, a read-out of the bar under the
// mouse with one hint per visible bank. All geometry and texts come from
// TSpectrumModel; this class only paints them.

#include "display/plotbase.h"
#include "engine/plotmodel/spectrummodel.h"

#include <QBrush>
#include <QPoint>

#include <array>
#include <vector>

class QLabel;

class TFFTPlot32 : public TCustomPlot32 {
  Q_OBJECT
 public:
  explicit TFFTPlot32(QWidget* parent = nullptr);

  TSpectrumModel Model;
  // A measurement runs: releasing the mouse does not repaint (the next
  // block will).
  bool MeasureRunning = false;
  // The engine feed count last taken (FeedSpectrumPlot).
  unsigned FeedUpdatesSeen = ~0u;

  // Convenience for the fields the feeder writes.
  std::vector<TLevel>& Levels() { return Model.Levels; }
  void SetLevelCount(int n) { Model.SetLevelCount(n); }
  void ClearLevels() {
    Model.ClearLevels();
    Refresh();
  }

  // The read-out windows (hidden unless the left button is held).
  QLabel* Hint() const { return hint_; }
  QLabel* BankHint(int i) const { return bankHints_[size_t(i)]; }

 protected:
  void Render(QPainter& p) override;
  void PaintOverlay(QPainter& p) override;
  QString ViewName() const override { return QStringLiteral("TFFTPlot32"); }
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void DrawBars(QPainter& p, const QRect& r);
  void DrawBanks(QPainter& p, const QRect& r);
  void DrawLabels(QPainter& p, const QRect& r);
  void UpdateReadout(const QPoint& pos);
  void HideReadout();

  QLabel* hint_ = nullptr;
  std::array<QLabel*, 4> bankHints_{};
  bool pressed_ = false;
  QPoint mouse_;
  // Gradients in unit coordinates, stretched over each bar by a transform.
  QBrush normalBrush_, peakBrush_, overBrush_;
  TColor32 brushColors_[4] = {0, 0, 0, 0};
  std::vector<TGridLine> grid_;
  std::vector<TAxisLabel> xLabels_;
};
