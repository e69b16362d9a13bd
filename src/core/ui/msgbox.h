#pragma once
// The station's message boxes: catalogue text in the current language, a
// fixed title that is never translated, always on top, owned by the window
// that raises them.
//
// Results use the Windows numbers the callers compare against:
// mrOk 1, mrCancel 2, mrYes 6, mrNo 7.

#include <QString>

#include <functional>

class QWidget;

enum class MsgKind { Error, Warning, Information, Confirmation, Question };

constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

struct MsgOptions {
  bool alwaysOnTop = true;
  bool secondButtonDefault = false;  // confirmations: make Cancel the default
};

int ShowMessage(QWidget* owner, MsgKind kind, const QString& text, const QString& title, MsgOptions opt = {});

// The usual forms: errors and questions carry the version in the title.
int MsgError(QWidget* owner, const QString& text);
int MsgWarning(QWidget* owner, const QString& text, bool withVersion = true);
int MsgInfo(QWidget* owner, const QString& text, bool withVersion = false);
int MsgConfirm(QWidget* owner, const QString& text, bool cancelDefault = false);  // OK goes on
int MsgQuestion(QWidget* owner, const QString& text, bool alwaysOnTop = true);    // Yes goes on

// Tests and unattended runs answer message boxes without a screen: the
// interceptor sees every box (kind, title, text) and returns its result.
using MsgInterceptor = std::function<int(MsgKind, const QString& title, const QString& text)>;
void SetMessageInterceptor(MsgInterceptor f);
