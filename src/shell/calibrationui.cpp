/*
 * Shows and edits the stored level offset of the selected device. Offsets are looked up per SPL or
 * RTA family under the capture-gain policy in force. The free functions turn that lookup into
 * text, which the measuring-page badge and the configuration group display. The dialog starts a
 * TLevelCalibration run, polls it every 100 ms until it stops, shows the result and stores an
 * accepted one. Every store, reset or policy change emits TCalibrationNotifier::changed. Each
 * badge and group listens for it and reads the offsets again.
 */
#include "shell/calibrationui.h"

#include "core/format.h"
#include "core/log.h"
#include "core/ui/msgbox.h"
#include "devices/capturegain.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/leveloffsets.h"
#include "engine/levelcalibration.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Non-negative values get an explicit plus, zero included, so 2.5 shows as "+2.50 dB".
QString signedDb(double v) { return (v >= 0 ? QStringLiteral("+") : QString()) + FloatToText(v, 2) + QStringLiteral(" dB"); }

// The selected device and its model; false when none is selected.
bool selected(TRecDev** rec, TDevMode* model) {
  *rec = devices::GetRecDev();
  *model = devices::DevModeOfCaption();
  // Both outputs are written even when the result is false; false means no device or a model of
  // dmNONE.
  return *rec && *model != dmNONE;
}

// The key includes the current capture-gain policy, so after the policy changes a different
// offset, or none, is found. False means no device is selected or nothing is stored for that key.
bool offsetOf(devices::TLevelFamily family, double* offset) {
  TRecDev* rec = nullptr;
  TDevMode model = dmNONE;
  if (!selected(&rec, &model)) return false;
  return devices::FindLevelOffset(
      devices::LevelOffsetKeyFor(*rec, model, 1, family, devices::CaptureGainPolicy()), offset);
}

}  // namespace

TCalibrationNotifier& TCalibrationNotifier::instance() {
  // The object is created once and never deleted, so any widget can connect to it at any time
  // during the run.
  static TCalibrationNotifier* n = new TCalibrationNotifier();  // lives for the whole run
  return *n;
}

// Empty when the mode has no level family or no device is selected. Otherwise the text is
// "calibrated" with the offset when one is stored, else "built-in".
QString CalibrationBadgeText(TPageMode mode) {
  devices::TLevelFamily family;
  TRecDev* rec = nullptr;
  TDevMode model = dmNONE;
  if (!devices::LevelFamilyOfMode(mode, &family) || !selected(&rec, &model)) return QString();
  double v = 0;
  if (offsetOf(family, &v)) return QStringLiteral("Level: calibrated (%1)").arg(signedDb(v));
  return QStringLiteral("Level: built-in calibration");
}

QString CalibrationStateText() {
  TRecDev* rec = nullptr;
  TDevMode model = dmNONE;
  if (!selected(&rec, &model)) return QStringLiteral("No device is selected.");
  QStringList parts;
  // SPL comes first, then RTA, each under its upper-cased family name. They are joined by "; " and
  // followed by the policy's name.
  for (devices::TLevelFamily f : {devices::TLevelFamily::Spl, devices::TLevelFamily::Rta}) {
    double v = 0;
    const QString name = devices::LevelFamilyName(f).toUpper();
    parts << (offsetOf(f, &v) ? QStringLiteral("%1: calibrated (%2)").arg(name, signedDb(v))
                              : QStringLiteral("%1: not calibrated (built-in calibration)").arg(name));
  }
  return parts.join(QStringLiteral("; ")) +
         QStringLiteral(" — capture gain %1").arg(devices::CaptureGainName(devices::CaptureGainPolicy()));
}

// ---------------------------------------------------------------------------

