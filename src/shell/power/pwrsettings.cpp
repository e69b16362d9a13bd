/*
 * Builds the per-channel power settings frame and keeps its edits in the value store under keys
 * formed from the channel number. Load fills the widgets from the store with loading_ raised, so
 * the change handlers do not write back the values just read; after that, user edits are saved at
 * once. A hybrid block reads refV, refA, multV and multA from the widgets and leaves LastVoltValue
 * and LastAmperValue behind, and the auto-calibration buttons turn those into a new reference.
 * ShowPowerSettingsButton shows or hides the scoreboard's calibration button to match the pairing.
 */
#include "shell/power/pwrsettings.h"

#include "core/format.h"
#include "core/valuestore.h"
#include "engine/power/powercalc.h"
#include "shell/pages/channelpanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The object name lets the widget be found by name, and the caption becomes its accessible name.
QLineEdit* edit(QWidget* parent, const QString& caption, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setAccessibleName(caption);
  return e;
}

QComboBox* multiplier(QWidget* parent, const QString& caption, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setAccessibleName(caption);
  c->setEditable(true);
  // Items 1..10 in steps of 1, then 20..100 in steps of 10, giving 19 items. The combo is
  // editable, so other values can be typed.
  for (int i = 1; i <= 10; ++i) c->addItem(QString::number(i));
  for (int i = 20; i <= 100; i += 10) c->addItem(QString::number(i));
  return c;
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& name, const char* objectName) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(objectName));
  b->setAccessibleName(name);
  return b;
}
}  // namespace

// FTag is set in the initialiser list because key(), which every Load and handler calls, depends
// on it.
TfrmPwrSettings::TfrmPwrSettings(int number, QWidget* parent) : QWidget(parent), FTag(number) {
  setObjectName(QStringLiteral("frmPwrSettings"));
  setAccessibleName(QStringLiteral("Power settings %1").arg(number));
  setAutoFillBackground(true);
  eReferenceV = edit(this, QStringLiteral("Reference value Volts"), "eReferenceV");
  eReferenceA = edit(this, QStringLiteral("Reference value Amperes"), "eReferenceA");
  eAutoCalV = edit(this, QStringLiteral("Auto Calibration Volts"), "eAutoCalV");
  eAutoCalA = edit(this, QStringLiteral("Auto Calibration Amperes"), "eAutoCalA");
  cbbVoltMult = multiplier(this, QStringLiteral("Volt multiplier"), "cbbVoltMult");
  cbbAmperMult = multiplier(this, QStringLiteral("Amper multiplier"), "cbbAmperMult");
  btnAutoCalV = button(this, QStringLiteral("Auto Calibration"), QStringLiteral("Auto Calibration Volts"), "btnAutoCalV");
  btnAutoCalA = button(this, QStringLiteral("Auto Calibration"), QStringLiteral("Auto Calibration Amperes"), "btnAutoCalA");
  btnCalReset = button(this, QStringLiteral("Reset"), QStringLiteral("Reset calibration"), "btnCalReset");

  auto* g = new QGridLayout(this);
  g->setContentsMargins(4, 2, 4, 2);
  g->setVerticalSpacing(2);
  g->addWidget(new QLabel(QStringLiteral("Volts"), this), 0, 1);
  g->addWidget(new QLabel(QStringLiteral("Amperes"), this), 0, 2);
  g->addWidget(new QLabel(QStringLiteral("Reference value"), this), 1, 0);
  g->addWidget(eReferenceV, 1, 1);
  g->addWidget(eReferenceA, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("Auto Calibration"), this), 2, 0);
  g->addWidget(eAutoCalV, 2, 1);
  g->addWidget(eAutoCalA, 2, 2);
  g->addWidget(btnAutoCalV, 3, 1);
  g->addWidget(btnAutoCalA, 3, 2);
  g->addWidget(new QLabel(QStringLiteral("Multiplier"), this), 4, 0);
  g->addWidget(cbbVoltMult, 4, 1);
  g->addWidget(cbbAmperMult, 4, 2);
  g->addWidget(btnCalReset, 4, 3);
  g->setColumnStretch(4, 1);
  // Load runs before the handlers below are connected, so this first fill is never written back to
  // the store.
  Load();

  auto storeEdit = [this](QLineEdit* e, const char* fmt) {
    connect(e, &QLineEdit::textChanged, this, [this, fmt](const QString& t) {
      // Every change of text is stored as typed, valid or not; it is parsed only when a block
      // reads refV or refA.
      if (!loading_) ValueStore::instance().putString(key(fmt), t);
    });
  };
  storeEdit(eReferenceV, "PWR%d-reference-volts");
  storeEdit(eReferenceA, "PWR%d-reference-ampers");
  storeEdit(eAutoCalV, "PWR%d-autocal-volts");
  storeEdit(eAutoCalA, "PWR%d-autocal-ampers");
  auto storeMult = [this](QComboBox* c, const char* fmt) {
    connect(c, &QComboBox::currentTextChanged, this, [this, fmt](const QString& t) {
      double v = 0;
      // Text is stored only if it parses and lies in -1..100. Other text stays in the box, but the
      // key keeps its previous value.
      if (loading_ || !ParseFloatText(t, &v) || v < -1 || v > 100) return;
      ValueStore::instance().putString(key(fmt), t);
    });
  };
  storeMult(cbbVoltMult, "PWR%d-mult-volt");
  storeMult(cbbAmperMult, "PWR%d-mult-amper");
  // The new reference is the target minus the last measured value. For example, a target of 12.0
  // with a last value of 11.5 gives 0.5. Setting the text fires textChanged, so the new reference
  // is stored too.
  auto autoCal = [this](QLineEdit* target, QLineEdit* reference, const double* last) {
    double t = 0;
    ParseFloatText(target->text(), &t);
    reference->setText(FloatToShortText(t - *last));
  };
  // The member's address is passed, so the value used is the one at click time, not at connect
  // time.
  connect(btnAutoCalV, &QPushButton::clicked, this, [=, this] { autoCal(eAutoCalV, eReferenceV, &LastVoltValue); });
  connect(btnAutoCalA, &QPushButton::clicked, this, [=, this] { autoCal(eAutoCalA, eReferenceA, &LastAmperValue); });
  // Writes "0" to all four edits, and each one is stored through its text handler; the multipliers
  // stay as they are.
  connect(btnCalReset, &QPushButton::clicked, this, [this] {
    for (QLineEdit* e : {eReferenceV, eReferenceA, eAutoCalV, eAutoCalA}) e->setText(QStringLiteral("0"));
  });
}

