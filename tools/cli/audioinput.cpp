#include "audioinput.h"

#include "cli.h"

namespace cli {

int finishAudioFile(const QString& path, const TAudioFileSource& source) {
  if (source.ClippedSamples() > 0)
    fail(QStringLiteral("%1: %2 samples beyond full scale were clipped").arg(path).arg(source.ClippedSamples()));
  const QString shortfall = source.Shortfall();
  if (!shortfall.isEmpty()) return fail(path + QStringLiteral(": ") + shortfall + QStringLiteral("; the readable part was used"));
  return 0;
}

}  // namespace cli
