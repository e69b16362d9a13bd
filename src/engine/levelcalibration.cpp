/*
 * Calibrates a device's level offset from a steady tone of known level. Start checks the request,
 * sets up a bare SPL or RTA page and a measurement engine for channels up to the calibrated one,
 * sets the capture volume and starts a measurement thread. Impl is that thread's view: for each
 * judged block it records the reading, the tone frequency, the peak span and the RMS. Finish must
 * come after the thread is started: it waits for the thread, releases the source and the DAQ
 * board, and lets JudgeCalibration accept or refuse the new offset. Run chains these steps, and
 * StoreLevelCalibration saves only an accepted result.
 */
#include "engine/levelcalibration.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/calibration.h"
#include "devices/mccdevices.h"
#include "devices/mixerlevel.h"
#include "devices/tamsel.h"
#include "devices/tamselunits.h"
#include "engine/bandanalysis.h"
#include "engine/devicesources.h"
#include "engine/engine.h"
#include "engine/measurethread.h"
#include "engine/session.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// The sound-card meters whose capture volume Start sets and Finish checks again.
bool isSoundCardMeter(TDevMode m) { return m == dmORMA_U1 || m == dmORMA_U1_PRO || m == dmORMA_U2 || m == dmORMA_U3; }

// Only the RTA family measures on an RTA page; every other family uses an SPL page.
TPageMode modeOf(devices::TLevelFamily f) { return f == devices::TLevelFamily::Rta ? pmRTA : pmSPL; }

// The frequencies a family measures: the SPL pages' bass range, the RTA
// pages' audio range.
void familyRange(devices::TLevelFamily f, int* lo, int* hi) {
  if (f == devices::TLevelFamily::Rta) {
    *lo = 20;
    *hi = 20000;
  } else {
    *lo = 10;
    *hi = 120;
  }
}

// The span of the raw samples a full-scale signal has, per kind of input;
// 0 when the scale is not known (the DAQ board), which skips the clipping
// and weakness checks.
double fullSpanOf(TInputKind kind) {
  // A sound card spans 65535 raw units, so a block clips once peakSpan reaches 0.999 × 65535 ≈
  // 65469.5.
  switch (kind) {
    case TInputKind::SoundCard: return 65535.0;
    case TInputKind::Tamsel: return 65532.0;
    case TInputKind::MeterPort: return 1.0;
    default: return 0.0;
  }
}

// The tone's frequency from the magnitudes of a block: the highest bin above
// DC, refined by a parabola through the logarithms of it and its neighbours.
double toneFrequency(const std::vector<float>& mag, int bins, double binWidth) {
  int p = -1;
  float best = 0;
  // Bins 1 to bins-2 only, so DC is skipped and the peak always has two neighbours; if every
  // magnitude is 0, p stays -1 and the result is 0 Hz, which no family range accepts.
  for (int i = 1; i + 1 < bins && i + 1 < int(mag.size()); ++i)
    if (mag[size_t(i)] > best) {
      best = mag[size_t(i)];
      p = i;
    }
  if (p < 0) return 0;
  const double a = mag[size_t(p - 1)], b = mag[size_t(p)], c = mag[size_t(p + 1)];
  double delta = 0;
  if (a > 0 && b > 0 && c > 0) {
    const double la = std::log(a), lb = std::log(b), lc = std::log(c);
    const double den = la - 2 * lb + lc;
    // A negative den means the middle log is a true peak. For example, la=0, lb=2, lc=1 gives
    // den=-3 and delta=0.5×(0-1)/(-3)≈0.17 bin toward the larger neighbour; the clamp keeps the
    // result within half a bin.
    if (den < 0) delta = std::clamp(0.5 * (la - lc) / den, -0.5, 0.5);
  }
  return (p + delta) * binWidth;
}

QString db(double v) { return FloatToText(v, 2); }

}  // namespace

QString CalibrationRefusalName(TCalibrationRefusal r) {
  switch (r) {
    case TCalibrationRefusal::None: return QStringLiteral("accepted");
    case TCalibrationRefusal::Device: return QStringLiteral("device");
    case TCalibrationRefusal::Clipped: return QStringLiteral("clipped");
    case TCalibrationRefusal::TooWeak: return QStringLiteral("too weak");
    case TCalibrationRefusal::OutOfRange: return QStringLiteral("out of range");
    case TCalibrationRefusal::WrongFreq: return QStringLiteral("wrong frequency");
    case TCalibrationRefusal::Unstable: return QStringLiteral("unstable");
    case TCalibrationRefusal::FarOff: return QStringLiteral("far off");
    case TCalibrationRefusal::VolumeChanged: return QStringLiteral("volume changed");
  }
  // Reached only for a value outside the enumerators.
  return QString();
}

