#pragma once
// The measuring engine's view of a measuring page and its channel panels, as
// plain data. The page (a widget, built elsewhere) fills the settings parts
// from its controls, the engine writes the running values and the result
// record, and the scoreboards and plots read them back. Everything here is
// read and written on the user-interface thread, inside the thread's
// synchronised show steps; the measurement thread itself only sees its own
// parameters and the engine's shared fields (engine.h).

#include "core/jsonwriter.h"
#include "core/types.h"
#include "engine/bandanalysis.h"
#include "engine/power/hybridpower.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------
// Banks (a snapshot of a channel's spectrum, drawn as an extra curve)

#pragma pack(push, 1)
struct THybridValues {
  float Volt = 0;
  float Amp = 0;
  float Pow = 0;
  float Res = 0;
  float Kpd = 0;
  bool PowEdIzm = false;  // power in watts (true) or volt-amperes
  bool showHyb = false;   // the point has power values
};
#pragma pack(pop)
static_assert(sizeof(THybridValues) == 22, "THybridValues is 22 bytes in bank files");

struct TBank {
  std::array<TOctaveArray, 7> bOctaves;  // fraction k of OctaveFractions
  std::vector<float> bArray;             // held level per bin, without reference
  std::vector<float> FSPLPeakArray;      // peak SPL per bin
  THybridValues HybVals;                 // not used by the banks

  explicit TBank(int cSize) : bArray(size_t(cSize > 0 ? cSize : 0), 0.0f) {}
  TBank(const float* cWaveArray, int n) : bArray(cWaveArray, cWaveArray + (n > 0 ? n : 0)) {}
};

// ---------------------------------------------------------------------------
// What the spectrum plot of a channel is given after every block

struct TSpectrumPoint {
  float freq = 0;      // Hz
  float nextFreq = 0;  // the next point's frequency (bar width)
  float level = 0;     // dB
  float plotMax = 0;   // the plot's maximum level
  bool realSplMark = false;  // one of the collected RealSPL frequencies
  std::array<float, 4> bank{};  // the four bank curves at this point (0 without a bank)
};

struct TSpectrumPlotFeed {
  bool Lock = false;       // set while the engine rewrites the points
  TPageMode mode = pmNone;
  int freqScale = 10;      // AFreqScale of the show procedure
  bool logScale = false;
  double levelMin = 0;
  double levelMax = 0;
  double freqMin = 0;
  double freqMax = 0;
  int indexOfMax = 0;      // display index of the highest point within the display range
  double redLine = 0;      // the RTA average line; 0 = hidden
  std::vector<TSpectrumPoint> points;
  std::array<bool, 4> bankShown{};  // bank b has a curve
  // Per-point power values of the power pairing (filled by the power part)
  // and their copies taken with a bank capture.
  std::vector<THybridValues> powerValues;
  std::array<std::vector<THybridValues>, 4> bankPowerValues;
  unsigned updates = 0;    // counts the feeds, so a view can tell a new one
  // --- plot views: the octave fraction of band mode (1 = bins, not bands),
  // so the view can tell a band axis with equal bar widths from a log axis.
  int octaveFraction = 1;
};

struct TRealSPL {
  double power = 0;
  double freq = -1.0;
  bool valid = false;
};

// The values of a channel's scoreboard that the result record copies.
struct TScoreboardValues {
  bool powerPanelVisible = false;
  bool sqlPanelVisible = false;
  bool hybridSplPanelVisible = false;
  double volt = 0;
  double ampere = 0;
  double hybridSpl = 0;
};

// ---------------------------------------------------------------------------
// One channel panel

struct TChannelState {
  explicit TChannelState(int tag = 0);

  int Tag = 0;    // channel number 0..3
  QString Name;   // component name, e.g. "ChannelPanel0"

  // Frequency tables: Freq and Correction come from the calibration at start.
  TFFTPairs accumFFTPairs;
  TFFTPairs accumFFTHybrid;

