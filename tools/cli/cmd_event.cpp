// varnaby-cli event: an event database's events, their exports, member
// imports and brackets, as the event window does them.
//
//   event list DB [--with-foreign DIR]
//   event export DB --event E --format html|csv --out FILE [--bracket CLASS]
//                [--result-mode best|last|average|summation] [--count N]
//   event import DB --event E --csv FILE [--with-foreign DIR]
//   event bracket DB --event E --class CLASS [--seed] [--tick LEVEL:SLOT]
//                [--untick LEVEL:SLOT] [--third-place on|off]
//
// An event is named by its GUID or, when no other event has it, its caption
// (both ignoring case). Leagues come from the station's league folder, as the
// main window loads them. See docs/event-cli.md.

#include "cli.h"

#include "competition/bracket.h"
#include "competition/eventdb.h"
#include "competition/export.h"
#include "competition/import.h"
#include "competition/leagues.h"
#include "competition/resultmodes.h"
#include "core/jsonwriter.h"
#include "core/localisation.h"
#include "core/valuestore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace competition;

namespace {

// Quotes a string as a JSON string literal and leaves non-ASCII characters as they are, so
// captions come out readable; every string field of this file's JSON lines goes through it.
QString q(const QString& s) {
  JsonStyle style;
  style.escapeNonAscii = false;
  return JsonQuote(s, style);
}

// Gives the bare JSON literals true and false, which are spliced into the JSON lines without
// quoting.
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// The database file and, optionally, the other stations' files of a folder.
bool loadDb(const QString& path, const QString& foreignDir, EventDatabase& db, QString* error) {
  // The main database must be an existing regular file; a missing path or a folder fails here,
  // before any loading, with a message naming the path.
  const QFileInfo info(path);
  if (!info.isFile()) {
    *error = QStringLiteral("%1 does not exist").arg(path);
    return false;
  }
  // The main file is loaded with the last argument true and the foreign files below with false; a
  // failure of the main file takes its message from db.problem.
  if (!LoadEventDbFileAs(info.absoluteFilePath(), db, true)) {
    *error = db.problem;
    return false;
  }
  // An empty folder argument means only the main database is loaded.
  if (!foreignDir.isEmpty()) {
    const QDir dir(foreignDir);
    if (!dir.exists()) {
      *error = QStringLiteral("%1 is not a folder").arg(foreignDir);
      return false;
    }
    // Only readable *.db files are taken, sorted by name, so foreign files are loaded in the same
    // order on every run.
    const QStringList files = dir.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : files) {
      const QString p = dir.absoluteFilePath(name);
      // The main database may sit in the same folder; paths are compared in canonical form so that
      // a relative or linked path to it is still recognised and the file is not loaded a second
      // time.
      if (QFileInfo(p).canonicalFilePath() == info.canonicalFilePath()) continue;
      // The result is ignored: a foreign file that fails to load is skipped and does not fail the
      // command.
      LoadEventDbFileAs(p, db, false);
    }
  }
  return true;
}

}  // namespace

// An event by its GUID or by a caption no other event has.
TEvent* cli::FindEventByName(EventDatabase& db, const QString& name, QString* error) {
  // A GUID match is looked for first and wins outright, even when another event's caption is the
  // same text.
  for (auto& e : db.events) {
    if (e->GUID.compare(name, Qt::CaseInsensitive) == 0) return e.get();
  }
  TEvent* found = nullptr;
  int count = 0;
  // Every caption match is counted, so a duplicated caption can be told apart from a missing one.
  for (auto& e : db.events) {
    if (e->Caption.compare(name, Qt::CaseInsensitive) == 0) {
      found = e.get();
      ++count;
    }
  }
  // Exactly one caption match is needed; for example two events captioned "Cup" give the message
  // "2 events are captioned "Cup"; name the event by its GUID".
  if (count == 1) return found;
  *error = count == 0 ? QStringLiteral("no event \"%1\"").arg(name)
                      : QStringLiteral("%1 events are captioned \"%2\"; name the event by its GUID").arg(count).arg(name);
  return nullptr;
}

