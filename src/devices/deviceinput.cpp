/*
 * Holds the Device Input group's state and the status bar's values in two process-wide objects;
 * each setter stores a value and emits a signal that the widgets mirror. A scan rebuilds the
 * selector by calling clearEntries, which resets the selection and emits entriesChanged for the
 * empty list. It then calls addEntry and setCaption, which are silent, and finishes with
 * publishEntries. pick differs from setItemIndex only by running cbbDeviceChange afterwards.
 */
#include "devices/deviceinput.h"

#include "devices/catalogue.h"

namespace devices {

DeviceInput& DeviceInput::instance() {
  static DeviceInput* d = new DeviceInput();  // lives for the whole run
  return *d;
}

QStringList DeviceInput::captions() const {
  QStringList r;
  for (const auto& e : entries_) r << e.caption;
  return r;
}

QString DeviceInput::currentCaption() const {
  const SelectorEntry* e = current();
  return e ? e->caption : QString();
}

const SelectorEntry* DeviceInput::current() const {
  // A selection of -1, or one left stale by shrunk entries, yields nullptr.
  if (itemIndex_ < 0 || itemIndex_ >= int(entries_.size())) return nullptr;
  return &entries_[size_t(itemIndex_)];
}

void DeviceInput::pick(int index) {
  setItemIndex(index);
  cbbDeviceChange();
}

void DeviceInput::setItemIndex(int index) {
  // Any out-of-range index means no selection: with 3 entries, index 5 becomes -1. No signal is
  // emitted when the selection is unchanged.
  if (index < 0 || index >= int(entries_.size())) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  Q_EMIT itemIndexChanged(index);
}

void DeviceInput::clearEntries() {
  entries_.clear();
  // itemIndexChanged(-1) is emitted only if something was selected.
  if (itemIndex_ != -1) {
    itemIndex_ = -1;
    Q_EMIT itemIndexChanged(-1);
  }
  Q_EMIT entriesChanged();
}

// Emits nothing; the caller announces the finished list with publishEntries.
void DeviceInput::addEntry(const SelectorEntry& e) { entries_.push_back(e); }

// Out-of-range indices are ignored without notice.
void DeviceInput::setCaption(int index, const QString& caption) {
  if (index >= 0 && index < int(entries_.size())) entries_[size_t(index)].caption = caption;
}

void DeviceInput::publishEntries() { Q_EMIT entriesChanged(); }

// Fields other than 0 and 1 read as an empty string.
QString DeviceInput::referenceText(int field) const { return (field == 0 || field == 1) ? refText_[field] : QString(); }

void DeviceInput::setReferenceText(int field, const QString& text) {
  // An invalid field or an unchanged text emits nothing.
  if ((field != 0 && field != 1) || refText_[field] == text) return;
  refText_[field] = text;
  Q_EMIT referenceChanged();
}

bool DeviceInput::referenceVisible(int field) const { return (field == 0 || field == 1) && refVisible_[field]; }

void DeviceInput::setReferenceVisible(int field, bool visible) {
  if ((field != 0 && field != 1) || refVisible_[field] == visible) return;
  refVisible_[field] = visible;
  Q_EMIT referenceChanged();
}

void DeviceInput::setMinimalLevelText(const QString& text) {
  if (minText_ == text) return;
  minText_ = text;
  Q_EMIT minimalLevelChanged();
}

// With choices "70", "80", "90", "none", a keep of "120" selects "70" and a keep of "none" stays.
// The signal is emitted even when nothing changed.
void DeviceInput::setMinimalLevelChoices(const QStringList& choices, const QString& keep) {
  minChoices_ = choices;
  minText_ = choices.contains(keep) ? keep : choices.value(0);
  Q_EMIT minimalLevelChanged();
}

void DeviceInput::setTamselGroupsVisible(bool visible) {
  if (tamselGroupsVisible_ == visible) return;
  tamselGroupsVisible_ = visible;
  Q_EMIT tamselGroupsVisibleChanged(visible);
}

StatusBarFeed& StatusBarFeed::instance() {
  static StatusBarFeed* f = new StatusBarFeed();
  return *f;
}

// Unlike the DeviceInput setters, these setters emit even when the value is unchanged.
void StatusBarFeed::setChannelsText(const QString& text) {
  channelsText_ = text;
  Q_EMIT channelsTextChanged(text);
}

void StatusBarFeed::setBluetoothIconWidth(int w) {
  bluetoothWidth_ = w;
  Q_EMIT bluetoothIconWidthChanged(w);
}

void StatusBarFeed::setNetworkIconWidth(int w) {
  networkWidth_ = w;
  Q_EMIT networkIconWidthChanged(w);
}

// The three gauge values are stored together and sent in one signal, so listeners never see them
// half-updated.
void StatusBarFeed::setBatteryGauge(int width, bool visible, int position) {
  batteryWidth_ = width;
  batteryVisible_ = visible;
  batteryPosition_ = position;
  Q_EMIT batteryGaugeChanged(width, visible, position);
}

// Stores nothing; the request is only forwarded to whoever is connected.
void StatusBarFeed::requestTamselBattery(int unitNumber) { Q_EMIT tamselBatteryRequested(unitNumber); }

}  // namespace devices
