/*
 * Draws the plot's layers, axes, THD text and two lamps into the picture handed to Render, with a
 * dotted crosshair and a zoom rectangle XORed on top in PaintOverlay. Every change the plot
 * reports through OnChanged repaints the view and refreshes the accessible description. A
 * left-button drag records a rectangle that ZoomRect receives on release. A right-button drag
 * converts pixel motion into data units for PanBy, or a right click opens the zoom menu. The THD
 * text and the accessibility key are cached, so unchanged state is neither re-formatted nor
 * re-announced.
 */
#include "display/wavewindow.h"

#include "core/format.h"

#include <QAccessible>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

// A value outside the listed colours falls back to white.
QColor LampColor(TLedColor c) {
  switch (c) {
    case lcOff: return Qt::black;
    case lcWhite: return Qt::white;
    case lcRed: return QColor(255, 0, 0);
    case lcGreen: return QColor(0, 255, 0);
    case lcYellow: return QColor(255, 255, 0);
  }
  return Qt::white;
}

// Gives the words used in the accessible description; an unknown value gives an empty name.
QString LampName(TLedColor c) {
  switch (c) {
    case lcOff: return QStringLiteral("off");
    case lcWhite: return QStringLiteral("white");
    case lcRed: return QStringLiteral("red");
    case lcGreen: return QStringLiteral("green");
    case lcYellow: return QStringLiteral("yellow");
  }
  return {};
}

// Line buffers shared by every wave view (all paint on the one
// user-interface thread); they only grow, so a repaint at a fixed size
// allocates nothing.
std::vector<QLineF>& SpanLines() {
  static std::vector<QLineF> v;
  return v;
}
std::vector<QLineF>& JoinLines() {
  static std::vector<QLineF> v;
  return v;
}
std::vector<QPointF>& PathPoints() {
  static std::vector<QPointF> v;
  return v;
}

}  // namespace

// Plot keeps the address of Data, which the header declares before Plot, so Data is already
// constructed.
TWaveWindow32::TWaveWindow32(QWidget* parent, int layers) : TCustomPlot32(parent), Data(layers), Plot(&Data) {
  Plot.OnChanged = [this] {
    Refresh();
    UpdateAccessibleState();
  };
  menu_ = new QMenu(this);
  // Each action gets an object name, so it can be found by name; `this` as the connection context
  // ties the slot to the widget's lifetime.
  auto add = [this](const char* name, const char* text, auto fn) {
    QAction* a = menu_->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, fn);
  };
  add("pmZoomIn", "ZoomIn", [this] { Plot.ZoomIn(); });
  add("pmZoomOut", "ZoomOut", [this] { Plot.ZoomOut(); });
  menu_->addSeparator();
  add("pmZoom1to1", "Scale 1:1", [this] { Plot.ZoomOnePointToPixel(); });
  add("pmZoom100percent", "100% view", [this] { Plot.Zoom100percent(); });
  UpdateAccessibleState();
}

// Cleared first, because the callback captures `this` and must not reach Refresh once destruction
// has begun.
TWaveWindow32::~TWaveWindow32() { Plot.OnChanged = nullptr; }

void TWaveWindow32::SetTHD(float percent) {
  // The comparison is exact, so an identical value skips the repaint.
  if (Plot.THD == percent) return;
  Plot.THD = percent;
  Refresh();
  UpdateAccessibleState();
}

void TWaveWindow32::SetTHDDisabled(bool disabled) {
  Plot.THDDisabled = disabled;
  Refresh();
  UpdateAccessibleState();
}

QString TWaveWindow32::THDText() const {
  if (Plot.THDDisabled) return {};
  // Example: 0.1234 gives "THD=0.123%"; %% yields a literal percent sign.
  return Format("THD=%.3f%%", {Plot.THD});
}

