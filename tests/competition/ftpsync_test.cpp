// The event database sync against a real FTP server on 127.0.0.1 (pyftpdlib,
// started per test, plain or with TLS from a certificate it makes itself):
// the order of operations, names and backups, foreign files, the two
// questions, and servers that refuse, break or lie.

#include "competition/ciphers.h"
#include "competition/eventdb.h"
#include "competition/sync/ftpclient.h"
#include "competition/sync/syncsettings.h"
#include "core/codepage.h"
#include "core/inifile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::LogCapture;
using testing_support::readFile;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

// The station name becomes the own file's name on the server: Lane1.db, uploaded as Lane1.tmp and
// backed up as Lane1.bak_ followed by 14 digits.
const QString kStation = QStringLiteral("Lane1");
// Several tests check that this text does not appear in the log or in the command line tool's
// output.
const QString kPassword = QStringLiteral("s3cret-pw");

// An event database with n events (more events, larger file).
QByteArray dbWithEvents(int n, const QString& tag = QStringLiteral("E")) {
  // The tag and index make each GUID distinct, so events from different test files do not clash
  // when loaded together.
  QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<EventElements>\n");
  for (int i = 0; i < n; ++i)
    xml += QStringLiteral("  <EventElement GUID=\"{%1-%2}\" caption=\"%1 event %2\" mode=\"League\"/>\n").arg(tag).arg(i);
  xml += QStringLiteral("</EventElements>\n");
  // Encoded to windows-1251 and sealed like a real database file. More events make a larger file,
  // which the size comparisons rely on.
  return SealEventDb(EncodeCodePage(xml, CodePage::Windows1251, {}));
}

// Options passed to the Python server script as command line flags.
struct ServerOptions {
  QString tls = QStringLiteral("none");  // none, offer, require
  bool refuseRename = false;
  // -1 leaves out --break-after, and any other value is passed through.
  int breakAfter = -1;
  // A null array uses the folder's real listing. Anything else, even an empty array, is written to
  // a file and served instead.
  QByteArray listing;  // sent for LIST instead of the folder's listing
};

