// Compile-only tests of the script compiler: programs to bytecode, or to their first error and line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/script/script_code.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/stopwatch.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/host/sim_host.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_compiler_samples.h"

namespace {
std::string includeFolder;
void SetIncludeFolder(const std::string& folder) {
  includeFolder = folder;
  SimHostService.scriptIncludeFolder = []() -> const char* { return includeFolder.c_str(); };
}
}  // namespace

namespace {

class ScriptCompilerTest : public ::testing::Test {
 protected:
  // `noinit:` globals outlive a reset by design; tests start and end without any.
  static void WipeGlobals() {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
      ScriptGlobalSlot* s = Script_GlobalSlot(i);
      ScriptVal_Release(&s->value);
      memset(s, 0, sizeof *s);
      s->watchIndex = -1;
    }
  }
  void TearDown() override { WipeGlobals(); }
  void SetUp() override {
    ctx = GetScriptContext();
    WipeGlobals();
    ScriptResetStores();
    ScriptHeap_Reset();
    Script_ExecState()->resultCode = 0;
    SetIncludeFolder("");
  }
  int Compile(const std::string& src) { return ScriptCompileText(src.c_str(), int(src.size()), nullptr, 0); }
  std::string Hex() const {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < ctx->codeSize; ++i) {
      snprintf(b, sizeof b, i ? " %02X" : "%02X", ScriptCodeAt(i)[0]);
      s += b;
    }
    return s;
  }
  int ErrorLine() const { return Script_ExecState()->errorLine; }
  const ScriptGlobalSlot* Global(const char* name) const {
    int32_t ref = -1;
    return LookupScriptVariable(ctx, 0, name, &ref);
  }
  ScriptContext* ctx = nullptr;
};

struct CodeCase {
  const char* source;
  const char* code;
};

