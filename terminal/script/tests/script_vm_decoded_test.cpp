// The full-speed loop runs a decoded form of the code with fused runs of instructions; the debug loop
// runs the bytecode one instruction at a time. Both must leave exactly the same state: screen, result
// code, program counter, stack depth and peak, and every global's type and value, whatever the slice
// size (a slice may end inside a fused run).
#include <ostream>
#include <string>
#include <vector>

#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// What a run leaves behind, in a form that two runs can be compared by. The comparison is
// defaulted, so a field added here takes part in it without further work; it therefore has to hold
// something that does not depend on where blocks happen to lie in memory.
struct RunState {
  std::string screen;
  int result = 0;
  uint32_t pc = 0, depth = 0, peak = 0;
  // One entry for each slot read, with the type in the upper 32 bits and the payload, where it can
  // be compared, in the lower 32.
  std::vector<uint64_t> globals;
  std::vector<std::string> texts;   // of the string globals
  bool operator==(const RunState&) const = default;
  // The test library finds this function through the type and calls it when a comparison fails.
  // Globals are compared but not printed here. Texts are cut to 40 characters with the full length
  // beside them, because some scripts build strings of 32767 characters.
  friend void PrintTo(const RunState& s, std::ostream* os) {
    *os << "result " << s.result << ", pc " << s.pc << ", depth " << s.depth << ", peak " << s.peak << ", screen ["
        << s.screen << "], texts of " << s.texts.size() << " strings";
    for (const std::string& t : s.texts) *os << " [" << t.substr(0, 40) << "](" << t.size() << ")";
  }
};

class ScriptVmDecodedTest : public ScriptVmTest {
 protected:
  // Compiles and runs a script in slices of `slice` instructions, at full speed or in debug mode.
  RunState RunWith(const std::string& source, bool debug, int slice) {
    // A single test calls RunWith many times, while the framework sets the fixture up once, so
    // each run makes its own fresh machine. The machine of the last run stays in place afterwards,
    // and tests read `ctx` and the named variables from it.
    SetUp();
    RunState out;
    if (int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2)) {
      // A script that does not compile returns at once with the negated error number and no
      // globals, so it cannot equal a script that ran.
      out.result = -err;
      return out;
    }
    ctx->running = 1;
    ctx->debug = debug ? 1 : 0;
    // The loop ends on an error through its condition, and on a normal end or a halt through the
    // break. The result is stored before that check, so an error in the last slice is kept. The
    // cap stops a script that would never end; with slices of 1 it still allows two million
    // instructions.
    for (int i = 0; i < 2000000 && !out.result; ++i) {
      out.result = ScriptRunSlice(st, slice, 1);
      if (ctx->call.mainEnded || !ctx->running) break;
    }
    out.screen = Screen(3);
    // Taken relative to the start of the code, so that the offset means the same in each run
    // wherever the code was placed.
    out.pc = ctx->codePtr - ctx->codeStart;
    out.depth = ctx->depth;
    // A fused run need not push the cells that its single instructions would have pushed, yet it
    // has to report the same highest depth as the debug loop.
    out.peak = ctx->stackPeak;
    // Sixteen slots are more than the eight variables of the largest script here.
    for (int g = 0; g < 16; ++g) {
      const ScriptValue& v = Script_GlobalSlot(g)->value;
      // Only types up to ST_FLOAT carry their value in the payload as compared here. For others
      // the payload may be the place of a heap block, which can differ between two equal runs, so
      // 0 stands in for it. An int holding 5 gives its type shifted up by 32 bits, plus 5.
      out.globals.push_back(uint64_t(v.type) << 32 | (v.type <= ST_FLOAT ? v.payload : 0));
      // The characters of a string are compared here in place of its block's address. Array and
      // record contents are not collected at all; the scripts bring them into the comparison by
      // printing elements or sums of them.
      if (ScriptBaseType(v.type) == ST_STRING && ScriptVal_Text(&v)) out.texts.push_back(ScriptVal_Text(&v));
    }
    return out;
  }
};

