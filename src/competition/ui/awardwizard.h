#pragma once
// The award template designer: page format and orientation, zoom, a
// background picture (Shift + mouse wheel scales it), text items added with a
// rubber band, selected, moved and resized with the mouse, their properties,
// open, save and a test print.

#include "competition/awards/award.h"

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <functional>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QScrollArea;
class QStatusBar;

namespace competition {

enum TPaintModes { pntmdNone, pntmdSelect, pntmdAdd };
enum TCursorPos { cpUndef, cpLeft, cpTop, cpRight, cpBottom, cpInside };

class TAwardPaintBox;

class TfrmAwardWizard : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAwardWizard(QWidget* parent = nullptr);
  ~TfrmAwardWizard() override;

  // Loads a template; a file that does not read leaves the designer as it was.
  bool LoadFile(const QString& awtFileName);
  // Writes the template (through a temporary file and a rename).
  bool SaveTo(const QString& path);

  // The template being edited (page, background, items).
  const TAward& award() const { return FAward; }
  QString defSaveDir;
  double FZoom = 1;
  TPaintModes PaintMode = pntmdSelect;
  int SelectedItem = -1;  // index into the item list, -1 none
  TCursorPos FCursorPos = cpUndef;
  bool FLeftButtonPressed = false;
  QPoint FMovieStart;
  QRect focusRect;

  // Tests replace the interactive dialogs.
  std::function<QString()> askPicture;   // "Add BackGround"
  std::function<QString()> askOpen;      // "Open"
  std::function<QString()> askSave;      // "Save"
  std::function<bool(QPrinter&)> printDialog;
  QString statusText() const;
  QString lastError() const { return lastError_; }

  void btnSelectClick();
  void btnAddItemClick();
  void btnDeleteItemClick();
  void btnZoomInClick();
  void btnZoomOutClick();
  void btnAddBackGroundClick();
  bool AddBackGround(const QString& picturePath);
  void btnPrintClick();
  void btnOpenClick();
  void btnSaveClick();
  void cbbPageFormatChange();
  void ePageWidthExit();

  // The view's mouse and wheel, in view pixels.
  void PaintBoxMouseDown(QPoint pos);
  void PaintBoxMouseMove(QPoint pos, bool leftHeld);
  void PaintBoxMouseUp(QPoint pos);
  void PaintBoxPaint(QPainter& p);
  void ShiftWheel(int steps);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  friend class TAwardPaintBox;
  void buildUi();
  void setStatus(const QString& text);
  void showError(const QString& text);
  void updateZoom(bool fit);
  void syncPageFields();
  void syncItemPanel();
  void applyItemField();
  QRect itemScreenRect(const TItemProperty& it) const;
  TCursorPos cursorPosAt(QPoint pos) const;
  TItemProperty* selected();

  TAward FAward;
  QString currentFile_;
  QString lastError_;
  bool syncing_ = false;
  bool shownOnce_ = false;

  TAwardPaintBox* PaintBox_;
  QScrollArea* scroll_;
  QStatusBar* status_;
  QComboBox* cbbPageFormat_;
  QCheckBox* chkLandscape_;
  QCheckBox* chkPrintBackground_;
  QLineEdit* ePageWidth_;
  QLineEdit* ePageHeight_;
  QLineEdit* eBgLeft_;
  QLineEdit* eBgTop_;
  QGroupBox* grpItem_;
  QComboBox* cbbItemType_;
  QLineEdit* eLeft_;
  QLineEdit* eTop_;
  QLineEdit* eWidth_;
  QLineEdit* eHeight_;
  QFontComboBox* cbbFontName_;
  QPushButton* btnTextColor_;
  QComboBox* cbbFontSize_;
  QLineEdit* eCustomText_;
};

}  // namespace competition
