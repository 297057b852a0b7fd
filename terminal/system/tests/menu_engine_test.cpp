// The menu engine driven pass by pass on a booted terminal's text console (320 x 240, 6 x 8 font):
// selection, value editing by keys, drawing and the label check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/bios.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/tests/flowed_rows.h"
#include "tests/support/terminal_harness.h"

namespace {

// Runs the engine on a fixed 320 x 240 console, which with the 6 x 8 font has 53 columns and 30
// rows. The display size in the terminal constants is changed for this, so it is saved after the
// boot and put back before the shutdown.
class MenuEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    HarnessBootOptions options;
    options.run = false;
    ASSERT_EQ(Harness_Boot(options), 1);
    width = TerminalConstants.display_width;
    height = TerminalConstants.display_height;
    TerminalConstants.display_width = 320;
    TerminalConstants.display_height = 240;
    // The constants take effect on the display only through this call, so it comes before the text
    // screen is reset and the font chosen; TearDown repeats it after restoring the size.
    UpdateLcdFromTerminalConstants();
    SysMenu_ResetTextScreen();
    LCD_SetZoom(1, 1);
    LCD_SetFont(Font6x8);   // the engine's own tests: one known font (the system menu picks its font by width)
  }
  void TearDown() override {
    Menu_Close();
    Menu_Flags = 0;
    TerminalConstants.display_width = width;
    TerminalConstants.display_height = height;
    UpdateLcdFromTerminalConstants();
    Harness_Shutdown();
  }
  uint16_t width = 0, height = 0;
  // Starts a table from the beginning and makes its first pass, so the rows are drawn when this
  // returns. The table must stay alive for the later passes, which is why the tests keep theirs
  // static.
  void Open(const Menu_Item* table) {
    Menu_SetTable(table);
    Menu_Flags = MS_INIT | MS_SINGLE;
    Menu_Run();
  }
  // Queues one key and makes one pass. The result is what the pass returned: 0 for nothing to
  // report, the item's code when it is chosen or changed, or 27 for ESC.
  int Key(int key) {
    Menu_PushKey(key);
    return Menu_Run();
  }
  // The extra pass draws a value that the last key changed before the row is read.
  std::string RowAfterPass(int row) {
    Menu_Run();
    return Menu_CaptureRow(row);
  }
};

TEST_F(MenuEngine, EmptyTableReturnsStatus16) {
  // The row of zeros ends a table, so this one has no items at all.
  static const Menu_Item empty[] = {{0, nullptr, nullptr, 0, 0, 0}};
  Menu_SetTable(empty);
  Menu_Flags = MS_INIT | MS_SINGLE;
  EXPECT_EQ(Menu_Run(), 0);
  EXPECT_EQ(Menu_Status(), MST_EMPTY);
}

TEST_F(MenuEngine, StatusLineIsReservedUnlessTheTitleSaysNone) {
  static char labels[40][8];
  // Room for the title, 40 items and the closing row, more than the 30 text rows can show. The
  // rows point at labels, so both arrays are static.
  static Menu_Item items[42];
  // The two values differ only in bit 0x10, which gives the last text row to the items instead of
  // the status line.
  for (uint32_t param : {0x88u, 0x98u}) {
    items[0] = {MENU_TITLE, "T", nullptr, 0, int32_t(param), 0};
    for (int i = 0; i < 40; ++i) {
      std::snprintf(labels[i], sizeof labels[i], "row%d", i);
      items[i + 1] = {MENU_VISIBLE, labels[i], nullptr, 0, 0, i + 1};
    }
    items[41] = {0, nullptr, nullptr, 0, 0, 0};
    Open(items);
    // The title row, then item rows down to the status line, or to the last row without one.
    int rows = SysMenu_TextRows();
    ASSERT_EQ(rows, 30);
    // Item "row0" stands on text row 1 below the title, so text row 28 shows "row27", and row 29
    // shows "row28" only without a status line.
    EXPECT_EQ(Menu_CaptureRow(rows - 2), "row" + std::to_string(rows - 3));
    EXPECT_EQ(Menu_CaptureRow(rows - 1), param == 0x98 ? "row" + std::to_string(rows - 2) : "") << std::hex << param;
    EXPECT_EQ(Menu_CaptureRow(0), "T (1)");
    EXPECT_TRUE(Menu_CaptureInverted(1, 0)) << "the selected row is drawn inverted";
    EXPECT_FALSE(Menu_CaptureInverted(2, 0));
  }
}

