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

using CliRun = std::function<int(const QStringList& args)>;

struct CliCommand {
  CliCommand(const char* name, const char* help, CliRun run);
};

namespace cli {
// Prints a line to standard output (UTF-8) and flushes.
void out(const QString& line);
// Prints "varnaby-cli: <message>" to standard error and returns `code`.
int fail(const QString& message, int code = 1);
// Simple option reader: "--name value" pairs and bare positional words.
class Args {
 public:
  explicit Args(const QStringList& args);
  bool has(const QString& name) const;  // "--name" present (flag or with value)
  QString value(const QString& name, const QString& def = QString()) const;
  QStringList positional() const { return positional_; }
  // Names given that are not in `known` (for "unknown option" errors).
  QStringList unknown(const QStringList& known) const;
  QString error() const { return error_; }

 private:
  QStringList names_;
  QStringList values_;
  QStringList positional_;
  QString error_;
};
}  // namespace cli
