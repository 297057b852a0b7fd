// The Display Lines tab without widgets: grid rows from lines and back, row moves, problem hints, the
// edit fields' writers, zoom steps and picked characters.
#include <clocale>
#include <cstring>
#include <functional>

#include "design/pages/display_lines_grid.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/terminal_text.h"
#include "design/pages/tests/page_test_support.h"
#include "link/page_checks.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/display/display_line.h"
#include "tests/support/cell_edit_cases.h"

namespace {

// Exercises the tab's logic on pages in memory, with a fake view holding the grid as rows of
// strings. The usual path is to set up lines on page 1, fill the grid from them, change a cell or
// call an edit field's writer, and then look at the line. FillGrid has to run after the lines are
// set, because the handlers find the line through the grid row. Shared globals such as
// PendingDisplayPage, ProgramModified and ChangeSuppressCount decide whether a write goes through
// or record that it did, so tests set them before the step they check.
class DisplayLinesTab : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 4);
    SetCurrentPageNr(1);
    TerminalConstants.firmware_comp_date = 20200101;   // element sizes supported
  }
  // The grid of the fake view as the window would fill it from the page.
  void FillGrid() {
    // Row 0 takes the titles, which is why Row(1) is the first display line in the tests below.
    auto& g = view.grid[GRID_DISPLAY_LINES];
    g.assign(1, std::vector<std::string>(DisplayLinesColumnTitles, DisplayLinesColumnTitles + DLC_COUNT));
    for (const DisplayLineCells& row : DisplayLinesGridRows(CurrentPageNr)) g.emplace_back(row.begin(), row.end());
  }
  std::vector<std::string>& Row(int r) { return view.grid[GRID_DISPLAY_LINES][r]; }
  // Fixed to page 1, the page SetUp makes current; n is the line's number on the page, not its
  // grid row.
  static EEP_DisplDef& Line(int n) { return APPL_GetPageLine(1, n)->u.displ; }
  void Select(int row) { view.selected[GRID_DISPLAY_LINES] = row; }
};

TEST_F(DisplayLinesTab, RowsShowDisplayLinesWithTheirTrueNumbers) {
  SetLine(1, 0, LINE_DISPLAY);
  SetLine(1, 1, LINE_COMMAND);
  SetLine(1, 2, LINE_EVENT);
  SetLine(1, 3, LINE_DISPLAY);
  EEP_DisplDef& d = Line(3);
  d.x = -1;   // shown unsigned
  d.fgColor = 2;
  d.bgColor = 5;
  d.bgColor2 = 7;
  // Zooms are stored in sixteenths: 24 / 16 is shown as 1.50 and 32 / 16 as a plain 2 without
  // decimals.
  d.zoomX = 24;
  d.zoomY = 32;
  d.flags = LFL_MENU_ITEM;
  d.access = 13;
  // The first \xB0 is four typed characters and stays as typed; the second is the single byte
  // 0xB0, which the grid shows as its Unicode shade character.
  std::strcpy(d.format, "\\xB0 \xB0");
  auto rows = DisplayLinesGridRows(1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][DLC_NR], "0");
  EXPECT_EQ(rows[1][DLC_NR], "3");
  EXPECT_EQ(rows[1][DLC_X], "65535");
  EXPECT_EQ(rows[1][DLC_COLOR], "2,5,7");
  EXPECT_EQ(rows[1][DLC_ZOOM], "1.50,2");
  EXPECT_EQ(rows[1][DLC_ACCESS], "ENTER");
  EXPECT_EQ(rows[1][DLC_TEXT], "\\xB0 \u2591");
  // A second background equal to the first adds nothing and is dropped from the cell.
  Line(3).bgColor2 = 5;
  EXPECT_EQ(DisplayLinesGridRows(1)[1][DLC_COLOR], "2,5");
  SetLine(2, 0, LINE_COMMAND);
  // A page without display lines and a page number out of use both give an empty list, not an
  // error.
  EXPECT_TRUE(DisplayLinesGridRows(2).empty());
  EXPECT_TRUE(DisplayLinesGridRows(77).empty());
}

TEST_F(DisplayLinesTab, NumbersUseThePointWhateverTheLocale) {
  // Copied into a string, because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // A failed setlocale leaves the locale as it was, so skipping here has nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  SetLine(1, 0, LINE_DISPLAY);
  Line(0).zoomX = 18;
  Line(0).zoomY = 24;
  // 18 / 16 is 1.125, cut to two decimals. A German decimal comma would be mixed up with the comma
  // that parts the X and Y zoom.
  EXPECT_EQ(DisplayLinesGridRows(1)[0][DLC_ZOOM], "1.12,1.50");
  FillGrid();
  Row(1)[DLC_ZOOM] = "1.25,2.5";
  DisplayLinesGrid_SetEditText(DLC_ZOOM, 1);
  // The locale belongs to the whole process, so it goes back before the test ends. The checks
  // above are EXPECT, which carries on after a failure and still reaches this line.
  std::setlocale(LC_NUMERIC, saved.c_str());
  // 1.25 * 16 is 20 and 2.5 * 16 is 40; reading with the German locale's rules would stop at the
  // point.
  EXPECT_EQ(Line(0).zoomX, 20);
  EXPECT_EQ(Line(0).zoomY, 40);
}

