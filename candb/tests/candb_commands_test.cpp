// The CANdb tab's commands without windows: statistics and warnings, the tree, connecting and
// marking, the delete commands, loading with the import history, and the layout feed.
#include "candb/candb_commands.h"
#include "candb/import_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "candb/can_database.h"
#include "candb/candb_browser.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_tree.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/host/sim_host.h"

namespace {

// A null msgDef stands for the default that Fill writes, identifier 0x100 with 0 behind the comma.
struct Row {
  const char *var, *bus, *node, *msg, *sig, *mapping, *msgDef;
};

// The commands work on global state: the signal table, the browser selection, the tree, the hooks
// and the variables. SetUp resets what most tests share; a test that installs a hook or changes
// another global puts it back itself.
class CdbCommands : public ::testing::Test {
protected:
  void SetUp() override {
    CdbTab_InstallHooks(nullptr, nullptr, nullptr);
    ClearCdbSignalTable();
    CdbTxNodeName.clear();
    // The transmission node is held in the general settings as well as in CdbTxNodeName, so both
    // are emptied; a leftover name could put transmit marks on the rows of a later test.
    std::memset(APPL_GeneralSettings().tx_node_name, 0, sizeof APPL_GeneralSettings().tx_node_name);
    CdbLayoutVisible = false;
    ClearImportHistory();
    // Tests find variables by slot number, so each slot that exists is zeroed; a null from
    // VAR_GetDef is passed over.
    for (int n = 0; n < 255; ++n)
      if (EEP_VarDef* v = VAR_GetDef(n)) std::memset(v, 0, sizeof *v);
  }
  // Adds rows without clearing the table first, so a second call in one test works on top of the
  // earlier rows.
  static void Fill(std::initializer_list<Row> rows) {
    for (const Row& r : rows) {
      int n = AppendCdbSignalRow(&CdbSignalTable);
      CdbSignalTable.SetCell(CDB_COL_VARNAME, n, r.var);
      CdbSignalTable.SetCell(CDB_COL_BUS, n, r.bus);
      CdbSignalTable.SetCell(CDB_COL_NODE, n, r.node);
      CdbSignalTable.SetCell(CDB_COL_MSG, n, r.msg);
      CdbSignalTable.SetCell(CDB_COL_SIG, n, r.sig);
      CdbSignalTable.SetCell(CDB_COL_MAPPING, n, r.mapping);
      CdbSignalTable.SetCell(CDB_COL_MSGDEF, n, r.msgDef ? r.msgDef : "0x00000100,0");
    }
    // Called after the last cell is written, so that it meets complete rows.
    CdbTab_ProgramLoaded();
  }
  // Column first, then row, the same order as the grid's own Cell.
  static std::string Cell(int col, int row) { return CdbSignalTable.Cell(col, row); }
};

// ---- statistics ----------------------------------------------------------------------------------

TEST_F(CdbCommands, StatisticsWarningsAndTheConvertButton) {
  CheckCdbSignalTable(1);
  EXPECT_EQ(CdbStatisticsText, "no valid entry in the signal table");
  EXPECT_FALSE(CdbConvertEnabled);

  // A made-up result array drives the display directly, so each message can be tried without a
  // table that causes it.
  int32_t r[CDB_RES_COUNT] = {};
  r[CDB_RES_SIGNALS] = 20;
  r[CDB_RES_WITH_VAR] = 14;
  r[CDB_RES_IDS_CAN1] = 14;
  // The last argument is the number of messages that may be received: 14 on bus 1 exceed 13, which
  // gives a warning but leaves the conversion enabled.
  CdbShowCheckResults(20, r, 13);
  EXPECT_EQ(CdbStatisticsText,
            "20 signals in table, 14 will be used as variables, 0 of them SENT, 14 messages on BUS1, 0 messages on BUS2.");
  EXPECT_EQ(CdbErrorMsgText, " Warning: 14 MESSAGES on bus #1 may cause problems later.");
  EXPECT_EQ(CdbErrorMsgColour, 0xFF7F00);
  EXPECT_TRUE(CdbConvertEnabled);
  // A conflict is an error and takes the place of the message count warning on the line; the
  // colour changes with it.
  r[CDB_RES_RXTX] = 2;
  CdbShowCheckResults(20, r, 13);
  EXPECT_EQ(CdbErrorMsgText, "Error: 2 RX/TX conflicts between signals in a message !");
  EXPECT_EQ(CdbErrorMsgColour, 0xFF0000);
  // Duplicate variable names outrank the conflicts, which are still in the array, and they also
  // disable the conversion.
  r[CDB_RES_DUP_VARS] = 1;
  CdbShowCheckResults(20, r, 13);
  EXPECT_EQ(CdbErrorMsgText, "Error: 1 duplicate VAR name(s) !");
  EXPECT_FALSE(CdbConvertEnabled);
  CdbShowCheckResults(20, r, 127);   // a model that receives more messages: no warning either way
  EXPECT_EQ(CdbErrorMsgText, "Error: 1 duplicate VAR name(s) !");

  // Through the real check: a signal longer than the 32 bits a variable keeps (not a double) is
  // marked in its row and told beside the statistics, at one below, at and above 32 bits.
  Fill({{"B31", "CAN1", "ECU", "M1", "B31", "0,31,I", nullptr}, {"B32", "CAN1", "ECU", "M1", "B32", "0,32,I", nullptr},
        {"B33", "CAN1", "ECU", "M1", "B33", "0,33,I", nullptr}, {"B64", "CAN1", "ECU", "M2", "B64", "0,64,M", nullptr},
        {"", "CAN1", "ECU", "M2", "Free64", "0,64,I", nullptr}});
  CdbSignalTable.SetCell(CDB_COL_TYPE, 4, "D");   // a double arrives whole
  // Row 3 has 33 bits and counts. Row 4 has 64 but is a double, and row 5 has no variable, so the
  // number is 1.
  CheckCdbSignalTable(1);
  EXPECT_EQ(CdbErrorMsgText, " Warning: 1 signal(s) of more than 32 bits: their variables keep only the low 32 bits.");
  // As an unsigned signal the 64 bits of row 4 no longer fit, and the count rises to 2.
  CdbSignalTable.SetCell(CDB_COL_TYPE, 4, "U");
  CheckCdbSignalTable(1);
  EXPECT_EQ(CdbErrorMsgText, " Warning: 2 signal(s) of more than 32 bits: their variables keep only the low 32 bits.");
  EXPECT_EQ(CdbErrorMsgColour, 0xFF7F00);
  // Row 2 with exactly 32 bits is still within the limit, and row 5 stays unmarked for want of a
  // variable.
  for (int row = 1; row <= 5; ++row)
    EXPECT_EQ((CdbRowStatus(&CdbSignalTable, row) & CDB_ST_WIDE_SIGNAL) != 0, row == 3 || row == 4) << "row " << row;
  EXPECT_EQ(CdbCellBackColour(CDB_ST_WIDE_SIGNAL, CDB_COL_MAPPING), 0xFFE0C0);
  // shortened, the mark goes with the next check
  CdbSignalTable.SetCell(CDB_COL_MAPPING, 3, "0,32,I");
  CdbSignalTable.SetCell(CDB_COL_MAPPING, 4, "0,32,I");
  CheckCdbSignalTable(1);
  EXPECT_EQ(CdbRowStatus(&CdbSignalTable, 3) & CDB_ST_WIDE_SIGNAL, 0);
  EXPECT_EQ(CdbErrorMsgText, "");

  // Through the real check: an illegal variable name is reported and the button stays enabled.
  Fill({{"Good", "CAN1", "ECU", "M1", "Good", "0,8,I", nullptr}, {"1bad", "CAN1", "ECU", "M1", "Bad", "8,8,I", nullptr}});
  CheckCdbSignalTable(1);
  EXPECT_EQ(CdbErrorMsgText, "Error: 1 illegal VAR name(s) !");
  EXPECT_TRUE(CdbConvertEnabled);
}

// ---- tree ----------------------------------------------------------------------------------------

TEST_F(CdbCommands, TreeFromTheTable) {
  // The first two rows carry bus texts that name no root: "unknown Bus" is filed under CAN1 and
  // "7" under Any/All. The fourth row has no signal name, and the last two name the same signal.
  Fill({{"", "unknown Bus", "N0", "M0", "S0", "0,8,I", nullptr},
        {"", "7", "N7", "M7", "S7", "0,8,I", nullptr},
        {"", "CAN2", "ECU", "Msg", "A", "0,8,I", nullptr},
        {"", "CAN2", "ECU", "Msg", "", "0,8,I", nullptr},
        {"Bv", "CAN2", "ECU", "Msg", "B", "8,8,I,T", nullptr},
        {"", "CAN2", "ECU", "Msg", "B", "8,8,I,T", nullptr}});
  int added = FillCdbTreeFromTable(&CdbSignalTable, &CdbTree);
  // The six bus roots are not counted. The first two rows add a node, a message and a signal each;
  // the CAN2 rows add one node, one message and the signals A and B, the second B nothing.
  EXPECT_EQ(added, 3 + 3 + 4);
  const auto& it = CdbTree.items;
  const char* roots[] = {"CAN1", "CAN2", "CAN3", "CAN4", "FlexRay/Ethernet", "Any/All"};
  // The roots are items 0 to 5 in this order, so the tests can address a bus by its index.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(it[i].text, roots[i]);
  ASSERT_EQ(it[0].children.size(), 1u);
  EXPECT_EQ(it[it[0].children[0]].text, "N0");
  ASSERT_EQ(it[5].children.size(), 1u);
  EXPECT_EQ(it[it[5].children[0]].text, "N7");
  // Children are indices into items, so a path is followed by looking up one index after the
  // other.
  int node = it[1].children[0], msg = it[node].children[0];
  // The node and message keep the icon of their first row; the rows behind the empty one show.
  EXPECT_EQ(it[node].icon, CDB_ICON_NODE_TX);   // the row after the gap looks its node up again
  // The message took its icon from row 3, which receives; the sending rows of B do not change it
  // during the fill.
  EXPECT_EQ(it[msg].icon, CDB_ICON_MSG_RX);
  ASSERT_EQ(it[msg].children.size(), 2u);
  EXPECT_EQ(it[it[msg].children[0]].icon, CDB_ICON_SIG_OPEN_RX);
  EXPECT_EQ(it[it[msg].children[1]].icon, CDB_ICON_SIG_TX);
  // Row 5 sends, so selecting it turns its message to the transmit icon and moves the tree's
  // selection to signal B.
  UpdateCdbTreeRowIcons(&CdbSignalTable, 5, true, &CdbTree);
  EXPECT_EQ(it[msg].icon, CDB_ICON_MSG_TX);
  EXPECT_EQ(CdbTree.selected, it[msg].children[1]);

  std::string bus, n, m, s, status;
  CdbTreeNodePath(&CdbTree, it[msg].children[1], &bus, &n, &m, &s);
  EXPECT_EQ(bus + "." + n + "." + m + "." + s, "CAN2.ECU.Msg.B");
  // The result names the popup for the kind of item: 1 for a bus root, 2 for a message.
  EXPECT_EQ(CdbTreeSelectionChanged(1, 1, false, &status), 1);   // bus root: the bus popup
  EXPECT_EQ(status, "Selected \"CAN2...\"");
  EXPECT_EQ(CdbTreeSelectionChanged(msg, 1, false, &status), 2);
  // A bus text that names no bus falls back to CAN1 in the caption.
  CdbMainBrowser.bus = "nonsense";
  EXPECT_EQ(CdbTreeBusPopupImportCaption(), "Import *.dbc for CAN1");
}

TEST_F(CdbCommands, NodeIconKeptUntilARowIsSelected) {
  // Both messages belong to one node, the first received and the second sent, so the node's icon
  // depends on which row is looked at.
  Fill({{"", "CAN1", "ECU", "Msg", "A", "0,8,I", nullptr}, {"", "CAN1", "ECU", "Msg2", "B", "8,8,I,T", nullptr}});
  FillCdbTreeFromTable(&CdbSignalTable, &CdbTree);
  int node = CdbTree.items[0].children[0];
  EXPECT_EQ(CdbTree.items[node].icon, CDB_ICON_NODE_RX);
  // Row 2 is the sent one; selecting it is what brings the transmit icon up to the node.
  UpdateCdbTreeRowIcons(&CdbSignalTable, 2, true, &CdbTree);
  EXPECT_EQ(CdbTree.items[node].icon, CDB_ICON_NODE_TX);
}

// ---- connecting ----------------------------------------------------------------------------------

TEST_F(CdbCommands, ConnectNamesAndDirections) {
  // The names cover a lower-case start, a digit, an underscore and one too long to keep; the first
  // three rows share a message, the fourth has its own.
  Fill({{"", "CAN1", "ECU", "Msg", "speed", "0,8,I", nullptr},
        {"", "CAN1", "ECU", "Msg", "1rpm", "8,8,I", nullptr},
        {"", "CAN1", "ECU", "Msg", "_x", "16,8,I,R", nullptr},
        {"", "CAN1", "ECU", "Other", "VeryLongSignalName", "0,8,I", nullptr}});
  FillCdbTreeFromTable(&CdbSignalTable, &CdbTree);
  int saved = TerminalConstants.max_var_name_length;
  // A limit below 8 is taken as 8, which is why "VeryLongSignalName" becomes "VeryLong" below and
  // not "Very".
  TerminalConstants.max_var_name_length = 4;
  EXPECT_EQ(SetCdbSignalMapping(1, CDB_MAP_RX | CDB_MAP_TOGGLE), 1);
  EXPECT_EQ(SetCdbSignalMapping(2, CDB_MAP_RX | CDB_MAP_TOGGLE), 1);
  EXPECT_EQ(SetCdbSignalMapping(4, CDB_MAP_CONNECT | CDB_MAP_TX), 1);
  TerminalConstants.max_var_name_length = saved;
  EXPECT_EQ(Cell(0, 1), "Speed");
  // A variable name must start with a letter, so the leading digit is replaced by X; a lower-case
  // letter is only raised.
  EXPECT_EQ(Cell(0, 2), "Xrpm");
  EXPECT_EQ(Cell(0, 4), "VeryLong");
  // Sending is written as ",T" behind the existing mapping; the bit position, length and byte
  // order in front stay as they are.
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 4), "0,8,I,T");
  EXPECT_EQ(CdbConversionPending, 1);

  // Transmission for one signal marks its whole message; reception removes every mark.
  SetCdbSignalMapping(2, CDB_MAP_CONNECT | CDB_MAP_TX);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(Cell(CDB_COL_MAPPING, r).substr(Cell(CDB_COL_MAPPING, r).size() - 2), ",T") << r;
  EXPECT_EQ(CdbTree.items[CdbTree.items[0].children[0]].icon, CDB_ICON_NODE_TX);
  // Given without CDB_MAP_CONNECT, this changes the direction only: all three rows of the message
  // lose their last mark.
  SetCdbSignalMapping(3, CDB_MAP_RX);
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 1), "0,8,I");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 2), "8,8,I");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 3), "16,8,I");

  // The reception item (toggle) on a connected row disconnects it.
  SetCdbSignalMapping(1, CDB_MAP_CONNECT | CDB_MAP_TX);
  // Row 1 has a variable name at this point, so the toggle empties it; the direction of the whole
  // message goes back to reception as well, as row 2 shows.
  SetCdbSignalMapping(1, CDB_MAP_RX | CDB_MAP_TOGGLE);
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 2), "8,8,I");
  // Row 99 is not in the table, and the call reports 0.
  EXPECT_EQ(SetCdbSignalMapping(99, CDB_MAP_CONNECT), 0);
}

