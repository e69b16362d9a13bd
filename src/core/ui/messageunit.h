#pragma once
// The station's own Yes/No box: a picture, a word-wrapped message and the
// buttons "Yes" (6) and "No" (7); Escape closes with 2. The focus starts on
// "No", so a stray Enter never confirms.

#include <QDialog>

class QLabel;
class QPushButton;

class TForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* owner = nullptr);
  // Prepares the box: caption, message, button texts from the catalogue.
  void Show(const QString& head, const QString& mess);
  int exec() override;

  QLabel* lblMessage;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
};

// Create the box, show it modally, free it and return its result; the caller
// goes on only on 6. Answered by the message interceptor when one is set.
int AskYesNo(QWidget* owner, const QString& title, const QString& message);
