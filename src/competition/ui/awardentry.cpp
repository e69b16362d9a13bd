#include "competition/awards/awardentry.h"

#include "competition/model.h"
#include "competition/ui/awardpreview.h"
#include "competition/ui/awardwizard.h"

#include <QWidget>

namespace competition {

void ShowAwardPrintManager(QWidget* parent, TEvent& event, const std::vector<TMember*>& ticked,
                           const std::function<void(TMember*)>& onPrinted) {
  TformAwardPreView form(parent);
  form.CurEvent = &event;
  form.ticked = ticked;
  form.onPrinted = onPrinted;
  form.FCurMember = ticked.empty() ? nullptr : ticked.back();
  form.cbbTemplatesSelect();
  form.exec();
}

void ShowAwardWizard(QWidget* parent) {
  // The station's main window steps aside while the designer is open.
  QWidget* main = parent ? parent->window() : nullptr;
  const bool hide = main && main->isVisible();
  if (hide) main->hide();
  {
    TfrmAwardWizard wizard(hide ? nullptr : parent);
    wizard.exec();
  }
  if (hide) main->show();
}

}  // namespace competition