TEST_F(DisplayLinesTab, SizeColumnsFollowTheTerminal) {
  SetLine(1, 0, LINE_DISPLAY);
  SetLine(1, 1, LINE_DISPLAY);
  std::strcpy(Line(1).format, "\\btn($1,\"Go\",0,)");
  Line(1).width = 0;
  Line(1).height = 0;
  Line(0).width = 30;
  auto rows = DisplayLinesGridRows(1);
  EXPECT_EQ(rows[0][DLC_W], "30");   // a text line with a width set
  EXPECT_EQ(rows[0][DLC_H], "");
  EXPECT_EQ(rows[1][DLC_W], "0");    // a button has a size on this terminal
  EXPECT_EQ(DisplayLinesColumnWidths(1000)[DLC_W], 24);

  // With this older firmware date and display type the button has no size to show and both size
  // columns shrink to zero width, yet the text line's own width of 30 stays in its cell.
  TerminalConstants.firmware_comp_date = 20000101;
  TerminalConstants.display_type = 1;
  rows = DisplayLinesGridRows(1);
  EXPECT_EQ(rows[0][DLC_W], "30");
  EXPECT_EQ(rows[1][DLC_W], "");
  auto w = DisplayLinesColumnWidths(1000);
  EXPECT_EQ(w[DLC_W], 0);
  EXPECT_EQ(w[DLC_H], 0);
  // 1000 - 505 - 44 = 451 left: 135 for the variable, the rest for the text.
  EXPECT_EQ(w[DLC_VAR], 135);
  EXPECT_EQ(w[DLC_TEXT], 316);
  // 600 - 505 - 44 leaves 51, too little for both columns, so each falls back to its least width:
  // 140 for the text and 60 for the variable.
  w = DisplayLinesColumnWidths(600);
  EXPECT_EQ(w[DLC_TEXT], 140);
  EXPECT_EQ(w[DLC_VAR], 60);
}

TEST_F(DisplayLinesTab, TitleSwitcherAndNavigationButtons) {
  NamePage(7, "Main");
  NamePage(3, "page3");
  APPL_GeneralSettings().nr_display_pages = 120;
  NamePage(100, "Hundred");
  EXPECT_EQ(CurrentPageTabTitle(7), "Page #7 (Main)");
  // The name page3 says no more than the number does, so the title leaves it out while the
  // switcher below still lists it.
  EXPECT_EQ(CurrentPageTabTitle(3), "Page #3");
  EXPECT_EQ(CurrentPageTabTitle(200), "Illegal Page");
  ListFill items = PageSwitcherItems(7);
  EXPECT_EQ(items.items, (std::vector<std::string>{"P0", "P1", "P2", "page3", "P4", "Main"}));
  // An index into the list, not a page number: pages 5 and 6 are not in use, so page 7 is the
  // sixth item.
  EXPECT_EQ(items.selected, 5);
  // Page 100 lies within the raised page count and has a name, yet the switcher does not list it,
  // so nothing is selected.
  EXPECT_EQ(PageSwitcherItems(100).selected, -1);
  EXPECT_FALSE(PrevPageEnabled(0));
  EXPECT_TRUE(NextPageEnabled(3));
  EXPECT_FALSE(NextPageEnabled(4));   // page 5 is not in use
}

TEST_F(DisplayLinesTab, DraggingARowRotatesTheLineContents) {
  for (int n = 0; n < 3; ++n) SetLine(1, n, LINE_DISPLAY);
  SetLine(1, 3, LINE_COMMAND);
  FillGrid();
  auto& g = view.grid[GRID_DISPLAY_LINES];
  // The widget has moved the whole row 1 to row 3, its "Nr" cell included.
  auto moved = g[1];
  g.erase(g.begin() + 1);
  // With the row taken out three rows remain, so inserting at 3 puts it at the end, where a widget
  // would have dropped it.
  g.insert(g.begin() + 3, moved);
  DisplayLinesGrid_RowMoved(1, 3);
  EXPECT_EQ(Row(1)[DLC_NR], "0");
  EXPECT_EQ(Row(2)[DLC_NR], "1");
  EXPECT_EQ(Row(3)[DLC_NR], "2");
  EXPECT_EQ(LineText(1, 0), "L1");
  EXPECT_EQ(LineText(1, 1), "L2");
  EXPECT_EQ(LineText(1, 2), "L0");
  EXPECT_EQ(LineText(1, 3), "C3");
  EXPECT_EQ(ProgramModified, 1);

  // And back up: row 3 to row 1.
  moved = g[3];
  g.erase(g.begin() + 3);
  g.insert(g.begin() + 1, moved);
  DisplayLinesGrid_RowMoved(3, 1);
  EXPECT_EQ(LineText(1, 0), "L0");
  EXPECT_EQ(LineText(1, 1), "L1");
  EXPECT_EQ(LineText(1, 2), "L2");
}

TEST_F(DisplayLinesTab, CellsTakenBackIntoTheLine) {
  SetLine(1, 0, LINE_DISPLAY);
  FillGrid();
  // The colours are compared for colour cells and the zooms for zoom cells; the other half of each
  // entry is filler. With two colours the second background follows the first. The single number
  // $0502 carries both: low byte 2 is the foreground, high byte 5 the background. A single zoom
  // counts for both directions, so "2" gives 32 and 32.
  struct Case {
    int col;
    const char* text;
    tColor fg, bg, bg2;
    int zx, zy;
  } cases[] = {
      {DLC_COLOR, "2,5", 2, 5, 5, 16, 16},
      {DLC_COLOR, "2,5,7", 2, 5, 7, 16, 16},
      {DLC_COLOR, "$0502", 2, 5, 5, 16, 16},
      {DLC_ZOOM, "2", 0, 0, 0, 32, 32},
      {DLC_ZOOM, "1.5,2", 0, 0, 0, 24, 32},
  };
  for (const Case& c : cases) {
    // Refilled for each case, so that the edited cell is the one that differs from the line left
    // by the case before.
    FillGrid();
    Row(1)[c.col] = c.text;
    DisplayLinesGrid_SetEditText(c.col, 1);
    if (c.col == DLC_COLOR) {
      EXPECT_EQ(Line(0).fgColor, c.fg) << c.text;
      EXPECT_EQ(Line(0).bgColor, c.bg) << c.text;
      EXPECT_EQ(Line(0).bgColor2, c.bg2) << c.text;
    } else {
      EXPECT_EQ(Line(0).zoomX, c.zx) << c.text;
      EXPECT_EQ(Line(0).zoomY, c.zy) << c.text;
    }
  }
  EXPECT_EQ(PendingDisplayPage, 1);
  EXPECT_EQ(ProgramModified, 1);
}

