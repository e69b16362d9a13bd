// Speed of the plot views (offscreen platform), as milliseconds per paint
// and as ratios:
//  - one wave view of 16 384 and of 4 194 304 points at 480 x 300 and
//    1920 x 1080. A "paint" here rebuilds the retained image after a zoom
//    change, so the per-column reduction runs every time; the curve itself
//    is unchanged. Target: 4 194 304 / 16 384 points below 1.5 at the same
//    size (drawing cost follows the width, not the data size);
//  - one spectrum view with 1/48-octave bars and four visible banks at both
//    sizes;
//  - a page of four channels (four wave views of 16 384 points and four
//    spectrum views at 480 x 300), each block fed anew and repainted.
//    Target: under 8 ms;
//  - heap allocations (operator new) per repaint once the size is fixed
//    (target: 0).
// Every figure is the processor time of the painting thread, the fastest
// of several batches: on a shared machine that is the one least disturbed
// by others.

#include "display/fftplot.h"
#include "display/plotfeed.h"
#include "display/wavewindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>


namespace {

struct Figure {
  double ms = 0;
  double allocs = 0;
};
std::map<std::string, Figure>& figures() {
  static std::map<std::string, Figure> f;
  return f;
}

std::string SizeKey(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

void PanelLook(TCustomPlot32& v) {
  v.BackColor = Qt::black;
  v.Color = Qt::black;
  v.FrameColor = Qt::black;
  v.FontColor = QColor(0, 255, 0);
  v.Margin.Left = 50;
}

// Twenty cycles of a sine over the whole block, so the picture (and so the
// pixels drawn) is the same for every size of the data and the ratio shows
// the cost of the data alone. Noise would thicken the dense curve's
// columns: that is more pixels, not more data work.
std::vector<float> Signal(int n, unsigned seed, double noise = 0.0) {
  std::vector<float> s(static_cast<size_t>(n));
  unsigned x = seed;
  for (int i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[size_t(i)] = float(0.7 * std::sin(2 * M_PI * 20.0 * i / n) + noise * ((x >> 8) / 16777216.0 - 0.5));
  }
  return s;
}

// Processor time of this thread: the machine is shared, and time spent
// waiting for a core is not the paint's.
double ThreadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs `body` in batches and keeps the fastest batch (ms per call) and the
// allocations per call of the last batch.
template <class F>
Figure Measure(benchmark::State& state, int batch, F&& body) {
  double best = 1e300;
  long long allocs = 0;
  for (auto _ : state) {
    const long long a0 = g_allocations.load();
    const double t0 = ThreadMs();
    for (int i = 0; i < batch; ++i) body(i);
    const double ms = (ThreadMs() - t0) / batch;
    allocs = g_allocations.load() - a0;
    best = std::min(best, ms);
  }
  state.counters["ms_per_paint"] = best;
  state.counters["allocs_per_paint"] = double(allocs) / batch;
  return {best, double(allocs) / batch};
}

void BM_WavePaint(benchmark::State& state) {
  const int points = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
  TWaveWindow32 v;
  PanelLook(v);
  v.Plot.TypeLine = ptlNone;
  v.resize(w, h);
  const std::vector<float> s = Signal(points, 1);
  ShowWaveBlock(v, s.data(), points, 48000);
  const double x1 = v.Plot.XMax;
  v.RenderNow();  // sizes the tables and builds the summary once
  v.Plot.ZoomTo(0, x1 * 0.999, v.Plot.YMin, v.Plot.YMax);
  v.RenderNow();
  const Figure f = Measure(state, 20, [&](int i) {
    // Alternate two ranges, so every paint reduces the columns anew.
    v.Plot.ZoomTo(0, (i & 1) ? x1 : x1 * 0.999, v.Plot.YMin, v.Plot.YMax);
    v.RenderNow();
  });
  figures()["wave " + std::to_string(points) + " " + SizeKey(w, h)] = f;
}

void SetUpSpectrum(TFFTPlot32& v, int w, int h) {
  PanelLook(v);
  v.resize(w, h);
  TSpectrumModel& m = v.Model;
  std::vector<double> f;
  for (double x = 20; x <= 20000; x *= std::pow(2.0, 1.0 / 48)) f.push_back(x);
  m.Mode = pmRTA;
  m.LogScale = true;
  m.OctaveFraction = 48;
  m.SetLevelCount(int(f.size()));
  m.FreqMin = f.front(), m.FreqMax = f.back(), m.MinAmp = 40, m.MaxAmp = 130;
  m.RedLine = 90;
  for (size_t i = 0; i < f.size(); ++i) {
    TLevel& l = m.Levels[i];
    l.FMin = float(f[i]);
    l.FMax = float(f[i] * std::pow(2.0, 1.0 / 48));
    l.Position = float(80 + 30 * std::sin(double(i) / 20));
    l.Max = 130;
    for (int b = 0; b < 4; ++b) m.PlotBanks[size_t(b)].pbLevels[i] = float(70 + 10 * b + 8 * std::cos(double(i) / 15));
  }
  for (TPlotBank& b : m.PlotBanks) b.pbVisible = true;
  m.IndexOfMax = 31;
}

void BM_SpectrumPaint(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  TFFTPlot32 v;
  SetUpSpectrum(v, w, h);
  v.RenderNow();
  v.RenderNow();
  const Figure f = Measure(state, 10, [&](int) { v.RenderNow(); });
  figures()["spectrum 1/48 4 banks " + SizeKey(w, h)] = f;
}

void BM_PageOfFour(benchmark::State& state) {
  std::vector<std::unique_ptr<TWaveWindow32>> waves;
  std::vector<std::unique_ptr<TFFTPlot32>> spectra;
  std::vector<std::vector<float>> blocks;
  for (int c = 0; c < 4; ++c) {
    waves.push_back(std::make_unique<TWaveWindow32>());
    PanelLook(*waves.back());
    waves.back()->Plot.TypeLine = ptlNone;
    waves.back()->resize(480, 300);
    spectra.push_back(std::make_unique<TFFTPlot32>());
    SetUpSpectrum(*spectra.back(), 480, 300);
    blocks.push_back(Signal(16384, unsigned(c + 7), 0.05));
  }
  auto block = [&](int i) {
    for (int c = 0; c < 4; ++c) {
      // A new block: the samples copied in, a bar level moved, both repainted.
      blocks[size_t(c)][size_t(i % 16384)] += 0.001f;
      ShowWaveBlock(*waves[size_t(c)], blocks[size_t(c)].data(), 16384, 48000);
      waves[size_t(c)]->RenderNow();
      spectra[size_t(c)]->Model.Levels[size_t(i % 100)].Position += 0.1f;
      spectra[size_t(c)]->RenderNow();
    }
  };
  block(0);
  block(1);
  const Figure f = Measure(state, 5, block);
  figures()["page of four channels 480x300"] = f;
}

BENCHMARK(BM_WavePaint)
    ->Args({16384, 480, 300})
    ->Args({4194304, 480, 300})
    ->Args({16384, 1920, 1080})
    ->Args({4194304, 1920, 1080})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumPaint)->Args({480, 300})->Args({1920, 1080})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageOfFour)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& f = figures();
  std::printf("\ndisplay_bench summary (fastest batch, offscreen)\n");
  bool ok = true;
  for (const auto& [name, fig] : f)
    std::printf("  %-36s %8.3f ms per paint, %.1f heap allocations per paint\n", name.c_str(), fig.ms, fig.allocs);
  for (const char* size : {"480x300", "1920x1080"}) {
    const auto a = f.find(std::string("wave 16384 ") + size), b = f.find(std::string("wave 4194304 ") + size);
    if (a == f.end() || b == f.end()) continue;
    const double r = b->second.ms / a->second.ms;
    std::printf("  wave 4194304 / 16384 points at %-9s %6.2f  (target < 1.5)%s\n", size, r, r < 1.5 ? "" : "  MISSED");
    ok = ok && r < 1.5;
  }
  if (const auto p = f.find("page of four channels 480x300"); p != f.end()) {
    std::printf("  page of four channels: %.2f ms  (target < 8)%s\n", p->second.ms, p->second.ms < 8 ? "" : "  MISSED");
    ok = ok && p->second.ms < 8;
  }
  double worstAllocs = 0;
  for (const auto& [name, fig] : f) worstAllocs = std::max(worstAllocs, fig.allocs);
  std::printf("  heap allocations per repaint: %.1f  (target 0)%s\n", worstAllocs, worstAllocs == 0 ? "" : "  MISSED");
  ok = ok && worstAllocs == 0;
  std::printf("  targets %s\n", ok ? "met" : "MISSED");
  return 0;
}
