#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/cvudp.h"
#include "tests/support/loopback_udp.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"

namespace {
// The instances of these tests; each test gives their socket slots back at its end, as other tests
// of the program need them too.
CvUDP_Instance server, client, spare1, spare2, fifth;
const uint8_t kLoopback[4] = {127, 0, 0, 1};

std::vector<uint8_t> Block(int type, const std::vector<uint8_t>& payload, int lengthField = -1) {
  int n = lengthField < 0 ? int(payload.size()) : lengthField;
  // Sized once: growing a four-byte vector by an insert sets off a false bounds warning of GCC 12.
  std::vector<uint8_t> b(4 + payload.size());
  b[0] = uint8_t(type);
  b[2] = uint8_t(n);
  b[3] = uint8_t(n >> 8);
  std::copy(payload.begin(), payload.end(), b.begin() + 4);
  return b;
}

std::vector<uint8_t> Record(uint32_t id, uint32_t lengthAndFlags, uint32_t stamp, uint8_t fill = 0x5A) {
  std::vector<uint8_t> r;
  PutLe32(r, id);
  PutLe32(r, lengthAndFlags);
  PutLe32(r, stamp);
  for (int i = 0; i < 64; ++i) r.push_back(fill);
  return r;
}

std::vector<uint8_t> Command(int code, int a, int b, uint32_t p1 = 0, uint32_t p2 = 0, int count = 4) {
  std::vector<uint8_t> c = {uint8_t(code), uint8_t(a), uint8_t(b), uint8_t(count)};
  PutLe32(c, p1);
  PutLe32(c, p2);
  PutLe32(c, 0);
  PutLe32(c, 0);
  return c;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct SeenBlock {
  int type;
  std::vector<uint8_t> payload;
};
std::mutex seenLock;
std::vector<SeenBlock> seenByServer, seenByClient;

uint32_t Collect(CvUDP_Instance* inst, intptr_t, int type, int n, const uint8_t* payload) {
  std::lock_guard<std::mutex> g(seenLock);
  (inst == &server ? seenByServer : seenByClient).push_back({type, std::vector<uint8_t>(payload, payload + n)});
  return 0;
}

bool Seen(std::vector<SeenBlock>& list, int type, const std::function<bool(const std::vector<uint8_t>&)>& match) {
  std::lock_guard<std::mutex> g(seenLock);
  for (const auto& b : list)
    if (b.type == type && match(b.payload)) return true;
  return false;
}

std::vector<CanFrame> TakeAll(CvUDP_Instance* inst) {
  std::vector<CanFrame> out;
  const CanFrame* f;
  while (CvUDP_PeekRxFrame(inst, &f)) {
    out.push_back(*f);
    CvUDP_DropRxFrame(inst);
  }
  return out;
}

struct CvUdpLink : ::testing::Test {
  uint16_t serverPort = 0, clientPort = 0;
  void SetUp() override {
    Log_Open();
    {
      std::lock_guard<std::mutex> g(seenLock);
      seenByServer.clear();
      seenByClient.clear();
    }
  }
  void TearDown() override {
    CvUDP_Exit(&client);
    CvUDP_Exit(&server);
    for (auto* i : {&server, &client, &spare1, &spare2, &fifth}) CvUDP_ReleaseSlot(i);
  }
  // A server on loopback and a client that calls it; true once both see the link up.
  bool OpenPair() {
    serverPort = FreeUdpPort();
    clientPort = FreeUdpPort();
    CvUDP_Init(&server);
    CvUDP_Init(&client);
    CvUDP_SetBlockHook(&server, Collect, 0);
    CvUDP_SetBlockHook(&client, Collect, 0);
    if (!CvUDP_Open(&server, CVUDP_SERVER, kLoopback, 0, kLoopback, serverPort)) return false;
    if (!CvUDP_Open(&client, CVUDP_CLIENT, kLoopback, serverPort, kLoopback, clientPort)) return false;
    return WaitUntil([] { return server.linkState == CVUDP_CONNECTED && client.linkState == CVUDP_CONNECTED; });
  }
  // A client whose peer is 127.0.0.1:peerPort, on a socket of its own (its receive thread hands
  // on what arrives there).
  static void OpenParserClient(CvUDP_Instance* inst, uint16_t peerPort) {
    CvUDP_Init(inst);
    ASSERT_EQ(CvUDP_Open(inst, CVUDP_CLIENT, kLoopback, peerPort, kLoopback, FreeUdpPort()), 1);
  }
  // An instance fed datagrams by hand on the test's thread: set up as Open sets up a client or a
  // server, but without a socket, so that no receive thread serves the link at the same time (in the
  // tool that thread alone hands datagrams on and serves the link between them).
  static void OpenFedByHand(CvUDP_Instance* inst, int mode, const uint8_t remoteIp[4], uint16_t peerPort) {
    CvUDP_Init(inst);
    ASSERT_EQ(CvUDP_Open(inst, 0, remoteIp, peerPort, kLoopback, 0), 1);
    inst->mode = mode;
    if (mode & CVUDP_CLIENT) {
      inst->linkState = CVUDP_CONNECTING;
      inst->connectRequest = 1;
    }
  }
};
}  // namespace

TEST_F(CvUdpLink, HandshakeTakesThePeerFromTheDatagramSource) {
  ASSERT_TRUE(OpenPair());
  EXPECT_EQ(std::memcmp(server.remoteIp, kLoopback, 4), 0);
  EXPECT_EQ(server.remotePort, clientPort);
  EXPECT_EQ(server.connections.load(), 1);
  EXPECT_EQ(client.connections.load(), 1);
  EXPECT_EQ(client.serverClockRate, 40000);
  EXPECT_EQ(client.timestampCount, 1);
}

// A peer adopted from a datagram may move the instance to the boot loader's port (51234): the
// socket, which the receive thread is polling, cannot be bound again. It stays open and bound where
// it was (the link keeps hearing its port) instead of being closed under the thread.
TEST_F(CvUdpLink, AdoptingAPeerNeverClosesTheSocketTheThreadPolls) {
  CvUDP_Init(&server);
  if (!CvUDP_Open(&server, CVUDP_SERVER, kLoopback, 0, kLoopback, 55557))
    GTEST_SKIP() << "port 55557 is taken on this machine";
  EXPECT_EQ(CvUDP_AdoptPeer(&server, kLoopback, 51234), 1);
  // Still heard on its port: a datagram to 55557 reaches the receive thread.
  const long before = server.datagramsReceived;
  int out = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(out, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(55557);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const uint8_t junk[4] = {0, 0, 0, 0};
  EXPECT_TRUE(WaitUntil([&] {
    sendto(out, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return server.datagramsReceived > before;
  }));
  close(out);
}

TEST_F(CvUdpLink, FramesTextsAndCommandsBothWays) {
  ASSERT_TRUE(OpenPair());
  struct Case {
    uint32_t id;
    uint8_t remote, length, flags;
    uint8_t expectFlags;
  } cases[] = {
      {0x123, 0, 8, 0, 0},
      {0x1ABCDE | CANID_EXTENDED, 0, 3, 0, CANFRAME_FLAG_EXTENDED},
      {0x321, 1, 4, 0, CANFRAME_FLAG_REMOTE},
      {0x7FF, 0, 64, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS},
      {0x10 | 0x40000000u, 0, 12, CANFRAME_FLAG_FD, CANFRAME_FLAG_FD},
  };
  for (CvUDP_Instance* from : {&client, &server}) {
    CvUDP_Instance* to = from == &client ? &server : &client;
    std::vector<CanFrame> sent;
    uint32_t stamp = 1000;
    for (const auto& c : cases) {
      CanFrame f{};
      f.id = c.id;
      f.remote = c.remote;
      f.length = c.length;
      f.flags = c.flags;
      f.timeStamp = stamp += 7;
      for (int i = 0; i < 64; ++i) f.data[i] = uint8_t(i + 1);
      CanFrame copy = f;
      ASSERT_EQ(CvUDP_SendCanFrame(from, 0, CVUDP_REC_FROM_BUS, &f), 1);
      sent.push_back(copy);
    }
    ASSERT_TRUE(WaitUntil([&] { return CvUDP_RxQueueCount(to) == int(sent.size()); }));
    std::vector<CanFrame> got = TakeAll(to);
    for (size_t i = 0; i < got.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(i);
      uint32_t bus = (c.id & 0x40000000u) ? 0xC0000000u : 0x80000000u;   // the peer's buses arrive as 2 and 3
      EXPECT_EQ(got[i].id, c.id | bus);
      EXPECT_EQ(got[i].timeStamp, sent[i].timeStamp);
      EXPECT_EQ(got[i].flags, c.expectFlags);
      EXPECT_EQ(got[i].remote, c.remote);
      int length = c.remote ? 0 : c.length;
      EXPECT_EQ(got[i].length, length);
      EXPECT_EQ(std::memcmp(got[i].data, sent[i].data, size_t(length)), 0);
    }
  }

  const char text[] = "hello gateway";
  ASSERT_EQ(CvUDP_SendBlock(&client, CVUDP_STRING, text, sizeof text - 1), 1);
  ASSERT_EQ(CvUDP_SendBlock(&server, CVUDP_KLV_APP, "!RUN!\r", 6), 1);
  ASSERT_EQ(CvUDP_SetBaudrate(&client, 2, 500), 1);
  ASSERT_EQ(CvUDP_SendCommand(&server, CVUDP_CMD_BUS_STATUS, 1, 2, 77, 88, 0, 0), 1);
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(seenByServer, CVUDP_STRING, [&](const auto& p) { return std::string(p.begin(), p.end()) == text; });
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(seenByClient, CVUDP_KLV_APP, [](const auto& p) { return std::string(p.begin(), p.end()) == "!RUN!\r"; });
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(seenByServer, CVUDP_COMMAND, [](const auto& p) {
      return p.size() == 20 && p[0] == CVUDP_CMD_CAN_BIT_TIMING && p[1] == 2 && p[2] == 2 && p[4] == 0xF4 && p[5] == 1 &&
             p[8] == 0xFF;
    });
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(seenByClient, CVUDP_COMMAND, [](const auto& p) { return p[0] == CVUDP_CMD_BUS_STATUS && p[4] == 77; });
  }));
  EXPECT_EQ(server.linkState.load(), CVUDP_CONNECTED);
  EXPECT_EQ(client.linkState.load(), CVUDP_CONNECTED);
}

