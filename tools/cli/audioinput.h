#pragma once
// What every command that replays a recorded audio file says about the file
// once the run is over.

#include "engine/audiofile.h"

#include <QString>

namespace cli {
// After the run over `source` (opened from `path`): a note on standard error
// when float samples had to be clipped; when the file ended before its header
// said or could not be decoded to its end, one line naming the file and the
// shortfall and exit code 1 (the readable part has been used). Otherwise 0.
int finishAudioFile(const QString& path, const TAudioFileSource& source);
// The same for a command that reads the file itself.
int finishAudioFile(const QString& path, const TAudioFileReader& reader);
}  // namespace cli