TEST_F(CdbCommands, TransmissionNodeMovesTheMarks) {
  // Two nodes with one marked and one unmarked row each show that marks are added, removed and not
  // doubled. The last row has a mapping without a comma.
  Fill({{"", "CAN1", "A", "M", "S1", "0,8,I", nullptr},
        {"", "CAN1", "A", "M", "S2", "8,8,I,T", nullptr},
        {"", "CAN1", "B", "N", "S3", "0,8,I", nullptr},
        {"", "CAN1", "B", "N", "S4", "8,8,I,T", nullptr},
        {"", "CAN1", "B", "N", "S5", "nocomma", nullptr}});
  CdbTab_SetTxNode("A");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 1), "0,8,I,T");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 2), "8,8,I,T");   // not doubled
  // The dialog must be offered the current node and a limit of 40 characters; it answers with B
  // and 1 for OK.
  CdbSetAskStringHook([](const char*, const char* label, const char*, std::string& text, int max) {
    EXPECT_STREQ(label, "Node name for TRANSMITTED CAN-messages");
    EXPECT_EQ(text, "A");
    EXPECT_EQ(max, 40);
    text.assign(1, 'B');
    return 1;
  });
  // Moving from A to B strips ",T" from rows 1 and 2 and adds it to row 3. The cells are checked
  // after the cancelled dialog below, so they also show that the cancel did not touch them.
  EXPECT_EQ(CdbTab_NodeForTransmissionClick(), 1);
  // Cancel (2) leaves the node as it was, whatever the dialog left in the text.
  CdbSetAskStringHook([](const char*, const char*, const char*, std::string& text, int) {
    text = "C";
    return 2;
  });
  EXPECT_EQ(CdbTab_NodeForTransmissionClick(), 0);
  CdbSetAskStringHook(nullptr);
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 1), "0,8,I");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 2), "8,8,I");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 3), "0,8,I,T");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 4), "8,8,I,T");
  // A mapping that cannot be split at a comma is left alone although its node is the sending one.
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 5), "nocomma");
  EXPECT_EQ(CdbTxNodeName, "B");
}