TEST_F(ScriptCompilerTest, ProgramsCompileToTheirBytecode) {
  const CodeCase cases[] = {
      // Only line `x = 1`: push 1, store into the new global 0, end_script.
      {"x = 1", "C1 16 00 09"},
      // Strength and grouping: a + b * c, a - b - c, 2 ** 3 ** 2 from the left, & below ==, << with +.
      {"a = 1; b = 2; c = 3;\r\nx = a + b * c;\r\ny = a - b - c;\r\nz = 2 ** 3 ** 2;\r\nw = a & b == c;\r\n"
       "v = a << 2 + 1;\r\n",
       "C1 16 00 C2 02 16 01 C2 03 16 02 14 00 14 01 14 02 26 24 16 03 14 00 14 01 25 14 02 25 16 04 C2 02 C2 03 "
       "29 C2 02 29 16 05 14 00 14 01 14 02 2C 32 16 06 14 00 C2 02 35 C1 24 16 07 09"},
      // Unary operators standing alone or behind a binary operator; typecast with its type word.
      {"a = 1;\r\nx = (-a) + a;\r\ny = a + -a;\r\nz = !(a);\r\nf = (float)a;\r\nm = ~a;\r\n",
       "C1 16 00 14 00 1E 14 00 24 16 01 14 00 14 00 1E 24 16 02 14 00 1F 16 03 14 00 50 02 00 00 00 16 04 14 00 20 "
       "16 05 09"},
      // The value of an assignment runs on over the line end up to the ';'.
      {"x = 1 +\r\n  2;\r\n", "C1 C2 02 24 16 00 09"},
      // Post increment; an element read and write with the index pushed before the access.
      {"var\r\n  int arr[3];\r\nendvar\r\ni = 0;\r\nx = i++;\r\nx = arr[i];\r\narr[1] = 5;\r\n",
       "CC 23 00 00 01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 60 99 00 00 FF FF FF FF 61 72 72 00 "
       "C0 16 01 14 01 21 01 00 16 02 14 01 17 05 00 00 00 FE 16 02 C2 05 C1 18 05 00 00 00 FE 09"},
      // Members of the array header (len with its dimension, size without: dimension 0) and the
      // array function cap, read and written.
      {"var\r\n  int arr[3];\r\nendvar\r\nx = arr.len(0);\r\ny = arr.size;\r\nz = arr.cap(1);\r\n"
       "arr.len(0) = 2;\r\narr.cap = 5;\r\nt = arr.type;\r\n",
       "CC 23 00 00 01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 60 99 00 00 FF FF FF FF 61 72 72 00 "
       "C0 17 05 00 00 00 E2 16 01 C0 17 05 00 00 00 E1 16 02 C1 17 05 00 00 00 F1 16 03 C2 02 C0 18 05 00 00 00 E2 "
       "C2 05 C0 18 05 00 00 00 F1 17 05 00 00 00 E0 16 04 09"},
      // The compiler's own keywords: sizeof, typeof, append with and without index, limit, addr,
      // init_done, and the time functions (arguments last to first; output variables popped).
      {"var\r\n  int a[3];\r\n  int n, y, m, dd;\r\nendvar\r\ns = sizeof(a);\r\nt = typeof(n);\r\n"
       "append(a, 5, &n)\r\nappend(a, 6)\r\nlimit(n, 0, 10)\r\np = addr(n);\r\ninit_done\r\n"
       "d = time.date_to_mjd(2024, 1, 2);\r\ntime.mjd_to_date(d, y, m, dd)\r\n",
       "CC 8A 00 00 01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 C0 99 00 00 01 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 C2 99 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "C4 99 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 C6 99 00 00 01 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 C8 99 00 00 FF FF FF FF 61 00 6E 00 79 00 6D 00 64 64 00 1C 00 00 BC 16 "
       "05 1C 01 00 BD 16 06 1C 00 00 C2 05 1C 01 00 BE 1C 00 00 C2 06 C0 BE 1C 01 00 C0 C2 0A BF 1C 01 00 16 07 07 "
       "C2 02 C1 C3 E8 07 DC 00 16 08 14 08 DC 01 16 02 16 03 16 04 09"},
      // String literals with an encoding prefix push with their encoding's opcode.
      {"s = a\"x\";\r\nt = u\"y\";\r\n", "62 03 78 00 16 00 63 03 79 00 16 01 09"},
      // Waits: the time, then the wait instruction.
      {"wait_ms(1000)\r\nwait_resume\r\n", "C3 E8 03 9C 9D 09"},
      // A procedure without parameters called as a statement: result slot, count, call, drop 2.
      {"proc p\r\nendproc\r\np\r\n", "70 03 00 71 C0 C0 73 00 00 00 78 02 09"},
      // Two parameters: arguments last to first, one discard of 4 cells.
      {"proc p(int a, int b)\r\nendproc\r\np(1, 2)\r\n", "70 03 00 71 C0 C2 02 C1 C2 02 73 00 00 00 78 04 09"},
      // An `out` parameter is stored back into its variable; the result stays for the assignment.
      {"func f(out int r)\r\n  r = 5;\r\n  return 1;\r\nendfunc\r\nvar\r\n  int v;\r\nendvar\r\ny = f(v);\r\n",
       "74 09 00 C2 05 4D 04 C1 76 75 02 02 CC 21 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "6C 99 00 00 FF FF FF FF 76 00 C0 14 00 C1 77 00 00 00 79 16 00 16 01 09"},
      // String functions with their defaults; a keyword function in an expression.
      {"s = \"abcdef\";\r\nx = substr(s, 2);\r\ny = atoi(s);\r\nz = chr(65);\r\n",
       "60 08 61 62 63 64 65 66 00 16 00 14 00 C2 02 C3 FF 7F AD 09 16 01 14 00 C2 10 C0 AD 00 16 02 C2 41 AC 16 "
       "03 09"},
      // Label, statement after it, goto linked to the label line's first code address.
      {"start: x = 1 : goto start", "01 06 73 74 61 72 74 C1 16 00 80 00 00 00 09"},
      {"return", "82 09"},
      {"x = 1;\r\nselect x\r\nendselect\r\n", "C1 16 00 14 00 88 8F 09"},
      // if/then/endif on one line.
      {"x = 1;\r\nif x > 1 then y = 2; endif\r\n", "C1 16 00 14 00 C1 2E 06 0F 00 00 C2 02 16 01 87 09"},
      {"a = 1;\r\nif a == 1 then\r\n  b = 1;\r\nelif a == 2 then\r\n  b = 2;\r\nelse\r\n  b = 3;\r\nendif\r\n",
       "C1 16 00 14 00 C1 2C 06 12 00 00 C1 16 01 04 27 00 00 14 00 C2 02 2C 06 23 00 00 C2 02 16 01 04 27 00 00 "
       "C2 03 16 01 87 09"},
      // Labels with skips; break to the end; enter_next_case into the next body; a case after default;
      // a text case; else as default.
      {"x = 1;\r\nselect x\r\ncase 1:\r\n  y = 1;\r\n  break;\r\ndefault:\r\n  y = 2;\r\n  enter_next_case\r\n"
       "case 3 to 4:\r\n  y = 3;\r\ncase \"abc\":\r\n  y = 4;\r\nelse\r\n  y = 5;\r\nendselect\r\n",
       "C1 16 00 14 00 88 89 0E 00 01 00 00 00 C1 16 01 04 41 00 00 8C 0B 00 C2 02 16 01 04 2A 00 00 8A 0F 00 03 00 "
       "00 00 04 00 00 00 C2 03 16 01 8B 07 0C 00 61 62 63 00 C2 04 16 01 8C 07 00 C2 05 16 01 8F 09"},
      {"i = 0;\r\nwhile i < 10\r\n  i = i + 1;\r\nendwhile\r\nrepeat\r\n  i = i - 1;\r\nuntil i == 0\r\n",
       "C0 16 00 14 00 C2 0A 2F 06 16 00 00 14 00 C1 24 16 00 04 03 00 00 97 14 00 C1 25 16 00 14 00 C0 2C 98 16 "
       "00 00 09"},
      // start, store, jump L_test; L_inc: step, push, add, store; L_test: end, step, 0x91 v exit; body;
      // jump L_inc.
      {"FOR i = 10 TO 1 STEP -1\r\nNEXT\r\n",
       "C2 0A 16 00 04 0F 00 00 C2 FF 14 00 24 16 00 C1 C2 FF 91 00 00 1C 00 00 04 08 00 00 09"},
      // A local line inside a procedure and a store to the local.
      {"proc q\r\n  local int k;\r\n  k = 3;\r\nendproc\r\n",
       "70 27 00 02 C7 1F 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF "
       "C2 03 44 71 09"},
      // The trace component: print with its argument count, an assignment (code | 0x80), reads, an
      // indexed read and write, a call.
      {"trace.print(\"hi\", 5)\r\ntrace.enable = traceCAN1\r\nn = trace.num_entries;\r\ne = trace.entry(3);\r\n"
       "trace.can_blacklist[2] = 0x123\r\ntrace.clear()\r\n",
       "C2 05 60 04 68 69 00 C2 02 DE 01 C2 11 DE 80 DE 03 16 00 C2 03 DE 07 16 01 C3 23 01 C2 02 DE 88 DE 0B 09"},
  };
  for (const CodeCase& t : cases) {
    SetUp();
    EXPECT_EQ(Compile(t.source), 0) << t.source << "\nerror text: " << ctx->errorText << " line " << ErrorLine();
    EXPECT_EQ(Hex(), t.code) << t.source;
  }
}

struct ErrorCase {
  const char* source;
  int code;
  int line;
  const char* text = nullptr;   // the detail text kept with the error, when the case has one
};

TEST_F(ScriptCompilerTest, ProgramsStopAtTheirFirstError) {
  const ErrorCase cases[] = {
      {"a = 1; b = 2;\r\nx = -a + b;\r\n", 2, 1},
      {"a = 1;\r\nx = 1\r\ny = 2\r\n", 2, 2},   // the value runs on into the next line
      {"func f(int a, int b)\r\n  return a + b;\r\nendfunc\r\nx = f(1);\r\n", 3, 3},
      {"x = chr 65;\r\n", 4, 0},
      {"var\r\n  int arr[3];\r\nendvar\r\nz = arr.cap;\r\n", 4, 3},
      {"x = (1 + 2;\r\n", 5, 0},
      {"const\r\n  int a[3 = {1, 2, 3};\r\nendconst\r\n", 7, 1},
      {"const\r\n  int a[2] = 1, 2;\r\nendconst\r\n", 8, 1},
      {"const\r\n  int a[2] = {1, 2, 3};\r\nendconst\r\n", 9, 1},
      {"const\r\n  float f = 1;\r\nendconst\r\n", 11, 1},
      {"typedef\r\n  tP = struct\r\n    int x;\r\n    int y;\r\n  endstruct\r\nendtypedef\r\nconst\r\n"
       "  tP p = 1, 2;\r\nendconst\r\n",
       8, 7},
      {"typedef\r\n  tP = struct\r\n    int x;\r\n    int y;\r\n  endstruct\r\nendtypedef\r\nconst\r\n"
       "  tP p = { 1, 2.5 };\r\nendconst\r\n",
       11, 7},
      {"const\r\n  byte b[] = (nosuch) 5;\r\nendconst\r\n", 35, 1},
      {"const\r\n  byte b[1] = $ABCD;\r\nendconst\r\n", 9, 1},
      {"  start: x = 1\r\n", 14, 0, "start: x = 1"},
      {"var\r\n  int a[0];\r\nendvar\r\n", 17, 1},
      {"var\r\n  int a[1 + \"1e20\"];\r\nendvar\r\n", 17, 1},
      {"trace\r\n", 18, 0},
      {"typedef\r\n  tP = struct\r\n    int x;\r\n  endstruct\r\nendtypedef\r\nvar\r\n  tP p;\r\nendvar\r\n"
       "p.z = 1;\r\n",
       19, 8, "z"},
      {"x = #(1/0);\r\n", 12, 0},
      {"x = trace.entry[1;\r\n", 21, 0},
      {"a$b = 1;\r\n", 37, 0},
      {"const\r\n  x = 5\r\nendconst\r\n", 30, 1},
      {"const\r\n  int a[2] = {1 2};\r\nendconst\r\n", 31, 1},
      {"proc\r\nendproc\r\n", 32, 0},
      {"#pragma strict\r\nx = 5\r\n", 33, 1, "x"},
      {"const\r\n  x 5;\r\nendconst\r\n", 34, 1},
      {"var\r\n  foo x;\r\nendvar\r\n", 35, 1},
      {"x = 1;\r\nselect x\r\ncase 1.5:\r\nendselect\r\n", 36, 2},
      {"x = #y;\r\n", 36, 0},
      {"x = 1;\r\nselect x\r\ncase 1 to \"a\":\r\nendselect\r\n", 38, 2},
      {"x = y;\r\n", 40, 0, "y"},
      {"x = ((((((((((((((((((((1))))))))))))))))))));\r\n", 41, 0},
      {"goto nowhere\r\n", 46, 0, "nowhere"},
      {"a12345678901234567890123456789012345678901 = 1;\r\n", 52, 0},
      {"var\r\n  int a[3];\r\nendvar\r\n"
       "x = a[1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1];\r\n",
       53, 3},
      {"for i = 1 to 2\r\n  x = i;\r\n", 60, 0},
      {"next\r\n", 61, 0},
      {"for i = 1 to 2\r\nnext j\r\n", 62, 1, "j"},
      {"x = 1;\r\nif x\r\n", 70, 1},
      {"else\r\n", 71, 0},
      {"endif\r\n", 72, 0},
      {"case 1\r\n", 73, 0},
      {"x = 1;\r\nselect x\r\ncase 5:\r\ncase 5:\r\nendselect\r\n", 74, 3},
      {"endselect\r\n", 75, 0},
      {"x = 1;\r\nselect x\r\ncase 1:\r\n", 76, 2},
      {"x = 1;\r\nselect x\r\ny = 2;\r\nendselect\r\n", 77, 2},
      {"x = 1;\r\nwhile x\r\n", 78, 1},
      {"endwhile\r\n", 79, 0},
      {"repeat\r\n", 80, 0},
      {"x = 1;\r\nuntil x\r\n", 81, 1},
      {"proc a\r\nproc b\r\nendproc\r\n", 84, 1},
      {"break\r\n", 85, 0},
      {"proc a\r\n", 86, 0},
      {"endproc\r\n", 87, 0},
      {"endfunc\r\n", 88, 0},
      {"a = 1;\r\nfunc f(out int r)\r\n  return 1;\r\nendfunc\r\nx = f(a + 1);\r\n", 92, 4},
      {"x = foo(1);\r\n", 94, 0, "foo"},
      {"clr\r\n", 94, 0},
      {"const\r\n  double d = 1.5;\r\nendconst\r\n", 94, 1},
      {"chr = 5\r\n", 104, 0},
      {"x = trace.clear;\r\n", 104, 0},
      {"typedef\r\n  tP = struct\r\n    int x;\r\n  endstruct\r\n  tP = struct\r\n    int y;\r\n  endstruct\r\n"
       "endtypedef\r\n",
       113, 4, "tP"},
      {"x = 1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1;\r\n",
       129, 0},
  };
  for (const ErrorCase& t : cases) {
    SetUp();
    int err = Compile(t.source);
    EXPECT_EQ(err, t.code) << t.source << "\nerror text: " << ctx->errorText;
    EXPECT_EQ(ErrorLine(), t.line) << t.source;
    if (t.text) {
      EXPECT_STREQ(ctx->errorText, t.text) << t.source;
    }
    EXPECT_EQ(ctx->compiled, 0) << t.source;
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(t.line);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, t.code) << t.source;
  }
}

