#pragma once
// The serial ports the device scan probes, with the port class that decides
// how a port is tried ("VCP": a Tamsel unit, else the serial bass meter;
// "USBSER00" and "com0com10": a Tamsel unit only).
//
// On Linux: ttyUSB* ports are "VCP", ttyACM* ports "USBSER00"; where the
// port's USB ids are known they decide instead (the Tamsel unit's own
// interface 0483:5740 is "USBSER00", FTDI adapters 0403:* "VCP"). Further
// ports come from settings.ini, section "SerialPorts": any key, value
// "PATH,CLASS" (for example "Port1=/dev/pts/5,VCP"), so that a
// pseudo-terminal or an unusual adapter can be offered.

#include <QString>

#include <cstdint>
#include <vector>

namespace devices {

struct SerialPortCandidate {
  QString path;       // what the port is opened by
  QString className;  // "VCP", "USBSER00", "com0com10"
  int portNum = 0;    // the number at the end of the port's name
};

// The class of a system port by its name and, when known, its USB ids;
// empty when the port is not one the station tries.
QString SerialPortClass(const QString& systemName, bool hasIds, uint16_t vendorId, uint16_t productId);
// The number at the end of a port name ("ttyUSB12" -> 12, "/dev/pts/7" -> 7).
int SerialPortNumber(const QString& name);

// Ports of the system with a class, then the extra ports of the settings.
std::vector<SerialPortCandidate> ListSerialPortCandidates();

}  // namespace devices
