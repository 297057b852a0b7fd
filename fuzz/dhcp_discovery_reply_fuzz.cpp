// The discovery dialog reads replies of any host that answers the broadcast: a reply adds at most
// two entries, each of an address, a port and a name of at most 80 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/dhcp_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DhcpDiscoveryDialog dialog;
  dialog.ClearDeviceList();
  std::string text(reinterpret_cast<const char*>(data), size);
  const uint8_t sender[4] = {10, 0, 0, 5};
  dialog.HandleDiscoveryReply(sender, 51234, text.c_str());
  if (dialog.devices.size() > 2) abort();
  for (const std::string& entry : dialog.devices) {
    if (entry.size() > 21 + 1 + 80) abort();
    std::string url = DhcpDiscoveryDialog::DeviceUrl(entry);
    if (!url.empty() && url.compare(0, 7, "http://") != 0) abort();
    if (url.find_first_not_of("http:/0123456789.") != std::string::npos) abort();
  }
  return 0;
}
