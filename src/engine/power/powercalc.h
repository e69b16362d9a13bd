#pragma once
// Electrical power of one AC/DC sensor, without widgets: the intake of the
// unit's sensor words, the sliding window of voltage/current pairs, the
// block computation (volts, amperes, powers, power factor, impedance,
// frequency, THD), the scoreboard holds, the history rows and their texts
// and CSV export.
//
// The AC/DC page owns one TPowerChannel per channel and copies the values in
// `ac()`/`dc()` onto its scoreboards after each block; `varnaby-cli power`
// drives the same objects from a WAV file, so both show the same figures.
//
// Everything here runs on one thread (the user-interface thread of the page,
// or the command line's only thread). A block allocates nothing: the FFTs and
// buffers are made once per channel and the history reserves its rows.

#include "engine/bandanalysis.h"
#include "engine/boardtext.h"
#include "engine/fftwrap.h"
#include "engine/power/powerfilter.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int kPowerBlock = 16384;          // pairs in the sliding window
constexpr int kPowerQueueValues = 32768;    // values (V, A, V, A ...) a queue holds per tick
constexpr int kVoltBase = 83;               // the volts divider edit is an offset to this
constexpr int kAmperBase = 20;              // the amperes divider edit is an offset to this

// ---------------------------------------------------------------------------
// Sensor words

// One sensor word as a sample: the low 14 bits scaled to +-32767
// (((w * 4) AND 0xFFFC) - 32767).
inline float AcdcWordToSample(uint16_t w) { return float(int((unsigned(w) * 4u) & 0xFFFCu) - 32767); }

// Appends the little-endian words of one frame to a queue of `capacity`
// values at *pos, as samples, or as 0 when the frame state is not 0 (a bad
// frame must not look like a signal). Appending stops at the capacity; the
// number of words left out is returned.
int AppendAcdcFrame(float* queue, int* pos, int capacity, const uint8_t* frame, int byteCount, int frameState);

// ---------------------------------------------------------------------------
// One history row (16 singles in this order; the names are the field names
// of the command line's JSON).

struct TValues {
  float vAvgVolt = 0;
  float vAvgVoltNoCal = 0;
  float vAvgAmper = 0;
  float vAvgAmperNoCal = 0;
  float vPower = 0;
  float vSqrVolt = 0;
  float vSqrAmper = 0;
  float vSqrPower = 0;
  float vActivePower = 0;
  float vPowerK = 0;
  float vImpedans = 0;
  float vFreq = 0;
  float vTHD = 0;
  float vKPD = 0;
  float vMinVolt = 0;
  float vMaxVolt = 0;
};
static_assert(sizeof(TValues) == 16 * sizeof(float));
extern const std::array<const char*, 16> kValuesFieldNames;
inline const float* ValuesFields(const TValues& v) { return &v.vAvgVolt; }

// ---------------------------------------------------------------------------
// Scaling

// What turns filtered sensor samples into volts and amperes.
struct TPowerScaling {
  double voltDivider = 0;   // offset to kVoltBase
  double amperDivider = 0;  // offset to kAmperBase
  double refV = 0, refA = 0;
  double multV = 1, multA = 1;
  int acdcDivider = 1;      // 10 with the "10 mV/A" current sensor

  double DivV() const { return voltDivider + kVoltBase; }
  double DivA() const { return amperDivider + kAmperBase; }
};
// A divider edit as a number: 0 when the text is not one.
double DividerFromText(const QString& text);
// A reference edit as a number: 0 when the text is not one.
double ReferenceFromText(const QString& text);
// A multiplier text as a number: 1 when it is not a number within lo..hi.
double MultiplierFromText(const QString& text, double lo = 0, double hi = 100);
// False, with the reason, when a divider makes its base zero (every volt or
// ampere would be a division by zero).
bool PowerScalingUsable(const TPowerScaling& s, QString* error);

// Levels of one scaled block.
struct TBlockLevels {
  double dc = 0;    // ref + mean(x * mult) / div
  double rms = 0;   // RMS of the AC part, / div
  double mean = 0;  // mean(x * mult)
  double lowest = 0, highest = 0;  // of ref * div + x * mult
};
// Scales x[0..n) by mult and leaves its AC part (x * mult - mean) in place.
// Sums are taken in double: single-precision running sums over 16 384
// samples drift by hundredths of a volt.
TBlockLevels ScalePowerBlock(float* x, int n, double mult, double ref, double div);
// Mean absolute instantaneous power of two AC parts: |sum |v/divV * a/divA| / n|.
double MeanAbsolutePower(const float* v, const float* a, int n, double divV, double divA);

// ---------------------------------------------------------------------------
// Frequency and THD of a block's DC-free voltage

class TPowerSpectra {
 public:
  TPowerSpectra();
  // THD in % over the first 16 384 values of x (Hamming window, levels in
  // dB, fundamental and harmonics 2..11 by the RMS of three bins).
  double CalcChannelTHD(const float* x);
  // Resamples the first 16 384 values of x (32 768 values long) from 30 000
  // to 32 768 per second by nearest neighbour and centres them with zeros.
  void ResampleForFrequency(float* x);
  // The frequency in Hz of the strongest bin (1 Hz bins) above 0 dB; 0 when
  // none is.
  double CalcFrequency(const float* x);

 private:
  TRealFFT fftThd_;
  TRealFFT fftFreq_;
  TWindowTable windowThd_;
  TWindowTable windowFreq_;
  std::vector<float> levels_;
  std::vector<float> resampled_;
  std::vector<int> resampleIndex_;  // source sample of each resampled one
};

// ---------------------------------------------------------------------------
// Scoreboard values (what the AC and DC frames show; the holds compare
// against these exactly as the frames store them)

