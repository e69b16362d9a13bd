#pragma once
// The measurement thread: count-down, then one block of samples per channel
// after another, each analysed and handed to the user-interface thread for
// showing, until the time limit, a stop or an error.

#include "devices/recdev.h"
#include "engine/engine.h"
#include "engine/source.h"
#include "engine/syncutil.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

enum TBufState { bsMeasure, bsFull, bsWaitOtherChannels };

// A hybrid sub-measurement fed by a second Tamsel sensor.
struct TGybridItem {
  int giBufPos = 0;
  int giSensor = 0;    // 1-based
  int giPanelNum = 0;  // channel panel 0 or 1
  int giFmin = 10;
  int giFmax = 22000;
  int giOctaveIdx = 0;  // index into OctaveFractions
  int sqlLongAvgCounter = 0;
  std::vector<float> giBuf;
  bool giValid = false;
  bool readyToShow = false;
  THybridMode giMode = hmNONE;
  float sqlFreq = 0;
  float sqlAvgVal = 0;
  float sqlAvgAvg = 0;
  float sqlLongAvgVal = 0;
  float sqlMinAmpl = 0;
  float sqlMaxAmpl = 0;
  float refValue = 0;
  TFFTPairs accumPairs;  // frequency and correction of the panel's hybrid table
  const TRecDev* RecDev = nullptr;

  bool Full() const { return giBufPos >= int(giBuf.size()); }
};

// One block of the analysis buffers, for the wave plots.
struct TWaveBlock {
  const float* const* channels = nullptr;
  int channelCount = 0;
  int blockSize = 0;
  int sampleRate = 0;
};

struct TScoreboardMarks;

// What the thread hands to the user interface. Every call runs on the
// user-interface thread (through the invoker) while the thread waits.
//
// Lock rule: no call of a view is made while MeasureLock is held. The
// thread copies what a call needs under the lock and calls after releasing
// it, so a view may call back into anything that takes the lock
// (ResetGybrid from a Reset button, AddHybridItem, the engine's analysis).
class TMeasureView {
 public:
  virtual ~TMeasureView() = default;
  // The count-down: remaining seconds, or 0 and less for "GO!".
  virtual void ShowCountDown(int remaining) {}
  // The elapsed time was published: the page's LastMeasureTime is set;
  // `shown` is what the channel timers show (the remaining time when they
  // count down).
  virtual void ShowMeasureTime(unsigned value, unsigned shown) {}
  virtual void PrepareRTAPoints() {}
  // The mode's show procedure (the default shows nothing).
  virtual void ShowMode() {}
  virtual void ShowWaves(const TWaveBlock& block) {}
  // Data lamps: bit c data arrived, bit 4+c degraded, bit 8+c invalid.
  virtual void ShowLamps(int lampFlags, int hybridLampFlags) {}
  // Hybrid power block of a channel panel.
  virtual void CalcGybridPWR(int panel, const float* buf, int n, bool valid) {}
  virtual void ShowHybridSQL(int panel, bool outOfRange, double longAvg, double avg, double freq) {}
  // After every block's show steps (blocks counted from 0).
  virtual void BlockDone(int block) {}

  // ---- mode rules (engine/rules) ----
  // A channel's scoreboard after the show procedure: its values are in the
  // channel's TChannelState (master level and suffix, slave level, master
  // frequency), the red fields, the SPL and sound-quality strips and the
  // tone labels in `marks`.
  virtual void ShowScoreboard(int channel, const TScoreboardMarks& marks) {}
};

// The show step of the command line and the tests: FFTParse of every
// measured channel with the page's active mode.
void ShowModeBasic(TMeasureEngine& engine);

class TMeasureThread {
 public:
  // Created suspended: set the parameters, then Start().
  TMeasureThread(TMeasureEngine& engine, TPageMode pageMode);
  // Asks the thread to stop and waits for it.
  ~TMeasureThread();
  TMeasureThread(const TMeasureThread&) = delete;
  TMeasureThread& operator=(const TMeasureThread&) = delete;

  // ---- parameters (before Start) ----
  TPageMode mtPageMode;
  int mtDevMode0 = 255;  // TDevMode of the page's device; 255 = none
  const TRecDev* mtRecDev = nullptr;
  QString mtDSGuid;
  int mtNumChannels = 1;
  int mtCountDown = 0;
  int mtMixerId = -1;
  int mtMixerVolume = 0;
  int mtWindowing = 0;
  // A live input that delivers no sample for this long ends the run as a
  // device failure; 0 = four block times, at least 3 s.
  int mtSilenceLimitMs = 0;
  TSampleSource* source = nullptr;  // not owned
  TMeasureView* view = nullptr;     // not owned; nullptr shows nothing
  TSyncInvoker* invoker = nullptr;  // nullptr runs the show steps on the thread
  // Sound-quality band factors for the hybrid SQL items (taken at start).
  TSqlOctaveCorrections sqlCorrections;

