#include "shell/power/powerpagelink.h"

#include "core/valuestore.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/power/acdcpage.h"

#include <QCheckBox>
#include <QPointer>
#include <QTabWidget>

void OpenPowerPage(TfmMain* window) {
  for (TPage* p : window->pages())
    if (p->Mode == pmACDC) {
      window->pcMain->setCurrentWidget(p);
      return;
    }
  TPage* page = window->activePage();
  if (!page || page->Mode != pmStart) page = window->addStartPage(true);
  auto* frame = new TfrmACDC(page);
  QPointer<TfrmACDC> guard(frame);
  // The page's run counts as a measurement of the window: pages cannot be
  // closed or switched to configuration while it runs.
  auto previous = window->isMeasuring;
  window->isMeasuring = [previous, guard] { return (previous && previous()) || (guard && guard->Measuring()); };
  const int sensors = frame->ChannelsCount();
  frame->divider10 = [sensors](int number) {
    return number <= sensors && soReadBool(ValueStore::instance().ptr(), QStringLiteral("acdc-divider-checked%1").arg(number), false);
  };
  frame->countDownTicked = [window] { return window->chbCountDown && window->chbCountDown->isChecked(); };
  page->Mode = pmACDC;
  page->ActiveMode = pmACDC;
  page->setContent(frame);
  window->pcMain->setTabText(window->pcMain->indexOf(page), frame->caption());
}
