// The device discovery dialog over a scripted network: the discovery replies it lists, the DHCP
// traffic it watches, its own offer and acknowledge, the countdown, OK and Connect, and the log texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/dhcp_server.h"
#include "net/tests/fake_dhcp_layer.h"

namespace {

// A client's datagram: op, message type, MAC, transaction id, requested address, server id.
std::vector<uint8_t> Bootp(int op, int type, const uint8_t mac[6], uint32_t xid, const uint8_t* requested = nullptr,
                           const uint8_t* server = nullptr, const uint8_t* your = nullptr) {
  std::vector<uint8_t> d(300, 0);
  d[0] = uint8_t(op), d[1] = 1, d[2] = 6;
  d[4] = uint8_t(xid >> 24), d[5] = uint8_t(xid >> 16), d[6] = uint8_t(xid >> 8), d[7] = uint8_t(xid);
  d[10] = 0x80;
  if (your) std::memcpy(&d[16], your, 4);
  std::memcpy(&d[28], mac, 6);
  d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99;
  size_t i = 240;
  d[i++] = 53, d[i++] = 1, d[i++] = uint8_t(type);
  if (requested) d[i++] = 50, d[i++] = 4, std::memcpy(&d[i], requested, 4), i += 4;
  if (server) d[i++] = 54, d[i++] = 4, std::memcpy(&d[i], server, 4), i += 4;
  d[i] = 255;
  return d;
}

const uint8_t kInBlock[6] = {0x02, 0x77, 0x00, 0x11, 0x2A, 0x05};
const uint8_t kOutside[6] = {0x02, 0x77, 0x00, 0x11, 0x3A, 0x05};
const uint8_t kZero[4] = {0, 0, 0, 0};

class DhcpDialog : public ::testing::Test {
 protected:
  FakeDhcpLayer net;
  DhcpDiscoveryDialog dlg{&net};
  std::string remote, url;
  int medium = 0, closed = 0;
  std::string local = "192.168.0.10";

  void SetUp() override {
    std::memset(&DHCP_Known, 0, sizeof DHCP_Known);
    dlg.host.localIp = [this] { return local; };
    dlg.host.macBlock = [] { return std::string("02:77:00:11:20"); };
    dlg.host.takeRemote = [this](const std::string& r, int m) { remote = r, medium = m; };
    dlg.host.openUrl = [this](const std::string& u) { return url = u, 1; };
    dlg.host.close = [this] { ++closed; };
    dlg.FormShow();
  }
  void Start() {
    dlg.Btn_OkClick();
    ASSERT_EQ(dlg.State(), DHCPDLG_DISCOVERING);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) dlg.Timer1Timer();
  }
  std::vector<Sent> SentTo(uint16_t port) {
    std::vector<Sent> r;
    for (const Sent& s : net.sent)
      if (s.port == port) r.push_back(s);
    return r;
  }
};

