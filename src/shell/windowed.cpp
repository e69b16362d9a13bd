/*
 * Runs the audience's scoreboard window and picks the monitor it covers. The monitor choice is two
 * free functions: MonitorHolding finds the monitor showing most of the main window, and
 * TargetMonitor picks the other one. The window borrows each channel's windowed scoreboard copy
 * into one of four slots, watches it for destruction, and lays visible slots out side by side;
 * ChannelArea paints the logo when no slot is visible. chkWindowedClick applies one page box at a
 * time through WindowedPage, and TurnOnWindow and releasePage drive it for every channel at once.
 */
#include "shell/windowed.h"

#include "core/format.h"
#include "core/log.h"
#include "core/valuestore.h"
#include "display/pictures.h"
#include "display/tablo.h"
#include "display/titletablo.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// Compares overlap areas in 64-bit so large frames cannot overflow. A strict comparison keeps the
// first monitor on a tie; an empty frame (no main window) overlaps nothing and falls through to
// the primary monitor, then to index 0 when none is marked primary.
int MonitorHolding(const std::vector<MonitorInfo>& monitors, const QRect& windowFrame) {
  int best = -1;
  long long bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const QRect common = monitors[i].bounds.intersected(windowFrame);
    const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return static_cast<int>(i);
  return 0;
}

// Worked values: current 0 with 3 monitors gives 1; current 1 gives 0; current 2 gives max(0, −1)
// = 0; with a single monitor min(1, 0) clamps the result to 0.
int TargetMonitor(int current, int monitorCount) {
  const int t = std::max(0, 1 - current);
  return std::min(t, std::max(0, monitorCount - 1));
}

namespace {

// The channel area: paints the logo while no slot is shown. The logo is
// scaled once per size.
class ChannelArea : public QWidget {
 public:
  explicit ChannelArea(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  // Counts any visible child widget, which here means the four channel slots.
  bool anySlotVisible() const {
    for (QObject* c : children())
      if (c->isWidgetType() && static_cast<QWidget*>(c)->isVisibleTo(this)) return true;
    return false;
  }

 protected:
  // With WA_OpaquePaintEvent set, every pixel must be painted here: either a black fill behind the
  // slots or the logo stretched over the whole area.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (anySlotVisible()) {
      p.fillRect(rect(), Qt::black);
      return;
    }
    // Rescaling only when the size changed keeps repaints cheap; the logo is stretched to fit
    // without preserving its aspect ratio.
    if (scaled_.size() != size()) scaled_ = StationLogoPicture().scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage(0, 0, scaled_);
  }

 private:
  QImage scaled_;
};

// Text form of a bool for the monitor log lines.
QString Bool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// A parentless top-level window that stays on top and has no close button hint, so it can sit over
// the audience's monitor independently of the main window.
TfmWindowed::TfmWindowed(QWidget* mainWindow)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint |
                  Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("fmWindowed"));
  setWindowTitle(QStringLiteral("Windowed"));
  setAccessibleName(QStringLiteral("Windowed"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);

  pnlTitle_ = new QWidget(this);
  pnlTitle_->setObjectName(QStringLiteral("pnlTitle"));
  pnlChannels_ = new ChannelArea(this);
  pnlChannels_->setObjectName(QStringLiteral("pnlChannels"));
  // Each slot starts hidden with a one-pixel margin; a scoreboard is added to its layout only when
  // a box is ticked.
  for (int i = 0; i < 4; ++i) {
    QWidget* s = new QWidget(pnlChannels_);
    s->setObjectName(QStringLiteral("pnlChannel%1").arg(i));
    auto* lay = new QVBoxLayout(s);
    lay->setContentsMargins(1, 1, 1, 1);  // border 1
    lay->setSpacing(0);
    s->hide();
    slots_[i] = s;
  }

  // 577 × 494 client area, centred on the desktop.
  resize(577, 494);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->availableGeometry();
    move(desk.center() - QPoint(577 / 2, 494 / 2));
  }
}