QString TWaveWindow32::StateText() const {
  QStringList parts;
  if (!Plot.THDDisabled) parts << THDText();
  if (Plot.SPLLedEnabled) parts << QStringLiteral("data lamp ") + LampName(Plot.SPLLed);
  if (Plot.PWRLedEnabled) parts << QStringLiteral("power lamp ") + LampName(Plot.PWRLed);
  // Example: "THD=0.500%; data lamp red".
  return parts.join(QStringLiteral("; "));
}

void TWaveWindow32::UpdateAccessibleState() {
  // Told on every change of the plot (zoom included): build the text only
  // when something it says has changed.
  const AccKey key{Plot.THDDisabled, Plot.THD, Plot.SPLLedEnabled, Plot.PWRLedEnabled, Plot.SPLLed, Plot.PWRLed};
  if (accKeyValid_ && key == accKey_) return;
  accKey_ = key;
  accKeyValid_ = true;
  const QString s = StateText();
  // Example: THD going from 0.1231 to 0.1234 changes the key but still reads "THD=0.123%", so no
  // event is sent.
  if (s == accState_) return;
  accState_ = s;
  setAccessibleDescription(s);
  // The event goes out only while an accessibility client is active.
  if (QAccessible::isActive()) {
    QAccessibleEvent ev(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&ev);
  }
}

void TWaveWindow32::Render(QPainter& p) {
  const QRect r = PlotRect().adjusted(1, 1, -1, -1);
  // A plot area that is too small skips the curve and axes, but the THD text and lamps are still
  // drawn.
  if (r.width() > 0 && r.height() > 0) {
    // Time data is drawn as steps; other data is drawn as straight segments.
    Plot.InterpolationStyle = Data.DataType() == dtInTime ? pisRectangular : pisStraightLine;
    Plot.SetPlotRect(r.left(), r.top(), r.width(), r.height());
    Plot.ReduceColumns();
    Plot.ComputeTicks(FormMode == fmInTime || Data.DataType() == dtInTime);
    DrawLayers(p, r);
    DrawAxes(p, r);
  }
  if (!Plot.THDDisabled) {
    // The text is formatted only when the figure changes.
    if (!thdTextValid_ || thdTextValue_ != Plot.THD) {
      thdText_ = THDText();
      thdTextValue_ = Plot.THD;
      thdTextValid_ = true;
    }
    // The text starts at y 13, just below the lamps, which occupy y 2 to 13, and ends 5 pixels
    // from the right edge.
    DrawLabel(p, QRect(0, 13, width() - 5, FontHeight(fkBig)), Qt::AlignRight | Qt::AlignTop, thdText_, fkBig,
              QColor(Qt::white));
  }
  DrawLamps(p);
  if (!isEnabled()) DarkenDisabled();
}