// Outside the test because PickLast is a plain function used as a hook and has no other way to
// hand the list back.
std::vector<std::string> offered;
// Takes the last entry whatever the list holds: the empty one when there are no variables,
// otherwise the last name in sorting order.
int PickLast(const char*, const char*, const std::vector<std::string>& items, int* index, int) {
  offered = items;
  *index = static_cast<int>(items.size()) - 1;
  return 1;
}

TEST_F(CdbCommands, ConnectToAnExistingVariable) {
  Fill({{"", "CAN1", "ECU", "Msg", "Sig", "0,8,I", nullptr}});
  CdbSetListDialogHook(PickLast);
  // The four names together pick the table row to connect; the command takes them from the main
  // browser and not from an argument.
  CdbMainBrowser.bus = "CAN1";
  CdbMainBrowser.node = "ECU";
  CdbMainBrowser.message = "Msg";
  CdbMainBrowser.signal = "Sig";
  EXPECT_EQ(ConnectCdbSignalToExistingVar(), 1);
  EXPECT_EQ(offered, std::vector<std::string>{""});   // no variables: one empty entry
  // Slots 0 and 2 are used and slot 1 stays empty. The list leaves the gap out and is sorted by
  // name, so Alpha from slot 2 precedes zeta from slot 0.
  std::strcpy(VAR_GetDef(0)->name, "zeta");
  std::strcpy(VAR_GetDef(2)->name, "Alpha");
  EXPECT_EQ(ConnectCdbSignalToExistingVar(), 1);
  EXPECT_EQ(offered, (std::vector<std::string>{"", "Alpha", "zeta"}));
  EXPECT_EQ(Cell(0, 1), "zeta");
  CdbSetListDialogHook(nullptr);
}

