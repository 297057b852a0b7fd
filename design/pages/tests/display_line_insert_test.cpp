// New display lines from the insert popup, Delete, Copy and Paste through the line buffer, and the
// display-lines popup's captions.
#include <cstring>

#include "design/pages/display_line_insert.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/display_line_record.h"
#include "design/pages/tests/page_test_support.h"
#include "shell/msg_box.h"
#include "terminal/core/terminal_start.h"

namespace {

// Runs the insert, delete, copy and paste commands against scripted dialogs: a test queues the
// answers first, calls the command and then looks at the page. The state these commands share,
// such as the remembered texts, is reset before each test.
class DisplayLineInsert : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    DisplayLineInsert_Reset();
    UsePages(0, 0);
    SetCurrentPageNr(0);
    TerminalConstants.display_width = 320;
    TerminalConstants.display_height = 240;
  }
  static const EEP_DisplDef& D(int line) { return APPL_GetPageLine(0, line)->u.displ; }
  // Searches all dialogs asked so far, not just the last one, so a test that checks several cases
  // must clear the list between them.
  bool Opened(const std::string& kind) {
    for (const auto& r : dialogs.asked)
      if (r.kind == "element" && r.text == kind) return true;
    return false;
  }
};

TEST_F(DisplayLineInsert, MultipleTextLinesStepDownAndWrap) {
  SetLine(0, 0, LINE_DISPLAY);
  // Lines are 16 apart on a screen 240 high, and one that would not fit whole starts again at the
  // top. From 200 the second line at 216 ends at 232, but the third would end at 248 and goes to
  // 0. A click at 230 leaves no room even for the first. From the grid the click counts for
  // neither x nor y.
  struct Case { bool fromEmulator; int clickY; int ys[3]; } cases[] = {
      {false, 0, {0, 16, 32}},
      {true, 230, {0, 16, 32}},
      {true, 200, {200, 216, 0}},
  };
  for (const Case& c : cases) {
    APPL_ClearPages();
    UsePages(0, 0);
    InsertMenuSource = c.fromEmulator ? INSERT_FROM_EMULATOR : INSERT_FROM_GRID;
    EmulatorRightClickPos = {7, c.clickY};
    // The count is asked before the text, and each answer comes from its own queue.
    dialogs.numbers.push_back({IDOK, {}, 3});
    dialogs.strings.push_back({IDOK, "Temp ***.*"});
    ASSERT_EQ(InsertTextLines(false), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(D(i).y, c.ys[i]) << c.clickY << " line " << i;
      EXPECT_EQ(D(i).x, c.fromEmulator ? 7 : 0);
      EXPECT_STREQ(D(i).varName, "<SelectMe>");
      EXPECT_STREQ(D(i).format, "Temp ***.*");
    }
  }
  // Since no case clears the list of dialogs, this may have come from any pass of the loop.
  EXPECT_TRUE(Opened("varreplace"));
  EXPECT_STREQ(LastNewLineText, "Temp ***.*");
  // Text lines and menu lines remember their last text separately. Three inserts of text lines
  // have left the menu text as it was.
  EXPECT_STREQ(LastNewMenuLineText, "<DestName>");

  // Menu lines keep their own text; Cancel of either dialog inserts nothing and keeps the text.
  APPL_ClearPages();
  UsePages(0, 0);
  InsertMenuSource = INSERT_FROM_GRID;
  dialogs.numbers.push_back({IDOK, {}, 2});
  dialogs.strings.push_back({IDOK, "Go"});
  ASSERT_EQ(InsertTextLines(true), 2);
  // Bit 0x02 is what makes the new line a menu line; apart from that it gets the same placeholder
  // as variable.
  EXPECT_EQ(D(1).flags & 0x02, 0x02);
  EXPECT_STREQ(D(1).varName, "<SelectMe>");
  EXPECT_STREQ(LastNewMenuLineText, "Go");
  EXPECT_STREQ(LastNewLineText, "Temp ***.*");
  dialogs.numbers.push_back({IDOK, {}, 2});
  // The count was already accepted when the text is cancelled. Still no line may appear, and
  // "other" must not become the remembered text.
  dialogs.strings.push_back({IDCANCEL, "other"});
  EXPECT_EQ(InsertTextLines(true), 0);
  EXPECT_STREQ(LastNewMenuLineText, "Go");
  dialogs.numbers.push_back({IDOK, {}, 0});
  EXPECT_EQ(InsertTextLines(false), 0);
}

