// Speed of the electrical-power block, as ratios:
//  - one CalcData over a full window of 16 384 pairs with noise reduction,
//    THD and frequency, as a real-time factor against the page's 100 ms tick
//    (target: at least 100 per channel on one core);
//  - heap allocations per block in the steady state (target: 0).
// The hybrid power strip's block is reported the same way.

#include "engine/power/hybridpower.h"
#include "engine/power/powercalc.h"

#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double g_blockFactor = 0, g_blockAllocs = -1, g_hybridFactor = 0, g_hybridAllocs = -1;

std::vector<float> Tick(int pairs, int start) {
  std::vector<float> v(size_t(2 * pairs));
  for (int i = 0; i < pairs; ++i) {
    const double t = 2 * M_PI * 50 * (start + i) / 30000.0;
    v[size_t(2 * i)] = float(8300 * std::sin(t) + 800 * std::sin(3 * t));
    v[size_t(2 * i + 1)] = float(2000 * std::sin(t + 0.3) + 40);
  }
  return v;
}

void BM_PowerBlock(benchmark::State& state) {
  TPowerSyncFlags flags;
  TPowerChannel ch(1, &flags);
  ch.NoiseReduction = true;
  ch.InitWave();
  const std::vector<float> tick = Tick(3000, 0);
  for (int t = 0; t < 6; ++t) ch.SetData2(tick.data(), int(tick.size()), 0);  // window full
  double best = 1e300;
  long long allocs = 0, blocks = 0;
  for (auto _ : state) {
    if (ch.ValuePos() > 5000) ch.InitWave();  // the history keeps its reserve
    const long long a0 = g_allocations.load();
    const auto t0 = Clock::now();
    ch.SetData2(tick.data(), int(tick.size()), 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    allocs += g_allocations.load() - a0;
    ++blocks;
    best = std::min(best, s);
  }
  g_blockFactor = 0.1 / best;
  g_blockAllocs = double(allocs) / double(blocks);
  state.counters["rt_factor"] = g_blockFactor;
  state.counters["allocs_per_block"] = g_blockAllocs;
}
BENCHMARK(BM_PowerBlock)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_HybridBlock(benchmark::State& state) {
  THybridPowerCalc calc;
  THybridPowerHeld held;
  THybridPowerInput in;
  in.noiseReduction = true;
  in.hold = 1;
  in.limitMax = 500;
  bool peak = false;
  double overflow = -1;
  const std::vector<float> buf = Tick(kPowerBlock, 0);
  double best = 1e300;
  long long allocs = 0, blocks = 0;
  for (auto _ : state) {
    const long long a0 = g_allocations.load();
    const auto t0 = Clock::now();
    THybridPowerShown out = calc.CalcGybridPWR(buf.data(), int(buf.size()), in, held, peak, overflow);
    benchmark::DoNotOptimize(out.watts);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    allocs += g_allocations.load() - a0;
    ++blocks;
    best = std::min(best, s);
  }
  // A hybrid block of 16 384 pairs arrives every 546 ms.
  g_hybridFactor = (16384.0 / 30000.0) / best;
  g_hybridAllocs = double(allocs) / double(blocks);
  state.counters["rt_factor"] = g_hybridFactor;
  state.counters["allocs_per_block"] = g_hybridAllocs;
}
BENCHMARK(BM_HybridBlock)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nSummary\n");
  std::printf("  power block (16384 pairs, noise reduction, THD, frequency): real-time factor %.0f per channel "
              "(target >= 100), allocations per block %.2f (target 0)\n",
              g_blockFactor, g_blockAllocs);
  std::printf("  hybrid power block: real-time factor %.0f, allocations per block %.2f\n", g_hybridFactor,
              g_hybridAllocs);
  return 0;
}
