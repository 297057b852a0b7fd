// The connection commands against a recording dialog service: the local addresses (real interfaces
// in a network namespace of the test's own, and a made-up list longer than ten), the remote address
// and serial number, and the discovery window opened only after an address was chosen.
#include "design/project/connection_params.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/pages/dialog_service.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"

namespace {

// Stands in for the user at the address list. It records what was shown, then answers with
// listResult and pick. The label goes into the record's text and the help topic into its style,
// which is why a test below compares style with 341. On Cancel the index is left as it came in.
struct ListDialogs : ScriptedDialogs {
  std::vector<std::string> items;
  // Stays at -2 until a list is shown. After that it holds the index as it came in, before any
  // answer changes it.
  int preselected = -2;
  int listResult = IDCANCEL, pick = -1;
  int SelectFromList(const char* caption, const char* label, const std::vector<std::string>& list, int& index,
                     int helpTopic) override {
    asked.push_back({"list", label, caption, helpTopic});
    items = list;
    preselected = index;
    // A pick of -1 accepts whatever was preselected, which may be no row at all; 0 or more chooses
    // that row.
    if (listResult == IDOK && pick >= -1) index = pick == -1 ? index : pick;
    return listResult;
  }
};

struct CountingView : ConnectionView {
  int shown = 0;
  void ShowDiscoveryWindow() override { ++shown; }
};

// Puts the scripted dialogs and the counting view in place of the real ones. The fixture's copy of
// ToolSettings is taken at construction and written back in TearDown, so a test may change any
// setting freely.
class Connection : public ::testing::Test {
 protected:
  ListDialogs dialogs;
  CountingView view;
  ToolSettingsRec saved = ToolSettings;
  void SetUp() override {
    Dialogs_Install(&dialogs);
    Connection_SetView(&view);
  }
  // Both pointers refer to members of this fixture, so they are taken back before the fixture is
  // destroyed.
  void TearDown() override {
    Dialogs_Install(nullptr);
    Connection_SetView(nullptr);
    ToolSettings = saved;
  }
};

TEST_F(Connection, AtMostTenAddressesOfInterfacesThatAreUp) {
  // The three vectors get their full size first and never grow, because the nodes hold raw
  // pointers into addrs and names.
  std::vector<ifaddrs> nodes(16);
  std::vector<sockaddr_in> addrs(16);
  std::vector<std::string> names(16);
  for (int i = 0; i < 16; ++i) {
    addrs[i] = sockaddr_in{};
    addrs[i].sin_family = AF_INET;
    // Node i gets 10.0.0.(i+1) in network byte order, so node 4 is 10.0.0.5.
    addrs[i].sin_addr.s_addr = htonl(0x0A000001u + uint32_t(i));
    names[i] = "if" + std::to_string(i);
    nodes[i] = ifaddrs{};
    nodes[i].ifa_name = names[i].data();
    nodes[i].ifa_addr = reinterpret_cast<sockaddr*>(&addrs[i]);
    nodes[i].ifa_flags = IFF_UP;
    nodes[i].ifa_next = i + 1 < 16 ? &nodes[i + 1] : nullptr;
  }
  nodes[0].ifa_flags = IFF_UP | IFF_LOOPBACK;
  nodes[1].ifa_flags = 0;             // down
  addrs[2].sin_family = AF_INET6;     // not IPv4
  nodes[3].ifa_addr = nullptr;
  std::vector<std::string> list = LocalIpAddressesFrom(&nodes[0]);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), "10.0.0.5");
  EXPECT_EQ(list.back(), "10.0.0.14");
}

