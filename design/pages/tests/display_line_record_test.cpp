// Grid rows written back into display lines, the panel's warnings and the terminal text round trip.
#include "design/pages/display_line_record.h"

#include <cstring>

#include "design/pages/terminal_text.h"
#include "design/pages/tests/page_test_support.h"
#include "link/editor_helpers.h"
#include "terminal/core/storage.h"

namespace {

class DisplayLineRecord : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 1);
    SetLine(1, 4, LINE_DISPLAY);
    SetCurrentPageNr(1);
    view.SetGridLines(GRID_DISPLAY_LINES, {4});
    // The first cell is the number of the page line and decides where the row is written. Width
    // and height are 0, which the test of the bar lines relies on.
    Row() = {"4", "Name", "10", "20", "0", "0", "Text", "Speed", "1", "2", "4,1", "1", "2", "10", "0", "ID"};
  }
  // Index 0 is the heading, so the only line of the grid is row 1.
  std::vector<std::string>& Row() { return view.grid[GRID_DISPLAY_LINES][1]; }
  EEP_DisplDef& Line() { return APPL_GetPageLine(1, 4)->u.displ; }
};

TEST_F(DisplayLineRecord, GridRowIsWrittenFieldByField) {
  ApplyDisplayLinesGridRow(1, 1);
  EEP_Command* cmd = APPL_GetPageLine(1, 4);
  EXPECT_STREQ(cmd->name, "Name");
  EXPECT_EQ(Line().x, 10);
  EXPECT_EQ(Line().y, 20);
  EXPECT_STREQ(Line().format, "Text");
  EXPECT_STREQ(Line().varName, "Speed");
  EXPECT_STREQ(Line().id, "ID");
  EXPECT_EQ(Line().access, 1);
  EXPECT_EQ(Line().drawMode, 2);
  EXPECT_EQ(Line().font, 2);
  EXPECT_EQ(Line().base, 10);
  EXPECT_EQ(PendingDisplayPage, 1);
  EXPECT_EQ(ProgramModified, 1);

  // A menu item's access column is a key name.
  Row()[DLC_FLAGS] = "2";
  Row()[DLC_ACCESS] = "ENTER";
  ApplyDisplayLinesGridRow(1, 0);
  EXPECT_EQ(Line().access, 13);
  Row()[DLC_FLAGS] = "$10+4";   // evaluated
  ApplyDisplayLinesGridRow(1, 0);
  EXPECT_EQ(Line().flags, 0x14);
}

TEST_F(DisplayLineRecord, ColoursAndZoomColumns) {
  // A single number above one byte holds two colours: $1F07 is foreground 7 and background $1F. A
  // missing second background follows the first. #707 is packed into 8 bits as 7 for red, 0 for
  // green and 3 * 64 for blue, because blue has only two bits and its 7 shrinks to 3.
  struct Case {
    const char* colours;
    tColor fg, bg, bg2;
  } colours[] = {
      {"$1F07", 7, 0x1F, 0x1F},
      {"4", 4, COLOR_DEFAULT, COLOR_DEFAULT},
      {"4,1", 4, 1, 1},
      {"red,#707,-2", 4, COLOR_FLAG_8BIT | 7 | 3u << 6, COLOR_TRANSPARENT},
      {"", COLOR_DEFAULT, COLOR_DEFAULT, COLOR_DEFAULT},
  };
  for (const Case& c : colours) {
    Row()[DLC_COLOR] = c.colours;
    ApplyDisplayLinesGridRow(1, 0);
    EXPECT_EQ(Line().fgColor, c.fg) << c.colours;
    EXPECT_EQ(Line().bgColor, c.bg) << c.colours;
    EXPECT_EQ(Line().bgColor2, c.bg2) << c.colours;
  }
  // Zoom is stored in sixteenths, so 1.5 becomes 24 and an empty cell means 1, stored as 16. One
  // number counts for both directions. 99 would be 1584 and is limited to 255.
  struct Zoom {
    const char* text;
    int x, y;
  } zooms[] = {{"2", 32, 32}, {"1,2", 16, 32}, {"1.5", 24, 24}, {"", 16, 16}, {"99", 255, 255}};
  for (const Zoom& z : zooms) {
    Row()[DLC_ZOOM] = z.text;
    ApplyDisplayLinesGridRow(1, 0);
    EXPECT_EQ(Line().zoomX, z.x) << z.text;
    EXPECT_EQ(Line().zoomY, z.y) << z.text;
  }
}