TEST_F(ScriptCompilerTest, SymbolTableOverflowAndMissingContext) {
  std::string many = "const\r\n";
  for (int i = 0; i < 1100; ++i) many += "  c" + std::to_string(i) + " = " + std::to_string(i) + ";\r\n";
  many += "endconst\r\n";
  EXPECT_EQ(Compile(many), 42);
  ParseContext pc{};
  pc.cursor = "1 + 2";
  EXPECT_EQ(CompileExpr(&pc, 0), 83);
  EXPECT_EQ(ScriptCompileExpression(&pc), 83);
  EXPECT_EQ(ScriptCompileStatement(&pc), 83);
}

TEST_F(ScriptCompilerTest, DeepNestingIsRefusedNotOverflowed) {
  auto nest = [](const char* open, int n) {
    std::string s = "x = ";
    for (int i = 0; i < n; ++i) s += open;
    s += "1";
    for (int i = 0; i < n; ++i) s += ")";
    return s + ";\r\n";
  };
  EXPECT_EQ(Compile(nest("int(", 20)), 0);
  EXPECT_EQ(Compile(nest("int(", 5000)), 41);
  EXPECT_EQ(Compile(nest("chr(", 5000)), 41);
  EXPECT_EQ(Compile("x = #" + nest("(", 20000).substr(4)), 41);
  EXPECT_EQ(Compile("var\r\n  int a[" + std::string(20000, '(') + "1];\r\nendvar\r\n"), 41);
}

