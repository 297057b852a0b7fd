// The variable replacement dialog's model: the rows and their checks, connecting lines to variables,
// script variables, DAQ channels and CAN signals, and writing back into the page or a record.
#include <algorithm>
#include <cstring>

#include "candb/candb_signal_table.h"
#include "design/pages/menu_links.h"
#include "design/pages/tests/page_test_support.h"
#include "design/pages/var_replace.h"
#include "link/var_helpers.h"
#include "shell/msg_box.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/display_line.h"
#include "terminal/script/script_host.h"

namespace {

class VarReplace : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) std::memset(VAR_GetDef(n)->name, 0, sizeof VAR_GetDef(n)->name);
    CANdb_ClearSignalTable();
    UsePages(0, 2);
  }
  static void Variable(int n, const char* name, int channel = 0) {
    EEP_VarDef* v = VAR_GetDef(n);
    std::memset(v->name, 0, sizeof v->name);
    std::strcpy(v->name, name);
    v->channel = static_cast<uint8_t>(channel);
    v->daqChannel = -1;
  }
  // The signal "EngSpeed" of message "Engine" (0x100) of node "ECU" in the CANdb tab's table; its row.
  static int AddEngineSpeedSignal() {
    const char* row[CDB_COLUMNS] = {"", "CAN1", "ECU", "Engine", "EngSpeed", "UNSIGNED", "rpm", "1", "0", "0", "8000",
                                    "0,16,I", "0x00000100,0", "", "", "", "0"};
    const int r = AppendCdbSignalRow(&CdbSignalTable);
    for (int c = 0; c < CDB_COLUMNS; ++c) CdbSignalTable.SetCell(c, r, row[c]);
    return r;
  }
  static void Connected(int page, int line, const char* text, const char* connection, bool menu = false) {
    SetLine(page, line, LINE_DISPLAY, 10 + line);
    EEP_Command* l = APPL_GetPageLine(page, line);
    std::strcpy(l->u.displ.format, text);
    std::strcpy(l->u.displ.varName, connection);
    if (menu) l->u.displ.flags |= LFL_MENU_ITEM;
  }
  static std::vector<int> Lines(const VarReplaceModel& m) {
    std::vector<int> lines;
    for (const VarReplaceRow& r : m.rows) lines.push_back(r.line);
    return lines;
  }
};

TEST_F(VarReplace, RowsChecksAndConnectingFromTheLists) {
  Variable(0, "Speed");
  Variable(1, "Counter");
  const char* script = "var\n int Counter;\nendvar\nCounter = 1;\n";
  ASSERT_EQ(CompileScript(script, static_cast<int>(std::strlen(script)), nullptr, 2), 0);
  Connected(0, 1, "go", "g\"P1\"", true);       // a menu line: listed last
  Connected(0, 2, "Sel: <SelectMe>", "<SelectMe>");
  Connected(0, 4, "count", "script.Counter");
  Connected(0, 5, "Speed = %d", "Speed");
  Connected(0, 6, "sum", "Speed+3");
  Connected(0, 7, "blank", "");

  VarReplaceModel m;
  m.autoSwitchLine = false;
  m.Begin(0, nullptr, VRM_PAGE_BUTTONS, -1);
  EXPECT_EQ(m.caption, "Select VARIABLES or SIGNALS on page 0 (\"P0\")");
  EXPECT_EQ(Lines(m), (std::vector<int>{2, 4, 5, 6, 1}));
  EXPECT_EQ(m.rows[1].type, "Expr");
  EXPECT_EQ(m.rows[2].type, "Var");
  // Row 0 is selected first: the placeholder is reported.
  EXPECT_EQ(m.message, "Please select a signal or a variable for this display line");
  EXPECT_EQ(m.messageColour, VRC_YELLOW);
  EXPECT_EQ(CurrentDisplayLine, 2);
  EXPECT_EQ(m.rows[0].flags, VRF_NOT_OK);   // framed from the start

  // The script variable is known although an earlier row is bad; the expression is not.
  EXPECT_EQ(m.CheckAllRows(true), 0);
  EXPECT_EQ(m.rows[0].flags, VRF_NOT_OK);
  EXPECT_EQ(m.rows[1].flags, 0u);
  EXPECT_EQ(m.rows[3].flags, VRF_NOT_OK);
  EXPECT_TRUE(m.SelectRow(1, true));
  EXPECT_EQ(m.tab, VRT_SCRIPT);
  EXPECT_FALSE(m.SelectRow(3, true));
  EXPECT_EQ(m.message, "Special expression found: \"Speed+3\"  -  should not be replaced here");
  EXPECT_EQ(m.variables[static_cast<size_t>(m.selectedVariable)], "--expression--");

  // "--expression--" changes nothing; a variable does and replaces its upper-case old name.
  m.SelectRow(2, true);
  m.PickVariable(static_cast<int>(std::find(m.variables.begin(), m.variables.end(), "--expression--") - m.variables.begin()));
  EXPECT_EQ(m.rows[2].connection, "Speed");
  EXPECT_FALSE(m.connectionsChanged);
  m.PickVariable(1);
  EXPECT_EQ(m.rows[2].connection, "Counter");
  EXPECT_EQ(m.rows[2].displayText, "Counter = %d");
  m.SelectRow(0, true);
  m.PickDaq(3);
  EXPECT_EQ(m.rows[0].connection, "daq[3]");
  EXPECT_EQ(m.rows[0].type, "DAQ");
  EXPECT_EQ(m.rows[0].displayText, "Sel: <SelectMe>");   // "<" is no upper-case letter

  // Nothing is written before OK; the menu line never.
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.varName, "<SelectMe>");
  m.rows[4].connection = "Speed";
  UpdateRequestFlags = 0;
  ASSERT_TRUE(m.Apply(true));
  EXPECT_EQ(UpdateRequestFlags, UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE);   // the overview draws it again
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.varName, "daq[3]");
  EXPECT_STREQ(APPL_GetPageLine(0, 5)->u.displ.varName, "Counter");
  EXPECT_STREQ(APPL_GetPageLine(0, 5)->u.displ.format, "Counter = %d");
  EXPECT_STREQ(APPL_GetPageLine(0, 1)->u.displ.varName, "g\"P1\"");
  EXPECT_STREQ(APPL_GetPageLine(0, 7)->u.displ.varName, "");
}

