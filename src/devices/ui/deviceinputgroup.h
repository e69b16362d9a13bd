#pragma once
// The "Device Input" group of the configuration page: the device selector
// (cbbDevice) with its update button (btnUpdateDevList), the two reference
// value fields (edtRTALG0, edtRTALG1) and the minimal-level selector
// (cbbMinimalLevel). The widgets mirror devices::DeviceInput and hand the
// user's edits to it.

class QWidget;
class QGroupBox;

namespace devices::ui {

// Adds the group to `host` (which has a vertical layout, or gets one).
QGroupBox* BuildDeviceInputGroup(QWidget* host);

}  // namespace devices::ui
