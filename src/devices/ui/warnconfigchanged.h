#pragma once
// The notice window "Warning" (TfmWarnConfigChanged): always on top, a text
// and an OK button that can stay disabled for a count of timer ticks
// ("OK [5]", "OK [4]", ... every 10 ms) before it may be pressed. OK closes
// it and runs the window's OK action (the configuration page opens).
// The device catalogue shows it after a hardware change; the Tamsel set-up
// shows its progress in it.

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace devices::ui {

class TfmWarnConfigChanged : public QDialog {
  Q_OBJECT
 public:
  explicit TfmWarnConfigChanged(QWidget* parent = nullptr);

  // Opens (or keeps open) with `text`; OK is disabled. With `countDown` the
  // button counts `count` ticks down and is then enabled; without, it stays
  // disabled until finish().
  void showNotice(const QString& text, int count, bool countDown);
  void setText(const QString& text);
  QString text() const;
  // Enables OK at once (count 0) with a final text.
  void finish(const QString& text);
  int count() const { return count_; }
  QPushButton* okButton() const { return btnOK; }
  void setOkAction(std::function<void()> action) { okAction_ = std::move(action); }
  // Esc closes the notice only once OK may be pressed.
  void reject() override;

 private:
  void tick();
  QLabel* lblText = nullptr;
  QPushButton* btnOK = nullptr;
  QTimer* tmrCount = nullptr;
  int count_ = 0;
  std::function<void()> okAction_;
};

// The station's notice window (created on first use, owned by the main
// window once InstallDeviceChangeHandling ran).
TfmWarnConfigChanged* WarnConfigChanged();

}  // namespace devices::ui