namespace {

// The leagues as the main window finds them: the value store's league folder.
void loadStationLeagues() {
  // The value store is loaded first so that the league-folder setting is read from it; without a
  // stored value the folder name "leagues" is used.
  ValueStore::instance().load();
  LoadLeagues(LeagueFolderFor(soReadString(QStringLiteral("league-folder"), QStringLiteral("leagues"))));
}

// The event's league, or nullptr with the message the window shows.
const TLeagueItem* eventLeague(const TEvent& e, QString* error) {
  // The league must match both name and MD5; otherwise the message depends on whether a league
  // with that caption still exists (changed) or not (deleted), and is taken from the catalogue
  // texts.
  if (const TLeagueItem* l = FindLeague(e.LeagueName, e.LeagueMD5)) return l;
  *error = CatalogueText(FindLeagueByCaption(e.LeagueName) ? QStringLiteral("CSTR_LEAGUE_CHANGED_NOT_CONTINUE_EVENT")
                                                           : QStringLiteral("CSTR_LEAGUE_DELETED_NOT_CONTINUE_EVENT"));
  return nullptr;
}

// Checks run in order: the parser's own error, then options outside the known list (only the first
// is reported), then the number of positional arguments.
bool checkArgs(const cli::Args& a, const QStringList& known, int positional, QString* error) {
  if (!a.error().isEmpty()) {
    *error = a.error();
    return false;
  }
  const QStringList unknown = a.unknown(known);
  if (!unknown.isEmpty()) {
    *error = QStringLiteral("unknown option --%1").arg(unknown.first());
    return false;
  }
  if (a.positional().size() != positional) {
    *error = QStringLiteral("expected %1 database file").arg(positional);
    return false;
  }
  return true;
}

// The database is written to the absolute form of the path it was loaded from; the writer's reason
// is passed into the message.
bool save(const QString& path, EventDatabase& db, QString* error) {
  QString why;
  if (WriteEventDbFile(QFileInfo(path).absoluteFilePath(), db, &why)) return true;
  *error = QStringLiteral("cannot write %1: %2").arg(path, why);
  return false;
}

// ---------------------------------------------------------------- list

int list(const QStringList& args) {
  // Prints one JSON line per event, in the order the database holds them; exit code 2 marks a
  // usage error.
  const cli::Args a(args);
  QString error;
  if (!checkArgs(a, {QStringLiteral("with-foreign")}, 1, &error))
    return cli::fail(error + QStringLiteral("; usage: event list DB [--with-foreign DIR]"), 2);
  // The database is given the folder of the file as its base.
  EventDatabase db(QFileInfo(a.positional().first()).absolutePath());
  if (!loadDb(a.positional().first(), a.value(QStringLiteral("with-foreign")), db, &error)) return cli::fail(error);
  for (const auto& e : db.events) {
    // An unparsable creation date is printed as an empty string, not as a date.
    const QDateTime dt = FromDateTime(e->CreateDate);
    // The five string arguments fill %1 to %5 in one call; the member count is an int and fills
    // the remaining %6 in a second arg call.
    cli::out(QStringLiteral("{\"guid\":%1,\"caption\":%2,\"date\":%3,\"league\":%4,\"locked\":%5,\"members\":%6}")
                 .arg(q(e->GUID), q(e->Caption), q(dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString()),
                      q(e->LeagueName), boolText(e->Locked))
                 .arg(e->MemberList.size()));
  }
  return 0;
}

// ---------------------------------------------------------------- export

int exportEvent(const QStringList& args) {
  const cli::Args a(args);
  const QString usage = QStringLiteral(
      "; usage: event export DB --event E --format html|csv --out FILE [--bracket CLASS] "
      "[--result-mode best|last|average|summation] [--count N]");
  QString error;
  if (!checkArgs(a,
                 {QStringLiteral("event"), QStringLiteral("format"), QStringLiteral("out"), QStringLiteral("bracket"),
                  QStringLiteral("result-mode"), QStringLiteral("count")},
                 1, &error))
    return cli::fail(error + usage, 2);
  const QString format = a.value(QStringLiteral("format"));
  // Format is checked before the database is loaded, so a bad format never touches the file.
  if (format != QLatin1String("html") && format != QLatin1String("csv"))
    return cli::fail(QStringLiteral("--format must be html or csv") + usage, 2);
  const QString out = a.value(QStringLiteral("out"));
  if (out.isEmpty()) return cli::fail(QStringLiteral("--out FILE is required") + usage, 2);
  if (a.value(QStringLiteral("event")).isEmpty()) return cli::fail(QStringLiteral("--event E is required") + usage, 2);
  // A --bracket given with no class is rejected rather than treated as a member-list export.
  if (a.has(QStringLiteral("bracket")) && a.value(QStringLiteral("bracket")).isEmpty())
    return cli::fail(QStringLiteral("--bracket needs a class") + usage, 2);
  // Without --result-mode the export uses the best result.
  TResultMode mode = rmBest;
  if (a.has(QStringLiteral("result-mode")) && !ResultModeFromName(a.value(QStringLiteral("result-mode")), &mode))
    return cli::fail(QStringLiteral("--result-mode must be best, last, average or summation") + usage, 2);
  int count = 0;
  if (a.has(QStringLiteral("count"))) {
    bool ok = false;
    // toInt fails on text such as "abc" or "1.5", so only whole numbers from 0 to 10 pass.
    count = a.value(QStringLiteral("count")).toInt(&ok);
    if (!ok || count < 0 || count > 10) return cli::fail(QStringLiteral("--count must be a whole number from 0 to 10") + usage, 2);
  }

  EventDatabase db(QFileInfo(a.positional().first()).absolutePath());
  // Exports load only the main database, never foreign files.
  if (!loadDb(a.positional().first(), QString(), db, &error)) return cli::fail(error);
  TEvent* e = cli::FindEventByName(db, a.value(QStringLiteral("event")), &error);
  if (!e) return cli::fail(error);

  // A freshly shown event: results in the chosen mode, the list by name.
  ShowResults(*e, mode, count, smNameAsc);
  const ExportFormat fmt = format == QLatin1String("html") ? ExportFormat::Html : ExportFormat::Csv;
  QStringList lines;
  // With --bracket the class's standings are rebuilt without reseeding and with the event's own
  // third-place setting, then exported; without it the member list is exported in the chosen mode.
  if (a.has(QStringLiteral("bracket"))) {
    const QString cls = a.value(QStringLiteral("bracket"));
    BracketOptions opt;
    opt.reseed = false;
    opt.thirdPlace = e->isThirdPlace;
    ReCreateStandings(*e, cls, opt);
    lines = ExportBracket(*e, cls, fmt);
  } else {
    lines = ExportMemberList(*e, mode, fmt);
  }
  // The database is not saved; whatever ShowResults and ReCreateStandings changed stays in memory.
  if (!WriteExportFile(out, lines, &error)) return cli::fail(QStringLiteral("cannot write %1: %2").arg(out, error));
  // The file has already been written to --out; this only prints the name ProposedExportName
  // builds from the event and its creation date.
  cli::out(QStringLiteral("{\"proposed\":%1}").arg(q(ProposedExportName(*e, FromDateTime(e->CreateDate)))));
  return 0;
}

// ---------------------------------------------------------------- import

int importEvent(const QStringList& args) {
  const cli::Args a(args);
  const QString usage = QStringLiteral("; usage: event import DB --event E --csv FILE [--with-foreign DIR]");
  QString error;
  if (!checkArgs(a, {QStringLiteral("event"), QStringLiteral("csv"), QStringLiteral("with-foreign")}, 1, &error))
    return cli::fail(error + usage, 2);
  // Both --event and --csv are required and checked before the database is loaded.
  if (a.value(QStringLiteral("event")).isEmpty()) return cli::fail(QStringLiteral("--event E is required") + usage, 2);
  const QString csv = a.value(QStringLiteral("csv"));
  if (csv.isEmpty()) return cli::fail(QStringLiteral("--csv FILE is required") + usage, 2);
  const QString path = a.positional().first();
  EventDatabase db(QFileInfo(path).absolutePath());
  // Imports may load foreign files, so an event can be found among other stations' events too.
  if (!loadDb(path, a.value(QStringLiteral("with-foreign")), db, &error)) return cli::fail(error);
  TEvent* e = cli::FindEventByName(db, a.value(QStringLiteral("event")), &error);
  if (!e) return cli::fail(error);
  // A non-empty refusal stops the import before leagues are loaded or anything is written.
  const QString refusal = ImportRefusal(*e);
  if (!refusal.isEmpty()) return cli::fail(QStringLiteral("import refused: %1; nothing was written").arg(refusal));
  loadStationLeagues();
  const TLeagueItem* league = eventLeague(*e, &error);
  // Members are imported against the event's league, so a changed or deleted league fails here
  // with the catalogue message.
  if (!league) return cli::fail(error);
  ImportCounts counts;
  // A failed import returns before saving, leaving the database file as it was.
  if (!ImportMembersFromFile(*e, *league, csv, &counts, &error)) return cli::fail(error);
  // What the window does after an import: results, sorting, saving.
  ShowResults(*e, rmBest, 0, smNameAsc);
  // The whole loaded database is written back to the main file's path after results were
  // recalculated.
  if (!save(path, db, &error)) return cli::fail(error);
  // The import report is printed only once the save succeeded.
  for (const QString& l : ImportReportLines(counts)) cli::out(l);
  return 0;
}

// ---------------------------------------------------------------- bracket

bool parseSlot(const QString& text, int* level, int* slot) {
  // At most two digits of level and nine of slot, so toInt cannot overflow an int.
  static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{1,9})$"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return false;
  *level = m.captured(1).toInt();
  *slot = m.captured(2).toInt();
  // Zero is rejected for either part; for example "2:5" gives level 2 and slot 5, while "0:3"
  // fails.
  return *level >= 1 && *slot >= 1;
}

