/*
 * Builds and keeps the device list for the whole run. UpdateDevList marks every record unseen,
 * rescans playback and capture endpoints, DAQ boards, Tamsel and serial ports and Bluetooth meters
 * into process-wide lists, then rebuilds the selector entries and reloads the per-device settings.
 * A record is kept across scans when its identity matches (endpoint guid, board number); records
 * left unseen are retired or destroyed. The chosen selector entry decides the current record and
 * model for GetRecDev, GetDevMode and DevModeOfCaption, and cbbDeviceChange adjusts the input
 * panel to it. SaveDevSettings and LoadDevSettings keep channel indices, calibration file names
 * and panel values in devsettings.ini, keyed by list position.
 */
#include "devices/catalogue.h"
#include "devices/leveloffsets.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/stationconfig.h"
#include "core/stationdir.h"
#include "devices/deviceinput.h"
#include "devices/known_devices.h"
#include "devices/mixerlevel.h"
#include "devices/scan_steps.h"
#include "devices/systemversion.h"
#include "devices/tamsel_link.h"
#include "platform/audio_endpoints.h"

#include <QDir>
#include <QTimer>

#include <algorithm>

namespace devices {

namespace {

RecDevListT& list() {
  // Allocated once and never deleted, so no static teardown at exit destroys the records.
  static RecDevListT* l = new RecDevListT();  // lives for the whole run
  return *l;
}

// Capture endpoints that went away are taken out of the list but not
// destroyed: a page or a finished measurement may still hold the record.
// They stay here until the station closes.
RecDevListT& retired() {
  static RecDevListT* l = new RecDevListT();
  return *l;
}

// The device-change flag; SetDeviceChangePending sets and clears it.
bool& pending() {
  static bool p = false;
  return p;
}

// Meters reached over a port, a board or a unit; removeUnrecognised keeps these even when their
// names are not known devices.
bool isPortModel(TDevMode m) { return m == dmORMA_L1 || m == dmORMA_W1 || m == dmTERM_LAB || m == dmTAMSEL; }
bool isUsbModel(TDevMode m) { return m == dmORMA_U1 || m == dmORMA_U1_PRO || m == dmORMA_U2 || m == dmORMA_U3; }

void logError(const std::exception& e, const char* place) { LogException(e, QString::fromLatin1(place)); }

// Endpoint properties of a new record: hardware identifier, description and
// generation.
void readEndpointProperties(TOtherDevice& d, platform::EndpointKind kind) {
  // Before Vista only the name gives the generation; the signature and the short name stay empty.
  if (!SystemAtLeastVista()) {
    d.USBVersion = DetectDevVer(d.fullName);
    return;
  }
  QString signature, shortName;
  if (platform::ReadEndpointProperties(kind, d.Driver, &signature, &shortName)) {
    d.Signature = signature;
    d.shortName = shortName;
  } else {
    LogLine(QStringLiteral("UpdateDevList. Not Res s=%1\\%2")
                .arg(kind == platform::EndpointKind::Render ? QStringLiteral("Render") : QStringLiteral("Capture"),
                     d.Driver));
  }
  // When the properties cannot be read, the generation comes from whatever signature the record
  // already holds (empty on a new record).
  d.USBVersion = UsbVersionOfHardwareId(d.Signature);
}

void scanPlayback() {
  std::vector<platform::AudioEndpoint> endpoints;
  platform::EnumPlaybackEndpoints(endpoints);
  for (const auto& ep : endpoints) {
    // An endpoint without a guid cannot be matched or opened later, so it is skipped.
    if (ep.guid.isEmpty()) continue;
    auto d = std::make_unique<TOtherDevice>();
    d->DSGuid = ep.guid;
    d->fullName = ep.description;
    d->Driver = ep.module;
    readEndpointProperties(*d, platform::EndpointKind::Render);
    // Only render endpoints that are not known meters are listed as other devices.
    if (!IsKnownDevice(d->fullName, d->Signature)) OtherRenderList().push_back(std::move(d));
  }
}

void scanCapture() {
  std::vector<platform::AudioEndpoint> endpoints;
  platform::EnumCaptureEndpoints(endpoints);
  int k = 0;
  for (const auto& ep : endpoints) {
    if (ep.guid.isEmpty()) continue;
    TRecDev* rec = nullptr;
    // The record is matched by guid, so a capture meter seen before keeps its record, its settings
    // and any pointer a page holds to it.
    for (auto& r : list())
      if (r->DSGuid == ep.guid) rec = r.get();
    if (!rec) {
      auto fresh = std::make_unique<TRecDev>();
      // k counts only endpoints with a guid, so a new record's Index is its position among those;
      // a kept record keeps its old Index.
      fresh->Index = k;
      fresh->fullName = ep.description;
      fresh->DSGuid = ep.guid;
      fresh->Driver = ep.module;
      fresh->MixerID = FindMixerIDbyRecDevFullName(fresh->fullName);
      fresh->DestinationID = 0;
      readEndpointProperties(*fresh, platform::EndpointKind::Capture);
      rec = fresh.get();
      list().push_back(std::move(fresh));
    }
    // An unknown endpoint is also copied into OtherCaptureList; its record stays in the list until
    // removeUnrecognised drops it.
    if (!IsKnownDevice(rec->fullName, rec->Signature)) {
      auto other = std::make_unique<TOtherDevice>();
      other->DSGuid = rec->DSGuid;
      other->fullName = rec->fullName;
      other->Driver = rec->Driver;
      other->Signature = rec->Signature;
      other->shortName = rec->shortName;
      other->USBVersion = rec->USBVersion;
      OtherCaptureList().push_back(std::move(other));
    }
    // Marked seen, so removeUnseen keeps it.
    rec->rdValid = true;
    ++k;
  }
}

void scanDaq() {
  // Without DAQ mode or its library, earlier board records stay unseen and removeUnseen drops
  // them.
  if (Switches().bNoMCCmode || !DaqLibraryLoaded()) return;
  for (const DaqBoard& board : DaqRescanBoards()) {
    std::unique_ptr<TRecDev> rec;
    auto& l = list();
    for (auto it = l.begin(); it != l.end(); ++it) {
      // A record with the same board number is reused but moved to the end of the list, and then
      // every identity field is written again.
      if ((*it)->aMode[0] == dmTERM_LAB && (*it)->portNum == board.boardNum) {
        rec = std::move(*it);
        l.erase(it);
        break;
      }
    }
    if (!rec) rec = std::make_unique<TRecDev>();
    rec->rdValid = true;
    rec->aMode[0] = rec->aMode[1] = dmTERM_LAB;
    rec->Index = -1;
    rec->Signature = QStringLiteral("USB-1208LS");
    rec->fullName = QStringLiteral("Measurement Computing Corporation");
    rec->shortName = board.name;
    rec->portNum = board.boardNum;
    l.push_back(std::move(rec));
  }
}

// It runs before the Tamsel, serial and Bluetooth steps, so any record not yet marked seen is
// dropped here, and those steps add their records afterwards.
void removeUnseen() {
  auto& l = list();
  for (auto it = l.begin(); it != l.end();) {
    if ((*it)->rdValid) {
      ++it;
      continue;
    }
    // A record without a port is retired rather than destroyed, because a page may still point at
    // it.
    if ((*it)->portName.isEmpty()) retired().push_back(std::move(*it));
    it = l.erase(it);  // a record with a port is destroyed, which closes the port
  }
}

void scanTamselAndSerial() {
  StatusBarFeed::instance().setNetworkIconWidth(0);
  // Closing and reopening sit in separate try blocks, so a failure while closing does not stop the
  // rescan.
  try {
    CloseAllTamselUnits();
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("Clear TamselDevList Exception: ") + ExceptionClassName(e) + QLatin1Char(' ') +
            QString::fromUtf8(e.what()));
  }
  try {
    ScanVirtualPorts(list());
    OpenNetworkTamselUnit(Config().tamsel);
    bool networkUnit = false;
    AppendTamselRecords(list(), &networkUnit);
    // The network icon is shown only when a network unit was appended to the list.
    if (networkUnit) StatusBarFeed::instance().setNetworkIconWidth(22);
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("TamselDevList Exception: ") + ExceptionClassName(e) + QLatin1Char(' ') +
            QString::fromUtf8(e.what()));
  }
}

