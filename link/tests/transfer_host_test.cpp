// The tool's transfer host: the transfer thread, its stop handshake and the questions, against the
// simulated terminal of a harness process over CAN-via-UDP on loopback, and in-process edge cases.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/cvudp.h"
#include "link/firmware_image.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/file_transfer_client.h"
#include "link/transfer_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/device_io.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"
#include "serial_test_support.h"
#include "link/tests/harness_process.h"
#include "link/tests/transfer_supervision.h"

namespace {
using namespace std::chrono;

bool Logged(const std::string& part) {
  for (const std::string& l : Harness_LogLines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The terminal's 10 ms clock in real time, as the main timer's tick driver keeps it.
steady_clock::time_point nextTick;
int PumpRealTime() {
  auto now = steady_clock::now();
  for (int i = 0; i < 5 && now >= nextTick; ++i) {
    nextTick += milliseconds(10);
    TIM_10msTick();
  }
  if (now - nextTick > milliseconds(100)) nextTick = now;
  return 0;
}

// What the main timer does for a running transfer: answers questions with the given answer and
// ends the transfer when the sequencer is done. Returns when the transfer ended or time ran out.
int Supervise(int seconds, int answer = TQ_YES, int* questions = nullptr) {
  int state = SuperviseTransfer(std::chrono::seconds(seconds), answer, questions);
  if (state >= 0) return state;
  std::string last;
  for (const std::string& l : Harness_LogLines()) last += l + "\n";
  ADD_FAILURE() << "transfer still running in state " << TransferSeq.state << " step " << TransferSeq.queryStep << " q " << TransferSeq.questionPending << " run " << int(RunMode) << " busy " << KlvProt.sendBusy << " dir " << TransferState.direction << " content " << TransferState.content << " job " << TransferSeq.job << " qs " << TransferHost.questionState << ", log:\n" << last.substr(last.size() > 3000 ? last.size() - 3000 : 0);
  StopTransfer();
  return -1;
}

class TransferHostLink : public ::testing::Test {
protected:
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/link";
  uint16_t terminalPort = FreeUdpPort(), toolPort = FreeUdpPort();
  std::string ini, received;
  std::unique_ptr<HarnessChild> terminal;

  void StartTerminal(int ticks, const char* allowedPeers = "127.0.0.1") {
    ini = dir + "/host_link_" + std::to_string(terminalPort) + ".ini";
    received = dir + "/host_link_" + std::to_string(terminalPort) + ".rxb";
    {
      std::ofstream f(ini);
      f << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << terminalPort
        << "\nAllowedPeers=" << allowedPeers << "\n";
    }
    terminal = std::make_unique<HarnessChild>(
        std::vector<std::string>{"--ini", ini, "--realtime", "--ticks", std::to_string(ticks), "--save", received});
    ASSERT_TRUE(terminal->WaitRunning()) << terminal->Output();
  }
  void BootTool() {
    const uint8_t loop[4] = {127, 0, 0, 1};
    KLV_Prot_SetUdpOverride(CVUDP_CLIENT, loop, terminalPort, loop, toolPort, "127.0.0.1");
    // The transfer opens the link to the connection parameters (here the same addresses).
    FTU_SetAddresses(("127.0.0.1:" + std::to_string(toolPort)).c_str(),
                     ("127.0.0.1:" + std::to_string(terminalPort)).c_str());
    HarnessBootOptions boot;
    static std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    boot.appFile = app.c_str();
    Harness_Boot(boot);
    Plat_UseVirtualClock(false);
    InitSimulatorHost();
    nextTick = steady_clock::now();
    SimHostService.pumpCanAndTick = PumpRealTime;
  }
  void TearDown() override {
    terminal.reset();   // a terminal still running after a failed step is ended here
    SimHostService.pumpCanAndTick = nullptr;
    Harness_Shutdown();
    KLV_Prot_ClearUdpOverride();
    for (const std::string& f : {ini, received}) std::remove(f.c_str());
  }
};

TEST_F(TransferHostLink, ProgramIntoFlash) {
  StartTerminal(600);
  BootTool();
  std::string sent = dir + "/host_link_" + std::to_string(terminalPort) + "_sent.rxb";
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));
  ASSERT_TRUE(WaitUntil(
      [] {
        Harness_Tick(1);   // the link repeats its CONNECT from the terminal's passes
        return KLV_Prot_CvUdpInstance()->linkState == CVUDP_CONNECTED;
      },
      10000));

  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_SEND_PROGRAM), 1);
  EXPECT_EQ(RunMode, 3);
  EXPECT_GT(TransferSeq.linesTotal, 50);
  EXPECT_EQ(Supervise(40), SEQ_DONE);
  EXPECT_EQ(RunMode, 0);
  EXPECT_TRUE(Logged("Info: Transfer via UDP finished"));
  EXPECT_TRUE(Logged("Terminated transfer thread (politely) ."));
  EXPECT_FALSE(Logged("Dangerous termination"));

  int status = terminal->Wait();
  EXPECT_EQ(status, 0) << terminal->Output();
  EXPECT_EQ(ReadProgramText(received), ReadProgramText(sent));
  std::remove(sent.c_str());
}

