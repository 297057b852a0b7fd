// Run modes, single steps and breakpoints on a compiled script.
#include <set>
#include <string>

#include "terminal/script/tests/script_compiler_samples.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Each assignment stores a different number, so the value of `i` tells how far a run got: 1 and 2
// before the call, 3 and 4 inside Sub, 5 after it. The line numbers at the right count from 0, as
// the debugger calls do.
const char* const kSource =
    "var\n"            // 0
    " int i;\n"        // 1
    "endvar\n"         // 2
    "i = 1;\n"         // 3
    "i = 2;\n"         // 4
    "Sub();\n"         // 5
    "i = 5;\n"         // 6
    "end_script\n"     // 7
    "proc Sub\n"       // 8
    " i = 3;\n"        // 9
    " i = 4;\n"        // 10
    "endproc\n";       // 11

class ScriptDebugTest : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    ASSERT_EQ(CompileScript(kSource, int(strlen(kSource)), nullptr, 2), 0);
    ctx->running = 1;
  }
  int I() const { return int32_t(Named("i")->value.payload); }
  // Sets the mode and runs one slice. 500 instructions are more than this script needs to reach
  // its next stop or its end, so one request is one complete debugger action. It resumes a script
  // that an earlier halt left with `running` at 0.
  void Request(int mode) {
    ScriptSetRunMode(ctx, mode);
    ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0);
  }
  // The first step runs the variable block and halts on the first statement.
  void StepToFirstStatement() {
    Request(SRM_STEP_LINE);
    ASSERT_EQ(ctx->currentLine, 3);
    ASSERT_EQ(I(), 0);
  }
};

TEST_F(ScriptDebugTest, StepLineEndsAtTheFirstInstructionOfTheNextLine) {
  StepToFirstStatement();
  Request(SRM_STEP_LINE);
  EXPECT_EQ(ctx->currentLine, 4);
  EXPECT_EQ(I(), 1);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(ctx->pendingRunMode, SRM_IDLE);
  Request(SRM_STEP_LINE);
  EXPECT_EQ(ctx->currentLine, 5);
  Request(SRM_STEP_LINE);  // into the procedure: its header line, then its first statement
  EXPECT_EQ(ctx->currentLine, 8);
  Request(SRM_STEP_LINE);
  EXPECT_EQ(ctx->currentLine, 9);
  EXPECT_EQ(ScriptCurrentScope(ctx), 1);
  EXPECT_TRUE(ScriptLineMapEntryAt(3)->runFlags & SLR_BEEN_HERE);
  EXPECT_FALSE(ScriptLineMapEntryAt(10)->runFlags & SLR_BEEN_HERE);
}

TEST_F(ScriptDebugTest, StepOverRunsTheCallAsOneLine) {
  StepToFirstStatement();
  Request(SRM_STEP_LINE);
  Request(SRM_STEP_LINE);
  ASSERT_EQ(ctx->currentLine, 5);
  Request(SRM_STEP_OVER);
  EXPECT_EQ(ctx->currentLine, 6);
  EXPECT_EQ(I(), 4);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(ctx->breakFlag, 1);
}

TEST_F(ScriptDebugTest, StepOutEndsWhenTheReturnBringsTheDepthToTheMark) {
  StepToFirstStatement();
  for (int i = 0; i < 4; ++i) Request(SRM_STEP_LINE);
  ASSERT_EQ(ctx->currentLine, 9);
  Request(SRM_STEP_OUT);
  EXPECT_EQ(I(), 4);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(ctx->breakFlag, 1);
  EXPECT_EQ(ScriptCurrentScope(ctx), 0);
  EXPECT_LE(ctx->currentLine, 6);
}

TEST_F(ScriptDebugTest, BreakpointHaltsBeforeItsLineAndRunContinues) {
  ScriptSetLineRunFlags(10, SLR_BREAKPOINT);
  Request(SRM_RUN_DEBUG);
  EXPECT_EQ(ctx->currentLine, 10);
  EXPECT_EQ(I(), 3);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(ctx->breakFlag, 1);
  // The second request starts on the breakpoint itself and has to get past it; halting there again
  // would leave `i` at 3.
  Request(SRM_RUN_DEBUG);
  EXPECT_EQ(I(), 5);
  EXPECT_EQ(ctx->call.mainEnded, 1);
}

