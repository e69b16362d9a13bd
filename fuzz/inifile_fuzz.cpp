// settings.ini and devsettings.ini may be edited by hand or cut short by a
// full disk: reading them must take any bytes.
#include "core/inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("f.ini"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  IniFile ini(path);
  for (const QString& s : ini.sections())
    for (const QString& k : ini.keys(s)) {
      ini.readString(s, k);
      ini.readInteger(s, k, 0);
      ini.readFloat(s, k, 0);
    }
  ini.writeString(QStringLiteral("Settings"), QStringLiteral("k"), QStringLiteral("v"));
  return 0;
}
