// What a display line tells when its script call or its display-line component fails: a call with
// arguments that do not fit draws its own error text (nothing of another line's result or of its
// arguments) and is told once per pass; a function shown by a line runs once per pass; a bad index,
// a missing bracket or an unknown key of "display.li[n].xx" is told as such, and nothing of it is
// taken for a command of its own.
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/trace_history.h"
#include "terminal/display/tests/element_page_support.h"

namespace {

int LogCount(const std::string& word) {
  int n = 0;
  for (const std::string& l : Harness_LogLines()) n += l.find(word) != std::string::npos;
  return n;
}

TEST(LineTextsAndErrors, ScriptCallsDrawTheirOwnResultOncePerPass) {
  // Page 0 calls the script; page 1 writes out what each line must show, at the same places.
  const std::string calls =
      "d xp=0,yp=0,fs=\"A:\\script.Colour()\"\n"
      "d xp=0,yp=20,fs=\"B:\\script.Twice()\"\n"
      "d xp=0,yp=40,fs=\"C:\\script.Twice(1,2,3)\"\n"
      "d xp=0,yp=60,fs=\"D:\\script.Twice(\\\"abc\\\")\"\n"
      "d xp=0,yp=80,fs=\"E:\\script.Twice(4)\"\n";
  const std::string written =
      "d xp=0,yp=0,fs=\"A:red\"\n"
      "d xp=0,yp=20,fs=\"B:wrong number of arguments\"\n"
      "d xp=0,yp=40,fs=\"C:wrong number of arguments\"\n"
      "d xp=0,yp=60,fs=\"D:incompatible argument\"\n"
      "d xp=0,yp=80,fs=\"E:8\"\n";
  const std::string counting = "d xp=0,yp=0,fs=\"F:\\script.Count()\"\n";
  const std::string script =
      "var\n  int counter;\nendvar\n"
      "func Colour()\n  return \"red\";\nendfunc\n"
      "func Twice(int x)\n  return x * 2;\nendfunc\n"
      "func Count()\n  counter := counter + 1;\n  display.Calls = counter;\n  return counter;\nendfunc\n";
  ElementPages shown;
  shown.Boot(ElementApp({calls, written, counting}, "v vn=\"Calls\",ch=255,ut=100,dt=4,ar=2\n", script),
             kElementScreens[0]);
  Harness_Tick(3);
  HarnessImage drawn = Harness_Screen();
  EXPECT_EQ(LogCount("wrong number of arguments"), 2) << "told once for each of the two lines";
  EXPECT_EQ(LogCount("incompatible argument"), 1);
  TraceHist_Clear();
  Harness_Tick(10);
  EXPECT_EQ(LogCount("wrong number of arguments"), 0) << "not again every pass";
  EXPECT_EQ(LogCount("incompatible argument"), 0);
  shown.Show(1);
  EXPECT_EQ(drawn.rgb, Harness_Screen().rgb) << "each line shows its own result or error";
  shown.Show(2);
  const int calls0 = ReadIntVariable("Calls");
  Harness_Tick(20);
  EXPECT_EQ(ReadIntVariable("Calls") - calls0, 20) << "one call per pass of the page update";
}

TEST(LineTextsAndErrors, LineComponentErrorsAreToldAsThemselves) {
  struct Row {
    const char* command;
    const char* told;
  } rows[] = {
      {"X=display.li[200].xp", "illegal array index or similar"},
      {"X=display.li[-1].yp", "illegal array index or similar"},
      {"X=display.li[-1].yp + 5", "illegal array index or similar"},   // the rest is no command of its own
      {"X=display.li[1.xp", "missing ' ] '"},
      {"X=display.li[1].qq", "syntax error"},
      {"X=display.two.qq", "syntax error"},
      {"X=display.li[1]xp", "missing component"},
  };
  ElementPages shown;
  shown.Boot(ElementApp({"d xp=0,yp=0,fs=\"zero\"\nd xp=0,yp=20,na=\"two\",fs=\"one\"\n"},
                        "v vn=\"X\",ch=255,ut=100,dt=4,ar=2,dv=7\n"),
             kElementScreens[0]);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    TraceHist_Clear();
    Harness_ScheduleCommand(r.command, Harness_TickCount());
    Harness_Tick(2);
    EXPECT_EQ(LogCount(std::string("CalcDisplayLine: ") + r.told), 1);
    EXPECT_EQ(LogCount("Unknown interpreter command"), 0);
  }
  TraceHist_Clear();
  Harness_ScheduleCommand("X=display.li[1].yp", Harness_TickCount());
  Harness_Tick(2);
  EXPECT_EQ(ReadIntVariable("X"), 20) << "a good reference is read";
  EXPECT_TRUE(Harness_LogLines().empty() || LogCount("INTP") == 0);
}

}  // namespace
