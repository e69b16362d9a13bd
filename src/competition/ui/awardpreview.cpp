/*
 * A dialog that previews an award template filled with a member's data and prints one certificate
 * per ticked member. The constructor fills the printer and template lists from stored choices but
 * loads nothing. cbbTemplatesSelect loads the chosen template into FAward, and redraw paints it
 * for FCurMember. btnPrintAwardClick sets the page through PreparePrint and asks through
 * printDialog or the system dialog. It then prints each ticked member of CurEvent in event order
 * via printOne and reports each one to onPrinted. Printer and template choices are kept in the
 * ValueStore.
 */
#include "competition/ui/awardpreview.h"

#include "competition/awards/awardpaint.h"
#include "competition/model.h"
#include "competition/ui/awardwizard.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/valuestore.h"
#include "core/version.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace competition {

namespace {

const QString kPrinterKey = QStringLiteral("AwardPreView-Printer");
const QString kTemplateKey = QStringLiteral("AwardPreView-Template");

QString storedString(const QString& key) { return ValueStore::instance().object().value(key).toString(); }

void named(QWidget* w, const QString& objectName, const QString& caption) {
  w->setObjectName(objectName);
  w->setAccessibleName(caption);
}

// The output file of the n-th job when printing to a file: every certificate
// is its own job, so later ones get "-2", "-3" ... before the extension.
QString numberedFile(const QString& path, int job) {
  // For example, "/out/award.pdf" stays itself for job 0, becomes "/out/award-2.pdf" for job 1 and
  // "/out/award-3.pdf" for job 2; a path without an extension just gets "-2", "-3".
  if (job == 0) return path;
  const QFileInfo fi(path);
  const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  return fi.dir().filePath(fi.completeBaseName() + QStringLiteral("-%1").arg(job + 1) + suffix);
}

}  // namespace

TformAwardPreView::TformAwardPreView(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("formAwardPreView"));
  setWindowTitle(QStringLiteral("Print Manager"));
  auto* top = new QHBoxLayout;
  auto* lp = new QLabel(QStringLiteral("Printer"), this);
  cbbPrinters_ = new QComboBox(this);
  named(cbbPrinters_, QStringLiteral("cbbPrinters"), QStringLiteral("Printer"));
  auto* lt = new QLabel(QStringLiteral("Template"), this);
  cbbTemplates_ = new QComboBox(this);
  named(cbbTemplates_, QStringLiteral("cbbTemplates"), QStringLiteral("Template"));
  lp->setBuddy(cbbPrinters_);
  lt->setBuddy(cbbTemplates_);
  top->addWidget(lp);
  top->addWidget(cbbPrinters_, 1);
  top->addWidget(lt);
  top->addWidget(cbbTemplates_, 1);

  image_ = new QLabel(this);
  named(image_, QStringLiteral("imgPreview"), QStringLiteral("Preview"));
  image_->setAlignment(Qt::AlignCenter);
  // The window's width follows the page's shape, not the picture's size hint.
  image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  image_->setMinimumSize(400, 565);

  auto* buttons = new QHBoxLayout;
  btnEdit_ = new QPushButton(QStringLiteral("Edit Template"), this);
  named(btnEdit_, QStringLiteral("btnEditTemplate"), QStringLiteral("Edit Template"));
  btnPrint_ = new QPushButton(QStringLiteral("Print"), this);
  named(btnPrint_, QStringLiteral("btnPrintAward"), QStringLiteral("Print"));
  buttons->addWidget(btnEdit_);
  buttons->addStretch(1);
  buttons->addWidget(btnPrint_);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->addLayout(top);
  v->addWidget(image_, 1);
  v->addLayout(buttons);

  // Printers: the remembered one (ignoring case), else the system's default.
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  cbbPrinters_->addItems(printers);
  const QString remembered = storedString(kPrinterKey);
  int index = -1;
  // When several names match apart from case, the last one wins.
  for (int i = 0; i < printers.size(); ++i)
    if (!remembered.isEmpty() && printers[i].compare(remembered, Qt::CaseInsensitive) == 0) index = i;
  if (index < 0) index = printers.indexOf(QPrinterInfo::defaultPrinterName());
  if (index >= 0) cbbPrinters_->setCurrentIndex(index);
  // Empty when the system lists no printer; printing then keeps QPrinter's own default.
  printerName_ = cbbPrinters_->currentText();

  // Templates of the templates folder, the remembered one or the first.
  const QStringList templates =
      QDir(AwardTemplatesFolder()).entryList({QStringLiteral("*.awt")}, QDir::Files, QDir::Name);
  cbbTemplates_->addItems(templates);
  const int t = templates.indexOf(storedString(kTemplateKey));
  // Setting the index does not load the template: activated fires only on a user's choice, so
  // cbbTemplatesSelect must be called for FAward to fill.
  cbbTemplates_->setCurrentIndex(t >= 0 ? t : (templates.isEmpty() ? -1 : 0));

  connect(cbbPrinters_, &QComboBox::activated, this, [this] { cbbPrintersSelect(); });
  connect(cbbTemplates_, &QComboBox::activated, this, [this] { cbbTemplatesSelect(); });
  connect(btnPrint_, &QPushButton::clicked, this, [this] { btnPrintAwardClick(); });
  connect(btnEdit_, &QPushButton::clicked, this, [this] { btnEditTemplateClick(); });
  resize(415, 680);
}