// Every number column at its edges: the lowest and highest value its field holds are taken, one
// past and text of the wrong kind are refused naming the range, and the line keeps all it had.
TEST_F(DisplayLinesTab, NumberCellsKeepOrRefuseWithTheirRange) {
  SetLine(1, 0, LINE_DISPLAY);
  // Reads back the field behind a column; for the zoom this is the X half alone.
  auto field = [](int col) -> int {
    const EEP_DisplDef& d = Line(0);
    switch (col) {
      case DLC_X: return d.x;
      case DLC_Y: return d.y;
      case DLC_W: return d.width;
      case DLC_H: return d.height;
      case DLC_FONT: return d.font;
      case DLC_FLAGS: return d.flags;
      case DLC_BASE: return d.base;
      case DLC_DRAWMODE: return d.drawMode;
      case DLC_ACCESS: return d.access;
      case DLC_ZOOM: return d.zoomX;
    }
    return -1;
  };
  // An empty range means the text is taken and the field must equal the third value; in refused
  // cases that value is an unused -1. Zooms are given in sixteenths, so "15" becomes 240, while
  // "16" would need 256 and no longer fit a byte. "2,99" is refused whole: its good first half is
  // not kept.
  const CellEditCase<int> cases[] = {
      {DLC_X, "-32768", -32768, ""},   {DLC_X, "32767", 32767, ""},      {DLC_X, "32768", -1, "-32768..32767"},
      {DLC_X, "70000", -1, "-32768..32767"}, {DLC_X, "-32769", -1, "-32768..32767"}, {DLC_X, "abc", -1, "-32768..32767"},
      {DLC_Y, "0", 0, ""},             {DLC_Y, "99999999999", -1, "-32768..32767"},
      {DLC_W, "0", 0, ""},             {DLC_W, "32767", 32767, ""},      {DLC_W, "70000", -1, "0..32767"},
      {DLC_W, "-1", -1, "0..32767"},   {DLC_H, "x1", -1, "0..32767"},
      {DLC_FONT, "0", 0, ""},          {DLC_FONT, "255", 255, ""},       {DLC_FONT, "256", -1, "0..255"},
      {DLC_FONT, "300", -1, "0..255"}, {DLC_FONT, "-1", -1, "0..255"},
      {DLC_FLAGS, "255", 255, ""},     {DLC_FLAGS, "300", -1, "0..255"}, {DLC_FLAGS, "zz", -1, "0..255"},
      {DLC_BASE, "0", 0, ""},          {DLC_BASE, "16", 16, ""},         {DLC_BASE, "17", -1, "0..16"},
      {DLC_BASE, "99", -1, "0..16"},   {DLC_DRAWMODE, "256", -1, "0..255"},
      {DLC_ACCESS, "255", 255, ""},    {DLC_ACCESS, "256", -1, "0..255"},
      {DLC_ZOOM, "1", 16, ""},         {DLC_ZOOM, "15", 240, ""},        {DLC_ZOOM, "16", -1, "1..15.9"},
      {DLC_ZOOM, "99", -1, "1..15.9"}, {DLC_ZOOM, "2,99", -1, "1..15.9"}, {DLC_ZOOM, "big", -1, "1..15.9"},
  };
  // A menu item's access cell is its hot key: a key's name or a code 0..255 (300 was the key 44).
  const CellEditCase<int> menuCases[] = {
      {DLC_ACCESS, "F1", 59, ""},          {DLC_ACCESS, "#0", 0, ""},             {DLC_ACCESS, "255", 255, ""},
      {DLC_ACCESS, "256", -1, "0..255"},   {DLC_ACCESS, "300", -1, "0..255"},     {DLC_ACCESS, "99999999999", -1, "0..255"},
      {DLC_ACCESS, "F1x", -1, "0..255"},
  };
  std::vector<std::pair<CellEditCase<int>, bool>> all;
  for (const auto& c : cases) all.push_back({c, false});
  for (const auto& c : menuCases) all.push_back({c, true});
  for (const auto& [c, menu] : all) {
    SCOPED_TRACE(std::string(DisplayLinesColumnTitles[c.col]) + " \"" + c.text + "\"" + (menu ? " (menu item)" : ""));
    SetLine(1, 0, LINE_DISPLAY);
    // Starts from the hot key 13, so a refused code that still got written would show up in the
    // comparison.
    if (menu) Line(0).flags = LFL_MENU_ITEM, Line(0).access = 13;
    // Values other than zero in neighbouring fields, so an edit that cleared them would be
    // noticed.
    Line(0).x = 7;
    Line(0).width = 20;
    // Taken after the line is set up afresh, which keeps the cases independent of each other.
    const EEP_Command before = *APPL_GetPageLine(1, 0);
    FillGrid();
    Row(1)[c.col] = c.text;
    const std::string refused = DisplayLinesGrid_SetEditText(c.col, 1);
    if (!c.range[0]) {
      EXPECT_EQ(refused, "");
      EXPECT_EQ(field(c.col), c.taken);
    } else {
      // Looks for the range anywhere in the message and leaves the rest of the wording open.
      EXPECT_NE(refused.find(c.range), std::string::npos) << refused;
      EXPECT_EQ(std::memcmp(APPL_GetPageLine(1, 0), &before, sizeof before), 0) << "nothing else changed";
      // The refused text must also leave the grid: the cell goes back to what the unchanged line
      // would show.
      EXPECT_EQ(Row(1)[c.col], DisplayLineRowCells(before, 0)[size_t(c.col)]) << "the cell shows the kept value";
    }
  }
}

