/*
 * Implements TMeasureEngine's work. It keeps the limit and stop bookkeeping under stopMutex_ and
 * sizes and resets the per-channel analysis arrays. Data flows in stages. CalcFFT, on the
 * measurement thread, turns each block into magnitude spectra. ShowCommon and CalcTHD, on the
 * user-interface thread, turn those into levels, bands and THD. plotFeed then writes the page's
 * plot points, together with the curves of any saved banks. ShowCommon sets SpectrumShown, and
 * bankCapture does nothing until it is set. Tracing is decided once, at construction, from the
 * environment.
 */
#include "engine/engine.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
bool traceFromEnvironment() {
  const char* v = std::getenv("VARNABY_ENGINE_TRACE");
  // Any non-empty value that does not start with '0' turns tracing on. For example, "1" and "10"
  // enable it, while "0", "01", an empty value or no variable leave it off.
  return v && *v && *v != '0';
}

// The fraction (2 = whole octave) as the band generator's divisor c.
double bandRatio(int fraction) {
  // For example, fraction 2 gives c = 1 and a ratio of 2 (one octave), and 3 gives 2^(1/3) ≈ 1.26.
  // A value of 1 or less is raised to 1, which also gives 2.
  const int c = fraction == 2 ? 1 : std::max(fraction, 1);
  return std::pow(2.0, 1.0 / c);
}
}  // namespace

void EngineTrace(const TMeasureEngine& engine, const QString& tag, const QString& text) {
  if (engine.trace) LogLine(tag, text);
}

TMeasureEngine::TMeasureEngine() : trace(traceFromEnvironment()) {}

TMeasureEngine::~TMeasureEngine() = default;

// ---------------------------------------------------------------------------
// Stop and time limit

bool TMeasureEngine::LimitReached() const {
  std::lock_guard<std::mutex> lock(stopMutex_);
  // The flag is read under the same mutex that the stop and limit writers take, so the two
  // decisions never interleave.
  return limitReached_;
}

void TMeasureEngine::RecordLimitReached() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  limitReached_ = true;
  // A Stop pressed in the same instant came too late to shorten the run.
  if (StopReason.load() == 2) StopReason.store(0);
}

int TMeasureEngine::RecordStopRequest() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  // StopReason becomes 2 only while the limit is unreached and MeasureLimit differs from its
  // initial int maximum. The reason in force is returned whether or not it changed.
  if (!limitReached_ && MeasureLimit.load() != 2147483647) StopReason.store(2);
  return StopReason.load();
}

void TMeasureEngine::ResetRun() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  // Only the limit record is cleared; StopReason is left as it is.
  limitReached_ = false;
}

// ---------------------------------------------------------------------------
// Arrays

void TMeasureEngine::PrepareArrays(int n) {
  // For example, n = 512 gives L = 256 bins, room for 257 RTA points and 258 plot points per
  // channel.
  const int L = n / 2;
  // All four channels are prepared regardless of ChannelCount.
  for (auto& a : ch) a.Prepare(n);
  PointsList.clear();
  PointsList.reserve(size_t(L) + 1);
  if (page) {
    for (auto& p : page->channels) {
      p->spectrumPlot.points.reserve(size_t(L) + 2);
    }
  }
}

void TMeasureEngine::Reset() {
  for (auto& a : ch) {
    for (auto& avg : a.OctaveAverages) avg.reset();
    for (auto& arr : a.OctaveSpectra) arr.clear();
  }
  if (page) page->rSummAvg = {};
  SqlBlockCounters = {};
}

void TMeasureEngine::ResetChannel(int c) {
  // Out-of-range channels are ignored.
  if (c < 0 || c > 3) return;
  TChannelAnalysis& a = ch[size_t(c)];
  for (auto& avg : a.OctaveAverages) avg.reset();
  for (auto& arr : a.OctaveSpectra) arr.clear();
  if (page) {
    ClearPairs(page->channel(c).accumFFTPairs, true);
    ClearPairs(page->channel(c).accumFFTHybrid, true);
  }
}

