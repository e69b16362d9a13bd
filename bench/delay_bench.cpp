// Speed of the delay finder's band computation:
//  - all 499 computed bands of a two-channel recording, the fast way on a
//    pool of two workers (target: at most 1 s wall time on this machine);
//  - the literal time-domain filtering of one band, and what all bands would
//    take that way on two workers (reported as the ratio literal / fast);
//  - heap allocations of a whole run, for a few bands and for all of them:
//    equal counts mean no allocation per band once the workers run.

#include "engine/delay/delaybands.h"

#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include <sys/resource.h>

using namespace delay;

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const TDelayInput> recording() {
  static std::shared_ptr<const TDelayInput> in = [] {
    const std::vector<float> ref = BuildTestSignal(11);
    std::vector<float> rec(2 * size_t(kDelaySegment), 0.0f);
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (int i = 0; i < kDelaySegment; ++i) {
      rec[size_t(i)] = (i >= 40 ? 0.5f * ref[size_t(i - 40)] : 0.0f) + noise(gen);
      rec[size_t(kDelaySegment + i)] = (i >= 300 ? 0.3f * ref[size_t(i - 300)] : 0.0f) + noise(gen);
    }
    return std::make_shared<const TDelayInput>(MakeDelayInput(ref.data(), kDelaySegment, rec.data(), int(rec.size()), 2));
  }();
  return in;
}

double g_fastSeconds = 0, g_fastCpuSeconds = 0, g_literalBandSeconds = 0;

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
long long g_allocsFew = -1, g_allocsAll = -1;

long long runPool(const std::vector<int>& bands, double* seconds) {
  auto in = recording();
  TDelayBandPool pool;
  const long long a0 = g_allocations.load();
  const auto t0 = Clock::now();
  pool.Start(in, bands, 2);
  pool.WaitIdle(600000);
  const auto t1 = Clock::now();
  const long long allocs = g_allocations.load() - a0;
  if (seconds) *seconds = std::chrono::duration<double>(t1 - t0).count();
  return allocs;
}

void BM_DelayAllBandsFast(benchmark::State& state) {
  const std::vector<int> all = BandsInRange(0, 20000);
  runPool({0}, nullptr);  // FFT plans are made once per process, not per run
  double best = 1e300;
  for (auto _ : state) {
    double s = 0;
    const double c0 = processCpuSeconds();
    runPool(all, &s);
    if (s < best) g_fastCpuSeconds = processCpuSeconds() - c0;
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  g_fastSeconds = best;
  state.counters["best_s"] = best;
  state.counters["bands"] = double(all.size());
}
BENCHMARK(BM_DelayAllBandsFast)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DelayOneBandLiteral(benchmark::State& state) {
  auto in = recording();
  double best = 1e300;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ComputeBandLiteral(*in, 250));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  g_literalBandSeconds = best;
  state.counters["best_s"] = best;
}
BENCHMARK(BM_DelayOneBandLiteral)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DelayAllocations(benchmark::State& state) {
  const std::vector<int> all = BandsInRange(0, 20000);
  for (auto _ : state) {
    g_allocsFew = runPool({10, 11, 12, 13}, nullptr);
    g_allocsAll = runPool(all, nullptr);
  }
  state.counters["allocs_4_bands"] = double(g_allocsFew);
  state.counters["allocs_499_bands"] = double(g_allocsAll);
}
BENCHMARK(BM_DelayAllocations)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double bands = double(BandsInRange(0, 20000).size());
  const double literalAll = g_literalBandSeconds * bands / 2.0;
  std::printf("\nall bands, fast, 2 workers:    %.3f s (target <= 1 s: %s)\n", g_fastSeconds,
              g_fastSeconds <= 1.0 ? "met" : "MISSED");
  std::printf("  processor time of that run:   %.3f s (what two idle cores would need: %.3f s)\n", g_fastCpuSeconds,
              g_fastCpuSeconds / 2.0);
  std::printf("all bands, literal, 2 workers: %.3f s (estimated from one band), ratio literal/fast %.1f\n", literalAll,
              g_fastSeconds > 0 ? literalAll / g_fastSeconds : 0.0);
  std::printf("allocations per run: %lld with 4 bands, %lld with %d bands (%s)\n", g_allocsFew, g_allocsAll, int(bands),
              g_allocsFew == g_allocsAll ? "none per band" : "PER-BAND ALLOCATIONS");
  return 0;
}
