/*
 * Runs one event database sync against an FTP server through libcurl. TFTPClient::Sync first
 * rejects an unusable station name or credentials, then opens one Session (a single reused libcurl
 * handle), logs in and lists the folder. Next it either stores the own database under a temporary
 * name and renames it into place, keeping the old server copy as a backup, or, after asking, loads
 * the server's copy over the local file. Last it relists and fetches the other stations' files.
 * The parsed listing in listing_ is shared state: findEntry, FTPFileExists, RemoteFileSize and
 * backupName all read the latest listing, so each step depends on the list taken before it.
 */
#include "competition/sync/ftpclient.h"

#include "competition/eventdb.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/safefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace competition {

using sync::FtpListEntry;
using sync::FtpListing;
using sync::IsSafeDbFileName;
using sync::IsSafeStationName;
using sync::PrintableName;

namespace {

// Event databases are small; a file beyond this is refused rather than held
// in memory.
constexpr qint64 kMaxDownload = 256LL * 1024 * 1024;
// A listing beyond this is not a folder of a few stations' files.
constexpr qint64 kMaxListing = 16LL * 1024 * 1024;

// Every trace line goes to the log under the same channel name, with the "FTP: " prefix in front
// of the text.
void Trace(const QString& text) { LogLine(QStringLiteral("QUELMAR"), QStringLiteral("FTP: ") + text); }

// Fourteen digits from year down to second, in local time, so backup names have a fixed width and
// sort by name in time order.
QString LocalTimeStamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddhhmmss")); }

}  // namespace

// Try breaks out to the return below, so Try, and any value outside the enum, gives "try".
QString SyncTlsText(TSyncTls t) {
  switch (t) {
    case TSyncTls::Require: return QStringLiteral("require");
    case TSyncTls::Off: return QStringLiteral("off");
    case TSyncTls::Try: break;
  }
  return QStringLiteral("try");
}

// The text is trimmed and lowered first, so " Require " is accepted; on unknown text *t is left as
// it was and false is returned.
bool ParseSyncTls(const QString& text, TSyncTls* t) {
  const QString s = text.trimmed().toLower();
  if (s == QLatin1String("try")) *t = TSyncTls::Try;
  else if (s == QLatin1String("require")) *t = TSyncTls::Require;
  else if (s == QLatin1String("off")) *t = TSyncTls::Off;
  else return false;
  return true;
}

// ---------------------------------------------------------------- session

