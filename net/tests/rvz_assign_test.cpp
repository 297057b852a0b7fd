// The assignment of server variables and mailboxes to display variables on the roziVOZ channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/terminal_constants.h"
#include "terminal/net/rozivoz.h"
#include "net/rvz_assign.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"

namespace {

using List = std::vector<std::string>;

class RvzAssign : public ::testing::Test {
 protected:
  void SetUp() override {
    TerminalConstants.max_nr_of_variables = 255;
    VAR_ClearAll();
    ClearRvzVarDefs();
    Define(0, "speed", 30);   // a CAN-signal variable
    Define(1, "temp", 32);    // already connected
    const char* vars = "{\"VarList\":[\"speed\",\"temp\",\"level\",\"both\"]}";
    const char* boxes = "{\"VarList\":[\"both\",\"m1\"]}";
    RvzVarDef_ParseList(vars, int(strlen(vars)), 1, RVZ_MAIN_DEFS, RvzVarDef_MainTable(), 1);
    RvzVarDef_ParseList(boxes, int(strlen(boxes)), 2, RVZ_MAIN_DEFS, RvzVarDef_MainTable(), 2);
  }
  static void Define(int n, const char* name, int channel) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::snprintf(d->name, sizeof d->name, "%s", name);
    d->channel = uint8_t(channel);
    d->dataType = CDT_INTEGER16;
  }
  static List Unused(int kind) {
    List l;
    FillUnusedRvzList(&l, kind);
    return l;
  }
  static List Connected(int kind) {
    List l;
    FillConnectedRvzList(&l, kind);
    return l;
  }
};

TEST_F(RvzAssign, ListsMarksAndCaptions) {
  EXPECT_EQ(Unused(1), (List{"speed", "level", "both"}));
  EXPECT_EQ(Connected(1), (List{"temp"}));
  EXPECT_TRUE(FindRvzVarDefByName("speed")->marks & RVZ_MARK_TAKEN);
  EXPECT_EQ(Unused(2), (List{"both", "m1"}));
  EXPECT_EQ(Connected(2), List{});

  // A name offered as variable and mailbox is marked under the page's kind only.
  MarkRvzVarDefs("both", 2, 1);
  EXPECT_EQ(Unused(1), (List{"speed", "level", "both"}));
  EXPECT_EQ(Unused(2), (List{"m1"}));
  EXPECT_EQ(Connected(2), (List{"both"}));
  // Disconnecting a connected variable moves it back until OK removes it.
  MarkRvzVarDefs("temp", 1, 2);
  EXPECT_EQ(Connected(1), List{});
  EXPECT_EQ(Unused(1), (List{"speed", "temp", "level", "both"}));

  EXPECT_EQ(RvzListCaption("unused roziVOZ mailboxes", FillUnusedRvzList(nullptr, 2)), "unused roziVOZ mailboxes");
  EXPECT_EQ(RvzListCaption("unused roziVOZ variables", 2), "2 unused roziVOZ variables");
}

TEST_F(RvzAssign, OkCreatesReplacesAndRemovesVariables) {
  RvzVarDef* level = RvzVarDef_Find(RvzVarDef_MainTable(), RVZ_MAIN_DEFS, "level", 1);
  level->rangeMin = 0;
  level->rangeMax = 12.5f;
  std::strcpy(level->unit, "litres per hour");
  MarkRvzVarDefs("speed", 1, 1);
  MarkRvzVarDefs("level", 1, 1);
  MarkRvzVarDefs("temp", 1, 2);
  // Cancel keeps the marks: nothing changes until OK.
  EXPECT_EQ(VAR_GetDef(0)->channel, 30);
  EXPECT_EQ(ApplyRvzAssignments(), 1);
  // "speed" replaced the CAN-signal variable in its place; "temp" was removed, so the rest moved up.
  const EEP_VarDef* speed = VAR_GetDef(0);
  EXPECT_STREQ(speed->name, "speed");
  EXPECT_EQ(speed->channel, 32);
  EXPECT_EQ(speed->dataType, CDT_UNKNOWN);
  EXPECT_EQ(speed->scaleDivisor, 1);
  EXPECT_EQ(speed->daqChannel, -1);
  const EEP_VarDef* lv = VAR_GetDef(1);
  EXPECT_STREQ(lv->name, "level");
  EXPECT_EQ(lv->dataType, CDT_REAL32);
  EXPECT_EQ(std::string(lv->unit, strnlen(lv->unit, sizeof lv->unit)), "litres p");
  EXPECT_EQ(VAR_GetDef(2)->name[0], 0);
  // Connected variables are listed once.
  EXPECT_EQ(Connected(1), (List{"speed", "level"}));
}

TEST_F(RvzAssign, MetaDataText) {
  RvzVarDef* e = RvzVarDef_Find(RvzVarDef_MainTable(), RVZ_MAIN_DEFS, "level", 1);
  EXPECT_EQ(RvzMetaDataText("level", 1), "");
  std::strcpy(e->comment, "tank");
  std::strcpy(e->unit, "l");
  std::strcpy(e->tags, "t1");
  e->rangeMax = 80;
  e->factor = 0.25f;
  EXPECT_EQ(RvzMetaDataText("level", 1), "Meta data for 'level' :\r\ntank\r\nUnit:l, Tags:'t1', Range:0.0...80.0, Factor:0.25");
}

}  // namespace
