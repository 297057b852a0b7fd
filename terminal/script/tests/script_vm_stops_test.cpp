// The full-speed loop runs whole statements, calls and returns as single steps, yet whatever stops a
// running script stops it exactly where it stopped it instruction by instruction: the end of a slice of
// n instructions, a breakpoint met when the debugger takes over from full speed, the main pass's budget
// (spent between slices) and the time-out of a call from the display. Each is checked on a tight integer
// loop and on a deep recursion against the machine's state after every single instruction, as the debug
// loop runs them through their handlers.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/script_display_link.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Line numbers count from 0, as the line map does.
const char* const kLoop =
    "var\n int i;\n int acc;\nendvar\n"   // 0-3
    "acc = 0;\n"                          // 4
    "for i = 1 to 2000000000\n"           // 5
    " acc = (acc + i * 3) % 1000003;\n"   // 6
    "next i\n"                            // 7
    "func Spin(int x)\n"                  // 8: what the display calls
    " while 1\n"
    "  x = (x + 3) % 1000003;\n"
    " endwhile\n"
    " return x;\n"
    "endfunc\n";
constexpr int kLoopBody = 6;

const char* const kRecursion =
    "var\n int r;\n int calls;\nendvar\n"   // 0-3
    "func Down(int n)\n"                     // 4
    " calls = calls + 1;\n"                  // 5
    " if n == 0 then\n"                      // 6
    "  return 0;\n"                          // 7: the deepest call
    " endif\n"                               // 8
    " return Down(n - 1) + 1;\n"             // 9
    "endfunc\n"                              // 10
    "func Dive(int n)\n"                     // 11: what the display calls
    " if n == 0 then\n"
    "  return 0;\n"
    " endif\n"
    " return Dive(n - 1) + 1;\n"
    "endfunc\n"
    "func Again(int x)\n"
    " while 1\n"
    "  x = Dive(10) + x;\n"
    " endwhile\n"
    " return x;\n"
    "endfunc\n"
    "while 1\n"                              // 23
    " r = Down(30);\n"
    "endwhile\n";
constexpr int kDeepest = 7;

// What an instruction leaves: where the machine goes on, its stack and frame, the call list, and the
// program's two globals.
struct State {
  uint32_t pc = 0, depth = 0, peak = 0;
  int32_t frame = 0, calls = 0;
  uint32_t g0 = 0, g1 = 0;
  bool operator==(const State&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "pc " << s.pc << " depth " << s.depth << " peak " << s.peak << " frame " << s.frame << " calls "
              << s.calls << " globals " << s.g0 << ", " << s.g1;
  }
};

class ScriptVmStopsTest : public ScriptVmTest {
 protected:
  void TearDown() override {
    ctx->call = ScriptCallState{};
    RunMode = 0;
  }
  void Start(const char* source, bool debug) {
    SetUp();
    ASSERT_EQ(CompileScript(source, int(strlen(source)), nullptr, 2), 0);
    ctx->running = 1;
    ctx->debug = debug ? 1 : 0;
    ctx->currentLine = -1;
  }
  State Now() const {
    return State{ctx->codePtr - ctx->codeStart, ctx->depth, ctx->stackPeak, ctx->call.frameBase, ctx->callCount,
                 Script_GlobalSlot(0)->value.payload, Script_GlobalSlot(1)->value.payload};
  }
  // The state before the first instruction and after each of the next `count`, one at a time through
  // the handlers.
  std::vector<State> Steps(const char* source, int count) {
    Start(source, true);
    std::vector<State> states{Now()};
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(ScriptRunSlice(st, 1, 1), 0);
      states.push_back(Now());
    }
    return states;
  }
  int LineOf(uint32_t pc) const { return CodeAddrToLine(pc); }
  // A call from the display raises the stack's high-water mark and leaves the rest as it was.
  static State PeakAside(State s) {
    s.peak = 0;
    return s;
  }
};

const struct {
  const char* name;
  const char* source;
  int line;   // where the breakpoint goes
} kPrograms[] = {{"integer loop", kLoop, kLoopBody}, {"recursion", kRecursion, kDeepest}};

TEST_F(ScriptVmStopsTest, SlicesEndAfterExactlyTheirInstructions) {
  for (const auto& p : kPrograms) {
    const std::vector<State> steps = Steps(p.source, 3000);
    for (int n : {1, 2, 3, 4, 7, 13, 500}) {
      Start(p.source, false);
      for (int done = n; done < int(steps.size()); done += n) {
        ASSERT_EQ(ScriptRunSlice(st, n, 1), 0);
        ASSERT_EQ(Now(), steps[size_t(done)]) << p.name << ", slices of " << n << ", after " << done;
      }
    }
  }
}

TEST_F(ScriptVmStopsTest, ABreakpointSetWhileRunningAtFullSpeedStopsOnItsLine) {
  for (const auto& p : kPrograms) {
    const std::vector<State> steps = Steps(p.source, 3000);
    Start(p.source, false);
    for (int k = 0; k < 7; ++k) ASSERT_EQ(ScriptRunSlice(st, 311, 1), 0);
    // The debug loop halts before the first instruction of a line it enters, the line where it takes
    // over included.
    size_t expected = 7 * 311;
    while (LineOf(steps[expected].pc) != p.line || (expected > 7 * 311 && LineOf(steps[expected - 1].pc) == p.line))
      ASSERT_LT(++expected, steps.size()) << p.name;
    ScriptSetLineRunFlags(p.line, SLR_BREAKPOINT);
    ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
    for (int k = 0; k < 20 && ctx->running; ++k) ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0);
    EXPECT_FALSE(ctx->running) << p.name;
    EXPECT_EQ(ctx->breakFlag, 1) << p.name;
    EXPECT_EQ(ctx->currentLine, p.line) << p.name;
    EXPECT_EQ(Now(), steps[expected]) << p.name << ", " << expected << " instructions";
  }
}

TEST_F(ScriptVmStopsTest, TheMainPassEndsBetweenSlices) {
  for (const auto& p : kPrograms) {
    const std::vector<State> steps = Steps(p.source, 2000);
    Start(p.source, false);
    ASSERT_EQ(ScriptRunMain(4), 1) << p.name;
    // However long the machine took, the pass ran whole slices of 500 instructions.
    const State now = Now();
    bool found = false;
    for (size_t done = 500; done < steps.size(); done += 500) found = found || now == steps[done];
    EXPECT_TRUE(found) << p.name << ": " << now;
  }
}

TEST_F(ScriptVmStopsTest, ADisplayCallThatNeverReturnsTimesOutAndTheProgramGoesOnWhereItWas) {
  const struct {
    const char* source;
    const char* call;
  } cases[] = {{kLoop, "Spin(1)"}, {kRecursion, "Again(1)"}};
  for (const auto& c : cases) {
    const std::vector<State> steps = Steps(c.source, 1300);
    Start(c.source, false);
    ctx->call.initDone = 1;
    RunMode = 1;
    Log_Open();
    TraceHist_Clear();
    ASSERT_EQ(ScriptRunSlice(st, 777, 1), 0);
    ASSERT_EQ(Now(), steps[777]);
    const char* cursor = c.call;
    char text[64];
    int type = 0;
    double value = 0;
    EXPECT_EQ(CallScriptFromDisplay(&cursor, text, sizeof text, &type, &value), 123) << c.call;
    EXPECT_EQ(PeakAside(Now()), PeakAside(steps[777])) << c.call;
    ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0);
    EXPECT_EQ(PeakAside(Now()), PeakAside(steps[1277])) << c.call;
  }
}

}  // namespace
