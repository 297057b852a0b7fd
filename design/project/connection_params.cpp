/*
 * Keeps the settings for reaching a terminal in ToolSettings. The dialog commands work on a copy
 * of the current value and store it only on IDOK; otherwise they return 0 and the setting stays.
 * Discovery runs the local address choice first and then opens its window through the shared view
 * pointer, which is never null.
 */
#include "design/project/connection_params.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>

#include "design/pages/dialog_service.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {
ConnectionView headlessView;
ConnectionView* view = &headlessView;

// The address a new terminal answers on, and the port of its CAN-via-UDP server.
constexpr int kDefaultAddress[4] = {192, 168, 0, 100};
constexpr int kDefaultPort = 55556;
}  // namespace

// The view is not owned: it must outlive its use here, or be replaced by passing null.
void Connection_SetView(ConnectionView* v) { view = v ? v : &headlessView; }

std::vector<std::string> LocalIpAddressesFrom(const ifaddrs* list) {
  std::vector<std::string> out;
  for (const ifaddrs* i = list; i && out.size() < 10; i = i->ifa_next) {
    // An interface may have no address at all, and the cast below is valid only for AF_INET
    // entries.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> LocalIpAddresses() {
  ifaddrs* list = nullptr;
  // On failure the list is empty, so SelectLocalIP still offers "Any" and the loopback address.
  if (getifaddrs(&list) != 0) return {};
  std::vector<std::string> out = LocalIpAddressesFrom(list);
  freeifaddrs(list);
  return out;
}

void SetTransferMedium(int medium) {
  // Another number, such as 3, leaves the medium as it was.
  if (medium == 1 || medium == 2 || medium == 7) ToolSettings.TransferMedium = medium;
}

int SelectLocalIP() {
  // "Any" (an empty LocalIP) lets the system choose; then the interfaces' addresses.
  std::vector<std::string> items = {"Any"};
  for (const std::string& address : LocalIpAddresses()) items.push_back(address);
  // A terminal on this PC (a simulated one, a gateway) is reached from the loopback address.
  items.push_back("127.0.0.1");
  // -1 means no row is preselected: the stored address belongs to no current interface. The search
  // starts at 1 because row 0 is "Any", which is stored as an empty string.
  int index = ToolSettings.LocalIP.empty() ? 0 : -1;
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i] == ToolSettings.LocalIP) index = int(i);
  if (Dialogs().SelectFromList(TranslateString("Select local IP address for Ethernet"),
                               TranslateString("(each interface has its own 'local IP')"), items, index,
                               341) != IDOK)
    return 0;
  // OK without a selected row (-1) also stores the empty string, the same as "Any".
  ToolSettings.LocalIP = index >= 1 && index < int(items.size()) ? items[size_t(index)].substr(0, 39) : "";
  return 1;
}

int MI_DiscoverEthernetDevicesClick() {
  // Cancelling the address choice also cancels the discovery.
  if (!SelectLocalIP()) return 0;
  view->ShowDiscoveryWindow();
  return 1;
}

std::string RemoteIpDefaultText() {
  char text[40];
  std::snprintf(text, sizeof text, "default: %d.%d.%d.%d:%d", kDefaultAddress[0], kDefaultAddress[1],
                kDefaultAddress[2], kDefaultAddress[3], kDefaultPort);
  return text;
}

int MI_Conn_RemoteIPClick() {
  // Any text is taken; the file transfer reports an address it cannot read.
  std::string text = ToolSettings.RemoteIP;
  if (Dialogs().EditString("Vistrel", TranslateString("Enter remote IP address and port number"),
                           RemoteIpDefaultText().c_str(), text, 40, 340) != IDOK)
    return 0;
  ToolSettings.RemoteIP = text.substr(0, 40);
  return 1;
}

int MI_Conn_RemoteSerialNumberClick() {
  // -1: none.
  int value = ToolSettings.RemoteSerialNumber;
  // The dialog edits the local copy, with -1 as the lower limit so that "none" can be entered.
  if (Dialogs().EditNumberInRange("Vistrel", TranslateString("Enter the remote device's serial number"),
                                  TranslateString("(sometimes required for the connection)"), value, -1, INT32_MAX,
                                  92) != IDOK)
    return 0;
  ToolSettings.RemoteSerialNumber = value;
  return 1;
}
