// The mode rules on top of the per-block analysis: for each measuring mode
// the time of one whole block (CalcFFT + ShowCommon + CalcTHD + the mode's
// show procedure) against the same block with the bare FFTParse of every
// channel, and the real-time factor of the whole block (block duration /
// processing time). `varnaby-cli measure` re-scores a recording at this
// pace, so the real-time factor is how many times faster than the lane it
// runs; the overhead ratio shows what the rules themselves cost.

#include "engine/engine.h"
#include "engine/measurethread.h"
#include "engine/rules/moderules.h"
#include "engine/rules/rtapoints.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Block size n over sample rate sr gives the block's duration: SPL's 512 / 512 is 1 s, SQL's 16384
// / 44100 about 0.372 s; name is both the label and the key in results().
struct Setup {
  TPageMode mode;
  int n, sr, channels;
  const char* name;
};

// The index in this table is state.range(0), and registerAll() registers each entry twice, bare
// and with rules.
const Setup kSetups[] = {
    {pmSPL, 512, 512, 4, "SPL"},
    {pmAVG_BASSRIDE, 256, 512, 1, "AVG"},
    {pmAllAroundSPL, 256, 512, 3, "AllAround"},
    {pmSubsonicSuicide, 256, 512, 1, "Subsonic"},
    {pmWind, 512, 512, 1, "Wind"},
    {pmSQL_LGAMES, 16384, 44100, 1, "SQL"},
    {pmRTA, 16384, 44100, 2, "RTApoints"},
};

// rules is built from references to engine and page, so those two members must stay declared above
// it: members are constructed in declaration order.
struct Pipeline {
  TMeasureEngine engine;
  TPageState page;
  TMeasureRules rules{engine, page};
  std::unique_ptr<TRealFFT> fft;
  TWindowTable window;
  std::vector<std::vector<float>> blocks;
  std::vector<const float*> ptrs;
  Setup s;
  bool withRules;

  Pipeline(const Setup& setup, bool rulesOn) : s(setup), withRules(rulesOn) {
    // The two spectrum modes get a log scale, 1/3 octave, a 22 kHz top and reference -30; the
    // others stop at 120 Hz with reference 59.4. Only RTA gets a weighting table.
    const bool spectrum = s.mode == pmRTA || s.mode == pmSQL_LGAMES;
    page.Mode = page.ActiveMode = s.mode;
    page.AvailChannels = s.channels;
    page.cbbPeakFreqOrPoints = s.mode == pmRTA ? 1 : 0;
    if (s.mode == pmRTA) CheckWeightingKoef(page.WeightingKoef, s.n, s.sr);
    for (int c = 0; c < s.channels; ++c) {
      TChannelState& P = page.channel(c);
      FillBinFrequencies(P.accumFFTPairs, s.sr, s.n);
      P.vReferenceValue = spectrum ? -30 : 59.4;
      P.mFreqMin = P.vFreqMin = 10;
      P.mFreqMax = P.vFreqMax = spectrum ? 22000 : 120;
      if (spectrum) {
        P.chkLogScale = true;
        P.cbbOctave = QStringLiteral("1/3");
      }
    }
    engine.page = &page;
    // The rules are configured and prepared in both cases, but only the rules run hands them to
    // the engine.
    engine.rules = withRules ? &rules : nullptr;
    engine.BlockSize = s.n;
    engine.SampleRate = s.sr;
    engine.ChannelCount = s.channels;
    engine.BinWidth = float(double(s.sr) / s.n);
    engine.PrepareArrays(s.n);
    rules.settings.classCheck = true;
    rules.settings.classMin = 100;
    rules.settings.classMax = 200;
    rules.settings.toneBoxShown = rules.settings.toneBoxTicked = true;
    rules.settings.pointsBaseIsAverage = true;
    rules.settings.pointsRules = DefaultRtaRules();
    rules.settings.subsonicBound = 40;
    // Four slots always exist; only the first s.channels are measured and visible, so AllAround
    // with 3 channels leaves slot 3 off.
    for (int c = 0; c < 4; ++c) rules.settings.measured[size_t(c)] = rules.settings.visible[size_t(c)] = c < s.channels;
    // Runs once every setting above is in place.
    rules.PrepareRun();
    fft = std::make_unique<TRealFFT>(s.n);
    window = TWindowTable(2, s.n);
    blocks.assign(size_t(s.channels), std::vector<float>(size_t(s.n)));
    // A fixed seed gives the bare and the rules pipeline the same samples: a sine of amplitude
    // 8000 at 36 + 10c Hz plus noise within ±100.
    uint32_t seed = 1;
    for (int c = 0; c < s.channels; ++c)
      for (int i = 0; i < s.n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 200;
        blocks[size_t(c)][size_t(i)] = float(8000 * std::sin(2 * M_PI * (36.0 + 10 * c) * i / s.sr) + noise);
      }
    for (auto& b : blocks) ptrs.push_back(b.data());
  }

  // Only CalcFFT holds MeasureLock; the show steps run outside it, ending in either the rules'
  // ShowMode or the bare ShowModeBasic.
  void Block() {
    {
      std::lock_guard<std::mutex> lock(engine.MeasureLock);
      engine.CalcFFT(ptrs.data(), s.channels, *fft, window, page.ActiveMode);
    }
    engine.ShowCommon();
    engine.CalcTHD();
    if (withRules)
      rules.ShowMode();
    else
      ShowModeBasic(engine);
  }
};

std::map<std::string, std::pair<double, double>>& results() {
  static std::map<std::string, std::pair<double, double>> r;  // name -> {bare, rules}
  return r;
}

void BM_ModeRules(benchmark::State& state) {
  const Setup& s = kSetups[state.range(0)];
  const bool withRules = state.range(1) != 0;
  Pipeline p(s, withRules);
  for (int i = 0; i < 8; ++i) p.Block();
  double best = 1e300;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    p.Block();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const double blockSeconds = double(s.n) / s.sr;
  state.SetLabel(std::string(s.name) + (withRules ? " rules" : " bare"));
  state.counters["rt_factor"] = blockSeconds / best;
  // operator[] starts a missing pair at {0, 0}, so a run filtered out leaves its side at zero.
  auto& r = results()[s.name];
  (withRules ? r.second : r.first) = best;
}

// Seven setups times two gives 14 runs; main calls this before benchmark::Initialize.
void registerAll() {
  for (int i = 0; i < int(std::size(kSetups)); ++i)
    for (int rulesOn : {0, 1})
      benchmark::RegisterBenchmark("BM_ModeRules", BM_ModeRules)
          ->Args({i, rulesOn})
          ->MinTime(0.3)
          ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmode rules over the bare analysis (whole block, best of runs):\n");
  // A ratio is printed only when both the bare and the rules time were measured.
  for (const auto& [name, r] : results())
    if (r.first > 0 && r.second > 0) std::printf("  %-10s rules/bare = %.2f\n", name.c_str(), r.second / r.first);
  return 0;
}
