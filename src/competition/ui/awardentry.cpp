/*
 * Both entry points ignore their arguments and return at once: no dialog appears and onPrinted is
 * never called.
 */
#include "competition/awards/awardentry.h"

#include "competition/model.h"

namespace competition {

void ShowAwardPrintManager(QWidget* parent, TEvent& event, const std::vector<TMember*>& ticked,
                           const std::function<void(TMember*)>& onPrinted) {
  Q_UNUSED(parent);
  Q_UNUSED(event);
  Q_UNUSED(ticked);
  Q_UNUSED(onPrinted);
}

void ShowAwardWizard(QWidget* parent) { Q_UNUSED(parent); }

}  // namespace competition
