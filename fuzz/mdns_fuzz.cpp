// Multicast DNS datagrams as heard on the network.
#include "devices/mdns.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  // Copy into a buffer of exactly the datagram's size so that any read past
  // the end shows up under the address sanitizer.
  std::vector<uint8_t> d(data, data + size);
  std::vector<TListItem> units;
  MdnsParser p;
  p.log = [](const QString&) {};
  p.onAnnouncement = [&](const QString& label) {
    AddFoundUnit(units, label, 0x7F000001u);
  };
  p.mdns_parse_packet(d.data(), int(d.size()));
  for (const TListItem& u : units)
    if (u.liPort < 1 || u.liPort > 65535) __builtin_trap();
  return 0;
}
