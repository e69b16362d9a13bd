// The FTP server's LIST answer comes from a machine we do not control: the
// parser and the name rules must take any bytes, and a name they let through
// must be one plain "*.db" file name.
#include "competition/sync/ftplisting.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace competition::sync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  const FtpListing l = ParseFtpListing(text);
  for (const FtpListEntry& e : l.entries) {
    if (e.name.isEmpty() || e.name.size() > kMaxRemoteNameLength) abort();
    if (e.size < 0 || e.size > kMaxRemoteSize) abort();
    PrintableName(e.name);
    if (IsSafeDbFileName(e.name)) {
      if (e.name.contains(QLatin1Char('/')) || e.name.contains(QLatin1Char('\\')) ||
          e.name.contains(QLatin1String("..")) || e.name.contains(QLatin1Char(':')) ||
          !e.name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        abort();
    }
    IsSafeStationName(e.name);
  }
  return 0;
}
