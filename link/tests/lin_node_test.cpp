// The LIN node on the serial port, on the in-memory line (ptys carry no breaks or stop bits).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "terminal/serial/lin_node.h"
#include "link/ser_win.h"
#include "link/serial_line.h"
#include "terminal/serial/serial_port1.h"
#include "platform/clock.h"
#include "serial_test_support.h"
#include "terminal/core/log_call.h"
#include "tests/support/terminal_harness.h"

namespace {

TEST(LinNode, ProtectedIdentifiersAndChecksums) {
  const std::pair<uint8_t, uint8_t> ids[] = {{0x3C, 0x3C}, {0x3D, 0x7D}, {0x00, 0x80}, {0x01, 0xC1}};
  for (auto [id, pid] : ids) EXPECT_EQ(LIN_ProtectId(id), pid) << int(id);
  const uint8_t data[] = {0x4A, 0x55, 0x93, 0xE5};
  EXPECT_EQ(LIN_Checksum(0, data, 4, 1), 0xE6);
  EXPECT_EQ(LIN_FrameLength(0x3C), 8);
  EXPECT_EQ(LIN_FrameLength(0x12), 0);
  EXPECT_EQ(LIN_UsesClassicChecksum(0x3D), 1);
}

// The node's state as the serial thread left it (it moves the state under the node's lock).
uint8_t StateOf(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  return node->state;
}

// Drains the CAN receive ring and returns the frames of LIN identifier `id`.
std::vector<CanFrame> LinFramesReceived(uint8_t id) {
  std::vector<CanFrame> out;
  CanFrame f;
  while (UCAN_GetRxFrame(255, &f) > 0)
    if ((f.id & CANID_MASK) == id) out.push_back(f);
  return out;
}

class LinLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    Log_Open();
    // The port starts afresh, so that opening it hooks the CAN layer's LIN transmitter again (an
    // earlier test may have put its own there).
    SerWin_Exit();
    auto pair = MemoryLine::MakePair();
    ours = pair.first.get();
    far = std::move(pair.second);
    SerWin_UseLine(std::move(pair.first));
    ASSERT_EQ(SerWin_Open("memory", 19200, 0), 1);
    ASSERT_EQ(LaunchSerialThread(1), 1);
    node = SerWin_GetLinNode(1);
    LIN_InitNode(node, 1);
    node->active = 1;
    memset(LIN_FrameLengthTable, 0, sizeof LIN_FrameLengthTable);
    LinFramesReceived(0);
  }
  void TearDown() override {
    SerWin_Exit();
    memset(LIN_FrameLengthTable, 0, sizeof LIN_FrameLengthTable);
  }
  MemoryLine* ours = nullptr;
  std::unique_ptr<MemoryLine> far;
  LinNode* node = nullptr;
};

TEST_F(LinLineTest, NodeListensFromTheCanLayersAttach) {
  node->active = 0;
  ASSERT_EQ(CanDrv_AttachSerialLink(2, 1, node), 1);
  EXPECT_EQ(node->active.load(), 1);
  ASSERT_EQ(CanDrv_AttachSerialLink(2, 0, node), 1);
  EXPECT_EQ(node->active.load(), 0);
}

TEST_F(LinLineTest, MasterFrameThroughTheCanLayer) {
  ASSERT_EQ(UCAN_AttachLinNode(3, 0, node), 1);
  CanFrame f{};
  f.id = 0x21 | 0xC0000000u;
  f.length = 2;
  f.data[0] = 0x4A;
  f.data[1] = 0x10;
  ASSERT_EQ(UCAN_Transmit(3, &f), 1);
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == 15; })) << int(StateOf(node)) << " events " << ours->sentLog().size();
  std::vector<WireEvent> log = ours->sentLog();
  ASSERT_GE(log.size(), 2u + 5u);
  ASSERT_EQ(log[0].kind, WireEvent::BreakStart);
  ASSERT_EQ(log[1].kind, WireEvent::BreakEnd);
  EXPECT_GE(log[1].atNs - log[0].atNs, 729000);
  std::vector<int> bytes;
  for (size_t i = 2; i < log.size(); i++) {
    EXPECT_EQ(log[i].kind, WireEvent::Byte);
    EXPECT_EQ(log[i].stopBits, 2) << "byte " << i;
    bytes.push_back(log[i].value);
  }
  const uint8_t data[] = {0x4A, 0x10};
  EXPECT_EQ(bytes, (std::vector<int>{0x55, LIN_ProtectId(0x21), 0x4A, 0x10, LIN_Checksum(0, data, 2, 1)}));
  EXPECT_EQ(ours->stopBitsNow(), 1);   // restored once the frame is out

  // A remote frame goes as a header and waits for its length as the slave's response.
  CanFrame r{};
  r.id = 0x22 | 0xC0000000u;
  r.remote = 1;
  r.length = 3;
  ASSERT_EQ(UCAN_Transmit(3, &r), 1);
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == 3; }));
  EXPECT_EQ(node->rxLength, 3);
  const uint8_t answer[] = {1, 2, 3};
  ours->peerSends({1, 2, 3, LIN_Checksum(0, answer, 3, 1)});
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == 5; }));
  auto got = LinFramesReceived(0x22);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].length, 3);
  UCAN_AttachLinNode(3, -1, nullptr);
}