// One FTP connection through one libcurl handle: the connection (and its
// login and TLS session) is kept between the operations of a sync.
class TFTPClient::Session {
 public:
  // curl_global_init runs once per process before the first handle is made. If curl_easy_init
  // fails, h_ stays null and prepare reports it.
  explicit Session(const TSyncConnection& c) : conn_(c) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    h_ = curl_easy_init();
  }
  ~Session() {
    if (h_) curl_easy_cleanup(h_);  // sends QUIT on a live connection
  }

  // The base URL "ftp://host:port/"; false when the host is unusable.
  bool prepare(QString* why) {
    // The checks run in order: no handle, empty host, port out of range, then a host QUrl refuses.
    // Each one fills *why and leaves base_ empty.
    if (!h_) {
      *why = QStringLiteral("the FTP library could not be started");
      return false;
    }
    const QString host = conn_.host.trimmed();
    if (host.isEmpty()) {
      *why = QStringLiteral("no server is set");
      return false;
    }
    QUrl u;
    u.setScheme(QStringLiteral("ftp"));
    // In StrictMode a malformed host makes the URL invalid or leaves its host empty, and the check
    // after setting the port catches that.
    u.setHost(host, QUrl::StrictMode);
    if (conn_.port < 1 || conn_.port > 65535) {
      *why = QStringLiteral("the port %1 is not a port number").arg(conn_.port);
      return false;
    }
    u.setPort(conn_.port);
    u.setPath(QStringLiteral("/"));
    if (!u.isValid() || u.host().isEmpty()) {
      *why = QStringLiteral("\"%1\" is not a host name or address").arg(PrintableName(host));
      return false;
    }
    base_ = u.toEncoded();
    return true;
  }

  // Connects and logs in. *denied tells a refused login from other failures.
  bool login(QString* why, bool* denied) {
    *denied = false;
    // A no-body request on the base URL connects and logs in without transferring anything; run
    // leaves the curl result in lastCode_, which tells a refused login from other failures.
    if (!run(Op::Nobody, base_, why)) {
      *denied = lastCode_ == CURLE_LOGIN_DENIED;
      return false;
    }
    // "try" may have brought up TLS on the control connection; then the
    // transfers must be protected as well, or nothing is sent.
    if (tlsControl_ && !protectedData_) {
      *why = QStringLiteral("the server secures the connection but refuses to protect the transfers");
      return false;
    }
    return true;
  }

  // The 16 MB listing cap is set before the GET, because onWrite aborts as soon as sink_ would
  // pass cap_.
  bool list(QByteArray* out, QString* why) {
    sink_.clear();
    cap_ = kMaxListing;
    if (!run(Op::Get, base_, why)) return false;
    *out = sink_;
    return true;
  }

  // onRead copies the stored bytes out from sourcePos_, which must start at 0 for each store.
  bool store(const QString& name, const QByteArray& bytes, QString* why) {
    source_ = bytes;
    sourcePos_ = 0;
    return run(Op::Put, fileUrl(name), why);
  }

  // *out gets whatever arrived even when the run fails, and sink_ is emptied afterwards so the
  // downloaded bytes are not held twice. Callers compare the size against the listing.
  bool retrieve(const QString& name, qint64 cap, QByteArray* out, QString* why) {
    sink_.clear();
    cap_ = cap;
    const bool ok = run(Op::Get, fileUrl(name), why);
    *out = sink_;
    sink_.clear();
    return ok;
  }

  // The commands go out as quote commands ahead of a no-body request. run clears CURLOPT_QUOTE
  // before returning, and quote_ is reset here, so the handle never keeps a pointer to the list
  // freed below.
  bool command(const QStringList& commands, QString* why) {
    curl_slist* list = nullptr;
    for (const QString& c : commands) list = curl_slist_append(list, c.toUtf8().constData());
    quote_ = list;
    const bool ok = run(Op::Nobody, base_, why);
    quote_ = nullptr;
    curl_slist_free_all(list);
    return ok;
  }

 private:
  enum class Op { Nobody, Get, Put };

  // The name is percent-encoded, so "a b.db" becomes "a%20b.db" and a "/" in a name cannot reach
  // another folder. With NOCWD the file is addressed directly under the base path.
  QByteArray fileUrl(const QString& name) const { return base_ + QUrl::toPercentEncoding(name); }

  // Every option is set again on each run because one handle serves all operations. errbuf lives
  // on this stack frame, so it is detached from the handle before returning.
  bool run(Op op, const QByteArray& url, QString* why) {
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* h = h_;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // An empty login becomes "anonymous"; the byte arrays stay alive until curl_easy_perform has
    // used them.
    const QByteArray user = conn_.login.isEmpty() ? QByteArrayLiteral("anonymous") : conn_.login.toUtf8();
    const QByteArray pass = conn_.password.toUtf8();
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, pass.constData());
    // Passive mode (EPSV, then PASV); the address in a PASV reply is ignored
    // so that a server cannot point the data connection elsewhere.
    curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // NOCWD sends one command with the full path instead of changing folders, and CREATE_DIR_NONE
    // never makes folders on the server.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
    switch (conn_.tls) {
      case TSyncTls::Require: curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); break;
      case TSyncTls::Try: curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY)); break;
      case TSyncTls::Off: curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_NONE)); break;
    }
    // Explicit FTPS: TLS is asked for with AUTH TLS. Peer and host are verified in both Try and
    // Require, so under Try an untrusted certificate fails the step instead of falling back to
    // plain FTP.
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(conn_.caFile);
    // An empty caFile passes nullptr, which leaves libcurl's default CA store in place.
    curl_easy_setopt(h, CURLOPT_CAINFO, conn_.caFile.isEmpty() ? nullptr : ca.constData());
    // Nothing waits forever: a silent server or a stalled transfer ends the step.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
    // A transfer that moves less than 1 byte per second for 30 seconds is aborted.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    // The status lines go to the debug log.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Session::onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_QUOTE, quote_);
    // Login and commands use no-body runs; only Get and Put move data through the write and read
    // callbacks below.
    curl_easy_setopt(h, CURLOPT_NOBODY, op == Op::Nobody ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, op == Op::Put ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Session::onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Session::onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    // The upload size is announced for Put; -1 means unknown for the other operations.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, op == Op::Put ? curl_off_t(source_.size()) : curl_off_t(-1));
    // Reset before each perform so an earlier overflow is not reported for this run.
    overflow_ = false;
    lastCode_ = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    if (lastCode_ == CURLE_OK) return true;
    // The cap is shown in whole megabytes: the listing cap of 16 MB prints as "16 MB".
    if (overflow_) {
      *why = QStringLiteral("the server sent more than %1 MB").arg(cap_ >> 20);
    } else {
      *why = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(lastCode_));
      // Two codes get their own sentence; for an untrusted certificate the curl text is kept
      // inside the parentheses.
      if (lastCode_ == CURLE_USE_SSL_FAILED)
        *why = QStringLiteral("the server does not offer TLS, which the settings require");
      else if (lastCode_ == CURLE_PEER_FAILED_VERIFICATION)
        *why = QStringLiteral("the server's certificate is not trusted (%1)").arg(*why);
      // lastReply_ is never cleared between runs, so it is left out when the failure came before
      // or without any reply (no connection, unknown host, timeout).
      if (!lastReply_.isEmpty() && lastCode_ != CURLE_COULDNT_CONNECT && lastCode_ != CURLE_COULDNT_RESOLVE_HOST &&
          lastCode_ != CURLE_OPERATION_TIMEDOUT)
        *why += QStringLiteral(" (server: %1)").arg(PrintableName(lastReply_));
    }
    return false;
  }

  // Returning less than len makes curl stop the transfer with an error. For example, with cap 100,
  // 90 bytes held and a chunk of 20, 110 > 100 sets overflow_ and aborts. The sum is done in
  // qint64.
  static size_t onWrite(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Session*>(user);
    const size_t len = size * n;
    if (qint64(s->sink_.size()) + qint64(len) > s->cap_) {
      s->overflow_ = true;
      return 0;  // aborts the transfer
    }
    s->sink_.append(data, qsizetype(len));
    return len;
  }

  // left is never negative, and returning 0 once all bytes are sent ends the upload.
  static size_t onRead(char* buf, size_t size, size_t n, void* user) {
    auto* s = static_cast<Session*>(user);
    const qsizetype left = s->source_.size() - s->sourcePos_;
    const qsizetype len = std::min<qsizetype>(left, qsizetype(size * n));
    memcpy(buf, s->source_.constData() + s->sourcePos_, size_t(len));
    s->sourcePos_ += len;
    return size_t(len);
  }

  // Status lines in and commands out, one log line each; the password of a
  // PASS command never reaches the log.
  static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* s = static_cast<Session*>(user);
    // Only command and reply lines are logged, never file data, and each chunk is cut at 4096
    // bytes.
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    const QByteArray chunk(data, qsizetype(std::min<size_t>(size, 4096)));
    for (QByteArray line : chunk.split('\n')) {
      while (line.endsWith('\r')) line.chop(1);
      if (line.isEmpty()) continue;
      if (type == CURLINFO_HEADER_OUT) {
        // The verb is the text up to the first space, in upper case, so "pass secret" is seen as
        // PASS and masked.
        const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
        s->lastVerb_ = verb;
        if (verb == "PASS") line = "PASS ********";
        Trace(QStringLiteral("> ") + PrintableName(QString::fromUtf8(line)));
      } else {
        const QString text = QString::fromUtf8(line);
        s->lastReply_ = text;
        // The code is the first three characters. Continuation lines such as "234-..." fail the
        // space check and do not change the TLS state.
        const int code = line.left(3).toInt();
        // Final replies only ("234 ...", not "234-...").
        if (line.size() >= 4 && line[3] == ' ') {
          // AUTH answered 234 means the control connection went to TLS; PROT answered with any 2xx
          // means transfers are protected. login compares the two.
          if (s->lastVerb_ == "AUTH" && code == 234) s->tlsControl_ = true;
          if (s->lastVerb_ == "PROT" && code / 100 == 2) s->protectedData_ = true;
        }
        Trace(PrintableName(text));
      }
    }
    // libcurl requires 0 from a debug callback.
    return 0;
  }

  TSyncConnection conn_;
  CURL* h_ = nullptr;
  QByteArray base_;
  // Result of the last perform; login reads it to spot CURLE_LOGIN_DENIED.
  CURLcode lastCode_ = CURLE_OK;
  curl_slist* quote_ = nullptr;
  QByteArray sink_;
  // Byte limit for the current download; onWrite enforces it and run prints it on overflow.
  qint64 cap_ = kMaxListing;
  bool overflow_ = false;
  QByteArray source_;
  qsizetype sourcePos_ = 0;
  // The command last sent, so that a reply can be matched to it in onDebug.
  QByteArray lastVerb_;
  QString lastReply_;
  // Set only by onDebug and never reset; one Session lives for one sync.
  bool tlsControl_ = false;
  bool protectedData_ = false;
};

