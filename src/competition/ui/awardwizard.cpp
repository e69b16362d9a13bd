/*
 * A dialog for designing award templates: a page of a given format and size in tenths of a
 * millimetre, an optional background picture, and positioned items. TAwardPaintBox sits in a
 * scroll area and passes painting and the mouse to the wizard. In Add mode a drag draws a band
 * that becomes a new item; in Select mode a press picks an item or grabs the selected one's edge
 * or body to resize or move it. syncPageFields and syncItemPanel copy FAward into the side panel
 * with syncing_ set, so the panel's change signals do not write back; the user's edits return
 * through the handlers connected in buildUi. The askOpen, askSave, askPicture and printDialog
 * hooks, when set, replace the file and print dialogs.
 */
#include "competition/ui/awardwizard.h"

#include "competition/awards/awardpaint.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/version.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace competition {

namespace {

constexpr int kHandle = 10;  // pixels around an item that grab its edges

// An integer typed by a person, in plain digits whatever the locale.
bool intOf(const QString& text, int* v) {
  // Blanks around the number are allowed; on failure *v keeps its value, so a half-typed field
  // such as "-" changes nothing.
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  if (ok) *v = n;
  return ok;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  b->setAccessibleName(caption);
  return b;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& caption) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setAccessibleName(caption);
  return e;
}

// The rubber band between two pointer positions; its size is their distance.
QRect bandOf(QPoint a, QPoint b) {
  // For example, (50, 80) and (20, 100) give a band at (20, 80) of 30 × 20.
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

}  // namespace

// The page view: paints through the designer and hands it the mouse.
class TAwardPaintBox : public QWidget {
 public:
  explicit TAwardPaintBox(TfrmAwardWizard* w) : QWidget(w), w_(w) {
    setObjectName(QStringLiteral("PaintBox"));
    setAccessibleName(QStringLiteral("Award Page"));
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    w_->PaintBoxPaint(p);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) w_->PaintBoxMouseDown(e->position().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Mouse tracking is on, so this runs on every move, held or not; the flag says whether the
    // left button is down.
    w_->PaintBoxMouseMove(e->position().toPoint(), e->buttons() & Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) w_->PaintBoxMouseUp(e->position().toPoint());
  }
  void wheelEvent(QWheelEvent* e) override {
    // Without a background, or without Shift, the wheel is passed on so that the scroll area
    // scrolls the page.
    if ((e->modifiers() & Qt::ShiftModifier) && w_->FAward.hasBackground()) {
      // Some platforms turn a Shift-wheel into a horizontal one.
      const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
      // Each event counts as one step whatever its angle, so a high-resolution wheel steps on
      // every small delta.
      if (delta != 0) w_->ShiftWheel(delta > 0 ? 1 : -1);
      e->accept();
      return;
    }
    QWidget::wheelEvent(e);
  }

 private:
  TfrmAwardWizard* w_;
};

TfrmAwardWizard::TfrmAwardWizard(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAwardWizard"));
  setWindowTitle(QStringLiteral("Award Wizard"));
  defSaveDir = AwardTemplatesFolder();  // made when missing
  buildUi();
  resize(1000, 760);
  syncPageFields();
  syncItemPanel();
  // The view is not laid out yet, so this first fit uses the 700 × 640 fallback; showEvent fits
  // again.
  updateZoom(true);
  // Starts in Select mode and sets the status text.
  btnSelectClick();
}

TfrmAwardWizard::~TfrmAwardWizard() = default;

void TfrmAwardWizard::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The view has its real size only now: fit the page to it once.
  if (!shownOnce_) {
    shownOnce_ = true;
    updateZoom(true);
  }
}