// Frames asked for back to back all reach the line, in their order; one that finds the queue full
// is refused and the log says so.
TEST_F(LinLineTest, FramesSentBackToBackAllGoOutInOrder) {
  ASSERT_EQ(UCAN_AttachLinNode(3, 0, node), 1);
  for (uint8_t id : {0x21, 0x22, 0x23}) {
    CanFrame f{};
    f.id = id | 0xC0000000u;
    f.length = 1;
    f.data[0] = uint8_t(id + 0x50);
    EXPECT_EQ(UCAN_Transmit(3, &f), 1) << int(id);
  }
  std::vector<int> bytes;
  auto sentBytes = [&] {
    bytes.clear();
    for (auto& e : ours->sentLog())
      if (e.kind == WireEvent::Byte) bytes.push_back(e.value);
    return bytes.size();
  };
  ASSERT_TRUE(WaitFor([&] { return sentBytes() >= 12 && StateOf(node) == 15; })) << sentBytes();
  std::vector<int> expected;
  for (uint8_t id : {0x21, 0x22, 0x23}) {
    const uint8_t data[] = {uint8_t(id + 0x50)};
    expected.insert(expected.end(), {0x55, LIN_ProtectId(id), data[0], LIN_Checksum(0, data, 1, 1)});
  }
  EXPECT_EQ(bytes, expected);

  // A line that never gets its frame out (no thread serves it) fills the queue: the next request
  // is refused with a word, none is dropped silently.
  Plat_UseVirtualClock(true);   // the frame on the line is never stuck long enough to be abandoned
  LinNode idle;
  LIN_InitNode(&idle, 2);
  const uint8_t one[] = {1};
  EXPECT_EQ(LIN_TransmitCanFrame(&idle, 0x10, 1, one, 0), 1);
  for (int i = 0; i < LinNode::kQueueSize; ++i) EXPECT_EQ(LIN_TransmitCanFrame(&idle, 0x10, 1, one, 0), 1) << i;
  EXPECT_EQ(LIN_QueuedFrames(&idle), LinNode::kQueueSize);
  EXPECT_EQ(LIN_TransmitCanFrame(&idle, 0x11, 1, one, 0), 0);
  EXPECT_EQ(idle.queueRefused, 1u);
  Plat_UseVirtualClock(false);
  UCAN_AttachLinNode(3, -1, nullptr);
}

TEST_F(LinLineTest, ReceivesKnownAndDiagnosticFramesOnly) {
  LIN_FrameLengthTable[0x10] = 2;
  const uint8_t two[] = {0xAA, 0x55};
  uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case { uint8_t id; std::vector<int> body; bool received; };
  const Case cases[] = {
      {0x10, {0xAA, 0x55, LIN_Checksum(0, two, 2, 1)}, true},
      {0x3C, {1, 2, 3, 4, 5, 6, 7, 8, LIN_Checksum(0, eight, 8, 1)}, true},
      {0x11, {0xAA, 0x55, LIN_Checksum(0, two, 2, 1)}, false},        // length unknown
      {0x10, {0xAA, 0x55, uint8_t(LIN_Checksum(0, two, 2, 1) ^ 1)}, false},   // bad checksum
  };
  for (const Case& c : cases) {
    std::vector<int> line = {SERIAL_BREAK, 0x55, LIN_ProtectId(c.id)};
    line.insert(line.end(), c.body.begin(), c.body.end());
    uint64_t before = SerWin_Stats().bytesReceived;
    ours->peerSends(line);
    ASSERT_TRUE(WaitFor([&] { return SerWin_Stats().bytesReceived >= before + line.size(); }));
    EXPECT_EQ(LinFramesReceived(c.id).size(), c.received ? 1u : 0u) << int(c.id);
  }
  // A header whose parity bits are wrong returns the receiver to idle.
  ours->peerSends({SERIAL_BREAK, 0x55, LIN_ProtectId(0x10) ^ 0x80});
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == 0; }));
}

