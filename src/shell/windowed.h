#pragma once
// TfmWindowed: the audience's copy of the channel scoreboards on a second
// monitor.
//
// Created once at start and hidden; the first ticked "Windowed" box of a
// channel shows it, placed exactly over the other monitor (on Wayland, where
// a window cannot place itself, it goes full-screen on that monitor). The
// window holds up to four channel slots, side by side in channel order or
// mirrored (channel 0 at the far right), and the page's title strip on top
// during a competition. With no slot shown it shows the station's logo. The
// user cannot close it.
//
// The page side is reached through WindowedPage, which the measuring page
// implements: the window never reads a page widget other than the
// scoreboards it is handed.

#include "core/types.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <vector>

class QCloseEvent;
class TTablo;
class TTitleTablo;

// The monitor rule, free of windows so that it can be checked with any
// screen arrangement.
struct MonitorInfo {
  QRect bounds;
  bool primary = false;
};
// The monitor holding a window: the one with the largest share of the
// window's frame (a window straddling two monitors belongs to the one showing
// more of it); the primary monitor when none shows any of it.
int MonitorHolding(const std::vector<MonitorInfo>& monitors, const QRect& windowFrame);
// The audience's monitor: 1 − current, at least 0, and never past the last
// monitor (so always a real one).
int TargetMonitor(int current, int monitorCount);

// What the window needs from the measuring page whose boxes it applies.
class WindowedPage {
 public:
  virtual ~WindowedPage() = default;
  virtual TPageMode pageMode() const = 0;    // the page's Mode
  virtual TPageMode activeMode() const = 0;  // its ActiveMode (a league page's sub-mode)
  virtual QString measuringUnit() const = 0; // text of the measuring-unit box (wind pages)
  virtual int availChannels() const = 0;
  virtual bool channelVisible(int n) const = 0;
  virtual bool windowedChecked(int n) const = 0;
  // Sets channel n's box without applying it.
  virtual void setWindowedChecked(int n, bool on) = 0;
  // "Common settings" box visible and checked.
  virtual bool commonSettingsOn() const = 0;
  virtual TTablo* tablo(int n) = 0;          // the channel's own scoreboard
  virtual TTablo* tabloWindowed(int n) = 0;  // its copy for this window (owned by the channel)
  // True while channel n's scoreboard sits in the window.
  std::array<bool, 4> isTabloWindowed{};
};

class TfmWindowed : public QWidget {
  Q_OBJECT
 public:
  // mainWindow: the window whose monitor the audience's screen is not.
  explicit TfmWindowed(QWidget* mainWindow);
  ~TfmWindowed() override;

  // Applies channel n's "Windowed" box of `page` (the main window's
  // chkWindowedClick).
  void chkWindowedClick(WindowedPage& page, int n);
  // "Turn ON Window" of the event window: sets and applies every visible
  // channel's box on SPL-family, RTA, league and wind pages.
  void TurnOnWindow(WindowedPage& page, bool on);
  // "Mirror Score Screen".
  void setMirror(bool on);
  bool Mirror() const { return mirror_; }
  // Event-window state that keeps an empty window up.
  void setEventWindowState(bool visible, bool turnOnWindow);

  // The title strip (98 pixels high while present).
  void setTitleTablo(TTitleTablo* title);
  void releaseTitleTablo();
  TTitleTablo* titleTablo() const { return title_; }

  // Hides the window and gives every scoreboard back (a measuring page closes).
  void releasePage(WindowedPage& page);

  // Lays out the visible slots.
  void FormResize();

  QWidget* pnlTitle() const { return pnlTitle_; }
  QWidget* pnlChannels() const { return pnlChannels_; }
  QWidget* slot(int n) const { return slots_[n]; }
  bool showsLogo() const;

  static constexpr int kTitleHeight = 98;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void placeOverTargetMonitor();
  void putTablo(int n, TTablo* t);
  void takeTablo(int n, TTablo* t);
  void layoutPanels();

  QWidget* mainWindow_;
  QWidget* pnlTitle_;
  QWidget* pnlChannels_;
  std::array<QWidget*, 4> slots_{};
  std::array<QMetaObject::Connection, 4> slotWatch_{};
  TTitleTablo* title_ = nullptr;
  bool mirror_ = false;
  bool eventWindowVisible_ = false;
  bool turnOnWindow_ = false;
};
