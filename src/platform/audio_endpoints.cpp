/*
 * Lists the PulseAudio server's capture and playback endpoints and reads one endpoint's hardware
 * id and device name. Each query runs asynchronously on the shared connection: collect<> appends
 * each reply item to a Collect and signals at the end of the list, while the caller blocks in
 * waitOperation. The functions without "Locked" in their name take PulseConnection::Lock; the
 * others take no lock themselves. A hardware id comes from the bus, vendor and product properties,
 * or else from walking sysfs up to a USB device directory.
 */
#include "platform/audio_endpoints.h"

#include "core/log.h"
#include "platform/pulse_core.h"

#include <QDir>
#include <QFile>

namespace platform {

namespace {

// A null property list or a missing key gives an empty string.
QString prop(const pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}

// Sysfs is consulted only when the properties give no id, e.g. a missing or non-hex vendor id.
QString hardwareIdOf(const pa_proplist* p) {
  QString id = HardwareIdFromIds(prop(p, PA_PROP_DEVICE_BUS), prop(p, PA_PROP_DEVICE_VENDOR_ID),
                                 prop(p, PA_PROP_DEVICE_PRODUCT_ID));
  if (id.isEmpty()) {
    const QString sysfs = prop(p, "sysfs.path");
    if (!sysfs.isEmpty()) id = HardwareIdFromSysfs(QStringLiteral("/sys"), sysfs);
  }
  return id;
}

AudioEndpoint endpointOf(const char* name, const char* description, const pa_proplist* p) {
  AudioEndpoint e;
  e.guid = QString::fromUtf8(name);
  // The description falls back to the name; description and module are cut to 127 characters.
  e.description = QString::fromUtf8(description ? description : name).left(127);
  e.module = e.guid.left(127);
  e.hardwareId = hardwareIdOf(p);
  e.deviceName = prop(p, PA_PROP_DEVICE_PRODUCT_NAME);
  if (e.deviceName.isEmpty()) e.deviceName = e.description;
  return e;
}

// Collects endpoints from a list or by-name query of the server.
struct Collect {
  std::vector<AudioEndpoint> list;
  // size_t(-1) places no limit on the count.
  size_t limit = size_t(-1);
  bool skipMonitors = false;
  bool done = false;
};

bool isMonitor(const pa_source_info* i) { return i->monitor_of_sink != PA_INVALID_INDEX; }
bool isMonitor(const pa_sink_info*) { return false; }

template <class Info>
void collect(pa_context*, const Info* i, int eol, void* ud) {
  auto* st = static_cast<Collect*>(ud);
  if (eol) {
    st->done = true;
    PulseConnection::instance().signal();
    return;
  }
  // A monitor repeats what a playback endpoint plays: not a capture device.
  if (!i || (st->skipMonitors && isMonitor(i)) || st->list.size() >= st->limit) return;
  st->list.push_back(endpointOf(i->name, i->description, i->proplist));
  st->list.back().serverIndex = i->index;
}

int enumerate(std::vector<AudioEndpoint>& out, bool capture, size_t limit) {
  out.clear();
  auto& pc = PulseConnection::instance();
  QString error;
  if (!pc.ensure(&error)) {
    LogLine(QStringLiteral("Sound endpoints: ") + error);
    return kSoundNoServer;
  }
  Collect st;
  st.limit = limit;
  // Listing always skips monitors; a by-name lookup does not set this, so it can find a monitor.
  st.skipMonitors = true;
  pa_operation* op = capture ? pa_context_get_source_info_list(pc.context(), collect<pa_source_info>, &st)
                             : pa_context_get_sink_info_list(pc.context(), collect<pa_sink_info>, &st);
  if (!op) return kSoundStreamFailed;
  // A timeout or an unfinished list returns with out left empty, since it was cleared at the
  // start.
  if (!pc.waitOperation(op) || !st.done) return kSoundTimeout;
  out = std::move(st.list);
  return kSoundOk;
}

bool hexId(const QString& text, unsigned* out) {
  bool ok = false;
  // Parsed as hex and limited to 16 bits: "046d" gives 0x46D, while "12345" is rejected.
  const unsigned v = text.trimmed().toUInt(&ok, 16);
  if (!ok || v > 0xFFFF) return false;
  *out = v;
  return true;
}

}  // namespace

int EnumCaptureEndpoints(std::vector<AudioEndpoint>& out) {
  PulseConnection::Lock lock;
  return enumerate(out, true, kMaxEndpoints);
}

int EnumPlaybackEndpoints(std::vector<AudioEndpoint>& out) {
  PulseConnection::Lock lock;
  return enumerate(out, false, kMaxEndpoints);
}

// No lock is taken and no limit is set, unlike EnumCaptureEndpoints.
int ListCaptureEndpointsLocked(std::vector<AudioEndpoint>& out) { return enumerate(out, true, size_t(-1)); }

bool ReadEndpointProperties(EndpointKind kind, const QString& endpointId, QString* hardwareId,
                            QString* deviceDescription) {
  PulseConnection::Lock lock;
  return ReadEndpointPropertiesLocked(kind, endpointId, hardwareId, deviceDescription);
}

bool ReadEndpointPropertiesLocked(EndpointKind kind, const QString& endpointId, QString* hardwareId,
                                  QString* deviceDescription) {
  auto& pc = PulseConnection::instance();
  if (!pc.ensure()) return false;
  Collect st;
  st.limit = 1;
  const QByteArray name = endpointId.toUtf8();
  pa_operation* op =
      kind == EndpointKind::Capture
          ? pa_context_get_source_info_by_name(pc.context(), name.constData(), collect<pa_source_info>, &st)
          : pa_context_get_sink_info_by_name(pc.context(), name.constData(), collect<pa_sink_info>, &st);
  if (!op) return false;
  // The wait's result is ignored; success is judged only by whether an item arrived.
  pc.waitOperation(op);
  if (st.list.empty()) return false;
  if (hardwareId) *hardwareId = st.list.front().hardwareId;
  if (deviceDescription) *deviceDescription = st.list.front().deviceName;
  return true;
}

QString HardwareIdFromIds(const QString& bus, const QString& vendorId, const QString& productId) {
  unsigned vid = 0, pid = 0;
  if (!hexId(vendorId, &vid) || !hexId(productId, &pid)) return QString();
  const QString b = bus.trimmed().toLower();
  // E.g. bus "pci", vendor "8086", product "a170" gives PCI\VEN_8086&DEV_A170; any other bus, even
  // an empty one, gives the USB form.
  if (b == QLatin1String("pci"))
    return QStringLiteral("PCI\\VEN_%1&DEV_%2")
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'))
        .toUpper();
  return QStringLiteral("USB\\VID_%1&PID_%2").arg(vid, 4, 16, QLatin1Char('0')).arg(pid, 4, 16, QLatin1Char('0')).toUpper();
}

QString HardwareIdFromSysfs(const QString& root, const QString& sysfsPath) {
  // A path with ".." is refused, so the walk below cannot leave the root.
  if (sysfsPath.contains(QLatin1String(".."))) return QString();
  QString dir = QDir::cleanPath(root + QLatin1Char('/') + sysfsPath);
  const QString top = QDir::cleanPath(root);
  auto readId = [](const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // Reads at most 16 bytes and trims the trailing newline.
    return QString::fromLatin1(f.read(16)).trimmed();
  };
  // Climbs parent directories while still below the root; the first directory holding both id
  // files, such as a USB device above a sound card's directory, gives the id.
  while (dir.startsWith(top) && dir.size() > top.size()) {
    if (QFile::exists(dir + QStringLiteral("/idVendor")) && QFile::exists(dir + QStringLiteral("/idProduct")))
      return HardwareIdFromIds(QStringLiteral("usb"), readId(dir + QStringLiteral("/idVendor")),
                               readId(dir + QStringLiteral("/idProduct")));
    const int slash = dir.lastIndexOf(QLatin1Char('/'));
    // Stops at the filesystem root rather than truncating to an empty path.
    if (slash <= 0) break;
    dir.truncate(slash);
  }
  return QString();
}

}  // namespace platform
