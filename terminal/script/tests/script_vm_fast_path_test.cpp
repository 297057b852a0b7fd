// The full-speed loop runs plain int cells in place; the debug loop always calls the opcode handlers.
// Both must leave the same values, the same errors and the same program counter.
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// The state that both loops have to agree on after a run: the result, global 0 with its type, the
// program counter as an offset into the code, and the stack depth.
struct Outcome {
  int result;
  uint32_t type, payload, codeOffset, depth;
  bool operator==(const Outcome& o) const {
    return result == o.result && type == o.type && payload == o.payload && codeOffset == o.codeOffset &&
           depth == o.depth;
  }
};

class ScriptVmFastPathTest : public ScriptVmTest {
 protected:
  // Assembles `code` storing into global 0 (declared as `declared`), runs it in the given mode.
  Outcome RunIn(bool debug, const std::function<void(Asm&)>& code, uint32_t declared = ST_INT) {
    // Each run needs a fresh machine, since one test makes thousands of them. The variable is
    // declared before the code is assembled, and the mode is set after Finish and before Run;
    // without that call the run stays at full speed.
    SetUp();
    Global(0, declared);
    code(a);
    Finish();
    if (debug) ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
    int r = Run();
    const ScriptValue& v = Script_GlobalSlot(0)->value;
    return {r, v.type, v.payload, ctx->codePtr - ctx->codeStart, ctx->depth};
  }
  // This proves only that the loops agree, not that the shared answer is right, so tests add a few
  // checks against known numbers.
  void ExpectSameInBothLoops(const std::function<void(Asm&)>& code, uint32_t declared = ST_INT) {
    Outcome fast = RunIn(false, code, declared);
    Outcome slow = RunIn(true, code, declared);
    EXPECT_TRUE(fast == slow) << "full speed: result " << fast.result << " type " << fast.type << " value "
                              << int32_t(fast.payload) << " pc " << fast.codeOffset << " depth " << fast.depth
                              << "; debug: result " << slow.result << " type " << slow.type << " value "
                              << int32_t(slow.payload) << " pc " << slow.codeOffset << " depth " << slow.depth;
  }
};

TEST_F(ScriptVmFastPathTest, IntOperatorsGiveTheHandlersResults) {
  const int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  // Eleven values in pairs under ten operators give 1210 cases. They sit at the ends of the range,
  // around zero and where products wrap: 65536 * 65536 is 2^32, which leaves 0 in 32 bits.
  const int32_t values[] = {kMin, kMin + 1, -1000003, -7, -1, 0, 1, 2, 7, 65536, kMax};
  const int ops[] = {0x24, 0x25, 0x26, 0x28, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};
  for (int op : ops)
    for (int32_t x : values)
      for (int32_t y : values) {
        SCOPED_TRACE(testing::Message() << "op " << op << " " << x << ", " << y);
        ExpectSameInBothLoops([=](Asm& a) {
          a.Int(x);
          a.Int(y);
          a.Op(op);
          a.Pop(0);
        });
      }
  // Spot checks against plain arithmetic: wrapping, and the remainder's sign following the dividend.
  EXPECT_EQ(int32_t(RunIn(false, [=](Asm& a) { a.Int(kMax); a.Int(kMax); a.Op(0x26); a.Pop(0); }).payload), 1);
  EXPECT_EQ(int32_t(RunIn(false, [=](Asm& a) { a.Int(kMin); a.Int(1); a.Op(0x25); a.Pop(0); }).payload), kMax);
  EXPECT_EQ(int32_t(RunIn(false, [=](Asm& a) { a.Int(-7); a.Int(3); a.Op(0x28); a.Pop(0); }).payload), -1);
  // The plain C++ remainder of these two overflows and can trap the processor, so the machine has
  // to answer 0 by another way.
  EXPECT_EQ(RunIn(false, [=](Asm& a) { a.Int(kMin); a.Int(-1); a.Op(0x28); a.Pop(0); }).payload, 0u);
  EXPECT_EQ(RunIn(false, [=](Asm& a) { a.Int(5); a.Int(0); a.Op(0x28); a.Pop(0); }).result, 12);
}

