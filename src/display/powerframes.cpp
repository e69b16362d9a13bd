/*
 * Builds the power page's read-out frames on a black background. The base class owns the time,
 * volts and amperes fields and places a multiplier label inside each of the last two. Subclasses
 * add their own fields and implement layoutFields. Setters store the value and format it through
 * the boardtext helpers, and most of them then re-place the multiplier labels. Mode and size
 * changes lay out the fields first and place the labels afterwards, because label placement reads
 * the current field sizes.
 */
#include "display/powerframes.h"

#include <QFontMetrics>
#include <QPalette>

#include <algorithm>

using namespace boardtext;

TPowerFrameBase::TPowerFrameBase(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  pnlTime_ = makeField(QStringLiteral("pnlTime"), clYellow);
  pnlVolts_ = makeField(QStringLiteral("pnlVolts"), clAqua);
  pnlAmperes_ = makeField(QStringLiteral("pnlAmperes"), clPaleRed);
  // The labels are children of the volts and amperes fields, so their geometry is relative to
  // those fields and they move with them.
  lblMultV_ = new TInfoPanel(pnlVolts_);
  lblMultA_ = new TInfoPanel(pnlAmperes_);
  lblMultV_->setObjectName(QStringLiteral("lblMultV"));
  lblMultA_->setObjectName(QStringLiteral("lblMultA"));
  for (TInfoPanel* l : {lblMultV_, lblMultA_}) {
    l->setAutoFit(false);
    l->setPointSize(12);
  }
  // Layout is not done here: layoutFields is pure virtual, so the first resize or mode change
  // places the fields.
  pnlTime_->setText(Timer(0));
}

TInfoPanel* TPowerFrameBase::makeField(const QString& objectName, Color color) {
  auto* f = new TInfoPanel(this);
  f->setObjectName(objectName);
  f->setTextColor(color);
  return f;
}

void TPowerFrameBase::SetTime(int seconds) {
  time_ = seconds;
  pnlTime_->setText(Timer(seconds));
}

void TPowerFrameBase::SetTimeColor(Color c) { pnlTime_->setTextColor(c); }

void TPowerFrameBase::SetMultV(double m) {
  multV_ = m;
  updateMultipliers();
}

void TPowerFrameBase::SetMultA(double m) {
  multA_ = m;
  updateMultipliers();
}

void TPowerFrameBase::SetDisplayMode(TDisplayModes mode) {
  mode_ = mode;
  // Layout must come before updateMultipliers, which sizes the labels from the fields' new
  // geometry.
  layoutFields();
  updateMultipliers();
}

void TPowerFrameBase::updateMultipliers() {
  // One point size, taken from the amperes field's client height (height minus its 2-pixel
  // border), is used for both labels, so they match even when the volts field differs.
  const int points = MultiplierFontSize(std::max(0, pnlAmperes_->height() - 2));
  const std::pair<TInfoPanel*, double> labels[] = {{lblMultV_, multV_}, {lblMultA_, multA_}};
  for (auto [label, mult] : labels) {
    label->setText(Multiplier(mult));
    label->setTextColor(MultiplierColor(mult));
    label->setPointSize(points);
    QWidget* field = label->parentWidget();
    const QFontMetrics fm(label->font());
    // The width is the text advance plus 6, capped to the field's client width. The label sits
    // flush right inside the 1-pixel border: a field 200 wide with a 30-pixel text gives w = 36
    // and x = 163.
    const int w = std::min(fm.horizontalAdvance(label->text()) + 6, std::max(0, field->width() - 2));
    label->setGeometry(field->width() - 1 - w, 1, w, std::max(0, field->height() - 2));
    // The cast holds because each label was created with pnlVolts_ or pnlAmperes_ as its parent.
    // The right inset keeps the field's own text clear of the label.
    static_cast<TInfoPanel*>(field)->setRightInset(w);
  }
}

void TPowerFrameBase::resizeEvent(QResizeEvent*) {
  layoutFields();
  updateMultipliers();
}

// ---------------------------------------------------------------- AC frame

TframeTabloAC::TframeTabloAC(QWidget* parent) : TPowerFrameBase(parent) {
  setObjectName(QStringLiteral("TframeTabloAC"));
  pnlActivePower_ = makeField(QStringLiteral("pnlActivePower"), clLime);
  pnlPower_ = makeField(QStringLiteral("pnlPower"), clWhite);
  pnlPowerK_ = makeField(QStringLiteral("pnlPowerK"), clWhite);
  pnlImpedans_ = makeField(QStringLiteral("pnlImpedans"), clWhite);
  pnlFreq_ = makeField(QStringLiteral("pnlFreq"), clWhite);
  pnlTHD_ = makeField(QStringLiteral("pnlTHD"), clWhite);
  // Reset goes through every setter so stored values and texts both read zero. The labels are then
  // placed once more.
  Reset();
  updateMultipliers();
}