// pyftpdlib on a free port of 127.0.0.1 with a temporary home folder.
class FtpServer {
 public:
  explicit FtpServer(const ServerOptions& o = {}) {
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    // The script logs each command to cmdLog() and puts its certificate at cert().
    QStringList args = {testing_support::sourceDir() + QStringLiteral("/tests/competition/ftp_test_server.py"),
                        QStringLiteral("--root"), root(), QStringLiteral("--user"), QStringLiteral("lane"),
                        QStringLiteral("--password"), kPassword, QStringLiteral("--cmdlog"), cmdLog(),
                        QStringLiteral("--tls"), o.tls, QStringLiteral("--cert"), cert()};
    if (o.refuseRename) args << QStringLiteral("--refuse-rename");
    if (o.breakAfter >= 0) args << QStringLiteral("--break-after") << QString::number(o.breakAfter);
    if (!o.listing.isNull()) {
      writeFile(dir_.filePath(QStringLiteral("listing")), o.listing);
      args << QStringLiteral("--listing") << dir_.filePath(QStringLiteral("listing"));
    }
    // Server stderr goes to the test's stderr, and stdout is kept for reading the port.
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(QStringLiteral("/usr/bin/python3"), args);
    // Reads until a full line arrives or 20 seconds pass without output, since the script
    // announces "PORT n" on its first line.
    QByteArray out;
    while (!out.contains('\n') && proc_.waitForReadyRead(20000)) out += proc_.readAllStandardOutput();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^PORT (\\d+)")).match(QString::fromLatin1(out));
    // Port 0 means the server did not start, and each test asserts a positive port before going
    // on.
    port_ = m.hasMatch() ? m.captured(1).toInt() : 0;
  }
  // The process is killed and reaped in the destructor body. proc_ is declared after dir_, so it
  // is destroyed first and the folder last.
  ~FtpServer() {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
  int port() const { return port_; }
  QString root() const { return dir_.filePath(QStringLiteral("home")); }
  QString file(const QString& name) const { return root() + QLatin1Char('/') + name; }
  QString cert() const { return dir_.filePath(QStringLiteral("cert.pem")); }
  QString cmdLog() const { return dir_.filePath(QStringLiteral("commands")); }
  // The commands received, "VERB arg secure=0|1 prot=0|1" each.
  QStringList commands() const {
    return QString::fromUtf8(readFile(cmdLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QStringList commandsOf(const QString& verb) const {
    // Matches the verb followed by a blank at the start of a line, so "PASS" does not pick up
    // "PASV".
    return commands().filter(QRegularExpression(QStringLiteral("^") + verb + QStringLiteral(" ")));
  }
  // Names only, sorted, folders included, which lets the tests see stray .tmp or backup files.
  QStringList files() const { return QDir(root()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
  // Plain FTP by default; the TLS test sets its own mode and CA file.
  TSyncConnection connection(const QString& password = kPassword) const {
    TSyncConnection c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port_;
    c.login = QStringLiteral("lane");
    c.password = password;
    c.tls = TSyncTls::Off;
    return c;
  }

 private:
  QTemporaryDir dir_;
  QProcess proc_;
  int port_ = 0;
};

// upload answers the UploadSmaller question and load answers any other. asked records the
// questions in the order they came.
struct Answers {
  bool upload = false;
  bool load = false;
  QList<TSyncQuestion> asked;
};

// The static keeps the last client alive after return, so the pointer handed out through keep
// stays valid only until the next runSync call replaces it. Tests that pass an empty upload path
// expect nothing to be uploaded.
int runSync(const TSyncConnection& c, Answers* answers = nullptr, TFTPClient** keep = nullptr,
            const QString& upload = OwnEventDbPath()) {
  static std::unique_ptr<TFTPClient> last;
  last = std::make_unique<TFTPClient>(c, EventDbFolder(), kStation);
  // Without answers no callback is set, and the client keeps its own default for questions.
  if (answers)
    last->setAsk([answers](TSyncQuestion q, const QString&, const QString&) {
      answers->asked << q;
      return q == TSyncQuestion::UploadSmaller ? answers->upload : answers->load;
    });
  // Sync returns a set of sf bit flags, and the tests compare the whole set.
  const int flags = last->Sync(upload);
  if (keep) *keep = last.get();
  return flags;
}

// Matches exactly the prefix, ".bak_" and 14 digits, so "Lane5.bak_1.db" or "Lane1.tmp" do not
// count.
QStringList backupsIn(const QStringList& names, const QString& prefix) {
  return names.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix) +
                                         QStringLiteral("\\.bak_\\d{14}$")));
}

// Relative paths, hidden files and subfolders included, sorted, so a leftover temporary anywhere
// below shows up.
QStringList filesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace

TEST(FtpListing, ReadsUnixAndDosLinesAndDropsJunk) {
  const QByteArray text =
      "total 12\r\n"
      "-rw-r--r--   1 owner    group        1234 Dec 13 02:30 Lane2.db\r\n"
      "drwxr-xr-x   2 owner    group        4096 Jan  1  2025 folder.db\r\n"
      "-rw-r--r--   1 owner    group          10 Dec 13 02:30 name with blanks.db\r\n"
      "lrwxrwxrwx   1 owner    group          10 Dec 13 02:30 link.db -> /etc/passwd\r\n"
      "-rw-r--r--   1 owner        77 Dec 13 02:30 nogroup.db\r\n"
      "12-13-26  02:30AM                 5678 Lane3.db\r\n"
      "12-13-26  02:30AM       <DIR>          dosdir\r\n"
      "-rw-r--r--   1 owner    group  99999999999999999999 Dec 13 02:30 huge.db\r\n"
      "-rw-r--r--   1 owner    group         -5 Dec 13 02:30 negative.db\r\n"
      "garbage line without fields\r\n"
      "\x01\x02\xff\xfe\r\n";
  // Twelve lines yield seven entries. The link is kept but is neither a file nor a folder, the DOS
  // <DIR> line is a folder, and the line missing its group column still parses. The overflowing
  // and negative sizes are rejected along with the junk lines.
  const sync::FtpListing l = sync::ParseFtpListing(text);
  ASSERT_EQ(l.entries.size(), 7u);
  EXPECT_EQ(l.entries[0].name, QStringLiteral("Lane2.db"));
  EXPECT_EQ(l.entries[0].size, 1234);
  EXPECT_TRUE(l.entries[0].isFile);
  EXPECT_TRUE(l.entries[1].isDir);
  EXPECT_EQ(l.entries[2].name, QStringLiteral("name with blanks.db"));
  EXPECT_FALSE(l.entries[3].isFile);
  EXPECT_FALSE(l.entries[3].isDir);
  EXPECT_EQ(l.entries[4].name, QStringLiteral("nogroup.db"));
  EXPECT_EQ(l.entries[4].size, 77);
  EXPECT_EQ(l.entries[5].name, QStringLiteral("Lane3.db"));
  EXPECT_EQ(l.entries[5].size, 5678);
  EXPECT_TRUE(l.entries[6].isDir);
  EXPECT_EQ(l.droppedLines, 4);
}

TEST(FtpListing, OnlyPlainDatabaseNamesAreSafe) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"Lane2.db", true},     {"lane 2.DB", true},   {"../x.db", false},   {"..\\x.db", false},
               {"/etc/x.db", false},    {"sub/x.db", false},   {"C:x.db", false},    {"x..db", false},
               {".hidden.db", false},   {"x.txt", false},      {"x.db ", false},     {"a\tb.db", false},
               {"a\xef\xbf\xbd.db", false}, {"x.db.part", false}};
  // Safe names end in ".db" without regard to case and may hold inner blanks. Separators, drive
  // colons, "..", a leading dot, a trailing blank, a tab, U+FFFD, other endings and a
  // 300-character name are all refused.
  for (const Case& c : cases) EXPECT_EQ(sync::IsSafeDbFileName(QString::fromUtf8(c.name)), c.safe) << c.name;
  EXPECT_FALSE(sync::IsSafeDbFileName(QString(300, QLatin1Char('a')) + QStringLiteral(".db")));
  // Station names are refused when empty, holding a separator or colon, "..", starting with a dot
  // or blank, or equal to "eventmode" in any case.
  for (const char* bad : {"", "a/b", "..", "eventmode", "EventMode", "c:", ".x", " x"})
    EXPECT_FALSE(sync::IsSafeStationName(QString::fromUtf8(bad))) << bad;
  EXPECT_TRUE(sync::IsSafeStationName(QStringLiteral("Lane 1")));
}