// Name, text, variable and id longer than their fields are refused whole naming the length; typing
// another cell of a bar's row leaves its unset size unset.
TEST_F(DisplayLinesTab, TextCellsRefuseMoreThanTheirFieldAndOtherCellsLeaveTheSize) {
  // Each length is one more than the field holds, so the same entry gives both edges: 21
  // characters of a name are refused, 20 are taken.
  const struct {
    int col;
    size_t length;
    const char* room;
  } cases[] = {{DLC_NAME, 21, "more than the 20"}, {DLC_ID, 21, "more than the 20"},
               {DLC_VAR, MAX_DISPL_EXPR_LENGTH + 1, "characters are more than"},
               {DLC_TEXT, MAX_FORMAT_STRING_LEN + 1, "characters are more than"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(DisplayLinesColumnTitles[c.col]);
    SetLine(1, 0, LINE_DISPLAY);
    const EEP_Command before = *APPL_GetPageLine(1, 0);
    FillGrid();
    Row(1)[c.col] = std::string(c.length, 'n');
    const std::string refused = DisplayLinesGrid_SetEditText(c.col, 1);
    EXPECT_NE(refused.find(c.room), std::string::npos) << refused;
    EXPECT_EQ(std::memcmp(APPL_GetPageLine(1, 0), &before, sizeof before), 0);
    // One character less fills the field exactly and has to be accepted.
    Row(1)[c.col] = std::string(c.length - 1, 'n');
    EXPECT_EQ(DisplayLinesGrid_SetEditText(c.col, 1), "");
  }
  SetLine(1, 0, LINE_DISPLAY);
  std::strcpy(Line(0).format, "\\bar(120,16,$54,5,0,0,0,100)");
  FillGrid();
  Row(1)[DLC_NAME] = "level";
  EXPECT_EQ(DisplayLinesGrid_SetEditText(DLC_NAME, 1), "");
  EXPECT_STREQ(APPL_GetPageLine(1, 0)->name, "level");
  // The format asks for 120 by 16, but a change of name does not carry that into the line; the
  // Apply button does.
  EXPECT_EQ(Line(0).width, 0);
  EXPECT_EQ(Line(0).height, 0);
}

TEST_F(DisplayLinesTab, SelectingAnUnchangedRowWritesNothing) {
  SetLine(1, 0, LINE_DISPLAY);
  EEP_Command* cmd = APPL_GetPageLine(1, 0);
  std::strcpy(cmd->name, "twenty-characters-xy");   // a name filling its field
  std::strcpy(Line(0).format, "\\bar($54,5,$BBEE,$1144,0,100)");   // a sized element without a size
  Line(0).fgColor = COLOR_FLAG_8BIT | 0x93;
  // The modulo keeps the index within the field whatever its length is, and the next statement
  // puts the terminator right behind the last character.
  for (int b = 0; b < 255; ++b) Line(0).varName[b % MAX_DISPL_EXPR_LENGTH] = static_cast<char>('a' + b % 26);
  Line(0).varName[MAX_DISPL_EXPR_LENGTH] = 0;
  EEP_Command before = *cmd;
  FillGrid();
  ProgramModified = 0;
  for (int col = 0; col < DLC_COUNT; ++col) {
    DisplayLinesGrid_SelectCell(col, 1);
    // ASSERT ends the test at the first column that writes, since the columns after it would
    // report the same difference again.
    ASSERT_EQ(std::memcmp(&before, cmd, sizeof before), 0) << "column " << col;
  }
  EXPECT_EQ(ProgramModified, 0);
  EXPECT_EQ(CurrentDisplayLine, 0);

  Row(1)[DLC_Y] = "44";   // a cell that differs is taken back, without the modified mark
  DisplayLinesGrid_SelectCell(DLC_Y, 1);
  EXPECT_EQ(Line(0).y, 44);
  EXPECT_EQ(ProgramModified, 0);
}

TEST_F(DisplayLinesTab, ProblemColoursAndHints) {
  // A bad expression wins over a placeholder in both colour and hint. A bad menu link has no
  // colour of its own but its hint comes before the placeholder's, so the two together show the
  // placeholder's colour with the link's text. A background of -1 means the cell is not coloured.
  struct Case {
    uint32_t flags;
    int col;
    int32_t background;
    const char* hint;
  } cases[] = {
      {PAGE_MARK_EXPRESSION, DLC_VAR, 0xFFBFBF, "Bad numeric expression, or undefined variable in line #4"},
      {PAGE_MARK_EXPRESSION, DLC_TEXT, -1, ""},
      {PAGE_MARK_PLACEHOLDER, DLC_VAR, 0xFFFFBF, "Variable-placeholder ('<SelectMe>') in line #4"},
      {PAGE_MARK_PLACEHOLDER | PAGE_MARK_EXPRESSION, DLC_VAR, 0xFFBFBF,
       "Bad numeric expression, or undefined variable in line #4"},
      {PAGE_MARK_MENU_LINK, DLC_NAME, -1, "Bad menu link / reference to non-existing page in line #4"},
      {PAGE_MARK_MENU_LINK | PAGE_MARK_PLACEHOLDER, DLC_VAR, 0xFFFFBF,
       "Bad menu link / reference to non-existing page in line #4"},
      {0, DLC_VAR, -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProblemCellBackground(c.flags, c.col), c.background) << c.flags;
    EXPECT_EQ(ProblemHintText(c.flags, c.col, 4), c.hint) << c.flags;
  }
  // The flags come from the line in the row's "Nr" cell.
  SetLine(1, 0, LINE_DISPLAY);
  SetLine(1, 1, LINE_COMMAND);
  SetLine(1, 4, LINE_DISPLAY);
  LineProblemFlags[1][4] = PAGE_MARK_MENU_LINK;
  FillGrid();
  EXPECT_EQ(ProblemFlagsOfRow(2), PAGE_MARK_MENU_LINK);
  EXPECT_EQ(ProblemFlagsOfRow(1), 0u);
  // The title row stands for no line and reports no problems.
  EXPECT_EQ(ProblemFlagsOfRow(0), 0u);
}

TEST_F(DisplayLinesTab, DoubleClickActionsByKindAndColumn) {
  // An element is found behind leading text too, as in "x \btn", while a panel is edited like
  // plain text.
  struct Case {
    const char* format;
    int col;
    GridDoubleClickAction action;
  } cases[] = {
      {"Text", DLC_TEXT, GDC_TEXT_DIALOG},
      {"\\panel(bo=0,bi=0)", DLC_TEXT, GDC_TEXT_DIALOG},
      {"\\i\"ICON\"", DLC_TEXT, GDC_ICON_DIALOG},
      {"x \\btn($1,\"a\",0,)", DLC_TEXT, GDC_BUTTON_DIALOG},
      {"\\bar($54,5,0,0,0,100)", DLC_TEXT, GDC_BAR_DIALOG},
      {"\\table(1)", DLC_TEXT, GDC_SHOW_TAB},
      {"Text", DLC_VAR, GDC_VAR_REPLACE},
      {"Text", DLC_X, GDC_NONE},
  };
  SetLine(1, 0, LINE_DISPLAY);
  FillGrid();
  for (const Case& c : cases) {
    // The grid is not filled again, so its text stays the same through the loop; the differing
    // actions show that the kind is read from the line itself.
    std::strcpy(Line(0).format, c.format);
    EXPECT_EQ(DisplayLinesGrid_DoubleClickAction(c.col, 1, nullptr), c.action) << c.format;
  }
}

TEST_F(DisplayLinesTab, ApplyGivesSizesAndKeepsTheUndoCopy) {
  SetLine(1, 0, LINE_DISPLAY);
  SetLine(1, 1, LINE_DISPLAY);
  std::strcpy(Line(0).format, "\\bar(120,16,$54,5,0,0,0,100)");
  std::strcpy(Line(1).format, "text");
  // Set to no page, so that the 1 found below must come from the click, which keeps a copy of page
  // 1.
  SelectedPageCopyNr = -1;
  Btn_ApplyPageDispClick();
  // The first two arguments of the bar's format become the line's width and height.
  EXPECT_EQ(Line(0).width, 120);
  EXPECT_EQ(Line(0).height, 16);
  EXPECT_EQ(Line(1).width, 0);   // a text has no size of its own
  EXPECT_EQ(SelectedPageCopyNr, 1);
  EXPECT_EQ(PendingDisplayPage, 1);
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_NE(UpdateRequestFlags & UPD_PAGE_CONTENTS, 0u);
}

// Puts the display line at number 2 and selects grid row 1. Row and line number differ, so a
// writer that took the row for the line would miss Line(2). The order in SetUp matters: the line
// has to exist before the grid is filled, and the row before it is selected.
class EditFields : public DisplayLinesTab {
protected:
  void SetUp() override {
    DisplayLinesTab::SetUp();
    SetLine(1, 2, LINE_DISPLAY);
    FillGrid();
    Select(1);
  }
};

TEST_F(EditFields, PendingPageSwitchBlocksXButNotY) {
  PendingDisplayPage = 3;
  // While a switch to page 3 is waiting, the X writer does nothing and x stays 0. The Y writer
  // goes ahead and works out its text, so "20+1" is stored as 21.
  ED_DisplXPosChange("10");
  ED_DisplYPosChange("20+1");
  EXPECT_EQ(Line(2).x, 0);
  EXPECT_EQ(Line(2).y, 21);
  PendingDisplayPage = -1;
  ED_DisplXPosChange("5");
  EXPECT_EQ(Line(2).x, 5);
  // A value taken with no switch waiting queues the current page for display.
  EXPECT_EQ(PendingDisplayPage, 1);
  // Suppressed changes and an unfinished start-up write nothing.
  PendingDisplayPage = -1;
  ChangeSuppressCount = 1;
  ED_DisplYPosChange("7");
  ChangeSuppressCount = 0;
  ApplicationStartupDone = 0;
  ED_DisplYPosChange("7");
  ApplicationStartupDone = 1;
  EXPECT_EQ(Line(2).y, 21);
}

// Each number field of the panel at its limits, one past them and with a text of the wrong kind:
// a value the field holds is kept exactly, anything else is refused with why and the line keeps its
// value.
TEST_F(EditFields, NumberFieldsKeepOrRefuse) {
  // The cases run on one line and build on each other, so their order counts: "32768" must leave
  // the 32767 that the case before it stored. Zooms are in sixteenths: 15.9375 * 16 is 255, the
  // most a byte holds, and 0 stands for the plain size, 16.
  struct Case {
    const char* field;
    const char* text;
    int expected;         // the field's value afterwards
    const char* refusal;  // "" when taken
  } cases[] = {
      {"x", "-32768", -32768, ""},
      {"x", "32767", 32767, ""},
      {"x", "32768", 32767, "X: \"32768\" is outside -32768..32767; X stays 32767."},
      {"x", "70000", 32767, "X: \"70000\" is outside -32768..32767; X stays 32767."},
      {"x", "-32769", 32767, "X: \"-32769\" is outside -32768..32767; X stays 32767."},
      {"y", "-5", -5, ""},
      {"iconx", "-5", 0, "X: \"-5\" is outside 0..319; X stays 0."},
      {"iconx", "319", 319, ""},
      {"y", "abc", -5, "Y: \"abc\" is no number"},
      {"base", "0", 0, ""},
      {"base", "16", 16, ""},
      {"base", "17", 16, "Base: \"17\" is outside 0..16; Base stays 16."},
      {"base", "99", 16, "Base: \"99\" is outside 0..16; Base stays 16."},
      {"base", "-1", 16, "Base: \"-1\" is outside 0..16; Base stays 16."},
      {"zoom", "15.9375", 255, ""},
      {"zoom", "0", 16, ""},
      {"zoom", "16", 16, "Zoom X: \"16\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      {"zoom", "0.5", 16, "Zoom X: \"0.5\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      {"zoom", "two", 16, "Zoom X: \"two\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      // Read whole: the 1 in front of the rest is no zoom of its own.
      {"zoom", "1e40", 16, "Zoom X: \"1e40\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      {"zoom", "2x", 16, "Zoom X: \"2x\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      {"zoom", " 1.5 ", 24, ""},
      // A menu item's hot key: a key's name or a code 0..255 (300 was the key 44).
      {"hotkey", "ESC", 27, ""},
      {"hotkey", "255", 255, ""},
      {"hotkey", "256", 255, "Hotkey: \"256\" is no key (a key name, or a code 0..255); Hotkey stays "},
      {"hotkey", "0", 0, ""},
      {"hotkey", "300", 0, "Hotkey: \"300\" is no key (a key name, or a code 0..255); Hotkey stays "},
      {"hotkey", "4294967297", 0, "Hotkey: \"4294967297\" is no key"},
  };
  for (const Case& c : cases) {
    std::string refusal;
    int value = 0;
    const std::string f = c.field;
    // The writer runs first and the line is read after it, so value is what the line holds once
    // the text was taken or refused.
    if (f == "x") refusal = ED_DisplXPosChange(c.text), value = Line(2).x;
    if (f == "iconx") {
      // Turns the line into an icon for this call, which narrows X to 0..319; the plain text is
      // put back afterwards for the cases that follow.
      std::strcpy(Line(2).format, "\\i\"diamond\"");
      // The X cases before left 32767 in the line; the refusal is to name 0 as the kept value.
      if (std::string(c.text) == "-5") Line(2).x = 0;
      refusal = ED_DisplXPosChange(c.text), value = Line(2).x;
      std::strcpy(Line(2).format, "L2");
    }
    if (f == "y") refusal = ED_DisplYPosChange(c.text), value = Line(2).y;
    if (f == "base") refusal = ED_DisplVarRadixChange(c.text), value = Line(2).base;
    if (f == "zoom") refusal = ED_DisplZoomChange(c.text, "1"), value = Line(2).zoomX;
    if (f == "hotkey") {
      // The hot key is checked on a menu item, so the flag is set for the call and taken off
      // again.
      Line(2).flags |= LFL_MENU_ITEM;
      refusal = Ed_DisplMenuHotkeyChange(c.text), value = Line(2).access;
      Line(2).flags &= ~LFL_MENU_ITEM;
    }
    EXPECT_EQ(value, c.expected) << c.field << " " << c.text;
    // Compares just the expected beginning, because some of the entries leave out the end that
    // names the kept value.
    EXPECT_EQ(refusal.substr(0, std::strlen(c.refusal)), c.refusal) << c.field << " " << c.text;
    // Needed beside the comparison above: an empty expected text is the beginning of any message,
    // so an unwanted refusal would pass there.
    EXPECT_EQ(refusal.empty(), c.refusal[0] == 0) << c.field << " " << c.text;
    // A taken value queues the page; this clears it so that no waiting page can hold back the next
    // case.
    PendingDisplayPage = -1;
  }
}

TEST_F(EditFields, ZoomSteps) {
  // Font 2 moves in whole steps and stops at 1 and 15. Fonts 21, 22 and 25 move by a sixteenth:
  // 1.19 stands for 19 / 16, and one step up is 20 / 16, shown as 1.25. From 2 the next step is 33
  // / 16, shown as 2.06.
  struct Case {
    const char* text;
    int font;
    bool up;
    const char* result;
  } cases[] = {
      {"1.5", 2, true, "2"},      {"1.5", 2, false, "1"},   {"15", 2, true, "15"},  {"1", 2, false, "1"},
      {"1.19", 21, true, "1.25"}, {"1.25", 22, false, "1.19"}, {"2", 25, true, "2.06"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZoomStepText(c.text, c.font, true, c.up), c.result) << c.text << " " << c.font;
  EXPECT_EQ(ZoomStepText("1.5", 2, false, true), "1.5");   // no font selected
  ED_DisplZoomChange("2", "1.5");
  EXPECT_EQ(Line(2).zoomX, 32);
  EXPECT_EQ(Line(2).zoomY, 24);
}

TEST_F(EditFields, VariableBoxAndExpressionEdit) {
  std::strcpy(Line(2).varName, "Speed");
  ProgramModified = 0;
  // True tells that the expression entry was chosen; the variable stays and the application is not
  // marked as modified.
  EXPECT_TRUE(CB_DisplVarNameChange(1, "--expression--"));
  EXPECT_STREQ(Line(2).varName, "Speed");
  EXPECT_EQ(ProgramModified, 0);
  EXPECT_FALSE(CB_DisplVarNameChange(2, "_odd"));
  EXPECT_STREQ(Line(2).varName, "Speed");
  EXPECT_EQ(ProgramModified, 1);
  CB_DisplVarNameChange(3, "Level");
  EXPECT_STREQ(Line(2).varName, "Level");
  // The entry for no variable empties the field instead of storing its own caption.
  CB_DisplVarNameChange(0, "--none--");
  EXPECT_STREQ(Line(2).varName, "");
  EXPECT_EQ(Ed_DisplMenuEventOrVarExprChange("a+1"), "Expression");
  EXPECT_STREQ(Line(2).varName, "a+1");
  Line(2).flags = LFL_MENU_ITEM;
  // The returned caption depends on the menu flag set just before: the same field is labelled as
  // an event for a menu item and as an expression otherwise.
  EXPECT_EQ(Ed_DisplMenuEventOrVarExprChange("page1"), "Menu Event");
  Ed_DisplMenuHotkeyChange("ENTER");
  EXPECT_EQ(Line(2).access, 13);
}

TEST_F(EditFields, HotkeyListPreselectsTheLastPrefix) {
  int selected = -1;
  std::vector<std::string> names = KeyNameListItems("ENTER", &selected);
  ASSERT_GE(selected, 0);
  EXPECT_EQ(names[selected], "ENTER");
  // The variable still holds the index of ENTER here, so -1 shows that the call resets it when no
  // key matches.
  KeyNameListItems("nothing", &selected);
  EXPECT_EQ(selected, -1);
}

TEST_F(EditFields, OtherFieldsAndFlags) {
  // An unknown colour name leaves the background at 0 and does not stop the other two from being
  // taken.
  Ed_DisplColorChange("red", "nonsense", "#707");
  EXPECT_EQ(Line(2).fgColor, 4u);
  EXPECT_EQ(Line(2).bgColor, 0u);
  // The 8-bit colour has red in the low three bits and blue in the top two: red 7 stays 7 and blue
  // 7 becomes 3, together 0xC7.
  EXPECT_EQ(Line(2).bgColor2, COLOR_FLAG_8BIT | 7 | 3u << 6);
  ED_DisplVarRadixChange("$10");
  EXPECT_EQ(Line(2).base, 0x10);
  CB_DisplDrawModeChange(5);
  EXPECT_EQ(Line(2).drawMode, 5);
  CB_DisplFontChange(21);
  EXPECT_EQ(Line(2).font, 21);
  // The id holds 20 characters: all of them are kept; a longer one is refused whole, not cut to
  // another id.
  EXPECT_EQ(Ed_DisplControlIDChange("ID_EXACTLY_TWENTY_CH"), "");
  EXPECT_STREQ(Line(2).id, "ID_EXACTLY_TWENTY_CH");
  EXPECT_EQ(Ed_DisplControlIDChange("ID_LONGER_THAN_TWENTY_CHARS"),
            "Control ID: 27 characters are more than the 20 it holds; Control ID stays \"ID_EXACTLY_TWENTY_CH\".");
  EXPECT_STREQ(Line(2).id, "ID_EXACTLY_TWENTY_CH");
  // The two top bits are not among those being applied and must survive, while the touch flag is
  // missing from the new set and has to go.
  Line(2).flags = 0xC0 | LFL_TOUCH;
  ApplyDisplayLineFlags(LFL_MENU_ITEM | LFL_NO_INVERT);
  EXPECT_EQ(Line(2).flags, 0xC0 | LFL_MENU_ITEM | LFL_NO_INVERT);
  // The shade character arrives as Unicode and is stored as the single byte 0xB0 of the terminal's
  // character set.
  ED_DisplFormatStringChange("\u2591 new");
  EXPECT_STREQ(Line(2).format, "\xB0 new");
}

TEST_F(EditFields, PickedCharacters) {
  // A code from 0 up is inserted at the caret, as a plain character for 0x41 and as an escape for
  // 0xB0. The code -2 deletes in front of the caret: "abc" with the caret at 2 loses its b.
  struct Case {
    const char* text;
    int caret, code;
    const char* result;
  } cases[] = {
      {"abc", 3, 0xB0, "abc\\xB0"},
      {"abc", 3, 0x41, "abcA"},
      {"abc", 1, 0xAB, "a\\xAbbc"},
      {"a\\x", 3, 0xAB, "a\\xAb"},     // inside an escape only the digits
      {"a\\xB0", 5, -2, "a\\x"},       // deleting inside an escape takes two
      {"abc", 2, -2, "ac"},
  };
  for (const Case& c : cases) {
    PickedCharResult r = InsertPickedChar(c.text, c.caret, c.code);
    EXPECT_TRUE(r.changed) << c.text;
    EXPECT_EQ(r.text, c.result) << c.text;
  }
  // With nothing in front of the caret there is nothing to delete, and the result says so instead
  // of returning a change.
  EXPECT_FALSE(InsertPickedChar("", 0, -2).changed);
  EXPECT_FALSE(InsertPickedChar(std::string(509, 'a'), 509, 0xB0).changed);   // would reach 511
  EXPECT_EQ(ColourPickStart("4"), 0x07);       // red as its 8-bit colour
  EXPECT_EQ(ColourPickStart("#707"), 0xC7);
  EXPECT_EQ(PickedColourText(0x07), "4");
  // 0x93 is 10 010 011 in bits: red 3, green 2 and blue 2 of 3, which is written as 4 on the scale
  // up to 7.
  EXPECT_EQ(PickedColourText(0x93), "#324");
}

}  // namespace

namespace {

// An element dialog that changed its line leaves the application modified and the grid showing
// what the dialog left; one that changed nothing leaves the application as it was.
TEST_F(DisplayLinesTab, ElementDialogsMarkTheApplicationAndRefreshTheGrid) {
  // Stands in for the element dialogs. It answers IDOK whether or not it moved the line, so the
  // modified mark has to come from a change in the line and not from the answer.
  struct MovingDialogs : ScriptedDialogs {
    int x = -1;
    int EditElementInDialog(const char*, int page, int line) override {
      if (x >= 0) APPL_GetPageLine(page, line)->u.displ.x = int16_t(x);
      return IDOK;
    }
  } moving;
  Dialogs_Install(&moving);
  SetLine(1, 2, LINE_DISPLAY, 20);
  std::strcpy(Line(2).format, "\\i\"diamond\"");
  // The icon and button editors are given the line number; the text editor takes none and works on
  // the selected row, so the grid is filled and the row selected first.
  const struct { const char* kind; std::function<void()> open; } dialogsOfTheTab[] = {
      {"icon", [] { EditIconLineInDialog(2); }},
      {"button", [] { EditButtonLineInDialog(2); }},
      {"text", [this] { FillGrid(); Select(FindDisplayLineGridRow(2)); EditTextLineInDialog(); }},
  };
  int moveTo = 40;
  for (const auto& d : dialogsOfTheTab) {
    // Each kind is opened once without a change and once with a move. The target grows from 40 to
    // 41 and 42, because the line keeps the x of the kind before and the same x again would be no
    // change.
    for (int x : {-1, moveTo++}) {
      SCOPED_TRACE(std::string(d.kind) + (x < 0 ? " unchanged" : " moved"));
      moving.x = x;
      ProgramModified = 0;
      view.displayRefreshes = 0;
      d.open();
      EXPECT_EQ(ProgramModified, x < 0 ? 0 : 1);
      // The grid is refreshed in both cases, even when the dialog changed nothing.
      EXPECT_GT(view.displayRefreshes, 0);
    }
  }
  // The local dialogs object goes away with this test, so the fixture's own one is installed
  // again.
  Dialogs_Install(&dialogs);
}

}  // namespace

namespace {
// A field's refusal reads in the chosen language, the field's name included; what was typed stays as
// typed (a "%s" in it is no place to fill).
TEST(FieldRefusalTexts, ReadInTheChosenLanguage) {
  const struct {
    int language;
    // Held as a function, because the text has to be built after the loop has set the language. By
    // the expected texts 1 is English, 49 German and 33 French. The cases with 41 and 40
    // characters mark the edge of quoting: 40 are shown in full, 41 are cut and followed by their
    // count.
    std::function<std::string()> refusal;
    const char* told;
  } cases[] = {
      {1, [] { return MenuHotkeyRefusalText("300", 59); }, "Hotkey: \"300\" is no key (a key name, or a code 0..255); Hotkey stays F1."},
      {49, [] { return MenuHotkeyRefusalText("300", 59); },
       "Hotkey: \"300\" ist keine Taste (ein Tastenname oder ein Code 0..255); Hotkey bleibt F1."},
      {33, [] { return MenuHotkeyRefusalText("%s", 59); },
       "Raccourci : \"%s\" n'est pas une touche (un nom de touche ou un code 0..255) ; Raccourci reste F1."},
      {49, [] { return RangeRefusalText("Width", "%s%n", "0..5", "8"); }, "Breite: \"%s%n\" liegt nicht in 0..5; Breite bleibt 8."},
      {33, [] { return RangeRefusalText("Width", "70000", "0..5", "8"); }, "Largeur : \"70000\" est hors de 0..5 ; Largeur reste 8."},
      {49, [] { return NumberRefusalText("Width", "x", "", "8"); }, "Breite: \"x\" ist keine Zahl; Breite bleibt 8."},
      {33, [] { return NumberRefusalText("Width", "x", "why", "8"); }, "Largeur : \"x\" n'est pas un nombre (why) ; Largeur reste 8."},
      {1, [] { return NumberRefusalText("Width", "x", "", "8"); }, "Width: \"x\" is no number; Width stays 8."},
      // Lengths, floats, line breaks and colours; a long text typed is quoted by its start and its length.
      {1, [] { return LengthRefusalText("Text", 140, 128, "a=1"); }, "Text: 140 characters are more than the 128 it holds; Text stays \"a=1\"."},
      {49, [] { return LengthRefusalText("Text", 140, 128, "a=1"); }, "Text: 140 Zeichen sind mehr als die 128, die es fasst; Text bleibt \"a=1\"."},
      {33, [] { return LengthRefusalText("Text", 140, 128, "a=1"); }, "Texte : 140 caractères sont plus que les 128 qu'il contient ; Texte reste \"a=1\"."},
      {1, [] { return QuotedTyped(std::string(41, 'W')); }, "\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW...\" (41 characters)"},
      {49, [] { return QuotedTyped(std::string(41, 'W')); }, "\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW...\" (41 Zeichen)"},
      {33, [] { return QuotedTyped(std::string(40, 'W')); }, "\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\""},
      {1, [] { return FloatFieldRefusal("Max", "1e40", "250", nullptr); },
       "Max: \"1e40\" is outside the numbers of a 32-bit float (-3.4e38..3.4e38); Max stays 250."},
      {33, [] { return FloatFieldRefusal("Max", "1e40", "250", nullptr); },
       "Max : \"1e40\" est hors de l'ensemble des nombres d'un flottant de 32 bits (-3.4e38..3.4e38) ; Max reste 250."},
      {49, [] { return OneLineRefusal("Text", "a\nb", "x"); },
       "Text: der Text enthält einen Zeilenumbruch, den eine Zeile der Anwendungsdatei nicht aufnehmen kann; Text bleibt \"x\"."},
      {33, [] { uint32_t c = 3; return ColourRefusalText(0, "%s", &c); },
       "Couleur de premier plan : \"%s\" n'est pas une couleur (un nombre 0..255, -1, -2, #RRGGBB, #rgb ou un nom) ; Couleur de premier plan reste 3."},
  };
  for (const auto& c : cases) {
    SetLanguage(c.language);
    const std::string told = c.refusal();
    // Back to English before the comparison, so the language does not carry over into other tests.
    SetLanguage(1);
    EXPECT_EQ(told, c.told) << c.language;
  }
}
}  // namespace
