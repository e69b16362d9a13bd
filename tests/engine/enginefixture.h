#pragma once
// A measuring page and engine set up the way the start control does it, for
// feeding blocks of samples straight into the analysis.

#include "engine/engine.h"
#include "engine/measurethread.h"

#include <cmath>
#include <memory>
#include <vector>

namespace enginetest {

struct Bench {
  TMeasureEngine engine;
  TPageState page;
  std::unique_ptr<TRealFFT> fft;
  TWindowTable window;
  std::vector<std::vector<float>> blocks;

  Bench(TPageMode mode, int n, int sr, int channels = 1, int windowing = 2) {
    page.Mode = page.ActiveMode = mode;
    page.AvailChannels = channels;
    for (int c = 0; c < channels; ++c) {
      TChannelState& P = page.channel(c);
      FillBinFrequencies(P.accumFFTPairs, sr, n);
      const bool wide = mode == pmRTA || mode == pmSQL_LGAMES;
      P.mFreqMin = P.vFreqMin = 10;
      P.mFreqMax = P.vFreqMax = wide ? 22000 : 120;
    }
    engine.page = &page;
    engine.BlockSize = n;
    engine.SampleRate = sr;
    engine.ChannelCount = channels;
    engine.BinWidth = float(double(sr) / n);
    engine.PrepareArrays(n);
    fft = std::make_unique<TRealFFT>(n);
    window = TWindowTable(windowing, n);
    blocks.assign(size_t(channels), std::vector<float>(size_t(n), 0.0f));
  }

  TChannelState& P(int c = 0) { return page.channel(c); }
  TChannelAnalysis& A(int c = 0) { return engine.ch[size_t(c)]; }
  int N() const { return engine.BlockSize.load(); }
  int SR() const { return engine.SampleRate.load(); }

  // Fills channel c with amplitude * sin(2 pi f t) (+ more tones by calling again with add).
  void Tone(int c, double f, double amplitude, bool add = false, long long start = 0) {
    auto& b = blocks[size_t(c)];
    for (int i = 0; i < N(); ++i) {
      const double v = amplitude * std::sin(2.0 * M_PI * f * double(start + i) / SR());
      b[size_t(i)] = float((add ? b[size_t(i)] : 0.0f) + v);
    }
  }

  // One block through the analysis: CalcFFT, ShowCommon, FFTParse of every
  // channel, CalcTHD.
  void Block() {
    std::vector<const float*> ptrs;
    for (auto& b : blocks) ptrs.push_back(b.data());
    {
      std::lock_guard<std::mutex> lock(engine.MeasureLock);
      engine.CalcFFT(ptrs.data(), int(ptrs.size()), *fft, window, page.ActiveMode);
    }
    engine.ShowCommon();
    engine.CalcTHD();
    ShowModeBasic(engine);
  }
};

}  // namespace enginetest
