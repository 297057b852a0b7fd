// A display line or event that fails in every pass is reported once, naming its page and line,
// until the page is drawn in full again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "terminal/core/trace_history.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {
int Count(const std::string& text) {
  int n = 0;
  for (const std::string& l : Harness_LogLines()) n += l.find(text) != std::string::npos;
  return n;
}

TEST(LineErrorReport, OneLinePerFaultyLineAndPageWithItsLineNumber) {
  std::string path = "/tmp/vistrel_line_errors_" + std::to_string(::getpid()) + ".rxb";
  std::ofstream(path) << "t display_type=16\n"
                         "v vn=\"Speed\",dt=7\n"
                         "p0 pn=\"A\",dw=320,dh=240\n"
                         "d xp=8,yp=8,fs=\"first\"\n"
                         "d xp=8,yp=40,vn=\"Nosuch\",fs=\"Bad: ***\"\n"
                         "d xp=8,yp=80,vn=\"Speed\",fs=\"S ***\"\n"
                         "d xp=8,yp=120,vn=\"Other\",fs=\"Bad too: ***\"\n"
                         "p1 pn=\"B\",dw=320,dh=240\n"
                         "d xp=8,yp=40,vn=\"Nosuch\",fs=\"Bad: ***\"\n";
  TraceHist_Clear();
  HarnessBootOptions options;
  options.appFile = path.c_str();
  ASSERT_EQ(Harness_Boot(options), 1);
  Harness_Tick(40);
  EXPECT_EQ(Count("Invalid var-reference"), 2);
  EXPECT_EQ(Count("INTP: (page 0, line 1) Invalid var-reference (Nosuch)."), 1);
  EXPECT_EQ(Count("INTP: (page 0, line 3) Invalid var-reference (Other)."), 1);
  // Another page is drawn in full: its faulty line is told once, and back on the first page its
  // lines are told once more.
  RequestPageSwitch(1, "test");
  Harness_Tick(40);
  EXPECT_EQ(Count("INTP: (page 1, line 0) Invalid var-reference (Nosuch)."), 1);
  RequestPageSwitch(0, "test");
  Harness_Tick(40);
  EXPECT_EQ(Count("INTP: (page 0, line 1) Invalid var-reference (Nosuch)."), 2);
  Harness_Shutdown();
  std::remove(path.c_str());
}
}  // namespace
