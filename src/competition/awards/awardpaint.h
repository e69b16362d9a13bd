#pragma once
// Drawing an award page: one function for the designer's view, the test
// print, the print manager's preview, the certificates and PDF files, so that
// what the organiser sees is what the printer gets.

#include "competition/awards/award.h"

#include <QPainter>
#include <QRect>
#include <QString>

#include <functional>

namespace competition {

// The largest point size (from 36 down, never below 3) at which `text` fits
// `rect` on one line with the painter's current font family. Leaves the
// painter's font at that size.
int FitFontSize(QPainter& painter, const QRect& rect, const QString& text);

// The text an item shows on a target.
using AwardTextOf = std::function<QString(const TItemProperty&)>;

// Draws the background (when `withBackground` and there is one) and every
// item, page units scaled by sx and sy to device pixels.
void DrawAwardPage(QPainter& painter, const TAward& award, double sx, double sy, bool withBackground,
                   const AwardTextOf& textOf);

// The item's rectangle in device pixels.
QRect AwardItemDeviceRect(const TItemProperty& item, double sx, double sy);

}  // namespace competition
