// The script compiler and the display language at their limits, through the terminal as a user loads
// an application: each limit at one below, at, and one above it. What is kept is kept whole and runs
// as written; what is not kept is a compile error naming the line (or a clamped value), never a
// program that compiles without a part of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_ops.h"
#include "tests/support/terminal_harness.h"

namespace {

constexpr const char* kHead =
    "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=2\n"
    "v vn=\"A\",ch=255,dt=4\nv vn=\"W\",ch=255,dt=7\nv vn=\"B\",ch=255,dt=2\n"
    "p0 pn=\"main\"\n";

std::string Repeat(int n, const std::function<std::string(int)>& line) {
  std::string text;
  for (int i = 0; i < n; ++i) text += line(i) + "\n";
  return text;
}

// `x := x + 1;` as often as it fits into exactly `length` characters (blanks fill the rest): the line
// adds its number of statements to x. (One expression holds at most 100 steps, so a long line is
// many statements.)
std::string CountingLine(int length, int* statements) {
  const std::string statement = "x := x + 1; ";
  *statements = length / int(statement.size());
  std::string line;
  for (int i = 0; i < *statements; ++i) line += statement;
  return line + std::string(size_t(length) - line.size(), ' ');
}

struct LoadRun {
  bool compiled;
  int error;
  int line;
  bool toldSuccess;
  std::string screen;
  std::string log;
};

LoadRun LoadAndRun(const std::string& body, const std::function<void()>& inspect = {}, int ticks = 6) {
  char dir[] = "/tmp/vistrel_limits_XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/limits.rxb";
  std::ofstream(path, std::ios::binary) << kHead << body;
  HarnessBootOptions options;
  options.appFile = path.c_str();
  LoadRun r{};
  EXPECT_EQ(Harness_Boot(options), 1);
  Harness_Tick(ticks);
  r.compiled = GetScriptContext()->compiled != 0;
  r.error = Script_LastCompileError().code;
  r.line = Script_LastCompileError().line;
  for (const std::string& l : Harness_LogLines()) {
    r.log += l + "\n";
    if (l.find("Script successfully compiled") != std::string::npos) r.toldSuccess = true;
  }
  r.screen = Harness_TextScreen();
  if (inspect) inspect();
  Harness_Shutdown();
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    ScriptVal_Release(&s->value);
    *s = ScriptGlobalSlot{};
    s->watchIndex = -1;
  }
  std::remove(path.c_str());
  rmdir(dir);
  return r;
}

std::string Script(const std::string& lines) { return "\\___begin_script___\n" + lines + "\\___end_script___\n"; }

// One limit at one value: the script, and either the text it prints or the compile error and line.
struct LimitCase {
  std::string what;
  std::string script;
  std::string prints;   // kept whole: the text screen shows this
  int error;            // not kept: this compile error ...
  int line;             // ... on this line (counted from 0)
};

