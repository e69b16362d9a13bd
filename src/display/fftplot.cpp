/*
 * Paints a spectrum bar chart for the plot's Model and handles a press-and-drag read-out. Render
 * lays the model out in the inner plot rect and then draws, in order: Y grid and labels, bars and
 * banks into a clip layer, X labels, then the reference line. The grid and the X labels are
 * recomputed only when a key of their inputs changes. Gradient bars and 3-D edges are written
 * straight into the layer's pixels, and gradient tables are cached per colour set. A left press
 * shows hint labels and an XOR crosshair drawn by PaintOverlay, moving updates them, and release
 * hides them.
 */
#include "display/fftplot.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Hidden until a press inside the plot; one white read-out label plus one coloured label per bank.
QLabel* MakeHint(QWidget* parent, const char* background, const QString& name) {
  auto* l = new QLabel(parent);
  l->setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; padding: 1px 3px; }")
                       .arg(QString::fromLatin1(background)));
  l->setAccessibleName(name);
  l->hide();
  return l;
}

}  // namespace

TFFTPlot32::TFFTPlot32(QWidget* parent) : TCustomPlot32(parent) {
  hint_ = MakeHint(this, "#ffffff", QStringLiteral("Read-out"));
  const char* bankBg[4] = {"#ffa0a0", "#ffffa0", "#a0ffff", "#ffa0ff"};
  for (int i = 0; i < 4; ++i)
    bankHints_[size_t(i)] = MakeHint(this, bankBg[i], QStringLiteral("Bank %1").arg(i + 1));
}

void TFFTPlot32::Render(QPainter& p) {
  // The inner rect is inset 1 px on every side. All layer pixel addressing below is relative to
  // its top-left corner.
  const QRect r = PlotRect().adjusted(1, 1, -1, -1);
  Model.Layout(r.left(), r.top(), r.width(), r.height());
  if (!Model.Drawable()) return;  // an empty span (MaxAmp 0 included) draws nothing

  // 1. Y grid and level labels.
  const GridKey gk{Model.MinAmp, Model.MaxAmp, int(Model.Mode), r.top(), r.height()};
  // The grid is rebuilt only when the amplitude range, mode or vertical geometry changes;
  // otherwise the cached grid_ is reused.
  if (!(gk == gridKey_)) {
    Model.YGrid(grid_);
    // On a low view the 10-dB labels would run into each other.
    TSpectrumModel::ThinGridLabels(grid_, FontHeight(fkSmall));
    gridKey_ = gk;
  }
  QColor gridColor = GridColor;
  gridColor.setAlpha(GridAlfa);
  p.setPen(CachedPen(gridColor, Qt::DotLine));
  for (const TGridLine& g : grid_)
    if (g.y >= r.top() && g.y <= r.bottom()) p.drawLine(r.left(), g.y, r.right(), g.y);
  if (Model.YTextEnabled) {
    const int fh = FontHeight(fkSmall);
    // Each label box spans from x 0 to 3 px left of the plot, right-aligned and vertically centred
    // on its line.
    for (const TGridLine& g : grid_)
      if (g.y >= r.top() && g.y <= r.bottom() && !g.text.isEmpty())
        DrawLabel(p, QRect(0, g.y - fh / 2, r.left() - 3, fh), Qt::AlignRight | Qt::AlignVCenter, g.text, fkSmall,
                  FontColor);
  }

  // 2.-6. Bars and banks, cut at the plot's edges by their own layer.
  if (!Model.HideGraph) {
    // Everything drawn through lp, plus the direct pixel writes of FillGradientBar and the Blend
    // helpers, goes into the same layer. PutClipLayer then puts that layer onto p.
    QPainter& lp = ClipLayer(r);
    DrawBars(lp, r);
    DrawBanks(lp, r);
    PutClipLayer(p, r);
  }

  // 7. X labels.
  DrawLabels(p, r);

  // 8. The reference line.
  const TRedLineGeometry red = Model.RedLineGeometry();
  if (!red.text.isEmpty()) {
    const QColor redColor(255, 0, 0);
    p.setPen(CachedPen(redColor));
    if (red.line) p.drawLine(r.left(), red.y, r.right(), red.y);
    const int fh = FontHeight(fkSmall);
    // With a line drawn, the label sits just above it. Without one, a y at or above the top pins
    // the label to the top; otherwise it sits above y.
    const int top = red.line ? red.y - fh : (red.y <= r.top() ? r.top() : red.y - fh);
    DrawLabel(p, QRect(r.left() + 2, top, LabelWidth(red.text, fkSmall) + 2, fh), Qt::AlignLeft | Qt::AlignVCenter,
              red.text, fkSmall, redColor);
  }
}