void TframeTabloAC::SetActivePower(double w) {
  activePower_ = w;
  pnlActivePower_->setText(AcActivePower(w));
  updateMultipliers();
}
void TframeTabloAC::SetPower(double va) {
  power_ = va;
  pnlPower_->setText(AcApparentPower(va));
  updateMultipliers();
}
void TframeTabloAC::SetPowerK(double k) {
  powerK_ = k;
  pnlPowerK_->setText(AcPowerFactor(k));
}
void TframeTabloAC::SetVolts(double v) {
  volts_ = v;
  pnlVolts_->setText(AcVolts(v));
  updateMultipliers();
}
void TframeTabloAC::SetAmperes(double a) {
  amperes_ = a;
  pnlAmperes_->setText(AcAmperes(a));
  updateMultipliers();
}
void TframeTabloAC::SetImpedans(double ohm) {
  impedans_ = ohm;
  pnlImpedans_->setText(AcImpedance(ohm));
}
void TframeTabloAC::SetFreq(double hz) {
  freq_ = hz;
  pnlFreq_->setText(AcFrequency(hz));
}
void TframeTabloAC::SetTHD(double percent) {
  thd_ = percent;
  pnlTHD_->setText(AcThd(percent));
}
void TframeTabloAC::SetThdColor(Color background) { pnlTHD_->setBackColor(background); }

void TframeTabloAC::Reset() {
  SetTime(0);
  SetVolts(0);
  SetAmperes(0);
  SetPower(0);
  SetActivePower(0);
  SetPowerK(0);
  SetImpedans(0);
  SetFreq(0);
  SetTHD(0);
}

void TframeTabloAC::layoutFields() {
  const int w = width();
  const int h = height();
  // A frame with no size yet is skipped; the next resizeEvent lays it out.
  if (w <= 0 || h <= 0) return;
  // Three columns, with the middle one taking the rounding remainder: w = 100 gives 33, 34 and 33.
  const int third = w / 3;
  TInfoPanel* top[3] = {pnlActivePower_, pnlPower_, pnlPowerK_};
  TInfoPanel* middle[3] = {pnlVolts_, pnlAmperes_, pnlImpedans_};
  TInfoPanel* bottom[3] = {pnlFreq_, pnlTime_, pnlTHD_};
  auto row = [&](TInfoPanel* const* fields, int y, int rh) {
    fields[0]->setGeometry(0, y, third, rh);
    fields[1]->setGeometry(third, y, w - 2 * third, rh);
    fields[2]->setGeometry(w - third, y, third, rh);
    for (int i = 0; i < 3; ++i) fields[i]->show();
  };
  auto hide = [](TInfoPanel* const* fields) {
    for (int i = 0; i < 3; ++i) fields[i]->hide();
  };
  switch (mode_) {
    case dmNormW:
    case dmNormVA: {
      // In the Norm modes the chosen power field spans the top two thirds: h = 90 gives 60 above
      // and a 30-pixel volts/amperes/impedance row.
      const int topH = h * 2 / 3;
      hide(top);
      // hide(top) hides all three top fields first, so only the chosen one of active or apparent
      // power is shown again.
      TInfoPanel* shown = mode_ == dmNormW ? pnlActivePower_ : pnlPower_;
      shown->setGeometry(0, 0, w, topH);
      shown->show();
      row(middle, topH, h - topH);
      hide(bottom);
      break;
    }
    case dmShortW:
    case dmShortVA: {
      hide(top);
      TInfoPanel* shown = mode_ == dmShortW ? pnlActivePower_ : pnlPower_;
      shown->setGeometry(0, 0, w, h);
      shown->show();
      hide(middle);
      hide(bottom);
      break;
    }
    default: {  // dmFull (and any layout the AC frame does not know)
      // Rows are h / 3 with the middle row taking the remainder: h = 100 gives rows at 0, 33 and
      // 67 with heights 33, 34 and 33.
      const int rowH = h / 3;
      row(top, 0, rowH);
      row(middle, rowH, h - 2 * rowH);
      row(bottom, h - rowH, rowH);
      break;
    }
  }
}

// ---------------------------------------------------------------- DC frame