TfmWindowed::~TfmWindowed() {
  // Dropping the destroyed-signal handlers first means no scoreboard that dies later runs a
  // handler on this deleted window.
  for (auto& c : slotWatch_) QObject::disconnect(c);
  // The scoreboards belong to their channel panels: hand them back unparented
  // rather than delete them with the slots.
  for (QWidget* s : slots_)
    for (TTablo* t : s->findChildren<TTablo*>(QString(), Qt::FindDirectChildrenOnly)) t->setParent(nullptr);
  // The title strip is also owned elsewhere, so it is unparented rather than deleted here.
  if (title_) title_->setParent(nullptr);
}

// Ignoring the event keeps the window alive; hide() is the only way it disappears.
void TfmWindowed::closeEvent(QCloseEvent* e) {
  // The audience's window stays until the program ends; it is hidden by the
  // pages and the event window, never by a close request.
  e->ignore();
}

void TfmWindowed::resizeEvent(QResizeEvent*) {
  layoutPanels();
  FormResize();
}

// The title strip takes 98 pixels only while a title is attached; the channel area fills the rest,
// never with a negative height.
void TfmWindowed::layoutPanels() {
  const int titleH = title_ ? kTitleHeight : 0;
  pnlTitle_->setGeometry(0, 0, width(), titleH);
  if (title_) title_->setGeometry(0, 0, width(), titleH);
  pnlChannels_->setGeometry(0, titleH, width(), std::max(0, height() - titleH));
}

// Example: a 577-pixel-wide area with 3 visible slots gives slotW 192 and x = 0, 192, 384;
// mirrored, x = 385, 193, 1, so the lowest channel sits rightmost. The integer division's
// remainder is left empty at one edge.
void TfmWindowed::FormResize() {
  std::vector<int> visible;
  for (int i = 0; i < 4; ++i)
    if (slots_[i]->isVisibleTo(pnlChannels_)) visible.push_back(i);
  // Repainted even when no slot is visible, so the logo appears once the last slot hides.
  pnlChannels_->update();
  const int k = static_cast<int>(visible.size());
  if (k == 0) return;
  const int cw = pnlChannels_->width();
  const int ch = pnlChannels_->height();
  const int slotW = cw / k;
  for (int j = 0; j < k; ++j) {
    const int x = mirror_ ? cw - (j + 1) * slotW : j * slotW;
    slots_[visible[j]]->setGeometry(x, 0, slotW, ch);
  }
}

bool TfmWindowed::showsLogo() const {
  for (QWidget* s : slots_)
    if (s->isVisibleTo(pnlChannels_)) return false;
  return true;
}

// Only a visible window is laid out now; a hidden one is laid out by the next resize or slot
// change.
void TfmWindowed::setMirror(bool on) {
  mirror_ = on;
  if (isVisible()) FormResize();
}

// Only recorded: these flags are read when deciding whether an empty window stays up.
void TfmWindowed::setEventWindowState(bool visible, bool turnOnWindow) {
  eventWindowVisible_ = visible;
  turnOnWindow_ = turnOnWindow;
}

// Re-parents the strip into pnlTitle_ and re-runs the layout, since the strip's presence changes
// the channel area's top and height.
void TfmWindowed::setTitleTablo(TTitleTablo* title) {
  if (title_ == title) return;
  if (title_) title_->setParent(nullptr);
  title_ = title;
  if (title_) {
    title_->setParent(pnlTitle_);
    title_->show();
  }
  layoutPanels();
  FormResize();
}

void TfmWindowed::releaseTitleTablo() { setTitleTablo(nullptr); }

