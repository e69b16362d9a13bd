#include "shell/delay/delaypage.h"

#include "devices/catalogue.h"
#include "devices/recdev.h"
#include "shell/delay/delayframe.h"
#include "shell/mainwindow.h"
#include "shell/page.h"

#include <QPointer>

void InstallDelayFinder(TPage* page, TfmMain* window) {
  const TRecDev* dev = devices::GetRecDev();
  auto* frame = new TframeDelayFinder(dev ? dev->DSGuid : QString(), page);
  page->Mode = page->ActiveMode = pmDelayFinder;
  page->setContent(frame);
  if (!window) return;
  // While the delay finder plays and records, or its band workers still
  // run, no other page may start a measurement, close it or switch to the
  // configuration: they would share the sound devices with it.
  QPointer<TframeDelayFinder> guard(frame);
  auto previous = window->isMeasuring;
  window->isMeasuring = [previous, guard] { return (previous && previous()) || (guard && guard->Measuring()); };
}
