/*
 * Shows the standard message boxes and converts their results into the mr* numbers of msgbox.h. A
 * single process-wide interceptor, set through SetMessageInterceptor and also read by AskYesNo,
 * answers every box instead of showing it while it holds a callable. The Msg* helpers only choose
 * the kind, title and options before calling ShowMessage.
 */
#include "core/ui/msgbox.h"

#include "core/log.h"
#include "core/ui/messageunit.h"
#include "core/version.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
MsgInterceptor g_interceptor;
}

// Passing an empty function turns interception off, because the callers test the callable for
// emptiness.
void SetMessageInterceptor(MsgInterceptor f) { g_interceptor = std::move(f); }

MsgInterceptor& CurrentMessageInterceptor() { return g_interceptor; }

int ShowMessage(QWidget* owner, MsgKind kind, const QString& text, const QString& title, MsgOptions opt) {
  // Note the argument order: title before text, the reverse of ShowMessage's own parameters.
  if (g_interceptor) return g_interceptor(kind, title, text);
  QMessageBox box(owner);
  box.setWindowTitle(title);
  box.setText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  if (opt.alwaysOnTop) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  switch (kind) {
    case MsgKind::Error:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgKind::Warning:
      box.setIcon(QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgKind::Information:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgKind::Confirmation:
      box.setIcon(QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      // Cancel becomes the default only when the caller asks; otherwise Enter confirms with OK.
      box.setDefaultButton(opt.secondButtonDefault ? QMessageBox::Cancel : QMessageBox::Ok);
      break;
    case MsgKind::Question:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
  }
  const int r = box.exec();
  // QMessageBox returns its StandardButton value, not 1/2/6/7, so each result is mapped; Cancel
  // and any other result become mrCancel.
  switch (r) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return mrCancel;
  }
}

int MsgError(QWidget* owner, const QString& text) { return ShowMessage(owner, MsgKind::Error, text, TitleWithVersion()); }
// Warnings carry the version unless withVersion is false; MsgInfo below makes the same choice, but
// its header default is false.
int MsgWarning(QWidget* owner, const QString& text, bool withVersion) {
  return ShowMessage(owner, MsgKind::Warning, text, withVersion ? TitleWithVersion() : TitlePlain());
}
int MsgInfo(QWidget* owner, const QString& text, bool withVersion) {
  return ShowMessage(owner, MsgKind::Information, text, withVersion ? TitleWithVersion() : TitlePlain());
}
int MsgConfirm(QWidget* owner, const QString& text, bool cancelDefault) {
  MsgOptions o;
  o.secondButtonDefault = cancelDefault;
  return ShowMessage(owner, MsgKind::Confirmation, text, TitlePlain(), o);
}
int MsgQuestion(QWidget* owner, const QString& text, bool alwaysOnTop) {
  MsgOptions o;
  o.alwaysOnTop = alwaysOnTop;
  return ShowMessage(owner, MsgKind::Question, text, TitleWithVersion(), o);
}