TEST_F(DhcpDialog, DiscoveryRepliesAreListedAndTaken) {
  Start();
  Ticks(5);   // the discovery goes out 500 ms after the start, once
  ASSERT_EQ(SentTo(51234).size(), 1u);
  const std::vector<uint8_t> discovery = SentTo(51234)[0].bytes;
  EXPECT_EQ(std::string(discovery.begin(), discovery.end()),
            "{ \"Key\":\"RvzSearchForServer\", \"Class\":\"Display\", \"Type\":\"Lumora\", \"Serial\":\"12345\" }");
  const uint8_t dev[4] = {192, 168, 1, 20}, other[4] = {10, 0, 0, 5};
  const std::string reply = "{\"Key\":\"RvzServer\",\"Address\":\"192.168.1.20\",\"Port\":8080,\"Name\":\"Dev\"}";
  net.QueueText(dev, reply);
  Ticks(1);
  ASSERT_EQ(dlg.devices.size(), 1u);
  EXPECT_EQ(dlg.devices[0], "192.168.1.20:8080     Dev");
  EXPECT_TRUE(dlg.devicesVisible && dlg.connectVisible);
  EXPECT_NE(dlg.memo.find("Rx from 192.168.1.20:51234 : \"{\"Key\""), std::string::npos);

  // The same reply from another sender: warned about, both listed, the reported one last and chosen.
  net.QueueText(other, reply);
  Ticks(1);
  EXPECT_NE(dlg.memo.find("Warning: An RoziVOZ-Server reported a wrong address.\r\n"
                          "       Guess 192.168.1.20 is wrong, and 10.0.0.5 is correct.\r\n"),
            std::string::npos);
  ASSERT_EQ(dlg.devices.size(), 3u);
  EXPECT_EQ(dlg.devices[1], "10.0.0.5:8080         Dev");
  EXPECT_EQ(dlg.selected, 2);

  // Without "Name" the key stands as the name; wrong keys and incomplete addresses are ignored.
  net.QueueText(dev, "{\"Key\":\"KLV\",\"Address\":192.168.1.20}");
  net.QueueText(dev, "{\"Key\":\"Other\",\"Address\":\"192.168.1.20\"}");
  net.QueueText(dev, "{\"Key\":\"RvzServer\",\"Address\":\"192.168.1\"}");
  Ticks(3);
  ASSERT_EQ(dlg.devices.size(), 4u);
  EXPECT_EQ(dlg.devices[3], "192.168.1.20          KLV");

  // Names beyond ASCII stay UTF-8, as the window shows them: raw, or as \u escapes.
  net.QueueText(dev, "{\"Key\":\"RvzServer\",\"Address\":\"192.168.1.20\",\"Name\":\"Ger\xC3\xA4t \\u00e9\\u20ac\"}");
  Ticks(1);
  ASSERT_EQ(dlg.devices.size(), 5u);
  EXPECT_EQ(dlg.devices[4], "192.168.1.20          Ger\xC3\xA4t \xC3\xA9\xE2\x82\xAC");
  dlg.devices.pop_back();
  dlg.selected = 3;

  // OK: an entry without a port gets 55556, one with a port keeps it; medium 7.
  dlg.Btn_OkClick();
  EXPECT_EQ(remote, "192.168.1.20:55556");
  EXPECT_EQ(medium, 7);
  dlg.selected = 0;
  dlg.Btn_OkClick();
  EXPECT_EQ(remote, "192.168.1.20:8080");
  dlg.Btn_ConnectClick();
  EXPECT_EQ(url, "http://192.168.1.20:8080/");
  EXPECT_EQ(closed, 3);
}

TEST_F(DhcpDialog, CountdownTextsAndEnd) {
  Start();
  std::vector<std::string> labels;
  for (int i = 0; i < 101; ++i) {
    dlg.Timer1Timer();
    if (labels.empty() || labels.back() != dlg.labInfo) labels.push_back(dlg.labInfo);
  }
  ASSERT_EQ(labels.size(), 12u);
  EXPECT_EQ(labels[0], "Step 2: Waiting for reception ... 10 seconds left");
  EXPECT_EQ(labels[1], "Step 2: Waiting for reception ... 9 seconds left");
  EXPECT_EQ(labels[9], "Step 2: Waiting for reception ... 1 second left");
  EXPECT_EQ(labels[10], "Step 2: Waiting for reception ... 0 seconds left");
  EXPECT_EQ(labels[11], "'Discovery' finished, but no device was found.");
  EXPECT_EQ(dlg.State(), DHCPDLG_DONE);
  size_t sentBefore = net.sent.size();
  Ticks(10);   // nothing more happens once the time is over
  EXPECT_EQ(net.sent.size(), sentBefore);
  dlg.FormClose();
  EXPECT_TRUE(net.portOf.empty());
}

