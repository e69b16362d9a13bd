#include "audioinput.h"

#include "cli.h"

namespace cli {

int finishAudioFile(const QString& path, const TAudioFileSource& source) { return finishAudioFile(path, source.Reader()); }

int finishAudioFile(const QString& path, const TAudioFileReader& reader) {
  if (reader.ClippedSamples() > 0)
    fail(QStringLiteral("%1: %2 samples beyond full scale were clipped").arg(path).arg(reader.ClippedSamples()));
  // Told only when the run got to the end of what the file holds.
  const QString shortfall = reader.AtEnd() ? reader.Shortfall() : QString();
  if (!shortfall.isEmpty()) return fail(path + QStringLiteral(": ") + shortfall + QStringLiteral("; the readable part was used"));
  return 0;
}

}  // namespace cli
