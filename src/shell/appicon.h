#pragma once
// The station's own icon (a meter dial), the same picture the desktop entry
// and the icon theme show, so that the window, the task bar and the launcher
// agree.

#include <QIcon>

// Desktop file name and icon name of the station.
inline constexpr const char* kStationAppId = "com.quelmar.Varnaby";

// The icon compiled into the station program; where the program carries no
// copy (test programs), the installed theme icon, else a drawn stand-in.
QIcon StationIcon();
