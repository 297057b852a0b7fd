// The display object's line components on a page shown through the harness: assignment marks the
// line once, reading by number and by name, zoom packing, the errors of bad indices, and the command
// line's "display" branch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/line_components.h"
#include "terminal/display/page_state.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"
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

// The script's services: a page's name, and variable components read into and written from values.
TEST_F(LineComponents, PageNameAndVariableComponentServices) {
  ScriptValue v{ST_INT, 0};
  ASSERT_GE(APPL_GetPageCount(), 1);
  EXPECT_EQ(GetPageComponent(0, "name", &v), 0);
  EXPECT_STREQ(ScriptVal_Text(&v) ? ScriptVal_Text(&v) : "", APPL_GetPage(0)->header.name);
  EXPECT_EQ(GetPageComponent(APPL_GetPageCount(), "name", &v), 17);
  EXPECT_EQ(GetPageComponent(-1, "name", &v), 17);
  EXPECT_EQ(GetPageComponent(0, "nm", &v), 19);
  ScriptVal_Release(&v);

  VAR_ClearAll();
  EEP_VarDef* d = VAR_GetDef(0);
  std::memset(d, 0, sizeof *d);
  std::memcpy(d->name, "Level", 6);
  VAR_BuildNameIndex();
  const std::string name = d->name;
  d->dataType = CDT_INTEGER32;
  d->channel = VAR_CHANNEL_NONE;
  d->maximum = 250.5f;
  VarVals* vals = VAR_GetVals(0);
  vals->flags = 0;
  EXPECT_EQ(GetDisplayVarComponent("NoSuchVariable", 0, &v), 33);

  // Integers, floats and strings are accepted; an array reference is refused.
  ScriptValue in{ST_INT, 77};
  EXPECT_EQ(SetDisplayVarComponent(name.c_str(), 0, &in), 0);
  EXPECT_EQ(vals->intValue, 77);
  in = {ST_INT, 5};
  EXPECT_EQ(SetDisplayVarComponent(name.c_str(), VarComp('i', 'c'), &in), 0);
  EXPECT_EQ(vals->receptionCounter, 5);
  ScriptValue array{STF_REF | ST_INT, 0};
  EXPECT_EQ(SetDisplayVarComponent(name.c_str(), 0, &array), 11);
  EXPECT_EQ(SetDisplayVarComponent("NoSuchVariable", 0, &in), 33);

  EXPECT_EQ(GetDisplayVarComponent(name.c_str(), 0, &v), 0);
  EXPECT_EQ(v.type, ST_INT);
  EXPECT_EQ(int32_t(v.payload), 77);
  EXPECT_EQ(vals->flags & 1, 1) << "a read marks the variable as in use";
  EXPECT_EQ(GetDisplayVarComponent(name.c_str(), VarComp('m', 'a'), &v), 0);
  EXPECT_EQ(v.type, ST_FLOAT);
  EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&v), 250.5);
  // Not a CAN signal: no identifier, no signal type, factor 1.
  EXPECT_EQ(GetDisplayVarComponent(name.c_str(), VarComp('c', 'i'), &v), 0);
  EXPECT_EQ(int32_t(v.payload), -1);
  EXPECT_EQ(GetDisplayVarComponent(name.c_str(), VarComp('s', 't'), &v), 0);
  EXPECT_EQ(int32_t(v.payload), -1);
  EXPECT_EQ(GetDisplayVarComponent(name.c_str(), VarComp('s', 'f'), &v), 0);
  EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&v), 1.0);
  // A float beyond the int range keeps its value; its integer stays at the end of the range.
  float huge = -3e10f;
  ScriptValue f{ST_FLOAT, 0};
  std::memcpy(&f.payload, &huge, 4);
  EXPECT_EQ(SetDisplayVarComponent(name.c_str(), 0, &f), 0);
  EXPECT_EQ(vals->intValue, INT32_MIN);
  EXPECT_DOUBLE_EQ(vals->value, double(huge));
  // A data type without a script form gives 11.
  d->dataType = CDT_DOMAIN;
  EXPECT_EQ(GetDisplayVarComponent(name.c_str(), 0, &v), 11);
  d->dataType = CDT_INTEGER32;
  ScriptVal_Release(&v);
}

// A display line whose expression fails is told in the log: while the terminal runs, at each
// evaluation; while it is stopped and draws the same page over and over, once, until the text
// changes or the terminal runs again.
TEST(DisplayLineErrors, AStoppedTerminalTellsAFailingExpressionOnce) {
  const std::string app = ::testing::TempDir() + "bad_expression.rxb";
  FILE* f = std::fopen(app.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("p0 pn=\"Bad\",dw=320,dh=240\nd xp=8,yp=40,vn=\"3*(\",fs=\"x: ***\"\n", f);
  std::fclose(f);
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  auto failures = [] {
    int n = 0;
    for (const std::string& l : Harness_LogLines()) n += l.find("Missing right parenthesis") != std::string::npos;
    return n;
  };
  Harness_Tick(10);
  const int running = failures();
  EXPECT_GE(running, 2) << "told while it runs";
  SetRunMode(0);
  Harness_Tick(2);
  const int stopped = failures();
  Harness_Tick(40);
  EXPECT_EQ(failures(), stopped) << "nothing more while stopped";
  std::strcpy(Page.lines[0].cmd.u.displ.varName, "4*(");
  Harness_Tick(2);
  EXPECT_EQ(failures(), stopped + 1) << "a changed text is told once";
  SetRunMode(1);
  Harness_Tick(4);
  EXPECT_GT(failures(), stopped + 1) << "told again when it runs";
  Harness_Shutdown();
  std::remove(app.c_str());
}
