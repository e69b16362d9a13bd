// FFTParse: what one block means for one channel panel, after ShowCommon and
// CalcTHD (user-interface thread, inside the mode's show step). Read top to
// bottom: FFTParse names the steps, each step follows in the same order.

#include "engine/engine.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The fraction (2 = whole octave) as the band generator's divisor c.
double bandRatio(int fraction) {
  // A fraction of 2 stands for a whole octave and maps to c = 1, and anything below 1 is raised to
  // 1. So 2 gives 2^(1/1) = 2, and 3 gives 2^(1/3) ≈ 1.26.
  const int c = fraction == 2 ? 1 : std::max(fraction, 1);
  return std::pow(2.0, 1.0 / c);
}

// The fraction of an octave box's text ("none", "1/1", "1/3", ...): 2 for a
// whole octave, 1 for none.
int octaveFractionOfText(const QString& text) {
  // Any text without the "1/" prefix, such as "none", gives 1, which means bins and no bands.
  if (!text.startsWith(QLatin1String("1/"))) return 1;
  bool ok = false;
  // "1/3" gives mid(2) = "3", so the result is 3. "1/1" gives 1, which becomes 2 so a whole octave
  // stays distinct from "none". Unparsable or zero values give 1.
  const int x = text.mid(2).trimmed().toInt(&ok);
  return ok && x >= 1 ? (x == 1 ? 2 : x) : 1;
}
}  // namespace

// The steps depend on their order. The table is filled before the scan reads it. The points score
// is taken right after scanPoints, which rebuilds PointsList and PointsBase. The red line uses the
// scan's sums before the plot is fed.
void TMeasureEngine::FFTParse(TChannelState& P, int AFreqScale, THybridMode hybrid, TPageMode mode, bool peakHold) {
  // blockSettings dereferences page, so without a page the block is ignored.
  if (!page) return;
  TBlockCall b = blockSettings(P, AFreqScale, hybrid, mode, peakHold);
  resetAndFillTable(P, b);
  // This returns when band mode finds no band in range. The running values were already reset, but
  // the plot is not fed for this block.
  if (!chooseBands(P, b)) return;
  const TPointScan scan = scanPoints(P, b);
  // The score needs all three: point collection, a non-empty RangeList and rules. Otherwise it is
  // 0.
  const double score = b.collectPoints && !RangeList.empty() && rules ? rules->ScoreRtaPoints(*this, P) : 0;
  frequencyDetector(P, b, scan);
  levelOfBlock(P, b);
  holdPeakBins(P, b);
  // This is the mean of the in-range RTA levels before weighting. For example, bins at 90, 92 and
  // 94 give 92. It is 0 when no RTA point is in range.
  RtaAverageLevel = scan.rtaCount > 0 ? rnd2(scan.rtaSum / scan.rtaCount) : 0;
  P.spectrumPlot.redLine = (mode == pmRTA && P.chkRTAAverage) ? RtaAverageLevel : 0;
  feedViews(P, b);
  // The integral averages power, not dB. For example, S values of 90 and 100 give powers 1e9 and
  // 1e10, a mean of 5.5e9, and 97.4 dB. The result is clamped at 0.
  if (b.integral && scan.integralCount > 0)
    P.RtaIntergalAverageValue = std::max(0.0, 10.0 * std::log10(scan.integralSum / scan.integralCount));
  soundQualityAverage(P, b);
  if (b.collectPoints) {
    // The points score as the master level.
    P.masterPeakLevel = RtaAverageLevel < MinimalLevel ? 0 : score;
    P.masterPeakLevelSuffix = QStringLiteral(" points");
    // Only channels 0 and 1 record the score in their level-in-time data.
    if (b.c < 2) P.AddInTime(float(P.masterPeakLevel));
  }
}

// ---------------------------------------------------------------------------
// Settings of this call: the page's choices as numbers, the measuring range.

