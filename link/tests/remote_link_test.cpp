// The tool's screenshot receiver and remote-keyboard session on the CAN command port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "terminal/can/can_frame.h"
#include "can/ucan_layer.h"
#include "link/remote_link.h"
#include "link/transfer_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "terminal/core/terminal_start.h"
#include "terminal/host/sim_host.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

namespace {
// Bus 1 accepts every frame (the frames themselves are recorded by the harness).
int node;
int AcceptAll(void*, const CanFrame*) { return 1; }

class RemoteLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    Harness_Boot({});
    Harness_Tick(2);
    TransferState.medium = MEDIUM_CAN;
    KlvProt.cmdPortEnabled = 1;
    Harness_RecordSentFrames(true);
    UCAN_SetLinTransmitter(AcceptAll);
    UCAN_Bus[0].linNode = &node;
  }
  void TearDown() override {
    UCAN_Bus[0].linNode = nullptr;
    UCAN_SetLinTransmitter(nullptr);
    Harness_RecordSentFrames(false);
    RemoteLink_End();
    FreeScreenshot();
    TransferState.content = 0;
    Harness_Shutdown();
  }
  static void Receive(const std::string& bytes) {
    for (size_t off = 0; off < bytes.size(); off += 8) {
      CanFrame f{};
      f.id = 0x7F1;
      f.length = uint8_t(bytes.size() - off < 8 ? bytes.size() - off : 8);
      std::memcpy(f.data, bytes.data() + off, f.length);
      HandleCanRxMsg(&f);
    }
  }
  // The text the tool sent, frames joined.
  static std::string SentText() {
    std::string text;
    for (const std::string& s : Harness_SentFrames()) {
      std::string hex = s.substr(s.find('#') + 1);
      for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }
};

TEST_F(RemoteLinkTest, ScreenshotIsAcknowledgedEverySixteenFramesAndTheBufferKept) {
  ASSERT_EQ(RequestScreenshot(), 1);
  EXPECT_EQ(TransferState.content, 32);
  ASSERT_EQ(HandleCtrlCmd("!screenshot!:w=320 h=240 b=16", 29, MEDIUM_CAN, 0, nullptr), 1);
  EXPECT_EQ(Screenshot.announced, 153600);
  std::string image(153600, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7);
  Receive(image);
  std::string sent = SentText();
  EXPECT_EQ(Count(sent, "!send_screenshot!\r\n"), 1);
  // 153,600 bytes are 19,200 frames of 8 bytes: one acknowledgement for the header and one after
  // every 16 frames, the last frame's included.
  EXPECT_EQ(Count(sent, "ack\r\n"), 1 + 1200);
  EXPECT_EQ(Screenshot.status & 4, 4);
  EXPECT_EQ(Screenshot.announced, 0);
  EXPECT_EQ(std::memcmp(Screenshot.buffer, image.data(), image.size()), 0);

  const uint8_t* kept = Screenshot.buffer;
  ASSERT_EQ(HandleScreenshotHeader("!screenshot!:w=100 h=20 b=8"), 1);
  EXPECT_EQ(Screenshot.buffer, kept) << "a smaller image reuses the buffer";
  Receive(std::string(2000, 'x'));
  EXPECT_EQ(Screenshot.received, 2000);
  EXPECT_EQ(Screenshot.status & 4, 4);
}

TEST_F(RemoteLinkTest, UnreadableOrOversizedHeadersAreRefused) {
  for (const char* header : {"!screenshot!:w=0 h=240 b=16", "!screenshot!:w=5000 h=10 b=8", "!screenshot!:w=320 h=240 b=33",
                             "!screenshot!:h=2 b=8", "!screenshot!:w=99999999999 h=99999999999 b=16"}) {
    EXPECT_EQ(HandleScreenshotHeader(header), 0) << header;
    EXPECT_EQ(ScreenshotExpected(), 0);
  }
}

