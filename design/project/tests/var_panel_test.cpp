// The Variables tab's detail panel: pages by channel, the boxes that write the definition, the SDO
// and PDO pages that rewrite the grid cell, the descriptions and the DAQ box.
#include "design/project/var_panel.h"

#include <gtest/gtest.h>

#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "design/project/var_defs_grid.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/net/rozivoz.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/var_update.h"
#include "tests/support/terminal_harness.h"

namespace {

// Runs the panel against definitions written directly into the table, with the grid and the name
// index built by Show.
class VarPanelTest : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    if (HasFatalFailure()) return;
    VAR_ClearAll();
    TerminalConstants.max_nr_of_variables = 255;
    ToolSettings.ShowVarValuesInDefinitionTable = 0;
  }
  void TearDown() override {
    ToolSettings.ShowVarValuesInDefinitionTable = 1;
    // The tables outlive a test. VAR_AssignDaqChannels comes after VAR_ClearAll so that it works
    // from an empty table and not from the definitions of the test that just ended.
    ClearRvzVarDefs();
    VAR_ClearAll();
    VAR_AssignDaqChannels();
    HarnessDialogsTest::TearDown();
  }
  // Returns a reference into the definition table, so a test can fill the channel-specific fields
  // afterwards and later read what the panel wrote. Those writes reach the grid only with the next
  // Show.
  static EEP_VarDef& Define(int n, const char* name, int channel, int type = 4) {
    EEP_VarDef& v = *VAR_GetDef(n);
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, name);
    v.channel = static_cast<uint8_t>(channel);
    v.dataType = static_cast<uint8_t>(type);
    v.access = 1;
    v.scaleFactor = v.scaleDivisor = 1;
    v.daqChannel = -1;
    return v;
  }
  // The order matters: the grid is filled from the definitions first, then its current row is set,
  // and the panel is shown last because its boxes reflect that row.
  static void Show(int row) {
    VAR_BuildNameIndex();
    VarGrid_Fill();
    VarDefGrid.row = row;
    VarPanel_ShowRow(row);
  }
};

TEST_F(VarPanelTest, HeaderOrEmptyRowHidesThePagesAndEmptiesTheBoxes) {
  EEP_VarDef& v = Define(0, "Pdo", 10);
  v.u.pdo.nbits = 8;
  // Fills the panel first, so that the empty boxes checked below prove a clearing and not just an
  // untouched start.
  Show(1);
  EXPECT_TRUE(VarPanel.pdoPageShown);
  EXPECT_EQ(VarPanel.values[3], "1");
  // Row 0 is the header and row 2 the first row without a definition; both must look the same to
  // the panel.
  for (int row : {0, 2}) {
    Show(row);
    EXPECT_FALSE(VarPanel.pdoPageShown);
    EXPECT_FALSE(VarPanel.sdoPageShown);
    EXPECT_EQ(VarPanel.notConnected, " ");
    for (const std::string& box : VarPanel.values) EXPECT_EQ(box, "");
    EXPECT_TRUE(VarPanel.daqGrey);
    // Neither the type nor the access of the variable shown before, and nothing to check.
    EXPECT_EQ(VarPanel.typeIndex, -1);
    EXPECT_EQ(VarPanel.accessIndex, -1);
    EXPECT_TRUE(VarPanel.emptyRow);
    // Going back to row 1 fills the boxes again before the second round, and shows that emptyRow
    // is taken back.
    Show(1);
    EXPECT_FALSE(VarPanel.emptyRow);
  }
}

TEST_F(VarPanelTest, PdoPageRewritesTheCellNotTheDefinition) {
  EEP_VarDef& v = Define(0, "Pdo", 10);
  v.u.pdo.nbits = 8;
  v.u.pdo.firstBit = 16;
  Show(1);
  EXPECT_EQ(VarDefGrid.Cell(VG_SIGDEF, 1), "cb=8, fb=16");
  EXPECT_EQ(VarPanel.pdoNrBits, "8");
  EXPECT_EQ(VarPanel.pdoFirstBit, "16");
  // Field 1 is the first bit. The cell text is rebuilt from both boxes, so "cb=8" has to survive
  // while 16 becomes 24.
  VarPanel_PdoFieldChanged(1, "24");
  EXPECT_EQ(VarDefGrid.Cell(VG_SIGDEF, 1), "cb=8, fb=24");
  EXPECT_EQ(VAR_GetDef(0)->u.pdo.firstBit, 16) << "until Apply";
}

