/*
 * Connects the audience window to the main window's measuring pages. InstallWindowedScoreboard
 * creates the window, keeps a guarded global pointer to it, and for each new page creates a
 * TPageWindowedLink child that reads and sets the page's boxes. A page's windowedRequested signal
 * re-applies one channel through chkWindowedClick. The main window's closing hook is wrapped so
 * that a closing page first releases its scoreboards and then runs the previous hook.
 */
#include "shell/windowedlink.h"

#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/measurepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>

#include <algorithm>

namespace {
// A QPointer becomes null once the window is deleted, so fmWindowed() never hands out a dangling
// pointer.
QPointer<TfmWindowed> g_windowed;
}

TPageWindowedLink::TPageWindowedLink(TMeasurePage* page) : QObject(page), page_(page) {
  setObjectName(QStringLiteral("windowedLink"));
}

TPageMode TPageWindowedLink::pageMode() const { return page_->Mode(); }
TPageMode TPageWindowedLink::activeMode() const { return page_->ActiveMode(); }
QString TPageWindowedLink::measuringUnit() const {
  // Pages without a measuring-unit box report "m/s".
  return page_->cbbMeasUnit ? page_->cbbMeasUnit->currentText() : QStringLiteral("m/s");
}
int TPageWindowedLink::availChannels() const { return page_->AvailChannels(); }

bool TPageWindowedLink::channelVisible(int n) const {
  // Indices outside 0 to 3 and missing panels count as hidden rather than failing.
  return n >= 0 && n < 4 && page_->ChannelPanel[n] && !page_->ChannelPanel[n]->isHidden();
}

bool TPageWindowedLink::windowedChecked(int n) const {
  if (n < 0 || n > 3 || !page_->ChannelPanel[n]) return false;
  return page_->ChannelPanel[n]->TabloPanel->chkWindowed->isChecked();
}

void TPageWindowedLink::setWindowedChecked(int n, bool on) {
  if (n < 0 || n > 3 || !page_->ChannelPanel[n]) return;
  // Set quietly: the window applies the box right after.
  QSignalBlocker block(page_->ChannelPanel[n]->TabloPanel->chkWindowed);
  page_->ChannelPanel[n]->TabloPanel->chkWindowed->setChecked(on);
  // Besides the box, the page's stored channel state is updated, so both agree without the box's
  // signal firing.
  page_->state.channel(n).windowed = on;
}

TTablo* TPageWindowedLink::tablo(int n) {
  return n >= 0 && n < 4 && page_->ChannelPanel[n] ? page_->ChannelPanel[n]->tablo : nullptr;
}

TTablo* TPageWindowedLink::tabloWindowed(int n) {
  return n >= 0 && n < 4 && page_->ChannelPanel[n] ? page_->ChannelPanel[n]->TabloWindowed : nullptr;
}

TfmWindowed* fmWindowed() { return g_windowed.data(); }

TfmWindowed* InstallWindowedScoreboard(TfmMain* main) {
  auto* w = new TfmWindowed(main);
  g_windowed = w;
  // The window has no parent, so it is deleted explicitly when the main window is destroyed.
  QObject::connect(main, &QObject::destroyed, w, [w] { delete w; });
  QObject::connect(main, &TfmMain::measurePageCreated, w, [w](TPage* page) {
    TMeasurePage* mp = page ? page->measure : nullptr;
    if (!mp) return;
    auto* link = new TPageWindowedLink(mp);
    // A new page's boxes say whether the window is up at this moment, and
    // are applied as such (a box remembered from an earlier run does not
    // bring the window up by itself).
    const bool up = w->isVisible();
    // With the window hidden every box is cleared and nothing is applied; with it up, each box is
    // ticked and applied, filling the slots from the new page.
    for (int ch = 0; ch < std::min(mp->AvailChannels(), 4); ++ch) {
      link->setWindowedChecked(ch, up);
      if (up) w->chkWindowedClick(*link, ch);
    }
    // The signal's bool is ignored; chkWindowedClick reads the box's current state itself.
    QObject::connect(mp, &TMeasurePage::windowedRequested, w, [w, link](int ch, bool) {
      w->chkWindowedClick(*link, ch);
    });
  });
  // A closing measuring page hides the window and takes its scoreboards back.
  auto previous = main->measurePageClosing;
  main->measurePageClosing = [w, previous](TPage* page) {
    // The link is found by its object name among the page's direct children, matching the name set
    // in its constructor.
    if (page && page->measure)
      if (auto* link = page->measure->findChild<TPageWindowedLink*>(QStringLiteral("windowedLink"),
                                                                   Qt::FindDirectChildrenOnly))
        w->releasePage(*link);
    if (previous) previous(page);
  };
  return w;
}