// The count of new lines at its edges: 1 and 10 insert as many; 0, 11, 99999 and a text that is no
// number are refused in the open dialog naming 1..10, and nothing is inserted or asked after it.
TEST_F(DisplayLineInsert, CountKeptOrRefusedWithItsRange) {
  const struct {
    ScriptedDialogs::Answer typed;
    int inserted;
  } cases[] = {{{IDOK, "", 1}, 1},  {{IDOK, "", 10}, 10}, {{IDOK, "", 0}, 0},
               {{IDOK, "", 11}, 0}, {{IDOK, "", 99999}, 0}, {{IDOK, "abc"}, 0}};
  InsertMenuSource = INSERT_FROM_GRID;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.text + std::to_string(c.typed.number));
    APPL_ClearPages();
    UsePages(0, 0);
    dialogs.asked.clear();
    // A refused count leaves its text answer unused in the queue. Without this the next case would
    // take the stale one.
    dialogs.strings.clear();
    dialogs.numbers.push_back(c.typed);
    dialogs.strings.push_back({IDOK, "Line"});
    EXPECT_EQ(InsertTextLines(false), c.inserted);
    int used = 0;
    // Counts over the whole page, so a line inserted at an unexpected place is noticed too.
    for (const EEP_Command& l : APPL_GetPage(0)->lines) used += l.type == LINE_DISPLAY;
    EXPECT_EQ(used, c.inserted);
    // The checks below are about refusals, so the cases 1 and 10 end here.
    if (c.inserted) continue;
    ASSERT_EQ(dialogs.asked.size(), 1u) << "only the count was asked";
    ASSERT_EQ(dialogs.asked[0].refusals.size(), 1u);
    const std::string& told = dialogs.asked[0].refusals[0];
    // The value to keep is 3 although 1 and 10 were accepted before, so an accepted count does not
    // become the next default.
    EXPECT_NE(told.find("enter a whole number in 1..10, or Cancel to keep 3."), std::string::npos) << told;
  }
}

// The new bar depends on the screen width and the firmware date. For the older date its size is in
// the command: 120 by 16 at a screen width of 320, 40 by 16 at 240. For the newer one the size
// leaves the text and goes into the line's width and height.
TEST_F(DisplayLineInsert, BargraphTemplates) {
  TerminalConstants.display_type = 1;
  TerminalConstants.firmware_comp_date = 20050101;
  EEP_Command l;
  InitNewBargraphLine(&l);
  EXPECT_STREQ(l.u.displ.format, "\\bar(120,16,$54,5,$BBEE,$1144,0,100)");
  EXPECT_STREQ(l.u.displ.varName, "<SelectVar>");
  TerminalConstants.display_width = 240;
  InitNewBargraphLine(&l);
  EXPECT_STREQ(l.u.displ.format, "\\bar(40,16,$54,5,$FFFF,$1144,0,100)");
  // The screen is still 240 wide, so the width of 40 stays the same and only its place changes.
  TerminalConstants.firmware_comp_date = 20100101;
  InitNewBargraphLine(&l);
  EXPECT_STREQ(l.u.displ.format, "\\bar($54,5,$BBEE,$1144,0,100)");
  EXPECT_EQ(l.u.displ.width, 40);
  EXPECT_EQ(l.u.displ.height, 16);

  InsertMenuSource = INSERT_FROM_EMULATOR;
  EmulatorRightClickPos = {50, 60};
  // The result is the number of the new line, 0 on the empty page.
  ASSERT_EQ(Pop_DL_InsertBargraphClick(), 0);
  EXPECT_EQ(D(0).x, 50);
  EXPECT_EQ(D(0).y, 60);
  EXPECT_STREQ(D(0).varName, "<SelectVar>");
}