// ---------------------------------------------------------------- client

TFTPClient::TFTPClient(const QString& host, const QString& syncDir, const QString& licNumber, const QString& ftpPassword,
                       const QString& ftpLogin)
    : TFTPClient(TSyncConnection{host, 21, ftpLogin, ftpPassword, TSyncTls::Try, QString()}, syncDir, licNumber) {}

// cleanPath drops a trailing slash, so one '/' is added back; the folder is created if missing.
TFTPClient::TFTPClient(const TSyncConnection& connection, const QString& syncDir, const QString& licNumber)
    : FLicNumber(licNumber), FLogin(connection.login), conn_(connection) {
  FSyncDir = QDir::cleanPath(syncDir);
  if (!FSyncDir.endsWith(QLatin1Char('/'))) FSyncDir += QLatin1Char('/');
  QDir().mkpath(FSyncDir);
}

TFTPClient::~TFTPClient() = default;

// Returns the first case-insensitive match as a pointer into listing_.entries, which is invalid
// once listFolder replaces the listing.
const FtpListEntry* TFTPClient::findEntry(const QString& name, bool filesOnly) const {
  for (const FtpListEntry& e : listing_.entries) {
    if (filesOnly && e.isDir) continue;
    if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
  }
  return nullptr;
}

// Folders count as well; RemoteFileSize looks at plain files only.
bool TFTPClient::FTPFileExists(const QString& FileName) const { return findEntry(FileName, false) != nullptr; }

