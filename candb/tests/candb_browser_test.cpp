// Look-ups in the CAN database signal table for the page designer, and the variables made for signals.
#include "candb/candb_browser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "candb/candb_signal_table.h"
#include "link/terminal_constants.h"
#include "terminal/core/app_data.h"

namespace {

class CdbServices : public ::testing::Test {
protected:
  void SetUp() override {
    CANdb_ClearSignalTable();
    const char* records[] = {
        R"(vn="EngSpeed",sn="EngineSpeed",mn="Engine1",nn="ECU",bn=1,sb=0,nb=16,fa=0.25,mi=0,ma=8000,id=256)",
        R"(vn="",sn="oilTemp",mn="Engine1",nn="ECU",bn=1,sb=16,nb=8,id=256)",
        R"(vn="",sn="EngineSpeed",mn="Engine1",nn="",bn=2,id=256)",
        R"(vn="Gear",sn="GearPos",mn="Trans",nn="TCU",bn=2,id=512)",
    };
    for (const char* r : records) ASSERT_EQ(CANdb_ImportSignalRecord(r), 1) << r;
    TerminalConstants.max_var_name_length = 40;
    TerminalConstants.max_nr_of_variables = 255;
    VAR_ClearAll();
  }
  void TearDown() override { CANdb_ClearSignalTable(); }
};

TEST_F(CdbServices, RowsByVariableAndBySignal) {
  EXPECT_EQ(FindCdbRowByVarName("Gear"), 4);
  EXPECT_EQ(FindCdbRowByVarName("gear"), -1);
  struct Case {
    const char* message;
    const char* signal;
    int bus;
    const char* node;
    int row;
  } cases[] = {
      {"Engine1", "EngineSpeed", 0, nullptr, 1},
      {"Engine1", "EngineSpeed", 2, nullptr, -1},   // the bus-2 row has no node name
      {"Trans", "GearPos", 2, "TCU", 4},
      {"Trans", "GearPos", 1, nullptr, -1},
      {"Trans", "GearPos", 0, "ECU", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindCdbSignalRow(c.message, c.signal, c.bus, c.node), c.row) << c.signal;
  CANdbFileDef def;
  ASSERT_EQ(CdbRowToSignalDef(2, &def), 1);
  EXPECT_STREQ(def.sigName, "oilTemp");
  EXPECT_EQ(CdbRowToSignalDef(0, &def), 0);
  EXPECT_EQ(CdbRowToSignalDef(5, &def), 0);
}

TEST_F(CdbServices, BrowserListsAndSearch) {
  CdbBrowser b;
  CdbBrowser_Init(&b);
  CdbBrowser_FillNodes(&b);
  EXPECT_EQ(b.nodes, (std::vector<std::string>{"ECU", "TCU"}));
  EXPECT_EQ(CdbBrowser_Select(&b, 1, "ECU", "Engine1", "oilTemp"), 1);
  EXPECT_EQ(b.signals, (std::vector<std::string>{"EngineSpeed", "oilTemp"}));
  EXPECT_EQ(CdbBrowser_Select(&b, 1, "ECU", "Trans", ""), 0);

  EXPECT_EQ(CdbBrowser_FindSignal(&b, "eng*"), 1);
  EXPECT_EQ(b.message, "Engine1");
  EXPECT_EQ(CdbBrowser_FindSignal(&b, ""), 3);   // the next match of the stored pattern
  EXPECT_EQ(CdbBrowser_FindSignal(&b, ""), -1);
  EXPECT_EQ(CdbBrowser_FindSignal(&b, "G?arPos"), 4);
}

TEST_F(CdbServices, VariableNamesAndVariables) {
  EXPECT_EQ(ProposeVarNameForSignal("oilTemp"), "OilTemp");
  EXPECT_EQ(ProposeVarNameForSignal("_raw"), "Xraw");
  EXPECT_EQ(ProposeVarNameForSignal(""), "");
  TerminalConstants.max_var_name_length = 4;   // taken as at least 8
  EXPECT_EQ(ProposeVarNameForSignal("averyLongSignalName"), "AveryLon");

  CANdbFileDef def;
  ASSERT_EQ(CdbRowToSignalDef(1, &def), 1);
  std::string error;
  ASSERT_EQ(CreateVarForCdbSignal(def, &error), 1);
  int n = VAR_FindByName("EngSpeed");
  ASSERT_GE(n, 0);
  EXPECT_EQ(VAR_GetDef(n)->channel, VAR_CHANNEL_CAN_SIGNAL);
  EXPECT_EQ(VAR_GetDef(n)->sig.nbits, 16);
  def.nbits = 12;
  ASSERT_EQ(CreateVarForCdbSignal(def, &error), 1);   // the same name updates the variable
  EXPECT_EQ(VAR_FindByName("EngSpeed"), n);
  EXPECT_EQ(VAR_GetDef(n)->sig.nbits, 12);

  TerminalConstants.max_nr_of_variables = 1;
  ASSERT_EQ(CdbRowToSignalDef(2, &def), 1);
  EXPECT_EQ(CreateVarForCdbSignal(def, &error), 0);
  EXPECT_FALSE(error.empty());
}

}  // namespace