// ---- delete commands -----------------------------------------------------------------------------

int answer = 6, asked = 0;
std::string lastQuestion;
// Stands in for the message box: it keeps the last question for the checks and returns the preset
// answer, 6 for Yes or 7 for No as in Windows.
int Answer(const char* text, const char*, int, int) {
  ++asked;
  lastQuestion = text;
  return answer;
}

TEST_F(CdbCommands, DeleteCommands) {
  // The rows of Msg are 1, 3 and 5, with rows of other messages between them, so deleting a single
  // adjacent block would leave some behind.
  Fill({{"", "CAN1", "ECU", "Msg", "A", "0,8,I", nullptr},
        {" ", "CAN1", "ECU", "Other", "B", "0,8,I", nullptr},
        {"Cv", "CAN1", "ECU", "Msg", "C", "8,8,I", nullptr},
        {"", "CAN1", "TCU", "Gear", "D", "0,8,I", nullptr},
        {"Ev", "CAN1", "ECU", "Msg", "E", "16,8,I", nullptr}});
  CdbTab_InstallHooks(Answer, nullptr, nullptr);
  // A message spread over the table goes whole, after a Yes.
  CdbMainBrowser.bus = "CAN1";
  CdbMainBrowser.node = "ECU";
  CdbMainBrowser.message = "Msg";
  // After a No the command reports 0 and all six rows remain, the header and five signals.
  answer = 7;
  EXPECT_EQ(CdbTab_DeleteMessageClick(), 0);
  EXPECT_EQ(CdbSignalTable.RowCount(), 6);
  EXPECT_EQ(lastQuestion, "Are you sure to delete this CANdb MESSAGE definition,\r\nincluding all its SIGNALS ?");
  answer = 6;
  // Three of the five signal rows go, leaving the header, B and D; the remaining rows move up, so
  // D is now row 2.
  EXPECT_EQ(CdbTab_DeleteMessageClick(), 1);
  ASSERT_EQ(CdbSignalTable.RowCount(), 3);
  EXPECT_EQ(Cell(CDB_COL_SIG, 1), "B");
  EXPECT_EQ(Cell(CDB_COL_SIG, 2), "D");
  // The list of message names follows the table: no row uses Msg any longer.
  EXPECT_EQ(CdbMessageList.IndexOf("Msg"), -1);

  // Unconnected rows: row 1 stays even when empty, a blank VarName counts as connected.
  AppendCdbSignalRow(&CdbSignalTable);
  CdbSignalTable.SetCell(CDB_COL_SIG, 3, "F");
  // Row 1 held a single space, which would count as connected; emptied, it shows that row 1 is
  // kept for its position alone, while D and F are deleted.
  CdbSignalTable.SetCell(CDB_COL_VARNAME, 1, "");
  EXPECT_EQ(CdbTab_DeleteUnconnectedClick(), 1);
  ASSERT_EQ(CdbSignalTable.RowCount(), 2);
  EXPECT_EQ(Cell(CDB_COL_SIG, 1), "B");

  // Erasing the table leaves the header and one empty row, the variables untouched.
  std::strcpy(VAR_GetDef(0)->name, "Keep");
  EXPECT_EQ(CdbTab_EraseTableClick(), 1);
  EXPECT_EQ(CdbSignalTable.RowCount(), 2);
  EXPECT_EQ(Cell(CDB_COL_SIG, 1), "");
  EXPECT_EQ(Cell(CDB_COL_SIG, 0), "SigName");
  EXPECT_FALSE(CdbConvertEnabled);
  EXPECT_STREQ(VAR_GetDef(0)->name, "Keep");
  // The header and the row just past the end are both refused; after the erase the table has rows
  // 0 and 1 only.
  EXPECT_FALSE(DeleteCdbTableRow(0));
  EXPECT_FALSE(DeleteCdbTableRow(2));

  // A signal that is not there: the warning names it.
  CdbMainBrowser.node = "ECU";
  CdbMainBrowser.message = "Msg";
  CdbMainBrowser.signal = "Nope";
  // There is nothing to delete, so the box does not ask but reports, and the command returns 0.
  EXPECT_EQ(CdbTab_DeleteSignalClick(), 0);
  EXPECT_EQ(lastQuestion, "Cannot delete CANdb signal\r\nECU.Msg.Nope");
  CdbTab_InstallHooks(nullptr, nullptr, nullptr);
}