TEST_F(MenuEngine, SelectionStopsAtItsEndsAndSkipsUnselectableRows) {
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "first", nullptr, 0, 0, 1},
                                {MENU_NOSEL, "hidden", nullptr, 0, 0, 2},
                                {MENU_VISIBLE, "last", nullptr, 0, 0, 3},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  EXPECT_EQ(Menu_Selected(), 1);
  // UP on the first item stays there; the selection does not go round.
  Key(0x48);
  EXPECT_EQ(Menu_Selected(), 1);
  Key(0x50);
  // The selection is a place in the table, not a text row: "last" is entry 3 although it is drawn
  // on text row 2.
  EXPECT_EQ(Menu_Selected(), 3);
  Key(0x50);
  EXPECT_EQ(Menu_Selected(), 3);
  // Enter outside a value returns the item's own code, here also 3.
  EXPECT_EQ(Key(13), 3);
  EXPECT_EQ(Menu_Status(), MST_COMMAND);
  EXPECT_EQ(Key(27), 27);
  EXPECT_EQ(Menu_CaptureRow(2), "last") << "the unselectable row is not drawn";
}

TEST_F(MenuEngine, DigitStepsFollowTheLabelsBaseAndCursor) {
  // The items point at these; each run of the test starts them from the same values.
  static uint16_t hex;
  static int32_t dec;
  hex = 0x10;
  dec = 5;
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "hex=%02X", &hex, MT_U16, 0, 0},
                                {MENU_VISIBLE, "dec=%05d", &dec, MT_S32, 0, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  Key(13);   // edit on
  Key(0x4B);
  // The digit cursor counts places from the right, 0 being the last digit, so LEFT raises it.
  EXPECT_EQ(Menu_DigitCursor(), 1);
  // The label prints in hex, so a step at place 1 adds 16: 0x10 becomes 0x20. With a decimal label
  // it would add 10.
  Key(0x48);
  EXPECT_EQ(hex, 0x20);
  EXPECT_EQ(RowAfterPass(1), "hex=20");
  Key(13);   // edit off
  Key(0x50);
  Key(13);
  // The cursor starts at the last digit again for this item. Two steps LEFT reach the hundreds, so
  // UP makes 105 of 5.
  Key(0x4B);
  Key(0x4B);
  Key(0x48);
  EXPECT_EQ(dec, 105);
  // Steps are plain arithmetic and pass through zero: 105 - 200 = -95.
  Key(0x50);
  Key(0x50);
  EXPECT_EQ(dec, -95);
  Key(13);
  Key(0x4D);   // outside edit mode RIGHT steps the last digit
  EXPECT_EQ(dec, -94);
}

TEST_F(MenuEngine, TypedDigitsReplaceTheDigitAtTheCursor) {
  static int32_t v;
  static uint8_t small;
  v = 0;
  small = 200;
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "v=%d", &v, MT_S32, 0, 0},
                                {MENU_VISIBLE, "small=%03d", &small, MT_U8, 0, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  // Typing 7 at the tens replaces that digit of the amount and keeps the sign, so -123 becomes
  // -173.
  for (int32_t start : {123, -123}) {
    v = start;
    Key(13);
    Key(0x4B);
    Key('7');
    EXPECT_EQ(v, start > 0 ? 173 : -173);
    EXPECT_EQ(Menu_DigitCursor(), 0) << "the cursor moved one place right";
    // Leaves edit mode, so that the next round, and DOWN after the loop, start outside it.
    Key(13);
  }
  Key(0x50);
  Key(13);
  Key(0x4B);
  Key(0x4B);
  // Two steps LEFT put the cursor on the 2 of 200; the typed 3 would make 300, above the 255 an
  // unsigned byte can hold.
  Key('3');
  EXPECT_EQ(small, 200) << "300 does not fit 8 bits: refused, the value stays";
  Menu_WriteValue(&small, MT_U8, 17);
  EXPECT_EQ(small, 17);
}