TEST_F(LinLineTest, AnswersARegisteredHeaderAsSlave) {
  LIN_FrameLengthTable[0x05] = 2;
  const uint8_t response[] = {0x12, 0x34};
  LIN_RegisterResponse(node, 0x05, response, 2);
  ours->peerSends({SERIAL_BREAK, 0x55, LIN_ProtectId(0x05)});
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == 15; }));
  std::vector<int> bytes;
  for (auto& e : ours->sentLog())
    if (e.kind == WireEvent::Byte) bytes.push_back(e.value);
  EXPECT_EQ(bytes, (std::vector<int>{0x12, 0x34, LIN_Checksum(0, response, 2, 1)}));
}

TEST(LinNodeTiming, SecondRequestWithin200msIsRefusedThenTheStuckFrameIsAbandoned) {
  Plat_UseVirtualClock(true);
  LinNode node;
  LIN_InitNode(&node, 2);   // a port without a line: the frame stays stuck in its break
  node.txId = 1;
  node.txLength = 1;
  EXPECT_EQ(LIN_StartFrame(&node), 1);
  EXPECT_EQ(LIN_IsBusy(&node), 1);
  Plat_AdvanceVirtualClock(150'000'000);
  EXPECT_EQ(LIN_StartFrame(&node), 0);
  Plat_AdvanceVirtualClock(60'000'000);
  EXPECT_EQ(LIN_StartFrame(&node), 1);
  Plat_UseVirtualClock(false);
}

}  // namespace

namespace {
// LIN as an application sets it up: bus 4 of the terminal runs over the serial port (can3_flags),
// CAN-signal variables on bus 4 map the LIN identifiers 0x10 and 0x11, and the script prepares a
// slave response for 0x11. Nothing fills the frame-length table by hand.
TEST(LinInTheTerminal, MappedIdentifiersAreReceivedAndTheScriptAnswersAsSlave) {
  std::string path = ::testing::TempDir() + "lin_app_" + std::to_string(getpid()) + ".rxb";
  std::ofstream(path) << "Description=\"lin\"\nEncryption=0\n"
                         "t display_type=1\nt can3_flags=16\n"
                         "v vn=\"LinIn\",ch=30,dt=17,bn=4,ty=U,fb=0,nb=16,bo=I,id=16\n"
                         "v vn=\"LinAnswer\",ch=30,dt=17,bn=4,ty=U,fb=0,nb=16,bo=I,id=17\n"
                         "p0 pn=\"P\",dw=320,dh=240\nd xp=8,yp=8,fs=\"x\"\n"
                         "\\___begin_script___\n"
                         "var\n  tCANmsg m;\nendvar\n"
                         "m.id := 17;\nm.len := 2;\nm.b[0] := 0x12;\nm.b[1] := 0x34;\nCAN.SetResponse(&m);\n"
                         "\\___end_script___\n";
  auto pair = MemoryLine::MakePair();
  MemoryLine* ours = pair.first.get();
  std::unique_ptr<MemoryLine> far = std::move(pair.second);
  SerWin_UseLine(std::move(pair.first));
  SER_SetPortName("memory");
  HarnessBootOptions boot;
  boot.appFile = path.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(4);   // the script has run and registered its response
  LinNode* node = SerWin_GetLinNode(1);
  EXPECT_EQ(node->active.load(), 1);

  // A master's frame of 0x10 becomes a received frame of bus 4 and the variable's value.
  const uint8_t data[8] = {0x01, 0x02, 3, 4, 5, 6, 7, 8};
  std::vector<int> frame = {SERIAL_BREAK, 0x55, LIN_ProtectId(0x10)};
  frame.insert(frame.end(), data, data + 8);
  frame.push_back(LIN_Checksum(0, data, 8, 1));
  uint64_t before = SerWin_Stats().bytesReceived;
  ours->peerSends(frame);
  ASSERT_TRUE(WaitFor([&] { return SerWin_Stats().bytesReceived >= before + frame.size() - 1; }, 60000));
  Harness_Tick(2);
  std::string value;
  ASSERT_TRUE(Harness_ReadVariable("LinIn", &value));
  EXPECT_EQ(value, "513");

  // A header of 0x11 is answered with the script's two bytes and their classic checksum.
  size_t mark = ours->sentLog().size();
  ours->peerSends({SERIAL_BREAK, 0x55, LIN_ProtectId(0x11)});
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == 15; }, 60000));
  std::vector<int> bytes;
  std::vector<WireEvent> sent = ours->sentLog();
  for (size_t i = mark; i < sent.size(); ++i)
    if (sent[i].kind == WireEvent::Byte) bytes.push_back(sent[i].value);
  const uint8_t answer[2] = {0x12, 0x34};
  EXPECT_EQ(bytes, (std::vector<int>{0x12, 0x34, LIN_Checksum(0, answer, 2, 1)}));

  Harness_Shutdown();
  UCAN_AttachLinNode(3, -1, nullptr);
  SerWin_Exit();
  SER_SetPortName("");
  std::remove(path.c_str());
}
}  // namespace
