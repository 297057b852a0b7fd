// The file-transfer session's block engine against lrzsz on a pty pair, its shell answers, and the
// blocks a sender may get wrong (repeats, bad complements, hostile header names).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>

#include <png.h>

#include "link/file_transfer_client.h"
#include "link/xmodem_pc_files.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/protocol/xmodem_session.h"
#include "serial_test_support.h"
#include "tests/support/harness_child.h"

namespace fs = std::filesystem;

namespace {

// ---- a session over a PC folder, with its own clock and output ----

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }
uint32_t RealClock() {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return uint32_t(us.count() / 25);
}

std::vector<uint8_t>* captured;
int peerFd = -1;
int CaptureSend(XMODEM_Session*, const void* data, int length) {
  if (!data) return 4096;
  auto* p = static_cast<const uint8_t*>(data);
  captured->insert(captured->end(), p, p + length);
  return 0;
}
int PtySend(XMODEM_Session*, const void* data, int length) {
  if (!data) return 4096;
  auto* p = static_cast<const uint8_t*>(data);
  int done = 0;
  while (done < length) {
    ssize_t n = write(peerFd, p + done, size_t(length - done));
    if (n > 0) done += int(n);
    else if (n < 0 && errno != EAGAIN) return -1;
    else std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, 0);
  for (char& c : s) c = char(gen());
  return s;
}

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/vistrel-xm-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "drive");
    fs::create_directories(root / "peer");
    pc.folder = (root / "drive").string();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  XMODEM_PcFiles pc;
};