TCalibrationBadge::TCalibrationBadge(std::function<TPageMode()> mode, QWidget* parent)
    : QLabel(parent), mode_(std::move(mode)) {
  setObjectName(QStringLiteral("lblCalibration"));
  // The badge refreshes when an offset changes or another device is chosen; a mode change is
  // caught by the timer below.
  connect(&TCalibrationNotifier::instance(), &TCalibrationNotifier::changed, this, &TCalibrationBadge::refresh);
  connect(&devices::DeviceInput::instance(), &devices::DeviceInput::deviceChosen, this, &TCalibrationBadge::refresh);
  // A league page's class may switch the page between the SPL and the RTA
  // family: the mode is looked at twice a second, the stored offsets only
  // when it changed.
  auto* watch = new QTimer(this);
  watch->setInterval(500);
  connect(watch, &QTimer::timeout, this, [this] {
    // A hidden badge skips the check; showEvent refreshes it when it appears.
    if (isVisible() && mode_ && mode_() != shownMode_) refresh();
  });
  watch->start();
  // Fills the text now, so the badge is right before any signal or timer tick.
  refresh();
}

void TCalibrationBadge::refresh() {
  // The mode is recorded before the text is built, so the timer compares against the mode actually
  // shown. Without a mode function the badge holds pmNone and stays empty.
  shownMode_ = mode_ ? mode_() : pmNone;
  const QString t = mode_ ? CalibrationBadgeText(shownMode_) : QString();
  // The text and accessible name are only set when the text differs.
  if (t != text()) {
    setText(t);
    setAccessibleName(t);
  }
}

void TCalibrationBadge::showEvent(QShowEvent* e) {
  // Catches any change missed while the badge was hidden, since the timer ignores hidden badges.
  refresh();
  QLabel::showEvent(e);
}

// ---------------------------------------------------------------------------

struct TCalibrateDialog::Stored {
  // The header only declares Stored, so the full result type is needed in this file alone.
  TLevelCalibrationResult result;
};

TCalibrateDialog::TCalibrateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmCalibrate"));
  setWindowTitle(QStringLiteral("Calibrate against a known level"));
  auto* v = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  lblDevice_ = new QLabel(devices::DeviceInput::instance().currentCaption(), this);
  lblDevice_->setObjectName(QStringLiteral("lblCalibrateDevice"));
  form->addRow(QStringLiteral("Device"), lblDevice_);
  edtKnownLevel_ = new QLineEdit(this);
  edtKnownLevel_->setObjectName(QStringLiteral("edtKnownLevel"));
  edtKnownLevel_->setAccessibleName(QStringLiteral("Known level, dB"));
  edtKnownLevel_->setPlaceholderText(QStringLiteral("what the reference meter reads"));
  form->addRow(QStringLiteral("Known level, dB"), edtKnownLevel_);
  cbbFamily_ = new QComboBox(this);
  cbbFamily_->setObjectName(QStringLiteral("cbbCalibrateFamily"));
  cbbFamily_->setAccessibleName(QStringLiteral("Mode family"));
  cbbFamily_->addItems({QStringLiteral("SPL (bass tone, 10 to 120 Hz)"), QStringLiteral("RTA (20 Hz to 20 kHz)")});
  form->addRow(QStringLiteral("Mode family"), cbbFamily_);
  v->addLayout(form);

  auto* hint = new QLabel(QStringLiteral("Play a steady tone; type what the reference meter (or a high-level "
                                         "calibrator) reads at the same spot, then press Measure."),
                          this);
  hint->setWordWrap(true);
  v->addWidget(hint);

  auto* results = new QFormLayout();
  lblReading_ = new QLabel(QStringLiteral("-"), this);
  lblReading_->setObjectName(QStringLiteral("lblCalibrateReading"));
  lblFrequency_ = new QLabel(QStringLiteral("-"), this);
  lblFrequency_->setObjectName(QStringLiteral("lblCalibrateFrequency"));
  lblSpread_ = new QLabel(QStringLiteral("-"), this);
  lblSpread_->setObjectName(QStringLiteral("lblCalibrateSpread"));
  results->addRow(QStringLiteral("Reading"), lblReading_);
  results->addRow(QStringLiteral("Frequency"), lblFrequency_);
  results->addRow(QStringLiteral("Spread"), lblSpread_);
  v->addLayout(results);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblCalibrateStatus"));
  lblStatus_->setWordWrap(true);
  v->addWidget(lblStatus_);

  auto* buttons = new QHBoxLayout();
  btnMeasure_ = new QPushButton(QStringLiteral("Measure"), this);
  btnMeasure_->setObjectName(QStringLiteral("btnCalibrateMeasure"));
  btnStore_ = new QPushButton(QStringLiteral("Store"), this);
  btnStore_->setObjectName(QStringLiteral("btnCalibrateStore"));
  btnClose_ = new QPushButton(QStringLiteral("Close"), this);
  btnClose_->setObjectName(QStringLiteral("btnCalibrateClose"));
  buttons->addWidget(btnMeasure_);
  buttons->addWidget(btnStore_);
  buttons->addStretch(1);
  buttons->addWidget(btnClose_);
  v->addLayout(buttons);

  // The timer only runs between a successful Start and the poll that sees the run end.
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &TCalibrateDialog::poll);
  connect(btnMeasure_, &QPushButton::clicked, this, &TCalibrateDialog::measure);
  connect(btnStore_, &QPushButton::clicked, this, &TCalibrateDialog::store);
  connect(btnClose_, &QPushButton::clicked, this, &TCalibrateDialog::reject);
  connect(edtKnownLevel_, &QLineEdit::textChanged, this, [this] {
    // A different known level needs a new measurement before storing.
    accepted_ = false;
    updateButtons();
  });
  // A result accepted for one family must not be stored under the other.
  connect(cbbFamily_, &QComboBox::currentIndexChanged, this, [this] {
    accepted_ = false;
    updateButtons();
  });
  setStatus(QStringLiteral("Type the known level."));
  // At first Measure is disabled until a level is typed, and Store stays disabled until a
  // measurement is accepted.
  updateButtons();
  resize(460, sizeHint().height());
}

