/*
 * Holds the per-block arithmetic of the power meter and the channel that uses it. Sensor frames
 * become float samples, and a channel collects interleaved volt/ampere pairs into a sliding block.
 * Each full block is filtered, scaled into DC and RMS levels, passed through two FFTs for THD and
 * frequency, stored as a history row, and shown on the AC or DC scoreboard by the chosen hold
 * item. Channels sharing a TPowerSyncFlags set their own flag when a held value changes, and a
 * channel holding a "Sync" item shows its whole block once per partner flag it consumes. The CSV
 * helpers turn stored rows into text lines.
 */
#include "engine/power/powercalc.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

const std::array<const char*, 16> kValuesFieldNames = {
    "vAvgVolt",  "vAvgVoltNoCal", "vAvgAmper", "vAvgAmperNoCal", "vPower", "vSqrVolt", "vSqrAmper", "vSqrPower",
    "vActivePower", "vPowerK",    "vImpedans", "vFreq",          "vTHD",   "vKPD",     "vMinVolt",  "vMaxVolt"};

// ---------------------------------------------------------------------------
// Sensor words

int AppendAcdcFrame(float* queue, int* pos, int capacity, const uint8_t* frame, int byteCount, int frameState) {
  // Words are little-endian byte pairs, and an odd last byte is dropped. When frameState is not 0,
  // the words still take their slots but as zeros. The return value counts the words that did not
  // fit: 5 words with room for 3 return 2, and pos moves by 3.
  const int words = std::max(0, byteCount / 2);
  int p = *pos;
  int i = 0;
  for (; i < words && p < capacity; ++i, ++p) {
    const uint16_t w = uint16_t(frame[2 * i] | (frame[2 * i + 1] << 8));
    queue[p] = frameState == 0 ? AcdcWordToSample(w) : 0.0f;
  }
  *pos = p;
  return words - i;
}

// ---------------------------------------------------------------------------
// Scaling

double DividerFromText(const QString& text) { return TextToFloat(text, 0.0); }
// An unparsable text gives 0 for both the divider and the reference; a zero divider is caught
// later by PowerScalingUsable.
double ReferenceFromText(const QString& text) { return TextToFloat(text, 0.0); }

double MultiplierFromText(const QString& text, double lo, double hi) {
  double v = 0;
  // Any failure, including a value outside lo..hi, falls back to 1 rather than being clamped.
  if (!ParseFloatText(text, &v) || !std::isfinite(v) || v < lo || v > hi) return 1;
  return v;
}

bool PowerScalingUsable(const TPowerScaling& s, QString* error) {
  auto bad = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // This check runs before any block is scaled, since both divisors sit in the denominators of the
  // RMS, DC and power figures.
  if (!std::isfinite(s.DivV()) || s.DivV() == 0)
    return bad(Format("the volts divider %s makes the divisor zero", {FloatToShortText(s.voltDivider)}));
  if (!std::isfinite(s.DivA()) || s.DivA() == 0)
    return bad(Format("the amperes divider %s makes the divisor zero", {FloatToShortText(s.amperDivider)}));
  return true;
}

TBlockLevels ScalePowerBlock(float* x, int n, double mult, double ref, double div) {
  TBlockLevels r;
  // With no valid samples, only the DC level is set, to the reference alone.
  if (n <= 0) {
    r.dc = ref;
    return r;
  }
  const float m = float(mult);
  double sum = 0;
  float lo = 0, hi = 0;
  // The samples are overwritten twice: first with their scaled value, then below with that value
  // minus the block mean, so callers get the AC part back in x.
  for (int i = 0; i < n; ++i) {
    const float v = x[i] * m;
    x[i] = v;
    sum += v;
    if (i == 0 || v < lo) lo = v;
    if (i == 0 || v > hi) hi = v;
  }
  r.mean = sum / n;
  const float mean = float(r.mean);
  double q = 0;
  for (int i = 0; i < n; ++i) {
    const float a = x[i] - mean;
    x[i] = a;
    q += double(a) * a;
  }
  // Example: x = {1, 3}, mult 2 gives scaled {2, 6}, mean 4, deviations {-2, 2} and mean square 4;
  // with div 2, rms is 2/2 = 1 and dc is ref + 2. The extremes stay in scaled units, offset by ref
  // times div rather than divided.
  r.rms = std::sqrt(q / n) / std::abs(div);
  r.dc = ref + r.mean / div;
  r.lowest = ref * div + lo;
  r.highest = ref * div + hi;
  return r;
}

