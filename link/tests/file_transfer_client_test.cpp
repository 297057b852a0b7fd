// The tool's file-transfer client against the FILE_TR engine: in this process between two loopback
// instances, and against the simulated terminal in a harness process over CAN-via-UDP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/can/can_frame.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "link/file_transfer_client.h"
#include "link/xmodem_pc_files.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/protocol/xmodem_session.h"
#include "link/tests/can_udp_wire_test.h"
#include "platform/clock.h"
#include "shell/tool_settings.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "block_log.h"
#include "serial_test_support.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}
void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
bool WaitFor(const std::function<bool()>& cond, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Folder {
  Folder() {
    root = fs::temp_directory_path() / ("ftu_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Folder() { fs::remove_all(root); }
  fs::path root;
  static inline int counter = 0;
};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Two engines on loopback: `server` serves a folder as the terminal does, `client` has its own.
struct EnginePair {
  EnginePair() {
    serverFiles.folder = (f.root / "server").string();
    clientFiles.folder = (f.root / "client").string();
    fs::create_directories(serverFiles.folder);
    fs::create_directories(clientFiles.folder);
    const uint8_t loop[4] = {127, 0, 0, 1};
    uint16_t sp = FreeUdpPort(), cp = FreeUdpPort();
    CvUDP_Init(&server);
    CvUDP_Init(&client);
    CvUDP_SetBlockHook(&server, BlockLog::Hook, intptr_t(&serverLog));
    CvUDP_SetBlockHook(&client, BlockLog::Hook, intptr_t(&clientLog));
    CvUDP_TftpSetFileCallback(&server, XMODEM_PcFileAccess, &serverFiles, 1);
    CvUDP_TftpSetFileCallback(&client, XMODEM_PcFileAccess, &clientFiles, 0);
    EXPECT_TRUE(CvUDP_Open(&server, CVUDP_SERVER, loop, 0, loop, sp));
    EXPECT_TRUE(CvUDP_Open(&client, CVUDP_CLIENT, loop, sp, loop, cp));
    EXPECT_TRUE(WaitFor([&] { return client.linkState == CVUDP_CONNECTED && server.linkState == CVUDP_CONNECTED; }, 3000));
  }
  ~EnginePair() {
    CvUDP_Exit(&client);
    CvUDP_Exit(&server);
    CvUDP_ReleaseSlot(&client);
    CvUDP_ReleaseSlot(&server);
  }
  bool Finished(CvUDP_Instance& i, int ms = 20000) { return WaitFor([&] { return i.tftp.done || i.tftp.aborted; }, ms); }
  Folder f;
  XMODEM_PcFiles serverFiles, clientFiles;
  BlockLog serverLog, clientLog;
  static inline CvUDP_Instance server, client;
};

}  // namespace

TEST(FileTransferUdp, FilesOfEverySizeGoBothWaysWhole) {
  EnginePair p;
  const size_t sizes[] = {0, 511, 512, 1024, 100000};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string name = "f" + std::to_string(i) + ".bin";
    std::string data = RandomBytes(sizes[i], unsigned(i + 1));
    WriteFile(fs::path(p.clientFiles.folder) / name, data);
    p.serverLog.Take();
    ASSERT_TRUE(CvUDP_TftpStartSend(&p.client, XMODEM_PcFileAccess, &p.clientFiles, name.c_str(), name.c_str()));
    ASSERT_TRUE(p.Finished(p.client)) << name;
    EXPECT_TRUE(p.client.tftp.done) << name;
    EXPECT_TRUE(Slurp(fs::path(p.serverFiles.folder) / name) == data) << name;
    // a multiple of 512 ends with an empty DATA block
    auto blocks = p.serverLog.Take();
    // A late repeated acknowledge of the previous fetch may come first; the transfer starts with WRQ.
    auto first = std::find_if(blocks.begin(), blocks.end(),
                              [](const std::vector<uint8_t>& b) { return Le16(b.data()) != CVUDP_TFTP_ACK; });
    ASSERT_NE(first, blocks.end()) << name;
    EXPECT_EQ(Le16(first->data()), CVUDP_TFTP_WRQ) << name;
    // On a busy machine a late repeated acknowledge of the previous fetch may arrive among them.
    auto last = std::find_if(blocks.rbegin(), blocks.rend(),
                             [](const std::vector<uint8_t>& b) { return Le16(b.data()) == CVUDP_TFTP_DATA; });
    ASSERT_NE(last, blocks.rend()) << name;
    EXPECT_EQ(last->size() - 4, sizes[i] % 512) << name;

    // and back under another name: WRQRQ, the server's WRQ, DATA
    std::string back = "b" + std::to_string(i) + ".bin";
    ASSERT_TRUE(CvUDP_TftpStartFetch(&p.client, XMODEM_PcFileAccess, &p.clientFiles, name.c_str(), back.c_str()));
    ASSERT_TRUE(p.Finished(p.client)) << back;
    EXPECT_TRUE(p.client.tftp.done) << back;
    EXPECT_TRUE(Slurp(fs::path(p.clientFiles.folder) / back) == data) << back;
  }
}

// The terminal's drives belong to its main task: with owner polling on, requests wait for the
// owner's poll and are all served from the owner's thread.
TEST(FileTransferUdp, OwnerPollingServesRequestsOnTheOwnersThreadOnly) {
  EnginePair p;
  CvUDP_TftpSetOwnerPolls(&p.server, 1);
  std::string data = RandomBytes(5000, 7);
  WriteFile(fs::path(p.clientFiles.folder) / "o.bin", data);
  ASSERT_TRUE(CvUDP_TftpStartSend(&p.client, XMODEM_PcFileAccess, &p.clientFiles, "o.bin", "o.bin"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(fs::path(p.serverFiles.folder) / "o.bin")) << "nothing runs before the owner polls";
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    while (!stop) {
      CvUDP_TftpPoll(&p.server);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  bool finished = p.Finished(p.client);
  stop = true;
  owner.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(p.client.tftp.done);
  EXPECT_TRUE(Slurp(fs::path(p.serverFiles.folder) / "o.bin") == data);
  CvUDP_TftpSetOwnerPolls(&p.server, 0);
}

TEST(FileTransferUdp, RequestsAreAnsweredAndRefusedAsTheProtocolSays) {
  EnginePair p;
  WriteFile(fs::path(p.serverFiles.folder) / "x.bin", std::string(700, 'x'));
  p.clientLog.Take();
  // RRQ: DATA 1 at once
  ASSERT_TRUE(CvUDP_TftpSendRequest(&p.client, CVUDP_TFTP_RRQ, "x.bin", 0));
  ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> g(p.clientLog.lock); return !p.clientLog.blocks.empty(); }, 2000));
  {
    auto blocks = p.clientLog.Take();
    EXPECT_EQ(Le16(blocks[0].data()), CVUDP_TFTP_DATA);
    EXPECT_EQ(Le16(blocks[0].data() + 2), 1);
    EXPECT_EQ(blocks[0].size(), 4u + 512u);
  }
  CvUDP_TftpAbort(&p.server, 9);   // the idle client ignores the DATA; the server would repeat it
  // The abort's ERROR reaches the client before the first case's request goes.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(p.clientLog.lock);
    for (const auto& b : p.clientLog.blocks)
      if (Le16(b.data()) == CVUDP_TFTP_ERROR && Le16(b.data() + 2) == 9) return true;
    return false;
  }, 2000));

  // a refused DELETE: ERROR 4 "DELETE failed"; a good one: FIN 0; names outside the folder refused
  WriteFile(p.f.root / "outside.bin", "secret");
  std::string outsidePath = (p.f.root / "written_outside.bin").string();
  struct Case {
    const char* op;
    int opcode;
    const char* name;
    int answer, code;
  } cases[] = {
      {"delete missing", CVUDP_TFTP_DELETE, "nothing.bin", CVUDP_TFTP_ERROR, 4},
      {"delete", CVUDP_TFTP_DELETE, "x.bin", CVUDP_TFTP_FIN, 0},
      {"read outside", CVUDP_TFTP_RRQ, "../outside.bin", CVUDP_TFTP_ERROR, 11},
      {"write outside", CVUDP_TFTP_WRQ, outsidePath.c_str(), CVUDP_TFTP_ERROR, 11},
      {"write", CVUDP_TFTP_WRQ, "w.bin", CVUDP_TFTP_ACK, 0},
  };
  for (const Case& c : cases) {
    // The server's answer to the case before is out once it has closed that request.
    ASSERT_TRUE(WaitFor([&] { return p.server.tftp.state == CVUDP_TS_IDLE; }, 5000)) << c.op;
    p.clientLog.Take();
    ASSERT_TRUE(CvUDP_TftpSendRequest(&p.client, c.opcode, c.name, 3)) << c.op;
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> g(p.clientLog.lock); return !p.clientLog.blocks.empty(); }, 2000)) << c.op;
    auto b = p.clientLog.Take().front();
    EXPECT_EQ(Le16(b.data()), c.answer) << c.op;
    EXPECT_EQ(Le16(b.data() + 2), c.code) << c.op;
    if (c.answer == CVUDP_TFTP_ERROR && c.code == 4) {
      EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "DELETE failed");
    }
  }
  EXPECT_FALSE(fs::exists(fs::path(p.serverFiles.folder) / "x.bin"));
  EXPECT_TRUE(fs::exists(fs::path(p.serverFiles.folder) / "w.bin"));
  EXPECT_FALSE(fs::exists(outsidePath));
  EXPECT_EQ(Slurp(p.f.root / "outside.bin"), "secret");
  CvUDP_TftpAbort(&p.server, 9);
}

