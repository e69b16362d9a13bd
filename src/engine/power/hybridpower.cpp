/*
 * Turns one interleaved volt/ampere block into the power strip's values. The block is split and
 * zero-padded, filtered, and scaled into RMS and DC levels. Those levels are folded into the
 * panel's held values by the hold mode, and the chosen power value is rounded and checked against
 * the limits in force. THybridPowerCalc owns only scratch buffers, so all lasting state lives in
 * the caller's THybridPowerHeld, peak flag and overflow.
 */
#include "engine/power/hybridpower.h"

#include "core/format.h"
#include "engine/power/powercalc.h"
#include "engine/power/powerfilter.h"

#include <algorithm>
#include <cmath>

double Rnd2(double v) { return std::round(v * 100.0) / 100.0; }

// A limit below 0 means none and is never moved. Example: max 1000, min 500, speaker rate 100,
// factors 1 and 2: max becomes 1100 and min 500 - 100 = 400. If the moved minimum reaches the
// moved maximum, both go back to the page's values.
void HybridPowerLimits(const THybridPowerInput& in, int* limitMax, int* limitMin) {
  int mx = in.limitMax, mn = in.limitMin;
  if (in.leagueLoaded && in.hasCompetitor) {
    auto factor = [](int v) { return v == 2 ? -1 : v; };
    if (mx >= 0) mx += in.speakerRate * factor(in.coneCalcMax);
    if (mn >= 0) mn += in.speakerRate * factor(in.coneCalcMin);
  }
  if (mx >= 0 && mn >= 0 && mn >= mx) {
    mx = in.limitMax;
    mn = in.limitMin;
  }
  *limitMax = mx;
  *limitMin = mn;
}

void CheckPowerLimits(double w, int limitMax, int limitMin, double* overflow) {
  // The maximum side only ever raises overflow, so it keeps the highest crossing; the minimum side
  // overwrites it with each new low value.
  if (limitMax >= 0 && w > limitMax && w > *overflow) *overflow = w;
  // A block back within the limits does not clear an earlier crossing: the
  // run went outside them and must end "out of power".
  if (limitMin >= 0 && w < limitMin) *overflow = w;
}

THybridPowerCalc::THybridPowerCalc() : v_(kPowerBlock), a_(kPowerBlock), fv_(kPowerBlock), fa_(kPowerBlock) {}

