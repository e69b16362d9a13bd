/*
 * Edits a league in a two-tab dialog: common settings (caption, password, referee, contacts, logo)
 * and a list of classes whose parameters come from the TClassComposer inside model_. The widgets
 * are built once from the composer's panel descriptions. User edits flow into model_ through
 * signal handlers that return early while syncing_ is set. syncAll, syncClassList and syncClassTab
 * write the model back into the widgets and set that flag so their own writes are not echoed back.
 * One shared dialog is reused: a caller sets the league folder, calls prepareNew or prepareEdit,
 * then exec; save() ends exec with wrOk or wrCopy only after model_.Save has written a file, and
 * the entry points then register that file.
 */
#include "competition/ui/leaguewizard.h"

#include "competition/ui/passworddialog.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace competition {

namespace {

// Serves as both the dialog's object name and the key under which itemsText looks up the
// translated drop-down entries.
const char* kWindowName = "TfmCustomWizard";

// Maps a mode index to a fixed badge colour; only 0..8 have one, and any other index, including
// the -1 that syncClassList uses for an unknown mode, gets gray.
QColor modeColour(int i) {
  static const QColor c[] = {QColor(0x1f, 0x6f, 0xb5), QColor(0x2e, 0x8b, 0x57), QColor(0x8e, 0x44, 0xad), QColor(0xc0, 0x7a, 0x12),
                             QColor(0x23, 0x4f, 0x8f), QColor(0x6c, 0x3a, 0x9c), QColor(0xb0, 0x30, 0x30), QColor(0x9a, 0x6b, 0x00),
                             QColor(0x16, 0x8a, 0x8a)};
  return i >= 0 && i < 9 ? c[i] : QColor(Qt::gray);
}

// Gives the badge text for indices 0..8 in the same order as modeColour; any other index gets an
// empty string, so its icon has no text.
QString modeBadge(int i) {
  static const char* b[] = {"SPL", "RTA", "AVG", "SQL", "REAL", "3CH", "SUB", "PWR", "WIND"};
  return i >= 0 && i < 9 ? QString::fromLatin1(b[i]) : QString();
}

// The parameter panels scroll with the mouse wheel: a drop-down list there
// takes the wheel only while it has the focus, so that scrolling past it
// never changes a class parameter unseen.
class TPanelComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // Ignoring the event passes the wheel on to the enclosing scroll area, so the panel scrolls
  // instead of changing the value under the pointer.
  void wheelEvent(QWheelEvent* e) override {
    if (!hasFocus()) {
      e->ignore();
      return;
    }
    QComboBox::wheelEvent(e);
  }
};

}  // namespace

// Draws the 32x24 icon used by both the mode list and the class list, whose icon sizes are set to
// match.
QIcon ModeIcon(int modeIndex) {
  QPixmap pm(32, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(modeColour(modeIndex));
  p.setPen(Qt::NoPen);
  // The half-pixel inset keeps the antialiased rounded edge inside the 32x24 pixmap.
  p.drawRoundedRect(QRectF(0.5, 0.5, 31, 23), 5, 5);
  QFont f;
  // Four-letter badges such as "REAL" or "WIND" get a 9 px font so they fit; three-letter ones get
  // 11 px.
  f.setPixelSize(modeBadge(modeIndex).size() > 3 ? 9 : 11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 32, 24), Qt::AlignCenter, modeBadge(modeIndex));
  return QIcon(pm);
}

// ---------------------------------------------------------------- construction

TfmCustomWizard* TfmCustomWizard::instance(QWidget* parent) {
  // One dialog serves every caller. The QPointer becomes null if the dialog is destroyed, and the
  // next call then creates a new one. The parent passed on later calls is ignored while the first
  // dialog lives.
  static QPointer<TfmCustomWizard> one;
  if (!one) one = new TfmCustomWizard(parent);
  return one;
}

TfmCustomWizard::TfmCustomWizard(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::fromLatin1(kWindowName));
  setWindowTitle(QStringLiteral("League Wizard"));
  // Its own task-bar button and no title-bar buttons: it closes through
  // "Save", "Save as copy" or "Cancel".
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  resize(1180, 760);
  // The composer is told the RBR switch here; syncClassTab shows the octave-corrections row only
  // when the composer's RbrMode() is true.
  model_.composer.SetRbrMode(Switches().bRBRMode);

  auto* root = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* common = new QWidget(PageControl1);
  common->setObjectName(QStringLiteral("tsCommon"));
  auto* classes = new QWidget(PageControl1);
  classes->setObjectName(QStringLiteral("tsClasses"));
  PageControl1->addTab(common, QStringLiteral("Common settings"));
  PageControl1->addTab(classes, QStringLiteral("Classes"));
  // Both tabs must be built before prepareNew at the end, because the sync methods touch every
  // widget created here.
  buildCommonTab(common);
  buildClassTab(classes);
  root->addWidget(PageControl1, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* btnFinish = new QPushButton(QStringLiteral("Save"), this);
  btnFinish->setObjectName(QStringLiteral("btnFinish"));
  btnSaveAsCopy = new QPushButton(QStringLiteral("Save as copy"), this);
  btnSaveAsCopy->setObjectName(QStringLiteral("btnSaveAsCopy"));
  auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // With auto-default off, pressing Enter in a text box does not trigger Save or Cancel.
  for (QPushButton* b : {btnFinish, btnSaveAsCopy, btnCancel}) {
    b->setAutoDefault(false);
    bottom->addWidget(b);
  }
  root->addLayout(bottom);
  connect(btnFinish, &QPushButton::clicked, this, &TfmCustomWizard::btnFinishClick);
  connect(btnSaveAsCopy, &QPushButton::clicked, this, &TfmCustomWizard::btnSaveAsCopyClick);
  // Cancel rejects the dialog; ShowFormCustomWizard_NewCustom and EditLeague treat any result
  // other than wrOk or wrCopy as no save.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Each tab switch refreshes every widget from the model.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { syncAll(); });

  // Drop-down entries are drawn from the model (translated in itemsText);
  // the controller translates captions, titles and tabs.
  LanguageController::attach(this, {QStringLiteral("*.Items"), QStringLiteral("edt*"), QStringLiteral("mem*"),
                                    QStringLiteral("lblScale.Caption")});
  // On a language change the composer is replaced by a freshly built one so its lists pick up the
  // new catalogue texts. Any choices made for the class being composed revert to that composer's
  // defaults. The league fields and class list in model_ are not touched here.
  connect(&LanguageService::instance(), &LanguageService::languageChanged, this, [this] {
    model_.composer = TClassComposer();  // catalogue texts of its lists
    model_.composer.SetRbrMode(Switches().bRBRMode);
    syncAll();
  });
  // Runs last, once all widgets exist, so the first syncAll finds every control it writes.
  prepareNew();
}

