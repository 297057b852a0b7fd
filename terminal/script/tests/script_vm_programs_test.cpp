// Compiled scripts and what they print on the text screen.
#include <string>

#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// One test body runs many scripts here, so a run is folded into one string: compile errors, run
// errors and screen text all come back the same way, and a table can expect any of them.
class CompiledScriptTest : public ScriptVmTest {
 protected:
  // Compiles and runs a script; the screen's first lines, or the error as "error N".
  std::string RunScript(const std::string& source, int lines = 3) {
    // gtest calls SetUp once per test, but a table runs one script after another; without this
    // call globals, code and screen text of one script would leak into the next.
    SetUp();
    int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
    if (err) return "compile error " + std::to_string(err) + " line " + std::to_string(Script_LastCompileError().line);
    // Run takes a cleared running flag for the end of the script, so without this it would report
    // 0 after its first slice.
    ctx->running = 1;
    int r = Run();
    // A script that is still going after all of Run's slices shows up as "error -1".
    if (r) return "error " + std::to_string(r);
    // Screen folds the line ends of empty rows into one, so three rows holding just "610" come
    // back as "610\n".
    return Screen(lines);
  }
};

// Some results worth tracing: a shift count wraps at 32, so 1 SHL 33 shifts by 1 and gives 2.
// Fill(a) works on a copy and leaves a[0] at 0, while Fill(&b) changes b[0] to 42. In Look, p
// becomes 5 + 1 = 6, and Shout lengthens g to 6 characters, which is the returned length; given
// was copied before and stays "hello".
TEST_F(CompiledScriptTest, ScriptsPrintWhatTheyCompute) {
  const struct {
    const char* name;
    const char* source;
    // Holds "error N" for a script that is meant to fail while running, in the form RunScript
    // returns it.
    const char* screen;
  } cases[] = {
      {"integer division and promotion",
       "print(7/2, \" \", -7/2, \" \", -7%2, \" \", 7/2.0, \" \", 1 SHL 33)\n",
       "3 -3 -1 3.500000 2\n"},
      {"string joining",
       "var\n string s;\n int i;\nendvar\n"
       "s = \"ab\";\n"
       "for i = 1 to 3\n s = s + \"-\" + \"c\";\nnext i\n"
       "print(s, \" \", \"xy\" * 3)\n",
       "ab-c-c-c xyxyxy\n"},
      {"loops with step",
       "var\n int i;\n float f;\nendvar\n"
       "for i = 10 to 1 step -3\n print(i, \",\")\nnext i\n"
       "i = 0;\n"
       "while i < 3\n i = i + 1;\n print(\"w\")\nendwhile\n"
       "repeat\n i = i - 1;\n print(\"r\")\nuntil i <= 1\n",
       "10,7,4,1,wwwrr\n"},
      {"an array argument is the caller's array only when passed by address",
       "var\n int a[4];\n int b[4];\nendvar\n"
       "proc Fill(int p[])\n p[0] = 42;\n print(p[0], \" \")\nendproc\n"
       "Fill(a);\nFill(&b);\n"
       "print(a[0], \" \", b[0])\n",
       "42 42 0 42\n"},
      {"nested select with ranges and strings",
       "var\n int i;\n string s;\nendvar\n"
       "for i = 0 to 9 step 3\n"
       " select i\n"
       "  case 0:\n   print(\"zero \")\n"
       "  case 1 to 4:\n"
       "   s = \"b\";\n"
       "   select s\n    case \"a\":\n     print(\"A\")\n    case \"b\":\n     print(\"B \")\n   endselect\n"
       "  case 6:\n   print(\"six \")\n"
       "  default:\n   print(\"other\")\n"
       " endselect\n"
       "next i\n",
       "zero B six other\n"},
      {"case bodies: falling off, enter_next_case, else as default, a select without cases",
       "var\n int i;\nendvar\n"
       "for i = 1 to 3\n"
       " select i\n"
       "  case 1:\n   print(\"a\")\n   enter_next_case\n"
       "  case 2:\n   print(\"b\")\n"
       "  else\n   print(\"c\")\n"
       " endselect\n"
       " select i\n endselect\n"
       "next i\n",
       "abbc\n"},
      {"recursion",
       "func Fib(int n)\n if n < 2 then\n  return n;\n endif\n return Fib(n - 1) + Fib(n - 2);\nendfunc\n"
       "print(Fib(15))\n",
       "610\n"},
      {"gosub and return",
       "print(\"a\")\ngosub Sub\nprint(\"c\")\nend_script\nSub:\nprint(\"b\")\nreturn\n",
       "abc\n"},
      {"locals and parameters in and out",
       "var\n int x;\nendvar\n"
       "proc Twice(out int v, string tag)\n local int t;\n t = v * 2;\n v = t;\n print(tag)\nendproc\n"
       "x = 21;\nTwice(x, \"in:\");\nprint(x)\n",
       "in:42\n"},
      {"pointer parameters read what they point at",
       "var\n int n, r;\n float f;\n string g, given;\nendvar\n"
       "proc Shout(string ptr t)\n t = t + \"!\";\nendproc\n"
       "func Look(int ptr p, float ptr q, string ptr s)\n given = s;\n p = strlen(s) + p;\n q = q * 2;\n"
       " Shout(s);\n return strlen(s);\nendfunc\n"
       "n = 1;\nf = 1.5;\ng = \"hello\";\nr = Look(&n, &f, &g);\nprint(r, \" \", n, \" \", f, \" \", given, \" \", g)\n",
       "6 6 3.000000 hello hello!\n"},
      {"string plus int is a type conflict", "var\n string s;\nendvar\ns = \"ab\" + 1;\n", "error 11"},
      {"line feed and screen commands",
       "print(\"one\\r\\ntwo\")\ngotoxy(5, 2)\nprint(\"x\")\n",
       "one\ntwo\n     x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch does not end the loop, so one run reports each failing case under its traced
    // name.
    EXPECT_EQ(RunScript(c.source), c.screen);
  }
}

// The two arguments of trace.print must arrive as one joined entry, "speed=42", while print shows
// that the assigned 17 reads back.
TEST_F(CompiledScriptTest, TraceComponentWritesIntoTheTraceHistory) {
  Log_Open();
  TraceHist_Clear();
  EXPECT_EQ(RunScript("trace.enable = 17\nprint(trace.enable, \" \", trace.max_entries)\ntrace.print(\"speed=\", 42)\n"),
            "17 256\n");
  char line[300];
  // The newest entry has the highest index, so count - 1 is the one the script has just written.
  TraceHist_FormatEntry(TraceHist_Count() - 1, line, sizeof line);
  EXPECT_NE(std::string(line).find("speed=42"), std::string::npos) << line;
  // Leaves the filter at 0 for tests that run later in the same process.
  TraceHist_SetFilter(0);
}

// The first run leaves n at 1 and s at "x". A second run of the same code, without compiling
// again, must print 0 and an empty text once more, which works only if the var block resets both
// globals as it executes.
TEST_F(CompiledScriptTest, TheVariableBlockInitialisesItsGlobalsWhenItRuns) {
  const char* source = "var\n int n;\n string s;\nendvar\nprint(n, s)\nn = n + 1;\ns = \"x\";\n";
  EXPECT_EQ(RunScript(source, 1), "0\n");
  ctx->codePtr = ctx->codeStart;
  // With the flag still set, Run would take the program for ended after one slice, however far it
  // had got.
  ctx->call.mainEnded = 0;
  TextScreen_Reset();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Screen(1), "0\n");
}