double MeanAbsolutePower(const float* v, const float* a, int n, double divV, double divA) {
  if (n <= 0) return 0;
  double s = 0;
  // Dividing the summed products once by divV·divA puts the result on the same scale as the RMS
  // and DC levels.
  for (int i = 0; i < n; ++i) s += std::abs(double(v[i]) * double(a[i]));
  return std::abs(s / (divV * divA) / n);
}

// ---------------------------------------------------------------------------
// Frequency and THD

namespace {
constexpr int kFreqFFT = 32768;
constexpr int kResampled = 17896;  // round(16384 * 32768 / 30000)

void LevelsOf(const float* packed, int n, float* levels) {
  TRealFFT::Magnitudes(packed, n, levels);
  // Zero magnitudes give 0 dB rather than minus infinity, so the averages below stay finite.
  for (int j = 0; j < n / 2; ++j) levels[j] = levels[j] > 0 ? 20.0f * std::log10(levels[j]) : 0.0f;
}
}  // namespace

TPowerSpectra::TPowerSpectra()
    : fftThd_(kPowerBlock),
      fftFreq_(kFreqFFT),
      windowThd_(wiHamming, kPowerBlock),
      windowFreq_(wiHamming, kFreqFFT),
      levels_(kFreqFFT / 2),
      resampled_(kResampled),
      resampleIndex_(kResampled) {
  // This is a nearest-neighbour map: output sample i reads input i·30000/32768, e.g. i = 100 reads
  // input 92; the clamp keeps every index inside the block.
  for (int i = 0; i < kResampled; ++i)
    resampleIndex_[size_t(i)] =
        int(std::clamp<long long>(RoundHalfEven(double(i) * 30000.0 / 32768.0), 0, kPowerBlock - 1));
}

double TPowerSpectra::CalcChannelTHD(const float* x) {
  const int bins = kPowerBlock / 2;
  windowThd_.ApplyTo(x, fftThd_.Input(), kPowerBlock);
  fftThd_.Execute();
  float* level = levels_.data();
  LevelsOf(fftThd_.Output(), kPowerBlock, level);
  // r(k) is the RMS of the dB levels of bins k-1..k+1, using only bins that exist, so each edge
  // bin averages two values.
  auto r = [&](int k) -> double {
    double s = 0;
    int c = 0;
    for (int j = k - 1; j <= k + 1; ++j)
      if (j >= 0 && j < bins) {
        s += double(level[j]) * level[j];
        ++c;
      }
    return c ? std::sqrt(s / c) : 0.0;
  };
  int k1 = 0;
  double lf = r(0);
  for (int k = 1; k < bins; ++k) {
    const double v = r(k);
    if (v > lf) {
      lf = v;
      k1 = k;
    }
  }
  double sum = 0;
  // Harmonics 2 to 11 of the fundamental bin k1 each add the power ratio of their level to the
  // fundamental's. Example: one harmonic 40 dB down adds 1e-4, giving sqrt(1e-4)·100 = 1 %. A
  // harmonic past the half-spectrum counts as 0 dB. When bin 0 is strongest, every harmonic index
  // is 0 and each term is 1.
  for (int h = 2; h <= 11; ++h) {
    const long long c = (long long)h * k1;
    if (c > kPowerBlock - 1) break;
    const double lh = c - 1 < bins ? r(int(c)) : 0.0;
    sum += std::pow(10.0, (lh - lf) / 10.0);
  }
  return std::sqrt(sum) * 100.0;
}

void TPowerSpectra::ResampleForFrequency(float* x) {
  // The samples are gathered into resampled_ first because the result is written back over the
  // same array that is read.
  for (int i = 0; i < kResampled; ++i) resampled_[size_t(i)] = x[resampleIndex_[size_t(i)]];
  // The resampled run is centred in the kFreqFFT-long buffer with zeros on both sides, so x must
  // hold kFreqFFT floats.
  const int lead = (kFreqFFT - kResampled) / 2;
  std::fill(x, x + lead, 0.0f);
  std::copy(resampled_.begin(), resampled_.end(), x + lead);
  std::fill(x + lead + kResampled, x + kFreqFFT, 0.0f);
}

