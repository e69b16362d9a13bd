#pragma once
// The splash window shown while the station starts: borderless, always on
// top, centred, 755 x 211. It closes itself after 5 s, on any key, or on a
// click on the picture or the version; the web address opens the maker's
// site (and closes the splash).

#include <QWidget>

class QLabel;
class QTimer;

class TfrmStart : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmStart(QWidget* parent = nullptr);
  QLabel* imgLogo;
  QLabel* lblVersion;
  QLabel* lblWeb;
  QTimer* tmrClose;
  static QString WebAddress();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
};
