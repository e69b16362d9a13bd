/*
 * Supplies the three key settings of the competition file formats. Each accessor reads its key
 * from the "Formats" section through readKey and checks the form the key must have: its length,
 * and hex digits or printable ASCII. A value that is absent or fails the check gives the built-in
 * value instead.
 */
#include "competition/formatkeys.h"

#include "core/inifile.h"
#include "core/log.h"


namespace competition {

namespace {

const QString kSection = QStringLiteral("Formats");

bool isHex(const QString& s) {
  for (QChar c : s) {
    if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return false;
  }
  return true;
}

bool isPrintableAscii(const QString& s) {
  for (QChar c : s) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  }
  return true;
}

// Reads one key; a value that does not have the required form is ignored
// (logged by name only).
QString readKey(const QString& name, const QString& builtIn, bool (*valid)(const QString&)) {
  // An absent or empty setting yields the built-in value without any log line.
  const QString v = SettingLoad(kSection, name, QString());
  if (v.isEmpty()) return builtIn;
  if (!valid(v)) {
    // Only the key's name goes to the log, never the rejected value.
    LogLine(QStringLiteral("settings.ini [Formats] %1 is not usable; the built-in value is used").arg(name));
    return builtIn;
  }
  return v;
}

}  // namespace

QString BuiltInEventDbKey() { return QStringLiteral("3F9A7C21E05B4D86"); }
QString BuiltInLeagueFileKey() { return QStringLiteral("5A1C9E37D04B86F2A7E13C59B08D4F61"); }
QString BuiltInLeagueSignatureSuffix() { return QStringLiteral("VrnbLeague1"); }

QString EventDbKey() {
  // The non-capturing lambda converts to the plain function pointer that readKey takes.
  return readKey(QStringLiteral("EventDbKey"), BuiltInEventDbKey(),
                 [](const QString& v) { return v.size() == 16 && isHex(v); });
}

QString LeagueFileKey() {
  return readKey(QStringLiteral("LeagueFileKey"), BuiltInLeagueFileKey(),
                 [](const QString& v) { return v.size() == 32 && isHex(v); });
}

QString LeagueSignatureSuffix() {
  return readKey(QStringLiteral("LeagueSignatureSuffix"), BuiltInLeagueSignatureSuffix(),
                 [](const QString& v) { return v.size() == 11 && isPrintableAscii(v); });
}

// A usable setting is 16 hex characters, so toLatin1 gives one byte per character, 16 in all.
QByteArray EventDbKeyBytes() { return EventDbKey().toLatin1(); }

}  // namespace competition