void TfmCustomWizard::buildCommonTab(QWidget* page) {
  auto* grid = new QGridLayout(page);
  auto* form = new QFormLayout;
  // Creates a caption label, ties it to its edit box for keyboard access, and gives the box the
  // label's text as its accessible name.
  auto label = [&](const char* name, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), page);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    buddy->setAccessibleName(l->text());
    return l;
  };
  edtCustom_Caption = new QLineEdit(page);
  edtCustom_Caption->setObjectName(QStringLiteral("edtCustom_Caption"));
  form->addRow(label("lblCustom_Caption", "League Caption", edtCustom_Caption), edtCustom_Caption);

  // The password is masked; "Show password" shows it while ticked.
  edtPassword = new QLineEdit(page);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  chkShowPassword = new QCheckBox(QStringLiteral("Show password"), page);
  chkShowPassword->setObjectName(QStringLiteral("chkShowPassword"));
  auto* pw = new QHBoxLayout;
  pw->addWidget(edtPassword, 1);
  pw->addWidget(chkShowPassword);
  form->addRow(label("lblPassword", "Password (optionsl)", edtPassword), pw);
  // Ticking the box shows the password in clear text; unticking masks it again. showEvent unticks
  // it on every showing.
  connect(chkShowPassword, &QCheckBox::toggled, this,
          [this](bool on) { edtPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });

  edtReferee = new QLineEdit(page);
  edtReferee->setObjectName(QStringLiteral("edtReferee"));
  form->addRow(label("lblReferee", "Referee", edtReferee), edtReferee);
  memCustom_ContactInformation = new QPlainTextEdit(page);
  memCustom_ContactInformation->setObjectName(QStringLiteral("memCustom_ContactInformation"));
  form->addRow(label("lblContactInformation", "Contact Information", memCustom_ContactInformation), memCustom_ContactInformation);
  grid->addLayout(form, 0, 0);
  // The model follows every keystroke, so that a redraw never loses typing.
  connect(edtCustom_Caption, &QLineEdit::textChanged, this, [this](const QString& t) { model_.caption = t; });
  connect(edtPassword, &QLineEdit::textChanged, this, [this](const QString& t) { model_.password = t; });
  connect(edtReferee, &QLineEdit::textChanged, this, [this](const QString& t) { model_.referee = t; });
  connect(memCustom_ContactInformation, &QPlainTextEdit::textChanged, this,
          [this] { model_.contacts = memCustom_ContactInformation->toPlainText(); });

  auto* gbLogo = new QGroupBox(QStringLiteral(" Logo "), page);
  gbLogo->setObjectName(QStringLiteral("gbLogo"));
  auto* lg = new QGridLayout(gbLogo);
  auto* frame = new QWidget(gbLogo);
  // The frame is two pixels larger than the logo view, so its 1 px border surrounds imgLogo, which
  // is placed at (1, 1).
  frame->setFixedSize(kLogoViewSide + 2, kLogoViewSide + 2);
  frame->setStyleSheet(QStringLiteral("background: white; border: 1px solid #999;"));
  imgLogo = new QLabel(frame);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setGeometry(1, 1, kLogoViewSide, kLogoViewSide);
  imgLogo->setStyleSheet(QStringLiteral("border: none;"));
  imgLogo->setAccessibleName(QStringLiteral("Logo"));
  lg->addWidget(frame, 0, 0, 4, 1, Qt::AlignTop);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), gbLogo);
  browse->setObjectName(QStringLiteral("btnCustom_LogoFileBrowse"));
  lg->addWidget(browse, 0, 1, 1, 2);
  connect(browse, &QPushButton::clicked, this, &TfmCustomWizard::btnCustom_LogoFileBrowseClick);

  auto* lblScaleValue = new QLabel(QStringLiteral("Scaling Value"), gbLogo);
  lblScaleValue->setObjectName(QStringLiteral("lblScaleValue"));
  gbScale = new QSlider(Qt::Horizontal, gbLogo);
  gbScale->setObjectName(QStringLiteral("gbScale"));
  // syncLogo divides the slider value by 100, so the range 0..100 means a scale of 0.00..1.00 and
  // the default 25 shows as "Scale: 0.25".
  gbScale->setRange(0, 100);
  gbScale->setValue(25);
  lblScaleValue->setBuddy(gbScale);
  lblScale = new QLabel(gbLogo);
  lblScale->setObjectName(QStringLiteral("lblScale"));
  lg->addWidget(lblScaleValue, 1, 1);
  lg->addWidget(gbScale, 1, 2);
  lg->addWidget(lblScale, 1, 3);

  auto* lblResampler = new QLabel(QStringLiteral("Smoothing"), gbLogo);
  lblResampler->setObjectName(QStringLiteral("lblResampler"));
  cbbResampler = new QComboBox(gbLogo);
  cbbResampler->setObjectName(QStringLiteral("cbbResampler"));
  // syncLogo casts the combo index straight to LogoFilter, so the names must be listed in enum
  // order; the same holds for the scale-mode combo and LogoScaleMode below.
  cbbResampler->addItems(LogoFilterNames());
  lblResampler->setBuddy(cbbResampler);
  lg->addWidget(lblResampler, 2, 1);
  lg->addWidget(cbbResampler, 2, 2);
  auto* lblScaleMode = new QLabel(QStringLiteral("Scaling Method"), gbLogo);
  lblScaleMode->setObjectName(QStringLiteral("lblScaleMode"));
  cbbScaleMode = new QComboBox(gbLogo);
  cbbScaleMode->setObjectName(QStringLiteral("cbbScaleMode"));
  cbbScaleMode->addItems(LogoScaleModeNames());
  cbbScaleMode->setCurrentIndex(int(LogoScaleMode::Scaling));
  lblScaleMode->setBuddy(cbbScaleMode);
  lg->addWidget(lblScaleMode, 3, 1);
  lg->addWidget(cbbScaleMode, 3, 2);
  lg->setColumnStretch(4, 1);
  // Any change to scale, filter or method recomposes the logo view and the bitmap stored in the
  // model.
  connect(gbScale, &QSlider::valueChanged, this, [this] { syncLogo(); });
  connect(cbbResampler, &QComboBox::currentIndexChanged, this, [this] { syncLogo(); });
  connect(cbbScaleMode, &QComboBox::currentIndexChanged, this, [this] { syncLogo(); });
  grid->addWidget(gbLogo, 1, 0);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
}

