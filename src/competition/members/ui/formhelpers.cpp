#include "competition/members/ui/formhelpers.h"

#include "core/format.h"
#include "core/localisation.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace competition {

namespace {

void applyLabelNames(QWidget* window) {
  for (QLabel* l : window->findChildren<QLabel*>()) {
    // A drop-down reads as the entry it shows; its label names it through
    // the label relation instead.
    if (!l->buddy() || l->buddy()->inherits("QComboBox")) continue;
    QString t = l->text();
    t.remove(QLatin1Char('&'));
    if (t.endsWith(QLatin1Char(':'))) t.chop(1);
    l->buddy()->setAccessibleName(t.trimmed());
  }
}

}  // namespace

void NameControlsAfterLabels(QWidget* window) {
  applyLabelNames(window);
  QPointer<QWidget> w(window);
  QObject::connect(&LanguageService::instance(), &LanguageService::languageChanged, window, [w] {
    if (w) applyLabelNames(w);
  });
}

bool ReadNumberField(const QString& text, double* out) {
  double v = 0;
  if (!ParseFloatText(text, &v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace competition