void TWaveWindow32::DrawLayers(QPainter& out, const QRect& r) {
  // The curve is cut at the plot's edges by drawing it on a layer of the
  // plot's size.
  QPainter& p = ClipLayer(r);
  const bool aa = Plot.TypeLine == ptlAA;
  p.setRenderHint(QPainter::Antialiasing, aa);
  // Example: a 400-pixel-wide area gives 401 columns; the loop also stops at the end of the column
  // table.
  const int cols = r.width() + 1;
  std::vector<QLineF>& spans = SpanLines();
  std::vector<QLineF>& joins = JoinLines();
  // Reserving twice the need keeps the shared buffers from growing on most resizes.
  if (int(spans.capacity()) < cols) spans.reserve(size_t(cols) * 2);
  if (int(joins.capacity()) < cols) joins.reserve(size_t(cols) * 2);
  // Anti-aliased lines are centred on a pixel at +0.5; aliased ones fill the
  // pixel at the integer coordinate.
  const double half = aa ? 0.5 : 0.0;
  std::vector<QPointF>& path = PathPoints();
  // Steps add two vertices per column, so the path can need 2 × cols points.
  if (int(path.capacity()) < 2 * cols) path.reserve(size_t(cols) * 2);
  for (int l = 0; l < Data.Layers(); ++l) {
    // Enable carries one bit per layer; a layer with its bit clear, or no data at all, is skipped.
    if (!(Data.Enable & (1u << l)) || Data.Size() == 0) continue;
    const TColumnTable& t = Plot.Columns(l);
    QColor c = Color32(Data.Props[size_t(l)].lpLineColor32);
    c.setAlpha(Data.Alfa);
    const QPen& pen = CachedPen(c);
    const TDataType type = Data.DataType();
    spans.clear();
    joins.clear();
    path.clear();
    // Level history and spectra are one connected line per run of columns
    // (steps, or straight segments); a column without a point ends a run.
    auto flushPath = [&] {
      if (path.size() > 1) {
        p.setPen(pen);
        p.drawPolyline(path.data(), int(path.size()));
      }
      path.clear();
    };
    // Adds a vertex; a vertex in line with the last two replaces the last,
    // so the stroker never sees zero-length or collinear pieces.
    auto addPoint = [&](double x, double y) {
      const size_t n = path.size();
      if (n >= 1 && path[n - 1].x() == x && path[n - 1].y() == y) return;
      if (n >= 2) {
        const QPointF& a = path[n - 2];
        const QPointF& b = path[n - 1];
        // Only horizontal and vertical runs merge: after (5,10) and (6,10), adding (7,10) turns
        // the last vertex into (7,10).
        if ((a.y() == b.y() && b.y() == y) || (a.x() == b.x() && b.x() == x)) {
          path[n - 1] = QPointF(x, y);
          return;
        }
      }
      path.emplace_back(x, y);
    };
    bool havePrev = false;
    double prevX = 0, prevY = 0;
    for (int i = 0; i < cols && i < int(t.state.size()); ++i) {
      // A column with no point ends the run, and havePrev is cleared so no step or join crosses
      // the gap.
      if (t.state[size_t(i)] == TColumnTable::csNone) {
        havePrev = false;
        flushPath();
        continue;
      }
      const double x = r.left() + i + half;
      // Rounding to whole pixels before adding the half-pixel offset keeps the lines on pixel
      // centres.
      const double yTop = std::round(Plot.YToPixel(t.mx[size_t(i)])) + half;
      const double yBot = std::round(Plot.YToPixel(t.mn[size_t(i)])) + half;
      if (type == dtFFT) {
        addPoint(x, yTop);
      } else if (type == dtInTime) {
        // Example: with the previous level at y 50 and this column's top at 40, x 10.5 adds
        // (10.5,50) then (10.5,40), forming a step.
        if (havePrev) addPoint(x, prevY);
        addPoint(x, yTop);
        if (yBot != yTop) spans.emplace_back(x, yTop, x, yBot);
        prevY = yTop;
      } else {
        // Wave data joins the previous column's bottom to this column's top; each column itself is
        // a vertical span from mx to mn.
        if (havePrev) joins.emplace_back(prevX, prevY, x, yTop);
        spans.emplace_back(x, yTop, x, yBot);
        prevY = yBot;
      }
      prevX = x;
      havePrev = true;
    }
    flushPath();
    if (!joins.empty()) {
      // Anti-aliased joins at half alpha, so the column spans stay sharp.
      QColor jc = c;
      // Example: with Alfa at 255 the joins are drawn at 127.
      if (aa) jc.setAlpha(Data.Alfa / 2);
      p.setPen(CachedPen(jc));
      p.drawLines(joins.data(), int(joins.size()));
    }
    // Spans are drawn after the joins, so they lie on top.
    p.setPen(pen);
    p.drawLines(spans.data(), int(spans.size()));
  }
  PutClipLayer(out, r);
}

