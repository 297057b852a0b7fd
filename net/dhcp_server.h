// dhcp_server.h — the device discovery dialog's work without a window: for ten seconds it broadcasts
// the roziVOZ discovery and lists the servers that answer, listens to DHCP traffic of devices whose
// hardware address lies in the configured block, and when such a device gets no address from a DHCP
// server within a second, offers it one itself (own address with the last byte XOR 0xAA) and
// acknowledges the device's request for it. The window (shell/gui) only shows the texts kept here
// and forwards its buttons and its 100 ms timer.
// Rules a caller must know:
// - All sockets go through DhcpSocketLayer, so tests script the network; the default is POSIX UDP.
// - Ports 67 and 68 need root or CAP_NET_BIND_SERVICE; without either port the start fails (state 0).
// - Without a hardware-address block (DhcpMacBlock, empty by default; the dialog has a field for it)
//   no device is ever offered an address and no DHCP traffic is taken as a device's; the memo says
//   so for each device that asks.
// - With a local address (LocalIP) the discovery, offers and acknowledges leave only through the
//   network interface that holds it. With "Any" (an empty LocalIP) the discovery goes out on every
//   interface that is up (the loopback aside), and an offer through the interface the device's
//   request came in on, from that interface's address.
// - An offer names a usable host address of the own subnet only (neither the network nor the
//   broadcast address, nor the own one); where the subnet has none, the memo says why.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint16_t DHCP_SERVER_PORT = 67, DHCP_CLIENT_PORT = 68, DHCP_DISCOVERY_PORT = 51234;
constexpr int DHCP_RX_BUFFER = 8192;

// The fields of a BOOTP/DHCP datagram that this program reads.
struct DhcpPacket {
  uint8_t op, htype, hlen, hops;
  uint32_t xid;
  uint16_t secs, flags;
  uint8_t ciaddr[4], yiaddr[4], siaddr[4], giaddr[4];
  uint8_t chaddr[16];
  int hasCookie;         // the magic cookie follows the fixed part
  int messageType;       // option 53, 0 when absent
  uint8_t requested[4];  // option 50, zero when absent
  uint8_t serverId[4];   // option 54, zero when absent
};
// 1 when the datagram holds at least the fixed part up to the hardware address (44 bytes) with op 1
// or 2; options are read when the cookie follows, each one only within the datagram.
int DHCP_ReadPacket(const uint8_t* datagram, int length, DhcpPacket* out);

// Log texts. Each writes at most size - 1 characters and always terminates.
const char* DHCP_IpText(const uint8_t address[4], char* text, int size);
void DHCP_FormatPacket(const uint8_t* datagram, int length, char* text, int size);
void DHCP_FormatDatagram(const uint8_t address[4], int port, const uint8_t* datagram, int length, char* text,
                         int size);

// A reply (message type 2 offer, 5 ack) for a device: copies the client's transaction id, flags and
// hardware address; "your" address, the server identifier and subnet mask options; 300 bytes.
int DHCP_BuildReply(const DhcpPacket& request, int messageType, const uint8_t yourAddress[4],
                    const uint8_t serverAddress[4], const uint8_t subnetMask[4], uint32_t leaseSeconds,
                    uint8_t* out, int size);

// The hardware-address block: "XX:XX:XX:XX:XX" (the fifth byte's upper four bits count). 1 when
// the text is such a block; an empty text gives 0 and a block that matches nothing.
struct DhcpMacBlock {
  uint8_t bytes[5] = {0, 0, 0, 0, 0};
  bool valid = false;
};
int DHCP_ParseMacBlock(const char* text, DhcpMacBlock* block);
bool DHCP_MacInBlock(const DhcpMacBlock& block, const uint8_t mac[6]);

// An address of this PC on a network interface that is up.
struct DhcpOwnAddress {
  uint8_t address[4];
  uint8_t mask[4];
};

// The address the dialog offers a device when the own address is `own` in the subnet of `mask`:
// the own address with the host bits of its last byte XOR 0xAA, or, where that is the network or
// broadcast address, the next usable host address. 0 when the subnet holds no host address but
// the own one (a /31 or /32), or the mask is none.
int DHCP_OfferAddress(const uint8_t own[4], const uint8_t mask[4], uint8_t out[4]);

// The sockets the dialog needs. Errors are errno values.
class DhcpSocketLayer {
 public:
  virtual ~DhcpSocketLayer() = default;
  // A UDP socket, with SO_BROADCAST when asked, bound to the port (0: not bound) on any address;
  // with an interface address, tied to the network interface that holds it (step "bind" on failure). -1 with *error and the
  // call that failed in *step ("socket", "setsockopt", "bind").
  virtual int Open(bool broadcast, uint16_t port, const uint8_t* interfaceAddress, int* error, const char** step) = 0;
  // 1 readable, 0 not within waitMs, -1 with *error.
  virtual int WaitReadable(int socket, int waitMs, int* error) = 0;
  virtual int ReceiveFrom(int socket, uint8_t* buffer, int size, uint8_t from[4], uint16_t* port, int* error) = 0;
  virtual int SendTo(int socket, const uint8_t* data, int length, const uint8_t to[4], uint16_t port, int* error) = 0;
  virtual void Close(int socket) = 0;
  // The subnet mask of the interface that holds the address; 0 when none does.
  virtual int InterfaceMask(const uint8_t address[4], uint8_t mask[4]) = 0;
  // The addresses of this PC on the interfaces that are up, the loopback aside.
  virtual std::vector<DhcpOwnAddress> OwnAddresses() { return {}; }
  // Sends out of the interface that holds `via` (a broadcast to 255.255.255.255 leaves there).
  virtual int SendToVia(int socket, const uint8_t* data, int length, const uint8_t to[4], uint16_t port,
                        const uint8_t via[4], int* error) {
    (void)via;
    return SendTo(socket, data, length, to, port, error);
  }
  // The own address of the interface on which the last datagram received on the socket came in;
  // 0 when that is not known.
  virtual int ArrivedOn(int socket, uint8_t address[4]) {
    (void)socket;
    (void)address;
    return 0;
  }
};
DhcpSocketLayer* DHCP_PosixLayer();

