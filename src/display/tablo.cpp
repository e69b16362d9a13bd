/*
 * Lays out the main read-out board of one channel. Fields are grouped in container widgets: a
 * caption strip for member name and class, the main level field, a bottom strip for frequency,
 * timer and slave level, optional SPL, sound-quality and power strips, a top-3 frame, and a
 * never-shown wind panel. Level setters store the value and re-format it with the current rounding
 * digits and suffix, so setRoundDigits can redraw every text. Visibility setters ignore an
 * unchanged flag and otherwise call Resize. Resize stacks the optional strips from the bottom edge
 * and shares the rest among caption, main field and bottom strip.
 */
#include "display/tablo.h"

#include "core/log.h"
#include "core/valuestore.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QResizeEvent>

#include <exception>

using namespace boardtext;

TTablo::TTablo(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);

  captionTPanel_ = new QWidget(this);
  captionTPanel_->setObjectName(QStringLiteral("captionTPanel"));
  // Member name and class start with the formatter's text for an empty string.
  pnlName_ = makeField(captionTPanel_, QStringLiteral("pnlMemberName"), clYellow);
  pnlClass_ = makeField(captionTPanel_, QStringLiteral("pnlMemberClass"), clAqua);
  pnlName_->setText(MemberText(QString()));
  pnlClass_->setText(MemberText(QString()));

  topIPanel_ = makeField(this, QStringLiteral("topIPanel"), clLime);

  bottomTPanel_ = new QWidget(this);
  bottomTPanel_->setObjectName(QStringLiteral("bottomTPanel"));
  pnlFreq_ = makeField(bottomTPanel_, QStringLiteral("masterPeakFreq"), clAqua);
  pnlTime_ = makeField(bottomTPanel_, QStringLiteral("timer"), clYellow);
  pnlSlave_ = makeField(bottomTPanel_, QStringLiteral("slavePeakLevel"), clPaleRed);

  splPanel_ = new QWidget(this);
  splPanel_->setObjectName(QStringLiteral("splPanel"));
  pnlSpl_ = makeField(splPanel_, QStringLiteral("HybridSplResult"), clLime);
  pnlSpl_->setText(QStringLiteral("0.0 dB"));
  splPanel_->hide();

  sqlPanel_ = new QWidget(this);
  sqlPanel_->setObjectName(QStringLiteral("sqlPanel"));
  pnlSqlFreq_ = makeField(sqlPanel_, QStringLiteral("sqlFreq"), clAqua);
  pnlSqlAvg_ = makeField(sqlPanel_, QStringLiteral("sqlAvg"), clPaleRed);
  pnlSqlLong_ = makeField(sqlPanel_, QStringLiteral("sqlLongAvg"), clLime);
  pnlSqlFreq_->setText(QStringLiteral("0.0 Hz"));
  pnlSqlAvg_->setText(QStringLiteral("0.0 dB"));
  pnlSqlLong_->setText(QStringLiteral("0.0 dB"));
  sqlPanel_->hide();

  pwrPanel_ = new QWidget(this);
  pwrPanel_->setObjectName(QStringLiteral("pwrPanel"));
  pnlVolt_ = makeField(pwrPanel_, QStringLiteral("VoltValue"), clAqua);
  pnlAmper_ = makeField(pwrPanel_, QStringLiteral("AmperValue"), clPaleRed);
  pnlWatt_ = makeField(pwrPanel_, QStringLiteral("WattValue"), clLime);
  // The multiplier labels are children of the volts and amperes fields, so their geometry is
  // field-relative.
  lblMultV_ = makeField(pnlVolt_, QStringLiteral("MultV"), clBlack);
  lblMultA_ = makeField(pnlAmper_, QStringLiteral("MultA"), clBlack);
  for (TInfoPanel* l : {lblMultV_, lblMultA_}) {
    l->setAutoFit(false);
    l->setPointSize(12);
    l->setText(Multiplier(1));
  }
  pnlVolt_->setText(Volts(0));
  pnlAmper_->setText(Amperes(0));
  pwrPanel_->hide();

  frameTop3_ = new QWidget(this);
  frameTop3_->setObjectName(QStringLiteral("frameTop3"));
  for (int i = 0; i < 3; ++i) {
    top3Names_[i] = makeField(frameTop3_, QStringLiteral("top3Name%1").arg(i + 1), clYellow);
    top3Results_[i] = makeField(frameTop3_, QStringLiteral("top3Result%1").arg(i + 1), clLime);
  }
  frameTop3_->hide();

  // The wind panel exists for the coefficients it stores; it is never shown.
  wndPanel_ = new QWidget(this);
  wndPanel_->setObjectName(QStringLiteral("wndPanel"));
  const QStringList choices = WindCoefficientChoices();
  for (int i = 0; i < 3; ++i) {
    QComboBox* box = new QComboBox(wndPanel_);
    box->addItems(choices);
    box->setAccessibleName(QStringLiteral("WIND %1").arg(i + 1));
    windBoxes_[i] = box;
    windResults_[i] = makeField(wndPanel_, QStringLiteral("windResult%1").arg(i + 1), clWhite);
    // Choosing a coefficient stores its text under a key built from the current channel and the
    // box number 1..3, then calls the callback if one is set.
    connect(box, &QComboBox::textActivated, this, [this, i](const QString& text) {
      ValueStore::instance().putString(WindKey(channel_, i + 1), text);
      if (onWindCoefficientsChanged) onWindCoefficientsChanged();
    });
  }
  wndPanel_->hide();

  // These calls fill the level, timer and frequency fields with their formatted zero values.
  showMaster();
  set_timer(0);
  setMasterPeakFreq(0);
  showSlave();
}