void TFFTPlot32::DrawBars(QPainter& p, const QRect& r) {
  // Step style draws only an outline staircase: each level's top edge, joined to the previous
  // level by a vertical at its left edge, with no fill, peaks or 3-D edges.
  const bool step = Model.PowerStyle();
  const bool raised = Model.Raised3D();
  // The 3-D edges: a light top and left, a shaded right.
  constexpr QRgb kLight = qRgba(255, 255, 255, 110), kShade = qRgba(0, 0, 0, 110);
  const QPen& peakPen = CachedPen(Color32(Model.ColorMax));
  const QPen& stepPen = CachedPen(Color32(Model.ColorMin));
  bool havePrev = false;
  int prevY = 0;
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < Model.LevelCount(); ++i) {
    const TLevel& l = Model.Levels[size_t(i)];
    // Empty levels are skipped without resetting havePrev, so the staircase joins the next drawn
    // level to the last drawn one.
    if (l.XMax < l.XMin) continue;
    if (step) {
      p.setPen(stepPen);
      if (havePrev) p.drawLine(l.XMin, prevY, l.XMin, l.levelYPos);
      p.drawLine(l.XMin, l.levelYPos, l.XMax, l.levelYPos);
      prevY = l.levelYPos;
      havePrev = true;
      continue;
    }
    // The bar runs from the level's y down to the zero line. Example: levelYPos 40 and yZero 100
    // give height 60, while a level at or below zero gives height 0 or less and is skipped.
    const QRect bar(l.XMin, l.levelYPos, l.XMax - l.XMin + 1, l.yZero - l.levelYPos);
    if (bar.height() <= 0) continue;
    const TBarFill f = Model.BarFill(i);
    if (f.solid) {
      p.fillRect(bar, Color32(f.color));
    } else {
      // Clipped to r because the direct pixel writes do no clipping of their own.
      FillGradientBar(bar & r, r, f);
    }
    // The peak mark is drawn only when the peak lies above the current level and not above the
    // plot's top.
    if (l.Max > l.Position) {
      const int yPeak = Model.LevelToY(l.Max);
      if (yPeak >= r.top()) {
        p.setPen(peakPen);
        p.drawLine(l.XMin, yPeak, l.XMax, yPeak);
      }
    }
    // The light top row stops one pixel short of the right edge, so the shaded right column owns
    // the top-right corner.
    if (raised && bar.width() >= 3 && bar.height() >= 2) {
      BlendRow(bar.left(), bar.right() - 1, bar.top(), r, kLight);
      BlendColumn(bar.left(), bar.top() + 1, bar.bottom(), r, kLight);
      BlendColumn(bar.right(), bar.top(), bar.bottom(), r, kShade);
    }
  }
}

const QRgb* TFFTPlot32::GradientTable(const TBarFill& f) {
  // 1024 premultiplied colours per stop set, evenly between the stops (as
  // a linear gradient spreads them); made once per colour set.
  const int n = std::clamp(f.stopCount, 2, 3);
  for (GradientTable_& g : gradients_)
    if (g.stops == f.stops && g.count == n) return g.colors.data();
  // At most 6 tables are kept; the oldest is dropped to make room.
  if (gradients_.size() >= 6) gradients_.erase(gradients_.begin());
  GradientTable_& g = gradients_.emplace_back();
  g.stops = f.stops;
  g.count = n;
  for (int i = 0; i < kGradientSteps; ++i) {
    // t runs from 0 to n-1 across the table. At the last index with n = 3, t is 2, seg is clamped
    // to 1 and u to 1, which gives exactly the last stop.
    const double t = double(i) / (kGradientSteps - 1) * (n - 1);
    const int seg = std::min(int(t), n - 2);
    const double u = t - seg;
    const QRgb a = f.stops[size_t(seg)], b = f.stops[size_t(seg + 1)];
    auto mix = [u](int ca, int cb) { return int(std::lround(ca + (cb - ca) * u)); };
    // Stored premultiplied, matching the premultiplied arithmetic the blend helpers apply to the
    // same layer.
    g.colors[size_t(i)] = qPremultiply(
        qRgba(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b))));
  }
  return g.colors.data();
}

void TFFTPlot32::FillGradientBar(const QRect& bar, const QRect& r, const TBarFill& f) {
  // The bar's colour runs from its bottom (yFrom) to the top of the colour
  // run (yTo), sampled at each row's centre and held beyond the ends.
  // Written straight into the layer's rows: a gradient brush stretched per
  // bar would allocate for every bar.
  if (bar.isEmpty()) return;
  const QRgb* table = GradientTable(f);
  QImage& layer = ClipLayerImage();
  const double span = double(f.yTo - f.yFrom);
  uchar* bits = layer.bits();
  const qsizetype bpl = layer.bytesPerLine();
  for (int y = bar.top(); y <= bar.bottom(); ++y) {
    // t is the row centre's fraction of the way from yFrom to yTo, clamped to 0..1, and a zero
    // span takes the top colour. Example: yFrom 100 and yTo 0 give row 49 (49.5-100)/-100 = 0.505,
    // near the table's middle.
    const double t = span == 0 ? 1.0 : std::clamp((y + 0.5 - f.yFrom) / span, 0.0, 1.0);
    const QRgb c = table[int(t * (kGradientSteps - 1) + 0.5)];
    // The bar must lie inside r, which the caller ensures with `bar & r`; otherwise this pointer
    // leaves the layer.
    auto* row = reinterpret_cast<QRgb*>(bits + bpl * (y - r.top())) + (bar.left() - r.left());
    std::fill(row, row + bar.width(), c);
  }
}