// Reading back: the terminal sends its program line by line with acknowledges; frames of a line
// that finds both line buffers full wait unacknowledged, so none is lost.
TEST_F(TransferHostLink, ProgramReadBackFromTheTerminal) {
  StartTerminal(1200);
  BootTool();
  std::string sent = dir + "/host_link_" + std::to_string(terminalPort) + "_sent.rxb";
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));
  ASSERT_TRUE(WaitUntil(
      [] {
        Harness_Tick(1);
        return KLV_Prot_CvUdpInstance()->linkState == CVUDP_CONNECTED;
      },
      10000));
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_SEND_PROGRAM), 1);
  ASSERT_EQ(Supervise(40), SEQ_DONE);
  // Reading the application back from the terminal gives the same file.
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_RECEIVE_PROGRAM), 1);
  EXPECT_EQ(TransferState.direction, 1);
  EXPECT_EQ(TransferSeq.linesTotal, 1000);
  EXPECT_EQ(Supervise(40), SEQ_DONE);
  std::string back = dir + "/host_link_" + std::to_string(terminalPort) + "_back.rxb";
  ASSERT_TRUE(SaveProgramFile(back.c_str(), 0x7FFFDFFFu));
  // The application itself comes back; the file's name and the tool-side settings in its head are
  // this side's own.
  auto body = [](const std::string& text) { return text.substr(text.find("; ------- SDO client channels")); };
  EXPECT_EQ(body(ReadProgramText(back)), body(ReadProgramText(sent)));

  terminal->Wait();
  std::remove(sent.c_str());
  std::remove(back.c_str());
}

int CountLogged(const std::string& part) {
  int n = 0;
  for (const std::string& l : Harness_LogLines()) n += l.find(part) != std::string::npos;
  return n;
}

std::string LogText() {
  std::string all;
  for (const std::string& l : Harness_LogLines()) all += l + "\n";
  return all;
}