std::vector<int> ProgressPasses;
void RecordProgress(int pass, int) { ProgressPasses.push_back(pass); }

TEST_F(ScriptCompilerTest, ProgressIsReportedAtTheEndOfEachPass) {
  ProgressPasses.clear();
  std::string src = "x = 1;\r\n";
  ASSERT_EQ(ScriptCompileText(src.c_str(), int(src.size()), RecordProgress, 0), 0);
  EXPECT_EQ(ProgressPasses, (std::vector<int>{0, 1, 2}));
  ProgressPasses.clear();
  EXPECT_EQ(ScriptCompileText("endif", 5, RecordProgress, 0), 72);
  EXPECT_EQ(ProgressPasses, (std::vector<int>{0, 1}));
}

// The stopwatch of the yielding waits starts with a successful compilation, not with a failed one.
TEST_F(ScriptCompilerTest, ASuccessfulCompilationStartsTheContextStopwatch) {
  auto startedSecondsAgo = [this](int seconds) {
    int64_t start = 0;
    TIM_StopwatchStart(&start);
    start -= int64_t(seconds) * 100000;   // units of 10 us
    std::memcpy(ctx->call.waitStopwatch, &start, sizeof start);
  };
  startedSecondsAgo(5);
  ASSERT_NE(Compile("endif"), 0);
  EXPECT_GE(ScriptWaitStopwatchMs(ctx), 5000) << "a failed compilation leaves it alone";
  ASSERT_EQ(Compile("x = 1;\r\n"), 0);
  EXPECT_LT(ScriptWaitStopwatchMs(ctx), 1000);
  startedSecondsAgo(5);
  ScriptResetContext(ctx);
  EXPECT_LT(ScriptWaitStopwatchMs(ctx), 1000);
}