// Puts FTag into the format; with FTag 2, "PWR%d-mult-volt" gives "PWR2-mult-volt".
QString TfrmPwrSettings::key(const char* fmt) const { return Format(QString::fromLatin1(fmt), {FTag}); }

void TfrmPwrSettings::Load() {
  loading_ = true;
  eReferenceV->setText(soReadString(key("PWR%d-reference-volts"), QStringLiteral("0")));
  eReferenceA->setText(soReadString(key("PWR%d-reference-ampers"), QStringLiteral("0")));
  eAutoCalV->setText(soReadString(key("PWR%d-autocal-volts"), QStringLiteral("0")));
  eAutoCalA->setText(soReadString(key("PWR%d-autocal-ampers"), QStringLiteral("0")));
  // An editable combo takes the stored text even when it is not one of its items.
  cbbVoltMult->setCurrentText(soReadString(key("PWR%d-mult-volt"), QStringLiteral("1")));
  cbbAmperMult->setCurrentText(soReadString(key("PWR%d-mult-amper"), QStringLiteral("1")));
  loading_ = false;
}

// Each call parses the current widget text, so an edit takes effect on the next block.
double TfrmPwrSettings::refV() const { return ReferenceFromText(eReferenceV->text()); }
double TfrmPwrSettings::refA() const { return ReferenceFromText(eReferenceA->text()); }
double TfrmPwrSettings::multV() const { return MultiplierFromText(cbbVoltMult->currentText(), 1, 100); }
double TfrmPwrSettings::multA() const { return MultiplierFromText(cbbAmperMult->currentText(), 1, 100); }

void ShowPowerSettingsButton(TChannelPanel* panel, bool paired) {
  // Returns quietly when the panel, its tablo panel or the button is missing.
  if (!panel || !panel->TabloPanel || !panel->TabloPanel->btnPowerCalibration) return;
  QPushButton* b = panel->TabloPanel->btnPowerCalibration;
  auto* settings = qobject_cast<TfrmPwrSettings*>(panel->powerSettingsFrame());
  // Returns when the button already matches `paired`, so Load runs only on the change to paired,
  // not on every call.
  if (paired == !b->isHidden()) return;
  b->setVisible(paired);
  if (paired && settings) settings->Load();
  // The settings are hidden and the panel relaid only when unpairing while they are visible.
  if (!paired && settings && !settings->isHidden()) {
    settings->hide();
    panel->LayoutElements();
  }
  // Rearranges the title after the button's visibility has changed.
  panel->TabloPanel->relayoutTitle();
}
