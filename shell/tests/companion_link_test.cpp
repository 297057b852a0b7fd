/*
 * Tests the link between the tool and a companion process, from single messages to whole sessions
 * with a launched peer. One test hands texts straight to the parser on a link of its own; the
 * others start companion_peer.py, which follows a plan file and writes a log that the tests
 * search. The PEER_ environment variables must be set before the launch, since the peer inherits
 * them. The tests with a peer play the main loop themselves by polling the link, and the fixture
 * resets the shared Companion state in between.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "terminal/can/can_frame.h"
#include "can/ucan_layer.h"
#include "shell/companion_link.h"
#include "shell/main_timer.h"
#include "shell/tool_settings.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {
const std::string kPeer = std::string(VISTREL_SOURCE_DIR) + "/shell/tests/companion_peer.py";

// Frames left in the ring by an earlier test would otherwise be taken for those of the current
// one.
void DrainRing() {
  CanFrame f;
  while (UCAN_GetRxFrame(0, &f)) {
  }
}

int Copy(CompanionLink* link, uint32_t number, const std::string& text) {
  return CompanionLink_OnCopyData(link, 0, number, static_cast<int32_t>(text.size()), text.data());
}

// A file that does not exist yet reads as an empty string, so the log can be polled before the
// peer has created it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Kept outside the fixture so that the plain function CaptureStatus can reach it; SetUp empties
// it.
std::string status;
void CaptureStatus(const char* text) { status = text; }

class CompanionLinkTest : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    Log_Open();
    TraceHist_Clear();
    DrainRing();
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/companion-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("PEER_LOG", (dir + "/peer.log").c_str(), 1);
    setenv("PEER_PLAN", (dir + "/plan").c_str(), 1);
    setenv("PEER_REFUSE", "0", 1);
    Companion = CompanionState{};
    status.clear();
    MainTimerHook = MainTimerHooks{};
  }
  void TearDown() override {
    CompanionLink_Shutdown();
    ToolSettings = ToolSettingsRec{};
    std::system(("rm -rf " + dir).c_str());
    Log_Close();
  }
  // The temporary stream closes at the end of the statement, so the plan is complete before a
  // launch that follows.
  void Plan(const std::string& text) { std::ofstream(dir + "/plan") << text; }
  std::string PeerLog() { return ReadFile(dir + "/peer.log"); }
  // Polls like the main timer until the peer wrote its last line.
  void RunUntilPeerEnds() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PeerLog().find("end\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (CompanionLink_Poll(&Companion.link)) CompanionLink_HandleCommand(CaptureStatus);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed ASSERT here only leaves this helper; the calling test goes on with its own checks.
    ASSERT_NE(PeerLog().find("end\n"), std::string::npos) << PeerLog();
  }
};

// The message parser on its own: keywords, arguments, plain texts and injected frames.
TEST_F(CompanionLinkTest, MessagesSetPeerCommandsArgumentsAndTexts) {
  CompanionLink link;
  ASSERT_EQ(CompanionLink_Init(&link, 77, 0, 1), 1);
  EXPECT_EQ(link.announceState, 1u);
  // Window 0 is accepted but does not count as an announcement, so the real one can still follow.
  EXPECT_EQ(Copy(&link, 0, "/mywnd=0"), 1);
  EXPECT_EQ(link.peerWindow, 0u);
  EXPECT_EQ(link.command, 0u);
  EXPECT_EQ(Copy(&link, 0, "/mywnd=1234"), 1);
  EXPECT_EQ(link.peerWindow, 1234u);
  EXPECT_EQ(link.command, 0u);
  // The peer is fixed by its first announcement.
  EXPECT_EQ(Copy(&link, 0, "/mywnd=999"), 0);
  EXPECT_EQ(link.peerWindow, 1234u);

  // The longer keyword must win over its own beginning: "/closed" gives 9 and "/close" 1. Further
  // letters after a keyword are tolerated, as "/savex" shows, and an unknown keyword still has its
  // argument split off.
  struct Case { const char* text; uint32_t command; const char* argument; } cases[] = {
      {"/closed", 9, ""}, {"/close", 1, ""}, {"/loaded", 11, ""}, {"/load x", 10, "x"},
      {"/saved \"C:\\fonts\\a.fnt\"", 13, "\"C:\\fonts\\a.fnt\""}, {"/save", 12, ""}, {"/savex", 12, ""},
      {"/nothing here", 0, "here"}};
  for (const Case& c : cases) {
    link.command = 0;
    std::strcpy(link.argument, "old");
    EXPECT_EQ(Copy(&link, 0, c.text), 1);
    EXPECT_EQ(link.command, c.command) << c.text;
    EXPECT_STREQ(link.argument, c.argument) << c.text;
  }

  EXPECT_EQ(Copy(&link, 0, "/can_msg 123 11 22"), 1);
  EXPECT_EQ(link.command, 20u);
  CanFrame f;
  ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
  EXPECT_EQ(f.id, 0x123u);
  ASSERT_EQ(f.length, 2);
  EXPECT_EQ(f.data[0], 0x11);
  EXPECT_EQ(f.data[1], 0x22);

  // Plain text: without a '/', or with a number other than 0; cut to 254 characters.
  link.command = 0;
  EXPECT_EQ(Copy(&link, 0, "hello"), 1);
  EXPECT_STREQ(link.receivedText, "hello");
  EXPECT_EQ(link.textReceived, 1u);
  EXPECT_EQ(Copy(&link, 5, "/closed"), 1);
  EXPECT_STREQ(link.receivedText, "/closed");
  EXPECT_EQ(link.command, 0u);
  EXPECT_EQ(Copy(&link, 3, std::string(400, 'x')), 1);
  EXPECT_EQ(std::strlen(link.receivedText), 254u);
  EXPECT_EQ(Copy(&link, 0, "/load " + std::string(400, 'y')), 1);
  EXPECT_EQ(std::strlen(link.argument), 254u);
  EXPECT_EQ(CompanionLink_OnCopyData(nullptr, 0, 0, 1, "/"), 0);
}

// A launched tool announces itself, gets the main window's announcement until it accepts it, and
// its commands, CAN frames and end reach the main loop one per tick.
TEST_F(CompanionLinkTest, LaunchedPeerTalksWithTheTool) {
  setenv("PEER_REFUSE", "2", 1);
  // The 7 makes its line plain text, since only messages with number 0 are read as commands.
  Plan("0 /mywnd=1234\nsleep 0.3\n0 /can_msg 123 11 22\n0 /saved \"/tmp/x.fnt\"\n7 a plain text\n0 /closed\n");
  Companion.fontSlotEditing = -1;
  // Set by hand because LaunchCompanionTool is called directly here instead of through
  // StartLoggerUtility; the peer's "/closed" must bring it to -1.
  Companion.loggerToolState = 1;
  CompanionLink_Init(&Companion.link, 77, 0, 1);
  ASSERT_EQ(LaunchCompanionTool(kPeer.c_str(), "/cw77 \"a b.dbc\",1 ", 77), 1);
  RunUntilPeerEnds();
  std::string log = PeerLog();
  EXPECT_NE(log.find("argv cw=77 /cw77 \"a b.dbc\",1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("hello 1 1\n"), std::string::npos) << log;
  // Refused twice, so announced three times; once accepted, never again.
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("got 0 /mywnd=77 answer 0\n"), 2u) << log;
  EXPECT_EQ(count("got 0 /mywnd=77 answer 1\n"), 1u) << log;
  EXPECT_EQ(count("got "), 3u) << log;
  EXPECT_EQ(Companion.link.announceState, 2u);
  EXPECT_EQ(Companion.link.peerWindow, 1234u);
  EXPECT_STREQ(Companion.link.receivedText, "a plain text");
  CanFrame f;
  ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
  EXPECT_EQ(f.id, 0x123u);
  EXPECT_EQ(f.length, 2);
  EXPECT_EQ(Companion.loggerToolState, -1);
  EXPECT_EQ(status, "Finished waiting for the LOGGER-UTILITY");
  EXPECT_EQ(Companion.link.command, 0u);
}

// Only the process the tool launched may use the link: a connection without its token, a second
// connection in a role already taken and a process of another user are all refused.
TEST_F(CompanionLinkTest, OtherProcessesAreRefused) {
  // The peer keeps both roles until the tries below are done.
  Plan("until " + dir + "/tried\n0 /closed\n");
  CompanionLink_Init(&Companion.link, 77, 0, 1);
  ASSERT_EQ(LaunchCompanionTool(kPeer.c_str(), "", 77), 1);
  const std::string path = CompanionSocketPath();
  // Returns the link's answer, where 0 is a refusal, -1 when the connection fails and -2 when no
  // whole answer comes within 5 seconds, so that a timeout cannot pass for a refusal.
  auto tryHello = [&](uint32_t hello, const std::string& token) -> long {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    // The greeting is two 32-bit words in host byte order, the role and the token's length,
    // followed by the token's bytes.
    uint32_t head[2] = {hello, static_cast<uint32_t>(token.size())};
    (void)!write(fd, head, sizeof head);
    (void)!write(fd, token.data(), token.size());
    uint32_t answer = 0xDEAD;
    long got = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got < 4 && std::chrono::steady_clock::now() < until) {
      CompanionLink_Poll(&Companion.link);
      // The link is polled on this same thread, so a blocking read would wait for an answer that
      // nobody could send. The four bytes may arrive in pieces and are gathered at offset got.
      long n = recv(fd, reinterpret_cast<char*>(&answer) + got, 4 - got, MSG_DONTWAIT);
      if (n > 0) got += n;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
    return got == 4 ? static_cast<long>(answer) : -2;
  };
  EXPECT_EQ(tryHello(COMPANION_HELLO_SEND, "not the token0000000000000000000"), 0);
  // The right token does not help when the greeting names no valid role.
  EXPECT_EQ(tryHello(0, CompanionToken()), 0);
  // Let the peer take both roles, then a copy of its token gets nowhere.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Without this wait the next try could find a role still free and be accepted.
  while (PeerLog().find("hello") == std::string::npos && std::chrono::steady_clock::now() < until) {
    CompanionLink_Poll(&Companion.link);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(PeerLog().find("hello 1 1"), std::string::npos) << PeerLog();
  EXPECT_EQ(tryHello(COMPANION_HELLO_SEND, CompanionToken()), 0);

  if (getuid() == 0) {   // a process of another user cannot even reach the socket
    pid_t pid = fork();
    if (pid == 0) {
      // The group goes first, because a process that has given up root may no longer change it.
      // Exit code 3 keeps a failed switch from looking like a refused connection.
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
      _exit(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 1 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // Creating the file releases the peer, whose plan waits for it.
  std::ofstream(dir + "/tried");
  RunUntilPeerEnds();
  EXPECT_EQ(Companion.link.peerWindow, 0u);
}

TEST_F(CompanionLinkTest, LoggerUtilityStartsOrSaysWhyNot) {
  MainTimerHook.showStatusText = CaptureStatus;
  ToolSettings.LoggerUtil = dir + "/missing-tool";
  ToolSettings.OurWebSite = "www.example.invalid";
  std::string error, caption;
  EXPECT_EQ(StartLoggerUtility(42, &error, &caption), 0);
  // A failed launch must not leave the tool waiting.
  EXPECT_EQ(Companion.loggerToolState, -1);
  EXPECT_EQ(caption, "Vistrel Error");
  EXPECT_NE(error.find("Could not launch the CAN-LOGGER-CONFIGURATION-Utility :\r\n \"" + dir + "/missing-tool\""),
            std::string::npos) << error;
  EXPECT_NE(error.find("    www.example.invalid ."), std::string::npos);

  Plan("0 /mywnd=5\n0 /closed\n");
  ToolSettings.LoggerUtil = kPeer;
  ASSERT_EQ(StartLoggerUtility(42, &error, &caption), 1);
  EXPECT_EQ(Companion.loggerToolState, 1);
  EXPECT_TRUE(Companion.active());
  EXPECT_EQ(status, "Waiting for LOGGER UTILITY");
  EXPECT_EQ(MainTimer.statusMessageKind, 8);
  RunUntilPeerEnds();
  // The window number 42 reaches the peer as the argument "/cw42".
  EXPECT_NE(PeerLog().find("argv cw=42 /cw42\n"), std::string::npos) << PeerLog();
  EXPECT_EQ(Companion.loggerToolState, -1);
  EXPECT_FALSE(Companion.active());
}
}  // namespace
