// Speed of the measuring engine, as ratios:
//  - the FFT wrapper against the bare FFTW call it makes, for every size
//    (target: at most 1.15 times the bare call);
//  - the whole per-block analysis (CalcFFT + ShowCommon + FFTParse +
//    CalcTHD) as a real-time factor, block duration / processing time
//    (target for 16384 points and 4 channels: at least 200);
//  - the per-channel block pipeline as a multiple of the bare FFTW
//    transform of the same size, both timed in alternating batches
//    (target for 16384 points: at most 6 times the bare transform);
//  - heap allocations per block in the steady-state loop (target: 0),
//    counted by replacing the global operator new;
//  - reading a recorded file (WAV 16/24-bit, float, FLAC) as a share of
//    analysing it in 16384-point RTA blocks (target for WAV: at most 0.10;
//    FLAC, whose share is libFLAC's decoding, is reported).

#include "engine/audiofile.h"
#include "engine/engine.h"
#include "engine/fftwrap.h"
#include "engine/measurethread.h"

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include <fftw3.h>
#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Summary {
  std::map<int, double> fftRatio;
  std::map<std::string, double> rtFactor;
  std::map<std::string, double> allocsPerBlock;
  std::map<std::string, double> perChannelOverFft;
};
Summary& summary() {
  static Summary s;
  return s;
}

// ---------------------------------------------------------------------------
// FFT wrapper vs bare FFTW

void BM_FftWrapperVsBare(benchmark::State& state) {
  const int n = int(state.range(0));
  TRealFFT fft(n);
  float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(n)));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n / 2 + 1)));
  fftwf_plan bare = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  for (int i = 0; i < n; ++i) {
    in[i] = float(std::sin(0.37 * i) * 1000 + (i % 7));
    fft.Input()[i] = in[i];
  }
  const int batch = std::max(8, 262144 / n);
  double bestBare = 1e300, bestWrap = 1e300;
  for (auto _ : state) {
    // Alternate short batches and keep the fastest of each: on a shared
    // machine the minimum is the figure least disturbed by others.
    auto t0 = Clock::now();
    for (int r = 0; r < batch; ++r) fftwf_execute(bare);
    auto t1 = Clock::now();
    for (int r = 0; r < batch; ++r) fft.Execute();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(fft.Output());
    bestBare = std::min(bestBare, std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
    bestWrap = std::min(bestWrap, std::chrono::duration<double, std::nano>(t2 - t1).count() / batch);
  }
  state.counters["bare_ns"] = bestBare;
  state.counters["wrapper_ns"] = bestWrap;
  state.counters["ratio"] = bestWrap / bestBare;
  summary().fftRatio[n] = bestWrap / bestBare;
  fftwf_destroy_plan(bare);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_FftWrapperVsBare)->RangeMultiplier(2)->Range(256, 32768)->MinTime(0.5)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The per-block pipeline

struct Pipeline {
  TMeasureEngine engine;
  TPageState page;
  std::unique_ptr<TRealFFT> fft;
  TWindowTable window;
  std::vector<std::vector<float>> blocks;
  std::vector<const float*> ptrs;
  int n, sr, channels;