TEST_F(RemoteLinkTest, KeyboardAnswerSetsTheKinds) {
  TransferState.content = 16;
  RemoteLink_Begin();
  TransferSeq.state = 2;
  struct Case { const char* line; int terminal, keyboard; } cases[] = {
      {"!remote_keyboard!:VT100,ORV", 2, 5}, {"!remote_keyboard!:ANSI", 4, 5}, {"!remote_keyboard!:VT52,VT100", 1, 2}};
  for (const auto& c : cases) {
    RemoteKeyboardKind = 5;
    EXPECT_EQ(HandleRemoteKeyboardAnswer(c.line, nullptr, nullptr), 1);
    EXPECT_EQ(RemoteTerminalKind, c.terminal) << c.line;
    EXPECT_EQ(RemoteKeyboardKind, c.keyboard) << c.line;
  }
  EXPECT_EQ(TransferSeq.state, 4) << "the main timer opens the terminal view now";
  EXPECT_EQ(HandleRemoteKeyboardAnswer("!other!", nullptr, nullptr), 0);
}

TEST_F(RemoteLinkTest, UnansweredRequestIsRepeatedAndBytesFlowBothWays) {
  Plat_UseVirtualClock(true);
  TransferState.content = 16;
  RemoteLink_Begin();
  auto run = [](int ms) {
    for (int t = 0; t < ms; t += 50) {
      Plat_AdvanceVirtualClock(50'000'000);
      ServeRemoteKeyboard();
    }
  };
  run(2900);
  EXPECT_EQ(Count(SentText(), "!remote_keyboard!\r\n"), 0);
  run(200);
  EXPECT_EQ(Count(SentText(), "!remote_keyboard!\r\n"), 1) << "first after 3 s";
  EXPECT_EQ(Count(SentText(), "xx"), 1) << "with its wake-up preamble";
  run(7900);
  EXPECT_EQ(Count(SentText(), "!remote_keyboard!\r\n"), 1);
  run(200);
  EXPECT_EQ(Count(SentText(), "!remote_keyboard!\r\n"), 2) << "again 5 s + 3 s later";

  Receive("!remote_keyboard!:VT100,ORV\r\n");
  EXPECT_EQ(TransferSeq.state, 4);
  TransferSeq.state = 6;
  Receive("Menu\x1b[0m");
  std::string got;
  for (int c; (c = RemoteRx_Get()) >= 0;) got += char(c);
  EXPECT_EQ(got, "Menu\x1b[0m");
  Harness_RecordSentFrames(false);
  Harness_RecordSentFrames(true);
  EXPECT_EQ(RemoteTx_PutString("\x49hello world"), 12);
  run(100);
  EXPECT_EQ(SentText(), "\x49hello world");
}

