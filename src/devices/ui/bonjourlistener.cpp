/*
 * Shows a modal list of Tamsel units announced over multicast DNS. The listener's onUnitAdded
 * callback adds a row for each unit. A 100 ms timer polls the listener, restarts itself while
 * polling succeeds and the listener stays open, and adds a dot to the "Searching" label each new
 * second. Clicking a row accepts the dialog, and selected maps the current row to the listener's
 * unit list by the same index.
 */
#include "devices/ui/bonjourlistener.h"

#include "core/log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace devices::ui {

TfmBonjourListener::TfmBonjourListener(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmBonjourListener"));
  setWindowTitle(QStringLiteral("Bonjour Listener"));
  QFont f(QStringLiteral("Tahoma"));
  setFont(f);
  resize(318, 340);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  lbBonjour = new QListWidget(this);
  lbBonjour->setObjectName(QStringLiteral("lbBonjour"));
  QFont lf = f;
  lf.setPixelSize(16);
  lbBonjour->setFont(lf);
  v->addWidget(lbBonjour, 1);
  auto* panel = new QWidget(this);
  panel->setFixedHeight(44);
  auto* h = new QHBoxLayout(panel);
  lblSearching = new QLabel(QStringLiteral("Searching"), panel);
  lblSearching->setObjectName(QStringLiteral("lblSearching"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), panel);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  h->addWidget(lblSearching, 1);
  h->addWidget(btnCancel);
  v->addWidget(panel);
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);

  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // currentRow is -1 when no row is current, and then the click does not accept.
  connect(lbBonjour, &QListWidget::itemClicked, this, [this] {
    if (lbBonjour->currentRow() >= 0) accept();
  });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  listener_.onUnitAdded = [this](const TListItem& item) { AddLine(item); };

  FStarted.start();
  setCursor(Qt::BusyCursor);
  QString err;
  // If the listener does not open, the timer never starts: the list stays empty, the busy cursor
  // stays, only Cancel ends the dialog and the error text is dropped.
  if (listener_.open(&err)) Timer1->start();
}

TfmBonjourListener::~TfmBonjourListener() = default;

void TfmBonjourListener::AddLine(const TListItem& item) {
  lbBonjour->addItem(QStringLiteral("%1 %2").arg(item.liName, item.Address()));
}

const TListItem* TfmBonjourListener::selected() const {
  const int row = lbBonjour->currentRow();
  // Returns null when no row is current or the row lies beyond the listener's units.
  if (row < 0 || row >= int(listener_.units().size())) return nullptr;
  return &listener_.units()[size_t(row)];
}

void TfmBonjourListener::Timer1Timer() {
  // The timer is stopped during the tick and started again only at the end, so a slow poll cannot
  // queue further ticks.
  Timer1->stop();
  QString err;
  // Waits at most a millisecond; everything pending is read.
  const bool ok = listener_.poll(0, &err);
  const int secs = int(FStarted.elapsed() / 1000);
  // One dot is added per tick in which the whole second changed; e.g. "Searching" (9 characters)
  // plus 32 dots is 41, over 40, so the label starts over.
  if (secs != FLastTime) {
    FLastTime = secs;
    QString t = lblSearching->text() + QLatin1Char('.');
    if (t.size() > 40) t = QStringLiteral("Searching");
    lblSearching->setText(t);
  }
  // After a failed poll the timer is not restarted, so searching stops for good.
  if (!ok) {
    LogFormat("[mdns] except: %s", {err});
    return;
  }
  if (listener_.isOpen()) Timer1->start();
}

bool SearchTamselUnit(QWidget* owner, QString* ip, QString* port) {
  // The dialog lives on the stack, so the pointer from selected is used only before it is
  // destroyed.
  TfmBonjourListener w(owner);
  if (w.exec() != QDialog::Accepted) return false;
  const TListItem* item = w.selected();
  if (!item) return false;
  *ip = item->Address();
  *port = QString::number(item->liPort);
  return true;
}

}  // namespace devices::ui