TEST_F(VarReplace, AutoSwitchWalksToTheNextLineAndReportsWhenAllAreOk) {
  Variable(0, "Speed");
  Connected(0, 2, "a", "<Sel>");
  Connected(0, 3, "b", "Nope");
  VarReplaceModel m;
  m.Begin(0, nullptr, 0, 3);
  EXPECT_EQ(m.currentRow, 1);   // the start line
  EXPECT_EQ(m.message, "Illegal or unknown Connection : \"Nope\"  -  please select another");
  m.PickVariable(0);            // last row: back to the first bad one
  EXPECT_EQ(m.currentRow, 0);
  m.PickVariable(0);            // on to the next row
  EXPECT_EQ(m.currentRow, 1);
  m.PickVariable(0);
  EXPECT_EQ(m.message, "All display lines on this page are ok.");
  // Too long a connection is refused with the line named.
  m.rows[0].connection = std::string(64, 'x');
  EXPECT_FALSE(m.Apply(false));
  EXPECT_EQ(m.message, "Name too long in line 2");
}

TEST_F(VarReplace, UnknownConnectionsAreReportedByKind) {
  struct Case {
    const char* connection;
    uint32_t mode;
    const char* message;
    uint32_t colour;
    const char* type;
  } cases[] = {
      {"<SelectVar>", 0, "Please select a signal or a variable for this display line", VRC_YELLOW, "?"},
      {"obd(0x2000,1)", 0, "Display line contains a REFERENCE into the local CANopen OD", VRC_YELLOW, "OD"},
      {"Nope", 0, "Illegal or unknown Connection : \"Nope\"  -  please select another", VRC_RED, "?"},
      {"a+1", 0, "Special expression found: \"a+1\"  -  should not be replaced here", VRC_ORANGE, "?"},
      {"a+1", VRM_EXPRESSIONS, "\"a+1\"  -  be careful when editing this expression !", VRC_ORANGE, "?"},
      {"daq[5]", 0, "", VRC_NONE, "DAQ"},
  };
  for (const Case& c : cases) {
    Connected(0, 2, "t", c.connection);
    VarReplaceModel m;
    m.Begin(0, nullptr, c.mode, -1);
    EXPECT_EQ(m.message, c.message) << c.connection;
    EXPECT_EQ(m.messageColour, c.colour) << c.connection;
    EXPECT_EQ(m.rows[0].type, c.type) << c.connection;
    if (c.mode & VRM_EXPRESSIONS) {
      EXPECT_EQ(m.caption, "Edit/correct the EXPRESSIONS on page 0 (\"P0\")");
    }
  }
  VarReplaceModel unnamed, invalid;
  unnamed.Begin(7, nullptr, 0, -1);
  EXPECT_EQ(unnamed.caption, "--");
  EXPECT_TRUE(unnamed.rows.empty());
  EXPECT_EQ(unnamed.message, "No VARIABLES on this page, nothing to do .");
  invalid.Begin(99, nullptr, 0, -1);
  EXPECT_EQ(invalid.caption, "Select variables .. invalid page");
  EXPECT_TRUE(invalid.Apply(true));   // writes nothing
}