TEST_F(DhcpDialog, UnansweredDeviceGetsOfferAndAcknowledge) {
  Start();
  EXPECT_NE(dlg.memo.find("My IP = 192.168.0.10 ."), std::string::npos);
  net.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 0x12345678));
  Ticks(9);
  EXPECT_EQ(dlg.State(), DHCPDLG_DISCOVERING);
  Ticks(1);   // a second without an answer
  ASSERT_EQ(dlg.State(), DHCPDLG_OFFERED);
  EXPECT_EQ(dlg.labInfo, "ORV device got no IP address from a DHCP-server");
  EXPECT_NE(dlg.memo.find("     192.168.0.160\r\n"), std::string::npos);
  EXPECT_NE(dlg.memo.find("02:77:00:11:2A:05  ."), std::string::npos);
  EXPECT_NE(dlg.memo.find("The 'DHCP-Offer'-packet has successfully(?) been sent."), std::string::npos);
  EXPECT_EQ(net.interfaceOfOpen.back(), "192.10");   // only out of the interface of the own address
  ASSERT_EQ(SentTo(68).size(), 1u);
  Sent offer = SentTo(68)[0];
  EXPECT_EQ(offer.localPort, 67);
  EXPECT_EQ(std::vector<uint8_t>(offer.to, offer.to + 4), std::vector<uint8_t>({255, 255, 255, 255}));
  DhcpPacket p;
  ASSERT_EQ(DHCP_ReadPacket(offer.bytes.data(), int(offer.bytes.size()), &p), 1);
  EXPECT_EQ(p.op, 2);
  EXPECT_EQ(p.xid, 0x12345678u);
  EXPECT_EQ(p.flags, 0x8000);
  EXPECT_EQ(p.messageType, 2);
  const uint8_t offered[4] = {192, 168, 0, 160}, own[4] = {192, 168, 0, 10};
  EXPECT_EQ(std::memcmp(p.yiaddr, offered, 4), 0);
  EXPECT_EQ(std::memcmp(p.serverId, own, 4), 0);
  EXPECT_EQ(std::memcmp(p.chaddr, kInBlock, 6), 0);
  EXPECT_EQ(offer.bytes[236], 99);
  // Lease time and the mask of the interface follow the server identifier.
  EXPECT_EQ(std::vector<uint8_t>(offer.bytes.begin() + 249, offer.bytes.begin() + 262),
            std::vector<uint8_t>({51, 4, 0, 0, 0x0E, 0x10, 1, 4, 255, 255, 0, 0, 255}));

  // A request for another server's address, then the one for ours.
  const uint8_t otherServer[4] = {192, 168, 0, 1};
  net.Queue(67, kZero, 68, Bootp(1, 3, kInBlock, 0x99, offered, otherServer));
  net.Queue(67, kZero, 68, Bootp(1, 3, kInBlock, 0x77, offered, own));
  Ticks(1);
  ASSERT_EQ(SentTo(68).size(), 2u);
  ASSERT_EQ(DHCP_ReadPacket(SentTo(68)[1].bytes.data(), 300, &p), 1);
  EXPECT_EQ(p.messageType, 5);
  EXPECT_EQ(p.xid, 0x77u);
  ASSERT_EQ(dlg.devices.size(), 1u);
  EXPECT_EQ(dlg.devices[0], "192.168.0.160");
  dlg.Btn_OkClick();
  EXPECT_EQ(remote, "192.168.0.160:55556");
  // The address is remembered for the next opening of the dialog.
  dlg.FormClose();
  dlg.FormShow();
  ASSERT_EQ(dlg.devices.size(), 1u);
  dlg.selected = -1;
  dlg.Btn_ConnectClick();
  EXPECT_EQ(url, "http://192.168.0.160/index.htm");
}

TEST_F(DhcpDialog, OutsideBlockOrAnsweredDevicesGetNoOffer) {
  Start();
  net.Queue(67, kZero, 68, Bootp(1, 1, kOutside, 1));
  Ticks(30);
  EXPECT_EQ(dlg.State(), DHCPDLG_DISCOVERING);
  EXPECT_TRUE(SentTo(68).empty());

  // A device of the block answered by a DHCP server within the second.
  const uint8_t server[4] = {10, 77, 0, 2}, given[4] = {10, 77, 0, 50};
  net.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 2));
  Ticks(3);
  net.Queue(68, server, 67, Bootp(2, 2, kInBlock, 2, nullptr, server, given));
  Ticks(1);
  EXPECT_EQ(dlg.State(), DHCPDLG_SERVED_ELSEWHERE);
  EXPECT_EQ(dlg.labInfo, "ORV device detected - connect it via browser ?");
  EXPECT_NE(dlg.memo.find("assigned IP-address\r\n\r\n     10.77.0.50\r\n"), std::string::npos);
  ASSERT_EQ(dlg.devices.size(), 1u);
  EXPECT_EQ(dlg.devices[0], "10.77.0.50");
  Ticks(20);
  EXPECT_TRUE(SentTo(68).empty());
}

