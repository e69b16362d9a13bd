#pragma once
// "Bonjour Listener": lists the Tamsel units heard announcing themselves over
// multicast DNS; picking one closes the window with OK.

#include "devices/mdns.h"

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace devices::ui {

class TfmBonjourListener : public QDialog {
 public:
  explicit TfmBonjourListener(QWidget* owner);
  ~TfmBonjourListener() override;

  // The entry picked (valid after exec() returned Accepted).
  const TListItem* selected() const;
  QListWidget* list() const { return lbBonjour; }
  QLabel* searchingLabel() const { return lblSearching; }
  // One timer tick (tests call it directly).
  void Timer1Timer();

 private:
  void AddLine(const TListItem& item);

  QListWidget* lbBonjour;
  QLabel* lblSearching;
  QPushButton* btnCancel;
  QTimer* Timer1;
  MdnsListener listener_;
  QElapsedTimer FStarted;
  int FLastTime = 0;
};

// The "Search" button: opens the listener and, on a pick, puts the unit's
// address and port into the two fields. True when a unit was picked.
bool SearchTamselUnit(QWidget* owner, QString* ip, QString* port);

}  // namespace devices::ui
