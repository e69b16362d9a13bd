/*
 * Gives channel-panel plot views a shared look: black fill, frame and background, green text and a
 * 50-pixel left margin, then a refresh so the next paint uses it.
 */
#include "display/panelplots.h"

void ApplyPanelPlotLook(TCustomPlot32& view) {
  view.BackColor = Qt::black;
  view.Color = Qt::black;
  view.FrameColor = Qt::black;
  view.FontColor = QColor(0, 255, 0);
  view.Margin.Left = 50;
  view.Refresh();
}

TWaveWindow32* NewPanelWaveView(QWidget* parent) {
  // The shared look is applied before the wave-specific line settings.
  auto* v = new TWaveWindow32(parent, 1);
  v->setObjectName(QStringLiteral("WaveForm"));
  v->setAccessibleName(QStringLiteral("Wave view"));
  ApplyPanelPlotLook(*v);
  v->Plot.TypeLine = ptlNone;
  v->Plot.Style = pstLine;
  v->setMinimumHeight(0);
  return v;
}

TFFTPlot32* NewPanelSpectrumView(QWidget* parent) {
  auto* v = new TFFTPlot32(parent);
  v->setObjectName(QStringLiteral("fftSpectrum"));
  v->setAccessibleName(QStringLiteral("Spectrum view"));
  ApplyPanelPlotLook(*v);
  v->setMinimumHeight(0);
  return v;
}