// Servers whose answers to the discovery wait in the socket when a DHCP server's answer shows the
// device are listed too: the detection ends the discovery, not what had already come in.
TEST_F(DhcpDialog, AnswersWaitingWhenTheDeviceIsDetectedAreListed) {
  Start();
  Ticks(5);
  ASSERT_EQ(SentTo(51234).size(), 1u);
  const uint8_t a[4] = {10, 77, 0, 2}, b[4] = {10, 77, 0, 3}, given[4] = {10, 77, 0, 50};
  net.QueueText(a, "{\"Key\":\"RvzServer\",\"Address\":\"10.77.0.2\",\"Port\":8080,\"Name\":\"A\"}");
  net.QueueText(b, "{\"Key\":\"RvzServer\",\"Address\":\"10.77.0.3\",\"Port\":8080,\"Name\":\"B\"}");
  net.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 2));
  net.Queue(68, a, 67, Bootp(2, 2, kInBlock, 2, nullptr, a, given));
  Ticks(1);
  EXPECT_EQ(dlg.State(), DHCPDLG_SERVED_ELSEWHERE);
  EXPECT_EQ(dlg.devices, (std::vector<std::string>{"10.77.0.2:8080        A", "10.77.0.50", "10.77.0.3:8080        B"}));
}

TEST_F(DhcpDialog, NoBlockMeansNoOfferAndSaysWhy) {
  std::string block;
  dlg.host.macBlock = [&] { return block; };
  Start();
  net.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 1));
  net.Queue(67, kZero, 68, Bootp(1, 3, kInBlock, 1));   // the same device again: told once
  Ticks(30);
  EXPECT_EQ(dlg.State(), DHCPDLG_DISCOVERING);
  EXPECT_TRUE(SentTo(68).empty());
  const std::string why = "The device 02:77:00:11:2A:05 asks for an IP address; none is offered: no block of devices "
                          "to serve is set (field 'Serve devices of the MAC block' below).\r\n";
  size_t at = dlg.memo.find(why);
  ASSERT_NE(at, std::string::npos) << dlg.memo;
  EXPECT_EQ(dlg.memo.find(why, at + 1), std::string::npos);

  // The block set while the dialog listens serves the device's next request.
  block = "02:77:00:11:20";
  dlg.MacBlockChanged();
  net.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 2));
  Ticks(12);
  EXPECT_EQ(dlg.State(), DHCPDLG_OFFERED);
  EXPECT_EQ(SentTo(68).size(), 1u);
}

// The address offered is a usable host of the own subnet: the own address with the host bits of
// its last byte XOR 0xAA, else the next usable host; none in a subnet without one.
TEST(DhcpOfferAddress, OnlyUsableHostsOfTheOwnSubnet) {
  struct Case {
    uint8_t own[4], mask[4];
    const char* offered;   // "" none
  } cases[] = {
      {{192, 168, 0, 10}, {255, 255, 255, 0}, "192.168.0.160"},
      {{192, 168, 0, 85}, {255, 255, 255, 0}, "192.168.0.1"},     // XOR gives the broadcast
      {{192, 168, 0, 170}, {255, 255, 255, 0}, "192.168.0.1"},    // XOR gives the network address
      {{192, 168, 0, 1}, {255, 255, 255, 0}, "192.168.0.171"},
      {{10, 0, 0, 10}, {255, 255, 255, 128}, "10.0.0.32"},        // XOR would leave the /25
      {{10, 0, 0, 200}, {255, 255, 255, 128}, "10.0.0.226"},
      {{10, 0, 0, 9}, {255, 255, 255, 252}, "10.0.0.10"},         // a /30 holds one host besides the own
      {{10, 0, 0, 10}, {255, 255, 255, 252}, "10.0.0.9"},
      {{10, 0, 0, 0}, {255, 255, 255, 254}, ""},                  // a /31, a /32, no mask, a broken mask
      {{10, 0, 0, 1}, {255, 255, 255, 255}, ""},
      {{10, 0, 0, 1}, {0, 0, 0, 0}, ""},
      {{10, 0, 0, 1}, {255, 0, 255, 0}, ""},
      {{172, 16, 5, 85}, {255, 255, 0, 0}, "172.16.5.255"},       // in a /16 .255 of the last byte is a host
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    char text[20] = "";
    if (DHCP_OfferAddress(c.own, c.mask, out)) DHCP_IpText(out, text, sizeof text);
    EXPECT_STREQ(text, c.offered) << int(c.own[3]) << " /" << int(c.mask[3]);
  }
}

