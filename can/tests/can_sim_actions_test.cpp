// The automation: select/case blocks, continued conditions, breakpoints, F11 and the initialising flag.
#include "can/tests/can_sim_fixture.h"

namespace {
// Drives the automation lines and reads the outcome from simulator variables, line flags and the
// info text. Line fills one line's condition and reaction, counted from 0; Mark supplies a
// reaction that appends two decimal digits to sim.log, so the variable spells which lines ran and
// in what order. Pass zeroes that trail first, because reading an undefined variable is an error,
// and then runs the lines once.
class CanSimActions : public CanSimFixture {
 protected:
  void Line(int n, const char* condition, const char* reaction = "") {
    std::snprintf(CanSim.actions[n].ifText, sizeof CanSim.actions[n].ifText, "%s", condition);
    std::snprintf(CanSim.actions[n].thenText, sizeof CanSim.actions[n].thenText, "%s", reaction);
  }
  // Reaction that appends the line's number to sim.log.
  static std::string Mark(int n) { return "sim.log = sim.log * 100 + " + std::to_string(n); }
  void Pass() {
    Exec("sim.log = 0");
    CanSim_RunActions();
  }
};

TEST_F(CanSimActions, SelectCaseDefaultRunsOneBranch) {
  AddSignal("Gear", 0x100, 1, 0, 8);
  Line(0, "select sim.sig.Gear");
  Line(1, "case 1", Mark(2).c_str());
  // An empty condition continues the line above, so this mark appears for gear 1 only.
  Line(2, "", Mark(3).c_str());
  Line(3, "case 2 to 4", Mark(4).c_str());
  Line(4, "default", Mark(5).c_str());
  Line(5, "endselect");
  Line(6, "1", Mark(7).c_str());
  CanSim_Run();
  // Gear 3 runs marks 4 and 7: 0 * 100 + 4 = 4, then 4 * 100 + 7 = 407. Gear 1 runs marks 2, 3 and
  // 7, which gives 2, 203, 20307. Gears 2 and 4 check that both ends of the range belong to it.
  struct Case { int gear; double log; } cases[] = {{3, 407}, {1, 20307}, {7, 507}, {2, 407}, {4, 407}};
  for (const Case& c : cases) {
    CanSim.value[0] = c.gear;
    Pass();
    EXPECT_EQ(Eval("sim.log"), c.log) << "gear " << c.gear;
    EXPECT_EQ(CanSim.selectDepth, 0);
  }
}

TEST_F(CanSimActions, UnbalancedSelectsAreMarkedAndBounded) {
  Line(0, "endselect");
  Line(1, "case 1");
  CanSim_RunActions();
  EXPECT_TRUE(CanSim.actions[0].result & 0x10);
  EXPECT_STREQ(CanSim.actions[0].errorText, "Error 'endselect' without 'select'");
  EXPECT_TRUE(CanSim.actions[1].result & 0x10);
  EXPECT_EQ(CanSim.selectDepth, 0);
  // Six nested selects with no endselect. Only five levels exist, so the sixth overwrites the
  // value at level 5, and case 6 matches that.
  for (int i = 0; i < 6; ++i) Line(i, ("select " + std::to_string(i + 1)).c_str());
  Line(6, "case 6", "sim.hit = 1");
  Line(7, "select \"text\"");
  CanSim_RunActions();
  EXPECT_EQ(CanSim.selectDepth, 5) << "a sixth select reuses level 5";
  EXPECT_EQ(Eval("sim.hit"), 1);
  EXPECT_TRUE(CanSim.actions[7].result & 0x10);
  EXPECT_STREQ(CanSim.actions[7].errorText, "type conflict in 'select'-value");
}

TEST_F(CanSimActions, BreakpointPausesAndF11StepsThroughTheTrueLines) {
  CanSim.windowShown = 1;
  std::vector<int> shownLines;
  static std::vector<int>* shown;
  shown = &shownLines;
  CanSimWindow.goToAction = [](int line) { shown->push_back(line); };
  for (int i = 0; i < 14; ++i) Line(i, (i == 2 || i == 9 || i == 11) ? "1" : "0", Mark(i + 1).c_str());
  Line(5, "0", "sim.never = 1");
  CanSim.actions[5].result |= 0x40;   // a breakpoint on a false line never fires
  CanSim.actions[9].result |= 0x40;
  CanSim_Run();
  Pass();
  EXPECT_EQ(Eval("sim.log"), 3) << "line 3 ran, the pass stopped at line 10";
  EXPECT_EQ(CanSim.paused, 1);
  // Stored line numbers count from 0, those in the info text from 1.
  EXPECT_EQ(CanSim.stepLine, 9);
  EXPECT_STREQ(CanSim.infoText, "Conditional actions hit breakpoint in line 10, press F11 for single-step");
  EXPECT_EQ(CanSim.infoColour, 0xFFFF00u);
  EXPECT_EQ(CanSim.initialising, 1) << "a pass that ends at a breakpoint";
  Tick();   // paused: the pass returns at once
  EXPECT_EQ(Eval("sim.log"), 3);
  // Runs the waiting index 9, 3 * 100 + 10 = 310, skips the false index 10 and waits in front of
  // 11 without running it.
  CanSim_SingleStep();
  EXPECT_EQ(Eval("sim.log"), 310);
  EXPECT_EQ(CanSim.stepLine, 11);
  EXPECT_STREQ(CanSim.infoText, "Single-stepped over line 10, press F11 to step into line 12");
  EXPECT_EQ(shownLines, (std::vector<int>{9, 11}));
  // No true line follows index 11, so this step completes the pass, which clears the initialising
  // flag, and waits at the first true line of the next one.
  CanSim_SingleStep();
  EXPECT_EQ(Eval("sim.log"), 31012);
  EXPECT_EQ(CanSim.stepLine, 2) << "a new pass from the top";
  EXPECT_EQ(CanSim.initialising, 0);
  CanSim.actions[9].result &= ~0x40;
  CanSim_Resume();
  EXPECT_EQ(CanSim.paused, 0);
  EXPECT_STREQ(CanSim.infoText, "Resumed running after single-step debugging");
  EXPECT_EQ(CanSim_FindVariable("never"), -1);
}

TEST_F(CanSimActions, InitialisingHoldsThroughTheFirstCompletePass) {
  Line(0, "initialising", "sim.first = sim.first + 1");
  // The last of the 200 lines. Later passes overwrite sim.last, so after three ticks it holds the
  // latest pass's 0.
  Line(199, "1", "sim.last = initializing");
  Exec("sim.first = 0");
  CanSim_Run();
  Tick(3);
  EXPECT_EQ(Eval("sim.first"), 1);
  EXPECT_EQ(Eval("sim.last"), 0) << "cleared only after the whole pass";
  CanSim_Run();
  EXPECT_EQ(Eval("initialising"), 1);
}

TEST_F(CanSimActions, FailingReactionsAndConditionsAreReported) {
  CanSim.windowShown = 1;
  Line(0, "1", "sim.print(sim.undefined_one)");
  // A failing condition counts as not met: the line gets flag 0x10, where a failing reaction gets
  // 0x20, and sim.ran is never created.
  Line(1, "sim.undefined_two > 0", "sim.ran = 1");
  CanSim_RunActions();
  EXPECT_TRUE(CanSim.actions[0].result & 0x20);
  EXPECT_STREQ(CanSim.infoText, "undefined variable in reaction[1] near \"undefined_one\"");
  EXPECT_EQ(CanSim.infoKind, CANSIM_INFO_ERROR);
  EXPECT_TRUE(CanSim.actions[1].result & 0x10);
  EXPECT_EQ(CanSim_FindVariable("ran"), -1);
}

TEST_F(CanSimActions, DisplayBreakpointPausesOnlyWithItsOption) {
  CanSim_Run();
  CanSim_OnDisplayBreakpoint("the script");
  EXPECT_EQ(CanSim.paused, 0);
  CanSim.options |= CANSIM_OPT_PAUSE_ON_DISPLAY_BP;
  CanSim.windowShown = 1;
  CanSim_OnDisplayBreakpoint("the script");
  EXPECT_EQ(CanSim.paused, 1);
  EXPECT_STREQ(CanSim.infoText, "Paused after the DISPLAY APPLICATION hit a breakpoint in the script");
  CanSim_OnDisplayResumed();
  EXPECT_EQ(CanSim.paused, 0);
  EXPECT_STREQ(CanSim.infoText, "Resumed after the DISPLAY APPLICATION was allowed to run");
}

TEST_F(CanSimActions, InsertingALineMovesTheRestDown) {
  Line(0, "a");
  Line(198, "b");
  // The table is full at 200 lines, so the insertion pushes this one out.
  Line(199, "lost");
  CanSim_InsertActionLine(0);
  EXPECT_STREQ(CanSim.actions[0].ifText, "");
  EXPECT_STREQ(CanSim.actions[1].ifText, "a");
  EXPECT_STREQ(CanSim.actions[199].ifText, "b");
  EXPECT_EQ(CanSim.modified, 1);
}
}  // namespace
