// A terminal in a process of its own pushes its program ("Send prg to RS232 (MASTER)" of its system
// menu) into the tool while the tool holds a named, changed application: the tool asks about the
// changes before anything is cleared, and a program it takes never carries the name of the user's
// file, so that Save cannot write it over that file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "design/pages/dialog_service.h"
#include "design/project/file_menu.h"
#include "link/tests/harness_process.h"
#include "link/tests/serial_test_support.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/terminal_start.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/system/device_io.h"
#include "tests/support/harness_child.h"
#include "tests/support/run_capture.h"

namespace fs = std::filesystem;

namespace {
// The user takes his time over the question: while the box is on screen the tool's ticks go on
// (its message loop runs the main timer), then the queued answer comes.
class ThinkingDialogs : public ScriptedDialogs {
public:
  std::function<void()> think;
  int MessageBox(const char* text, const char* caption, int style, int helpTopic = -1) override {
    if (think) think();
    return ScriptedDialogs::MessageBox(text, caption, style, helpTopic);
  }
};

// What the pushing terminal's summary counts as sent (whether the push was done or not): -1 when it
// gave none.
int FramesSent(const std::string& output) {
  size_t at = output.find("Info: Transfer via 3964R ");
  if (at == std::string::npos) return -1;
  at = output.find(" Errors or Warnings, ", at);
  if (at == std::string::npos) return -1;
  long errors = 0;
  int sent = -1;
  while (at > 0 && output[at - 1] != ' ') --at;
  if (std::sscanf(output.c_str() + at, "%ld Errors or Warnings, %d frames sent", &errors, &sent) != 2)
    return -1;
  return sent;
}

class ProgramPush : public ::testing::Test {
protected:
  fs::path dir = fs::path(VISTREL_BINARY_DIR) / ("design/push_" + std::to_string(getpid()));
  std::string userFile = (dir / "mine.rxb").string();
  std::string pushed = std::string(VISTREL_SOURCE_DIR) + "/examples/diagram_demo.rxb";
  ThinkingDialogs dialogs;

  void SetUp() override {
    fs::create_directories(dir / "Programs");
    fs::copy_file(std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", userFile, fs::copy_options::overwrite_existing);
    Dialogs_Install(&dialogs);
  }
  void TearDown() override {
    KLV_Prot_SetSecondTicks(100);
    SimHostService.programArriving = nullptr;
    Dialogs_Install(nullptr);
    Harness_Shutdown();
    SER_SetPortName("");
    fs::remove_all(dir);
  }
  // The tool as the user has it: the copy of the demo loaded under its name and changed since.
  void BootTool(const PtyPair& pty) {
    SER_SetPortName(pty.b.c_str());
    HarnessBootOptions boot;
    boot.appFile = userFile.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    SER_SetProtocol(1, 3);   // the tool's port answers 3964R
    SimHostService.programArriving = ProgramArrivingFromPeer;   // as the main window installs it
    ToolSettings.Programs = (dir / "Programs").string();
    ToolSettings.CurrFile = userFile;
    APPL_SetCurrentFileName(userFile.c_str());
    APPL_GeneralSettings().Description[0] = 'X';
    MarkProgramModified();
  }
  // The tool in real time as its main timer runs it (the question is asked between the terminal's
  // passes) until the pushing terminal has ended and this side left transfer mode.
  static bool RunUntilPushed(HarnessChild& sender) {
    Harness_UseRealTime();
    for (int t = 0; t < 12000; ++t) {
      if (sender.Ended() && RunMode != 3) return true;
      Harness_Tick(1);
      ServeArrivingProgram();
      auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (std::chrono::steady_clock::now() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
      }
    }
    return false;
  }
  // One step of the tool as its main timer runs it between passes.
  static void ToolStep() {
    Harness_Tick(1);
    ServeArrivingProgram();
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
    }
  }
  void QuestionLeftOpen(int answer, bool taken);
  std::unique_ptr<HarnessChild> Push(const PtyPair& pty, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {pushed, "--serial", pty.a, "--realtime", "--until-transferred", "--ticks", "12000", "--log"};
    args.insert(args.end(), more.begin(), more.end());
    std::istringstream words(MenuChoiceArgs(40, MENU_RS232_MASTER));
    for (std::string w; words >> w;) args.push_back(w);
    auto child = std::make_unique<HarnessChild>(args);
    EXPECT_TRUE(child->WaitRunning()) << child->Output();
    return child;
  }
};
}  // namespace

// Answered No (do not save): the pushed program is taken under the default name; Save writes that
// file, and the user's file stays as it was.
TEST_F(ProgramPush, TakenProgramIsSavedUnderTheDefaultNameNeverOverTheUsersFile) {
  const std::string userBefore = ReadProgramText(userFile);
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  BootTool(pty);
  const int received = ProgramsReceived.load();
  dialogs.boxes.push_back({IDNO});
  auto sender = Push(pty);
  ASSERT_TRUE(RunUntilPushed(*sender)) << sender->Output();
  EXPECT_EQ(sender->Wait(), 0) << sender->Output();
  ASSERT_EQ(dialogs.asked.size(), 1u) << sender->Output();
  EXPECT_EQ(dialogs.asked[0].text, "Program may have been modified.\r\n\nDo you want to save it ?");
  EXPECT_EQ(ProgramsReceived.load(), received + 1) << sender->Output();
  const std::string unnamed = (dir / "Programs" / "unnamed.rxb").string();
  EXPECT_EQ(ToolSettings.CurrFile, unnamed);
  EXPECT_STREQ(APPL_GeneralSettings().fileName, unnamed.c_str());

  ASSERT_EQ(Menu_SaveProgramClick(), 1);
  EXPECT_EQ(ReadProgramText(userFile), userBefore) << "the user's file was written over";
  // What was saved is the pushed application (its display pages), under the default name.
  ASSERT_TRUE(fs::exists(unnamed));
  EXPECT_NE(ReadProgramText(unnamed).find("\\dia("), std::string::npos);
}

