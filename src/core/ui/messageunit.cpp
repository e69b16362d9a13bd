/*
 * A fixed-size Yes/No dialog whose exit codes match the mr* numbers of msgbox.h. AskYesNo first
 * offers the question to the shared message interceptor and builds the dialog only when none is
 * set. Callers that use TForm1 directly must call Show before exec, so the caption, the text and
 * the translated button labels are in place.
 */
#include "core/ui/messageunit.h"

#include "core/localisation.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

// Declared here because msgbox.h exposes only the setter; this returns the interceptor kept in
// msgbox.cpp.
MsgInterceptor& CurrentMessageInterceptor();

TForm1::TForm1(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  setFixedSize(409, 139);
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);

  auto img = new QLabel(this);
  img->setObjectName(QStringLiteral("Image1"));
  img->setGeometry(12, 16, 48, 48);
  img->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));

  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setGeometry(76, 8, 271 + 44, 64 + 16);
  lblMessage->setWordWrap(true);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  Button1 = new QPushButton(QStringLiteral("Yes"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Both buttons sit 8 px from the bottom-right edge with 6 px between them: Button1 at x 245,
  // Button2 at x 326, both at y 106.
  Button1->setGeometry(409 - 8 - 75 - 6 - 75, 139 - 8 - 25, 75, 25);
  Button2 = new QPushButton(QStringLiteral("No"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(409 - 8 - 75, 139 - 8 - 25, 75, 25);
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { done(6); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(7); });
  LanguageController::attach(this, IgnoreMasksFor(objectName()));
}

void TForm1::Show(const QString& head, const QString& mess) {
  setWindowTitle(head);
  lblMessage->setText(QString(mess).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  Button1->setText(CatalogueText(QStringLiteral("CSTR_YES")));
  Button2->setText(CatalogueText(QStringLiteral("CSTR_NO")));
}

int TForm1::exec() {
  if (parentWidget()) {
    const QRect pr = parentWidget()->window()->frameGeometry();
    // Centres the box on the owner's top-level frame: if that frame's centre is (500, 400), the
    // box moves to (500 - 204, 400 - 69) = (296, 331).
    move(pr.center() - QPoint(width() / 2, height() / 2));
  }
  return QDialog::exec();
}

void TForm1::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // QDialog's own Escape handling would reject with 0, so Escape is caught here to end with
    // mrCancel instead.
    done(2);
    return;
  }
  QDialog::keyPressEvent(e);
}

void TForm1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Set after the base show, so focus lands on No each time the box appears.
  Button2->setFocus();
}

int AskYesNo(QWidget* owner, const QString& title, const QString& message) {
  // The interceptor gets the same (kind, title, text) triple that ShowMessage passes, with
  // MsgKind::Question.
  if (auto& icpt = CurrentMessageInterceptor()) return icpt(MsgKind::Question, title, message);
  TForm1 box(owner);
  box.Show(title, message);
  return box.exec();
}
