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
  void FillGradientBar(const QRect& bar, const QRect& r, const TBarFill& f);
  void BlendColumn(int x, int y0, int y1, const QRect& r, QRgb color);
  void BlendRow(int x0, int x1, int y, const QRect& r, QRgb color);
  static constexpr int kGradientSteps = 1024;
  struct GradientTable_ {
    std::array<TColor32, 3> stops{};
    int count = 0;
    std::array<QRgb, kGradientSteps> colors{};
  };
  std::vector<GradientTable_> gradients_;
  const QRgb* GradientTable(const TBarFill& f);
  void DrawLabels(QPainter& p, const QRect& r);
  void UpdateReadout(const QPoint& pos);
  void HideReadout();

  QLabel* hint_ = nullptr;
  std::array<QLabel*, 4> bankHints_{};
  bool pressed_ = false;
  QPoint mouse_;
  std::vector<TGridLine> grid_;
  std::vector<TAxisLabel> xLabels_;
  // What the grid and the labels were made for: their texts are only
  // formatted again when the axes move.
  struct GridKey {
    double minAmp = 0, maxAmp = 0;
    int mode = -1, top = 0, height = 0;
    bool operator==(const GridKey&) const = default;
  };
  struct LabelKey {
    double freqMin = 0, freqMax = 0, spanSum = 0;
    int count = -1, mode = -1, fraction = 0, freqScale = 0, left = 0, width = 0;
    bool log = false;
    bool operator==(const LabelKey&) const = default;
  };
  GridKey gridKey_;
  LabelKey labelKey_;
};