// A terminal whose UDP link another host holds refuses this tool's calls (DISCONNECT): the transfer
// ends within seconds and says why, not after every retry of its first query. Once the other host
// lets go, the next transfer gets the link: the refusals of before do not count against it.
TEST_F(TransferHostLink, ATerminalHeldByAnotherHostIsSaidAtOnce) {
  StartTerminal(1200, "127.0.0.1,127.0.0.2");
  RawSender other("127.0.0.2");
  std::vector<uint8_t> connect = {CVUDP_COMMAND, 0, 20, 0, CVUDP_CMD_CONNECT, 0, 254, 4};
  connect.resize(24, 0);
  for (int i = 0; i < 3; ++i) other.SendTo(terminalPort, connect);
  BootTool();
  const char* refusal = "refuses the link over UDP: it is linked to another peer";
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_RECEIVE_PROGRAM), 1);
  EXPECT_EQ(Supervise(30), SEQ_DONE);
  EXPECT_EQ(TransferSeq.aborted, 1);
  // Ended by the refusal itself, not by running out of its ten calls of 3 s each: two refusals of
  // its own calls (the link calls every 5 s, the terminal tells at most once a second) take about
  // 10 s at worst, whatever the machine's load only the first few calls were spent.
  EXPECT_GE(TransferSeq.connectRetries, 5);
  EXPECT_EQ(CountLogged(refusal), 1) << LogText();

  std::vector<uint8_t> disconnect = connect;
  disconnect[4] = CVUDP_CMD_DISCONNECT;
  other.SendTo(terminalPort, disconnect);
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_RECEIVE_PROGRAM), 1);
  // The terminal answers the first query on the link it gave this tool.
  bool answered = WaitUntil(
      [] {
        CriticalSectionGuard guard(TransferLock);
        return TransferSeq.queryStep > 0 || TransferSeq.state == SEQ_DONE || TransferSeq.aborted;
      },
      20000);
  {
    CriticalSectionGuard guard(TransferLock);
    EXPECT_TRUE(answered && TransferSeq.queryStep > 0 && !TransferSeq.aborted) << LogText();
  }
  StopTransfer();
  EXPECT_EQ(CountLogged(refusal), 1) << LogText();
}

// Refusals the link got before this transfer opened it (an earlier transfer's, the simulated
// terminal's own calls) say nothing of this transfer's terminal: where nothing answers yet, the
// transfer calls and queries on instead of reporting a peer that holds the terminal.
TEST_F(TransferHostLink, RefusalsOfBeforeDoNotEndANewTransfer) {
  BootTool();   // nothing listens at the terminal's port
  KLV_Prot_CvUdpInstance()->refusedByPeer += 2;
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_RECEIVE_PROGRAM), 1);
  // Until the first query's time-out has passed (a call spent) or the transfer has ended.
  bool called = WaitUntil(
      [] {
        CriticalSectionGuard guard(TransferLock);
        return TransferSeq.connectRetries < 10 || TransferSeq.state == SEQ_DONE || TransferSeq.aborted;
      },
      20000);
  {
    CriticalSectionGuard guard(TransferLock);
    EXPECT_TRUE(called && !TransferSeq.aborted) << LogText();
  }
  StopTransfer();
  EXPECT_FALSE(Logged("refuses the link over UDP")) << LogText();
}

TEST_F(TransferHostLink, FontsOnlyThenProgramIntoRamOnly) {
  StartTerminal(1000);
  BootTool();
  std::string sent = dir + "/host_link_" + std::to_string(terminalPort) + "_ram.rxb";
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));
  ASSERT_TRUE(WaitUntil(
      [] {
        Harness_Tick(1);   // the link repeats its CONNECT from the terminal's passes
        return KLV_Prot_CvUdpInstance()->linkState == CVUDP_CONNECTED;
      },
      10000));
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_SEND_FONTS), 1);
  EXPECT_EQ(TransferState.content, 4);
  EXPECT_EQ(Supervise(40), SEQ_DONE);
  ASSERT_EQ(StartTransfer(MEDIUM_UDP, TM_HANDSHAKE | TM_RAM_ONLY | TM_SEND_PROGRAM), 1);
  EXPECT_EQ(Supervise(40), SEQ_DONE);
  EXPECT_FALSE(Logged("Dangerous termination"));
  int status = terminal->Wait();
  EXPECT_EQ(status, 0) << terminal->Output();
  EXPECT_EQ(ReadProgramText(received), ReadProgramText(sent));
  std::remove(sent.c_str());
}

class TransferHostAlone : public ::testing::Test {
protected:
  void SetUp() override {
    Harness_Boot({});
    Plat_UseVirtualClock(false);
    InitSimulatorHost();
    SimHostService.showStopWait = [](const char*, const char*, const char*) { ++waitWindows; };
  }
  void TearDown() override {
    StopTransfer();
    SimHostService.showStopWait = nullptr;
    Harness_Shutdown();
  }
  static inline int waitWindows = 0;
};

