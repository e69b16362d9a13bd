/*
 * Turns kernel device events from libudev and the sound server's source and sink events into
 * DeviceChangeMessage notices, which it emits through deviceChange. MessageFromUdev is a pure
 * translation that keeps only serial ports, whole USB devices and sound cards.
 * HotplugMonitor::start opens a netlink monitor whose socket a QSocketNotifier watches, and it
 * registers a PulseConnection listener. Kernel events are read and emitted on the monitor's own
 * thread. Server events arrive on the server thread and are queued back to the monitor's thread.
 */
#include "platform/hotplug.h"

#include "core/log.h"
#include "platform/pulse_core.h"

#include <QSocketNotifier>
#include <QStringList>

#include <libudev.h>

namespace platform {

const char* const kUsbDeviceInterfaceClass = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
const char* const kAudioEndpointInterfaceClass = "{8E9DEB15-631B-4F4E-A1EC-B383AD609A09}";

// Only add and remove produce a notice. The event code is set first, so each branch below fills in
// only the type and the name.
std::optional<DeviceChangeMessage> MessageFromUdev(const UdevEvent& e) {
  DeviceChangeMessage m;
  if (e.action == QLatin1String("add"))
    m.event = DBT_DEVICEARRIVAL;
  else if (e.action == QLatin1String("remove"))
    m.event = DBT_DEVICEREMOVECOMPLETE;
  else
    return std::nullopt;  // change, bind, unbind: nothing came or went

  if (e.subsystem == QLatin1String("tty")) {
    // Serial adapters, modems and Bluetooth serial links; not the fixed
    // console and legacy ports.
    static const QStringList kinds = {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"), QStringLiteral("rfcomm")};
    bool known = false;
    // A prefix match: "ttyUSB0" and "rfcomm1" pass, "ttyS0" does not.
    for (const auto& k : kinds) known = known || e.sysname.startsWith(k);
    if (!known) return std::nullopt;
    m.devType = DBT_DEVTYP_PORT;
    // The device node, such as "/dev/ttyUSB0", is preferred; the bare kernel name is used when the
    // event carries none.
    m.name = e.devnode.isEmpty() ? e.sysname : e.devnode;
    return m;
  }
  if (e.subsystem == QLatin1String("usb") && e.devtype == QLatin1String("usb_device")) {
    // "8bb/2906/100": vendor, product, release in hexadecimal.
    const QStringList parts = e.product.split(QLatin1Char('/'));
    bool okV = false, okP = false;
    // A missing or non-hexadecimal field leaves okV or okP false, so the plain "\\?\USB#" name
    // below is used.
    const uint vid = parts.value(0).toUInt(&okV, 16);
    const uint pid = parts.value(1).toUInt(&okP, 16);
    m.devType = DBT_DEVTYP_DEVICEINTERFACE;
    m.classGuid = QString::fromLatin1(kUsbDeviceInterfaceClass);
    // Worked: product "8bb/2906/100" with sysname "1-2" gives "\\?\USB#VID_08BB&PID_2906#1-2#"
    // followed by the lowercased class. toUpper runs before the last arg, so the kernel name and
    // the class keep their own case.
    if (okV && okP && vid <= 0xFFFF && pid <= 0xFFFF)
      m.name = QStringLiteral("\\\\?\\USB#VID_%1&PID_%2#%3#%4")
                   .arg(vid, 4, 16, QLatin1Char('0'))
                   .arg(pid, 4, 16, QLatin1Char('0'))
                   .toUpper()
                   .arg(e.sysname, m.classGuid.toLower());
    else
      m.name = QStringLiteral("\\\\?\\USB#") + e.sysname;
    return m;
  }
  // Only whole cards such as "card1" count, not the other nodes of the sound subsystem.
  if (e.subsystem == QLatin1String("sound") && e.sysname.startsWith(QLatin1String("card"))) {
    m.devType = DBT_DEVTYP_DEVICEINTERFACE;
    m.classGuid = QString::fromLatin1(kAudioEndpointInterfaceClass);
    m.name = QStringLiteral("\\\\?\\SOUND#") + e.sysname;
    return m;
  }
  return std::nullopt;
}

HotplugMonitor::HotplugMonitor(QObject* parent) : QObject(parent) {
  // Registering the type lets the queued emission in start carry a DeviceChangeMessage across
  // threads.
  qRegisterMetaType<platform::DeviceChangeMessage>();
}

HotplugMonitor::~HotplugMonitor() {
  // The listener goes first because its lambda captures this and is called on the server thread.
  if (listener_) PulseConnection::instance().removeListener(listener_);
  delete notifier_;
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

bool HotplugMonitor::start() {
  // A later call sets up only a source that is not running yet.
  if (!monitor_) {
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_) {
      // Filtering by subsystem keeps events that MessageFromUdev would drop off the socket.
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "sound", nullptr);
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
      if (udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
      }
    }
    if (monitor_) {
      // The notifier is a child of this object and fires on this object's thread whenever the
      // netlink socket is readable.
      notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, [this] { readKernelEvent(); });
    } else {
      LogLine(QStringLiteral("Device monitor: kernel device events are not available"));
    }
  }
  if (!listener_) {
    {
      PulseConnection::Lock lock;
      QString error;
      if (!PulseConnection::instance().ensure(&error))
        LogLine(QStringLiteral("Device monitor: sound server events are not available (") + error + QLatin1Char(')'));
    }
    // The listener stays even when the server is not there yet: it hears the
    // server's endpoints from the next connection on.
    listener_ = PulseConnection::instance().addListener([this](pa_subscription_event_type_t t, uint32_t idx) {
      // Only new and removed sources and sinks become notices; change events are dropped.
      const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
      const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
      if (facility != PA_SUBSCRIPTION_EVENT_SOURCE && facility != PA_SUBSCRIPTION_EVENT_SINK) return;
      if (type != PA_SUBSCRIPTION_EVENT_NEW && type != PA_SUBSCRIPTION_EVENT_REMOVE) return;
      DeviceChangeMessage m;
      m.event = type == PA_SUBSCRIPTION_EVENT_NEW ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
      m.devType = DBT_DEVTYP_DEVICEINTERFACE;
      m.classGuid = QString::fromLatin1(kAudioEndpointInterfaceClass);
      // Sources are named "capture" and sinks "render", each followed by the server's index. For
      // example, sink 3 gives "\\?\SWD#MMDEVAPI#render#3".
      m.name = QStringLiteral("\\\\?\\SWD#MMDEVAPI#%1#%2")
                   .arg(facility == PA_SUBSCRIPTION_EVENT_SOURCE ? QStringLiteral("capture") : QStringLiteral("render"))
                   .arg(idx);
      // This lambda runs on the server thread with its lock held, so the signal is queued to this
      // object's thread instead of being emitted here.
      QMetaObject::invokeMethod(this, [this, m] { Q_EMIT deviceChange(m); }, Qt::QueuedConnection);
    });
  }
  // Listener ids start at 1, so a nonzero listener_ means the server listener was added.
  return monitor_ != nullptr || listener_ != 0;
}

void HotplugMonitor::readKernelEvent() {
  if (!monitor_) return;
  // Each activation receives one device; a null result means nothing could be received.
  udev_device* dev = udev_monitor_receive_device(monitor_);
  if (!dev) return;
  // libudev gives null for absent fields, and these become empty strings.
  auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
  UdevEvent e;
  e.action = text(udev_device_get_action(dev));
  e.subsystem = text(udev_device_get_subsystem(dev));
  e.devtype = text(udev_device_get_devtype(dev));
  e.sysname = text(udev_device_get_sysname(dev));
  e.devnode = text(udev_device_get_devnode(dev));
  e.product = text(udev_device_get_property_value(dev, "PRODUCT"));
  // Every field is already copied into a QString, so the device can be released before the
  // translation.
  udev_device_unref(dev);
  if (auto m = MessageFromUdev(e)) Q_EMIT deviceChange(*m);
}

}  // namespace platform