TMeasureEngine::TBlockCall TMeasureEngine::blockSettings(TChannelState& P, int AFreqScale, THybridMode hybrid,
                                                         TPageMode mode, bool peakHold) {
  TPageState& pg = *page;
  TBlockCall b;
  // Clamping keeps the index into ch within 0..3 whatever Tag holds.
  b.c = std::clamp(P.Tag, 0, 3);
  TChannelAnalysis& a = ch[size_t(b.c)];
  b.N = BlockSize.load();
  // Only the first half of the block (up to the table's length) is walked.
  b.L = std::min<int>(b.N / 2, int(P.accumFFTPairs.size()));
  // The analysis arrays are rebuilt when they are shorter than the points about to be read.
  if (int(a.LevelSpectrum.size()) < b.L || int(a.MagnitudeSpectrum.size()) < b.L) PrepareArrays(b.N);
  b.mode = mode;
  b.hybrid = hybrid;
  b.AFreqScale = AFreqScale;
  b.peakHold = peakHold;
  b.spl = IsSplFamily(mode);
  b.peakBins = IsPeakBinMode(mode);
  b.logScale = P.chkLogScale;
  b.autoSpectrum = P.chkAutoSpectrum;
  // Wind mode always uses a 120 Hz bound, whatever the panel's bound.
  b.bound = mode == pmWind ? 120 : P.cpFreqBound;
  b.detector = b.spl && pg.s_chkFreqDetector;
  // MinimalLevel is restored from its setting at every block.
  MinimalLevel = MinimalLevelSetting;
  a.RtaAverageCount = mode == pmRTA ? std::max(pg.cbbRTAAverageAmp, 1) : 1;
  // With common settings, channel 0's scale choices drive this channel. Channel 1's measuring
  // range is also overwritten with channel 0's, and that change stays after the block.
  if (pg.cbCommonSettings) {
    TChannelState& first = pg.channel(0);
    b.logScale = first.chkLogScale;
    b.autoSpectrum = first.chkAutoSpectrum;
    pg.channel(1).mFreqMin = first.mFreqMin;
    pg.channel(1).mFreqMax = first.mFreqMax;
  }
  // RTA uses the page's RTA range unless the THD choice (2) is made; every other case uses the
  // panel's measuring range.
  if (mode == pmRTA && pg.cbbPeakFreqOrPoints != 2) {
    RangeMinFreq = pg.cbbPFoPminFreq;
    RangeMaxFreq = pg.cbbPFoPmaxFreq;
  } else {
    RangeMinFreq = P.mFreqMin;
    RangeMaxFreq = P.mFreqMax;
  }
  const int SR = SampleRate.load();
  // Bin width is the sample rate over the block size. For example, 48000/16384 ≈ 2.93 Hz. A zero
  // block size falls back to 1.
  b.B = b.N > 0 ? double(SR) / double(b.N) : 1.0;
  // This counts the bins in the display range. For example, (120 − 10)/2.93 = 37.5, truncated to
  // 37, plus 1 gives 38.
  b.K = int(std::trunc((P.vFreqMax - P.vFreqMin) / b.B)) + 1;
  b.points = b.L;
  // The octave box's text is read again only when the box got a new text.
  if (a.octaveText.data != P.cbbOctave.constData() || a.octaveText.size != P.cbbOctave.size()) {
    a.octaveText.fraction = octaveFractionOfText(P.cbbOctave);
    a.octaveText.data = P.cbbOctave.constData();
    a.octaveText.size = P.cbbOctave.size();
  }
  a.ChannelOctaveFraction = a.octaveText.fraction;
  // Band mode needs RTA or SQL, the log scale, and a fraction above 1, so "none" never gives
  // bands.
  b.octaveMode = (mode == pmRTA || mode == pmSQL_LGAMES) && b.logScale && a.ChannelOctaveFraction > 1;
  b.fraction = a.ChannelOctaveFraction;
  b.ref = P.vReferenceValue;
  b.weighting = P.cbbWeighting;
  // Integral averaging follows choice 4 in any mode, while point collection needs RTA and choice
  // 1.
  b.integral = pg.cbbPeakFreqOrPoints == 4;
  b.collectPoints = mode == pmRTA && pg.cbbPeakFreqOrPoints == 1;
  return b;
}

// ---------------------------------------------------------------------------
// The running values start again (unless held) and the block's levels go
// into the frequency table: dB the held level, dBorig the current one.

