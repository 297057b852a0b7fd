/*
 * Runs the reading of variable and mailbox definitions from a server against a scripted client, so
 * no network is needed. The fake replaces the client's function table; each request moves the
 * script on by one reply, even if it cannot be sent or gets no answer, and leaves its path behind.
 * Script, counters and error text sit in one global object shared by hooks and tests, so it must
 * be rewound or reset between exchanges. Outcomes are judged by return value, result text, paths
 * asked and log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/rozivoz_read.h"
#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {
// A scripted client: each request gets the next reply of the script.
struct Scripted {
  bool connects = true;
  std::string error;
  struct Reply { bool sent, answered; std::string body, type; int count; };
  std::vector<Reply> replies;
  std::vector<std::string> paths;
  size_t next = 0;
  int created = 0, destroyed = 0, stopAfter = -1;
  std::string body;
} fake;

// A negative stopAfter means no stop; otherwise the stop is reported once that many requests have
// been recorded, including ones that failed to send.
int stopRequested() { return fake.stopAfter >= 0 && static_cast<int>(fake.paths.size()) >= fake.stopAfter; }

void Install() {
  RvzClientLink = RvzClientOps{};
  RvzClientLink.create = []() -> void* { ++fake.created; return &fake; };
  RvzClientLink.destroy = [](void*) { ++fake.destroyed; };
  RvzClientLink.connect = [](void*, const char*, int) { return fake.connects ? 1 : 0; };
  RvzClientLink.lastError = [](void*) { return fake.error.c_str(); };
  RvzClientLink.disconnect = [](void*, int) {};
  // A failed send skips its reply here, because waitReply, which otherwise moves the script on, is
  // not expected to follow. The bounds check also protects waitReply, which indexes the script
  // without one.
  RvzClientLink.sendRequest = [](void*, const char*, const char* path, const char*, int) {
    fake.paths.push_back(path);
    return fake.next < fake.replies.size() && fake.replies[fake.next].sent ? 1 : (++fake.next, 0);
  };
  RvzClientLink.waitReply = [](void*, int, RvzReply* r) {
    const Scripted::Reply& s = fake.replies[fake.next++];
    if (!s.answered) return 0;
    // The reply carries a bare pointer, so the text is held in the global object, where it stays
    // valid until the next answered reply.
    fake.body = s.body;
    *r = RvzReply{1, fake.body.c_str(), static_cast<int>(s.body.size()), s.type == "application/json"};
    return 1;
  };
  // Looks up by request number, counted from 1, since next has already moved past the reply.
  RvzClientLink.takeReply = [](void*, int request, const char*) { return fake.replies[request - 1].count; };
  SimHostService.pleaseWaitStopRequested = stopRequested;
}

std::string Log() {
  std::string all;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); ++i) {
    char line[600];
    TraceHist_FormatEntry(i, line, sizeof line);
    all += line;
    all += '\n';
  }
  return all;
}

class RoziVozRead : public ::testing::Test {
protected:
  const uint8_t ip[4] = {127, 0, 0, 1};
  void SetUp() override {
    Log_Open();
    Plat_UseVirtualClock(true);
    InitSimulatorHost();
    TraceHist_Clear();
    fake = Scripted{};
    // Comes after InitSimulatorHost, so that the stop hook set here is the one left in
    // SimHostService.
    Install();
  }
  void TearDown() override {
    // The function table is global, so the network client is put back for whatever runs next.
    RvzClientLink = RvzClientNetOps();
    SimHostService.pleaseWaitStopRequested = nullptr;
    Plat_UseVirtualClock(false);
    Log_Close();
  }
};

TEST_F(RoziVozRead, JsonRepliesGiveTheCounts) {
  for (int n : {3, 2, 3, 2}) fake.replies.push_back({true, true, "{\"n\":" + std::to_string(n) + "}", "application/json", n});
  char result[80];
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 8080, result, sizeof result), 1);
  EXPECT_EQ(fake.paths, (std::vector<std::string>{"/rvz/variables/var_list", "/rvz/variables/mailbox_list",
                                                   "/rvz/variables/var_meta", "/rvz/variables/mailbox_meta"}));
  std::string log = Log();
  EXPECT_NE(log.find("Server at 127.0.0.1:8080 reported 3 variable(s)"), std::string::npos) << log;
  EXPECT_NE(log.find("Server at 127.0.0.1:8080 reported 2 mbox-meta(s)"), std::string::npos) << log;
  // Each reply replaces the result text, so the fourth body is the one left.
  EXPECT_STREQ(result, "{\"n\":2}");
  EXPECT_EQ(fake.destroyed, 1);
}

TEST_F(RoziVozRead, PlainTextRepliesAreUnexpected) {
  for (const char* b : {"one", "two", "three", "last"}) fake.replies.push_back({true, true, b, "text/plain", 0});
  char result[80];
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 0);
  EXPECT_STREQ(result, "Unexpected: last");
  // A short buffer gets no server text; a null one nothing at all, and the exchange still runs.
  char small[8] = "x";
  // Rewinding replays the same four replies.
  fake.next = 0;
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  // Paths pile up over exchanges; clearing them makes the count below that of the null-buffer call
  // alone.
  fake.paths.clear();
  fake.next = 0;
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, nullptr, 80), 0);
  EXPECT_EQ(fake.paths.size(), 4u);
}

TEST_F(RoziVozRead, StopEndsTheExchangeAndFailuresSayWhy) {
  for (int i = 0; i < 4; ++i) fake.replies.push_back({true, true, "{}", "application/json", 1});
  // The stop takes effect after the second request, and the successes so far keep the return value
  // at 1.
  fake.stopAfter = 2;
  char result[80];
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 1);
  EXPECT_EQ(fake.paths.size(), 2u);

  // A fresh script also drops stopAfter, while the installed hooks stay, as they refer to the
  // global object itself.
  fake = Scripted{};
  fake.connects = false;
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 0);
  EXPECT_STREQ(result, "Connection failed, client didn't say why");
  fake.error = "refused";
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 0);
  EXPECT_STREQ(result, "refused");
  EXPECT_NE(Log().find("Failed to connect 127.0.0.1:80, refused"), std::string::npos);

  // A request that cannot be sent, one without a reply after a success: the result stays 1.
  fake = Scripted{};
  // The unsent request and the unanswered one after it do not end the exchange: only unanswered
  // ones in a row count, and here there is one. After the earlier success the plain text appears
  // without the "Unexpected: " prefix.
  fake.replies = {{true, true, "{}", "application/json", 1}, {false, false, "", "", 0}, {true, false, "", "", 0},
                  {true, true, "oops", "text/plain", 0}};
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 1);
  EXPECT_STREQ(result, "oops");

  // A server that takes the requests and never answers: after two in a row nothing more is asked
  // (each would hold the window as long), and the result says so where the client gave no reason.
  fake = Scripted{};
  // The two good replies at the end would turn the result to 1 if they were reached; two recorded
  // paths show they were not. The message names the second path, the last one asked.
  fake.replies = {{true, false, "", "", 0}, {true, false, "", "", 0}, {true, true, "{}", "application/json", 1},
                  {true, true, "{}", "application/json", 1}};
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 0);
  EXPECT_STREQ(result, "No answer from 127.0.0.1:80 to /rvz/variables/mailbox_list within 1 s.");
  EXPECT_EQ(fake.paths.size(), 2u);

  // Without a create function there is no client to ask, and the call returns 0.
  RvzClientLink.create = nullptr;
  EXPECT_EQ(ReadRoziVozServerDefinitions(ip, 80, result, sizeof result), 0);
}
}  // namespace
