#pragma once
// The measuring engine: the settings and state shared by the measurement
// thread and the show steps, and the spectrum analysis of every block
// (CalcFFT on the thread; ShowCommon, FFTParse and CalcTHD on the
// user-interface thread while the thread waits).

#include "engine/enginestate.h"
#include "engine/fftwrap.h"
#include "engine/bandanalysis.h"
#include "engine/channelanalysis.h"
#include "engine/syncutil.h"

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// RTA points of the current block (the scoring rules are the mode rules').
struct TEjection {
  float eAmplitude = 0;
  float eSubstraction = 0;
  bool eSelected = false;
  int eParentId = 0;
};
struct TPointsRangeItem {
  int priModeIndex = 0;
  QString priModeName;
  float priEjection = 0;
  float priSubstraction = 0;
};

class TMeasureEngine;

// The steps of the measuring modes that run inside FFTParse. The mode rules
// provide them; the defaults do nothing.
class TModeRules {
 public:
  virtual ~TModeRules() = default;
  // Scores engine.PointsList against engine.RangeList; returns the score.
  virtual double ScoreRtaPoints(TMeasureEngine& engine, TChannelState& panel) { return 0; }
  // pmSubsonicSuicide, a block that found its peak bin p (frequency lock and
  // level list).
  virtual void SubsonicSuicideStep(TMeasureEngine& engine, TChannelState& panel, int p) {}
  // pmRealSPL with peak hold: collecting the three RealSPL values.
  virtual void CollectRealSpl(TMeasureEngine& engine, TChannelState& panel) {}
};

class TMeasureEngine {
 public:
  TMeasureEngine();
  ~TMeasureEngine();
  TMeasureEngine(const TMeasureEngine&) = delete;
  TMeasureEngine& operator=(const TMeasureEngine&) = delete;

  // ---- shared settings and state ---------------------------------------
  std::atomic<int> BlockSize{512};
  std::atomic<int> SampleRate{512};
  std::atomic<int> ShownMeasureTime{0};
  std::atomic<int> ChannelCount{1};
  std::atomic<int> MeasureLimit{2147483647};
  std::atomic<int> StopReason{0};
  std::array<bool, 4> OutOfClassFlags{};
  std::array<bool, 4> OutOfFreqFlags{};
  int LampFlags = 0;        // under MeasureLock
  int HybridLampFlags = 0;  // under MeasureLock
  std::array<uint8_t, 4> FirstFrameSkip{};
  TAutoResetEvent BlockReadyEvent;
  TAutoResetEvent ThreadEndedEvent;
  std::mutex MeasureLock;
  std::array<TRealSPL, 3> RealSplFound;
  int RealSplFoundCount = 0;

  int MinimalLevelSetting = 0;  // the main window's minimal level (0 = "none")
  int MinimalLevel = 0;         // read at every FFTParse
  int RangeMinFreq = 10;
  int RangeMaxFreq = 120;
  double RtaAverageLevel = 0;
  float BinWidth = 1;
  bool MagnumEnabled = false;
  TMagnumTable MagnumCorrection{};
  bool SpectrumShown = false;

  std::array<TChannelAnalysis, 4> ch;
  std::array<int, 4> SqlBlockCounters{};  // the page's sound-quality block counters

  // RTA points of the current block and the scoring rules of the run.
  std::vector<TEjection> PointsList;
  std::vector<TPointsRangeItem> RangeList;
  double PointsBase = 0;
  bool PointsBaseIsAverage = false;
  double PointsMaxScore = 100;

  // The active measuring page and its mode rules (set by the start control).
  TPageState* page = nullptr;
  TModeRules* rules = nullptr;

  // Time limit and stop: the thread records reaching its limit, so a Stop
  // that arrives at the same moment is not reported as a premature stop.
  bool LimitReached() const;
  void RecordLimitReached();
  // The Stop button: StopReason 2 when a limit is set and not yet reached.
  // Returns the StopReason now in force.
  int RecordStopRequest();
  void ResetRun();  // clears the limit record (start of a run)