double TPowerSpectra::CalcFrequency(const float* x) {
  windowFreq_.ApplyTo(x, fftFreq_.Input(), kFreqFFT);
  fftFreq_.Execute();
  float* mag = levels_.data();
  TRealFFT::Magnitudes(fftFreq_.Output(), kFreqFFT, mag);
  // The strongest bin, not merely the first one that beats those before it
  // (which is bin 0 for almost any signal). A level above 0 dB is a
  // magnitude above 1, so no logarithm is needed.
  int best = -1;
  float bestMag = 1.0f;
  // The strict comparison means that on a tie the lower bin wins.
  for (int j = 0; j < kFreqFFT / 2; ++j)
    if (mag[j] > bestMag) {
      bestMag = mag[j];
      best = j;
    }
  return best < 0 ? 0.0 : double(best);  // bin width 32768 / 32768 = 1 Hz
}

// ---------------------------------------------------------------------------
// Item lists

QStringList PowerHoldItems(int number, int channelCount, bool ac) {
  // ShowAc and ShowDc test the four fixed items by index 0..3, and the Sync items name every other
  // channel. In AC mode the two THD items come last, where ShowAc finds them at c-2 and c-1.
  // Example: channel 2 of 3, AC: None, Max, Min, Avg, Sync 1, Sync 3, Min THD, MAX < THD%.
  QStringList items{QStringLiteral("None"), QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("Avg")};
  for (int k = 1; k <= std::clamp(channelCount, 1, 4); ++k)
    if (k != number) items << Format("Sync %d", {k});
  if (ac) items << QStringLiteral("Min THD") << QStringLiteral("MAX < THD%");
  return items;
}

std::vector<TDisplayModes> PowerDisplayModes(int mask) {
  // Mask 2 gets its own three-mode list; any other mask gets the five standard modes.
  if (mask == 2) return {dmFull, dmShortW, dmExVolts};
  return {dmFull, dmNormW, dmNormVA, dmShortW, dmShortVA};
}

QString PowerDisplayModeCaption(TDisplayModes m) {
  switch (m) {
    case dmFull: return QStringLiteral("Full");
    case dmNormW: return QStringLiteral("Norm-W");
    case dmNormVA: return QStringLiteral("Norm-VA");
    case dmShortW: return QStringLiteral("Short-W");
    case dmShortVA: return QStringLiteral("Short-VA");
    case dmExVolts: return QStringLiteral("Ex-Volts");
  }
  // Modes not listed above get an empty caption.
  return {};
}

QStringList PowerXAxisItems(bool ac) {
  // The AC list adds the VA power, power factor, THD and frequency axes.
  if (ac)
    return {QStringLiteral("Time"),  QStringLiteral("Volts"),        QStringLiteral("Amperes"),
            QStringLiteral("Power (W)"), QStringLiteral("Power (VA)"), QStringLiteral("Ohms"),
            QStringLiteral("Power Factor"), QStringLiteral("THD"),    QStringLiteral("Freq")};
  return {QStringLiteral("Time"), QStringLiteral("Volts"), QStringLiteral("Amperes"), QStringLiteral("Power"),
          QStringLiteral("Ohms")};
}

// ---------------------------------------------------------------------------
// Channel

TPowerChannel::TPowerChannel(int number, TPowerSyncFlags* flags)
    : number_(number),
      flags_(flags),
      rawV_(kPowerBlock),
      rawA_(kPowerBlock),
      dataV_(kPowerBlock),
      dataA_(kPowerBlock),
      dataVdop_(kFreqFFT),
      scopeV_(kPowerBlock),
      scopeA_(kPowerBlock) {
  // dataVdop_ is kFreqFFT long because ResampleForFrequency and CalcFrequency work on that many
  // samples in it.
  holdItems_ = PowerHoldItems(number_, channelCount_, acMode);
  values_.reserve(6000);  // ten minutes of blocks before the history reallocates
}

