// varnaby-cli sync: one synchronisation of the event database with the FTP
// server, as the event window's "DB sync" button runs it.
//
//   sync [--host H] [--port P] [--login L] [--password-file F] [--station S]
//        [--tls try|require|off] [--ca-file PEM] [--upload-smaller] [--download-own]
//
// What is not given comes from settings.ini. The password is read from a
// file (first line), never from the command line, where other users of the
// machine could see it. The two questions of a sync are answered by the
// options, "No" by default: without --download-own the local database is
// never replaced. See docs/sync.md for the exit codes.

#include "cli.h"

#include "competition/sync/ftpclient.h"
#include "competition/sync/syncsettings.h"

#include <QFile>
#include <QFileInfo>

using namespace competition;

namespace {

enum Exit { kOk = 0, kStepFailed = 1, kUsage = 2, kNoSession = 3 };

bool readPasswordFile(const QString& path, QString* password, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the password file %1: %2").arg(path, f.errorString());
    return false;
  }
  const QByteArray bytes = f.read(4096);
  QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
  while (line.endsWith('\r')) line.chop(1);
  *password = QString::fromUtf8(line);
  return true;
}

int runSync(const QStringList& argv) {
  const cli::Args a(argv);
  const QStringList known = {QStringLiteral("host"),    QStringLiteral("port"),           QStringLiteral("login"),
                             QStringLiteral("password-file"), QStringLiteral("station"), QStringLiteral("tls"),
                             QStringLiteral("ca-file"), QStringLiteral("upload-smaller"), QStringLiteral("download-own")};
  const QStringList unknown = a.unknown(known);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), kUsage);
  if (!a.positional().isEmpty())
    return cli::fail(QStringLiteral("unexpected argument '%1'").arg(a.positional().first()), kUsage);
  for (const char* flag : {"upload-smaller", "download-own"})
    if (!a.value(QString::fromLatin1(flag)).isEmpty())
      return cli::fail(QStringLiteral("--%1 takes no value").arg(QString::fromLatin1(flag)), kUsage);

  TSyncSettings s = LoadSyncSettings();
  TSyncConnection& c = s.connection;
  if (a.has(QStringLiteral("host"))) c.host = a.value(QStringLiteral("host")).trimmed();
  if (a.has(QStringLiteral("port"))) {
    bool ok = false;
    const int port = a.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
      return cli::fail(QStringLiteral("--port takes a port number from 1 to 65535"), kUsage);
    c.port = port;
  }
  if (a.has(QStringLiteral("login"))) c.login = a.value(QStringLiteral("login"));
  if (a.has(QStringLiteral("password-file"))) {
    QString error;
    if (!readPasswordFile(a.value(QStringLiteral("password-file")), &c.password, &error)) return cli::fail(error, kUsage);
  }
  if (a.has(QStringLiteral("station"))) s.stationSubdivision = a.value(QStringLiteral("station")).trimmed();
  if (a.has(QStringLiteral("tls")) && !ParseSyncTls(a.value(QStringLiteral("tls")), &c.tls))
    return cli::fail(QStringLiteral("--tls takes try, require or off"), kUsage);
  if (a.has(QStringLiteral("ca-file"))) {
    c.caFile = a.value(QStringLiteral("ca-file"));
    if (!QFileInfo(c.caFile).isFile())
      return cli::fail(QStringLiteral("the certificate file %1 does not exist").arg(c.caFile), kUsage);
  }
  if (c.host.isEmpty())
    return cli::fail(QStringLiteral("no FTP server is set (SyncHost in settings.ini, or --host)"), kUsage);
  QString why;
  if (!sync::IsSafeStationName(s.stationSubdivision, &why))
    return cli::fail(QStringLiteral("the station's subdivision name cannot name a file on the server (%1); set "
                                    "StationSubdivision in settings.ini or give --station")
                         .arg(why),
                     kUsage);

  const bool uploadSmaller = a.has(QStringLiteral("upload-smaller"));
  const bool downloadOwn = a.has(QStringLiteral("download-own"));
  // The same call the event window's "DB sync" button makes.
  const TSyncOutcome r = RunDbSync(s, [&](TSyncQuestion q, const QString& text, const QString&) {
    const bool yes = q == TSyncQuestion::UploadSmaller ? uploadSmaller : downloadOwn;
    cli::fail(QStringLiteral("%1 %2").arg(text, yes ? QStringLiteral("Yes") : QStringLiteral("No")), 0);
    return yes;
  });
  const int flags = r.flags;
  for (const QString& skipped : r.skipped) cli::fail(QStringLiteral("skipped ") + skipped, 0);
  if (!r.ownBackup.isEmpty())
    cli::fail(QStringLiteral("the previous database was kept as ") + QFileInfo(r.ownBackup).fileName(), 0);
  cli::out(r.message);
  if (SyncSucceeded(flags)) return kOk;
  if (flags & sfRefused) return kUsage;
  if (flags & sfLoginFailed) return kNoSession;
  return kStepFailed;
}

CliCommand cmd("sync", "synchronise the event database with the FTP server", runSync);

}  // namespace
