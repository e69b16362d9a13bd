// The level offsets of devsettings.ini may be edited by hand: any key and
// value in their section must be read (or skipped) without harm.
#include "devices/leveloffsets.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static const bool homeSet = qputenv("VARNABY_HOME", dir.path().toUtf8());
  (void)homeSet;
  // The first line names the device's endpoint; the rest is the section.
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype nl = bytes.indexOf('\n');
  const QByteArray endpoint = nl < 0 ? bytes : bytes.left(nl);
  {
    QFile f(dir.filePath(QStringLiteral("devsettings.ini")));
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write("[LevelOffsets]\n");
    f.write(nl < 0 ? QByteArray() : bytes.mid(nl + 1));
  }
  TRecDev rec;
  rec.DSGuid = QString::fromUtf8(endpoint);
  for (TDevMode m : {dmORMA_U1, dmORMA_U3}) {
    devices::StoredLevelOffsets(rec, m);
    double v = 0;
    for (TPageMode mode : {pmSPL, pmRTA}) devices::StartLevelOffset(&rec, m, 0, mode);
    devices::FindLevelOffset(devices::LevelOffsetKeyFor(rec, m, 1, devices::TLevelFamily::Spl, devices::TCaptureGain::Unity), &v);
  }
  return 0;
}