// Passes lines through the global line buffer, from paste to copy to delete and back. Each step
// builds on the page the step before has left: L0, L1, then L0, new, L1, then new, L1, and at last
// L0 in front again.
TEST_F(DisplayLineInsert, DeleteCopyPaste) {
  // An empty buffer pastes a line "new" before the selected row.
  std::memset(&LineBuffer, 0, sizeof LineBuffer);
  SetLine(0, 0, LINE_DISPLAY, 0);
  SetLine(0, 1, LINE_DISPLAY, 16);
  view.SetGridLines(GRID_DISPLAY_LINES, {0, 1});
  view.selected[GRID_DISPLAY_LINES] = 2;
  ASSERT_EQ(Btn_PasteDisplayLineClick(), 1);
  EXPECT_STREQ(D(1).format, "new");
  EXPECT_STREQ(D(2).format, "L1");
  EXPECT_EQ(PendingDisplayPage, 0);

  // Copy keeps which type was copied last.
  LineBuffer.lastType = LINE_COMMAND;
  // The grid of the test does not follow the page by itself, so the third line has to be listed
  // before its row can be selected.
  view.SetGridLines(GRID_DISPLAY_LINES, {0, 1, 2});
  view.selected[GRID_DISPLAY_LINES] = 3;
  CurrentDisplayLine = 2;
  ASSERT_EQ(Btn_CopyDisplayLineClick(), 1);
  EXPECT_STREQ(LineBuffer.slot[0].u.displ.format, "L1");
  EXPECT_EQ(LineBuffer.lastType, LINE_COMMAND);

  // Delete into the buffer; during a refresh nothing is deleted.
  view.selected[GRID_DISPLAY_LINES] = 1;
  CurrentDisplayLine = 0;
  // A count above zero means the grid is being refilled, when its rows may not match the page. The
  // refusal leaves the line in place for the real delete below.
  ChangeSuppressCount = 1;
  EXPECT_EQ(Btn_DeleteDisplayLineClick(), 0);
  EXPECT_TRUE(Logged("Problem: Cannot modify during update."));
  ChangeSuppressCount = 0;
  ASSERT_EQ(Btn_DeleteDisplayLineClick(), 1);
  EXPECT_STREQ(D(0).format, "new");
  EXPECT_STREQ(LineBuffer.slot[0].u.displ.format, "L0");
  view.selected[GRID_DISPLAY_LINES] = -1;
  ASSERT_EQ(Btn_PasteDisplayLineClick(), 1);
  EXPECT_STREQ(D(0).format, "L0");
}

TEST_F(DisplayLineInsert, PopupCaptions) {
  MarkEditedLine = 1;
  // A number in the X column is nothing to search for, so the find item is off and its caption
  // names no word. The script item depends on the expression instead and works in this column too.
  auto items = DisplayLinesPopupState(true, DLC_X, "12", "script.Speed", "");
  EXPECT_FALSE(items.findEnabled);
  EXPECT_EQ(items.findCaption, "&Find (globally)");
  EXPECT_TRUE(items.scriptEnabled);
  EXPECT_EQ(items.scriptCaption, "Switch to script function 'Speed'");
  EXPECT_TRUE(items.markChecked);
  items = DisplayLinesPopupState(true, DLC_TEXT, "Temp", "", "\\v x");
  EXPECT_TRUE(items.findEnabled);
  // The single ampersand marks the access key. The word goes into the caption in quotes and is
  // also kept in GridWordUnderPointer.
  EXPECT_EQ(items.findCaption, "&Find (globally)  \"Temp\"");
  EXPECT_STREQ(GridWordUnderPointer, "Temp");
  EXPECT_FALSE(items.scriptEnabled);
}