TEST(ScriptLimits, EachLimitKeepsAllOrSaysWhatItRefuses) {
  std::vector<LimitCase> cases;
  // Line length: a line of the file keeps 4096 characters; a longer one is cut and refused.
  for (int length : {4095, 4096, 4097}) {
    int count = 0;
    std::string line = CountingLine(length, &count);
    if (length > 4096) line.back() = 'x';   // what is cut away is text
    std::string s = "var\n  int x;\nendvar\n" + line + "\nprint(\"x=\", x);\n";
    if (length <= 4096) cases.push_back({"line of " + std::to_string(length), s, "x=" + std::to_string(count), 0, 0});
    else cases.push_back({"line of " + std::to_string(length), s, "", 41, 3});
  }
  // Program size: the script text holds 256 KB; a script beyond it is refused at its first lost line.
  auto sized = [](int commentLines, int width) {
    return "var\n  int y;\nendvar\n" +
           Repeat(commentLines, [&](int i) { return "// " + std::string(size_t(width), 'c') + std::to_string(i % 10); }) +
           "y := 7;\nprint(\"y=\", y);\n";
  };
  // 3 + n lines of (width + 4 + 2) bytes and the last two lines: just under, just over 262,143 bytes
  cases.push_back({"program just under 256 KB", sized(2600, 94), "y=7", 0, 0});
  cases.push_back({"program over 256 KB", sized(2700, 94), "", 41, 2624});
  // Program lines: 10,000 lines (0..9999) compile; one more is refused.
  for (int lines : {9999, 10000, 10001}) {
    std::string s = "var\n  int z;\nendvar\n" + Repeat(lines - 5, [](int) { return "z := z + 1;"; }) + "print(\"z=\", z);\n";
    s += "z := z;\n";
    if (lines <= 10000) cases.push_back({std::to_string(lines) + " lines", s, "z=" + std::to_string(lines - 5), 0, 0});
    else cases.push_back({std::to_string(lines) + " lines", s, "", 41, 10000});
  }
  // Names: 40 characters.
  for (int length : {39, 40, 41}) {
    std::string name = "v" + std::string(size_t(length - 1), 'a');
    std::string s = "var\n  int " + name + ";\nendvar\n" + name + " := 5;\nprint(\"n=\", " + name + ");\n";
    if (length <= 40) cases.push_back({"name of " + std::to_string(length), s, "n=5", 0, 0});
    else cases.push_back({"name of " + std::to_string(length), s, "", 52, 1});
  }
  // String constants: the code holds 253 bytes of one.
  for (int length : {252, 253, 254}) {
    std::string s = "var\n  string s;\nendvar\ns := \"" + std::string(size_t(length), 'A') +
                    "\";\nprint(\"len=\", strlen(s));\n";
    if (length <= 253) cases.push_back({"string of " + std::to_string(length), s, "len=" + std::to_string(length), 0, 0});
    else cases.push_back({"string of " + std::to_string(length), s, "", 54, 3});
  }
  // Locals: a routine's frame must fit the stack with room for its statements (250 locals).
  for (int locals : {249, 250, 251}) {
    std::string s = "proc P\n" + Repeat(locals, [](int i) { return "  local int l" + std::to_string(i) + ";"; }) +
                    "  print(\"p" + std::to_string(locals) + "\");\nendproc\nP;\n";
    if (locals <= 250) cases.push_back({std::to_string(locals) + " locals", s, "p" + std::to_string(locals), 0, 0});
    else cases.push_back({std::to_string(locals) + " locals", s, "", 51, 251});
  }
  // Numbers: a dword takes its whole range and clamps beyond it, an int clamps a literal beyond 32
  // bits; hex gives the bits.
  const struct {
    const char* type;
    const char* literal;
    const char* prints;
  } numbers[] = {
      {"dword", "4294967294", "4294967294"}, {"dword", "4294967295", "4294967295"}, {"dword", "4294967296", "4294967295"},
      {"dword", "99999999999", "4294967295"}, {"dword", "0xFFFFFFFF", "4294967295"}, {"dword", "-5.0", "0"},
      {"int", "2147483647", "2147483647"},    {"int", "99999999999", "2147483647"},   {"int", "-99999999999", "-2147483648"},
      {"int", "0x7FFFFFFF", "2147483647"},
  };
  for (const auto& n : numbers) {
    cases.push_back({std::string(n.type) + " " + n.literal,
                     std::string("var\n  ") + n.type + " v;\nendvar\nv := " + n.literal + ";\nprint(\"v=\", v, \";\");\n",
                     std::string("v=") + n.prints + ";", 0, 0});
  }
  // Array sizes: a dimension holds 4095 elements; a larger size is refused where it is declared.
  for (int size : {4094, 4095, 4096}) {
    std::string s = "var\n  int a[" + std::to_string(size) + "];\nendvar\na[" + std::to_string(size - 1) +
                    "] := 7;\nprint(\"a=\", a[" + std::to_string(size - 1) + "]);\n";
    if (size <= 4095) cases.push_back({"array of " + std::to_string(size), s, "a=7", 0, 0});
    else cases.push_back({"array of " + std::to_string(size), s, "", 17, 1});
  }
  // Float literals: the whole exponent is read; a literal beyond what its type holds (the largest
  // float, the smallest one above zero; the same for a double) is refused where it stands.
  const struct {
    const char* type;
    const char* literal;
    const char* check;   // a condition that holds only when the whole value was kept
  } literals[] = {
      {"float", "3.4e38", "f / 1.0e30 > 3.39e8"},     {"float", "-3.4e38", "f / 1.0e30 < -3.39e8"},
      {"float", "1.0e30", "f / 1.0e25 > 9.9e4"},      {"float", "1.0e31", "f / 1.0e25 > 9.9e5"},
      {"float", "1.0e-40", "f * 1.0e30 > 0.99e-10"},  {"float", "3.5e38", nullptr},
      {"float", "1.0e39", nullptr},                   {"float", "1.0e-46", nullptr},
      {"double", "1.0e300", "f > 9.9e9"},             {"double", "1.0e309", nullptr},
  };
  for (const auto& l : literals) {
    const bool isDouble = std::string(l.type) == "double";
    std::string s = std::string("var\n  ") + l.type + " f;\nendvar\nf := " + l.literal + ";\n" +
                    (isDouble ? "f := f / 1.0e290;\n" : "") + "if " + (l.check ? l.check : "1") +
                    " then\n  print(\"kept\");\nendif\n";
    if (l.check) cases.push_back({std::string(l.type) + " " + l.literal, s, "kept", 0, 0});
    else cases.push_back({std::string(l.type) + " " + l.literal, s, "", 54, 3});
  }
  // Nesting: blocks nest as deep as the text goes (100 here).
  cases.push_back({"100 nested blocks", "var\n  int i;\nendvar\n" + Repeat(100, [](int) { return "if 1 then"; }) +
                                            "print(\"deep\");\n" + Repeat(100, [](int) { return "endif"; }),
                   "deep", 0, 0});
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRun r = LoadAndRun(Script(c.script));
    if (c.error == 0) {
      EXPECT_TRUE(r.compiled) << r.log;
      EXPECT_EQ(r.error, 0) << r.log;
      EXPECT_NE(r.screen.find(c.prints), std::string::npos) << r.screen;
    } else {
      EXPECT_FALSE(r.compiled);
      EXPECT_FALSE(r.toldSuccess) << r.log;
      EXPECT_EQ(r.error, c.error) << r.log;
      EXPECT_EQ(r.line, c.line) << r.log;
    }
  }
}

