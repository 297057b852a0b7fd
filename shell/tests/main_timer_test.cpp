#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "terminal/can/can_frame.h"
#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_tree.h"
#include "can/ucan_layer.h"
#include "debug/watch_model.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "platform/host_yield.h"
#include "platform/ini_file.h"
#include "shell/can_trace_line.h"
#include "shell/companion_link.h"
#include "shell/sim_inputs.h"
#include "shell/log_view.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/please_wait.h"
#include "shell/run_commands.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/display/page_state.h"
#include "terminal/system/keyboard.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "tests/support/terminal_harness.h"

namespace {
constexpr int64_t kTickNs = 50'000'000;

// Every text the please-wait window would show, per main-timer tick.
std::vector<std::string> shownLine1;
std::string shownCaption, shownLine2;
void RecordPleaseWait() {
  PleaseWaitRequests r = PleaseWait_TakeRequests();
  if (!r.textsChanged) return;
  if (shownLine1.empty() || shownLine1.back() != r.line[0]) shownLine1.push_back(r.line[0]);
  shownCaption = r.caption;
  shownLine2 = r.line[1];
}

class MainTimerTest : public ::testing::Test {
protected:
  LogViewModel view;
  void SetUp() override {
    Plat_UseVirtualClock(true);
    Log_Open();
    TraceHist_Clear();
    InitSimulatorHost();
    MainBusyCount = 0;
    ToolSettings.DontCareAboutAdminPrivileges = 1;
    MainTimerHook = MainTimerHooks{};
    MainTimer_Init(&view, nullptr);
    view.SetReadIndex(TraceHist_GetEndIndex());
    shownLine1.clear();
    PleaseWait_WindowExists = 1;
    PleaseWait_SetUpdateHook(RecordPleaseWait);
  }
  void TearDown() override {
    PleaseWait_SetUpdateHook(nullptr);
    PleaseWait_WindowExists = 0;
    PleaseWait_Hide();
    SetRunMode(0);
    Log_Close();
    Plat_UseVirtualClock(false);
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(kTickNs);
      MainTimer_Tick();
    }
  }
  int Index(const char* text) {
    for (size_t i = 0; i < shownLine1.size(); ++i)
      if (shownLine1[i] == text) return int(i);
    return -1;
  }
};

TEST_F(MainTimerTest, SixStartUpStepsInOrderWithTheirTexts) {
  Tick();
  EXPECT_EQ(shownCaption, "Starting tool, please wait");
  EXPECT_EQ(shownLine2, " Version Info:  V 1.0.0-0");
  EXPECT_TRUE(PleaseWait_IsShown());
  Tick(5);
  const char* order[] = {"Initialising serial I/O thread ...", "Updating CAN settings ...",
                         "Setting application language ...", "Initialising firmware simulator ... ",
                         "Initialising user application ... ", "Validating terminal information ...",
                         "Loading CAN database definitions...", "Updating display pages...",
                         "Updating preview image...", "Completed main initialization procedure."};
  int last = -1;
  for (const char* text : order) {
    int at = Index(text);
    EXPECT_GT(at, last) << text;
    last = at;
  }
  EXPECT_FALSE(PleaseWait_IsShown());
  EXPECT_EQ(MainTimer.startupStep, 6);
  bool compiledLine = false;
  for (const LogViewLine& l : view.Lines()) compiledLine |= l.text.find("This BETA VERSION was compiled") != std::string::npos;
  EXPECT_TRUE(compiledLine);
}

TEST_F(MainTimerTest, CommandLineFileBecomesTheApplication) {
  std::string saved = ToolSettings.CurrFile;
  // Named relative to the folder the tool started in, kept with that folder.
  MainTimer.commandLine = "nowhere/Demo.KLV";
  APPL_SetFileName("");
  Tick(3);
  const std::string absolute = std::filesystem::current_path().string() + "/nowhere/Demo.KLV";
  EXPECT_EQ(APPL_GetFileName(), absolute);
  EXPECT_EQ(ToolSettings.CurrFile, absolute);
  EXPECT_GE(Index("Parsing command line ..."), 0);
  APPL_SetFileName("");
  ToolSettings.CurrFile = saved;
}

