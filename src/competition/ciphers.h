#pragma once
// The two envelopes of the competition files.
//
// Event database: a 4-byte little-endian length of the plain text, then the
// plain text padded with zero bytes to whole 16-byte blocks and enciphered
// with AES-128 in ECB mode.
//
// League files (and award templates): IDEA in CBC mode. The key is the first
// 16 bytes of SHA-1 over the UTF-16LE bytes of the passphrase; the
// initialisation vector is the encryption of a zero block; a tail shorter
// than a block is XORed with the encryption of the last ciphertext block (the
// vector when there is no whole block). The ciphertext has the plain text's
// length.
//
// Keys come from competition/formatkeys.h unless a caller passes its own.

#include <QByteArray>
#include <QString>

namespace competition {

// AES-128-ECB over whole blocks (the data length must be a multiple of 16).
QByteArray AesEcbEncrypt(const QByteArray& key16, const QByteArray& blocks);
QByteArray AesEcbDecrypt(const QByteArray& key16, const QByteArray& blocks);

// The event-database envelope around `plain`.
QByteArray SealEventDb(const QByteArray& plain);
QByteArray SealEventDb(const QByteArray& plain, const QByteArray& key16);
// Opens an envelope. Returns false with a readable reason for a file that is
// shorter than its header, whose ciphertext is not whole blocks, or whose
// length field does not fit the ciphertext.
bool OpenEventDb(const QByteArray& file, QByteArray* plain, QString* error);
bool OpenEventDb(const QByteArray& file, const QByteArray& key16, QByteArray* plain, QString* error);

// The 16 IDEA key bytes derived from a passphrase.
QByteArray LeagueKeyFromPassphrase(const QString& passphrase);
// IDEA-CBC with the tail rule; both directions keep the length.
QByteArray LeagueEncrypt(const QByteArray& plain);
QByteArray LeagueDecrypt(const QByteArray& cipher);
QByteArray LeagueEncrypt(const QByteArray& plain, const QByteArray& key16);
QByteArray LeagueDecrypt(const QByteArray& cipher, const QByteArray& key16);

// Upper-case hexadecimal MD5 of the UTF-16LE bytes of `text`.
QString Md5OfUtf16(const QString& text);

}  // namespace competition
