/*
 * Implements the notice window and a process-wide instance created on first use. showNotice
 * disables OK and, with a count-down, starts a 10 ms timer whose ticks relabel the button until
 * the count runs out. finish() ends any count at once. OK closes the window and then runs the
 * stored action, and Esc is ignored while OK is disabled.
 */
#include "devices/ui/warnconfigchanged.h"

#include "core/format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace devices::ui {

namespace {
// The QPointer clears when the window is destroyed, so WarnConfigChanged() then creates a new one.
QPointer<TfmWarnConfigChanged>& instanceRef() {
  static QPointer<TfmWarnConfigChanged> w;
  return w;
}
}  // namespace

TfmWarnConfigChanged::TfmWarnConfigChanged(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmWarnConfigChanged"));
  setWindowTitle(QStringLiteral("Warning"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  lblText = new QLabel(this);
  lblText->setObjectName(QStringLiteral("lblText"));
  lblText->setWordWrap(true);
  lblText->setMinimumWidth(360);
  layout->addWidget(lblText);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  row->addWidget(btnOK);
  row->addStretch(1);
  layout->addLayout(row);
  tmrCount = new QTimer(this);
  tmrCount->setObjectName(QStringLiteral("tmrCount"));
  tmrCount->setInterval(10);
  connect(tmrCount, &QTimer::timeout, this, &TfmWarnConfigChanged::tick);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // The window is closed before the OK action runs.
    close();
    if (okAction_) okAction_();
  });
  // No language controller: the texts stay as designed, and a language
  // switch while the notice counts down must not reset "OK [n]".
}

void TfmWarnConfigChanged::showNotice(const QString& text, int count, bool countDown) {
  setText(text);
  // A negative count is treated as 0.
  count_ = std::max(0, count);
  btnOK->setEnabled(false);
  btnOK->setText(Format("OK [%d]", {count_}));
  if (countDown)
    tmrCount->start();
  else
    tmrCount->stop();
  show();
  raise();
}

void TfmWarnConfigChanged::reject() {
  if (btnOK->isEnabled()) QDialog::reject();
}

void TfmWarnConfigChanged::setText(const QString& text) { lblText->setText(text); }
QString TfmWarnConfigChanged::text() const { return lblText->text(); }

void TfmWarnConfigChanged::finish(const QString& text) {
  setText(text);
  tmrCount->stop();
  count_ = 0;
  btnOK->setText(QStringLiteral("OK"));
  btnOK->setEnabled(true);
}

void TfmWarnConfigChanged::tick() {
  // Example: count 2 keeps "OK [2]" for the first tick, which leaves count 1. The second tick
  // shows "OK [1]" and leaves 0, and the third enables OK, about 30 ms after start.
  if (count_ > 0) {
    btnOK->setText(Format("OK [%d]", {count_}));
    --count_;
    return;
  }
  btnOK->setText(QStringLiteral("OK"));
  btnOK->setEnabled(true);
  tmrCount->stop();
}

TfmWarnConfigChanged* WarnConfigChanged() {
  auto& w = instanceRef();
  // Created without a parent.
  if (!w) w = new TfmWarnConfigChanged();
  return w;
}

}  // namespace devices::ui