TEST_F(TransferHostAlone, StartModesSetTheSharedState) {
  struct Case { int mode; int content, direction, state, total, thread, handshake, window; } cases[] = {
      {0x11, 1, 1, SEQ_QUERY, 1000, 1, 1, 1},
      {0x21, 1, 1, SEQ_READING, 1000, 0, 0, 0},
      {0x06, 8, 2, SEQ_QUERY, 1000, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TransferHost.handshake = 1;
    waitWindows = 0;
    ASSERT_EQ(StartTransfer(MEDIUM_CAN, c.mode), 1);
    {
      CriticalSectionGuard guard(TransferLock);   // the thread may have started on it
      EXPECT_EQ(TransferState.content, c.content);
      EXPECT_EQ(TransferState.direction, c.direction);
      EXPECT_EQ(TransferSeq.state, c.state);
      EXPECT_EQ(TransferSeq.linesTotal, c.total);
      EXPECT_EQ(RunMode, 3);
    }
    EXPECT_EQ(TransferHost.threadRunning.load(), c.thread);
    EXPECT_EQ(TransferHost.handshake, c.handshake);
    EXPECT_EQ(waitWindows, c.window);
    StopTransfer();
    EXPECT_EQ(RunMode, 0);
  }
}

TEST_F(TransferHostAlone, StopInTheIdleWaitIsAcknowledgedQuickly) {
  ASSERT_EQ(LaunchMainThread(1), 1);
  std::this_thread::sleep_for(milliseconds(150));   // the thread sleeps in its 100 ms idle wait (run mode 0)
  auto start = steady_clock::now();
  EXPECT_EQ(LaunchMainThread(0), 1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  EXPECT_TRUE(Logged("Terminated transfer thread (politely) ."));
  EXPECT_FALSE(Logged("Dangerous termination"));
}

TEST_F(TransferHostAlone, QuestionsHoldTheSequencerAndTheAnswersApply) {
  ASSERT_EQ(StartTransfer(MEDIUM_CAN, TM_HANDSHAKE | TM_NO_THREAD | TM_SEND_PROGRAM), 1);
  struct Case { int state, answer, stateAfter, restore, queryStep; } cases[] = {
      {SEQ_WAIT_ANSWER, TQ_YES, SEQ_QUERY, -1, 10},
      {SEQ_DATA, TQ_YES, SEQ_DATA, -1, 2},
      {SEQ_WAIT_ANSWER, TQ_NO, SEQ_DONE, 0, 2},
      {SEQ_WAIT_ANSWER, TQ_CANCEL, SEQ_DONE, 0, 2},
  };
  for (const auto& c : cases) {
    TransferSeq.state = SEQ_WAIT_ANSWER;
    TransferSeq.queryStep = 2;
    TransferSeq.timeout = 0;
    TransferSeq.restoreRunMode = -1;
    std::snprintf(TransferSeq.lastQuery, sizeof TransferSeq.lastQuery, "!software_name!");
    ServeTransfer();   // the unanswered query becomes a question
    ASSERT_EQ(TransferHost.questionState.load(), TQ_ASKED);
    EXPECT_EQ(TransferHost.questionKind.load(), TQ_NO_REACTION);
    EXPECT_NE(std::string(TransferHost.questionText).find("query \"!software_name!\""), std::string::npos);
    TransferSeq.state = c.state;
    ServeTransfer();   // nothing moves while the question is open
    EXPECT_EQ(TransferSeq.state, c.state);
    TransferHost.questionState = c.answer;
    ServeTransferQuestion();
    EXPECT_EQ(TransferHost.questionState.load(), TQ_NONE);
    EXPECT_EQ(TransferSeq.state, c.stateAfter);
    EXPECT_EQ(TransferSeq.restoreRunMode, c.restore);
    EXPECT_EQ(TransferSeq.queryStep, c.queryStep);
  }
  EXPECT_TRUE(Logged("Transfer: No reaction for a query. Firmware too old ???"));
}

TEST_F(TransferHostAlone, PasswordWaitAndRs232Report) {
  ASSERT_EQ(StartTransfer(MEDIUM_CAN, TM_HANDSHAKE | TM_NO_THREAD | TM_SEND_PROGRAM), 1);
  TransferHost.passwordState = TP_ASKED;
  uint16_t sent = KlvProt.framesSent;
  int state = TransferSeq.state;
  auto start = steady_clock::now();
  ServeTransfer();
  EXPECT_GE(steady_clock::now() - start, milliseconds(50));
  EXPECT_EQ(KlvProt.framesSent, sent);
  EXPECT_EQ(TransferSeq.state, state);
  TransferHost.passwordState = TP_NONE;
  StopTransfer();

  TransferState.medium = MEDIUM_3964R;
  StopTransfer();
  auto reports = [] {
    int n = 0;
    for (const std::string& l : Harness_LogLines()) n += l.find("chars sent via RS-232.") != std::string::npos;
    return n;
  };
  for (int tick = 1; tick <= 19; ++tick) TransferHost_Tick();
  EXPECT_EQ(reports(), 0);
  TransferHost_Tick();
  EXPECT_EQ(reports(), 1) << "on the 20th tick";
  for (int tick = 0; tick < 40; ++tick) TransferHost_Tick();
  EXPECT_EQ(reports(), 1) << "once";
}

TEST_F(TransferHostAlone, ReceivedProtectedApplicationAsksThroughTheMainTimer) {
  ASSERT_EQ(StartTransfer(MEDIUM_CAN, TM_HANDSHAKE | TM_NO_THREAD | TM_RECEIVE_PROGRAM), 1);
  struct Case { const char* typed; int result; } cases[] = {{"rex", 1}, {"max", 2}, {nullptr, 2}};
  for (const auto& c : cases) {
    ProgFileImportInfo info{2, 0, "rex", 0};
    auto answer = std::async(std::launch::async, [&] {
      WaitUntil([] { return TransferHost.passwordState == TP_ASKED; }, 2000);
      // The main timer: compares what the user typed, never logs it.
      TransferHost.passwordState = c.typed && TransferPasswordMatches(c.typed) ? TP_CORRECT : TP_REFUSED;
    });
    EXPECT_EQ(TransferPasswordCallback(&info), c.result);
    answer.get();
  }
  EXPECT_FALSE(Logged("rex"));
}
// Reading the program out of a terminal, with the terminal's side played here line by line: only a
// whole application replaces the one the user had open; on every other end that one comes back as it
// was (its pages, script, CAN signals, file name and unsaved-changes mark) and the log says why.
class ReadFromTerminal : public ::testing::Test {
protected:
  static inline const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  static inline const std::string other = std::string(VISTREL_SOURCE_DIR) + "/examples/diagram_demo.rxb";

  void Boot() {
    Harness_Shutdown();
    HarnessBootOptions boot;
    boot.appFile = demo.c_str();
    boot.run = false;
    Harness_Boot(boot);
    Plat_UseVirtualClock(false);
    InitSimulatorHost();
  }
  void TearDown() override {
    StopTransfer();
    Harness_Shutdown();
  }
  // A line of the terminal as the command port hands it on.
  static void Deliver(const std::string& line) {
    char answer[4111];
    HandleCtrlCmd(line.c_str(), int(line.size()), MEDIUM_CAN, int(sizeof answer), answer);
  }
  static int KeptLines() {
    int n = 0;
    for (const std::string& l : Harness_LogLines()) n += l.find("the application before it is kept") != std::string::npos;
    return n;
  }
};

TEST_F(ReadFromTerminal, OnlyAWholeApplicationReplacesTheOneTheUserHad) {
  Boot();
  ASSERT_EQ(LoadPages(2, other.c_str(), nullptr, 1), 1);
  const std::string received = ApplicationText();
  std::strcpy(APPL_GeneralSettings().Password1, "secret");
  const std::string locked = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA);
  const std::vector<std::string> whole = ProgramFileLines(other), lockedLines = ProgramLines(locked);
  const std::vector<std::string> half(whole.begin(), whole.begin() + long(whole.size() / 2));
  const std::string notRead = "Transfer via CAN: the program was not read (";
  const std::string kept = "); the application before it is kept.";
  enum End { kFinished, kStopped, kGaveUp };   // "!finish_transfer!"; the user stops it; no answer
  struct Case {
    const char* what;
    std::vector<std::string> lines;   // the program lines after "!ready!"
    End end;
    std::string logged;               // why the application before is kept ("" it is not)
  } cases[] = {
      {"whole", whole, kFinished, ""},
      {"no application", {"this is not an application", "foo=bar"}, kFinished,
       notRead + "it holds no record of an application" + kept},
      {"refused password", lockedLines, kFinished, notRead + "its import was stopped at line "},
      {"refused password, no end", lockedLines, kStopped, notRead + "its import was stopped at line "},
      {"stopped by the user", half, kStopped, notRead + "the transfer ended before the whole program came" + kept},
      {"no answer", {}, kGaveUp, notRead + "the transfer ended before the whole program came" + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    APPL_Modified() = 1;
    const std::string before = ApplicationText(), name = APPL_GeneralSettings().fileName;
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(StartTransfer(MEDIUM_CAN, TM_HANDSHAKE | TM_NO_THREAD | TM_RECEIVE_PROGRAM), 1);
    Deliver("!ready!");
    // The main timer answers the password question: wrong.
    std::future<void> answer;
    if (c.lines == lockedLines)
      answer = std::async(std::launch::async, [] {
        EXPECT_TRUE(WaitUntil([] { return TransferHost.passwordState == TP_ASKED; }, 5000));
        TransferHost.passwordState = TP_REFUSED;
      });
    for (const std::string& line : c.lines) Deliver(line);
    if (answer.valid()) answer.get();
    if (c.end == kFinished) {
      Deliver("!finish_transfer!");
      MainThread();
    } else if (c.end == kGaveUp) {
      TransferSeq.state = SEQ_GAVE_UP;
      ServeTransfer();
      EXPECT_EQ(TransferSeq.restoreRunMode, 0);
    }
    StopTransfer();
    auto body = [](const std::string& text) { return text.substr(text.find("; ------- SDO client channels")); };
    if (c.logged.empty()) {
      EXPECT_EQ(body(ApplicationText()), body(received));
      EXPECT_EQ(KeptLines(), 0);
      continue;
    }
    EXPECT_EQ(ApplicationText(), before);
    EXPECT_EQ(APPL_GeneralSettings().fileName, name);
    EXPECT_EQ(APPL_Modified(), 1) << "the changes the user did not save are still unsaved";
    EXPECT_EQ(KeptLines(), 1);
    bool logged = false;
    for (const std::string& l : Harness_LogLines()) logged |= l.find(c.logged) != std::string::npos;
    EXPECT_TRUE(logged) << c.logged;
  }
}

// Intel HEX text of the image: records of 32 data bytes, a type-04 record where the upper half of
// the address changes, the end record.
std::string HexOf(const std::map<uint32_t, uint8_t>& image) {
  std::string out;
  auto record = [&](int type, uint16_t address, const std::vector<uint8_t>& data) {
    char line[600];
    int n = std::snprintf(line, sizeof line, ":%02X%04X%02X", unsigned(data.size()), address, type);
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + unsigned(type);
    for (uint8_t b : data) {
      n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", b);
      sum += b;
    }
    std::snprintf(line + n, sizeof line - size_t(n), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += line;
  };
  uint32_t upper = 0;
  for (auto it = image.begin(); it != image.end();) {
    uint32_t start = it->first;
    if ((start >> 16) != upper) {
      upper = start >> 16;
      record(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
    }
    std::vector<uint8_t> data;
    while (it != image.end() && it->first == start + data.size() && data.size() < 32 && (it->first >> 16) == upper)
      data.push_back((it++)->second);
    record(0, uint16_t(start), data);
  }
  record(1, 0, {});
  return out;
}

// A firmware image sent over 3964R on a socat pty pair to a scripted boot loader at the far end:
// every block arrives once, in order, with a good check byte, and together they are the image.
class TransferHostSerial : public ::testing::Test {
protected:
  std::string hex = std::string(VISTREL_BINARY_DIR) + "/link/fw_peer_" + std::to_string(getpid()) + ".hex";
  void TearDown() override {
    StopTransfer();
    SimHostService.pumpCanAndTick = nullptr;
    SER_SetProtocol(1, 0);
    SER_SetPortName("");
    Harness_Shutdown();
    FreeFirmwareImage();
    std::remove(hex.c_str());
  }
};

TEST_F(TransferHostSerial, FirmwareReachesAScripted3964RPeerBlockByBlock) {
  std::map<uint32_t, uint8_t> image;
  for (uint32_t a = 0x1F0; a < 0x800; ++a) image[a] = uint8_t(a * 7 + 3);   // holds 0x02, 0x03 and 0x10 too
  for (uint32_t a = 0x80000100; a < 0x80000180; ++a) image[a] = uint8_t(a ^ 0x10);
  std::ofstream(hex) << HexOf(image);
  char error[256];
  ASSERT_GT(ReadFirmwareImage(hex.c_str(), error, sizeof error), 0) << error;

  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);   // the peer opens the far end itself
  pty.peer = -1;
  std::string script = std::string(VISTREL_SOURCE_DIR) + "/link/tests/data/firmware_peer_3964r.py";
  // The peer's output is read as it comes: its "open" line says its end of the line is open.
  std::promise<void> opened;
  auto peerOpen = opened.get_future();
  auto peer = std::async(std::launch::async, [&] {
    std::string out;
    bool told = false;
    FILE* p = popen(("python3 " + script + " " + pty.b + " 2>&1").c_str(), "r");
    if (p) {
      char buf[1024];
      while (std::fgets(buf, sizeof buf, p)) {
        out += buf;
        if (!told && std::string(buf) == "open\n") {
          told = true;
          opened.set_value();
        }
      }
    }
    if (!told) opened.set_value();   // it ended without opening: its output says why
    int status = p ? pclose(p) : -1;
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
  });
  SER_SetPortName(pty.a.c_str());
  HarnessBootOptions boot;
  Harness_Boot(boot);
  Plat_UseVirtualClock(false);
  InitSimulatorHost();
  nextTick = steady_clock::now();
  SimHostService.pumpCanAndTick = PumpRealTime;
  SER_SetProtocol(1, 3);
  T3964R_Init(1);
  ASSERT_EQ(peerOpen.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the peer did not open its end within 60 s";

  ASSERT_EQ(StartTransfer(MEDIUM_3964R, TM_HANDSHAKE | TM_SEND_FIRMWARE), 1);
  int questions = 0;
  EXPECT_EQ(Supervise(60, TQ_NO, &questions), SEQ_DONE);
  EXPECT_EQ(questions, 0);
  EXPECT_TRUE(Logged("Info: Transfer via ")) << "the summary line";
  auto [status, out] = peer.get();
  std::string toolLog;
  for (const std::string& l : Harness_LogLines()) toolLog += l + "\n";
  EXPECT_EQ(status, 0) << out << "tool:\n" << toolLog;

  std::map<uint32_t, uint8_t> received;
  int blocks = 0;
  bool done = false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "done") {
      done = true;
      continue;
    }
    if (line == "open") continue;
    // A block line is "AAAAAAAA hexdata"; anything else is the peer's reason for giving up.
    unsigned address = 0;
    int at = 0;
    if (std::sscanf(line.c_str(), "%8x %n", &address, &at) != 1 || at != 9 ||
        line.find_first_not_of("0123456789abcdef", 9) != std::string::npos || (line.size() - 9) % 2) {
      ADD_FAILURE() << "the peer printed: " << line;
      continue;
    }
    for (size_t i = 9; i + 1 < line.size(); i += 2)
      EXPECT_TRUE(received.emplace(address + uint32_t((i - 9) / 2), uint8_t(std::stoul(line.substr(i, 2), nullptr, 16))).second);
    ++blocks;
  }
  EXPECT_TRUE(done) << out;
  EXPECT_EQ(received, image);
  EXPECT_GE(blocks, 9) << "a block at 0x1F0 holds 16 bytes, then 512-byte pages in blocks of at most 244";
}
}  // namespace