TEST_F(CvUdpLink, QueuedFramesGoOutInOrder) {
  ASSERT_TRUE(OpenPair());
  for (uint32_t i = 0; i < 25; ++i) {
    CanFrame f{};
    f.id = 0x100 + i;
    f.length = 2;
    f.data[0] = uint8_t(i);
    CvUDP_QueueCanFrame(&client, 1, &f);
  }
  ASSERT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(&server) == 25; }));
  std::vector<CanFrame> got = TakeAll(&server);
  for (uint32_t i = 0; i < 25; ++i) {
    EXPECT_EQ(got[i].id, (0x100 + i) | 0x80000000u);
    EXPECT_EQ(got[i].data[0], i);
  }
}

TEST_F(CvUdpLink, StrangersAreIgnoredAndCounted) {
  ASSERT_TRUE(OpenPair());
  RawSender stranger("127.0.0.2");   // another host: the peer's own host may take its link over
  auto frame = Block(CVUDP_CAN_MSG, Record(0x55, 1, 0));
  auto connect = Block(CVUDP_COMMAND, Command(CVUDP_CMD_CONNECT, 0, 254));
  stranger.SendTo(serverPort, frame);
  stranger.SendTo(serverPort, connect);
  stranger.SendTo(clientPort, frame);
  stranger.SendTo(clientPort, Block(CVUDP_COMMAND, Command(CVUDP_CMD_DISCONNECT, 0, 0)));
  EXPECT_TRUE(WaitUntil([] { return server.foreignDropped == 2 && client.foreignDropped == 2; }));
  EXPECT_EQ(server.remotePort, clientPort);
  EXPECT_EQ(server.linkState.load(), CVUDP_CONNECTED);
  EXPECT_EQ(client.linkState.load(), CVUDP_CONNECTED);
  EXPECT_EQ(client.mode, CVUDP_CLIENT);
  EXPECT_EQ(CvUDP_RxQueueCount(&server), 0);
  EXPECT_EQ(CvUDP_RxQueueCount(&client), 0);

  // The link still carries frames afterwards.
  CanFrame f{};
  f.id = 0x42;
  f.length = 1;
  ASSERT_EQ(CvUDP_SendCanFrame(&client, 0, 0, &f), 1);
  EXPECT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(&server) == 1; }));
}

