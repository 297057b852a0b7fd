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