TfrmTabloDC::TfrmTabloDC(QWidget* parent) : TPowerFrameBase(parent) {
  setObjectName(QStringLiteral("TfrmTabloDC"));
  // The DC frame reuses the base's volts and amperes fields in its bottom row, on either side of
  // the time field.
  pnlPower_ = makeField(QStringLiteral("pnlPower"), clLime);
  pnlMinVolts_ = makeField(QStringLiteral("pnlMinVolts"), clAqua);
  pnlEffec_ = makeField(QStringLiteral("pnlEffec"), clRed);
  pnlMaxVolts_ = makeField(QStringLiteral("pnlMaxVolts"), clAqua);
  Reset();
}

void TfrmTabloDC::SetPower(double w) {
  power_ = w;
  pnlPower_->setText(DcPower(w));
  updateMultipliers();
}
void TfrmTabloDC::SetVolts(double v) {
  volts_ = v;
  pnlVolts_->setText(DcVolts(v));
  updateMultipliers();
}
void TfrmTabloDC::SetAmperes(double a) {
  amperes_ = a;
  pnlAmperes_->setText(DcAmperes(a));
  updateMultipliers();
}
void TfrmTabloDC::SetMinVolts(double v) {
  minVolts_ = v;
  pnlMinVolts_->setText(DcMinVolts(v));
  updateMultipliers();
}
void TfrmTabloDC::SetMaxVolts(double v) {
  maxVolts_ = v;
  pnlMaxVolts_->setText(DcMaxVolts(v));
  updateMultipliers();
}
void TfrmTabloDC::SetKpd(double percent) {
  kpd_ = percent;
  pnlEffec_->setText(DcEfficiency(percent));
  // The text colour is recomputed from the efficiency on every set.
  pnlEffec_->setTextColor(DcEfficiencyColor(percent));
  updateMultipliers();
}

// The flag only alters the layout in dmExVolts. In the other modes the efficiency field is hidden
// anyway.
void TfrmTabloDC::setKpdVisible(bool on) {
  kpdVisible_ = on;
  layoutFields();
  updateMultipliers();
}

void TfrmTabloDC::Reset() {
  SetTime(0);
  SetPower(0);
  SetVolts(0);
  SetAmperes(0);
  SetMinVolts(0);
  SetMaxVolts(0);
  SetKpd(0);
}

void TfrmTabloDC::layoutFields() {
  const int w = width();
  const int h = height();
  if (w <= 0 || h <= 0) return;
  const int third = w / 3;
  TInfoPanel* middle[3] = {pnlMinVolts_, pnlEffec_, pnlMaxVolts_};
  TInfoPanel* bottom[3] = {pnlVolts_, pnlTime_, pnlAmperes_};
  auto row = [&](TInfoPanel* const* fields, int y, int rh) {
    fields[0]->setGeometry(0, y, third, rh);
    fields[1]->setGeometry(third, y, w - 2 * third, rh);
    fields[2]->setGeometry(w - third, y, third, rh);
    for (int i = 0; i < 3; ++i) fields[i]->show();
  };
  auto hide = [](TInfoPanel* const* fields) {
    for (int i = 0; i < 3; ++i) fields[i]->hide();
  };
  // The power field shows in every mode; the rows around it are shown or hidden per mode.
  pnlPower_->show();
  switch (mode_) {
    // dmFull gives power the top half, puts volts/time/amperes below, and hides min, max and
    // efficiency.
    case dmFull: {
      const int half = h / 2;
      pnlPower_->setGeometry(0, 0, w, half);
      hide(middle);
      row(bottom, half, h - half);
      break;
    }
    case dmExVolts: {
      const int rowH = h / 3;
      pnlPower_->setGeometry(0, 0, w, rowH);
      if (kpdVisible_) {
        row(middle, rowH, h - 2 * rowH);
      } else {
        // Without efficiency, min and max volts split the width: w = 101 gives 50 and 51.
        const int half = w / 2;
        pnlEffec_->hide();
        pnlMinVolts_->setGeometry(0, rowH, half, h - 2 * rowH);
        pnlMaxVolts_->setGeometry(half, rowH, w - half, h - 2 * rowH);
        pnlMinVolts_->show();
        pnlMaxVolts_->show();
      }
      row(bottom, h - rowH, rowH);
      break;
    }
    default:
      // Any other mode lets the power field fill the whole frame.
      pnlPower_->setGeometry(0, 0, w, h);
      hide(middle);
      hide(bottom);
      break;
  }
}