void TMeasureEngine::resetAndFillTable(TChannelState& P, const TBlockCall& b) {
  const TChannelAnalysis& a = ch[size_t(b.c)];
  P.rmaxPabsolute = 0;
  P.rIndexOfMaxAbsolute = -10;
  TFFTPair* pairs = P.accumFFTPairs.data();
  const float* held = a.HeldLevelSpectrum.data();
  const float* level = a.LevelSpectrum.data();
  const int L = b.L;
  // There are three cases. Peak hold in a peak-bin mode keeps SPLPeak and the extremes. No hold
  // resets SPLPeak and every running extreme. Hold in any other mode keeps logDB as well and only
  // refreshes the levels.
  if (b.peakHold && b.peakBins) {
    for (int i = 0; i < L; ++i) {
      pairs[i].logDB = 0;
      pairs[i].dB = held[i];
      pairs[i].dBorig = level[i];
    }
  } else if (!b.peakHold) {
    for (int i = 0; i < L; ++i) {
      pairs[i].logDB = 0;
      // −199 lies below any real level, so the first SPL seen for a bin replaces it.
      pairs[i].SPLPeak = -199.0;
      pairs[i].dB = held[i];
      pairs[i].dBorig = level[i];
    }
    P.vmaxF = P.vminF = P.vmaxP = P.vminP = 0;
    P.rmaxF = P.rminF = P.rmaxP = P.rminP = 0;
    P.rmaxPToShow = P.rmaxPPrevoius = 0;
    P.rIndexOfMax = 0;
  } else {
    for (int i = 0; i < L; ++i) {
      pairs[i].dB = held[i];
      pairs[i].dBorig = level[i];
    }
  }
  // The live maximum restarts each block, even under peak hold.
  P.liveMaxP = 0;
  if (b.mode == pmSQL_LGAMES) P.chdbAverage = 0;
}

// ---------------------------------------------------------------------------
// In band mode the points are the bands of the chosen fraction within the
// measuring range; false when there is none (nothing more to do).

bool TMeasureEngine::chooseBands(TChannelState& P, TBlockCall& b) {
  TChannelAnalysis& a = ch[size_t(b.c)];
  if (b.octaveMode) {
    // Fractions above 24 fall back to a whole octave.
    if (b.fraction > 24) b.fraction = 2;
    BandsInRange(b.c, b.fraction, RangeMinFreq, RangeMaxFreq, a.ChannelOctaveBands);
    if (a.ChannelOctaveBands.empty()) return false;
    // Points and K both become the band count, so the scan and the plot walk bands instead of
    // bins.
    b.points = int(a.ChannelOctaveBands.size());
    b.K = b.points;
    // With a single band its spacing comes from its own fraction.
    b.B = b.points > 1 ? double(a.ChannelOctaveBands[1].oiFreq) - double(a.ChannelOctaveBands[0].oiFreq)
                       : double(a.ChannelOctaveBands[0].oiFreq) * (bandRatio(b.fraction) - 1.0);
  } else {
    // Clearing the bands keeps an earlier block's bands out of later steps when band mode is off.
    a.ChannelOctaveBands.clear();
  }
  if (trace) LogLine(QStringLiteral("QUELMAR"), Format("[SQL Calc Values] channel=%d vRefValue=%g", {b.c, P.vReferenceValue}));
  return true;
}

// ---------------------------------------------------------------------------
// Every point (bin or band): its level with the reference, the peak and its
// frequency in range, the display range's extremes, the RTA sums and points.

