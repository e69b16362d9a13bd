#pragma once
// Small pieces shared by the member windows.

#include "competition/model.h"

#include <QColor>
#include <QString>

class QWidget;

namespace competition {

// Gives every control that has a label (its buddy) the label's text as its
// accessible name, now and after every change of language.
void NameControlsAfterLabels(QWidget* window);

// A stored colour (0x00BBGGRR) as a Qt colour.
inline QColor QColorOf(TColor c) {
  const std::uint32_t rgb = ColorToRgb(c);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The text a person typed into a number field, or nullopt-like failure:
// returns false when it is not a number ("," counts as ".").
bool ReadNumberField(const QString& text, double* out);

}  // namespace competition
