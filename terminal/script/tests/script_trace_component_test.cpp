// The run part of the script's `trace` component, driven the way the virtual machine calls it: the
// operands on the value stack and the program counter on the code byte behind the token.
#include <gtest/gtest.h>

#include <cstring>

#include "terminal/core/trace_history.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_trace_component.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

namespace {

class ScriptTraceComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    Script_ExecState()->resultCode = 0;
    TraceHist_Init();
    TraceHist_Clear();
  }
  int Run(int code) {
    ScriptCodeAt(0x100)[0] = uint8_t(code);
    ctx->codePtr = ScriptCodeStart + 0x100;
    int err = TraceHist_ExecScriptCommand(ctx);
    EXPECT_EQ(ctx->codePtr, ScriptCodeStart + 0x101);
    return err;
  }
  int32_t PopInt() {
    int32_t v = -12345;
    EXPECT_TRUE(ScriptStack_PopInt(ctx, &v));
    return v;
  }
  std::string LastText() {
    TraceHist_Entry e{};
    int last = (TraceHist_WritePos() + 255) % 256;
    if (!TraceHist_ReadEntry(last, &e)) return "<none>";
    return std::string(reinterpret_cast<const char*>(e.payload));
  }
  ScriptContext* ctx = nullptr;
};

TEST_F(ScriptTraceComponentTest, PrintJoinsTheArgumentsFirstToLastUpTo80Characters) {
  // Arguments lie last to first below their count, as the compiled call leaves them.
  ScriptStack_PushInt(ctx, 5);
  ScriptStack_PushString(ctx, "count=", ST_STRING);
  ScriptStack_PushInt(ctx, 2);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(LastText(), "count=5");
  EXPECT_EQ(ctx->depth, 0u);

  std::string longText(70, 'a');
  ScriptStack_PushString(ctx, longText.c_str(), ST_STRING);
  ScriptStack_PushString(ctx, longText.c_str(), ST_STRING);
  ScriptStack_PushInt(ctx, 2);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(LastText().size(), 80u);
  EXPECT_EQ(ctx->depth, 0u);
}

TEST_F(ScriptTraceComponentTest, PrintRefusesACountBeyondTheStack) {
  ScriptStack_PushInt(ctx, 7);
  EXPECT_NE(Run(1), 0);
  EXPECT_EQ(Script_ExecState()->resultCode, 49);
}

TEST_F(ScriptTraceComponentTest, MembersReadAndAssign) {
  ScriptStack_PushInt(ctx, 0x11);
  EXPECT_EQ(Run(0x80), 0);
  EXPECT_EQ(TraceHist_GetFilter(), 0x11u);
  EXPECT_EQ(Run(0), 0);
  EXPECT_EQ(PopInt(), 0x11);

  ScriptStack_PushInt(ctx, 5);
  EXPECT_EQ(Run(0x82), 0);
  EXPECT_EQ(TraceHist_GetStopWhenFull(), 1);

  for (int i = 0; i < 250; ++i) TraceHist_AddText(1, "x");
  EXPECT_EQ(Run(3), 0);
  EXPECT_EQ(PopInt(), 236);
  EXPECT_EQ(Run(4), 0);
  EXPECT_EQ(PopInt(), 256);
  EXPECT_EQ(Run(5), 0);
  EXPECT_EQ(PopInt(), TraceHist_WritePos());
  EXPECT_EQ(Run(6), 0);
  EXPECT_EQ(PopInt(), TraceHist_GetFirstIndex());

  // can_blacklist: the value below the index when assigning; other slots read back as the index.
  ScriptStack_PushInt(ctx, 0x900);
  ScriptStack_PushInt(ctx, 2);
  EXPECT_EQ(Run(0x88), 0);
  ScriptStack_PushInt(ctx, 2);
  EXPECT_EQ(Run(8), 0);
  EXPECT_EQ(PopInt(), 0x20000900);
  ScriptStack_PushInt(ctx, 12);
  EXPECT_EQ(Run(8), 0);
  EXPECT_EQ(PopInt(), 12);

  ScriptStack_PushInt(ctx, 3);
  EXPECT_EQ(Run(7), 0);
  ScriptStackCell* top = ScriptStack_Top(ctx);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->value.type & 0xFF, ST_STRING);
  ScriptStack_Drop(ctx);

  EXPECT_EQ(Run(10), 0);
  EXPECT_EQ(PopInt(), 0);
  EXPECT_EQ(Run(11), 0);
  EXPECT_EQ(TraceHist_Count(), 0);
  EXPECT_EQ(ctx->depth, 0u);
}

TEST_F(ScriptTraceComponentTest, UnknownCodesAreIllegalSubTokens) {
  EXPECT_EQ(Run(12), 103);
  Script_ExecState()->resultCode = 0;
  EXPECT_EQ(Run(0x83), 103);   // num_entries cannot be assigned
}

}  // namespace