// The slot is shown even for a null scoreboard; a scoreboard already in this slot is not added to
// the layout twice.
void TfmWindowed::putTablo(int n, TTablo* t) {
  QWidget* s = slots_[n];
  s->show();
  if (t && t->parentWidget() != s) {
    t->setParent(s);
    s->layout()->addWidget(t);
  }
  if (t) {
    t->show();
    // A channel panel that goes away deletes its copy: the slot empties.
    QObject::disconnect(slotWatch_[n]);
    slotWatch_[n] = connect(t, &QObject::destroyed, this, [this, n] {
      slots_[n]->hide();
      // When the last slot empties, the window hides unless the event window is visible with "Turn
      // ON Window" set.
      if (showsLogo() && !(eventWindowVisible_ && turnOnWindow_))
        hide();
      else
        FormResize();
    });
  }
}

// Disconnecting before unparenting means a taken-back scoreboard destroyed later no longer hides
// the slot or the window.
void TfmWindowed::takeTablo(int n, TTablo* t) {
  QWidget* s = slots_[n];
  s->hide();
  QObject::disconnect(slotWatch_[n]);
  // Only a scoreboard that actually sits in this slot is removed; any other is left with its
  // owner.
  if (t && t->parentWidget() == s) {
    s->layout()->removeWidget(t);
    t->hide();
    t->setParent(nullptr);
  }
}

void TfmWindowed::placeOverTargetMonitor() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  // With one screen the window keeps the centred geometry from the constructor.
  if (screens.size() <= 1) {
    show();  // one monitor: the window keeps its position and size
    return;
  }
  std::vector<MonitorInfo> monitors;
  QScreen* primary = QGuiApplication::primaryScreen();
  for (int i = 0; i < screens.size(); ++i) {
    const QRect b = screens[i]->geometry();
    monitors.push_back({b, screens[i] == primary});
    LogLine(QStringLiteral("Monitors"), Format("%d: Num=%d,left=%d,top=%d,width=%d,heigth=%d,primary=%s",
                                               {i, i, b.left(), b.top(), b.width(), b.height(),
                                                Bool(screens[i] == primary)}));
  }
  // A missing main window gives an empty frame, which MonitorHolding resolves to the primary
  // monitor.
  const QRect mainFrame = mainWindow_ ? mainWindow_->frameGeometry() : QRect();
  const int current = MonitorHolding(monitors, mainFrame);
  const int target = TargetMonitor(current, static_cast<int>(monitors.size()));
  LogLine(QStringLiteral("Monitors"), QStringLiteral("Current monitor: ") + QString::number(current));
  LogLine(QStringLiteral("Monitors"), QStringLiteral("Target monitor: ") + QString::number(target));
  // Safe to index: there are at least two monitors here and TargetMonitor never exceeds the last
  // index.
  const QRect b = monitors[target].bounds;
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    // A Wayland client cannot position its windows; full screen on the
    // chosen output is the nearest it can do.
    setScreen(screens[target]);
    showFullScreen();
    LogLine(QStringLiteral("Monitors"),
            Format("FormScorePanelWindowed => full screen on monitor %d (Wayland: the window cannot place itself)",
                   {target}));
    return;
  }
  // The window's geometry is set to the target monitor's full bounds, so it covers that monitor
  // exactly.
  setGeometry(b);
  show();
  setGeometry(b);  // again once shown: some window managers move a new window
  LogLine(QStringLiteral("QUELMAR"), Format("FormScorePanelWindowed => left=%d,top=%d,width=%d,heigth=%d",
                                            {b.left(), b.top(), b.width(), b.height()}));
}

