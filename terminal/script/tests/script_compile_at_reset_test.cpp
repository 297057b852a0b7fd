// The application reset compiles the script held in the terminal's storage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_compiler_samples.h"
#include "tests/support/terminal_harness.h"

namespace {
// The host callback is a lambda without captures, so it can reach the folder only through a
// variable outside the test. The pointer it returns is valid until this string changes.
std::string includeFolder;
}  // namespace

namespace {

// A match shows only that some captured line holds the text, not which reset wrote it.
bool LogHas(const char* text) {
  for (const std::string& line : Harness_LogLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(ScriptCompileAtReset, TheDemoApplicationsScriptCompilesWhenItLoads) {
  // options.appFile points into this string, so it has to live until Harness_Boot returns.
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions options;
  options.appFile = demo.c_str();
  options.run = false;
  ASSERT_EQ(Harness_Boot(options), 1);
  EXPECT_EQ(GetScriptContext()->compiled, 1);
  EXPECT_TRUE(LogHas("Script successfully compiled"));
  Harness_Shutdown();
}

// Runs three scripts through one boot. Each is put into storage by open, append and close, and
// compiled by the APPL_Reset that follows.
TEST(ScriptCompileAtReset, TheApplicationScriptCompilesAtReset) {
  HarnessBootOptions options;
  options.run = false;
  ASSERT_EQ(Harness_Boot(options), 1);
  STOR_OpenScript("demo");
  ASSERT_EQ(STOR_AppendScript(kRealisticScript, int32_t(strlen(kRealisticScript))), 1);
  STOR_CloseScript();
  APPL_Reset(0x12, 0);
  EXPECT_EQ(GetScriptContext()->compiled, 1);
  EXPECT_TRUE(LogHas("Script successfully compiled"));

  // Include sections go into the application's script text.
  char dir[] = "/tmp/vistrel_reset_inc_XXXXXX";
  // mkdtemp writes the chosen name over the X characters, which is why dir is an array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/lib.inc";
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("proc fromLib\r\nendproc\r\n", f);
  fclose(f);
  includeFolder = dir;
  SimHostService.scriptIncludeFolder = []() -> const char* { return includeFolder.c_str(); };
  STOR_OpenScript("with include");
  const char* withInclude = "#include \"lib.inc\"\r\nfromLib\r\n";
  ASSERT_EQ(STOR_AppendScript(withInclude, int32_t(strlen(withInclude))), 1);
  STOR_CloseScript();
  // Cleared first, so the 1 checked below must come from this reset, whose include expansion
  // changed the stored text.
  STOR_ScriptChanged() = 0;
  APPL_Reset(0x12, 0);
  EXPECT_EQ(GetScriptContext()->compiled, 1);
  EXPECT_NE(strstr(STOR_GetScriptSource(nullptr), "##begin_include \"lib.inc\""), nullptr);
  EXPECT_EQ(STOR_ScriptChanged(), 1);
  SimHostService.scriptIncludeFolder = nullptr;
  // The file has to go first: rmdir removes only an empty folder.
  remove(file.c_str());
  rmdir(dir);

  // A script with an error is reported with its line and leaves the context not runnable.
  STOR_OpenScript("broken");
  const char* broken = "x = 1;\r\ny = nosuch;\r\n";
  ASSERT_EQ(STOR_AppendScript(broken, int32_t(strlen(broken))), 1);
  STOR_CloseScript();
  APPL_Reset(0x12, 0);
  EXPECT_EQ(GetScriptContext()->compiled, 0);
  EXPECT_EQ(Script_LastCompileError().code, 40);
  EXPECT_EQ(Script_LastCompileError().line, 1);
  EXPECT_TRUE(LogHas("near line 1"));   // counted from 0, as the editor's sidebar does
  Harness_Shutdown();
  // The sample keeps a `noinit:` global; later tests of this program start without it.
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    // Release must come before the memset, which would wipe the payload that refers to the value's
    // storage. watchIndex is then set to -1, since the memset leaves 0 there.
    ScriptVal_Release(&s->value);
    memset(s, 0, sizeof *s);
    s->watchIndex = -1;
  }
}

}  // namespace