void TPowerChannel::SetChannelCount(int count) {
  if (count == channelCount_) return;
  channelCount_ = count;
  holdItems_ = PowerHoldItems(number_, channelCount_, acMode);
  // An index still in range keeps its number even if a different item now sits there; only an
  // out-of-range index falls back to None.
  if (holdIndex >= holdItems_.size()) holdIndex = 0;
}

void TPowerChannel::SetMode(bool ac) {
  acMode = ac;
  holdItems_ = PowerHoldItems(number_, channelCount_, acMode);
  if (holdIndex >= holdItems_.size()) holdIndex = 0;
}

bool TPowerChannel::SetHoldByName(const QString& name) {
  for (int i = 0; i < holdItems_.size(); ++i)
    if (holdItems_[i].compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
      holdIndex = i;
      return true;
    }
  return false;
}

void TPowerChannel::InitWave(int dataLength) {
  (void)dataLength;
  // minTHD_ starts high so that a first block whose THD is below it is shown under Min THD.
  minTHD_ = 2000;
  ac_.thdRed = false;
  valuePos_ = 0;
  values_.clear();
  // firstIter_ = 1 makes the next block show in full under most hold items; ShowAc clears it first
  // for the THD items.
  firstIter_ = 1;
  if (flags_) flags_->Clear();
  ResetAverage();
}

void TPowerChannel::ResetAverage() {
  counterAvg_ = 0;
  voltAvg_ = amperAvg_ = powerAvg_ = actPowerAvg_ = powKAvg_ = impAvg_ = thdAvg_ = freqAvg_ = 0;
}

void TPowerChannel::Reset() {
  InitWave(kPowerBlock);
  ResetPos();
  // The scoreboards' Reset: every value to 0, the multipliers stay.
  TAcBoardValues ac;
  // A fresh scoreboard struct zeroes every shown value, and only the multipliers are copied over.
  // startFlag_ makes the Min holds take the next block as their start.
  ac.multV = ac_.multV;
  ac.multA = ac_.multA;
  ac_ = ac;
  TDcBoardValues dc;
  dc.multV = dc_.multV;
  dc.multA = dc_.multA;
  dc_ = dc;
  startFlag_ = true;
}

bool TPowerChannel::SetData2(const float* data, int count, int valid) {
  lastValid_ = valid;
  int p = std::max(0, count / 2);
  // The raw arrays form a sliding window: when new pairs would overflow, the oldest samples are
  // shifted out. With a block of 16384, rawPos_ 16000 plus 1000 new pairs drops 616, keeps 15384
  // and ends full. CalcData does not move rawPos_, so each later call shifts in its pairs and
  // recomputes on the newest full block.
  if (p < kPowerBlock && rawPos_ + p > kPowerBlock - 1) {
    const int drop = rawPos_ + p - kPowerBlock;
    if (drop > 0) {
      std::memmove(rawV_.data(), rawV_.data() + drop, sizeof(float) * size_t(rawPos_ - drop));
      std::memmove(rawA_.data(), rawA_.data() + drop, sizeof(float) * size_t(rawPos_ - drop));
      rawPos_ -= drop;
    }
  } else if (p >= kPowerBlock) {
    rawPos_ = 0;
  }
  for (int i = 0; i < p && rawPos_ < kPowerBlock; ++i, ++rawPos_) {
    rawV_[size_t(rawPos_)] = data[2 * i];
    rawA_[size_t(rawPos_)] = data[2 * i + 1];
  }
  if (rawPos_ == kPowerBlock) return CalcData();
  return false;
}

void TPowerChannel::GrowHistory() {
  // The history grows by 50 rows once the write position reaches its end, so values_[valuePos_] is
  // in range afterwards.
  if (valuePos_ >= int(values_.size())) values_.resize(values_.size() + 50);
}