TEST_F(VarReplace, SignalWithoutVariableAsksForTheProposedName) {
  const int r = AddEngineSpeedSignal();
  Connected(0, 2, "Value", "<SelectMe>");
  Connected(0, 3, "other", "<SelectMe>");

  VarReplaceModel m;
  m.Begin(0, nullptr, 0, -1);
  ASSERT_EQ(m.nodes.items, (std::vector<std::string>{"ECU"}));
  m.NodeClick(0);
  EXPECT_EQ(m.message, "CANdb NODE selected. Now select a MESSAGE please...");
  ASSERT_EQ(m.messages.items, (std::vector<std::string>{"Engine"}));
  m.MessageClick(0);
  ASSERT_EQ(m.signalList.items, (std::vector<std::string>{"EngSpeed"}));
  const std::string proposal = ProposeVarNameForSignal("EngSpeed");

  // Cancel: the line stays as it was, nothing is created.
  m.SignalClick(0);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].kind, "string");
  EXPECT_EQ(dialogs.asked[0].text, "Create new VARIABLE for SIGNAL");
  EXPECT_EQ(m.rows[0].connection, "<SelectMe>");
  EXPECT_EQ(m.message, "");
  EXPECT_LT(FindVariableDef(proposal.c_str()), 0);

  // OK with the proposal: the variable is made, the table row names it, the line is connected.
  dialogs.strings.push_back({IDOK, proposal});
  m.SignalClick(0);
  EXPECT_EQ(m.rows[0].connection, proposal);
  EXPECT_EQ(m.rows[0].type, "Sig");
  ASSERT_GE(FindVariableDef(proposal.c_str()), 0);
  // With the data type the CANdb tab's conversion gives: one without draws "*****.*" on the pages.
  const int dt = VAR_GetDef(FindVariableDef(proposal.c_str()))->dataType;
  EXPECT_TRUE((dt >= 1 && dt <= 10) || dt == 17) << dt;
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VARNAME, r), proposal);
  EXPECT_EQ(m.message, "Connected variable \"" + proposal + "\" to CANdb signal");
  EXPECT_EQ(m.currentRow, 1);   // on to the next line
  // The next line takes the now existing variable without asking.
  m.SignalClick(0);
  EXPECT_EQ(m.rows[1].connection, proposal);
  EXPECT_EQ(dialogs.asked.size(), 2u);
  m.SelectRow(0, false);
  EXPECT_EQ(m.browser.signal, "EngSpeed");
}

// A variable made here for a signal receives at once in the running terminal, as one made by the
// CANdb tab's conversion: a frame of its message sets it without a save and reload in between.
TEST_F(VarReplace, VariableMadeForASignalReceivesAtOnce) {
  AddEngineSpeedSignal();
  Connected(0, 2, "Value", "<SelectMe>");
  VarReplaceModel m;
  m.Begin(0, nullptr, 0, -1);
  m.NodeClick(0);
  m.MessageClick(0);
  dialogs.strings.push_back({IDOK, "EngSpeed"});
  m.SignalClick(0);
  ASSERT_GE(FindVariableDef("EngSpeed"), 0);
  SetRunMode(1);
  Harness_ScheduleCanFrame("100#E803", Harness_TickCount() + 1);
  Harness_Tick(4);
  std::string value;
  ASSERT_TRUE(Harness_ReadVariable("EngSpeed", &value));
  EXPECT_EQ(value, "1000");
}

TEST_F(VarReplace, ExternalRecordLeavesThePageTableAlone) {
  Variable(0, "Speed");
  Connected(0, 2, "x", "<SelectMe>");
  EEP_PageDef record = *APPL_GetPage(0);
  SetCurrentPageNr(1);
  VarReplaceModel m;
  m.Begin(0, &record, VRM_PAGE_BUTTONS, -1);
  EXPECT_FALSE(m.PrevEnabled() || m.NextEnabled());
  m.PickVariable(0);
  ASSERT_TRUE(m.Apply(true));
  EXPECT_STREQ(record.lines[2].u.displ.varName, "Speed");
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.varName, "<SelectMe>");
  EXPECT_EQ(CurrentPageNr, 1);
}

TEST_F(VarReplace, SwitchingPagesAsksAndCancelDropsTheChange) {
  Variable(0, "Speed");
  Connected(0, 2, "x", "<SelectMe>");
  Connected(1, 2, "y", "<SelectMe>");
  VarReplaceModel m;
  m.Begin(0, nullptr, VRM_PAGE_BUTTONS, -1);
  m.PickVariable(0);
  dialogs.boxes.push_back({IDCANCEL});
  m.NextPage();
  EXPECT_EQ(m.EditPage(), 1);
  EXPECT_EQ(dialogs.asked.back().text, "Apply changes on current page ?");
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.varName, "<SelectMe>");
  m.PickVariable(0);
  dialogs.boxes.push_back({IDYES});
  m.PrevPage();
  EXPECT_STREQ(APPL_GetPageLine(1, 2)->u.displ.varName, "Speed");

  // The menu link assistant behaves alike.
  EEP_Command* l = APPL_GetPageLine(0, 5);
  SetLine(0, 5, LINE_DISPLAY, 20);
  l->u.displ.flags |= LFL_MENU_ITEM;
  std::strcpy(l->u.displ.varName, "<DestName>");
  MenuLinkModel links;
  ASSERT_TRUE(links.SetPage(0));
  links.Pick(0, 1);
  dialogs.boxes.push_back({IDCANCEL});
  links.SwitchPage(1, links.Caption().c_str());
  EXPECT_EQ(links.EditPage(), 1);
  EXPECT_STREQ(APPL_GetPageLine(0, 5)->u.displ.varName, "<DestName>");
  EXPECT_EQ(links.Caption(), "Modify MENU LINKS on page 1 (\"P1\")");
}

}  // namespace
