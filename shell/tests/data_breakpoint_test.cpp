// The data breakpoint in a running terminal (virtual time): page updates and assignments, the report
// with its place, the hit mark and the status line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "terminal/host/sim_host.h"
#include "shell/main_timer.h"
#include "shell/run_commands.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/display_vars.h"
#include "tests/support/terminal_harness.h"

namespace {

// A line adds at most one however often the text occurs in it, so the tests can tell a single
// report from a repeated one.
int Count(const std::string& text) {
  int n = 0;
  for (const std::string& l : Harness_LogLines()) n += l.find(text) != std::string::npos;
  return n;
}

class DataBreakpointRun : public ::testing::Test {
protected:
  // The process id keeps two test processes running at once from sharing the file; TearDown
  // removes it.
  std::string path = "/tmp/vistrel_data_bp_" + std::to_string(::getpid()) + ".rxb";
  int speed = -1;
  void SetUp() override {
    std::ofstream(path) << "t display_type=16\n"
                           "v vn=\"Speed\",dt=4\n"
                           "p0 pn=\"A\",dw=320,dh=240\n"
                           "d xp=8,yp=8,vn=\"Speed\",fs=\"S ****\"\n";
    TraceHist_Clear();
    // The breakpoint and its hit mark are global records, so they are reset before the boot to
    // keep an earlier test from leaking in.
    DataBreakpoint = DataBreakpointRec{};
    BreakpointHitMark = BreakpointHitMarkRec{};
    HarnessBootOptions options;
    options.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
    speed = VAR_FindByName("Speed");
    ASSERT_GE(speed, 0);
    Harness_Tick(4);
  }
  void TearDown() override {
    DataBreakpoint = DataBreakpointRec{};
    SetDataBreakpointShowHook(nullptr);
    Harness_Shutdown();
    std::remove(path.c_str());
  }
  // A value as a reception would bring it: no assignment by the interpreter.
  void Receive(double value) {
    // Both number fields are written by hand, past AssignVarComponent, so only the page update
    // during the two ticks can notice the new value.
    VarVals* v = VAR_GetVals(speed);
    v->value = value;
    v->intValue = static_cast<int32_t>(value);
    Harness_Tick(2);
  }
  void Assign(int value) { AssignVarComponent(speed, 0, 1, nullptr, 0, value); }
  // Name and range must be in the record before ArmDataBreakpoint runs. The tests set a value
  // first, because arming starts from the current one.
  void Arm(double minimum, double maximum) {
    std::snprintf(DataBreakpoint.name, sizeof DataBreakpoint.name, "Speed");
    DataBreakpoint.minimum = minimum;
    DataBreakpoint.maximum = maximum;
    ArmDataBreakpoint();
  }
};

TEST_F(DataBreakpointRun, FiresOnceFromPageUpdatesAndAgainFromAssignments) {
  Receive(5);
  Arm(10, 20);
  EXPECT_EQ(DataBreakpoint.state, 1);
  Receive(15);
  EXPECT_EQ(DataBreakpoint.state, 2);
  EXPECT_EQ(RunMode, 0) << "the terminal stops";
  EXPECT_EQ(Count("Data breakpoint fired on page 0, line 0, when preparing page, Speed = 15; previous value = 5 ."), 1);
  EXPECT_EQ(BreakpointHitMark.hit, 1);
  EXPECT_EQ(BreakpointHitMark.kind, 2);
  EXPECT_EQ(BreakpointHitMark.row, 149) << "line 0 - 1 is below 0";

  RunCommand();
  EXPECT_EQ(BreakpointHitMark.hit, 0);
  EXPECT_EQ(DataBreakpoint.state, 1) << "Run arms the breakpoint again with the current value";
  // Puts the breakpoint into the fired state by hand. The page updates 25 and 15 then add no
  // report, while the assignments 25 and 12 enter the range again and do.
  DataBreakpoint.state = 2;
  Receive(25);
  Receive(15);
  EXPECT_EQ(Count("Data breakpoint fired"), 1) << "page updates stop checking once it fired";
  Assign(25);
  Assign(12);
  EXPECT_EQ(Count("when setting Speed = 12; previous value = 25 ."), 1);
  EXPECT_EQ(Count("Data breakpoint fired"), 2);
}

TEST_F(DataBreakpointRun, ArmedInsideTheRangeWaitsForLeavingAndComingBack) {
  // 15 already lies in 10..20 when armed, and 16 only moves within it. 30 leaves the range and 20
  // fires, so the upper bound belongs to it.
  Receive(15);
  Arm(10, 20);
  Receive(16);
  EXPECT_EQ(DataBreakpoint.state, 1);
  Receive(30);
  Receive(20);
  EXPECT_EQ(DataBreakpoint.state, 2);
  EXPECT_EQ(Count("Speed = 20; previous value = 30 ."), 1);
}

TEST_F(DataBreakpointRun, OffOrOtherVariableNeverReports) {
  Receive(5);
  Arm(10, 20);
  // Without this line the step from 5 to 15 would fire as in the first test.
  DataBreakpoint.state = 0;
  Receive(15);
  Assign(12);
  EXPECT_EQ(Count("Data breakpoint fired"), 0) << "state 0 reports nothing";
  EXPECT_EQ(RunMode, 1);
}

TEST_F(DataBreakpointRun, StatusLineTakesTheMessageUnlessAnErrorOwnsIt) {
  // Static, so that the lambdas below can use them without a capture; they outlive the test body
  // and are therefore reset first.
  static std::string status;
  static int locations;
  status.clear();
  locations = 0;
  MainTimerHook = MainTimerHooks{};
  MainTimerHook.showStatusText = [](const char* t) { status = t; };
  MainTimerHook.showDataBreakpointLocation = [](int, int, int) { ++locations; };
  SetDataBreakpointShowHook(ShowDataBreakpointInMainWindow);
  MainTimer.statusMessageKind = 5;
  Receive(5);
  Arm(10, 20);
  Receive(15);
  EXPECT_EQ(locations, 1);
  EXPECT_EQ(status, "") << "the error keeps the status line";
  EXPECT_EQ(MainTimer.statusMessageKind, 5);
  EXPECT_EQ(Count("Data breakpoint fired"), 1) << "the warning is still logged";
  MainTimer.statusMessageKind = 0;
  Assign(25);
  Assign(11);
  // 46 is the length of the searched text, so the status line has to end with it.
  EXPECT_EQ(status.rfind("when setting Speed = 11; previous value = 25 ."), status.size() - 46) << status;
  EXPECT_EQ(MainTimer.statusMessageKind, 4);
  // TearDown clears the show hook but not these hooks, so they are reset here.
  MainTimerHook = MainTimerHooks{};
}
}  // namespace
