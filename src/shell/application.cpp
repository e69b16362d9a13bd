#include "shell/application.h"
#include "shell/appicon.h"
#include "shell/banks/channelbanklink.h"
#include "shell/startstoplink.h"
#include "shell/event/eventwindow.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/stationdir.h"
#include "engine/fftplans.h"
#include "shell/mainwindow.h"
#include "shell/windowedlink.h"
#include "shell/splash.h"
#include "shell/stationstyle.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT reach the message loop through a socket pair, so the
// station closes in order (settings and results saved) instead of dying.
int g_signalFd[2] = {-1, -1};

void onSignal(int sig) {
  const char c = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_signalFd[0], &c, 1);
}

void installSignalHandlers(TfmMain* main) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0) return;
  auto notifier = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, main);
  QObject::connect(notifier, &QSocketNotifier::activated, main, [main] {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::read(g_signalFd[1], &c, 1);
    main->OrderlyShutdown(c == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// Qt's own warnings go to the station's log; the offscreen platform's notes
// about features it lacks are dropped so the log stays readable.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (msg.startsWith(QLatin1String("This plugin does not support")) || msg.startsWith(QLatin1String("QStandardPaths:")))
    return;
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  LogLine(type == QtWarningMsg ? QStringLiteral("warning") : QStringLiteral("QUELMAR"), QStringLiteral("Qt: ") + msg);
}
}  // namespace

bool StationApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    AppEventsException(receiver, ExceptionClassName(e), QString::fromUtf8(e.what()));
  } catch (...) {
    AppEventsException(receiver, QStringLiteral("unknown"), QString());
  }
  return false;
}

void StationApplication::AppEventsException(QObject* sender, const QString& className, const QString& message) {
  const int code = errno;
  QString line = QStringLiteral("Runtime error was occured: ");
  if (sender) line += QStringLiteral("Sender=") + QString::fromLatin1(sender->metaObject()->className()) + QStringLiteral(", ");
  line += QStringLiteral("EClassType=") + className + QStringLiteral(": ") + message + QStringLiteral(" stack: ");
  if (code != 0)
    line += QStringLiteral(", SysErrorMessage(%1) = \"%2\"").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
  LogLine(QStringLiteral("QUELMAR"), line);
  errno = 0;
}

int RunStation(int argc, char** argv) {
  qInstallMessageHandler(qtMessage);
  LogLine(QStringLiteral("Application.Initialize"));
  StationApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VARNABY"));
  QApplication::setOrganizationName(QStringLiteral("Quelmar"));
  // The desktop entry's name lets Wayland compositors match the window to its
  // launcher (X11 uses StartupWMClass, the application name above).
  QGuiApplication::setDesktopFileName(QLatin1String(kStationAppId));
  QApplication::setWindowIcon(StationIcon());
  StationStyle::apply(QString::fromLatin1(StationStyle::kDefault));

  // FFT plans of the station's block sizes are measured (or read from the
  // station directory's wisdom) in the background while the window opens,
  // so the first Start does not wait for them.
  FftPlans::UseStationWisdom(FftPlans::TRigor::Quick);
  FftPlans::PlanInBackground({512, 256, 16384});

  auto splash = new TfrmStart();
  splash->show();
  QApplication::processEvents();

  QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  TfmMain main(args);
  // Start, Stop and Reset of the measuring pages.
  TStartStop* startStop = InstallStartStop(&main);
  InstallChannelBanks(&main, startStop);  // the channel panels' bank squares, Save, Load, Export
  InstallEventWindows(&main, startStop);  // the All Events and event windows
  InstallWindowedScoreboard(&main);  // created at start, hidden until a "Windowed" box is ticked
  installSignalHandlers(&main);
  QObject::connect(&main, &TfmMain::closed, &app, &QApplication::quit);

  main.show();
  splash->raise();
  LogLine(QStringLiteral("Application.Run"));
  const int rc = app.exec();
  if (!main.isHidden()) main.close();
  FftPlans::FinishBackground(true);
  return rc;
}