TCalibrateDialog::~TCalibrateDialog() {
  // A run still going when the dialog dies is cancelled, then finished.
  if (run_) {
    run_->Cancel();
    run_->Finish();
  }
}

void TCalibrateDialog::setStatus(const QString& text) {
  lblStatus_->setText(text);
  lblStatus_->setAccessibleName(text);
}

void TCalibrateDialog::updateButtons() {
  double level = 0;
  // "94" enables Measure; "abc" does not. isfinite also rejects infinite or NaN values the parser
  // might accept.
  const bool levelOk = ParseFloatText(edtKnownLevel_->text(), &level) && std::isfinite(level);
  // While a run exists, Measure, Store and both inputs are locked, so the request cannot change
  // under it.
  const bool busy = run_ != nullptr;
  btnMeasure_->setEnabled(levelOk && !busy);
  btnStore_->setEnabled(accepted_ && !busy);
  edtKnownLevel_->setEnabled(!busy);
  cbbFamily_->setEnabled(!busy);
}

void TCalibrateDialog::measure() {
  TLevelCalibrationRequest req;
  if (!ParseFloatText(edtKnownLevel_->text(), &req.knownLevel) || !std::isfinite(req.knownLevel)) return;
  if (!selected(&req.rec, &req.model)) {
    setStatus(QStringLiteral("No device is selected."));
    return;
  }
  // Index 1 is the RTA entry added second; any other index means SPL.
  req.family = cbbFamily_->currentIndex() == 1 ? devices::TLevelFamily::Rta : devices::TLevelFamily::Spl;
  // The old result and labels are cleared before starting, so a refused or failed run never leaves
  // earlier numbers on screen.
  accepted_ = false;
  lblReading_->setText(QStringLiteral("-"));
  lblFrequency_->setText(QStringLiteral("-"));
  lblSpread_->setText(QStringLiteral("-"));
  run_ = std::make_unique<TLevelCalibration>(req);
  QString why;
  // When Start fails, the run is finished and dropped at once, and the buttons return to their
  // idle state with the reason shown.
  if (!run_->Start(&why)) {
    run_->Finish();
    run_.reset();
    setStatus(QStringLiteral("Cannot measure: %1").arg(why));
    updateButtons();
    return;
  }
  setStatus(QStringLiteral("Measuring... keep the tone steady."));
  updateButtons();
  timer_->start();
}