TEST(FtpSync, FirstSyncStoresAndRenamesSecondKeepsOneBackup) {
  TempStation station;
  FtpServer server;
  ASSERT_GT(server.port(), 0);
  ASSERT_TRUE(QDir().mkpath(EventDbFolder()));
  const QByteArray first = dbWithEvents(1);
  ASSERT_TRUE(writeFile(OwnEventDbPath(), first));

  LogCapture log;
  TFTPClient* client = nullptr;
  // The first upload goes to Lane1.tmp, and one rename moves it to Lane1.db. With no earlier copy,
  // no backup is made.
  int flags = runSync(server.connection(), nullptr, &client);
  EXPECT_EQ(flags, sfUploaded) << client->Problems.join('\n').toStdString();
  EXPECT_EQ(SyncResultMessage(flags, *client), QStringLiteral("DB successfully syncronized"));
  EXPECT_EQ(server.files(), QStringList{QStringLiteral("Lane1.db")});
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), first);
  EXPECT_EQ(server.commandsOf(QStringLiteral("STOR")), QStringList{QStringLiteral("STOR Lane1.tmp secure=0 prot=0")});
  EXPECT_TRUE(server.commandsOf(QStringLiteral("RNFR")).size() == 1);
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: login success")));
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: file to upload: ")));
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: upload successfull: Lane1.db")));
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: try get files...")));
  // Server status lines are traced with an "FTP: " prefix, but the password is not.
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: 230 ")));  // status lines are traced
  EXPECT_FALSE(log.contains(QStringLiteral("make backup")));
  EXPECT_FALSE(log.contains(kPassword));

  // The second sync keeps the server's previous copy as exactly one backup.
  const QByteArray second = dbWithEvents(3);
  ASSERT_TRUE(writeFile(OwnEventDbPath(), second));
  flags = runSync(server.connection(), nullptr, &client);
  EXPECT_EQ(flags, sfUploaded);
  // The second sync renames the server's previous copy to a single backup, the new upload takes
  // its place, and no .tmp is left.
  const QStringList backups = backupsIn(server.files(), kStation);
  ASSERT_EQ(backups.size(), 1) << server.files().join(' ').toStdString();
  EXPECT_EQ(readFile(server.file(backups[0])), first);
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), second);
  EXPECT_FALSE(server.files().contains(QStringLiteral("Lane1.tmp")));
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: make backup...")));
  // The backup is named with the local time of the sync.
  const QDateTime stamp = QDateTime::fromString(backups[0].mid(10), QStringLiteral("yyyyMMddhhmmss"));
  // From index 10 on, after "Lane1.bak_" (5 + 5 characters), the name holds the yyyyMMddhhmmss
  // stamp, which must lie within two minutes of now.
  EXPECT_LT(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 120);

  // A third sync within the same second must not overwrite that backup.
  runSync(server.connection());
  runSync(server.connection());
  // Two more syncs add two more backups, three in all, even when they fall into the same second.
  EXPECT_EQ(backupsIn(server.files(), kStation).size(), 3);
}

