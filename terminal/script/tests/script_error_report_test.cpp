// Compile errors of an application's script are told once each, with the line number the user's
// editor shows (the first line after the script's begin marker is line 1), on one log line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "terminal/core/trace_history.h"
#include "terminal/script/script_context.h"
#include "tests/support/terminal_harness.h"

namespace {
TEST(ScriptErrorReport, EachErrorOnceWithTheEditorsLineNumber) {
  struct Case {
    const char* script;   // lines of the script section
    int line;             // the faulty line as the editor's sidebar counts, from 0
    const char* what;
  } cases[] = {
      {"a := ) 3;\n", 0, "syntax error"},
      {"var\n  int a;\nendvar\n\na := 1;\na := 2;\na := ) 3;\na := 4;\n", 6, "syntax error"},
      {"var\n  int a;\nendvar\na := 1;\nnosuchproc(1, 2);\n", 4, "near line 4"},
      {"var\n  int a;\nendvar\nproc p\n  a := (1 + ;\nendproc\np();\n", 4, "syntax error"},
  };
  std::string path = "/tmp/vistrel_script_errors_" + std::to_string(::getpid()) + ".rxb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::ofstream(path) << "v vn=\"A\",dt=7\n\\___begin_script___\n" << c.script << "\\___end_script___\n";
    TraceHist_Clear();   // only this boot's lines
    HarnessBootOptions options;
    options.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
    Harness_Tick(2);
    EXPECT_EQ(GetScriptContext()->compiled, 0);
    std::string near = "near line " + std::to_string(c.line);
    int told = 0;
    for (const std::string& l : Harness_LogLines()) {
      EXPECT_EQ(l.find("\\r\\n"), std::string::npos) << l;
      EXPECT_EQ(l.find('\r'), std::string::npos) << l;
      if (l.find("Script:") == std::string::npos) continue;
      ++told;
      EXPECT_NE(l.find(near), std::string::npos) << l;
      EXPECT_NE(l.find(c.what), std::string::npos) << l;
    }
    EXPECT_EQ(told, 1) << "the error is logged once";
    Harness_Shutdown();
  }
  std::remove(path.c_str());
}
}  // namespace