void TMeasureEngine::ClearRunState(int channels) {
  // The count is capped at 4, and a non-positive count clears nothing.
  for (int c = 0; c < std::min(channels, 4); ++c) {
    ch[size_t(c)].LinearAverage.reset();
    ch[size_t(c)].RtaAverageCount = 1;
    SqlBlockCounters[size_t(c)] = 0;
  }
}

void TMeasureEngine::BandsInRange(int c, int fraction, int minF, int maxF, TOctaveArray& out) const {
  out.clear();
  if (c < 0 || c > 3) return;
  // An unrecognised fraction falls back to the first octave array.
  int k = OctaveFractionIndex(fraction);
  if (k < 0) k = 0;
  // For example, minF 5 and maxF 30000 give [10, 22000], and a maxF below 10 gives an upper bound
  // of 10.
  const double lo = std::max(minF, 10);
  const double hi = std::min(std::max(maxF, 10), 22000);
  for (const TOctaveItem& item : ch[size_t(c)].OctaveSpectra[size_t(k)]) {
    // The early break relies on the bands being in ascending frequency.
    if (item.oiFreq > hi) break;
    if (item.oiFreq >= lo) out.push_back(item);
  }
}

// ---------------------------------------------------------------------------
// CalcFFT (measurement thread, MeasureLock held)

void TMeasureEngine::CalcFFT(const float* const* blocks, int channels, TRealFFT& fft, const TWindowTable& window,
                             TPageMode mode) {
  const int n = fft.Size();
  try {
    for (int c = 0; c < std::min(channels, 4); ++c) {
      TChannelAnalysis& a = ch[size_t(c)];
      // The spectrum array only grows and is never shrunk.
      if (int(a.MagnitudeSpectrum.size()) < n) a.MagnitudeSpectrum.assign(size_t(n), 0.0f);
      const float* block = blocks[c];
      // All channels share one transform object: window into its input, execute, then read the
      // magnitudes. So the channels are processed strictly one after another.
      window.ApplyTo(block, fft.Input(), n);
      fft.Execute();
      TRealFFT::Magnitudes(fft.Output(), n, a.MagnitudeSpectrum.data());
      ++a.fftSerial;
      // Wind mode measures the raw, unwindowed block. For example, {1, -1, 1, -1} gives an RMS of
      // 1 and a span of 2.
      if (mode == pmWind) {
        double sq = 0;
        float lo = block[0], hi = block[0];
        for (int i = 0; i < n; ++i) {
          sq += double(block[i]) * block[i];
          lo = std::min(lo, block[i]);
          hi = std::max(hi, block[i]);
        }
        a.WindRms = std::sqrt(sq / n);
        a.WindSpan = double(hi) - double(lo);
      }
    }
  } catch (const std::exception&) {
    LogLine(QStringLiteral("MeasureThread except: "), QStringLiteral("CalcFFT"));
  }
}

// ---------------------------------------------------------------------------
// ShowCommon (user-interface thread)