qint64 TFTPClient::RemoteFileSize(const QString& FileName) const {
  const FtpListEntry* e = findEntry(FileName, true);
  return e ? e->size : -1;
}

// A missing path or a folder gives 0.
qint64 TFTPClient::LocalFileSize(const QString& path) {
  const QFileInfo fi(path);
  return fi.isFile() ? fi.size() : 0;
}

// Checked against the last listing only. If "S.bak_<t>" is listed, "S.bak_<t+1>" is tried next, up
// to 3599 seconds ahead.
QString TFTPClient::backupName() const {
  // Two syncs within a second must not overwrite a backup: the next free
  // second is taken.
  QDateTime t = QDateTime::currentDateTime();
  QString name;
  for (int i = 0; i < 3600; ++i) {
    name = FLicNumber + QStringLiteral(".bak_") + LocalTimeStamp(t.addSecs(i));
    if (!FTPFileExists(name)) break;
  }
  return name;
}

// On failure the listing is emptied, so later lookups find nothing, and sfListFailed is added with
// the step named in Problems.
bool TFTPClient::listFolder(Session& s, const char* step, int* flags) {
  QByteArray text;
  QString why;
  if (!s.list(&text, &why)) {
    listing_ = FtpListing();
    Trace(QStringLiteral("list failed: ") + why);
    Problems << QStringLiteral("the server's folder could not be listed (%1): %2").arg(QLatin1String(step), why);
    *flags |= sfListFailed;
    return false;
  }
  listing_ = sync::ParseFtpListing(text);
  if (listing_.droppedLines > 0) {
    Trace(QStringLiteral("%1 unreadable listing line(s) ignored").arg(listing_.droppedLines));
  }
  return true;
}