// Builds one group box from a panel description. Each control name becomes a labelled combo if the
// composer has a choice by that name, a checkbox if it has a check, or one of three special
// widgets for the fixed names below. A name matching none of these adds nothing.
QWidget* TfmCustomWizard::buildPanel(const TWizardPanel& panel) {
  auto* box = new QGroupBox(panel.caption, this);
  box->setObjectName(panel.name);
  auto* form = new QVBoxLayout(box);
  // An untitled box gets a 4 px top margin; a titled one gets 6 px.
  form->setContentsMargins(6, panel.caption.isEmpty() ? 4 : 6, 6, 4);
  const TClassComposer& c = model_.composer;
  for (const QString& name : panel.controls) {
    if (c.HasChoice(name)) {
      const TWizardChoice& ch = c.Choice(name);
      auto* row = new QWidget(box);
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      auto* l = new QLabel(ch.caption, row);
      // The label's name swaps the control's three-letter prefix for "lbl"; for example "cbbFoo"
      // becomes "lblFoo".
      l->setObjectName(QStringLiteral("lbl") + name.mid(3));
      l->setMinimumWidth(150);
      auto* cb = new TPanelComboBox(row);
      cb->setObjectName(name);
      // StrongFocus without wheel focus means the wheel cannot focus the combo, so TPanelComboBox
      // keeps passing the wheel to the scroll area.
      cb->setFocusPolicy(Qt::StrongFocus);
      cb->setEditable(ch.editable);
      cb->setMinimumWidth(140);
      cb->setMaxVisibleItems(16);
      l->setBuddy(cb);
      h->addWidget(l);
      h->addWidget(cb, 1);
      form->addWidget(row);
      // syncClassTab walks these three maps by control name to refresh items, visibility and
      // accessible names.
      combos_.insert(name, cb);
      labels_.insert(name, l);
      rows_.insert(name, row);
      // activated fires only for a user choice. A choice can change other controls' items, state
      // or visibility, so the whole class tab is resynced afterwards.
      connect(cb, &QComboBox::activated, this, [this, name](int i) {
        if (syncing_) return;
        model_.composer.Choose(name, i);
        syncClassTab();
      });
      if (ch.editable) {
        // editTextChanged also fires when syncClassTab calls setEditText, hence the syncing_
        // guard. Each keystroke is passed to the composer, and the tab is resynced.
        connect(cb, &QComboBox::editTextChanged, this, [this, name](const QString& t) {
          if (syncing_) return;
          model_.composer.Type(name, t);
          syncClassTab();
        });
        // The property ties the line edit back to its choice name, so eventFilter can call the
        // composer's Leave for that choice when focus leaves.
        cb->lineEdit()->installEventFilter(this);
        cb->lineEdit()->setProperty("wizardChoice", name);
      }
    } else if (c.HasCheck(name)) {
      auto* chk = new QCheckBox(c.Check(name).caption, box);
      chk->setObjectName(name);
      form->addWidget(chk);
      checks_.insert(name, chk);
      // A check change only updates the composer; the tab is not resynced here.
      connect(chk, &QCheckBox::toggled, this, [this, name](bool on) {
        if (syncing_) return;
        model_.composer.SetChecked(name, on);
      });
    } else if (name == QLatin1String("lstDevices")) {
      auto* l = new QLabel(QStringLiteral("Compatible devices"), box);
      l->setObjectName(QStringLiteral("lblDevices"));
      lstDevices = new QListWidget(box);
      lstDevices->setObjectName(QStringLiteral("lstDevices"));
      lstDevices->setAccessibleName(l->text());
      lstDevices->setMaximumHeight(150);
      form->addWidget(l);
      form->addWidget(lstDevices);
      // Building the list in syncClassTab also emits itemChanged, which the guard ignores. The row
      // number is the index into the composer's Devices(), because the list is filled in that
      // order.
      connect(lstDevices, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        if (syncing_) return;
        model_.composer.SetDeviceChecked(lstDevices->row(it), it->checkState() == Qt::Checked);
      });
    } else if (name == QLatin1String("sgPointsRanges")) {
      // The columns are ejection, type and substraction, plus a hidden fourth column that
      // syncClassTab fills with the rule's numeric index.
      sgPointsRanges = new QTableWidget(0, 4, box);
      sgPointsRanges->setObjectName(QStringLiteral("sgPointsRanges"));
      sgPointsRanges->setAccessibleName(QStringLiteral("Points"));
      sgPointsRanges->setColumnHidden(3, true);
      sgPointsRanges->verticalHeader()->setDefaultSectionSize(16);
      sgPointsRanges->verticalHeader()->setVisible(false);
      sgPointsRanges->setSelectionMode(QAbstractItemView::SingleSelection);
      sgPointsRanges->setMinimumHeight(120);
      sgPointsRanges->horizontalHeader()->setStretchLastSection(false);
      form->addWidget(sgPointsRanges);
      // Parented to the viewport, so the cell rectangle from visualRect can be used directly as
      // its geometry.
      cbbGridValue = new QComboBox(sgPointsRanges->viewport());
      cbbGridValue->setObjectName(QStringLiteral("cbbGridValue"));
      cbbGridValue->setAccessibleName(QStringLiteral("Type"));
      cbbGridValue->hide();
      // Applies the chosen type to the composer's selected rule, which currentCellChanged has just
      // set from the row, then hides the overlay and gives focus back to the table.
      connect(cbbGridValue, &QComboBox::activated, this, [this](int i) {
        model_.composer.SetRuleType(model_.composer.selectedRule(), i);
        cbbGridValue->hide();
        syncClassTab();
        sgPointsRanges->setFocus();
      });
      // The "Type" column is read-only in the table; entering it opens this overlay combo instead.
      // It is at least 110x22 px because the rows are only 16 px high.
      connect(sgPointsRanges, &QTableWidget::currentCellChanged, this, [this](int row, int col) {
        if (syncing_) return;
        model_.composer.SelectRule(row);
        if (col == 1 && row >= 0) {
          // The rule list opens over the "Type" cell with the row's rule chosen.
          cbbGridValue->clear();
          cbbGridValue->addItems(TClassComposer::RuleNames());
          cbbGridValue->setCurrentIndex(model_.composer.Rules()[size_t(row)].rule);
          const QRect r = sgPointsRanges->visualRect(sgPointsRanges->model()->index(row, col));
          cbbGridValue->setGeometry(r.x(), r.y(), std::max(r.width(), 110), std::max(r.height(), 22));
          cbbGridValue->show();
          cbbGridValue->raise();
        } else {
          cbbGridValue->hide();
        }
      });
      // Programmatic setText in syncClassTab also emits cellChanged, which the guard skips. Only
      // the editable columns 0 and 2 are forwarded.
      connect(sgPointsRanges, &QTableWidget::cellChanged, this, [this](int row, int col) {
        if (syncing_) return;
        const QString t = sgPointsRanges->item(row, col) ? sgPointsRanges->item(row, col)->text() : QString();
        if (col == 0) model_.composer.SetRuleEjection(row, t);
        if (col == 2) model_.composer.SetRuleSubstraction(row, t);
      });
      auto* btns = new QHBoxLayout;
      // Each button is paired with a composer member function that takes no arguments; the click
      // calls it through the member pointer, hides the overlay because its row may have moved or
      // gone, and resyncs.
      const std::pair<const char*, void (TClassComposer::*)()> ops[] = {{"btnEjectionAdd", &TClassComposer::AddRule},
                                                                         {"btnEjectionDelete", &TClassComposer::DeleteRule},
                                                                         {"btnEjectionUp", &TClassComposer::RuleUp},
                                                                         {"btnEjectionDown", &TClassComposer::RuleDown}};
      const char* texts[] = {"Add", "Delete", "Up", "Down"};
      for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(texts[i]), box);
        b->setObjectName(QLatin1String(ops[i].first));
        b->setAutoDefault(false);
        btns->addWidget(b);
        auto op = ops[i].second;
        connect(b, &QPushButton::clicked, this, [this, op] {
          (model_.composer.*op)();
          cbbGridValue->hide();
          syncClassTab();
        });
      }
      btns->addStretch(1);
      form->addLayout(btns);
    } else if (name == QLatin1String("sgOctaveCorrections")) {
      // The label and table share one wrapper, so syncClassTab can hide the whole octave row at
      // once.
      octaveRow_ = new QWidget(box);
      auto* v = new QVBoxLayout(octaveRow_);
      v->setContentsMargins(0, 0, 0, 0);
      auto* l = new QLabel(QStringLiteral("Octave Corrections"), octaveRow_);
      l->setObjectName(QStringLiteral("lblOctaveCorrections"));
      sgOctaveCorrections = new QTableWidget(1, 12, octaveRow_);
      sgOctaveCorrections->setObjectName(QStringLiteral("sgOctaveCorrections"));
      sgOctaveCorrections->setAccessibleName(l->text());
      sgOctaveCorrections->verticalHeader()->setVisible(false);
      sgOctaveCorrections->setMaximumHeight(56);
      for (int i = 0; i < 12; ++i) sgOctaveCorrections->setColumnWidth(i, 44);
      v->addWidget(l);
      v->addWidget(sgOctaveCorrections);
      form->addWidget(octaveRow_);
      // cellChanged is only emitted for an existing item, so item(0, col) is present here.
      connect(sgOctaveCorrections, &QTableWidget::cellChanged, this, [this](int, int col) {
        if (syncing_) return;
        model_.composer.SetOctaveCorrection(col, sgOctaveCorrections->item(0, col)->text());
      });
    }
  }
  return box;
}