TEST_F(MainTimerTest, TheEmulatorCaptionNamesThePageShown) {
  static std::vector<std::string> captions;
  captions.clear();
  MainTimerHook.setSimulatorCaption = [](const char* text) { captions.emplace_back(text); };
  std::string saved = ToolSettings.CurrFile;
  MainTimer.commandLine = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  Tick(10);
  ASSERT_FALSE(captions.empty());
  int page = CurrentPageNumber();
  ASSERT_GE(page, 0);
  std::string name(APPL_GetPage(page)->header.name, strnlen(APPL_GetPage(page)->header.name, 16));
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(captions.back(), "Sim: \"" + name + "\"");
  APPL_SetFileName("");
  ToolSettings.CurrFile = saved;
}

TEST_F(MainTimerTest, StepThreeWaitsWhileTheWindowIsBusy) {
  Tick(3);
  MainBusyCount = 1;
  Tick(2);
  EXPECT_EQ(Index("Setting application language ..."), -1);
  MainBusyCount = 0;
  Tick();
  EXPECT_GE(Index("Setting application language ..."), 0);
}

TEST_F(MainTimerTest, AfterStartUpEachTickRunsOnePassAndTheClockKeepsRealTime) {
  Tick(6);
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_EQ(ProtState.ticksSinceMainTask, 0) << "a main-task pass after the ticks of this call";
  }
  // A terminal timer of one second (ten 100 ms steps) expires after one second.
  ProtState.userTimers[0] = 10;
  int64_t start = Plat_NowNs();
  int guard = 0;
  while (ProtState.userTimers[0] != 0 && guard++ < 100) Tick();
  int64_t ms = (Plat_NowNs() - start) / 1'000'000;
  EXPECT_GE(ms, 950);
  EXPECT_LE(ms, 1050);
  // 2 s of ticks give 200 terminal ticks, give or take one.
  uint32_t before = TIM_Get10msTicks();
  Tick(40);
  EXPECT_NEAR(double(TIM_Get10msTicks() - before), 200.0, 1.0);
}

TEST_F(MainTimerTest, TheTerminalsWaitsKeepItsClockGoing) {
  Tick(7);
  uint32_t before = TIM_Get10msTicks();
  WaitWithLcdUpdate(200);
  EXPECT_NEAR(double(TIM_Get10msTicks() - before), 20.0, 1.0);
}

TEST_F(MainTimerTest, StopDuringAPassEndsTheTerminalsWaits) {
  Tick(7);
  RunCommand();
  MainBusyCount = 1;   // as inside a pass, when Stop arrives through a wait's event processing
  StopCommand();
  MainBusyCount = 0;
  EXPECT_EQ(ExitRequest, 1);
  EXPECT_EQ(KBD_WaitKey(), 0) << "the key wait returns at once";
  int64_t start = Plat_NowNs();
  WaitWithLcdUpdate(500);
  EXPECT_EQ(Plat_NowNs(), start);
  Tick();
  EXPECT_EQ(ExitRequest, 0) << "the next pass is skipped and clears the request";
  RunCommand();
  EXPECT_EQ(RunMode, 1);
}

// The terminal's waits let the windows run inside a pass: a file the user loads then is the
// current file and no program file the script switched to; a later Save As names the file the
// next start opens.
TEST_F(MainTimerTest, AFileLoadedWhileAPassYieldsStaysTheCurrentFile) {
  const std::string saved = ToolSettings.CurrFile;
  MainTimer.commandLine = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  Tick(8);
  RunCommand();
  static int yields;
  yields = 0;
  Plat_SetYieldHook([] {
    if (yields++) return;
    // What File > Load does when it has read the file.
    ToolSettings.CurrFile = "/elsewhere/loaded.rxb";
    APPL_SetFileName("/elsewhere/loaded.rxb");
    ToolSettings.FileBeforeScriptSwitch.clear();
  });
  Tick();
  Plat_SetYieldHook(nullptr);
  ASSERT_GT(yields, 0) << "the pass let the windows run";
  EXPECT_EQ(ToolSettings.CurrFile, "/elsewhere/loaded.rxb");
  EXPECT_EQ(ToolSettings.FileBeforeScriptSwitch, "");
  // Then Save As under a new name: the next start opens that file.
  ToolSettings.CurrFile = "/elsewhere/saved_as.rxb";
  APPL_SetFileName("/elsewhere/saved_as.rxb");
  Tick();
  IniFile ini;
  ToolSettings_Save(ini, "/x/vistrel");
  EXPECT_EQ(ini.ReadString("LastSession", "CurrFile", ""), "/elsewhere/saved_as.rxb");
  APPL_SetFileName("");
  ToolSettings.CurrFile = saved;
}

