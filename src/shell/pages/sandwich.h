#pragma once
// The options strip at the top of a measuring page: named panels side by
// side on one background, scrolling sideways when the window is narrow.
// Hidden panels take no room; each visible panel is as wide as its visible
// controls need.

#include <QScrollArea>
#include <QStringList>

class QHBoxLayout;

class TSandwich : public QScrollArea {
  Q_OBJECT
 public:
  explicit TSandwich(QWidget* parent = nullptr);

  // A new panel at the right end; its controls go into its layout.
  QWidget* AddPanel(const QString& name, int tag = 0);
  QWidget* Panel(const QString& name) const;
  QList<QWidget*> Panels() const { return panels_; }
  QHBoxLayout* PanelLayout(QWidget* panel) const;

  // Places the visible panels left to right and sizes each to its controls.
  void Realign();
  // While measuring: every visible panel is disabled except the named ones.
  void DisableForMeasure(const QStringList& except);
  void EnableAll();

  int stripHeight() const { return height_; }
  void setStripHeight(int h);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* background_;
  QList<QWidget*> panels_;
  int height_ = 71;
  bool busy_ = false;
  bool pending_ = false;
};

// The width the strip gives a panel: its visible controls' right edge plus 5
// (the target panel, tag 1111, minus 5).
int SandwichPanelWidth(int controlsRightEdge, int tag);