TEST_F(DhcpDialog, NoUsableAddressNoOfferAndSaysWhy) {
  struct SmallNet : FakeDhcpLayer {
    int InterfaceMask(const uint8_t[4], uint8_t mask[4]) override {
      const uint8_t m[4] = {255, 255, 255, 254};
      std::memcpy(mask, m, 4);
      return 1;
    }
  } small;
  DhcpDiscoveryDialog d{&small};
  d.host = dlg.host;
  d.FormShow();
  d.Btn_OkClick();
  small.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 1));
  for (int i = 0; i < 12; ++i) d.Timer1Timer();
  EXPECT_EQ(d.State(), DHCPDLG_DONE);
  for (const Sent& x : small.sent) EXPECT_NE(x.port, 68);
  EXPECT_NE(d.memo.find("the subnet of this PC's address 192.168.0.10 (/31) holds no free host address."), std::string::npos)
      << d.memo;
  EXPECT_EQ(DHCP_Known.address[0], 0);
}

TEST_F(DhcpDialog, AnyLocalAddressGoesOutOnEveryInterface) {
  struct TwoNets : FakeDhcpLayer {
    std::vector<std::string> via;
    std::vector<DhcpOwnAddress> OwnAddresses() override {
      return {{{10, 77, 0, 1}, {255, 255, 255, 0}}, {{10, 78, 0, 1}, {255, 255, 255, 0}}};
    }
    int SendToVia(int s, const uint8_t* data, int length, const uint8_t to[4], uint16_t port, const uint8_t v[4],
                  int* error) override {
      via.push_back(std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                    std::to_string(v[3]));
      return SendTo(s, data, length, to, port, error);
    }
    int ArrivedOn(int, uint8_t address[4]) override {
      const uint8_t a[4] = {10, 78, 0, 1};
      std::memcpy(address, a, 4);
      return 1;
    }
  } nets;
  DhcpDiscoveryDialog d{&nets};
  d.host = dlg.host;
  d.host.localIp = [] { return std::string(); };   // "Any"
  d.FormShow();
  d.Btn_OkClick();
  EXPECT_NE(d.memo.find("My IP = 10.77.0.1, 10.78.0.1 . "), std::string::npos) << d.memo;
  EXPECT_EQ(nets.interfaceOfOpen[0], "");   // the discovery socket is tied to no interface
  for (int i = 0; i < 5; ++i) d.Timer1Timer();
  EXPECT_EQ(nets.via, (std::vector<std::string>{"10.77.0.1", "10.78.0.1"}));
  // A device on the second link: the offer is of its subnet, from that link's address.
  nets.Queue(67, kZero, 68, Bootp(1, 1, kInBlock, 1));
  for (int i = 0; i < 12; ++i) d.Timer1Timer();
  ASSERT_EQ(d.State(), DHCPDLG_OFFERED);
  EXPECT_NE(d.memo.find("     10.78.0.171\r\n"), std::string::npos) << d.memo;
  EXPECT_EQ(nets.interfaceOfOpen.back(), "10.1");
}

TEST_F(DhcpDialog, StartFailsWithoutDhcpPorts) {
  net.bindError[67] = EACCES;
  net.bindError[68] = EACCES;
  dlg.Btn_OkClick();
  EXPECT_EQ(dlg.State(), DHCPDLG_FAILED);
  EXPECT_EQ(dlg.labInfo, "DHCP-Server could not be started !");
  EXPECT_NE(dlg.memo.find("ERROR: bind failed (\"Permission denied\") !"), std::string::npos);
  EXPECT_NE(dlg.memo.find("CAP_NET_BIND_SERVICE"), std::string::npos);
  EXPECT_TRUE(net.portOf.empty());
  dlg.Btn_OkClick();
  EXPECT_EQ(closed, 1);

  // One port is enough.
  net.bindError.erase(68);
  dlg.FormShow();
  dlg.Btn_OkClick();
  EXPECT_EQ(dlg.State(), DHCPDLG_DISCOVERING);
}

