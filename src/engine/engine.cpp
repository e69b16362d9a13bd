#include "engine/engine.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
constexpr double kThdEmptyLevel = -2147483647.0;  // THD level of a bin without signal

bool traceFromEnvironment() {
  const char* v = std::getenv("VARNABY_ENGINE_TRACE");
  return v && *v && *v != '0';
}

// The fraction (2 = whole octave) as the band generator's divisor c.
double bandRatio(int fraction) {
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
  if (!limitReached_ && MeasureLimit.load() != 2147483647) StopReason.store(2);
  return StopReason.load();
}

void TMeasureEngine::ResetRun() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  limitReached_ = false;
}

// ---------------------------------------------------------------------------
// Arrays

void TMeasureEngine::PrepareArrays(int n) {
  const int L = n / 2;
  for (int c = 0; c < 4; ++c) {
    TChannelAnalysis& a = ch[size_t(c)];
    a.MagnitudeSpectrum.assign(size_t(n), 0.0f);
    a.LevelSpectrum.assign(size_t(L), 0.0f);
    a.HeldLevelSpectrum.assign(size_t(L), 0.0f);
    a.blockLevel.assign(size_t(L), 0.0f);
    a.blockPower.assign(size_t(L), 0.0);
    a.levelSerial = ~0u;
    a.ThdPoints.assign(size_t(L), TRTAdata{});
    a.LinearAverage.reset();
    a.ThdAverage.reset();
    // Enough room for the finest bands (1/48 octave over 10 Hz .. 22 kHz
    // is about 540 bands), so banding never allocates in the block loop.
    a.bandScratch.reserve(1024);
    a.ChannelOctaveBands.reserve(1024);
    for (auto& arr : a.OctaveSpectra) arr.reserve(1024);
  }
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
  for (int c = 0; c < std::min(channels, 4); ++c) {
    ch[size_t(c)].LinearAverage.reset();
    ch[size_t(c)].RtaAverageCount = 1;
    SqlBlockCounters[size_t(c)] = 0;
  }
}