TEST(FtpSync, FetchesOtherStationsOnlyWhenChangedAndNeverBackupsOrUploads) {
  TempStation station;
  FtpServer server;
  ASSERT_GT(server.port(), 0);
  // Besides two other stations' files, the server holds names the sync must pass over: a backup, a
  // temporary, a name containing ".bak_", the local database name, a text file, the own name in
  // another case, and a folder ending in ".db".
  writeFile(server.file(QStringLiteral("Lane2.db")), dbWithEvents(2, QStringLiteral("L2")));
  writeFile(server.file(QStringLiteral("Lane3.db")), dbWithEvents(1, QStringLiteral("L3")));
  writeFile(server.file(QStringLiteral("Lane2.bak_20261213010101")), dbWithEvents(1));
  writeFile(server.file(QStringLiteral("Lane4.tmp")), dbWithEvents(1));
  writeFile(server.file(QStringLiteral("Lane5.bak_1.db")), dbWithEvents(1));
  writeFile(server.file(QStringLiteral("eventmode.db")), dbWithEvents(1));
  writeFile(server.file(QStringLiteral("notes.txt")), "hello");
  writeFile(server.file(QStringLiteral("lane1.db")), dbWithEvents(1));  // the own file, other case
  QDir(server.root()).mkpath(QStringLiteral("folder.db"));

  TFTPClient* client = nullptr;
  LogCapture log;
  // With an empty upload path the sync only fetches, and flags 0 means nothing failed and nothing
  // was uploaded.
  int flags = runSync(server.connection(), nullptr, &client, QString());
  EXPECT_EQ(flags, 0) << client->Problems.join('\n').toStdString();
  EXPECT_EQ(client->ChangedFiles, (QStringList{QStringLiteral("Lane2.db"), QStringLiteral("Lane3.db")}));
  // Fetched files land directly in the event folder under their server names, and nothing else is
  // written there.
  EXPECT_EQ(filesBelow(EventDbFolder()), (QStringList{QStringLiteral("Lane2.db"), QStringLiteral("Lane3.db")}));
  EXPECT_EQ(readFile(EventDbFolder() + QStringLiteral("/Lane2.db")), readFile(server.file(QStringLiteral("Lane2.db"))));
  EXPECT_EQ(server.commandsOf(QStringLiteral("RETR")).size(), 2);
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: skipped")));

  // Unchanged sizes: nothing is fetched again; a changed one is.
  flags = runSync(server.connection(), nullptr, &client, QString());
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(client->ChangedFiles.isEmpty());
  // Files whose size matches the local copy are skipped without a RETR. Only the changed Lane3.db
  // is fetched again.
  EXPECT_EQ(server.commandsOf(QStringLiteral("RETR")).size(), 2);
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: size not changed, skip")));
  writeFile(server.file(QStringLiteral("Lane3.db")), dbWithEvents(4, QStringLiteral("L3")));
  flags = runSync(server.connection(), nullptr, &client, QString());
  EXPECT_EQ(client->ChangedFiles, QStringList{QStringLiteral("Lane3.db")});
  EXPECT_EQ(readFile(EventDbFolder() + QStringLiteral("/Lane3.db")), readFile(server.file(QStringLiteral("Lane3.db"))));

  // The loader shows them as foreign events.
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  // Two events from Lane2 and four from the updated Lane3 make six.
  EXPECT_EQ(db.events.size(), 6u);
}

TEST(FtpSync, SmallerLocalFileAsksAndOnlyAVerifiedServerCopyReplacesIt) {
  TempStation station;
  FtpServer server;
  ASSERT_GT(server.port(), 0);
  QDir().mkpath(EventDbFolder());
  const QByteArray local = dbWithEvents(1, QStringLiteral("local"));
  const QByteArray remote = dbWithEvents(5, QStringLiteral("remote"));
  // The server's own copy holds five events against one locally, so it is larger and the sync asks
  // first.
  writeFile(OwnEventDbPath(), local);
  writeFile(server.file(QStringLiteral("Lane1.db")), remote);

  // "No" and "No": nothing moves in either direction.
  Answers no;
  TFTPClient* client = nullptr;
  int flags = runSync(server.connection(), &no, &client);
  EXPECT_EQ(flags, 0);
  // The upload question comes first, then the load question. Both answers are no, so nothing
  // moves.
  EXPECT_EQ(no.asked, (QList<TSyncQuestion>{TSyncQuestion::UploadSmaller, TSyncQuestion::LoadFromServer}));
  EXPECT_EQ(readFile(OwnEventDbPath()), local);
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), remote);
  EXPECT_TRUE(server.commandsOf(QStringLiteral("STOR")).isEmpty());

  // A damaged copy on the server is refused; the own file stays.
  writeFile(server.file(QStringLiteral("Lane1.db")), QByteArray(4000, 'x'));
  // 4000 bytes of 'x' are refused after download. The flag is sfOwnDownloadFailed and the local
  // file stays as it was.
  Answers load{false, true, {}};
  flags = runSync(server.connection(), &load, &client);
  EXPECT_EQ(flags, sfOwnDownloadFailed);
  EXPECT_TRUE(SyncResultMessage(flags, *client).startsWith(QStringLiteral("DB not syncronized, ")));
  EXPECT_EQ(readFile(OwnEventDbPath()), local);

  // A good copy replaces it; the old one stays as a backup the loader skips.
  writeFile(server.file(QStringLiteral("Lane1.db")), remote);
  // A valid copy replaces the own file and the old one is kept at OwnBackup. The loader sees only
  // the five downloaded events.
  flags = runSync(server.connection(), &load, &client);
  EXPECT_EQ(flags, sfOwnDownloaded) << client->Problems.join('\n').toStdString();
  EXPECT_EQ(readFile(OwnEventDbPath()), remote);
  ASSERT_FALSE(client->OwnBackup.isEmpty());
  EXPECT_EQ(readFile(client->OwnBackup), local);
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  EXPECT_EQ(db.events.size(), 5u);

  // "Yes" to the upload question uploads the smaller file.
  writeFile(OwnEventDbPath(), local);
  // With the small file restored, answering yes to the upload question stores it over the larger
  // server copy.
  Answers up{true, false, {}};
  flags = runSync(server.connection(), &up, &client);
  EXPECT_EQ(flags, sfUploaded);
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), local);
}