void TCalibrateDialog::poll() {
  // Each tick does nothing until the run reports it has stopped.
  if (!run_ || run_->Running()) return;
  timer_->stop();
  result_ = std::make_unique<Stored>();
  result_->result = run_->Finish();
  const TLevelCalibrationResult& r = result_->result;
  // With no blocks measured, the labels keep "-"; the status still gives the refusal reason.
  if (r.blocks > 0) {
    lblReading_->setText(FloatToText(r.reading, 2) + QStringLiteral(" dB"));
    lblFrequency_->setText(FloatToText(r.freq, 1) + QStringLiteral(" Hz"));
    lblSpread_->setText(FloatToText(r.spread, 2) + QStringLiteral(" dB"));
  }
  for (QLabel* l : {lblReading_, lblFrequency_, lblSpread_}) l->setAccessibleName(l->text());
  // Only a result whose ok() holds enables Store, and its offset is kept for the status line after
  // storing.
  accepted_ = r.ok();
  if (accepted_) {
    newOffset_ = r.newOffset;
    setStatus(QStringLiteral("Accepted. Store sets the level offset to %1.").arg(signedDb(r.newOffset)));
  } else {
    setStatus(QStringLiteral("Refused: %1.").arg(r.reason));
  }
  // The run is kept for its key until the next measurement.
  std::unique_ptr<TLevelCalibration> done = std::move(run_);
  run_.reset();
  updateButtons();
  keep_ = std::move(done);
}

void TCalibrateDialog::store() {
  // Needs an accepted result together with the finished run it came from.
  if (!accepted_ || !keep_ || !result_) return;
  QString why;
  // On failure accepted_ stays set, so Store remains enabled for another try.
  if (!StoreLevelCalibration(*keep_, result_->result, &why)) {
    MsgError(this, QStringLiteral("The calibration could not be stored: %1").arg(why));
    return;
  }
  // After storing, Store is disabled until a new measurement is accepted, so the same result is
  // not written twice.
  accepted_ = false;
  setStatus(QStringLiteral("Stored: level offset %1.").arg(signedDb(newOffset_)));
  updateButtons();
  // Badges and configuration groups re-read the offsets.
  Q_EMIT TCalibrationNotifier::instance().changed();
}

// The Close button and Escape both end here. A running measurement is stopped and cancelled first,
// so the dialog never closes with a run still polling.
void TCalibrateDialog::reject() {
  if (run_) {
    timer_->stop();
    run_->Cancel();
    run_->Finish();
    run_.reset();
  }
  QDialog::reject();
}

// ---------------------------------------------------------------------------