TEST_F(MainTimerTest, TheApplicationResetTheTerminalAskedForRunsInThePass) {
  Tick(7);
  struct Case { int run, mode; } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SetRunMode(1);
    ResetRequests.appReset = 1;
    MainTimer.applResetRun = c.run;
    Tick();
    EXPECT_EQ(ResetRequests.appReset, 0);
    EXPECT_EQ(RunMode, c.mode);
  }
  SetRunMode(3);
  ResetRequests.appReset = 1;
  Tick();
  EXPECT_EQ(ResetRequests.appReset, 1) << "not during a transfer";
  SetRunMode(0);
  ResetRequests.appReset = 0;
}

// What one application's script wrote on the text screen is not shown by the next one loaded.
TEST_F(MainTimerTest, TheNextApplicationStartsWithAnEmptyTextScreen) {
  const std::string saved = ToolSettings.CurrFile;
  const std::string first = std::filesystem::temp_directory_path() / ("vistrel_prints_" + std::to_string(getpid()) + ".rxb");
  std::ofstream(first) << "Description=\"prints\"\nt display_type=16\nt display_width=320\nt display_height=240\n"
                          "t nr_display_pages=1\np0 pn=\"Main\",dw=320,dh=240\nd xp=8,yp=8,fs=\"prints\"\n\n"
                          "\\___begin_script___\nprint(\"left by the first application\");\n"
                          "while 1\n  wait_ms(10);\nendwhile;\n\\___end_script___\n";
  MainTimer.commandLine = first;
  Tick(8);
  RunCommand();
  Tick(5);
  ASSERT_NE(Harness_TextScreen().find("left by the first application"), std::string::npos) << Harness_TextScreen();

  // File > Load, then Reset: the demo's script writes nothing on the text screen.
  ASSERT_EQ(LoadPages(2, VISTREL_SOURCE_DIR "/examples/demo.rxb", nullptr, 1), 1);
  ResetCommand();
  Tick(5);
  EXPECT_EQ(Harness_TextScreen().find("left by the first application"), std::string::npos) << Harness_TextScreen();
  StopCommand();
  std::filesystem::remove(first);
  APPL_SetFileName("");
  ToolSettings.CurrFile = saved;
}

