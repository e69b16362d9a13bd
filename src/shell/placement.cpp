/*
 * Turns the window size and position stored under the Settings section of settings.ini into the
 * main window's start rectangle. ReadStoredPlacement records which of the four values are present,
 * and ComputePlacement fills each missing one from the work area and applies the offset.
 */
#include "shell/placement.h"

#include "core/inifile.h"

#include <algorithm>

StoredPlacement ReadStoredPlacement(const IniFile& ini) {
  StoredPlacement s;
  // A key that is missing, or whose trimmed text is not a whole number, leaves its has-flag false
  // and its value 0.
  auto rd = [&ini](const char* key, bool* has, int* v) {
    const QString sec = QStringLiteral("Settings");
    if (!ini.hasKey(sec, QLatin1String(key))) return;
    bool ok = false;
    const int x = ini.readString(sec, QLatin1String(key)).trimmed().toInt(&ok);
    if (ok) {
      *has = true;
      *v = x;
    }
  };
  rd("FormHeigt", &s.hasHeight, &s.height);
  rd("FormWidth", &s.hasWidth, &s.width);
  rd("FormTop", &s.hasTop, &s.top);
  rd("FormLeft", &s.hasLeft, &s.left);
  return s;
}

QRect ComputePlacement(const StoredPlacement& s, const QRect& wa, int screenCount, int offset) {
  const int h = s.hasHeight ? s.height : wa.height();
  const int w = s.hasWidth ? s.width : wa.width();
  // Top and left are centred only when nothing is stored. For example, a work-area height of 1040
  // with a height of 800 gives (1040-800)/2 = 120, plus an offset of 50 gives 170.
  const int top = (s.hasTop ? s.top : std::max(0, (wa.height() - h) / 2)) + offset;
  int left = (s.hasLeft ? s.left : std::max(0, (wa.width() - w) / 2)) + offset;
  // Only left is pulled back, and only with fewer than two screens. For example, a stored left of
  // 2000 on a 1920-wide work area becomes 0.
  if (screenCount < 2 && (left < 0 || left >= wa.width())) left = 0;
  return QRect(left, top, w, h);
}

QString MainWindowClassName() { return QStringLiteral("7E3A91C45B2D48F09A6C1E5D3B7F2A84"); }
