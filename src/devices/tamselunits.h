#pragma once
// The open Tamsel units of the station (TamselDevList) and the current unit
// (the one behind the selected device record). Main thread only, except
// where noted.

#include "devices/tamsel.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace devices {

using TamselDevListT = std::vector<std::unique_ptr<TTamsel>>;
TamselDevListT& TamselDevList();

// The unit with this instance number, or nullptr.
TTamsel* FindTamselUnit(int unicalNum);
// The current unit (see SetCurrentTamselUnit in tamsel_link.h), or nullptr.
TTamsel* CurrentTamselUnit();

// Notices for the Tamsel groups of the configuration page.
class TamselUnitsNotifier : public QObject {
  Q_OBJECT
 public:
  static TamselUnitsNotifier& instance();
 Q_SIGNALS:
  // The current unit changed (or was closed): refill the settings groups.
  void currentUnitChanged();

 private:
  TamselUnitsNotifier() = default;
};

// Hooks the configuration page installs.
// The visible RTA reference selector texts, in bus order.
void SetTamselRtaReferenceProvider(std::function<QStringList()> provider);
// Shows the reconnect warning for a Tamsel port that did not answer.
void SetTamselReconnectWarning(std::function<void()> warn);
void ShowTamselReconnectWarning();

}  // namespace devices