void TWaveWindow32::DrawAxes(QPainter& p, const QRect& r) {
  p.setRenderHint(QPainter::Antialiasing, false);
  const QPen& dark = CachedPen(QColor(0x00, 0x80, 0x00));
  QColor gridColor = GridColor;
  gridColor.setAlpha(GridAlfa);
  const QPen& dotted = CachedPen(gridColor, Qt::DotLine);
  const QPen& grid = CachedPen(gridColor);
  const TAxisTicks& xt = Plot.XTicks();
  const TAxisTicks& yt = Plot.YTicks();
  const int x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
  // Inner ticks: marks outside, grid inside.
  for (int i = 1; i + 1 < xt.count; ++i) {
    const int x = x0 + xt.pos[size_t(i)];
    p.setPen(dark);
    p.drawLine(x, y1 + 1, x, y1 + 3);
    if (!Plot.XGridEnabled) continue;
    if (Plot.AxisMode == pamLine) {
      p.setPen(dotted);
      p.drawLine(x, y0, x, y1);
    } else {
      // Ruler mode draws 8-pixel stubs at both edges, and the remaining non-line modes draw
      // 4-pixel stubs; with y0 at 10 and a ruler, the stub spans 10 to 17.
      const int len = Plot.AxisMode == pamRuler ? 8 : 4;
      p.setPen(grid);
      p.drawLine(x, y0, x, y0 + len - 1);
      p.drawLine(x, y1 - len + 1, x, y1);
    }
  }
  for (int i = 1; i + 1 < yt.count; ++i) {
    const int y = y0 + yt.pos[size_t(i)];
    p.setPen(dark);
    p.drawLine(x0 - 3, y, x0 - 1, y);
    if (!Plot.YGridEnabled) continue;
    if (Plot.AxisMode == pamLine) {
      p.setPen(dotted);
      p.drawLine(x0, y, x1, y);
    } else {
      const int len = Plot.AxisMode == pamRuler ? 8 : 4;
      p.setPen(grid);
      p.drawLine(x0, y, x0 + len - 1, y);
      p.drawLine(x1 - len + 1, y, x1, y);
    }
  }
  // Plus mode also draws a 5-pixel cross at each inner grid crossing, but only when both grids are
  // on.
  if (Plot.AxisMode == pamPlus && Plot.XGridEnabled && Plot.YGridEnabled) {
    p.setPen(grid);
    for (int i = 1; i + 1 < xt.count; ++i)
      for (int j = 1; j + 1 < yt.count; ++j) {
        const int x = x0 + xt.pos[size_t(i)], y = y0 + yt.pos[size_t(j)];
        p.drawLine(x - 2, y, x + 2, y);
        p.drawLine(x, y - 2, x, y + 2);
      }
  }
  const int fh = FontHeight(fkNormal), ascent = FontAscent(fkNormal);
  if (Plot.XTextEnabled)
    for (int i = 0; i < xt.count; ++i) {
      const int x = x0 + xt.pos[size_t(i)];
      const int w = LabelWidth(xt.labels[size_t(i)], fkNormal);
      // The end labels stay inside the control.
      int left = x - w / 2;
      // Example: a 40-pixel label at x 5 would start at −15 and is moved to 0; max(0, …) keeps the
      // clamp range valid when a label is wider than the widget.
      left = std::clamp(left, 0, std::max(0, width() - w - 1));
      DrawLabel(p, QRect(left, y1 + 10 - ascent / 2, w + 1, fh), Qt::AlignLeft | Qt::AlignTop, xt.labels[size_t(i)],
                fkNormal, FontColor);
    }
  if (Plot.YTextEnabled)
    for (int i = 0; i < yt.count; ++i) {
      const int y = y0 + yt.pos[size_t(i)];
      // Each label is right-aligned in the strip that ends 3 pixels left of the plot, and
      // vertically centred on its tick.
      DrawLabel(p, QRect(0, y - fh / 2, x0 - 3, fh), Qt::AlignRight | Qt::AlignVCenter, yt.labels[size_t(i)],
                fkNormal, FontColor);
    }
}

