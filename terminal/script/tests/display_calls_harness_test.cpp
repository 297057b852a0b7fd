// The display and the script together in the running terminal: calls from reactions, command lines
// and display texts into the script (its functions and its libraries), and display texts that show
// the script's values. Checked on what the terminal shows and logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_context.h"
#include "tests/support/terminal_harness.h"

namespace {

constexpr int kF1 = 0x3B, kF2 = 0x3C;

class DisplayCalls : public ::testing::Test {
 protected:
  std::string path = "/tmp/vistrel_display_calls_" + std::to_string(::getpid()) + ".rxb";

  void Boot(const std::string& app) {
    std::ofstream(path) << app;
    TraceHist_Clear();
    HarnessBootOptions options;
    options.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
  }
  void TearDown() override {
    Harness_Shutdown();
    std::remove(path.c_str());
  }
  static int LogCount(const std::string& text) {
    int n = 0;
    for (const std::string& l : Harness_LogLines()) n += l.find(text) != std::string::npos;
    return n;
  }
  static double Variable(const char* name) {
    std::string text;
    EXPECT_TRUE(Harness_ReadVariable(name, &text)) << name;
    return std::atof(text.c_str());
  }
  static int32_t ScriptGlobal(const char* name) {
    for (int i = 0; i < 512; ++i)
      if (const ScriptGlobalSlot* g = Script_GlobalSlot(i); g && std::string(g->name) == name) return int32_t(g->value.payload);
    return -1;
  }
  // Whether the screen shows the same pixels in two boxes of w x h at (x1, y1) and (x2, y2).
  static bool SamePixels(int x1, int y1, int x2, int y2, int w, int h) {
    HarnessImage img = Harness_Screen();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          if (img.rgb[size_t((y1 + y) * img.width + x1 + x) * 3 + c] != img.rgb[size_t((y2 + y) * img.width + x2 + x) * 3 + c])
            return false;
    return true;
  }
};

const char* kTimeoutApp =
    "t display_type=16\nt display_width=320\nt display_height=240\n"
    "v vn=\"Run\",ch=255,dt=4,ar=2\nv vn=\"Count\",ch=255,dt=4,ar=2\n"
    "p0 pn=\"First\",dw=320,dh=240\n"
    "d xp=8,yp=8,fs=\"count \\script.counter\"\n"
    "e ev=\"kp(F1)\",re=\"Run=script.Slow(1)\"\n"
    "e ev=\"kp(F2)\",re=\"Run=script.Endless(1)\"\n"
    "\\___begin_script___\n"
    "var\n  int counter;\nendvar\n"
    "func Slow(int x)\n  wait_ms(700);\n  return x + 1;\nendfunc\n"
    "func Endless(int x)\n  while 1\n    x := x + 1;\n  endwhile;\n  return x;\nendfunc\n"
    "while 1\n  counter := counter + 1;\n  display.Count = counter;\n  wait_ms(50);\nendwhile;\n"
    "\\___end_script___\n";

// A function that waits past the display's time limit and one that never ends: the time-out is
// told, and the script's main part goes on counting as if the call had not been made.
TEST_F(DisplayCalls, CallsThatTimeOutLeaveTheScriptRunning) {
  const struct {
    int key;
    const char* name;
  } cases[] = {{kF2, "Endless"}, {kF1, "Slow"}};
  for (const auto& c : cases) {
    Boot(kTimeoutApp);
    Harness_Tick(30);
    double before = Variable("Count");
    Harness_ScheduleKey(c.key, Harness_TickCount() + 1);
    Harness_Tick(60);   // 3 s: well past the 700 ms the slow function would wait
    EXPECT_EQ(LogCount(std::string("Script-call timed out : ") + c.name), 1) << c.name;
    EXPECT_EQ(LogCount("stack corrupted"), 0) << c.name;
    EXPECT_EQ(LogCount("Script stopped"), 0) << c.name;
    EXPECT_EQ(GetScriptContext()->running, 1) << c.name;
    EXPECT_GT(Variable("Count"), before + 40) << c.name << ": the main loop counts on";
    EXPECT_EQ(Variable("Run"), 0) << c.name;
    Harness_Shutdown();
  }
}

const char* kLibraryApp =
    "t display_type=16\nt display_width=320\nt display_height=240\n"
    "v vn=\"Set\",ch=255,dt=4,ar=2\nv vn=\"Len\",ch=255,dt=4,ar=2\nv vn=\"Pos\",ch=255,dt=4,ar=2\n"
    "v vn=\"Cmd\",ch=255,dt=4,ar=2\n"
    "p0 pn=\"First\",dw=320,dh=240\n"
    "g cm=\"Cmd=script.strpos(\\\"abcdef\\\",\\\"cd\\\")+10\"\n"
    "d xp=8,yp=100,fs=\"\\script.substr(\\\"abcdef\\\",2)\"\n"
    "d xp=160,yp=100,fs=\"cdef\"\n"
    "d xp=8,yp=140,fs=\"\\script.strlen(\\\"hello\\\")\"\n"
    "d xp=160,yp=140,fs=\"5\"\n"
    "e ev=\"Set==0\",re=\"Set=1;Len=script.strlen(\\\"hello\\\");Pos=script.strpos(\\\"abcdef\\\",\\\"cd\\\")\"\n"
    "e ev=\"kp(F1)\",re=\"script.display.goto_page(1)\"\n"
    "p1 pn=\"Second\",dw=320,dh=240\n"
    "g cm=\"script.display.goto_page(2)\"\n"
    "p2 pn=\"Third\",dw=320,dh=240\n"
    "d xp=8,yp=8,fs=\"third\"\n"
    "\\___begin_script___\n"
    "var\n  int n;\nendvar\n"
    "while 1\n  n := n + 1;\n  wait_ms(50);\nendwhile;\n"
    "\\___end_script___\n";

// Library functions and procedures reached from a command line, a reaction and display texts, with
// optional arguments left out where the function has them.
TEST_F(DisplayCalls, LibraryCallsFromCommandLinesReactionsAndTexts) {
  Boot(kLibraryApp);
  Harness_Tick(30);
  EXPECT_EQ(Variable("Cmd"), 12) << "command line: strpos without its start index";
  EXPECT_EQ(Variable("Len"), 5) << "reaction: strlen";
  EXPECT_EQ(Variable("Pos"), 2) << "reaction: strpos without its start index";
  EXPECT_TRUE(SamePixels(8, 100, 160, 100, 60, 16)) << "display text: substr without its length";
  EXPECT_TRUE(SamePixels(8, 140, 160, 140, 60, 16)) << "display text: strlen";
  EXPECT_EQ(CurrentPageNumber(), 0);
  // A reaction and a command line call display.goto_page, a procedure of the display library.
  Harness_ScheduleKey(kF1, Harness_TickCount() + 1);
  Harness_Tick(10);
  EXPECT_EQ(CurrentPageNumber(), 2);
  EXPECT_EQ(LogCount("Switched from page  0  to page  1"), 1);
  EXPECT_EQ(LogCount("Switched from page  1  to page  2"), 1);
  EXPECT_EQ(LogCount("Unknown interpreter command"), 0);
  EXPECT_EQ(LogCount("cannot call from interpreter"), 0);
}

const char* kFollowApp =
    "t display_type=16\nt display_width=320\nt display_height=240\n"
    "p0 pn=\"First\",dw=320,dh=240,ut=500\n"
    "d xp=8,yp=8,fs=\"N=\\script.x\"\n"
    "d xp=160,yp=8,fs=\"N=42\"\n"
    "d xp=8,yp=40,fs=\"\\btn(120,30,$01,\\\"N=\\script.x\\\")\"\n"
    "d xp=160,yp=40,fs=\"\\btn(120,30,$01,\\\"N=42\\\")\"\n"
    "d xp=8,yp=100,fs=\"f=\\script.Twice(3)\"\n"
    "d xp=160,yp=100,fs=\"f=6\"\n"
    "\\___begin_script___\n"
    "var\n  int x;\nendvar\n"
    "func Twice(int a)\n  return a * 2;\nendfunc\n"
    "while x < 42\n  x := x + 1;\n  wait_ms(20);\nendwhile;\n"
    "\\___end_script___\n";

// Texts of the script in a line and in a button caption follow the script's value within one update
// interval; the first page, drawn before the script starts, shows the script's value once it runs.
TEST_F(DisplayCalls, ScriptTextsFollowTheScript) {
  Boot(kFollowApp);
  // The script counts to 42 in steps of one main-task pass; the page updates every 500 ms (10 ticks).
  int ticks = 0;
  while (ScriptGlobal("x") != 42 && ticks < 200) {
    Harness_Tick(1);
    ++ticks;
  }
  ASSERT_EQ(ScriptGlobal("x"), 42);
  Harness_Tick(10);
  EXPECT_TRUE(SamePixels(8, 8, 160, 8, 140, 16)) << "text line";
  EXPECT_TRUE(SamePixels(8, 40, 160, 40, 120, 30)) << "button caption";
  EXPECT_TRUE(SamePixels(8, 100, 160, 100, 140, 16)) << "function result on the first page, nothing left of "
                                                        "the placeholder drawn before the script ran";
}

}  // namespace