bool TPowerChannel::CalcData(QString* error) {
  // Nothing is computed or stored while either divisor is unusable; the error text names which
  // one.
  if (!PowerScalingUsable(scaling, error)) return false;
  const TPowerScaling& s = scaling;
  const double divV = s.DivV(), divA = s.DivA();
  // Multipliers outside 0..100 count as 1 here, while the hybrid power calculation uses 1..100.
  const double multV = (s.multV >= 0 && s.multV <= 100) ? s.multV : 1;
  const double multA = (s.multA >= 0 && s.multA <= 100) ? s.multA : 1;

  int invalid = 0;
  FilterPowerBlock(rawV_.data(), dataV_.data(), kPowerBlock, &invalid, NoiseReduction);
  // n comes from the voltage filter and bounds both channels; the current filter's count below
  // does not change it.
  const int n = kPowerBlock - invalid;
  GrowHistory();
  TValues& row = values_[size_t(valuePos_)];
  row = TValues{};

  // The DC-free, unscaled voltage for THD and frequency; the samples past
  // the valid ones are zero, never left over from an earlier block.
  double vd = 0;
  for (int i = 0; i < n; ++i) vd += dataV_[size_t(i)];
  const float avgVdop = float(vd / n);
  for (int i = 0; i < n; ++i) dataVdop_[size_t(i)] = dataV_[size_t(i)] - avgVdop;
  std::fill(dataVdop_.begin() + n, dataVdop_.end(), 0.0f);

  const TBlockLevels lv = ScalePowerBlock(dataV_.data(), n, multV, s.refV, divV);
  std::copy(dataV_.begin(), dataV_.begin() + n, scopeV_.begin());
  scopeLen_ = n;
  row.vAvgVolt = float(lv.dc);
  row.vAvgVoltNoCal = float(lv.dc - s.refV);
  row.vSqrVolt = float(lv.rms);
  // KPD is the efficiency SetKpd computed from an earlier DC power, and it is stored only when the
  // KPD column is shown.
  if (kpdShown) row.vKPD = float(dc_.kpd);

  FilterPowerBlock(rawA_.data(), dataA_.data(), kPowerBlock, &invalid, NoiseReduction);
  // The acdc divider scales the current down: multiplier 2 with divider 10 gives 0.2. A divider of
  // 0 or less leaves the multiplier as is.
  const double currentMult = s.acdcDivider > 0 ? multA / s.acdcDivider : multA;
  const TBlockLevels la = ScalePowerBlock(dataA_.data(), n, currentMult, s.refA, divA);
  std::copy(dataA_.begin(), dataA_.begin() + n, scopeA_.begin());
  row.vAvgAmper = float(la.dc);
  row.vAvgAmperNoCal = float(la.dc - s.refA);
  row.vSqrAmper = float(la.rms);

  const float vdc = row.vAvgVolt, adc = row.vAvgAmper, vrms = row.vSqrVolt, irms = row.vSqrAmper;
  row.vPower = std::abs(adc * vdc);
  row.vSqrPower = irms * vrms;
  // dataV_ and dataA_ now hold the scaled, mean-free samples, so the active power comes from the
  // AC parts.
  const float active = float(MeanAbsolutePower(dataV_.data(), dataA_.data(), n, divV, divA));
  row.vActivePower = active;
  // The power factor is capped at 1 and is 0 when the RMS product is 0; impedance also needs a
  // nonzero DC current.
  row.vPowerK = vrms * irms != 0 ? std::min(1.0f, active / (vrms * irms)) : 0.0f;
  row.vImpedans = (adc != 0 && irms != 0) ? std::abs(vrms / irms) : 0.0f;

  // THD must run before the resampling, which rewrites dataVdop_ in place for the frequency FFT.
  row.vTHD = float(spectra_.CalcChannelTHD(dataVdop_.data()));
  spectra_.ResampleForFrequency(dataVdop_.data());
  row.vFreq = float(spectra_.CalcFrequency(dataVdop_.data()));

  if (acMode) {
    ac_.multV = multV;
    ac_.multA = multA;
    ShowAc(row);
  } else {
    dc_.multV = multV;
    dc_.multA = multA;
    ShowDc(row);
  }
  // After the first computed block, the Min holds compare normally; the row becomes the last value
  // and the history advances.
  startFlag_ = false;
  last_ = row;
  ++valuePos_;
  return true;
}

