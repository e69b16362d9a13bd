/*
 * Keeps one name-keyed map of command entries, which CliCommand and CliOptions objects fill during
 * static initialization, and both may write the same entry. Only entries that have a run function
 * count as commands. ParseCommandArgs builds a fresh QCommandLineParser on each call. It uses an
 * entry's declared options plus options guessed from the arguments, flattens the result into
 * parallel name and value lists, and rewords Qt's error text. Args reads the entry stored by
 * SetCurrentCommand, so that call has to come before a command constructs its Args. CommandHelp
 * formats usage text from the same entries.
 */
#include "cliregistry.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cstdio>

namespace cli {
namespace {
// A function-local static is built on first use. The registering constructors in other translation
// units run during static initialization in an unspecified order, and this way they always find
// the map already constructed.
std::map<QString, CommandEntry>& registry() {
  static std::map<QString, CommandEntry> r;
  return r;
}
// This is the entry that Args parses against. Null means no command is set, and then
// ParseCommandArgs guesses every option.
std::atomic<const CommandEntry*> g_current{nullptr};

// For commands without a declaration: the options as the arguments show them.
QList<DocOption> guessOptions(const QStringList& args) {
  QList<DocOption> r;
  QSet<QString> valued, seen;
  QStringList order;
  // Scanning stops at "--". The word after a name is consumed as its value and is never inspected
  // itself. Example: {"--ref","3","--peak-hold","--mode=pmRTA"} gives ref with VALUE, peak-hold as
  // a flag (its next word starts with "--"), and mode with VALUE.
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args.at(i);
    if (a == QLatin1String("--")) break;
    if (!a.startsWith(QLatin1String("--"))) continue;
    QString name = a.mid(2);
    const int eq = name.indexOf(QLatin1Char('='));
    bool hasValue = false;
    if (eq >= 0) {
      name.truncate(eq);
      hasValue = true;
    } else if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
      hasValue = true;
      ++i;
    }
    // "---x" or "--a b" cannot be option names; the parser reports them as unknown.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.contains(QLatin1Char(' ')) ||
        name == QLatin1String("help") || name == QLatin1String("version"))
      continue;
    if (hasValue) valued.insert(name);
    // A name given several times is listed once, in first-seen order. It counts as valued if any
    // of its occurrences had a value.
    if (!seen.contains(name)) {
      seen.insert(name);
      order << name;
    }
  }
  for (const QString& n : order) r << DocOption{n, valued.contains(n) ? QStringLiteral("VALUE") : QString(), QString()};
  return r;
}

