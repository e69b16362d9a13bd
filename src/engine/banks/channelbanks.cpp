/*
 * Implements a channel panel's four bank slots. Banks are captured from the channel's held level
 * spectrum, turned into file bytes or CSV lines, written atomically, loaded back from a checked
 * file, and shown or hidden as plot curves. The saved banks in SavedFFT are read and replaced
 * while engine.MeasureLock is held. RefreshBankCurves expects its caller to hold that lock, as
 * ShowChannelBank and RefreshChannelBanks do. It turns each saved bank into one level per plotted
 * point and marks which bank curves are drawn.
 */
#include "engine/banks/channelbanks.h"

#include "core/safefile.h"

#include <QFile>

#include <algorithm>
#include <mutex>

namespace banks {

bool CaptureChannelBank(TMeasureEngine& engine, TPageState& page, int c, int b, bool measuring) {
  // A channel or slot outside 0..3 returns false without touching state. Otherwise activeBank[b]
  // is set first, so when the spectrum was never shown or a measurement runs, the flag stays set
  // and the capture stays pending.
  if (c < 0 || c > 3 || b < 0 || b > 3) return false;
  TChannelState& P = page.channel(c);
  P.activeBank[size_t(b)] = true;
  if (!engine.SpectrumShown || measuring) return false;
  const TPageMode mode = page.ActiveMode;
  {
    std::lock_guard<std::mutex> lock(engine.MeasureLock);
    const TChannelAnalysis& a = engine.ch[size_t(c)];
    // After a load the channel may never have measured: its arrays are
    // empty and the bank is empty too, never a read past them.
    auto bank = std::make_unique<TBank>(a.HeldLevelSpectrum.data(), int(a.HeldLevelSpectrum.size()));
    if (IsPeakBinMode(mode)) {
      // The shorter of the held spectrum and the accumulated pairs sets the peak count, e.g. 1024
      // held bins against 512 pairs gives 512 peaks, so neither array is read past its end.
      const size_t n = std::min(a.HeldLevelSpectrum.size(), P.accumFFTPairs.size());
      bank->FSPLPeakArray.resize(n);
      for (size_t i = 0; i < n; ++i) bank->FSPLPeakArray[i] = float(P.accumFFTPairs[i].SPLPeak);
    }
    bank->bOctaves = a.OctaveSpectra;
    P.SavedFFT[size_t(b)] = std::move(bank);
  }
  // The pending flag is cleared only on the path that took the bank now.
  P.activeBank[size_t(b)] = false;
  // The plot bank keeps the power values of the moment on an SPL page with
  // peak hold and the power hybrid; elsewhere it has none.
  auto& power = P.spectrumPlot.bankPowerValues[size_t(b)];
  // Power values are copied only for an SPL page with peak hold and the SPL/power hybrid.
  // Otherwise the slot's old power values are kept but flagged not to show.
  if (mode == pmSPL && page.vPeakHold && page.HybridMode == hmSPL_PWR) {
    power = P.spectrumPlot.powerValues;
    for (THybridValues& h : power) h.showHyb = true;
  } else {
    for (THybridValues& h : power) h.showHyb = false;
  }
  return true;
}

QByteArray ChannelBankBytes(TMeasureEngine& engine, TPageState& page, int c) {
  TChannelState& P = page.channel(c);
  std::lock_guard<std::mutex> lock(engine.MeasureLock);
  return BuildSpectrumBankFile(page.ActiveMode, page.HybridMode, P.SavedFFT, P.spectrumPlot.bankPowerValues);
}

bool SaveChannelBanks(const QString& path, TMeasureEngine& engine, TPageState& page, int c, QString* error) {
  // ChannelBankBytes releases the lock when it returns, so the file write runs without holding
  // MeasureLock.
  return core::WriteFileAtomically(path, ChannelBankBytes(engine, page, c), error);
}

TLoadOutcome LoadChannelBanks(const QString& path, TMeasureEngine& engine, TPageState& page, int c, QString* why) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (why) *why = f.errorString();
    return TLoadOutcome::ReadError;
  }
  const QByteArray bytes = f.readAll();
  TSpectrumBankSet set;
  uint32_t mode = 0;
  // Any read result other than Ok or IncompatibleMode is reported as UnknownFormat.
  switch (ReadSpectrumBankFile(bytes, &set, &mode, why)) {
    case TBankReadResult::Ok:
      break;
    case TBankReadResult::IncompatibleMode:
      return TLoadOutcome::IncompatibleMode;
    default:
      return TLoadOutcome::UnknownFormat;
  }
  // A file that parsed can still be refused when its stored mode code does not fit the page's
  // active and hybrid modes; nothing has been replaced at that point.
  if (!BankModeFits(mode, page.ActiveMode, page.HybridMode)) {
    if (why) *why = QStringLiteral("mode code %1 does not fit the page").arg(mode);
    return TLoadOutcome::IncompatibleMode;
  }
  TChannelState& P = page.channel(c);
  {
    std::lock_guard<std::mutex> lock(engine.MeasureLock);
    // Each of the four slots takes the file's bank as it stands. Power values are replaced only
    // where the file carries them; elsewhere the old ones stay.
    for (size_t s = 0; s < 4; ++s) {
      P.SavedFFT[s] = std::move(set.banks[s]);
      if (set.hasPower[s]) P.spectrumPlot.bankPowerValues[s] = std::move(set.power[s]);
    }
    // Setting SpectrumShown lets a later CaptureChannelBank take a bank at once, even before any
    // measurement.
    engine.SpectrumShown = true;
  }
  return TLoadOutcome::Loaded;
}

