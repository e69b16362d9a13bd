#include "shell/application.h"

#include <QApplication>
#include <QMainWindow>

int RunStation(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setObjectName(QStringLiteral("TfmMain"));
  w.show();
  return app.exec();
}
