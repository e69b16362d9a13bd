#include "shell/delay/delaypage.h"

#include "devices/catalogue.h"
#include "devices/recdev.h"
#include "shell/delay/delayframe.h"
#include "shell/page.h"

void InstallDelayFinder(TPage* page) {
  const TRecDev* dev = devices::GetRecDev();
  auto* frame = new TframeDelayFinder(dev ? dev->DSGuid : QString(), page);
  page->Mode = page->ActiveMode = pmDelayFinder;
  page->setContent(frame);
}
