#include "platform/audio_endpoints.h"

#include "core/log.h"
#include "platform/pulse_core.h"

#include <QDir>
#include <QFile>

namespace platform {

namespace {

QString prop(const pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}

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
  e.description = QString::fromUtf8(description ? description : name).left(127);
  e.module = e.guid.left(127);
  e.hardwareId = hardwareIdOf(p);
  e.deviceName = prop(p, PA_PROP_DEVICE_PRODUCT_NAME);
  if (e.deviceName.isEmpty()) e.deviceName = e.description;
  return e;
}

struct ListState {
  std::vector<AudioEndpoint>* out;
  bool done = false;
};

void onSource(pa_context*, const pa_source_info* i, int eol, void* ud) {
  auto* st = static_cast<ListState*>(ud);
  if (eol) {
    st->done = true;
    PulseConnection::instance().signal();
    return;
  }
  // A monitor repeats what a playback endpoint plays: not a capture device.
  if (i->monitor_of_sink != PA_INVALID_INDEX) return;
  if (int(st->out->size()) < kMaxEndpoints) st->out->push_back(endpointOf(i->name, i->description, i->proplist));
}

void onSink(pa_context*, const pa_sink_info* i, int eol, void* ud) {
  auto* st = static_cast<ListState*>(ud);
  if (eol) {
    st->done = true;
    PulseConnection::instance().signal();
    return;
  }
  if (int(st->out->size()) < kMaxEndpoints) st->out->push_back(endpointOf(i->name, i->description, i->proplist));
}

int enumerate(std::vector<AudioEndpoint>& out, bool capture) {
  out.clear();
  auto& pc = PulseConnection::instance();
  PulseConnection::Lock lock;
  QString error;
  if (!pc.ensure(&error)) {
    LogLine(QStringLiteral("Sound endpoints: ") + error);
    return kSoundNoServer;
  }
  ListState st{&out};
  pa_operation* op = capture ? pa_context_get_source_info_list(pc.context(), onSource, &st)
                             : pa_context_get_sink_info_list(pc.context(), onSink, &st);
  if (!op) return kSoundStreamFailed;
  if (!pc.waitOperation(op) || !st.done) {
    out.clear();
    return kSoundTimeout;
  }
  return kSoundOk;
}

bool hexId(const QString& text, unsigned* out) {
  bool ok = false;
  const unsigned v = text.trimmed().toUInt(&ok, 16);
  if (!ok || v > 0xFFFF) return false;
  *out = v;
  return true;
}

}  // namespace

int EnumCaptureEndpoints(std::vector<AudioEndpoint>& out) { return enumerate(out, true); }
int EnumPlaybackEndpoints(std::vector<AudioEndpoint>& out) { return enumerate(out, false); }

bool ReadEndpointProperties(EndpointKind kind, const QString& endpointId, QString* hardwareId,
                            QString* deviceDescription) {
  PulseConnection::Lock lock;
  return ReadEndpointPropertiesLocked(kind, endpointId, hardwareId, deviceDescription);
}

bool ReadEndpointPropertiesLocked(EndpointKind kind, const QString& endpointId, QString* hardwareId,
                                  QString* deviceDescription) {
  auto& pc = PulseConnection::instance();
  if (!pc.ensure()) return false;
  struct State {
    bool found = false;
    bool done = false;
    AudioEndpoint ep;
  } st;
  const QByteArray name = endpointId.toUtf8();
  pa_operation* op = nullptr;
  if (kind == EndpointKind::Capture) {
    op = pa_context_get_source_info_by_name(
        pc.context(), name.constData(),
        [](pa_context*, const pa_source_info* i, int eol, void* ud) {
          auto* s = static_cast<State*>(ud);
          if (eol) {
            s->done = true;
            PulseConnection::instance().signal();
          } else if (i) {
            s->found = true;
            s->ep = endpointOf(i->name, i->description, i->proplist);
          }
        },
        &st);
  } else {
    op = pa_context_get_sink_info_by_name(
        pc.context(), name.constData(),
        [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
          auto* s = static_cast<State*>(ud);
          if (eol) {
            s->done = true;
            PulseConnection::instance().signal();
          } else if (i) {
            s->found = true;
            s->ep = endpointOf(i->name, i->description, i->proplist);
          }
        },
        &st);
  }
  if (!op) return false;
  pc.waitOperation(op);
  if (!st.found) return false;
  if (hardwareId) *hardwareId = st.ep.hardwareId;
  if (deviceDescription) *deviceDescription = st.ep.deviceName;
  return true;
}

QString HardwareIdFromIds(const QString& bus, const QString& vendorId, const QString& productId) {
  unsigned vid = 0, pid = 0;
  if (!hexId(vendorId, &vid) || !hexId(productId, &pid)) return QString();
  const QString b = bus.trimmed().toLower();
  if (b == QLatin1String("pci"))
    return QStringLiteral("PCI\\VEN_%1&DEV_%2")
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'))
        .toUpper();
  return QStringLiteral("USB\\VID_%1&PID_%2").arg(vid, 4, 16, QLatin1Char('0')).arg(pid, 4, 16, QLatin1Char('0')).toUpper();
}

QString HardwareIdFromSysfs(const QString& root, const QString& sysfsPath) {
  if (sysfsPath.contains(QLatin1String(".."))) return QString();
  QString dir = QDir::cleanPath(root + QLatin1Char('/') + sysfsPath);
  const QString top = QDir::cleanPath(root);
  auto readId = [](const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.read(16)).trimmed();
  };
  while (dir.startsWith(top) && dir.size() > top.size()) {
    if (QFile::exists(dir + QStringLiteral("/idVendor")) && QFile::exists(dir + QStringLiteral("/idProduct")))
      return HardwareIdFromIds(QStringLiteral("usb"), readId(dir + QStringLiteral("/idVendor")),
                               readId(dir + QStringLiteral("/idProduct")));
    const int slash = dir.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) break;
    dir.truncate(slash);
  }
  return QString();
}

}  // namespace platform