// Each case puts a single line on the page, so its variable text and its menu bit alone decide
// which checks are offered. A menu line with g"P0" counts as a link and not as a variable
// reference, while the placeholder <SelectMe> counts as a reference.
TEST_F(DisplayLineInsert, ChecksAreOfferedOnlyForWhatThePageHolds) {
  struct Case { const char* vn; int flags; bool menu, vars; } cases[] = {
      {"", 0, false, false},
      {"g\"P0\"", 0x02, true, false},
      {"<SelectMe>", 0, false, true},
      {"obd(0x2000,1)", 0, false, true},
  };
  for (const Case& c : cases) {
    SetLine(0, 0, LINE_DISPLAY);
    std::snprintf(APPL_GetPageLine(0, 0)->u.displ.varName, sizeof D(0).varName, "%s", c.vn);
    APPL_GetPageLine(0, 0)->u.displ.flags = static_cast<uint8_t>(c.flags);
    auto items = DisplayLinesPopupState(true, DLC_X, "", "", "");
    EXPECT_EQ(items.menuLinksEnabled, c.menu) << c.vn;
    // The doubled ampersand is shown as one character; the single one marks the access key.
    EXPECT_EQ(items.menuLinksCaption, c.menu ? "Check && modify &Menu Links" : "(no menu lines to check)");
    EXPECT_EQ(items.varRefsEnabled, c.vars) << c.vn;
    EXPECT_EQ(items.varRefsCaption, c.vars ? "Check && modify &VAR / SIGNAL references" : "(no VAR references to check)");
  }
  // Running a check keeps the page for Undo and hands the page to the assistant.
  SetCurrentPageNr(0);
  // Set to no page first, so the 0 expected below can only come from the command having kept page
  // 0.
  SelectedPageCopyNr = -1;
  Pop_DLCheckMenuLinksClick();
  EXPECT_TRUE(Opened("menulinks"));
  EXPECT_EQ(SelectedPageCopyNr, 0);
}

TEST_F(DisplayLineInsert, TheEmulatorsRightClickPlacesTheNewElement) {
  InsertMenuFromEmulator(40, 60);
  EXPECT_EQ(InsertMenuSource, INSERT_FROM_EMULATOR);
  int line = Pop_DL_InsertButtonClick();
  ASSERT_GE(line, 0);
  EXPECT_EQ(D(line).x, 40);
  EXPECT_EQ(D(line).y, 60);
  // The click position is still stored, but with the grid as source it is not used.
  InsertMenuSource = INSERT_FROM_GRID;
  line = Pop_DL_InsertButtonClick();
  EXPECT_EQ(D(line).x, 20) << "the button's own place without a click";
  // The mark item follows the tool's setting of the same name.
  int before = MarkEditedLine;
  Pop_DLMarkSelectionInSimulatorClick();
  EXPECT_EQ(MarkEditedLine, !before);
  // The second call turns the setting back, since it outlives this test.
  Pop_DLMarkSelectionInSimulatorClick();
}

// The kind of line and the text decide together. A placeholder in a normal line opens the variable
// dialog and gives 1, a menu line gives 2 and opens no variable dialog, and an ordinary
// expression, an event line or no line at all gives 0.
TEST_F(DisplayLineInsert, DoubleClickOnTheExpressionOpensTheFittingDialog) {
  SetLine(0, 0, LINE_DISPLAY);
  SetLine(0, 1, LINE_DISPLAY);
  APPL_GetPageLine(0, 1)->u.displ.flags = 0x02;
  SetLine(0, 2, LINE_EVENT);
  struct Case { int line; const char* text; int result; bool variableDialog; } cases[] = {
      {0, "<SelectVar>", 1, true}, {0, "Speed", 0, false}, {1, "g(2)", 2, false}, {2, "x", 0, false}, {-1, "", 0, false}};
  for (const Case& c : cases) {
    dialogs.asked.clear();
    // Started again for each case, because the call before may have stopped the terminal.
    SetRunMode(1);
    EXPECT_EQ(VarExprDoubleClick(c.line, c.text), c.result) << c.text;
    EXPECT_EQ(Opened("variable"), c.variableDialog) << c.text;
    // This holds for both display lines, even where the call returns 0 and opens nothing.
    if (c.line >= 0 && c.line < 2) {
      EXPECT_EQ(RunMode, 0) << "the terminal is stopped first";
    }
  }
  ProgramModified = 0;
  // The text has 6 + 80 = 86 characters and is cut to the 64 that the variable field takes.
  ASSERT_EQ(SetMenuEventOfLine(1, "g\"P0\" " + std::string(80, 'x')), 1);
  EXPECT_EQ(std::strlen(D(1).varName), 64u);
  EXPECT_EQ(ProgramModified, 1);
}

}  // namespace