// Each script runs once in the debug loop to give the reference and then at full speed with
// several slice sizes. No expected values are written down: the debug loop, which takes one
// instruction at a time, decides what is right. A new case therefore needs only a name and a
// source, but it has to print something or end in an error.
TEST_F(ScriptVmDecodedTest, FullSpeedAndDebugModeLeaveTheSameState) {
  // The word "error" in a name is what tells the test to expect a failure, so names have to be
  // chosen with care. Numbers in the scripts are picked to reach edges. In the longest-text case,
  // 14 doublings of one letter give 16384, 255 * 64 adds 16320, and 62 and 1 more make 32767. The
  // failing twin adds 63 instead, stands at 32767 before its last loop, and breaks on the next
  // letter. In the wrap-around case `a` becomes 1 + 4 + 8 + 16 = 29.
  const struct {
    const char* name;
    const char* source;
  } cases[] = {
      {"integer loop",
       "var\n int i;\n int acc;\nendvar\nacc = 0;\n"
       "for i = 1 to 300\n acc = (acc + i * 3) % 1003;\nnext i\nprint(acc)\n"},
      {"recursion",
       "func Fib(int n)\n if n < 2 then\n  return n;\n endif\n return Fib(n - 1) + Fib(n - 2);\nendfunc\n"
       "var\n int r;\nendvar\nr = Fib(9);\nprint(r)\n"},
      {"wrap-around and comparisons",
       "var\n int a;\n int b;\n int c;\nendvar\n"
       "a = 2147483647;\nb = a + 1;\nc = a * 3;\n"
       "a = (b < 0) + (c <= 5) * 2 + (b == b) * 4 + (a != b) * 8 + (a >= b) * 16 + (b > a) * 32;\n"
       "b = -7 % 3;\nc = -2147483647 - 1;\nc = c % -1 + c - 1;\nprint(a, \" \", b)\n"},
      {"a loop stepping down, a while loop, locals in a procedure",
       "proc P(int n)\n print(n * 2 - 1, \",\")\nendproc\n"
       "var\n int i;\n int w;\nendvar\n"
       "for i = 9 to 1 step -4\n P(i);\nnext i\n"
       "w = 0;\nwhile w < 5\n w = w + 2;\nendwhile\nprint(w)\n"},
      {"floats and strings where ints are fused",
       "var\n int i;\n float f;\n string s;\nendvar\n"
       "f = 1.5;\ns = \"a\";\n"
       "for i = 1 to 4\n f = f + i * 2;\n s = s + \"b\";\nnext i\nprint(f, \" \", s)\n"},
      {"arrays: int and byte, one and two dimensions, a float element stored into an int array",
       "var\n int i;\n int j;\n int s;\n int a[10];\n byte b[3][4];\n float f[3];\nendvar\n"
       "for i = 0 to 9\n a[i] = i * i;\nnext i\n"
       "for i = 0 to 2\n for j = 0 to 3\n  b[i][j] = i * 100 + j * 50;\n next j\nnext i\n"
       "f[1] = 2.5;\na[2] = f[1];\na[3] = a[3] + 1;\na[8] = 0;\n"
       "s = 0;\nfor i = 0 to 9\n s = s + a[i] + b[i % 3][i % 4];\nnext i\nprint(s, \" \", b[2][3], \" \", a.len(0), \" \", a[3])\n"},
      {"records: int members of structure array elements in place, other members through the handlers",
       "typedef\n tR = struct\n  int a;\n  float f;\n  string s;\n  int b;\n endstruct\nendtypedef\n"
       "var\n int k;\n int sum;\n tR r[5];\nendvar\n"
       "for k = 0 to 4\n r[k].a = k * 3;\n r[k].b = r[k].a + k;\n r[k].f = r[k].b / 2.0;\n r[k].s = \"x\";\nnext k\n"
       "sum = 0;\nfor k = 0 to 4\n sum = sum + r[k].b % 4 + r[k].f;\nnext k\nprint(sum, \" \", r[4].s, \" \", r.len(0))\n"},
      {"string characters read and written in place, an empty string through the handler",
       "var\n int i;\n int n;\n string t;\n string e;\nendvar\n"
       "t = \"abcdef\" + ansi_chr(200);\nn = 0;\n"
       "for i = 0 to 8\n n = n + t[i];\nnext i\n"
       "t[1] = 120;\nt[2] = 300;\ne[0] = 65;\nprint(n, \" \", t, \" [\", e, \"] \", e[0])\n"},
      {"strings appended in place, past their blocks' room, at the longest text, through the handlers",
       "var\n int i;\n int n;\n string s;\n string t;\n string u;\nendvar\n"
       "s = \"\";\nu = \"q\";\n"
       "for i = 1 to 150\n s = s + \"ab\";\n t = s + \"c\";\n u = u + \"\";\nnext i\n"
       "u = \"x\";\nfor i = 1 to 14\n u = u + u;\nnext i\nu = u + (\"w\" * 255) * 64;\nu = u + (\"v\" * 62);\n"
       "u = u + \"y\";\n"
       "n = strlen(u);\nprint(strlen(s), \" \", strlen(t), \" \", n, \" \", s[299], \" \", t[300])\n"},
      {"an error: a string appended in place past the longest text",
       "var\n int i;\n string u;\nendvar\n"
       "u = \"x\";\nfor i = 1 to 14\n u = u + u;\nnext i\nu = u + (\"w\" * 255) * 64;\nu = u + (\"v\" * 63);\n"
       "for i = 1 to 3\n u = u + \"z\";\nnext i\nprint(strlen(u))\n"},
      {"an error inside a fused append: an int variable plus a text",
       "var\n int i;\n string s;\n int k;\nendvar\ns = \"a\";\n"
       "for i = 1 to 5\n s = s + \"b\";\n k = k + \"b\";\nnext i\n"},
      {"an error: a record index past the end after the element's place is known",
       "typedef\n tR = struct\n  int a;\n  int b;\n endstruct\nendtypedef\n"
       "var\n int k;\n tR r[4];\nendvar\nfor k = 0 to 9\n r[k].b = r[k].a + k;\nnext k\n"},
      {"an error: a negative second index of a two-dimensional byte array after good ones",
       "var\n int i;\n int n;\n byte b[3][4];\nendvar\nfor i = 2 to -2 step -1\n b[i][1] = i;\n n = n + b[1][i];\nnext i\n"},
      {"element statements in one run each: sums, updates, stores; a while loop with an if inside",
       "typedef\n tR = struct\n  int a;\n  int b;\n  int c;\n endstruct\nendtypedef\n"
       "var\n int i;\n int k;\n int n;\n int sum;\n float f;\n int a[8];\n byte b[2][5];\n tR r[6];\nendvar\n"
       "for i = 0 to 7\n a[i] = 7;\n a[i] = a[i] * i;\nnext i\n"
       "for i = 0 to 1\n for k = 0 to 4\n  b[i][k] = i * 7 - k;\n  b[i][k] = b[i][k] + 250;\n next k\nnext i\n"
       "for k = 0 to 5\n r[k].a = k;\n r[k].b = r[k].a % 4;\n r[k].c = r[k].b - k;\n r[k].a = r[k].a + r[k].c;\n"
       " r[k].b = r[k].b * r[k].a;\n a[k] = a[k] - r[k].b;\nnext k\n"
       "sum = 0;\nn = 0;\nfor i = 0 to 7\n sum = sum + a[i];\nnext i\n"
       "for i = 0 to 1\n for k = 0 to 4\n  n = n + b[i][k];\n next k\nnext i\n"
       "for k = 0 to 5\n sum = sum - r[k].c;\nnext k\n"
       "f = 0.5;\nf = f + a[3];\ni = 0;\nwhile i < 20\n i = i + 3;\n if i >= 10 then\n  n = n + 1;\n endif\nendwhile\n"
       "print(sum, \" \", n, \" \", f, \" \", b[1][4], \" \", r[5].a, \" \", a.len(0), \" \", b.len(1))\n"},
      {"an error inside an element sum: an index past the end",
       "var\n int i;\n int sum;\n int a[8];\nendvar\nfor i = 0 to 9\n sum = sum + a[i];\nnext i\n"},
      {"an error inside an element update: a zero divisor",
       "typedef\n tR = struct\n  int a;\n  int b;\n endstruct\nendtypedef\n"
       "var\n int k;\n int z;\n tR r[6];\nendvar\nz = 0;\n"
       "for k = 0 to 5\n r[k].a = k + 1;\n r[k].b = r[k].a % z;\nnext k\n"},
      {"an error inside an element update: a write past the end of a shorter array",
       "var\n int i;\n int a[8];\n int c[3];\nendvar\nfor i = 0 to 7\n c[i] = a[i] + 1;\nnext i\n"},
      {"an error inside an element update from two elements: a byte array read past its end",
       "var\n int i;\n int a[8];\n byte b[5];\nendvar\nfor i = 0 to 7\n b[i] = a[i] + 3;\n a[i] = a[i] - b[i];\nnext i\n"},
      {"an error inside an expression stored into an element: a zero divisor",
       "var\n int i;\n int z;\n int a[8];\nendvar\nz = 3;\nfor i = 0 to 7\n a[i] = i % z + 1;\n z = z - 1;\nnext i\n"},
      {"an error inside an element store: a write past the end",
       "var\n int i;\n byte b[4];\nendvar\nfor i = 0 to 7\n b[i] = 1;\nnext i\n"},
      {"an error inside a fused expression and store: a zero divisor",
       "var\n int i;\n int z;\n int acc;\nendvar\nz = 0;\nacc = 1;\n"
       "for i = 1 to 10\n acc = (acc + i * 3) % 1000;\n acc = (acc + i * 3) % z;\nnext i\n"},
      {"an error: an array index out of range",
       "var\n int i;\n int a[5];\nendvar\nfor i = 0 to 9\n a[i] = i;\nnext i\n"},
      {"an error: a float loop variable",
       "var\n float x;\n int n;\nendvar\nn = 0;\nfor x = 1 to 3\n n = n + 1;\nnext x\nprint(n)\n"},
      {"an error inside a fused run: zero divisor",
       "var\n int i;\n int z;\n int acc;\nendvar\nz = 0;\nacc = 1;\n"
       "for i = 1 to 10\n acc = acc + i;\n acc = (acc + i) % z;\nnext i\n"},
      {"elements and string characters compared and branched on, read into sums",
       "var\n int i;\n int n;\n int m;\n int a[10];\n string t;\nendvar\nt = \"abcabcab\";\n"
       "for i = 0 to 9\n a[i] = i % 3;\nnext i\n"
       "for i = 0 to 9\n if a[i] == 1 then\n  n = n + 1;\n endif\n if t[i] == 98 then\n  m = m + t[i];\n endif\nnext i\n"
       "print(n, \" \", m)\n"},
      {"a string's characters read while the string is replaced",
       "var\n int i;\n int n;\n string t;\n string u;\nendvar\nu = \"hello\";\n"
       "for i = 0 to 5\n t = u + itoa(i);\n n = n + t[5] + t[i];\n u = u + \"!\";\nnext i\n"
       "print(n, \" \", t)\n"},
      {"an error: a character read from a string emptied after its characters were read",
       "var\n int i;\n int n;\n string t;\nendvar\nt = \"hello\";\n"
       "for i = 0 to 5\n n = n + t[i];\n if i == 3 then\n  t[0] = 0;\n endif\nnext i\n"},
      {"a recursive function with a local, returning the sum of a call and the local",
       "func Sum(int n)\n local int t;\n t = n * 2;\n if n == 0 then\n  return t;\n endif\n return Sum(n - 1) + t;\nendfunc\n"
       "var\n int r;\nendvar\nr = Sum(12);\nprint(r)\n"},
      {"an error inside an element updated from itself: a zero divisor in two dimensions",
       "var\n int i;\n int j;\n int z;\n int b[3][4];\nendvar\nz = 2;\n"
       "for i = 0 to 2\n for j = 0 to 3\n  b[i][j] = i * 4 + j;\n  b[i][j] = b[i][j] % z;\n next j\nnext i\n"
       "z = 0;\nfor i = 0 to 2\n b[i][1] = b[i][1] + z;\n b[i][2] = b[i][2] % z;\nnext i\n"},
      {"a string sum stored into an int after a fused loop",
       "var\n int i;\n string s;\n int acc;\nendvar\ns = \"x\";\n"
       "for i = 1 to 10\n acc = acc + i;\nnext i\nacc = s + s;\nprint(acc)\n"},
  };
  for (const auto& c : cases) {
    // One reference is enough for all slice sizes, since the debug loop has no fused runs that a
    // slice could cut.
    const RunState reference = RunWith(c.source, true, 500);
    const bool fails = std::string(c.name).find("error") != std::string::npos;
    // Guards the case itself. If an error script ran through, or a normal one failed, both loops
    // might still agree and the comparison would prove nothing.
    EXPECT_EQ(reference.result != 0, fails) << c.name << ": " << reference.result;
    // Two blank screens would be equal too, so a script that ends normally has to have printed
    // something. Failing scripts are exempt because most stop before their print.
    EXPECT_TRUE(fails || reference.screen.size() > 1) << c.name;
    // The small sizes make slices end at different places inside a fused run, so that the machine
    // has to stop and resume there; 500 lets the runs go through whole.
    for (int slice : {1, 2, 3, 5, 8, 500}) {
      EXPECT_EQ(RunWith(c.source, false, slice), reference) << c.name << ", slices of " << slice;
    }
  }
}