bool TPowerChannel::consumePartnerFlag(int h) {
  // Only hold items past Avg that read "Sync k" qualify. The partner's flag is cleared here, so
  // the first channel to read a set flag uses it up.
  if (h <= 3 || h >= holdItems_.size() || !flags_) return false;
  const QString& item = holdItems_[h];
  if (!item.startsWith(QLatin1String("Sync "))) return false;
  const int partner = item.mid(5).toInt();
  if (partner < 1 || partner > 4 || !flags_->flag[size_t(partner - 1)]) return false;
  flags_->flag[size_t(partner - 1)] = false;
  return true;
}

void TPowerChannel::ShowAcBlock(const TValues& v) {
  ac_.volts = v.vSqrVolt;
  ac_.amperes = v.vSqrAmper;
  ac_.power = v.vSqrPower;
  ac_.activePower = v.vActivePower;
  ac_.powerK = v.vPowerK;
  ac_.impedans = v.vImpedans;
  ac_.freq = v.vFreq;
  ac_.thd = v.vTHD;
}

void TPowerChannel::ShowAc(const TValues& v) {
  const int c = int(holdItems_.size());
  const int h = std::clamp(holdIndex, 0, c - 1);
  // This marks the channel's own flag, so channels holding "Sync" to it show their next block in
  // full.
  auto setFlag = [this] {
    if (flags_ && number_ >= 1 && number_ <= 4) flags_->flag[size_t(number_ - 1)] = true;
  };
  auto showPowerGroup = [this, &v] {
    ac_.power = v.vSqrPower;
    ac_.activePower = v.vActivePower;
    ac_.powerK = v.vPowerK;
    ac_.impedans = v.vImpedans;
    ac_.freq = v.vFreq;
  };
  // Volts and amperes rise independently. The power group (VA, W, PF, impedance, frequency)
  // changes only with a new highest active power, which also raises the sync flag; the return
  // value says whether that happened.
  auto maxRule = [&] {
    if (v.vSqrVolt > ac_.volts) ac_.volts = v.vSqrVolt;
    if (v.vSqrAmper > ac_.amperes) ac_.amperes = v.vSqrAmper;
    if (v.vActivePower > ac_.activePower) {
      setFlag();
      showPowerGroup();
      return true;
    }
    return false;
  };
  // Sync items lie between Avg and the two THD items. A fresh partner flag forces a full block,
  // and the THD items never take the forced first block.
  if (h < c - 2 && h > 3 && consumePartnerFlag(h)) firstIter_ = 1;
  if (h >= c - 2) firstIter_ = 0;
  if (h == 0 || firstIter_ == 1) {
    ShowAcBlock(v);
  } else if (h == 1) {
    if (maxRule()) ac_.thd = v.vTHD;
  } else if (h == 2) {
    // startFlag_ seeds each Min value with the first block after a start or Reset.
    if (v.vSqrVolt < ac_.volts || startFlag_) ac_.volts = v.vSqrVolt;
    if (v.vSqrAmper < ac_.amperes || startFlag_) ac_.amperes = v.vSqrAmper;
    if (v.vActivePower < ac_.activePower || startFlag_) {
      setFlag();
      showPowerGroup();
      ac_.thd = v.vTHD;
    }
  } else if (h == 3) {
    // Avg accumulates in doubles and shows running means; VA is averaged from the product of the
    // RMS levels.
    voltAvg_ += v.vSqrVolt;
    amperAvg_ += v.vSqrAmper;
    powerAvg_ += std::abs(double(v.vSqrAmper) * v.vSqrVolt);
    actPowerAvg_ += v.vActivePower;
    powKAvg_ += v.vPowerK;
    impAvg_ += v.vImpedans;
    thdAvg_ += v.vTHD;
    freqAvg_ += v.vFreq;
    ++counterAvg_;
    ac_.volts = voltAvg_ / counterAvg_;
    ac_.amperes = amperAvg_ / counterAvg_;
    ac_.power = powerAvg_ / counterAvg_;
    ac_.activePower = actPowerAvg_ / counterAvg_;
    ac_.powerK = powKAvg_ / counterAvg_;
    ac_.impedans = impAvg_ / counterAvg_;
    ac_.thd = thdAvg_ / counterAvg_;
    ac_.freq = freqAvg_ / counterAvg_;
  } else if (h == c - 1) {
    // MAX < THD% always shows the current THD. A block above thdLimit only turns the THD red and
    // leaves the held Max values alone.
    ac_.thd = v.vTHD;
    if (thdLimit >= v.vTHD) {
      ac_.thdRed = false;
      maxRule();
    } else {
      ac_.thdRed = true;
    }
  } else if (h == c - 2) {
    // Min THD replaces the whole scoreboard whenever a block beats the lowest THD so far.
    if (v.vTHD < minTHD_) {
      minTHD_ = v.vTHD;
      setFlag();
      ShowAcBlock(v);
    }
  }
  // A "Sync" item without a fresh partner flag changes nothing.
  firstIter_ = 0;
}