void TfrmAwardWizard::buildUi() {
  auto* tools = new QHBoxLayout;
  auto* bSelect = button(this, "btnSelect", QStringLiteral("Select"));
  auto* bAdd = button(this, "btnAddItem", QStringLiteral("Add Item"));
  auto* bDelete = button(this, "btnDeleteItem", QStringLiteral("DeleteItem"));
  auto* bZoomIn = button(this, "btnZoomIn", QStringLiteral("Zoom In"));
  auto* bZoomOut = button(this, "btnZoomOut", QStringLiteral("Zoom Out"));
  auto* bBg = button(this, "btnAddBackGround", QStringLiteral("Add BackGround"));
  auto* bPrint = button(this, "btnPrint", QStringLiteral("Print"));
  auto* bOpen = button(this, "btnOpen", QStringLiteral("Open"));
  auto* bSave = button(this, "btnSave", QStringLiteral("Save"));
  for (QPushButton* b : {bOpen, bSave, bPrint, bSelect, bAdd, bDelete, bZoomIn, bZoomOut, bBg}) tools->addWidget(b);
  tools->addStretch(1);

  // Page.
  auto* page = new QGroupBox(QStringLiteral("Page"), this);
  auto* pf = new QFormLayout(page);
  cbbPageFormat_ = new QComboBox(page);
  cbbPageFormat_->setObjectName(QStringLiteral("cbbPageFormat"));
  cbbPageFormat_->setAccessibleName(QStringLiteral("Page Format"));
  cbbPageFormat_->addItems({QStringLiteral("A4"), QStringLiteral("Letter"), QStringLiteral("Custom")});
  chkLandscape_ = new QCheckBox(QStringLiteral("Landscape"), page);
  chkLandscape_->setObjectName(QStringLiteral("chkLandscape"));
  chkLandscape_->setAccessibleName(QStringLiteral("Landscape"));
  ePageWidth_ = edit(page, "ePageWidth", QStringLiteral("Page Width"));
  ePageHeight_ = edit(page, "ePageHeight", QStringLiteral("Page Height"));
  chkPrintBackground_ = new QCheckBox(QStringLiteral("Print Background"), page);
  chkPrintBackground_->setObjectName(QStringLiteral("chkPrintBackground"));
  chkPrintBackground_->setAccessibleName(QStringLiteral("Print Background"));
  eBgLeft_ = edit(page, "eBgLeft", QStringLiteral("BackGround Left"));
  eBgTop_ = edit(page, "eBgTop", QStringLiteral("BackGround Top"));
  pf->addRow(QStringLiteral("Page Format"), cbbPageFormat_);
  pf->addRow(QString(), chkLandscape_);
  pf->addRow(QStringLiteral("Page Width"), ePageWidth_);
  pf->addRow(QStringLiteral("Page Height"), ePageHeight_);
  pf->addRow(QString(), chkPrintBackground_);
  pf->addRow(QStringLiteral("BackGround Left"), eBgLeft_);
  pf->addRow(QStringLiteral("BackGround Top"), eBgTop_);

  // Item.
  grpItem_ = new QGroupBox(QStringLiteral("Item Property"), this);
  grpItem_->setObjectName(QStringLiteral("grpItemProperty"));
  grpItem_->setAccessibleName(QStringLiteral("Item Property"));
  auto* itf = new QFormLayout(grpItem_);
  cbbItemType_ = new QComboBox(grpItem_);
  cbbItemType_->setObjectName(QStringLiteral("cbbItemType"));
  cbbItemType_->setAccessibleName(QStringLiteral("Item Type"));
  for (int t = 0; t < kAwardItemTypeCount; ++t) cbbItemType_->addItem(AwardItemTypeName(t));
  eLeft_ = edit(grpItem_, "eLeft", QStringLiteral("Left"));
  eTop_ = edit(grpItem_, "eTop", QStringLiteral("Top"));
  eWidth_ = edit(grpItem_, "eWidth", QStringLiteral("Width"));
  eHeight_ = edit(grpItem_, "eHeight", QStringLiteral("Height"));
  cbbFontName_ = new QFontComboBox(grpItem_);
  cbbFontName_->setObjectName(QStringLiteral("cbbFontName"));
  cbbFontName_->setAccessibleName(QStringLiteral("Font"));
  btnTextColor_ = button(grpItem_, "btnTextColor", QStringLiteral("Text Color"));
  cbbFontSize_ = new QComboBox(grpItem_);
  cbbFontSize_->setObjectName(QStringLiteral("cbbFontSize"));
  cbbFontSize_->setAccessibleName(QStringLiteral("Font Size"));
  cbbFontSize_->setEditable(true);
  cbbFontSize_->addItem(QStringLiteral("Auto"));
  for (int s : {10, 12, 16, 20, 24, 32, 48, 72}) cbbFontSize_->addItem(QString::number(s));
  eCustomText_ = edit(grpItem_, "eCustomText", QStringLiteral("Custom Text"));
  itf->addRow(QStringLiteral("Item Type"), cbbItemType_);
  itf->addRow(QStringLiteral("Left"), eLeft_);
  itf->addRow(QStringLiteral("Top"), eTop_);
  itf->addRow(QStringLiteral("Width"), eWidth_);
  itf->addRow(QStringLiteral("Height"), eHeight_);
  itf->addRow(QStringLiteral("Font"), cbbFontName_);
  itf->addRow(QStringLiteral("Font Size"), cbbFontSize_);
  itf->addRow(QString(), btnTextColor_);
  itf->addRow(QStringLiteral("Custom Text"), eCustomText_);

  auto* side = new QVBoxLayout;
  side->addWidget(page);
  side->addWidget(grpItem_);
  side->addStretch(1);

  PaintBox_ = new TAwardPaintBox(this);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sbPage"));
  scroll_->setWidget(PaintBox_);
  scroll_->setBackgroundRole(QPalette::Dark);

  auto* mid = new QHBoxLayout;
  mid->addWidget(scroll_, 1);
  mid->addLayout(side);

  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("StatusBar"));
  status_->setSizeGripEnabled(false);
  auto* statusLabel = new QLabel(status_);
  statusLabel->setObjectName(QStringLiteral("lblStatus"));
  status_->addWidget(statusLabel, 1);

  auto* v = new QVBoxLayout(this);
  v->addLayout(tools);
  v->addLayout(mid, 1);
  v->addWidget(status_);

  connect(bSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(bAdd, &QPushButton::clicked, this, [this] { btnAddItemClick(); });
  connect(bDelete, &QPushButton::clicked, this, [this] { btnDeleteItemClick(); });
  connect(bZoomIn, &QPushButton::clicked, this, [this] { btnZoomInClick(); });
  connect(bZoomOut, &QPushButton::clicked, this, [this] { btnZoomOutClick(); });
  connect(bBg, &QPushButton::clicked, this, [this] { btnAddBackGroundClick(); });
  connect(bPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(bOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  connect(bSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  // currentIndexChanged also fires when syncPageFields sets the index; syncing_ makes the handler
  // return then.
  connect(cbbPageFormat_, &QComboBox::currentIndexChanged, this, [this] { cbbPageFormatChange(); });
  connect(chkLandscape_, &QCheckBox::toggled, this, [this] { cbbPageFormatChange(); });
  connect(chkPrintBackground_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) FAward.aiPrintBackground = on;
  });
  connect(ePageWidth_, &QLineEdit::editingFinished, this, [this] { ePageWidthExit(); });
  // Width and height are checked together, whichever field was left.
  connect(ePageHeight_, &QLineEdit::editingFinished, this, [this] { ePageWidthExit(); });
  // Texts set by a screen reader or a script count as typed; the designer's
  // own updates (syncing_) do not.
  connect(eBgLeft_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!syncing_ && intOf(t, &FAward.aiBmpLeft)) PaintBox_->update();
  });
  connect(eBgTop_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!syncing_ && intOf(t, &FAward.aiBmpTop)) PaintBox_->update();
  });
  connect(cbbItemType_, &QComboBox::activated, this, [this] { applyItemField(); });
  // Any item field edit re-reads all of them through applyItemField, on every keystroke.
  for (QLineEdit* e : {eLeft_, eTop_, eWidth_, eHeight_})
    connect(e, &QLineEdit::textChanged, this, [this] { applyItemField(); });
  connect(cbbFontName_, &QFontComboBox::currentFontChanged, this, [this] { applyItemField(); });
  // The box is editable, so typed sizes arrive here as well as chosen ones.
  connect(cbbFontSize_, &QComboBox::currentTextChanged, this, [this] { applyItemField(); });
  connect(eCustomText_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (syncing_) return;
    if (TItemProperty* it = selected()) {
      it->ipText = t;
      it->ipType = 6;  // typing a text makes a custom-string item
      syncing_ = true;
      // Set under syncing_ so the panel change does not re-read every field; activated would not
      // fire for it anyway.
      cbbItemType_->setCurrentIndex(6);
      syncing_ = false;
      PaintBox_->update();
    }
  });
  connect(btnTextColor_, &QPushButton::clicked, this, [this] {
    TItemProperty* it = selected();
    if (!it) return;
    // ipColor holds red in the low byte, then green, then blue: 0x0000FF is pure red and 0xFF0000
    // pure blue.
    const QColor c = QColorDialog::getColor(
        QColor(int(it->ipColor & 0xFF), int((it->ipColor >> 8) & 0xFF), int((it->ipColor >> 16) & 0xFF)), this);
    if (!c.isValid()) return;
    it->ipColor = std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16);
    PaintBox_->update();
  });
}

