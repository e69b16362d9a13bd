#pragma once
// The power page's read-outs of one channel: TframeTabloAC (AC power) and
// TfrmTabloDC (DC power). Each setter stores exactly the value given (the
// power page's holds compare against what is shown) and redraws its field.
// Texts come from engine/boardtext.h.

#include "display/infopanel.h"
#include "engine/boardtext.h"

#include <QWidget>

// What both frames share: the time field and the two multiplier labels
// sitting at the right of the volts and amperes fields.
class TPowerFrameBase : public QWidget {
  Q_OBJECT
 public:
  explicit TPowerFrameBase(QWidget* parent = nullptr);

  void SetTime(int seconds);  // "%.2d:%.2d", -99 "STOP"
  int FTime() const { return time_; }
  void SetTimeColor(boardtext::Color c);
  void SetMultV(double m);
  void SetMultA(double m);
  double MultV() const { return multV_; }
  double MultA() const { return multA_; }
  void SetDisplayMode(TDisplayModes mode);
  TDisplayModes DisplayMode() const { return mode_; }

  TInfoPanel* timeField() const { return pnlTime_; }
  TInfoPanel* voltsField() const { return pnlVolts_; }
  TInfoPanel* amperesField() const { return pnlAmperes_; }
  TInfoPanel* multVLabel() const { return lblMultV_; }
  TInfoPanel* multALabel() const { return lblMultA_; }

 protected:
  TInfoPanel* makeField(const QString& objectName, boardtext::Color color);
  // Re-colours and re-sizes the multiplier labels (size from the amperes
  // field's client height).
  void updateMultipliers();
  void resizeEvent(QResizeEvent*) override;
  virtual void layoutFields() = 0;

  TInfoPanel* pnlTime_;
  TInfoPanel* pnlVolts_;
  TInfoPanel* pnlAmperes_;
  TInfoPanel* lblMultV_;
  TInfoPanel* lblMultA_;
  TDisplayModes mode_ = dmFull;
  int time_ = 0;
  double multV_ = 1, multA_ = 1;
};

class TframeTabloAC : public TPowerFrameBase {
  Q_OBJECT
 public:
  explicit TframeTabloAC(QWidget* parent = nullptr);

  void SetActivePower(double w);
  void SetPower(double va);
  void SetPowerK(double k);
  void SetVolts(double v);
  void SetAmperes(double a);
  void SetImpedans(double ohm);
  void SetFreq(double hz);
  void SetTHD(double percent);
  void SetThdColor(boardtext::Color background);
  // Time, volts, amperes, power, active power, power factor, impedance,
  // frequency and THD to 0.
  void Reset();

  double FActivePower() const { return activePower_; }
  double FPower() const { return power_; }
  double FPowerK() const { return powerK_; }
  double FVolts() const { return volts_; }
  double FAmperes() const { return amperes_; }
  double FImpedans() const { return impedans_; }
  double FFreq() const { return freq_; }
  double FTHD() const { return thd_; }

  TInfoPanel* activePowerField() const { return pnlActivePower_; }
  TInfoPanel* powerField() const { return pnlPower_; }
  TInfoPanel* powerKField() const { return pnlPowerK_; }
  TInfoPanel* impedansField() const { return pnlImpedans_; }
  TInfoPanel* freqField() const { return pnlFreq_; }
  TInfoPanel* thdField() const { return pnlTHD_; }

 protected:
  void layoutFields() override;

 private:
  double activePower_ = 0, power_ = 0, powerK_ = 0, volts_ = 0, amperes_ = 0, impedans_ = 0, freq_ = 0, thd_ = 0;
  TInfoPanel* pnlActivePower_;
  TInfoPanel* pnlPower_;
  TInfoPanel* pnlPowerK_;
  TInfoPanel* pnlImpedans_;
  TInfoPanel* pnlFreq_;
  TInfoPanel* pnlTHD_;
};

class TfrmTabloDC : public TPowerFrameBase {
  Q_OBJECT
 public:
  explicit TfrmTabloDC(QWidget* parent = nullptr);

  void SetPower(double w);
  void SetVolts(double v);
  void SetAmperes(double a);
  void SetMinVolts(double v);
  void SetMaxVolts(double v);
  void SetKpd(double percent);  // efficiency; colour by its thresholds
  // The efficiency field (pnlEffec) shown or hidden (the power page's
  // ShowKpd/HideKpd), and the layout redone.
  void setKpdVisible(bool on);
  bool isKpdVisible() const { return kpdVisible_; }
  // All values to 0.
  void Reset();

  double FPower() const { return power_; }
  double FVolts() const { return volts_; }
  double FAmperes() const { return amperes_; }
  double FMinVolts() const { return minVolts_; }
  double FMaxVolts() const { return maxVolts_; }
  double IKpd() const { return kpd_; }

  TInfoPanel* powerField() const { return pnlPower_; }
  TInfoPanel* minVoltsField() const { return pnlMinVolts_; }
  TInfoPanel* maxVoltsField() const { return pnlMaxVolts_; }
  TInfoPanel* effecField() const { return pnlEffec_; }

 protected:
  void layoutFields() override;

 private:
  double power_ = 0, volts_ = 0, amperes_ = 0, minVolts_ = 0, maxVolts_ = 0, kpd_ = 0;
  bool kpdVisible_ = true;
  TInfoPanel* pnlPower_;
  TInfoPanel* pnlMinVolts_;
  TInfoPanel* pnlEffec_;
  TInfoPanel* pnlMaxVolts_;
};