// Lays out four columns: the mode list, the class caption above the scrollable parameter panels,
// the class buttons, and the class list.
void TfmCustomWizard::buildClassTab(QWidget* page) {
  auto* h = new QHBoxLayout(page);

  auto* left = new QVBoxLayout;
  auto* lblModes = new QLabel(QStringLiteral("Mode"), page);
  lblModes->setObjectName(QStringLiteral("lblCustom_MeasureMode"));
  lstCustom_MeasureMode = new QListWidget(page);
  lstCustom_MeasureMode->setObjectName(QStringLiteral("lstCustom_MeasureMode"));
  lstCustom_MeasureMode->setAccessibleName(QStringLiteral("Mode"));
  lstCustom_MeasureMode->setIconSize(QSize(32, 24));
  lstCustom_MeasureMode->setSpacing(1);
  lstCustom_MeasureMode->setFixedWidth(190);
  for (size_t i = 0; i < TClassComposer::Modes().size(); ++i)
    lstCustom_MeasureMode->addItem(new QListWidgetItem(ModeIcon(int(i)), TClassComposer::Modes()[i].name));
  left->addWidget(lblModes);
  left->addWidget(lstCustom_MeasureMode, 1);
  h->addLayout(left);
  // The list is filled in TClassComposer::Modes() order, so the row number is the mode index; a
  // cleared list gives -1.
  connect(lstCustom_MeasureMode, &QListWidget::currentRowChanged, this, [this](int row) {
    if (syncing_) return;
    model_.composer.SelectMode(row);
    syncClassTab();
  });

  auto* middle = new QVBoxLayout;
  auto* capRow = new QHBoxLayout;
  auto* lblClass = new QLabel(QStringLiteral("Class Caption"), page);
  lblClass->setObjectName(QStringLiteral("lblCustom_ClassCaption"));
  edtCustom_ClassCaption = new QLineEdit(page);
  edtCustom_ClassCaption->setObjectName(QStringLiteral("edtCustom_ClassCaption"));
  edtCustom_ClassCaption->setAccessibleName(lblClass->text());
  lblClass->setBuddy(edtCustom_ClassCaption);
  capRow->addWidget(lblClass);
  capRow->addWidget(edtCustom_ClassCaption, 1);
  middle->addLayout(capRow);
  connect(edtCustom_ClassCaption, &QLineEdit::textChanged, this, [this](const QString& t) { model_.classCaption = t; });
  // textEdited fires only on user typing and just logs the selection and counts; the textChanged
  // handler above keeps the model in step, including on programmatic changes.
  connect(edtCustom_ClassCaption, &QLineEdit::textEdited, this, [this](const QString&) {
    LogFormat("lstCustom_Classes.ItemIndex=%d", {model_.selectedRow()});
    LogFormat("lstCustom_Classes.GetCount=%d", {int(model_.Classes().size())});
    LogFormat("lstCustom_Classes.ListBoxItems.Count=%d", {lstCustom_Classes->topLevelItemCount()});
  });

  auto* scroll = new QScrollArea(page);
  scroll->setObjectName(QStringLiteral("sbSandwich"));
  scroll->setAccessibleName(QStringLiteral("Class parameters"));
  scroll->setWidgetResizable(true);
  auto* stack = new QWidget(scroll);
  stack->setObjectName(QStringLiteral("FSandwich"));
  FSandwich = new QVBoxLayout(stack);
  FSandwich->setSpacing(4);
  // Panels are built once from the composer's list; syncClassTab looks them up by the same names
  // to show or hide them.
  for (const TWizardPanel& p : model_.composer.Panels()) {
    QWidget* w = buildPanel(p);
    // Moves the box from the dialog into the scroll content.
    w->setParent(stack);
    panels_.insert(p.name, w);
    FSandwich->addWidget(w);
  }
  FSandwich->addStretch(1);
  scroll->setWidget(stack);
  middle->addWidget(scroll, 1);
  h->addLayout(middle, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setObjectName(QStringLiteral("pnlClassButtons"));
  auto* pnlButtons = new QWidget(page);
  pnlButtons->setObjectName(QStringLiteral("pnlClassButtons"));
  pnlButtons->setAccessibleName(QStringLiteral("Class list buttons"));
  pnlButtons->setLayout(buttons);
  btnCustom_AddClass = new QPushButton(QStringLiteral("Add >>"), pnlButtons);
  btnCustom_AddClass->setObjectName(QStringLiteral("btnCustom_AddClass"));
  btnCustom_UpdateClass = new QPushButton(QStringLiteral("Update >>"), pnlButtons);
  btnCustom_UpdateClass->setObjectName(QStringLiteral("btnCustom_UpdateClass"));
  auto* sbEdit = new QPushButton(QStringLiteral("<< Edit"), pnlButtons);
  sbEdit->setObjectName(QStringLiteral("sbCustomEdit"));
  auto* btnRemove = new QPushButton(QStringLiteral("Remove"), pnlButtons);
  btnRemove->setObjectName(QStringLiteral("btnCustom_RemoveClass"));
  auto* sbUp = new QPushButton(QStringLiteral("Up"), pnlButtons);
  sbUp->setObjectName(QStringLiteral("sbCustomUp"));
  auto* sbDown = new QPushButton(QStringLiteral("Down"), pnlButtons);
  sbDown->setObjectName(QStringLiteral("sbCustomDown"));
  buttons->addStretch(1);
  for (QPushButton* b : {btnCustom_AddClass, btnCustom_UpdateClass, sbEdit, btnRemove, sbUp, sbDown}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  h->addWidget(pnlButtons);
  // Add and Update share one handler, which is told whether to replace the selected class.
  connect(btnCustom_AddClass, &QPushButton::clicked, this, [this] { btnCustom_AddClassClick(false); });
  connect(btnCustom_UpdateClass, &QPushButton::clicked, this, [this] { btnCustom_AddClassClick(true); });
  connect(sbEdit, &QPushButton::clicked, this, &TfmCustomWizard::sbCustomEditClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfmCustomWizard::btnCustom_RemoveClassClick);
  connect(sbUp, &QPushButton::clicked, this, &TfmCustomWizard::sbCustomUpClick);
  connect(sbDown, &QPushButton::clicked, this, &TfmCustomWizard::sbCustomDownClick);

  lstCustom_Classes = new QTreeWidget(page);
  lstCustom_Classes->setObjectName(QStringLiteral("lstCustom_Classes"));
  lstCustom_Classes->setAccessibleName(QStringLiteral("Classes"));
  lstCustom_Classes->setColumnCount(3);
  lstCustom_Classes->setHeaderLabels({QStringLiteral("Caption"), QString(), QStringLiteral("Mode")});
  lstCustom_Classes->setRootIsDecorated(false);
  lstCustom_Classes->setIconSize(QSize(32, 24));
  lstCustom_Classes->setColumnWidth(0, 200);
  lstCustom_Classes->setColumnWidth(1, 34);
  lstCustom_Classes->setColumnWidth(2, 100);
  // The fixed width is the three column widths plus 24 px, 358 px in all.
  lstCustom_Classes->setFixedWidth(200 + 34 + 100 + 24);
  h->addWidget(lstCustom_Classes);
  // With no current item, indexOfTopLevelItem returns -1, which is passed on as "no row".
  connect(lstCustom_Classes, &QTreeWidget::currentItemChanged, this, [this] {
    if (syncing_) return;
    model_.SelectRow(lstCustom_Classes->indexOfTopLevelItem(lstCustom_Classes->currentItem()));
  });
}

// ---------------------------------------------------------------- showing

void TfmCustomWizard::prepareNew() {
  // Clearing savedPath_ keeps a path from a previous run from being returned. With the picture
  // cleared, syncLogo also drops the model's logo bitmap.
  model_.NewLeague();
  logoPicture_ = QImage();
  savedPath_.clear();
  PageControl1->setCurrentIndex(0);
  syncAll();
}

void TfmCustomWizard::prepareEdit(const TLeagueItem& league, const QString& enteredPassword) {
  model_.LoadLeague(league, enteredPassword);
  savedPath_.clear();
  logoPicture_ = QImage();
  // An existing logo is shown at scale 1.00. The signal is blocked so the slider change does not
  // trigger a separate recomposition; syncAll below composes the view once.
  if (league.liLogo) {
    logoPicture_ = DecodeLeagueLogo(*league.liLogo);
    QSignalBlocker b(gbScale);
    gbScale->setValue(100);
  }
  PageControl1->setCurrentIndex(0);
  syncAll();
}

void TfmCustomWizard::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Every showing starts on "Common settings" with no mode chosen.
  PageControl1->setCurrentIndex(0);
  // exec shows the dialog each time, so every session starts on the first tab with no mode
  // selected and the password masked.
  model_.composer.ClearMode();
  chkShowPassword->setChecked(false);
  syncAll();
}

bool TfmCustomWizard::eventFilter(QObject* o, QEvent* e) {
  // Only the editable combos' line edits carry the "wizardChoice" property, so only their focus
  // loss reaches Leave; all events continue to the base filter.
  if (e->type() == QEvent::FocusOut) {
    const QString name = o->property("wizardChoice").toString();
    if (!name.isEmpty()) {
      model_.composer.Leave(name);
      syncClassTab();
    }
  }
  return QDialog::eventFilter(o, e);
}

QString TfmCustomWizard::itemsText(const QString& name, const QStringList& english) const {
  // The English list is unused; the translation is looked up as "<name>.Items" among this window's
  // texts.
  Q_UNUSED(english);
  return LanguageService::instance().WindowTexts(QString::fromLatin1(kWindowName)).value(name + QStringLiteral(".Items"));
}

void TfmCustomWizard::syncAll() {
  syncing_ = true;
  // Each text is written only when it differs, which avoids moving the caret and re-emitting
  // textChanged.
  if (edtCustom_Caption->text() != model_.caption) edtCustom_Caption->setText(model_.caption);
  if (edtPassword->text() != model_.password) edtPassword->setText(model_.password);
  if (edtReferee->text() != model_.referee) edtReferee->setText(model_.referee);
  if (memCustom_ContactInformation->toPlainText() != model_.contacts) memCustom_ContactInformation->setPlainText(model_.contacts);
  // The model decides whether "Save as copy" is offered.
  btnSaveAsCopy->setVisible(model_.SaveAsCopyVisible());
  // Every box reports its label's text (in the current language) as its name.
  for (QLabel* l : findChildren<QLabel*>())
    if (l->buddy() && !qobject_cast<QComboBox*>(l->buddy())) l->buddy()->setAccessibleName(l->text());
  // The flag is cleared before the calls below, because each of them sets and clears syncing_
  // itself.
  syncing_ = false;
  syncLogo();
  syncClassList();
  syncClassTab();
}

void TfmCustomWizard::syncClassTab() {
  syncing_ = true;
  const TClassComposer& c = model_.composer;
  if (lstCustom_MeasureMode->currentRow() != c.modeIndex()) lstCustom_MeasureMode->setCurrentRow(c.modeIndex());
  // With no mode, the selection highlight is cleared as well, so no row looks chosen.
  if (c.modeIndex() < 0) lstCustom_MeasureMode->clearSelection();
  for (const TWizardPanel& p : c.Panels()) panels_[p.name]->setVisible(p.visible);
  for (auto it = combos_.begin(); it != combos_.end(); ++it) {
    const TWizardChoice& ch = c.Choice(it.key());
    QComboBox* cb = it.value();
    QStringList shown = ch.items;
    // Translations are newline-separated and replace entries by position. An empty or missing line
    // keeps the model's text: items A, B, C with "X\n\nZ" show X, B, Z. Editable combos always
    // show the model's items.
    if (!ch.editable) {
      const QStringList tr = itemsText(it.key(), ch.items).split(QLatin1Char('\n'));
      for (int i = 0; i < shown.size() && i < tr.size(); ++i)
        if (!tr[i].isEmpty()) shown[i] = tr[i];
    }
    QStringList now;
    for (int i = 0; i < cb->count(); ++i) now << cb->itemText(i);
    // The items are replaced only when their texts differ, because clear() would reset the current
    // index and the edit text.
    if (now != shown) {
      cb->clear();
      cb->addItems(shown);
    }
    if (cb->currentIndex() != ch.index) cb->setCurrentIndex(ch.index);
    if (ch.editable && cb->currentText() != ch.text) cb->setEditText(ch.text);
    cb->setEnabled(ch.enabled);
    rows_[it.key()]->setVisible(ch.visible);
    cb->setAccessibleName(labels_[it.key()]->text());
    if (cb->lineEdit()) cb->lineEdit()->setAccessibleName(labels_[it.key()]->text());
  }
  for (auto it = checks_.begin(); it != checks_.end(); ++it) {
    const TWizardCheck& ch = c.Check(it.key());
    it.value()->setChecked(ch.checked);
    it.value()->setVisible(ch.visible);
  }
  // The device list is rebuilt on every sync; the resulting itemChanged signals are ignored while
  // syncing_ is set.
  lstDevices->clear();
  for (const auto& d : c.Devices()) {
    auto* item = new QListWidgetItem(d.name, lstDevices);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(d.checked ? Qt::Checked : Qt::Unchecked);
  }
  // Points table.
  sgPointsRanges->setHorizontalHeaderLabels({CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_EJECTION")),
                                             CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_CHECK_TYPE")),
                                             CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_SUBSTRACTION")), QString()});
  const QStringList rules = TClassComposer::RuleNames();
  sgPointsRanges->setRowCount(int(c.Rules().size()));
  for (int r = 0; r < int(c.Rules().size()); ++r) {
    const TPointsRule& rule = c.Rules()[size_t(r)];
    // Creates a cell item on first use, sets its text, and makes only the ejection and
    // substraction cells editable.
    auto set = [&](int col, const QString& t, bool editable) {
      auto* item = sgPointsRanges->item(r, col);
      if (!item) {
        item = new QTableWidgetItem;
        sgPointsRanges->setItem(r, col, item);
      }
      item->setText(t);
      item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    };
    set(0, rule.ejection, true);
    set(1, rules.value(rule.rule), false);
    set(2, rule.substraction, true);
    set(3, QString::number(rule.rule), false);
  }
  // Moves the current cell to the composer's selected rule and keeps the current column (0 if
  // there is none). syncing_ is set, so currentCellChanged does not open the overlay here.
  if (c.selectedRule() >= 0 && sgPointsRanges->currentRow() != c.selectedRule())
    sgPointsRanges->setCurrentCell(c.selectedRule(), sgPointsRanges->currentColumn() >= 0 ? sgPointsRanges->currentColumn() : 0);
  octaveRow_->setVisible(c.RbrMode());
  for (int i = 0; i < 12; ++i) {
    auto* item = sgOctaveCorrections->item(0, i);
    if (!item) {
      item = new QTableWidgetItem;
      sgOctaveCorrections->setItem(0, i, item);
    }
    // QStringList::value yields an empty string past the end, so a composer with fewer than 12
    // corrections leaves the remaining cells blank.
    item->setText(c.OctaveCorrections().value(i));
  }
  btnCustom_UpdateClass->setEnabled(model_.UpdateEnabled());
  if (edtCustom_ClassCaption->text() != model_.classCaption) edtCustom_ClassCaption->setText(model_.classCaption);
  syncing_ = false;
}

void TfmCustomWizard::syncClassList() {
  syncing_ = true;
  // Rebuilds the class list from the model on every call.
  lstCustom_Classes->clear();
  for (const auto& cls : model_.Classes()) {
    auto* item = new QTreeWidgetItem(lstCustom_Classes);
    int mode = -1;
    // Looks up the class's mode in Modes(); a mode not found stays -1 and gets a gray icon without
    // a badge.
    for (size_t i = 0; i < TClassComposer::Modes().size(); ++i)
      if (TClassComposer::Modes()[i].mode == cls->Mode) mode = int(i);
    item->setText(0, cls->Caption);
    item->setIcon(1, ModeIcon(mode));
    item->setText(2, PageModePrefix(cls->Mode));
  }
  // Restores the model's selected row while syncing_ is set, so currentItemChanged does not call
  // SelectRow again.
  if (model_.selectedRow() >= 0) lstCustom_Classes->setCurrentItem(lstCustom_Classes->topLevelItem(model_.selectedRow()));
  syncing_ = false;
}

void TfmCustomWizard::syncLogo() {
  // An empty combo reports index -1, which is clamped to the first enum value.
  const auto mode = LogoScaleMode(std::max(cbbScaleMode->currentIndex(), 0));
  const auto filter = LogoFilter(std::max(cbbResampler->currentIndex(), 0));
  const double scale = gbScale->value() / 100.0;
  // The scale slider is enabled only for scaling methods that use it.
  gbScale->setEnabled(LogoScaleUsesSlider(mode));
  lblScale->setText(QStringLiteral("Scale: ") + QString::number(scale, 'f', 2));
  lblScale->setAccessibleName(lblScale->text());
  // With no picture, the view is hidden and the model's bitmap is reset, so the league has no
  // logo.
  if (logoPicture_.isNull()) {
    logoView_ = QImage();
    imgLogo->clear();
    imgLogo->hide();
    model_.logoBmp.reset();
    return;
  }
  logoView_ = ComposeLogoView(logoPicture_, mode, filter, scale);
  imgLogo->setPixmap(QPixmap::fromImage(logoView_));
  imgLogo->show();
  // The league stores exactly the view.
  model_.logoBmp = LogoToBmp(logoView_);
}

void TfmCustomWizard::setLogoPicture(const QImage& picture) {
  logoPicture_ = picture;
  syncLogo();
}

// ---------------------------------------------------------------- handlers

void TfmCustomWizard::pullLeagueFields() {
  // Copies every edit box into the model so that the model operation that follows sees the current
  // text.
  model_.caption = edtCustom_Caption->text();
  model_.password = edtPassword->text();
  model_.referee = edtReferee->text();
  model_.contacts = memCustom_ContactInformation->toPlainText();
  model_.classCaption = edtCustom_ClassCaption->text();
}

void TfmCustomWizard::btnCustom_AddClassClick(bool update) {
  pullLeagueFields();
  // A non-empty result is the reason the class was refused. In that case the warning is shown and
  // the list and tab are left as they are.
  const QString rejected = model_.AddClass(update);
  if (!rejected.isEmpty()) {
    ShowMessage(this, MsgKind::Warning, rejected, QStringLiteral("QUELMAR"));
    return;
  }
  syncClassList();
  syncClassTab();
}

void TfmCustomWizard::sbCustomEditClick() {
  pullLeagueFields();
  // When there is no class to edit, nothing changes; only the class tab is refreshed, because the
  // class list stays the same.
  if (!model_.EditSelected()) return;
  syncClassTab();
}

void TfmCustomWizard::btnCustom_RemoveClassClick() {
  // Selection bounds are handled by the model; the list is redrawn from it afterwards.
  model_.RemoveSelected();
  syncClassList();
}

void TfmCustomWizard::sbCustomUpClick() {
  model_.MoveSelectedUp();
  syncClassList();
}

void TfmCustomWizard::sbCustomDownClick() {
  model_.MoveSelectedDown();
  syncClassList();
}

void TfmCustomWizard::save(bool asCopy) {
  pullLeagueFields();
  QString error;
  // An empty path means nothing was written, and error holds the reason.
  const QString written = model_.Save(leagueFolder_, asCopy, &error);
  if (written.isEmpty()) {
    // Nothing was written: say why and keep everything entered.
    const bool rejection = !model_.CheckLeague().isEmpty();
    // A league that fails CheckLeague gets a warning and the first tab, where its fields are. Any
    // other failure is shown as an error. The dialog stays open in both cases.
    if (rejection) {
      ShowMessage(this, MsgKind::Warning, error, QStringLiteral("QUELMAR"));
      PageControl1->setCurrentIndex(0);
    } else {
      MsgError(this, error);
    }
    return;
  }
  savedPath_ = written;
  // Ends exec with the result that tells the caller whether to replace the league or add a copy.
  done(asCopy ? wrCopy : wrOk);
}

void TfmCustomWizard::btnFinishClick() { save(false); }

void TfmCustomWizard::btnSaveAsCopyClick() { save(true); }

bool TfmCustomWizard::loadLogoFile(const QString& path) {
  QString error;
  const QImage picture = ReadLogoPicture(path, &error);
  // A picture that cannot be read leaves the current logo unchanged.
  if (picture.isNull()) {
    ShowMessage(this, MsgKind::Error, error, QStringLiteral("Error"));
    return false;
  }
  setLogoPicture(picture);
  return true;
}

void TfmCustomWizard::btnCustom_LogoFileBrowseClick() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Logo"), QString(),
                                                    QStringLiteral("Pictures (*.bmp *.png *.jpg *.jpeg);;All files (*)"));
  // A cancelled file dialog returns an empty path and changes nothing.
  if (path.isEmpty()) return;
  loadLogoFile(path);
}

// ---------------------------------------------------------------- entry points

int ShowFormCustomWizard_NewCustom(QWidget* owner, const QString& leagueFolder) {
  // Returns the new league's id, or 0 when the dialog was cancelled or AddLeagueFromFile returned
  // no league.
  LogLine(QStringLiteral("ShowFormCustomWizard_NewCustom..."));
  TfmCustomWizard* w = TfmCustomWizard::instance(owner);
  w->setLeagueFolder(leagueFolder);
  w->prepareNew();
  // The window keeps what was entered until the league is saved or cancelled:
  // a rejected save leaves it open.
  if (w->exec() == TfmCustomWizard::wrCancel) {
    LogLine(QStringLiteral("ShowFormCustomWizard_NewCustom Break!"));
    return 0;
  }
  // Registers the file that save() wrote as a new league.
  TLeagueItem* league = AddLeagueFromFile(w->savedPath());
  LogLine(QStringLiteral("ShowFormCustomWizard_NewCustom Ok!"));
  return league ? league->liID : 0;
}

bool EditLeague(QWidget* owner, int leagueId, const QString& leagueFolder) {
  TLeagueItem* league = LeagueById(leagueId);
  // An unknown id or a refused password returns false without showing the dialog.
  if (!league) return false;
  QString entered;
  // The password entered here is handed to prepareEdit, which loads it into the model.
  if (!CheckLeaguePassword(owner, *league, &entered)) return false;
  TfmCustomWizard* w = TfmCustomWizard::instance(owner);
  w->setLeagueFolder(leagueFolder);
  w->prepareEdit(*league, entered);
  const int r = w->exec();
  // A normal save re-reads the file under the same id; "Save as copy" adds it as a new league.
  if (r == TfmCustomWizard::wrOk) {
    AddLeagueFromFile(w->savedPath(), leagueId);
    return true;
  }
  if (r == TfmCustomWizard::wrCopy) {
    AddLeagueFromFile(w->savedPath());
    return true;
  }
  return false;
}

}  // namespace competition