  // ---- analysis ----------------------------------------------------------
  // Sizes the per-channel arrays for blocks of n samples (start of a run):
  // magnitudes and levels zeroed, RTA point arrays sized to n/2, linear and
  // THD averages dropped.
  void PrepareArrays(int n);
  // The thread's analysis of one block (MeasureLock held by the caller):
  // blocks[c] holds N samples of channel c, c < channels.
  void CalcFFT(const float* const* blocks, int channels, TRealFFT& fft, const TWindowTable& window,
               TPageMode mode);
  void ShowCommon();
  void FFTParse(TChannelState& P, int AFreqScale, THybridMode hybrid, TPageMode mode, bool peakHold);
  void CalcTHD();
  // The analysis of the thread class's Reset: octave averages and arrays
  // dropped, the page's sound-quality sums and counters zeroed.
  void Reset();
  // A channel's reset (TChannelPanel.Reset): octave averages and arrays of
  // that channel dropped, both frequency tables cleared.
  void ResetChannel(int c);
  // Clears the RTA averaging state and the SQL block counters of channels
  // 0..channels-1 (thread creation).
  void ClearRunState(int channels);

  // The bands of channel c's octave arrays for `fraction` (2 = whole
  // octave) within [max(minF,10), max(maxF,10) capped at 22000].
  void BandsInRange(int c, int fraction, int minF, int maxF, TOctaveArray& out) const;

  // ---- banks of an idle page (engine/banks/channelbanks.cpp) ----
  // Rewrites the bank curves and show flags of channel P's plot feed from
  // its banks, as the next block would, for a page that does not measure
  // (a capture, show box or load while idle). Call under MeasureLock.
  void RefreshBankCurves(TPageState& pg, TChannelState& P);

  // Log lines that would come once per block are only written with tracing
  // on (VARNABY_ENGINE_TRACE=1 in the environment, or set here).
  bool trace = false;

 private:
  // ---- the steps of FFTParse (fftparse.cpp), in the order they run ----
  // The settings of one call, resolved once: the page's choices as numbers.
  struct TBlockCall {
    int c = 0;               // channel
    int N = 0, L = 0;        // block size, bins used
    TPageMode mode = pmNone;
    THybridMode hybrid = hmNONE;
    int AFreqScale = 10;
    bool peakHold = false, spl = false, peakBins = false;
    bool logScale = false, autoSpectrum = false, detector = false;
    int bound = 120;         // frequency bound, Hz
    bool octaveMode = false; // the points are bands of `fraction`
    int fraction = 1;
    int points = 0;          // bins or bands walked
    int K = 0;               // points the plot shows
    double B = 1;            // point spacing, Hz
    double ref = 0;          // the channel's reference, dB
    int weighting = 0;
    bool integral = false, collectPoints = false;
  };
  // What the walk over the points gathered.
  struct TPointScan {
    int rtaCount = 0;
    double rtaSum = 0;
    int integralCount = 0;
    double integralSum = 0;
    bool outOfBand = false;
    double outOfBandLevel = -std::numeric_limits<double>::infinity();
    double outOfBandFreq = 0;
  };
  TBlockCall blockSettings(TChannelState& P, int AFreqScale, THybridMode hybrid, TPageMode mode, bool peakHold);
  void resetAndFillTable(TChannelState& P, const TBlockCall& b);
  bool chooseBands(TChannelState& P, TBlockCall& b);
  TPointScan scanPoints(TChannelState& P, const TBlockCall& b);
  const double* binWeights(int c, const TChannelState& P, int weighting, int count);
  void frequencyDetector(TChannelState& P, const TBlockCall& b, const TPointScan& s);
  void levelOfBlock(TChannelState& P, const TBlockCall& b);
  void holdPeakBins(TChannelState& P, const TBlockCall& b);
  void feedViews(TChannelState& P, const TBlockCall& b);
  void soundQualityAverage(TChannelState& P, const TBlockCall& b);

  void plotFeed(TChannelState& P, int c, TPageMode mode, bool peakHold, bool octaveMode, int fraction, int points,
                int K, double B, double ref, int weighting, int AFreqScale, bool logScale, bool autoSpectrum);
  void bankCapture(TChannelState& P, int c, TPageMode mode);
  double bankPointLevel(const TBank& bank, TChannelState& P, int M, double f, TPageMode mode, bool peakHold,
                        bool octaveMode, int fraction, double ref, int weighting) const;

  mutable std::mutex stopMutex_;
  bool limitReached_ = false;
};

// Logs a line of the once-per-block kind (only with tracing on).
void EngineTrace(const TMeasureEngine& engine, const QString& tag, const QString& text);
