// varnaby-cli: the command-line companion of the station (files, devices,
// analysis, sync). It uses the station directory ($VARNABY_HOME) like the
// desktop station and logs to standard error.
//
//   varnaby-cli [--help | --version]
//   varnaby-cli help [COMMAND]
//   varnaby-cli COMMAND [arguments]      (every command also takes --help, --version)

#include "cli.h"
#include "clidoc.h"
#include "cliregistry.h"

#include "core/log.h"
#include "core/version.h"
#include "engine/fftplans.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

#ifndef VARNABY_RELEASE_DATE
#define VARNABY_RELEASE_DATE ""
#endif

namespace {

QString overview() {
  QString u = QStringLiteral(
      "usage: varnaby-cli <command> [arguments]\n"
      "       varnaby-cli <command> --help\n"
      "       varnaby-cli --help | --version\n\ncommands:\n");
  for (const auto& [name, cmd] : cli::Commands())
    if (cmd.run) u += QStringLiteral("  ") + name.leftJustified(14) + cmd.help + QLatin1Char('\n');
  return u;
}

void print(FILE* to, const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), to);
  std::fflush(to);
}

int runCommand(const cli::CommandEntry& cmd, const QStringList& args) {
  const cli::ParsedArgs parsed = cli::ParseCommandArgs(&cmd, args);
  if (parsed.help) {
    print(stdout, cli::CommandHelp(cmd));
    return 0;
  }
  if (parsed.version) {
    cli::out(StationVersion());
    return 0;
  }
  // A declared option without its value, or a value given to a declared flag,
  // is refused here with the same text for every command. Names a command
  // does not know are reported by the command itself, which holds the list of
  // what it reads.
  if (cmd.declared && !parsed.error.isEmpty())
    return cli::fail(parsed.error, 2);
  cli::SetCurrentCommand(&cmd);
  try {
    const int rc = cmd.run(args);
    cli::SetCurrentCommand(nullptr);
    return rc;
  } catch (const std::exception& e) {
    cli::SetCurrentCommand(nullptr);
    return cli::fail(QString::fromUtf8(e.what()));
  }
}

}  // namespace

// Commands that lay out text (award PDFs) need fonts, which only a GUI
// application provides; they run on the offscreen platform unless told otherwise.
static bool commandNeedsFonts(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return std::strcmp(argv[i], "award") == 0;
  return false;
}

int main(int argc, char** argv) {
  const bool fonts = commandNeedsFonts(argc, argv);
  if (fonts && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app(fonts ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
  QCoreApplication::setApplicationName(QStringLiteral("varnaby"));
  QCoreApplication::setApplicationVersion(StationVersion());

  // The program's own options come before the command; everything from the
  // command on belongs to the command.
  QCommandLineParser top;
  top.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help(QStringLiteral("help"), QStringLiteral("list the commands"));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("print the station's version"));
  const QCommandLineOption manpage(QStringLiteral("manpage"), QStringLiteral("print the manual page (man(7) markup)"));
  const QCommandLineOption completion(QStringLiteral("bash-completion"), QStringLiteral("print the bash completion script"));
  top.addOptions({help, version, manpage, completion});
  if (!top.parse(QCoreApplication::arguments())) {
    print(stderr, overview());
    const QStringList unknown = top.unknownOptionNames();
    return cli::fail(unknown.isEmpty() ? top.errorText() : QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  }
  if (top.isSet(help)) {
    print(stdout, overview());
    return 0;
  }
  if (top.isSet(version)) {
    cli::out(StationVersion());
    return 0;
  }
  if (top.isSet(manpage)) {
    print(stdout, cli::ManPage(cli::DocCommands(), StationVersion(), QStringLiteral(VARNABY_RELEASE_DATE)));
    return 0;
  }
  if (top.isSet(completion)) {
    print(stdout, cli::BashCompletion(cli::DocCommands()));
    return 0;
  }

  QStringList args = top.positionalArguments();
  if (args.isEmpty()) {
    print(stderr, overview());
    return 2;
  }
  const QString name = args.takeFirst();
  if (name == QLatin1String("help")) {
    if (args.isEmpty()) {
      print(stdout, overview());
      return 0;
    }
    const cli::CommandEntry* cmd = cli::FindCommand(args.first());
    if (!cmd) return cli::fail(QStringLiteral("unknown command '%1'").arg(args.first()), 2);
    print(stdout, cli::CommandHelp(*cmd));
    return 0;
  }
  const cli::CommandEntry* cmd = cli::FindCommand(name);
  if (!cmd) {
    print(stderr, overview());
    return cli::fail(QStringLiteral("unknown command '%1'").arg(name), 2);
  }
  // A one-shot command never waits for a measured FFT plan: without wisdom
  // it transforms with an estimated plan while the background planner
  // measures one for the station directory's wisdom, for the next run.
  FftPlans::UseStationWisdom(FftPlans::TRigor::Quick);
  // Plan timings are the station's concern; a command's standard error keeps
  // to its own lines (a refusal is one line). Wisdom problems still show.
  SetLogSink([](const QString& line) {
    if (line.startsWith(QLatin1String("[FFT]")) && line.contains(QLatin1String("FFT plan for"))) return;
    const QByteArray b = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  });
  const int rc = runCommand(*cmd, args);
  FftPlans::FinishBackground();
  return rc;
}
