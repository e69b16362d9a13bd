#pragma once
// Device plug and unplug notices.
//
// The kernel's device events (libudev) and the sound server's endpoint
// events are turned into one kind of notice, shaped like the device-change
// messages the catalogue reacts to: an event code (arrival or removal), a
// device type (a port, or a device interface with its class and name).

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace platform {

constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_PORT = 3;
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

// Interface classes: a USB device, and an audio endpoint (sound card or a
// capture or playback endpoint of the sound server).
extern const char* const kUsbDeviceInterfaceClass;
extern const char* const kAudioEndpointInterfaceClass;

struct DeviceChangeMessage {
  uint32_t event = 0;    // DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE
  uint32_t devType = 0;  // DBT_DEVTYP_PORT, DBT_DEVTYP_DEVICEINTERFACE
  QString classGuid;     // interface class of a device interface
  QString name;          // port name or interface name ("\\?\USB#VID_08BB&PID_2906#...")
};

// The notice of one kernel device event, or nothing for events that do not
// concern measuring inputs. `product` is the kernel's "PRODUCT" property of
// a USB device ("8bb/2906/100").
struct UdevEvent {
  QString action;     // "add", "remove", ...
  QString subsystem;  // "usb", "sound", "tty"
  QString devtype;    // "usb_device", ...
  QString sysname;    // "1-2", "card1", "ttyUSB0"
  QString devnode;    // "/dev/ttyUSB0"
  QString product;
};
std::optional<DeviceChangeMessage> MessageFromUdev(const UdevEvent& e);

// Watches the kernel and the sound server and reports each notice on the
// thread that created it.
class HotplugMonitor : public QObject {
  Q_OBJECT
 public:
  explicit HotplugMonitor(QObject* parent = nullptr);
  ~HotplugMonitor() override;
  // Starts both sources; true when at least one of them runs.
  bool start();
  bool kernelEventsRunning() const { return monitor_ != nullptr; }
  bool soundEventsRunning() const { return listener_ != 0; }

 Q_SIGNALS:
  void deviceChange(const platform::DeviceChangeMessage& message);

 private:
  void readKernelEvent();
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  int listener_ = 0;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::DeviceChangeMessage)
