// A script whose main procedure never ends gets a bounded share of each main-task pass: the
// terminal's other work goes on, and the script runs on in the next pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/script_context.h"
#include "tests/support/terminal_harness.h"

namespace {

int32_t GlobalInt(const char* name) {
  for (int i = 0; i < 512; ++i) {
    const ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (s && std::strcmp(s->name, name) == 0) return int32_t(s->value.payload);
  }
  return -1;
}

// The demo application's pages move on their own (a clock, counters); its script is replaced.
void BootWithScript(const char* source) {
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions options;
  options.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(options), 1);
  STOR_OpenScript("runaway");
  ASSERT_EQ(STOR_AppendScript(source, int32_t(std::strlen(source))), 1);
  STOR_CloseScript();
  APPL_Reset(0x12, 0);
  ASSERT_EQ(GetScriptContext()->compiled, 1);
  SetRunMode(1);   // as the tool does after a load: the start request runs the script
}

TEST(ScriptMainBudget, RunawayLoopsLeaveTheMainTaskItsPass) {
  const char* sources[] = {
      "var\n int n;\nendvar\nwhile 1\n n := n + 1;\nendwhile\n",
      // every turn builds a string near the longest a string holds
      "var\n int n;\n string t;\nendvar\nwhile 1\n n := n + 1;\n t := (\"x\" * 255) * 128;\nendwhile\n",
  };
  for (const char* source : sources) {
    BootWithScript(source);
    int64_t startMs = Harness_ElapsedMs();
    int32_t before = GlobalInt("n");
    Harness_Tick(1);
    int32_t afterOne = GlobalInt("n");
    EXPECT_GT(afterOne, before) << source;
    Harness_Tick(3);
    EXPECT_GT(GlobalInt("n"), afterOne) << "the script runs on in the next pass: " << source;
    EXPECT_EQ(Harness_ElapsedMs() - startMs, 200) << "the passes keep the 50 ms beat: " << source;
    EXPECT_EQ(GetScriptContext()->running, 1) << source;
    // The page keeps being updated.
    std::vector<uint8_t> before_ = Harness_Screen().rgb;
    Harness_Tick(6);
    EXPECT_NE(Harness_Screen().rgb, before_) << source;
    STOR_OpenScript("none");   // leave no running script behind for the next test
    STOR_CloseScript();
    APPL_Reset(0x12, 0);
    Harness_Shutdown();
  }
}

}  // namespace
