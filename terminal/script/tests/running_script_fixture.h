// A fixture for scripts compiled into the running terminal: the harness boots an application of two
// pages with the display variables Count and Reason from a folder of its own; a test compiles a
// script as the tool's script control does, runs its main part on the main timer's passes and reads
// what it printed on the text screen, logged, or left in its globals.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "tests/support/terminal_harness.h"

class RunningScriptTest : public ::testing::Test {
 protected:
  std::string dir = "/tmp/vistrel_running_" + std::to_string(::getpid());
  std::string app = dir + "/base.rxb";

  void SetUp() override {
    std::string command = "mkdir -p " + dir;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ofstream(app) << "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=2\n"
                          "v vn=\"Count\",ch=255,dt=4,ar=2\nv vn=\"Reason\",ch=255,dt=4,ar=2\n"
                          "p0 pn=\"First\",dw=320,dh=240\nd xp=8,yp=8,fs=\"first\"\n"
                          "p1 pn=\"Second\",dw=320,dh=240\nd xp=8,yp=8,fs=\"second\"\n";
    HarnessBootOptions options;
    options.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
  }
  void TearDown() override {
    Harness_Shutdown();
    std::string command = "rm -rf " + dir;
    std::system(command.c_str());
  }

  // Compiles the source into the running terminal with an empty text screen and trace history; the
  // compiler's result.
  static int Compile(const std::string& source) {
    TraceHist_Clear();
    TextScreen_Reset();
    ScriptResetRuntime();
    return CompileScript(source.c_str(), int(source.size()), nullptr, 2);
  }
  // Runs the compiled script's main part until it ends, stops or `passes` passes went by; the error
  // it stopped with (0 none).
  static int Run(int passes = 20) {
    SetRunMode(1);
    ScriptContext* ctx = GetScriptContext();
    for (int pass = 0; pass < passes && !ctx->call.mainEnded && Script_ExecState()->resultCode == 0; ++pass) {
      Harness_Tick(1);
      if (RunMode == 0) break;
    }
    int result = Script_ExecState()->resultCode;
    return result == 1 ? 0 : result;
  }
  static std::string Screen() { return Harness_TextScreen(); }
  // Compiles and runs; what the script printed, or "compile error N" / "error N" after it.
  static std::string RunScript(const std::string& source) {
    int compiled = Compile(source);
    if (compiled) return "compile error " + std::to_string(compiled);
    int error = Run();
    return Screen() + (error ? "error " + std::to_string(error) : "");
  }
  static std::string Log() {
    std::string log;
    for (const std::string& line : Harness_LogLines()) log += line + "\n";
    return log;
  }
  static std::string Variable(const char* name) {
    std::string text;
    EXPECT_TRUE(Harness_ReadVariable(name, &text)) << name;
    return text;
  }
};