TEST_F(ScriptCompilerTest, SourceLinesForTheErrorView) {
  const char* text = "first\r\nsecond line\r\n\r\nlast";
  int n = int(strlen(text));
  char line[8];
  EXPECT_EQ(ScriptGetSourceLine(text, n, 1, line, sizeof line), 1);
  EXPECT_STREQ(line, "second ");   // cut to the buffer
  EXPECT_EQ(ScriptGetSourceLine(text, n, 2, line, sizeof line), 1);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(ScriptGetSourceLine(text, n, 3, line, sizeof line), 1);
  EXPECT_STREQ(line, "last");
  EXPECT_EQ(ScriptGetSourceLine(text, n, 4, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(ScriptGetSourceLine(text, n, -1, line, sizeof line), 0);
  EXPECT_EQ(ScriptGetSourceLine(nullptr, 0, 0, line, sizeof line), 0);
}

TEST_F(ScriptCompilerTest, OnlyTheFirstOfTwoErrorsIsKept) {
  EXPECT_EQ(Compile("x = 1;\r\ny = zz;\r\nendif\r\n"), 40);
  EXPECT_EQ(ErrorLine(), 1);
  EXPECT_STREQ(ctx->errorText, "zz");
  ScriptCompileError err = Script_LastCompileError();
  EXPECT_EQ(err.code, 40);
  EXPECT_EQ(err.line, 1);
  EXPECT_STREQ(err.nearText, "zz");
}

TEST_F(ScriptCompilerTest, ImplicitGlobalsAndStrictMode) {
  ASSERT_EQ(Compile("x = 5\r\n"), 0);
  ASSERT_NE(Global("x"), nullptr);
  EXPECT_EQ(Global("x")->value.type, 1u);
  ASSERT_EQ(Compile("s$ = \"a\";\r\nf! = 1.5;\r\n"), 0);
  EXPECT_EQ(Global("s$")->value.type & 0xFF, 3u);
  EXPECT_EQ(Global("f!")->value.type, 2u);
}

TEST_F(ScriptCompilerTest, WarningsAreRecordedWithoutStopping) {
  // Strict mode: `next` without its variable, and an argument of a doubtful type.
  ASSERT_EQ(Compile("#pragma strict\r\nvar\r\n  int i;\r\n  string s;\r\nendvar\r\nproc p(int a)\r\nendproc\r\n"
                    "for i = 1 to 2\r\nnext\r\np(s)\r\n"),
            0);
  EXPECT_EQ(ScriptLineMapEntryAt(8)->status, 63);
  EXPECT_EQ(ScriptLineMapEntryAt(9)->status, 64);
  EXPECT_EQ(ctx->compiled, 1);
}

TEST_F(ScriptCompilerTest, DeclarationsEnterSymbolsAndBlocks) {
  ASSERT_EQ(Compile("const\r\n  int a[] = {1, 2, 3};\r\n  x = 2.5;\r\n  byte b = 300;\r\nendconst\r\n"
                    "func f(OUT int r, In string s[])\r\n  return 1;\r\nendfunc\r\n"),
            0)
      << ctx->errorText;
  const ScriptSymbol* a = FindSymbol(ctx, 0, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type & 0x1FFFF, 0x11001u);   // int, one dimension, constant
  EXPECT_EQ(a->paramCount, 3);
  const ScriptSymbol* x = FindSymbol(ctx, 0, "x");
  ASSERT_NE(x, nullptr);
  float f;
  memcpy(&f, &x->constValue, 4);
  EXPECT_EQ(f, 2.5f);
  const ScriptSymbol* b = FindSymbol(ctx, 0, "b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type & 0xFF, 4u);
  const ScriptSymbol* fn = FindSymbol(ctx, 0, "f");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->paramCount, 2);
  EXPECT_EQ(fn->paramTypes[0], 0x40001u);
  EXPECT_EQ(fn->paramTypes[1], 0x1003u);
  // The typedef of the edge case: type 64 of 16 bytes, y at offset 4 with 3 elements.
  ASSERT_EQ(Compile("typedef\r\n  tP = struct\r\n    int x;\r\n    int y[3];\r\n  endstruct\r\nendtypedef\r\n"), 0);
  const ScriptTypeDesc* d = ScriptFindTypeByName(ctx, "tP");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->typeId & 0xFF, 64u);
  EXPECT_EQ(d->size, 16);
  ASSERT_EQ(d->memberCount, 2);
  EXPECT_STREQ(d->members[1].name, "y");
  EXPECT_EQ(d->members[1].offset, 4u);
  EXPECT_EQ(d->members[1].dim[0], 3);
}

TEST_F(ScriptCompilerTest, StructConstantsAndByteBlobsAreWrittenIntoTheCode) {
  ASSERT_EQ(Compile("typedef\r\n  tP = struct\r\n    int x;\r\n    string name;\r\n    float f;\r\n  endstruct\r\n"
                    "endtypedef\r\nconst\r\n  tP origin = { 7, \"abc\", 2.5 };\r\n  byte blob[] = $ABC;\r\n"
                    "  byte text[] = (string) \"hi\";\r\nendconst\r\n"),
            0)
      << ctx->errorText;
  auto word = [](uint32_t at) { return ScriptSpace_Read32(at); };
  const ScriptSymbol* origin = FindSymbol(ctx, 0, "origin");
  ASSERT_NE(origin, nullptr);
  uint32_t entry = ScriptCodeStart + uint32_t(origin->location);
  EXPECT_EQ(word(entry), 64u);
  uint32_t data = word(entry + 4);
  EXPECT_EQ(word(data), 7u);
  EXPECT_STREQ(ScriptSpace_Text(word(data + 4)), "abc");
  float f;
  uint32_t bits = word(data + 8);
  memcpy(&f, &bits, 4);
  EXPECT_EQ(f, 2.5f);
  EXPECT_STREQ(ScriptSpace_Text(word(entry + 8)), "origin");

  const ScriptSymbol* blob = FindSymbol(ctx, 0, "blob");
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->paramCount, 2);   // $ABC gives 0x0A 0xBC
  uint32_t header = word(ScriptCodeStart + uint32_t(blob->location) + 4);
  const uint8_t* bytes = static_cast<const uint8_t*>(ScriptSpace_Span(header + 64, 2));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0xBC);
  const ScriptSymbol* text = FindSymbol(ctx, 0, "text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->paramCount, 3);   // "hi" and its terminating zero
}

