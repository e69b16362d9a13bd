// Cost of the scoreboard's drawing, as ratios:
//  - a new master value of the same text length against a new value whose
//    font must be fitted from the starting size (target: at most 0.2 — the
//    cached size turns a refit into a couple of measurements);
//  - a repaint of an unchanged field (copying the retained image) against
//    redrawing its picture from scratch (target: at most 0.2);
//  - heap allocations per repaint of an unchanged field (target: 0).

#include "display/infopanel.h"
#include "display/pictures.h"
#include "display/tablo.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>


namespace {

using Clock = std::chrono::steady_clock;

struct Lane {
  QWidget host;
  TTablo* t;
  Lane() {
    host.resize(1280, 720);
    t = new TTablo(&host);
    t->setGeometry(host.rect());
    t->setWatermark(&StationWatermarkPicture());
    t->setShowMember(true);
    host.show();
    t->set_masterPeakLevel(120.0);
  }
};

double g_sameLength = 0, g_fromScratch = 0, g_repaint = 0, g_redraw = 0;

void BM_ValueSameLength(benchmark::State& state) {
  Lane lane;
  double v = 120.0;
  const auto t0 = Clock::now();
  long long n = 0;
  for (auto _ : state) {
    v = v >= 189.0 ? 120.0 : v + 1.1;  // always "1xx.x dB"
    lane.t->set_masterPeakLevel(v);
    ++n;
  }
  g_sameLength = std::chrono::duration<double>(Clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_ValueSameLength);

void BM_ValueFittedFromStart(benchmark::State& state) {
  Lane lane;
  double v = 120.0;
  const auto t0 = Clock::now();
  long long n = 0;
  for (auto _ : state) {
    // A fresh field each time: no size to start from.
    state.PauseTiming();
    TInfoPanel field(&lane.host);
    field.setGeometry(lane.t->mainField()->geometry());
    state.ResumeTiming();
    v = v >= 189.0 ? 120.0 : v + 1.1;
    field.setText(QString::number(v, 'f', 1) + QStringLiteral(" dB"));
    ++n;
  }
  g_fromScratch = std::chrono::duration<double>(Clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_ValueFittedFromStart);

void BM_RepaintUnchanged(benchmark::State& state) {
  Lane lane;
  TInfoPanel* f = lane.t->mainField();
  QImage target(f->size(), QImage::Format_RGB32);
  QPainter p(&target);
  long long n = 0;
  const long long a0 = g_allocations.load();
  const auto t0 = Clock::now();
  for (auto _ : state) {
    // What paintEvent does: copy the retained picture.
    p.drawImage(0, 0, f->image());
    ++n;
  }
  g_repaint = std::chrono::duration<double>(Clock::now() - t0).count() / double(n);
  state.counters["allocs_per_repaint"] = double(g_allocations.load() - a0) / double(n);
}
BENCHMARK(BM_RepaintUnchanged);

void BM_RedrawPicture(benchmark::State& state) {
  Lane lane;
  TInfoPanel* f = lane.t->mainField();
  long long n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    // A colour change redraws the whole picture (layers and value).
    f->setTextColor(n % 2 ? boardtext::clLime : boardtext::clYellow);
    ++n;
  }
  g_redraw = std::chrono::duration<double>(Clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_RedrawPicture);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_fromScratch > 0 && g_redraw > 0) {
    std::printf("same-length value / value fitted from the start: %.3f (target <= 0.2)\n", g_sameLength / g_fromScratch);
    std::printf("repaint of an unchanged field / full redraw: %.3f (target <= 0.2)\n", g_repaint / g_redraw);
  }
  return 0;
}
