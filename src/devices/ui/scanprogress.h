#pragma once
// The small always-on-top notice "Scanning..." shown while the device scan
// runs, with the busy cursor.

class QWidget;

namespace devices::ui {

// Shows the notice over `owner` for every scan from now on (once per process).
void InstallScanProgress(QWidget* owner);

}  // namespace devices::ui
