// varnaby-cli: the command-line companion of the station (files, devices,
// analysis, sync). It uses the station directory ($VARNABY_HOME) like the
// desktop station and logs to standard error.

#include "cli.h"

#include "core/log.h"
#include "engine/fftplans.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {
struct Entry {
  QString help;
  CliRun run;
};
std::map<QString, Entry>& registry() {
  static std::map<QString, Entry> r;
  return r;
}

void usage() {
  QTextStream err(stderr);
  err << "usage: varnaby-cli <command> [arguments]\n\ncommands:\n";
  for (const auto& [name, e] : registry()) err << "  " << name.leftJustified(14) << e.help << "\n";
}
}  // namespace

CliCommand::CliCommand(const char* name, const char* help, CliRun run) {
  registry()[QString::fromLatin1(name)] = Entry{QString::fromUtf8(help), std::move(run)};
}

namespace cli {
void out(const QString& line) {
  const QByteArray b = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
  std::fflush(stdout);
}

int fail(const QString& message, int code) {
  const QByteArray b = (QStringLiteral("varnaby-cli: ") + message + QLatin1Char('\n')).toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  std::fflush(stderr);
  return code;
}

Args::Args(const QStringList& args) {
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args.at(i);
    if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
      QString name = a.mid(2);
      QString value;
      const int eq = name.indexOf(QLatin1Char('='));
      if (eq >= 0) {
        value = name.mid(eq + 1);
        name.truncate(eq);
      } else if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
        value = args.at(++i);
      }
      names_ << name;
      values_ << value;
    } else {
      positional_ << a;
    }
  }
}

bool Args::has(const QString& name) const { return names_.contains(name); }

QString Args::value(const QString& name, const QString& def) const {
  const int i = names_.lastIndexOf(name);
  return i >= 0 ? values_.at(i) : def;
}

QStringList Args::unknown(const QStringList& known) const {
  QStringList r;
  for (const QString& n : names_)
    if (!known.contains(n)) r << n;
  return r;
}
}  // namespace cli

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("varnaby"));
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("help")) {
    usage();
    return args.isEmpty() ? 2 : 0;
  }
  const QString name = args.takeFirst();
  const auto it = registry().find(name);
  if (it == registry().end()) {
    usage();
    return cli::fail(QStringLiteral("unknown command '%1'").arg(name), 2);
  }
  // A one-shot command never waits for a measured FFT plan: without wisdom
  // it transforms with an estimated plan while the background planner
  // measures one for the station directory's wisdom, for the next run.
  FftPlans::UseStationWisdom(FftPlans::TRigor::Quick);
  try {
    const int rc = it->second.run(args);
    FftPlans::FinishBackground();
    return rc;
  } catch (const std::exception& e) {
    return cli::fail(QString::fromUtf8(e.what()));
  }
}
