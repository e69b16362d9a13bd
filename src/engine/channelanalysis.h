#pragma once
// One channel's spectrum analysis state, and the steps of a block that work
// on it alone: levels of the bins, bands of every fraction, the averaged and
// held level spectra, THD. The engine (engine.h) runs them in order for each
// channel; what they need from the page is passed in as plain values.

#include "engine/bandanalysis.h"
#include "engine/enginestate.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

// Which frequency table (and how many of its entries) something was derived
// from. A table is set at Start (bin frequencies or the calibration's); its
// place, size and ends tell a table that changed since.
struct TTableIdentity {
  const TFFTPair* table = nullptr;
  int count = -1;
  double first = 0, second = 0, last = 0;
  bool Matches(const TFFTPairs& pairs, int n) const;
  void Set(const TFFTPairs& pairs, int n);
  void Forget() { count = -1; }
};

// Per-channel analysis state (index = the channel panel's tag).
struct TChannelAnalysis {
  std::vector<float> MagnitudeSpectrum;  // N; entries 0..L-1 used
  std::vector<float> LevelSpectrum;      // L
  std::vector<float> HeldLevelSpectrum;  // L
  std::array<TOctaveArray, 7> OctaveSpectra;
  std::array<std::unique_ptr<TAverageContainer>, 7> OctaveAverages;
  std::unique_ptr<TAverageColumns> LinearAverage;
  int RtaAverageCount = 1;
  int ChannelOctaveFraction = 1;
  TOctaveArray ChannelOctaveBands;
  std::vector<float> ThdLevels;  // L: the averaged level of every bin (THD)
  std::unique_ptr<TAverageColumns> ThdAverage;
  double ThdFundamentalLevel = 0;
  double ThdValue = 0;
  double ThdFundamentalFreq = 0;
  // pmWind: RMS and span of the raw block.
  double WindRms = 0;
  double WindSpan = 0;

  // Work arrays of the block steps (the level of the block before averaging
  // and its linear powers, shared by the seven band passes and CalcTHD).
  std::vector<float> blockLevel;
  std::vector<double> blockPower;
  std::vector<float> work;    // L: scratch of the averaging steps
  unsigned fftSerial = 0;     // counts the transforms of this channel
  unsigned levelSerial = ~0u; // the transform blockLevel was computed from
  TOctaveArray bandScratch;

  // The bins of every band of the seven fractions, found once for the
  // frequency table they were made from (a new table, or a new run, finds
  // them again).
  std::array<TBandBinList, 7> bandRanges;
  TBandSumPlan bandSums;  // the seven fractions' sums in one walk
  TTableIdentity rangesOf;
  // The bins the THD search looks at (fMin <= frequency <= fLimit), as runs
  // [first, second) in bin order, found once for the table and the range;
  // and the mean square of every bin's three levels (-1: a level is empty).
  std::vector<std::pair<int, int>> thdRuns;
  TTableIdentity thdRunsOf;
  double thdRunsMin = 0, thdRunsLimit = 0;
  std::vector<double> thdSquares;  // L

  // The octave box's text as last read (FFTParse reads it again only when
  // the box got a new text) and its fraction.
  struct {
    const void* data = nullptr;
    qsizetype size = -1;
    int fraction = 1;
  } octaveText;
  // The weighting gain of every bin (pmRTA), for the table, weighting and
  // bin width it was made for.
  std::vector<double> binWeight;
  struct {
    const TFFTPair* table = nullptr;
    int count = -1;
    int weighting = -1;
    float binWidth = 0;
    const void* curve = nullptr;
    size_t curveSize = 0;
    double first = 0, last = 0;
  } weightsOf;

  // Sizes the arrays for blocks of n samples (magnitudes and levels zeroed,
  // averages dropped, band ranges to be found again).
  void Prepare(int n);

  // ---- the steps of a block, in order ----
  // 1. Level and linear power of every bin of the transform.
  void BlockLevels(int L);
  // 2. Bands of every fraction from the powers, averaged over
  //    RtaAverageCount blocks and held with peak hold; `sql` gives each band
  //    its sound-quality factor.
  void BlockBands(const TFFTPairs& pairs, int count, bool peakHold, bool sql, const TSqlOctaveCorrections& sqlFactors);
  // 3. The level spectrum (averaged over RtaAverageCount blocks when
  //    `averaged`) and the held one (held unless `holdOff`).
  void LevelSpectra(int L, bool averaged, bool holdOff);
  // THD of the block (CalcTHD): the averaged bin levels (depth blocks) plus
  // ref, the fundamental as the bin of the highest RMS of three neighbouring
  // levels with fMin <= f <= fLimit among the first `bins`, harmonics 2..11.
  // Returns the THD in %; sets ThdFundamentalLevel and ThdFundamentalFreq.
  double BlockThd(const TFFTPairs& pairs, int bins, int L, double ref, int depth, double fMin, double fLimit,
                  double binWidth);

 private:
  void findBandRanges(const TFFTPairs& pairs, int count);
  void findThdRuns(const TFFTPairs& pairs, int bins, double fMin, double fLimit);
  // The fundamental: the bin of the highest root mean square of its three
  // levels among thdRuns, the first one on a tie. False when no bin has
  // three levels with signal.
  bool thdFundamental(int L, int* bin, double* rms);
};