  Pipeline(int n_, int channels_) : n(n_), channels(channels_) {
    const bool rta = n >= 16384;
    sr = rta ? 44100 : 512;
    const TPageMode mode = rta ? pmRTA : pmSPL;
    page.Mode = page.ActiveMode = mode;
    page.AvailChannels = channels;
    page.vPeakHold = !rta;        // SPL with peak hold
    page.cbbRTAAverageAmp = 4;    // RTA averaged over 4 blocks
    if (rta) CheckWeightingKoef(page.WeightingKoef, n, sr);
    for (int c = 0; c < channels; ++c) {
      TChannelState& P = page.channel(c);
      FillBinFrequencies(P.accumFFTPairs, sr, n);
      P.vReferenceValue = rta ? -30 : 59.4;
      P.mFreqMin = P.vFreqMin = 10;
      P.mFreqMax = P.vFreqMax = rta ? 22000 : 120;
      if (rta) {
        P.chkLogScale = true;
        P.cbbOctave = QStringLiteral("1/3");
        P.cbbWeighting = 1;
        P.spectrumWidthPx = 800;
      }
    }
    engine.page = &page;
    engine.BlockSize = n;
    engine.SampleRate = sr;
    engine.ChannelCount = channels;
    engine.BinWidth = float(double(sr) / n);
    engine.PrepareArrays(n);
    fft = std::make_unique<TRealFFT>(n);
    window = TWindowTable(2, n);
    blocks.assign(size_t(channels), std::vector<float>(size_t(n)));
    uint32_t seed = 1;
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 200;
        blocks[size_t(c)][size_t(i)] = float(8000 * std::sin(2 * M_PI * (50.0 + 10 * c) * i / sr) + noise);
      }
    for (auto& b : blocks) ptrs.push_back(b.data());
  }

  void Block() {
    {
      std::lock_guard<std::mutex> lock(engine.MeasureLock);
      engine.CalcFFT(ptrs.data(), channels, *fft, window, page.ActiveMode);
    }
    engine.ShowCommon();
    engine.CalcTHD();
    ShowModeBasic(engine);
  }
};

void BM_BlockPipeline(benchmark::State& state) {
  const int n = int(state.range(0));
  const int channels = int(state.range(1));
  Pipeline p(n, channels);
  for (int i = 0; i < 8; ++i) p.Block();  // averages and arrays reach their steady state
  // The bare transform of the same size, on its own measured plan.
  float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(n)));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n / 2 + 1)));
  fftwf_plan bare = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  for (int i = 0; i < n; ++i) in[i] = p.blocks[0][size_t(i)];
  const int batch = std::max(4, 65536 / n);
  const long long allocBefore = g_allocations.load();
  long long blocks = 0;
  double best = 1e300, bestBare = 1e300;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    p.Block();
    const auto t1 = Clock::now();
    for (int r = 0; r < batch; ++r) fftwf_execute(bare);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(out);
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    bestBare = std::min(bestBare, std::chrono::duration<double>(t2 - t1).count() / batch);
    ++blocks;
  }
  fftwf_destroy_plan(bare);
  fftwf_free(in);
  fftwf_free(out);
  const double allocs = double(g_allocations.load() - allocBefore) / double(std::max(blocks, 1LL));
  const double blockSeconds = double(n) / p.sr;
  state.counters["block_ms"] = blockSeconds * 1000;
  state.counters["proc_ms"] = best * 1000;
  state.counters["rt_factor"] = blockSeconds / best;
  state.counters["allocs_per_block"] = allocs;
  state.counters["fft_ms"] = bestBare * 1000;
  state.counters["per_channel_over_fft"] = best / channels / bestBare;
  const std::string key = std::to_string(n) + "x" + std::to_string(channels);
  summary().rtFactor[key] = blockSeconds / best;
  summary().allocsPerBlock[key] = allocs;
  summary().perChannelOverFft[key] = best / channels / bestBare;
}
BENCHMARK(BM_BlockPipeline)
    ->Args({512, 1})
    ->Args({512, 4})
    ->Args({16384, 1})
    ->Args({16384, 4})
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Reading a recorded file against analysing it: a minute of the pipeline's
// 44.1 kHz signal in each format, read through the file source in the
// pieces the measurement thread takes, against the 16384-point RTA blocks
// (overlapping by half) that the same minute makes.

