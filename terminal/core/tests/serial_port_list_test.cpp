/*
 * Checks how serial ports are found, described and cut to size, by pointing the port list at a
 * made-up directory tree under /tmp instead of the machine's own. SetUp builds the empty tree and
 * hands over its roots, AddTty and Write fill it, and ListTexts reads the result back text by
 * text. The roots stay set between calls, so TearDown puts null roots back before it deletes the
 * tree. Two tests reach outside the made-up data: one starts a real socat pair, the other lists
 * whatever ports this machine has.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "terminal/core/serial_port_list.h"

namespace {
using Texts = std::vector<std::string>;

// A made-up /sys/class/tty, udev data and by-id folder in a temporary folder.
struct SerialPortListTest : ::testing::Test {
  std::string root;
  void SetUp() override {
    char tmpl[] = "/tmp/ports_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // The port list is never told about /devices; it only holds the directories that the "device"
    // links made by AddTty lead to.
    for (const char* sub : {"/tty", "/udev", "/by-id", "/links", "/devices"})
      ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
    UTL_SetComPortRoots((root + "/tty").c_str(), (root + "/udev").c_str(), (root + "/by-id").c_str(),
                        (root + "/links").c_str());
  }
  void TearDown() override {
    UTL_SetComPortRoots(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0);
  }
  void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // A tty with hardware behind it; product, when given, is what the bus reports.
  void AddTty(const std::string& name, const char* product = nullptr, const char* type = nullptr,
              const char* dev = nullptr) {
    std::string dir = root + "/tty/" + name;
    std::string device = root + "/devices/" + name;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(device.c_str(), 0755), 0);
    ASSERT_EQ(symlink(device.c_str(), (dir + "/device").c_str()), 0);
    // The line end is written as sysfs attributes have it; the expected texts carry none, so the
    // reader has to strip it.
    if (product) Write(device + "/product", std::string(product) + "\n");
    if (type) Write(dir + "/type", type);
    if (dev) Write(dir + "/dev", dev);
  }
  // The loop never changes index itself: the call gets its address and must move it on, and its 0
  // return ends the list.
  static std::vector<std::string> ListTexts(int size = 200) {
    std::vector<std::string> texts;
    // The call is told size, not size + 1. With 12 it may store 11 characters and the terminator,
    // which gives "/dev/ttyACM".
    std::vector<char> buf(size_t(size) + 1);
    int index = 0;
    while (UTL_GetComPortText(&index, buf.data(), size)) texts.emplace_back(buf.data());
    return texts;
  }
};
}  // namespace

TEST_F(SerialPortListTest, NoPortsIsAnEmptyList) {
  ASSERT_EQ(mkdir((root + "/tty/tty0").c_str(), 0755), 0);   // a virtual console: no device behind it
  AddTty("ttyS1", nullptr, "0");                             // a reserved UART without hardware
  char names[84 * 20], descriptions[84 * 20];
  EXPECT_EQ(UTL_EnumComPorts(20, 84, names, descriptions), 0);
  EXPECT_TRUE(ListTexts().empty());
}

TEST_F(SerialPortListTest, NamesAndDescriptions) {
  AddTty("ttyUSB0", "Display Terminal 7");
  AddTty("ttyS0", nullptr, "4", "4:64");
  AddTty("ttyACM0", nullptr, nullptr, "166:0");
  // The file name is "c" plus the tty's dev number, which is how ttyACM0 gets its text: vendor and
  // model joined, underscores shown as spaces.
  Write(root + "/udev/c166:0", "S:serial/by-id/x\nE:ID_VENDOR=Acme_Inc\nE:ID_MODEL=Probe_2\n");
  AddTty("ttyUSB1");
  ASSERT_EQ(symlink("../../ttyUSB1", (root + "/by-id/usb-Maker_Cable_123-if00-port0").c_str()), 0);
  // Two links name ttyUSB1; the text expected below carries the name of this one, whose target is
  // the full path in the made-up tty folder.
  ASSERT_EQ(symlink((root + "/tty/ttyUSB1").c_str(), (root + "/by-id/usb-Maker_Cable_123-if00-port0x").c_str()), 0);
  EXPECT_EQ(ListTexts(), (Texts{"/dev/ttyACM0 (Acme Inc Probe 2)", "/dev/ttyS0", "/dev/ttyUSB0 (Display Terminal 7)",
                            "/dev/ttyUSB1 (usb-Maker_Cable_123-if00-port0x)"}));
  // Texts are cut at the end of the caller's buffer.
  EXPECT_EQ(ListTexts(12).front(), "/dev/ttyACM");
}

TEST_F(SerialPortListTest, TableLimits) {
  // Numbers below 10 get a leading zero so that name order is number order; otherwise ttyUSB10
  // would sort before ttyUSB2 and the 20th entry would not be ttyUSB19.
  for (int i = 0; i < 25; ++i) AddTty("ttyUSB" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  Texts texts = ListTexts();
  ASSERT_EQ(texts.size(), 20u);
  EXPECT_EQ(texts.back(), "/dev/ttyUSB19");
  int index = 20;
  char buf[100];
  EXPECT_EQ(UTL_GetComPortText(&index, buf, sizeof buf), 0);
  index = -1;
  EXPECT_EQ(UTL_GetComPortText(&index, buf, sizeof buf), 0);

  // A name that does not fit an 84-byte entry is passed over, not cut.
  UTL_SetComPortRoots((root + "/tty").c_str(), nullptr, nullptr, (root + "/links").c_str());
  // The path comes to 17 + 7 + 80 = 104 characters, too long for 84 bytes with the terminator.
  std::string longName(80, 'x');
  ASSERT_EQ(symlink("/dev/null", (root + "/links/" + longName).c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (root + "/links/short").c_str()), 0);
  ASSERT_EQ(std::system(("rm -rf " + root + "/tty/*").c_str()), 0);
  EXPECT_EQ(ListTexts(), (Texts{root + "/links/short"}));
}

TEST_F(SerialPortListTest, SocatPtyPairIsListed) {
  if (std::system("command -v socat > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  std::string a = root + "/links/ttyV0", b = root + "/links/ttyV1";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string pa = "pty,raw,echo=0,link=" + a, pb = "pty,raw,echo=0,link=" + b;
    execlp("socat", "socat", pa.c_str(), pb.c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails; _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(127);
  }
  // Waits until both links exist, for at most 100 turns of 20 ms, about 2 seconds.
  for (int i = 0; i < 100 && (access(a.c_str(), F_OK) != 0 || access(b.c_str(), F_OK) != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The list is read while socat still runs, because the ptys last only as long as it does.
  Texts texts = ListTexts();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(texts, (Texts{a, b}));
}

TEST_F(SerialPortListTest, ThisMachineListsWithoutError) {
  UTL_SetComPortRoots(nullptr, nullptr, nullptr, nullptr);
  char names[84 * 20], descriptions[84 * 20];
  int count = UTL_EnumComPorts(20, 84, names, descriptions);
  EXPECT_GE(count, 0);
  EXPECT_LE(count, 20);
  // Names lie in fixed 84-byte entries, so entry i starts at 84 * i whatever the length of the
  // names before it.
  for (int i = 0; i < count; ++i) EXPECT_EQ(std::string(names + 84 * i).rfind("/dev/", 0), 0u);
}