  // Settings of the channel (filled by the page before and during a run).
  double vReferenceValue = 0;  // calibration reference, dB
  int cpFreqBound = 120;       // Hz
  int mFreqMin = 10;           // measuring range, Hz
  int mFreqMax = 120;
  int vFreqMin = 10;           // display range, Hz
  int vFreqMax = 120;
  double vAmpMin = 100;        // display levels, dB
  double vAmpMax = 180;
  // Spectrum element of the channel.
  bool chkLogScale = false;
  bool chkAutoSpectrum = true;
  bool chkRTAAverage = true;
  QString cbbOctave = QStringLiteral("none");  // "none", "1/1", "1/3", ...
  int cbbWeighting = 0;                         // 0 none, 1 A, 2 B, 3 C, 4 D
  int spectrumWidthPx = 0;                      // 0 = not shown / unknown
  // Tamsel sensors of this channel (1-based), for hybrid items.
  int PwrRealNumber = 0;
  int SplRealNumber = 0;
  int RtaRealNumber = 0;

  // Running values of the spectrum analysis.
  double rmaxPabsolute = 0;
  int rIndexOfMaxAbsolute = -10;
  double rmaxP = 0, rmaxF = 0, rminP = 0, rminF = 0;
  int rIndexOfMax = 0;
  double rmaxPToShow = 0;
  double rmaxPPrevoius = 0;
  double vmaxP = 0, vmaxF = 0, vminP = 0, vminF = 0;
  double liveMaxP = 0;
  double liveFreq = 0;
  double maxRealDbOnMeasure = 0;
  double AVGmaxFreq = 0;
  int FreqOut = 0;  // 0 nothing, 1 detected, 2 reported
  double FreqOutValue = 0;
  double DBOutValue = 0;
  TRealSPL RealSPL;
  bool PWR_SPLPeakDetected = false;
  double RtaIntergalAverageValue = 0;
  double chdbAverage = 0;
  int SubSonicSuicideFreqIndex = -1;
  double SubSonicSuicideFreqValue = 0;

  // Values of the mode rules and the scoreboard that the result record reads.
  double masterPeakLevel = 0;
  QString masterPeakLevelSuffix = QStringLiteral(" dB");
  double masterPeakFreqProperty = 0;
  double slavePeakLevel = 0;
  double masterPeakLevelSPL = 0;
  double rAverageMasterPeakLevel = 0;
  double rMasterAverageLevel = 0;
  double SubSonicLastPowerTotal = 0;
  double SubSonicLastPowerWithoutK = 0;
  double hSqlLongAvg = 0;
  double DopValue = 0;
  double PWR_VA = 0;
  double PWR_Watt = 0;
  TScoreboardValues scoreboard;
  // The level-in-time data of the channel's wave plot.
  std::vector<float> levelInTime;

  // The per-channel result record.
  double ResultFrequency = 0;
  double ResultPower = 0;
  double ResultPower2 = 0;
  double ResultWind = 0;
  unsigned ResultMeasureTime = 0;
  TResultFinal ResultFinal = rfNormal;
  std::optional<OrderedJsonObject> ResultSplData;  // "SPL_Wind"
  std::optional<OrderedJsonObject> ResultPWRdata;  // "PWR_Volt", "PWR_Amper", "PWR_VA" | "PWR_Power"
  std::optional<OrderedJsonObject> ResultSqlData;  // "SQL_LongAvg"
  std::optional<QStringList> CommonAttr;           // mode summary lines
  QStringList MeasureLog;                          // "[time] text" lines

  // Banks of the channel.
  std::array<std::unique_ptr<TBank>, 4> SavedFFT;
  std::array<bool, 4> activeBank{};
  // ---- bank show boxes (engine/banks/channelbanks.h) ----
  // Bank b's curve stays off the plot while its show box is unticked.
  std::array<bool, 4> bankHidden{};

  TSpectrumPlotFeed spectrumPlot;

  // ---- start/stop control (engine/session.h) ----
  // How far the power pairing went over the page's power limit, in watts;
  // -1 while no limit was crossed (a reset sets it back).
  double FPowerOverflow = -1;

  // ---- power pairing (engine/power/hybridpower.h) ----
  // The held power values and the "Avg" sums of the channel's power strip
  // (a reset sets them to 0).
  THybridPowerHeld hybridPowerHeld;

  // Appends v to the level-in-time data (kept to its reserved length).
  void AddInTime(float v);

  // --- channel panel options (written by the page's handlers) ---
  QString Caption;             // "Kickpanel", "Headrest", "Windshield" on All Around SPL; else empty
  int iRoundDigits = 1;        // decimals shown (1 or 2)
  bool tabloRollUp = true;     // element expanded ("Result" ticked)
  bool waveRollUp = true;
  bool spectrumRollUp = true;
  bool windowed = false;       // the scoreboard is shown in the windowed scoreboard
  bool showExInfo = false;
  int waveView = 0;            // 0 wave form, 1 value in time
  int octaveIndex = 0;         // index in "none", "1/3", "1/6", "1/9", "1/12", "1/24", "1/1"
  // --- end of channel panel options ---
};