// The whole body sits in a try block so that a failure while applying one box is logged instead of
// escaping into the caller's signal handler.
void TfmWindowed::chkWindowedClick(WindowedPage& page, int n) {
  // Only channels 0 to 3 have slots; any other index is ignored.
  if (n < 0 || n > 3) return;
  try {
    // 1. The suffix the windowed copy shows.
    QString suffix = QStringLiteral(" dB");
    // Wind pages show their measuring unit after the value; every other mode shows dB.
    if (page.activeMode() == pmWind) suffix = QStringLiteral(" ") + page.measuringUnit();
    const bool checked = page.windowedChecked(n);

    // 2. First box ticked: bring the window up over the audience's monitor.
    if (!isVisible() && checked) placeOverTargetMonitor();

    // 3. Remembered (never read back), except on league pages.
    if (page.pageMode() != pmCustom)
      ValueStore::instance().putInt(FormatModeKey("%s%d-tablo-windowed", page.pageMode(), n), checked ? 1 : 0);

    // 4. Whether the window stays up.
    int c = 0;
    // Channel 0 counts even when its panel is hidden; other channels count only while visible and
    // ticked.
    for (int i = 0; i < std::min(page.availChannels(), 4); ++i)
      if ((i == 0 || page.channelVisible(i)) && page.windowedChecked(i)) ++c;
    const bool keepVisible = c > 0 || (eventWindowVisible_ && turnOnWindow_);

    // 5. The slot.
    TTablo* copy = page.tabloWindowed(n);
    // A ticked box on a hidden channel falls to the else branch and the copy is taken back.
    if (checked && page.channelVisible(n)) {
      // The inner catch logs a failed placement and lets the copy's values and the common-settings
      // step still run.
      try {
        putTablo(n, copy);
        page.isTabloWindowed[n] = true;
        FormResize();
      } catch (const std::exception& e) {
        LogLine(QStringLiteral("Monitor"), QStringLiteral("Except on visibility panels: ") + QString::fromUtf8(e.what()));
      }
    } else {
      takeTablo(n, copy);
      page.isTabloWindowed[n] = false;
      if (keepVisible)
        FormResize();
      else
        hide();
    }

    // 6. The copy shows what the channel's own scoreboard shows.
    if (TTablo* own = page.tablo(n); own && copy) {
      // Runs only when both the channel's own scoreboard and its copy exist; the suffix comes from
      // step 1 rather than from the own scoreboard.
      copy->setMemberName(own->memberName());
      copy->setMasterPeakFreq(own->masterPeakFreq());
      copy->set_masterPeakLevelSuffix(suffix);
      copy->set_masterPeakLevel(own->_masterPeakLevel());
      copy->set_slavePeakLevel(own->_slavePeakLevel());
      copy->set_timer(own->_timer());
    }

    // 7. Common settings: channel 0's box decides for every visible channel.
    if (n == 0 && page.commonSettingsOn()) {
      for (int i = 1; i < std::min(page.availChannels(), 4); ++i) {
        if (!page.channelVisible(i)) continue;
        page.setWindowedChecked(i, checked);
        // The recursive calls pass n ≥ 1, so they never reach this block again.
        chkWindowedClick(page, i);
      }
    }
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("Monitor"), QStringLiteral("TfmMain.chkWindowedClick except: ") + QString::fromUtf8(e.what()));
  }
}

void TfmWindowed::TurnOnWindow(WindowedPage& page, bool on) {
  turnOnWindow_ = on;
  const TPageMode m = page.pageMode();
  // Relies on the declared order of TPageMode: every mode from pmSPL through pmCustom, plus
  // pmWind.
  const bool measuring = (m >= pmSPL && m <= pmCustom) || m == pmWind;
  // turnOnWindow_ is stored above even when the page is skipped here, so it still affects whether
  // an empty window stays up.
  if (!measuring || page.activeMode() == pmACDC) return;
  for (int i = 0; i < std::min(page.availChannels(), 4); ++i) {
    if (i != 0 && !page.channelVisible(i)) continue;
    page.setWindowedChecked(i, on);
    chkWindowedClick(page, i);
  }
}

// Every slot is emptied before hiding, whatever the boxes say, so no page's scoreboard stays
// parented to the window.
void TfmWindowed::releasePage(WindowedPage& page) {
  for (int i = 0; i < 4; ++i) {
    takeTablo(i, page.tabloWindowed(i));
    page.isTabloWindowed[i] = false;
  }
  hide();
}