TMeasureEngine::TPointScan TMeasureEngine::scanPoints(TChannelState& P, const TBlockCall& b) {
  TChannelAnalysis& a = ch[size_t(b.c)];
  const TFFTPair* pairs = P.accumFFTPairs.data();
  // Cached per-bin weights are used only for RTA bins. Bands, and SPL points under RTA, get
  // WeightAt per point.
  const double* binWeight = b.mode == pmRTA && !b.octaveMode ? binWeights(b.c, P, b.weighting, b.points) : nullptr;
  if (b.collectPoints) PointsList.clear();
  TPointScan s;
  int baseCount = 0;
  double baseSum = 0;
  int displayIndex = 0;
  for (int M = 0; M < b.points; ++M) {
    double f, U, S;
    if (b.octaveMode) {
      const TOctaveItem& item = a.ChannelOctaveBands[size_t(M)];
      f = item.oiFreq;
      // In band mode, the SQL correction multiplies the referenced level rather than adding to it.
      U = rnd2((b.ref + item.oiAmpPeak) * item.oiSQLOctaveCorrection);
      S = item.oiAmpOrig;
    } else {
      const TFFTPair& pair = pairs[M];
      f = pair.Freq;
      U = pair.dB;
      S = pair.dBorig;
      // The SPL family skips the bin correction here. levelOfBlock adds it at the peak bin
      // instead.
      if (!b.spl) {
        U += pair.Correction;
        S += pair.Correction;
      }
      U = rnd2(b.ref + U);
    }
    S = rnd2(b.ref + S);
    const bool inRange = f >= RangeMinFreq && f <= RangeMaxFreq;
    if (b.spl && inRange) {
      // The absolute peak ignores bins above the bound. levelOfBlock centres its five-bin sum on
      // this index.
      if (U > P.rmaxPabsolute && f <= b.bound) {
        P.rmaxPabsolute = U;
        P.rIndexOfMaxAbsolute = M;
      }
      // maxRealDbOnMeasure is not reset per block, so it keeps the highest level of the run.
      if (U > P.maxRealDbOnMeasure && U >= MinimalLevel) {
        P.maxRealDbOnMeasure = U;
        P.AVGmaxFreq = f;
      }
    }
    if (b.mode == pmRTA && inRange) {
      ++s.rtaCount;
      // The RTA average is summed before the weighting is added.
      s.rtaSum += U;
      const double w = binWeight ? binWeight[M] : WeightAt(page->WeightingKoef, BinWidth, b.weighting, f);
      U = rnd2(w + U);
      S = rnd2(w + S);
      if (b.integral) {
        ++s.integralCount;
        // The integral uses the weighted current level S, not the held level U.
        s.integralSum += std::pow(10.0, S / 10.0);
      }
      if (b.collectPoints) {
        TEjection e;
        e.eAmplitude = float(U);
        PointsList.push_back(e);
        if (PointsBaseIsAverage) {
          baseSum += U;
          ++baseCount;
        }
      }
    }
    // The live maximum is taken over every point, including those outside the measuring range.
    if (S > P.liveMaxP) {
      P.liveMaxP = S;
      P.liveFreq = f;
    }
    if (inRange && U > P.rmaxP) {
      // In the SPL family, a louder point above the bound never becomes the peak. It can only be
      // kept as the loudest out-of-band candidate for the detector.
      if (b.spl && f > b.bound) {
        if (b.detector && U > s.outOfBandLevel && U > MinimalLevel) {
          s.outOfBand = true;
          s.outOfBandLevel = U;
          s.outOfBandFreq = f;
        }
      } else {
        P.rmaxP = U;
        P.rmaxF = f;
        P.rIndexOfMax = M;
      }
    }
    // displayIndex counts only points inside both ranges, so indexOfMax indexes the displayed
    // points. vminP starts at 0 after a reset, so it only moves for negative levels.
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
  if (b.collectPoints && PointsBaseIsAverage && baseCount > 0) PointsBase = baseSum / baseCount;
  return s;
}

// The weighting gain of every bin of channel c's table (WeightAt of its
// frequency), found once per table, weighting and bin width.
const double* TMeasureEngine::binWeights(int c, const TChannelState& P, int weighting, int count) {
  TChannelAnalysis& a = ch[size_t(c)];
  const TWeightingTable& table = page->WeightingKoef;
  const TFFTPair* pairs = P.accumFFTPairs.data();
  auto& key = a.weightsOf;
  // The weights are recomputed in full whenever any part of the key changes: table address, count,
  // weighting, bin width, curve, or the first or last frequency.
  if (key.table != pairs || key.count != count || key.weighting != weighting || key.binWidth != BinWidth ||
      key.curve != table.data() || key.curveSize != table.size() ||
      (count > 0 && (key.first != pairs[0].Freq || key.last != pairs[count - 1].Freq))) {
    a.binWeight.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) a.binWeight[size_t(i)] = WeightAt(table, BinWidth, weighting, pairs[i].Freq);
    key.table = pairs;
    key.count = count;
    key.weighting = weighting;
    key.binWidth = BinWidth;
    key.curve = table.data();
    key.curveSize = table.size();
    key.first = count > 0 ? pairs[0].Freq : 0;
    key.last = count > 0 ? pairs[count - 1].Freq : 0;
  }
  return a.binWeight.data();
}

