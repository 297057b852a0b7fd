// The display object's line components on a page shown through the harness: assignment marks the
// line once, reading by number and by name, zoom packing, the errors of bad indices, and the command
// line's "display" branch.
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/page_state.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/calc_arg.h"
#include "tests/support/terminal_harness.h"

namespace {

class LineComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/components.rxb";
    HarnessBootOptions boot;
    boot.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_Tick(4);
  }
  void TearDown() override { Harness_Shutdown(); }
  // Evaluates an expression (flags 0x40: an assignment); the value and the first error.
  static int32_t Eval(const char* text, int flags, int* error) {
    const char* saved = IntpCursor;
    IntpErrorCode = 0;
    IntpCursor = text;
    int32_t v = flags ? CalcDisplayLine(flags) : CalcSum(0);
    *error = IntpErrorCode;
    IntpCursor = saved;
    return v;
  }
};

TEST_F(LineComponents, AssignmentMarksTheLineOnce) {
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) Page.redrawMark[n] = 0;
  int error = 0;
  Eval(".li[3].xp=120", 0x40, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Page.lines[3].cmd.u.displ.x, 120);
  EXPECT_EQ(Page.redrawMark[3], 1);
  Page.redrawMark[3] = 0;
  Eval(".li[3].xp=120", 0x40, &error);
  EXPECT_EQ(Page.redrawMark[3], 0) << "the same value again draws nothing";
  EXPECT_EQ(Eval("display.li[3].xp + 1", 0, &error), 121);
}

TEST_F(LineComponents, NamesZoomAndErrors) {
  int error = 0;
  EXPECT_EQ(Eval("display.Speed.fc", 0, &error), int32_t(Page.lines[0].cmd.u.displ.fgColor));
  EXPECT_EQ(error, 0);
  Eval(".li[1].zo=0x21", 0x40, &error);
  EXPECT_EQ(Page.lines[1].cmd.u.displ.zoomX, 16);
  EXPECT_EQ(Page.lines[1].cmd.u.displ.zoomY, 32);
  EXPECT_EQ(Eval("display.li[1].zo", 0, &error), 0x21);
  Eval("display.li[150].xp", 0, &error);
  EXPECT_EQ(error, 17);
  Eval("display.li[3.xp", 0, &error);
  EXPECT_EQ(error, 7);
  Eval("display.li[1].q", 0, &error);
  EXPECT_EQ(error, 18);
  // A change to a panel line marks its panel changed.
  TextPanel[0].modified[0] = 0;
  Eval(".li[2].hp=50", 0x40, &error);
  EXPECT_EQ(TextPanel[0].modified[0], 1);
}

TEST_F(LineComponents, TheCommandLineSetsAComponent) {
  INTP_ExecCommands("display.li[3].xp=77", 0);
  EXPECT_EQ(Page.lines[3].cmd.u.displ.x, 77);
}

}  // namespace