TInfoPanel* TTablo::makeField(QWidget* parent, const QString& objectName, Color color) {
  auto* f = new TInfoPanel(parent);
  f->setObjectName(objectName);
  f->setTextColor(color);
  return f;
}

void TTablo::setMode(TPageMode m) {
  mode_ = m;
  showSlave();
}

void TTablo::setRoundDigits(int digits) {
  // The value is clamped first, then every text that depends on the digit count is formatted
  // again.
  roundDigits_ = ClampDigits(digits);
  showMaster();
  setMasterPeakFreq(masterPeakFreq_);
  showSlave();
  setHybridSplResult(hybridSpl_);
}

void TTablo::setMemberName(const QString& name) {
  memberName_ = name;
  pnlName_->setText(MemberText(name));
}

void TTablo::setMemberClass(const QString& cls) {
  memberClass_ = cls;
  pnlClass_->setText(MemberText(cls));
}

void TTablo::setShowMember(bool on) {
  // An unchanged flag returns early, so no relayout is done.
  if (on == showMember_) return;
  showMember_ = on;
  Resize();
}

void TTablo::showMaster() { topIPanel_->setText(MasterLevel(masterPeakLevel_, roundDigits_, suffix_)); }
void TTablo::showSlave() { pnlSlave_->setText(SlaveLevel(slavePeakLevel_, roundDigits_, mode_, suffix_)); }

void TTablo::set_masterPeakLevel(double v) {
  masterPeakLevel_ = v;
  showMaster();
}

void TTablo::set_masterPeakLevelSuffix(const QString& s) {
  suffix_ = s;
  showMaster();
  showSlave();
}

void TTablo::setAreaName(const QString& name) { topIPanel_->setAreaName(name); }
void TTablo::setShowMagnum(bool on) { topIPanel_->setShowMagnum(on); }
void TTablo::setWatermark(const QImage* picture) { topIPanel_->setWatermark(picture); }

void TTablo::setMasterPeakFreq(double hz) {
  masterPeakFreq_ = hz;
  pnlFreq_->setText(MasterFrequency(hz, roundDigits_));
}

void TTablo::set_slavePeakLevel(double v) {
  slavePeakLevel_ = v;
  showSlave();
}

void TTablo::set_timer(int seconds) {
  timer_ = seconds;
  pnlTime_->setText(Timer(seconds));
}