TEST_F(ScriptCompilerTest, NoinitVariablesSurviveARecompilation) {
  const char* v1 = "var\r\n  noinit:\r\n  int counter;\r\n  int log[10];\r\nendvar\r\n";
  ASSERT_EQ(Compile(v1), 0);
  ScriptGlobalSlot* counter = const_cast<ScriptGlobalSlot*>(Global("counter"));
  ASSERT_NE(counter, nullptr);
  counter->value.payload = 42;
  ScriptResetRuntime();
  ASSERT_EQ(Compile(v1), 0);
  ASSERT_NE(Global("counter"), nullptr);
  EXPECT_EQ(Global("counter")->value.payload, 42u);
  // The noinit array keeps its elements while its declaration stays; other sizes create it anew.
  auto element3 = [&]() -> uint32_t* {
    const ScriptGlobalSlot* log = Global("log");
    if (!log || log->kind != 3) return nullptr;
    return static_cast<uint32_t*>(ScriptSpace_Span(log->value.payload + 64 + 3 * 4, 4));
  };
  ASSERT_NE(element3(), nullptr);
  *element3() = 77;
  ScriptResetRuntime();
  ASSERT_EQ(Compile(v1), 0);
  ASSERT_NE(element3(), nullptr);
  EXPECT_EQ(*element3(), 77u);
  ScriptResetRuntime();
  ASSERT_EQ(Compile("var\r\n  noinit:\r\n  int counter;\r\n  int log[12];\r\nendvar\r\n"), 0);
  ASSERT_NE(element3(), nullptr);
  EXPECT_EQ(*element3(), 0u);
  // Another type creates the variable anew.
  ScriptResetRuntime();
  ASSERT_EQ(Compile("var\r\n  noinit:\r\n  float counter;\r\nendvar\r\n"), 0);
  EXPECT_EQ(Global("counter")->value.type, 2u);
  EXPECT_EQ(Global("counter")->value.payload, 0u);
}

TEST_F(ScriptCompilerTest, RealisticScriptCompiles) {
  ASSERT_EQ(Compile(kRealisticScript), 0) << ctx->errorText << " line " << ErrorLine();
  EXPECT_EQ(ctx->compiled, 1);
  EXPECT_NE(ScriptEventHandlerSymbol(ScriptHandlerKindByName("OnKeyDown")), nullptr);
  EXPECT_NE(ScriptEventHandlerSymbol(ScriptHandlerKindByName("OnPageEnter")), nullptr);
  EXPECT_EQ(ScriptEventHandlerSymbol(ScriptHandlerKindByName("OnPenDown")), nullptr);
  EXPECT_GT(ctx->codeSize, 1000u);
}

TEST_F(ScriptCompilerTest, LineAndSizeLimits) {
  // Lines 0..9999 compile; a script that goes on past them is refused, not cut.
  std::string big;
  for (int i = 0; i < 9999; ++i) big += "x = x + 1;\r\n";
  ASSERT_EQ(Compile(big), 0);
  EXPECT_EQ(Compile(big + "x = x + 1;\r\n"), 0);
  EXPECT_EQ(Compile(big + "x = x + 1;\r\nx = x + 1;\r\n"), 41);
  EXPECT_EQ(ErrorLine(), 10000);
  // 0x40000 bytes of source (padded by comments) compile; more is cut at the buffer's size.
  std::string full;
  while (full.size() < 0x40000 - 80) full += "y = 2; // padding padding padding padding padding padding\r\n";
  full.resize(0x40000, ' ');
  EXPECT_EQ(Compile(full), 0) << ctx->errorText << " line " << ErrorLine();
  int n = 0;
  ScriptSourceText(&n);
  EXPECT_LE(n, 0x40000);
}

TEST_F(ScriptCompilerTest, CodeSpaceOverflowIsOutOfMemory) {
  std::string big;
  const std::string line = "x = \"" + std::string(72, 'a') + "\";\r\n";
  for (int i = 0; i < 9000; ++i) big += line;
  EXPECT_EQ(Compile(big), 41);
}

