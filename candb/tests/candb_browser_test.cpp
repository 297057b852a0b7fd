// Look-ups in the CAN database signal table for the page designer, and the variables made for signals.
#include "candb/candb_browser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_to_variable.h"
#include "terminal/core/terminal_constants.h"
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
  CdbListBox nodes, messages, signals;
  CdbBrowser b;
  CdbBrowser_Init(&b, &CdbSignalTable, &nodes, &messages, &signals);
  CdbBrowser_FillNodes(&b);
  // The node of bus 2 carries its bus; a row without a node name lists nothing.
  EXPECT_EQ(nodes.items, (std::vector<std::string>{"ECU", "TCU (2)"}));
  CdbSignalTable.row = 4;
  EXPECT_EQ(CdbBrowser_Select(&b, "", "ECU", "Engine1", "oilTemp", 1), 1);
  EXPECT_EQ(nodes.itemIndex, 0);
  EXPECT_EQ(messages.items, (std::vector<std::string>{"Engine1"}));
  EXPECT_EQ(signals.items, (std::vector<std::string>{"EngineSpeed", "oilTemp"}));
  EXPECT_EQ(signals.itemIndex, 1);
  EXPECT_EQ(CdbSignalTable.row, 2);
  // A node of bus 2 chosen in the list narrows by its name and its bus.
  EXPECT_EQ(CdbBrowser_Select(&b, "", "TCU (2)", "", "", 1), 1);
  EXPECT_EQ(messages.items, (std::vector<std::string>{"Trans"}));
  EXPECT_EQ(CdbSignalTable.row, 4);

  std::string pattern = "*SPEED*";
  int next = 0;
  CdbBeepCount = 0;
  EXPECT_EQ(CdbBrowser_FindSignal(&b, 0, &pattern, &next), 1);
  EXPECT_EQ(CdbSignalTable.row, 1);
  EXPECT_EQ(b.message, "Engine1");
  EXPECT_EQ(CdbBrowser_FindSignal(&b, 0, &pattern, &next), 1);   // the next match
  EXPECT_EQ(CdbSignalTable.row, 3);
  EXPECT_EQ(CdbBrowser_FindSignal(&b, 0, &pattern, &next), 0);
  EXPECT_EQ(CdbBeepCount, 1);
  // Asking starts at row 1 again, with the answer as the pattern.
  CdbSetAskStringHook([](const char* caption, const char*, const char*, std::string& text, int) {
    EXPECT_STREQ(caption, "Find CANdb signal");
    text = "G?arPos";
    return 1;
  });
  EXPECT_EQ(CdbBrowser_FindSignal(&b, 1, &pattern, &next), 1);
  CdbSetAskStringHook(nullptr);
  EXPECT_EQ(CdbSignalTable.row, 4);
  EXPECT_EQ(pattern, "G?arPos");
  EXPECT_EQ(next, 5);
  EXPECT_EQ(b.node, "TCU (2)");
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
  // The data type a conversion gives, never 0: a file with dt=0 makes the load guess and warn.
  EXPECT_EQ(VAR_GetDef(n)->dataType, CdbChooseVarDataType(def.type, def.factor, def.offset, def.nbits, CdbImportOptions));
  EXPECT_NE(VAR_GetDef(n)->dataType, 0);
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
