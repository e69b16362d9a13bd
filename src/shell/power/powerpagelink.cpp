/*
 * Puts the AC/DC frame on a page of the main window. buildPowerPage reuses the active page if it
 * is a start page, or adds a new start page, and wires the frame to the window. It chains
 * isMeasuring so the window's previous check still counts, and it gives the frame callbacks for
 * the divider ticks and the countdown box. The two open functions differ in reuse, Mode and
 * caption.
 */
#include "shell/power/powerpagelink.h"

#include "competition/leagues.h"
#include "core/valuestore.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/power/acdcpage.h"

#include <QCheckBox>
#include <QPointer>
#include <QTabWidget>

namespace {
TfrmACDC* buildPowerPage(TfmMain* window, TPage*& page) {
  page = window->activePage();
  if (!page || page->Mode != pmStart) page = window->addStartPage(true);
  auto* frame = new TfrmACDC(page);
  // Once the frame is destroyed the guard reads null, and the chained check falls back to the
  // previous one alone.
  QPointer<TfrmACDC> guard(frame);
  // The page's run counts as a measurement of the window: pages cannot be
  // closed or switched to configuration while it runs.
  auto previous = window->isMeasuring;
  window->isMeasuring = [previous, guard] { return (previous && previous()) || (guard && guard->Measuring()); };
  const int sensors = frame->ChannelsCount();
  // The sensor count is captured when the page is built; channel numbers above it read false.
  frame->divider10 = [sensors](int number) {
    return number <= sensors && soReadBool(ValueStore::instance().ptr(), QStringLiteral("acdc-divider-checked%1").arg(number), false);
  };
  frame->countDownTicked = [window] { return window->chbCountDown && window->chbCountDown->isChecked(); };
  page->ActiveMode = pmACDC;
  page->setContent(frame);
  return frame;
}
}  // namespace

void OpenPowerPage(TfmMain* window) {
  // Only one plain AC/DC page is kept, and an existing one is brought to the front. The league
  // variant has no such check, so each call builds a new page.
  for (TPage* p : window->pages())
    if (p->Mode == pmACDC) {
      window->pcMain->setCurrentWidget(p);
      return;
    }
  TPage* page = nullptr;
  TfrmACDC* frame = buildPowerPage(window, page);
  // Mode is set after buildPowerPage, which sets ActiveMode pmACDC in both variants.
  page->Mode = pmACDC;
  window->pcMain->setTabText(window->pcMain->indexOf(page), frame->caption());
}

void OpenPowerLeaguePage(TfmMain* window, competition::TLeagueItem* league, int classIdx) {
  TPage* page = nullptr;
  TfrmACDC* frame = buildPowerPage(window, page);
  page->Mode = pmCustom;
  window->pcMain->setTabText(window->pcMain->indexOf(page), league->liCaption);
  frame->SetLeague(league, classIdx);
}