// ---------------------------------------------------------------------------
// The frequency detector: a level above the bound louder than the peak.

void TMeasureEngine::frequencyDetector(TChannelState& P, const TBlockCall& b, const TPointScan& s) {
  // The detector latches only while FreqOut is 0, and only when the out-of-band level beats the
  // in-range peak.
  if (b.detector && s.outOfBand && s.outOfBandLevel > P.rmaxP && s.outOfBandLevel > MinimalLevel && P.FreqOut == 0) {
    P.FreqOut = 1;
    P.FreqOutValue = s.outOfBandFreq;
    P.DBOutValue = s.outOfBandLevel;
  }
}

// ---------------------------------------------------------------------------
// The level of the block: in the SPL modes five bins around the loudest one
// in range (the Subsonic Suicide lock and the peak-bin tables updated);
// otherwise the peak found by the walk.

void TMeasureEngine::levelOfBlock(TChannelState& P, const TBlockCall& b) {
  TChannelAnalysis& a = ch[size_t(b.c)];
  TFFTPairs& pairs = P.accumFFTPairs;
  const int L = b.L;
  if (!b.spl) {
    // Outside the SPL family, the peak is shown only above MinimalLevel, except in SQL where it is
    // always shown.
    if (P.rmaxP > MinimalLevel || b.mode == pmSQL_LGAMES) P.rmaxPToShow = rnd2(P.rmaxP);
    return;
  }
  // A Subsonic Suicide lock inside the table overrides the peak index.
  if (b.mode == pmSubsonicSuicide && P.SubSonicSuicideFreqIndex >= 0 && P.SubSonicSuicideFreqIndex < L)
    P.rIndexOfMaxAbsolute = P.SubSonicSuicideFreqIndex;
  // p stays −10 when no peak was found. The sum loop then adds nothing and the later steps are
  // skipped.
  const int p = P.rIndexOfMaxAbsolute;
  double e = 0;
  // The energy is the root sum of squares of bins p−2..p+2. For example, magnitudes 1, 2, 4, 2, 1
  // give √26 ≈ 5.10.
  for (int j = p - 2; j <= p + 2; ++j)
    if (j >= 0 && j < L) e += double(a.MagnitudeSpectrum[size_t(j)]) * double(a.MagnitudeSpectrum[size_t(j)]);
  e = rnd2(std::sqrt(e));
  // For block sizes 256 and 16384 the magnitude is doubled, which adds about 6.02 dB.
  if (b.N == 256 || b.N == 16384) e = 2 * e;
  if (e > 0 && p >= 0) {
    const TFFTPair& pair = pairs[size_t(p)];
    // The level is 20·log10(e) plus the reference, the bin's correction and the Magnum correction
    // at the frequency rounded half to even.
    P.liveMaxP = rnd2(20.0 * std::log10(e) + b.ref + pair.Correction +
                      MagnumCorrectionAt(MagnumEnabled, MagnumCorrection, RoundHalfEven(pair.Freq)));
    P.rmaxP = std::max(P.rmaxP, P.liveMaxP);
    // The AVG family shows the level even when it is below MinimalLevel.
    if (P.liveMaxP > P.rmaxPToShow && (P.liveMaxP > MinimalLevel || IsAvgFamily(b.mode)))
      P.rmaxPToShow = rnd2(P.liveMaxP);
  }
  if (p >= 0) {
    if (b.mode == pmSubsonicSuicide && rules) rules->SubsonicSuicideStep(*this, P, p);
    if (b.peakBins) {
      P.RealSPL.power = P.liveMaxP;
      P.RealSPL.freq = pairs[size_t(p)].Freq;
      // Each bin's SPLPeak only rises, and holdPeakBins reads it.
      pairs[size_t(p)].SPLPeak = std::max(pairs[size_t(p)].SPLPeak, P.liveMaxP);
    }
  }
}