// Three interfaces with an address each in a namespace made here (root only).
TEST_F(Connection, ThreeInterfacesAndLoopbackAreListedWithLocalIpPreselected) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  // The namespace and the changed settings belong to the child process alone. The test process
  // keeps its own network and gets the result as text through the pipe.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFd[0]);
    std::string report;
    if (unshare(CLONE_NEWNET) != 0) {
      report = "skip";
    } else {
      // Two veth pairs, with addresses on va0, va1 and vb0. The fourth end, vb1, gets none and
      // must not appear in the list.
      const char* setup =
          "ip link set lo up && ip link add va0 type veth peer name va1 && ip link add vb0 type veth peer name vb1 "
          "&& ip addr add 10.81.0.1/24 dev va0 && ip addr add 10.82.0.1/24 dev va1 && ip addr add 10.83.0.1/24 dev "
          "vb0 && ip link set va0 up && ip link set va1 up && ip link set vb0 up";
      if (std::system(setup) != 0) {
        report = "setup failed";
      } else {
        // The middle address is chosen so that a preselection that merely takes the first
        // interface would not pass.
        ToolSettings.LocalIP = "10.82.0.1";
        dialogs.listResult = IDOK;
        dialogs.pick = -1;   // OK on the preselection
        int r = SelectLocalIP();
        // The report is the result, the preselected index and the resulting LocalIP, followed by
        // the list items, all separated by blanks.
        report = std::to_string(r) + " " + std::to_string(dialogs.preselected) + " " + ToolSettings.LocalIP;
        for (const std::string& item : dialogs.items) report += " " + item;
      }
    }
    // _exit ends the child here, so it runs neither the rest of the test program nor its exit
    // handlers.
    if (write(pipeFd[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent's copy of the write end has to go first; otherwise read would wait forever if the
  // child ended without writing.
  close(pipeFd[1]);
  char buffer[512] = {};
  ssize_t n = read(pipeFd[0], buffer, sizeof buffer - 1);
  close(pipeFd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::string report(buffer, n > 0 ? size_t(n) : 0);
  if (report == "skip") GTEST_SKIP() << "cannot make a network namespace here";
  std::vector<std::string> words;
  // Splits at blanks. After the last word blank is set to the size, so at passes the end and the
  // loop stops.
  for (size_t at = 0; at < report.size();) {
    size_t blank = report.find(' ', at);
    if (blank == std::string::npos) blank = report.size();
    words.push_back(report.substr(at, blank - at));
    at = blank + 1;
  }
  // Three leading words and five list items. A report of "setup failed" has two words and is
  // printed by the failure.
  ASSERT_EQ(words.size(), 8u) << report;
  EXPECT_EQ(words[0], "1");
  // Only a copy is sorted, since the order of the interfaces is not fixed; words keeps the order
  // shown, which the preselected index refers to. Digits sort before letters, so "Any" comes last.
  std::vector<std::string> items(words.begin() + 3, words.end());
  std::sort(items.begin(), items.end());
  // "Any", the interfaces' addresses, and the loopback address for a terminal on this PC.
  EXPECT_EQ(items, (std::vector<std::string>{"10.81.0.1", "10.82.0.1", "10.83.0.1", "127.0.0.1", "Any"}));
  EXPECT_EQ(words[3 + std::stoi(words[1])], "10.82.0.1");   // the preselection is LocalIP
  EXPECT_EQ(words[2], "10.82.0.1");
}

TEST_F(Connection, CancelKeepsLocalIpAndOpensNoDiscovery) {
  ToolSettings.LocalIP = "10.1.2.3";
  // listResult is still IDCANCEL here, so the command must return 0 and leave both the address and
  // the window alone.
  EXPECT_EQ(MI_DiscoverEthernetDevicesClick(), 0);
  EXPECT_EQ(ToolSettings.LocalIP, "10.1.2.3");
  EXPECT_EQ(view.shown, 0);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].caption, "Select local IP address for Ethernet");
  EXPECT_EQ(dialogs.asked[0].text, "(each interface has its own 'local IP')");
  EXPECT_EQ(dialogs.asked[0].style, 341);

  // OK without a selection empties LocalIP and opens the window.
  dialogs.listResult = IDOK;
  dialogs.pick = -1;
  dialogs.items.clear();
  EXPECT_EQ(MI_DiscoverEthernetDevicesClick(), 1);
  EXPECT_EQ(view.shown, 1);
  if (dialogs.preselected < 0) {
    EXPECT_EQ(ToolSettings.LocalIP, "");
  }
}

TEST_F(Connection, RemoteAddressAndSerialNumber) {
  ToolSettings.RemoteIP = "10.0.0.9:55556";
  // With no answer queued, the scripted text and number dialogs act as cancelled; each setting is
  // tried that way before an answer is queued.
  EXPECT_EQ(MI_Conn_RemoteIPClick(), 0);   // Cancel
  EXPECT_EQ(ToolSettings.RemoteIP, "10.0.0.9:55556");
  EXPECT_EQ(RemoteIpDefaultText(), "default: 192.168.0.100:55556");
  dialogs.strings.push_back({IDOK, "not an address at all, and longer than forty characters"});
  EXPECT_EQ(MI_Conn_RemoteIPClick(), 1);
  EXPECT_EQ(ToolSettings.RemoteIP, "not an address at all, and longer than f");   // unchecked, 40 characters
  EXPECT_EQ(dialogs.asked.back().caption, "Vistrel");
  EXPECT_EQ(dialogs.asked.back().text, "Enter remote IP address and port number");

  ToolSettings.RemoteSerialNumber = 17;
  EXPECT_EQ(MI_Conn_RemoteSerialNumberClick(), 0);
  EXPECT_EQ(ToolSettings.RemoteSerialNumber, 17);
  dialogs.numbers.push_back({IDOK, "", 0x1234});
  EXPECT_EQ(MI_Conn_RemoteSerialNumberClick(), 1);
  EXPECT_EQ(ToolSettings.RemoteSerialNumber, 0x1234);
  EXPECT_EQ(dialogs.asked.back().text, "Enter the remote device's serial number");

  // The loop ends with 7, so 7 is the value the refused medium 5 must leave in place below.
  for (int m : {1, 2, 7}) {
    SetTransferMedium(m);
    EXPECT_EQ(ToolSettings.TransferMedium, m);
  }
  SetTransferMedium(5);   // not offered here
  EXPECT_EQ(ToolSettings.TransferMedium, 7);
}

// The serial number at its edges: -1 (none) up to the largest 32-bit number is taken; below -1,
// beyond 32 bits and a text that is no number are refused in the open dialog naming the range, and
// the setting keeps its value.
TEST_F(Connection, SerialNumberKeptOrRefusedWithItsRange) {
  // A stored value of 17 doubles as the mark of a refused entry, because each pass starts from 17
  // and no accepted case enters it.
  const struct {
    ScriptedDialogs::Answer typed;
    int32_t stored;   // 17: kept
  } cases[] = {{{IDOK, "", -1}, -1},  {{IDOK, "", INT32_MAX}, INT32_MAX}, {{IDOK, "", -2}, 17},
               {{IDOK, "", INT32_MIN}, 17}, {{IDOK, "$FFFFFFFF"}, 17}, {{IDOK, "12x"}, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.text + std::to_string(c.typed.number));
    ToolSettings.RemoteSerialNumber = 17;
    dialogs.asked.clear();
    dialogs.numbers.push_back(c.typed);
    // The command returns 1 exactly when the entry was taken, so -1 gives 1 and -2 gives 0.
    EXPECT_EQ(MI_Conn_RemoteSerialNumberClick(), c.stored != 17);
    EXPECT_EQ(ToolSettings.RemoteSerialNumber, c.stored);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const auto& refusals = dialogs.asked[0].refusals;
    // A refusal is recorded within the one dialog that was asked; it does not open a second one.
    ASSERT_EQ(refusals.size(), c.stored == 17 ? 1u : 0u);
    if (c.stored == 17)
      EXPECT_NE(refusals[0].find("enter a whole number in -1..2147483647, or Cancel to keep 17."), std::string::npos)
          << refusals[0];
  }
}

}  // namespace
