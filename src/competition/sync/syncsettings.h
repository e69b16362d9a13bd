#pragma once
// The settings of the event database sync, kept in settings.ini, section
// "Settings": SyncHost, SyncPort (21), SyncLogin, SyncPassword,
// StationSubdivision, SyncTls ("try", "require" or "off").
//
// settings.ini holds the password in the clear (the INI format has no other
// place for it), so while it holds one the file is readable and writable by
// its owner only; the permissions are narrowed before the password is
// written, and later saves keep them.

#include "competition/sync/ftpclient.h"

#include <QString>

namespace competition {

struct TSyncSettings {
  TSyncConnection connection;
  QString stationSubdivision;  // the raw setting (no host-name fallback)
};

TSyncSettings LoadSyncSettings();
// Writes every key; false with the reason when settings.ini could not be
// written or made private.
bool SaveSyncSettings(const TSyncSettings& s, QString* error = nullptr);
// Narrows settings.ini to its owner when it holds a password (run before a
// password is written, and safe to run any time).
bool ProtectSettingsIni(bool holdsPassword, QString* error = nullptr);

// The own database and the folder of the files of every station.
QString SyncFolder();
QString SyncUploadFile();

// "DB sync" is offered only while a server is set.
bool DbSyncEnabled();

// One press of "DB sync": a sync of the own database with the settings
// given, the questions asked through `ask`. The message is the one to show
// ("DB successfully syncronized", "DB not syncronized, login error", or
// "DB not syncronized, " and what failed).
struct TSyncOutcome {
  int flags = 0;
  QString message;
  QStringList changedFiles;
  QStringList skipped;
  QString ownBackup;
  bool succeeded() const { return SyncSucceeded(flags); }
};
TSyncOutcome RunDbSync(const TSyncSettings& s, const TSyncAsk& ask);

}  // namespace competition