TEST_F(CdbCommands, DeletingANodeShowsAboutAHundredProgressSteps) {
  for (int i = 0; i < 1000; ++i) {
    int n = AppendCdbSignalRow(&CdbSignalTable);
    CdbSignalTable.SetCell(CDB_COL_BUS, n, "CAN1");
    // Every tenth row belongs to another node, so the 900 rows to delete lie in 100 separate
    // blocks of nine.
    CdbSignalTable.SetCell(CDB_COL_NODE, n, i % 10 == 9 ? "Other" : "Big");
    char name[24];
    std::snprintf(name, sizeof name, "M%d", i / 10);
    CdbSignalTable.SetCell(CDB_COL_MSG, n, name);
    char sig[24];
    std::snprintf(sig, sizeof sig, "S%d", i);
    CdbSignalTable.SetCell(CDB_COL_SIG, n, sig);
  }
  // Called once after the loop, since this test writes its rows directly and not through Fill.
  CdbTab_ProgramLoaded();
  CdbMainBrowser.bus = "CAN1";
  // Set to zero just before the call, so that the updates of earlier work are not counted.
  CdbProgressUpdates = 0;
  EXPECT_EQ(DeleteCdbNode("Big"), 1);
  // The header and the 100 rows of the other node remain.
  EXPECT_EQ(CdbSignalTable.RowCount(), 101);
  // 900 deletions give 90 to 100 updates, so the progress follows the share of work done and not
  // each single row.
  EXPECT_GE(CdbProgressUpdates, 90);
  EXPECT_LE(CdbProgressUpdates, 100);
}

// ---- loading and history -------------------------------------------------------------------------

CdbFileDialog lastDialog;
// The answer of the next file dialog; an empty text means that the user cancels.
std::string chosenFile;
// Keeps a copy of the request, so that the title, filter and directory can be checked after the
// command has returned.
int Dialog(CdbFileDialog& d, std::string& chosen) {
  lastDialog = d;
  chosen = chosenFile;
  return chosenFile.empty() ? 0 : 1;
}

TEST_F(CdbCommands, ImportHistory) {
  AddImportHistoryEntry(1, "a.dbc", "/x/", "2026-01-01 10:00");
  // The same entry a second time must not make a second line.
  AddImportHistoryEntry(1, "a.dbc", "/x/", "2026-01-01 10:00");
  EXPECT_EQ(FillImportHistoryList().size(), 1u);
  // Eight more files with a.dbc make nine, one more than the list keeps, so the oldest is pushed
  // out.
  for (int i = 0; i < 8; ++i) {
    char file[24];
    std::snprintf(file, sizeof file, "f%d.dbc", i);
    AddImportHistoryEntry(2, file, "/y", "unknown");
  }
  auto lines = FillImportHistoryList();
  ASSERT_EQ(lines.size(), 8u);
  // The newest entry comes first. The bus number is set right in three places, which the
  // three-digit 255 below fills completely.
  EXPECT_EQ(lines[0].substr(0, 12), "  2 f7.dbc  ");
  EXPECT_EQ(lines[0], "  2 f7.dbc           unknown           /y");
  EXPECT_EQ(ImportHistoryFilePath(1), "");   // dropped as the oldest
  // The directory was given without a final slash and one is put in; the path still comes out as a
  // single valid name.
  EXPECT_EQ(ImportHistoryFilePath(2), "/y/f7.dbc");
  AddImportHistoryEntry(255, "any.dbc", "", "unknown");
  EXPECT_EQ(FillImportHistoryList()[0].substr(0, 12), "255 any.dbc ");
  EXPECT_EQ(CdbFileDateText("/nonexistent/file.dbc"), "unknown");
}

TEST_F(CdbCommands, LoadFromTheButtonsAndTheHistory) {
  std::string path = ::testing::TempDir() + "cdb_load_test.dbc";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  // ECU sends the message, which is what the transmit marks are judged by further down; GW is only
  // the receiver.
  std::fputs("VERSION \"\"\n\nBU_: ECU GW\n\nBO_ 291 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" GW\n"
             " SG_ Rpm : 16|16@1+ (1,0) [0|65535] \"\" GW\n",
             f);
  std::fclose(f);
  CdbSetFileDialogHook(Dialog);
  // Set before loading, so that the import finds the sending node and marks its signals.
  CdbTxNodeName = "ECU";
  CdbConversionPending = 0;
  chosenFile.clear();   // cancelled: refresh, check and rebuild all the same, marks and pending set
  // The counter only grows, so the value before the call is needed to show exactly one rebuild.
  int rebuilds = CdbTree.rebuilds;
  EXPECT_EQ(CdbTab_LoadClick(2), 0);
  EXPECT_EQ(CdbTree.rebuilds, rebuilds + 1);
  EXPECT_EQ(CdbConversionPending, 1);
  EXPECT_EQ(lastDialog.title, "Load a CAN Database File for CAN2");
  EXPECT_EQ(lastDialog.filterIndex, 1);

  chosenFile = path;
  EXPECT_EQ(CdbTab_LoadClick(2), 1);
  EXPECT_EQ(Cell(CDB_COL_SIG, 1), "Speed");
  // The bus comes from the command's argument; the file itself does not name one.
  EXPECT_EQ(Cell(CDB_COL_BUS, 1), "CAN2");
  EXPECT_EQ(Cell(CDB_COL_MAPPING, 1).substr(Cell(CDB_COL_MAPPING, 1).size() - 2), ",T");   // the node sends
  auto lines = FillImportHistoryList();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 21), "  2 cdb_load_test.dbc");
  // The date column starts at character 23, and a year begins with "20".
  EXPECT_EQ(lines[0].substr(23, 2), "20") << lines[0];   // a real date, not "unknown"
  EXPECT_EQ(ImportHistoryFilePath(2), path);
  // Item 1 is the CAN2 root. The node must stand under it exactly once, although two signals of
  // the file refer to it.
  int tree = 0;
  for (int c : CdbTree.items[1].children) tree += CdbTree.items[c].text == "ECU";
  EXPECT_EQ(tree, 1);

  // From the history: the dialog names the file; an AUTOSAR entry preselects its filter.
  AddImportHistoryEntry(3, "sys.arxml", "/z/", "unknown");
  CdbSetListDialogHook([](const char*, const char*, const std::vector<std::string>&, int* index, int) {
    *index = 0;
    return 1;
  });
  // The file does not exist, so the dialog is cancelled; only what it was offered is of interest
  // here.
  chosenFile.clear();
  CdbTab_ShowHistoryClick();
  EXPECT_EQ(lastDialog.filterIndex, 2);
  EXPECT_EQ(lastDialog.defaultExt, "ARXML");
  EXPECT_EQ(lastDialog.title, "Load/Update a CAN Database File for CAN3");
  EXPECT_EQ(lastDialog.initialDir, "/z/");
  CdbSetListDialogHook(nullptr);
  CdbSetFileDialogHook(nullptr);
}

