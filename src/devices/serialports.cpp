// ScanVirtualPorts: Tamsel units and serial bass meters on the serial ports.

#include "devices/serialports.h"

#include "core/inifile.h"
#include "core/log.h"
#include "core/startup.h"
#include "devices/lcdport.h"
#include "devices/scan_steps.h"
#include "devices/tamselunits.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QThread>

namespace devices {

namespace {
// USB ids that SerialPortClass checks before it looks at the name.
constexpr uint16_t kTamselVendor = 0x0483;
constexpr uint16_t kTamselProduct = 0x5740;
constexpr uint16_t kFtdiVendor = 0x0403;
// A unit answers "init" within tens of milliseconds; ports of the Tamsel's
// own interface get about two seconds, meter ports one.
constexpr int kPollMs = 100;
// At kPollMs of 100 ms, 21 polls give about 2.1 s and 10 polls about 1 s.
constexpr int kPollsTamselPort = 21;
constexpr int kPollsVcpPort = 10;
}  // namespace

// Known ids are checked first; when they match neither rule, the name decides. Example: ttyACM0
// with vendor 0403 gives "VCP", and ttyUSB0 with unknown ids also gives "VCP".
QString SerialPortClass(const QString& systemName, bool hasIds, uint16_t vendorId, uint16_t productId) {
  if (hasIds) {
    if (vendorId == kTamselVendor && productId == kTamselProduct) return QStringLiteral("USBSER00");
    if (vendorId == kFtdiVendor) return QStringLiteral("VCP");
  }
  if (systemName.startsWith(QLatin1String("ttyUSB"))) return QStringLiteral("VCP");
  if (systemName.startsWith(QLatin1String("ttyACM"))) return QStringLiteral("USBSER00");
  return QString();
}

// Walks back from the end over digits and parses at most the first nine of them, which keeps the
// value within int. Examples: "ttyUSB12" gives 12, "COM" gives 0, and a run of ten digits is cut
// to nine.
int SerialPortNumber(const QString& name) {
  int end = int(name.size());
  int start = end;
  while (start > 0 && name.at(start - 1).isDigit()) --start;
  if (start == end) return 0;
  bool ok = false;
  const int v = name.mid(start, std::min(9, end - start)).toInt(&ok);
  return ok ? v : 0;
}

std::vector<SerialPortCandidate> ListSerialPortCandidates() {
  std::vector<SerialPortCandidate> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // The ids are used only when both vendor and product are known.
    const bool ids = info.hasVendorIdentifier() && info.hasProductIdentifier();
    const QString cls = SerialPortClass(info.portName(), ids, info.vendorIdentifier(), info.productIdentifier());
    if (cls.isEmpty()) continue;
    out.push_back({info.systemLocation(), cls, SerialPortNumber(info.portName())});
  }
  IniFile ini(SettingsIniPath());
  for (const QString& key : ini.keys(QStringLiteral("SerialPorts"))) {
    const QString v = ini.readString(QStringLiteral("SerialPorts"), key).trimmed();
    // The last comma splits the value, so a path may itself contain commas; a value with no comma,
    // or one starting with a comma, is skipped. Example: "/dev/pts/5,VCP" gives path "/dev/pts/5"
    // and class "VCP".
    const int comma = v.lastIndexOf(QLatin1Char(','));
    if (comma <= 0) continue;
    const QString path = v.left(comma).trimmed();
    const QString cls = v.mid(comma + 1).trimmed();
    bool dup = false;
    // A settings entry whose path a system port already has is dropped, and the system port keeps
    // its own class. The class text from settings is not checked here; ScanVirtualPorts filters
    // it.
    for (const auto& c : out) dup = dup || c.path == path;
    if (!dup && !path.isEmpty()) out.push_back({path, cls, SerialPortNumber(path)});
  }
  return out;
}

bool ScanVirtualPorts(RecDevListT& list) {
  bool result = false;
  try {
    for (const SerialPortCandidate& c : ListSerialPortCandidates()) {
      // Classes are matched with contains, not equality, so a settings class that includes one of
      // these texts is also accepted.
      const bool vcp = c.className.contains(QLatin1String("VCP"));
      if (!vcp && !c.className.contains(QLatin1String("USBSER00")) && !c.className.contains(QLatin1String("com0com10")))
        continue;
      LogLine(QStringLiteral("ScanVirtualPorts: try a Tamsel unit on %1 (%2)").arg(c.path, c.className));
      auto unit = std::make_unique<TTamsel>(c.path);
      if (!unit->ComOpen()) continue;
      const int polls = vcp ? kPollsVcpPort : kPollsTamselPort;
      // Polls until the unit reports itself active or the poll count runs out.
      for (int i = 0; i < polls && !unit->nActive(); ++i) QThread::msleep(kPollMs);
      if (unit->nActive()) {
        // Let the configuration reply (bus types) come in as well.
        unit->FInitEvent.wait(1000);
        LogLine(QStringLiteral("ScanVirtualPorts: Tamsel unit found on %1").arg(c.path));
        // Ownership of the still-open unit passes to the global Tamsel list.
        TamselDevList().push_back(std::move(unit));
        continue;
      }
      LogLine(QStringLiteral("ScanVirtualPorts: no active Tamsel unit on %1").arg(c.path));
      // The unit, and with it the port, is closed before the meter port opens the same path.
      unit.reset();
      // A port that is not VCP can only hold a Tamsel unit, so a silent one only raises the
      // reconnect warning.
      if (!vcp) {
        ShowTamselReconnectWarning();
        continue;
      }
      // True as soon as a VCP port answered as no Tamsel unit, even if opening the meter port then
      // fails.
      result = true;
      auto port = std::make_unique<TLCDPort>(c.path, c.portNum, Switches().meterPortSpeed());
      if (!port->Open()) continue;
      auto rec = std::make_unique<TRecDev>();
      rec->rdValid = true;
      rec->aMode[0] = dmORMA_L1;
      rec->aMode[1] = dmORMA_L1;
      rec->Index = int(list.size());
      rec->fullName = QStringLiteral("Virtial Communication Port Device");
      rec->shortName = c.className + QLatin1Char(':') + QFileInfo(c.path).fileName();
      // Name and number are taken from the opened port, not from the candidate.
      rec->portName = port->FPortName;
      rec->portNum = port->FPortNum;
      LogLine(QStringLiteral("+LCD port %1=%2 added as #%3").arg(rec->shortName, c.path).arg(rec->Index));
      rec->LCDPort = std::move(port);
      list.push_back(std::move(rec));
    }
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral(" ScanVirtualPorts"));
  }
  return result;
}

}  // namespace devices