TEST_F(CvUdpLink, MalformedDatagramsAreDroppedOneByOne) {
  uint16_t peer = FreeUdpPort();
  OpenFedByHand(&spare1, CVUDP_CLIENT, kLoopback, peer);
  auto good = Block(CVUDP_CAN_MSG, Record(0x200, 2, 9));
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  } cases[] = {
      {"three bytes", {4, 0, 76}},
      {"type 0", Block(0, Record(1, 1, 0))},
      {"type 11", Block(11, Record(1, 1, 0))},
      {"length 0", Block(CVUDP_CAN_MSG, {}, 0)},
      {"length 1025", Block(CVUDP_CAN_MSG, std::vector<uint8_t>(1025, 0))},
      {"length says 76, ten bytes follow", Block(CVUDP_CAN_MSG, std::vector<uint8_t>(10, 0), 76)},
      {"record length 65", Block(CVUDP_CAN_MSG, Record(1, 65, 0))},
      {"75-byte CAN block", Block(CVUDP_CAN_MSG, std::vector<uint8_t>(75, 0))},
      {"count byte does not match", Block(CVUDP_COMMAND, Command(CVUDP_CMD_TIMESTAMP, 16, 0, 40000, 5, 3))},
      {"header block shorter than a header", Block(CVUDP_HEADER, {4, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int bad = spare1.badDropped;
    CvUDP_HandleDatagram(&spare1, kLoopback, peer, c.datagram.data(), int(c.datagram.size()));
    EXPECT_EQ(spare1.badDropped, bad + 1);
    CvUDP_HandleDatagram(&spare1, kLoopback, peer, good.data(), int(good.size()));
    ASSERT_EQ(CvUDP_RxQueueCount(&spare1), 1);
    EXPECT_EQ(TakeAll(&spare1)[0].id, 0x200u | 0x80000000u);
  }
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CONNECTING);   // no Timestamp slipped through

  // A bad header costs only its own four bytes; a header block announces the next block.
  auto skipped = Concat({std::vector<uint8_t>{0, 0, 4, 0}, good});
  auto announced = Concat({Block(CVUDP_HEADER, {CVUDP_CAN_MSG, 0, 76, 0}), Record(0x201, 1, 0)});
  for (const auto* d : {&skipped, &announced}) CvUDP_HandleDatagram(&spare1, kLoopback, peer, d->data(), int(d->size()));
  std::vector<CanFrame> got = TakeAll(&spare1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].id, 0x201u | 0x80000000u);
  CvUDP_Exit(&spare1);
}

