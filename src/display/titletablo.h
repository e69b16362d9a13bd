#pragma once
// TTitleTablo: the title strip over the windowed scoreboards during a
// competition: the league logo in a 92-pixel area at the left and the caption,
// lime on black in bold Arial, scaled to fit the rest keeping its proportions.
// Both pictures are scaled once per size; a repaint copies the result.

#include <QImage>
#include <QWidget>

class TTitleTablo : public QWidget {
  Q_OBJECT
 public:
  explicit TTitleTablo(QWidget* parent = nullptr);

  void setCaption(const QString& caption);
  const QString& caption() const { return caption_; }
  void setLogo(const QImage& logo);
  const QImage& logo() const { return logo_; }

  static constexpr int kLogoWidth = 92;
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void renderCaption();
  void render();

  QString caption_;
  QImage logo_;
  QImage captionImage_;  // the caption at its natural size, drawn once per text
  QImage image_;
};
