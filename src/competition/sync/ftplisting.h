#pragma once
// The server's answer to LIST, read into entries, and the rules for which
// names the station will fetch from it.
//
// The listing comes from a server we do not control: every line is checked
// (field count, size as plain digits within a sane range, name length) and a
// line that does not read cleanly is dropped, never guessed at. Both the Unix
// form ("-rw-r--r-- 1 user group 1234 Dec 13 02:30 name") and the DOS form
// ("12-13-26  02:30AM  1234 name", "<DIR>" for folders) are understood.

#include <QByteArray>
#include <QString>

#include <vector>

namespace competition::sync {

struct FtpListEntry {
  QString name;
  bool isDir = false;
  bool isFile = false;  // a plain file (not a folder, link or device)
  qint64 size = -1;
};

struct FtpListing {
  std::vector<FtpListEntry> entries;
  int droppedLines = 0;  // lines that did not read as an entry
};

// Longest name the station accepts from a listing (in characters).
constexpr int kMaxRemoteNameLength = 200;
// Largest size a listing may claim (beyond it the line is junk).
constexpr qint64 kMaxRemoteSize = qint64(1) << 50;

FtpListing ParseFtpListing(const QByteArray& text);

// A name that may become a file in the event database folder: one plain
// path component ending in ".db", no separators, drive letters, "..",
// control characters or characters Windows forbids, not hidden, not too long.
bool IsSafeDbFileName(const QString& name);

// The station's subdivision name as the base of its files on the server and
// of a local file: the same rules, without the ".db" ending, and never
// "eventmode" (the own database's name, which every station skips).
bool IsSafeStationName(const QString& name, QString* why = nullptr);

// A name as it may appear in a trace line: control characters escaped, cut
// to a readable length.
QString PrintableName(const QString& name);

}  // namespace competition::sync