TEST_F(MainTimerTest, AStallIsFollowedByOneTickOnly) {
  Tick(8);
  uint32_t before = TIM_Get10msTicks();
  Plat_AdvanceVirtualClock(3'000'000'000);
  Tick();
  EXPECT_EQ(TIM_Get10msTicks() - before, 1u);
  before = TIM_Get10msTicks();
  Tick();
  EXPECT_EQ(TIM_Get10msTicks() - before, 5u);
}

TEST_F(MainTimerTest, ExitRequestSkipsOnePassAndBusyWindowSkipsThePass) {
  Tick(7);
  ExitRequest = 1;
  Tick();
  EXPECT_EQ(ExitRequest, 0);
  EXPECT_GT(ProtState.ticksSinceMainTask, 0);
  MainBusyCount = 1;
  Tick();
  EXPECT_GT(ProtState.ticksSinceMainTask, 5);
  MainBusyCount = 0;
  Tick();
  EXPECT_EQ(ProtState.ticksSinceMainTask, 0);
}

TEST_F(MainTimerTest, DrainsAtMost100LogLinesAndStatusMessagesPerTick) {
  Tick(7);
  size_t before = view.Lines().size();
  for (int i = 0; i < 150; ++i) LogMessage(LOG_INFO, "burst %d", i);
  Tick();
  EXPECT_EQ(view.Lines().size() - before, 100u);
  Tick();
  EXPECT_EQ(view.Lines().size() - before, 150u);
  static std::string shown;
  MainTimerHook.showStatusText = [](const char* t) { shown = t; };
  PostStatusMessage("hello status");
  Tick();
  EXPECT_EQ(view.Lines().back().text, "hello status");
  EXPECT_EQ(view.Lines().back().type, 1);
  EXPECT_EQ(MainTimer.statusMessageKind, 6);
  LogLineWidthChars = 200;
  Tick();
  EXPECT_EQ(CanTraceLine.lineWidth, 200) << "frame lines follow the width of the message list";
  LogLineWidthChars = 80;
  EXPECT_EQ(shown, "hello status");
}

TEST_F(MainTimerTest, ReceivedFramesSetTheCountdownOutsideTransfersAndTheHooksCount) {
  Tick(6);
  CanFrame frame{};
  while (UCAN_GetRxFrame(255, &frame)) {}
  const uint8_t data[2] = {1, 2};
  UCAN_InjectLinFrame(5, 2, data, 0);
  MainTimer.transferThreadAlive = 1;
  EXPECT_EQ(PumpCanAndTimerTick(), 1);
  EXPECT_EQ(MainTimer.canRxCountdown, 0) << "frames during a transfer do not set the countdown";
  MainTimer.transferThreadAlive = 0;
  EXPECT_EQ(PumpCanAndTimerTick(), 1);
  EXPECT_EQ(MainTimer.canRxCountdown, 10);
  int rx = MainTimer.rxFrames;
  ASSERT_EQ(UCAN_GetRxFrame(255, &frame), 1);
  EXPECT_EQ(MainTimer.rxFrames, rx + 1) << "the receive hook counts each frame taken from the ring";
  Tick();
  EXPECT_EQ(MainTimer.canRxCountdown, 9) << "counts down once the ring is empty";
  EXPECT_EQ(UCAN_MessageHook, &UcanReportToLog);
}

TEST(MainTimerViews, ModePanelAndSimulatorCaption) {
  struct Case { int mode, bp; const char* text; int width; const char* progress; } cases[] = {
      {0, 0, "Stopped", 48, ""},   {0, 2, "Stopped", 48, "Breakpoint Triggered"}, {1, 0, "NoScript", 48, ""},
      {2, 0, "Editing", 48, ""},   {3, 0, "Transfer", 72, "0 %"}, {4, 0, "Transfer", 72, "0 %"},
      {5, 0, "Erasing", 72, "0 sec"}, {9, 0, "9", -1, ""}};
  for (const Case& c : cases) {
    ModePanelView v = ModePanelFor(c.mode, c.bp, "NoScript");
    EXPECT_EQ(v.mode, c.text) << c.mode;
    EXPECT_EQ(v.modeWidth, c.width) << c.mode;
    EXPECT_EQ(v.progress, c.progress) << c.mode;
  }
  EXPECT_EQ(ModePanelFor(0, 2, nullptr).progressColor, 0xBFBFFFu);
  EXPECT_EQ(SimulatorCaptionFor(-2, nullptr), "Simulator: system menu");
  EXPECT_EQ(SimulatorCaptionFor(256, "x"), "Simulator: system menu");
  EXPECT_EQ(SimulatorCaptionFor(3, "Main"), "Sim: \"Main\"");
  EXPECT_EQ(SimulatorCaptionFor(3, " Main"), "Sim: page 3");
  EXPECT_EQ(SimulatorCaptionFor(4, "\xFF"), "Sim: page 4");
  EXPECT_EQ(FrameRxCounterText(1234, 0), "1234");
  EXPECT_EQ(FrameRxCounterText(1234, 45), "1234 (45 lost)");
}

// The mode panel and the serial counts share one status field: a change of the run mode (a file
// dialog stops the terminal and lets it run again) empties the field, and the counts come back in
// the same tick although they did not change.
TEST_F(MainTimerTest, TheSerialCountsComeBackAfterTheModePanelEmptiedTheirField) {
  static std::string field;
  field.clear();
  MainTimerHook.showSerialCounts = [](const char* text) { field = text; };
  MainTimerHook.showModePanel = [](const ModePanelView& v) {
    if (!v.status4Unchanged) field = v.status4;
  };
  Tick(7);
  EXPECT_EQ(field, "SER: Rx=0 Tx=0");
  for (int mode : {1, 0, 2, 0}) {
    SetRunMode(mode);
    Tick();
    EXPECT_EQ(field, "SER: Rx=0 Tx=0") << "after run mode " << mode;
  }
}

TEST_F(MainTimerTest, TheTickDriverServesSeveralThreadsWithoutExtraTicks) {
  Tick(7);
  uint32_t before = TIM_Get10msTicks();
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) PumpCanAndTimerTick();
  });
  std::thread poster([&] {
    for (int i = 0; i < 2000; ++i) PostStatusMessage("from a thread");
  });
  for (int i = 0; i < 20; ++i) Tick();
  poster.join();
  stop = true;
  other.join();
  Tick();
  // The other caller may be starved long enough to count as a stall, never to add ticks.
  EXPECT_LE(TIM_Get10msTicks() - before, 106u);
  before = TIM_Get10msTicks();
  Tick(10);
  EXPECT_NEAR(double(TIM_Get10msTicks() - before), 50.0, 1.0);
  char text[STATUS_MSG_TEXT];
  while (TakeStatusMessage(text, sizeof text)) EXPECT_STREQ(text, "from a thread");
}