TEST_F(MenuEngine, TextCharactersWrapBetweenBlankAndLowerZ) {
  static char text[8];
  std::strcpy(text, "az");
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "name=%s", text, MT_TEXT, sizeof text, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  Key(13);
  // The text cursor starts on the last character, the z, and one step up from z gives a blank.
  Key(0x48);
  EXPECT_STREQ(text, "a ");
  Key(0x50);
  EXPECT_STREQ(text, "az");
  Key(0x4B);
  Key(0x48);
  EXPECT_STREQ(text, "bz");
  // A character below the blank is out of range; a step up brings it to 32, the blank itself.
  text[1] = 31;
  Key(0x4D);
  Key(0x48);
  EXPECT_EQ(text[1], 32);
  text[1] = ' ';
  Key(0x50);
  EXPECT_EQ(text[1], 'z') << "below a blank comes 'z'";
}

TEST_F(MenuEngine, BitItemShowsAndSetsItsOneBit) {
  static int32_t word;
  // In 0x21 bits 0 and 5 are set and bit 4 is clear. Setting bit 4 gives 0x31 and clearing it
  // gives 0x21 again, so the neighbouring bits stay untouched.
  word = 0x21;
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "bit4 = %01d", &word, 0x146, 0, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  EXPECT_EQ(Menu_CaptureRow(1), "bit4 = 0");
  Key(0x4D);
  EXPECT_EQ(word, 0x31);
  EXPECT_EQ(RowAfterPass(1), "bit4 = 1");
  Key(0x4B);
  EXPECT_EQ(word, 0x21);
}

TEST_F(MenuEngine, ChoiceListsAndTruthTexts) {
  static int32_t mode, flag;
  mode = flag = 1;
  // The entry with the empty text ends the list. The values need not be consecutive: stepping goes
  // by place in the list, from ON with 1 to Auto with 7.
  static const Menu_Choice choices[] = {{"OFF", 0}, {"ON", 1}, {"Auto", 7}, {"", 0}};
  static Menu_ChoiceList list{&mode, MT_S32, choices};
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "mode=%s", &list, MT_CHOICE, 0, 9},
                                {MENU_VISIBLE, "flag=%s", &flag, MT_S32, 2, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  EXPECT_EQ(Menu_CaptureRow(1), "mode=ON");
  EXPECT_EQ(Menu_CaptureRow(2), "flag=YES");
  // The step changes the value outside edit mode, and the pass returns the item's code 9 with the
  // status "changed". At the last entry the same key returns 0.
  EXPECT_EQ(Key(0x4D), 9);
  EXPECT_EQ(Menu_Status(), MST_CHANGED);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(Key(0x4D), 0) << "nothing after the last entry";
  // A value that is not in the list is shown as '?' and its number. The test writes it directly,
  // so it has to ask for the redraw itself.
  mode = 5;
  Menu_RequestRedraw();
  Menu_Run();
  EXPECT_EQ(Menu_CaptureRow(1), "mode=?5");
}