TEST(FtpSync, LoginErrorClosedPortAndEmptyHostTransferNothing) {
  TempStation station;
  FtpServer server;
  ASSERT_GT(server.port(), 0);
  QDir().mkpath(EventDbFolder());
  writeFile(OwnEventDbPath(), dbWithEvents(1));
  writeFile(server.file(QStringLiteral("Lane2.db")), dbWithEvents(1));

  LogCapture log;
  TFTPClient* client = nullptr;
  // A wrong password stops the sync at login: no listing, transfer or rename follows, and the
  // event folder holds only the own file.
  int flags = runSync(server.connection(QStringLiteral("wrong")), nullptr, &client);
  EXPECT_EQ(flags, sfLoginFailed);
  EXPECT_EQ(SyncResultMessage(flags, *client), QStringLiteral("DB not syncronized, login error"));
  for (const char* verb : {"LIST", "STOR", "RETR", "RNFR"}) EXPECT_TRUE(server.commandsOf(QString::fromLatin1(verb)).isEmpty());
  EXPECT_EQ(filesBelow(EventDbFolder()), QStringList{QStringLiteral("eventmode.db")});
  EXPECT_FALSE(log.contains(QStringLiteral("wrong")));
  // The password command is logged masked.
  EXPECT_TRUE(log.contains(QStringLiteral("FTP: > PASS ********")));

  TSyncConnection closed = server.connection();
  closed.port = 1;  // nothing listens there
  flags = runSync(closed, nullptr, &client);
  // A refused connection sets both the login flag and the connection flag.
  EXPECT_EQ(flags, sfLoginFailed | sfConnectFailed);
  EXPECT_FALSE(SyncSucceeded(flags));
  EXPECT_TRUE(SyncResultMessage(flags, *client).startsWith(QStringLiteral("DB not syncronized, no connection")));

  TSyncConnection empty = server.connection();
  empty.host.clear();
  // An empty host is refused without any transfer and is not reported as a success.
  flags = runSync(empty, nullptr, &client);
  EXPECT_EQ(flags, sfRefused);
  EXPECT_NE(SyncResultMessage(flags, *client), QStringLiteral("DB successfully syncronized"));
}

TEST(FtpSync, RefusedRenameKeepsServerCopyAndSaysSo) {
  TempStation station;
  ServerOptions o;
  o.refuseRename = true;
  FtpServer server(o);
  ASSERT_GT(server.port(), 0);
  QDir().mkpath(EventDbFolder());
  const QByteArray local = dbWithEvents(3);
  const QByteArray remote = dbWithEvents(2, QStringLiteral("old"));
  writeFile(OwnEventDbPath(), local);
  writeFile(server.file(QStringLiteral("Lane1.db")), remote);

  TFTPClient* client = nullptr;
  // The server refuses renames, so moving the old Lane1.db aside to a backup fails and the upload
  // stops at that step.
  const int flags = runSync(server.connection(), nullptr, &client);
  EXPECT_EQ(flags, sfUploadFailed);
  const QString msg = SyncResultMessage(flags, *client);
  EXPECT_TRUE(msg.startsWith(QStringLiteral("DB not syncronized, the upload of Lane1.db failed"))) << msg.toStdString();
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), remote);
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.tmp"))), local);  // waits for the next upload
  EXPECT_EQ(readFile(OwnEventDbPath()), local);
  // The backup rename failed, so the copy was never renamed over.
  EXPECT_EQ(server.commandsOf(QStringLiteral("RNFR")).size(), 1);
}

TEST(FtpSync, BrokenTransferLeavesThePreviousCopy) {
  TempStation station;
  ServerOptions o;
  // The value is passed to the server as --break-after 64, and every download here is cut short.
  o.breakAfter = 64;
  FtpServer server(o);
  ASSERT_GT(server.port(), 0);
  QDir().mkpath(EventDbFolder());
  const QByteArray previous = dbWithEvents(1, QStringLiteral("L2"));
  writeFile(EventDbFolder() + QStringLiteral("/Lane2.db"), previous);
  writeFile(server.file(QStringLiteral("Lane2.db")), dbWithEvents(6, QStringLiteral("L2")));
  writeFile(server.file(QStringLiteral("Lane3.db")), dbWithEvents(6, QStringLiteral("L3")));
  writeFile(server.file(QStringLiteral("Lane1.db")), dbWithEvents(9));

  TFTPClient* client = nullptr;
  Answers load{false, true, {}};
  writeFile(OwnEventDbPath(), dbWithEvents(1));
  const int flags = runSync(server.connection(), &load, &client);
  // The own download and the other stations' downloads both fail. Lane2.db keeps its earlier local
  // copy and Lane3.db is not created.
  EXPECT_EQ(flags, sfOwnDownloadFailed | sfDownloadFailed);
  EXPECT_EQ(readFile(EventDbFolder() + QStringLiteral("/Lane2.db")), previous);
  EXPECT_EQ(readFile(OwnEventDbPath()), dbWithEvents(1));
  // Nothing truncated and no temporary left behind.
  EXPECT_EQ(filesBelow(EventDbFolder()), (QStringList{QStringLiteral("Lane2.db"), QStringLiteral("eventmode.db")}));
  // The problem list names the other station's file that could not be fetched.
  EXPECT_TRUE(client->Problems.join(QLatin1Char(' ')).contains(QStringLiteral("Lane2.db was not fetched")));
}