void TMeasureEngine::ShowCommon() {
  std::lock_guard<std::mutex> lock(MeasureLock);
  // Shown's destructor sets SpectrumShown on every exit, including the null-page return and a
  // caught exception. It runs before the lock is released.
  struct Shown {
    bool& flag;
    ~Shown() { flag = true; }
  } shown{SpectrumShown};
  if (!page) return;
  TPageState& pg = *page;
  const int n = BlockSize.load();
  const int L = n / 2;
  const bool peakHold = pg.vPeakHold;
  const bool sql = pg.ActiveMode == pmSQL_LGAMES;
  // Level hold is off without peak hold, and also in peak-bin modes, which hold their peaks per
  // bin instead.
  const bool levelHoldOff = !peakHold || IsPeakBinMode(pg.ActiveMode);
  const bool averaged = pg.Mode == pmRTA;  // averaged level spectra on pmRTA pages
  try {
    for (int c = 0; c < std::min(ChannelCount.load(), 4); ++c) {
      TChannelState& P = pg.channel(c);
      TChannelAnalysis& a = ch[size_t(c)];
      // A larger block size than the arrays were made for re-prepares all four channels.
      if (int(a.MagnitudeSpectrum.size()) < L || int(a.LevelSpectrum.size()) < L) PrepareArrays(n);
      const int count = std::min<int>(L, int(P.accumFFTPairs.size()));
      a.BlockLevels(L);
      a.BlockBands(P.accumFFTPairs, count, peakHold, sql, pg.frmOctaveCorrectionsSQL);
      a.LevelSpectra(L, averaged, levelHoldOff);
    }
    // Set only when every channel finished without an exception.
    pg.WasMeasure = true;
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("ShowCommon except: ") + QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------------------
// Banks

void TMeasureEngine::bankCapture(TChannelState& P, int c, TPageMode mode) {
  // Nothing is captured before ShowCommon has filled the held levels at least once.
  if (!SpectrumShown) return;
  TChannelAnalysis& a = ch[size_t(c)];
  const int L = std::min<int>(BlockSize.load() / 2, int(a.HeldLevelSpectrum.size()));
  for (int b = 0; b < 4; ++b) {
    if (!P.activeBank[size_t(b)]) continue;
    // Each requested bank gets a new TBank from the first L held levels. Its flag is then cleared,
    // so a request captures only once.
    auto bank = std::make_unique<TBank>(a.HeldLevelSpectrum.data(), L);
    if (IsPeakBinMode(mode)) {
      bank->FSPLPeakArray.resize(size_t(L));
      // This reads accumFFTPairs[0..L-1], so the page table must hold at least L pairs.
      for (int i = 0; i < L; ++i) bank->FSPLPeakArray[size_t(i)] = float(P.accumFFTPairs[size_t(i)].SPLPeak);
    }
    bank->bOctaves = a.OctaveSpectra;  // SaveOctavesToBank
    P.SavedFFT[size_t(b)] = std::move(bank);
    P.spectrumPlot.bankPowerValues[size_t(b)].clear();
    P.activeBank[size_t(b)] = false;
  }
}

double TMeasureEngine::bankPointLevel(const TBank& bank, TChannelState& P, int M, double f, TPageMode mode,
                                      bool peakHold, bool octaveMode, int fraction, double ref,
                                      int weighting) const {
  const TPageState& pg = *page;
  // Weighting applies only on pmRTA pages.
  const double w = mode == pmRTA ? WeightAt(pg.WeightingKoef, BinWidth, weighting, f) : 0.0;
  if (octaveMode) {
    int k = OctaveFractionIndex(fraction);
    if (k < 0) k = 0;
    for (const TOctaveItem& item : bank.bOctaves[size_t(k)])
      if (double(item.oiFreq) == f) return (ref + item.oiAmpPeak) * item.oiSQLOctaveCorrection + w;
    return 0;
  }
  if (IsPeakBinMode(mode) && peakHold)
    return M < int(bank.FSPLPeakArray.size()) ? bank.FSPLPeakArray[size_t(M)] : 0.0;
  if (M >= int(bank.bArray.size())) return 0;
  double v = bank.bArray[size_t(M)] + ref;
  // SPL modes add the Magnum correction at the frequency rounded half to even, for example 42.5 to
  // 42.
  if (IsSplFamily(mode)) v += MagnumCorrectionAt(MagnumEnabled, MagnumCorrection, RoundHalfEven(f));
  return v + w;
}

// ---------------------------------------------------------------------------
// Plot feed

void TMeasureEngine::plotFeed(TChannelState& P, int c, TPageMode mode, bool peakHold, bool octaveMode, int fraction,
                              int points, int K, double B, double ref, int weighting, int AFreqScale,
                              bool logScale, bool autoSpectrum) {
  TPageState& pg = *page;
  TChannelAnalysis& a = ch[size_t(c)];
  TSpectrumPlotFeed& feed = P.spectrumPlot;
  // Lock stays true while the feed is rewritten and is cleared at the end.
  feed.Lock = true;
  feed.mode = mode;
  feed.freqScale = AFreqScale;
  feed.logScale = logScale;
  feed.octaveFraction = octaveMode ? fraction : 1;
  feed.levelMin = P.vAmpMin;
  // With auto spectrum, the top of the scale is 10 dB above rmaxP.
  feed.levelMax = autoSpectrum ? P.rmaxP + 10 : P.vAmpMax;
  if (octaveMode) {
    feed.freqMin = a.ChannelOctaveBands.front().oiFreq;
    feed.freqMax = a.ChannelOctaveBands.back().oiFreq;
  } else {
    feed.freqMin = P.vFreqMin;
    feed.freqMax = P.vFreqMax;
  }
  for (int b = 0; b < 4; ++b) feed.bankShown[size_t(b)] = P.SavedFFT[size_t(b)] && !P.bankHidden[size_t(b)];
  const double plotMax = feed.levelMax;

  // Fewer points than pixels in pmRTA: thin them out.
  int shownCount = K;
  // Thinning applies only on pmRTA pages with a known plot width narrower than K points.
  const bool thin = mode == pmRTA && P.spectrumWidthPx > 0 && P.spectrumWidthPx < K;
  if (thin) shownCount = P.spectrumWidthPx;
  const double logStep =
      thin && P.vFreqMax > 0 && P.vFreqMin > 0 ? (std::log10(double(P.vFreqMax)) - std::log10(double(P.vFreqMin))) / shownCount : 0;
  // Runs long enough that no more points than pixel columns are shown.
  const int run = thin ? std::max(1, (K + shownCount - 1) / std::max(shownCount, 1)) : 1;
  const bool logThin = thin && feed.logScale;

  const double r = bandRatio(fraction);
  const bool weighted = mode == pmRTA && weighting >= 1 && weighting <= 4;
  const double* binWeight = weighted && !octaveMode ? binWeights(c, P, weighting, points) : nullptr;
  feed.points.clear();
  double lastLog = -std::numeric_limits<double>::infinity();
  int inRun = 0;
  TSpectrumPoint best;
  bool haveBest = false;

  auto pushPoint = [&](const TSpectrumPoint& pt) { feed.points.push_back(pt); };

  for (int M = 0; M < points; ++M) {
    double f, level, next;
    if (octaveMode) {
      const TOctaveItem& item = a.ChannelOctaveBands[size_t(M)];
      f = item.oiFreq;
      level = (ref + item.oiAmpPeak) * item.oiSQLOctaveCorrection;
      // The last band's upper edge is its frequency times the band ratio.
      next = M + 1 < points ? double(a.ChannelOctaveBands[size_t(M + 1)].oiFreq) : f * r;
    } else {
      const TFFTPair& pair = P.accumFFTPairs[size_t(M)];
      f = pair.Freq;
      if (IsPeakBinMode(mode) && peakHold)
        level = pair.SPLPeak;
      else if (IsSplFamily(mode))
        level = pair.dB + ref + MagnumCorrectionAt(MagnumEnabled, MagnumCorrection, RoundHalfEven(f));
      else
        level = pair.dB + ref + pair.Correction;
      next = f + B;
    }
    // Every point must lie in the engine's range. FFT points must also lie in the page's visible
    // frequency range.
    if (!(f >= RangeMinFreq && f <= RangeMaxFreq)) continue;
    if (!octaveMode && !(f >= P.vFreqMin && f <= P.vFreqMax)) continue;
    // FFT mode uses the per-bin weight array, while octave mode computes the weight at each band
    // frequency.
    if (weighted) level += binWeight ? binWeight[M] : WeightAt(pg.WeightingKoef, BinWidth, weighting, f);

    TSpectrumPoint pt;
    pt.freq = float(f);
    pt.nextFreq = float(next);
    pt.level = float(level);
    pt.plotMax = float(plotMax);
    // Marks a point whose frequency equals one of the up to three RealSPL values found.
    if (mode == pmRealSPL)
      for (int i = 0; i < std::min(RealSplFoundCount, 3); ++i)
        if (RealSplFound[size_t(i)].freq == f) pt.realSplMark = true;
    for (int b = 0; b < 4; ++b)
      if (P.SavedFFT[size_t(b)])
        pt.bank[size_t(b)] = float(bankPointLevel(*P.SavedFFT[size_t(b)], P, M, f, mode, peakHold, octaveMode,
                                                  fraction, ref, weighting));

    if (!thin) {
      pushPoint(pt);
    } else if (logThin) {
      const double lf = f > 0 ? std::log10(f) : -std::numeric_limits<double>::infinity();
      // The first point is always kept. After that, a point is kept only when it lies at least
      // logStep decades above the last kept point.
      if (feed.points.empty() || lf - lastLog >= logStep) {
        pushPoint(pt);
        lastLog = lf;
      }
    } else {
      // Linear thinning keeps the loudest point of each run; a partial final run is flushed after
      // the loop.
      if (!haveBest || pt.level > best.level) best = pt;
      haveBest = true;
      if (++inRun >= run) {
        pushPoint(best);
        inRun = 0;
        haveBest = false;
      }
    }
  }
  if (haveBest) pushPoint(best);
  // The updates counter lets readers tell that a new set of points was written.
  ++feed.updates;
  feed.Lock = false;
}

// ---------------------------------------------------------------------------
// CalcTHD (user-interface thread)

void TMeasureEngine::CalcTHD() {
  if (!page) return;
  TPageState& pg = *page;
  const int N = BlockSize.load();
  const int SR = SampleRate.load();
  const int L = N / 2;
  // B is the bin width: for example, 48000 / 4096 ≈ 11.72 Hz. A zero block size gives 1.
  const double B = N > 0 ? double(SR) / N : 1.0;
  const bool spl = IsSplFamily(pg.ActiveMode);
  // Averaging depth is the page's RTA setting (at least 1) on pmRTA pages and 1 otherwise.
  const int depth = pg.Mode == pmRTA ? std::max(pg.cbbRTAAverageAmp, 1) : 1;
  for (int c = 0; c < std::min(ChannelCount.load(), 4); ++c) {
    TChannelState& P = pg.channel(c);
    TChannelAnalysis& a = ch[size_t(c)];
    try {
      if (int(a.MagnitudeSpectrum.size()) < L) PrepareArrays(N);
      const int bins = std::min<int>(L, int(P.accumFFTPairs.size()));
      // SPL modes bound the search by the bin count L; other modes use channel 0's mFreqMax.
      const double limit = spl ? double(L) : double(pg.channel(0).mFreqMax);
      const double thd = a.BlockThd(P.accumFFTPairs, bins, L, P.vReferenceValue, depth, P.mFreqMin, limit, B);
      const double f0 = a.ThdFundamentalFreq;
      // 5.
      a.ThdValue = pg.vPeakHold ? std::max(a.ThdValue, thd) : thd;
      // 6.
      if (c < 2 && pg.cbbPeakFreqOrPoints == 2) {
        P.masterPeakLevel = a.ThdValue;
        P.masterPeakLevelSuffix = QStringLiteral("%");
        P.AddInTime(float(a.ThdValue));
        P.masterPeakFreqProperty = f0;
      }
    } catch (const std::exception& e) {
      LogLine(QStringLiteral("QUELMAR"), Format("TMeasureThread.CalcTHD except: %s", {QString::fromUtf8(e.what())}));
    }
  }
}