// ---------------------------------------------------------------------------
// Peak hold of the SPL-per-bin modes: the highest SPL ever seen.

void TMeasureEngine::holdPeakBins(TChannelState& P, const TBlockCall& b) {
  if (!(b.peakBins && b.peakHold)) return;
  const TFFTPairs& pairs = P.accumFFTPairs;
  // The held peak is rebuilt from every bin's SPLPeak at or above MinimalLevel.
  P.rmaxPToShow = 0;
  P.rmaxF = 0;
  for (int i = 0; i < b.L; ++i) {
    const TFFTPair& pair = pairs[size_t(i)];
    if (pair.SPLPeak > P.rmaxPToShow && pair.SPLPeak >= MinimalLevel) {
      P.rmaxPToShow = rnd2(pair.SPLPeak);
      P.rmaxF = pair.Freq;
    }
  }
  // A rise flags detection. Otherwise the previous value is kept, so the shown peak never falls
  // during hold.
  if (P.rmaxPToShow > P.rmaxPPrevoius) {
    P.PWR_SPLPeakDetected = true;
    if (trace)
      LogLine(QStringLiteral("QUELMAR"), Format("PWR_SPLPeakDetected := true (rmaxPToShow %.5f > masterPeakLevel %.5f)",
                                                 {P.rmaxPToShow, P.masterPeakLevelSPL}));
  } else {
    P.rmaxPToShow = P.rmaxPPrevoius;
  }
  P.rmaxPPrevoius = P.rmaxPToShow;
  if (b.mode == pmRealSPL && rules) rules->CollectRealSpl(*this, P);
}

// ---------------------------------------------------------------------------
// Banks and the plot.

void TMeasureEngine::feedViews(TChannelState& P, const TBlockCall& b) {
  bankCapture(P, b.c, b.mode);
  // A bank's power copy is taken only once, when the bank exists and its copy is still empty.
  if (b.mode == pmSPL && b.peakHold && b.hybrid == hmSPL_PWR) {
    for (int k = 0; k < 4; ++k)
      if (P.SavedFFT[size_t(k)] && P.spectrumPlot.bankPowerValues[size_t(k)].empty())
        P.spectrumPlot.bankPowerValues[size_t(k)] = P.spectrumPlot.powerValues;
  }
  plotFeed(P, b.c, b.mode, b.peakHold, b.octaveMode, b.fraction, b.points, b.K, b.B, b.ref, b.weighting, b.AFreqScale,
           b.logScale, b.autoSpectrum);
}

// ---------------------------------------------------------------------------
// The octave-weighted average of the sound-quality mode.

void TMeasureEngine::soundQualityAverage(TChannelState& P, const TBlockCall& b) {
  if (!(b.mode == pmSQL_LGAMES && b.octaveMode)) return;
  const TChannelAnalysis& a = ch[size_t(b.c)];
  P.chdbAverage = 0;
  for (const TOctaveItem& item : a.ChannelOctaveBands)
    P.chdbAverage = rnd2((b.ref + item.oiAmpPeak) * item.oiSQLOctaveCorrection + P.chdbAverage);
  if (trace) {
    QStringList levels;
    for (const TOctaveItem& item : a.ChannelOctaveBands) levels << FloatToShortText(rnd2(item.oiAmpPeak));
    LogLine(QStringLiteral("QUELMAR"), Format("[SQL debug] Channel:%d  data_count:%d data:%s",
                                              {b.c, int(a.ChannelOctaveBands.size()), levels.join(QLatin1Char(';'))}));
  }
  // The band list is not empty here, because FFTParse returns earlier when band mode finds no
  // band.
  P.chdbAverage = rnd2(P.chdbAverage / double(a.ChannelOctaveBands.size()));
}