TEST(StatusMessages, WholeEntriesFromAnyThreadAndEachShownOnce) {
  char text[STATUS_MSG_TEXT];
  while (TakeStatusMessage(text, sizeof text)) {}
  std::string longText(400, 'x');
  PostStatusMessage(longText.c_str());
  ASSERT_EQ(TakeStatusMessage(text, sizeof text), 1);
  EXPECT_EQ(std::string(text).size(), size_t(STATUS_MSG_TEXT - 1));
  EXPECT_EQ(TakeStatusMessage(text, sizeof text), 0);
}
}  // namespace

namespace {
int candbShown = 0;
std::string lastStatus;
}  // namespace

TEST_F(MainTimerTest, CandbTabCheckAndLayoutClicks) {
  MainTimerHook.candbTabShown = [] { return candbShown; };
  MainTimerHook.showStatusText = [](const char* text) { lastStatus = text; };
  Tick(30);   // through the start-up steps
  ClearCdbSignalTable();
  int n = AppendCdbSignalRow(&CdbSignalTable);
  const char* cells[] = {"Speed", "CAN1", "ECU", "Engine", "Speed"};
  for (int c = 0; c < 5; ++c) CdbSignalTable.SetCell(c, n, cells[c]);
  CdbSignalTable.SetCell(CDB_COL_MAPPING, n, "0,8,I");
  CdbSignalTable.SetCell(CDB_COL_MSGDEF, n, "0x00000123,0");

  // A changed table: not checked while another tab is shown, checked once at the next tick on the tab.
  candbShown = 0;
  CdbStatisticsText.clear();
  CdbCheckPending = 1;
  Tick();
  EXPECT_EQ(CdbCheckPending, 1);
  EXPECT_EQ(CdbStatisticsText, "");
  candbShown = 1;
  Tick();
  EXPECT_EQ(CdbCheckPending, 0);
  EXPECT_EQ(CdbStatisticsText.substr(0, 20), "1 signals in table, ");

  // A click into the layout window selects the row at the next tick; a signal not in the table is reported.
  CdbLayoutVisible = true;
  CdbMainBrowser.bus = "CAN1";
  CdbMainBrowser.node = "ECU";
  CdbMainBrowser.message = "Engine";
  ShowCdbMessageLayout();
  ASSERT_EQ(CdbLayout.count, 1);
  CdbLayout.hitSignal = 0;
  CdbLayoutHitPending = 1;
  CdbSignalTable.row = 0;
  Tick();
  EXPECT_EQ(CdbLayoutHitPending, 0);
  EXPECT_EQ(lastStatus, "Selected signal Speed");
  EXPECT_EQ(CdbSignalTable.row, 1);
  std::strcpy(CdbLayout.signalDefs[0].sigName, "Gone");
  CdbLayoutHitPending = 1;
  Tick();
  EXPECT_EQ(lastStatus, "Couldn't find Gone");
  CdbLayoutVisible = false;
  candbShown = 0;

  // An application received from a terminal: lists, check and tree follow it once, on any tab.
  CdbStatisticsText.clear();
  int rebuilds = CdbTree.rebuilds;
  Tick();
  EXPECT_EQ(CdbTree.rebuilds, rebuilds);
  ++ProgramsReceived;
  Tick();
  EXPECT_EQ(CdbTree.rebuilds, rebuilds + 1);
  EXPECT_EQ(CdbStatisticsText.substr(0, 20), "1 signals in table, ");
  Tick(3);
  EXPECT_EQ(CdbTree.rebuilds, rebuilds + 1);
}

