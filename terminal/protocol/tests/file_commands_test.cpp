// The terminal's file commands as its peers use them: the shell on the terminal's serial line (a
// terminal harness process on a pty, lrzsz on the far end) and the FILE_TR requests of CAN-via-UDP
// (the same process as a server on 127.0.0.1, this test as its client).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/cvudp.h"
#include "link/tests/block_log.h"
#include "link/tests/serial_test_support.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"
#include "terminal/core/terminal_start.h"

namespace fs = std::filesystem;

// The block sender of the CAN-via-UDP layer: the test answers the terminal's listing with it.
int CvUDP_SendBlock(CvUDP_Instance* inst, int type, const void* payload, int n);

namespace {

struct Folder {
  Folder() {
    root = fs::temp_directory_path() / ("filecmd_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root);
    for (const char* d : {"card", "fonts", "peer"}) fs::create_directories(root / d);
  }
  ~Folder() { fs::remove_all(root); }
  fs::path root;
  static inline int counter = 0;
};

void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

std::vector<std::string> DriveArgs(const Folder& f) {
  return {"--drive", "memory_card=" + (f.root / "card").string(), "--drive", "font_flash=" + (f.root / "fonts").string()};
}

// ---- the shell on the serial line ----

struct ShellOnPty {
  ShellOnPty() {
    std::vector<std::string> args = {std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", "--serial", pty.a,
                                     "--serial-prot", "5", "--serve", "300"};
    for (const std::string& a : DriveArgs(f)) args.push_back(a);
    terminal.reset(new HarnessChild(args));
    terminal->WaitRunning();
    for (int i = 0; i < 100; ++i) {   // the shell answers once the terminal runs
      pty.send({'s', 't', 'o', 'p', '\r'});
      std::vector<uint8_t> got = pty.receive(8, 200);
      if (std::string(got.begin(), got.end()).find("Ready.") != std::string::npos) break;
    }
    // The answers to the other "stop" lines sent meanwhile are read away: the line is quiet for 300 ms.
    while (!pty.receive(1, 300).empty()) {
    }
  }
  ~ShellOnPty() { terminal->End(); }
  // Sends a line; what came back until `until` showed or the time ran out.
  std::string Shell(const std::string& line, const std::string& until, int timeoutMs = 3000) {
    pty.send(std::vector<uint8_t>(line.begin(), line.end()));
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::vector<uint8_t> part = pty.receive(1, 50);
      got.append(part.begin(), part.end());
    }
    return got;
  }
  // lrzsz on the far end, in the peer folder. It resets and flushes its terminal as it ends, which on
  // a pty can discard its last acknowledge: it talks through pipes, and only cat touches the pty (the
  // reading cat ends with it, so that it takes none of the shell's later answers).
  int Lrzsz(const std::string& command) {
    std::string script = (f.root / "peer.sh").string();
    std::ofstream(script) << "cd '" << (f.root / "peer").string() << "' || exit 1\nrm -f ../in.fifo; mkfifo ../in.fifo\n"
                          << "cat '" << pty.b << "' >../in.fifo & reader=$!\n"
                          << "{ timeout 40 " << command << " <../in.fifo 2>/dev/null; echo $? >../peer.code; } | cat >'"
                          << pty.b << "'\nkill $reader\n";
    int status = std::system(("bash '" + script + "'").c_str());
    if (!WIFEXITED(status)) return -1;
    return std::atoi(Slurp(f.root / "peer.code").c_str());
  }
  Folder f;
  PtyPair pty;
  std::unique_ptr<HarnessChild> terminal;
};

TEST(ShellOnSerialLine, TheFontFlashCannotBeFormattedAndAnXmodemSendLeavesTheShellReady) {
  ShellOnPty t;
  ASSERT_TRUE(t.pty.ok());
  WriteFile(t.f.root / "fonts" / "big.fnt", "font data");
  WriteFile(t.f.root / "fonts" / "small.fnt", "more font data");
  // Formatting the font flash fails (-14) and a pattern finds nothing there: the PC's font files
  // stay. A single named file is deleted, as on the memory card.
  EXPECT_EQ(t.Shell("delete font_flash/*.*\r", "\n"), "Error (code -14).\r\n");
  EXPECT_EQ(t.Shell("delete font_flash/*.fnt\r", "\n"), "Error (code -11).\r\n");
  EXPECT_EQ(Slurp(t.f.root / "fonts" / "big.fnt"), "font data");
  EXPECT_EQ(t.Shell("delete font_flash/big.fnt\r", "\n"), "Ready.\r\n");
  EXPECT_FALSE(fs::exists(t.f.root / "fonts" / "big.fnt"));
  EXPECT_EQ(t.Shell("delete font_flash/big.fnt\r", "\n"), "Error (code -11).\r\n");
  EXPECT_EQ(Slurp(t.f.root / "fonts" / "small.fnt"), "more font data");
  // The memory card is the card's folder: its files may go.
  WriteFile(t.f.root / "card" / "old.bin", "x");
  EXPECT_EQ(t.Shell("delete memory_card/old.bin\r", "\n"), "Ready.\r\n");
  EXPECT_FALSE(fs::exists(t.f.root / "card" / "old.bin"));

  // "xmodem tx" sends the YMODEM header first, so that an XMODEM receiver (which takes it as a
  // repeated block) and a YMODEM receiver (which takes name and size from it) both get the file; the
  // shell takes the next command at once after either.
  std::string data(2100, 'd');
  WriteFile(t.f.root / "card" / "log.txt", data);
  struct Case {
    const char* receiver;
    const char* stored;
    bool padded;   // the last block padded with zero bytes
  };
  // (the header names the file as the command did, folder and all)
  for (const Case& c : {Case{"rx -c got.bin", "got.bin", true}, Case{"rb", "memory_card/log.txt", false}}) {
    SCOPED_TRACE(c.receiver);
    EXPECT_EQ(t.Shell("xmodem tx memory_card/log.txt\r", "connected xmodem.\r\n"), "\r\nconnected xmodem.\r\n");
    EXPECT_EQ(t.Lrzsz(c.receiver), 0);
    std::string want = data;
    if (c.padded) want.append(3072 - want.size(), '\0');
    EXPECT_TRUE(Slurp(t.f.root / "peer" / c.stored) == want);
    auto before = std::chrono::steady_clock::now();
    std::string answer = t.Shell("stop\r", "Ready.\r\n", 5000);
    EXPECT_NE(answer.find("Ready.\r\n"), std::string::npos) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "the shell answers at once";
  }
  t.Shell("quit\r", "", 200);
}

// ---- FILE_TR requests over CAN-via-UDP ----

struct UdpPeer {
  UdpPeer() {
    port = FreeUdpPort();
    std::string ini = (f.root / "terminal.ini").string();
    std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort="
                       << port << "\nAllowedPeers=127.0.0.1\n";
    std::vector<std::string> args = {std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", "--ini", ini, "--serve",
                                     "300"};
    for (const std::string& a : DriveArgs(f)) args.push_back(a);
    terminal.reset(new HarnessChild(args));
    terminal->WaitRunning();
    const uint8_t loop[4] = {127, 0, 0, 1};
    CvUDP_Init(&client);
    CvUDP_SetBlockHook(&client, BlockLog::Hook, reinterpret_cast<intptr_t>(&log));
    opened = CvUDP_Open(&client, CVUDP_CLIENT, loop, port, loop, FreeUdpPort()) != 0;
    connected = WaitUntil([&] { return client.linkState == CVUDP_CONNECTED; }, 10000);
  }
  ~UdpPeer() {
    CvUDP_Exit(&client);
    CvUDP_ReleaseSlot(&client);
    terminal->End();
  }
  // The next FILE_TR block from the terminal, or an empty one after the time ran out.
  std::vector<uint8_t> Next(int ms = 5000) {
    std::vector<uint8_t> b;
    WaitUntil([&] { return log.TakeFirst(&b); }, ms);
    return b;
  }
  std::vector<uint8_t> Request(int opcode, const char* name) {
    // At once after the answer before: the terminal serves a request also while it still closes the
    // one before (a second after a delete).
    log.Take();
    CvUDP_TftpSendRequest(&client, opcode, name, 0);
    return Next();
  }
  void Ack() {
    uint8_t b[4] = {uint8_t(CVUDP_TFTP_ACK), 0, 0, 0};
    CvUDP_SendBlock(&client, CVUDP_FILE_TR, b, 4);
  }
  Folder f;
  uint16_t port = 0;
  std::unique_ptr<HarnessChild> terminal;
  static inline CvUDP_Instance client;
  bool opened = false, connected = false;
  BlockLog log;
};

TEST(FileRequestsOverUdp, DeleteListAndReadAnswerAsTheProtocolSays) {
  UdpPeer p;
  ASSERT_TRUE(p.opened);
  ASSERT_TRUE(p.connected) << p.terminal->Output();
  WriteFile(p.f.root / "fonts" / "big.fnt", "font data");
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteFile(p.f.root / "card" / name, name);

  // No peer formats the font flash: ERROR 4 "DELETE failed", the PC's font files stay.
  std::vector<uint8_t> b = p.Request(CVUDP_TFTP_DELETE, "font_flash/*.*");
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(Le16(b.data()), CVUDP_TFTP_ERROR);
  EXPECT_EQ(Le16(b.data() + 2), 4);
  EXPECT_EQ(Slurp(p.f.root / "fonts" / "big.fnt"), "font data");

  // A file the card does not hold: ERROR 1, file not found.
  b = p.Request(CVUDP_TFTP_RRQ, "memory_card/nothing.bin");
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(Le16(b.data()), CVUDP_TFTP_ERROR);
  EXPECT_EQ(Le16(b.data() + 2), 1) << "file not found";

  // A listing numbers its entries.
  b = p.Request(CVUDP_TFTP_LIST, "memory_card/*.*");
  std::vector<int> indices;
  std::vector<std::string> names;
  while (b.size() >= 4 && Le16(b.data()) == CVUDP_TFTP_DIR_ENTRY && indices.size() < 10) {
    ASSERT_GE(b.size(), 10u);
    indices.push_back(Le16(b.data() + 8));
    names.push_back(reinterpret_cast<const char*>(b.data() + 22));
    p.Ack();
    b = p.Next();
  }
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(Le16(b.data()), CVUDP_TFTP_FIN);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"..", "a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace

// ---- the shell on the CAN command port ----

// A peer opens the shell on the command port (a transfer, or a listing) and leaves it with "quit":
// the terminal goes back to running its application, as the serial line's shell does; it did stay
// in transfer mode, its application stopped, for as long as it ran.
TEST(ShellOnCanCommandPort, QuitEndsTheTransferModeTheShellTook) {
  auto frames = [](const std::string& line, int tick) {
    for (size_t at = 0; at < line.size(); at += 8) {
      std::string frame = "7F1#";
      for (unsigned char ch : line.substr(at, 8)) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", ch);
        frame += hex;
      }
      if (!Harness_ScheduleCanFrame(frame.c_str(), tick)) return false;
    }
    return true;
  };
  for (const char* opening : {"xmodem\r\n", "list nothing/*.*\r\n"}) {
    SCOPED_TRACE(opening);
    HarnessBootOptions boot;
    const std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    boot.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    ASSERT_EQ(RunMode, 1);
    ASSERT_TRUE(frames(opening, Harness_TickCount() + 1));
    Harness_Tick(10);
    EXPECT_EQ(RunMode, 3) << "the shell takes the transfer mode";
    ASSERT_TRUE(frames("quit\r\n", Harness_TickCount() + 1));
    Harness_Tick(10);
    EXPECT_EQ(RunMode, 1) << "the terminal stays in transfer mode after quit";
    Harness_Shutdown();
  }
}
