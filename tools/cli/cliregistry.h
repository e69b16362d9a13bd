#pragma once
// The one registry of varnaby-cli's commands (filled by CliCommand and
// CliOptions objects at start) and the option reading shared by the program's
// front door and cli::Args.

#include "cli.h"
#include "clidoc.h"

#include <map>

namespace cli {

struct CommandEntry {
  QString name;
  QString help;
  QString synopsis;         // after "varnaby-cli "; empty without a declaration
  CliRun run;
  bool declared = false;    // CliOptions seen: only these options are accepted
  QList<DocOption> options;
  QStringList actions;
};

const std::map<QString, CommandEntry>& Commands();
const CommandEntry* FindCommand(const QString& name);
QList<DocCommand> DocCommands();

// The command now running, whose declaration cli::Args reads.
void SetCurrentCommand(const CommandEntry* cmd);
const CommandEntry* CurrentCommand();

// A command's arguments as read by QCommandLineParser. Declared options are
// read as declared; any other "--name" followed by a word that does not begin
// with "--" (or written "--name=value") is read as taking a value, so that a
// command's own check reports names it does not know (and an option added to a
// command before its declaration still works). --help and --version are
// always flags.
struct ParsedArgs {
  QStringList names;   // options given, in order, without "--" (repeats kept)
  QStringList values;  // their values ("" for a flag)
  QStringList positional;
  QStringList undeclared;  // names given that a declared command does not declare
  QStringList unknown;     // words the parser could not take as options ("---x")
  bool help = false;
  bool version = false;
  QString error;  // "option --x needs a value", "option --x takes no value", "unknown option ---x"
};
ParsedArgs ParseCommandArgs(const CommandEntry* cmd, const QStringList& args);

// The help of one command: usage line, description, actions, options.
QString CommandHelp(const CommandEntry& cmd);

}  // namespace cli
