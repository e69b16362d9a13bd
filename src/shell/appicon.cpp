/*
 * Builds the station icon from whichever bundled PNG sizes exist in the resources; when none is
 * found, it falls back to the theme icon named by kStationAppId, then to a LauncherIcon drawn with
 * "dB".
 */
#include "shell/appicon.h"

#include "shell/page.h"

#include <QColor>
#include <QFile>

QIcon StationIcon() {
  static const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  QIcon icon;
  for (int size : sizes) {
    const QString path = QStringLiteral(":/varnaby/%1/%2.png").arg(size).arg(QLatin1String(kStationAppId));
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  if (!icon.isNull()) return icon;
  return QIcon::fromTheme(QLatin1String(kStationAppId), LauncherIcon(QStringLiteral("dB"), QColor(0x1E, 0x6F, 0xD9)));
}