QString layoutJson(const BracketLayout& layout) {
  // Prints the layout's N and finalLevel, then one array of slots per level.
  QString out = QStringLiteral("{\"N\":%1,\"finalLevel\":%2,\"levels\":[").arg(layout.N).arg(layout.finalLevel);
  for (size_t l = 0; l < layout.levels.size(); ++l) {
    if (l) out += QLatin1Char(',');
    out += QLatin1Char('[');
    // A level holding k entries is printed as 2k slots numbered from 1; for example 4 entries give
    // slots 1 to 8.
    const int slotCount = int(layout.levels[l].size()) * 2;
    for (int s = 1; s <= slotCount; ++s) {
      if (s > 1) out += QLatin1Char(',');
      // The level is passed 0-based as the array index, the slot 1-based.
      const TMember* m = FindStandElem(layout.members, int(l), s);
      // A slot with no member is never a winner; otherwise the member's entry for this level
      // decides.
      const bool won = m && m->SandList[l]->isWinner;
      out += QStringLiteral("{\"slot\":%1,\"member\":%2,\"winner\":%3}")
                 .arg(s)
                 .arg(m ? q(m->sMemCaption) : QStringLiteral("null"), boolText(won));
    }
    out += QLatin1Char(']');
  }
  out += QStringLiteral("]}");
  return out;
}

