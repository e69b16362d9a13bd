/*
 * Wraps each kind of measuring device as a TSampleSource that the measurement thread reads:
 * sound-capture endpoints, serial or Bluetooth meter ports, the DAQ board and the Tamsel unit.
 * MakeDeviceSource picks the kind from the device model and the record. LoadPageCalibration fills
 * the page's per-channel correction tables and the engine's Magnum table. A capture source must be
 * opened before it is read, and reads on a closed one return 0. A lost device or a faulting port
 * throws EVarnabyError, which ends the run with that reason.
 */
#include "engine/devicesources.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "devices/btport.h"
#include "devices/calibration.h"
#include "devices/capture.h"
#include "devices/lcdport.h"
#include "devices/mccdevices.h"
#include "devices/tamsel.h"
#include "devices/tamselunits.h"
#include "platform/audiomixer.h"
#include "platform/pulse_core.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Sound capture

TCaptureSource::TCaptureSource(const QString& endpointId, int deviceType) : endpoint_(endpointId), deviceType_(deviceType) {}

// Close returns at once when nothing is open, so the destructor can call it after an explicit
// Close.
TCaptureSource::~TCaptureSource() { Close(); }

void TCaptureSource::Open(const TSourceOpenParams& params) {
  dsw_ = std::make_unique<platform::DSoundWrapper>();
  platform::SoundInit(*dsw_);
  // Each nonzero driver result aborts Open with the code in hex. dsw_ stays set, so a later Close
  // still runs the stop and terminate steps.
  int rc = platform::DSW_InitInputDevice(*dsw_, endpoint_);
  if (rc != 0) throw EVarnabyError(Format("DSW_InitInputDevice error: %x", {rc}));
  // A negative bufferBytes is clamped to 0 first, because casting a negative int to uint32_t would
  // give a huge size. The 16 is bits per sample, matching the 16-bit frames the thread reads.
  rc = platform::DSW_InitInputBuffer(*dsw_, 16, params.sampleRate, uint32_t(std::max(params.bufferBytes, 0)),
                                     params.channels);
  if (rc != 0) throw EVarnabyError(Format("Failed to create DirectSound buffer: %x", {rc}));
  rc = platform::CaptureStart(*dsw_);
  if (rc != 0) throw EVarnabyError(Format("Failed to create DirectSound buffer: %x", {rc}));
}

void TCaptureSource::Close() noexcept {
  if (!dsw_) return;
  platform::CaptureStop(*dsw_);
  platform::SoundTerm(*dsw_);
  // Clearing dsw_ is what makes ReadableBytes and ReadBytes report 0 after Close.
  dsw_.reset();
}

int TCaptureSource::ReadableBytes() {
  if (!dsw_) return 0;
  uint32_t bytes = 0;
  const int rc = platform::CaptureAvailable(*dsw_, &bytes);
  // A meter pulled out mid-run ends the measurement with the reason, rather
  // than leaving it waiting for samples that will not come.
  if (rc == platform::kSoundDeviceLost) throw EVarnabyError(platform::SoundResultText(rc));
  // Any other failure counts as no data yet, so the thread simply polls again.
  if (rc != 0) return 0;
  // Capped at 2^30 so the unsigned count fits the int result; for example, 3,000,000,000 becomes
  // 1,073,741,824.
  return int(std::min<uint32_t>(bytes, 1u << 30));
}

int TCaptureSource::ReadBytes(uint8_t* dst, int maxBytes) {
  // Rejecting a non-positive maxBytes here keeps a negative value away from the uint32_t cast
  // below.
  if (!dsw_ || maxBytes <= 0) return 0;
  uint32_t got = 0;
  const int rc = platform::CaptureRead(*dsw_, dst, uint32_t(maxBytes), &got);
  if (rc == platform::kSoundDeviceLost) throw EVarnabyError(platform::SoundResultText(rc));
  return rc == 0 ? int(got) : 0;
}

bool TCaptureSource::ReadMasterVolume(int mixerId, int* volume) {
  if (mixerId < 0) return false;
  platform::TAudioMixer& mixer = platform::AudioMixer();
  // The mixer is one shared object. If selecting mixerId does not take effect, the call fails and
  // leaves *volume untouched.
  mixer.SetMixerID(mixerId);
  if (mixer.MixerID() != mixerId) return false;
  const int v = mixer.Master().Volume();
  // A negative volume means the value could not be read; *volume is written only when the call
  // succeeds.
  if (v < 0) return false;
  *volume = v;
  return true;
}

// ---------------------------------------------------------------------------
// Meter ports

TMeterPortSource::TMeterPortSource(TLCDPort* lcd) : lcd_(lcd) {}
TMeterPortSource::TMeterPortSource(TBTPort* bt) : bt_(bt) {}

void TMeterPortSource::Open(const TSourceOpenParams&) {
  if (lcd_) lcd_->Start();
  if (bt_) {
    // Bytes still buffered from before are dropped, so they are not read as samples of this run.
    bt_->ClearBuffer();
    bt_->Write("start");
  }
}

