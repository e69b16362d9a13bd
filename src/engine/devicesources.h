#pragma once
// The measuring devices as sample sources of the measurement thread, and the
// calibration the start control hands to the engine's page state.

#include "devices/recdev.h"
#include "engine/engine.h"
#include "engine/source.h"

#include <memory>

class TLCDPort;
class TBTPort;
class TMCCDevices;
class TTamsel;

namespace platform {
struct DSoundWrapper;
}

// A USB meter through sound capture: a looping capture buffer on its
// endpoint, five blocks long, read by the thread as interleaved 16-bit frames.
class TCaptureSource : public TSampleSource {
 public:
  explicit TCaptureSource(const QString& endpointId, int deviceType = -1);
  int DeviceType() const override { return deviceType_; }
  ~TCaptureSource() override;
  TInputKind Kind() const override { return TInputKind::SoundCard; }
  void Open(const TSourceOpenParams& params) override;
  void Close() noexcept override;
  int ReadableBytes() override;
  int ReadBytes(uint8_t* dst, int maxBytes) override;
  // The capture volume of the meter's mixer (the user-interface thread).
  bool ReadMasterVolume(int mixerId, int* volume) override;

 private:
  QString endpoint_;
  int deviceType_ = -1;
  std::unique_ptr<platform::DSoundWrapper> dsw_;
};

// The serial (ORMA L1) or Bluetooth (ORMA W1) meter: a stream of 16-bit
// samples from its port. A missing port reads nothing (the thread analyses
// empty blocks, as with a meter that is switched off).
class TMeterPortSource : public TSampleSource {
 public:
  explicit TMeterPortSource(TLCDPort* lcd);
  explicit TMeterPortSource(TBTPort* bt);
  TInputKind Kind() const override { return TInputKind::MeterPort; }
  bool Present() const override { return lcd_ || bt_; }
  void Open(const TSourceOpenParams& params) override;
  void Close() noexcept override;
  // The samples that arrived; a port that reports a fault ends the run with
  // its reason.
  int ReadBytes(uint8_t* dst, int maxBytes) override;

 private:
  TLCDPort* lcd_ = nullptr;
  TBTPort* bt_ = nullptr;
};

// The DAQ board: started and stopped by the start control; the thread takes
// its samples one by one and refills its transfer buffer through the
// user-interface thread.
class TDaqSource : public TSampleSource {
 public:
  explicit TDaqSource(TMCCDevices* board) : board_(board) {}
  TInputKind Kind() const override { return TInputKind::Daq; }
  bool Present() const override { return board_ != nullptr; }
  void Open(const TSourceOpenParams&) override {}
  void Close() noexcept override {}
  int DataCount() override;
  int GetData() override;
  int FillBuffer(int channels) override;

 private:
  TMCCDevices* board_;
};

// The Tamsel unit: frames of the sensors of the page's mask arrive on the
// unit's thread between Start and Stop.
class TTamselSource : public TSampleSource {
 public:
  TTamselSource(TTamsel* unit, int sensorMask) : unit_(unit), mask_(sensorMask) {}
  // The mask is the record's: Start sets it after the source is made, so it
  // is read when the run opens the source, not copied here.
  TTamselSource(TTamsel* unit, const TRecDev* rec) : unit_(unit), rec_(rec) {}
  TInputKind Kind() const override { return TInputKind::Tamsel; }
  bool Present() const override { return unit_ != nullptr; }
  void Open(const TSourceOpenParams&) override {}
  void Close() noexcept override {}
  void StartFrames(TFrameCallback callback) override;
  void StopFrames() override;
  int SensorMask() const override { return rec_ ? rec_->tamselSensor : mask_; }

 private:
  TTamsel* unit_;
  const TRecDev* rec_ = nullptr;
  int mask_ = 0;
  bool started_ = false;
};

// The source of a page's device: model (TDevMode) and record as the start
// control has them; nullptr for no device (the thread then measures nothing
// and only keeps time).
std::unique_ptr<TSampleSource> MakeDeviceSource(int model, TRecDev* rec);

// Calibration of a page at start: runs the station's LoadCalibration for the
// page's mode and channels, copies each channel's bin frequencies and
// corrections (and the hybrid table's frequencies) into the page's channel
// state, and gives the engine the Magnum table.
void LoadPageCalibration(TPageState& page, TMeasureEngine& engine, int channelCount);