void TformAwardPreView::cbbPrintersSelect() {
  printerName_ = cbbPrinters_->currentText();
  // Saved at once, so the choice survives even if the dialog is cancelled.
  ValueStore::instance().putString(kPrinterKey, printerName_);
  ValueStore::instance().save();
}

void TformAwardPreView::cbbTemplatesSelect() {
  FSelectedAward = cbbTemplates_->currentIndex();
  // -1 only with an empty list; nothing is stored or loaded then.
  if (FSelectedAward < 0) return;
  ValueStore::instance().putString(kTemplateKey, cbbTemplates_->currentText());
  ValueStore::instance().save();
  loadTemplate(cbbTemplates_->currentText());
}

void TformAwardPreView::loadTemplate(const QString& name) {
  // Joined by plain concatenation, so the folder path is expected to end in a separator.
  const QString path = AwardTemplatesFolder() + name;
  if (!QFileInfo::exists(path)) return;  // gone since the list was made
  TAward loaded;
  QString why;
  if (!loaded.Create(path, &why)) {
    // A damaged template shows nothing and says why.
    LogLine(QStringLiteral("Award template %1 not loaded: %2").arg(name, why));
    FAward = TAward();
    preview_ = QImage();
    image_->setPixmap(QPixmap());
    image_->setText(QStringLiteral("%1: %2").arg(name, why));
    btnPrint_->setEnabled(false);
    return;
  }
  FAward = std::move(loaded);
  // Printing also needs an event and at least one ticked member, besides a loaded template.
  btnPrint_->setEnabled(CurEvent && !ticked.empty());
  redraw();
}

