#pragma once
// Where the main window goes at start: the stored size and place from
// settings.ini, centred on the work area when nothing is stored, shifted by
// 50 pixels when another instance of the station is still running at the
// stored place, and brought back onto the screen on single-monitor systems.

#include <QRect>
#include <QString>

class IniFile;

struct StoredPlacement {
  bool hasHeight = false, hasWidth = false, hasTop = false, hasLeft = false;
  int height = 0, width = 0, top = 0, left = 0;
};

StoredPlacement ReadStoredPlacement(const IniFile& ini);

// `workArea` is the primary screen's available area; `offset` 0 or 50.
QRect ComputePlacement(const StoredPlacement& s, const QRect& workArea, int screenCount, int offset);

// The fixed window-class name of the main window (32 upper-case hexadecimal
// characters); it also names the local endpoint by which a second instance
// recognises a running one.
QString MainWindowClassName();