TEST_F(CvUdpLink, FullQueuesDropAndCount) {
  uint16_t peer = FreeUdpPort();
  OpenFedByHand(&spare1, CVUDP_CLIENT, kLoopback, peer);
  // Ten records a datagram, alternating between the link's two receive buses (2 and 3).
  std::vector<uint8_t> records;
  for (int r = 0; r < 10; ++r) {
    auto rec = Record(0x300 + r, 8 | ((r & 1) ? CVUDP_REC_BUS_LO : 0), 0);
    records.insert(records.end(), rec.begin(), rec.end());
  }
  auto d = Block(CVUDP_CAN_MSG, records);
  const int datagrams = CVUDP_RX_QUEUE_SIZE / 10 + 5;
  for (int i = 0; i < datagrams; ++i) CvUDP_HandleDatagram(&spare1, kLoopback, peer, d.data(), int(d.size()));
  const int lost = datagrams * 10 - CVUDP_RX_QUEUE_SIZE;
  EXPECT_EQ(CvUDP_RxQueueCount(&spare1), CVUDP_RX_QUEUE_SIZE);   // every entry usable
  EXPECT_EQ(spare1.rxQueueDropped, lost);
  EXPECT_EQ(spare1.rxLostPerBus[2].load() + spare1.rxLostPerBus[3].load(), uint32_t(lost));
  EXPECT_GT(spare1.rxLostPerBus[3].load(), 0u);
  // The oldest frames stay; after one is taken the next record finds room again.
  const CanFrame* head = nullptr;
  ASSERT_EQ(CvUDP_PeekRxFrame(&spare1, &head), 1);
  EXPECT_EQ(head->id & CANID_MASK, 0x300u);
  ASSERT_EQ(CvUDP_DropRxFrame(&spare1), 1);
  CvUDP_HandleDatagram(&spare1, kLoopback, peer, d.data(), int(d.size()));
  EXPECT_EQ(spare1.rxQueueDropped, lost + 9);
  // A record with an impossible length is a lost frame too, counted on its bus.
  auto bad = Block(CVUDP_CAN_MSG, Record(0x301, 65 | CVUDP_REC_BUS_LO, 0));
  uint32_t bus3 = spare1.rxLostPerBus[3];
  CvUDP_HandleDatagram(&spare1, kLoopback, peer, bad.data(), int(bad.size()));
  EXPECT_EQ(spare1.badRecords, 1);
  EXPECT_EQ(spare1.rxLostPerBus[3], bus3 + 1);
  EXPECT_EQ(CvUDP_RxFramesLost(&spare1), uint32_t(lost + 9 + 1));
  CvUDP_Exit(&spare1);

  CvUDP_Init(&spare2);   // valid but not linked: nothing empties its transmit queue
  CanFrame f{};
  for (int i = 0; i < 300; ++i) CvUDP_QueueCanFrame(&spare2, 1, &f);
  EXPECT_EQ(spare2.txQueueDropped, 45);
  CvUDP_Exit(&spare2);
}

TEST_F(CvUdpLink, ServerTakesConnectOnlyFromAllowedHosts) {
  const uint8_t other[4] = {127, 0, 0, 2};
  OpenFedByHand(&spare1, CVUDP_SERVER, other, 0);
  auto connect = Block(CVUDP_COMMAND, Command(CVUDP_CMD_CONNECT, 1, 254, 0x0A0A0A0A, 999));
  CvUDP_HandleDatagram(&spare1, kLoopback, 4000, connect.data(), int(connect.size()));
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CLOSED);
  EXPECT_EQ(spare1.foreignDropped, 1);

  CvUDP_SetAllowedPeers(&spare1, &kLoopback, 1);
  CvUDP_HandleDatagram(&spare1, kLoopback, 4000, connect.data(), int(connect.size()));
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CONNECTED);
  EXPECT_EQ(spare1.remotePort, 4000);   // the source, not the 999 of the payload
  EXPECT_EQ(spare1.remoteIp[0], 127);

  // The peer's host calling from a new port is the peer come back on a new socket: it takes the link
  // over. Another allowed host does not while the link is up; it is refused and told.
  CvUDP_HandleDatagram(&spare1, kLoopback, 4001, connect.data(), int(connect.size()));
  EXPECT_EQ(spare1.remotePort, 4001);
  EXPECT_EQ(spare1.connections, 2);
  const uint8_t second[2][4] = {{127, 0, 0, 1}, {127, 0, 0, 3}};
  CvUDP_SetAllowedPeers(&spare1, second, 2);
  CvUDP_HandleDatagram(&spare1, second[1], 4000, connect.data(), int(connect.size()));
  EXPECT_EQ(spare1.remotePort, 4001);
  EXPECT_EQ(spare1.remoteIp[3], 1);
  EXPECT_EQ(spare1.foreignDropped, 2);
  EXPECT_EQ(spare1.callersRefused, 1);
  auto back = Block(CVUDP_COMMAND, Command(CVUDP_CMD_CONNECT, 1, 254, 0x0A0A0A0A, 999));
  CvUDP_HandleDatagram(&spare1, kLoopback, 4000, back.data(), int(back.size()));
  ASSERT_EQ(spare1.remotePort, 4000);

  // Without an enabled gateway the peer's frames for a local bus are dropped too.
  auto forBus = Block(CVUDP_CAN_MSG, Record(0x77, 2 | CVUDP_REC_TRANSMIT | CVUDP_REC_BUS_LO, 0));
  CvUDP_HandleDatagram(&spare1, kLoopback, 4000, forBus.data(), int(forBus.size()));
  EXPECT_EQ(spare1.gatewayDropped, 1);
  static CanFrame forwarded;
  CvUDP_SetGatewayHook(&spare1, [](CvUDP_Instance*, intptr_t, CanFrame* f) { forwarded = *f; return 1; }, 0);
  CvUDP_HandleDatagram(&spare1, kLoopback, 4000, forBus.data(), int(forBus.size()));
  EXPECT_EQ(forwarded.id, 0x77u | 0x40000000u);
  EXPECT_EQ(spare1.gatewayDropped, 1);

  // DISCONNECT from the peer frees the server for the next caller.
  auto bye = Block(CVUDP_COMMAND, Command(CVUDP_CMD_DISCONNECT, 0, 0));
  CvUDP_HandleDatagram(&spare1, kLoopback, 4000, bye.data(), int(bye.size()));
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CLOSED);
  CvUDP_HandleDatagram(&spare1, kLoopback, 4001, connect.data(), int(connect.size()));
  EXPECT_EQ(spare1.remotePort, 4001);
  CvUDP_Exit(&spare1);
}