void TTablo::ShowStringTime(const QString& text, Color color) {
  pnlTime_->setTextColor(color);
  pnlTime_->setText(text);
}

void TTablo::setTimerColor(Color c) { pnlTime_->setTextColor(c); }
Color TTablo::TimerColor() const { return pnlTime_->textColor(); }

void TTablo::setShowExInfo(bool on) {
  if (on == showExInfo_) return;
  showExInfo_ = on;
  Resize();
}

void TTablo::setHybridSplResult(double v) {
  hybridSpl_ = v;
  // A negative SPL value clears the field instead of formatting it.
  pnlSpl_->setText(v < 0 ? QString() : HybridSpl(v, roundDigits_));
}

void TTablo::setSplPanelVisible(bool on) {
  if (on == splVisible_) return;
  splVisible_ = on;
  Resize();
}

void TTablo::placeMultiplier(TInfoPanel* label, TInfoPanel* field, double mult) {
  label->setText(Multiplier(mult));
  label->setTextColor(MultiplierColor(mult));
  // The client height is the field height minus its 2-pixel border. The label is sized from it and
  // set flush right; the inset keeps the field text clear, as in the power frames.
  const int clientH = std::max(0, field->height() - 2);
  label->setPointSize(MultiplierFontSize(clientH));
  const QFontMetrics fm(label->font());
  const int w = std::min(fm.horizontalAdvance(label->text()) + 6, std::max(0, field->width() - 2));
  label->setGeometry(field->width() - 1 - w, 1, w, clientH);
  field->setRightInset(w);
}

void TTablo::setVoltValue(double v) {
  volts_ = v;
  pnlVolt_->setText(Volts(v));
}

void TTablo::setAmperValue(double a) {
  amperes_ = a;
  pnlAmper_->setText(Amperes(a));
}

void TTablo::setWattValue(const QString& text) {
  wattText_ = text;
  pnlWatt_->setText(text);
}

void TTablo::setMultV(double m) {
  multV_ = m;
  // The label is re-placed immediately, using the volts field's current size.
  placeMultiplier(lblMultV_, pnlVolt_, m);
}

void TTablo::setMultA(double m) {
  multA_ = m;
  placeMultiplier(lblMultA_, pnlAmper_, m);
}

void TTablo::setPowerPanelVisible(bool on) {
  if (on == powerVisible_) return;
  powerVisible_ = on;
  Resize();
}

void TTablo::SetPowerOverflow(double v) {
  // Zero or above marks overflow: both the watt and main fields turn red. A negative value resets
  // only the watt field; the main field keeps its background until setMasterPeakLevelBkColor
  // changes it.
  if (v >= 0) {
    pnlWatt_->setBackColor(clRed);
    topIPanel_->setBackColor(clRed);
  } else {
    pnlWatt_->setBackColor(clBlack);
  }
}

void TTablo::setSoundQuality(double freq, double runningAvg, double longAvg, bool outOfRange) {
  // One background colour from the formatter is applied to both average fields.
  const SoundQualityTexts t = SoundQuality(freq, runningAvg, longAvg, roundDigits_, outOfRange);
  pnlSqlFreq_->setText(t.frequency);
  pnlSqlAvg_->setText(t.runningAverage);
  pnlSqlLong_->setText(t.longAverage);
  pnlSqlAvg_->setBackColor(t.levelBackground);
  pnlSqlLong_->setBackColor(t.levelBackground);
}

void TTablo::ResetSoundQuality() {
  pnlSqlFreq_->setText(QStringLiteral("0.0 Hz"));
  pnlSqlAvg_->setText(QStringLiteral("0.0 dB"));
  pnlSqlLong_->setText(QStringLiteral("0.0 dB"));
  for (TInfoPanel* f : {pnlSqlFreq_, pnlSqlAvg_, pnlSqlLong_}) f->setBackColor(clBlack);
  // Resetting also brings the strip into view, which relays the board out if it was hidden.
  setSqlPanelVisible(true);
}

