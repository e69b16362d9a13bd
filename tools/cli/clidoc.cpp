/*
 * Builds two texts from a list of DocCommand records: a man(7) page and a bash completion script.
 * ManPage wraps fixed sections around one .TP entry per command, with each option nested in
 * .RS/.RE under it, and escapes names, help texts and the version through ManEscape.
 * BashCompletion emits one function whose case statement gives each command its option and action
 * words. Both walk the commands in the given order and keep no state.
 */
#include "clidoc.h"

namespace cli {

// A backslash becomes \e and each minus becomes \-, which man prints as a true minus: "--no-daq"
// turns into "\-\-no\-daq". The loop never alters a leading '.' or quote, so checking the escaped
// result is the same as checking the input.
QString ManEscape(const QString& text) {
  QString r;
  r.reserve(text.size() + 8);
  for (QChar c : text) {
    if (c == QLatin1Char('\\'))
      r += QLatin1String("\\e");
    else if (c == QLatin1Char('-'))
      r += QLatin1String("\\-");
    else
      r += c;
  }
  // A line that begins with "." or "'" would be read as a request.
  if (r.startsWith(QLatin1Char('.')) || r.startsWith(QLatin1Char('\''))) r.prepend(QLatin1String("\\&"));
  return r;
}

namespace {
// Bold --name, then the placeholder in italics when there is one: {"rate","HZ"} gives
// \fB\-\-rate\fR \fIHZ\fR. The dashes are written already escaped, so only the name and the value
// go through ManEscape.
QString optionSynopsis(const DocOption& o) {
  QString s = QLatin1String("\\fB\\-\\-") + ManEscape(o.name) + QLatin1String("\\fR");
  if (!o.value.isEmpty()) s += QLatin1String(" \\fI") + ManEscape(o.value) + QLatin1String("\\fR");
  return s;
}
}  // namespace

QString ManPage(const QList<DocCommand>& commands, const QString& version, const QString& date) {
  QString m;
  // The date goes in as given, while the version passes through ManEscape, so a hyphen in it is
  // escaped.
  m += QStringLiteral(".TH VARNABY\\-CLI 1 \"%1\" \"varnaby %2\" \"User Commands\"\n").arg(date, ManEscape(version));
  m += QLatin1String(
      ".SH NAME\n"
      "varnaby\\-cli \\- command\\-line companion of the Varnaby measuring station\n"
      ".SH SYNOPSIS\n"
      ".B varnaby\\-cli\n"
      ".I command\n"
      ".RI [ arguments ]\n"
      ".br\n"
      ".B varnaby\\-cli\n"
      ".I command\n"
      ".B \\-\\-help\n"
      ".br\n"
      ".B varnaby\\-cli\n"
      ".RB [ \\-\\-help | \\-\\-version ]\n"
      ".SH DESCRIPTION\n"
      ".B varnaby\\-cli\n"
      "works on the station's files, devices and measurements without the window:\n"
      "it reads and writes event databases and league files, lists and records from\n"
      "the measuring devices, runs the measuring engine over recorded sound, and\n"
      "synchronises the event database. It uses the same station directory as the\n"
      "desktop station.\n"
      ".PP\n"
      "Commands that print records write one JSON object per line to standard\n"
      "output; errors go to standard error as one line beginning with\n"
      "\\(lqvarnaby\\-cli: \\(rq.\n"
      "Options are written\n"
      ".BI \\-\\- name \" value\"\n"
      "or\n"
      ".BI \\-\\- name = value\\fR;\n"
      "every command accepts\n"
      ".B \\-\\-help\n"
      "and\n"
      ".BR \\-\\-version .\n"
      ".SH COMMANDS\n");
  for (const DocCommand& c : commands) {
    m += QLatin1String(".TP\n.B ") + ManEscape(c.name);
    // The actions are joined with '|' and passed as one quoted second argument of .B, for example
    // .B event " list|export|import|bracket".
    if (!c.actions.isEmpty()) m += QLatin1String(" \" ") + ManEscape(c.actions.join(QLatin1Char('|'))) + QLatin1Char('"');
    m += QLatin1Char('\n') + ManEscape(c.help) + QLatin1Char('\n');
    for (const DocOption& o : c.options) {
      m += QLatin1String(".RS\n.TP\n") + optionSynopsis(o) + QLatin1Char('\n');
      // An option with no help gets a single space, so its .TP paragraph still has a body line.
      // The .RS/.RE pair indents each option under its command's entry.
      m += (o.help.isEmpty() ? QStringLiteral(" ") : ManEscape(o.help)) + QLatin1String("\n.RE\n");
    }
  }
  m += QLatin1String(
      ".SH OPTIONS\n"
      ".TP\n.B \\-\\-help\n"
      "Without a command: lists the commands. After a command: that command's\n"
      "arguments and options.\n"
      ".TP\n.B \\-\\-version\n"
      "Prints the station's version.\n"
      ".SH ENVIRONMENT\n"
      ".TP\n.B VARNABY_HOME\n"
      "The station directory (settings, leagues, event database, banks, exports).\n"
      "Without it,\n.I ~/.local/share/varnaby\nis used.\n"
      ".TP\n.B VARNABY_RESOURCES\n"
      "A folder of read\\-only resources to use in place of the installed ones.\n"
      ".SH EXIT STATUS\n"
      ".TP\n.B 0\nSuccess.\n"
      ".TP\n.B 1\nThe work failed (a file, device or peer was wrong); the message says why.\n"
      ".TP\n.B 2\nThe command line was wrong: unknown command or option, missing or bad value.\n"
      ".PP\nSome commands document further codes in their help.\n"
      ".SH SEE ALSO\n"
      ".BR varnaby (1)\n");
  return m;
}

namespace {
// Words for bash: only characters that need no quoting inside compgen -W.
QString words(const QStringList& list) { return list.join(QLatin1Char(' ')); }
}  // namespace

QString BashCompletion(const QList<DocCommand>& commands) {
  QStringList names;
  for (const DocCommand& c : commands) names << c.name;
  QString s;
  s += QLatin1String(
      "# bash completion for varnaby-cli (generated from its command registry)\n"
      "_varnaby_cli()\n"
      "{\n"
      "    local cur prev cmd opts actions\n"
      "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    COMPREPLY=()\n"
      "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n");
  // At the first word, only the command names and the two global flags are offered.
  s += QStringLiteral("        COMPREPLY=( $(compgen -W \"%1 --help --version\" -- \"$cur\") )\n").arg(words(names));
  s += QLatin1String(
      "        return 0\n"
      "    fi\n"
      "    cmd=\"${COMP_WORDS[1]}\"\n"
      "    opts=\"--help --version\"\n"
      "    actions=\"\"\n"
      "    case \"$cmd\" in\n");
  for (const DocCommand& c : commands) {
    QStringList opts;
    for (const DocOption& o : c.options) opts << QLatin1String("--") + o.name;
    s += QStringLiteral("        %1)\n").arg(c.name);
    // A command's options are put in front of the "--help --version" set before the case, so a
    // command with no options completes only those two.
    if (!opts.isEmpty()) s += QStringLiteral("            opts=\"%1 $opts\"\n").arg(words(opts));
    if (!c.actions.isEmpty()) s += QStringLiteral("            actions=\"%1\"\n").arg(words(c.actions));
    s += QLatin1String("            ;;\n");
  }
  // After the case: a word starting with '-' gets options, the second word gets actions when the
  // command has any, and anything else returns an empty reply so that "-o default" falls back to
  // file names.
  s += QLatin1String(
      "    esac\n"
      "    if [[ \"$cur\" == -* ]]; then\n"
      "        COMPREPLY=( $(compgen -W \"$opts\" -- \"$cur\") )\n"
      "        return 0\n"
      "    fi\n"
      "    if [ \"$COMP_CWORD\" -eq 2 ] && [ -n \"$actions\" ]; then\n"
      "        COMPREPLY=( $(compgen -W \"$actions\" -- \"$cur\") )\n"
      "        return 0\n"
      "    fi\n"
      "    # Anything else is a file name or a value: bash's default completion.\n"
      "    return 0\n"
      "}\n"
      "complete -o default -o bashdefault -F _varnaby_cli varnaby-cli\n");
  return s;
}

}  // namespace cli
