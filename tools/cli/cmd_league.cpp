// varnaby-cli league: league files by hand.
//
//   league check FILE          verify the signature and parse
//   league decrypt FILE        the plain text
//   league sign JSONFILE OUT   a signed, enciphered league from its JSON

#include "cli.h"

#include "competition/leagues.h"
#include "core/errors.h"
#include "core/jsonwriter.h"
#include "core/safefile.h"

#include <QFile>
#include <QJsonDocument>

using namespace competition;

namespace {

QString q(const QString& s) {
  JsonStyle style;
  style.escapeNonAscii = false;
  return JsonQuote(s, style);
}

// LoadLeagueFile reports failure by throwing; the exception text becomes the error message.
int check(const QStringList& a) {
  if (a.size() != 1) return cli::fail(QStringLiteral("usage: league check FILE"), 2);
  std::unique_ptr<TLeagueItem> league;
  try {
    league = LoadLeagueFile(a[0]);
  } catch (const std::exception& e) {
    return cli::fail(QString::fromUtf8(e.what()));
  }
  QString out = QStringLiteral("{\"caption\":%1,\"referee\":%2,\"classes\":[").arg(q(league->liCaption), q(league->liReferee));
  for (size_t i = 0; i < league->liAllClassesList.size(); ++i) {
    const TCustomClass& c = *league->liAllClassesList[i];
    if (i) out += QLatin1Char(',');
    // Mode and hybrid mode are printed as integers and order is the class's position in the
    // league's list.
    out += QStringLiteral("{\"caption\":%1,\"mode\":%2,\"hybrid\":%3,\"order\":%4,\"guid\":%5}")
               .arg(q(c.Caption))
               .arg(int(c.Mode))
               .arg(int(c.HybridMode))
               .arg(i)
               .arg(q(c.FGUID));
  }
  out += QStringLiteral("]}");
  cli::out(out);
  return 0;
}

int decrypt(const QStringList& a) {
  if (a.size() != 1) return cli::fail(QStringLiteral("usage: league decrypt FILE"), 2);
  QFile f(a[0]);
  if (!f.open(QIODevice::ReadOnly)) return cli::fail(QStringLiteral("cannot open %1: %2").arg(a[0], f.errorString()));
  // Prints whatever DecipherLeagueText returns for the raw file bytes.
  cli::out(DecipherLeagueText(f.readAll()));
  return 0;
}

int sign(const QStringList& a) {
  if (a.size() != 2) return cli::fail(QStringLiteral("usage: league sign JSONFILE OUT"), 2);
  QFile f(a[0]);
  if (!f.open(QIODevice::ReadOnly)) return cli::fail(QStringLiteral("cannot open %1: %2").arg(a[0], f.errorString()));
  QJsonParseError err;
  // The file must hold a JSON object; the parser's message is added to the error.
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (!doc.isObject()) return cli::fail(QStringLiteral("%1 is not a JSON object: %2").arg(a[0], err.errorString()));
  QByteArray bytes;
  try {
    // JSON to league, league to draft, draft to file bytes; a throw at any step fails the command
    // before anything is written.
    bytes = LeagueFileBytes(DraftFromLeague(*LeagueFromJson(doc.object())));
  } catch (const std::exception& e) {
    return cli::fail(QString::fromUtf8(e.what()));
  }
  QString why;
  // The signed bytes are written through core::WriteFileAtomically.
  if (!core::WriteFileAtomically(a[1], bytes, &why)) return cli::fail(QStringLiteral("cannot write %1: %2").arg(a[1], why));
  return 0;
}

int run(const QStringList& args) {
  const QString sub = args.value(0);
  const QStringList rest = args.mid(1);
  if (sub == QLatin1String("check")) return check(rest);
  if (sub == QLatin1String("decrypt")) return decrypt(rest);
  if (sub == QLatin1String("sign")) return sign(rest);
  // Unknown or missing subcommands print the usage with exit code 2.
  return cli::fail(QStringLiteral("usage: league check FILE | decrypt FILE | sign JSONFILE OUT"), 2);
}

}  // namespace

static CliCommand cmdLeague("league", "check, read and sign league files (check, decrypt, sign)", run);