// A read from a terminal names "unnamed.rxb" before it starts; when it gives the application before
// back, that application's file is the current program file again (the title names it, Save writes it).
TEST_F(MainTimerTest, AProgramNotReadGivesTheFileBeforeBack) {
  Tick(8);
  const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  ASSERT_EQ(LoadPages(2, demo.c_str(), nullptr, 1), 1);
  APPL_SetCurrentFileName(demo.c_str());   // as the File menu names what it loaded
  Reception_KeepApplicationToRead();
  ToolSettings.CurrFile = "unnamed.rxb";
  Tick();
  EXPECT_EQ(ToolSettings.CurrFile, "unnamed.rxb");
  Reception_GiveUp("the transfer ended before the whole program came");
  Tick();
  EXPECT_EQ(ToolSettings.CurrFile, demo);
}

TEST_F(MainTimerTest, TheWatchWindowIsRefreshedWhileShownAndNoTransferRuns) {
  Tick(8);
  WatchModel_Reset();
  AddWatch("40+2", "");
  static int refreshes;
  refreshes = 0;
  WatchRefreshed = [] { ++refreshes; };
  FastUpdate = 0;
  WatchWindowShown = 0;
  Tick(16);
  EXPECT_EQ(refreshes, 0) << "hidden";
  EXPECT_EQ(Watches.rows[0].result, "");
  WatchWindowShown = 1;
  Tick(16);
  EXPECT_EQ(refreshes, 2) << "every eighth tick";
  EXPECT_EQ(Watches.rows[0].result, "+00000000042");
  FastUpdate = 1;
  Tick(5);
  EXPECT_EQ(refreshes, 7) << "every tick";
  MainTimer.transferThreadAlive = 1;
  Tick(5);
  MainTimer.transferThreadAlive = 0;
  EXPECT_EQ(refreshes, 7) << "not while a transfer thread runs";
  WatchRefreshed = nullptr;
  WatchWindowShown = 0;
  FastUpdate = 0;
  WatchModel_Reset();
}

TEST_F(MainTimerTest, AChangedDataBreakpointStateRepaintsTheVariablesGridOnce) {
  Tick(8);
  static int repaints;
  repaints = 0;
  MainTimerHook.repaintVariableGrid = [] { ++repaints; };
  Tick(3);
  EXPECT_EQ(repaints, 0) << "an unchanged state asks for none";
  DataBreakpoint.state = 2;
  Tick(3);
  EXPECT_EQ(repaints, 1);
  DataBreakpoint.state = 0;
  Tick();
  EXPECT_EQ(repaints, 2);
  MainTimerHook.repaintVariableGrid = nullptr;
}

// After start-up each tick runs the simulated analog inputs (here following the clock) and polls a
// launched companion tool, which gets the main window's announcement and whose end is its "closed".
TEST_F(MainTimerTest, TicksRunTheAnalogInputsAndPollTheCompanionLink) {
  Tick(7);
  ASSERT_GT(MainTimer.startupStep, 6);
  ToolSettings.SimAnalogInput[3] = "ti_ms/100";
  Tick();
  int32_t first = SimAnalogInputValue(3);
  Tick(20);   // one second later: 10 % more
  EXPECT_NEAR(SimAnalogInputValue(3) - first, 102, 11);
  ToolSettings.SimAnalogInput[3] = "50";
  Tick();
  EXPECT_EQ(SimAnalogInputValue(3), 511);

  char tmpl[] = "/tmp/main-timer-peer-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  setenv("PEER_LOG", (dir + "/peer.log").c_str(), 1);
  setenv("PEER_PLAN", (dir + "/plan").c_str(), 1);
  setenv("PEER_REFUSE", "0", 1);
  { std::ofstream(dir + "/plan") << "0 /mywnd=9\nsleep 0.3\n"; }
  Companion = CompanionState{};
  Companion.loggerToolState = 1;
  CompanionLink_Init(&Companion.link, 55, 0, 1);
  std::string shown;
  static std::string* status = &shown;
  MainTimerHook.showStatusText = [](const char* text) { *status = text; };
  ASSERT_EQ(LaunchCompanionTool((std::string(VISTREL_SOURCE_DIR) + "/shell/tests/companion_peer.py").c_str(), "", 55), 1);
  for (int i = 0; i < 2000 && Companion.loggerToolState >= 0; ++i) {
    Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Companion.link.peerWindow, 9u);
  EXPECT_EQ(Companion.link.announceState, 2u);
  EXPECT_EQ(Companion.loggerToolState, -1);   // its end counts as "closed"
  EXPECT_EQ(shown, "Finished waiting for the LOGGER-UTILITY");
  CompanionLink_Shutdown();
  Companion = CompanionState{};
  ToolSettings.SimAnalogInput[3] = ToolSettingsRec{}.SimAnalogInput[3];
  std::system(("rm -rf " + dir).c_str());
}