struct FileCase {
  const char* name;
  int format;
};
const FileCase kFileCases[] = {{"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                               {"WAV 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                               {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                               {"FLAC 24-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}};

std::map<std::string, double>& readShares() {
  static std::map<std::string, double> m;
  return m;
}

QString benchFile(const FileCase& c, const std::vector<float>& second) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
  if (QFile::exists(path)) return path;
  SF_INFO si{};
  si.samplerate = 44100;
  si.channels = 1;
  si.format = c.format;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &si);
  if (!f) return QString();
  for (int s = 0; s < 60; ++s) sf_writef_float(f, second.data(), sf_count_t(second.size()));
  sf_close(f);
  return path;
}

void BM_FileReadVsAnalysis(benchmark::State& state) {
  const FileCase& c = kFileCases[state.range(0)];
  constexpr int n = 16384;
  Pipeline p(n, 1);
  std::vector<float> second(44100);
  for (size_t i = 0; i < second.size(); ++i) second[i] = p.blocks[0][i % size_t(n)] / 32768.0f;
  const QString path = benchFile(c, second);
  if (path.isEmpty()) {
    state.SkipWithError("cannot write the file");
    return;
  }
  for (int i = 0; i < 8; ++i) p.Block();
  std::vector<uint8_t> buf(1024);
  double bestRead = 1e300, bestBlock = 1e300;
  qint64 frames = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    TAudioFileSource source(path);
    TSourceOpenParams params;
    params.sampleRate = 44100;
    params.blockSize = n;
    source.Open(params);
    long long bytes = 0;
    while (!source.Exhausted()) {
      const int want = std::min<int>(int(buf.size()), source.ReadableBytes());
      bytes += source.ReadBytes(buf.data(), want);
    }
    benchmark::DoNotOptimize(bytes);
    bestRead = std::min(bestRead, std::chrono::duration<double>(Clock::now() - t0).count());
    frames = source.Info().frames;
    for (int i = 0; i < 4; ++i) {
      const auto b0 = Clock::now();
      p.Block();
      bestBlock = std::min(bestBlock, std::chrono::duration<double>(Clock::now() - b0).count());
    }
  }
  const double blocks = 1 + double(frames - n) / (n / 2);
  const double share = bestRead / (bestBlock * blocks);
  state.counters["read_ms"] = bestRead * 1000;
  state.counters["analysis_ms"] = bestBlock * blocks * 1000;
  state.counters["read_share"] = share;
  readShares()[c.name] = share;
}
BENCHMARK(BM_FileReadVsAnalysis)->DenseRange(0, 3)->MinTime(1.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Summary& s = summary();
  std::printf("\nengine_bench summary\n");
  bool ok = true;
  for (const auto& [n, r] : s.fftRatio) {
    std::printf("  FFT %5d: wrapper / bare FFTW = %.3f  (target <= 1.15)%s\n", n, r, r <= 1.15 ? "" : "  MISSED");
    ok = ok && r <= 1.15;
  }
  for (const auto& [key, rt] : s.rtFactor) {
    const double allocs = s.allocsPerBlock.at(key);
    const bool target = key == "16384x4";
    const double over = s.perChannelOverFft.at(key);
    const bool fftTarget = key.rfind("16384x", 0) == 0;
    std::printf("  pipeline %-8s: %8.1f x real time, %5.2f x the bare FFT per channel, %.2f heap allocations per block%s%s\n",
                key.c_str(), rt, over, allocs,
                target ? (rt >= 200 ? "  (real time target >= 200: met)" : "  (real time target >= 200: MISSED)") : "",
                fftTarget ? (over <= 6 ? "  (FFT target <= 6: met)" : "  (FFT target <= 6: MISSED)") : "");
    if (target) ok = ok && rt >= 200;
    if (fftTarget) ok = ok && over <= 6;
    ok = ok && allocs == 0;
  }
  for (const auto& [name, share] : readShares()) {
    // FLAC's share is libFLAC's decoding, reported without a target.
    const bool flac = name.rfind("FLAC", 0) == 0;
    std::printf("  reading %-11s: %.3f of the analysis time%s\n", name.c_str(), share,
                flac ? "  (decoding)" : share <= 0.10 ? "  (target <= 0.10: met)" : "  (target <= 0.10: MISSED)");
    if (!flac) ok = ok && share <= 0.10;
  }
  std::printf("  targets %s\n", ok ? "met" : "MISSED");
  return 0;
}