// The output lists and the listing are cleared so the results describe this sync alone; every
// sfRefused return happens before any network traffic.
int TFTPClient::Sync(const QString& UploadFile) {
  ChangedFiles.clear();
  Problems.clear();
  Skipped.clear();
  OwnBackup.clear();
  listing_ = FtpListing();
  int flags = 0;

  QString why;
  if (!IsSafeStationName(FLicNumber, &why)) {
    Problems << QStringLiteral("the station's subdivision name \"%1\" cannot name a file: %2")
                    .arg(PrintableName(FLicNumber), why);
    Trace(QStringLiteral("refused: ") + Problems.back());
    return sfRefused;
  }
  // A line break in the credentials would end the FTP command early and
  // start another one of the text's choosing.
  for (const QString* cred : {&conn_.login, &conn_.password}) {
    if (cred->contains(QLatin1Char('\r')) || cred->contains(QLatin1Char('\n')) || cred->contains(QChar(0))) {
      Problems << QStringLiteral("the login or password contains a line break");
      Trace(QStringLiteral("refused: ") + Problems.back());
      return sfRefused;
    }
  }
  // The Session ends when Sync returns, and its destructor closes the connection.
  Session s(conn_);
  if (!s.prepare(&why)) {
    Problems << why;
    Trace(QStringLiteral("refused: ") + why);
    return sfRefused;
  }

  // 1. Log in and list.
  bool denied = false;
  // A refused login sets only sfLoginFailed; other failures set both bits, which SyncResultMessage
  // tells apart.
  if (!s.login(&why, &denied)) {
    Trace(QStringLiteral("login failed: ") + why);
    if (denied) {
      Problems << QStringLiteral("the server refused the login");
      return sfLoginFailed;
    }
    Problems << QStringLiteral("no connection to %1:%2: %3").arg(PrintableName(conn_.host)).arg(conn_.port).arg(why);
    return sfLoginFailed | sfConnectFailed;
  }
  Trace(QStringLiteral("login success"));
  // Without a listing nothing is uploaded or fetched, and the result is sfListFailed.
  if (!listFolder(s, "before upload", &flags)) return flags;

  // 2. The own database.
  if (!UploadFile.isEmpty() && QFileInfo(UploadFile).isFile()) {
    // Both sizes come from the listing taken just before; a missing server file gives -1.
    const qint64 serverSize = RemoteFileSize(fileName(".db"));
    const qint64 localSize = LocalFileSize(UploadFile);
    bool wanted = true;
    // The question comes only when the server has the file and the local one is smaller (server
    // 5000, local 4000). Without a callback wanted is false, and downloadOwn then returns without
    // asking.
    if (FTPFileExists(fileName(".db")) && localSize < serverSize) {
      const QString text = Format(CatalogueText(QStringLiteral("CSTR_SERVER_LOCAL_BASE")), {serverSize, localSize});
      wanted = ask_ && ask_(TSyncQuestion::UploadSmaller, text, CatalogueText(QStringLiteral("CSTR_ATTENTION")));
    }
    if (wanted)
      upload(s, UploadFile, &flags);
    else
      downloadOwn(s, UploadFile, &flags);
  }

  // 3. The other stations' files.
  downloadOthers(s, &flags);

  // 4. Log out (the session's end sends QUIT).
  return flags;
}