int bracket(const QStringList& args) {
  const cli::Args a(args);
  const QString usage = QStringLiteral(
      "; usage: event bracket DB --event E --class CLASS [--seed] [--tick LEVEL:SLOT] [--untick LEVEL:SLOT] "
      "[--third-place on|off]");
  QString error;
  if (!checkArgs(a,
                 {QStringLiteral("event"), QStringLiteral("class"), QStringLiteral("seed"), QStringLiteral("tick"),
                  QStringLiteral("untick"), QStringLiteral("third-place")},
                 1, &error))
    return cli::fail(error + usage, 2);
  if (a.value(QStringLiteral("event")).isEmpty()) return cli::fail(QStringLiteral("--event E is required") + usage, 2);
  const QString cls = a.value(QStringLiteral("class"));
  if (cls.isEmpty()) return cli::fail(QStringLiteral("--class CLASS is required") + usage, 2);
  // --seed is a bare flag; giving it a value is a usage error.
  if (a.has(QStringLiteral("seed")) && !a.value(QStringLiteral("seed")).isEmpty())
    return cli::fail(QStringLiteral("--seed takes no value") + usage, 2);
  // Zero means "not given": parseSlot accepts only values of 1 and up.
  int tickLevel = 0, tickSlot = 0, untickLevel = 0, untickSlot = 0;
  if (a.has(QStringLiteral("tick")) && !parseSlot(a.value(QStringLiteral("tick")), &tickLevel, &tickSlot))
    return cli::fail(QStringLiteral("--tick needs LEVEL:SLOT") + usage, 2);
  if (a.has(QStringLiteral("untick")) && !parseSlot(a.value(QStringLiteral("untick")), &untickLevel, &untickSlot))
    return cli::fail(QStringLiteral("--untick needs LEVEL:SLOT") + usage, 2);
  const QString third = a.value(QStringLiteral("third-place"));
  if (a.has(QStringLiteral("third-place")) && third != QLatin1String("on") && third != QLatin1String("off"))
    return cli::fail(QStringLiteral("--third-place must be on or off") + usage, 2);
  // Only seeding, ticking, unticking or a third-place switch count as changes; without them the
  // bracket is just rebuilt and printed and nothing is saved.
  const bool changes = a.has(QStringLiteral("seed")) || tickLevel || untickLevel || a.has(QStringLiteral("third-place"));

  const QString path = a.positional().first();
  EventDatabase db(QFileInfo(path).absolutePath());
  if (!loadDb(path, QString(), db, &error)) return cli::fail(error);
  TEvent* e = cli::FindEventByName(db, a.value(QStringLiteral("event")), &error);
  if (!e) return cli::fail(error);
  // The refusal and power-league checks apply only to changes, so a read-only call works on any
  // event.
  if (changes) {
    const QString refusal = ImportRefusal(*e);
    if (!refusal.isEmpty()) return cli::fail(QStringLiteral("bracket unchanged: %1").arg(refusal));
    loadStationLeagues();
    // Only a league that is found and is a power league stops the command; a missing league lets
    // it go on.
    if (const TLeagueItem* l = FindLeague(e->LeagueName, e->LeagueMD5); l && l->IsPowerLeague())
      return cli::fail(QStringLiteral("the power league \"%1\" has no brackets").arg(e->LeagueName));
  }
  // The third-place switch is set on the event before the standings are built, so both builds and
  // the saved file use it.
  if (a.has(QStringLiteral("third-place"))) e->isThirdPlace = third == QLatin1String("on");

  ShowResults(*e, rmBest, 0, smNameAsc);
  BracketOptions opt;
  // The window draws (and so seeds a fresh class) before a winner can be ticked.
  opt.reseed = a.has(QStringLiteral("seed")) || tickLevel || untickLevel;
  // Sorted by result ascending.
  opt.sort = smResAsc;
  opt.thirdPlace = e->isThirdPlace;
  BracketLayout layout = ReCreateStandings(*e, cls, opt);
  // Untick is applied before tick, so both can be given in one call; either failing stops the
  // command before any save.
  if (untickLevel && !UntickWinner(layout, untickLevel, untickSlot, &error)) return cli::fail(error);
  if (tickLevel && !TickWinner(layout, tickLevel, tickSlot, &error)) return cli::fail(error);
  // The second build does not reseed, so the printed layout shows the standings after the untick
  // and tick rather than a fresh draw.
  opt.reseed = false;
  layout = ReCreateStandings(*e, cls, opt);
  // Saved only when a change was asked for.
  if (changes && !save(path, db, &error)) return cli::fail(error);
  cli::out(layoutJson(layout));
  return 0;
}

int run(const QStringList& args) {
  // With no arguments the subcommand is empty and falls through to the usage message with exit
  // code 2.
  const QString sub = args.value(0);
  const QStringList rest = args.mid(1);
  if (sub == QLatin1String("list")) return list(rest);
  if (sub == QLatin1String("export")) return exportEvent(rest);
  if (sub == QLatin1String("import")) return importEvent(rest);
  if (sub == QLatin1String("bracket")) return bracket(rest);
  return cli::fail(QStringLiteral("usage: event list|export|import|bracket DB ... (see docs/event-cli.md)"), 2);
}

}  // namespace

// A static object, so the command is registered under "event" when the program starts.
static CliCommand cmdEvent("event", "list events, export results, import members, run brackets (list, export, import, bracket)", run);