// Covers what the in-place int code cannot finish by itself: cells of other types, too few or too
// many cells, and targets outside the code. Depth and program counter matter most here, because a
// handler reached halfway must find the state as the debug loop would.
TEST_F(ScriptVmFastPathTest, MixedCellsAndFaultsLeaveTheSameState) {
  const std::vector<std::pair<const char*, std::function<void(Asm&)>>> cases = {
      {"float + int", [](Asm& a) { a.Float(1.5f); a.Int(2); a.Op(0x24); a.Pop(0); }},
      {"int < float", [](Asm& a) { a.Int(1); a.Float(1.5f); a.Op(0x2F); a.Pop(0); }},
      {"byte * int", [](Asm& a) { a.Typed(ST_BYTE, 200); a.Int(3); a.Op(0x26); a.Pop(0); }},
      {"float % int", [](Asm& a) { a.Float(7.0f); a.Int(2); a.Op(0x28); a.Pop(0); }},
      {"string + int", [](Asm& a) { a.Str("a"); a.Int(1); a.Op(0x24); a.Pop(0); }},
      {"float into an int variable", [](Asm& a) { a.Float(2.75f); a.Pop(0); }},
      {"add on one cell", [](Asm& a) { a.Int(1); a.Op(0x24); }},
      {"store on an empty stack", [](Asm& a) { a.Pop(0); }},
      {"global slot 600", [](Asm& a) { a.Op(0x13); ScriptEmitInt16(a.ctx, 600); }},
      {"stack full", [](Asm& a) { for (int i = 0; i < 300; ++i) a.Int(i); }},
      {"frame read past depth", [](Asm& a) { a.Op(0x41); }},
      {"jump outside the code", [](Asm& a) { a.Op24(0x04, 0xFFFFFF); }},
      {"popjz to outside the code", [](Asm& a) { a.Int(0); a.Op24(0x06, 0xFFFFFF); }},
      {"popjz on a float", [](Asm& a) {
         // The condition is a float zero. If the jump is taken, it lands behind the store of 9.
         a.Float(0.0f);
         uint32_t at = a.Op24(0x06);
         a.Int(9);
         a.Pop(0);
         a.Patch(at, a.Here());
       }},
      {"popjz on zero and on one", [](Asm& a) {
         // With 0 the jump skips the store of 5; with 1 it falls through and 1 + 5 = 6 is stored.
         for (int truth = 0; truth < 2; ++truth) {
           a.Int(truth);
           uint32_t at = a.Op24(0x94);
           a.Int(truth + 5);
           a.Pop(0);
           a.Patch(at, a.Here());
         }
       }},
      {"for over a float end", [](Asm& a) {
         a.Int(1);
         a.Pop(0);
         // The loop instruction finds the end and the step on the stack, while the loop variable
         // is global 0, set to 1 above. A float end next to int cells rules out the plain int
         // case.
         a.Float(3.0f);
         a.Int(1);
         a.Op(0x91);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitInt24(a.ctx, 0);
       }},
      {"for exit outside the code", [](Asm& a) {
         // The start of 5 is already past the end of 3, so the loop leaves at once, through an
         // exit address outside the code.
         a.Int(5);
         a.Pop(0);
         a.Int(3);
         a.Int(1);
         a.Op(0x91);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitInt24(a.ctx, 0xFFFFFF);
       }},
      {"frame cells", [](Asm& a) {
         // Two cells are pushed first so that the frame opcodes have something to read; on an
         // empty stack, 0x41 is a case of its own above.
         a.Int(4);
         a.Int(6);
         a.Op(0x41);
         a.Op(0x40);
         a.Op(0x26);
         a.Op(0x44);
         a.Op(0x40);
         a.Pop(0);
       }},
      {"recursion and a call with a string argument", [](Asm& a) {
         // Main code jumps over both procedures. The target is not known yet, so it is patched
         // once they are written.
         uint32_t over = a.Op24(0x04);
         uint32_t fib = a.Proc(true);
         // FrameRef(-4) is the argument. Below 2 it is returned as it is; otherwise the jump to
         // `big` leads to two calls, with the argument less 1 and less 2, whose results are added.
         a.Push(FrameRef(-4));
         a.Int(2);
         a.Op(0x2F);
         uint32_t big = a.Op24(0x06);
         a.Push(FrameRef(-4));
         a.Op(0x76);
         a.Patch(big, a.Here());
         a.Call(fib, 1, [&] { a.Push(FrameRef(-4)); a.Int(1); a.Op(0x25); });
         a.Call(fib, 1, [&] { a.Push(FrameRef(-4)); a.Int(2); a.Op(0x25); });
         a.Op(0x24);
         a.Op(0x76);
         a.End(fib, true);
         uint32_t takesText = a.Proc(false);
         a.End(takesText, false);
         a.Patch(over, a.Here());
         a.Call(takesText, 1, [&] { a.Str("abc"); });
         a.Op(0x79);
         a.Call(fib, 1, [&] { a.Int(12); });
         a.Pop(0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ExpectSameInBothLoops(c.second);
  }
  // The recursion case has to stay last in the list for this check: the twelfth Fibonacci number
  // is 144.
  EXPECT_EQ(RunIn(false, cases.back().second).payload, 144u);
  SCOPED_TRACE("float into an untyped variable");
  // Declared as 0, the variable gets a float and then an int, so the second store meets a cell
  // that the first has already written.
  ExpectSameInBothLoops([](Asm& a) { a.Float(2.75f); a.Pop(0); a.Int(3); a.Pop(0); }, 0);
}

}  // namespace
