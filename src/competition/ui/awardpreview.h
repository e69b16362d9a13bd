#pragma once
// The print manager: previews a template filled with a member's data and
// prints one certificate (one print job titled "Member Award") for each
// ticked member of an event.

#include "competition/awards/award.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;

namespace competition {

class TEvent;
class TMember;

class TformAwardPreView : public QDialog {
  Q_OBJECT
 public:
  explicit TformAwardPreView(QWidget* parent = nullptr);

  TEvent* CurEvent = nullptr;
  TMember* FCurMember = nullptr;
  TAward FAward;
  int FSelectedAward = -1;

  // The members to print, in event order, and what happens to each printed one.
  std::vector<TMember*> ticked;
  std::function<void(TMember*)> onPrinted;

  // Shows the print dialog for `printer`; false when cancelled. Tests put a
  // non-interactive one here.
  std::function<bool(QPrinter&)> printDialog;

  // Loads the chosen template and previews it (sender-less template choice).
  void cbbTemplatesSelect();
  void cbbPrintersSelect();
  void btnPrintAwardClick();
  void btnEditTemplateClick();
  void PreparePrint(QPrinter& printer) const;
  // The preview image as drawn.
  const QImage& previewImage() const { return preview_; }
  // What the last printing run reported ("" when it went well).
  QString lastError() const { return lastError_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void loadTemplate(const QString& name);
  void redraw();
  // Draws a member's certificate as one print job; false with *error on failure.
  bool printOne(QPrinter& printer, TMember* member, int job, QString* error);

  QComboBox* cbbPrinters_;
  QComboBox* cbbTemplates_;
  QLabel* image_;
  QPushButton* btnPrint_;
  QPushButton* btnEdit_;
  QImage preview_;
  QString lastError_;
  QString printerName_;
  QString baseOutput_;
  bool warned_ = false;
};

}  // namespace competition
