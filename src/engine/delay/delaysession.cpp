/*
 * Runs one delay-finder page as a state machine that the page polls through Tick. begin makes a
 * fresh TDelayRecordBuffers whose burst is seeded from the system clock and copied to both
 * outputs, then starts a TDelayFinderThread that sets done_ when it ends. Tick notices done_ and,
 * through startBands, gives the pool the reference (the loop-back recording or the played burst)
 * and the microphone recording. Later ticks copy each finished band into delay1RAW/delay2RAW until
 * the pool stops, then return to Idle and run any kept Start. makeCurve turns raw delays into the
 * chosen unit over the range's bands, for live curves and bank copies alike.
 */
#include "engine/delay/delaysession.h"

#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace delay {

// Sets the plots' band count before any measurement; the reserve covers the most results a single
// take can bring back.
TDelayFinderSession::TDelayFinderSession() {
  RecomputeRange();
  finished_.reserve(kDelayBands);
}

// The recorder is told to end before it is destroyed, because its destructor joins the thread,
// which notices the flag within one 20 ms poll.
TDelayFinderSession::~TDelayFinderSession() {
  if (recorder_) recorder_->Terminate();
  recorder_.reset();
  pool_.RequestStop();
  pool_.WaitIdle(2000);
}

void TDelayFinderSession::RecomputeRange() {
  firstValidIter = FirstBandFrom(freqFrom);
  KbyFreqDiapason = delay::KbyFreqDiapason(freqFrom, freqTo);
}

bool TDelayFinderSession::PressStart(QString* error) {
  switch (phase_) {
    case Idle:
      return begin(error);
    case Recording:
    case Computing:
      // Stop: no further band starts; what runs finishes and is drawn.
      onDelayMeasure = false;
      // During Recording the phase stays Recording, but with onDelayMeasure cleared startBands
      // later finds no bands and goes straight back to Idle.
      pool_.RequestStop();
      if (phase_ == Computing) phase_ = Stopping;
      return true;
    case Stopping:
      // Tick calls begin once the pool has stopped, so the new buffers never replace arrays a
      // worker is still reading.
      startPending_ = true;
      return true;
  }
  return false;
}

bool TDelayFinderSession::begin(QString* error) {
  if (outGUID.isEmpty()) {
    if (error) *error = QStringLiteral("no output device");
    LogLine(QStringLiteral("DelayFinder"), QStringLiteral("btnStartClick except: no output device"));
    return false;
  }
  if (numChannels != 1 && numChannels != 2) {
    if (error) *error = QStringLiteral("Don`t set number of channels");
    LogLine(QStringLiteral("DelayFinder"), QStringLiteral("btnStartClick except: Don`t set number of channels"));
    return false;
  }
  RecomputeRange();
  // A new set of arrays for every measurement: the old one may still be
  // held by a finished recorder or a worker, which keep it alive.
  buffers_ = std::make_shared<TDelayRecordBuffers>();
  // The clock count is cut to 32 bits, so each measurement gets a different burst.
  const auto seed = uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  buffers_->channel1 = BuildTestSignal(seed);
  buffers_->channel2 = buffers_->channel1;
  buffers_->Prepare(numChannels, !syncGUID.isEmpty());
  TDelayRecordParams p = recordTemplate;
  p.outGUID = outGUID;
  p.inGUID = inGUID;
  p.syncGUID = syncGUID;
  p.useSync = !syncGUID.isEmpty();
  p.numChannels = numChannels;
  // timeShift counts tenths of a second: 5 gives 500 ms, which is added to the recorder's fixed
  // 1000 ms of silence.
  p.recordDelayMs = timeShift * 100;
  LogLine(QStringLiteral("DelayFinder"),
          QStringLiteral("[DELAY FINDER] selected output device on measure start GUID: %1").arg(outGUID));
  // Clears a signal left by an earlier recorder, so the next Tick cannot take it for the end of
  // this recording.
  done_.TryReset();
  recorder_ = std::make_unique<TDelayFinderThread>(p, buffers_, &done_);
  recorder_->Start();
  recordError_.clear();
  onDelayMeasure = true;
  phase_ = Recording;
  ++measurements_;
  return true;
}

void TDelayFinderSession::startBands() {
  firstValidIter = -1;
  delay1RAW.fill(0.0f);
  if (numChannels == 2) delay2RAW.fill(0.0f);
  FilterRunned = true;
  std::vector<int> bands;
  if (onDelayMeasure) {
    bands = BandsInRange(freqFrom, freqTo);
    if (!bands.empty()) firstValidIter = bands.front();
  }
  LogLine(QStringLiteral("DelayFinder"), QStringLiteral("threads: %1").arg(threadCount));
  // Only the first kDelaySegment values of the reference are passed, so with sync only the first
  // segment of syncData is used.
  const std::vector<float>& ref = buffers_->useSync ? buffers_->syncData : buffers_->channel1;
  auto input = std::make_shared<const TDelayInput>(MakeDelayInput(ref.data(), int(std::min<size_t>(ref.size(), kDelaySegment)),
                                                                   buffers_->rtaData.data(), int(buffers_->rtaData.size()),
                                                                   numChannels));
  finished_.clear();
  // No bands, whether after a Stop during recording or for a range with none, or a pool that will
  // not start, ends the measurement here without a Computing phase.
  if (bands.empty() || !pool_.Start(input, bands, threadCount)) {
    FilterRunned = false;
    onDelayMeasure = false;
    phase_ = Idle;
    return;
  }
  phase_ = onDelayMeasure ? Computing : Stopping;
}