TLevelCalibrationResult JudgeCalibration(const TLevelCalibrationRequest& req, const TCalibrationBlocks& b,
                                         double currentOffset) {
  TLevelCalibrationResult r;
  r.currentOffset = currentOffset;
  r.blocks = int(b.readings.size());
  // Each refusal returns r with reading, spread, freq and newOffset already filled, so the log and
  // the caller still see the measured figures.
  auto refuse = [&r](TCalibrationRefusal why, const QString& text) {
    r.refusal = why;
    r.reason = text;
    return r;
  };
  if (b.readings.empty()) return refuse(TCalibrationRefusal::Device, QStringLiteral("the device delivered no measurement"));
  // Seeding lo and hi from the first reading is possible because the empty case has returned just
  // above.
  double sum = 0, lo = b.readings.front(), hi = b.readings.front();
  for (double v : b.readings) {
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  double fsum = 0;
  for (double f : b.freqs) fsum += f;
  r.reading = rnd2(sum / double(b.readings.size()));
  r.spread = rnd2(hi - lo);
  // The mean frequency is rounded to 0.1 Hz; with no frequencies it is 0, which is then refused as
  // out of range.
  r.freq = b.freqs.empty() ? 0 : std::round(fsum / double(b.freqs.size()) * 10.0) / 10.0;
  // The offset moves by the gap between the known and the measured level: offset 1.50, known 94.00
  // and reading 93.20 give 2.30.
  r.newOffset = rnd2(currentOffset + req.knownLevel - r.reading);

  // A full span of 0 (scale unknown) skips both the clip and the weakness checks.
  if (b.fullSpan > 0) {
    if (b.peakSpan >= 0.999 * b.fullSpan)
      return refuse(TCalibrationRefusal::Clipped,
                    QStringLiteral("the tone clips the meter's input; lower the level or use a meter for louder sound"));
    // Half the span is the full-scale amplitude, scaled by the dBFS limit; a limit of -40 would
    // give 32767.5 × 0.01 ≈ 327.7 raw units for a sound card.
    const double weak = b.fullSpan / 2 * std::pow(10.0, kCalibrationWeakDbfs / 20.0);
    if (b.minRms < weak)
      return refuse(TCalibrationRefusal::TooWeak,
                    QStringLiteral("the tone is too weak for the meter (below %1 dB of its full scale); raise the level")
                        .arg(int(kCalibrationWeakDbfs)));
  }
  int fLo = 0, fHi = 0;
  familyRange(req.family, &fLo, &fHi);
  // The checks run in a fixed order, and only the first failure is reported.
  if (r.freq < fLo || r.freq > fHi)
    return refuse(TCalibrationRefusal::OutOfRange,
                  QStringLiteral("the tone at %1 Hz is outside what the %2 family measures (%3 to %4 Hz)")
                      .arg(FloatToText(r.freq, 1), devices::LevelFamilyName(req.family).toUpper())
                      .arg(fLo)
                      .arg(fHi));
  // Skipped when no frequency is expected (expectedFreq 0 or below); the tolerance is relative to
  // the expected frequency.
  if (req.expectedFreq > 0 && std::abs(r.freq - req.expectedFreq) > kCalibrationFreqTolerance * req.expectedFreq)
    return refuse(TCalibrationRefusal::WrongFreq,
                  QStringLiteral("the tone measured %1 Hz, more than 10 % from the %2 Hz expected")
                      .arg(FloatToText(r.freq, 1), FloatToText(req.expectedFreq, 1)));
  if (r.spread > kCalibrationMaxSpread)
    return refuse(TCalibrationRefusal::Unstable,
                  QStringLiteral("the reading is unstable: it spread %1 dB over the window (at most 0.5 dB); use a "
                                 "steady tone")
                      .arg(db(r.spread)));
  if (std::abs(r.newOffset) > kCalibrationMaxOffset)
    return refuse(TCalibrationRefusal::FarOff,
                  QStringLiteral("the reading %1 dB (%2 dB with the built-in calibration) is more than 40 dB from the "
                                 "known level %3 dB; check the tone, the meter and the mode family")
                      .arg(db(r.reading), db(r.reading - currentOffset), db(req.knownLevel)));
  return r;
}

// ---------------------------------------------------------------------------

struct TLevelCalibration::Impl : TMeasureView {
  TLevelCalibrationRequest req;
  TMeasureEngine engine;
  TPageState page;
  std::unique_ptr<TSampleSource> source;
  std::unique_ptr<TMeasureThread> thread;
  int row = 0;
  // Blocks with an index below skip are ignored.
  int skip = 1;    // the first block carries the start of the capture
  // Replaced in Start from the requested seconds.
  int wanted = 3;  // blocks judged
  std::atomic<bool> cancelled{false};
  bool started = false;
  bool daqStarted = false;
  // -1 while no capture volume was set; Finish compares against it only when it is 0 or more.
  int volumeSet = -1;
  double currentOffset = 0;
  // Filled on the measurement thread, read after it ended.
  TCalibrationBlocks blocks;
  // Set by ShowWaves and consumed by the next BlockDone.
  double blockSpan = 0, blockRms = 0;
  // Tells BlockDone that minRms has no value yet, so the first judged block seeds it.
  bool rmsSeen = false;

  void ShowMode() override { ShowModeBasic(engine); }
  void ShowWaves(const TWaveBlock& b) override {
    // Reset first so that a block without data for the row counts as span 0 and RMS 0; with a
    // known full span, that makes the run too weak.
    blockSpan = 0;
    blockRms = 0;
    if (row >= b.channelCount || !b.channels || !b.channels[row] || b.blockSize <= 0) return;
    const float* x = b.channels[row];
    float lo = x[0], hi = x[0];
    double sq = 0, mean = 0;
    for (int i = 0; i < b.blockSize; ++i) mean += x[i];
    mean /= b.blockSize;
    for (int i = 0; i < b.blockSize; ++i) {
      lo = std::min(lo, x[i]);
      hi = std::max(hi, x[i]);
      // The RMS is taken around the block's mean, so a DC offset in the raw samples does not count
      // as tone.
      sq += (x[i] - mean) * (x[i] - mean);
    }
    blockSpan = double(hi) - double(lo);
    blockRms = std::sqrt(sq / b.blockSize);
  }
  void BlockDone(int block) override {
    // Blocks after the wanted count can still arrive before the thread stops; they are dropped
    // here.
    if (block < skip || int(blocks.readings.size()) >= wanted) return;
    TChannelState& P = page.channel(row);
    const bool rta = req.family == devices::TLevelFamily::Rta;
    blocks.readings.push_back(rta ? P.rmaxP : P.liveMaxP);
    const int n = engine.BlockSize.load();
    // n/2 bins with a width of rate/n; for example, 48000 Hz and 4096 points give about 11.72 Hz
    // per bin.
    blocks.freqs.push_back(toneFrequency(engine.ch[size_t(row)].MagnitudeSpectrum, n / 2,
                                         double(engine.SampleRate.load()) / n));
    blocks.peakSpan = std::max(blocks.peakSpan, blockSpan);
    blocks.minRms = rmsSeen ? std::min(blocks.minRms, blockRms) : blockRms;
    rmsSeen = true;
    if (engine.trace)
      EngineTrace(engine, QStringLiteral("Calibrate"),
                  Format("block %d reading %.2f freq %.2f span %.0f rms %.1f",
                         {block, blocks.readings.back(), blocks.freqs.back(), blockSpan, blockRms}));
    // Stops the capture as soon as enough blocks are collected, so a run lasts about the requested
    // window.
    if (int(blocks.readings.size()) >= wanted && thread) thread->Terminate();
  }
};

TLevelCalibration::TLevelCalibration(const TLevelCalibrationRequest& request)
    : req_(request), d_(std::make_unique<Impl>()) {
  d_->req = request;
  // The channel is clamped to 1..4 and stored as row 0..3.
  d_->row = std::clamp(request.channel, 1, 4) - 1;
}

// The thread is stopped before the source it reads is released, and the DAQ board is stopped last.
TLevelCalibration::~TLevelCalibration() {
  if (d_->thread) {
    d_->thread->Terminate();
    d_->thread.reset();
  }
  d_->source.reset();
  if (d_->daqStarted)
    if (TMCCDevices* board = MCCDevices()) board->StopMeasure();
}

devices::TLevelOffsetKey TLevelCalibration::Key() const {
  if (!req_.rec) return {};
  return devices::LevelOffsetKeyFor(*req_.rec, req_.model, req_.channel, req_.family, devices::CaptureGainPolicy());
}

bool TLevelCalibration::Start(QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Calibrate: ") + why);
    return false;
  };
  Impl& d = *d_;
  TRecDev* rec = req_.rec;
  const TDevMode m = req_.model;
  if (!rec || m == dmNONE) return fail(QStringLiteral("no device is selected"));
  if (!Key().valid()) return fail(QStringLiteral("the device cannot be identified (no endpoint, port or serial number)"));
  if (!std::isfinite(req_.knownLevel)) return fail(QStringLiteral("the known level is not a number"));
  const TPageMode mode = modeOf(req_.family);
  // The engine runs every channel up to the calibrated one, which is the last.
  const int channels = d.row + 1;
  TTamselSensorCounts counts;
  if (TTamsel* unit = devices::CurrentTamselUnit()) {
    counts.spl = unit->SPLCount();
    counts.rta = unit->RTACount();
    counts.power = unit->ACDCCount();
  }
  if (!CompatiblePageAndDevMode(mode, m, counts, channels, hmNONE))
    return fail(QStringLiteral("%1 cannot measure the %2 family on channel %3")
                    .arg(DevModeName(m), devices::LevelFamilyName(req_.family).toUpper())
                    .arg(req_.channel));

  // The page of the family, as an SPL or RTA page without options.
  TPageState& pg = d.page;
  pg.Mode = pg.ActiveMode = mode;
  pg.AvailChannels = channels;
  pg.vPeakHold = false;
  pg.s_chkFreqDetector = false;
  pg.cbbPeakFreqOrPoints = 0;
  int fLo = 0, fHi = 0;
  familyRange(req_.family, &fLo, &fHi);
  pg.cbbPFoPminFreq = fLo;
  pg.cbbPFoPmaxFreq = fHi;
  pg.countDownDisplay = false;
  LoadPageCalibration(pg, d.engine, channels);
  // A reference value is needed for every engine channel; if any channel fails, Start fails.
  for (int c = 0; c < channels; ++c) {
    TChannelState& P = pg.channel(c);
    double ref = 0;
    QString why;
    if (!StartReferenceValue(rec, m, c, mode, &ref, &why)) return fail(why);
    P.vReferenceValue = ref;
    P.mFreqMin = P.vFreqMin = fLo;
    P.mFreqMax = P.vFreqMax = fHi;
    P.cpFreqBound = fHi;
    P.cbbWeighting = 0;
  }
  // The offset in force now; JudgeCalibration builds the new offset on it.
  d.currentOffset = devices::StartLevelOffset(rec, m, d.row, mode);
  // The capture volume, as Start sets it (after the calibration is loaded:
  // the calibrated policy reads its mixer value from it).
  const devices::TCaptureGain policy = devices::CaptureGainPolicy();
  if (isSoundCardMeter(m)) {
    if (!devices::SetMixerLevel(rec, int(m))) return fail(QStringLiteral("the capture volume could not be set"));
    // Remembered so that Finish can refuse the result if the endpoint volume is different at the
    // end.
    d.volumeSet = int(devices::CaptureVolumeFor(rec, int(m), policy));
  }
  const int rate = devices::AcqSampleRate, block = devices::AcqBlockSize;
  if (mode == pmRTA) CheckWeightingKoef(pg.WeightingKoef, block, rate);

  TMeasureEngine& e = d.engine;
  e.page = &pg;
  e.rules = nullptr;
  e.SampleRate = rate;
  e.BlockSize = block;
  e.ChannelCount = channels;
  e.StopReason = srNormal;
  e.MinimalLevelSetting = 0;  // nothing is hidden below a minimal level
  e.trace = qEnvironmentVariableIntValue("VARNABY_ENGINE_TRACE") == 1;
  // At least two blocks; for example, 2 s at 48000 Hz with 8192-sample blocks gives ceil(11.72) =
  // 12.
  d.wanted = std::max(2, int(std::ceil(req_.seconds * rate / block)));

  if (m == dmTAMSEL) {
    TTamsel* unit = devices::CurrentTamselUnit();
    if (!unit) return fail(QStringLiteral("the Tamsel unit is not open"));
    rec->tamselSensor = int(unit->GetMaskForMode(mode));
  }
  if (m == dmTERM_LAB) {
    TMCCDevices* board = MCCDevices();
    // daqStarted is set only after the board has started, so Finish and the destructor stop only
    // what was started.
    if (!board || !board->StartMeasure(rate, channels, rec->portNum))
      return fail(board && !board->LastError().isEmpty() ? board->LastError() : QStringLiteral("the DAQ board did not start"));
    d.daqStarted = true;
  }
  d.source = MakeDeviceSource(int(m), rec);
  if (!d.source) return fail(QStringLiteral("the device has no sample source"));
  // The raw scale of this source decides whether JudgeCalibration checks for clipping and
  // weakness.
  d.blocks.fullSpan = fullSpanOf(d.source->Kind());

  LogLine(QStringLiteral("QUELMAR"),
          Format("Calibrate: %s %s channel %d, family %s, CaptureGain=%s, volume %d%%, reference %.2f (offset %.2f), "
                 "%d Hz / %d, known level %.2f",
                 {DevModeName(m), devices::DeviceIdentity(*rec, m), req_.channel,
                  devices::LevelFamilyName(req_.family), devices::CaptureGainName(policy), d.volumeSet,
                  pg.channel(d.row).vReferenceValue, d.currentOffset, rate, block, req_.knownLevel}));

  d.thread = std::make_unique<TMeasureThread>(e, mode);
  d.thread->mtDSGuid = rec->DSGuid;
  d.thread->mtDevMode0 = int(m);
  d.thread->mtRecDev = rec;
  d.thread->mtNumChannels = channels;
  d.thread->mtWindowing = 2;
  d.thread->mtMixerId = -1;  // the volume is checked once the window is over
  d.thread->source = d.source.get();
  d.thread->view = &d;
  d.thread->invoker = nullptr;  // the show steps run on the measurement thread: no widget is involved
  // Set before the thread starts.
  d.started = true;
  d.thread->Start();
  return true;
}

