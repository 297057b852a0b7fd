// The CANdb tab without its window: the lists over the main table, choosing in them, the quick
// check of a selection and the popup menus' states.
#include "candb/candb_tab_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "candb/candb_signal_table.h"
#include "terminal/core/app_data.h"

namespace {

// Drives the CANdb tab's handlers as plain function calls and reads the results back from globals:
// the signal table, the three list boxes, the message text and the pending flags. The fixture
// fills four rows before each test: rows 1 and 2 are two signals of one message, row 3 has the
// same node name on the second bus, and row 4 belongs to the transmission node. Tests choose node,
// then message, then signal, since each choice fills the next list, or move the table cursor and
// build the menus from its row.
class CdbTab : public ::testing::Test {
protected:
  void SetUp() override {
    ClearCdbSignalTable();
    const char* rows[][6] = {
        {"", "CAN1", "ECU", "Engine", "Speed", "0,8,I"},  {"Rpm", "CAN1", "ECU", "Engine", "Rpm", "8,8,I"},
        {"", "CAN2", "ECU", "Brakes", "Press", "0,8,I"},  {"", "CAN1", "TCU", "Gear", "Pos", "0,4,I,T"},
    };
    for (auto& r : rows) {
      int n = AppendCdbSignalRow(&CdbSignalTable);
      for (int c = 0; c < 5; ++c) CdbSignalTable.SetCell(c, n, r[c]);
      CdbSignalTable.SetCell(CDB_COL_MAPPING, n, r[5]);
    }
    std::snprintf(APPL_GeneralSettings().tx_node_name, sizeof APPL_GeneralSettings().tx_node_name, "TCU");
    // The rows and the node name must be in place before this call: the first test finds the node
    // list filled without calling anything else.
    CdbTab_ProgramLoaded();
  }
  void TearDown() override {
    APPL_GeneralSettings().tx_node_name[0] = 0;
    CdbTxNodeName.clear();
  }
  static const CdbMenuItem& Item(const std::vector<CdbMenuItem>& items, const std::string& name) {
    for (const CdbMenuItem& i : items)
      if (i.name == name) return i;
    // Static because a reference is returned; the failure is not fatal, so the caller goes on with
    // this default item.
    static CdbMenuItem none;
    ADD_FAILURE() << "no item " << name;
    return none;
  }
};

TEST_F(CdbTab, NodesPerBusAndChoosingInTheLists) {
  // One entry for each pair of node and bus: rows 1 and 2 share "ECU", row 3 on CAN2 gets the
  // suffix (2).
  EXPECT_EQ(CdbNodeList.items, (std::vector<std::string>{"ECU", "ECU (2)", "TCU"}));
  EXPECT_EQ(CdbNodeList.itemIndex, -1);

  // A message chosen before a node: the hint, and the cursor stays.
  CdbSignalTable.row = 2;
  CdbMessageList.items = {"Engine"};
  CdbTab_MessageClicked(0);
  EXPECT_EQ(CdbErrorMsgText, "First select CANdb NODE, then MESSAGE !");
  EXPECT_EQ(CdbErrorMsgColour, 0xFFCF00);
  EXPECT_EQ(CdbSignalTable.row, 2);

  CdbNodeList.itemIndex = 1;   // "ECU (2)": the node's messages of bus 2 only
  CdbTab_NodeClicked();
  EXPECT_EQ(CdbMessageList.items, (std::vector<std::string>{"Brakes"}));
  EXPECT_EQ(CdbSignalTable.row, 3);
  EXPECT_EQ(CdbCursorPosText, "row 3");
  EXPECT_EQ(CdbRowStatus(&CdbSignalTable, 3) & 0x004, 0x004);
  // Row 1 also has node ECU but sits on CAN1, so the bus decides about the mark as well.
  EXPECT_EQ(CdbRowStatus(&CdbSignalTable, 1) & 0x004, 0);

  CdbNodeList.itemIndex = 0;
  CdbTab_NodeClicked();
  EXPECT_EQ(CdbMessageList.items, (std::vector<std::string>{"Engine"}));
  CdbTab_MessageClicked(0);
  EXPECT_EQ(CdbErrorMsgText, "CANdb MESSAGE selected. Now select a SIGNAL please...");
  EXPECT_EQ(CdbErrorMsgColour, -1);
  EXPECT_EQ(CdbSignalList.items, (std::vector<std::string>{"Speed", "Rpm"}));   // in table order
  EXPECT_EQ(CdbTab_SignalClicked(1), 1);
  EXPECT_EQ(CdbSignalTable.row, 2);
  // The quick check marks node, message and signal of the selection.
  EXPECT_EQ(CdbRowStatus(&CdbSignalTable, 2) & 0x01C, 0x01C);
  // Row 1 shares node and message with the selection but not the signal, so of 0x01C only bit
  // 0x010 is missing: 0x00C.
  EXPECT_EQ(CdbRowStatus(&CdbSignalTable, 1) & 0x01C, 0x00C);

  // Moving the table's cursor selects the row's names in the lists.
  CdbTab_GoToTableCell(4, 2);
  EXPECT_EQ(CdbNodeList.items[static_cast<size_t>(CdbNodeList.itemIndex)], "TCU");
  EXPECT_EQ(CdbMainBrowser.message, "Gear");
  EXPECT_EQ(CdbMainBrowser.signal, "Pos");
  EXPECT_EQ(CdbSignalTable.col, 2);
}

TEST_F(CdbTab, PopupMenusFollowTheRowAndTheSelection) {
  CdbTab_GoToTableCell(1, 0);
  CdbPopupContext = 1;
  auto full = CdbTab_PrepareFullPopup();
  EXPECT_FALSE(Item(full, "Pop_CDB_DeleteTableRow").enabled);   // never row 1 from the menu
  EXPECT_EQ(Item(full, "Pop_CDB_DeleteTableRow").caption, "Delete row #1 from the table");
  EXPECT_EQ(Item(full, "ConnectCANdbSigToTxVar").caption, "Connect \"Speed\" to a new KLV variable, for TRANSMISSION");
  EXPECT_TRUE(Item(full, "MI_ConnectOrDisconnectCANdbSigAndRxVar").enabled);
  EXPECT_EQ(Item(full, "MI_CANdbNodeForTransmission").caption, "Node name for CAN-TRANSMISSION : \"TCU\"");
  CdbTab_GoToTableCell(2, 0);
  // The menu is a copy made for the cursor's row, so it has to be prepared again after each move.
  full = CdbTab_PrepareFullPopup();
  EXPECT_TRUE(Item(full, "Pop_CDB_DeleteTableRow").enabled);
  EXPECT_EQ(Item(full, "MI_ConnectOrDisconnectCANdbSigAndRxVar").caption, "Disconnect \"Rpm\" from KLV variable");
  EXPECT_FALSE(Item(full, "ConnectCANdbSigToTxVar").enabled);

  // A signal of the transmission node without a variable: only the TRANSMISSION connection.
  CdbTab_GoToTableCell(4, 0);
  auto shortMenu = CdbTab_PrepareShortPopup();
  ASSERT_EQ(shortMenu.size(), 3u);
  EXPECT_FALSE(shortMenu[0].enabled);
  EXPECT_TRUE(shortMenu[1].enabled);
  EXPECT_FALSE(shortMenu[2].enabled);
  CdbTab_GoToTableCell(2, 0);
  shortMenu = CdbTab_PrepareShortPopup();
  // Row 2 already has the variable Rpm, which turns the first entry off and the third on.
  EXPECT_FALSE(shortMenu[0].enabled);
  EXPECT_TRUE(shortMenu[2].enabled);
}

TEST_F(CdbTab, EditingACellNotesTheChangeUnlessARefillRuns) {
  CdbConversionPending = 0;
  SuppressChangeEvents = 1;
  // The cell is written even while events are suppressed; only the pending flag stays 0, so a
  // refill does not ask for a conversion.
  CdbTab_CellEdited(CDB_COL_VARNAME, 1, "Filled");
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VARNAME, 1), "Filled");
  EXPECT_EQ(CdbConversionPending, 0);
  SuppressChangeEvents = 0;
  CdbTab_CellEdited(CDB_COL_VARNAME, 1, "Speed");
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VARNAME, 1), "Speed");
  EXPECT_EQ(CdbConversionPending, 1);
  EXPECT_EQ(CdbTreeRebuildPending, 1);
  EXPECT_EQ(SuppressChangeEvents, 0);
}

}  // namespace