void scanBluetooth(int scanMode) {
  if (!Switches().scanBluetooth) return;
  const bool found = ScanBluetoothDevices(list(), scanMode);
  // The Bluetooth icon is shown only when the scan found a meter.
  StatusBarFeed::instance().setBluetoothIconWidth(found ? 22 : 0);
}

void removeUnrecognised() {
  auto& l = list();
  l.erase(std::remove_if(l.begin(), l.end(),
                         [](const std::unique_ptr<TRecDev>& r) {
                           // These records are erased and destroyed, not retired: only records of
                           // port models or known devices remain.
                           return !isPortModel(r->aMode[0]) && !IsKnownDevice(r->fullName, r->Signature);
                         }),
          l.end());
}

// Cuts a caption at its first "#": "Orma U1 #1" -> "Orma U1".
QString withoutNumber(const QString& caption) {
  const int hash = caption.indexOf(QLatin1Char('#'));
  return hash < 0 ? caption : caption.left(hash).trimmed();
}

}  // namespace

// Rebuilds the selector from the list in list order. Counters number the entries of each kind: two
// serial meters give "ORMA L1 #1" and "ORMA L1 #2".
void FillDeviceSelector() {
  DeviceInput& in = DeviceInput::instance();
  in.clearEntries();
  int usb = 0, lcd = 0, bt = 0, daq = 0, tamsel = 0;
  for (const auto& r : list()) {
    TRecDev* rec = r.get();
    switch (rec->aMode[0]) {
      case dmORMA_L1:
        ++lcd;
        in.addEntry({QStringLiteral("ORMA L1 #%1").arg(lcd), rec, dmORMA_L1});
        break;
      case dmORMA_W1:
        ++bt;
        in.addEntry({QStringLiteral("ORMA W1 #%1").arg(bt), rec, dmORMA_W1});
        break;
      case dmTERM_LAB:
        ++daq;
        in.addEntry({Format("%s #%d", {QStringLiteral("USB-1208LS"), daq}), rec, dmTERM_LAB});
        break;
      case dmTAMSEL:
        ++tamsel;
        in.addEntry({Format("%s    S/N:%s #%d ", {rec->ShowName, rec->NumSer, tamsel}), rec, dmTAMSEL});
        break;
      case dmORMA_U1:
      case dmORMA_U1_PRO:
      case dmORMA_U2:
      case dmORMA_U3:
        // The USB counter counts records, not entries, so all entries made for one record share
        // its number. A record of another generation is counted but gets no entry.
        ++usb;
        if (rec->USBVersion == uv1 || rec->USBVersion == uv2 || rec->USBVersion == uv3) {
          // One entry for each model from dmORMA_U1 through dmORMA_U3 in enum order, all pointing
          // at the same record; the entry picked decides the model.
          for (int m = dmORMA_U1; m <= dmORMA_U3; ++m)
            in.addEntry({DevModeDisplayName(TDevMode(m)) + QStringLiteral(" #%1").arg(usb), rec, TDevMode(m)});
        }
        break;
      default:
        break;
    }
  }
  // A kind with a single device needs no number; a Tamsel entry never shows
  // one (its name and serial number tell the units apart). Every entry is
  // cut at its first "#", a Tamsel unit's name with a "#" too ("Lane#2"
  // shows as "Lane"), as every station shows it.
  for (int i = 0; i < in.count(); ++i) {
    const SelectorEntry& e = in.entries()[size_t(i)];
    const TDevMode m = e.model;
    const bool single = (isUsbModel(m) && usb == 1) || (m == dmORMA_L1 && lcd == 1) || (m == dmORMA_W1 && bt == 1) ||
                        (m == dmTERM_LAB && daq == 1);
    if (m == dmTAMSEL || single) in.setCaption(i, withoutNumber(e.caption));
  }
  // The entries are published only after their captions are final.
  in.publishEntries();
}