void TformAwardPreView::redraw() {
  if (FAward.aiFileName.isEmpty()) return;
  // A square page counts as landscape here and in PreparePrint.
  const bool portrait = FAward.aiPageWidth < FAward.aiPageHeight;
  resize(portrait ? 415 : 815, height());
  // Fixed preview sizes with a scale per axis: an A4 page of 2100 × 2970 gives 400/2100 ≈ 0.190
  // across and 565/2970 ≈ 0.190 down.
  preview_ = QImage(portrait ? QSize(400, 565) : QSize(799, 565), QImage::Format_RGB32);
  preview_.fill(Qt::white);
  {
    // The painter is scoped so that it ends before the image is turned into a pixmap.
    QPainter p(&preview_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    DrawAwardPage(p, FAward, double(preview_.width()) / FAward.aiPageWidth,
                  double(preview_.height()) / FAward.aiPageHeight, true,
                  [this](const TItemProperty& it) { return AwardItemValue(it, CurEvent, FCurMember); });
  }
  image_->setPixmap(QPixmap::fromImage(preview_));
}

void TformAwardPreView::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show previews or warns; warned_ stays set for the dialog's life.
  if (warned_) return;
  warned_ = true;
  if (!ticked.empty()) {
    // Without a chosen member, the preview uses the last ticked one.
    if (!FCurMember) FCurMember = ticked.back();
    redraw();
    return;
  }
  btnPrint_->setEnabled(false);
  auto* box = new QMessageBox(QMessageBox::Warning, TitleWithVersion(),
                              CatalogueText(QStringLiteral("CSTR_AWARD_PRINT_PREVIEW_NO_MEMBERS")), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("msgNoMembers"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  box->open();
}

void TformAwardPreView::PreparePrint(QPrinter& printer) const {
  const bool landscape = FAward.aiPageHeight < FAward.aiPageWidth;
  QPageSize size;
  switch (FAward.aiPageFormat) {
    case apfA4: size = QPageSize(QPageSize::A4); break;
    case apfLetter: size = QPageSize(QPageSize::Letter); break;
    default: {
      // A custom page is given short side first and the orientation turns it: 2970 × 2100 yields a
      // 210 × 297 mm page set to landscape.
      const int shortSide = std::min(FAward.aiPageWidth, FAward.aiPageHeight);
      const int longSide = std::max(FAward.aiPageWidth, FAward.aiPageHeight);
      size = QPageSize(QSizeF(shortSide / 10.0, longSide / 10.0), QPageSize::Millimeter, QStringLiteral("Custom"),
                       QPageSize::ExactMatch);
    }
  }
  printer.setPageSize(size);
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TformAwardPreView::printOne(QPrinter& printer, TMember* member, int job, QString* error) {
  printer.setDocName(QStringLiteral("Member Award"));
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    // Only job 0 reads the file name the print dialog chose; later jobs derive theirs from it,
    // since each job overwrites the printer's file name.
    if (job == 0) baseOutput_ = printer.outputFileName();
    printer.setOutputFileName(numberedFile(baseOutput_, job));
  }
  QPainter p;
  // Each begin on the same printer starts a new job, one per certificate.
  if (!p.begin(&printer)) {
    *error = QStringLiteral("The print job for %1 could not start.").arg(member->sMemCaption);
    return false;
  }
  // The scales map the template's page units onto device pixels of the printable area, or of the
  // whole sheet when PDF output set full-page mode.
  const QRect page = p.viewport();
  DrawAwardPage(p, FAward, double(page.width()) / FAward.aiPageWidth, double(page.height()) / FAward.aiPageHeight,
                FAward.aiPrintBackground,
                [&](const TItemProperty& it) { return AwardItemValue(it, CurEvent, member); });
  if (!p.end() || printer.printerState() == QPrinter::Error) {
    *error = QStringLiteral("Printing the certificate of %1 failed.").arg(member->sMemCaption);
    return false;
  }
  return true;
}

void TformAwardPreView::btnPrintAwardClick() {
  lastError_.clear();
  if (!CurEvent || FAward.aiFileName.isEmpty()) return;
  QPrinter printer(QPrinter::HighResolution);
  if (!printerName_.isEmpty()) printer.setPrinterName(printerName_);
  PreparePrint(printer);
  const bool go = printDialog ? printDialog(printer) : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
  if (!go) return;
  // For PDF, the painter's origin becomes the sheet's corner rather than the printable area's.
  if (printer.outputFormat() == QPrinter::PdfFormat) printer.setFullPage(true);
  int job = 0;
  // In event order, whatever order the caller listed them in.
  for (const auto& m : CurEvent->MemberList) {
    TMember* member = m.get();
    // Ticked members that are not in CurEvent are never printed and stay in ticked.
    if (std::find(ticked.begin(), ticked.end(), member) == ticked.end()) continue;
    FCurMember = member;
    redraw();
    QString why;
    if (!printOne(printer, member, job++, &why)) {
      // The remaining certificates are not printed; their ticks stay.
      lastError_ = why;
      LogLine(why);
      auto* box = new QMessageBox(QMessageBox::Warning, TitleWithVersion(), why, QMessageBox::Ok, this);
      box->setObjectName(QStringLiteral("msgPrintFailed"));
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
      return;
    }
    // Without onPrinted, the member's tick is cleared directly.
    if (onPrinted) onPrinted(member);
    else member->bMeasChecked = false;
    // Printed members leave ticked, so after a failure it still holds the failed member and those
    // not yet reached.
    ticked.erase(std::remove(ticked.begin(), ticked.end(), member), ticked.end());
  }
  // Closes only after every ticked member of the event has printed.
  accept();
}

void TformAwardPreView::btnEditTemplateClick() {
  if (FAward.aiFileName.isEmpty()) return;
  TfrmAwardWizard wizard(this);
  wizard.LoadFile(FAward.aiFileName);
  wizard.exec();
  // Reloads by file name from the templates folder, so a save under another name or in another
  // folder is not shown here.
  loadTemplate(QFileInfo(FAward.aiFileName).fileName());
}

}  // namespace competition
