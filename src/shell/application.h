#pragma once

#include <QApplication>

// Runs the desktop station: start-up in its fixed order, the message loop,
// and the orderly close. Returns the process exit code.
int RunStation(int argc, char** argv);

// The station's application object: an error that escapes an event handler
// reaches the message loop, is logged ("Runtime error was occured: ...") and
// the station carries on; nothing is shown.
class StationApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
  static void AppEventsException(QObject* sender, const QString& className, const QString& message);
};
