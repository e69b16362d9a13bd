/*
 * Lays out named option panels side by side on one background inside a sideways-scrolling area.
 * AddPanel gives each panel a horizontal layout and makes the strip its event filter, so showing,
 * hiding or re-filling a panel queues one deferred Realign; a resize realigns at once. Realign
 * skips hidden panels, sizes each visible panel from its layout's size hint and widens the
 * background to at least the viewport. The busy_ and pending_ flags stop a layout pass from
 * re-entering itself and merge bursts of events into one pass.
 */
#include "shell/pages/sandwich.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTimer>

// Example: a right edge of 300 gives 305 for an ordinary panel and 295 for the tag-1111 panel.
int SandwichPanelWidth(int controlsRightEdge, int tag) { return controlsRightEdge + (tag == 1111 ? -5 : 5); }

TSandwich::TSandwich(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("sSandwich"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area does not resize the background; Realign sizes it, so the strip can grow wider than
  // the viewport and scroll.
  setWidgetResizable(false);
  background_ = new QWidget(this);
  background_->setObjectName(QStringLiteral("pnlSandwichBack"));
  setWidget(background_);
  setStripHeight(71);
}

void TSandwich::setStripHeight(int h) {
  height_ = h;
  setFixedHeight(h);
  Realign();
}

QWidget* TSandwich::AddPanel(const QString& name, int tag) {
  auto p = new QWidget(background_);
  p->setObjectName(name);
  p->setProperty("sandwichTag", tag);
  auto l = new QHBoxLayout(p);
  l->setContentsMargins(4, 2, 4, 2);
  l->setSpacing(6);
  p->installEventFilter(this);
  panels_ << p;
  return p;
}

QWidget* TSandwich::Panel(const QString& name) const {
  for (QWidget* p : panels_)
    if (p->objectName() == name) return p;
  return nullptr;
}

QHBoxLayout* TSandwich::PanelLayout(QWidget* panel) const { return qobject_cast<QHBoxLayout*>(panel->layout()); }

bool TSandwich::eventFilter(QObject* o, QEvent* e) {
  // A panel shown, hidden or re-filled: lay the strip out again once the
  // current handler is done.
  if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent || e->type() == QEvent::LayoutRequest) {
    // busy_ drops events raised by Realign's own setGeometry calls; pending_ lets several events
    // in one handler queue only one pass.
    if (!busy_ && !pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        Realign();
      });
    }
  }
  return QScrollArea::eventFilter(o, e);
}

void TSandwich::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  Realign();
}

void TSandwich::Realign() {
  if (busy_) return;
  busy_ = true;
  // Panels lose the scrollbar's height while it shows, so the bar never covers them.
  const int h = height_ - (horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0);
  int x = 0;
  for (QWidget* p : panels_) {
    if (p->isHidden()) continue;
    // Activated first so that sizeHint already reflects controls just shown or hidden.
    if (p->layout()) p->layout()->activate();
    // The controls' right edge is the layout's width less its right margin;
    // the target frame carries 10 pixels of padding of its own.
    const int tag = p->property("sandwichTag").toInt();
    const int margin = p->layout() ? p->layout()->contentsMargins().right() : 0;
    // Example with hint 208 and right margin 4: an ordinary panel gets 204 + 5 = 209; tag 1111
    // gets 214 - 5 = 219.
    const int w = SandwichPanelWidth(p->sizeHint().width() - margin + (tag == 1111 ? 10 : 0), tag);
    p->setGeometry(x, 0, w, h);
    x += w;
  }
  // Never narrower than the viewport, so the background fills a wide window; past that width the
  // scrollbar appears.
  background_->resize(std::max(x, viewport()->width()), h);
  busy_ = false;
}

void TSandwich::DisableForMeasure(const QStringList& except) {
  // Hidden panels keep whatever enabled state they had, here and in EnableAll.
  for (QWidget* p : panels_)
    if (!p->isHidden()) p->setEnabled(except.contains(p->objectName()));
}

void TSandwich::EnableAll() {
  for (QWidget* p : panels_)
    if (!p->isHidden()) p->setEnabled(true);
}
