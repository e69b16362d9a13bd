#pragma once
// Where the station keeps its files.
//
// Writable files (settings.ini, controlvalues.json, devsettings.ini, leagues,
// eventmode/, banks/, export/, templates/) live in the station directory:
// $VARNABY_HOME when set, else the platform's application-data folder.
// Read-only resources (language files, built-in leagues, help) come from the
// installation: $VARNABY_RESOURCES when set, else locateResources() of the
// program's folder.

#include <QString>

namespace StationDir {
// The writable station directory, created on first use, with a trailing '/'.
QString writable();
// A path inside the writable directory.
QString file(const QString& relative);
// The read-only resource directory, with a trailing '/'.
QString resources();
QString resource(const QString& relative);
// Tests and tools point the station elsewhere (an empty text goes back to the
// environment rule).
void overrideWritable(const QString& dir);
void overrideResources(const QString& dir);
// The resource folder for a program in `exeDir`: <exeDir>/<datadir relative
// to bindir>/varnaby (the installed or relocated tree, and the build tree),
// else the configured installation's datadir, else `exeDir` itself.
QString locateResources(const QString& exeDir);
}  // namespace StationDir