TEST_F(ScriptDebugTest, BreakpointInADisplayCallEndsTheSliceWith126) {
  ScriptSetLineRunFlags(4, SLR_BREAKPOINT);
  ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
  EXPECT_EQ(ScriptRunSlice(st, 500, 13), 126);
  EXPECT_EQ(I(), 1);
}

TEST_F(ScriptDebugTest, FullSpeedIgnoresBreakpointsAndSlicesStopAfterNInstructions) {
  ScriptSetLineRunFlags(10, SLR_BREAKPOINT);
  ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
  ASSERT_EQ(ScriptRunSlice(st, 3, 1), 0);  // the variable block, the push and the store
  EXPECT_EQ(I(), 1);
  EXPECT_NE(ctx->call.mainEnded, 1);
  ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0);
  EXPECT_EQ(I(), 5);
  EXPECT_FALSE(ScriptLineMapEntryAt(3)->runFlags & SLR_BEEN_HERE);
}

TEST_F(ScriptDebugTest, HaltStopsBeforeTheFirstInstruction) {
  Request(SRM_HALT);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(ctx->codePtr, ctx->codeStart);
}

}  // namespace

// The instruction walk the link pass uses agrees with the lengths the emitters wrote and the machine
// reads: walking a compiled program lands exactly on its end, and every instruction the machine
// starts, one at a time, is a step of that walk.
class ScriptInstructionWalk : public ScriptVmTest {};

TEST_F(ScriptInstructionWalk, AgreesWithTheEmittersAndTheMachine) {
  const char* sources[] = {
      kSource,
      kRealisticScript,
      "var\n int i;\n string s;\nendvar\n"
      "tscreen.cell[1][2].bChar = 65;\ntscreen.cell[0][0].fg_color = 3;\ni = tscreen.cell[1][2].bChar;\n"
      "tscreen.xmax = 30;\ns = \"ab\" + \"c\";\ni = Twice(tscreen.cell[0][0].fg_color);\nend_script\n"
      "func Twice(int k)\n return k * 2 + tscreen.cx;\nendfunc\n",
  };
  for (const char* source : sources) {
    // Each source starts from a fresh machine, so code and globals of the one before cannot leak
    // in.
    SetUp();
    ASSERT_EQ(CompileScript(source, int(strlen(source)), nullptr, 2), 0) << source;
    std::set<uint32_t> starts;
    uint32_t p = ctx->codeStart;
    while (p < ctx->codeStart + ctx->codeSize) {
      starts.insert(p);
      uint32_t next = ScriptNextInstruction(p);
      // A length of zero would keep this loop on one instruction forever, so the test gives up at
      // once.
      ASSERT_GT(next, p);
      p = next;
    }
    EXPECT_EQ(p, ctx->codeStart + ctx->codeSize) << source;
    if (source == kRealisticScript) continue;   // needs the display variables of its application to run

    // In debug mode a slice of 1 runs one bytecode instruction, so `codePtr` is seen at each
    // start. The loop is capped at 5000 in case a script never ends.
    ctx->debug = 1;
    ctx->running = 1;
    std::set<uint32_t> visited;
    for (int i = 0; i < 5000 && ctx->running && !ctx->call.mainEnded && !st->resultCode; ++i) {
      EXPECT_TRUE(starts.count(ctx->codePtr)) << "machine at code offset " << ctx->codePtr - ctx->codeStart;
      visited.insert(ctx->codePtr);
      ScriptRunSlice(st, 1, 1);
    }
    // Requiring over a quarter of the starts rules out a run that stopped early and so proved
    // little.
    EXPECT_GT(visited.size(), starts.size() / 4) << source;
    EXPECT_EQ(st->resultCode, 0) << source;
    ctx->debug = 0;
  }
}