TEST(DhcpDeviceUrl, OnlyParsedAddressAndPort) {
  const struct {
    const char* entry;
    const char* url;
  } cases[] = {
      {"192.168.1.20:8080     Dev", "http://192.168.1.20:8080/"},
      {"10.0.0.5", "http://10.0.0.5/"},
      {"http://10.0.0.5:80", "http://10.0.0.5:80/"},
      {"1.2", ""},
      {"10.0.0.5:99999", ""},
      {"10.0.0.5;xdg-open", ""},
      {"10.0.0.5:80$(id)", ""},
      {"evil.example.org", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DhcpDiscoveryDialog::DeviceUrl(c.entry), c.url) << c.entry;
}

TEST(DhcpTexts, PacketAndDatagramLogLines) {
  uint8_t mac[6] = {0x02, 0x77, 0, 0x11, 0x2A, 5};
  const uint8_t your[4] = {10, 0, 0, 9};
  std::vector<uint8_t> d = Bootp(2, 2, mac, 1, nullptr, nullptr, your);
  d[3] = 1;
  char text[400];
  DHCP_FormatPacket(d.data(), int(d.size()), text, sizeof text);
  EXPECT_STREQ(text, "DHCP-Reply: hops=1 flags=32768 yip=10.0.0.9 mac=02:77:00:11:2A:05 ");
  const uint8_t shortOne[3] = {1, 0xAB, 0};
  DHCP_FormatPacket(shortOne, 3, text, sizeof text);
  EXPECT_STREQ(text, " Non-DHCP: 01 AB 00 ");
  std::vector<uint8_t> big(8192, 0x41);
  DHCP_FormatPacket(big.data(), int(big.size()), text, sizeof text);
  EXPECT_LT(std::strlen(text), 260u);

  const uint8_t from[4] = {10, 0, 0, 5};
  const uint8_t bytes[] = {'a', 'b', 0x0D, 0x0A, 'c', 1};
  DHCP_FormatDatagram(from, 51234, bytes, sizeof bytes, text, sizeof text);
  EXPECT_STREQ(text, "from 10.0.0.5:51234 : \"ab\" 0D 0A \"c\" 01");
  DHCP_FormatDatagram(from, 1, bytes, 2, text, sizeof text);
  EXPECT_STREQ(text, "from 10.0.0.5:1 : \"ab\"");
  DHCP_FormatDatagram(from, 1, big.data(), int(big.size()), text, 64);
  EXPECT_LE(std::strlen(text), 63u);   // terminated within the buffer
}

TEST(DhcpPacketReader, OptionsStayInsideTheDatagram) {
  uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t req[4] = {1, 2, 3, 4};
  std::vector<uint8_t> d = Bootp(1, 3, mac, 5, req);
  DhcpPacket p;
  ASSERT_EQ(DHCP_ReadPacket(d.data(), int(d.size()), &p), 1);
  EXPECT_EQ(p.messageType, 3);
  EXPECT_EQ(std::memcmp(p.requested, req, 4), 0);
  // Cut inside option 50: the option is not read.
  ASSERT_EQ(DHCP_ReadPacket(d.data(), 246, &p), 1);
  EXPECT_EQ(p.messageType, 3);
  EXPECT_EQ(p.requested[0], 0);
  EXPECT_EQ(DHCP_ReadPacket(d.data(), 43, &p), 0);
  d[0] = 3;
  EXPECT_EQ(DHCP_ReadPacket(d.data(), int(d.size()), &p), 0);

  DhcpMacBlock b;
  EXPECT_EQ(DHCP_ParseMacBlock("02:77:00:11:2f", &b), 1);
  EXPECT_TRUE(DHCP_MacInBlock(b, mac) == false);
  const uint8_t in[6] = {2, 0x77, 0, 0x11, 0x2F, 0xFF};
  EXPECT_TRUE(DHCP_MacInBlock(b, in));
  EXPECT_EQ(DHCP_ParseMacBlock("", &b), 0);
  EXPECT_FALSE(DHCP_MacInBlock(b, in));
  EXPECT_EQ(DHCP_ParseMacBlock("02:77:00:11", &b), 0);
  EXPECT_EQ(DHCP_ParseMacBlock("02:77:00:11:20:00", &b), 0);
}

}  // namespace