TEST_F(ScriptVmDecodedTest, ErrorsInsideFusedRunsReportTheLineOfTheFailingPart) {
  // Line 9 (from 1) divides by zero in the middle of a fused expression and store.
  const std::string source =
      "var\n int i;\n int z;\n int acc;\nendvar\nz = 0;\n"
      "for i = 1 to 10\n acc = acc + i;\n acc = (acc + i) % z;\nnext i\n";
  // RunWith leaves its machine standing, so the line and the variable below are those of the
  // failed run.
  RunState fast = RunWith(source, false, 500);
  EXPECT_NE(fast.result, 0);
  // Lines count from 0 here: the loop head is 6, the plain sum 7 and the failing remainder 8.
  // Reporting 7 would mean that the error was charged to the start of a wider run and not to the
  // failing part.
  EXPECT_EQ(ScriptCurrentLine(ctx), 8);
  // The first pass makes `acc` 0 + 1 = 1. The failing statement must not store anything over it.
  EXPECT_EQ(Named("acc")->value.payload, 1u);   // the line before ran once
}

TEST_F(ScriptVmDecodedTest, RecompilingAChangedScriptNeverRunsTheOldCode) {
  // The three sources differ in a single digit, so their code has the same length and layout.
  // Decoded code kept from the run before would leave 15 where 21 is due, and going back to 5
  // catches a form kept from two runs before.
  for (int k : {5, 7, 5}) {
    const std::string source = "var\n int x;\n int i;\nendvar\nfor i = 1 to 3\n x = i * " + std::to_string(k) +
                               ";\nnext i\n";
    RunState s = RunWith(source, false, 500);
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(int32_t(Named("x")->value.payload), 3 * k);
  }
}

