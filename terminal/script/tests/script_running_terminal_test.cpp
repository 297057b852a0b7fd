// Scripts compiled into the running terminal: the built-in value functions, constants of every kind,
// struct copies, the text screen's cells and rectangles, stopping the application, the handlers the
// terminal calls, output arguments, declarations and how a stopped script is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/core/intp_commands.h"
#include "terminal/core/terminal_start.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_system_cmds.h"
#include "terminal/script/tests/running_script_fixture.h"
#include "terminal/serial/serial_port1.h"
#include "tests/support/terminal_harness.h"

namespace {

using RunningScript = RunningScriptTest;

TEST_F(RunningScript, ValueFunctionsRunFromSource) {
  const struct {
    const char* name;
    const char* source;
    const char* screen;
  } cases[] = {
      {"sizeof gives the size of the variable's type, typeof its type",
       "typedef\n tP = struct\n  int n;\n  string s;\n endstruct\nendtypedef\n"
       "var\n int i;\n float f;\n string s;\n tTimer t;\n tP p;\n int a[5];\n double d;\nendvar\n"
       "print(sizeof(i), \" \", sizeof(f), \" \", sizeof(t), \" \", sizeof(p), \" \", sizeof(a), \" \", sizeof(d), \"\\r\\n\")\n"
       "print(typeof(i), \" \", typeof(f), \" \", typeof(s), \" \", typeof(t), \" \", typeof(p), \" \", typeof(a))\n",
       "4 4 28 8 4 8\n1 2 3 33 64 4097\n"},
      {"limit clamps integer kinds and floats in place",
       "var\n int k;\n byte bt;\n float f;\nendvar\nk = 250;\nbt = 3;\nf = -2.5;\n"
       "limit(k, 0, 100)\nlimit(bt, 10, 20)\nlimit(f, 0.5, 1.0)\nprint(k, \" \", bt, \" \", f)\n",
       "100 10 0.500000\n"},
      {"append grows a string and fills a byte array at its position",
       "var\n string s;\n byte b[8];\n int n;\nendvar\ns = \"ab\";\nappend(s, \"cd\")\n"
       "append(b, 0x04030201, &n)\nappend(b, \"xy\", &n)\nprint(s, \" \", n, \" \", b[0], b[3], \" \", b[4], \" \", b.len(0))\n",
       "abcd 6 14 120 6\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunScript(c.source), c.screen) << c.name << "\n" << Log();
}

TEST_F(RunningScript, ConstantsOfEveryKindReadBackTheirValue) {
  const struct {
    const char* declaration;
    const char* use;
    const char* screen;
  } cases[] = {
      {"int c = 7;", "c", "7"},
      {"float c = 2.5;", "c", "2.500000"},
      {"c = 9;", "c", "9"},
      {"byte c = 30;", "c + 1", "31"},
      {"bool c = TRUE;", "c", "TRUE"},
      {"word c = 1000;", "c", "1000"},
      {"dword c = 70000;", "c", "70000"},
      {"tColor c = clRed;", "c", "clRed"},
      {"string c = \"hi\";", "c + \"!\"", "hi!"},
      {"int c[2] = {4, 5};", "c[1]", "5"},
      {"byte c[3] = {1, 2, 3};", "c[2]", "3"},
      {"word c[2] = {7, 8};", "c[1]", "8"},
      {"bool c[2] = {TRUE, FALSE};", "c[1]", "FALSE"},
      {"tColor c[2] = {clRed, clBlue};", "c[1]", "clBlue"},
      {"string c[2] = {\"x\", \"y\"};", "c[1]", "y"},
  };
  for (const auto& c : cases) {
    std::string source = std::string("const\n ") + c.declaration + "\nendconst\nprint(" + c.use + ")\n";
    EXPECT_EQ(RunScript(source), std::string(c.screen) + "\n") << c.declaration << "\n" << Log();
  }
  // A struct constant: copied whole into a variable, and read member by member.
  EXPECT_EQ(RunScript("typedef\n tP = struct\n  int n;\n  string s;\n  byte b;\n endstruct\nendtypedef\n"
                      "const\n tP cp = {5, \"five\", 7};\nendconst\nvar\n tP p;\nendvar\np = cp;\n"
                      "print(p.n, \" \", p.s, \" \", p.b, \" \", cp.s)\n"),
            "5 five 7 five\n");
}

TEST_F(RunningScript, AStructCopyOwnsTheTextsOfItsMembers) {
  const std::string copies =
      "typedef\n tP = struct\n  int n;\n  string sa[2];\n endstruct\n tQ = struct\n  tP inner[2];\n endstruct\n"
      "endtypedef\nvar\n tP p;\n tP q;\n tP pa[3];\n tQ x;\n tQ y;\n int i;\n string seen;\nendvar\n"
      "proc CopyLocal\n local tP l;\n l = p;\n l.sa[0] = \"L0\";\n seen = l.sa[0];\nendproc\n"
      "p.sa[0] = \"P0\";\np.sa[1] = \"P1\";\nx.inner[1].sa[0] = \"X\";\n"
      "for i = 1 to ROUNDS\n q = p;\n pa[1] = p;\n y = x;\n CopyLocal\nnext i\n"
      "q.sa[0] = \"Q0\";\npa[1].sa[1] = \"A1\";\ny.inner[1].sa[0] = \"Y\";\n"
      "print(seen, \" \", p.sa[0], p.sa[1], \" \", q.sa[0], q.sa[1], \" \", pa[1].sa[0], pa[1].sa[1], \" \", "
      "x.inner[1].sa[0], y.inner[1].sa[0])\n";
  // Once, and a hundred times: the texts a copy replaces are released, so the heap holds as much after
  // both, and no block is shared.
  int used[2] = {};
  for (int k = 0; k < 2; ++k) {
    std::string text = copies;
    text.replace(text.find("ROUNDS"), 6, k ? "100" : "1");
    EXPECT_EQ(RunScript(text), "L0 P0P1 Q0P1 P0A1 XY\n") << Log();
    CountUsedDataBlocks(&used[k], nullptr, nullptr);
    EXPECT_GE(ScriptHeap_Audit(), 0);
  }
  EXPECT_EQ(used[1], used[0]);
}

TEST_F(RunningScript, TextScreenCellsAndRectangles) {
  // A whole cell reads into a tScreenCell; fill, frame and scroll compile, take their five arguments
  // and leave the stack as it was (scroll gives 0 in an expression).
  EXPECT_EQ(RunScript("var\n tScreenCell sc;\n int r;\nendvar\ngotoxy(1, 1)\nprint(\"Q\")\n"
                      "sc = tscreen.cell[1][1];\ntscreen.cell[2][3] = sc;\n"
                      "tscreen.fill(0, 0, 3, 3, 65);\ntscreen.frame(0, 0, 3, 3, 1);\ntscreen.scroll(0, 0, 3, 3, 1);\n"
                      "r = tscreen.scroll(0, 0, 3, 3, 1) + 7;\n"
                      "gotoxy(0, 4)\nprint(sc.bChar, \" \", tscreen.cell[2][3].bChar, \" \", r)\n"),
            "\n Q\n   Q\n\n81 81 7\n");
  EXPECT_EQ(GetScriptContext()->depth, 0u);
  EXPECT_EQ(RunScript("tscreen.fill(0, 0, 3, 3);\n"), "compile error 3");
  EXPECT_EQ(RunScript("var\n int r;\nendvar\nr = tscreen.fill(0, 0, 3, 3, 65);\n"), "compile error 2");
}

TEST_F(RunningScript, StoppingTheApplicationRunsItsShutdownHandlerAndNothingAfter) {
  const char* handler = "proc OnSystemShutdown(int reason)\n display.Reason = 100 + reason;\nendproc\n";
  // From the script itself: not one instruction after the shutdown runs.
  EXPECT_EQ(RunScript(std::string(handler) + "display.Count = 1;\nsystem.shutdown\ndisplay.Count = 2;\n"), "");
  EXPECT_EQ(Variable("Reason"), "101");   // turned off by the operator
  EXPECT_EQ(Variable("Count"), "1");
  EXPECT_EQ(RunMode, 0);
  // From the display's sys.off while the script waits in its loop.
  ASSERT_EQ(Compile(std::string(handler) + "display.Reason = 1;\nwhile 1\n wait_ms(10);\nendwhile\n"), 0);
  EXPECT_EQ(Run(3), 0);
  EXPECT_EQ(Variable("Reason"), "1");
  INTP_RunCommandText("sys.off=1", 0);
  EXPECT_EQ(Variable("Reason"), "101");
  EXPECT_EQ(RunMode, 0);
  // The tool's three simulated shut-downs (loss of power, the operator, temperature) reach the
  // handler as three different reasons, as the terminal's own flag bits 0..2 do.
  struct Cause { int flags; const char* reason; } causes[] = {
      {0x10000, "102"}, {0x20000, "101"}, {0x40000, "103"}, {1, "102"}, {2, "101"}, {5, "103"}};
  for (const Cause& c : causes) {
    ASSERT_EQ(Compile(std::string(handler) + "display.Reason = 1;\nwhile 1\n wait_ms(10);\nendwhile\n"), 0);
    EXPECT_EQ(Run(3), 0);
    SystemShutdown(c.flags);
    EXPECT_EQ(Variable("Reason"), c.reason) << "flags " << c.flags;
  }
  // A handler of another signature is not called.
  EXPECT_EQ(RunScript("proc OnSystemShutdown(float r)\n display.Reason = 5;\nendproc\n"
                      "display.Reason = 1;\nsystem.shutdown\n"),
            "");
  EXPECT_EQ(Variable("Reason"), "1");
  // system.exec ends the script at once too; the main task loads the application afterwards.
  ASSERT_EQ(Compile("display.Count = 1;\nsystem.exec(\"base.rxb\")\ndisplay.Count = 2;\n"), 0);
  SetRunMode(1);
  Harness_Tick(1);
  EXPECT_EQ(Variable("Count"), "1");
  EXPECT_EQ(GetScriptContext()->running, 0);
  Harness_Tick(10);   // the next passes load it: the application has no script
  EXPECT_EQ(ScriptSysExec_TakePending(), nullptr);
  EXPECT_EQ(GetScriptContext()->compiled, 0);
}

TEST_F(RunningScript, ANewGpsPositionRunsOnLocationChanged) {
  ASSERT_EQ(Compile("var\n int n;\nendvar\nproc OnLocationChanged\n n = n + 1;\n display.Count = n;\nendproc\n"
                    "gps.prot = \"NMEA\";\n"),
            0);
  ASSERT_EQ(Run(), 0);
  auto receive = [](const char* body) {
    unsigned sum = 0;
    for (const char* p = body + 1; *p; ++p) sum ^= uint8_t(*p);
    char line[128];
    std::snprintf(line, sizeof line, "%s*%02X\r\n", body, sum);
    SimSerial_InjectRx(reinterpret_cast<const uint8_t*>(line), int(std::strlen(line)));
    KLV_Prot_ServeSerialPort();
    Harness_Tick(2);
  };
  receive("$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  receive("$GPRMC,123520.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  EXPECT_EQ(Variable("Count"), "2") << Log();
  // A handler with parameters is not the one the terminal calls.
  ASSERT_EQ(Compile("proc OnLocationChanged(int a)\n display.Count = 99;\nendproc\n"), 0);
  ASSERT_EQ(Run(), 0);
  receive("$GPRMC,123521.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  EXPECT_EQ(Variable("Count"), "2");
}

TEST_F(RunningScript, CodeAddressesShowTheRoutineTheyStartAndOutArgumentsComeBackAfterTheCall) {
  EXPECT_EQ(RunScript("proc Tick\nendproc\nfunc Twice(int x)\n return 2 * x;\nendfunc\n"
                      "print(addr(Tick), \" \", addr(Twice))\n"),
            "&Tick &Twice\n");
  // print takes its arguments from the last to the first: k after the call in the list is read before
  // it, k before the call after it; a plain call writes k back as well.
  EXPECT_EQ(RunScript("var\n int k;\n int r;\nendvar\nfunc F2(out int x)\n x = x + 10;\n return x * 2;\nendfunc\n"
                      "k = 1;\nprint(\"F2=\", F2(k), \" k=\", k, \"\\r\\n\")\nprint(\"k=\", k, \" F2=\", F2(k), \"\\r\\n\")\n"
                      "r = F2(k);\nprint(r, \" \", k)\n"),
            "F2=22 k=1\nk=21 F2=42\n62 31\n");
}

TEST_F(RunningScript, DeclarationsOnOneLine) {
  EXPECT_EQ(RunScript("var\n int k; string sa[2];\n float f; int m, n[3];\nendvar\n"
                      "sa[1] = \"one\";\nn[2] = 4;\nprint(typeof(sa), \" \", sa[1], \" \", typeof(f), \" \", n[2])\n"),
            "4099 one 2 4\n");
  EXPECT_EQ(RunScript("var\n int k; nosuchtype x;\nendvar\n"), "compile error 35");
  // A local line takes several declarations as a var line does: all of them are the routine's own,
  // and a global of the same name keeps its value; a statement may still follow them on the line.
  for (const char* body : {" local int a; string b;\n a = 2;\n b = \"inner\";\n",
                           " local int a; string b; a = 2; b = \"inner\";\n"})
    EXPECT_EQ(RunScript(std::string("var\n string b;\nendvar\nb = \"outer\";\nproc P\n") + body +
                        " print(a, b, \" \")\nendproc\nP;\nprint(\"global b after P: [\", b, \"]\")\n"),
              "2inner global b after P: [outer]\n")
        << body;
  // A var block may stand on one line: its declarations count, and so do the lines after it.
  EXPECT_EQ(RunScript("var int i; string s; endvar\ni = 5;\ns = \"x\";\nprint(i, s, typeof(s))\n"), "5x3\n");
}

TEST_F(RunningScript, AStoppedScriptIsToldWithOneLine) {
  // The error and the stop name the same line, counted from 0 as the editor's sidebar does.
  EXPECT_EQ(RunScript("var\n int n;\nendvar\nprint(\"a\")\nn = cop.sdo(0x1018, 1);\n"), "a\nerror 103");
  EXPECT_NE(Log().find("Script: illegal sub-token after opcode near line 4\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Script stopped: illegal sub-token after opcode near line 4\n"), std::string::npos) << Log();
  EXPECT_EQ(RunScript("var\n int k;\nendvar\nif k == 1 then\n print(\"one\")\nprint(\"end\")\n"), "compile error 70");
  EXPECT_NE(Log().find("'if' without 'endif'"), std::string::npos) << Log();
}

TEST_F(RunningScript, CanMessageFloatsAndConversionsWithArguments) {
  EXPECT_EQ(RunScript("var\n tCANmsg m;\n string s;\n byte b[8];\n int n;\nendvar\n"
                      "can_tx_msg.f32[1] = 1.5;\ncan_tx_msg.f64[0] = -2.25;\nprint(can_tx_msg.f64[0], \" \")\n"
                      "can_tx_msg.f32[1] = 1.5;\nprint(can_tx_msg.f32[1], \" \", can_tx_msg.b[7], \"\\r\\n\")\n"
                      "append(b, \"abcdef\", &n)\nprint(string(b, 1, 3), \" \", string(b, 2), \" \", float(\"2.75xyz\", 3))\n"),
            "-2.25 1.500000 63\nbcd ab 2.700000\n");
}

}  // namespace

namespace {
// The compiler takes source lines 0..9999: a longer script is refused, not cut without a word.
TEST_F(RunningScript, AScriptLongerThanTheLineLimitIsRefused) {
  auto script = [](int statements, const char* tail) {
    std::string s = "var int n; endvar\n";
    for (int i = 0; i < statements; ++i) s += "n = n + 1;\n";
    return s + tail;
  };
  // Lines 0..9999: the declaration, 9998 additions and the print on line 9999.
  EXPECT_EQ(RunScript(script(9998, "print(n)\n")), "9998\n");
  EXPECT_EQ(RunScript(script(9998, "print(n)\n\n  \n")), "9998\n") << "blank lines beyond the limit hold nothing";
  EXPECT_EQ(RunScript(script(9999, "print(n)\n")), "compile error 41");
  EXPECT_NE(Log().find("Script: out of memory near line 10000 / more than 10000 script lines"), std::string::npos)
      << Log();
}
}  // namespace

namespace {
// Built-in constants are found by their first letter and the rest in any case, before the script's
// own names: a name of the script that one of them takes (keys is keyS, 115) would never be read as
// the script's. It is refused where it is declared, naming the constant.
TEST_F(RunningScript, NamesOfBuiltInConstantsAreRefusedWhereTheyAreDeclared) {
  struct Case {
    const char* what;
    const char* source;
  } cases[] = {
      {"var", "var\n int keys;\nendvar\nkeys = 5;\nprint(keys)\n"},
      {"local", "proc P\n local int keyenter;\nendproc\n"},
      {"parameter", "func F(int keyF1)\n return keyF1;\nendfunc\n"},
      {"const", "const\n int keys = 3;\nendconst\n"},
      {"implicit global", "keys = 5;\nprint(keys)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunScript(c.source), "compile error 113") << c.what;
    EXPECT_NE(Log().find("name already defined near line "), std::string::npos) << c.what << "\n" << Log();
    EXPECT_NE(Log().find("built-in constant"), std::string::npos) << c.what << "\n" << Log();
  }
  EXPECT_EQ(RunScript("var\n int nkeys;\nendvar\nnkeys = 5;\nprint(nkeys, \" \", keys)\n"), "5 115\n");
  // A routine is called by its name and its parentheses: that name stays the script's.
  EXPECT_EQ(RunScript("func Keys\n return 1;\nendfunc\nprint(Keys())\n"), "1\n");
}

// A routine or type named as a built-in command, function or type would never be reached: the
// built-in wins wherever the name is used. Refused where it is declared.
TEST_F(RunningScript, RoutinesAndTypesNamedAsBuiltInsAreRefused) {
  struct Case {
    const char* what;
    const char* source;
  } cases[] = {
      {"procedure", "proc print()\nendproc\nprint(\"x\")\n"},
      {"function", "func itoa(int a, int b)\n return \"mine\";\nendfunc\nprint(itoa(5, 1))\n"},
      {"type", "typedef\n tTimer = struct\n  int n;\n endstruct\nendtypedef\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunScript(c.source), "compile error 113") << c.what;
    EXPECT_NE(Log().find("name already defined near line "), std::string::npos) << c.what << "\n" << Log();
  }
  EXPECT_EQ(RunScript("proc myPrint()\n print(\"mine\")\nendproc\nmyPrint()\n"), "mine\n");
}
}  // namespace

namespace {
TEST_F(RunningScript, TheWholeIntegerRangeReadsAsWritten) {
  EXPECT_EQ(RunScript("print(-2147483648, \" \", 2147483647, \" \", -2147483647)\n"), "-2147483648 2147483647 -2147483647\n");
}
}  // namespace

namespace {
// append's third argument: the position variable (a reference, with or without '&'), or a value,
// which the run time passes over (the position is then where the destination ends).
TEST_F(RunningScript, AppendTakesAPositionVariableOrAValue) {
  EXPECT_EQ(RunScript("var\n string t;\n int n;\nendvar\nt = \"ab\";\nappend(t, \"cd\", 0)\nappend(t, \"e\", 1 + 1)\n"
                      "n = 0;\nappend(t, \"f\", n)\nprint(t, \" \", n)\n"),
            "abcdef 6\n");
  EXPECT_EQ(RunScript("var\n string t;\n float f;\nendvar\nappend(t, \"x\", f)\n"), "compile error 33");
}
}  // namespace

namespace {
// A call with the wrong number of arguments says which way it is wrong; a string function used as a
// statement says that its value is lost.
TEST_F(RunningScript, CallErrorsSayWhatIsWrong) {
  struct Case {
    const char* source;
    const char* result;
    const char* logged;
  } cases[] = {
      {"var\n string s;\nendvar\ns = substr(\"abc\")\n", "compile error 3", "missing argument near line 3"},
      {"substr(\"abc\")\n", "compile error 3", "missing argument near line 0"},
      {"substr(\"abc\", 1)\n", "compile error 2", "syntax error near line 0 / substr: its value is not used"},
      {"func F2(int x)\n return x;\nendfunc\nprint(F2(1, 2))\n", "compile error 25", "too many arguments near line 3"},
      {"func F2(int x, int y)\n return x;\nendfunc\nprint(F2(1))\n", "compile error 3", "missing argument near line 3"},
      {"proc P(int x)\nendproc\nP(1, 2)\n", "compile error 25", "too many arguments near line 2 / P"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunScript(c.source), c.result) << c.source;
    EXPECT_NE(Log().find(std::string("Script: ") + c.logged), std::string::npos) << c.source << "\n" << Log();
  }
}
}  // namespace

namespace {
// A run-time error inside a statement written over several lines names the line the statement
// begins on.
TEST_F(RunningScript, AnErrorInAStatementOverSeveralLinesNamesItsFirstLine) {
  EXPECT_EQ(RunScript("var\n int x;\n int z;\nendvar\nx = 10 / z +\n 1 +\n 2;\n"), "error 12");
  EXPECT_NE(Log().find("Script stopped: division by zero near line 4\n"), std::string::npos) << Log();
  EXPECT_EQ(RunScript("var\n int x;\nendvar\nx = cop.sdo(0x1018,\n 1,\n 2);\nprint(x)\n"), "error 103");
  EXPECT_NE(Log().find("Script stopped: illegal sub-token after opcode near line 3\n"), std::string::npos) << Log();
}
}  // namespace

namespace {
// A name of 41 characters is told where it is declared, even when it is used further down.
TEST_F(RunningScript, ANameTooLongIsToldWhereItIsDeclared) {
  std::string n41(41, 'a');
  EXPECT_EQ(RunScript("var\n int " + n41 + ";\nendvar\nprint(1)\n" + n41 + " = 2;\n"), "compile error 52");
  EXPECT_NE(Log().find("Script: name too long near line 1 / "), std::string::npos) << Log();
  EXPECT_EQ(RunScript("proc P\n local int " + n41 + ";\nendproc\n" + n41 + " = 2;\n"), "compile error 52");
  EXPECT_NE(Log().find("Script: name too long near line 1 / "), std::string::npos) << Log();
}
}  // namespace
