// can_intf_choice.h — the logic of the CAN interface dialog: which radio item and tab belong to an
// interface type, the texts the controls show for a settings record, and what OK stores from them.
#pragma once
#include <string>
#include <vector>

#include "can/can_interface_settings.h"

// Tabs of the dialog, in their order.
enum CanIntfTab {
  CANINTF_TAB_INFO, CANINTF_TAB_CVUDP, CANINTF_TAB_NTCAN, CANINTF_TAB_PCAN_LIGHT, CANINTF_TAB_PCAN_USB,
  CANINTF_TAB_PCAN_API, CANINTF_TAB_KVASER, CANINTF_TAB_VECTOR, CANINTF_TAB_COUNT
};

constexpr int CANINTF_ITEM_COUNT = 8;
extern const char* const CanIntf_ItemTexts[CANINTF_ITEM_COUNT];

int CanIntf_ItemOfType(int interfaceType);   // 0 for 0, 3 and any unknown type
int CanIntf_TypeOfItem(int item);            // 0 for items outside 1..7
int CanIntf_TabOfItem(int item);             // -1 for items outside 0..7

// What the controls hold.
struct CanIntfFormValues {
  int item = 0;
  bool debug = false;
  std::string ntcanNet;
  bool startPcc = false, stopPcc = false;
  std::string ioPort, interrupt;
  std::string netNames;
  std::string vectorAccessMask, vectorChannelName;
  bool client = false, server = false;
  std::string remoteIp, remoteServerPort, localServerPort;
  std::string localIp;   // the text of the local-IP list
};

CanIntfFormValues CanIntf_ValuesOf(const CanInterfaceSettings& s);
// OK's check of the number fields: "" when each is a whole number in its range (the I/O port also
// "$" or "0x" and hexadecimal digits), else why the first one that is not is refused, quoting it,
// naming its range and the value `s` keeps for it. OK stores nothing while there is a refusal.
// `translate` gives the texts in the user's language (none: English).
std::string CanIntf_Refusal(const CanIntfFormValues& v, const CanInterfaceSettings& s,
                            const char* (*translate)(const char*) = nullptr);
// OK: stores the controls' values into the record; only values CanIntf_Refusal takes are stored
// (a field it would refuse keeps the record's value).
void CanIntf_Store(const CanIntfFormValues& v, CanInterfaceSettings& s);

// The IPv4 addresses of this computer's interfaces (loopback included), dotted.
std::vector<std::string> CanIntf_LocalIPv4Addresses();