TEST_F(VarPanelTest, SdoPageDoesNotWriteIntoARowThatChangedMeanwhile) {
  EEP_VarDef& a = Define(0, "Sdo", 0);
  a.u.sdo.index = 0x2000;
  a.u.sdo.subIndex = 3;
  // A different index in the second row makes a stray write visible, since its cell text could not
  // stay the same by chance.
  Define(1, "Other", 0).u.sdo.index = 0x3000;
  Show(1);
  EXPECT_EQ(VarPanel.sdoIndex, "0x2000");
  EXPECT_EQ(VarPanel.sdoSubindex, "0x03");
  const std::string before = VarDefGrid.Cell(VG_SIGDEF, 2);
  VarDefGrid.row = 2;   // the grid moved on, the panel still shows "Sdo"
  VarPanel_SdoFieldLeft(0, "0x2100");
  EXPECT_EQ(VarDefGrid.Cell(VG_SIGDEF, 2), before);
  VarDefGrid.row = 1;
  // With the grid back on the row the panel shows, the same input is taken. Only the index
  // changes; sub-index 3 is carried over into the new cell text.
  VarPanel_SdoFieldLeft(0, "0x2100");
  EXPECT_EQ(VarDefGrid.Cell(VG_SIGDEF, 1), FormatSdoChannelFields(0x2100, 3));
}

// The sub-index box goes into a byte of the definition: 0..255 reach the cell as typed, one past is
// refused naming the range and the cell keeps the sub-index (300 became $2C).
TEST_F(VarPanelTest, SdoSubindexBeyondAByteIsRefused) {
  struct Case {
    const char* text;
    int taken;           // the sub-index the cell then holds
    const char* range;   // "" taken
  } cases[] = {{"0", 0, ""}, {"255", 255, ""}, {"0x1F", 0x1F, ""}, {"256", 3, "0..255"}, {"300", 3, "0..255"},
               {"-1", 3, "0..255"}, {"99999999999", 3, "0..255"}};
  // The definition is built anew for each case, so a value taken before, such as 255, does not
  // become the one that a refused text is expected to leave. That one is 3 each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EEP_VarDef& a = Define(0, "Sdo", 0);
    a.u.sdo.index = 0x2000;
    a.u.sdo.subIndex = 3;
    Show(1);
    // Box 1 is the sub-index and box 0 the index. The return value is the refusal text, empty when
    // the input was taken.
    const std::string refused = VarPanel_SdoFieldLeft(1, c.text);
    EXPECT_EQ(VarDefGrid.Cell(VG_SIGDEF, 1), FormatSdoChannelFields(0x2000, c.taken));
    if (!c.range[0]) EXPECT_EQ(refused, "");
    else EXPECT_NE(refused.find(std::string("Subindex: \"") + c.text + "\" is outside " + c.range + "; Subindex stays 0x03"),
                   std::string::npos) << refused;
  }
}

TEST_F(VarPanelTest, ValueBoxesTakeExpressionsAndAStringIgnoresTheDefault) {
  Define(0, "Num", 255);
  Define(1, "Text", 255, 9);
  Show(1);
  // The box takes an expression, so 2*50 arrives in the definition as 100 at once, without an
  // Apply as on the PDO page.
  VarPanel_ValueChanged(1, "2*50");
  EXPECT_EQ(VAR_GetDef(0)->minimum, 100.0f);
  VarPanel_ValueChanged(3, "3+4");
  EXPECT_EQ(VAR_GetDef(0)->scaleFactor, 7);
  Show(2);
  EXPECT_EQ(VarPanel.typeIndex, 9);
  // Type 9 is the string type here: 42 typed as its default leaves defaultValue at 0.
  VarPanel_ValueChanged(0, "42");
  EXPECT_EQ(VAR_GetDef(1)->defaultValue, 0.0f);
}

