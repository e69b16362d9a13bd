#pragma once
// The wave and spectrum views of a channel panel, made with the look every
// measuring page gives them: black background and frame, bright green text,
// a left margin of 50 for the level labels, and wave lines without
// anti-aliasing.

#include "display/fftplot.h"
#include "display/wavewindow.h"

// Named "WaveForm" / "fftSpectrum" for tools; accessible names "Wave view"
// and "Spectrum view".
TWaveWindow32* NewPanelWaveView(QWidget* parent);
TFFTPlot32* NewPanelSpectrumView(QWidget* parent);
// The panel look, for views made elsewhere (power page, delay finder).
void ApplyPanelPlotLook(TCustomPlot32& view);