// Cancel keeps the user's application: the pushed program comes but is not taken, the sender hears
// why, and the application, its name and its changes are as before.
TEST_F(ProgramPush, CancelKeepsTheChangedApplicationAndItsName) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  BootTool(pty);
  const std::string before = ApplicationText();
  const int refusals = Reception_Refusals();
  dialogs.boxes.push_back({IDCANCEL});
  auto sender = Push(pty);
  ASSERT_TRUE(RunUntilPushed(*sender)) << sender->Output();
  sender->Wait();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(Reception_Refusals(), refusals + 1);
  EXPECT_NE(Reception_LastRefusal().find("the user kept the application he has open"), std::string::npos);
  EXPECT_NE(sender->Output().find("program not taken: the user kept the application he has open"), std::string::npos)
      << sender->Output();
  // Refused before it was sent: the pusher sent its queries and the command, no program lines.
  EXPECT_GE(FramesSent(sender->Output()), 0) << sender->Output();
  EXPECT_LT(FramesSent(sender->Output()), 20) << sender->Output();
  EXPECT_EQ(ApplicationText(), before);
  EXPECT_EQ(ToolSettings.CurrFile, userFile);
  EXPECT_STREQ(APPL_GeneralSettings().fileName, userFile.c_str());
  EXPECT_TRUE(APPL_Modified());
}

// The question left open: the pushing terminal is told to wait for as long as the user decides
// (here longer than its three 30-second waits for "!ready!"; the tool counts seconds of 100 ms, the
// pusher of 300 ms: short for a quick test, long enough for a loaded PC to answer the three of them
// the pusher waits for each of its first queries),
// never gives up nor repeats its command, and the late answer is that push's.
void ProgramPush::QuestionLeftOpen(int answer, bool taken) {
  constexpr int kPusherSecondMs = 300;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  BootTool(pty);
  const int received = ProgramsReceived.load(), refusals = Reception_Refusals();
  dialogs.boxes.push_back({answer});
  std::unique_ptr<HarnessChild> sender;
  dialogs.think = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * 30 * kPusherSecondMs + 1000);
    while (std::chrono::steady_clock::now() < until && !sender->Ended()) ToolStep();
  };
  KLV_Prot_SetSecondTicks(10);
  sender = Push(pty, {"--second-ms", std::to_string(kPusherSecondMs)});
  ASSERT_TRUE(RunUntilPushed(*sender)) << sender->Output();
  EXPECT_EQ(sender->Wait(), 0) << sender->Output();
  dialogs.think = nullptr;
  ASSERT_EQ(dialogs.asked.size(), 1u) << sender->Output();
  const std::string out = sender->Output();
  EXPECT_EQ(out.find("Trying again"), std::string::npos) << "the pusher did not wait: " << out;
  // The pusher is told whether its program was taken: a refused push is not done, never "finished".
  EXPECT_NE(out.find(taken ? "Info: Transfer via 3964R finished" : "Info: Transfer via 3964R NOT DONE (the peer did not "
                                                                   "take it: program not taken: the user kept the "
                                                                   "application he has open)"),
            std::string::npos)
      << out;
  if (!taken) EXPECT_EQ(out.find("Info: Transfer via 3964R finished"), std::string::npos) << out;
  EXPECT_EQ(ProgramsReceived.load(), received + (taken ? 1 : 0)) << out;
  EXPECT_EQ(Reception_Refusals(), refusals + (taken ? 0 : 1)) << out;
  if (!taken) EXPECT_LT(FramesSent(out), 20) << "refused before the program was sent: " << out;
}

TEST_F(ProgramPush, AQuestionLeftOpenThenNoTakesTheProgram) { QuestionLeftOpen(IDNO, true); }
TEST_F(ProgramPush, AQuestionLeftOpenThenCancelRefusesItBeforeItIsSent) { QuestionLeftOpen(IDCANCEL, false); }

// An answer given after its push had gone (the pushing terminal was switched off while the question
// was on screen, and the tool's terminal was reset) is not taken for the next push: that one is asked
// about again.
TEST_F(ProgramPush, ALateAnswerIsNeverTakenForTheNextPush) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  BootTool(pty);
  const int received = ProgramsReceived.load();
  std::unique_ptr<HarnessChild> first;
  dialogs.boxes.push_back({IDCANCEL});
  dialogs.think = [&] {
    for (int i = 0; i < 20; ++i) ToolStep();
    first->End();
    KLV_Prot_Reset();   // the push it was asked for is over
    SetRunMode(1);
    for (int i = 0; i < 10; ++i) ToolStep();
  };
  first = Push(pty);   // real seconds: its queries are answered within them on a loaded machine too
  for (int i = 0; i < 1200 && dialogs.asked.empty(); ++i) ToolStep();
  ASSERT_EQ(dialogs.asked.size(), 1u) << first->Output();
  dialogs.think = nullptr;
  for (int i = 0; i < 10; ++i) ToolStep();

  dialogs.boxes.push_back({IDNO});
  auto second = Push(pty);
  ASSERT_TRUE(RunUntilPushed(*second)) << second->Output();
  EXPECT_EQ(second->Wait(), 0) << second->Output();
  EXPECT_EQ(dialogs.asked.size(), 2u) << "the second push was not asked about";
  EXPECT_EQ(ProgramsReceived.load(), received + 1) << second->Output();
}