void TFFTPlot32::BlendColumn(int x, int y0, int y1, const QRect& r, QRgb color) {
  // A one-pixel column of a half-transparent colour over the layer. Drawn
  // by hand: Qt hands long blended spans to worker threads, which
  // allocates on every line.
  if (x < r.left() || x > r.right()) return;
  y0 = std::max(y0, r.top());
  y1 = std::min(y1, r.bottom());
  QImage& layer = ClipLayerImage();
  uchar* bits = layer.bits();
  const qsizetype bpl = layer.bytesPerLine();
  const QRgb src = qPremultiply(color);
  // This is source-over on premultiplied pixels: dst = src + dst*(255-alpha)/255, rounded and
  // capped at 255. Example: kLight (alpha 110) over a channel of 200 gives 110 + (200*145+127)/255
  // = 110 + 114 = 224.
  const uint inv = 255 - qAlpha(color);
  for (int y = y0; y <= y1; ++y) {
    auto* px = reinterpret_cast<QRgb*>(bits + bpl * (y - r.top())) + (x - r.left());
    const QRgb d = *px;
    auto ch = [&](int s, int dd) { return std::min(255, s + int((dd * inv + 127) / 255)); };
    *px = qRgba(ch(qRed(src), qRed(d)), ch(qGreen(src), qGreen(d)), ch(qBlue(src), qBlue(d)), ch(qAlpha(src), qAlpha(d)));
  }
}

void TFFTPlot32::BlendRow(int x0, int x1, int y, const QRect& r, QRgb color) {
  // A row outside r is skipped and the x range is clipped to r, mirroring BlendColumn.
  if (y < r.top() || y > r.bottom()) return;
  x0 = std::max(x0, r.left());
  x1 = std::min(x1, r.right());
  QImage& layer = ClipLayerImage();
  auto* row = reinterpret_cast<QRgb*>(layer.bits() + layer.bytesPerLine() * (y - r.top()));
  const QRgb src = qPremultiply(color);
  const uint inv = 255 - qAlpha(color);
  for (int x = x0; x <= x1; ++x) {
    const QRgb d = row[x - r.left()];
    auto ch = [&](int s, int dd) { return std::min(255, s + int((dd * inv + 127) / 255)); };
    row[x - r.left()] =
        qRgba(ch(qRed(src), qRed(d)), ch(qGreen(src), qGreen(d)), ch(qBlue(src), qBlue(d)), ch(qAlpha(src), qAlpha(d)));
  }
}

void TFFTPlot32::DrawBanks(QPainter& p, const QRect& r) {
  // Each visible bank is drawn as a step line, or as dots when pbModeX is set. The last drawn y
  // and the previous-level positions are written back into the bank's own fields.
  for (TPlotBank& bank : Model.PlotBanks) {
    if (!bank.pbVisible) continue;
    const QColor c = Color32(bank.pbColor);
    p.setPen(CachedPen(c));
    bool havePrev = false;
    // Both the level list and the bank's values may be shorter; only the common length is drawn.
    const int n = std::min<int>(Model.LevelCount(), int(bank.pbLevels.size()));
    for (int i = 0; i < n; ++i) {
      const TLevel& l = Model.Levels[size_t(i)];
      if (l.XMax < l.XMin) continue;
      const int y = Model.LevelToY(bank.pbLevels[size_t(i)]);
      bank.pbYPos = y;
      if (bank.pbModeX) {
        // In dot mode each value is a 5x5 square at its own frequency, with no joining lines.
        const int x = int(std::lround(Model.XOfFreq(bank.pbLevX[size_t(i)])));
        p.fillRect(QRect(x - 2, y - 2, 5, 5), c);
        continue;
      }
      if (havePrev) {
        // A gap between the previous level's right edge and this level's left edge is bridged at
        // the previous height.
        if (bank.pbPrevXMax < l.XMin) p.drawLine(bank.pbPrevXMax, bank.pbPrevYPos, l.XMin, bank.pbPrevYPos);
        p.drawLine(l.XMin, bank.pbPrevYPos, l.XMin, y);
      }
      p.drawLine(l.XMin, y, l.XMax, y);
      bank.pbPrevXMax = l.XMax;
      bank.pbPrevYPos = y;
      havePrev = true;
    }
  }
}

