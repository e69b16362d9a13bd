#pragma once
// The sub-command registry of varnaby-cli. Each cmd_*.cpp defines its
// commands with a static CliCommand object:
//
//   static CliCommand cmd("devices", "list the measuring devices", runDevices);
//
// A command receives its arguments (after its own name) and returns the exit
// code. Output for programs goes to standard output, one JSON object per line
// where the command prints records; errors go to standard error as one line.

#include <QString>
#include <QStringList>

#include <functional>

namespace competition {
class EventDatabase;
class TEvent;
}  // namespace competition
#include <initializer_list>

using CliRun = std::function<int(const QStringList& args)>;

struct CliCommand {
  CliCommand(const char* name, const char* help, CliRun run);
};

// One option of a command: its name without "--", the placeholder of its
// value ("FILE"; nullptr for a flag) and one line of help.
struct CliOption {
  const char* name;
  const char* value;
  const char* help;
};

// Declares a command's options for the option parser (QCommandLineParser),
// its --help, the manual page and the bash completion, usually right beside
// the command's CliCommand:
//
//   static CliOptions opts("devices", "devices [options]",
//                          {{"no-daq", nullptr, "skip the DAQ board"}});
//
// `synopsis` is the usage line after "varnaby-cli "; `actions` the words of a
// command's sub-commands ("list", "export"). With a declaration, an unknown
// option, a missing value or a value given to a flag is refused before the
// command runs, with the same texts for every command. Without one, the
// command still answers --help and --version, and cli::Args takes the word
// after "--name" as its value unless it begins with "--".
struct CliOptions {
  CliOptions(const char* command, const char* synopsis, std::initializer_list<CliOption> options,
             std::initializer_list<const char*> actions = {});
};

namespace cli {
// Prints a line to standard output (UTF-8) and flushes.
void out(const QString& line);
// Prints "varnaby-cli: <message>" to standard error and returns `code`.
int fail(const QString& message, int code = 1);
// The options and positional words of a command's arguments, read by
// QCommandLineParser with the running command's declared options (see
// CliOptions): "--name value", "--name=value", flags, "--" ending the options.
class Args {
 public:
  explicit Args(const QStringList& args);
  bool has(const QString& name) const;  // "--name" present (flag or with value)
  QString value(const QString& name, const QString& def = QString()) const;
  QStringList positional() const { return positional_; }
  // Names given that are not in `known` (for "unknown option" errors).
  QStringList unknown(const QStringList& known) const;
  // Set when the arguments could not be read ("option --x needs a value").
  QString error() const { return error_; }

 private:
  QStringList names_;
  QStringList values_;
  QStringList positional_;
  QString error_;
};
// The event of a loaded database named by its GUID, or by a caption no other
// event has; otherwise nullptr and `error` says why in one line.
competition::TEvent* FindEventByName(competition::EventDatabase& db, const QString& name, QString* error);
}  // namespace cli