TEST_F(ScriptVmDecodedTest, DebugRequestsFromFullSpeedStopAtTheRightPlace) {
  const std::string source =
      "var\n int i;\n int acc;\nendvar\nacc = 0;\n"
      "for i = 1 to 1000\n acc = (acc + i * 3) % 1003;\nnext i\nacc = 1;\n";
  // A slice end inside the loop and a breakpoint set while running: the next debug slice stops on the
  // body's line with the loop state the full-speed slices left.
  RunWith(source, false, 1);
  // The run above went to the end of the script, so a new machine is needed to stop in the middle
  // of the loop.
  SetUp();
  ASSERT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 0);
  ctx->running = 1;
  // Nine slices of 7 make 63 instructions, which is far from the end of the 1000 passes. The
  // result has to stay 0, as a slice running out is not an error.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ScriptRunSlice(st, 7, 1), 0);
  // Remembered before the switch to the debug loop, to show below that no passes were lost or
  // repeated in between.
  const uint32_t i0 = Named("i")->value.payload;
  ScriptSetLineRunFlags(6, SLR_BREAKPOINT);
  ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
  // Debug slices run until the breakpoint clears `running`; the limit of 20 keeps a missed
  // breakpoint from looping on.
  for (int i = 0; i < 20 && ctx->running; ++i) ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0);
  EXPECT_FALSE(ctx->running);
  EXPECT_EQ(ctx->currentLine, 6);
  // The recorded line and the line looked up from the program counter are kept separately, so both
  // are checked.
  EXPECT_EQ(CodeAddrToLine(ctx->codePtr - ctx->codeStart), 6);
  // The body is reached again in the same pass or the next one, so `i` grows by 0 or 1. The
  // subtraction is unsigned: if `i` had gone back, the result would be huge and the check would
  // fail.
  EXPECT_LE(Named("i")->value.payload - i0, 1u);
  // A single step from there runs exactly one instruction of the bytecode.
  const uint32_t at = ctx->codePtr;
  ScriptSetRunMode(ctx, SRM_STEP_INSTRUCTION);
  // The slice would allow 500 instructions, so it is the step mode that has to end it after one.
  ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0);
  EXPECT_EQ(ctx->codePtr, ScriptNextInstruction(at));
}

}  // namespace
