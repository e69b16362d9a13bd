#pragma once
// The event database sync: the stations of one competition exchange their
// event databases through an FTP server. Each station stores its own file as
// "<S>.db" (S = its subdivision name) and fetches the other stations' "*.db"
// files into its eventmode folder, where the loader shows their events as
// foreign events.
//
// TFTPClient is widget-free: the two questions of a sync (upload a local
// file smaller than the server's copy? load the server's copy instead?) are
// asked through a callback, so the event window asks with its message window
// and varnaby-cli answers from its options. The FTP work is libcurl's (plain
// FTP or explicit FTPS, passive mode); every status line and trace line goes
// to the debug log with the prefix "FTP: ", with the password masked.
//
// What a sync promises beyond the plain order of operations:
//  - a failed store, rename or download is reported (a failure flag and a
//    line in Problems), never counted as success;
//  - names from the server are untrusted: only plain "*.db" names are
//    fetched, and only into the eventmode folder;
//  - every local file is replaced whole (temporary file, then rename): a
//    broken transfer leaves the previous copy;
//  - the own database is replaced only by a copy that opens as an event
//    database, and the old one is kept as "eventmode.db.bak_<time>";
//  - on the server the previous "<S>.db" survives as "<S>.bak_<time>"; a sync
//    never deletes a backup;
//  - with TLS required nothing is sent before a verified TLS session is up.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "competition/sync/ftplisting.h"

namespace competition {

// Flags of a sync's result. 1, 0x10000 and 0x20000 are the historical ones
// the event window reads; the others say which step failed.
enum TSyncFlag : int {
  sfLoginFailed = 0x1,         // no session: the server refused the login (or see sfConnectFailed)
  sfConnectFailed = 0x2,       // no session: no connection, no TLS, certificate not trusted (with sfLoginFailed)
  sfRefused = 0x4,             // nothing attempted: no host or an unusable station name
  sfUploadFailed = 0x100,      // the own database was not stored on the server
  sfOwnDownloadFailed = 0x200, // the server's copy of the own database was not loaded
  sfDownloadFailed = 0x400,    // at least one other station's file was not fetched
  sfListFailed = 0x800,        // the server's folder could not be listed
  sfOwnDownloaded = 0x10000,   // the own database was replaced by the server's copy
  sfUploaded = 0x20000,        // the own database was stored on the server
};
constexpr int kSyncFailureFlags =
    sfLoginFailed | sfConnectFailed | sfRefused | sfUploadFailed | sfOwnDownloadFailed | sfDownloadFailed | sfListFailed;

enum class TSyncTls {
  Try,      // TLS when the server offers it (certificate verified), else plain
  Require,  // a verified TLS session before anything else is sent
  Off,      // plain FTP
};
QString SyncTlsText(TSyncTls t);                     // "try", "require", "off"
bool ParseSyncTls(const QString& text, TSyncTls* t);  // ignoring case

struct TSyncConnection {
  QString host;
  int port = 21;
  QString login;
  QString password;
  TSyncTls tls = TSyncTls::Try;
  QString caFile;  // PEM bundle to verify the server with; empty: the system's store
};

enum class TSyncQuestion {
  UploadSmaller,   // the server's copy is larger than the local one: upload anyway?
  LoadFromServer,  // no upload: load the server's copy over the local database?
};
// Asks a Yes/No question (text and title already in the current language);
// true means "Yes".
using TSyncAsk = std::function<bool(TSyncQuestion question, const QString& text, const QString& title)>;

class TFTPClient {
 public:
  // syncDir: the local folder of the database files (created when missing);
  // licNumber: the station's subdivision name.
  TFTPClient(const QString& host, const QString& syncDir, const QString& licNumber, const QString& ftpPassword,
             const QString& ftpLogin);
  TFTPClient(const TSyncConnection& connection, const QString& syncDir, const QString& licNumber);
  ~TFTPClient();
  TFTPClient(const TFTPClient&) = delete;
  TFTPClient& operator=(const TFTPClient&) = delete;

  // Without a callback every question is answered "No".
  void setAsk(TSyncAsk ask) { ask_ = std::move(ask); }

  // One synchronisation with the own database file UploadFile (may be empty:
  // then only the other stations' files are fetched). Returns TSyncFlag bits.
  int Sync(const QString& UploadFile);

  // The last listing holds an entry of that name, ignoring case.
  bool FTPFileExists(const QString& FileName) const;
  // Size of the first plain file of that name in the last listing, or -1.
  qint64 RemoteFileSize(const QString& FileName) const;
  // A local file's size, 0 when it does not exist.
  static qint64 LocalFileSize(const QString& path);

  QString FSyncDir;   // with a trailing '/'
  QString FLicNumber;
  QString FLogin;

  QStringList ChangedFiles;  // names fetched by the last Sync
  QStringList Problems;      // what failed in the last Sync, one sentence each
  QStringList Skipped;       // listing entries refused as unsafe or unreadable
  QString OwnBackup;         // where the replaced own database was kept

 private:
  class Session;
  const sync::FtpListEntry* findEntry(const QString& name, bool filesOnly) const;
  bool listFolder(Session& s, const char* step, int* flags);
  void upload(Session& s, const QString& uploadFile, int* flags);
  void downloadOwn(Session& s, const QString& uploadFile, int* flags);
  void downloadOthers(Session& s, int* flags);
  QString backupName() const;
  QString fileName(const char* suffix) const { return FLicNumber + QLatin1String(suffix); }

  TSyncConnection conn_;
  TSyncAsk ask_;
  sync::FtpListing listing_;
};

// The message a person sees after a sync: "DB successfully syncronized",
// "DB not syncronized, login error", or "DB not syncronized, " and what
// failed.
QString SyncResultMessage(int flags, const TFTPClient& client);
inline bool SyncSucceeded(int flags) { return (flags & kSyncFailureFlags) == 0; }

}  // namespace competition