namespace {

QString channelSection(int channel, int record, int element) {
  // Channel 1, record 0, element 2 gives "channelNum.1.devNum.0.devMode.2".
  return QStringLiteral("channelNum.%1.devNum.%2.devMode.%3").arg(channel).arg(record).arg(element);
}

}  // namespace

RecDevListT& RecDevList() { return list(); }

OtherDevListT& OtherCaptureList() {
  static OtherDevListT* l = new OtherDevListT();
  return *l;
}

OtherDevListT& OtherRenderList() {
  static OtherDevListT* l = new OtherDevListT();
  return *l;
}

namespace {
// Counts the notices that set the pending flag, so that a scan can tell
// whether one arrived while it ran.
unsigned& pendingNotices() {
  // This is only compared for inequality, so wrapping around does no harm.
  static unsigned n = 0;
  return n;
}
bool& scanRunning() {
  static bool running = false;
  return running;
}
}  // namespace

bool DeviceChangePending() { return pending(); }
void SetDeviceChangePending(bool p) {
  pending() = p;
  // Only setting the flag counts as a notice; clearing it does not.
  if (p) ++pendingNotices();
}
bool DeviceScanRunning() { return scanRunning(); }

bool UpdateDevList(int scanMode) {
  // The scan lets window messages run while it works; a second scan started
  // from one of them would rebuild the lists under the first.
  bool& running = scanRunning();
  if (running) {
    LogLine(QStringLiteral(" UpdateDevList: a scan is already running"));
    return false;
  }
  running = true;
  // The notice count taken before the scan shows whether a notice arrived while it ran.
  const unsigned noticesBefore = pendingNotices();
  DeviceInput& in = DeviceInput::instance();
  LogLine(scanMode == 1 ? QStringLiteral(" UpdateDevList.Agressive") : QStringLiteral(" UpdateDevList.Passive"));
  Q_EMIT in.scanStarted();
  try {
    // 1: start from a clean slate; kept records prove themselves again.
    for (auto& r : list()) r->rdValid = false;
    OtherCaptureList().clear();
    OtherRenderList().clear();
    in.clearEntries();
    // A failing enumeration is logged and the scan goes on without it.
    for (void (*step)() : {scanPlayback, scanCapture}) {
      try {
        step();
      } catch (const std::exception& e) {
        logError(e, " UpdateDevList");
      }
    }
    scanDaq();
    removeUnseen();
    scanTamselAndSerial();
    scanBluetooth(scanMode);
    removeUnrecognised();
  } catch (const std::exception& e) {
    logError(e, " UpdateDevList");
  }
  // The result is true when any record is left, and only then are the device settings loaded into
  // the selector.
  const bool result = !list().empty();
  try {
    FillDeviceSelector();
    if (result) LoadDevSettings();
  } catch (const std::exception& e) {
    logError(e, " UpdateDevList");
  }
  // A notice that came in while the scan ran may concern a device the scan
  // had already passed: it stays pending and a new scan follows this one.
  const bool noticeMeanwhile = pendingNotices() != noticesBefore && DeviceChangePending();
  if (!noticeMeanwhile) SetDeviceChangePending(false);
  Q_EMIT in.scanFinished();
  running = false;
  if (noticeMeanwhile) {
    LogLine(QStringLiteral(" UpdateDevList: a device changed during the scan, scanning again"));
    QTimer::singleShot(0, &in, [scanMode] { UpdateDevList(scanMode); });
  }
  return result;
}