void TPowerChannel::ShowDc(TValues& v) {
  const int c = int(holdItems_.size());
  const int h = std::clamp(holdIndex, 0, c - 1);
  auto setFlag = [this] {
    if (flags_ && number_ >= 1 && number_ <= 4) flags_->flag[size_t(number_ - 1)] = true;
  };
  // The lowest and highest DC volts are tracked under every hold item and written into the row,
  // which fills the history's min and max columns; that is why v is not const.
  if (v.vAvgVolt < dc_.minVolts || startFlag_) dc_.minVolts = v.vAvgVolt;
  if (v.vAvgVolt > dc_.maxVolts) dc_.maxVolts = v.vAvgVolt;
  v.vMinVolt = float(dc_.minVolts);
  v.vMaxVolt = float(dc_.maxVolts);
  // DC mode has no THD items, so any Sync item past Avg can force a full block, and the first
  // block after InitWave is shown whole under any item.
  if (h > 3 && consumePartnerFlag(h)) firstIter_ = 1;
  const double power = std::abs(double(v.vAvgAmper) * v.vAvgVolt);
  if (h == 0 || firstIter_ == 1) {
    dc_.power = v.vPower;
    dc_.volts = v.vAvgVolt;
    dc_.amperes = v.vAvgAmper;
  } else if (h == 1) {
    // Max shows the highest DC voltage seen. Amperes and power rise independently, and only a new
    // power peak raises the sync flag.
    dc_.volts = dc_.maxVolts;
    if (v.vAvgAmper > dc_.amperes) dc_.amperes = v.vAvgAmper;
    if (v.vPower > dc_.power) {
      dc_.power = v.vPower;
      setFlag();
    }
  } else if (h == 2) {
    dc_.volts = dc_.minVolts;
    if (v.vAvgAmper < dc_.amperes || startFlag_) dc_.amperes = v.vAvgAmper;
    if (v.vPower < dc_.power || startFlag_) {
      dc_.power = v.vPower;
      setFlag();
    }
  } else if (h == 3) {
    voltAvg_ += v.vAvgVolt;
    amperAvg_ += v.vAvgAmper;
    powerAvg_ += power;
    ++counterAvg_;
    dc_.volts = voltAvg_ / counterAvg_;
    dc_.amperes = amperAvg_ / counterAvg_;
    dc_.power = powerAvg_ / counterAvg_;
  }
  firstIter_ = 0;
}

void TPowerChannel::SetKpd(double va) {
  // Example: va 80 with DC power 100 gives 80 %. The result is capped at 100 and stays 0 while no
  // positive power has been shown.
  double eff = dc_.power > 0 ? va / dc_.power * 100.0 : 0.0;
  dc_.kpd = std::min(eff, 100.0);
}

QString TPowerChannel::HistoryHint(int index) const {
  // Only rows already computed are valid, so the index must be below valuePos_.
  if (index < 0 || index >= valuePos_) return QStringLiteral("bad index");
  const TValues& v = values_[size_t(index)];
  if (acMode)
    return Format("%0.2fV, %0.2fA, %0.2fVA, %0.2fW, PF=%0.2f, %0.2fOmh, %0.2fHz, %0.2f%%",
                  {v.vSqrVolt, v.vSqrAmper, v.vSqrPower, v.vActivePower, v.vPowerK, v.vImpedans, v.vFreq, v.vTHD});
  return Format("%0.2fV, %0.2fA, %0.2fW, %0.2fOhm", {v.vAvgVolt, v.vAvgAmper, v.vPower, v.vImpedans});
}