TEST_F(ScriptCompilerTest, RunTimeResetHelpers) {
  ASSERT_EQ(Compile("var\r\n  int a;\r\n  string s;\r\nendvar\r\na = 5;\r\n"), 0);
  ScriptGlobalSlot* a = const_cast<ScriptGlobalSlot*>(Global("a"));
  ASSERT_NE(a, nullptr);
  a->value.payload = 9;
  for (int i = 0; i < 29; ++i) ScriptStack_PushInt(ctx, i);
  ScriptStack_PushString(ctx, "x", 3);
  EXPECT_EQ(ScriptFreeMemoryPercent(ctx), 88);   // 100 - (30 * 100 + 100) / 256
  ScriptResetContext(ctx);
  EXPECT_EQ(ctx->depth, 0u);
  EXPECT_EQ(ctx->codePtr, ctx->codeStart);
  ScriptClearGlobals();
  EXPECT_EQ(Global("a")->value.payload, 0u);
  EXPECT_EQ(ScriptFreeMemoryPercent(ctx), 99);
  EXPECT_GE(ScriptHeapPeak(), 0);
}

// Argument scanners and pointer arguments as the library handlers use them, on a text of their own.
class ScriptArgumentTest : public ScriptCompilerTest {
 protected:
  ParseContext* Prepare(const char* text) {
    ASSERT_OK(Compile("var\r\n  int n;\r\nendvar\r\n"));
    ScriptCodeReset(ctx);
    ctx->compilePass = 1;
    ctx->currentLine = 0;
    pc = ParseContext{};
    pc.cursor = text;
    pc.script = ctx;
    return &pc;
  }
  void ASSERT_OK(int err) { ASSERT_EQ(err, 0); }
  std::string Arg(const char* p) const {
    if (!p) return "<none>";
    std::string s;
    while (*p && *p != ',' && *p != ')' && *p != '\r' && *p != '\n') s += *p++;
    return s;
  }
  ParseContext pc{};
};