void TTablo::setSqlPanelVisible(bool on) {
  if (on == sqlVisible_) return;
  sqlVisible_ = on;
  Resize();
}

void TTablo::setWindKoeffs(const QString& rms, const QString& amp, const QString& fz) {
  const QString texts[3] = {rms, amp, fz};
  for (int i = 0; i < 3; ++i) {
    // Signals are blocked while the selection is set, so it does not reach the handlers. A text
    // not in the list leaves that box as it was.
    QSignalBlocker block(windBoxes_[i]);
    const int idx = windBoxes_[i]->findText(texts[i]);
    if (idx >= 0) windBoxes_[i]->setCurrentIndex(idx);
  }
}

void TTablo::setWindResults(double rms, double amp, double fz) {
  windResults_[0]->setText(WindResult(rms));
  windResults_[1]->setText(WindResult(amp));
  windResults_[2]->setText(WindResult(fz));
}

void TTablo::setMasterPeakLevelBkColor(Color c) { topIPanel_->setBackColor(c); }
void TTablo::setMasterPeakFreqBkColor(Color c) { pnlFreq_->setBackColor(c); }
void TTablo::setSlavePeakLevelBkColor(Color c) { pnlSlave_->setBackColor(c); }
void TTablo::setPowerBkColor(Color c) { pnlWatt_->setBackColor(c); }
void TTablo::setMasterPeakLevelColor(Color c) { topIPanel_->setTextColor(c); }
void TTablo::setMasterPeakFreqColor(Color c) { pnlFreq_->setTextColor(c); }
void TTablo::setSlavePeakLevelColor(Color c) { pnlSlave_->setTextColor(c); }

void TTablo::ReSetColors() {
  topIPanel_->setTextColor(clLime);
  pnlFreq_->setTextColor(clAqua);
  pnlSlave_->setTextColor(clPaleRed);
}

void TTablo::SetTop3(const std::optional<std::vector<TTop3Item>>& items) {
  // An empty optional hides the frame and leaves the old rows; a value fills all three rows.
  // Resize runs in both cases.
  top3Shown_ = items.has_value();
  if (items) {
    const Top3Rows rows = Top3(*items);
    for (int i = 0; i < 3; ++i) {
      top3Names_[i]->setText(rows.names[i]);
      top3Results_[i]->setText(rows.results[i]);
    }
  }
  Resize();
}

void TTablo::layoutTop3(int width) {
  const int fw = frameTop3_->width();
  const int fh = frameTop3_->height();
  // Results take a third of the given width and names take the rest. Rows split fh = 100 into 33,
  // 34 and 33 at y = 0, 33 and 67.
  const int resultW = width / 3;
  const int nameW = std::max(0, fw - resultW);
  const int third = fh / 3;
  const int rowY[3] = {0, third, fh - third};
  const int rowH[3] = {third, fh - 2 * third, third};
  for (int i = 0; i < 3; ++i) {
    top3Names_[i]->setGeometry(0, rowY[i], nameW, rowH[i]);
    top3Results_[i]->setGeometry(nameW, rowY[i], resultW, rowH[i]);
  }
}