// A size of 0 in the row means that the line has none of its own. It is then taken from the
// command, so 120 and 16 are read out of the text.
TEST_F(DisplayLineRecord, BarLinesWithoutSizeTakeTheSizeOfTheirCommand) {
  Row()[DLC_TEXT] = "\\bar(120,16,$54,5,$BBEE,$1144,0,100)";
  ApplyDisplayLinesGridRow(1, 0);
  EXPECT_EQ(Line().width, 120);
  EXPECT_EQ(Line().height, 16);

  Row()[DLC_W] = "40";   // a size of the line stays
  Row()[DLC_H] = "8";
  ApplyDisplayLinesGridRow(1, 0);
  EXPECT_EQ(Line().width, 40);
  EXPECT_EQ(Line().height, 8);

  // Only the width is cleared; the height cell still holds 8 from the step before. The width
  // becomes 100 although this command names no size.
  Row()[DLC_W] = "0";   // a command without size keeps the line's height
  Row()[DLC_TEXT] = "\\bar($54,5,$BBEE,$1144,0,100)";
  ApplyDisplayLinesGridRow(1, 0);
  EXPECT_EQ(Line().width, 100);
  EXPECT_EQ(Line().height, 8);
}

// A row is written only if its first cell names an existing display line. A cell that is no number
// is logged, and a valid number of a free line must not turn that line into a display line.
TEST_F(DisplayLineRecord, RowsThatNameNoDisplayLineWriteNothing) {
  Row()[0] = "x";
  ApplyDisplayLinesGridRow(1, 1);
  EXPECT_TRUE(Logged("Error#601: Illegal string grid index (1)"));
  EXPECT_STREQ(Line().format, "L4");

  Row()[0] = "5";   // a free line
  ApplyDisplayLinesGridRow(1, 1);
  EXPECT_EQ(APPL_GetPageLine(1, 5)->type, 0);
  // Checked after both attempts, so neither of them may have marked the program as changed.
  EXPECT_EQ(ProgramModified, 0);
}

// Passes the bytes 1 to 255 through the grid as UTF-8 and back. Byte 0 is left out because it ends
// the text. Two bytes shown as the same character would come back as one of them and fail here.
TEST_F(DisplayLineRecord, EveryTerminalCharacterComesBackUnchanged) {
  char all[256];
  for (int b = 1; b < 256; ++b) all[b - 1] = static_cast<char>(b);
  all[255] = 0;
  std::memcpy(Line().format, all, 256);
  std::string shown = TerminalTextToUtf8(Line().format, MAX_FORMAT_STRING_LEN + 1);
  Row()[DLC_TEXT] = shown;
  ApplyDisplayLinesGridRow(1, 0);
  // Compares 256 bytes, so the closing zero must be in its place as well.
  EXPECT_EQ(std::memcmp(Line().format, all, 256), 0);
  // The codes below 32 have characters of their own in the terminal's set: 0x10 is an arrow and
  // not a control code.
  EXPECT_EQ(TerminalTextToUtf8("\xC4\x10", 10), "\u2500\u25B6");

  // Room for three characters and the closing zero. The cut counts terminal characters and not
  // UTF-8 bytes: the first two alone take five bytes in UTF-8 but only two here.
  char out[4];
  Utf8ToTerminalText("\u20AC\u00E4xyz", out, sizeof out);   // no euro sign in the terminal's set; cut to 3
  EXPECT_STREQ(out, "?\x84x");

  SetDisplayLineText(4, "\u00FC");
  EXPECT_STREQ(Line().format, "\x81");
}

