// The Variables grid's popup commands: sorting, deleting with the run-time values, a new internal
// variable, the data breakpoint's range dialog, the watch and the CANdb item.
#include "design/project/var_popup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/watch_model.h"
#include "design/pages/dialog_service.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

namespace {

// Runs the popup commands on definitions that carry run-time values, because a command that moves
// a definition has to move its value along.
class VarPopup : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    if (HasFatalFailure()) return;
    VAR_ClearAll();
    TerminalConstants.max_nr_of_variables = 255;
    ToolSettings.ShowVarValuesInDefinitionTable = 0;
    DataBreakpoint = DataBreakpointRec{};
  }
  void TearDown() override {
    ToolSettings.ShowVarValuesInDefinitionTable = 1;
    DataBreakpoint = DataBreakpointRec{};
    HarnessDialogsTest::TearDown();
  }
  // A definition with a run-time value that tells where it came from.
  static EEP_VarDef& Define(int n, const char* name, int channel, double value = 0) {
    EEP_VarDef& v = *VAR_GetDef(n);
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, name);
    v.channel = static_cast<uint8_t>(channel);
    v.dataType = 4;
    v.access = 1;
    v.scaleFactor = v.scaleDivisor = 1;
    v.daqChannel = -1;
    // The value is stored in both its forms; intValue drops the fraction. A test recognises a
    // moved variable by this number.
    VAR_GetVals(n)->value = value;
    VAR_GetVals(n)->intValue = static_cast<int32_t>(value);
    return v;
  }
  // Needed after each batch of Define calls, since the commands take grid rows and look names up
  // in the index.
  static void Fill() {
    VAR_BuildNameIndex();
    VarGrid_Fill();
  }
  // Reads the definitions from the start of the table; a free one gives an empty string, so the
  // expected lists can show where the gaps went.
  static std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int n = 0; n < count; ++n) names.push_back(VAR_GetDef(n)->name);
    return names;
  }
};

TEST_F(VarPopup, SortByNameIgnoresCaseAndPutsFreeDefinitionsLast) {
  Define(0, "Gamma", 255, 1);
  // Definition 1 stays free on purpose: the gap has to end up behind the three names. By plain
  // byte order "Beta" would come before "alpha", so the expected order also proves that case is
  // ignored.
  Define(2, "Beta", 255, 3);
  Define(3, "Alpha", 255, 4);
  std::strcpy(VAR_GetDef(0)->name, "gamma");   // the grid keeps what the definition holds
  std::strcpy(VAR_GetDef(3)->name, "alpha");
  Fill();
  SortVariablesCommand('n');
  EXPECT_EQ(Names(4), (std::vector<std::string>{"alpha", "Beta", "gamma", ""}));
  // "alpha" came from definition 3 with value 4, and "gamma" from definition 0 with value 1.
  EXPECT_EQ(VAR_GetVals(0)->value, 4) << "values move with their definitions";
  EXPECT_EQ(VAR_GetVals(2)->value, 1);
  EXPECT_EQ(VariablesUndoEnabled, 1);
}

TEST_F(VarPopup, SortBySdoIndexKeepsAPdoVariableInPlace) {
  auto sdo = [](int n, const char* name, int index, int sub) {
    EEP_VarDef& v = Define(n, name, 0);
    v.u.sdo.index = index;
    v.u.sdo.subIndex = static_cast<uint8_t>(sub);
  };
  sdo(0, "A", 0x2001, 1);
  sdo(1, "B", 0x2000, 5);
  sdo(2, "C", 0x2000, 2);
  Define(3, "P", 10);
  sdo(4, "E", 0x3000, 0);
  sdo(5, "D", 0x1000, 0);
  Fill();
  SortVariablesCommand('s');
  // "P" in definition 3 splits the table into two runs that are sorted apart: A, B, C by index and
  // then sub-index, and E, D behind it. D has the lowest index, 0x1000, yet does not pass "P".
  EXPECT_EQ(Names(6), (std::vector<std::string>{"C", "B", "A", "P", "D", "E"}));
}