QGroupBox* BuildCalibrationGroup(QWidget* host) {
  auto* group = new QGroupBox(QStringLiteral("Level calibration"), host);
  group->setObjectName(QStringLiteral("grpCalibration"));
  auto* v = new QVBoxLayout(group);
  auto* lblState = new QLabel(group);
  lblState->setObjectName(QStringLiteral("lblCalibrationState"));
  lblState->setWordWrap(true);
  v->addWidget(lblState);
  auto* policyRow = new QHBoxLayout();
  auto* lblPolicy = new QLabel(QStringLiteral("Capture gain"), group);
  auto* cbbPolicy = new QComboBox(group);
  cbbPolicy->setObjectName(QStringLiteral("cbbCaptureGain"));
  cbbPolicy->setAccessibleName(QStringLiteral("Capture gain"));
  cbbPolicy->addItems({QStringLiteral("unity (the source at 100 %)"),
                       QStringLiteral("calibrated (the built-in mixer values)")});
  // Index 1 is Calibrated and index 0 is Unity, in the order the items were added.
  cbbPolicy->setCurrentIndex(devices::CaptureGainPolicy() == devices::TCaptureGain::Calibrated ? 1 : 0);
  lblPolicy->setBuddy(cbbPolicy);
  policyRow->addWidget(lblPolicy);
  policyRow->addWidget(cbbPolicy, 1);
  v->addLayout(policyRow);
  auto* row = new QHBoxLayout();
  auto* btnCalibrate = new QPushButton(QStringLiteral("Calibrate…"), group);
  btnCalibrate->setObjectName(QStringLiteral("btnCalibrate"));
  auto* btnReset = new QPushButton(QStringLiteral("Reset to built-in"), group);
  btnReset->setObjectName(QStringLiteral("btnResetCalibration"));
  row->addWidget(btnCalibrate);
  row->addWidget(btnReset);
  row->addStretch(1);
  v->addLayout(row);

  // Widget pointers are captured by value, so the lambda can run from any signal for as long as
  // the group lives.
  auto show = [=] {
    const QString t = CalibrationStateText();
    lblState->setText(t);
    lblState->setAccessibleName(t);
    TRecDev* rec = nullptr;
    TDevMode model = dmNONE;
    const bool any = selected(&rec, &model);
    btnCalibrate->setEnabled(any);
    double v = 0;
    // Reset is offered only when the selected device has an offset stored for either family under
    // the current policy.
    btnReset->setEnabled(any && (offsetOf(devices::TLevelFamily::Spl, &v) || offsetOf(devices::TLevelFamily::Rta, &v)));
  };
  // The group is the context object, so these refreshes stop when the group is destroyed.
  QObject::connect(&TCalibrationNotifier::instance(), &TCalibrationNotifier::changed, group, show);
  QObject::connect(&devices::DeviceInput::instance(), &devices::DeviceInput::deviceChosen, group, show);
  QObject::connect(&devices::DeviceInput::instance(), &devices::DeviceInput::entriesChanged, group, show);
  QObject::connect(&devices::DeviceInput::instance(), &devices::DeviceInput::itemIndexChanged, group, show);
  // Offsets belong to one policy: the state shown follows the choice.
  QObject::connect(cbbPolicy, &QComboBox::activated, group, [](int index) {
    devices::SetCaptureGainPolicy(index == 1 ? devices::TCaptureGain::Calibrated : devices::TCaptureGain::Unity);
    LogLine(QStringLiteral("CaptureGain=") + devices::CaptureGainName(devices::CaptureGainPolicy()));
    Q_EMIT TCalibrationNotifier::instance().changed();
  });
  QObject::connect(btnCalibrate, &QPushButton::clicked, group, [group] {
    try {
      // The dialog is modal and lives on the stack. An exception from it is logged here rather
      // than leaving the slot.
      TCalibrateDialog dlg(group->window());
      dlg.exec();
    } catch (const std::exception& e) {
      LogException(e, QStringLiteral(" btnCalibrateClick"));
    }
  });
  QObject::connect(btnReset, &QPushButton::clicked, group, [group] {
    TRecDev* rec = nullptr;
    TDevMode model = dmNONE;
    if (!selected(&rec, &model)) return;
    if (MsgQuestion(group->window(), QStringLiteral("Reset the level calibration of %1 to the built-in calibration?")
                                         .arg(devices::DeviceInput::instance().currentCaption())) != mrYes)
      return;
    // SPL is reset first. A failure stops the loop, so RTA is left untouched when SPL cannot be
    // reset.
    for (devices::TLevelFamily f : {devices::TLevelFamily::Spl, devices::TLevelFamily::Rta}) {
      QString why;
      if (!devices::ResetLevelOffset(devices::LevelOffsetKeyFor(*rec, model, 1, f, devices::CaptureGainPolicy()), &why)) {
        MsgError(group->window(), QStringLiteral("The calibration could not be reset: %1").arg(why));
        break;
      }
    }
    // Emitted even after a failure, so every view shows whatever is still stored.
    Q_EMIT TCalibrationNotifier::instance().changed();
  });
  // Fills the state line and button states once at build time, before any signal arrives.
  show();
  // A host without a layout gets a vertical one; a host with a layout gets the group appended to
  // it.
  if (!host->layout()) new QVBoxLayout(host);
  host->layout()->addWidget(group);
  return group;
}