TEST_F(CvUdpLink, ClientStaysClientAndFollowsItsServer) {
  uint16_t peer = FreeUdpPort();
  OpenFedByHand(&spare1, CVUDP_CLIENT, kLoopback, peer);
  auto call = Block(CVUDP_COMMAND, Command(CVUDP_CMD_CONNECT, 0, 254));
  CvUDP_HandleDatagram(&spare1, kLoopback, peer, call.data(), int(call.size()));
  EXPECT_EQ(spare1.mode, CVUDP_CLIENT);
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CONNECTING);

  auto stamp = Block(CVUDP_COMMAND, Command(CVUDP_CMD_TIMESTAMP, 16, 0, 0, 1234));   // a rate of 0 is ignored
  CvUDP_HandleDatagram(&spare1, kLoopback, peer, stamp.data(), int(stamp.size()));
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CONNECTED);
  EXPECT_EQ(spare1.serverClockRate, 40000);
  EXPECT_EQ(spare1.serverClock, 1234u);

  auto bye = Block(CVUDP_COMMAND, Command(CVUDP_CMD_DISCONNECT, 0, 0));
  CvUDP_HandleDatagram(&spare1, kLoopback, peer, bye.data(), int(bye.size()));
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CONNECTING);
  EXPECT_EQ(spare1.connectRequest, 1);
  CvUDP_Exit(&spare1);
}

TEST_F(CvUdpLink, TraceLineNamesTheFirstBlock) {
  uint16_t peer = FreeUdpPort();
  OpenFedByHand(&spare1, CVUDP_CLIENT, kLoopback, peer);
  // The client's own thread keeps calling its server meanwhile (TX lines): keep only what was received.
  static std::mutex lock;
  static std::string received;
  CvUDP_SetTraceHook(&spare1, 2, [](CvUDP_Instance*, int direction, const char* l) {
    if (direction == 7) return;
    std::lock_guard<std::mutex> hold(lock);
    received = l;
  });
  auto d = Block(CVUDP_COMMAND, Command(CVUDP_CMD_CAN_BIT_TIMING, 2, 0));
  CvUDP_HandleDatagram(&spare1, kLoopback, 5000, d.data(), int(d.size()));
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    line = received;
  }
  ASSERT_GE(line.size(), 16u);
  EXPECT_EQ(line.substr(16), "RX 127.000.000.001:5000    COMMAND:CanBitTiming");
  EXPECT_EQ(line.size(), 43u + std::strlen("COMMAND:CanBitTiming"));
  CvUDP_Exit(&spare1);
}

TEST_F(CvUdpLink, SendBlockRefusesIllegalSizes) {
  ASSERT_TRUE(OpenPair());
  std::vector<uint8_t> big(1501, 0);
  EXPECT_EQ(CvUDP_SendBlock(&client, CVUDP_STRING, big.data(), 1501), 0);
  EXPECT_EQ(CvUDP_SendBlock(&client, CVUDP_STRING, big.data(), -1), 0);
  EXPECT_EQ(CvUDP_SendBlock(&client, CVUDP_STRING, big.data(), 1500), 1);
  EXPECT_EQ(CvUDP_MaxBlockSize(&client), 1500);
}