THybridPowerShown THybridPowerCalc::CalcGybridPWR(const float* buf, int count, const THybridPowerInput& in,
                                                  THybridPowerHeld& held, bool& splPeakDetected, double& overflow) {
  THybridPowerShown out;
  // Every return goes through here, so the SPL peak flag is always false when the call ends,
  // whether the block was used or dropped.
  auto leave = [&] {
    if (splPeakDetected) {
      splPeakDetected = false;
      out.log << QStringLiteral("PWR_SPLPeakDetected = false");
    }
    return out;
  };
  if (!in.powerPanelShown) return leave();
  // With the "Max SPL" hold and peak hold, a block counts only when an SPL peak was flagged; hold
  // 3 then just copies the block's values in the switch below.
  if (in.hold == 3 && in.peakHold) {
    if (splPeakDetected) {
      out.log << QStringLiteral("PWR_SPLPeakDetected - fix current value");
    } else {
      out.log << QStringLiteral("not PWR_SPLPeakDetected - skip data");
      return leave();
    }
  }
  const float divisor = in.divider10 ? 10.0f : 1.0f;
  // An odd trailing value is ignored, and a short buffer is padded with zeros up to a full block
  // before filtering.
  const int pairs = std::min(kPowerBlock, std::max(0, count / 2));
  for (int i = 0; i < kPowerBlock; ++i) {
    v_[size_t(i)] = i < pairs ? buf[2 * i] : 0.0f;
    a_[size_t(i)] = i < pairs ? buf[2 * i + 1] / divisor : 0.0f;
  }
  int invalid = 0;
  FilterPowerBlock(v_.data(), fv_.data(), kPowerBlock, &invalid, in.noiseReduction);
  FilterPowerBlock(a_.data(), fa_.data(), kPowerBlock, &invalid, in.noiseReduction);
  // n is the valid sample count left after filtering; the scaled arrays are read only up to it.
  const int n = kPowerBlock - invalid;
  const double divV = kVoltBase, divA = kAmperBase;
  const double multV = (in.multV >= 1 && in.multV <= 100) ? in.multV : 1;
  const double multA = (in.multA >= 1 && in.multA <= 100) ? in.multA : 1;
  const TBlockLevels lv = ScalePowerBlock(fv_.data(), n, multV, in.refV, divV);
  const TBlockLevels la = ScalePowerBlock(fa_.data(), n, multA, in.refA, divA);
  const double vrms = Rnd2(lv.rms), vdc = Rnd2(lv.dc);
  const double irms = Rnd2(la.rms), adc = Rnd2(la.dc);
  // ScalePowerBlock has left fv_ and fa_ as scaled samples with their means removed, so this is
  // the mean of |v·a| over the AC parts.
  const double active = Rnd2(MeanAbsolutePower(fv_.data(), fa_.data(), n, divV, divA));
  const double p = Rnd2(std::abs(vdc * adc));
  out.lastVoltValue = vdc - in.refV;
  out.lastAmperValue = adc - in.refA;
  const double va = Rnd2(std::abs(irms * vrms));

  const double block[7] = {vrms, irms, va, active, vdc, adc, p};
  double* heldv[7] = {&held.PWR_sqrAvgVolts, &held.PWR_sqrAvgAmperes, &held.PWR_sqrVA, &held.PWR_ActivePower,
                      &held.PWR_avgVolts,    &held.PWR_avgAmpers,     &held.PWR_VoltAmper};
  double* sums[7] = {&held.APWR_sVolt, &held.APWR_sAmper, &held.APWR_Power,   &held.APWR_aPower,
                     &held.APWR_Volt,  &held.APWR_Amper,  &held.APWR_VoltAmp};
  switch (in.hold) {
    case 1:
      for (int k = 0; k < 7; ++k)
        if (block[k] > *heldv[k]) *heldv[k] = block[k];
      break;
    // Min treats a held 0 as not yet set, so the first nonzero block seeds it.
    case 2:
      for (int k = 0; k < 7; ++k)
        if (block[k] < *heldv[k] || *heldv[k] == 0) *heldv[k] = block[k];
      break;
    // Avg keeps running sums and shows sum / count, e.g. blocks of 10 and 20 give 15.
    case 4:
      ++held.APWR_Counter;
      for (int k = 0; k < 7; ++k) {
        *sums[k] += block[k];
        *heldv[k] = *sums[k] / held.APWR_Counter;
      }
      break;
    // None, and also hold 3 once its peak test above has passed, show the block as is.
    default:
      for (int k = 0; k < 7; ++k) *heldv[k] = block[k];
      break;
  }

  out.computed = true;
  out.multV = multV;
  out.multA = multA;
  double w = 0;
  // An acKind other than 0 or 1 leaves the power at 0 with the VA unit.
  if (in.powerMode == 0) {
    out.volts = held.PWR_sqrAvgVolts;
    out.amperes = held.PWR_sqrAvgAmperes;
    if (in.acKind == 0) {
      // The rounded value is written back into the held value, so the next Max, Min or Avg step
      // compares against the rounded number.
      held.PWR_sqrVA = double(RoundHalfEven(held.PWR_sqrVA));
      w = held.PWR_sqrVA;
      out.voltAmperes = true;
    } else if (in.acKind == 1) {
      held.PWR_ActivePower = double(RoundHalfEven(held.PWR_ActivePower));
      w = held.PWR_ActivePower;
      out.voltAmperes = false;
    }
  } else {
    out.volts = held.PWR_avgVolts;
    out.amperes = held.PWR_avgAmpers;
    held.PWR_VoltAmper = double(RoundHalfEven(held.PWR_VoltAmper));
    w = held.PWR_VoltAmper;
    out.voltAmperes = true;
  }
  out.watts = w;

  HybridPowerLimits(in, &out.limitMax, &out.limitMin);
  out.log << Format("[GYBRID] TfmMain.CalcGybridPWR PowerLimitMax: %d   PowerLimitMin: %d",
                    {out.limitMax, out.limitMin});
  CheckPowerLimits(w, out.limitMax, out.limitMin, &overflow);
  return leave();
}