// Kept for the whole run, beside the dialog.
struct DhcpKnownDevice {
  uint8_t mac[6];
  uint8_t address[4];   // zero when none is known
  uint8_t own[4];
  uint32_t xid;         // of the device's last discover
  uint16_t flags;
};
extern DhcpKnownDevice DHCP_Known;

// State
constexpr int DHCPDLG_FAILED = 0, DHCPDLG_WAITING = 1, DHCPDLG_DISCOVERING = 2, DHCPDLG_DONE = 3,
              DHCPDLG_SERVED_ELSEWHERE = 5, DHCPDLG_OFFERED = 6;

// What the dialog needs from the tool.
struct DhcpDialogHost {
  std::function<std::string()> localIp;                 // LocalIP
  std::function<std::string()> macBlock;                // DhcpMacBlock
  std::function<void(const std::string&, int)> takeRemote;   // RemoteIP and TransferMedium
  std::function<int(const std::string&)> openUrl;      // the desktop's URL opener; 1 when opened
  std::function<void(int)> openHelp;                    // help topic
  std::function<void(const std::string&)> memoAppended;   // each text as it is added to the memo
  std::function<void()> close;                          // the window closes
  // The texts shown (formats before they are filled) in the program's language; null: English.
  std::function<const char*(const char*)> translate;
};

class DhcpDiscoveryDialog {
 public:
  explicit DhcpDiscoveryDialog(DhcpSocketLayer* layer = nullptr);
  ~DhcpDiscoveryDialog();
  DhcpDiscoveryDialog(const DhcpDiscoveryDialog&) = delete;
  DhcpDiscoveryDialog& operator=(const DhcpDiscoveryDialog&) = delete;

  DhcpDialogHost host;

  // Shown texts and controls.
  std::string caption = "DHCP Server / Discover Ethernet Devices by ORV";
  std::string labInfo, memo;
  std::vector<std::string> devices;
  int selected = -1;
  bool devicesVisible = false, connectVisible = false;

  // Handlers.
  void FormShow();
  void FormClose();
  void Btn_OkClick();
  void Btn_CancelClick();
  void Btn_HelpClick();
  void Btn_ConnectClick();
  void Timer1Timer();   // every 100 ms

  // Steps.
  void ShowIntro();
  void ClearDeviceList();
  void AddDevice(const uint8_t address[4], int port, const char* name);
  void TakeLocalAddress();
  int StartDiscovery();
  int SendDiscovery();
  void HandleDiscoveryReply(const uint8_t sender[4], int senderPort, const char* text);
  int PollSocket(int socket, bool dhcp);
  bool TakeDiscoveryReply();   // one discovery answer waiting in the socket, if any: true if taken
  void ShowDeviceDetected();
  void ActAsDhcpServer();
  int OpenOfferSocket();
  int SendOffer();
  void ForgetDeviceAddress();
  void AnswerDevice();   // while offered: the device's request gets the acknowledge
  void TellNoOffer(const uint8_t mac[6]);   // once per device: why it gets no offer
  void TellServingAnother(const uint8_t mac[6]);   // once per device of the block while one is served
  std::string OwnAddressText() const;       // "My IP": the own address, or with "Any" every one

  // The URL Connect opens for an entry ("" when it names no address).
  static std::string DeviceUrl(const std::string& entry);

  int State() const { return state; }
  static constexpr int kTimerMs = 100;

  // Where the discovery goes (tests aim it at a loopback port).
  uint8_t discoveryTarget[4] = {255, 255, 255, 255};
  uint16_t discoveryPort = DHCP_DISCOVERY_PORT;
  uint16_t serverPort = DHCP_SERVER_PORT, clientPort = DHCP_CLIENT_PORT;

  // "Any" as the local address: the discovery goes out on each of `ownAddresses`.
  bool anyInterface = false;
  std::vector<DhcpOwnAddress> ownAddresses;
  // Devices told once why they get no offer (hardware addresses).
  std::vector<std::string> devicesToldNoOffer;
  // The user changed the block of devices to serve (the dialog's field): read it again.
  void MacBlockChanged();

  int reportErrors = 1;
  int discoverySocket = -1, serverSocket = -1, clientSocket = -1, offerSocket = -1;
  int datagramCount = 0;
  int state = DHCPDLG_WAITING;
  int discoverySent = 0;
  int discoveryCountdown = 0, sendCountdown = 0, offerCountdown = 0;
  int lastError = 0;
  uint8_t rxBuffer[DHCP_RX_BUFFER + 1];
  int rxLength = 0;
  uint16_t rxPort = 0;
  uint8_t rxAddress[4] = {0, 0, 0, 0};
  int acknowledged = 0;

 private:
  void Append(const std::string& text);
  const char* Tr(const char* text) const;
  void ErrorLine(const char* format, int error);
  void CloseSockets();
  DhcpSocketLayer* layer;
  DhcpMacBlock block;
};