QString TfrmAwardWizard::statusText() const {
  // The label is found by its object name on each call.
  const auto* l = status_->findChild<QLabel*>(QStringLiteral("lblStatus"));
  return l ? l->text() : QString();
}

void TfrmAwardWizard::setStatus(const QString& text) {
  if (auto* l = status_->findChild<QLabel*>(QStringLiteral("lblStatus"))) {
    l->setText(text);
    // The accessible name follows the text, so a screen reader announces the new status.
    l->setAccessibleName(text);
  }
}

void TfrmAwardWizard::showError(const QString& text) {
  lastError_ = text;
  LogLine(text);
  // Non-modal and deleted on close; lastError_ keeps the text after the box is gone.
  auto* box = new QMessageBox(QMessageBox::Warning, TitleWithVersion(), text, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("msgAwardError"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

TItemProperty* TfrmAwardWizard::selected() {
  // Null when nothing is selected or the index is stale. The pointer points into aiItems and is
  // invalid after any insert or erase, so take it afresh each time.
  return SelectedItem >= 0 && SelectedItem < int(FAward.aiItems.size()) ? &FAward.aiItems[size_t(SelectedItem)] : nullptr;
}

// ---------------------------------------------------------------- page and view

void TfrmAwardWizard::updateZoom(bool fit) {
  if (fit) {
    QSize view = scroll_->viewport()->size();
    if (view.width() < 100 || view.height() < 100) view = QSize(700, 640);  // not laid out yet
    // Fit example: a 700 × 640 view and an A4 page of 2100 × 2970 give min(0.333, 0.2155) × 0.95 ≈
    // 0.2047 pixels per unit.
    FZoom = 0.95 * std::min(double(view.width()) / FAward.aiPageWidth, double(view.height()) / FAward.aiPageHeight);
  }
  // One pixel more each way, so that the page border drawn at width × zoom still falls inside the
  // widget; the A4 example makes it 431 × 609.
  PaintBox_->resize(int(std::lround(FAward.aiPageWidth * FZoom)) + 1, int(std::lround(FAward.aiPageHeight * FZoom)) + 1);
  PaintBox_->update();
}

void TfrmAwardWizard::syncPageFields() {
  // Blocks the handlers of every field set below, since their change signals fire for programmatic
  // changes too.
  syncing_ = true;
  // Out-of-range formats show as the nearest entry; the model keeps its own value.
  cbbPageFormat_->setCurrentIndex(std::clamp(FAward.aiPageFormat, 0, 2));
  chkLandscape_->setChecked(FAward.aiLandscape);
  chkPrintBackground_->setChecked(FAward.aiPrintBackground);
  ePageWidth_->setText(QString::number(FAward.aiPageWidth));
  ePageHeight_->setText(QString::number(FAward.aiPageHeight));
  // Only a custom page has a typed size; the A4 and Letter sizes are fixed in cbbPageFormatChange.
  const bool custom = FAward.aiPageFormat == apfCustom;
  ePageWidth_->setEnabled(custom);
  ePageHeight_->setEnabled(custom);
  eBgLeft_->setText(QString::number(FAward.aiBmpLeft));
  eBgTop_->setText(QString::number(FAward.aiBmpTop));
  syncing_ = false;
}

void TfrmAwardWizard::cbbPageFormatChange() {
  if (syncing_) return;
  FAward.aiPageFormat = cbbPageFormat_->currentIndex();
  FAward.aiLandscape = chkLandscape_->isChecked();
  // A4 is 2100 × 2970 and Letter 2159 × 2794 tenths of a millimetre; landscape swaps them for
  // those two formats, and a custom page starts from the A4 portrait size.
  int w = 2100, h = 2970;
  if (FAward.aiPageFormat == apfLetter) {
    w = 2159;
    h = 2794;
  }
  if (FAward.aiPageFormat != apfCustom && FAward.aiLandscape) std::swap(w, h);
  FAward.aiPageWidth = w;
  FAward.aiPageHeight = h;
  // Writes the new size back into the fields and refits the view to the changed page.
  syncPageFields();
  updateZoom(true);
}

void TfrmAwardWizard::ePageWidthExit() {
  if (syncing_ || FAward.aiPageFormat != apfCustom) return;
  // A size must be a whole, positive number of tenths of a millimetre; the
  // view divides by it.
  int w = 0, h = 0;
  // An invalid width is reset in the field, which keeps the focus; the model keeps its old size,
  // and the height is not looked at until the width is valid.
  if (!intOf(ePageWidth_->text(), &w) || w <= 0 || w > kAwardMaxPageSize) {
    ePageWidth_->setText(QStringLiteral("2100"));
    ePageWidth_->setFocus();
    return;
  }
  if (!intOf(ePageHeight_->text(), &h) || h <= 0 || h > kAwardMaxPageSize) {
    ePageHeight_->setText(QStringLiteral("2970"));
    ePageHeight_->setFocus();
    return;
  }
  FAward.aiPageWidth = w;
  FAward.aiPageHeight = h;
  updateZoom(true);
}

void TfrmAwardWizard::btnZoomInClick() {
  // Steps of 3/2 and 2/3 undo each other: 0.2 goes to 0.3 and back to 0.2, within the bounds 0.005
  // and 20.
  FZoom = std::min(FZoom * 3 / 2, 20.0);
  updateZoom(false);
}

void TfrmAwardWizard::btnZoomOutClick() {
  FZoom = std::max(FZoom * 2 / 3, 0.005);
  updateZoom(false);
}

// ---------------------------------------------------------------- background

void TfrmAwardWizard::btnAddBackGroundClick() {
  const QString path = askPicture ? askPicture()
                                  : QFileDialog::getOpenFileName(this, QStringLiteral("Add BackGround"), defSaveDir,
                                                                 QStringLiteral("All (*.jpg *.jpeg *.bmp *.png)"), nullptr,
                                                                 QFileDialog::DontUseNativeDialog);
  if (!path.isEmpty()) AddBackGround(path);
}

bool TfrmAwardWizard::AddBackGround(const QString& picturePath) {
  const QString ext = QFileInfo(picturePath).suffix().toLower();
  // The reader's format comes from the extension; anything other than bmp, jpg or jpeg is read as
  // PNG.
  const QByteArray format = ext == QLatin1String("bmp") ? "bmp"
                            : (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) ? "jpg"
                                                                                              : "png";
  QImageReader r(picturePath, format);
  const QSize size = r.size();
  QImage img;
  // The size comes from the file header before decoding. A picture over kAwardMaxPicturePixels is
  // not decoded and reports an error below, while a picture of unknown size is decoded anyway.
  if (!size.isValid() || qint64(size.width()) * size.height() <= kAwardMaxPicturePixels) img = r.read();
  if (img.isNull()) {
    showError(QStringLiteral("%1: the picture cannot be read (%2)").arg(QFileInfo(picturePath).fileName(), r.errorString()));
    return false;
  }
  FAward.aiBMP = img;
  // A new picture starts at the page corner at the scale from CoverScale; syncPageFields then
  // shows the zero offsets.
  FAward.aiBmpLeft = 0;
  FAward.aiBmpTop = 0;
  FAward.aiBackGroundScale = CoverScale(img, FAward.aiPageWidth, FAward.aiPageHeight);
  syncPageFields();
  setStatus(CatalogueText(QStringLiteral("CSTR_SCALE_BACKGROUND")));
  PaintBox_->update();
  return true;
}

void TfrmAwardWizard::ShiftWheel(int steps) {
  // For example, a scale of 0.50 becomes 0.51 after one notch up and 0.49 after one notch down.
  if (!FAward.hasBackground()) return;
  // Up makes the scale value larger (a smaller picture); it never reaches zero.
  FAward.aiBackGroundScale = std::clamp(FAward.aiBackGroundScale + 0.01 * steps, 0.01, kAwardMaxBmpScale);
  PaintBox_->update();
}

// ---------------------------------------------------------------- items

void TfrmAwardWizard::btnSelectClick() {
  PaintMode = pntmdSelect;
  setStatus(QStringLiteral("Mode: Select"));
}

void TfrmAwardWizard::btnAddItemClick() {
  PaintMode = pntmdAdd;
  setStatus(QStringLiteral("Mode: Add object"));
}

void TfrmAwardWizard::btnDeleteItemClick() {
  if (!selected()) return;
  // Clearing the selection afterwards keeps SelectedItem from pointing at the item that moved into
  // its place.
  FAward.aiItems.erase(FAward.aiItems.begin() + SelectedItem);
  SelectedItem = -1;
  syncItemPanel();
  PaintBox_->update();
}

// Page units to widget pixels at the current zoom, the same on both axes.
QRect TfrmAwardWizard::itemScreenRect(const TItemProperty& it) const { return AwardItemDeviceRect(it, FZoom, FZoom); }

TCursorPos TfrmAwardWizard::cursorPosAt(QPoint pos) const {
  if (SelectedItem < 0 || SelectedItem >= int(FAward.aiItems.size())) return cpUndef;
  const QRect r = itemScreenRect(FAward.aiItems[size_t(SelectedItem)]);
  // The grab zone is the item's rectangle grown by kHandle pixels on every side.
  const QRect zone = r.adjusted(-kHandle, -kHandle, kHandle, kHandle);
  if (!zone.contains(pos)) return cpUndef;
  const int right = r.left() + r.width();
  const int bottom = r.top() + r.height();
  // Checks run left, right, top, bottom, so a corner counts as a side edge, and an item up to 20
  // pixels wide never reports cpInside. For example, with an item spanning x 100 to 300 and y 50
  // to 90, a pointer at (200, 45) is not within 10 of either side, the top is 5 away, so the
  // result is cpTop.
  if (std::abs(pos.x() - r.left()) <= kHandle) return cpLeft;
  if (std::abs(pos.x() - right) <= kHandle) return cpRight;
  if (std::abs(pos.y() - r.top()) <= kHandle) return cpTop;
  if (std::abs(pos.y() - bottom) <= kHandle) return cpBottom;
  return cpInside;
}

void TfrmAwardWizard::PaintBoxMouseDown(QPoint pos) {
  FLeftButtonPressed = true;
  FMovieStart = pos;
  if (PaintMode == pntmdAdd) {
    // In Add mode the band starts empty, anchored at the press; the move handler grows it.
    focusRect = QRect(pos, QSize(0, 0));
    return;
  }
  FCursorPos = cursorPosAt(pos);
  // A press on the selected item's zone keeps the selection and remembers which part was grabbed.
  if (FCursorPos != cpUndef) return;  // a drag of the selected item starts
  SelectedItem = -1;
  // Otherwise the lowest-index item whose grown rectangle contains the point is selected, or none.
  for (size_t i = 0; i < FAward.aiItems.size(); ++i) {
    if (itemScreenRect(FAward.aiItems[i]).adjusted(-kHandle, -kHandle, kHandle, kHandle).contains(pos)) {
      SelectedItem = int(i);
      break;
    }
  }
  syncItemPanel();
  PaintBox_->update();
}

void TfrmAwardWizard::PaintBoxMouseMove(QPoint pos, bool leftHeld) {
  if (PaintMode == pntmdAdd) {
    if (leftHeld && FLeftButtonPressed) {
      focusRect = bandOf(FMovieStart, pos);
      PaintBox_->update();
    }
    PaintBox_->setCursor(Qt::CrossCursor);
    return;
  }
  TItemProperty* it = selected();
  if (!(leftHeld && FLeftButtonPressed)) {
    // Indexed by TCursorPos, so the six shapes must stay in that enum's order.
    static const Qt::CursorShape shapes[] = {Qt::PointingHandCursor, Qt::SizeHorCursor, Qt::SizeVerCursor,
                                             Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeAllCursor};
    PaintBox_->setCursor(shapes[cursorPosAt(pos)]);
    return;
  }
  // A drag that began off the selected item moves nothing.
  if (!it || FCursorPos == cpUndef) return;
  // Whole tenths of a millimetre; what is left over stays in FMovieStart.
  const int dx = int(std::lround((pos.x() - FMovieStart.x()) / FZoom));
  const int dy = int(std::lround((pos.y() - FMovieStart.y()) / FZoom));
  // At zoom 0.2, a 7-pixel move gives dx = 35 units and FMovieStart advances lround(35 × 0.2) = 7
  // pixels; at zoom 3, a 1-pixel move rounds to 0 and waits for more.
  if (dx == 0 && dy == 0) return;
  switch (FCursorPos) {
    // Dragging the left or top edge moves it and reduces the size by the same amount; no size goes
    // below zero.
    case cpLeft: it->FipLeft += dx; it->FipWidth = std::max(0, it->FipWidth - dx); break;
    case cpTop: it->FipTop += dy; it->FipHeight = std::max(0, it->FipHeight - dy); break;
    case cpRight: it->FipWidth = std::max(0, it->FipWidth + dx); break;
    case cpBottom: it->FipHeight = std::max(0, it->FipHeight + dy); break;
    case cpInside: it->FipLeft += dx; it->FipTop += dy; break;
    case cpUndef: break;
  }
  // Advances by the pixels the applied units stand for, not by the pointer's move, so rounding
  // errors do not pile up.
  FMovieStart += QPoint(int(std::lround(dx * FZoom)), int(std::lround(dy * FZoom)));
  PaintBox_->update();
}

void TfrmAwardWizard::PaintBoxMouseUp(QPoint pos) {
  const bool wasPressed = FLeftButtonPressed;
  FLeftButtonPressed = false;
  // Only a release that ends a press on the page adds an item.
  if (PaintMode == pntmdAdd && wasPressed) {
    const QRect band = bandOf(FMovieStart, pos);
    TItemProperty it;
    it.FipLeft = int(std::lround(band.left() / FZoom));
    it.FipTop = int(std::lround(band.top() / FZoom));
    // A band under 10 pixels in a direction, such as a plain click, gets 100 × 50 pixels instead,
    // so at zoom 0.2 a click makes an item of 500 × 250 units.
    it.FipWidth = int(std::lround((band.width() < 10 ? 100 : band.width()) / FZoom));
    it.FipHeight = int(std::lround((band.height() < 10 ? 50 : band.height()) / FZoom));
    // No type yet: the type box shows nothing until one is chosen.
    it.ipType = -1;
    it.ipColor = 0;
    it.ipFontSize = 0;
    it.ipFontName = QStringLiteral("Arial");
    FAward.aiItems.push_back(it);
    SelectedItem = int(FAward.aiItems.size()) - 1;
    focusRect = QRect();
    // Each add places one item, then returns to Select mode with the new item selected.
    btnSelectClick();
  }
  FCursorPos = cpUndef;
  syncItemPanel();
  PaintBox_->update();
}

void TfrmAwardWizard::PaintBoxPaint(QPainter& p) {
  p.fillRect(PaintBox_->rect(), Qt::white);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  // The page outline sits at 0, 0, which is also where mouse positions are measured from.
  p.drawRect(QRect(0, 0, int(std::lround(FAward.aiPageWidth * FZoom)), int(std::lround(FAward.aiPageHeight * FZoom))));
  DrawAwardPage(p, FAward, FZoom, FZoom, true, {});
  // selected() is not const; the item is only read here.
  if (const TItemProperty* it = const_cast<TfrmAwardWizard*>(this)->selected()) {
    QPen pen(Qt::black, 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(itemScreenRect(*it));
  }
  if (!focusRect.isNull()) {
    p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    p.drawRect(focusRect);
  }
}

void TfrmAwardWizard::syncItemPanel() {
  TItemProperty* it = selected();
  // The item panel is hidden while nothing is selected.
  grpItem_->setVisible(it != nullptr);
  if (!it) return;
  syncing_ = true;
  // Types outside the known range, such as the -1 of a new item, show an empty box.
  cbbItemType_->setCurrentIndex(it->ipType >= 0 && it->ipType < kAwardItemTypeCount ? it->ipType : -1);
  eLeft_->setText(QString::number(it->FipLeft));
  eTop_->setText(QString::number(it->FipTop));
  eWidth_->setText(QString::number(it->FipWidth));
  eHeight_->setText(QString::number(it->FipHeight));
  cbbFontName_->setCurrentFont(QFont(it->ipFontName));
  // A font size of 0 shows as "Auto".
  cbbFontSize_->setCurrentText(it->ipFontSize > 0 ? QString::number(it->ipFontSize) : QStringLiteral("Auto"));
  eCustomText_->setText(it->ipText);
  syncing_ = false;
}

void TfrmAwardWizard::applyItemField() {
  TItemProperty* it = selected();
  if (syncing_ || !it) return;
  // Every field is read back on each change. A field that does not parse leaves its value, and the
  // others are clamped, so a negative width becomes 0.
  if (cbbItemType_->currentIndex() >= 0) it->ipType = cbbItemType_->currentIndex();
  int v = 0;
  if (intOf(eLeft_->text(), &v)) it->FipLeft = std::clamp(v, -kAwardMaxPageSize, kAwardMaxPageSize);
  if (intOf(eTop_->text(), &v)) it->FipTop = std::clamp(v, -kAwardMaxPageSize, kAwardMaxPageSize);
  if (intOf(eWidth_->text(), &v)) it->FipWidth = std::clamp(v, 0, kAwardMaxPageSize);
  if (intOf(eHeight_->text(), &v)) it->FipHeight = std::clamp(v, 0, kAwardMaxPageSize);
  it->ipFontName = cbbFontName_->currentFont().family();
  const QString size = cbbFontSize_->currentText().trimmed();
  // "Auto" in any letter case means 0; other text that is not a number leaves the size as it was.
  if (size.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0) it->ipFontSize = 0;
  else if (intOf(size, &v)) it->ipFontSize = std::clamp(v, 0, kAwardMaxFontSize);
  PaintBox_->update();
}

// ---------------------------------------------------------------- files and printing

bool TfrmAwardWizard::LoadFile(const QString& awtFileName) {
  // Read into a separate award, so a failed load leaves the current template untouched.
  TAward loaded;
  QString why;
  if (!loaded.Create(awtFileName, &why)) {
    showError(QStringLiteral("%1: %2").arg(QFileInfo(awtFileName).fileName(), why));
    return false;
  }
  FAward = std::move(loaded);
  currentFile_ = awtFileName;
  // Indices of the old items mean nothing in the new template.
  SelectedItem = -1;
  syncPageFields();
  syncItemPanel();
  updateZoom(true);
  setWindowTitle(QStringLiteral("Award Wizard - %1").arg(QFileInfo(awtFileName).fileName()));
  return true;
}

bool TfrmAwardWizard::SaveTo(const QString& path) {
  QString why;
  // The old file stays until the new one is complete.
  if (!SaveAwardFile(path, FAward, &why)) {
    showError(QStringLiteral("The template was not saved to %1: %2").arg(QDir::toNativeSeparators(path), why));
    return false;
  }
  // Later saves start the save dialog from currentFile_.
  currentFile_ = path;
  FAward.aiFileName = path;
  setWindowTitle(QStringLiteral("Award Wizard - %1").arg(QFileInfo(path).fileName()));
  return true;
}

void TfrmAwardWizard::btnOpenClick() {
  const QString path = askOpen ? askOpen()
                               : QFileDialog::getOpenFileName(this, QStringLiteral("Open"), defSaveDir,
                                                              QStringLiteral("Award Template (*.awt)"), nullptr,
                                                              QFileDialog::DontUseNativeDialog);
  if (!path.isEmpty()) LoadFile(path);
}

void TfrmAwardWizard::btnSaveClick() {
  QString path;
  if (askSave) {
    path = askSave();
  } else {
    // The dialog opens at the current file, or at the templates folder for a new one.
    QFileDialog dlg(this, QStringLiteral("Save"), currentFile_.isEmpty() ? defSaveDir : currentFile_,
                    QStringLiteral("Award Template (*.awt)"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("awt"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = dlg.selectedFiles().first();
  }
  if (path.isEmpty()) return;
  // A name with no extension gets ".awt", also when it came from askSave; any other extension is
  // kept.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".awt");
  SaveTo(path);
}

void TfrmAwardWizard::btnPrintClick() {
  QPrinter printer(QPrinter::HighResolution);
  // For A4 and Letter, the orientation follows the check box, not FAward.
  printer.setPageOrientation(chkLandscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
  switch (FAward.aiPageFormat) {
    case apfA4: printer.setPageSize(QPageSize(QPageSize::A4)); break;
    case apfLetter: printer.setPageSize(QPageSize(QPageSize::Letter)); break;
    default:
      // A custom page prints at exactly its width × height, in portrait: 2970 × 2100 gives a 297 ×
      // 210 mm sheet.
      printer.setPageSize(QPageSize(QSizeF(FAward.aiPageWidth / 10.0, FAward.aiPageHeight / 10.0), QPageSize::Millimeter,
                                    QStringLiteral("Custom"), QPageSize::ExactMatch));
      printer.setPageOrientation(QPageLayout::Portrait);
  }
  const bool go = printDialog ? printDialog(printer) : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
  if (!go) return;
  // For PDF, the painter's origin becomes the sheet's corner, not the printable area's.
  if (printer.outputFormat() == QPrinter::PdfFormat) printer.setFullPage(true);
  printer.setDocName(QStringLiteral("Test Award"));
  QPainter p;
  if (!p.begin(&printer)) {
    showError(QStringLiteral("The test print could not start."));
    return;
  }
  const QRect page = p.viewport();
  // One page drawn without member data; the background prints as the check box says.
  DrawAwardPage(p, FAward, double(page.width()) / FAward.aiPageWidth, double(page.height()) / FAward.aiPageHeight,
                chkPrintBackground_->isChecked(), {});
  if (!p.end()) showError(QStringLiteral("The test print failed."));
}

}  // namespace competition