struct TAcBoardValues {
  double volts = 0, amperes = 0, power = 0, activePower = 0, powerK = 0, impedans = 0, freq = 0, thd = 0;
  bool thdRed = false;
  double multV = 1, multA = 1;
};
struct TDcBoardValues {
  double power = 0, volts = 0, amperes = 0, minVolts = 0, maxVolts = 0, kpd = 0;
  double multV = 1, multA = 1;
};

// Which channel's hold took a new power value (one flag per channel number,
// shared by the channels of one page); a "Sync n" hold consumes flag n.
struct TPowerSyncFlags {
  std::array<bool, 4> flag{};
  void Clear() { flag = {}; }
};

// The hold items of channel `number` (1..4) among `channelCount`: "None",
// "Max", "Min", "Avg", "Sync n" for each other channel, and in AC "Min THD",
// "MAX < THD%".
QStringList PowerHoldItems(int number, int channelCount, bool ac);
// The display-mode items offered in AC (mask 1) or DC (mask 2), in order.
std::vector<TDisplayModes> PowerDisplayModes(int mask);
QString PowerDisplayModeCaption(TDisplayModes m);
// The history plot's x-axis items of a mode ("Time" first).
QStringList PowerXAxisItems(bool ac);

// ---------------------------------------------------------------------------
// One channel

class TPowerChannel {
 public:
  TPowerChannel(int number, TPowerSyncFlags* flags);

  // ---- settings (the page writes these from its controls) ----
  int Number() const { return number_; }
  bool acMode = true;
  double thdLimit = 1;          // "MAX < THD%" limit, %
  TPowerScaling scaling;
  bool NoiseReduction = true;   // the page's box at the start
  bool kpdShown = false;        // the DC scoreboard shows its efficiency field
  // Hold index into HoldItems(); kept when the list is rebuilt and still valid.
  int holdIndex = 0;
  void SetChannelCount(int count);  // rebuilds the hold items
  void SetMode(bool ac);            // rebuilds the hold items
  const QStringList& HoldItems() const { return holdItems_; }
  // Chooses a hold by its item text; false when the list has no such item.
  bool SetHoldByName(const QString& name);

  // ---- cycle ----
  void InitWave(int dataLength = kPowerBlock);
  void ResetAverage();
  void Reset();
  void ResetPos() { rawPos_ = 0; }
  // Takes count / 2 (V, A) pairs; computes a block when the window is full.
  // Returns true when a block was computed.
  bool SetData2(const float* data, int count, int valid);
  // One block over the window. False (with the reason) when the scaling is
  // unusable; nothing is shown then.
  bool CalcData(QString* error = nullptr);

  // Efficiency: eff = va / shown DC power * 100 (0 when that power is not
  // above 0), at most 100.
  void SetKpd(double va);
  // -1 in DC, else the AC scoreboard's apparent power.
  double GetVa() const { return acMode ? ac_.power : -1; }

  // ---- read-outs ----
  const TAcBoardValues& ac() const { return ac_; }
  const TDcBoardValues& dc() const { return dc_; }
  int RawDataPos() const { return rawPos_; }
  int LastValid() const { return lastValid_; }
  int ValuePos() const { return valuePos_; }
  int ValuesCount() const { return int(values_.size()); }
  const TValues& Row(int i) const { return values_[size_t(i)]; }
  const TValues* Rows() const { return values_.data(); }
  const TValues& LastBlock() const { return last_; }
  QString HistoryHint(int index) const;
  // The oscilloscope curves of the last block (n values each).
  const std::vector<float>& ScopeV() const { return scopeV_; }
  const std::vector<float>& ScopeA() const { return scopeA_; }
  int ScopeLength() const { return scopeLen_; }
  bool StartFlag() const { return startFlag_; }

  // Auto calibration: the reference that makes the last row read `target`;
  // false without a history row.
  bool AutoCalVolts(double target, double* reference) const;
  bool AutoCalAmpers(double target, double* reference) const;

 private:
  void GrowHistory();
  void ShowAc(const TValues& v);
  void ShowDc(TValues& v);
  void ShowAcBlock(const TValues& v);
  bool consumePartnerFlag(int h);

  int number_;
  TPowerSyncFlags* flags_;
  int channelCount_ = 1;
  QStringList holdItems_;

  std::vector<float> rawV_, rawA_;
  int rawPos_ = 0;
  int lastValid_ = 0;
  std::vector<float> dataV_, dataA_, dataVdop_;
  std::vector<float> scopeV_, scopeA_;
  int scopeLen_ = 0;
  TPowerSpectra spectra_;

  std::vector<TValues> values_;
  int valuePos_ = 0;
  TValues last_;

  // Holds.
  double voltAvg_ = 0, amperAvg_ = 0, powerAvg_ = 0, actPowerAvg_ = 0, powKAvg_ = 0, impAvg_ = 0, thdAvg_ = 0,
         freqAvg_ = 0;
  int counterAvg_ = 0;
  double minTHD_ = 2000;
  int firstIter_ = 1;
  bool startFlag_ = true;

  TAcBoardValues ac_;
  TDcBoardValues dc_;
};

// The history as CSV lines (";" after every field, numbers with two
// decimals and the given decimal separator). xIndex 0 writes the measured
// rows in order; xIndex > 0 puts that column first and sorts by it,
// leaving out rows where it is 0. The column names are kept exactly as
// earlier versions wrote them, even "Power, (W)" for the apparent power.
QStringList HistoryCsvLines(const TValues* rows, int count, bool ac, bool kpd, int xIndex, QChar decimal);
// The column names of a mode.
QStringList HistoryCsvColumns(bool ac, bool kpd);