TEST(FtpSync, HostileListingFetchesOnlyPlainNamesIntoTheFolder) {
  TempStation station;
  ServerOptions o;
  // Listing line template in which %1 is replaced by the size.
  const QByteArray line = "-rw-r--r--   1 owner    group          %1 Dec 13 02:30 ";
  auto entry = [&](const QByteArray& name, qint64 size = 100) {
    return QByteArray(line).replace("%1", QByteArray::number(size)) + name + "\r\n";
  };
  const QByteArray good = dbWithEvents(2, QStringLiteral("good"));
  // The listing mixes traversal and absolute names, a drive name, a one-megabyte name, a 20-digit
  // size, junk and 5000 0xFF bytes, plus one plain entry whose size matches the real Good.db.
  o.listing = entry("../x.db") + entry("..\\y.db") + entry("/tmp/abs.db") + entry("sub/z.db") + entry("C:drive.db") +
              entry(QByteArray(1 << 20, 'n') + ".db") + entry("impossible.db", 0).replace(" 0 ", " 99999999999999999999 ") +
              "complete junk\r\n" + QByteArray(5000, '\xff') + "\r\n" + entry("Good.db", good.size());
  FtpServer server(o);
  ASSERT_GT(server.port(), 0);
  writeFile(server.file(QStringLiteral("Good.db")), good);
  // Snapshot of every file under the station, used to show that Good.db is the only new one.
  const QStringList before = filesBelow(station.path());

  TFTPClient* client = nullptr;
  LogCapture log;
  const int flags = runSync(server.connection(), nullptr, &client, QString());
  EXPECT_EQ(flags, 0) << client->Problems.join('\n').toStdString();
  EXPECT_EQ(client->ChangedFiles, QStringList{QStringLiteral("Good.db")});
  // A RETR goes out for Good.db alone, so none of the unsafe names reaches a transfer.
  EXPECT_EQ(server.commandsOf(QStringLiteral("RETR")), QStringList{QStringLiteral("RETR Good.db secure=0 prot=0")});
  QStringList after = filesBelow(station.path());
  for (const QString& f : before) after.removeOne(f);
  EXPECT_EQ(after, QStringList{QStringLiteral("eventmode/Good.db")});
  // At least five of the bad entries are recorded as skipped.
  EXPECT_GE(client->Skipped.size(), 5);
  // The long name is shortened in the log; no line carries the megabyte.
  for (const QString& l : log.lines()) EXPECT_LT(l.size(), 4000);
}

TEST(FtpSync, OfferedTlsComesBeforeTheLoginAndProtectsEveryTransfer) {
  TempStation station;
  ServerOptions o;
  // A server that requires TLS refuses plain commands, so a successful sync shows that the client
  // upgraded the connection.
  o.tls = QStringLiteral("require");  // refuses anything else
  FtpServer server(o);
  ASSERT_GT(server.port(), 0);
  QDir().mkpath(EventDbFolder());
  writeFile(OwnEventDbPath(), dbWithEvents(1));
  writeFile(server.file(QStringLiteral("Lane2.db")), dbWithEvents(2));

  TSyncConnection c = server.connection();
  // Try mode with the server's own certificate as CA, so verification succeeds.
  c.tls = TSyncTls::Try;
  c.caFile = server.cert();
  TFTPClient* client = nullptr;
  int flags = runSync(c, nullptr, &client);
  EXPECT_EQ(flags, sfUploaded) << client->Problems.join('\n').toStdString();
  EXPECT_EQ(client->ChangedFiles, QStringList{QStringLiteral("Lane2.db")});
  const QStringList cmds = server.commands();
  ASSERT_FALSE(cmds.isEmpty());
  // AUTH TLS is the first command. USER and PASS both arrive on the secured control connection.
  EXPECT_TRUE(cmds.first().startsWith(QStringLiteral("AUTH TLS")));
  for (const QString& cmd : server.commandsOf(QStringLiteral("USER")) + server.commandsOf(QStringLiteral("PASS")))
    EXPECT_TRUE(cmd.contains(QStringLiteral("secure=1"))) << cmd.toStdString();
  // Every listing and transfer runs with data protection on.
  for (const char* verb : {"LIST", "STOR", "RETR"})
    for (const QString& cmd : server.commandsOf(QString::fromLatin1(verb)))
      EXPECT_TRUE(cmd.contains(QStringLiteral("prot=1"))) << cmd.toStdString();

  // A certificate nobody vouches for ends the sync before the login.
  QFile::remove(server.cmdLog());
  // The command log was cleared, so only the new attempt shows. Without the CA file the
  // certificate fails verification, the sync ends with the login and connection flags, and no USER
  // or PASS arrives.
  c.caFile.clear();
  flags = runSync(c, nullptr, &client);
  EXPECT_EQ(flags, sfLoginFailed | sfConnectFailed);
  EXPECT_TRUE(server.commandsOf(QStringLiteral("USER")).isEmpty());
  EXPECT_TRUE(server.commandsOf(QStringLiteral("PASS")).isEmpty());
}