bool TLevelCalibration::Running() const { return d_->thread && d_->thread->Running(); }

void TLevelCalibration::Wait() {
  if (d_->thread) d_->thread->WaitFor();
}

void TLevelCalibration::Cancel() {
  d_->cancelled = true;
  if (d_->thread) d_->thread->Terminate();
}

TLevelCalibrationResult TLevelCalibration::Finish() {
  Impl& d = *d_;
  QString threadError;
  if (d.thread) {
    // Waits for the thread before its error and d.blocks are read, because BlockDone fills them on
    // that thread.
    d.thread->WaitFor();
    threadError = d.thread->LastError();
    d.thread.reset();
  }
  d.source.reset();
  if (d.daqStarted) {
    if (TMCCDevices* board = MCCDevices()) board->StopMeasure();
    d.daqStarted = false;
  }
  TLevelCalibrationResult r;
  // A cancelled run reports "cancelled" even when enough blocks had already been collected.
  if (d.cancelled) {
    r.refusal = TCalibrationRefusal::Device;
    r.reason = QStringLiteral("cancelled");
    return r;
  }
  // Fewer blocks than wanted means the capture ended early, for example because the device stopped
  // or Terminate came from elsewhere.
  if (!threadError.isEmpty() || int(d.blocks.readings.size()) < d.wanted) {
    r.refusal = TCalibrationRefusal::Device;
    r.reason = threadError.isEmpty() ? QStringLiteral("the device stopped delivering samples") : threadError;
    return r;
  }
  r = JudgeCalibration(req_, d.blocks, d.currentOffset);
  r.captureVolume = d.volumeSet;
  // Checked only on an accepted result; an unknown current volume (below 0) is not held against
  // it.
  if (r.ok() && d.volumeSet >= 0 && req_.rec) {
    const int now = devices::EndpointVolume(req_.rec->DSGuid);
    if (now >= 0 && now != d.volumeSet) {
      r.refusal = TCalibrationRefusal::VolumeChanged;
      r.reason = QStringLiteral("the capture volume changed from %1 % to %2 % while measuring").arg(d.volumeSet).arg(now);
    }
  }
  LogLine(QStringLiteral("QUELMAR"),
          Format("Calibrate: reading %.2f, spread %.2f, freq %.1f, offset %.2f -> %.2f: %s",
                 {r.reading, r.spread, r.freq, r.currentOffset, r.newOffset,
                  r.ok() ? QStringLiteral("accepted") : r.reason}));
  return r;
}

TLevelCalibrationResult TLevelCalibration::Run() {
  QString why;
  if (!Start(&why)) {
    // Finish releases whatever Start had opened before it failed, such as a started DAQ board; its
    // own result is discarded for Start's reason.
    Finish();
    TLevelCalibrationResult r;
    r.refusal = TCalibrationRefusal::Device;
    r.reason = why;
    return r;
  }
  Wait();
  return Finish();
}

bool StoreLevelCalibration(const TLevelCalibration& run, const TLevelCalibrationResult& result, QString* error) {
  if (!result.ok()) {
    if (error) *error = result.reason;
    return false;
  }
  // The offset is saved under the key of the run that measured it.
  return devices::StoreLevelOffset(run.Key(), result.newOffset, error);
}