namespace {
std::vector<std::string> breakpointCalls;

// A fired event breakpoint stops the running terminal and is shown once; the event grids are
// repainted once per change of the breakpoint marks.
TEST_F(MainTimerTest, AFiredEventBreakpointIsShownAndTheGridsRepaintedOnce) {
  Tick(7);
  breakpointCalls.clear();
  MainTimerHook.showEventBreakpoint = [] { breakpointCalls.push_back("show"); };
  MainTimerHook.repaintEventGrids = [] { breakpointCalls.push_back("repaint"); };
  SetEventBreakpoint(2, 5);
  Tick(2);
  EXPECT_EQ(breakpointCalls, (std::vector<std::string>{"repaint"}));
  breakpointCalls.clear();
  SetRunMode(1);
  EXPECT_EQ(CheckEventBreakpoint(2, 5, "beep"), 1);
  Tick(3);
  EXPECT_EQ(RunMode, 0);
  EXPECT_EQ(breakpointCalls, (std::vector<std::string>{"show", "repaint"}));
  ClearEventBreakpoint();
  Tick();
  EXPECT_EQ(breakpointCalls.back(), "repaint");
}

// Program and font transfers show the generator's position when it moved; firmware shows no item.
TEST_F(MainTimerTest, TheTransferItemFollowsTheGenerator) {
  Tick(7);
  breakpointCalls.clear();
  MainTimerHook.showTransferItem = [](const char* text) { breakpointCalls.push_back(text); };
  StartProgramExport(SAVE_ALL_BUT_FONT_DATA);
  TransferState.content = 2;
  SetRunMode(3);
  Tick();
  EXPECT_TRUE(breakpointCalls.empty());
  TransferState.content = 1;
  Tick(2);
  for (int i = 0; i < 40 && ProduceProgramLine(0); ++i) {
  }
  Tick(2);
  int section, step, element;
  ProgramExportPosition(&section, &step, &element);
  char expected[40];
  std::snprintf(expected, sizeof expected, "Item %02d.%02d.%02d", section, step, element);
  ASSERT_EQ(breakpointCalls.size(), 2u);
  EXPECT_EQ(breakpointCalls[0], "Item 00.00.00");
  EXPECT_EQ(breakpointCalls[1], expected);
  TransferState.content = 0;
  SetRunMode(0);
  ResetProgramExport();
}
}  // namespace

// The question about a program a terminal pushes waits for the user outside the tick's pass: the
// ticks that come meanwhile (the question's own message loop) run their passes, so the terminal's
// clock and link go on while the user decides.
TEST_F(MainTimerTest, ThePushQuestionWaitsOutsideThePassAndTheTicksGoOn) {
  Tick(6);
  static int busyWhenAsked;
  static uint32_t ticksWhileAsked;
  static int calls;
  busyWhenAsked = -1;
  ticksWhileAsked = 0;
  calls = 0;
  MainTimerHook.serveArrivingProgram = [] {
    if (calls++) return;   // the question is on screen: a tick of its loop is turned away
    busyWhenAsked = MainTimer.busy;
    const uint32_t before = TIM_Get10msTicks();
    for (int i = 0; i < 5; ++i) {
      Plat_AdvanceVirtualClock(kTickNs);
      MainTimer_Tick();
    }
    ticksWhileAsked = TIM_Get10msTicks() - before;
  };
  Tick();
  MainTimerHook.serveArrivingProgram = nullptr;
  EXPECT_EQ(busyWhenAsked, 0);
  EXPECT_NEAR(double(ticksWhileAsked), 25.0, 1.0) << "the terminal's clock stood while the user decided";
  EXPECT_EQ(calls, 6);
}
