// cli::Args and the registry's option reading: both spellings of a value,
// flags, "--", repeats, and the uniform error texts; for a command that
// declares its options and for one that does not.

#include "cliregistry.h"

#include <gtest/gtest.h>

namespace {

// Tests the CLI argument reader and the registry's front-door parser against two test commands
// defined here: one declares its options and actions, the other declares nothing. Each table case
// makes a command current with cli::SetCurrentCommand, builds cli::Args and clears the current
// command again, so how the words are read depends on the command that is current when the reader
// is built. Separate tests run cli::ParseCommandArgs for help, version and undeclared names. The
// last tests check the help text, manual page, bash completion and man escaping that are built
// from the same declarations.
const CliCommand declaredCmd("t-declared", "a declared test command", [](const QStringList&) { return 0; });
// The second field gives a value placeholder, so --mode and --out take a value and --seed, with
// nullptr, is a flag; list and show are the actions that help, the man page and completion print.
const CliOptions declaredOpts("t-declared", "t-declared FILE [options]",
                              {{"mode", "MODE", "a mode"}, {"out", "FILE", "a file"}, {"seed", nullptr, "a flag"}},
                              {"list", "show"});
// No CliOptions is declared for this command, so its words are read under the undeclared rules in
// the second test.
const CliCommand bareCmd("t-bare", "an undeclared test command", [](const QStringList&) { return 0; });

// Builds a QStringList from C strings through UTF-8, which keeps the case tables short.
QStringList L(std::initializer_list<const char*> words) {
  QStringList r;
  for (const char* w : words) r << QString::fromUtf8(w);
  return r;
}

// One table row: the words after the command name, the option names that must be present with
// their values in the same order, the positional words, and the exact error text, empty when
// parsing succeeds.
struct Case {
  const char* what;
  QStringList args;
  QStringList names, values, positional;
  const char* error;
};

// The current command is reset to nullptr right after the reader is built, so no later parse runs
// under it. Values are gathered first so that a single EXPECT_EQ reports the whole list.
void check(const char* command, const Case& c) {
  cli::SetCurrentCommand(cli::FindCommand(QString::fromLatin1(command)));
  const cli::Args a(c.args);
  cli::SetCurrentCommand(nullptr);
  QStringList values;
  for (const QString& n : c.names) values << a.value(n);
  EXPECT_EQ(a.positional(), c.positional) << c.what;
  for (const QString& n : c.names) EXPECT_TRUE(a.has(n)) << c.what << " " << n.toStdString();
  EXPECT_EQ(values, c.values) << c.what;
  EXPECT_EQ(a.error(), QString::fromUtf8(c.error)) << c.what;
}

// For a declared command, a value option takes the next word even if it is empty or starts with a
// dash, a flag never takes one, and after "--" every word is positional.
TEST(CliArgs, DeclaredOptions) {
  const Case cases[] = {
      {"space", L({"f.wav", "--mode", "pmSPL"}), L({"mode"}), L({"pmSPL"}), L({"f.wav"}), ""},
      {"equals", L({"--mode=pmSPL", "f.wav"}), L({"mode"}), L({"pmSPL"}), L({"f.wav"}), ""},
      {"empty value", L({"--out", "", "f"}), L({"out"}), L({""}), L({"f"}), ""},
      {"value that looks negative", L({"--mode", "-3"}), L({"mode"}), L({"-3"}), {}, ""},
      {"flag before a word", L({"--seed", "f.wav"}), L({"seed"}), L({""}), L({"f.wav"}), ""},
      {"last of a repeat wins", L({"--mode", "a", "--mode=b"}), L({"mode"}), L({"b"}), {}, ""},
      {"after --", L({"--seed", "--", "--mode"}), L({"seed"}), L({""}), L({"--mode"}), ""},
      {"missing value", L({"f", "--mode"}), {}, {}, L({"f"}), "option --mode needs a value"},
      {"value to a flag", L({"--seed=1"}), {}, {}, {}, "option --seed takes no value"},
  };
  // Example: "last of a repeat wins" reads --mode a and then --mode=b, so value("mode") is b;
  // "missing value" keeps f as positional, records no name and sets the error text.
  for (const Case& c : cases) check("t-declared", c);

  // An undeclared name stays visible to the command's own check.
  cli::SetCurrentCommand(cli::FindCommand(QStringLiteral("t-declared")));
  // --frob is undeclared yet still takes x as its value, so x is not positional, while --seed
  // stays a flag.
  const cli::Args a(L({"--frob", "x", "--seed"}));
  cli::SetCurrentCommand(nullptr);
  // unknown() returns the names seen that are missing from the given list, so the command can
  // report them itself.
  EXPECT_EQ(a.unknown(L({"mode", "seed"})), L({"frob"}));
  EXPECT_EQ(a.value(QStringLiteral("frob")), QStringLiteral("x"));
  EXPECT_TRUE(a.positional().isEmpty());
}

// Without a declaration, a following word that does not start with -- becomes the option's value;
// a following option or the end of the words leaves the option as a flag with an empty value.
TEST(CliArgs, UndeclaredCommandsReadAWordAfterAnOptionAsItsValue) {
  const Case cases[] = {
      {"space", L({"--port", "/dev/x", "read"}), L({"port"}), L({"/dev/x"}), L({"read"}), ""},
      {"equals", L({"read", "--port=/dev/x"}), L({"port"}), L({"/dev/x"}), L({"read"}), ""},
      {"flag before an option", L({"--seed", "--port", "p"}), L({"seed", "port"}), L({"", "p"}), {}, ""},
      {"flag at the end", L({"a", "--seed"}), L({"seed"}), L({""}), L({"a"}), ""},
      {"after --", L({"--port", "p", "--", "--x"}), L({"port"}), L({"p"}), L({"--x"}), ""},
  };
  for (const Case& c : cases) check("t-bare", c);
}

TEST(CliArgs, FrontDoorSeesHelpAndVersionAndLeavesUnknownNamesToTheCommand) {
  const cli::CommandEntry* declared = cli::FindCommand(QStringLiteral("t-declared"));
  const cli::CommandEntry* bare = cli::FindCommand(QStringLiteral("t-bare"));
  ASSERT_TRUE(declared && bare);
  for (const cli::CommandEntry* cmd : {declared, bare}) {
    // --help counts even after a positional word, and it counts for both commands.
    EXPECT_TRUE(cli::ParseCommandArgs(cmd, L({"x", "--help"})).help);
    EXPECT_TRUE(cli::ParseCommandArgs(cmd, L({"--version"})).version);
  }
  // A name the declaration lacks is left to the command, with its value.
  const cli::ParsedArgs lacking = cli::ParseCommandArgs(declared, L({"--frob", "1", "--seed"}));
  // An undeclared name is no error at this level. It is listed in undeclared, and it takes 1 as
  // its value because only a declared flag refuses a value.
  EXPECT_TRUE(lacking.error.isEmpty());
  EXPECT_EQ(lacking.undeclared, L({"frob"}));
  EXPECT_EQ(lacking.names, L({"frob", "seed"}));
  EXPECT_EQ(lacking.values, L({"1", ""}));
  EXPECT_TRUE(lacking.positional.isEmpty());
  EXPECT_TRUE(cli::ParseCommandArgs(bare, L({"--frob", "1"})).error.isEmpty());
  // Words that cannot name an option are refused, not read as options.
  for (const char* odd : {"---x", "--a b"}) {
    const cli::ParsedArgs p = cli::ParseCommandArgs(bare, L({odd}));
    EXPECT_FALSE(p.error.isEmpty()) << odd;
    EXPECT_TRUE(p.names.isEmpty()) << odd;
  }

  // The usage line comes from the declared synopsis and the actions are joined by commas. --help
  // and --version are added to the declared options, and the trailing space in "--seed " shows
  // that a flag has no placeholder after it.
  const QString help = cli::CommandHelp(*declared);
  EXPECT_TRUE(help.startsWith(QStringLiteral("usage: varnaby-cli t-declared FILE [options]\n")));
  for (const char* line : {"actions: list, show", "--mode MODE", "--seed ", "--help ", "--version "})
    EXPECT_TRUE(help.contains(QString::fromLatin1(line))) << line;
  // Even a command that declares nothing gets --help in its help text.
  EXPECT_TRUE(cli::CommandHelp(*bare).contains(QStringLiteral("--help")));
}

TEST(CliArgs, ManualPageAndCompletionListEveryCommandAndOption) {
  // DocCommands includes the two test commands defined above, so both must appear in the man page
  // and in the completion script.
  const QList<cli::DocCommand> docs = cli::DocCommands();
  const QString man = cli::ManPage(docs, QStringLiteral("v1.2.3"), QStringLiteral("2026-12-13"));
  EXPECT_TRUE(man.startsWith(QStringLiteral(".TH VARNABY\\-CLI 1 \"2026-12-13\" \"varnaby v1.2.3\"")));
  // A declared command's actions follow its name, quoted and joined by |, while the undeclared
  // command has its name alone on the line.
  EXPECT_TRUE(man.contains(QStringLiteral(".B t\\-declared \" list|show\"")));
  EXPECT_TRUE(man.contains(QStringLiteral("\\fB\\-\\-mode\\fR \\fIMODE\\fR")));
  EXPECT_TRUE(man.contains(QStringLiteral(".B t\\-bare\n")));
  const QString bash = cli::BashCompletion(docs);
  // A command's completion case lists its declared options before the shared $opts and its actions
  // separated by spaces.
  EXPECT_TRUE(bash.contains(QStringLiteral("t-declared)\n            opts=\"--mode --out --seed $opts\"\n"
                                           "            actions=\"list show\"")));
  EXPECT_TRUE(bash.contains(QStringLiteral("complete -o default -o bashdefault -F _varnaby_cli varnaby-cli")));
}

TEST(CliArgs, ManEscapeKeepsRequestsOutOfText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"a-b", "a\\-b"}, {"c:\\x", "c:\\ex"}, {".TH x", "\\&.TH x"}, {"'quote", "\\&'quote"}, {"plain", "plain"}};
  // Hyphens become \-, a backslash becomes \e, and a leading . or ' gets \& so the line cannot be
  // read as a request; other text passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(cli::ManEscape(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

}  // namespace