TEST_F(CompiledScriptTest, TheMainPassEndsWithinItsBudgetAndStopsOnErrors) {
  const char* busy = "var\n int n;\nendvar\nwhile 1\n n = n + 1;\nendwhile\n";
  SetUp();
  ASSERT_EQ(CompileScript(busy, int(strlen(busy)), nullptr, 2), 0);
  ctx->running = 1;
  // A result of 1 means the program has more to do; this endless loop has to give the main loop
  // back its turn.
  EXPECT_EQ(ScriptRunMain(4), 1);
  int32_t after = int32_t(Named("n")->value.payload);
  EXPECT_GT(after, 0);
  // An upper limit with room to spare: four slices of 500 instructions, even if each instruction
  // were an increment.
  EXPECT_LE(after, 4 * 500);
  EXPECT_EQ(ScriptRunMain(4), 1);
  // The second pass goes on from where the first left off; a restart would run the var block and
  // set n back to 0.
  EXPECT_GT(int32_t(Named("n")->value.payload), after);

  const char* failing = "var\n int n;\nendvar\nprint(\"x\")\nn = 1 / 0;\n";
  SetUp();
  ASSERT_EQ(CompileScript(failing, int(strlen(failing)), nullptr, 2), 0);
  ctx->running = 1;
  // A failed program also returns 0, so the caller learns of the fault from running and
  // resultCode; what was printed before it stays on the screen.
  EXPECT_EQ(ScriptRunMain(8000), 0);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_EQ(st->resultCode, 12);
  EXPECT_EQ(Screen(1), "x\n");

  const char* ending = "print(\"done\")\n";
  SetUp();
  ASSERT_EQ(CompileScript(ending, int(strlen(ending)), nullptr, 2), 0);
  ctx->running = 1;
  EXPECT_EQ(ScriptRunMain(8000), 0);
  EXPECT_EQ(ctx->call.mainEnded, 1);
  EXPECT_EQ(Screen(1), "done\n");
}

// Whatever state the program before left the script machine in, a newly compiled one runs from its
// beginning once started.
TEST_F(CompiledScriptTest, ANewProgramRunsWhereverTheOneBeforeWasLeft) {
  const struct {
    const char* name;
    const char* before;
  } cases[] = {{"stopped", "print(\"old\")\nstop\n"}, {"waiting", "print(\"old\")\nwait_ms(60000);\n"}};
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(CompileScript(c.before, int(strlen(c.before)), nullptr, 2), 0) << c.name;
    ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
    EXPECT_EQ(ScriptRunMain(8000), 0) << c.name;
    ASSERT_EQ(Screen(1), "old\n") << c.name;
    // Makes sure the first program really was left unfinished; had it ended, the second half would
    // prove nothing.
    ASSERT_EQ(ctx->call.mainEnded, 0) << c.name;
    TextScreen_Reset();
    const char* next = "print(\"new\")\n";
    // No SetUp between the two programs: compiling and starting alone must clear the stop or the
    // pending wait.
    ASSERT_EQ(CompileScript(next, int(strlen(next)), nullptr, 2), 0) << c.name;
    ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
    EXPECT_EQ(ScriptRunMain(8000), 0) << c.name;
    EXPECT_EQ(ctx->call.mainEnded, 1) << c.name;
    EXPECT_EQ(Screen(1), "new\n") << c.name;
  }
}

}  // namespace