void TTablo::Resize() {
  const int w = width();
  const int h = height();
  // Too small to divide into strips (a collapsed element, a window being
  // shrunk): keep the previous layout rather than divide by zero-sized parts.
  if (!isEnabled() || !parentWidget() || w < 100 || h < 50) return;
  try {
    // a counts equal shares of the height. Example, h = 600 with extra info, power, sound quality
    // and member shown: power makes a = 4 and pwrH = 150; sound quality makes a = 5 and sqlH =
    // 120; member and bottom strips are 120 each. Later shares use the larger a.
    int a = showExInfo_ ? 3 : 2;
    int pwrH = 0, sqlH = 0, splH = 0;
    if (powerVisible_) {
      a = 3 + (showExInfo_ ? 1 : 0);
      pwrH = h / a;
    }
    if (sqlVisible_) {
      a += 1;
      sqlH = h / a;
    }
    if (splVisible_) {
      a += 1;
      splH = h / a;
    }
    const int memberH = showMember_ ? h / a : 0;
    // The member name takes the upper half of the caption height, and the class takes the rest.
    const int nameH = memberH / 2;
    const int bottomH = showExInfo_ ? h / a : 0;

    // The hybrid strips from the bottom edge upwards: power, sound quality, SPL.
    int y = h;
    // Hidden strips are hidden and take no height. Shown ones stack upward in call order: power
    // lowest, then sound quality, then SPL.
    auto stack = [&](QWidget* strip, bool shown, int sh) {
      strip->setVisible(shown);
      if (!shown) return;
      y -= sh;
      strip->setGeometry(0, y, w, sh);
    };
    stack(pwrPanel_, powerVisible_, pwrH);
    stack(sqlPanel_, sqlVisible_, sqlH);
    stack(splPanel_, splVisible_, splH);
    // stripsTop is the first row occupied by the stacked strips. In the example it is 600 - 150 -
    // 120 = 330.
    const int stripsTop = y;

    // Child geometry is in strip coordinates, and the middle column takes the rounding remainder.
    const int third = w / 3;
    if (powerVisible_) {
      pnlVolt_->setGeometry(0, 0, third, pwrH);
      pnlWatt_->setGeometry(w - third, 0, third, pwrH);
      pnlAmper_->setGeometry(third, 0, w - 2 * third, pwrH);
      // Labels are placed after their fields get their new size, since placement reads that size.
      placeMultiplier(lblMultV_, pnlVolt_, multV_);
      placeMultiplier(lblMultA_, pnlAmper_, multA_);
    }
    if (sqlVisible_) {
      pnlSqlFreq_->setGeometry(0, 0, third, sqlH);
      pnlSqlLong_->setGeometry(w - third, 0, third, sqlH);
      pnlSqlAvg_->setGeometry(third, 0, w - 2 * third, sqlH);
    }
    if (splVisible_) pnlSpl_->setGeometry(0, 0, w, splH);

    captionTPanel_->setVisible(showMember_);
    if (top3Shown_) {
      // The top-3 frame stands in for the member name, the main field and
      // the bottom strip; the member class stays on top.
      const int classH = memberH - nameH;
      captionTPanel_->setGeometry(0, 0, w, classH);
      pnlName_->hide();
      pnlClass_->setGeometry(0, 0, w, classH);
      topIPanel_->hide();
      bottomTPanel_->hide();
      // With the member hidden, memberH and classH are 0 and the top-3 frame starts at the top
      // edge.
      frameTop3_->setGeometry(0, classH, w, std::max(0, stripsTop - classH));
      frameTop3_->show();
      layoutTop3(w);
      return;
    }
    frameTop3_->hide();
    captionTPanel_->setGeometry(0, 0, w, memberH);
    pnlName_->show();
    pnlName_->setGeometry(0, 0, w, nameH);
    pnlClass_->setGeometry(0, nameH, w, memberH - nameH);

    bottomTPanel_->setVisible(showExInfo_);
    if (showExInfo_) {
      // The bottom strip sits directly above the stacked strips.
      bottomTPanel_->setGeometry(0, stripsTop - bottomH, w, bottomH);
      pnlFreq_->setGeometry(0, 0, third, bottomH);
      pnlSlave_->setGeometry(w - third, 0, third, bottomH);
      pnlTime_->setGeometry(third, 0, w - 2 * third, bottomH);
    }
    topIPanel_->show();
    // The main field takes what is left between caption and bottom strip, never below zero. In the
    // example that is 330 - 120 - 120 = 90.
    topIPanel_->setGeometry(0, memberH, w, std::max(0, stripsTop - bottomH - memberH));
  } catch (const std::exception& e) {
    // An exception is logged, and the geometry already set stays as it was.
    LogException(e, QStringLiteral("TTablo.Resize"));
  }
}

// Every resize reruns the whole layout through Resize, including its size guard.
void TTablo::resizeEvent(QResizeEvent*) { Resize(); }