// Runs `command` (lrzsz on the pty's far end, in the peer folder) while the session serves the near
// end; returns the command's exit status.
int RunAgainst(XMODEM_Session* s, PtyPair& pty, const fs::path& cwd, const std::string& command) {
  peerFd = pty.peer;
  // lrzsz resets and flushes its terminal as it ends, which on a pty can discard its last acknowledge
  // before the other end has read it: the peer talks through pipes, and only cat touches the pty.
  std::string script = (cwd / ".." / "peer.sh").string();
  std::ofstream(script) << "cd '" << cwd.string() << "' || exit 1\n{ timeout 40 " << command << " 2>../peer.log; echo $? >../peer.code; } < <(exec cat '"
                        << pty.a << "') | cat >'" << pty.a << "'\n";
  std::string line = "bash '" + script + "'";
  // The test holds the peer's side of the link open too: when the peer closes it right behind its
  // last acknowledge, the link would hang up and could drop that byte before the session reads it.
  int hold = open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  auto peer = std::async(std::launch::async, [line] { return std::system(line.c_str()); });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (peer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    uint8_t buf[4096];
    ssize_t n = read(pty.peer, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) XMODEM_HandleChar(s, buf[i]);
    } else {
      XMODEM_HandleChar(s, -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (std::chrono::steady_clock::now() > until) break;
  }
  int status = peer.get();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) status = std::atoi(Slurp(cwd / ".." / "peer.code").c_str()) << 8;
  // the session's last answers (e.g. the ACK of the end of the batch) already went out
  for (int i = 0; i < 2000 && !s->ended; ++i) {
    uint8_t buf[256];
    ssize_t n = read(pty.peer, buf, sizeof buf);
    for (ssize_t k = 0; k < n; ++k) XMODEM_HandleChar(s, buf[k]);
    XMODEM_HandleChar(s, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (hold >= 0) close(hold);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string log = Slurp(cwd / ".." / "peer.log");
  if (code != 0) std::printf("%s: %s\n", command.c_str(), log.substr(log.size() > 300 ? log.size() - 300 : 0).c_str());
  return code;
}

void InitPtySession(XMODEM_Session* s, Folder& f, PtyPair& pty) {
  peerFd = pty.peer;
  XMODEM_Init(s, 16, XMODEM_PcFileAccess, PtySend, &f.pc);
  XMODEM_SetClock(s, RealClock);
}

TEST(XmodemLrzsz, FilesSentByLrzszArriveWhole) {
  struct Case {
    const char* shell;
    const char* command;
    std::vector<size_t> sizes;
    bool padded;   // XMODEM carries no length: the file ends on a whole block of 0x1A
    size_t block;
  };
  const Case cases[] = {
      {"xmodem rx f0.bin", "sx f0.bin", {1000}, true, 128},
      {"xmodem rx f0.bin", "sx -k f0.bin", {3000}, true, 1024},
      {"connect ymodem rx", "sb f0.bin f1.bin f2.bin f3.bin f4.bin", {0, 1, 1024, 1025, 100000}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Folder f;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::vector<std::string> sent;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      sent.push_back(RandomBytes(c.sizes[i], unsigned(i + 7)));
      WriteFile(f.root / "peer" / ("f" + std::to_string(i) + ".bin"), sent.back());
    }
    XMODEM_Session s;
    InitPtySession(&s, f, pty);
    EXPECT_EQ(XMODEM_ParseCommand(&s, c.shell), 1);   // its answer goes to lrzsz, which skips it
    EXPECT_EQ(RunAgainst(&s, pty, f.root / "peer", c.command), 0);
    for (size_t i = 0; i < sent.size(); ++i) {
      std::string want = sent[i];
      if (c.padded) want.append((c.block - want.size() % c.block) % c.block, '\x1a');
      EXPECT_TRUE(Slurp(f.root / "drive" / ("f" + std::to_string(i) + ".bin")) == want) << "file " << i;
    }
    EXPECT_FALSE(s.aborted);
  }
}

TEST(XmodemLrzsz, FilesSentBySessionArriveWhole) {
  struct Case {
    int flags;
    const char* command;
    size_t size;
    bool padded;   // zeros up to whole 1024-byte blocks
  };
  const Case cases[] = {
      {1, "rb", 100000, false}, {1, "rb", 1024, false}, {1, "rb", 0, false},
      {0, "rx -c got.bin", 3000, true}, {0, "rx got.bin", 1500, true},   // CRC and 8-bit sum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.size));
    Folder f;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::string data = RandomBytes(c.size, 3);
    WriteFile(f.root / "drive" / "out.bin", data);
    XMODEM_Session s;
    InitPtySession(&s, f, pty);
    ASSERT_EQ(XMODEM_StartSend(&s, "out.bin", "out.bin", c.flags), 1);
    EXPECT_EQ(RunAgainst(&s, pty, f.root / "peer", c.command), 0);
    if (c.padded) {
      data.append((1024 - data.size() % 1024) % 1024, '\0');
      EXPECT_TRUE(Slurp(f.root / "peer" / "got.bin") == data);
    } else {
      EXPECT_TRUE(Slurp(f.root / "peer" / "out.bin") == data);
    }
    EXPECT_TRUE(s.done) << "state " << int(s.state) << " retries " << s.retries << " seconds " << s.seconds;
    EXPECT_FALSE(s.aborted);
  }
}

TEST(XmodemLrzsz, ShellSendsWithHeaderToBothKindsOfReceiver) {
  // Both words send the header block first: a YMODEM receiver takes name and size from it, an
  // XMODEM receiver takes it as a repeated block. Either way the shell takes the next command at
  // once when the file is through.
  struct Case {
    const char* shell;
    const char* command;
    const char* file;   // what the receiver stores
    bool padded;
  };
  const Case cases[] = {
      {"xmodem tx log.txt", "rx -c got.bin", "got.bin", true},
      {"xmodem tx log.txt", "rb", "log.txt", false},
      {"ymodem tx log.txt", "rx -c got.bin", "got.bin", true},
      {"ymodem tx log.txt", "rb", "log.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + " / " + c.command);
    Folder f;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::string data = RandomBytes(2100, 9);
    WriteFile(f.root / "drive" / "log.txt", data);
    XMODEM_Session s;
    InitPtySession(&s, f, pty);
    EXPECT_EQ(XMODEM_ParseCommand(&s, c.shell), 1);
    EXPECT_EQ(RunAgainst(&s, pty, f.root / "peer", c.command), 0);
    if (c.padded) data.append(3072 - data.size(), '\0');
    EXPECT_TRUE(Slurp(f.root / "peer" / c.file) == data);
    EXPECT_FALSE(s.aborted);
  }
}

// ---- blocks built by the test, on virtual time ----

struct Bench {
  Bench() {
    captured = &out;
    XMODEM_Init(&s, 16, XMODEM_PcFileAccess, CaptureSend, &f.pc);
    XMODEM_SetClock(&s, FakeClock);
    fakeNow = 1000;
    Log_Open();   // what the session tells goes to the log
  }
  void feed(const std::string& bytes) {
    captured = &out;
    for (unsigned char c : bytes) XMODEM_HandleChar(&s, c);
  }
  void feed(const std::vector<uint8_t>& bytes) {
    captured = &out;
    for (uint8_t c : bytes) XMODEM_HandleChar(&s, c);
  }
  void advance(uint32_t ticks) {
    captured = &out;
    fakeNow += ticks;
    XMODEM_HandleChar(&s, -1);
  }
  std::string take() {
    std::string t(out.begin(), out.end());
    out.clear();
    return t;
  }
  Folder f;
  XMODEM_Session s;
  std::vector<uint8_t> out;
};

std::vector<uint8_t> Block(int number, const std::string& payload, bool big = false, int complement = -1) {
  int n = big ? 1024 : 128;
  std::vector<uint8_t> b(size_t(3 + n + 2), 0);
  b[0] = big ? 0x02 : 0x01;
  b[1] = uint8_t(number);
  b[2] = uint8_t(complement >= 0 ? complement : ~number);
  std::memcpy(b.data() + 3, payload.data(), std::min<size_t>(payload.size(), size_t(n)));
  uint16_t crc = XMODEM_Crc16(b.data() + 3, n);
  b[size_t(3 + n)] = uint8_t(crc >> 8);
  b[size_t(4 + n)] = uint8_t(crc);
  return b;
}
std::string Header(const std::string& name, const std::string& rest = "") { return name + std::string(1, '\0') + rest; }

TEST(XmodemSession, ShellAnswersAreExact) {
  Bench b;
  WriteFile(b.f.root / "drive" / "a.txt", "12345");
  WriteFile(b.f.root / "drive" / "b.bin", "x");
  b.feed("list *.txt\r");
  b.advance(40);
  std::string listing = b.take();
  EXPECT_EQ(listing.substr(0, 13), "f          5 ");
  EXPECT_NE(listing.find(" a.txt\r\n"), std::string::npos);
  EXPECT_EQ(listing.find("b.bin"), std::string::npos);
  b.feed("\r");
  std::string tail = b.take();
  EXPECT_EQ(tail.substr(0, 19), "dir_info: used_kbyt");
  b.feed("\r");
  EXPECT_EQ(b.take(), "Ready.\r\n");

  // an empty folder: the usage line and "Ready." all the same; "stop" ends a listing early
  Bench empty;
  empty.feed("list\r");
  empty.advance(40);
  EXPECT_EQ(empty.take().substr(0, 10), "dir_info: ");
  empty.feed("stop\r");
  EXPECT_EQ(empty.take(), "Ready.\r\n");

  b.feed("delete a.txt\r");
  b.advance(40);
  EXPECT_EQ(b.take(), "Ready.\r\n");
  EXPECT_FALSE(fs::exists(b.f.root / "drive" / "a.txt"));
  b.feed("delete nothing.here\r");
  b.advance(40);
  EXPECT_EQ(b.take(), "Error (code -11).\r\n");
  b.feed("stop\r");
  b.advance(40);
  EXPECT_EQ(b.take(), "Ready.\r\n");
  b.feed("xmodem\r");
  EXPECT_EQ(b.take(), "\r\nconnected xmodem.\r\n");   // no name: a receive is armed
  Bench c;
  c.feed("ymodem tx missing.bin\r");
  EXPECT_EQ(c.take(), "Error: unknown xmodem command syntax.\r\n");
  c.feed("quit\r");
  EXPECT_TRUE(c.s.shellLeft);
  EXPECT_EQ(c.take(), "");
  EXPECT_EQ(XMODEM_ParseCommand(&c.s, "hello"), 0);
}

// A shell the peer left with "quit" invites no sender any more: before, a session armed by a
// listing or a receive command kept sending 'C' every 10 s on the line (on the CAN command port the
// tool answered each with an acknowledge the terminal logged as wrong).
TEST(XmodemSession, AShellLeftWithQuitInvitesNoSender) {
  const char* const armedBy[] = {"list\r", "xmodem rx t.bin\r", "ymodem\r", "list\r\r\r"};
  for (const char* command : armedBy) {
    SCOPED_TRACE(command);
    Bench b;
    b.feed(command);
    for (int i = 0; i < 4; ++i) b.advance(40000);   // the listing's lines, the answer
    b.feed("\r\r\r");
    b.advance(40000);
    b.take();
    b.feed("quit\r");
    EXPECT_TRUE(b.s.shellLeft);
    for (int i = 0; i < 30; ++i) b.advance(40000);   // 30 s of polls
    EXPECT_EQ(b.take(), "");
    EXPECT_EQ(b.s.state, XS_COMMAND);
    b.feed("list\r");   // a new command is served as before
    b.advance(40);
    EXPECT_EQ(b.take().substr(0, 10), "dir_info: ");
  }
}

TEST(XmodemSession, ReceiverRecoversFromLostAcksAndDropsBrokenBlocks) {
  Bench b;
  b.feed("ymodem rx\r");
  b.take();
  b.advance(120000);
  EXPECT_EQ(b.take(), "C");
  std::string first = RandomBytes(1024, 1), second(100, 'q');
  b.feed(Block(0, Header("r.bin", "1124")));
  EXPECT_EQ(b.take(), "\x06");
  b.feed(Block(1, first, true));
  b.feed(Block(1, first, true));   // its ACK was lost: acknowledged, not written again
  EXPECT_EQ(b.take(), "\x06\x06");
  // A broken block is dropped whole, even where its bytes look like control bytes (an EOT, a block
  // start, a CAN), and asked for again once the line has been quiet for 1 s.
  std::string controls = std::string("\x04\x01\x02\x18\x18\x04", 6) + second;
  std::vector<uint8_t> corrupt = Block(2, second);
  corrupt[10] ^= 0x40;
  for (const std::vector<uint8_t>& broken : {Block(2, controls, false, 0x00), Block(0x15, controls, true, 0x55), corrupt}) {
    b.feed(broken);
    b.advance(39000);
    EXPECT_EQ(b.take(), "");
    EXPECT_TRUE(b.s.fileOpen);
    b.advance(1000);
    EXPECT_EQ(b.take(), "C");
  }
  EXPECT_FALSE(b.s.ended);
  b.feed(Block(2, second));
  b.feed("\x04");
  EXPECT_EQ(b.take(), "\x06\x15");
  b.feed("\x04");
  EXPECT_EQ(b.take(), "\x06");
  std::string got = Slurp(b.f.root / "drive" / "r.bin");
  EXPECT_EQ(got.size(), first.size() + second.size());
  EXPECT_TRUE(got == first + second);
  b.advance(800);
  EXPECT_EQ(b.take(), "C");
  b.feed(Block(0, ""));   // an empty name ends the batch, and the session with it
  EXPECT_EQ(b.take(), "\x06");
  EXPECT_EQ(b.s.state, XS_RX_AFTER);
  EXPECT_TRUE(b.s.done && b.s.ended);
  EXPECT_FALSE(b.s.aborted);

  // a block number that skips ahead would corrupt the file: the transfer is cancelled
  Bench g;
  g.feed("xmodem rx gap.bin\r");
  g.advance(120000);
  g.take();
  g.feed(Block(1, "abc"));
  g.feed(Block(3, "def"));
  EXPECT_EQ(g.take(), std::string("\x06\x18\x18\x18"));
  EXPECT_TRUE(g.s.aborted);
  EXPECT_FALSE(g.s.done);
}

TEST(XmodemSession, AnUnfinishedReceiveLeavesNoFile) {
  // How a receive ends early: the sender's CAN, an EOT before the announced size, too many broken
  // blocks, the shell stopped. Each time the partly written file is removed.
  struct Case {
    const char* how;
    std::function<void(Bench&)> end;
    const char* told;   // what the log says of it (nullptr: the peer's own doing, or the owner's)
  } cases[] = {
      {"cancel", [](Bench& b) { b.feed("\x18\x18"); }, nullptr},
      {"early end", [](Bench& b) { b.feed("\x04"); }, "XMODEM: File ended early (2048 of 5000 bytes) !"},
      {"broken blocks", [](Bench& b) {
         for (int i = 0; i < 12; ++i) {
           b.feed(Block(3, "x", false, 0));
           b.advance(40000);
         }
       }, "XMODEM: Receive of \"p.bin\" given up: no good block after 10 requests"},
      {"stopped", [](Bench& b) { XMODEM_Stop(&b.s); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TraceHist_Clear();
    Bench b;
    WriteFile(b.f.root / "drive" / "keep.bin", "other file");
    b.feed("ymodem rx\r");
    b.advance(120000);
    b.feed(Block(0, Header("p.bin", "5000")));
    b.feed(Block(1, RandomBytes(1024, 5), true));
    b.feed(Block(2, RandomBytes(1024, 6), true));
    EXPECT_TRUE(fs::exists(b.f.root / "drive" / "p.bin"));
    c.end(b);
    EXPECT_FALSE(fs::exists(b.f.root / "drive" / "p.bin"));
    EXPECT_FALSE(b.s.done);
    if (c.told) EXPECT_NE(LogTextSoFar().find(c.told), std::string::npos) << LogTextSoFar();
    EXPECT_TRUE(fs::exists(b.f.root / "drive" / "keep.bin"));
  }
}

TEST(XmodemSession, BareHeaderNameTakesTheCommandsFolder) {
  // The PC folder allows no subfolders, so a name that keeps the command's folder is refused
  // there; a name that comes without one is taken as it is.
  struct Case {
    const char* command;
    const char* header;
    bool arrives;   // as drive/<header>
  } cases[] = {{"ymodem rx\r", "a.bin", true}, {"ymodem rx b.bin\r", "a.bin", true}, {"ymodem rx sub/b.bin\r", "a.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Bench b;
    b.feed(c.command);
    b.advance(120000);
    b.take();
    b.feed(Block(0, Header(c.header, "3")));
    EXPECT_EQ(b.take(), c.arrives ? "\x06" : "\x18\x18\x18");
    EXPECT_EQ(fs::exists(b.f.root / "drive" / c.header), c.arrives);
  }
  // The empty header that ends the batch names no file: the command's folder is no file to make.
  Bench e;
  TraceHist_Clear();
  e.feed("ymodem rx sub/b.bin\r");
  e.advance(120000);
  e.take();
  e.feed(Block(0, ""));
  EXPECT_EQ(e.take(), "\x06");
  EXPECT_TRUE(e.s.done && e.s.ended);
  EXPECT_FALSE(e.s.aborted);
  EXPECT_EQ(LogTextSoFar().find("XMODEM:"), std::string::npos) << LogTextSoFar();
}

// A refused name is told with the name and why.
TEST(XmodemSession, HeaderNamesStayInsideTheFolder) {
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"../x", "a name with \"..\" is refused"},   {"/etc/x", "an absolute name is refused"},
               {"a\\b", "illegal file or path name"},        {"c:x", "an absolute name is refused"},
               {"sub/x", "illegal file or path name"},         {"..", "a name with \"..\" is refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    TraceHist_Clear();
    b.feed("ymodem rx\r");
    b.advance(120000);
    b.take();
    b.feed(Block(0, Header(c.name, "3")));
    EXPECT_EQ(b.take(), std::string("\x18\x18\x18"));
    EXPECT_TRUE(b.s.aborted);
    std::string told = std::string("XMODEM: Could not create \"") + c.name + "\": " + c.reason;
    EXPECT_NE(LogTextSoFar().find(told), std::string::npos) << LogTextSoFar();
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(b.f.root)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u);   // the two empty folders
  }
}

// A header name the terminal would keep only in part, or a file that is no program where a program
// was asked for, is refused with the name as the sender gave it and the reason; so is a name on a
// drive that has no folder.
TEST(XmodemSession, RefusedHeaderNamesAreToldWithTheirNameAndReason) {
  const char* odd = "which file names of the terminal do not";
  struct Case {
    const char* command;
    std::string header;
    std::string told;
  } cases[] = {
      {"ymodem rx\r", "a+b.bin", std::string("\"a+b.bin\": its name holds the character '+', ") + odd},
      {"ymodem rx sub/x.bin\r", "+x.bin", std::string("\"+x.bin\": its name holds the character '+', ") + odd},
      {"ymodem rx\r", "a\tb", std::string("\"a\\x09b\": its name holds the character \\x09, ") + odd},
      {"xmodem rx unnamed.rxb\r", "note.txt", "\"note.txt\": not a program file (.rxb or .klv), and a program was asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Bench b;
    TraceHist_Clear();
    b.feed(c.command);
    b.advance(120000);
    b.take();
    b.feed(Block(0, Header(c.header, "3")));
    EXPECT_EQ(b.take(), std::string("\x18\x18\x18"));
    EXPECT_TRUE(b.s.aborted);
    EXPECT_NE(LogTextSoFar().find("XMODEM: Could not receive " + c.told), std::string::npos) << LogTextSoFar();
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(b.f.root)) files += e.is_regular_file();
    EXPECT_EQ(files, 0u);
  }
  // The terminal's shell puts a bare name on font_flash: a font_flash without its folder is named.
  std::string saved = PFS_GetFolder(PFS_DRIVE_FONT_FLASH);
  Bench d;
  PFS_SetFolder(PFS_DRIVE_FONT_FLASH, (d.f.root / "no-fonts").c_str());
  d.f.pc.folder = (d.f.root / "no-fonts").string();
  d.s.bareNameFolder = "font_flash/";
  TraceHist_Clear();
  d.feed("ymodem rx\r");
  d.advance(120000);
  d.take();
  d.feed(Block(0, Header("data.bin", "3")));
  EXPECT_TRUE(d.s.aborted);
  EXPECT_NE(LogTextSoFar().find("XMODEM: Could not create \"data.bin\": the drive font_flash has no folder on the PC (" +
                                (d.f.root / "no-fonts").string() + " is missing)"),
            std::string::npos)
      << LogTextSoFar();
  PFS_SetFolder(PFS_DRIVE_FONT_FLASH, saved.c_str());
}

TEST(XmodemSession, TimingRules) {
  Bench b;
  b.feed("xmodem rx t.bin\r");
  b.take();
  b.advance(119000);   // not yet 3 s
  EXPECT_EQ(b.take(), "");
  b.advance(1000);
  EXPECT_EQ(b.take(), "C");
  // a deadline more than 30 s ahead counts as passed
  b.s.deadline = fakeNow + 1300000;
  b.advance(1);
  EXPECT_EQ(b.take(), "C");

  // the sender repeats a block on NAK and gives up after its retries
  Bench t;
  WriteFile(t.f.root / "drive" / "s.bin", "hello");
  ASSERT_EQ(XMODEM_StartSend(&t.s, "s.bin", "s.bin", 0), 1);
  t.feed("C");
  std::string block = t.take();
  ASSERT_EQ(block.size(), 1029u);
  EXPECT_EQ(block.substr(0, 8), std::string("\x02\x01\xfe" "hello", 8));
  t.feed("\x15");
  EXPECT_EQ(t.take(), block);
  for (int i = 0; i < 10; ++i) t.feed("\x15");
  EXPECT_TRUE(t.s.aborted);
  EXPECT_EQ(t.s.state, XS_COMMAND);

  // a CAN from the receiver ends a send; a CAN from the sender leaves no file reported done
  Bench c;
  WriteFile(c.f.root / "drive" / "s.bin", std::string(3000, 'z'));
  ASSERT_EQ(XMODEM_StartSend(&c.s, "s.bin", "s.bin", 1), 1);
  c.feed("C\x06C\x06\x18");
  EXPECT_TRUE(c.s.aborted);
  EXPECT_FALSE(c.s.done);
  Bench r;
  r.feed("xmodem rx part.bin\r");
  r.advance(120000);
  r.feed(Block(1, "abc"));
  r.feed("\x18");
  EXPECT_TRUE(r.s.aborted && r.s.ended);   // the transfer is over, not done
  r.advance(400000);
  EXPECT_FALSE(r.s.done);
  EXPECT_FALSE(r.s.fileOpen);
  // the sender's cancel sequence ends with backspaces: once the line is quiet, commands count again
  r.feed("\x08\x08\x08stop\r");
  r.advance(400001);
  r.take();
  r.feed("stop\r");
  r.advance(1);
  EXPECT_NE(r.take().find("Ready.\r\n"), std::string::npos);
}

}  // namespace

// ---- the simulated terminal's shell on its serial line (harness in real time) ----

namespace {

struct TerminalOnPty {
  explicit TerminalOnPty(int seconds) {
    fs::create_directories(f.root / "peer" / "memory_card");
    fs::create_directories(f.root / "card");
    fs::create_directories(f.root / "flash");
    pty.reset(new PtyPair);
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    // It serves longer than the test needs and is ended when the test is done.
    terminal.reset(new HarnessChild({app, "--serial", pty->a, "--serial-prot", "5", "--drive",
                                     "memory_card=" + (f.root / "card").string(), "--drive",
                                     "font_flash=" + (f.root / "flash").string(), "--serve", std::to_string(seconds)}));
    terminal->WaitRunning();
    // the terminal answers a "stop" once it runs
    for (int i = 0; i < 100; ++i) {
      pty->send({'s', 't', 'o', 'p', '\r'});
      std::vector<uint8_t> got = pty->receive(8, 200);
      if (std::string(got.begin(), got.end()).find("Ready.") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty->receive(100, 100);
  }
  ~TerminalOnPty() { terminal->End(); }
  std::string Shell(const std::string& line, const std::string& until, int timeoutMs = 3000) {
    std::vector<uint8_t> bytes(line.begin(), line.end());
    pty->send(bytes);
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::vector<uint8_t> part = pty->receive(1, 50);
      got.append(part.begin(), part.end());
    }
    return got;
  }
  // The shell takes commands again once a transfer has ended: "stop" answered with "Ready." (asked
  // again for up to 15 s).
  bool ShellBack() {
    for (int i = 0; i < 5; ++i)
      if (Shell("stop\r", "Ready.").find("Ready.") != std::string::npos) return true;
    return false;
  }
  // lrzsz on the terminal's far end (the test's own pty side), in the peer folder
  int Lrzsz(const std::string& command) {
    std::string line = "cd '" + (f.root / "peer").string() + "' && timeout 40 " + command + " <'" + pty->b + "' >'" +
                       pty->b + "' 2>'" + (f.root / "peer.log").string() + "'";
    int status = std::system(line.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string log = Slurp(f.root / "peer.log");
    if (code != 0) std::printf("%s: %s\n", command.c_str(), log.substr(log.size() > 300 ? log.size() - 300 : 0).c_str());
    return code;
  }
  Folder f;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<HarnessChild> terminal;
};

TEST(XmodemTerminal, DrivesTakeAndGiveFilesThroughTheSerialShell) {
  TerminalOnPty t(300);
  std::vector<size_t> sizes = {0, 1, 1024, 1025, 100000};
  std::string names;
  std::vector<std::string> sent;
  for (size_t i = 0; i < sizes.size(); ++i) {
    sent.push_back(RandomBytes(sizes[i], unsigned(i + 20)));
    std::string name = "memory_card/t" + std::to_string(i) + ".bin";
    WriteFile(t.f.root / "peer" / name, sent.back());
    names += " " + name;
  }
  EXPECT_EQ(t.Shell("ymodem rx\r", "connected ymodem.\r\n"), "\r\nconnected ymodem.\r\n");
  EXPECT_EQ(t.Lrzsz("sb -k -f" + names), 0);   // 1K blocks: one block per 50 ms pass
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_TRUE(Slurp(t.f.root / "card" / ("t" + std::to_string(i) + ".bin")) == sent[i]) << "file " << i;

  ASSERT_TRUE(t.ShellBack());   // the batch has ended on the terminal too
  // one listing line per CR or LF of the peer, then "Ready."
  std::string listing = t.Shell("list memory_card/*.*\r", "\n");
  for (int i = 0; i < 20 && listing.find("Ready.\r\n") == std::string::npos; ++i) listing += t.Shell("\r", "\n");
  EXPECT_NE(listing.find("f     100000 "), std::string::npos) << listing;
  EXPECT_NE(listing.find(" t4.bin\r\n"), std::string::npos) << listing;

  // out of the terminal: rb receives under the drive's name
  std::string big = sent[4];
  fs::remove(t.f.root / "peer" / "memory_card" / "t4.bin");
  EXPECT_EQ(t.Shell("ymodem tx memory_card/t4.bin\r", "connected ymodem.\r\n"), "\r\nconnected ymodem.\r\n");
  EXPECT_EQ(t.Lrzsz("rb"), 0);
  EXPECT_TRUE(Slurp(t.f.root / "peer" / "memory_card" / "t4.bin") == big);

  // names outside the drives are refused
  ASSERT_TRUE(t.ShellBack());   // the batch has ended on the terminal too
  EXPECT_EQ(t.Shell("ymodem tx /etc/passwd\r", "syntax.\r\n"), "Error: unknown xmodem command syntax.\r\n");
  EXPECT_EQ(t.Shell("ymodem tx memory_card/../../etc/passwd\r", "syntax.\r\n"), "Error: unknown xmodem command syntax.\r\n");

  // a standard sender names the file without a drive: it lands on the command's drive, or on the
  // default drive when the command names none
  struct Bare {
    const char* command;
    const char* folder;
  } bare[] = {{"ymodem rx\r", "flash"}, {"ymodem rx memory_card/other.bin\r", "card"}};
  for (const Bare& b : bare) {
    SCOPED_TRACE(b.command);
    std::string data = RandomBytes(3000, 77);
    WriteFile(t.f.root / "peer" / "data.bin", data);
    ASSERT_TRUE(t.ShellBack());   // the last batch has ended on the terminal too
    EXPECT_EQ(t.Shell(b.command, "connected ymodem.\r\n"), "\r\nconnected ymodem.\r\n");
    EXPECT_EQ(t.Lrzsz("sb data.bin"), 0);
    EXPECT_TRUE(Slurp(t.f.root / b.folder / "data.bin") == data);
    fs::remove(t.f.root / b.folder / "data.bin");
  }
  t.Shell("quit\r", "", 200);
}

// The top rows of a screenshot of the harness, as RGB bytes; empty when it cannot be read.
std::vector<uint8_t> TopRows(const fs::path& png, int rows) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  pixels.resize(std::min(pixels.size(), size_t(rows) * image.width * 3));
  return pixels;
}

std::string WithoutSavedLine(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 8, "; Saved:") != 0) out.append(text, at, end - at);
    at = end;
  }
  return out;
}

// The harness on the pty's near end, choosing system-menu item 309 (the program receive on the
// serial line) once it runs, with more options.
std::vector<std::string> Menu309Args(const PtyPair& pty, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--serial", pty.a, "--cmd", "sys.menu=25@4", "--key", "DOWN@10", "--key", "DOWN@14",
                                   "--key", "DOWN@18", "--key", "DOWN@22", "--key", "DOWN@26", "--key", "ENTER@30"};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"--serve", "120"});
  return args;
}