TEST_F(CvUdpLink, FifthInstanceFindsNoSlot) {
  ASSERT_TRUE(OpenPair());
  CvUDP_Init(&spare1);
  CvUDP_Init(&spare2);
  CvUDP_Init(&fifth);
  EXPECT_EQ(CvUDP_Open(&spare1, CVUDP_SERVER, kLoopback, 0, kLoopback, FreeUdpPort()), 1);
  EXPECT_EQ(CvUDP_Open(&spare2, CVUDP_SERVER, kLoopback, 0, kLoopback, FreeUdpPort()), 1);
  EXPECT_EQ(CvUDP_Open(&fifth, CVUDP_SERVER, kLoopback, 0, kLoopback, FreeUdpPort()), 0);
  EXPECT_EQ(fifth.linkState.load(), CVUDP_CLOSED);
  for (auto* i : {&spare1, &spare2, &fifth}) CvUDP_Exit(i);
}

// A stranger sending a datagram every millisecond to the client's port must not keep the link's
// service (CONNECT, transmit flush) from running.
TEST_F(CvUdpLink, FloodFromAStrangerDoesNotHoldTheLinkBack) {
  serverPort = FreeUdpPort();
  clientPort = FreeUdpPort();
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(clientPort);
    const uint8_t byte = 0x42;
    auto next = std::chrono::steady_clock::now();
    while (flooding) {
      sendto(sock, &byte, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      next += std::chrono::milliseconds(1);   // 1,000 datagrams a second
      std::this_thread::sleep_until(next);
    }
    close(sock);
  });
  CvUDP_Init(&server);
  CvUDP_Init(&client);
  ASSERT_EQ(CvUDP_Open(&server, CVUDP_SERVER, kLoopback, 0, kLoopback, serverPort), 1);
  ASSERT_EQ(CvUDP_Open(&client, CVUDP_CLIENT, kLoopback, serverPort, kLoopback, clientPort), 1);
  bool up = WaitUntil([] { return server.linkState == CVUDP_CONNECTED && client.linkState == CVUDP_CONNECTED; }, 2000);

  // Frames both ways while the flood goes on: the client's queued frame leaves through the service.
  CanFrame f{};
  f.id = 0x123;
  f.length = 1;
  f.data[0] = 7;
  CvUDP_QueueCanFrame(&client, 1, &f);
  bool toServer = up && WaitUntil([] { return CvUDP_RxQueueCount(&server) == 1; }, 2000);
  f.id = 0x456;
  CvUDP_SendCanFrame(&server, 2, CVUDP_REC_FROM_BUS, &f);
  bool toClient = up && WaitUntil([] { return CvUDP_RxQueueCount(&client) == 1; }, 2000);
  // The flood thread may start late on a loaded machine: it goes on until the client has seen it.
  WaitUntil([] { return client.foreignDropped.load() + client.badDropped.load() > 0; }, 2000);
  flooding = false;
  flood.join();

  EXPECT_TRUE(up) << "the link came up within 2 s";
  EXPECT_TRUE(toServer);
  EXPECT_TRUE(toClient);
  EXPECT_GT(client.foreignDropped.load() + client.badDropped.load(), 0) << "the flood reached the client";
  std::vector<CanFrame> atServer = TakeAll(&server), atClient = TakeAll(&client);
  ASSERT_EQ(atServer.size(), 1u);
  EXPECT_EQ(atServer[0].id & CANID_MASK, 0x123u);
  ASSERT_EQ(atClient.size(), 1u);
  EXPECT_EQ(atClient[0].id & CANID_MASK, 0x456u);
}