// A load the file refuses changes nothing: from every load command of the tab, a refused DBC or
// AUTOSAR file says so on the message line and leaves the table, its transmit marks, the pending
// conversion (the flashing "Ready, transfer to Variables") and the modified flag as they were; a
// file that imports sets them.
TEST_F(CdbCommands, ARefusedLoadLeavesTheTabAsItWas) {
  // Kept as a std::string because the file names are joined to it and its text is also passed to
  // the history.
  const std::string dir = ::testing::TempDir();
  struct File {
    const char* name;
    const char* text;
    const char* line;   // the message line's start; none: imported
  } files[] = {
      {"refused.dbc", "VERSION \"\"\n", "Could not import the DBC-file."},
      {"refused.arxml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AUTOSAR></AUTOSAR>\n", "Could not import the ARXML-file."},
      {"good.dbc", "BO_ 291 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (1,0) [0|0] \"\" GW\n", nullptr},
  };
  // Plain function pointers, so the commands with and without an argument can run through the same
  // loop.
  struct Command {
    const char* name;
    int (*run)();
  } commands[] = {
      {"CdbTab_LoadClick", [] { return CdbTab_LoadClick(1); }},
      {"CdbTree_ImportForBusClick", [] { return CdbTree_ImportForBusClick(); }},
      {"CdbTab_ShowHistoryClick", [] { return CdbTab_ShowHistoryClick(); }},
  };
  CdbSetFileDialogHook(Dialog);
  CdbSetListDialogHook([](const char*, const char*, const std::vector<std::string>&, int* index, int) {
    *index = 0;
    return 1;
  });
  // Three files with three commands make nine runs; the table and flags are set up anew in each,
  // so no run depends on the one before.
  for (const File& file : files)
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(file.name) + " from " + command.name);
      chosenFile = dir + file.name;
      FILE* f = std::fopen(chosenFile.c_str(), "w");
      ASSERT_TRUE(f);
      std::fputs(file.text, f);
      std::fclose(f);
      ClearCdbSignalTable();
      // The existing row belongs to the sending node but has no mark. If a refused file still led
      // to marking, ",T" would show up here.
      Fill({{"Rpm", "CAN1", "ECU", "Motor", "Rpm", "0,8,I", "0x00000100,0"}});
      CdbMainBrowser.bus = "CAN1";
      CdbTxNodeName = "ECU";
      ClearImportHistory();
      // The history command needs an entry to choose; the other two commands do not use it.
      AddImportHistoryEntry(1, file.name, dir.c_str(), "unknown");
      // Both flags are zeroed after the set-up calls, so that a 1 afterwards can only come from
      // the command.
      CdbConversionPending = 0;
      ProgramModified = 0;
      command.run();
      if (file.line) {
        EXPECT_EQ(CdbErrorMsgText.substr(0, std::strlen(file.line)), file.line) << CdbErrorMsgText;
        EXPECT_EQ(CdbConversionPending, 0);
        EXPECT_EQ(ProgramModified, 0);
        // The header and the one row that was there before.
        EXPECT_EQ(CdbSignalTable.RowCount(), 2);
        EXPECT_EQ(Cell(CDB_COL_MAPPING, 1), "0,8,I");   // no transmit mark
      } else {
        // The import adds behind the existing row, so the new signal is in row 2.
        EXPECT_EQ(Cell(CDB_COL_SIG, 2), "Speed");
        EXPECT_EQ(CdbConversionPending, 1);
        EXPECT_EQ(ProgramModified, 1);
      }
      std::remove(chosenFile.c_str());
    }
  CdbSetListDialogHook(nullptr);
  CdbSetFileDialogHook(nullptr);
  CdbTxNodeName.clear();
}