// Waits (half a minute at most) for the terminal's "connected xmodem." on the pty.
bool WaitForXmodem(PtyPair& pty) {
  std::string answer;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answer.find("connected xmodem.") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::vector<uint8_t> part = pty.receive(1, 50);
    answer.append(part.begin(), part.end());
  }
  return answer.find("connected xmodem.") != std::string::npos;
}

// sb sends a file of the peer folder on the pty's far end (at most 60 s); its exit status.
int SbFromPeer(Folder& f, PtyPair& pty, const std::string& name) {
  std::string command = "cd '" + (f.root / "peer").string() + "' && timeout 60 sb " + name + " <'" + pty.b + "' >'" +
                        pty.b + "' 2>'" + (f.root / "peer.log").string() + "'";
  return std::system(command.c_str());
}

// System-menu item 309 takes a program by YMODEM on the serial line: the terminal then runs it at
// once, exactly as a load of the same file would (its constants, its own name), and shows its page.
TEST(XmodemTerminal, AProgramSentThroughTheSystemMenuRunsAsItsLoad) {
  Folder f;
  fs::copy_file(std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", f.root / "peer" / "demo.rxb");
  std::string harness = std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness";
  ASSERT_EQ(std::system(("cd '" + (f.root / "peer").string() + "' && '" + harness +
                         "' demo.rxb --ticks 40 --save ../normal.rxb --png ../normal.png >/dev/null")
                            .c_str()),
            0);
  PtyPair pty;
  HarnessChild terminal(Menu309Args(pty, {"--save", (f.root / "got.rxb").string(), "--png", (f.root / "got.png").string(),
                                          "--var", "Speed"}));
  ASSERT_TRUE(terminal.WaitRunning());
  ASSERT_TRUE(WaitForXmodem(pty));
  int status = SbFromPeer(f, pty, "demo.rxb");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(f.root / "peer.log");
  std::this_thread::sleep_for(std::chrono::seconds(3));   // the values move for a while
  EXPECT_EQ(terminal.End(), 0) << terminal.Output();
  std::string out = terminal.Output();
  EXPECT_NE(out.find("run mode 1\n"), std::string::npos) << out;
  size_t speed = out.find("Speed=");
  ASSERT_NE(speed, std::string::npos) << out;
  EXPECT_GT(std::atof(out.c_str() + speed + 6), 0) << out;
  EXPECT_EQ(WithoutSavedLine(Slurp(f.root / "got.rxb")), WithoutSavedLine(Slurp(f.root / "normal.rxb")));
  std::vector<uint8_t> title = TopRows(f.root / "got.png", 24);
  ASSERT_FALSE(title.empty());
  EXPECT_TRUE(title == TopRows(f.root / "normal.png", 24)) << "the page's title row as the load shows it";
  EXPECT_NE(std::count(title.begin(), title.end(), 0), std::ptrdiff_t(title.size())) << "not a black screen";
}

// A file sent to item 309 that the terminal does not take ends the sender at once, and the sender
// says it failed: a text that holds no application (refused when it has come whole), a file that is
// no program (refused at its name). sb would otherwise repeat its end of file for a minute or more
// and be ended by the time limit (status 124).
TEST(XmodemTerminal, AFileItem309DoesNotTakeEndsItsSenderAtOnce) {
  struct Case {
    const char* name;
    const char* told;
  } cases[] = {{"note.rxb", "XMODEM: Could not take \"note.rxb\": it holds no record of an application"},
               {"note.txt", "XMODEM: Could not receive \"note.txt\": not a program file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    WriteFile(f.root / "peer" / c.name, "just some text\r\nno application here\r\n");
    PtyPair pty;
    HarnessChild terminal(Menu309Args(pty, {"--log"}));
    ASSERT_TRUE(terminal.WaitRunning());
    ASSERT_TRUE(WaitForXmodem(pty));
    int status = SbFromPeer(f, pty, c.name);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 124) << "sb was still waiting at its time limit: " << Slurp(f.root / "peer.log");
    EXPECT_NE(WEXITSTATUS(status), 0) << "sb says the transfer failed";
    terminal.End();
    EXPECT_NE(terminal.Output().find(c.told), std::string::npos) << terminal.Output();
  }
}

}  // namespace