// A relay between the two engines drops and repeats datagrams once the link is up.
namespace {
struct LossyRelay {
  LossyRelay(uint16_t serverPort) : serverPort(serverPort) {
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port = FreeUdpPort());
    bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval tv{0, 20000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    stop = true;
    thread.join();
    close(sock);
  }
  void Run() {
    uint8_t buf[2048];
    sockaddr_in client{};
    bool haveClient = false;
    int count = 0;
    while (!stop) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      bool fromServer = ntohs(from.sin_port) == serverPort;
      if (!fromServer) {
        client = from;
        haveClient = true;
      }
      sockaddr_in to{};
      if (fromServer) {
        if (!haveClient) continue;
        to = client;
      } else {
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(serverPort);
      }
      bool fileBlock = buf[0] == CVUDP_FILE_TR;
      if (fileBlock) ++count;
      if (fileBlock && count % 7 == 0) {
        ++dropped;
        continue;
      }
      int copies = fileBlock && count % 5 == 0 ? 2 : 1;
      repeated += copies - 1;
      for (int i = 0; i < copies; ++i) sendto(sock, buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
  int sock = -1;
  uint16_t port = 0, serverPort;
  std::atomic<bool> stop{false};
  std::atomic<int> dropped{0}, repeated{0};
  std::thread thread;
};
}  // namespace

TEST(FileTransferUdp, LostAndRepeatedDatagramsLeaveTheFilesWhole) {
  Folder f;
  XMODEM_PcFiles serverFiles, clientFiles;
  serverFiles.folder = (f.root / "server").string();
  clientFiles.folder = (f.root / "client").string();
  fs::create_directories(serverFiles.folder);
  fs::create_directories(clientFiles.folder);
  static CvUDP_Instance server, client;
  const uint8_t loop[4] = {127, 0, 0, 1};
  uint16_t sp = FreeUdpPort(), cp = FreeUdpPort();
  LossyRelay relay(sp);
  CvUDP_Init(&server);
  CvUDP_Init(&client);
  CvUDP_TftpSetFileCallback(&server, XMODEM_PcFileAccess, &serverFiles, 1);
  CvUDP_TftpSetFileCallback(&client, XMODEM_PcFileAccess, &clientFiles, 0);
  ASSERT_TRUE(CvUDP_Open(&server, CVUDP_SERVER, loop, 0, loop, sp));
  ASSERT_TRUE(CvUDP_Open(&client, CVUDP_CLIENT, loop, relay.port, loop, cp));
  ASSERT_TRUE(WaitFor([&] { return client.linkState == CVUDP_CONNECTED; }, 3000));
  std::string data = RandomBytes(9000, 77);
  WriteFile(fs::path(clientFiles.folder) / "up.bin", data);
  ASSERT_TRUE(CvUDP_TftpStartSend(&client, XMODEM_PcFileAccess, &clientFiles, "up.bin", "up.bin"));
  ASSERT_TRUE(WaitFor([&] { return client.tftp.done || client.tftp.aborted; }, 60000));
  EXPECT_TRUE(client.tftp.done);
  EXPECT_TRUE(Slurp(fs::path(serverFiles.folder) / "up.bin") == data);
  ASSERT_TRUE(WaitFor([&] { return server.tftp.state == CVUDP_TS_IDLE; }, 5000));
  ASSERT_TRUE(CvUDP_TftpStartFetch(&client, XMODEM_PcFileAccess, &clientFiles, "up.bin", "down.bin"));
  ASSERT_TRUE(WaitFor([&] { return client.tftp.done || client.tftp.aborted; }, 60000));
  EXPECT_TRUE(client.tftp.done);
  EXPECT_TRUE(Slurp(fs::path(clientFiles.folder) / "down.bin") == data);
  EXPECT_GT(relay.dropped, 3);
  EXPECT_GT(relay.repeated, 3);
  CvUDP_Exit(&client);
  CvUDP_Exit(&server);
  CvUDP_ReleaseSlot(&client);
  CvUDP_ReleaseSlot(&server);
}

// ---- the client against the simulated terminal in its own process ----

TEST(FileTransferClient, ListsSendsFetchesAndDeletesOnTheTerminal) {
  Folder f;
  fs::create_directories(f.root / "card");
  fs::create_directories(f.root / "pc");
  uint16_t port = FreeUdpPort();
  std::string ini = (f.root / "terminal.ini").string();
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << port
                     << "\nAllowedPeers=127.0.0.1\n";
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessChild terminal({app, "--ini", ini, "--drive", "memory_card=" + (f.root / "card").string(), "--serve", "300"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();

  std::string a = RandomBytes(100000, 7), b = RandomBytes(1024, 8), c = RandomBytes(700, 9);
  WriteFile(f.root / "pc" / "a.bin", a);
  WriteFile(f.root / "pc" / "b.bin", b);
  WriteFile(f.root / "card" / "c.bin", c);
  FTU_SetLocalDirAndMask((f.root / "pc").string().c_str());
  EXPECT_STREQ(FTU_LocalDirAndMask(), ((f.root / "pc").string() + "/*.*").c_str());
  FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  auto step = [](const std::function<bool()>& until, int ms) {
    return WaitFor([&] {
      FTU_Step();
      return until();
    }, ms);
  };
  auto state = [] { return FTU_GetStatus()->state; };
  auto remoteHas = [](const char* name) {
    for (int i = 0; i < FTU_MAX_ITEMS; ++i)
      if (std::string(FTU_RemoteItems()[i].name) == name) return FTU_RemoteItems()+i;
    return static_cast<FTU_FileItem*>(nullptr);
  };

  // listing (it waits for the link)
  ASSERT_TRUE(FTU_ListRemote("memory_card/*.*"));
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000)) << FTU_GetStatus()->message;
  ASSERT_NE(remoteHas("c.bin"), nullptr);
  EXPECT_EQ(remoteHas("c.bin")->size, 700);

  // two files to the terminal
  FTU_ClearLocalList();
  std::snprintf(FTU_LocalItems()[0].name, 256, "a.bin");
  std::snprintf(FTU_LocalItems()[1].name, 256, "b.bin");
  FTU_LocalItems()[0].selected = FTU_LocalItems()[1].selected = 1;
  ASSERT_TRUE(FTU_StartSending()) << FTU_GetStatus()->message;
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_STREQ(FTU_GetStatus()->message, "");
  EXPECT_TRUE(Slurp(f.root / "card" / "a.bin") == a);
  EXPECT_TRUE(Slurp(f.root / "card" / "b.bin") == b);

  // fetch: an existing local file is refused, a new one arrives whole
  ASSERT_TRUE(FTU_ListRemote("memory_card/*.*"));
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  ASSERT_NE(remoteHas("a.bin"), nullptr);
  remoteHas("a.bin")->selected = 1;
  EXPECT_EQ(FTU_StartReceiving(), -12);
  EXPECT_STREQ(FTU_GetStatus()->message, "file already exists");
  remoteHas("a.bin")->selected = 0;
  remoteHas("c.bin")->selected = 1;
  FTU_ClearResult();
  ASSERT_EQ(FTU_StartReceiving(), 1);
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_STREQ(FTU_GetStatus()->message, "");
  EXPECT_TRUE(Slurp(f.root / "pc" / "c.bin") == c);

  // delete: the file goes; a pattern that matches nothing is reported
  ASSERT_TRUE(FTU_DeleteRemote("memory_card/b.bin"));
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_FALSE(fs::exists(f.root / "card" / "b.bin"));
  ASSERT_TRUE(FTU_DeleteRemote("memory_card/none.bin"));
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_STREQ(FTU_GetStatus()->message, "Command aborted (illegal operation) .");

  FTU_Close();
  CvUDP_ReleaseSlot(FTU_UdpInstance());
}

// The Transfer menu's file-transfer commands open the window on a folder of the terminal
// ("audio_flash/*.*", "font_flash/*.*") or on its root ("*.*"); a delete with that pattern takes
// every file of it. The count the window's question rests on is the number of files the terminal
// then deletes, and the marks among them.
TEST(FileTransferClient, TheDeleteCountOfEveryPresetPatternIsWhatTheTerminalDeletes) {
  Folder f;
  for (const char* d : {"audio", "font", "card"}) fs::create_directories(f.root / d);
  uint16_t port = FreeUdpPort();
  std::string ini = (f.root / "terminal.ini").string();
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << port
                     << "\nAllowedPeers=127.0.0.1\n";
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessChild terminal({app, "--ini", ini, "--drive", "audio_flash=" + (f.root / "audio").string(), "--drive",
                         "font_flash=" + (f.root / "font").string(), "--drive",
                         "memory_card=" + (f.root / "card").string(), "--serve", "300"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  auto listed = [](const char* pattern) {
    FTU_ClearResult();
    if (!FTU_ListRemote(pattern)) return false;
    return WaitFor([] {
      FTU_Step();
      return FTU_GetStatus()->state == FTU_LISTENING;
    }, 60000);
  };
  auto files = [](const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
    return n;
  };
  // left: the files the simulated terminal keeps (it never erases the PC's font folder by a pattern;
  // a real terminal formats its font flash): the question is asked all the same.
  struct Row { const char* pattern; const char* folder; int left; };
  for (const Row& row : {Row{"audio_flash/*.*", "audio", 0}, Row{"font_flash/*.*", "font", 2},
                         Row{"AUDIO_FLASH/*.wav", "audio", 0}}) {
    SCOPED_TRACE(row.pattern);
    const fs::path dir = f.root / row.folder;
    WriteFile(dir / "tone1.wav", "one");
    WriteFile(dir / "tone2.wav", "two");
    ASSERT_TRUE(listed(row.pattern)) << FTU_GetStatus()->message;
    // one of the two marked: the delete would take both
    int marked = -1;
    for (int i = 0; i < FTU_MAX_ITEMS; ++i)
      if (std::strcmp(FTU_RemoteItems()[i].name, "tone2.wav") == 0) FTU_RemoteItems()[i].selected = 1;
    EXPECT_EQ(FTU_CountRemoteMatches(row.pattern, &marked), 2);
    EXPECT_EQ(marked, 1);
    // a pattern of another folder than the one listed: the files it takes are not known
    EXPECT_EQ(FTU_CountRemoteMatches("memory_card/*.*", &marked), -1);
    EXPECT_EQ(marked, 0);
    ASSERT_TRUE(FTU_DeleteRemote(row.pattern));
    ASSERT_TRUE(WaitFor([] {
      FTU_Step();
      return FTU_GetStatus()->state == FTU_LISTENING;
    }, 60000));
    EXPECT_EQ(files(dir), row.left) << FTU_GetStatus()->message;
    fs::remove(dir / "tone1.wav");
    fs::remove(dir / "tone2.wav");
    // The delete has ended: its answer came. The terminal serves the next request at once, also
    // while it still closes the delete (a second).
  }
  // The root: its entries are the drives and the serial devices, none of them a file a delete takes.
  ASSERT_TRUE(listed("*.*")) << FTU_GetStatus()->message;
  int marked = -1;
  EXPECT_EQ(FTU_CountRemoteMatches("*.*", &marked), 0);
  EXPECT_EQ(FTU_CountRemoteMatches("", &marked), 0);

  FTU_Close();
  CvUDP_ReleaseSlot(FTU_UdpInstance());
}

namespace {
int ptyFd = -1;
int PtyWrite(const void* data, int length) {
  int done = 0;
  for (int spins = 0; done < length && spins < 2000; ++spins) {
    ssize_t n = write(ptyFd, static_cast<const uint8_t*>(data) + done, size_t(length - done));
    if (n > 0) done += int(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done == length ? done : -1;
}
int PtyRead(void* data, int size) {
  ssize_t n = read(ptyFd, data, size_t(size));
  return n > 0 ? int(n) : 0;
}
}  // namespace

TEST(FileTransferClient, ListsSendsAndDeletesThroughTheSerialShell) {
  Folder f;
  fs::create_directories(f.root / "card");
  fs::create_directories(f.root / "pc");
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ptyFd = pty.peer;
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessChild terminal({app, "--serial", pty.a, "--serial-prot", "5", "--drive", "memory_card=" + (f.root / "card").string(),
                         "--serve", "300"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  for (int i = 0; i < 100; ++i) {   // the terminal answers a "stop" once it runs
    pty.send({'s', 't', 'o', 'p', '\r'});
    std::vector<uint8_t> got = pty.receive(8, 200);
    if (std::string(got.begin(), got.end()).find("Ready.") != std::string::npos) break;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pty.receive(100, 100);

  std::string a = RandomBytes(5000, 11), c = RandomBytes(300, 12);
  WriteFile(f.root / "pc" / "a.bin", a);
  WriteFile(f.root / "card" / "c.bin", c);
  FTU_SetLocalDirAndMask(((f.root / "pc").string() + "/*.*").c_str());
  FTU_SetByteLine(PtyWrite, PtyRead);
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
  auto step = [](const std::function<bool()>& until, int ms) {
    return WaitFor([&] {
      FTU_Step();
      return until();
    }, ms);
  };
  auto state = [] { return FTU_GetStatus()->state; };

  ASSERT_TRUE(FTU_ListRemote("memory_card/*.*"));
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  bool listed = false;
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (std::string(FTU_RemoteItems()[i].name) == "c.bin") listed = FTU_RemoteItems()[i].size == 300;
  EXPECT_TRUE(listed);

  // receiving over the serial line is refused
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (std::string(FTU_RemoteItems()[i].name) == "c.bin") FTU_RemoteItems()[i].selected = 1;
  EXPECT_EQ(FTU_StartReceiving(), -6);
  EXPECT_STREQ(FTU_GetStatus()->message, "not supported");

  FTU_ClearResult();
  FTU_ClearLocalList();
  std::snprintf(FTU_LocalItems()[0].name, 256, "a.bin");
  FTU_LocalItems()[0].selected = 1;
  ASSERT_TRUE(FTU_StartSending()) << FTU_GetStatus()->message;
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_STREQ(FTU_GetStatus()->message, "");
  EXPECT_TRUE(Slurp(f.root / "card" / "a.bin") == a);

  // At once: the client listens only once the terminal has ended the batch.
  ASSERT_TRUE(FTU_DeleteRemote("memory_card/c.bin"));
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_FALSE(fs::exists(f.root / "card" / "c.bin"));
  FTU_Passive();   // as the window closes: a client left listening would own the command port for later tests
  FTU_SetByteLine(nullptr, nullptr);
}

namespace {
std::string silentLineOut;   // what the client sent to a terminal that never answers
int SilentWrite(const void* data, int length) {
  silentLineOut.append(static_cast<const char*>(data), size_t(length));
  return length;
}
int SilentRead(void*, int) { return 0; }
}  // namespace

// Every wait of the shell client on a terminal that has gone silent acts within its time, on virtual
// time stepped as the window's timer steps: a listing calls the terminal again after 3 s, a delete is
// given up after 30 s and says so, a send that waits for the receiver's start calls the terminal
// again with the connect line after 10 s (before, it waited without end: its own polls counted as
// bytes heard), and again 10 s later.
TEST(FileTransferClient, EveryWaitOnASilentTerminalActsInItsTime) {
  Folder f;
  WriteFile(f.root / "a.bin", "abc");
  Log_Open();
  TraceHist_Init();
  Plat_UseVirtualClock(true);
  struct Case {
    const char* what;
    int seconds;         // the wait's bound
    int stateAfter;
    const char* sent;    // what the client sends after the bound (the connect line's text)
    const char* message;
  } cases[] = {
      {"list", 3, FTU_CONNECTING, nullptr, ""},
      {"delete", 30, FTU_LISTENING, nullptr, "Command aborted (timeout) ."},
      {"send", 10, FTU_SENDING, "ymodem rx\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FTU_SetByteLine(SilentWrite, SilentRead);
    FTU_SetLocalDirAndMask((f.root.string() + "/*.*").c_str());
    ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
    FTU_ClearResult();
    const std::string what = c.what;
    if (what == "list") ASSERT_TRUE(FTU_ListRemote("*.*"));
    if (what == "delete") ASSERT_TRUE(FTU_DeleteRemote("x.bin"));
    if (what == "send") {
      FTU_ClearLocalList();
      std::snprintf(FTU_LocalItems()[0].name, 256, "a.bin");
      FTU_LocalItems()[0].selected = 1;
      ASSERT_EQ(FTU_StartSending(), 1) << FTU_GetStatus()->message;
    }
    const int before = FTU_GetStatus()->state;
    silentLineOut.clear();
    const int first = TraceHist_GetEndIndex();
    auto run = [](int ms) {
      for (int t = 0; t < ms; t += 10) {
        Plat_AdvanceVirtualClock(10'000'000);
        FTU_Step();
      }
    };
    run(c.seconds * 1000 - 500);
    EXPECT_EQ(FTU_GetStatus()->state, before) << "acted before its time";
    run(1000);
    EXPECT_EQ(FTU_GetStatus()->state, c.stateAfter);
    EXPECT_STREQ(FTU_GetStatus()->message, c.message);
    if (c.sent) {
      EXPECT_NE(silentLineOut.find(c.sent), std::string::npos) << silentLineOut;
      EXPECT_NE(LogTextSince(first).find("FTU: Transmission timed out, re-connecting."), std::string::npos);
      const size_t once = silentLineOut.size();
      run(10'000);
      EXPECT_GT(silentLineOut.size(), once) << "called again 10 s later";
    }
    FTU_Passive();
    FTU_Close();
    FTU_SetByteLine(nullptr, nullptr);
  }
  Plat_UseVirtualClock(false);
}

namespace {
void Feed(const char* text) {
  for (const char* p = text; *p; ++p) FTU_HandleChar(static_cast<unsigned char>(*p));
}
}  // namespace

TEST(FileTransferClient, AnswerLinesAddressesAndListingLines) {
  Log_Open();
  TraceHist_Init();
  FTU_SetAddresses("127.0.0.1", "127.0.0.1:8080");
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  EXPECT_EQ(FTU_UdpInstance()->remotePort, 51234);   // 8080 (and no port) become 51234
  FTU_Close();
  CvUDP_ReleaseSlot(FTU_UdpInstance());
  FTU_SetAddresses("127.0.0.1", "not an address");
  EXPECT_FALSE(FTU_Open(FTU_MEDIUM_ETHERNET));
  EXPECT_STREQ(FTU_GetStatus()->message, "Invalid IP (not an address) ?");

  // the first unknown answer line is remembered silently, the next one reported
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
  FTU_Connect(0x11, "xmodem");
  int first = TraceHist_GetEndIndex();
  Feed("garbage one\r\n");
  EXPECT_EQ(LogTextSince(first).find("Unknown command"), std::string::npos);
  Feed("garbage two\r\n");
  EXPECT_NE(LogTextSince(first).find("FTU: Unknown command 'garbage two' ."), std::string::npos) << LogTextSince(first);

  struct Case {
    const char* line;
    bool parsed;
    const char* name;
    long size;
    int flags, year, month, day, hour, minute;
  } cases[] = {
      {"f      100000 2026-12-14 19:42:47 c.bin", true, "c.bin", 100000, 0, 2026, 12, 14, 19, 42},
      {"d 0 2026-01-01T00:00:01 sub", true, "sub", 0, 1, 2026, 1, 1, 0, 0},
      {"f 5 2026-02-03 12:30 part.txt", true, "part.txt", 5, 0, 2026, 2, 3, 12, 30},
      {"-rw- 12 Jan 3 12:30 abcdefghijklmnopqrstuvwxyz", true, "abcdefghijklmno", 12, 0, 0, 1, 3, 12, 30},
      {"f 7 Mar 9 2024 old.txt", true, "old.txt", 7, 0, 2024, 3, 9, 0, 0},
      {"Ready.", false, "", 0, 0, 0, 0, 0, 0, 0},
      {"f x 2026-01-01 bad", false, "", 0, 0, 0, 0, 0, 0, 0},
      {"f 30 2", false, "", 0, 0, 0, 0, 0, 0, 0},   // ends before a date could: never read past its end
      {"f 99999999999 2026-01-01 big", true, "big", 99999999999, 0, 2026, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    FTU_FileItem item{};
    EXPECT_EQ(FTU_ParseDirLine(c.line, &item) != 0, c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_STREQ(item.name, c.name) << c.line;
    EXPECT_EQ(item.size, c.size) << c.line;
    EXPECT_EQ(item.flags, c.flags) << c.line;
    EXPECT_EQ(item.year, c.year) << c.line;
    EXPECT_EQ(item.month, c.month) << c.line;
    EXPECT_EQ(item.day, c.day) << c.line;
    EXPECT_EQ(item.hour, c.hour) << c.line;
    EXPECT_EQ(item.minute, c.minute) << c.line;
  }
  FTU_Stop();
  FTU_Close();
}

namespace {
// A terminal on the loopback that only records what the client sends, and the client opened to it
// over Ethernet; Close ends both.
struct RecordingUdpTerminal {
  CvUDP_Instance& terminal = Instance();
  BlockLog log;
  bool OpenClientToIt() {
    const uint8_t loop[4] = {127, 0, 0, 1};
    const uint16_t port = FreeUdpPort();
    CvUDP_Init(&terminal);
    CvUDP_SetBlockHook(&terminal, BlockLog::Hook, intptr_t(&log));
    if (!CvUDP_Open(&terminal, CVUDP_SERVER, loop, 0, loop, port)) return false;
    FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str());
    return FTU_Open(FTU_MEDIUM_ETHERNET);
  }
  void Close() {
    FTU_Close();
    CvUDP_ReleaseSlot(FTU_UdpInstance());
    CvUDP_Exit(&terminal);
    CvUDP_ReleaseSlot(&terminal);
  }
  static CvUDP_Instance& Instance() {
    static CvUDP_Instance instance;
    return instance;
  }
};

// Steps the client until `until` holds (20 s at most).
bool StepClientUntil(const std::function<bool()>& until) {
  return WaitFor([&] {
    FTU_Step();
    return until();
  }, 20000);
}
}  // namespace

// Over CAN-via-UDP the terminal's answers arrive on the link's receive thread, but the lists and the
// state belong to the thread that steps the client: they change in FTU_Step only. Answers that find
// the hand-over full while the stepping thread stalls are counted and logged, never lost silently.
TEST(FileTransferClient, AnswersOverUdpChangeTheListsOnlyInTheStep) {
  Log_Open();
  TraceHist_Init();
  RecordingUdpTerminal peer;
  ASSERT_TRUE(peer.OpenClientToIt());
  CvUDP_Instance& terminal = peer.terminal;
  BlockLog& terminalLog = peer.log;
  const auto step = StepClientUntil;
  auto count = [](int opcode, const std::vector<std::vector<uint8_t>>& blocks) {
    return std::count_if(blocks.begin(), blocks.end(), [&](const std::vector<uint8_t>& b) { return Le16(b.data()) == opcode; });
  };
  ASSERT_TRUE(FTU_ListRemote("card/*.*"));
  ASSERT_TRUE(step([] { return FTU_GetStatus()->state == FTU_READ_DIR; }));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(terminalLog.lock);
    return !terminalLog.blocks.empty();
  }, 5000));
  EXPECT_EQ(count(CVUDP_TFTP_LIST, terminalLog.Take()), 1);

  // 70 entries while nobody steps: 64 wait, 6 are lost
  const long lostBefore = FTU_AnswersLost();
  const int sent = 70;
  for (int i = 0; i < sent; ++i) {
    uint8_t entry[108] = {CVUDP_TFTP_DIR_ENTRY};
    entry[4] = uint8_t(i);   // the size
    if (i == 63) entry[7] = 0xC0;   // over 2 GB
    entry[8] = uint8_t(i);   // the index
    std::snprintf(reinterpret_cast<char*>(entry + 22), 80, "e%02d.bin", i);
    ASSERT_TRUE(CvUDP_SendBlock(&terminal, CVUDP_FILE_TR, entry, sizeof entry));
  }
  ASSERT_TRUE(WaitFor([&] { return FTU_AnswersLost() - lostBefore == 6; }, 10000)) << FTU_AnswersLost() - lostBefore;
  EXPECT_EQ(FTU_RemoteItems()[0].name[0], 0) << "the receive thread filled the list";
  EXPECT_EQ(FTU_GetStatus()->state, FTU_READ_DIR);

  // one step takes them all, acknowledges each and says what was lost
  int first = TraceHist_GetEndIndex();
  FTU_GetStatus()->listsChanged = 0;
  FTU_Step();
  int listed = 0;
  while (listed < FTU_MAX_ITEMS && FTU_RemoteItems()[listed].name[0]) ++listed;
  EXPECT_EQ(listed, 64);
  EXPECT_STREQ(FTU_RemoteItems()[63].name, "e63.bin");
  EXPECT_EQ(FTU_RemoteItems()[63].size, 0xC000003Fll);
  EXPECT_EQ(FTU_GetStatus()->listsChanged, 1);
  EXPECT_NE(LogTextSince(first).find("FTU: 6 answers of the terminal lost"), std::string::npos) << LogTextSince(first);
  std::vector<std::vector<uint8_t>> acks;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& b : terminalLog.Take()) acks.push_back(b);
    return count(CVUDP_TFTP_ACK, acks) >= 64;
  }, 5000)) << count(CVUDP_TFTP_ACK, acks);

  // FIN ends the listing in the step that takes it
  uint8_t fin[4] = {CVUDP_TFTP_FIN};
  ASSERT_TRUE(CvUDP_SendBlock(&terminal, CVUDP_FILE_TR, fin, sizeof fin));
  ASSERT_TRUE(step([] { return FTU_GetStatus()->state == FTU_LISTENING; }));
  EXPECT_EQ(FTU_AnswersLost() - lostBefore, 6);

  peer.Close();
}

// A terminal sends an entry again when our ACK came after its time-out, and starts over when it
// took a repeated request: each name of the folder is listed once, and every entry is acknowledged
// (the terminal waits for it before it goes on).
TEST(FileTransferClient, AnEntryTheTerminalSendsAgainIsListedOnce) {
  RecordingUdpTerminal peer;
  ASSERT_TRUE(peer.OpenClientToIt());
  CvUDP_Instance& terminal = peer.terminal;
  BlockLog& terminalLog = peer.log;
  const auto step = StepClientUntil;
  auto acks = [&] {
    long n = 0;
    for (auto& b : terminalLog.Take()) n += Le16(b.data()) == CVUDP_TFTP_ACK;
    return n;
  };
  struct Case {
    const char* what;
    std::vector<int> sent;   // entry numbers in the order the terminal sends them
  } cases[] = {
      {"the last entry again", {0, 1, 1, 2}},
      {"the first entry again", {0, 0, 1, 2}},
      {"the listing over again", {0, 1, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(FTU_ListRemote("card/*.*"));
    ASSERT_TRUE(step([] { return FTU_GetStatus()->state == FTU_READ_DIR; }));
    terminalLog.Take();
    long acked = 0;
    for (int i : c.sent) {
      uint8_t entry[108] = {CVUDP_TFTP_DIR_ENTRY};
      entry[4] = uint8_t(10 + i);   // the size
      entry[8] = uint8_t(i);        // the index
      std::snprintf(reinterpret_cast<char*>(entry + 22), 80, "e%d.bin", i);
      ASSERT_TRUE(CvUDP_SendBlock(&terminal, CVUDP_FILE_TR, entry, sizeof entry));
      ASSERT_TRUE(step([&] { return (acked += acks()) >= 1; })) << "entry " << i << " was not acknowledged";
      --acked;
    }
    uint8_t fin[4] = {CVUDP_TFTP_FIN};
    ASSERT_TRUE(CvUDP_SendBlock(&terminal, CVUDP_FILE_TR, fin, sizeof fin));
    ASSERT_TRUE(step([] { return FTU_GetStatus()->state == FTU_LISTENING; }));
    std::vector<std::string> listed;
    for (int i = 0; i < FTU_MAX_ITEMS && FTU_RemoteItems()[i].name[0]; ++i) listed.emplace_back(FTU_RemoteItems()[i].name);
    EXPECT_EQ(listed, (std::vector<std::string>{"e0.bin", "e1.bin", "e2.bin"}));
    EXPECT_EQ(FTU_RemoteItems()[2].size, 12);
  }

  peer.Close();
}

namespace {
std::string wire;
int CaptureWrite(const void* data, int length) {
  wire.append(static_cast<const char*>(data), size_t(length));
  return length;
}
int NothingToRead(void*, int) { return 0; }
std::string HeaderBlock(const std::string& name, const std::string& size) {
  std::string b(133, '\0');
  b[0] = 0x01;
  b[1] = 0;
  b[2] = char(0xFF);
  std::string payload = name + '\0' + size;
  std::copy(payload.begin(), payload.end(), b.begin() + 3);
  uint16_t crc = XMODEM_Crc16(reinterpret_cast<const uint8_t*>(b.data() + 3), 128);
  b[131] = char(crc >> 8);
  b[132] = char(crc);
  return b;
}
}  // namespace

// Transfers the terminal starts towards the tool: its "tx" (it would read any PC file it names) is
// refused; its "rx" lands by base name in the local folder and never replaces a file.
TEST(FileTransferClient, TransfersStartedByTheTerminalStayInTheLocalFolder) {
  Folder f;
  WriteFile(f.root / "kept.bin", "kept");
  FTU_SetLocalDirAndMask((f.root.string() + "/*.*").c_str());
  FTU_SetByteLine(CaptureWrite, NothingToRead);
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
  FTU_Connect(0x11, "xmodem");
  wire.clear();
  EXPECT_EQ(FTU_HandleLine("connect xmodem tx /etc/passwd", 0x11), 1);
  EXPECT_EQ(wire, "Error (code -16).\r\n");

  struct Case {
    const char* name;
    bool arrives;
  } cases[] = {{"../escape.bin", false}, {"/tmp/abs.bin", false}, {"kept.bin", false}, {"new.bin", true}};
  for (const Case& c : cases) {
    wire.clear();
    EXPECT_EQ(FTU_HandleLine("connect ymodem rx", 0x11), 1);
    EXPECT_NE(wire.find("connected ymodem."), std::string::npos) << c.name;
    for (char ch : HeaderBlock(c.name, "4")) FTU_HandleChar(static_cast<unsigned char>(ch));
    if (c.arrives) {
      std::string data(128, 'n');
      std::string b = std::string("\x01\x01\xFE", 3) + data;
      uint16_t crc = XMODEM_Crc16(reinterpret_cast<const uint8_t*>(data.data()), 128);
      b += char(crc >> 8);
      b += char(crc);
      for (char ch : b) FTU_HandleChar(static_cast<unsigned char>(ch));
      FTU_HandleChar(0x04);
      FTU_HandleChar(0x04);
      EXPECT_EQ(Slurp(f.root / c.name), "nnnn");
    } else {
      EXPECT_NE(wire.find("\x18\x18"), std::string::npos) << c.name;   // cancelled
    }
    XMODEM_Stop(nullptr);
    FTU_Stop();
  }
  EXPECT_EQ(Slurp(f.root / "kept.bin"), "kept");
  EXPECT_FALSE(fs::exists(f.root.parent_path() / "escape.bin"));
  EXPECT_FALSE(fs::exists("/tmp/abs.bin"));
  FTU_Close();   // also ends the last transfer the terminal started
  FTU_SetByteLine(nullptr, nullptr);
}

TEST(FileTransferClientDump, PrintableRunsQuotedControlBytesNamedLongDumpsCut) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* dump;
  } cases[] = {
      {{'l', 'i', 's', 't', '\r', '\n'}, "\"list\" 0D 0A"},
      {{0x01, 0x02, 0xFD, 'a', 0x04, 0x06, 0x15, 0x18, 0x1A}, " SOH STX FD \"a\" EOT ACK NAK CAN ^Z"},
      {{'"', 'x'}, " 22 \"x\""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    char out[200];
    FTU_FormatDump(c.bytes.data(), int(c.bytes.size()), out, sizeof out);
    EXPECT_STREQ(out, c.dump);
  }
  std::vector<uint8_t> block(1029, 'A');
  char out[200];
  FTU_FormatDump(block.data(), int(block.size()), out, sizeof out);
  EXPECT_LE(std::strlen(out), 100u);
  EXPECT_NE(std::strstr(out, " [1029 byte]"), nullptr) << out;
}

namespace {
// The CAN command port between this process and a harness terminal: its CAN adapter is the
// CAN-via-UDP client of `canWire` here, the bus. What the terminal transmits reaches this side's
// protocol as received frames; what this side sends on bus 0 goes to the terminal as bus frames.
CanUdpWire canWire;
int SendOnCanWire(void*, const CanFrame* frame) { return canWire.Send(*frame); }
int PumpCanWire() {
  canWire.Deliver();
  return 0;
}

// Connect, list, refuse a fetch, send two files and delete one over the CAN command port. With
// `onThread` the transfer thread steps the client (as while the window is open) and this thread
// only looks, under TransferLock as the window does.
void TransferOverTheCanCommandPort(bool onThread) {
  Folder f;
  fs::create_directories(f.root / "card");
  fs::create_directories(f.root / "pc");
  uint16_t wirePort = FreeUdpPort();
  ASSERT_TRUE(canWire.Open(wirePort));
  std::string ini = (f.root / "terminal.ini").string();
  std::ofstream(ini) << CanUdpWire::TerminalIni(FreeUdpPort(), wirePort);
  std::string c = RandomBytes(300, 21), a = RandomBytes(5000, 22), b = RandomBytes(1024, 23);
  WriteFile(f.root / "card" / "c.bin", c);
  WriteFile(f.root / "pc" / "a.bin", a);
  WriteFile(f.root / "pc" / "b.bin", b);
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessChild terminal({app, "--ini", ini, "--drive", "memory_card=" + (f.root / "card").string(), "--serve", "300"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();

  // This side listens where the terminal answers and sends where it listens; bus 0 is the wire.
  ToolSettingsRec savedTool = ToolSettings;
  int runModeBefore = 0;
  // Also when a check below ends the test early: the transfer thread stops (it holds TransferLock) and
  // the wire, the harness and the settings are put back, so that later tests of the program start clean.
  struct Cleanup {
    std::function<void()> undo;
    ~Cleanup() { undo(); }
  } cleanup{[&] {
    if (TransferHost.threadAlive) EndFileTransferThread(runModeBefore);
    SimHostService.pumpCanAndTick = nullptr;
    UCAN_SetLinTransmitter(nullptr);
    UCAN_Bus[0].linNode = nullptr;
    Harness_Shutdown();
    CvUDP_ReleaseSlot(&canWire.udp);   // closes the wire and frees its socket slot for later tests
    ToolSettings = savedTool;
    KLV_Prot_ConfigureCmdPort(0x7F1, 0x7F0);
  }};
  ToolSettings.CanCmdPortRxId = 0x7F0;
  ToolSettings.CanCmdPortTxId = 0x7F1;
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_TRUE(Harness_Boot(boot));
  Plat_UseVirtualClock(false);   // the peer runs in real time
  KLV_Prot_ConfigureCmdPort(0x7F0, 0x7F1);
  KLV_Prot_Reset();
  UCAN_Bus[0].linNode = &canWire.udp;
  UCAN_SetLinTransmitter(SendOnCanWire);
  ASSERT_TRUE(WaitFor([] { return canWire.udp.linkState == CVUDP_CONNECTED; }, 60000));

  FTU_SetByteLine(nullptr, nullptr);
  FTU_SetLocalDirAndMask((f.root / "pc").string().c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_CAN));
  if (onThread) {
    SimHostService.pumpCanAndTick = PumpCanWire;
    ASSERT_TRUE(StartFileTransferThread(FTU_MEDIUM_CAN, &runModeBefore));
    ASSERT_TRUE(TransferHost.threadAlive);
  }
  auto step = [&](const std::function<bool()>& until, int ms) {
    return WaitFor([&] {
      CriticalSectionGuard hold(TransferLock);
      if (!onThread) {
        PumpCanWire();
        FTU_Step();
      }
      return until();
    }, ms);
  };
  auto state = [] { return FTU_GetStatus()->state; };
  auto locked = [](const std::function<void()>& what) {
    CriticalSectionGuard hold(TransferLock);
    what();
  };
  auto remoteItem = [](const char* name) {
    for (int i = 0; i < FTU_MAX_ITEMS; ++i)
      if (std::string(FTU_RemoteItems()[i].name) == name) return FTU_RemoteItems() + i;
    return static_cast<FTU_FileItem*>(nullptr);
  };

  // The terminal's answer tells that it runs: the connect line goes again until it comes.
  locked([] { FTU_Connect(0x12, "xmodem"); });   // the wake-up preamble, then "connected xmodem."
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000)) << FTU_GetStatus()->message;

  locked([] { ASSERT_TRUE(FTU_ListRemote("memory_card/*.*")); });
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  locked([&] {
    ASSERT_NE(remoteItem("c.bin"), nullptr);
    EXPECT_EQ(remoteItem("c.bin")->size, 300);
    remoteItem("c.bin")->selected = 1;
    EXPECT_EQ(FTU_StartReceiving(), -6);   // fetching goes over CAN-via-UDP only
    EXPECT_STREQ(FTU_GetStatus()->message, "not supported");
    remoteItem("c.bin")->selected = 0;
    FTU_ClearResult();
    FTU_ClearLocalList();
    std::snprintf(FTU_LocalItems()[0].name, 256, "a.bin");
    std::snprintf(FTU_LocalItems()[1].name, 256, "b.bin");
    FTU_LocalItems()[0].selected = FTU_LocalItems()[1].selected = 1;
    ASSERT_TRUE(FTU_StartSending()) << FTU_GetStatus()->message;
  });
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_STREQ(FTU_GetStatus()->message, "");
  EXPECT_TRUE(Slurp(f.root / "card" / "a.bin") == a);
  EXPECT_TRUE(Slurp(f.root / "card" / "b.bin") == b);

  // At once: the client listens only once the terminal has ended the batch.
  locked([] { ASSERT_TRUE(FTU_DeleteRemote("memory_card/c.bin")); });
  ASSERT_TRUE(step([&] { return state() == FTU_LISTENING; }, 60000));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(f.root / "card" / "c.bin"); }, 5000));
  EXPECT_EQ(FTU_RxBytesDropped(), 0);

  locked([] { FTU_Passive(); });
  EXPECT_FALSE(FTU_TakesCanBytes());
  if (onThread) {
    EndFileTransferThread(runModeBefore);
    EXPECT_FALSE(TransferHost.threadAlive);
  }
}
}  // namespace

TEST(FileTransferClient, ListsSendsAndDeletesOverTheCanCommandPort) { TransferOverTheCanCommandPort(false); }

TEST(FileTransferClient, TheTransferThreadStepsTheClientOverTheCanCommandPort) { TransferOverTheCanCommandPort(true); }