TEST_F(VarPopup, DeletingMovesDefinitionsWithTheirValuesAndUndoRestoresThem) {
  for (int n = 0; n < 10; ++n) Define(n, (std::string("V") + std::to_string(n)).c_str(), 255, 100 + n);
  Fill();
  DeleteThisVariableCommand(4);   // row 4 is definition 3
  EXPECT_EQ(Names(10), (std::vector<std::string>{"V0", "V1", "V2", "V4", "V5", "V6", "V7", "V8", "V9", ""}));
  // Definition 3 now holds "V4" with its value 104, which is 101 + 3. Had the values stayed put,
  // it would show 103.
  for (int n = 3; n < 9; ++n) EXPECT_EQ(VAR_GetVals(n)->value, 101 + n) << "definition " << n << " keeps its value";
  EXPECT_EQ(VariablesUndoEnabled, 1);
  Btn_UndoVarsClick();
  EXPECT_EQ(VAR_GetDef(3)->name, std::string("V3"));
  EXPECT_EQ(VAR_GetDef(9)->name, std::string("V9"));

  // The header row or a row without a name deletes nothing.
  Fill();
  DeleteThisVariableCommand(0);
  // Row 20 lies past the ten names, so it has no name to delete.
  DeleteThisVariableCommand(20);
  EXPECT_EQ(VAR_GetDef(9)->name, std::string("V9"));
}

TEST_F(VarPopup, DeletingCanSignalVariablesKeepsTheOthersValues) {
  Define(0, "Sig1", 30, 1);
  Define(1, "Own", 255, 2);
  Define(2, "Sig2", 30, 3);
  Define(3, "Other", 255, 4);
  Fill();
  DeleteCanSignalVariablesCommand();
  // "Other" moves from definition 3 to 1, past two deleted signals, and must bring its value 4
  // along.
  EXPECT_EQ(Names(3), (std::vector<std::string>{"Own", "Other", ""}));
  EXPECT_EQ(VAR_GetVals(1)->value, 4);
}

TEST_F(VarPopup, NewInternalVariableChecksTheNameAndTakesTheFirstFreeDefinition) {
  Define(0, "Speed", 255);
  Fill();
  // The scripted answers are used up one per command call, in this order; the last one is the
  // Cancel at the end of the test.
  dialogs.strings = {{IDOK, "Speed"}, {IDOK, "speed"}, {IDOK, "Torque"}, {IDCANCEL, "X"}};
  EXPECT_EQ(NewInternalVariableCommand(), -1);
  EXPECT_EQ(dialogs.asked.back().caption, "Variable name is already in use");
  EXPECT_EQ(NewInternalVariableCommand(), -1);
  // "speed" differs from the taken "Speed" in case alone and is refused with another caption, as
  // an invalid name and not as one in use.
  EXPECT_EQ(dialogs.asked.back().caption, "This is not a valid name of a variable");
  EXPECT_EQ(dialogs.asked.back().text, "speed");
  // Returns the definition number, 1, the first free one after "Speed". The grid row is one
  // higher.
  EXPECT_EQ(NewInternalVariableCommand(), 1);
  const EEP_VarDef* v = VAR_GetDef(1);
  EXPECT_STREQ(v->name, "Torque");
  EXPECT_EQ(v->channel, 255);
  EXPECT_EQ(v->dataType, 4);
  EXPECT_EQ(v->access, 1);
  EXPECT_EQ(v->daqChannel, -1);
  EXPECT_EQ(v->scaleFactor, 1);
  EXPECT_EQ(VarDefGrid.row, 2);
  EXPECT_EQ(VarDefGrid.Cell(VG_NAME, 2), "Torque");
  EXPECT_EQ(NewInternalVariableCommand(), -1);
}