void TWaveWindow32::DrawLamps(QPainter& p) {
  if (!Plot.SPLLedEnabled && !Plot.PWRLedEnabled) return;
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(CachedPen(Qt::black, Qt::NoPen));
  if (Plot.SPLLedEnabled) {
    p.setBrush(CachedBrush(LampColor(Plot.SPLLed)));
    // The data lamp is an 11-pixel circle at the right edge, with the power lamp 13 pixels to its
    // left.
    p.drawEllipse(QRectF(width() - 13, 2, 11, 11));
  }
  if (Plot.PWRLedEnabled) {
    p.setBrush(CachedBrush(LampColor(Plot.PWRLed)));
    p.drawEllipse(QRectF(width() - 26, 2, 11, 11));
  }
  // The brush and antialiasing are reset so that later drawing on this painter is not filled.
  p.setBrush(Qt::NoBrush);
  p.setRenderHint(QPainter::Antialiasing, false);
}

void TWaveWindow32::PaintOverlay(QPainter& p) {
  const QRect r = PlotRect();
  p.save();
  // The lines are XORed with the picture beneath instead of covering it.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  if (cursorShown_ && r.contains(cursor_)) {
    p.setPen(QPen(CursorColor, 1, Qt::DotLine));
    p.drawLine(r.left(), cursor_.y(), r.right(), cursor_.y());
    p.drawLine(cursor_.x(), r.top(), cursor_.x(), r.bottom());
  }
  if (zooming_) {
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // normalized() gives a positive size when the drag goes up or to the left.
    p.drawRect(QRect(start_, cursor_).normalized());
  }
  p.restore();
}

void TWaveWindow32::mousePressEvent(QMouseEvent* e) {
  if (LockMouseEvent) return;
  const QPoint pos = e->position().toPoint();
  // A zoom starts only inside the plot area, with its start and current corner at the press point.
  if (e->button() == Qt::LeftButton && PlotRect().contains(pos)) {
    zooming_ = true;
    start_ = cursor_ = pos;
  } else if (e->button() == Qt::RightButton) {
    // With rmHand, a right drag pans; any other mode pops up the zoom menu at the pointer.
    if (Plot.RMouseMode == rmHand) {
      moving_ = true;
      last_ = pos;
    } else {
      menu_->popup(e->globalPosition().toPoint());
    }
  }
}

void TWaveWindow32::mouseMoveEvent(QMouseEvent* e) {
  if (LockMouseEvent) return;
  const QPoint pos = e->position().toPoint();
  cursor_ = pos;
  cursorShown_ = PlotRect().contains(pos);
  if (moving_ && Plot.Width() > 0 && Plot.Height() > 0) {
    // Example: an X range of 0 to 1000 over 500 pixels with a 10-pixel move to the right gives dx
    // = −20, so the content follows the mouse. Screen y grows downward, which is why dy keeps its
    // sign.
    const double dx = -double(pos.x() - last_.x()) * (Plot.XMax - Plot.XMin) / Plot.Width();
    const double dy = double(pos.y() - last_.y()) * (Plot.YMax - Plot.YMin) / Plot.Height();
    last_ = pos;
    // A zero move skips PanBy; if PanBy returns false, panning stops until the next right press.
    if ((dx != 0 || dy != 0) && !Plot.PanBy(dx, dy)) moving_ = false;
  }
  // Repaints on every move so the crosshair follows the pointer.
  update();
}

void TWaveWindow32::mouseReleaseEvent(QMouseEvent* e) {
  if (LockMouseEvent) return;
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::LeftButton && zooming_) {
    zooming_ = false;
    // ZoomRect receives the raw press and release points in widget coordinates, without
    // normalising their order.
    Plot.ZoomRect(start_.x(), start_.y(), pos.x(), pos.y());
    update();
  } else if (e->button() == Qt::RightButton) {
    moving_ = false;
  }
}

void TWaveWindow32::leaveEvent(QEvent* e) {
  // Hides the crosshair once the pointer leaves the widget.
  cursorShown_ = false;
  update();
  TCustomPlot32::leaveEvent(e);
}