TEST_F(ScriptArgumentTest, NamedColonAndBareArguments) {
  const char* names[] = {"x", "y", "z", "w", nullptr};
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  ParseContext* c = Prepare("(5, z = 7)");
  EXPECT_EQ(CollectCallArguments(c, 0, 3, &count, starts, lines, names), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Arg(starts[0]), "5");
  EXPECT_EQ(starts[1], nullptr);
  EXPECT_EQ(Arg(starts[2]), "7");
  EXPECT_EQ(CompileCallArguments(c, count, 0, nullptr, starts, lines), 0);
  EXPECT_EQ(Hex(), "C2 07 C0 C2 05");   // last to first; the left-out one is 0

  c = Prepare("(y = 1, 2)");
  EXPECT_EQ(CollectCallArguments(c, 0, 3, &count, starts, lines, names), 27);
  c = Prepare("(w = 1)");
  EXPECT_EQ(CollectCallArguments(c, 0, 3, &count, starts, lines, names), 25);
  c = Prepare("(1, 2, 3, 4)");
  EXPECT_EQ(CollectCallArguments(c, 0, 3, &count, starts, lines), 25);
  c = Prepare("(1, 2");
  EXPECT_EQ(CollectCallArguments(c, 0, 3, &count, starts, lines), 5);

  c = Prepare("(a:b, c)");
  EXPECT_EQ(CollectCallArguments(c, SCA_COLON_SPLITS, 8, &count, starts, lines), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(Arg(starts[1]), "b");
  c = Prepare("= 1, n + 2\r\nnext line");
  EXPECT_EQ(CollectCallArguments(c, SCA_NO_PARENS, 8, &count, starts, lines), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(Arg(starts[1]), "n + 2");
}

TEST_F(ScriptArgumentTest, ExpressionTypeIsSharedOrMixed) {
  EXPECT_EQ(CompileExpr(Prepare("1 + 2.5"), 0), 0);
  EXPECT_EQ(ScriptComp.lastExprType, 0);
  EXPECT_EQ(CompileExpr(Prepare("n + n * 2"), 0), 0);
  EXPECT_EQ(ScriptComp.lastExprType, 1);
  EXPECT_EQ(CompileExpr(Prepare("\"a\" + \"b\""), 0), 0);
  EXPECT_EQ(ScriptComp.lastExprType & 0xFF, 3);
  // 18 open parentheses may be pending, the 19th is one too many.
  EXPECT_EQ(CompileExpr(Prepare("((((((((((((((((((1))))))))))))))))))"), 0), 0);
  EXPECT_EQ(CompileExpr(Prepare("(((((((((((((((((((1)))))))))))))))))))"), 0), 41);
}

TEST_F(ScriptArgumentTest, PointerArguments) {
  EXPECT_EQ(ScriptCompilePointerArg(Prepare("&n)"), ST_INT), 0);
  EXPECT_EQ(Hex(), "1C 00 00");
  EXPECT_EQ(ScriptCompilePointerArg(Prepare("addr(n))"), ST_INT), 0);
  EXPECT_EQ(Hex(), "1C 00 00");
  EXPECT_EQ(ScriptCompilePointerArg(Prepare("can_rx_msg)"), ST_CANMSG), 0);
  EXPECT_EQ(Hex().substr(0, 2), "7B");
  EXPECT_EQ(ScriptCompilePointerArg(Prepare(")"), ST_INT), 0);
  EXPECT_EQ(Hex(), "");
  EXPECT_EQ(ScriptCompilePointerArg(Prepare("n)"), ST_FLOAT), 11);
  EXPECT_EQ(ScriptCompilePointerArg(Prepare("can_tx_msg)"), ST_INT), 11);
  EXPECT_EQ(ScriptCompilePointerArg(Prepare("nosuch)"), ST_INT), 33);
}

class ScriptIncludeTest : public ScriptCompilerTest {
 protected:
  void SetUp() override {
    ScriptCompilerTest::SetUp();
    char tmpl[] = "/tmp/vistrel_inc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    SetIncludeFolder(dir);
  }
  void TearDown() override {
    ScriptCompilerTest::TearDown();
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void Write(const char* name, const char* text) {
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  std::string dir;
};

TEST_F(ScriptIncludeTest, IncludedTextGoesBetweenMarkerLines) {
  Write("lib.inc", "proc libp\r\nendproc\r\n");
  ASSERT_EQ(Compile("#include \"lib.inc\"\r\nx = 1;\r\n"), 0) << ctx->errorText;
  int n = 0;
  std::string text = ScriptSourceText(&n);
  EXPECT_EQ(text.rfind("#include \"lib.inc\"\r\n##begin_include \"lib.inc\" date=", 0), 0u) << text;
  EXPECT_NE(text.find("DO NOT EDIT THIS PART !\r\nproc libp\r\nendproc\r\n\r\n##end_include \"lib.inc\"\r\nx = 1;"),
            std::string::npos)
      << text;
  EXPECT_TRUE(ScriptLineMapEntryAt(2)->runFlags & SLR_MARK);
  // Compiling the grown text again replaces the section by the file's current contents.
  Write("lib.inc", "proc libq\r\nendproc\r\n");
  std::string again = text;
  ASSERT_EQ(Compile(again), 0) << ctx->errorText;
  std::string text2 = ScriptSourceText(&n);
  EXPECT_NE(text2.find("proc libq"), std::string::npos);
  EXPECT_EQ(text2.find("proc libp"), std::string::npos);
}

TEST_F(ScriptIncludeTest, MissingFileKeepsTheOldSectionAsAWarning) {
  std::string src = "#include \"gone.inc\"\r\n##begin_include \"gone.inc\" date=x\r\nproc g\r\nendproc\r\n\r\n"
                    "##end_include \"gone.inc\"\r\ng\r\n";
  ASSERT_EQ(Compile(src), 0) << ctx->errorText;
  EXPECT_EQ(ScriptLineMapEntryAt(0)->status, 115);
  EXPECT_EQ(ScriptLineMapEntryAt(2)->runFlags & 0x18, 0x18u);
}

TEST_F(ScriptIncludeTest, SpecialFilesAreMissingIncludesNotHangs) {
  ASSERT_EQ(mkfifo((dir + "/pipe.inc").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder.inc").c_str(), 0700), 0);
  for (const char* src : {"#include \"pipe.inc\"\r\nx = 1;\r\n", "#include \"folder.inc\"\r\nx = 1;\r\n"}) {
    ScriptCompilerTest::SetUp();
    SetIncludeFolder(dir);
    ASSERT_EQ(Compile(src), 0) << src << ctx->errorText;
    EXPECT_EQ(ScriptLineMapEntryAt(0)->status, 115) << src;
  }
}

TEST_F(ScriptIncludeTest, NamesOutsideTheFolderAreRefused) {
  Write("ok.inc", "x = 1;\r\n");
  ASSERT_EQ(symlink("/etc/hostname", (dir + "/link.inc").c_str()), 0);
  const char* bad[] = {"#include \"/etc/hostname\"\r\n", "#include \"../x.inc\"\r\n", "#include \"a/../../x.inc\"\r\n",
                       "#include \"\\\\etc\\\\x\"\r\n", "#include \"link.inc\"\r\n"};
  for (const char* src : bad) {
    ScriptCompilerTest::SetUp();
    SetIncludeFolder(dir);
    EXPECT_EQ(Compile(src), 54) << src;
    EXPECT_EQ(ErrorLine(), 0);
  }
}

}  // namespace

TEST_F(ScriptCompilerTest, EveryApplicationCompileStartsWithoutAStringEncoding) {
  // A default left behind by anything before (a literal read with another default) must not
  // mark the plain strings of the next compile; a prefix still marks its own.
  const char* src = "const\r\n  plain = \"ab\";\r\n  utf = u\"cd\";\r\nendconst\r\n";
  for (int leftover : {0, 1, 2, 3}) {
    ScriptDefaultStringEncoding = leftover;
    ASSERT_EQ(CompileScript(src, int(strlen(src)), nullptr, 2), 0) << ctx->errorText;
    const ScriptSymbol* plain = FindSymbol(ctx, 0, "plain");
    const ScriptSymbol* utf = FindSymbol(ctx, 0, "utf");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(utf, nullptr);
    EXPECT_EQ(plain->type & STF_ENCODING, 0u) << "left over: " << leftover;
    EXPECT_EQ(utf->type & STF_ENCODING, ScriptEncodingTypeBits(3)) << "left over: " << leftover;
  }
}
