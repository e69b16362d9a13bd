#pragma once
// The state of the configuration page's "Device Input" group, kept apart
// from its widgets so that the scan, the settings file and the measuring code
// read and change it without a window: the device selector (cbbDevice), the
// two reference-value fields (edtRTALG0, edtRTALG1) and the minimal-level
// selector (cbbMinimalLevel). The group's widgets mirror it and report the
// user's edits back.
//
// Also here: what the catalogue shows in the main window's status bar.

#include "core/types.h"
#include "devices/recdev.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace devices {

struct SelectorEntry {
  QString caption;
  TRecDev* rec = nullptr;  // owned by the device list
  TDevMode model = dmNONE; // the model this entry stands for
};

class DeviceInput : public QObject {
  Q_OBJECT
 public:
  static DeviceInput& instance();

  // --- the device selector ---
  const std::vector<SelectorEntry>& entries() const { return entries_; }
  int count() const { return int(entries_.size()); }
  QStringList captions() const;
  // -1 when nothing is selected.
  int itemIndex() const { return itemIndex_; }
  QString currentCaption() const;
  const SelectorEntry* current() const;
  // The user picked an entry: select it and run cbbDeviceChange.
  void pick(int index);
  // Selection without the change handler (the settings loader).
  void setItemIndex(int index);
  void clearEntries();
  void addEntry(const SelectorEntry& e);
  void setCaption(int index, const QString& caption);
  // The entries changed as a whole (after a scan).
  void publishEntries();

  // --- reference values, dB ---
  QString referenceText(int field) const;  // field 0: edtRTALG0, 1: edtRTALG1
  void setReferenceText(int field, const QString& text);
  bool referenceVisible(int field) const;
  void setReferenceVisible(int field, bool visible);

  // --- minimal level ---
  QStringList minimalLevelChoices() const { return minChoices_; }
  QString minimalLevelText() const { return minText_; }
  void setMinimalLevelText(const QString& text);
  // Replaces the choices; `keep` is selected again when it is among them,
  // otherwise the first choice.
  void setMinimalLevelChoices(const QStringList& choices, const QString& keep);

  // --- Tamsel group boxes and the selector's placeholder ---
  bool tamselGroupsVisible() const { return tamselGroupsVisible_; }
  void setTamselGroupsVisible(bool visible);

 Q_SIGNALS:
  void entriesChanged();
  void itemIndexChanged(int index);
  void referenceChanged();
  void minimalLevelChanged();
  void tamselGroupsVisibleChanged(bool visible);
  // A scan begins and ends (the window shows its progress notice).
  void scanStarted();
  void scanFinished();
  // A device was chosen (by the user or by the settings loader): the
  // configuration page's level meters restart on it.
  void deviceChosen();

 private:
  DeviceInput() = default;
  std::vector<SelectorEntry> entries_;
  int itemIndex_ = -1;
  QString refText_[2] = {QStringLiteral("177.8"), QStringLiteral("177.8")};
  bool refVisible_[2] = {false, false};
  QStringList minChoices_;
  QString minText_;
  bool tamselGroupsVisible_ = false;
};

// What the catalogue wants shown in the main window's status bar. The main
// window connects these; the getters give the latest values for a late
// connection.
class StatusBarFeed : public QObject {
  Q_OBJECT
 public:
  static StatusBarFeed& instance();
  QString channelsText() const { return channelsText_; }
  int bluetoothIconWidth() const { return bluetoothWidth_; }
  int networkIconWidth() const { return networkWidth_; }
  int batteryGaugeWidth() const { return batteryWidth_; }
  bool batteryGaugeVisible() const { return batteryVisible_; }
  int batteryGaugePosition() const { return batteryPosition_; }

  void setChannelsText(const QString& text);
  void setBluetoothIconWidth(int w);
  void setNetworkIconWidth(int w);
  void setBatteryGauge(int width, bool visible, int position);
  void requestTamselBattery(int unitNumber);

 Q_SIGNALS:
  void channelsTextChanged(const QString& text);       // panel 1: the selector's caption
  void bluetoothIconWidthChanged(int width);           // panel 2: 22 while a Bluetooth meter is known, else 0
  void networkIconWidthChanged(int width);             // panel 3: 22 while a network Tamsel unit answers
  void batteryGaugeChanged(int width, bool visible, int position);  // panel 4 and its gauge
  // Ask the main window to read the battery of the Tamsel unit `unitNumber`
  // (the unit's instance number) and show it on the gauge.
  void tamselBatteryRequested(int unitNumber);

 private:
  StatusBarFeed() = default;
  QString channelsText_;
  int bluetoothWidth_ = 0;
  int networkWidth_ = 0;
  int batteryWidth_ = 0;
  bool batteryVisible_ = false;
  int batteryPosition_ = 0;
};

}  // namespace devices