// Values a running script makes at the terminal's limits, each at one below, at, and one above its
// limit: what is kept is kept whole; what is not is a run-time error (or a warning) naming what was
// not kept, never a value cut short or a time that comes early.
struct RunCase {
  std::string what;
  std::string body;     // variable lines and the script
  std::string prints;   // kept: the text screen shows this
  std::string logs;     // not kept: the log names it (and the script does not print what follows)
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(ScriptLimits, RunningScriptKeepsAllOrSaysWhatItDidNotKeep) {
  std::vector<RunCase> cases;
  // Strings: 32,767 characters. Built from 255 x 128 = 32,640 characters and k more.
  for (int k : {126, 127, 128}) {
    const int length = 32640 + k;
    std::string s = Script(Lines({"var", "  string s;", "  string t;", "endvar", "s := \"A\" * 255;", "s := s * 128;",
                                  "t := \"B\" * " + std::to_string(k) + ";", "s := s + t;",
                                  "print(\"len=\", strlen(s), \";\");"}));
    if (length <= 32767) cases.push_back({"string of " + std::to_string(length), s, "len=" + std::to_string(length) + ";", ""});
    else cases.push_back({"string of " + std::to_string(length), s, "", "string longer than 32767 characters"});
  }
  cases.push_back({"repeated beyond 32767", Script(Lines({"var", "  string s;", "endvar", "s := \"A\" * 255;",
                                                          "s := s * 129;", "print(\"len=\", strlen(s), \";\");"})),
                   "", "string longer than 32767 characters"});
  // A string of the longest length is written to a file whole.
  cases.push_back({"file of a 32767-character string",
                   Script(Lines({"var", "  string s;", "  int h;", "endvar", "s := \"A\" * 255;", "s := s * 128;",
                                 "s := s + (\"B\" * 127);", "h := file.create(\"ramdisk/s.txt\", 40000, 0);",
                                 "file.write(h, s);", "file.close(h);", "h := file.open(\"ramdisk/s.txt\", O_RDONLY);",
                                 "print(\"size=\", file.size(h), \";\");", "file.close(h);"})),
                   "size=32767;", ""});
  // Timer periods: 53,687,091 ms (2^31 ticks of 25 us) at most. (A longer wait keeps its time.)
  for (const char* ms : {"53687090", "53687091", "53687092"}) {
    const bool kept = std::string(ms) != "53687092";
    std::string timer = Script(Lines({"var", "  tTimer t;", "endvar", "func OnT(tTimer ptr p)", "  return 0;", "endfunc",
                                      "init_done", std::string("setTimer(t, ") + ms + ", OnT);", "print(\"timer set\");"}));
    cases.push_back({std::string("timer of ") + ms, timer, kept ? "timer set" : "", kept ? "" : "time longer than 53687091 ms"});
  }
  // File names: a name is used whole; the ramdisk keeps 8.3 names and refuses longer ones.
  for (int length : {7, 8, 9}) {
    const std::string name = std::string(size_t(length), 'n') + ".txt";
    std::string s = Script(Lines({"var", "  int h;", "endvar", "h := file.create(\"ramdisk/" + name + "\", 100, 0);",
                                  "print(\"h=\", h > 0, \";\");", "if h > 0 then", "  file.close(h);", "endif"}));
    cases.push_back({"ramdisk name of " + std::to_string(length) + ".3", s, length <= 8 ? "h=1;" : "h=0;",
                     length <= 8 ? "" : "the ramdisk keeps names of at most 8 characters"});
  }
  for (int length : {255, 256, 300}) {
    // Longer than a file name can be: refused as an illegal name (-17) before any drive is asked.
    // (At 255 the drive itself answers: the name is not one of a drive.)
    std::string s = Script(Lines({"var", "  int h;", "  string n;", "endvar",
                                  "n := (\"n\" * " + std::to_string(length - 4) + ") + \".txt\";",
                                  "h := file.create(n, 100, 0);", "print(\"h=\", h, \";\");", "if h > 0 then",
                                  "  file.close(h);", "endif"}));
    if (length > 255) cases.push_back({"file name of " + std::to_string(length), s, "h=-17;", ""});
    else cases.push_back({"file name of " + std::to_string(length), s, "h=", ""});
  }
  // Text variables: 20 of them hold a text at a time, each of up to 128 characters.
  for (int count : {19, 20, 21}) {
    std::string vars, assign;
    for (int i = 0; i < count; ++i) {
      vars += "v vn=\"T" + std::to_string(i) + "\",ch=255,dt=9\n";
      assign += "display.T" + std::to_string(i) + " = \"t" + std::to_string(i) + "\";\n";
    }
    std::string s = vars + Script(assign + "print(\"assigned\");\n");
    if (count <= 20) cases.push_back({std::to_string(count) + " text variables", s, "assigned", ""});
    else cases.push_back({std::to_string(count) + " text variables", s, "assigned", "text of variable \"T20\" not kept"});
  }
  for (int length : {127, 128, 129}) {
    std::string s = "v vn=\"T\",ch=255,dt=9\n" +
                    Script("display.T = \"" + std::string(size_t(length), 'x') + "\";\nprint(\"assigned\");\n");
    cases.push_back({"text of " + std::to_string(length), s, "assigned", length <= 128 ? "" : "text of variable \"T\" cut to 128"});
  }
  // A CAN message without an identifier (-1) is not sent as the extended identifier 1FFFFFFF.
  cases.push_back({"CAN identifier -1", Script(Lines({"var", "  tCANmsg m;", "endvar", "m.id := -1;", "m.len := 1;",
                                                       "can_transmit(&m);", "print(\"sent\");"})),
                   "", "CAN message without identifier (-1)"});
  // NaN is unordered: not equal to itself, different from itself.
  cases.push_back({"NaN compared", Script(Lines({"var", "  float f;", "endvar", "f := 1.0e38 * 10.0;", "f := f - f;",
                                                  "if f == f then", "  print(\"equal\");", "endif",
                                                  "if f <> f then", "  print(\"differs\");", "endif",
                                                  "if f < 1.0 then", "  print(\"below\");", "endif"})),
                   "differs", ""});
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRun r = LoadAndRun(c.body);
    EXPECT_TRUE(r.compiled) << r.log;
    if (!c.prints.empty()) EXPECT_NE(r.screen.find(c.prints), std::string::npos) << r.screen << "\n" << r.log;
    if (c.logs.empty()) {
      EXPECT_EQ(r.log.find("Script: "), std::string::npos) << r.log;
      EXPECT_EQ(r.log.find("not kept"), std::string::npos) << r.log;
      EXPECT_EQ(r.log.find(" cut to "), std::string::npos) << r.log;
    } else {
      EXPECT_NE(r.log.find(c.logs), std::string::npos) << r.log;
      if (c.prints.empty()) EXPECT_EQ(r.screen.find_first_not_of(" \n"), std::string::npos) << r.screen;
    }
  }
  // NaN: neither equal nor below.
  LoadRun nan = LoadAndRun(cases.back().body);
  EXPECT_EQ(nan.screen.find("equal"), std::string::npos) << nan.screen;
  EXPECT_EQ(nan.screen.find("below"), std::string::npos) << nan.screen;
}