// What a value box cannot hold is refused naming the range, and the definition keeps its value;
// what it takes, Undo of the tab brings back.
TEST_F(VarPanelTest, ValueBoxesRefuseWhatTheirFieldCannotHoldAndUndoBringsBackATakenOne) {
  EEP_VarDef& v = Define(0, "Num", 255);
  v.maximum = 250;
  v.defaultValue = 5;
  v.scaleFactor = 3;
  v.scaleDivisor = 7;
  // Boxes 0 to 5 are default, minimum, maximum, factor, divisor and offset. The first three are
  // floats with a limit near 3.4e38, the others 32-bit integers, which is why 1e40 is refused with
  // two different ranges.
  const struct {
    int which;
    const char* text;
    const char* range;
  } cases[] = {{2, "1e40", "3.4e38"},          {0, "-7e39", "3.4e38"},          {3, "abc", "no number"},
               {4, "99999999999", "-2147483648..2147483647"}, {5, "1e40", "-2147483648..2147483647"},
               {1, "", "3.4e38"}};
  for (const auto& c : cases) {
    // Showing the row again puts the definition's values back into the boxes before the next case.
    Show(1);
    const std::string why = VarPanel_ValueChanged(c.which, c.text);
    EXPECT_NE(why.find(c.range), std::string::npos) << c.text << ": " << why;
    EXPECT_NE(why.find("stays"), std::string::npos) << why;
  }
  // v refers to the table entry itself, so these checks see the definition as the six refusals
  // left it.
  EXPECT_EQ(v.maximum, 250.0f);
  EXPECT_EQ(v.defaultValue, 5.0f);
  EXPECT_EQ(v.scaleFactor, 3);
  EXPECT_EQ(v.scaleDivisor, 7);
  EXPECT_EQ(v.scaleOffset, 0);
  Show(1);
  EXPECT_EQ(VarPanel_ValueChanged(2, "3e38"), "");
  // The field is a float, so the comparison needs the float literal: 3e38 as a double is not the
  // same number.
  EXPECT_EQ(v.maximum, 3e38f);
  Btn_UndoVarsClick();
  EXPECT_EQ(VAR_GetDef(0)->maximum, 250.0f);
}

TEST_F(VarPanelTest, DescriptionsOfCanSignalAndRoziVozVariables) {
  EEP_VarDef& s = Define(0, "Sig", 30);
  s.sig.type = 'U';
  s.sig.byteOrder = 'I';
  s.sig.bus = 1;
  s.sig.idWord = 0x123;
  s.sig.firstBit = 4;
  s.sig.nbits = 12;
  Define(1, "Temp", 32);
  // The definition on channel 32 carries just a name; unit and thresholds in the expected text
  // come from the roziVOZ table's entry of the same name.
  RvzVarDef* table = RvzVarDef_MainTable();
  std::strcpy(table[0].name, "Temp");
  table[0].kind = 1;
  std::strcpy(table[0].unit, "degC");
  table[0].factor = 1;
  // Gives 10, 20, 30, 40 and 50, five different values, so a swapped or repeated threshold would
  // show in the description.
  for (int i = 0; i < 5; ++i) table[0].thresholds[i] = 10.0f * (i + 1);
  Show(1);
  EXPECT_TRUE(VarPanel.descriptionShown);
  EXPECT_FALSE(VarPanel.propertiesShown);
  EXPECT_EQ(VarPanel.notConnected, "\"Sig\" is connected to a CANdb signal .");
  const std::vector<std::string> sig = {"CANdb Signal definition:", " Signal Type = \"U\"", " VarDataType = I32",
                                        " Bus Number = 1", " CAN ident  = $123 (11 bit)", " Position of LSBit = 4",
                                        " Number of databits= 12", " Motorola/Intel fmt= \"I\""};
  EXPECT_EQ(VarPanel.description, sig);
  Show(2);
  EXPECT_EQ(VarPanel.notConnected, "\"Temp\" : roziVOZ .");
  const std::vector<std::string> rvz = {"Unit    : degC",        "Threshold[0] : 10.0", "Threshold[1] : 20.0",
                                        "Threshold[2] : 30.0",   "Threshold[3] : 40.0", "Threshold[4] : 50.0"};
  EXPECT_EQ(VarPanel.description, rvz);
}

TEST_F(VarPanelTest, DaqBoxProposesAFreeChannelAndStaysUncheckedWhenAllAreTaken) {
  Define(0, "Probe", 255);
  Show(1);
  EXPECT_FALSE(VarPanel.daqChecked);
  EXPECT_EQ(VarPanel.daqChannel, "0");
  // No definition holds a DAQ channel yet, so the first free one, 0, is proposed and written into
  // the cell.
  VarPanel_DaqClicked(true);
  EXPECT_TRUE(VarPanel.daqChecked);
  EXPECT_EQ(VarDefGrid.Cell(VG_DAQ, 1), "0");

  // Definitions 1 to 8 take channels 0 to 7, one each, which leaves none for "Probe".
  for (int n = 1; n <= 8; ++n) Define(n, (std::string("D") + std::to_string(n)).c_str(), 255).daqChannel = n - 1;
  VAR_AssignDaqChannels();
  Show(1);
  // The click asks for a channel but none is free, so the box has to fall back to unchecked and
  // both the panel and the cell stay empty.
  VarPanel_DaqClicked(true);
  EXPECT_FALSE(VarPanel.daqChecked);
  EXPECT_EQ(VarPanel.daqChannel, "");
  EXPECT_EQ(VarDefGrid.Cell(VG_DAQ, 1), "");
}
}  // namespace