// ---- faults on the line: a relay between two pty pairs spoils one block of a transfer ----

namespace {

// The terminal on pty pair `line` (it opens `a`, the relay `b`); the relay's far end is `a` of
// `peer`, whose `b` carries the test's shell lines and lrzsz. The relay spoils the transfers one
// after the other with the faults of its list.
struct TerminalBehindRelay {
  TerminalBehindRelay(int seconds, const std::string& faults) {
    fs::create_directories(f.root / "peer" / "memory_card");
    fs::create_directories(f.root / "card");
    line.reset(new PtyPair);
    close(line->peer);   // the relay opens this end
    line->peer = -1;
    peer.reset(new PtyPair);
    std::string harness = std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness";
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    std::vector<std::string> args = {harness, app, "--serial", line->a, "--serial-prot", "5", "--drive",
                                     "memory_card=" + (f.root / "card").string(), "--serve", std::to_string(seconds)};
    std::string log = (f.root / "terminal.log").string();
    terminal = fork();
    if (terminal == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    StartRelay(faults, seconds);
    for (int i = 0; i < 100; ++i) {   // the terminal answers a "stop" once it runs
      peer->send({'s', 't', 'o', 'p', '\r'});
      std::vector<uint8_t> got = peer->receive(8, 200);
      if (std::string(got.begin(), got.end()).find("Ready.") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer->receive(100, 100);
  }
  ~TerminalBehindRelay() {
    StopRelay();
    if (::testing::Test::HasFailure())
      std::printf("relay:\n%s\npeer:\n%s\nterminal:\n%s\n", Slurp(f.root / "relay.log").c_str(),
                  Slurp(f.root / "peer.log").c_str(), Slurp(f.root / "terminal.log").c_str());
    if (terminal > 0) {   // the terminal serves longer than the transfers need: it is ended here
      kill(terminal, SIGTERM);
      waitpid(terminal, nullptr, 0);
    }
  }
  // The python relay runs from the test's folder (no `can/` package beside it).
  void StartRelay(const std::string& faults, int seconds) {
    std::string script = std::string(VISTREL_SOURCE_DIR) + "/link/tests/xmodem_fault_relay.py";
    std::string log = (f.root / "relay.log").string();
    std::string time = std::to_string(seconds);
    std::string cwd = f.root.string();
    std::string a = line->b, b = peer->a;
    relay = fork();
    if (relay == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execl("/usr/bin/python3", "python3", script.c_str(), a.c_str(), b.c_str(), faults.c_str(), time.c_str(), (char*)nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  void StopRelay() {
    if (relay <= 0) return;
    kill(relay, SIGTERM);
    waitpid(relay, nullptr, 0);
    relay = -1;
  }
  std::string Shell(const std::string& text, const std::string& until, int timeoutMs = 3000) {
    peer->send(std::vector<uint8_t>(text.begin(), text.end()));
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::vector<uint8_t> part = peer->receive(1, 50);
      got.append(part.begin(), part.end());
    }
    return got;
  }
  // The shell takes commands again: "stop" answered with "Ready." (asked again for up to 15 s).
  bool ShellBack() {
    for (int i = 0; i < 5; ++i)
      if (Shell("stop\r", "Ready.").find("Ready.") != std::string::npos) return true;
    return false;
  }
  // The peer's log keeps every run, each after its command line: a failed case is read in it whole.
  int Lrzsz(const std::string& command) {
    std::string log = (f.root / "peer.log").string();
    std::string text = "echo '== " + command + "' >>'" + log + "'; cd '" + (f.root / "peer").string() +
                       "' && timeout 60 " + command + " <'" + peer->b + "' >'" + peer->b + "' 2>>'" + log + "'";
    int status = std::system(text.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Until the terminal has ended a receive the way the sender's exit code says: the file whole after
  // a success, removed after a failure. The bound only keeps a wrong outcome from hanging the test;
  // the caller checks what is there then.
  void ReceiveEnded(int code, const fs::path& file, const std::string& data) {
    WaitFor([&] { return code == 0 ? Slurp(file) == data : !fs::exists(file); }, 20000);
  }
  // How often the relay has spoilt a block with `fault` so far.
  int FaultsDone(const std::string& fault) {
    std::string log = Slurp(f.root / "relay.log"), mark = "relay: " + fault + " at block";
    int count = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++count;
    return count;
  }
  Folder f;
  std::unique_ptr<PtyPair> line, peer;
  pid_t terminal = -1;
  pid_t relay = -1;
};

// What must come of a fault: 1 the transfer recovers, 0 it ends with an error, -1 either. Whatever
// the outcome, a side that reports success holds the whole file, and the terminal keeps no file of a
// receive that failed (`kept`: the file is there).
void CheckOutcome(int expected, int code, const std::string& got, const std::string& data, int kept = -1) {
  EXPECT_TRUE(code != 0 || got == data) << "success reported for " << got.size() << " of " << data.size() << " bytes";
  if (kept >= 0 && code != 0) EXPECT_EQ(kept, 0) << "a failed receive left " << got.size() << " bytes";
  if (expected == 1) {
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(got == data) << got.size();
  } else if (expected == 0) {
    EXPECT_NE(code, 0);   // the peer reports the failure
    EXPECT_NE(got, data);
  }
}

TEST(XmodemFaults, TransfersRecoverOrEndWithAnErrorNeverWithAShortFile) {
  // Each fault into the terminal (sb sends) and out of it (rb receives). lrzsz's rb loses its footing
  // on a block that arrives twice before its acknowledge and gives up (the terminal repeats the block
  // on each NAK), hence -1 there. A spoilt block number or a lost byte makes the receiver drop the
  // block whole and ask for it again once the line is quiet; whether the peer, with its short
  // time-out, follows depends on the line's timing, hence -1 there too.
  struct Case {
    const char* fault;
    int in, out;
  } cases[] = {{"drop-ack", 1, 1}, {"repeat-block", 1, -1}, {"corrupt", 1, 1},
               {"flip-number", -1, -1}, {"drop-byte", -1, -1}, {"can", 0, 0}};
  std::string faults;   // each fault into the terminal, then out of it
  for (const Case& c : cases) faults += std::string(faults.empty() ? "" : ",") + c.fault + "," + c.fault;
  TerminalBehindRelay t(600, faults);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // into the terminal: sb sends 20 1K blocks
    std::string name = "in" + std::to_string(n++) + ".bin";
    std::string data = RandomBytes(20000, unsigned(n + 40));
    WriteFile(t.f.root / "peer" / "memory_card" / name, data);
    EXPECT_EQ(t.Shell("ymodem rx\r", "connected ymodem.\r\n"), "\r\nconnected ymodem.\r\n");
    int code = t.Lrzsz("sb -k -f -t 20 memory_card/" + name);
    EXPECT_EQ(t.FaultsDone(c.fault), 1);
    t.ReceiveEnded(code, t.f.root / "card" / name, data);
    CheckOutcome(c.in, code, Slurp(t.f.root / "card" / name), data, fs::exists(t.f.root / "card" / name));
    t.peer->receive(4096, 200);   // what the ended transfer left on the line
    EXPECT_TRUE(t.ShellBack());

    // out of the terminal: rb receives a file the terminal holds
    std::string out = "out" + std::to_string(n) + ".bin";
    WriteFile(t.f.root / "card" / out, data);
    EXPECT_EQ(t.Shell("ymodem tx memory_card/" + out + "\r", "connected ymodem.\r\n"), "\r\nconnected ymodem.\r\n");
    code = t.Lrzsz("rb -t 20");
    EXPECT_EQ(t.FaultsDone(c.fault), 2);
    CheckOutcome(c.out, code, Slurp(t.f.root / "peer" / "memory_card" / out), data);
    t.peer->receive(4096, 200);
    EXPECT_TRUE(t.ShellBack());
  }
  t.Shell("quit\r", "", 200);
}

TEST(XmodemFaults, XmodemIntoTheTerminalEndsWholeOrReportsTheFailure) {
  // sx sends whole 1K blocks (the file is a multiple of them, so no padding); a block whose number
  // is spoilt carries data bytes that look like EOT and block starts. The terminal drops a broken
  // block whole and asks for it again; whether sx (with its short time-out) follows depends on the
  // line's timing, so either outcome may come, but never a short file, and the shell comes back.
  const char* cases[] = {"flip-number", "corrupt", "drop-byte", "drop-ack"};
  std::string faults;
  for (const char* c : cases) faults += std::string(faults.empty() ? "" : ",") + c;
  TerminalBehindRelay t(300, faults);
  std::string data = RandomBytes(20480, 90);
  for (size_t at = 3 * 1024; at < 4 * 1024; at += 97) data.replace(at, 3, "\x04\x01\x02");
  int n = 0;
  for (const char* fault : cases) {
    SCOPED_TRACE(fault);
    std::string name = "x" + std::to_string(n++) + ".bin";
    WriteFile(t.f.root / "peer" / name, data);
    EXPECT_EQ(t.Shell("xmodem rx memory_card/" + name + "\r", "connected xmodem.\r\n"), "\r\nconnected xmodem.\r\n");
    int code = t.Lrzsz("sx -k -t 20 " + name);
    EXPECT_EQ(t.FaultsDone(fault), 1);
    t.ReceiveEnded(code, t.f.root / "card" / name, data);   // the terminal closes the file on EOT
    CheckOutcome(-1, code, Slurp(t.f.root / "card" / name), data, fs::exists(t.f.root / "card" / name));
    t.peer->receive(4096, 200);
    EXPECT_TRUE(t.ShellBack());
  }
  t.Shell("quit\r", "", 200);
}

int relayPeerFd = -1;
int RelayPeerWrite(const void* data, int length) {
  int done = 0;
  for (int spins = 0; done < length && spins < 2000; ++spins) {
    ssize_t n = write(relayPeerFd, static_cast<const uint8_t*>(data) + done, size_t(length - done));
    if (n > 0) done += int(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done == length ? done : -1;
}
int RelayPeerRead(void* data, int size) {
  ssize_t n = read(relayPeerFd, data, size_t(size));
  return n > 0 ? int(n) : 0;
}

// The tool's client sends through the relay: a corrupted block is repeated and the file arrives
// whole; CAN bytes end the send with the client's message, and no success is shown.
TEST(XmodemFaults, TheClientRecoversOrReportsTheAbort) {
  TerminalBehindRelay t(300, "corrupt,can");
  fs::create_directories(t.f.root / "pc");
  std::string a = RandomBytes(20000, 61), b = RandomBytes(20000, 62);
  WriteFile(t.f.root / "pc" / "a.bin", a);
  WriteFile(t.f.root / "pc" / "b.bin", b);
  relayPeerFd = t.peer->peer;
  FTU_SetByteLine(RelayPeerWrite, RelayPeerRead);
  FTU_SetLocalDirAndMask((t.f.root / "pc").string().c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
  auto send = [&](const char* name) {
    FTU_ClearResult();
    FTU_ClearLocalList();
    std::snprintf(FTU_LocalItems()[0].name, 256, "%s", name);
    FTU_LocalItems()[0].selected = 1;
    FTU_SetRemoteMask("memory_card/*.*");
    FTU_Connect(0x11, "xmodem");   // the wake-up bytes, then the connect line
    EXPECT_TRUE(WaitFor([] {
      FTU_Step();
      return FTU_GetStatus()->state == FTU_LISTENING;
    }, 20000));
    EXPECT_TRUE(FTU_StartSending()) << FTU_GetStatus()->message;
    EXPECT_TRUE(WaitFor([] {
      FTU_Step();
      return FTU_GetStatus()->state == FTU_LISTENING;
    }, 40000));
  };
  send("a.bin");
  EXPECT_EQ(t.FaultsDone("corrupt"), 1);
  EXPECT_STREQ(FTU_GetStatus()->message, "");
  EXPECT_TRUE(Slurp(t.f.root / "card" / "a.bin") == a);

  send("b.bin");   // at once: the client listens only once the terminal has ended the batch
  EXPECT_EQ(t.FaultsDone("can"), 1);
  EXPECT_NE(std::string(FTU_GetStatus()->message).find("Transfer aborted"), std::string::npos) << FTU_GetStatus()->message;
  EXPECT_NE(Slurp(t.f.root / "card" / "b.bin"), b);
  FTU_Passive();
  FTU_SetByteLine(nullptr, nullptr);
}

}  // namespace