// The panel has one message line, so a later check replaces the text of an earlier one. In the
// sixth case the redraw hint and the odd base both apply and the base wins. A base that is no
// number gives no warning and leaves the one about access standing.
TEST_F(DisplayLineRecord, OnlyTheLastWarningIsShown) {
  VAR_ClearAll();
  std::strcpy(VAR_GetDef(0)->name, "Speed");
  VAR_GetDef(0)->access = 1;
  TerminalConstants.max_nr_of_variables = 255;
  struct Case {
    bool invert, redraw;
    int access;
    const char* base;
    const char* message;
    bool accessRed, baseRed;
  } cases[] = {
      {false, false, 1, "10", "", false, false},
      {true, false, 1, "10", "Use \"redraw line completely\", there may be side effects somewhere !", false, false},
      {true, true, 1, "16", "", false, false},
      {false, false, 2, "10", "Warning: Access Rights are not equal to Variable", true, false},
      {false, false, 0, "10", "", false, false},
      {true, false, 1, "7", "Warning: The number's base looks strange.", false, true},
      {false, false, 2, "x", "Warning: Access Rights are not equal to Variable", true, false},
  };
  for (const Case& c : cases) {
    DisplayLinePropsInput in;
    in.invertIconChecked = c.invert;
    in.alwaysRedrawChecked = c.redraw;
    // Entry 2 of the variable list is variable 0, so this selects "Speed" with its access right 1.
    // Access entry 0 is not compared with it.
    in.varItemIndex = 2;
    in.accessItemIndex = c.access;
    in.baseText = c.base;
    DisplayLinePropsWarning w = CheckDisplayLinePropsFor(in);
    EXPECT_EQ(w.message, c.message) << c.base << "/" << c.access;
    EXPECT_EQ(w.accessRed, c.accessRed);
    EXPECT_EQ(w.baseRed, c.baseRed);
  }
  // The right still differs from entry 2, but the bit with value 4 switches the comparison off.
  VAR_GetDef(0)->access = 1 | 4;   // exempt from the comparison
  DisplayLinePropsInput exempt;
  exempt.varItemIndex = 2;
  exempt.accessItemIndex = 2;
  EXPECT_EQ(CheckDisplayLinePropsFor(exempt).message, "");
}

// Covers building an icon command case by case, taking a finished one apart for the panel, and the
// choice of the help page by the kind of element.
TEST_F(DisplayLineRecord, IconCasesAndHelpTopics) {
  char command[512] = "\\i";
  int length = 2;
  AppendIconCase(command, &length, "arrow", "3", true);
  AppendIconCase(command, &length, "bell", "4", false);
  AppendIconCase(command, &length, "", "5", true);
  // Only the first call adds anything: the second case is not ticked and the third has no icon
  // name. The length must follow the text, because the next case is appended at that position.
  EXPECT_STREQ(command, "\\i(3)\"arrow\":");
  EXPECT_EQ(length, static_cast<int>(std::strlen(command)));
  // Only the length is set here, not the text. At 431 the next case is left out, well before the
  // 512 bytes of the buffer are used up.
  length = 431;
  AppendIconCase(command, &length, "arrow", "3", true);
  EXPECT_EQ(length, 431);

  // The icon list is emptied first, so that arrow, bell and dflt get the positions 0, 1 and 2 that
  // the selections below expect.
  STOR_RemoveIconMemory();
  STOR_InitIconMemory();
  STOR_ClearIconList();
  for (const char* name : {"arrow", "bell", "dflt"}) {
    IconHeader h{};
    std::strcpy(h.name, name);
    h.width = h.height = 8;
    ASSERT_EQ(AllocateIcon(&h), 1);
  }
  // The last icon has no value in front and is therefore the default. The expression after the
  // comma is the condition for inverting. Only two cases are given, so the third row is not ticked
  // and has no icon, -1.
  IconLinePropsView v = IconLinePropsFor("Oil \\i(1)\"arrow\":(2)\"bell\":\"dflt\",(Speed>3)");
  EXPECT_TRUE(v.invert);
  EXPECT_EQ(v.invertExpr, "(Speed>3)");
  EXPECT_EQ(v.defaultIcon.selected, 2);
  EXPECT_EQ(v.caseIcon[0].selected, 0);
  EXPECT_EQ(v.caseIcon[1].selected, 1);
  EXPECT_EQ(v.caseIcon[2].selected, -1);
  EXPECT_TRUE(v.caseRow[1].checked);
  EXPECT_EQ(v.caseRow[1].value, "2");
  EXPECT_FALSE(v.caseRow[2].checked);

  EXPECT_EQ(DisplayLinesHelpTopic("Bargraph"), 175);
  EXPECT_EQ(DisplayLinesHelpTopic("Text"), 120);
}

}  // namespace
