#pragma once
// Station-wide notifications that cross subsystem lines. Emitters may run on
// any thread; receivers connect with Qt::QueuedConnection (the default across
// threads), so the main window handles them on the user-interface thread, as
// it handled posted window messages.

#include <QObject>
#include <QString>

class StationEvents : public QObject {
  Q_OBJECT
 public:
  static StationEvents& instance();

 Q_SIGNALS:
  // A Tamsel unit reported its battery (the unit's number, the text it sent).
  void tamselBattery(int unitNumber, const QString& batteryText);
  // The platform reported that devices were plugged in or pulled out.
  void devicesChanged();

 private:
  StationEvents() = default;
};