// The message line after a load says what the import left out and why, beside what the check
// finds; a load that imported nothing says why.
TEST_F(CdbCommands, TheLoadsMessageLineSaysWhatWasLeftOut) {
  const std::string dir = ::testing::TempDir();
  // A null text means that the file is not written at all; a colour of -1 goes with the lines that
  // are no warning.
  struct Case {
    const char* file;
    const char* text;   // none: no such file
    const char* line;
    int32_t colour;
  } cases[] = {
      {"clean.dbc", "BO_ 291 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (1,0) [0|0] \"\" GW\n",
       "Double-click into table to use SIGNALS as KLV-variables", -1},
      {"faults.dbc",
       "BO_ 292 Body: 8 ECU\n SG_ Door : 0|8@1+ (1,0) [0|0 \"\" GW\n SG_ Seat : 8|8@1+ (1,0) [0|0] \"\" GW\n"
       "BO_ 4096 Far: 8 ECU\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" GW\n",
       "1 signal imported; left out: 1 unreadable statement (1 signal), 1 message with an identifier outside the CAN "
       "range (1 signal) (see the Errors tab). Double-click into table to use SIGNALS as KLV-variables",
       0xFF7F00},
      {"empty.dbc", "VERSION \"\"\n", "Could not import the DBC-file. The file holds no signal.", -1},
      {"absent.dbc", nullptr, "", -1},
  };
  CdbSetFileDialogHook(Dialog);
  // In faults.dbc, Door lacks the bracket that closes its range and message 4096 exceeds 2047, the
  // largest standard identifier. Only Seat is imported, and each loss is counted with the signals
  // it costs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ClearCdbSignalTable();
    chosenFile = dir + c.file;
    // Removes a file left by an interrupted run; otherwise absent.dbc might exist after all.
    std::remove(chosenFile.c_str());
    if (c.text) {
      FILE* f = std::fopen(chosenFile.c_str(), "w");
      ASSERT_TRUE(f);
      std::fputs(c.text, f);
      std::fclose(f);
    }
    // With null for directory and name the path comes from the dialog hook, which returns
    // chosenFile.
    LoadCanDatabaseFile(nullptr, nullptr, 1);
    if (c.text) {
      EXPECT_EQ(CdbErrorMsgText, c.line);
    } else {
      // Put together here because the line contains the path, which depends on the temporary
      // directory.
      EXPECT_EQ(CdbErrorMsgText, "Could not import the DBC-file. Cannot open \"" + chosenFile +
                                     "\": No such file or directory.");
    }
    EXPECT_EQ(CdbErrorMsgColour, c.colour);
    std::remove(chosenFile.c_str());
  }
  // A refused AUTOSAR file is called what it is.
  CdbImportReport arxml;
  arxml.arxml = true;
  // Given in lower case and without a full stop; the summary makes a sentence of it.
  arxml.failure = "no cluster found";
  EXPECT_EQ(CdbImportSummary(arxml), "Could not import the ARXML-file. No cluster found.");
  // What the check finds stands beside what the import left out.
  chosenFile = dir + "twice.dbc";
  FILE* f = std::fopen(chosenFile.c_str(), "w");
  ASSERT_TRUE(f);
  // S can be read, T lacks the closing bracket of its range, so one signal is imported and one
  // left out.
  std::fputs("BO_ 1 A: 8 ECU\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" GW\n SG_ T : 0|8@1+ (1,0) [0|0 \"\" GW\n", f);
  std::fclose(f);
  ClearCdbSignalTable();
  // S is already in the table, which makes the load ask about it, and both rows use V1, which the
  // check reports as a duplicate.
  Fill({{"V1", "CAN1", "ECU", "A", "S", "0,8,I", "0x00000001,0"}, {"V1", "CAN1", "ECU", "A", "U", "8,8,I", "0x00000001,0"}});
  CdbSetMsgBoxHook([](const char*, const char*, int, int) { return 6; });   // replace S
  LoadCanDatabaseFile(nullptr, nullptr, 1);
  CdbSetMsgBoxHook(nullptr);
  // The import's part comes first, then two spaces and the check's finding; neither replaces the
  // other.
  EXPECT_EQ(CdbErrorMsgText,
            "1 signal imported; left out: 1 unreadable statement (1 signal) (see the Errors tab). Double-click into "
            "table to use SIGNALS as KLV-variables  Error: 1 duplicate VAR name(s) !");
  std::remove(chosenFile.c_str());
  CdbSetFileDialogHook(nullptr);
}

// The busy window stands around the rebuild of the tree, also when the dialog was cancelled.
std::vector<std::string> busyEvents;
// The tree's rebuild count when the window appears, in place 0, and when it goes, in place 1.
int busyRebuilds[2];
TEST_F(CdbCommands, HelpTopicsAndTheBusyWindowAroundTheRebuild) {
  static std::vector<int> topics;
  // The list is static and would keep its entries if the test ran twice in one process.
  topics.clear();
  CdbSetHelpHook([](int topic) {
    topics.push_back(topic);
    return 1;
  });
  EXPECT_EQ(CdbTab_HelpOnImportClick(), 2022);
  RebuildCdbTree();
  // Nothing is selected, so the general topic 2000 is opened, the same as for a bus root.
  CdbTree.selected = -1;
  EXPECT_EQ(CdbTab_HelpClick(), 2000);
  CdbTree.selected = 0;   // a bus root
  EXPECT_EQ(CdbTab_HelpClick(), 2000);
  // Parent -1 adds a further root. Its icon marks it as an AUTOSAR file, and the help topic
  // changes to 2050.
  CdbTree.selected = CdbTree.Add(-1, "system.arxml", CDB_ICON_ARXML);
  EXPECT_EQ(CdbTab_HelpClick(), 2050);
  EXPECT_EQ(topics, (std::vector<int>{2022, 2000, 2000, 2050}));
  CdbSetHelpHook(nullptr);

  busyEvents.clear();
  // A null first line is the request to hide the window; line2 is not read in that case.
  CdbSetBusyHook([](const char* line1, const char* line2) {
    busyEvents.push_back(line1 ? std::string(line1) + "|" + line2 : "hide");
    busyRebuilds[line1 ? 0 : 1] = CdbTree.rebuilds;
  });
  int before = CdbTree.rebuilds;
  CdbTab_LoadClick(1);   // no dialog: cancelled
  EXPECT_EQ(busyEvents, (std::vector<std::string>{"Vistrel|updating 'Tree View'", "hide"}));
  // On showing, the count is still the old one, and on hiding it is one higher, so the rebuild
  // lies between the two calls.
  EXPECT_EQ(busyRebuilds[0], before);
  EXPECT_EQ(busyRebuilds[1], before + 1);
  CdbSetBusyHook(nullptr);
}

TEST_F(CdbCommands, ImportOptionsDialog) {
  // Value 2 belongs to the first entry and 4 to the second. 8 is kept in the options to show that
  // a bit outside these two survives the dialog.
  CdbImportOptions = 2 | 8;
  CdbSetCheckListHook([](const char*, const char*, std::vector<std::string>& e, std::vector<bool>& c, int) {
    EXPECT_EQ(e[0], "Ignore NODE NAME");
    EXPECT_TRUE(c[0]);
    EXPECT_FALSE(c[1]);
    c[0] = false;
    c[1] = true;
    return 1;
  });
  EXPECT_EQ(EditCdbImportOptions(), 1);
  // The first box was cleared and the second set, so 2 goes, 4 comes and 8 stays: 10 becomes 12.
  EXPECT_EQ(CdbImportOptions, 4 | 8);
  CdbSetCheckListHook(nullptr);
  // Without a hook there is no answer, which counts as a cancel and leaves the options alone.
  EXPECT_EQ(EditCdbImportOptions(), 0);
  EXPECT_EQ(CdbImportOptions, 4 | 8);
}

