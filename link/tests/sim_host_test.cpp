/*
 * Drives the script and run-mode commands of the simulator host and checks what they leave in the
 * script context, the line map, the breakpoint records and the trace history. That state belongs
 * to the process, so the fixture resets much of it before each of its tests. Some tests fake a
 * compiled script by filling in the line map; others compile source from the script store or boot
 * the headless terminal with a demo application. ScriptControl sets flags or leaves a step
 * request, a later pass of ScriptRunMain or Harness_Tick carries it out, and GetScriptExecPoint
 * tells where the script then stands. A test that runs no pass after a step sees the request still
 * pending.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/storage.h"

#include "terminal/host/sim_host.h"
#include "shell/main_timer.h"
#include "shell/please_wait.h"
#include "shell/run_commands.h"
#include "shell/sim_host_services.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

namespace {
// Works on the one script context of the process and starts each test with that script stopped and
// marked as not compiled. A test that needs a runnable script calls Compiled() or compiles a
// source itself.
class SimHostTest : public ::testing::Test {
protected:
  ScriptContext* ctx = nullptr;
  void SetUp() override {
    Log_Open();
    // No application of an earlier test: its events would meet the event breakpoints of these.
    ClearApplication();
    InitSimulatorHost();
    ClearScriptBreakpoints();
    ClearScriptLineVisits();
    ClearScriptLineCodes();
    ctx = GetScriptContext();
    ctx->running = 0;
    ctx->compiled = 0;
  }
  void TearDown() override { Log_Close(); }
  // Code as the compiler leaves it: lines 0..4 start at offsets 0, 4, 8, 12 and 16.
  void Compiled() {
    // The pass number is changed just while the line starts are recorded and is put back
    // afterwards, so the context keeps the pass it had.
    int pass = ctx->compilePass;
    ctx->compilePass = 1;
    // The map may still hold offsets of an earlier script, so the five entries are emptied before
    // new starts are set.
    for (int line = 4; line >= 0; --line) ScriptLineMapEntryAt(line)->firstCode = SCRIPT_NO_CODE;
    for (int line = 0; line < 5; ++line) ScriptSetLineCodeStart(ctx, line, uint32_t(line * 4));
    ScriptLineMapEntryAt(5)->firstCode = 20;
    ctx->compilePass = pass;
    ctx->compiled = 1;
    ctx->codePtr = ctx->codeStart;
  }
};

TEST_F(SimHostTest, RunFollowsTheCompiledFlagAndStopClearsIt) {
  ScriptControl(SCRIPT_CTRL_RUN, -1);
  EXPECT_EQ(ctx->running, 0) << "a script that did not compile stays stopped";
  Compiled();
  ctx->codePtr = ctx->codeStart + 9;
  Script_ExecState()->resultCode = 126;
  // 99 is no line of this script, so the 2 expected below must have been written by the call.
  int line = 99;
  ScriptControl(SCRIPT_CTRL_RUN, -1, &line);
  EXPECT_EQ(ctx->running, 1);
  EXPECT_EQ(Script_ExecState()->resultCode, 0) << "a breakpoint code is cleared by run";
  EXPECT_EQ(line, 2) << "the execution point before the call";
  EXPECT_STREQ(ScriptRunStateText(), "Running");
  ScriptControl(SCRIPT_CTRL_STOP, -1);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_STREQ(ScriptRunStateText(), "S.Stopped");
}

// Stop while a step over a long call is still under way: the script stays where it stopped and the
// next passes of the machine do not take the step up again.
TEST_F(SimHostTest, StopEndsAStepThatHasNotEnded) {
  // Lines count from 0. The loop needs a million rounds, so a short slice cannot finish the call,
  // and n becomes -1 only when the step has got past it.
  const char* source =
      "var\r\n  int n;\r\nendvar\r\n"   // 0..2
      "n := 0;\r\n"                        // 3
      "Slow();\r\n"                        // 4
      "n := -1;\r\n"                       // 5
      "end_script\r\n"
      "proc Slow\r\n"
      "  while(n < 1000000)\r\n    n := n + 1;\r\n  endwhile\r\n"
      "endproc\r\n";
  STOR_OpenScript("default.rxb");
  STOR_AppendScript(source, int32_t(std::strlen(source)));
  STOR_CloseScript();
  ASSERT_EQ(ScriptControl(SCRIPT_CTRL_COMPILE | SCRIPT_CTRL_RESET, -1), 0);
  SetScriptBreakpoint(4, 1);
  ScriptControl(SCRIPT_CTRL_RUN, -1);
  ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
  // Ends as soon as the breakpoint clears `running`; the limit of 20 passes keeps a missed
  // breakpoint from looping for ever.
  for (int pass = 0; pass < 20 && ctx->running; ++pass) ScriptRunMain(1000);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  ASSERT_EQ(line, 4) << "stopped at the call";
  // With the breakpoint gone, nothing but the step itself or the stop command can halt the script
  // at this line.
  SetScriptBreakpoint(4, 0);
  ScriptControl(SCRIPT_CTRL_STEP | SCRIPT_CTRL_STEP_OVER, -1);
  ScriptRunMain(1);   // one slice: the loop of the call has only begun
  ASSERT_EQ(Script_PendingStep(), SCRIPT_STEP_OVER) << "the step has not ended";
  ScriptControl(SCRIPT_CTRL_STOP, -1);
  EXPECT_STREQ(ScriptRunStateText(), "S.Stopped");
  const uint32_t stoppedAt = uint32_t(ctx->codePtr - ctx->codeStart);
  // A step left pending by the stop would be taken up in one of these passes and would move
  // codePtr.
  for (int pass = 0; pass < 5; ++pass) ScriptRunMain(10);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(uint32_t(ctx->codePtr - ctx->codeStart), stoppedAt) << "the script stays where it was stopped";
  STOR_ClearScriptSource();
}

TEST_F(SimHostTest, ResetPutsTheProgramCounterBackToTheStart) {
  Compiled();
  // Offset 40 lies behind the faked code, whose last line ends at 20, so the pointer cannot be at
  // the start by chance.
  ctx->codePtr = ctx->codeStart + 40;
  ScriptControl(SCRIPT_CTRL_RESET | SCRIPT_CTRL_STOP | SCRIPT_CTRL_COMPILE, -1);
  EXPECT_EQ(ctx->codePtr, ctx->codeStart);
  EXPECT_EQ(ctx->running, 0);
  int offset = -1;
  EXPECT_EQ(GetScriptExecPoint(nullptr, &offset), ctx->codeStart);
  EXPECT_EQ(offset, 0);
}

TEST_F(SimHostTest, StepRequestsByFlagsAndView) {
  // The plain step 0x20 depends on the view: an instruction with the disassembly shown, a line
  // without it. Over and out are chosen by flag, and 0x26, which carries both 0x02 and 0x04, still
  // gives a step out.
  struct Case { int flags, disassembly, kind; } cases[] = {
      {0x20, 1, SCRIPT_STEP_INSTRUCTION}, {0x20, 0, SCRIPT_STEP_LINE}, {0x21, 1, SCRIPT_STEP_OVER},
      {0x22, 1, SCRIPT_STEP_OUT},         {0x24, 1, SCRIPT_STEP_INSTRUCTION}, {0x26, 0, SCRIPT_STEP_OUT}};
  Compiled();
  ctx->codePtr = ctx->codeStart + 13;
  ScriptControl(SCRIPT_CTRL_STEP, -1);
  EXPECT_EQ(ScriptLineMapEntryAt(3)->runFlags & 1, 1u) << "the execution point line is marked executed";
  for (const Case& c : cases) {
    ScriptEditor.disassemblyShown = c.disassembly;
    // No pass runs between the cases, so each request replaces the one still pending from the case
    // before.
    ScriptControl(c.flags, -1);
    EXPECT_EQ(Script_PendingStep(), c.kind) << std::hex << c.flags;
  }
  // The editor record is global, so the view is put back for the tests that follow.
  ScriptEditor.disassemblyShown = 0;
}

TEST_F(SimHostTest, LineMarksAndBreakpoints) {
  // Code 126 marks the line as executed but is not kept as its status, unlike the 42 below.
  MarkScriptLine(5, 126);
  EXPECT_EQ(ScriptLineMapEntryAt(5)->runFlags & 1, 1u);
  EXPECT_EQ(ScriptLineMapEntryAt(5)->status, 0);
  MarkScriptLine(5, 42);
  EXPECT_EQ(ScriptLineMapEntryAt(5)->status, 42);
  // Line numbers outside the map have to be ignored; the test just needs both calls to return.
  MarkScriptLine(10000, 42);
  MarkScriptLine(-1, 42);
  Compiled();
  SetScriptBreakpoint(4, 1);
  EXPECT_EQ(ScriptLineMapEntryAt(4)->runFlags & 4, 4u);
  EXPECT_EQ(ScriptLineHasBreakpoint(4), 1) << "the virtual machine sees the breakpoint";
  ctx->codePtr = ctx->codeStart + 16;
  FollowExecPointRequest = 0;
  ScriptBreakpointHit(ctx, 4);
  EXPECT_EQ(ScriptEditor.state, "Script hit breakpoint in line 4 .");
  EXPECT_EQ(FollowExecPointRequest, 1);
  ClearScriptBreakpoints();
  EXPECT_EQ(ScriptLineMapEntryAt(4)->runFlags & 4, 0u);
  ClearScriptLineCodes();
  EXPECT_EQ(ScriptLineMapEntryAt(5)->status, 0);
}

// The states seen here are 1 armed, 2 fired, 3 released by run and 0 off. In state 3 the same
// event passes without firing, so that the run can get beyond it; a different event then arms the
// breakpoint again, and the next matching one fires.
TEST_F(SimHostTest, EventBreakpointFiresPassesOnceAndRearms) {
  SetEventBreakpoint(2, 4);
  EXPECT_EQ(CheckEventBreakpoint(2, 4, "goto page 3"), 1);
  EXPECT_EQ(EventBreakpoint.state, 2);
  EXPECT_STREQ(EventBreakpoint.reaction, "goto page 3");
  EXPECT_EQ(CheckEventBreakpoint(2, 4, "x"), 0) << "a fired breakpoint does not fire again";
  RunCommand();
  EXPECT_EQ(EventBreakpoint.state, 3);
  EXPECT_EQ(RunMode, 1);
  EXPECT_EQ(CheckEventBreakpoint(2, 4, "x"), 0);
  EXPECT_EQ(EventBreakpoint.state, 3);
  EXPECT_EQ(CheckEventBreakpoint(1, 1, "x"), 0);
  EXPECT_EQ(EventBreakpoint.state, 1);
  EXPECT_EQ(CheckEventBreakpoint(2, 4, "x"), 1);
  ResetCommand();
  EXPECT_EQ(EventBreakpoint.state, 1) << "reset re-arms a fired breakpoint";
  // 9 is none of the states in use: the check answers 0 and switches the breakpoint off.
  EventBreakpoint.state = 9;
  EXPECT_EQ(CheckEventBreakpoint(2, 4, "x"), 0);
  EXPECT_EQ(EventBreakpoint.state, 0);
}

TEST_F(SimHostTest, StartStateAndLoadProgress) {
  EXPECT_STREQ(FirmwareImageFile, "*.bi2");
  // -1 in page and event means that no event is chosen; InitSimulatorHost in SetUp has to bring
  // this back after a test that set a breakpoint.
  EXPECT_EQ(EventBreakpoint.page, -1);
  EXPECT_EQ(EventBreakpoint.event, -1);
  EXPECT_EQ(TransferLockCreated.load(), 1);
  // Static, because a lambda without captures cannot reach a local variable of the test.
  static std::string splash;
  SetLoadProgressSplashHook([](const char* a, const char* b) {
    splash = std::string(a) + "|" + b;
    return true;
  });
  ShowLoadProgress("Loading", "page 3");
  EXPECT_EQ(splash, "Loading|page 3");
  // With the hook removed the next message has to take the other way, into the request lines of
  // the please-wait window.
  SetLoadProgressSplashHook(nullptr);
  InstallSimHostServices();
  // No real window is opened; the flag alone makes the host believe there is one, and it is
  // cleared again below.
  PleaseWait_WindowExists = 1;
  ShowLoadProgress("Loading", "page 4");
  PleaseWaitRequests r = PleaseWait_TakeRequests();
  EXPECT_EQ(r.line[0], "Loading");
  EXPECT_EQ(r.line[1], "page 4");
  PleaseWait_WindowExists = 0;
  PleaseWait_Hide();
  ExitSimulatorHost();
  EXPECT_EQ(TransferLockCreated.load(), 0);
}

TEST_F(SimHostTest, StopAndModePanel) {
  RunCommand();
  // Setting the flag by hand is enough for RUN to be accepted. No pass follows, so no code is
  // executed.
  ctx->compiled = 1;
  ScriptControl(SCRIPT_CTRL_RUN, -1);
  StopCommand();
  EXPECT_EQ(RunMode, 0);
  EXPECT_EQ(ctx->running, 0);
  ExitRequest = 0;
  // Toggles between stopped (0) and running (1); mode 3 below stays as it is.
  ModePanelCommand();
  EXPECT_EQ(RunMode, 1);
  ModePanelCommand();
  EXPECT_EQ(RunMode, 0);
  SetRunMode(3);
  ModePanelCommand();
  EXPECT_EQ(RunMode, 3) << "transfer mode is left alone";
  SetRunMode(0);
}
}  // namespace

#include "tests/support/terminal_harness.h"

TEST(SimHostDemo, CompileRunStopResetAndStepTheDemoScript) {
  HarnessBootOptions boot;
  // VISTREL_SOURCE_DIR must be a string literal, as it is joined to the path at compile time.
  // `demo` has to outlive the boot because appFile points into its buffer.
  std::string demo = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  boot.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  InitSimulatorHost();
  Harness_Tick(10);
  char message[256];
  int line = -2;
  ASSERT_EQ(ScriptControl(SCRIPT_CTRL_COMPILE | SCRIPT_CTRL_RUN, -1, &line, message), 0);
  EXPECT_NE(std::string(message).find("Compilation ok, "), std::string::npos) << message;
  EXPECT_NE(std::string(message).find(" of 131072 bytecode locations"), std::string::npos) << message;
  ScriptContext* ctx = GetScriptContext();
  EXPECT_EQ(ctx->running, 1);
  Harness_Tick(10);
  StopCommand();
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(RunMode, 0);
  // No tick follows, so the line step is still pending when it is read back.
  ScriptControl(SCRIPT_CTRL_STEP, -1, &line);
  EXPECT_EQ(Script_PendingStep(), SCRIPT_STEP_LINE);
  SetScriptBreakpoint(3, 1);
  EXPECT_EQ(ScriptLineHasBreakpoint(3), 1);
  ResetCommand();
  EXPECT_EQ(RunMode, 1);
  EXPECT_EQ(ctx->codePtr, ctx->codeStart) << "reset puts the execution point back to the start";
  int offset = -1;
  GetScriptExecPoint(nullptr, &offset);
  EXPECT_EQ(offset, 0);
  ClearScriptBreakpoints();
  Harness_Shutdown();
}

#include "terminal/script/script_vm.h"

TEST(SimHostDemo, BreakpointInTheDemoScriptIsHitAndReported) {
  HarnessBootOptions boot;
  std::string demo = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  boot.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  ScriptContext* ctx = GetScriptContext();
  // Booting with the application has already compiled its script, so the test can go straight to
  // RUN.
  ASSERT_EQ(ctx->compiled, 1) << "the demo's script compiles";
  ScriptControl(SCRIPT_CTRL_RUN, -1);
  ScriptSetRunMode(ctx, SRM_RUN_DEBUG);   // as the script editor runs with breakpoints
  SetScriptBreakpoint(6, 1);              // "while(passes < 100)"
  // Emptied so that a report left by an earlier test cannot satisfy the check after the ticks.
  ScriptEditor.state.clear();
  FollowExecPointRequest = 0;
  Harness_Tick(3);
  EXPECT_EQ(ScriptEditor.state, "Script hit breakpoint in line 6 .");
  EXPECT_EQ(FollowExecPointRequest, 1);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  EXPECT_EQ(line, 6);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_STREQ(ScriptRunStateText(), "S.Stopped");

  // A single step is handed to the machine as a line step, and the next pass executes it.
  ScriptControl(SCRIPT_CTRL_STEP, -1);
  EXPECT_EQ(Script_PendingStep(), SCRIPT_STEP_LINE);
  EXPECT_STREQ(ScriptRunStateText(), "SglStep");
  SetScriptBreakpoint(6, 0);
  Harness_Tick(1);
  GetScriptExecPoint(&line, nullptr);
  EXPECT_EQ(line, 7) << "one line further: the loop body";
  EXPECT_EQ(ctx->running, 0);
  for (int expected : {8, 6}) {   // "endwhile" jumps back to the loop's test
    ScriptControl(SCRIPT_CTRL_STEP, -1);
    Harness_Tick(1);
    GetScriptExecPoint(&line, nullptr);
    EXPECT_EQ(line, expected);
  }
  Harness_Shutdown();
}

TEST_F(SimHostTest, CompileReportsSuccessAndErrorsInTheMessage) {
  auto load = [](const char* text) {
    STOR_OpenScript("default.rxb");
    STOR_AppendScript(text, int32_t(std::strlen(text)));
    STOR_CloseScript();
  };
  char message[256];
  load("var\r\n  int n;\r\nendvar\r\nn := 1;\r\n");
  EXPECT_EQ(ScriptControl(SCRIPT_CTRL_COMPILE, -1, nullptr, message), 0);
  // 16 is the length of "Compilation ok, ", so the counts that follow are left out of the
  // comparison. The source itself is just 32 bytes, reported as 1 kByte.
  EXPECT_EQ(std::strncmp(message, "Compilation ok, ", 16), 0) << message;
  EXPECT_NE(std::strstr(message, "1 kByte source, 4 lines"), nullptr) << message;
  EXPECT_EQ(ctx->compiled, 1);

  // One error, one line on the Errors tab: the compiler's own ("near line"). The script editor's
  // Run stores and compiles a changed text and then runs with a compile of the same text; that
  // second compile tells nothing new. The message still goes back for the editor's status line.
  load("var\r\n  int n;\r\nendvar\r\nn := ;\r\n");
  TraceHist_Clear();
  EXPECT_NE(ScriptControl(SCRIPT_CTRL_COMPILE, -1, nullptr, message), 0);
  int code = ScriptControl(SCRIPT_CTRL_COMPILE | SCRIPT_CTRL_RUN, -1, nullptr, message);
  EXPECT_NE(code, 0);
  EXPECT_NE(std::strstr(message, " in line 3"), nullptr) << message;
  EXPECT_EQ(ctx->running, 0) << "a script that failed to compile does not run";
  std::vector<std::string> told;
  // Walks the ring from the oldest entry to the end index; the mask takes index 255 on to 0.
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char line[300];
    TraceHist_FormatEntry(i, line, sizeof line);
    if (std::strstr(line, "Script: ")) told.push_back(line);
  }
  ASSERT_EQ(told.size(), 1u) << (told.empty() ? "" : told.back());
  EXPECT_NE(told[0].find("syntax error near line 3"), std::string::npos) << told[0];
  STOR_ClearScriptSource();
}

#include "terminal/core/app_data.h"

TEST(SimHostDataBreakpoint, ArmsOnANamedVariableAndKeepsThePreviousValueOtherwise) {
  KLV_Init(1);
  EEP_VarDef* def = VAR_GetDef(0);
  ASSERT_NE(def, nullptr);
  std::strcpy(def->name, "Speed");
  // The name was written straight into the definition, so the index has to be rebuilt before a
  // lookup by name can find it.
  VAR_BuildNameIndex();
  VAR_GetVals(0)->value = 12.5;
  std::strcpy(DataBreakpoint.name, "Speed");
  DataBreakpoint.state = 0;
  ArmDataBreakpoint();
  EXPECT_EQ(DataBreakpoint.state, 1);
  EXPECT_EQ(DataBreakpoint.previous, 12.5);
  std::strcpy(DataBreakpoint.name, "NoSuchVariable");
  // The value is changed first, so a wrong match on this variable would show up as 99 in place of
  // the kept 12.5.
  VAR_GetVals(0)->value = 99;
  ArmDataBreakpoint();
  EXPECT_EQ(DataBreakpoint.previous, 12.5);
  // The record and the variables are global; both are reset so that no armed breakpoint or renamed
  // variable reaches a later test.
  DataBreakpoint = DataBreakpointRec{};
  KLV_Init(1);
}

TEST(SimHostDataBreakpoint, ReportTextNamesThePlaceAndTheValues) {
  // Event -1 selects the wording with page and line. A global event number, together with a null
  // place, gives the "when setting" wording instead.
  EXPECT_EQ(DataBreakpointMessage("preparing page", -1, 3, 12, "Speed", 55, 40),
            "Data breakpoint fired on page 3, line 12, when preparing page, Speed = 55; previous value = 40 .");
  EXPECT_EQ(DataBreakpointMessage(nullptr, 7, 0, 0, "Speed", 55, 40),
            "Data breakpoint fired on global event 7 when setting Speed = 55; previous value = 40 .");
  std::string longText(100, 'x');
  std::string m = DataBreakpointMessage(longText.c_str(), -1, 1, 2, "V", 1.5, 0);
  EXPECT_EQ(m.find(" V = 1.5; previous value = 0 ."), 80u) << m;
}
