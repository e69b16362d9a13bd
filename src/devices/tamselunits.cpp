// The Tamsel unit list, the current unit and the scan steps that open,
// keep and close units.

#include "devices/tamselunits.h"

#include "core/errors.h"
#include "core/log.h"
#include "devices/scan_steps.h"
#include "devices/tamsel_link.h"

#include <QThread>

namespace devices {

namespace {
// This is a raw pointer into TamselDevList, so each path in this file that removes a unit clears
// it first when it points at that unit.
TTamsel* gCurrent = nullptr;
// These hooks stay empty until the configuration page sets them; the callers below then return an
// empty list or do nothing.
std::function<QStringList()> gRtaProvider;
std::function<void()> gReconnectWarning;
}  // namespace

TamselDevListT& TamselDevList() {
  static TamselDevListT list;
  return list;
}

TamselUnitsNotifier& TamselUnitsNotifier::instance() {
  static TamselUnitsNotifier n;
  return n;
}

TTamsel* FindTamselUnit(int unicalNum) {
  for (auto& u : TamselDevList())
    if (u->UnicalNum == unicalNum) return u.get();
  return nullptr;
}

TTamsel* CurrentTamselUnit() { return gCurrent; }

void SetCurrentTamselUnit(int unitNumber) {
  // A negative number clears the current unit, and an unknown number also leaves it null; the
  // signal fires every time, even when nothing changed.
  gCurrent = unitNumber < 0 ? nullptr : FindTamselUnit(unitNumber);
  Q_EMIT TamselUnitsNotifier::instance().currentUnitChanged();
}

// With no current unit, the counts keep their defaults. out may be null when only the answer to
// whether a unit is current is wanted.
bool CurrentTamselSensorCounts(TamselSensorCounts* out) {
  TamselSensorCounts c;
  if (gCurrent) {
    c.spl = gCurrent->SPLCount();
    c.rta = gCurrent->RTACount();
    c.acdc = gCurrent->ACDCCount();
  }
  if (out) *out = c;
  return gCurrent != nullptr;
}

QStringList VisibleTamselRtaReferenceTexts() { return gRtaProvider ? gRtaProvider() : QStringList(); }

void SetTamselRtaReferenceProvider(std::function<QStringList()> provider) { gRtaProvider = std::move(provider); }
void SetTamselReconnectWarning(std::function<void()> warn) { gReconnectWarning = std::move(warn); }
void ShowTamselReconnectWarning() {
  if (gReconnectWarning) gReconnectWarning();
}

// Step 6 of the scan.
void CloseAllTamselUnits() {
  auto& list = TamselDevList();
  // The current unit is cleared before any unit closes, and the signal fires afterwards only if
  // there was one.
  const bool hadCurrent = gCurrent != nullptr;
  gCurrent = nullptr;
  for (auto& unit : list) {
    // An exception from one unit is logged and the loop goes on; list.clear() then destroys any
    // unit whose reset was skipped.
    try {
      unit->CloseAndWait();
      unit.reset();
    } catch (const std::exception& e) {
      LogLine(QStringLiteral("Clear TamselDevList Exception: ") + ExceptionClassName(e) + QLatin1Char(' ') +
              QString::fromUtf8(e.what()));
    }
  }
  list.clear();
  if (hadCurrent) Q_EMIT TamselUnitsNotifier::instance().currentUnitChanged();
}

// Step 8 of the scan.
void OpenNetworkTamselUnit(const TamselLanSettings& lan) {
  auto& list = TamselDevList();
  if (!list.empty() || !lan.wifi) return;
  bool ok = false;
  const int port = lan.port.trimmed().toInt(&ok);
  // The port must parse as an integer from 1 to 65535 after trimming, e.g. " 8080 " gives 8080;
  // anything else opens nothing.
  if (!ok || port <= 0 || port > 65535) return;
  list.push_back(std::make_unique<TTamsel>(lan.ip, port));
  // Waits at most 3000 ms for initialisation, then returns either way; the unit stays in the list,
  // and step 9 decides whether it is ready.
  list.back()->FInitEvent.wait(3000);
}

// Step 9 of the scan.
void AppendTamselRecords(RecDevListT& recs, bool* networkUnitReady) {
  if (networkUnitReady) *networkUnitReady = false;
  auto& list = TamselDevList();
  for (auto it = list.begin(); it != list.end();) {
    TTamsel* unit = it->get();
    // A unit that is not ready is erased, which destroys it; the current pointer is cleared first
    // if it points there.
    if (!unit->GetReady()) {
      LogLine(QStringLiteral("Tamsel unit on %1 is not ready; closed").arg(unit->PortName()));
      if (gCurrent == unit) gCurrent = nullptr;
      it = list.erase(it);
      continue;
    }
    // The flag becomes true only for a WiFi unit whose init event is set.
    if (unit->FTamselMode == tsmWiFi && unit->FInitEvent.isSet() && networkUnitReady) *networkUnitReady = true;
    auto rec = std::make_unique<TRecDev>();
    rec->rdValid = true;
    rec->tamselSensor = 0;
    rec->aMode = {dmTAMSEL, dmTAMSEL, dmTAMSEL, dmTAMSEL};
    rec->fullName = QStringLiteral("Tamsel");
    rec->Index = 0;
    rec->ShowName = unit->DeviceName();
    rec->shortName = unit->ShortName();
    rec->portName = unit->PortName();
    rec->portNum = unit->UnicalNum;
    rec->NumSer = unit->SerialNum();
    recs.push_back(std::move(rec));
    ++it;
  }
}

}  // namespace devices