QStringList ChannelBankCsv(TMeasureEngine& engine, TPageState& page, int c, int octaveFraction, QChar decimalPoint) {
  TChannelState& P = page.channel(c);
  std::lock_guard<std::mutex> lock(engine.MeasureLock);
  TSpectrumExportContext ctx;
  ctx.activeMode = page.ActiveMode;
  ctx.referenceValue = P.vReferenceValue;
  // L is half the block size and never negative. The frequency list is cut to the shorter of L and
  // the pairs, e.g. a 4096 block with 3000 pairs gives 2048 frequencies.
  const int L = std::max<int>(engine.BlockSize.load() / 2, 0);
  ctx.binFreq.resize(size_t(std::min<int>(L, int(P.accumFFTPairs.size()))));
  for (size_t i = 0; i < ctx.binFreq.size(); ++i) ctx.binFreq[i] = P.accumFFTPairs[i].Freq;
  ctx.binWidth = engine.BinWidth;
  ctx.octaveFraction = octaveFraction;
  ctx.plotPower = P.spectrumPlot.bankPowerValues;
  return SpectrumBankCsv(P.SavedFFT, ctx, TCsvNumbers{decimalPoint});
}

void ShowChannelBank(TMeasureEngine& engine, TPageState& page, int c, int b, bool shown) {
  if (c < 0 || c > 3 || b < 0 || b > 3) return;
  TChannelState& P = page.channel(c);
  std::lock_guard<std::mutex> lock(engine.MeasureLock);
  P.bankHidden[size_t(b)] = !shown;
  engine.RefreshBankCurves(page, P);
}

bool ChannelHasBank(TMeasureEngine& engine, TPageState& page, int c, int b) {
  if (c < 0 || c > 3 || b < 0 || b > 3) return false;
  std::lock_guard<std::mutex> lock(engine.MeasureLock);
  return bool(page.channel(c).SavedFFT[size_t(b)]);
}

void RefreshChannelBanks(TMeasureEngine& engine, TPageState& page, int c) {
  if (c < 0 || c > 3) return;
  std::lock_guard<std::mutex> lock(engine.MeasureLock);
  engine.RefreshBankCurves(page, page.channel(c));
}

}  // namespace banks

void TMeasureEngine::RefreshBankCurves(TPageState& pg, TChannelState& P) {
  // Tag is clamped into 0..3 so the analysis index stays inside ch.
  const int c = std::clamp(P.Tag, 0, 3);
  const TChannelAnalysis& a = ch[size_t(c)];
  TSpectrumPlotFeed& feed = P.spectrumPlot;
  const TPageMode mode = pg.ActiveMode;
  // With common settings, channel 0's log-scale box decides for every channel.
  const bool logScale = pg.cbCommonSettings ? pg.channel(0).chkLogScale : P.chkLogScale;
  const int fraction = a.ChannelOctaveFraction;
  // Octave mode needs an RTA or SQL_LGAMES page, log scale and a fraction above 1; a fraction of 1
  // keeps the bin lookup.
  const bool octaveMode = (mode == pmRTA || mode == pmSQL_LGAMES) && logScale && fraction > 1;
  feed.Lock = true;
  // The points are the bins (or bands) the last block drew, in rising
  // frequency: find each one's bin by walking the frequency table once.
  size_t M = 0;
  for (TSpectrumPoint& pt : feed.points) {
    if (!octaveMode)
      while (M < P.accumFFTPairs.size() && float(P.accumFFTPairs[M].Freq) < pt.freq) ++M;
    for (int b = 0; b < 4; ++b) {
      const TBank* bank = P.SavedFFT[size_t(b)].get();
      // An empty slot gives level 0 at every point.
      pt.bank[size_t(b)] = bank ? float(bankPointLevel(*bank, P, int(M), pt.freq, mode, pg.vPeakHold, octaveMode,
                                                       fraction, P.vReferenceValue, P.cbbWeighting))
                                : 0.0f;
    }
  }
  // A bank curve is drawn only when its slot holds a bank and its box is not hidden.
  for (int b = 0; b < 4; ++b) feed.bankShown[size_t(b)] = P.SavedFFT[size_t(b)] && !P.bankHidden[size_t(b)];
  ++feed.updates;
  feed.Lock = false;
}