// The order is: read the file, delete a leftover S.tmp, store S.tmp, rename S.db to a backup,
// rename S.tmp to S.db. Each failure stops the chain and sets sfUploadFailed.
void TFTPClient::upload(Session& s, const QString& uploadFile, int* flags) {
  const QString db = fileName(".db");
  const QString tmp = fileName(".tmp");
  auto failed = [&](const QString& reason) {
    Trace(QStringLiteral("upload except: ") + reason);
    Trace(QStringLiteral("fail upload: ") + db);
    Problems << QStringLiteral("the upload of %1 failed: %2").arg(db, reason);
    *flags |= sfUploadFailed;
  };
  Trace(QStringLiteral("file to upload: ") + QDir::toNativeSeparators(uploadFile));
  // One snapshot of the file: what is stored is what was read, even if the
  // station saves meanwhile.
  QFile f(uploadFile);
  // failed returns void, so "return failed(...)" records the problem and leaves upload in one
  // statement.
  if (!f.open(QIODevice::ReadOnly)) return failed(f.errorString());
  const QByteArray bytes = f.readAll();
  if (f.error() != QFile::NoError) return failed(f.errorString());
  f.close();

  QString why;
  // The leftover is found in the listing taken before the upload; a failed delete is only traced.
  if (const FtpListEntry* old = findEntry(tmp, false)) {
    Trace(QStringLiteral("delete file: ") + old->name);
    // A leftover that cannot be deleted is overwritten by the store anyway.
    if (!s.command({QStringLiteral("DELE ") + old->name}, &why)) Trace(QStringLiteral("delete failed: ") + why);
  }
  if (!s.store(tmp, bytes, &why)) return failed(QStringLiteral("storing %1: %2").arg(tmp, why));
  // The server's own spelling of the name is used for RNFR, since the lookup ignores case.
  if (const FtpListEntry* current = findEntry(db, true)) {
    const QString backup = backupName();
    Trace(QStringLiteral("make backup..."));
    // Without the backup the old copy would be overwritten by the rename
    // below: then the upload stops here and S.tmp waits for the next one.
    if (!s.command({QStringLiteral("RNFR ") + current->name, QStringLiteral("RNTO ") + backup}, &why))
      return failed(QStringLiteral("renaming %1 to %2: %3").arg(current->name, backup, why));
  }
  // Only after this rename succeeds is sfUploaded set.
  if (!s.command({QStringLiteral("RNFR ") + tmp, QStringLiteral("RNTO ") + db}, &why))
    return failed(QStringLiteral("renaming %1 to %2: %3").arg(tmp, db, why));
  *flags |= sfUploaded;
  Trace(QStringLiteral("upload successfull: ") + db);
}

// A "No" answer, or no callback, returns without flags or problems.
void TFTPClient::downloadOwn(Session& s, const QString& uploadFile, int* flags) {
  if (!(ask_ && ask_(TSyncQuestion::LoadFromServer, CatalogueText(QStringLiteral("CSTR_LOAD_BASE")),
                     CatalogueText(QStringLiteral("CSTR_ATTENTION")))))
    return;
  // The listed name keeps the server's case; without an entry the plain own name is tried.
  const FtpListEntry* entry = findEntry(fileName(".db"), true);
  const QString db = entry ? entry->name : fileName(".db");
  auto failed = [&](const QString& reason) {
    Trace(QStringLiteral("download failed: ") + reason);
    Problems << QStringLiteral("the server's copy %1 was not loaded: %2").arg(db, reason);
    *flags |= sfOwnDownloadFailed;
  };
  QByteArray bytes;
  QString why;
  if (!s.retrieve(db, kMaxDownload, &bytes, &why)) return failed(why);
  // A listed size that differs from the bytes received marks a cut transfer; with no listed size
  // this check is skipped.
  if (entry && entry->size >= 0 && bytes.size() != entry->size)
    return failed(QStringLiteral("the transfer broke after %1 of %2 bytes").arg(bytes.size()).arg(entry->size));

  // Only a copy that opens as an event database with this station's key
  // may replace the own file.
  {
    // The scratch database exists only inside this block and is used only to check that the bytes
    // load.
    EventDatabase scratch(QDir::tempPath());
    if (!LoadEventDbData(bytes, QString::fromLatin1(kOwnEventDbName), scratch, true))
      return failed(QStringLiteral("it is not a readable event database (%1)").arg(scratch.problem));
  }
  // The old file stays as a backup under a name the loader does not read.
  QFile old(uploadFile);
  // The local file is backed up only when it exists; otherwise OwnBackup stays empty.
  if (old.exists()) {
    if (!old.open(QIODevice::ReadOnly)) return failed(QStringLiteral("the local database cannot be read: ") + old.errorString());
    const QByteArray oldBytes = old.readAll();
    old.close();
    const QString backup = uploadFile + QStringLiteral(".bak_") + LocalTimeStamp(QDateTime::currentDateTime());
    if (!core::WriteFileAtomically(backup, oldBytes, &why))
      return failed(QStringLiteral("the local database could not be backed up: ") + why);
    OwnBackup = backup;
  }
  if (!core::WriteFileAtomically(uploadFile, bytes, &why))
    return failed(QStringLiteral("the local database could not be replaced: ") + why);
  Trace(QStringLiteral("download successfull"));
  *flags |= sfOwnDownloaded;
}

