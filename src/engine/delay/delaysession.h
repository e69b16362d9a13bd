#pragma once
// One delay-finder page as plain state, driven by its page: Start/Stop,
// the 100 ms timer tick that notices the end of the recording and runs the
// band pool, the curves in the chosen unit, and the four delay banks. The
// page only shows what this holds.
//
// Phases: Idle -> Recording -> Computing -> Idle. Stop during the recording
// lets it run to its end and computes nothing; Stop during the computation
// starts no further band (those still running finish and are drawn, the rest
// stay 0) and passes through Stopping until the last worker has ended. A
// Start pressed meanwhile is kept and begins then, so a new measurement
// never frees arrays a worker still reads.

#include "engine/banks/bankfile.h"
#include "engine/delay/delaybands.h"
#include "engine/delay/delayrecorder.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace delay {

struct TDelayCurve {
  std::vector<float> levels;  // one per level (KbyFreqDiapason), in the unit
  std::vector<float> fmin, fmax;  // x span of each level, Hz
};

class TDelayFinderSession {
 public:
  enum TPhase { Idle, Recording, Computing, Stopping };

  TDelayFinderSession();
  ~TDelayFinderSession();  // ends the recording and waits for the band workers (bounded)

  // ---- settings the page writes ----
  int numChannels = 2;
  int freqFrom = 20, freqTo = 16000;
  int DelaySubMode = dsmMilliseconds;
  int timeShift = 0;  // 0..50 tenths of a second
  QString outGUID, inGUID, syncGUID;  // syncGUID empty: no synchronisation
  int threadCount = TDelayBandPool::DefaultThreadCount();
  TDelayRecordParams recordTemplate;  // endpoints are filled from the fields above

  // ---- state ----
  TPhase Phase() const { return phase_; }
  bool onDelayMeasure = false;
  bool FilterRunned = false;
  int firstValidIter = -1;
  int KbyFreqDiapason = 0;
  std::array<float, kDelayBands> delay1RAW{}, delay2RAW{};
  banks::TDelayBankSet Banks;
  std::array<bool, 4> bankShown{};
  std::shared_ptr<TDelayRecordBuffers> Buffers() const { return buffers_; }
  int Measurements() const { return measurements_; }  // measurements started

  // Start pressed while idle: false with the error text when it cannot start
  // (no output device). Pressed while measuring: Stop. Pressed while
  // stopping: the start is kept until the workers have ended.
  bool PressStart(QString* error = nullptr);
  bool StartPending() const { return startPending_; }

  // The 100 ms tick; returns true when something visible changed.
  bool Tick();

  // Range or unit changed: recompute firstValidIter and KbyFreqDiapason.
  void RecomputeRange();

  // Curves in the current unit: channel 1, channel 2, and their difference.
  TDelayCurve Curve(int which) const;  // 1, 2, 3 = difference
  TDelayCurve BankCurve(int which, int bank) const;
  // The plots' maximum: the largest of 1, the curve levels and the shown banks.
  float MaxAmplitude(int which) const;

  // Bank square b (0..3): captures the current delays; ticks its box.
  void CaptureBank(int b);
  // The error of the last recording ("" when it went well).
  QString RecordError() const { return recordError_; }

 private:
  bool begin(QString* error);
  void startBands();
  // Copies the bands the workers finished into the curves; true when any came.
  bool takeFinishedBands();
  TDelayCurve makeCurve(const float* d1, const float* d2, int which) const;

  TPhase phase_ = Idle;
  bool startPending_ = false;
  int measurements_ = 0;
  std::shared_ptr<TDelayRecordBuffers> buffers_;
  std::unique_ptr<TDelayFinderThread> recorder_;
  TAutoResetEvent done_;
  TDelayBandPool pool_;
  std::vector<TBandResult> finished_;
  QString recordError_;
};

}  // namespace delay
