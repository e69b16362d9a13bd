#pragma once
// Lists of the sound server's capture and playback endpoints, with what the
// device catalogue needs to recognise a meter: a stable identifier, the
// description a person sees, and the hardware identifier in the form
// "USB\VID_08BB&PID_2906" built from the device's USB vendor and product ids.

#include <QString>

#include <cstdint>
#include <vector>

namespace platform {

struct AudioEndpoint {
  QString guid;         // stable endpoint identifier (the server's endpoint name)
  QString description;  // what a person sees, at most 127 characters
  QString module;       // identifier text of the endpoint (its name again)
  QString hardwareId;   // "USB\VID_xxxx&PID_yyyy", empty when the ids are unknown
  QString deviceName;   // the device's product name, else the description
  uint32_t serverIndex = 0;  // the server's number of the endpoint (changes when it comes again)
};

// An enumeration reports at most this many endpoints.
constexpr int kMaxEndpoints = 16;

// Capture endpoints (monitors of playback endpoints are not capture devices)
// and playback endpoints, in the server's order. Return 0 or a SoundResult.
int EnumCaptureEndpoints(std::vector<AudioEndpoint>& out);
int EnumPlaybackEndpoints(std::vector<AudioEndpoint>& out);

// Every capture endpoint, without the enumeration's limit, for a caller that
// holds the sound server's lock (once).
int ListCaptureEndpointsLocked(std::vector<AudioEndpoint>& out);

enum class EndpointKind { Render, Capture };
// The stored properties of one endpoint: its hardware identifier and the
// device description. False when the endpoint is not known (any more).
bool ReadEndpointProperties(EndpointKind kind, const QString& endpointId, QString* hardwareId,
                            QString* deviceDescription);
// The same for a caller that holds the sound server's lock (once).
bool ReadEndpointPropertiesLocked(EndpointKind kind, const QString& endpointId, QString* hardwareId,
                                  QString* deviceDescription);

// "USB\VID_08BB&PID_2906" from a bus name and the ids as the server reports
// them ("08bb"); "PCI\VEN_xxxx&DEV_yyyy" for PCI devices; empty when either id
// is missing or not hexadecimal.
QString HardwareIdFromIds(const QString& bus, const QString& vendorId, const QString& productId);
// The same from the device's sysfs path ("/devices/.../sound/card1"): the
// nearest parent with idVendor and idProduct files (a USB device). `root`
// is "/sys" on a running system.
QString HardwareIdFromSysfs(const QString& root, const QString& sysfsPath);

}  // namespace platform
