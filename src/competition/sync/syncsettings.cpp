/*
 * Reads and writes the sync settings in the "Settings" section of settings.ini and runs one sync
 * with them. LoadSyncSettings falls back to port 21 and TLS "try" on bad values. SaveSyncSettings
 * narrows the file's permissions through ProtectSettingsIni before the password is written, then
 * writes all keys in one update. RunDbSync hands the settings to a TFTPClient and copies its
 * result into a TSyncOutcome.
 */
#include "competition/sync/syncsettings.h"

#include "competition/eventdb.h"
#include "core/inifile.h"

#include <QFile>
#include <QFileInfo>

namespace competition {

namespace {
const QString kSection = QStringLiteral("Settings");
}

TSyncSettings LoadSyncSettings() {
  TSyncSettings s;
  IniFile ini(SettingsIniPath());
  TSyncConnection& c = s.connection;
  c.host = ini.readString(kSection, QStringLiteral("SyncHost")).trimmed();
  const long long port = ini.readInteger(kSection, QStringLiteral("SyncPort"), 21);
  // A port outside 1..65535, such as 0 or 70000, falls back to 21.
  c.port = port >= 1 && port <= 65535 ? int(port) : 21;
  c.login = ini.readString(kSection, QStringLiteral("SyncLogin"));
  c.password = ini.readString(kSection, QStringLiteral("SyncPassword"));
  if (!ParseSyncTls(ini.readString(kSection, QStringLiteral("SyncTls"), QStringLiteral("try")), &c.tls))
    c.tls = TSyncTls::Try;
  s.stationSubdivision = ini.readString(kSection, QStringLiteral("StationSubdivision")).trimmed();
  return s;
}

bool ProtectSettingsIni(bool holdsPassword, QString* error) {
  if (!holdsPassword) return true;
  const QString path = SettingsIniPath();
  // An empty private file first, so the password is never in a file others
  // may read, not even for a moment.
  if (!QFileInfo::exists(path)) {
    QFile f(path);
    // NewOnly fails when the file already exists; if it appeared meanwhile that is not an error,
    // and its permissions are narrowed below.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (!QFileInfo::exists(path)) {
        if (error) *error = f.errorString();
        return false;
      }
    }
  }
  if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
    if (error) *error = QStringLiteral("settings.ini cannot be made private");
    return false;
  }
  return true;
}

bool SaveSyncSettings(const TSyncSettings& s, QString* error) {
  const TSyncConnection& c = s.connection;
  // An empty password leaves the permissions as they are; a non-empty one must be protected before
  // anything is written.
  if (!ProtectSettingsIni(!c.password.isEmpty(), error)) return false;
  IniFile ini(SettingsIniPath());
  ini.beginUpdate();
  ini.writeString(kSection, QStringLiteral("SyncHost"), c.host.trimmed());
  ini.writeInteger(kSection, QStringLiteral("SyncPort"), c.port);
  ini.writeString(kSection, QStringLiteral("SyncLogin"), c.login);
  ini.writeString(kSection, QStringLiteral("SyncPassword"), c.password);
  ini.writeString(kSection, QStringLiteral("StationSubdivision"), s.stationSubdivision.trimmed());
  ini.writeString(kSection, QStringLiteral("SyncTls"), SyncTlsText(c.tls));
  if (!ini.endUpdate()) {
    if (error) *error = QStringLiteral("settings.ini could not be written");
    return false;
  }
  return true;
}

QString SyncFolder() { return EventDbFolder(); }
QString SyncUploadFile() { return OwnEventDbPath(); }

// Reads settings.ini on every call.
bool DbSyncEnabled() { return !LoadSyncSettings().connection.host.isEmpty(); }

TSyncOutcome RunDbSync(const TSyncSettings& s, const TSyncAsk& ask) {
  // The client gets the folder of every station's files and the subdivision; its lists are copied
  // out after Sync returns.
  TFTPClient client(s.connection, SyncFolder(), s.stationSubdivision);
  client.setAsk(ask);
  TSyncOutcome out;
  out.flags = client.Sync(SyncUploadFile());
  out.message = SyncResultMessage(out.flags, client);
  out.changedFiles = client.ChangedFiles;
  out.skipped = client.Skipped;
  out.ownBackup = client.OwnBackup;
  return out;
}

}  // namespace competition
