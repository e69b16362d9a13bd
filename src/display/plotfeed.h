#pragma once
// Feeding the plot views from the measuring engine, on the user-interface
// thread inside the thread's synchronised show steps. Each value is copied
// once, from the engine's buffers into the view's own storage (which keeps
// its size between blocks, so no block allocates), and the view repaints.

#include "engine/enginestate.h"

#include <vector>

class TFFTPlot32;
class TWaveWindow32;

// The spectrum view takes a new feed (under its Lock) when the engine wrote
// one since the last call; returns whether it did.
bool FeedSpectrumPlot(TFFTPlot32& view, const TSpectrumPlotFeed& feed);

// One block of samples as a waveform: n points at `sampleRate` points per
// second, shown symmetrically in full.
void ShowWaveBlock(TWaveWindow32& view, const float* samples, int n, int sampleRate);

// The level history of a run: `points` per second; `halve` keeps the larger
// of each pair of values (pmRTA and pmSQL_LGAMES).
void ShowLevelInTime(TWaveWindow32& view, const std::vector<float>& values, bool halve, double pointsPerSecond);

// The wave step of one measured channel (ShowWaves): the waveform when the
// panel's view choice is 0, the level history otherwise.
void ShowChannelWave(TWaveWindow32& view, const TChannelState& channel, TPageMode activeMode, const float* samples,
                     int blockSize, int sampleRate, int waveViewChoice);

// Lights a channel's data lamp (and, with `power`, its power lamp) from the
// engine's lamp bits: bit c data arrived (green), bit 4 + c degraded frame
// (yellow), bit 8 + c invalid frame (red). No bit for the channel: unchanged.
void ShowLampFromFlags(TWaveWindow32& view, int flags, int channel, bool power);