// ---------------------------------------------------------------------------
// Sound-quality band factors of a page (12 rows, one per octave from 7.8125 Hz)

struct TSqlOctaveCorrections {
  static constexpr std::array<double, 12> Freqs = {7.8125, 15.625, 31.25, 62.5, 125, 250,
                                                   500,    1000,   2000,  4000, 8000, 16000};
  std::array<double, 12> factors{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The factor of the row whose band (from its centre / 2^(1/6)) holds f;
  // 1 below the first row.
  double GetCorrection(double f) const;
};

// ---------------------------------------------------------------------------
// One measuring page

struct TPageState {
  TPageState();

  TPageMode Mode = pmSPL;        // what the page is
  TPageMode ActiveMode = pmSPL;  // the rule in force (a league page's class mode)
  THybridMode HybridMode = hmNONE;
  int HybridChannels = 0;
  int AvailChannels = 1;
  bool vPeakHold = false;
  int cbbRTAAverageAmp = 1;      // RTA averaging depth chosen
  int cbbPeakFreqOrPoints = 0;   // 0 peak, 1 points, 2 THD, 3 average, 4 integral average
  int cbbPFoPminFreq = 10;       // RTA measuring range, Hz
  int cbbPFoPmaxFreq = 22000;
  bool s_chkFreqDetector = false;
  bool cbCommonSettings = false; // visible and ticked
  int powerModeIndex = 0;        // 0 AC, 1 DC
  int acModeIndex = 0;           // 0 VA, 1 W
  bool countDownDisplay = false; // the channel timers count down from the limit
  TWeightingTable WeightingKoef;
  bool WasMeasure = false;
  unsigned LastMeasureTime = 0;  // seconds
  std::array<double, 4> rSummAvg{};
  TSqlOctaveCorrections frmOctaveCorrectionsSQL;
  std::array<std::unique_ptr<TChannelState>, 4> channels;

  TChannelState& channel(int i) { return *channels[size_t(i)]; }

  // --- options strip of the page (written by the page's handlers) ---
  TPageMode SubMode = pmSPL;      // the mode the scoreboards take (a league page's class mode)
  bool SecondChannelEnabled = false;
  int shownChannels = 1;          // channels shown (channel box index + 1)
  int classIndex = -1;            // league page: class chosen
  int iRoundDigits = 1;           // decimals shown (1 or 2)
  bool peakCounter = false;
  bool noiseReduction = false;
  int measurePeriod = 0;          // seconds, 0 none
  int freqBound = 120;            // Hz
  int freqBoundUpper = 120;       // the largest bound offered
  int freqIndent = 10;            // Real SPL
  int minimalSpl = 135;           // Real SPL, dB
  int avgPeriod = 1;
  QString avgAmpMin, avgAmpMax;   // AVG/SQL available amplitudes, as typed
  int calibrationType = 0;        // 0 Classic, 1 Magnum
  int windUnit = 0;               // 0 m/s, 1 km/h, 2 mph
  int windAlgo = 0;               // 0 AMP, 1 RMS, 2 FZ
  int windCoeff10 = 10;           // coefficient x 10
  QString targetFreq = QStringLiteral("none");
  QString targetCoeff = QStringLiteral("1.0");
  int hybridMinAmpIndex = 0;
  int hybridMaxAmpIndex = 0;
  int hybridOctaveIndex = 0;
  bool hybridSumResults = false;
  QString powerLimit = QStringLiteral("none");     // W or "none"
  QString powerLimitMin = QStringLiteral("none");
  int powerHold = 0;
  // --- end of options strip ---
};

bool IsSplFamily(TPageMode m);     // pmSPL, pmAVG_BASSRIDE, pmRealSPL, pmAllAroundSPL, pmSubsonicSuicide, pmWind
bool IsPeakBinMode(TPageMode m);   // pmSPL, pmRealSPL, pmWind
bool IsAvgFamily(TPageMode m);     // pmAVG_BASSRIDE, pmAllAroundSPL, pmSubsonicSuicide