// ---- layout feed ---------------------------------------------------------------------------------

TEST_F(CdbCommands, LayoutFeedFromTheTable) {
  // B starts at bit 60 and runs over the end of the usual 8 bytes, so the layout has to grow.
  Fill({{"", "CAN1", "ECU", "Msg", "A", "0,8,I", "0x00000123,0"}, {"", "CAN1", "ECU", "Msg", "B", "60,16,I", "0x00000123,0"}});
  CdbMainBrowser.bus = "CAN1";
  CdbMainBrowser.node = "ECU";
  CdbMainBrowser.message = "Msg";
  CdbSignalTable.row = 2;
  EXPECT_EQ(ShowCdbMessageLayout(), -1);   // hidden: nothing collected
  EXPECT_EQ(CdbLayout.count, 0);
  CdbLayoutVisible = true;
  EXPECT_EQ(ShowCdbMessageLayout(), 1);
  EXPECT_EQ(CdbLayout.count, 2);
  EXPECT_EQ(CdbLayout.bytes, 10);   // bits 60..75 reach byte 9
  char title[80];
  MsgLayout_Title(&CdbLayout, title, sizeof title);
  EXPECT_STREQ(title, "Message ID: 0x123, bus 1 (CAN1)");

  // A layout click selects the row; a signal not in the table is reported.
  MsgLayout_Fit(&CdbLayout, 314, 304);
  // Cell 0, 3 lies in the first byte, which signal A covers with bits 0 to 7; the added 2 pixels
  // keep the click off the cell's edge.
  int x, y, w, h;
  MsgLayout_CellRect(&CdbLayout, 0, 3, &x, &y, &w, &h);
  std::string status;
  EXPECT_EQ(CdbLayoutClicked(x + 2, y + 2, &status), 1);
  EXPECT_EQ(status, "Selected signal A");
  EXPECT_EQ(CdbSignalTable.row, 1);
  // Changes the name in the layout's own definition only. The table still has A, so the search for
  // the clicked signal fails.
  std::strcpy(CdbLayout.signalDefs[0].sigName, "Gone");
  EXPECT_EQ(CdbLayoutClicked(x + 2, y + 2, &status), 0);
  EXPECT_EQ(status, "Couldn't find Gone");

  // More than 64 signals show the first 64 rows; the FlexRay/Ethernet bus shows 1400 bytes.
  ClearCdbSignalTable();
  for (int i = 0; i < 70; ++i) {
    int n = AppendCdbSignalRow(&CdbSignalTable);
    CdbSignalTable.SetCell(CDB_COL_BUS, n, "FlexRay/Ethernet");
    CdbSignalTable.SetCell(CDB_COL_NODE, n, "GW");
    CdbSignalTable.SetCell(CDB_COL_MSG, n, "Frame");
    char sig[24];
    std::snprintf(sig, sizeof sig, "S%d", i);
    CdbSignalTable.SetCell(CDB_COL_SIG, n, sig);
    // One bit for each signal at its own position, so none of the 70 overlaps another.
    CdbSignalTable.SetCell(CDB_COL_MAPPING, n, std::to_string(i) + ",1,I");
    CdbSignalTable.SetCell(CDB_COL_MSGDEF, n, "0x00000010,0");
  }
  CdbMainBrowser.bus = "FlexRay/Ethernet";
  CdbMainBrowser.node = "GW";
  CdbMainBrowser.message = "Frame";
  ShowCdbMessageLayout();
  EXPECT_EQ(CdbLayout.count, 64);
  // Index 63 is the last place and holds S63, so the rows are taken in table order and the last
  // six are left out.
  EXPECT_STREQ(CdbLayout.signalDefs[63].sigName, "S63");
  EXPECT_EQ(CdbLayout.bytes, 1400);
  // The flag is global; it is switched off again so that later commands do not fill the layout.
  CdbLayoutVisible = false;
}

TEST_F(CdbCommands, LayoutFeedFromTheVariables) {
  EEP_VarDef* a = VAR_GetDef(0);
  EEP_VarDef* b = VAR_GetDef(1);
  EEP_VarDef* c = VAR_GetDef(2);
  std::strcpy(a->name, "Alpha");
  std::strcpy(b->name, "Beta");
  std::strcpy(c->name, "Plain");
  a->channel = b->channel = 30;
  // 0x20000000 is bit 29, just above the 29 identifier bits. It marks an extended identifier and
  // is gone from the title below.
  a->sig.idWord = b->sig.idWord = 0x18FF12FE | 0x20000000;
  a->sig.bus = b->sig.bus = 2;
  a->sig.firstBit = 0;
  a->sig.nbits = 8;
  b->sig.firstBit = 8;
  b->sig.nbits = 8;
  // Only the second variable names a byte order; the first keeps the zero from SetUp, and both are
  // still collected.
  b->sig.byteOrder = 'I';
  CdbLayoutVisible = true;
  // Asked for variable 1, the layout gathers all variables with the same identifier word and bus,
  // so Alpha is shown too.
  EXPECT_EQ(ShowVarMessageLayout(1), 1);
  EXPECT_EQ(CdbLayout.count, 2);
  char title[80];
  MsgLayout_Title(&CdbLayout, title, sizeof title);
  EXPECT_STREQ(title, "Message ID: 0x18FF12FE, bus 2 (CAN2)");
  // The former layout is emptied and not left standing, and the title falls back to the general
  // one.
  ShowVarMessageLayout(2);   // not a CAN-signal variable
  EXPECT_EQ(CdbLayout.count, 0);
  MsgLayout_Title(&CdbLayout, title, sizeof title);
  EXPECT_STREQ(title, "Message Layout Display");
  CdbLayoutVisible = false;
}

}  // namespace