// A row is drawn whole; one wider than the screen is told to the caller, who picks a smaller font.
TEST_F(MenuEngine, RowsKeepTheirWholeTextAndTellWhenWiderThanTheScreen) {
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "0123456789abcdefghijABCDEFGHIJ-not-cut-at-30", nullptr, 0, 0, 1},
                                {0, nullptr, nullptr, 0, 0, 0}};
  // The overflow mark stays set until it is cleared, so it is cleared before each drawing it is to
  // judge.
  Menu_ClearConsoleOverflow();
  Open(t);
  EXPECT_EQ(Menu_CaptureRow(1), "0123456789abcdefghijABCDEFGHIJ-not-cut-at-30");
  EXPECT_FALSE(Menu_ConsoleOverflowed()) << "45 of 53 columns";
  // 320 / 16 = 20 columns, too few for the long row.
  LCD_SetFont(Font16x32);   // 20 columns
  Menu_RequestRedraw();
  Menu_Run();
  EXPECT_TRUE(Menu_ConsoleOverflowed());
  Menu_ClearConsoleOverflow();
  LCD_SetFont(Font6x8);
  Menu_RequestRedraw();
  Menu_Run();
  EXPECT_FALSE(Menu_ConsoleOverflowed());
}

// A flowed console (a screen too large for the display) shows every character of every row: long
// rows go on in the next display rows, broken after the last word that fits (a word longer than a
// display row alone is split), blanks past a row's text take none, and DOWN moves the window down to
// the last row. Read back window by window, the rows are the rows written.
TEST_F(MenuEngine, FlowedConsoleShowsEveryRowWholeThroughItsWindow) {
  const int width = SysMenu_TextColumns();
  std::vector<std::string> rows;
  // Forty rows are more than the 30 the display has, so the window must move even before any row
  // is broken.
  for (int r = 0; r < 40; ++r) {
    std::string text;
    if (r % 2) {
      // Words and numbers of every length up to longer than a display row, one or more blanks apart.
      for (int i = 0; int(text.size()) < (r * 37) % 130; ++i) {
        const int length = (r * 7 + i * 11) % (width + 9) + 1;
        for (int k = 0; k < length; ++k) text += i % 3 ? char('a' + (r + k) % 26) : char('0' + (i + k) % 10);
        // One blank follows most words, three follow words 2, 6, 10 and so on, so that runs of
        // blanks at a break are covered too.
        text += std::string(size_t(1 + (i % 4 == 2) * 2), ' ');
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
    } else {
      // Even rows are one unbroken word, up to 129 characters long, which has to be split when it
      // is longer than a display row.
      for (int i = 0; i < (r * 37) % 130; ++i) text += char('a' + (r + i) % 26);
    }
    if (r % 7 == 3) text.clear();   // an empty row keeps its display row
    rows.push_back(text);
  }
  const int owner = 0;
  // The address of owner stands for the console's user, so the flow is ended with nullptr before
  // the variable goes out of scope.
  Menu_FlowSet(&owner);
  auto draw = [&] {
    Menu_ClrScr();
    for (int r = 0; r < int(rows.size()); ++r) {
      Menu_GotoXY(0, r);
      Menu_PutString(rows[size_t(r)].c_str());
      Menu_PutString("          ");   // blanks past the text
    }
    // Settling tells whether the rows must be drawn again for the layout it has now worked out.
    // The limit of 8 keeps a layout that never settles from hanging the test.
    for (int again = 0; Menu_FlowSettle() && again < 8; ++again) {
      Menu_ClrScr();
      for (int r = 0; r < int(rows.size()); ++r) {
        Menu_GotoXY(0, r);
        Menu_PutString(rows[size_t(r)].c_str());
      }
    }
  };
  draw();
  const int cols = SysMenu_TextColumns(), shown = SysMenu_TextRows();
  std::vector<DisplayRow> laid;
  for (int window = 0; window < 200; ++window) {
    int top = 0;
    // Gives the number of display rows still hidden below the window and, in top, the display row
    // the window begins with.
    const int below = Menu_FlowHiddenRows(&top);
    for (int r = 0; r < shown; ++r) {
      // Rows are filed by their place in the whole text, top + r, so where two windows overlap the
      // same entry is written twice instead of the row being doubled.
      if (top + r >= int(laid.size())) laid.resize(size_t(top + r + 1));
      laid[size_t(top + r)] = {Menu_CaptureRow(r), Menu_CaptureContinued(r) != 0, Menu_CaptureColumn(r)};
      EXPECT_LE(int(Menu_CaptureRow(r).size()), cols);
    }
    EXPECT_TRUE(Menu_CaptureRow(shown).empty()) << "nothing below the display";
    if (below == 0) break;
    ASSERT_TRUE(Menu_FlowKey(0x50)) << "DOWN moves the window";
    // Moving the window draws nothing by itself as far as this test relies on it; the rows are
    // written again before the next capture.
    draw();
  }
  EXPECT_FALSE(Menu_ConsoleCut());
  std::string split;
  // The last window can reach below the text, which leaves empty rows at the end. The loop after
  // this drops them, but never below the number of rows written.
  std::vector<std::string> read = JoinDisplayRows(laid, &split);
  while (read.size() > rows.size() && read.back().empty()) read.pop_back();
  EXPECT_EQ(read, rows);
  EXPECT_EQ(split, "");
  Menu_FlowSet(nullptr);
}

TEST_F(MenuEngine, LabelsAreFormatsForTheirOneValueOnly) {
  // The kind names the one value a label may print: 's' text, 'i' integer, 'f' floating point. The
  // first conversion that fits it is filled in, and the others stay as text, because printf would
  // look for arguments that were not passed. "%*d" would take a second one for its width, and "%%"
  // becomes a single '%'.
  struct Case {
    const char* label;
    char kind;
    const char* expect;
  } cases[] = {
      {"%s%n", 's', "name%n"},           {"100%", 'i', "100%"},        {"%d %d", 'i', "42 %d"},
      {"%s", 'i', "%s"},                 {"%%%d%%", 'i', "%42%"},      {"$%04x", 'i', "$002a"},
      {"%5.1f ms", 'f', "  2.5 ms"},    {"%*d", 'i', "%*d"},          {"%ld=%lu", 'i', "42=%lu"},
      {"x%", 's', "x%"},                 {"%p %s", 's', "%p name"},
  };
  for (const Case& c : cases) {
    char out[64];
    // All three values go in with each call; the kind decides which one is used, so "$%04x" prints
    // 42 as 002a.
    Menu_FormatLabel(out, sizeof out, c.label, c.kind, 42, 2.5, "name");
    EXPECT_STREQ(out, c.expect) << c.label;
  }
  // A text item whose label holds more conversions, and an outside name with a '%' in a label.
  static char text[8];
  std::strcpy(text, "abc");
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "%s%n%s%x", text, MT_TEXT, sizeof text, 0},
                                {MENU_VISIBLE, "100%", nullptr, 0, 0, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  EXPECT_EQ(Menu_CaptureRow(1), "abc%n%s%x");
  EXPECT_EQ(Menu_CaptureRow(2), "100%");
}

TEST_F(MenuEngine, TouchSelectsARowAndTouchingItAgainActsAsEnter) {
  static const Menu_Item t[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                                {MENU_VISIBLE, "one", nullptr, 0, 0, 11},
                                {MENU_VISIBLE, "two", nullptr, 0, 0, 12},
                                {0, nullptr, nullptr, 0, 0, 0}};
  Open(t);
  // The pen position is in pixels: y = 2 * 8 + 3 = 19, and 19 / 8 is text row 2.
  InputMessage up{288, 0, 0, 0, 10, 2 * 8 + 3};   // text row 2: the second item
  ASSERT_EQ(Menu_OnPenUp(&up), 1);
  // The first touch only moves the selection and returns 0; the second, on the row now selected,
  // returns the item's code.
  EXPECT_EQ(Menu_Run(), 0);
  EXPECT_EQ(Menu_Selected(), 2);
  ASSERT_EQ(Menu_OnPenUp(&up), 1);
  EXPECT_EQ(Menu_Run(), 12);
  // This message has another number than the pen-up one, so it is not taken, although y = 20 lies
  // in the same row.
  InputMessage down{272, 0, 0, 0, 10, 20};
  EXPECT_EQ(Menu_OnPenUp(&down), 0);
}

}  // namespace