// The folder is listed again because the upload may have changed it since the first listing.
void TFTPClient::downloadOthers(Session& s, int* flags) {
  Trace(QStringLiteral("try get files..."));
  if (!listFolder(s, "before download", flags)) return;
  if (listing_.droppedLines > 0)
    Skipped << QStringLiteral("%1 unreadable line(s) of the server's listing").arg(listing_.droppedLines);
  // Case-insensitive prefix such as "S.", which skips every file of this station.
  const QString ownPrefix = FLicNumber + QLatin1Char('.');
  for (const FtpListEntry& e : listing_.entries) {
    if (e.isDir) continue;
    const QString shown = PrintableName(e.name);
    Trace(shown);
    // The substrings match anywhere in the name, so any name containing ".bak" is skipped, backups
    // of every station included.
    if (e.name.contains(QLatin1String(".tmp"), Qt::CaseInsensitive) ||
        e.name.contains(QLatin1String(".bak"), Qt::CaseInsensitive) ||
        e.name.contains(QLatin1String("eventmode.db"), Qt::CaseInsensitive)) {
      Trace(QStringLiteral("skipped"));
      continue;
    }
    if (e.name.startsWith(ownPrefix, Qt::CaseInsensitive)) continue;
    // Only plain files with a name IsSafeDbFileName accepts are fetched, and only into FSyncDir.
    if (!e.isFile || !IsSafeDbFileName(e.name)) {
      Trace(QStringLiteral("skipped"));
      // Other files are simply not ours; a "*.db" entry we refuse is worth
      // telling the person about.
      if (e.name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive) || e.name.size() > sync::kMaxRemoteNameLength)
        Skipped << QStringLiteral("the unsafe name \"%1\"").arg(shown);
      continue;
    }
    const QString local = FSyncDir + e.name;
    // Equal size counts as unchanged: a local 4096-byte copy of a listed 4096-byte file is not
    // fetched again, even if its content differs.
    if (QFileInfo::exists(local) && LocalFileSize(local) == e.size) {
      Trace(QStringLiteral("size not changed, skip"));
      continue;
    }
    QByteArray bytes;
    QString why;
    // The cap is the smaller of 256 MB and the listed size, so a server sending more than it
    // listed aborts with an overflow.
    bool ok = s.retrieve(e.name, std::min(kMaxDownload, e.size), &bytes, &why);
    if (ok && bytes.size() != e.size) {
      why = QStringLiteral("the transfer broke after %1 of %2 bytes").arg(bytes.size()).arg(e.size);
      ok = false;
    }
    // The previous copy (if any) is replaced only by a whole file.
    if (ok && !core::WriteFileAtomically(local, bytes, &why)) ok = false;
    if (!ok) {
      Trace(QStringLiteral("download failed: ") + why);
      Problems << QStringLiteral("%1 was not fetched: %2").arg(shown, why);
      *flags |= sfDownloadFailed;
      continue;
    }
    Trace(QStringLiteral("download successfull"));
    // Only files written in full are added, under the server's spelling.
    ChangedFiles << e.name;
  }
}

// Success means no failure bit at all. A login error alone gives the short message; with
// sfConnectFailed the collected problems are shown instead.
QString SyncResultMessage(int flags, const TFTPClient& client) {
  if (SyncSucceeded(flags)) return QStringLiteral("DB successfully syncronized");
  if ((flags & sfLoginFailed) && !(flags & sfConnectFailed)) return QStringLiteral("DB not syncronized, login error");
  QString what = client.Problems.isEmpty() ? QStringLiteral("a step failed") : client.Problems.join(QStringLiteral("; "));
  return QStringLiteral("DB not syncronized, ") + what;
}

}  // namespace competition