TEST(FtpSync, SettingsRoundTripAndStayPrivateWithAPassword) {
  TempStation station;
  TSyncSettings s;
  s.connection.host = QStringLiteral("ftp.example.org");
  s.connection.port = 2121;
  s.connection.login = QStringLiteral("lane");
  s.connection.password = kPassword;
  s.connection.tls = TSyncTls::Require;
  s.stationSubdivision = QStringLiteral("Lane 7");
  // The settings saved through SaveSyncSettings read back field for field, password included.
  ASSERT_TRUE(SaveSyncSettings(s));
  const TSyncSettings r = LoadSyncSettings();
  EXPECT_EQ(r.connection.host, s.connection.host);
  EXPECT_EQ(r.connection.port, 2121);
  EXPECT_EQ(r.connection.login, s.connection.login);
  EXPECT_EQ(r.connection.password, kPassword);
  EXPECT_EQ(r.connection.tls, TSyncTls::Require);
  EXPECT_EQ(r.stationSubdivision, s.stationSubdivision);
  // Every group and other bit must be off, and the owner must be able to read.
  const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
  EXPECT_TRUE(QFile::permissions(SettingsIniPath()) & QFile::ReadOwner);
  EXPECT_FALSE(QFile::permissions(SettingsIniPath()) & others);
  // Later saves of other keys keep the file private.
  SettingSave(QStringLiteral("Settings"), QStringLiteral("tamsel_ip"), QStringLiteral("10.0.0.1"));
  // Saving another key rewrites the file. It must keep the password and stay private.
  EXPECT_EQ(SettingLoad(QStringLiteral("Settings"), QStringLiteral("SyncPassword")), kPassword);
  EXPECT_FALSE(QFile::permissions(SettingsIniPath()) & others);
  // Defaults.
  QFile::remove(SettingsIniPath());
  // With no settings file the defaults are port 21 and TLS Try.
  const TSyncSettings d = LoadSyncSettings();
  EXPECT_EQ(d.connection.port, 21);
  EXPECT_EQ(d.connection.tls, TSyncTls::Try);
}

namespace {

// Result of one command line run, with stdout and stderr decoded as UTF-8.
struct Cli {
  testing_support::ProcResult r;
  QString out() const { return QString::fromUtf8(r.out); }
  QString err() const { return QString::fromUtf8(r.err); }
};

// Runs "varnaby-cli sync" with VARNABY_HOME pointing at the temporary station and a 60-second
// limit.
Cli runCli(const TempStation& station, const QStringList& args) {
  return Cli{testing_support::runProcess(testing_support::binPath(QStringLiteral("varnaby-cli")),
                                         QStringList{QStringLiteral("sync")} + args,
                                         {QStringLiteral("VARNABY_HOME=") + station.path()}, 60000)};
}

// Stores this server's connection with station name Lane1, so the command line tool works on the
// same file names as runSync.
void writeSettings(const FtpServer& server, const QString& password = kPassword) {
  TSyncSettings s;
  s.connection = server.connection(password);
  s.stationSubdivision = kStation;
  ASSERT_TRUE(SaveSyncSettings(s));
}

}  // namespace

TEST(SyncCli, SyncsFromSettingsAndAnswersQuestionsFromOptions) {
  TempStation station;
  FtpServer server;
  ASSERT_GT(server.port(), 0);
  writeSettings(server);
  QDir().mkpath(EventDbFolder());
  const QByteArray local = dbWithEvents(1);
  writeFile(OwnEventDbPath(), local);
  writeFile(server.file(QStringLiteral("Lane2.db")), dbWithEvents(2));

  // With no options the tool takes every setting from the file, prints the result message and
  // exits 0.
  Cli c = runCli(station, {});
  EXPECT_EQ(c.r.exitCode, 0) << c.err().toStdString();
  EXPECT_EQ(c.out(), QStringLiteral("DB successfully syncronized\n"));
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), local);
  EXPECT_TRUE(QFileInfo::exists(EventDbFolder() + QStringLiteral("/Lane2.db")));
  EXPECT_FALSE(c.out().contains(kPassword) || c.err().contains(kPassword));

  // The server's copy is larger: without --download-own nothing is replaced.
  const QByteArray remote = dbWithEvents(6);
  // A larger server copy raises the load question. Without an option the answer is no, so neither
  // side changes.
  writeFile(server.file(QStringLiteral("Lane1.db")), remote);
  c = runCli(station, {});
  EXPECT_EQ(c.r.exitCode, 0);
  EXPECT_EQ(readFile(OwnEventDbPath()), local);
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), remote);
  // --download-own answers yes, and the backup of the replaced own file is reported on stderr.
  c = runCli(station, {QStringLiteral("--download-own")});
  EXPECT_EQ(c.r.exitCode, 0) << c.err().toStdString();
  EXPECT_EQ(readFile(OwnEventDbPath()), remote);
  EXPECT_TRUE(c.err().contains(QStringLiteral("kept as eventmode.db.bak_")));
  writeFile(OwnEventDbPath(), local);
  // --upload-smaller answers yes to the upload question.
  c = runCli(station, {QStringLiteral("--upload-smaller")});
  EXPECT_EQ(c.r.exitCode, 0);
  EXPECT_EQ(readFile(server.file(QStringLiteral("Lane1.db"))), local);
}

