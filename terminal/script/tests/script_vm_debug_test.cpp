// Run modes, single steps and breakpoints on a compiled script.
#include <string>

#include "terminal/script/tests/script_vm_fixture.h"

namespace {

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