// Nesting past what the compiler holds is told as nesting, with its line.
TEST(ScriptLimits, NestingPastTheLimitSaysNesting) {
  LoadRun parens = LoadAndRun(Script("var\n  int x;\nendvar\nx := " + std::string(60, '(') + "1" + std::string(60, ')') + ";\n"));
  EXPECT_FALSE(parens.compiled);
  EXPECT_EQ(parens.error, 41);
  EXPECT_NE(parens.log.find("nested too deeply"), std::string::npos) << parens.log;
  LoadRun blocks = LoadAndRun(Script(Repeat(300, [](int) { return "if 1 then"; }) + Repeat(300, [](int) { return "endif"; })));
  EXPECT_FALSE(blocks.compiled);
  EXPECT_EQ(blocks.error, 41);
  EXPECT_NE(blocks.log.find("nested too deeply"), std::string::npos) << blocks.log;
}

// Display-language numbers at the limits of each type, in decimal and hex: a number is read whole,
// stored clamped by the variable's type (never wrapped), and compared by its whole value.
TEST(DisplayLanguageLimits, NumbersKeepTheirWholeValueAndClampByTheTargetType) {
  struct Case {
    const char* command;
    const char* var;
    double value;   // the variable's integer value afterwards (unsigned for W)
  } cases[] = {
      // signed 32 bits (A)
      {"A=2147483646", "A", 2147483646.0}, {"A=2147483647", "A", 2147483647.0}, {"A=2147483648", "A", 2147483647.0},
      {"A=-2147483647", "A", -2147483647.0}, {"A=-2147483648", "A", -2147483648.0}, {"A=-2147483649", "A", -2147483648.0},
      {"A=99999999999999", "A", 2147483647.0}, {"A=-99999999999999", "A", -2147483648.0},
      {"A=0x7FFFFFFF", "A", 2147483647.0}, {"A=0xFFFFFFFF", "A", -1.0}, {"A=0x100000000", "A", 2147483647.0},
      // unsigned 32 bits (W): its whole range in decimal, clamped beyond it
      {"W=2147483648", "W", 2147483648.0}, {"W=4000000000", "W", 4000000000.0}, {"W=4294967294", "W", 4294967294.0},
      {"W=4294967295", "W", 4294967295.0}, {"W=4294967296", "W", 4294967295.0}, {"W=99999999999999", "W", 4294967295.0},
      {"W=0xFFFFFFFE", "W", 4294967294.0}, {"W=0xFFFFFFFF", "W", 4294967295.0}, {"W=0x100000000", "W", 4294967295.0},
      {"W=-1.5", "W", 0.0},
      // signed 8 bits (B): a floating-point value clamps to the type
      {"B=127", "B", 127.0}, {"B=200.0", "B", 127.0}, {"B=-200.0", "B", -128.0},
      // comparisons take the whole value, also of an unsigned 32-bit variable
      {"W=4000000000\rA=W>3000000000", "A", 1.0}, {"W=2000000000\rA=W>3000000000", "A", 0.0},
      {"W=4294967295\rA=W=4294967295", "A", 1.0}, {"W=4294967295\rA=W+0.0>4294967294", "A", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    char dir[] = "/tmp/vistrel_numbers_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/numbers.rxb";
    std::ofstream(path, std::ios::binary) << kHead;
    HarnessBootOptions options;
    options.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
    std::string commands = c.command;
    size_t at = 0;
    int tick = 2;
    while (at <= commands.size()) {
      size_t end = commands.find('\r', at);
      if (end == std::string::npos) end = commands.size();
      Harness_ScheduleCommand(commands.substr(at, end - at).c_str(), tick++);
      at = end + 1;
    }
    Harness_Tick(tick + 2);
    // the integer value, which lines of integer variables show
    const VarVals* v = VAR_GetVals(VAR_FindByName(c.var));
    double whole = std::string(c.var) == "W" ? double(uint32_t(v->intValue)) : double(v->intValue);
    EXPECT_EQ(whole, c.value);
    Harness_Shutdown();
    std::remove(path.c_str());
    rmdir(dir);
  }
}

// A terminal setting beyond its 32 bits is clamped, not wrapped, and saved as read.
TEST(DisplayLanguageLimits, TerminalSettingNumbersClamp) {
  LoadAndRun("t nv_value5=99999999999999\nt nv_value6=-99999999999999\nt nv_value7=2147483647\n", [] {
    EXPECT_EQ(APPL_UserSettings().nv[5], INT32_MAX);
    EXPECT_EQ(APPL_UserSettings().nv[6], INT32_MIN);
    EXPECT_EQ(APPL_UserSettings().nv[7], INT32_MAX);
  });
}

}  // namespace