// Returns capture group 1 of the first match of pattern in Qt's error text, or an empty string
// when nothing matches.
QString firstNamed(const QString& qtError, const char* pattern) {
  const QRegularExpression re(QString::fromLatin1(pattern));
  const QRegularExpressionMatch m = re.match(qtError);
  return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

const std::map<QString, CommandEntry>& Commands() { return registry(); }

const CommandEntry* FindCommand(const QString& name) {
  const auto it = registry().find(name);
  // A declaration without its command (a typo in CliOptions) is no command.
  return it == registry().end() || !it->second.run ? nullptr : &it->second;
}

// std::map iterates in key order, so commands come out sorted by name. Declarations without a run
// function are dropped, as FindCommand does.
QList<DocCommand> DocCommands() {
  QList<DocCommand> r;
  for (const auto& [name, cmd] : registry())
    if (cmd.run) r << DocCommand{name, cmd.help, cmd.actions, cmd.options};
  return r;
}

void SetCurrentCommand(const CommandEntry* cmd) { g_current = cmd; }
const CommandEntry* CurrentCommand() { return g_current; }

ParsedArgs ParseCommandArgs(const CommandEntry* cmd, const QStringList& args) {
  ParsedArgs r;
  QCommandLineParser p;
  // "-name" reads as "--name"; options may follow positional words.
  p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  // help and version are registered here as flags. The loop below skips those names, so neither a
  // declaration nor a guess can turn them into valued options.
  p.addOption(QCommandLineOption(QStringLiteral("help")));
  p.addOption(QCommandLineOption(QStringLiteral("version")));
  // Declared options as declared; any other name as the arguments show it, so
  // an option a command reads but has not declared yet still gets its value
  // (the command's own check decides whether it knows the name).
  QList<DocOption> options = cmd && cmd->declared ? cmd->options : QList<DocOption>();
  QSet<QString> declared;
  for (const DocOption& o : options) declared.insert(o.name);
  // A guessed name is only recorded as undeclared for a declared command. For a command without a
  // declaration every option is a guess, so nothing is recorded.
  for (const DocOption& g : guessOptions(args))
    if (!declared.contains(g.name)) {
      options << g;
      if (cmd && cmd->declared) r.undeclared << g.name;
    }
  for (const DocOption& o : options) {
    if (o.name == QLatin1String("help") || o.name == QLatin1String("version")) continue;
    p.addOption(o.value.isEmpty() ? QCommandLineOption(o.name, o.help) : QCommandLineOption(o.name, o.help, o.value));
  }
  // QCommandLineParser treats the first element as the program name, so a name is prepended and
  // args keeps only the command's own words.
  const bool ok = p.parse(QStringList{QStringLiteral("varnaby-cli")} + args);

  // optionNames has one entry per occurrence, while values returns every value of a name. The
  // counter gives the k-th occurrence the k-th value. Example: "--member a --flag --member b"
  // gives names [member, flag, member] and values [a, "", b].
  std::map<QString, int> seen;
  for (const QString& name : p.optionNames()) {
    if (name == QLatin1String("help")) {
      r.help = true;
      continue;
    }
    if (name == QLatin1String("version")) {
      r.version = true;
      continue;
    }
    const QStringList values = p.values(name);
    const int k = seen[name]++;
    r.names << name;
    // A flag has no values, so k is past the end and an empty string is stored. This keeps names
    // and values the same length.
    r.values << (k < values.size() ? values.at(k) : QString());
  }
  r.positional = p.positionalArguments();
  // Only words that cannot name an option are left unknown to the parser.
  for (const QString& u : p.unknownOptionNames()) r.unknown << u;
  // The messages are tried in order: an unknown word first, then Qt's missing-value and
  // unexpected-value texts reworded with the bare name. The "-*" in each pattern strips the
  // dashes. Any other Qt error passes through unchanged.
  if (!ok) {
    const QString qtError = p.errorText();
    QString name;
    if (!r.unknown.isEmpty())
      r.error = QStringLiteral("unknown option --%1").arg(r.unknown.first());
    else if (!(name = firstNamed(qtError, "Missing value after '-*([^']*)'")).isEmpty())
      r.error = QStringLiteral("option --%1 needs a value").arg(name);
    else if (!(name = firstNamed(qtError, "Unexpected value after '-*([^'=]*)")).isEmpty())
      r.error = QStringLiteral("option --%1 takes no value").arg(name);
    else
      r.error = qtError;
  }
  return r;
}

QString CommandHelp(const CommandEntry& cmd) {
  QString h = QStringLiteral("usage: varnaby-cli ") +
              (cmd.synopsis.isEmpty() ? cmd.name + QStringLiteral(" [arguments]") : cmd.synopsis) + QLatin1Char('\n');
  h += QLatin1Char('\n') + cmd.help + QLatin1Char('\n');
  if (!cmd.actions.isEmpty()) h += QStringLiteral("\nactions: ") + cmd.actions.join(QStringLiteral(", ")) + QLatin1Char('\n');
  QList<DocOption> all = cmd.options;
  all << DocOption{QStringLiteral("help"), QString(), QStringLiteral("show this help and exit")}
      << DocOption{QStringLiteral("version"), QString(), QStringLiteral("print the station's version and exit")};
  // The left column is as wide as the longest "--name VALUE". Example: "--ref DB" (8), "--help"
  // (6) and "--version" (9) give width 9, so every entry is padded to 11 characters before its
  // help text.
  int width = 0;
  QStringList left;
  for (const DocOption& o : all) {
    left << QStringLiteral("--") + o.name + (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
    width = std::max(width, int(left.last().size()));
  }
  h += QStringLiteral("\noptions:\n");
  for (int i = 0; i < all.size(); ++i)
    h += QStringLiteral("  ") + left.at(i).leftJustified(width + 2) + all.at(i).help + QLatin1Char('\n');
  return h;
}

// ------------------------------------------------------------ the public side

void out(const QString& line) {
  // Each line is written as UTF-8 through stdio and flushed at once, so lines reach a pipe in
  // order with fail's stderr output.
  const QByteArray b = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
  std::fflush(stdout);
}

int fail(const QString& message, int code) {
  // The message goes to stderr with the program prefix. The code is returned so callers can write
  // "return fail(...)".
  const QByteArray b = (QStringLiteral("varnaby-cli: ") + message + QLatin1Char('\n')).toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  std::fflush(stderr);
  return code;
}

// Unknown words are added as names with empty values, so Args::unknown reports them through the
// command's own check. error_ is kept only when there are no such words, so the command's own
// "unknown option" message wins.
Args::Args(const QStringList& args) {
  ParsedArgs p = ParseCommandArgs(CurrentCommand(), args);
  names_ = p.names;
  values_ = p.values;
  // Odd words ("---x") stay visible to the command's own "unknown option" check.
  for (const QString& u : p.unknown) {
    names_ << u;
    values_ << QString();
  }
  positional_ = p.positional;
  if (p.unknown.isEmpty()) error_ = p.error;
}

bool Args::has(const QString& name) const { return names_.contains(name); }

QString Args::value(const QString& name, const QString& def) const {
  // The last occurrence wins: "--rate 1 --rate 2" gives "2".
  const int i = names_.lastIndexOf(name);
  return i >= 0 ? values_.at(i) : def;
}

// Returns every given name not in known, in the order given and with repeats kept. Unknown words
// and guessed names are included.
QStringList Args::unknown(const QStringList& known) const {
  QStringList r;
  for (const QString& n : names_)
    if (!known.contains(n)) r << n;
  return r;
}

}  // namespace cli

// operator[] either creates the entry or fills the one CliOptions already made. Either
// construction order ends with the same entry.
CliCommand::CliCommand(const char* name, const char* help, CliRun run) {
  cli::CommandEntry& s = cli::registry()[QString::fromLatin1(name)];
  s.name = QString::fromLatin1(name);
  s.help = QString::fromUtf8(help);
  s.run = std::move(run);
}

// Setting declared makes ParseCommandArgs take these options exactly as written. A null value
// makes the option a flag, and a null help becomes empty text.
CliOptions::CliOptions(const char* command, const char* synopsis, std::initializer_list<CliOption> options,
                       std::initializer_list<const char*> actions) {
  cli::CommandEntry& s = cli::registry()[QString::fromLatin1(command)];
  s.name = QString::fromLatin1(command);
  s.synopsis = QString::fromUtf8(synopsis);
  s.declared = true;
  for (const CliOption& o : options)
    s.options << cli::DocOption{QString::fromLatin1(o.name), o.value ? QString::fromUtf8(o.value) : QString(),
                                o.help ? QString::fromUtf8(o.help) : QString()};
  for (const char* a : actions) s.actions << QString::fromLatin1(a);
}