bool TDelayFinderSession::takeFinishedBands() {
  finished_.clear();
  pool_.TakeFinished(&finished_);
  for (const TBandResult& r : finished_) {
    // The page's curve keeps band k at entry k + 1 (and the first band
    // also at its own entry).
    if (r.k + 1 < kDelayBands) delay1RAW[size_t(r.k + 1)] = float(r.raw1);
    if (r.k == firstValidIter) delay1RAW[size_t(r.k)] = float(r.raw1);
    if (numChannels == 2) {
      if (r.k + 1 < kDelayBands) delay2RAW[size_t(r.k + 1)] = float(r.raw2);
      if (r.k == firstValidIter) delay2RAW[size_t(r.k)] = float(r.raw2);
    }
  }
  return !finished_.empty();
}

bool TDelayFinderSession::Tick() {
  bool changed = false;
  if (phase_ == Recording) {
    if (buffers_) changed = true;  // the recording grows
    if (done_.TryReset()) {
      recordError_ = recorder_ ? recorder_->Error() : QString();
      recorder_.reset();  // joins the finished thread
      startBands();
      changed = true;
    }
  }
  if (phase_ == Computing || phase_ == Stopping) {
    if (takeFinishedBands()) changed = true;
    if (!pool_.Running()) {
      // Results that came in between the last take and the end.
      takeFinishedBands();
      FilterRunned = false;
      onDelayMeasure = false;
      phase_ = Idle;
      changed = true;
      if (startPending_) {
        startPending_ = false;
        begin(nullptr);
      }
    }
  }
  return changed;
}

TDelayCurve TDelayFinderSession::makeCurve(const float* d1, const float* d2, int which) const {
  TDelayCurve c;
  const int first = FirstBandFrom(freqFrom);
  if (first < 0) return c;
  // The first band with a frequency of at least freqFrom: with freqFrom 20, band 0 is at 16.384 Hz
  // and band 1 at 49.152 Hz, so first is 1; n is never more than the bands left from there.
  const int n = std::max(0, std::min(KbyFreqDiapason, kDelayBands - first));
  c.levels.resize(size_t(n));
  c.fmin.resize(size_t(n));
  c.fmax.resize(size_t(n));
  for (int j = 0; j < n; ++j) {
    const int i = first + j;
    double v = 0;
    // The difference is taken after both delays are converted to the unit, as an absolute value
    // per band.
    if (which == 3)
      v = std::fabs(DelayUnitValue(DelaySubMode, d1[i], i) - DelayUnitValue(DelaySubMode, d2[i], i));
    else
      v = DelayUnitValue(DelaySubMode, (which == 2 ? d2 : d1)[i], i);
    c.levels[size_t(j)] = float(v);
    c.fmin[size_t(j)] = float(BandLowEdge(i));
    c.fmax[size_t(j)] = float(BandFrequency(i));
  }
  return c;
}

TDelayCurve TDelayFinderSession::Curve(int which) const { return makeCurve(delay1RAW.data(), delay2RAW.data(), which); }

TDelayCurve TDelayFinderSession::BankCurve(int which, int bank) const {
  // Zero-filled arrays let a short bank, or a cleared one-channel bank2, read as 0 instead of past
  // its end.
  std::array<float, kDelayBands> a{}, b{};
  const auto& v1 = Banks.bank1[size_t(bank)];
  const auto& v2 = Banks.bank2[size_t(bank)];
  std::copy_n(v1.begin(), std::min<size_t>(v1.size(), kDelayBands), a.begin());
  std::copy_n(v2.begin(), std::min<size_t>(v2.size(), kDelayBands), b.begin());
  return makeCurve(a.data(), b.data(), which);
}

float TDelayFinderSession::MaxAmplitude(int which) const {
  // Starting at 1 keeps the plots' maximum at 1 or above, even when every level is smaller.
  float m = 1.0f;
  for (float v : Curve(which).levels) m = std::max(m, v);
  for (int b = 0; b < 4; ++b)
    if (bankShown[size_t(b)] && !Banks.bank1[size_t(b)].empty())
      for (float v : BankCurve(which, b).levels) m = std::max(m, v);
  return m;
}

void TDelayFinderSession::CaptureBank(int b) {
  // Indices outside the four banks are ignored.
  if (b < 0 || b > 3) return;
  Banks.bank1[size_t(b)].assign(delay1RAW.begin(), delay1RAW.end());
  // With one channel there is no channel 2 curve to keep.
  if (numChannels == 2)
    Banks.bank2[size_t(b)].assign(delay2RAW.begin(), delay2RAW.end());
  else
    Banks.bank2[size_t(b)].clear();
  bankShown[size_t(b)] = true;
}

}  // namespace delay