// A screenshot asked for while the terminal view takes the command port's bytes: the header line
// is picked out of them (other text still reaches the view), the picture is received, and the
// session goes on; "Disconnect" after a screenshot ends the session all the same.
TEST_F(RemoteLinkTest, ScreenshotDuringRemoteControlIsReceivedAndTheSessionGoesOn) {
  TransferState.content = 16;
  RemoteLink_Begin();
  TransferSeq.state = 6;
  ASSERT_EQ(RequestScreenshot(), 1);
  EXPECT_EQ(TransferState.content, 32);
  Receive("Menu\r\n!other!\r\n!screenshot!:w=4 h=2 b=16\r\n");
  EXPECT_EQ(Screenshot.announced, 16);
  std::string image(16, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = char(0x30 + i);
  Receive(image);
  EXPECT_EQ(Screenshot.status & 4, 4);
  EXPECT_EQ(std::memcmp(Screenshot.buffer, image.data(), image.size()), 0);
  EXPECT_EQ(TransferState.content, 16) << "the remote control goes on";
  Receive("after");
  std::string view;
  for (int c; (c = RemoteRx_Get()) >= 0;) view += char(c);
  EXPECT_EQ(view, "Menu\r\n!other!\nafter");

  // The window closed before the picture came; then "Disconnect".
  ASSERT_EQ(RequestScreenshot(), 1);
  StopTransfer();
  EXPECT_FALSE(RemoteLink.active);
  EXPECT_EQ(RemoteLink_State(), 0);
  EXPECT_EQ(TransferState.content, 16);
}

// A terminal that never answers: the request is repeated and the first one without an answer is
// reported once.
TEST_F(RemoteLinkTest, UnansweredRequestIsReportedOnce) {
  Plat_UseVirtualClock(true);
  TransferState.content = 16;
  RemoteLink_Begin();
  const int logAt = LogMark();
  for (int t = 0; t < 20000; t += 50) {
    Plat_AdvanceVirtualClock(50'000'000);
    ServeRemoteKeyboard();
  }
  EXPECT_EQ(Count(SentText(), "!remote_keyboard!\r\n"), 3);
  int said = 0;
  for (const std::string& line : LogLinesSince(logAt))
    said += line.find("Remote Control Setup: No response from CAN ! Trying again.") != std::string::npos;
  EXPECT_EQ(said, 1);
}

TEST(RemoteRings, FullRingsDropAndPeekUngetWork) {
  RemoteRings_Clear();
  int stored = 0;
  for (int i = 0; i < REMOTE_RX_SIZE + 10; ++i) stored += RemoteRx_Put(uint8_t(i));
  EXPECT_EQ(stored, REMOTE_RX_SIZE - 1);
  EXPECT_EQ(RemoteRx_Count(), REMOTE_RX_SIZE - 1);
  EXPECT_EQ(RemoteRx_Peek(2), 2);
  EXPECT_EQ(RemoteRx_Get(), 0);
  RemoteRx_Unget();
  EXPECT_EQ(RemoteRx_Get(), 0);
  std::string big(REMOTE_TX_SIZE + 5, 'a');
  EXPECT_EQ(RemoteTx_PutString(big.c_str()), REMOTE_TX_SIZE - 1);
  EXPECT_EQ(RemoteTx_PutChar('b'), 0);
  RemoteRings_Clear();
}
// Disconnect ends the transfer thread within the stop's time. A thread whose step outlasts that time
// is given up: it serves no more once its step returns, and the next connection gets a thread of its
// own (the given-up one, still serving, took the next session's bytes).
namespace slow {
std::atomic<bool> blockOnce{false}, blocking{false}, released{false}, letGo{false};
std::atomic<int> nextTag{0};
std::mutex tagsLock;
std::set<int> tags, tagsAfterRelease;   // the threads that pumped (ids may be reused: tags are not)
int Pump() {
  thread_local int tag = ++nextTag;
  {
    std::lock_guard<std::mutex> guard(tagsLock);
    (released ? tagsAfterRelease : tags).insert(tag);
  }
  if (blockOnce.exchange(false)) {
    // Blocks until the test has seen the stop give up on it (or 20 s, should the stop never return).
    blocking = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!letGo && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    blocking = false;
    released = true;
  }
  return 0;
}
}  // namespace slow

bool Logged(const std::string& part) {
  for (const std::string& l : Harness_LogLines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

template <class F>
bool WaitFor(F done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(TransferThreadStop, AThreadThatOutlastsTheStopServesNoMoreAndTheNextGetsItsOwn) {
  using namespace std::chrono;
  Harness_Boot({});
  Plat_UseVirtualClock(false);
  InitSimulatorHost();
  SimHostService.pumpCanAndTick = slow::Pump;
  SetRunMode(3);   // the thread steps only in a transfer's run mode
  slow::blockOnce = true;
  slow::letGo = false;
  ASSERT_EQ(LaunchMainThread(1), 1);
  ASSERT_TRUE(WaitFor([] { return slow::blocking.load(); }, 5000));
  auto start = steady_clock::now();
  EXPECT_EQ(LaunchMainThread(0), 0);
  // The stop gives up after its own time while the thread still blocks: it never waits for the thread.
  EXPECT_TRUE(slow::blocking.load()) << "the stop waited for the blocked thread";
  EXPECT_LT(steady_clock::now() - start, milliseconds(10000)) << "the stop waits its time, no more";
  slow::letGo = true;
  EXPECT_TRUE(Logged("Dangerous termination of TRANSFER thread"));
  EXPECT_EQ(TransferHost.threadRunning.load(), 0);
  const int old = 1;   // the first thread that pumped
  ASSERT_TRUE(WaitFor([] { return slow::released.load(); }, 5000));

  // The next connection's thread steps; the given-up one does not step again.
  ASSERT_EQ(LaunchMainThread(1), 1);
  EXPECT_TRUE(WaitFor(
      [old] {
        std::lock_guard<std::mutex> guard(slow::tagsLock);
        return slow::tagsAfterRelease.size() > slow::tagsAfterRelease.count(old);
      },
      5000))
      << "the next connection got no thread of its own";
  start = steady_clock::now();
  EXPECT_EQ(LaunchMainThread(0), 1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1200));
  {
    std::lock_guard<std::mutex> guard(slow::tagsLock);
    EXPECT_EQ(slow::tagsAfterRelease.count(old), 0u) << "the given-up thread went on serving";
  }
  SetRunMode(0);
  SimHostService.pumpCanAndTick = nullptr;
  Harness_Shutdown();
}
}  // namespace