TEST_F(VarPopup, DataBreakpointRangeDialog) {
  Define(0, "Speed", 255, 3);
  Fill();
  struct Case { const char* text; double minimum, maximum; };
  // One number serves as both limits. A blank before the comma ends the reading, so "7 , 9" gives
  // 7 and 7, while blanks after the comma are skipped, so "10,  20" gives 10 and 20.
  const Case cases[] = {{"7", 7, 7}, {"7 , 9", 7, 7}, {"10,  20", 10, 20}, {"-1.5,2.25", -1.5, 2.25}};
  for (const Case& c : cases) {
    dialogs.strings = {{IDOK, c.text}};
    SetDataBreakpointOnVarCommand(1);
    EXPECT_EQ(DataBreakpoint.minimum, c.minimum) << c.text;
    EXPECT_EQ(DataBreakpoint.maximum, c.maximum) << c.text;
    EXPECT_EQ(DataBreakpoint.state, 1);
    // Arming takes over the variable's present value, 3 from Define.
    EXPECT_EQ(DataBreakpoint.previous, 3);
  }
  EXPECT_EQ(dialogs.asked.back().caption, "Data-Breakpoint f\xC3\xBCr 'Speed' definieren");
  EXPECT_EQ(dialogs.asked.back().text, "Enter value range for stopping");
  EXPECT_EQ(ToolSettings.DataBreakpointOnVarName, "Speed");
  EXPECT_EQ(ToolSettings.DataBreakpointMaxValue, 2.25);

  // The breakpoint from the last case is still armed here, so Cancel is seen to remove it, name
  // and state.
  dialogs.strings = {{IDCANCEL, ""}};
  SetDataBreakpointOnVarCommand(1);
  EXPECT_STREQ(DataBreakpoint.name, "");
  EXPECT_EQ(DataBreakpoint.state, 0);

  // A text with no number where one is read is refused naming what the range takes, and asked again:
  // a range then arms the breakpoint, Cancel removes it.
  for (const char* typed : {"abc", "", "+5", "10,", "-, 3", "1,x"}) {
    for (int then : {IDOK, IDCANCEL}) {
      SCOPED_TRACE(std::string(typed) + (then == IDOK ? ", then a range" : ", then Cancel"));
      DataBreakpoint = DataBreakpointRec{};
      dialogs.asked.clear();
      dialogs.strings = {{IDOK, typed}, {then, "4, 6"}};
      SetDataBreakpointOnVarCommand(1);
      // Three dialogs in a row: the question, the box that quotes the refused text, and the
      // question again.
      ASSERT_EQ(dialogs.asked.size(), 3u);
      EXPECT_EQ(dialogs.asked[1].kind, "box");
      EXPECT_EQ(dialogs.asked[1].text, "\"" + std::string(typed) +
                                           "\" is no value range; enter from, to (numbers with '.' as the decimal point), "
                                           "or Cancel to remove the breakpoint.");
      EXPECT_EQ(dialogs.asked[2].kind, "string");
      EXPECT_EQ(DataBreakpoint.state, then == IDOK ? 1 : 0);
      EXPECT_STREQ(DataBreakpoint.name, then == IDOK ? "Speed" : "");
      EXPECT_EQ(DataBreakpoint.minimum, then == IDOK ? 4 : 0);
      EXPECT_EQ(DataBreakpoint.maximum, then == IDOK ? 6 : 0);
    }
  }

  // A name typed but not applied: the name only, no dialog.
  VarDefGrid.SetCell(VG_NAME, 2, "Pending");
  size_t asked = dialogs.asked.size();
  // Row 2 has a name in its cell but no definition behind it yet, so there is no value to ask a
  // range for; the breakpoint takes the name and stays in state 0.
  SetDataBreakpointOnVarCommand(2);
  EXPECT_STREQ(DataBreakpoint.name, "Pending");
  EXPECT_EQ(DataBreakpoint.state, 0);
  EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(VarPopup, MenuCaptionsWatchAndFindByName) {
  Define(0, "Speed", 255);
  Fill();
  VarPopupMenu menu;
  VarPopup_Prepare(&menu, 1);
  EXPECT_EQ(menu.deleteCaption, "&Delete Variable \"Speed\"");
  EXPECT_FALSE(menu.candbEnabled) << "an internal variable has no CANdb row";
  EXPECT_FALSE(menu.ownOdEnabled);
  // The same menu record is passed again. For the header it is left as it was, so the caption of
  // row 1 is still there.
  VarPopup_Prepare(&menu, 0);
  EXPECT_EQ(menu.deleteCaption, "&Delete Variable \"Speed\"") << "the header keeps the captions";

  WatchModel_Reset();
  EXPECT_EQ(ShowVarAsWatchCommand(1), 1);
  EXPECT_EQ(Watches.rows[0].expr, "Speed");
  EXPECT_EQ(ShowVarAsWatchCommand(0), 0);
  WatchModel_Reset();

  dialogs.strings = {{IDOK, "Speed"}, {IDOK, "speed"}};
  // Starts away from the match, so that row 1 afterwards proves that the search moved the grid.
  VarDefGrid.row = 5;
  EXPECT_EQ(SearchVarByNameCommand(), 1);
  EXPECT_EQ(VarDefGrid.row, 1);
  EXPECT_EQ(SearchVarByNameCommand(), -1) << "names are compared exactly";
  // The text is remembered even when the search found nothing.
  EXPECT_EQ(LastVarSearchText, "speed");
}
}  // namespace