  void AddHybridItem(const TChannelState& panel, int AChannelPanelNum, THybridMode gybMode, const TRecDev* dev,
                     int octaveIndex, int fMin, int fMax, int ampMin, int ampMax, float refValue);
  void ResetGybrid();
  const std::vector<TGybridItem>& GybridItems() const { return FGybridList; }

  void Start();
  // Only raises the terminated flag; every wait of the thread ends within
  // 100 ms after it.
  void Terminate();
  bool Terminated() const { return stop_.IsSet(); }
  // Waits for the thread to end (after ThreadEndedEvent).
  void WaitFor();
  bool Running() const { return running_.load(); }

  unsigned PropMeasureTime() const { return propMeasureTime_.load(); }
  void SetPropMeasureTime(unsigned value);
  int BlocksDone() const { return blocks_.load(); }
  // The message of the error that ended the run, if one did.
  QString LastError() const;

  // The Tamsel data callback (the unit's receive thread).
  void OnTamselData(const uint8_t* buf, int cbSensor, int cbMode, int cbLen, int cbValid);

  // Tamsel intake for tests: the receive buffer of channel k (1-based).
  int TamselFillPosition(int k) const { return tamselPos_[size_t(k - 1)]; }
  const std::vector<float>& TamselReceiveBuffer(int k) const { return waveRaw_[size_t(k - 1)]; }
  TBufState TamselState(int k) const { return tamselState_[size_t(k - 1)]; }
  // Sizes the Tamsel buffers for blocks of n samples without running (tests).
  void PrepareTamselIntake(int n, int channels);

 private:
  void Run();
  void RunMeasure();
  void RecordDeviceFailure(const QString& message);
  long long ElapsedSeconds(long long now) const;
  int SilenceLimitMs() const;
  // Asked in every wait for samples: true when the wait must end (Stop or
  // the time limit); throws when the device has been silent too long.
  bool WaitMustEnd();
  void OpenDevice();
  void CloseDevice() noexcept;
  void AllocateBuffers();
  bool ReadBuffer();
  bool ReadStream(bool signedFrames);
  bool ReadDaq();
  bool ReadTamsel();
  void ConvertCaptureBlock();
  void ConvertMeterBlock();
  void RemoveOffset();
  void ProcessHybridPower();
  void ProcessHybridSQL();
  void ShowHybridSQLValues();
  void ShowWaves();
  void ShowLamps();
  bool Sync(const std::function<void()>& step);
  int AppendWords16(std::vector<float>& buf, int& p, const uint8_t* data, int words, int cbValid);
  int AppendWords14(std::vector<float>& buf, int& p, const uint8_t* data, int words, int step, int cbValid);

  TMeasureEngine& engine_;
  TStopFlag stop_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<unsigned> propMeasureTime_{0xFFFFFFFFu};
  std::atomic<int> blocks_{0};
  std::atomic<long long> lastSampleMs_{0};  // when the device last delivered
  // Hybrid power blocks copied out of the items for the view.
  struct TPowerHandOff {
    int panel = 0;
    bool valid = false;
    std::vector<float> samples;
  };
  std::array<TPowerHandOff, 4> powerShow_;
  bool opened_ = false;
  mutable std::mutex errorMutex_;
  QString lastError_;

  int N_ = 0;
  int SR_ = 0;
  int channels_ = 1;
  std::vector<TGybridItem> FGybridList;
  TBufState FGybridFull = bsMeasure;
  std::array<TBufState, 4> tamselState_{bsMeasure, bsMeasure, bsMeasure, bsMeasure};
  std::array<int, 4> tamselPos_{};
  std::array<std::vector<float>, 4> waveRaw_;   // Tamsel receive buffers
  std::array<std::vector<float>, 4> waveData_;  // the block being analysed
  std::array<const float*, 4> blockPtrs_{};
  std::vector<uint8_t> dsBuf;
  int DSBufSize = 0;
  int mtWavePos = 0;
  int mccReadChannel = 0;
  int FLastCountDown = -1;
  double mtVistaDevider = 1.0;
  long long mtStartTime = 0;
  int tamselMask_ = 0;
  std::unique_ptr<TRealFFT> fft_;
  std::unique_ptr<TRealFFT> fftSql_;
  TWindowTable window_;
  TWindowTable windowSql_;
  std::vector<float> sqlLevels_;
  TOctaveArray sqlBands_;
};