void TFFTPlot32::DrawLabels(QPainter& p, const QRect& r) {
  const QFontMetrics fm(smallFont_);
  double spanSum = 0;
  // Folds every level's FMin and FMax into one number, so the label key changes when the bands
  // change without storing them all.
  for (const TLevel& l : Model.Levels) spanSum += double(l.FMin) + 3.0 * double(l.FMax);
  const LabelKey lk{Model.FreqMin, Model.FreqMax, spanSum,        Model.LevelCount(), int(Model.Mode),
                    Model.OctaveFraction, Model.FreqScale, r.left(), r.width(), Model.LogScale};
  if (!(lk == labelKey_)) {
    Model.XLabels(xLabels_, [&fm](const QString& s) { return fm.horizontalAdvance(s); });
    labelKey_ = lk;
  }
  const int fh = FontHeight(fkSmall);
  // Labels are centred vertically 10 px below the plot's bottom edge.
  const int top = r.bottom() + 10 - fh / 2;
  for (const TAxisLabel& l : xLabels_) {
    const int w = LabelWidth(l.text, fkSmall);
    // Each label is centred on its x but kept inside the widget.
    const int left = std::clamp(l.x - w / 2, 0, std::max(0, width() - w - 1));
    DrawLabel(p, QRect(left, top, w + 1, fh), Qt::AlignLeft | Qt::AlignVCenter, l.text, fkSmall, FontColor);
  }
  // In AC/DC mode, Model.fftEI is also shown to the right of the plot, on the label row.
  if (Model.Mode == pmACDC)
    DrawLabel(p, QRect(r.right() + 2, top, LabelWidth(Model.fftEI, fkSmall) + 2, fh),
              Qt::AlignLeft | Qt::AlignVCenter, Model.fftEI, fkSmall, FontColor);
}

void TFFTPlot32::PaintOverlay(QPainter& p) {
  // The crosshair is drawn only while pressed and while the selected bin is a valid level index.
  if (!pressed_ || Model.indexBin < 0 || Model.indexBin >= Model.LevelCount()) return;
  const QRect r = PlotRect().adjusted(1, 1, -1, -1);
  const TLevel& l = Model.Levels[size_t(Model.indexBin)];
  p.save();
  // XOR with white inverts the pixels under the crosshair, so it stays visible over any bar or
  // background colour.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 1));
  const int x = std::clamp(mouse_.x(), r.left(), r.right());
  p.drawLine(x, r.top(), x, r.bottom());
  const int y = std::clamp(l.levelYPos, r.top(), r.bottom());
  p.drawLine(r.left(), y, r.right(), y);
  p.restore();
}

void TFFTPlot32::UpdateReadout(const QPoint& pos) {
  mouse_ = pos;
  Model.SelectBarAt(pos.x());
  // Bank hints appear only outside AC/DC mode with at least one visible bank, and the read-out is
  // then offset 15 px from the cursor.
  const bool banks = Model.Mode != pmACDC && Model.AnyBankVisible();
  hint_->setText(Model.ReadoutText(pos.x()));
  hint_->adjustSize();
  const QRect r = PlotRect();
  const int gap = banks ? 15 : 0;
  int x = pos.x() + gap;
  // When the read-out would pass the plot's right edge, it flips to the cursor's left.
  if (x + hint_->width() > r.right()) x = pos.x() - gap - hint_->width();
  const int y = pos.y() - hint_->height();
  hint_->move(x, y);
  hint_->setVisible(!hint_->text().isEmpty());
  // Bank hints are stacked below the read-out in bank order, and hidden banks leave no gap.
  int below = y + hint_->height();
  for (int b = 0; b < 4; ++b) {
    QLabel* h = bankHints_[size_t(b)];
    if (!banks || !Model.PlotBanks[size_t(b)].pbVisible) {
      h->hide();
      continue;
    }
    h->setText(Model.BankHintText(b));
    h->adjustSize();
    h->move(x, below);
    below += h->height();
    h->show();
  }
}

void TFFTPlot32::HideReadout() {
  hint_->hide();
  for (QLabel* h : bankHints_) h->hide();
}

void TFFTPlot32::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // The read-out starts only on a left press inside the plot while the model has something to
  // draw.
  if (e->button() != Qt::LeftButton || !PlotRect().contains(pos) || !Model.Drawable()) return;
  pressed_ = true;
  UpdateReadout(pos);
  update();
}

void TFFTPlot32::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  UpdateReadout(e->position().toPoint());
  update();
}

void TFFTPlot32::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  HideReadout();
  // While a measurement runs, no Refresh() call is made here on release.
  if (!MeasureRunning) Refresh();
  update();
}
