#pragma once
// The one way the station replaces a file that a person, another station or
// an older version may read. A plain QSaveFile is not enough: on a full disk
// the buffered write only fails at the final flush, and the empty temporary
// file can still be renamed over the old one. Here every write and the flush
// are checked, the data reaches the disk before the rename, and on any failure
// the old file stays byte-identical.

#include <QByteArray>
#include <QString>

namespace core {

// Writes bytes to path through a temporary file in the same folder: every
// write and the flush are checked, the file is fsync'ed, renamed over the old
// one, and the folder fsync'ed. On failure the old file is left
// byte-identical, the temporary is removed, and *error holds the system's
// reason (e.g. "No space left on device"). Returns true on success.
// The temporary's name never ends in the target's extension, so a loader
// that scans a folder for "*.db" or "*.league" never picks one up.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace core
