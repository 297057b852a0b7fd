#include "can/can_intf_choice.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const CanIntf_ItemTexts[CANINTF_ITEM_COUNT] = {
    "none", "ORV CAN-via-UDP", "ESD NTCAN-driver", "PCAN-Dongle LIGHT", "PCAN-USB LIGHT", "PEAK CanApi2 driver",
    "KVASER CANLIB", "VECTOR XL Driver"};

namespace {
// Interface type of each radio item.
const int kTypeOfItem[CANINTF_ITEM_COUNT] = {CANINTF_NONE, CANINTF_CVUDP, CANINTF_NTCAN, CANINTF_PCAN_DONGLE_LIGHT,
                                              CANINTF_PCAN_USB_LIGHT, CANINTF_PCAN_API2, CANINTF_KVASER,
                                              CANINTF_VECTOR_XL};

// A whole decimal number (blanks around it allowed), else `fallback`.
long DecimalOr(const std::string& text, long fallback) {
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  if (!*p) return fallback;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE) return fallback;
  while (*end == ' ') ++end;
  return *end ? fallback : v;
}

void CopyText(char* dest, size_t size, size_t maxChars, const std::string& text) {
  size_t n = std::min({text.size(), maxChars, size - 1});
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
}
}  // namespace

int CanIntf_ItemOfType(int type) {
  for (int i = 1; i < CANINTF_ITEM_COUNT; ++i)
    if (kTypeOfItem[i] == type) return i;
  return 0;
}

int CanIntf_TypeOfItem(int item) { return item >= 1 && item < CANINTF_ITEM_COUNT ? kTypeOfItem[item] : CANINTF_NONE; }

int CanIntf_TabOfItem(int item) { return item >= 0 && item < CANINTF_ITEM_COUNT ? item : -1; }

CanIntfFormValues CanIntf_ValuesOf(const CanInterfaceSettings& s) {
  CanIntfFormValues v;
  v.item = CanIntf_ItemOfType(s.interfaceType);
  v.debug = (s.debugFlags & 1) != 0;
  v.ntcanNet = std::to_string(s.ntcanNetNumber);
  v.startPcc = s.ntcanStartPcc != 0;
  v.stopPcc = s.ntcanStopPcc != 0;
  char hex[8];
  FormatHexDollar(uint32_t(s.pcanIoPort), 4, hex);
  v.ioPort = hex;
  v.interrupt = std::to_string(s.pcanInterrupt);
  v.netNames = s.pcanNetNames;
  v.vectorAccessMask = std::to_string(s.vectorAccessMask);
  v.vectorChannelName = s.vectorChannelName;
  v.client = (s.cvudpFlags & CANINTF_CVUDP_CLIENT) != 0;
  v.server = (s.cvudpFlags & CANINTF_CVUDP_SERVER) != 0;
  v.remoteIp = s.remoteIp;
  v.remoteServerPort = std::to_string(s.remoteServerPort);
  v.localServerPort = std::to_string(s.localServerPort);
  v.localIp = s.localIp;
  return v;
}

void CanIntf_Store(const CanIntfFormValues& v, CanInterfaceSettings& s) {
  s.interfaceType = CanIntf_TypeOfItem(v.item);
  s.debugFlags = (s.debugFlags & ~1) | (v.debug ? 1 : 0);
  s.ntcanNetNumber = int32_t(DecimalOr(v.ntcanNet, 1));
  s.ntcanStartPcc = v.startPcc ? 1 : 0;
  s.ntcanStopPcc = v.stopPcc ? 1 : 0;
  int port = ParseIntText(v.ioPort.c_str());
  s.pcanIoPort = port < 512 || port > 4095 ? 888 : port;
  int irq = int16_t(ParseIntText(v.interrupt.c_str()));
  s.pcanInterrupt = uint16_t(irq < 3 || irq > 15 ? 7 : irq);
  CopyText(s.pcanNetNames, sizeof s.pcanNetNames, 254, v.netNames);
  s.vectorAccessMask = int32_t(DecimalOr(v.vectorAccessMask, 1));
  CopyText(s.vectorChannelName, sizeof s.vectorChannelName, 254, v.vectorChannelName);
  s.cvudpFlags = (v.client ? CANINTF_CVUDP_CLIENT : 0) | (v.server ? CANINTF_CVUDP_SERVER : 0);
  CopyText(s.remoteIp, sizeof s.remoteIp, 39, v.remoteIp);
  s.remoteServerPort = uint16_t(DecimalOr(v.remoteServerPort, 55556));
  s.localServerPort = uint16_t(DecimalOr(v.localServerPort, 55557));
  CopyText(s.localIp, sizeof s.localIp, 39, v.localIp);
}

std::vector<std::string> CanIntf_LocalIPv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}
