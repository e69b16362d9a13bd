#pragma once
// Key material of the competition files. Each is a setting in settings.ini,
// section "Formats", whose default is the station's built-in value, so that a
// federation can run its own keys without a new build. The values are secrets
// of the format: they are never written to the log, and a setting that is not
// usable falls back to the built-in value (the log names the key, not the
// value).
//
//   EventDbKey             16 characters: the AES-128 key of eventmode.db
//   LeagueFileKey          32 hexadecimal digits: the passphrase of league files
//   LeagueSignatureSuffix  11 characters: the salt of league signatures and passwords

#include <QByteArray>
#include <QString>

namespace competition {

QString EventDbKey();
QString LeagueFileKey();
QString LeagueSignatureSuffix();

// The 16 key bytes of the event database (the character codes of EventDbKey).
QByteArray EventDbKeyBytes();

// The built-in values (documented in docs/file-formats.md).
QString BuiltInEventDbKey();
QString BuiltInLeagueFileKey();
QString BuiltInLeagueSignatureSuffix();

}  // namespace competition