bool TPowerChannel::AutoCalVolts(double target, double* reference) const {
  // The NoCal value is dc less its reference, i.e. mean/div, so target minus it is the reference
  // that makes the same signal read target. Example: target 12 V and NoCal 11.8 V give 0.2. The
  // call returns false until a block has been stored.
  if (valuePos_ - 1 < 0 || valuePos_ - 1 >= int(values_.size())) return false;
  *reference = target - values_[size_t(valuePos_ - 1)].vAvgVoltNoCal;
  return true;
}

bool TPowerChannel::AutoCalAmpers(double target, double* reference) const {
  if (valuePos_ - 1 < 0 || valuePos_ - 1 >= int(values_.size())) return false;
  *reference = target - values_[size_t(valuePos_ - 1)].vAvgAmperNoCal;
  return true;
}

// ---------------------------------------------------------------------------
// CSV

namespace {
// Each column pairs a header name with a pointer to the TValues float it prints.
struct TCsvColumn {
  const char* name;
  float TValues::*field;
};
const TCsvColumn kAcColumns[] = {
    {"Volt, (V)", &TValues::vSqrVolt},          {"Amper, (A)", &TValues::vSqrAmper},
    {"Power, (W)", &TValues::vSqrPower},        {"Active Power, (VA)", &TValues::vActivePower},
    {"Impedance, (Ohm)", &TValues::vImpedans},  {"Power Factor", &TValues::vPowerK},
    {"THD, %", &TValues::vTHD},                 {"Frequency, Hz", &TValues::vFreq}};
// KPD is the last column, so dropping it leaves the first six.
const TCsvColumn kDcColumns[] = {
    {"Volt, (V)", &TValues::vAvgVolt},          {"Amper, (A)", &TValues::vAvgAmper},
    {"Power, (W)", &TValues::vPower},           {"Impedance, (Ohm)", &TValues::vImpedans},
    {"Volt (min), (V)", &TValues::vMinVolt},    {"Volt (max), (V)", &TValues::vMaxVolt},
    {"KPD, (%)", &TValues::vKPD}};
}  // namespace

QStringList HistoryCsvColumns(bool ac, bool kpd) {
  QStringList names;
  if (ac)
    for (const TCsvColumn& c : kAcColumns) names << QString::fromLatin1(c.name);
  else
    for (int i = 0; i < (kpd ? 7 : 6); ++i) names << QString::fromLatin1(kDcColumns[i].name);
  return names;
}

QStringList HistoryCsvLines(const TValues* rows, int count, bool ac, bool kpd, int xIndex, QChar decimal) {
  const TCsvColumn* cols = ac ? kAcColumns : kDcColumns;
  const int ncols = ac ? 8 : (kpd ? 7 : 6);
  // xIndex is 1-based: that column is written first and the rows are sorted by it. Any other value
  // keeps both history order and column order.
  const int x = (xIndex >= 1 && xIndex <= ncols) ? xIndex : 0;
  auto number = [decimal](float v) {
    // Values get two decimals and the chosen separator; every field, the last one included, ends
    // with ';'.
    QString t = FloatToText(v, 2);
    if (decimal != QLatin1Char('.')) t.replace(QLatin1Char('.'), decimal);
    return t + QLatin1Char(';');
  };
  auto lineOf = [&](auto text) {
    QString line;
    if (x > 0) line += text(x - 1);
    for (int c = 0; c < ncols; ++c)
      if (c != x - 1) line += text(c);
    return line;
  };
  QStringList lines;
  std::vector<int> order;
  order.reserve(size_t(std::max(0, count)));
  // With a sort column, rows whose value in it is 0 are left out.
  for (int i = 0; i < count; ++i)
    if (x == 0 || rows[i].*(cols[x - 1].field) != 0) order.push_back(i);
  // stable_sort keeps rows with equal values in history order.
  if (x > 0)
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return rows[a].*(cols[x - 1].field) < rows[b].*(cols[x - 1].field); });
  // With no rows left there is no header either, and the result is empty.
  if (order.empty()) return lines;
  lines << lineOf([&](int c) { return QString::fromLatin1(cols[c].name) + QLatin1Char(';'); });
  for (int i : order) lines << lineOf([&](int c) { return number(rows[i].*(cols[c].field)); });
  return lines;
}
