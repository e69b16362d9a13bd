#pragma once
// Calibration against a known level: the device measures a steady tone for
// a few seconds exactly as a measurement of the mode family would (same
// thread, same analysis, the device's reference value and correction table,
// the level offset it already has), and the difference between the known
// level and the reading becomes the device's new level offset
// (devices/leveloffsets.h).
//
// The SPL family measures like an SPL page (the five-bin level of the
// loudest bass bin, 10 to 120 Hz); the RTA family like an RTA page showing
// its peak (the highest bin level, 20 Hz to 20 kHz).
//
// A reading is refused, with the reason, when the tone clips the input, is
// too weak for the meter (below -60 dB of full scale), lies outside the
// family's range or more than 10 % from an expected frequency, spreads more
// than 0.5 dB over the window, or is more than 40 dB from the known level
// with the built-in calibration; the capture volume moving during the
// measurement, and a device that fails, refuse it as well.
//
// Usage: Start() on the user-interface thread (it sets the capture volume and
// loads the calibration of the selected device), then either Wait() (command
// line) or poll Running() (windows), then Finish(). The measurement itself
// runs on the measurement thread; nothing here touches a widget.

#include "core/types.h"
#include "devices/capturegain.h"
#include "devices/leveloffsets.h"
#include "devices/recdev.h"

#include <QString>

#include <memory>
#include <vector>

struct TLevelCalibrationRequest {
  TDevMode model = dmNONE;
  TRecDev* rec = nullptr;  // the selected device's record (not owned)
  int channel = 1;         // 1-based
  devices::TLevelFamily family = devices::TLevelFamily::Spl;
  double knownLevel = 0;   // dB, what the reference meter or calibrator reads
  double expectedFreq = 0; // Hz; 0 = any
  double seconds = 3;      // length of the window that is judged
};

enum class TCalibrationRefusal {
  None,
  Device,        // the device could not measure (open error, no samples, ...)
  Clipped,
  TooWeak,
  OutOfRange,    // the tone's frequency is outside the family's range
  WrongFreq,     // more than 10 % from the expected frequency
  Unstable,      // spread above 0.5 dB
  FarOff,        // more than 40 dB from the known level
  VolumeChanged, // the capture volume moved while measuring
};

struct TLevelCalibrationResult {
  TCalibrationRefusal refusal = TCalibrationRefusal::None;
  QString reason;          // why it was refused (English), empty when accepted
  double reading = 0;      // dB, mean of the window, with the offset in force
  double spread = 0;       // dB, highest minus lowest block reading
  double freq = 0;         // Hz, the tone's frequency
  double currentOffset = 0;// dB, the offset stored before (0 when none)
  double newOffset = 0;    // dB, the offset that makes the reading the known level
  int blocks = 0;          // blocks judged
  int captureVolume = -1;  // percent set for a sound-card meter, -1 for others
  bool ok() const { return refusal == TCalibrationRefusal::None; }
};

// Limits of the checks.
constexpr double kCalibrationMaxSpread = 0.5;     // dB
constexpr double kCalibrationMaxOffset = 40.0;    // dB
constexpr double kCalibrationFreqTolerance = 0.1; // of the expected frequency
constexpr double kCalibrationWeakDbfs = -60.0;    // dB of full scale (RMS of a full-scale sine = -3 dB)

class TLevelCalibration {
 public:
  explicit TLevelCalibration(const TLevelCalibrationRequest& request);
  ~TLevelCalibration();
  TLevelCalibration(const TLevelCalibration&) = delete;
  TLevelCalibration& operator=(const TLevelCalibration&) = delete;

  // Sets the capture volume of the policy in force, loads the calibration
  // and starts measuring. False (with *error) when it could not start.
  bool Start(QString* error);
  bool Running() const;
  void Wait();
  // Stops early (the window's Cancel); Finish() then refuses.
  void Cancel();
  // After the run ended: the judged reading.
  TLevelCalibrationResult Finish();
  // Start, Wait, Finish: for the command line. A start failure is a Device
  // refusal with its reason.
  TLevelCalibrationResult Run();

  // The key the result is stored under (the policy in force).
  devices::TLevelOffsetKey Key() const;

  struct Impl;

 private:
  TLevelCalibrationRequest req_;
  std::unique_ptr<Impl> d_;
};

// Stores the result's new offset for the request's key; false with *error
// when it was refused or could not be written.
bool StoreLevelCalibration(const TLevelCalibration& run, const TLevelCalibrationResult& result, QString* error);

// Judges per-block readings (the part of Finish that needs no device; used by
// Finish and by the tests). `readings`, `freqs` are per block; `peakSpan` the
// highest peak-to-peak span of the raw samples, `fullSpan` the span a
// full-scale signal has (0: unknown, no clipping or weakness check), `rms`
// the lowest block RMS of the raw samples.
struct TCalibrationBlocks {
  std::vector<double> readings;
  std::vector<double> freqs;
  double peakSpan = 0;
  double minRms = 0;
  double fullSpan = 0;
};
TLevelCalibrationResult JudgeCalibration(const TLevelCalibrationRequest& request, const TCalibrationBlocks& blocks,
                                         double currentOffset);

// "clipped", "too weak", ... (for logs and the command line's messages).
QString CalibrationRefusalName(TCalibrationRefusal r);
