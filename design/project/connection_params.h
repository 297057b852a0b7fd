// connection_params.h — the Transfer menu's connection commands: the transfer medium, the PC's local
// IP address (picked from the addresses of its network interfaces), the terminal's remote address
// and serial number, and the discovery window that finds a device on the local network.
// Headless: the dialogs go through the dialog service (design/pages/dialog_service.h); the window
// that the discovery command opens comes through ConnectionView.
#pragma once
#include <string>
#include <vector>

struct ifaddrs;

class ConnectionView {
 public:
  virtual ~ConnectionView() = default;
  virtual void ShowDiscoveryWindow() {}   // non-modal
};
void Connection_SetView(ConnectionView* view);   // null: the headless default (nothing shown)

// The IPv4 addresses of the interfaces that are up, the loopback left out, in the system's order,
// at most 10, as dotted text.
std::vector<std::string> LocalIpAddresses();
std::vector<std::string> LocalIpAddressesFrom(const ifaddrs* list);

// The media 1 (CAN), 2 (serial port) and 7 (UDP/IP); the choice takes effect with the next command.
void SetTransferMedium(int medium);

int SelectLocalIP();                          // 1 when an address was chosen (LocalIP set)
int MI_DiscoverEthernetDevicesClick();        // 1 when the discovery window was opened
int MI_Conn_RemoteIPClick();                  // 1 when RemoteIP was edited
int MI_Conn_RemoteSerialNumberClick();        // 1 when RemoteSerialNumber was edited
// "default: a.b.c.d:55556" with the terminal's default address.
std::string RemoteIpDefaultText();