TRecDev* GetRecDev() {
  try {
    const SelectorEntry* e = DeviceInput::instance().current();
    return e ? e->rec : nullptr;
  } catch (const std::exception& e) {
    logError(e, " GetRecDev");
    return nullptr;
  }
}

int GetDevMode() {
  try {
    const SelectorEntry* e = DeviceInput::instance().current();
    // 255 stands for no chosen device or an entry without a record.
    if (!e || !e->rec) return 255;
    const TDevMode m = e->rec->aMode[0];
    // A record not yet given a model takes the one its entry stands for.
    return m == dmORMA_U1 ? int(e->model) : int(m);
  } catch (const std::exception& e) {
    logError(e, " GetDevMode");
    return 255;
  }
}

int GetDevIndex() {
  try {
    const TRecDev* r = GetRecDev();
    // -1 when no device is chosen.
    return r ? r->Index : -1;
  } catch (const std::exception& e) {
    logError(e, " GetDevIndex");
    return -1;
  }
}

TDevMode DevModeOfCaption() {
  const SelectorEntry* e = DeviceInput::instance().current();
  // The model comes from the entry, not the record: a USB record picked through its ORMA_U3 entry
  // gives dmORMA_U3 even before cbbDeviceChange stores that model.
  return e ? e->model : dmNONE;
}

bool HasSelectedDevice() { return DeviceInput::instance().current() != nullptr; }