// The receive thread takes datagrams from the socket in batches: a burst arrives whole and in
// order, and a datagram too long for any sender is refused on its own in the middle of one.
TEST_F(CvUdpLink, BurstsArriveWholeAndInOrder) {
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
  socklen_t len = sizeof own;
  getsockname(sock, reinterpret_cast<sockaddr*>(&own), &len);
  OpenParserClient(&spare1, ntohs(own.sin_port));
  sockaddr_in to = own;
  to.sin_port = htons(spare1.localPort);
  auto send = [&](const std::vector<uint8_t>& d) {
    sendto(sock, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // Bursts of 200 datagrams (one frame each, numbered), each taken before the next is sent, so that
  // no socket buffer of any size overflows; the third one carries a datagram of 9,000 bytes.
  const int bursts = 5, perBurst = 200;
  uint32_t number = 0;
  std::vector<CanFrame> got;
  for (int b = 0; b < bursts; ++b) {
    for (int i = 0; i < perBurst; ++i) {
      if (b == 2 && i == 50) send(std::vector<uint8_t>(9000, 0x04));
      send(Block(CVUDP_CAN_MSG, Record(0x100 + (number & 0x3FF), 8, number)));
      ++number;
    }
    ASSERT_TRUE(WaitUntil([&] { return CvUDP_RxQueueCount(&spare1) == perBurst; }, 60000))
        << "burst " << b << ": " << CvUDP_RxQueueCount(&spare1) << " frames";
    std::vector<CanFrame> part = TakeAll(&spare1);
    got.insert(got.end(), part.begin(), part.end());
  }
  close(sock);
  ASSERT_EQ(got.size(), size_t(bursts * perBurst));
  for (uint32_t n = 0; n < got.size(); ++n) ASSERT_EQ(got[n].timeStamp, n) << "frame " << n;
  EXPECT_EQ(spare1.badDropped.load(), 1);
  EXPECT_EQ(spare1.datagramsReceived.load(), bursts * perBurst + 1);
  EXPECT_EQ(CvUDP_RxFramesLost(&spare1), 0u);
  CvUDP_Exit(&spare1);
}

TEST_F(CvUdpLink, ClientCallsEveryFiveSecondsAndAfterTheTickWraps) {
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
  timeval tv{0, 60 * 1000};
  setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto connectsWithin = [&](int rounds) {
    int n = 0;
    uint8_t buf[64];
    for (int i = 0; i < rounds; ++i)
      if (recv(peer, buf, sizeof buf, 0) >= 24 && buf[0] == CVUDP_COMMAND && buf[4] == CVUDP_CMD_CONNECT) ++n;
    return n;
  };
  TimState.ticks32 = 1000;
  CvUDP_Init(&spare1);
  ASSERT_EQ(CvUDP_Open(&spare1, CVUDP_CLIENT, kLoopback, ntohs(a.sin_port), kLoopback, FreeUdpPort()), 1);
  EXPECT_EQ(connectsWithin(3), 1);     // the first call goes out at once
  TimState.ticks32 = 1499;
  EXPECT_EQ(connectsWithin(2), 0);
  TimState.ticks32 = 1500;             // 5 s later
  EXPECT_EQ(connectsWithin(3), 1);
  TimState.ticks32 = 20;               // the tick count wrapped
  EXPECT_EQ(connectsWithin(3), 1);
  EXPECT_EQ(spare1.linkState.load(), CVUDP_CONNECTING);
  CvUDP_Exit(&spare1);
  TimState.ticks32 = 0;
  close(peer);
}

namespace {
// A server played by a plain socket: it reads what the client sends and answers as a server would.
struct PlayedServer {
  uint16_t port = 0;
  int sock = LoopbackUdpSocket(&port);
  uint16_t clientPort = 0;
  PlayedServer() {
    timeval tv{5, 0};   // a datagram that does not come within this fails the test, it does not hang it
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~PlayedServer() { close(sock); }
  // The type of the next datagram's first block and, for a command, its code; -1 when none came.
  int Next(int* command = nullptr) {
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 4) return -1;
    clientPort = ntohs(from.sin_port);
    if (command) *command = n >= 5 ? buf[4] : -1;
    return buf[0];
  }
  void Send(const std::vector<uint8_t>& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(clientPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  void Stamp() const { Send(Block(CVUDP_COMMAND, Command(CVUDP_CMD_TIMESTAMP, 16, 0, 40000, 777))); }
};

// Sets the 10 ms tick count and returns the CONNECTs the client sends until its service has surely
// run with that count: every queued frame goes out in a later service pass than the frame before,
// and a pass sends its CONNECT after its frames. -1 when the client fell silent.
int ConnectsAt(CvUDP_Instance* inst, PlayedServer& peer, uint32_t ticks) {
  TimState.ticks32 = ticks;
  int connects = 0;
  for (int pass = 0; pass < 3; ++pass) {
    CanFrame f{};
    f.id = 0x100u + uint32_t(pass);
    f.length = 1;
    CvUDP_QueueCanFrame(inst, 1, &f);
    for (;;) {
      int command = 0, type = peer.Next(&command);
      if (type < 0) return -1;
      if (type == CVUDP_COMMAND && command == CVUDP_CMD_CONNECT) ++connects;
      if (type == CVUDP_CAN_MSG) break;
    }
  }
  return connects;
}

// The log lines holding the text that were written since the mark (the history's end when it was
// taken): the history is a ring, so lines are counted from a mark, not as a whole.
int LogLinesSince(int mark, const std::string& text) {
  int n = 0;
  for (int i = mark, end = TraceHist_GetEndIndex(); i != end; i = (i + 1) & 255) {
    char line[320];
    TraceHist_FormatEntry(i, line, sizeof line);
    n += std::string(line).find(text) != std::string::npos;
  }
  return n;
}
}  // namespace

// While its link is up, a client asks a silent server every 5 s (CONNECT, answered with a
// Timestamp); after 15 s without any datagram from it the link is down and the client calls it as
// at the start. Anything the server sends counts as an answer.
TEST_F(CvUdpLink, SilentServerIsAskedAndThenCalledAgain) {
  PlayedServer peer;
  const uint32_t t0 = 1000;
  TimState.ticks32 = t0;
  CvUDP_Init(&spare1);
  ASSERT_EQ(CvUDP_Open(&spare1, CVUDP_CLIENT, kLoopback, peer.port, kLoopback, FreeUdpPort()), 1);
  int command = 0;
  ASSERT_EQ(peer.Next(&command), CVUDP_COMMAND);
  ASSERT_EQ(command, CVUDP_CMD_CONNECT);
  peer.Stamp();
  ASSERT_TRUE(WaitUntil([] { return spare1.linkState == CVUDP_CONNECTED; }));
  const int mark = TraceHist_GetEndIndex();

  struct Step {
    uint32_t ticks;
    int connects;
    int state;
  } silent[] = {
      {t0 + 499, 0, CVUDP_CONNECTED},  {t0 + 500, 1, CVUDP_CONNECTED},    // 5 s: asked
      {t0 + 999, 0, CVUDP_CONNECTED},  {t0 + 1000, 1, CVUDP_CONNECTED},   // 10 s: asked again
      {t0 + 1499, 0, CVUDP_CONNECTED}, {t0 + 1500, 1, CVUDP_CONNECTING},  // 15 s: down, called at once
      {t0 + 1999, 0, CVUDP_CONNECTING}, {t0 + 2000, 1, CVUDP_CONNECTING}, // and every 5 s from then on
  };
  for (const Step& s : silent) {
    SCOPED_TRACE(s.ticks - t0);
    EXPECT_EQ(ConnectsAt(&spare1, peer, s.ticks), s.connects);
    EXPECT_EQ(spare1.linkState.load(), s.state);
  }
  EXPECT_EQ(spare1.connectRequest.load(), 1);
  EXPECT_EQ(LogLinesSince(mark, "CvUDP Client: no answer from server 127.0.0.1:" + std::to_string(peer.port) +
                                      " for 15 s"),
            1);

  // The server answers again: the link is up, and a frame from it is as good as an answer.
  peer.Stamp();
  ASSERT_TRUE(WaitUntil([] { return spare1.linkState == CVUDP_CONNECTED; }));
  EXPECT_EQ(spare1.connections.load(), 2);
  const uint32_t t1 = t0 + 2000;
  TimState.ticks32 = t1 + 400;
  peer.Send(Block(CVUDP_CAN_MSG, Record(0x55, 1, 0)));
  ASSERT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(&spare1) == 1; }));
  Step traffic[] = {{t1 + 899, 0, CVUDP_CONNECTED}, {t1 + 900, 1, CVUDP_CONNECTED}};
  for (const Step& s : traffic) {
    SCOPED_TRACE(s.ticks - t1);
    EXPECT_EQ(ConnectsAt(&spare1, peer, s.ticks), s.connects);
    EXPECT_EQ(spare1.linkState.load(), s.state);
  }
  CvUDP_Exit(&spare1);
  TimState.ticks32 = 0;
}

// A server that went away without a word: its client notices by itself and is linked again when a
// server is back. The server that is asked by its own peer answers without taking it as a new link.
TEST_F(CvUdpLink, ClientNoticesAServerThatWentAway) {
  const uint32_t t0 = 1000;
  TimState.ticks32 = t0;
  const int mark = TraceHist_GetEndIndex();
  ASSERT_TRUE(OpenPair());
  EXPECT_EQ(LogLinesSince(mark, "CvUDP Server: Connected by"), 1);

  const int received = client.datagramsReceived;
  TimState.ticks32 = t0 + 500;   // asked: the server's answer is all the client receives
  ASSERT_TRUE(WaitUntil([&] { return client.datagramsReceived > received; }));
  EXPECT_EQ(client.linkState.load(), CVUDP_CONNECTED);
  EXPECT_EQ(server.connections.load(), 1);
  EXPECT_EQ(LogLinesSince(mark, "CvUDP Server: Connected by"), 1);

  CvUDP_Disconnect(&server);   // gone: no DISCONNECT, nothing more
  TimState.ticks32 = t0 + 2000;
  EXPECT_TRUE(WaitUntil([] { return client.linkState == CVUDP_CONNECTING; }))
      << "link state " << client.linkState.load();

  server.linkState = CVUDP_CLOSED;   // a new server at the same place
  ASSERT_EQ(CvUDP_Open(&server, CVUDP_SERVER, kLoopback, 0, kLoopback, serverPort), 1);
  TimState.ticks32 = t0 + 2500;      // the client's next call
  EXPECT_TRUE(WaitUntil([] { return client.linkState == CVUDP_CONNECTED && server.linkState == CVUDP_CONNECTED; }));
  EXPECT_EQ(client.connections.load(), 2);
  TimState.ticks32 = 0;
}

TEST(CvUdpHelpers, ParseHostAddress) {
  struct Case {
    const char* text;
    int ok;
    uint8_t ip[4];
    uint16_t port;
  } cases[] = {
      {"192.168.0.242", 1, {192, 168, 0, 242}, 0},
      {"10 .1 .2 .3:55556", 1, {10, 1, 2, 3}, 55556},
      {"127.0.0.1 :80", 1, {127, 0, 0, 1}, 80},
      {"127.0.0.1 : 80", 0, {}, 0},
      {"127.0.0.1:", 0, {}, 0},
      {"localhost:7", 1, {127, 0, 0, 1}, 7},
      {"", 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t ip[4] = {};
    uint16_t port = 1;
    EXPECT_EQ(ParseHostAddress(c.text, ip, &port), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(std::memcmp(ip, c.ip, 4), 0);
    EXPECT_EQ(port, c.port);
  }
  uint8_t list[8][4];
  ASSERT_EQ(CvUDP_ParseAddressList(" 127.0.0.1, bogus,10.0.0.9 ", list, 8), 2);
  EXPECT_EQ(list[1][0], 10);
  EXPECT_EQ(list[1][3], 9);
}
