#include "display/fftplot.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QBrush UnitGradient(std::initializer_list<TColor32> colors) {
  // From y = 0 (the bar's bottom) to y = 1 (the top of the colour run).
  QLinearGradient g(0, 0, 0, 1);
  const int n = int(colors.size());
  int i = 0;
  for (TColor32 c : colors) g.setColorAt(n == 1 ? 0 : double(i++) / (n - 1), Color32(c));
  return QBrush(g);
}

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
  const QRect r = PlotRect().adjusted(1, 1, -1, -1);
  Model.Layout(r.left(), r.top(), r.width(), r.height());
  if (!Model.Drawable()) return;  // an empty span (MaxAmp 0 included) draws nothing

  // 1. Y grid and level labels.
  Model.YGrid(grid_);
  QColor gridColor = GridColor;
  gridColor.setAlpha(GridAlfa);
  p.setPen(QPen(gridColor, 1, Qt::DotLine));
  for (const TGridLine& g : grid_)
    if (g.y >= r.top() && g.y <= r.bottom()) p.drawLine(r.left(), g.y, r.right(), g.y);
  if (Model.YTextEnabled) {
    p.setFont(smallFont_);
    p.setPen(FontColor);
    const QFontMetrics fm(smallFont_);
    for (const TGridLine& g : grid_)
      if (g.y >= r.top() && g.y <= r.bottom())
        p.drawText(QRect(0, g.y - fm.height() / 2, r.left() - 3, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   g.text);
  }

  // 2.-6. Bars and banks.
  if (!Model.HideGraph) {
    p.save();
    p.setClipRect(r);
    DrawBars(p, r);
    DrawBanks(p, r);
    p.restore();
  }

  // 7. X labels.
  DrawLabels(p, r);

  // 8. The reference line.
  const TRedLineGeometry red = Model.RedLineGeometry();
  if (!red.text.isEmpty()) {
    p.setPen(QColor(255, 0, 0));
    if (red.line) p.drawLine(r.left(), red.y, r.right(), red.y);
    p.setFont(smallFont_);
    const QFontMetrics fm(smallFont_);
    const int top = red.line ? red.y - fm.height() : (red.y <= r.top() ? r.top() : red.y - fm.height());
    p.drawText(QRect(r.left() + 2, top, fm.horizontalAdvance(red.text) + 2, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, red.text);
  }
}

void TFFTPlot32::DrawBars(QPainter& p, const QRect& r) {
  const TColor32 cols[4] = {Model.ColorMin, Model.ColorMid1, Model.ColorMid2, Model.ColorMax};
  if (!std::equal(cols, cols + 4, brushColors_)) {
    std::copy(cols, cols + 4, brushColors_);
    normalBrush_ = UnitGradient({Model.ColorMin, Model.ColorMid1, Model.ColorMax});
    peakBrush_ = UnitGradient({Model.ColorMin, Model.ColorMid1, Model.ColorMid2});
    overBrush_ = UnitGradient({Model.ColorMid2, Model.ColorMax});
  }
  const bool step = Model.PowerStyle();
  const bool raised = Model.Raised3D();
  const QColor light(255, 255, 255, 110), shade(0, 0, 0, 110);
  const QColor peakColor = Color32(Model.ColorMax);
  bool havePrev = false;
  int prevY = 0;
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < Model.LevelCount(); ++i) {
    const TLevel& l = Model.Levels[size_t(i)];
    if (l.XMax < l.XMin) continue;
    if (step) {
      p.setPen(Color32(Model.ColorMin));
      if (havePrev) p.drawLine(l.XMin, prevY, l.XMin, l.levelYPos);
      p.drawLine(l.XMin, l.levelYPos, l.XMax, l.levelYPos);
      prevY = l.levelYPos;
      havePrev = true;
      continue;
    }
    const QRect bar(l.XMin, l.levelYPos, l.XMax - l.XMin + 1, l.yZero - l.levelYPos);
    if (bar.height() <= 0) continue;
    const TBarFill f = Model.BarFill(i);
    if (f.solid) {
      p.fillRect(bar, Color32(f.color));
    } else {
      QBrush& b = f.stopCount == 2 ? overBrush_ : (f.stops[2] == Model.ColorMid2 ? peakBrush_ : normalBrush_);
      b.setTransform(QTransform(1, 0, 0, double(f.yTo - f.yFrom), 0, double(f.yFrom)));
      p.fillRect(bar, b);
    }
    if (l.Max > l.Position) {
      const int yPeak = Model.LevelToY(l.Max);
      if (yPeak >= r.top()) {
        p.setPen(peakColor);
        p.drawLine(l.XMin, yPeak, l.XMax, yPeak);
      }
    }
    if (raised && bar.width() >= 3 && bar.height() >= 2) {
      p.setPen(light);
      p.drawLine(bar.left(), bar.top(), bar.right() - 1, bar.top());
      p.drawLine(bar.left(), bar.top() + 1, bar.left(), bar.bottom());
      p.setPen(shade);
      p.drawLine(bar.right(), bar.top(), bar.right(), bar.bottom());
    }
  }
}

void TFFTPlot32::DrawBanks(QPainter& p, const QRect& r) {
  for (TPlotBank& bank : Model.PlotBanks) {
    if (!bank.pbVisible) continue;
    const QColor c = Color32(bank.pbColor);
    p.setPen(QPen(c, 1));
    bool havePrev = false;
    const int n = std::min<int>(Model.LevelCount(), int(bank.pbLevels.size()));
    for (int i = 0; i < n; ++i) {
      const TLevel& l = Model.Levels[size_t(i)];
      if (l.XMax < l.XMin) continue;
      const int y = Model.LevelToY(bank.pbLevels[size_t(i)]);
      bank.pbYPos = y;
      if (bank.pbModeX) {
        const int x = int(std::lround(Model.XOfFreq(bank.pbLevX[size_t(i)])));
        p.fillRect(QRect(x - 2, y - 2, 5, 5), c);
        continue;
      }
      if (havePrev) {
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
  p.setFont(smallFont_);
  const QFontMetrics fm(smallFont_);
  Model.XLabels(xLabels_, [&fm](const QString& s) { return fm.horizontalAdvance(s); });
  p.setPen(FontColor);
  const int top = r.bottom() + 10 - fm.height() / 2;
  for (const TAxisLabel& l : xLabels_) {
    const int w = fm.horizontalAdvance(l.text);
    const int left = std::clamp(l.x - w / 2, 0, std::max(0, width() - w - 1));
    p.drawText(QRect(left, top, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, l.text);
  }
  if (Model.Mode == pmACDC)
    p.drawText(QRect(r.right() + 2, top, fm.horizontalAdvance(Model.fftEI) + 2, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, Model.fftEI);
}

void TFFTPlot32::PaintOverlay(QPainter& p) {
  if (!pressed_ || Model.indexBin < 0 || Model.indexBin >= Model.LevelCount()) return;
  const QRect r = PlotRect().adjusted(1, 1, -1, -1);
  const TLevel& l = Model.Levels[size_t(Model.indexBin)];
  p.save();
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
  const bool banks = Model.Mode != pmACDC && Model.AnyBankVisible();
  hint_->setText(Model.ReadoutText(pos.x()));
  hint_->adjustSize();
  const QRect r = PlotRect();
  const int gap = banks ? 15 : 0;
  int x = pos.x() + gap;
  if (x + hint_->width() > r.right()) x = pos.x() - gap - hint_->width();
  const int y = pos.y() - hint_->height();
  hint_->move(x, y);
  hint_->setVisible(!hint_->text().isEmpty());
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
  if (!MeasureRunning) Refresh();
  update();
}