TEST(SyncCli, FailuresExitNonZeroWithTheirMessage) {
  TempStation station;
  FtpServer server;
  ASSERT_GT(server.port(), 0);
  writeSettings(server);
  QDir().mkpath(EventDbFolder());
  writeFile(OwnEventDbPath(), dbWithEvents(1));
  const QString wrong = station.file(QStringLiteral("wrong.txt"));
  writeFile(wrong, "not-the-password\n");

  // The password read from --password-file is used instead of the saved one. The login failure
  // exits 3 and prints the message on stdout, without the file's contents.
  Cli c = runCli(station, {QStringLiteral("--password-file"), wrong});
  EXPECT_EQ(c.r.exitCode, 3);
  EXPECT_EQ(c.out(), QStringLiteral("DB not syncronized, login error\n"));
  EXPECT_FALSE(c.err().contains(QStringLiteral("not-the-password")));
  EXPECT_TRUE(server.commandsOf(QStringLiteral("STOR")).isEmpty());

  // TLS required from a plain server: the password is never sent.
  QFile::remove(server.cmdLog());
  // When TLS is required from a plain server, AUTH is tried, the run exits 3, and neither USER nor
  // PASS follows.
  c = runCli(station, {QStringLiteral("--tls"), QStringLiteral("require")});
  EXPECT_EQ(c.r.exitCode, 3);
  EXPECT_TRUE(c.out().startsWith(QStringLiteral("DB not syncronized, no connection"))) << c.out().toStdString();
  EXPECT_TRUE(server.commandsOf(QStringLiteral("USER")).isEmpty());
  EXPECT_TRUE(server.commandsOf(QStringLiteral("PASS")).isEmpty());
  EXPECT_FALSE(server.commandsOf(QStringLiteral("AUTH")).isEmpty());

  // Closed port, empty host, unsafe station names, bad options.
  c = runCli(station, {QStringLiteral("--port"), QStringLiteral("1")});
  EXPECT_EQ(c.r.exitCode, 3);
  EXPECT_FALSE(c.out().contains(QStringLiteral("successfully")));
  // Each bad option makes the tool exit 2 with the named text on stderr and nothing on stdout.
  struct Bad {
    QStringList args;
    const char* says;
  } bad[] = {{{QStringLiteral("--host"), QString()}, "no FTP server"},
             {{QStringLiteral("--station"), QString()}, "subdivision name"},
             {{QStringLiteral("--station"), QStringLiteral("../up")}, "subdivision name"},
             {{QStringLiteral("--station"), QStringLiteral("eventmode")}, "subdivision name"},
             {{QStringLiteral("--tls"), QStringLiteral("maybe")}, "--tls"},
             {{QStringLiteral("--port"), QStringLiteral("70000")}, "--port"},
             {{QStringLiteral("--password"), QStringLiteral("x")}, "unknown option"},
             {{QStringLiteral("--ca-file"), station.file(QStringLiteral("none.pem"))}, "does not exist"}};
  for (const Bad& b : bad) {
    c = runCli(station, b.args);
    EXPECT_EQ(c.r.exitCode, 2) << b.args.join(' ').toStdString();
    EXPECT_TRUE(c.err().contains(QString::fromUtf8(b.says))) << c.err().toStdString();
    EXPECT_TRUE(c.out().isEmpty());
  }
}

TEST(SyncCli, RefusedRenameExitsOne) {
  TempStation station;
  ServerOptions o;
  o.refuseRename = true;
  FtpServer server(o);
  ASSERT_GT(server.port(), 0);
  writeSettings(server);
  QDir().mkpath(EventDbFolder());
  writeFile(OwnEventDbPath(), dbWithEvents(1));
  // A refused rename exits 1, unlike the login and connection failures that exit 3, and no
  // Lane1.db appears on the server.
  const Cli c = runCli(station, {});
  EXPECT_EQ(c.r.exitCode, 1);
  EXPECT_TRUE(c.out().startsWith(QStringLiteral("DB not syncronized, the upload of Lane1.db failed"))) << c.out().toStdString();
  EXPECT_FALSE(server.files().contains(QStringLiteral("Lane1.db")));
}