void TMeasureEngine::BandsInRange(int c, int fraction, int minF, int maxF, TOctaveArray& out) const {
  out.clear();
  if (c < 0 || c > 3) return;
  int k = OctaveFractionIndex(fraction);
  if (k < 0) k = 0;
  const double lo = std::max(minF, 10);
  const double hi = std::min(std::max(maxF, 10), 22000);
  for (const TOctaveItem& item : ch[size_t(c)].OctaveSpectra[size_t(k)]) {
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
      if (int(a.MagnitudeSpectrum.size()) < n) a.MagnitudeSpectrum.assign(size_t(n), 0.0f);
      const float* block = blocks[c];
      window.ApplyTo(block, fft.Input(), n);
      fft.Execute();
      TRealFFT::Magnitudes(fft.Output(), n, a.MagnitudeSpectrum.data());
      ++a.fftSerial;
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
  const bool levelHoldOff = !peakHold || IsPeakBinMode(pg.ActiveMode);
  try {
    for (int c = 0; c < std::min(ChannelCount.load(), 4); ++c) {
      TChannelState& P = pg.channel(c);
      TChannelAnalysis& a = ch[size_t(c)];
      if (int(a.MagnitudeSpectrum.size()) < L || int(a.LevelSpectrum.size()) < L) PrepareArrays(n);
      const int count = std::min<int>(L, int(P.accumFFTPairs.size()));
      // 1. Level per bin; its linear power feeds the seven band passes.
      for (int i = 0; i < L; ++i) {
        const float m = a.MagnitudeSpectrum[size_t(i)];
        if (m > 0) {
          a.blockLevel[size_t(i)] = float(20.0 * std::log10(double(m)));
          a.blockPower[size_t(i)] = double(m) * double(m);
        } else {
          a.blockLevel[size_t(i)] = 0;
          a.blockPower[size_t(i)] = 1.0;  // level 0 dB
        }
      }
      a.levelSerial = a.fftSerial;
      // 2. Bands of every fraction, averaged and held.
      for (int k = 0; k < 7; ++k) {
        OctaveBandsFromPowers(a.blockPower.data(), P.accumFFTPairs, 22000, 10, OctaveFractions[size_t(k)], count,
                              a.bandScratch);
        const int bands = int(a.bandScratch.size());
        if (!a.OctaveAverages[size_t(k)]) a.OctaveAverages[size_t(k)] = std::make_unique<TAverageContainer>(bands);
        TAverageContainer& avg = *a.OctaveAverages[size_t(k)];
        TOctaveArray& arr = a.OctaveSpectra[size_t(k)];
        arr.resize(size_t(bands));
        for (int i = 0; i < bands; ++i) {
          TAverageValueI& av = avg[i];
          av.SetCount(a.RtaAverageCount);
          av.Add(a.bandScratch[size_t(i)].oiAmpOrig);
          const float v = av.Value();
          TOctaveItem& item = arr[size_t(i)];
          item.oiFreq = a.bandScratch[size_t(i)].oiFreq;
          item.oiAmpOrig = v;
          item.oiSQLOctaveCorrection = sql ? float(pg.frmOctaveCorrectionsSQL.GetCorrection(item.oiFreq)) : 1.0f;
          item.oiAmpPeak = peakHold ? std::max(item.oiAmpPeak, v) : v;
        }
      }
      // 3. Averaged (pmRTA pages) and held level per bin.
      const bool averaged = pg.Mode == pmRTA;
      if (averaged && !a.LinearAverage) a.LinearAverage = std::make_unique<TAverageContainer>(L);
      for (int i = 0; i < L; ++i) {
        float level = a.blockLevel[size_t(i)];
        if (averaged) {
          TAverageValueI& av = (*a.LinearAverage)[i];
          av.SetCount(a.RtaAverageCount);
          av.Add(level);
          level = av.Value();
        }
        a.LevelSpectrum[size_t(i)] = level;
        float& held = a.HeldLevelSpectrum[size_t(i)];
        held = levelHoldOff ? level : std::max(held, level);
      }
    }
    pg.WasMeasure = true;
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("ShowCommon except: ") + QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------------------
// FFTParse (user-interface thread, inside the mode's show step)

void TMeasureEngine::FFTParse(TChannelState& P, int AFreqScale, THybridMode hybrid, TPageMode mode, bool peakHold) {
  if (!page) return;
  TPageState& pg = *page;
  const int c = std::clamp(P.Tag, 0, 3);
  TChannelAnalysis& a = ch[size_t(c)];
  const int N = BlockSize.load();
  const int SR = SampleRate.load();
  const int L = std::min<int>(N / 2, int(P.accumFFTPairs.size()));
  if (int(a.LevelSpectrum.size()) < L || int(a.MagnitudeSpectrum.size()) < L) PrepareArrays(N);
  const bool spl = IsSplFamily(mode);
  const bool peakBins = IsPeakBinMode(mode);

  // 1. Settings of this call.
  bool logScale = P.chkLogScale;
  bool autoSpectrum = P.chkAutoSpectrum;
  const int bound = mode == pmWind ? 120 : P.cpFreqBound;
  const bool detector = spl && pg.s_chkFreqDetector;
  MinimalLevel = MinimalLevelSetting;
  a.RtaAverageCount = mode == pmRTA ? std::max(pg.cbbRTAAverageAmp, 1) : 1;
  if (pg.cbCommonSettings) {
    TChannelState& first = pg.channel(0);
    logScale = first.chkLogScale;
    autoSpectrum = first.chkAutoSpectrum;
    pg.channel(1).mFreqMin = first.mFreqMin;
    pg.channel(1).mFreqMax = first.mFreqMax;
  }

  // 2. Measuring range.
  if (mode == pmRTA && pg.cbbPeakFreqOrPoints != 2) {
    RangeMinFreq = pg.cbbPFoPminFreq;
    RangeMaxFreq = pg.cbbPFoPmaxFreq;
  } else {
    RangeMinFreq = P.mFreqMin;
    RangeMaxFreq = P.mFreqMax;
  }

  // 3. Reset per block.
  P.rmaxPabsolute = 0;
  P.rIndexOfMaxAbsolute = -10;
  TFFTPairs& pairs = P.accumFFTPairs;
  if (peakHold && peakBins) {
    for (int i = 0; i < L; ++i) {
      pairs[size_t(i)].dB = -199.0;
      pairs[size_t(i)].logDB = 0;
    }
  } else if (!peakHold) {
    for (int i = 0; i < L; ++i) {
      pairs[size_t(i)].dB = -199.0;
      pairs[size_t(i)].logDB = 0;
      pairs[size_t(i)].SPLPeak = -199.0;
    }
    P.vmaxF = P.vminF = P.vmaxP = P.vminP = 0;
    P.rmaxF = P.rminF = P.rmaxP = P.rminP = 0;
    P.rmaxPToShow = P.rmaxPPrevoius = 0;
    P.rIndexOfMax = 0;
  }
  P.liveMaxP = 0;
  if (mode == pmSQL_LGAMES) P.chdbAverage = 0;
  double B = N > 0 ? double(SR) / double(N) : 1.0;
  int K = int(std::trunc((P.vFreqMax - P.vFreqMin) / B)) + 1;
  int points = L;

  // 4. Octave choice.
  a.ChannelOctaveFraction = 1;
  if (P.cbbOctave.startsWith(QLatin1String("1/"))) {
    bool ok = false;
    const int x = P.cbbOctave.mid(2).trimmed().toInt(&ok);
    if (ok && x >= 1) a.ChannelOctaveFraction = x == 1 ? 2 : x;
  }
  const bool octaveMode = (mode == pmRTA || mode == pmSQL_LGAMES) && logScale && a.ChannelOctaveFraction > 1;

  // 5. The block's levels into the frequency table.
  for (int i = 0; i < L; ++i) {
    pairs[size_t(i)].dB = a.HeldLevelSpectrum[size_t(i)];
    pairs[size_t(i)].dBorig = a.LevelSpectrum[size_t(i)];
  }

  // 6. Bands of the chosen fraction within the measuring range.
  int fraction = a.ChannelOctaveFraction;
  if (octaveMode) {
    if (fraction > 24) fraction = 2;
    BandsInRange(c, fraction, RangeMinFreq, RangeMaxFreq, a.ChannelOctaveBands);
    if (a.ChannelOctaveBands.empty()) return;
    points = int(a.ChannelOctaveBands.size());
    K = points;
    // With a single band its spacing comes from its own fraction.
    B = points > 1 ? double(a.ChannelOctaveBands[1].oiFreq) - double(a.ChannelOctaveBands[0].oiFreq)
                   : double(a.ChannelOctaveBands[0].oiFreq) * (bandRatio(fraction) - 1.0);
  } else {
    a.ChannelOctaveBands.clear();
  }

  // 7.
  const double ref = P.vReferenceValue;
  if (trace) LogLine(QStringLiteral("QUELMAR"), Format("[SQL Calc Values] channel=%d vRefValue=%g", {c, ref}));
  const int weighting = P.cbbWeighting;
  const int pts = pg.cbbPeakFreqOrPoints;
  const bool integral = pts == 4;
  const bool collectPoints = mode == pmRTA && pts == 1;
  if (collectPoints) PointsList.clear();

  // 8. Every point.
  int rtaCount = 0;
  double rtaSum = 0;
  int integralCount = 0;
  double integralSum = 0;
  int baseCount = 0;
  double baseSum = 0;
  bool outOfBand = false;
  double outOfBandLevel = -std::numeric_limits<double>::infinity();
  double outOfBandFreq = 0;
  int displayIndex = 0;
  for (int M = 0; M < points; ++M) {
    double f, U, S;
    if (octaveMode) {
      const TOctaveItem& item = a.ChannelOctaveBands[size_t(M)];
      f = item.oiFreq;
      U = rnd2((ref + item.oiAmpPeak) * item.oiSQLOctaveCorrection);
      S = item.oiAmpOrig;
    } else {
      const TFFTPair& pair = pairs[size_t(M)];
      f = pair.Freq;
      U = pair.dB;
      S = pair.dBorig;
      if (!spl) {
        U += pair.Correction;
        S += pair.Correction;
      }
      U = rnd2(ref + U);
    }
    S = rnd2(ref + S);
    const bool inRange = f >= RangeMinFreq && f <= RangeMaxFreq;
    if (spl && inRange) {
      if (U > P.rmaxPabsolute && f <= bound) {
        P.rmaxPabsolute = U;
        P.rIndexOfMaxAbsolute = M;
      }
      if (U > P.maxRealDbOnMeasure && U >= MinimalLevel) {
        P.maxRealDbOnMeasure = U;
        P.AVGmaxFreq = f;
      }
    }
    if (mode == pmRTA && inRange) {
      ++rtaCount;
      rtaSum += U;
      const double w = WeightAt(pg.WeightingKoef, BinWidth, weighting, f);
      U = rnd2(w + U);
      S = rnd2(w + S);
      if (integral) {
        ++integralCount;
        integralSum += std::pow(10.0, S / 10.0);
      }
      if (collectPoints) {
        TEjection e;
        e.eAmplitude = float(U);
        PointsList.push_back(e);
        if (PointsBaseIsAverage) {
          baseSum += U;
          ++baseCount;
        }
      }
    }
    if (S > P.liveMaxP) {
      P.liveMaxP = S;
      P.liveFreq = f;
    }
    if (inRange && U > P.rmaxP) {
      if (spl && f > bound) {
        if (detector && U > outOfBandLevel && U > MinimalLevel) {
          outOfBand = true;
          outOfBandLevel = U;
          outOfBandFreq = f;
        }
      } else {
        P.rmaxP = U;
        P.rmaxF = f;
        P.rIndexOfMax = M;
      }
    }
    if (inRange && f >= P.vFreqMin && f <= P.vFreqMax) {
      if (U > P.vmaxP) {
        P.vmaxP = U;
        P.vmaxF = f;
        P.spectrumPlot.indexOfMax = displayIndex;
      }
      if (U < P.vminP) {
        P.vminP = U;
        P.vminF = f;
      }
      ++displayIndex;
    }
  }
  if (collectPoints && PointsBaseIsAverage && baseCount > 0) PointsBase = baseSum / baseCount;

  // 9. RTA points scoring.
  double score = 0;
  if (collectPoints && !RangeList.empty() && rules) score = rules->ScoreRtaPoints(*this, P);

  // 10. Frequency detector.
  if (detector && outOfBand && outOfBandLevel > P.rmaxP && outOfBandLevel > MinimalLevel && P.FreqOut == 0) {
    P.FreqOut = 1;
    P.FreqOutValue = outOfBandFreq;
    P.DBOutValue = outOfBandLevel;
  }

  if (spl) {
    // 11. The SPL of the block: five bins around the loudest one in range.
    if (mode == pmSubsonicSuicide && P.SubSonicSuicideFreqIndex >= 0 && P.SubSonicSuicideFreqIndex < L)
      P.rIndexOfMaxAbsolute = P.SubSonicSuicideFreqIndex;
    const int p = P.rIndexOfMaxAbsolute;
    double e = 0;
    for (int j = p - 2; j <= p + 2; ++j)
      if (j >= 0 && j < L) e += double(a.MagnitudeSpectrum[size_t(j)]) * double(a.MagnitudeSpectrum[size_t(j)]);
    e = rnd2(std::sqrt(e));
    if (N == 256 || N == 16384) e = 2 * e;
    if (e > 0 && p >= 0) {
      const TFFTPair& pair = pairs[size_t(p)];
      P.liveMaxP = rnd2(20.0 * std::log10(e) + ref + pair.Correction +
                        MagnumCorrectionAt(MagnumEnabled, MagnumCorrection, RoundHalfEven(pair.Freq)));
      P.rmaxP = std::max(P.rmaxP, P.liveMaxP);
      if (P.liveMaxP > P.rmaxPToShow && (P.liveMaxP > MinimalLevel || IsAvgFamily(mode)))
        P.rmaxPToShow = rnd2(P.liveMaxP);
    }
    if (p >= 0) {
      if (mode == pmSubsonicSuicide && rules) rules->SubsonicSuicideStep(*this, P, p);
      if (peakBins) {
        P.RealSPL.power = P.liveMaxP;
        P.RealSPL.freq = pairs[size_t(p)].Freq;
        pairs[size_t(p)].SPLPeak = std::max(pairs[size_t(p)].SPLPeak, P.liveMaxP);
      }
    }
  } else if (P.rmaxP > MinimalLevel || mode == pmSQL_LGAMES) {
    // 12.
    P.rmaxPToShow = rnd2(P.rmaxP);
  }

  // 13. Peak hold of the SPL-per-bin modes: the highest SPL ever seen.
  if (peakBins && peakHold) {
    P.rmaxPToShow = 0;
    P.rmaxF = 0;
    for (int i = 0; i < L; ++i) {
      const TFFTPair& pair = pairs[size_t(i)];
      if (pair.SPLPeak > P.rmaxPToShow && pair.SPLPeak >= MinimalLevel) {
        P.rmaxPToShow = rnd2(pair.SPLPeak);
        P.rmaxF = pair.Freq;
      }
    }
    if (P.rmaxPToShow > P.rmaxPPrevoius) {
      P.PWR_SPLPeakDetected = true;
      if (trace)
        LogLine(QStringLiteral("QUELMAR"), Format("PWR_SPLPeakDetected := true (rmaxPToShow %.5f > masterPeakLevel %.5f)",
                                                   {P.rmaxPToShow, P.masterPeakLevelSPL}));
    } else {
      P.rmaxPToShow = P.rmaxPPrevoius;
    }
    P.rmaxPPrevoius = P.rmaxPToShow;
    if (mode == pmRealSPL && rules) rules->CollectRealSpl(*this, P);
  }

  // 14. Average level of the RTA points.
  RtaAverageLevel = rtaCount > 0 ? rnd2(rtaSum / rtaCount) : 0;
  P.spectrumPlot.redLine = (mode == pmRTA && P.chkRTAAverage) ? RtaAverageLevel : 0;

  // 15. Banks and the plot.
  bankCapture(P, c, mode);
  if (mode == pmSPL && peakHold && hybrid == hmSPL_PWR) {
    for (int b = 0; b < 4; ++b)
      if (P.SavedFFT[size_t(b)] && P.spectrumPlot.bankPowerValues[size_t(b)].empty())
        P.spectrumPlot.bankPowerValues[size_t(b)] = P.spectrumPlot.powerValues;
  }
  plotFeed(P, c, mode, peakHold, octaveMode, fraction, points, K, B, ref, weighting, AFreqScale, logScale,
           autoSpectrum);

  // 16. Integral average.
  if (integral && integralCount > 0)
    P.RtaIntergalAverageValue = std::max(0.0, 10.0 * std::log10(integralSum / integralCount));

  // 17. The octave-weighted average of the sound-quality mode.
  if (mode == pmSQL_LGAMES && octaveMode) {
    P.chdbAverage = 0;
    for (const TOctaveItem& item : a.ChannelOctaveBands)
      P.chdbAverage = rnd2((ref + item.oiAmpPeak) * item.oiSQLOctaveCorrection + P.chdbAverage);
    if (trace) {
      QStringList levels;
      for (const TOctaveItem& item : a.ChannelOctaveBands) levels << FloatToShortText(rnd2(item.oiAmpPeak));
      LogLine(QStringLiteral("QUELMAR"), Format("[SQL debug] Channel:%d  data_count:%d data:%s",
                                                {c, int(a.ChannelOctaveBands.size()), levels.join(QLatin1Char(';'))}));
    }
    P.chdbAverage = rnd2(P.chdbAverage / double(a.ChannelOctaveBands.size()));
  }

  // 18. The points score as the master level.
  if (collectPoints) {
    P.masterPeakLevel = RtaAverageLevel < MinimalLevel ? 0 : score;
    P.masterPeakLevelSuffix = QStringLiteral(" points");
    if (c < 2) P.AddInTime(float(P.masterPeakLevel));
  }
}

// ---------------------------------------------------------------------------
// Banks

void TMeasureEngine::bankCapture(TChannelState& P, int c, TPageMode mode) {
  if (!SpectrumShown) return;
  TChannelAnalysis& a = ch[size_t(c)];
  const int L = std::min<int>(BlockSize.load() / 2, int(a.HeldLevelSpectrum.size()));
  for (int b = 0; b < 4; ++b) {
    if (!P.activeBank[size_t(b)]) continue;
    auto bank = std::make_unique<TBank>(a.HeldLevelSpectrum.data(), L);
    if (IsPeakBinMode(mode)) {
      bank->FSPLPeakArray.resize(size_t(L));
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
  feed.Lock = true;
  feed.mode = mode;
  feed.freqScale = AFreqScale;
  feed.logScale = logScale;
  feed.octaveFraction = octaveMode ? fraction : 1;
  feed.levelMin = P.vAmpMin;
  feed.levelMax = autoSpectrum ? P.rmaxP + 10 : P.vAmpMax;
  if (octaveMode) {
    feed.freqMin = a.ChannelOctaveBands.front().oiFreq;
    feed.freqMax = a.ChannelOctaveBands.back().oiFreq;
  } else {
    feed.freqMin = P.vFreqMin;
    feed.freqMax = P.vFreqMax;
  }
  for (int b = 0; b < 4; ++b) feed.bankShown[size_t(b)] = bool(P.SavedFFT[size_t(b)]);
  const double plotMax = feed.levelMax;

  // Fewer points than pixels in pmRTA: thin them out.
  int shownCount = K;
  const bool thin = mode == pmRTA && P.spectrumWidthPx > 0 && P.spectrumWidthPx < K;
  if (thin) shownCount = P.spectrumWidthPx;
  const double logStep =
      thin && P.vFreqMax > 0 && P.vFreqMin > 0 ? (std::log10(double(P.vFreqMax)) - std::log10(double(P.vFreqMin))) / shownCount : 0;
  // Runs long enough that no more points than pixel columns are shown.
  const int run = thin ? std::max(1, (K + shownCount - 1) / std::max(shownCount, 1)) : 1;
  const bool logThin = thin && feed.logScale;

  const double r = bandRatio(fraction);
  const bool weighted = mode == pmRTA && weighting >= 1 && weighting <= 4;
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
    if (!(f >= RangeMinFreq && f <= RangeMaxFreq)) continue;
    if (!octaveMode && !(f >= P.vFreqMin && f <= P.vFreqMax)) continue;
    if (weighted) level += WeightAt(pg.WeightingKoef, BinWidth, weighting, f);

    TSpectrumPoint pt;
    pt.freq = float(f);
    pt.nextFreq = float(next);
    pt.level = float(level);
    pt.plotMax = float(plotMax);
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
      if (feed.points.empty() || lf - lastLog >= logStep) {
        pushPoint(pt);
        lastLog = lf;
      }
    } else {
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
  const double B = N > 0 ? double(SR) / N : 1.0;
  const bool spl = IsSplFamily(pg.ActiveMode);
  const int depth = pg.Mode == pmRTA ? std::max(pg.cbbRTAAverageAmp, 1) : 1;
  for (int c = 0; c < std::min(ChannelCount.load(), 4); ++c) {
    TChannelState& P = pg.channel(c);
    TChannelAnalysis& a = ch[size_t(c)];
    try {
      if (int(a.MagnitudeSpectrum.size()) < L) PrepareArrays(N);
      const int bins = std::min<int>(L, int(P.accumFFTPairs.size()));
      if (!a.ThdAverage) a.ThdAverage = std::make_unique<TAverageContainer>(L);
      if (int(a.ThdPoints.size()) != L) a.ThdPoints.assign(size_t(L), TRTAdata{});
      const double ref = P.vReferenceValue;
      // The block's levels from ShowCommon serve when they belong to this
      // transform.
      const bool haveLevels = a.levelSerial == a.fftSerial && int(a.blockLevel.size()) >= L;
      // 2. Averaged level per bin.
      for (int j = 0; j < L; ++j) {
        const float m = a.MagnitudeSpectrum[size_t(j)];
        const double level = m != 0 ? (haveLevels ? double(a.blockLevel[size_t(j)]) : 20.0 * std::log10(double(m))) + ref
                                    : kThdEmptyLevel;
        TAverageValueI& av = (*a.ThdAverage)[j];
        av.SetCount(depth);
        av.Add(float(level));
        a.ThdPoints[size_t(j)].accumDB = av.Value();
      }
      // Root mean square of the levels of bins q-1, q, q+1; false when one
      // of them holds no signal (its level would swamp the mean).
      auto rmsAround = [&](int q, double* v) {
        double sum = 0;
        int n = 0;
        for (int j = q - 1; j <= q + 1; ++j) {
          if (j < 0 || j >= L) continue;
          const double d = a.ThdPoints[size_t(j)].accumDB;
          if (d <= kThdEmptyLevel / 2) return false;
          sum += d * d;
          ++n;
        }
        if (n == 0) return false;
        *v = std::sqrt(sum / n);
        return true;
      };
      // 3. The fundamental.
      const double limit = spl ? double(L) : double(pg.channel(0).mFreqMax);
      bool found = false;
      double best = 0;
      int p = 0;
      for (int j = 0; j < bins; ++j) {
        const double f = P.accumFFTPairs[size_t(j)].Freq;
        if (f < P.mFreqMin || f > limit) continue;
        double v;
        if (!rmsAround(j, &v)) continue;
        if (!found || v > best) {
          best = v;
          p = j;
          found = true;
        }
      }
      double thd = 0;
      const double f0 = bins > 0 ? P.accumFFTPairs[size_t(p)].Freq : 0.0;
      if (found) {
        a.ThdFundamentalLevel = rnd2(best);
        // 4. Harmonics 2 .. 11.
        double sum = 0;
        for (int n = 2; n <= 11; ++n) {
          const int q = int(std::floor(n * f0 / B));
          if (q >= L) break;
          double v;
          if (!rmsAround(q, &v)) continue;
          const double x = (v - a.ThdFundamentalLevel) / 10.0;
          if (x >= 100.0) continue;
          sum += std::pow(10.0, x);
        }
        thd = std::sqrt(sum) * 100.0;
      } else {
        // Silence, or nothing in the range: no fundamental, no distortion.
        a.ThdFundamentalLevel = 0;
      }
      a.ThdFundamentalFreq = f0;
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