QStringList MinimalLevelChoicesFor(TDevMode model) {
  // The Tamsel unit and the two later USB models offer the lower thresholds; every other model
  // offers 120 and 130.
  if (model == dmORMA_U2 || model == dmORMA_U3 || model == dmTAMSEL)
    return {QStringLiteral("70"), QStringLiteral("80"), QStringLiteral("90"), QStringLiteral("none")};
  return {QStringLiteral("120"), QStringLiteral("130"), QStringLiteral("none")};
}

void SetStatusBarChannels() { StatusBarFeed::instance().setChannelsText(DeviceInput::instance().currentCaption()); }

void cbbDeviceChange() {
  try {
    DeviceInput& in = DeviceInput::instance();
    const SelectorEntry* e = in.current();
    if (!e || !e->rec) {
      // With nothing chosen only the Tamsel groups are hidden; the rest of the panel stays as it
      // was.
      in.setTamselGroupsVisible(false);
      return;
    }
    TRecDev* rec = e->rec;
    const TDevMode model = e->model;
    StatusBarFeed& bar = StatusBarFeed::instance();
    // 1: a Tamsel unit shows its battery and its settings.
    if (rec->aMode[0] == dmTAMSEL) {
      in.setReferenceVisible(0, false);
      in.setReferenceVisible(1, false);
      bar.setBatteryGauge(100, true, 50);
      bar.requestTamselBattery(rec->portNum);
      SetCurrentTamselUnit(rec->portNum);
      in.setTamselGroupsVisible(true);
    } else {
      SetCurrentTamselUnit(-1);
      bar.setBatteryGauge(0, false, bar.batteryGaugePosition());
      in.setTamselGroupsVisible(false);
    }
    // 2: reference fields and minimal levels of the model.
    switch (model) {
      case dmORMA_U3:
        in.setReferenceVisible(0, true);
        in.setReferenceVisible(1, false);
        break;
      case dmTERM_LAB:
        in.setReferenceVisible(0, true);
        in.setReferenceVisible(1, true);
        break;
      case dmTAMSEL:
        break;
      default:
        in.setReferenceVisible(0, false);
        in.setReferenceVisible(1, false);
    }
    // The current minimal-level text is passed back in, so a stored choice survives when the list
    // of choices is rebuilt.
    in.setMinimalLevelChoices(MinimalLevelChoicesFor(model), in.minimalLevelText());
    // 3: the configuration page's level meters follow the new device.
    Q_EMIT in.deviceChosen();
    // 4: a USB meter is the model of the entry picked for it.
    if (!isPortModel(rec->aMode[0]) && isUsbModel(model)) rec->aMode[0] = model;
    // 5
    SetStatusBarChannels();
  } catch (const std::exception& e) {
    logError(e, " cbbDeviceChange");
  }
}

QString DevSettingsPath() { return StationDir::file(QStringLiteral("devsettings.ini")); }

bool SaveDevSettings(QString* error) {
  try {
    // While a scan runs the selector and the list are half built: saving
    // then would store deviceNum=-1 and a partial list.
    if (scanRunning())
      throw EVarnabyError(QStringLiteral("the device scan is still running; the device settings were not saved"),
                          "EFCreateError");
    // With an empty list nothing is written and the existing file is left as it is.
    if (list().empty()) return true;
    IniFile ini(DevSettingsPath());
    ini.beginUpdate();
    // The file is replaced as a whole (one atomic write of the new content),
    // except the level offsets of calibrations against a known level, which
    // belong to devices that may not be plugged in now.
    for (const QString& s : ini.sections())
      if (s.compare(LevelOffsetSection(), Qt::CaseInsensitive) != 0) ini.eraseSection(s);
    // Sections are keyed by list position d, so settings follow the record's position: a changed
    // order after a rescan attaches them to another record on load.
    const auto& l = list();
    for (int d = 0; d < int(l.size()); ++d) {
      const TRecDev& r = *l[size_t(d)];
      ini.writeInteger(QStringLiteral("ModeOfDevices"), QStringLiteral("device%1").arg(d), int(r.aMode[0]));
      // Only elements 0 ... 3 are written; LoadDevSettings reads 0 ... 9, and the missing ones
      // come back as 0 and an empty name.
      for (int i = 0; i < 4; ++i) {
        const QString sec = channelSection(0, d, i);
        ini.writeInteger(sec, QStringLiteral("channelIndex.%1").arg(i), r.channelIndex0[size_t(i)]);
        ini.writeString(sec, QStringLiteral("calFilename.%1").arg(i), r.calFile0[size_t(i)]);
      }
    }
    for (int d = 0; d < int(l.size()); ++d) {
      const TRecDev& r = *l[size_t(d)];
      for (int i = 0; i < 4; ++i) {
        const QString sec = channelSection(1, d, i);
        ini.writeInteger(sec, QStringLiteral("channelIndex.%1").arg(i), r.channelIndex1[size_t(i)]);
        ini.writeString(sec, QStringLiteral("calFilename.%1").arg(i), r.calFile1[size_t(i)]);
      }
    }
    const DeviceInput& in = DeviceInput::instance();
    const QString conf = QStringLiteral("conf");
    ini.writeInteger(conf, QStringLiteral("deviceNum"), in.itemIndex());
    ini.writeFloat(conf, QStringLiteral("rtalg.0"), TextToFloat(in.referenceText(0), 0));
    ini.writeFloat(conf, QStringLiteral("rtalg.1"), TextToFloat(in.referenceText(1), 0));
    ini.writeString(conf, QStringLiteral("MinLevelValue"), in.minimalLevelText());
    // A failed write is thrown like any other error, then logged, and its message is handed back
    // through error.
    if (!ini.endUpdate())
      throw EVarnabyError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(DevSettingsPath()), ini.lastError()),
                          "EFCreateError");
    SetStatusBarChannels();
    return true;
  } catch (const std::exception& e) {
    logError(e, " SaveConfig");
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
}