void TMeterPortSource::Close() noexcept {
  // Close must not throw, so a failing "stop" write is swallowed. The serial port gets no stop
  // step here.
  try {
    if (bt_) bt_->Write("stop");
  } catch (...) {
  }
}

int TMeterPortSource::ReadBytes(uint8_t* dst, int maxBytes) {
  int got = 0;
  if (lcd_) {
    got = lcd_->ReadBlock(dst, maxBytes);
    // Zero bytes alone only means nothing has arrived yet. It becomes a fault only when the port
    // also reports a device error.
    if (got == 0 && lcd_->DeviceError()) throw EVarnabyError(QStringLiteral("serial meter port fault"));
  } else if (bt_) {
    got = bt_->ReadBlock(dst, maxBytes);
    if (got == 0 && bt_->DeviceError())
      throw EVarnabyError(QStringLiteral("Bluetooth meter: ") + bt_->LastError());
  }
  // A negative ReadBlock result is reported as 0 bytes.
  return std::max(got, 0);
}

// ---------------------------------------------------------------------------
// DAQ board

int TDaqSource::DataCount() { return board_ ? board_->DataCount() : 0; }
// With no board, DataCount and GetData give 0 and FillBuffer gives -1.
int TDaqSource::GetData() { return board_ ? int(board_->GetData()) : 0; }
int TDaqSource::FillBuffer(int channels) { return board_ ? board_->FillBuffer(channels) : -1; }

// ---------------------------------------------------------------------------
// Tamsel unit

void TTamselSource::StartFrames(TFrameCallback callback) {
  if (!unit_) return;
  // The callback is moved into the unit's handler and receives each frame's arguments unchanged.
  unit_->Start([cb = std::move(callback)](const uint8_t* buf, int sensor, int mode, int len, int valid) {
    cb(buf, sensor, mode, len, valid);
  });
  // started_ lets StopFrames skip Stop on a unit that was never started; StopFrames clears it
  // either way.
  started_ = true;
}

void TTamselSource::StopFrames() {
  if (unit_ && started_) unit_->Stop();
  started_ = false;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TSampleSource> MakeDeviceSource(int model, TRecDev* rec) {
  switch (model) {
    case dmORMA_U1:
    case dmORMA_U1_PRO:
    case dmORMA_U2:
    case dmORMA_U3:
      // Without a record, the endpoint is an empty string and the device type is -1.
      return std::make_unique<TCaptureSource>(rec ? rec->DSGuid : QString(), rec ? int(rec->rdType) : -1);
    case dmORMA_L1:
      // If the record's port is not of the expected type, dynamic_cast yields nullptr, and the
      // source then reports Present() false and reads nothing.
      return std::make_unique<TMeterPortSource>(rec ? dynamic_cast<TLCDPort*>(rec->LCDPort.get()) : nullptr);
    case dmORMA_W1:
      return std::make_unique<TMeterPortSource>(rec ? dynamic_cast<TBTPort*>(rec->BTPort.get()) : nullptr);
    case dmTERM_LAB:
      return std::make_unique<TDaqSource>(MCCDevices());
    case dmTAMSEL:
      return std::make_unique<TTamselSource>(devices::CurrentTamselUnit(), static_cast<const TRecDev*>(rec));
    default:
      // Unknown models get no source.
      return nullptr;
  }
}

void LoadPageCalibration(TPageState& page, TMeasureEngine& engine, int channelCount) {
  std::array<TCorrectionPairs, 4> bins, hybrid;
  devices::CalibrationPage cal;
  cal.activeMode = page.ActiveMode;
  // The count is clamped to 1..4 (0 becomes 1, 6 becomes 4); table pointers are still set for all
  // four channels.
  cal.channelCount = std::clamp(channelCount, 1, 4);
  for (int c = 0; c < 4; ++c) {
    cal.accumFFTPairs[size_t(c)] = &bins[size_t(c)];
    cal.accumFFTHybrid[size_t(c)] = &hybrid[size_t(c)];
  }
  devices::LoadCalibration(&cal);
  for (int c = 0; c < 4; ++c) {
    TChannelState& P = page.channel(c);
    auto copy = [](const TCorrectionPairs& from, TFFTPairs& to) {
      // Only as many pairs as both tables hold are copied; when the loaded table is shorter, the
      // rest of the page's table keeps its old values.
      const size_t n = std::min(from.size(), to.size());
      for (size_t i = 0; i < n; ++i) {
        to[i].Freq = from[i].Freq;
        to[i].Correction = from[i].Correction;
      }
    };
    copy(bins[size_t(c)], P.accumFFTPairs);
    copy(hybrid[size_t(c)], P.accumFFTHybrid);
  }
  // The whole MagnumTable is copied, so the engine's MagnumCorrection must hold at least as many
  // entries.
  std::copy(devices::MagnumTable.begin(), devices::MagnumTable.end(), engine.MagnumCorrection.begin());
}
