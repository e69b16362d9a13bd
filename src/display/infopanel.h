#pragma once
// One read-out field of a scoreboard: black, bold, its text centred and grown
// to fill the field.
//
// The field paints from a retained image that is redrawn only when its text,
// colours or size change; a repaint only copies that image. The font size is
// re-fitted on every text change, starting from the size last found for the
// same field size and text length, so a value that changes without changing
// its width costs two measurements.
//
// For a screen reader (and the end-to-end tests) the field is a static text
// whose accessible name is exactly the text it draws.

#include "engine/boardtext.h"

#include <QHash>
#include <QImage>
#include <QWidget>

class TInfoPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TInfoPanel(QWidget* parent = nullptr);

  // The caption, drawn centred. Setting the same text again does nothing.
  void setText(const QString& text);
  const QString& text() const { return text_; }

  void setTextColor(boardtext::Color c);
  boardtext::Color textColor() const { return textColor_; }
  void setBackColor(boardtext::Color c);
  boardtext::Color backColor() const { return backColor_; }

  // The main field's layers (drawn only while the background is black): a
  // watermark stretched over the field, the area name at (5, 5) and
  // "Magnum" at the top right.
  void setWatermark(const QImage* picture);
  void setAreaName(const QString& name);
  const QString& AreaName() const { return areaName_; }
  void setShowMagnum(bool on);
  bool showMagnum() const { return showMagnum_; }

  // Fields that keep a fixed font size (the multiplier labels) do not fit.
  void setAutoFit(bool on);
  void setPointSize(int points);
  int pointSize() const { return points_; }

  // Pixels at the right kept free for a label sitting over the field (the
  // multiplier): the text is fitted and centred in the rest.
  void setRightInset(int pixels);

  // What the field drew last (tests and screenshots).
  const QImage& image() const { return image_; }
  // How many times the text's font size was measured (tests of the cache).
  int measureCount() const { return measures_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void refit();
  void render();
  QRect clientRect() const;

  QString text_;
  QString areaName_;
  boardtext::Color textColor_ = boardtext::clLime;
  boardtext::Color backColor_ = boardtext::clBlack;
  const QImage* watermark_ = nullptr;
  QImage scaledWatermark_;
  bool showMagnum_ = false;
  bool autoFit_ = true;
  int points_ = 12;
  int rightInset_ = 0;
  int measures_ = 0;
  QImage image_;
  // Fitted size per (client width, client height, text length).
  QHash<quint64, int> fitCache_;
};

// Registers the accessible interface of the scoreboard's fields (a static
// text named by its caption). Called by every field's constructor; cheap
// after the first time.
void RegisterScoreboardAccessibility();