void LoadDevSettings() {
  try {
    const IniFile ini(DevSettingsPath());
    auto& l = list();
    for (int pass = 0; pass < 2; ++pass) {
      for (int d = 0; d < int(l.size()); ++d) {
        TRecDev& r = *l[size_t(d)];
        TChannelIndex& index = pass == 0 ? r.channelIndex0 : r.channelIndex1;
        TCalFile& files = pass == 0 ? r.calFile0 : r.calFile1;
        for (int i = 0; i < 10; ++i) {
          const QString sec = channelSection(pass, d, i);
          const long long v = ini.readInteger(sec, QStringLiteral("channelIndex.%1").arg(i), 0);
          // The stored integer may exceed 32 bits; it is clamped into the int32 range.
          index[size_t(i)] = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
          files[size_t(i)] = ini.readString(sec, QStringLiteral("calFilename.%1").arg(i), QString());
        }
      }
    }
    DeviceInput& in = DeviceInput::instance();
    const QString conf = QStringLiteral("conf");
    const long long stored = ini.readInteger(conf, QStringLiteral("deviceNum"), -1);
    // A stored index outside the rebuilt selector leaves no device chosen.
    in.setItemIndex(stored >= 0 && stored < in.count() ? int(stored) : -1);
    if (in.current())
      in.setMinimalLevelChoices(MinimalLevelChoicesFor(in.current()->model),
                                ini.readString(conf, QStringLiteral("MinLevelValue"), QStringLiteral("none")));
    LogLine(QStringLiteral("cbbDevice0.ItemIndex=%1").arg(in.itemIndex()));
    // The minimal level is set before this call because cbbDeviceChange rebuilds the choices while
    // keeping the current text; the reference texts follow it, defaulting to 177.8.
    cbbDeviceChange();
    if (in.current()) {
      in.setReferenceText(0, FloatToShortText(ini.readFloat(conf, QStringLiteral("rtalg.0"), 177.8)));
      in.setReferenceText(1, FloatToShortText(ini.readFloat(conf, QStringLiteral("rtalg.1"), 177.8)));
    }
    SetStatusBarChannels();
  } catch (const std::exception& e) {
    logError(e, " LoadConfig");
  }
}

// Destroying the serial and Bluetooth port objects of every other record closes their links; the
// chosen record keeps its ports.
void ReleaseUnselectedDevices() {
  const TRecDev* selected = GetRecDev();
  for (auto& r : list()) {
    if (r.get() == selected) continue;
    r->LCDPort.reset();
    r->BTPort.reset();
  }
}

void ReleaseAllDevices() {
  // The entries and the current Tamsel unit are cleared first, so nothing still points at the
  // records destroyed below, retired ones included.
  DeviceInput::instance().clearEntries();
  SetCurrentTamselUnit(-1);
  list().clear();
  retired().clear();
  OtherCaptureList().clear();
  OtherRenderList().clear();
}

}  // namespace devices
