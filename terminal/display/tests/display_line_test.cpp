// Display lines drawn through the page update: formats and placeholders over a table of values,
// peak hold, and the inline commands, checked against text drawn straight through the LCD driver
// or by the pixels that are the behaviour.
#include <gtest/gtest.h>

#include <cmath>

#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/display_line.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/tests/page_test_support.h"
#include "tests/support/terminal_harness.h"

namespace {

// Origin of the drawn lines. Expected pixel boxes count from it in cells of 6 x 8 pixels, so the
// second character of a line covers kX + 6 to kX + 11.
constexpr int kX = 10, kY = 20;

// Shows page 0 with one line and returns the screen.
std::vector<uint8_t> Render(const char* format, const char* vn = "", int base = 10) {
  EEP_DisplDef& d = AddLine(0, 0, kX, kY, format, vn);
  d.base = uint8_t(base);
  OfflineRendering = 1;
  EXPECT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
  OfflineRendering = 0;
  return Snapshot();
}

class DisplayLineTest : public ::testing::Test {
 protected:
  // Each test starts from fresh pages and five variables that the lines refer to by name. The
  // index is built last, once all names are defined.
  void SetUp() override {
    FreshPages();
    MakePage(0, "main");
    DefineVar(0, "INT", 4, "km/h");
    DefineVar(1, "FLT", 8);
    DefineVar(2, "UNS", 7);
    EEP_VarDef& tab = DefineVar(3, "STATE", 4);
    std::strcpy(tab.valueTable, "0=off,1=on");
    DefineVar(4, "NAME", 9);
    VAR_BuildNameIndex();
  }
};

// One line to draw and the text it must look like. A base of 0 selects the variable's value table:
// STATE at 1 gives "on ", while 7 has no entry and falls back to the number.
struct FormatCase {
  const char* format;
  // Either a variable name or an expression: "2+3" puts 5 into "Sum ##". With an empty string the
  // placeholder characters of "Text only 000" stay plain text.
  const char* vn;
  double value;
  int base;
  const char* expected;
};

TEST_F(DisplayLineTest, FormatsAndPlaceholdersOverATableOfValues) {
  // The result keeps the width of the placeholders: # pads with blanks, 0 with zeros, and * fills
  // from the left. A number that does not fit becomes a mark and nines, so 123 in ## gives >9.
  // Rounding comes before that check, which is why 99.96 no longer fits ##.#.
  const FormatCase cases[] = {
      {"Speed: ### km/h", "INT", 7, 10, "Speed:   7 km/h"},
      {"Speed: ### km/h", "INT", -7, 10, "Speed: - 7 km/h"},
      {"T=###", "INT", -123, 10, "T=<99"},   // no place for the sign: the label stays, the value is marked
      {"T ###", "INT", -123, 10, "T-123"},   // the blank before the places takes the sign
      {"0000", "INT", 42, 10, "0042"},
      {"####", "INT", 42, 10, "  42"},
      {"####", "INT", 0, 10, "   0"},
      {"+###", "INT", 7, 10, "+  7"},
      {"+###", "INT", -7, 10, "-  7"},
      {"##", "INT", 123, 10, ">9"},
      {"##.#", "FLT", 3.5, 10, " 3.5"},
      {"##,#", "FLT", 3.5, 10, " 3,5"},
      {"##.##", "FLT", -1.25, 10, "-1.25"},
      {"##.##", "FLT", std::nan(""), 10, "  NaN"},                       // not a number, not too large
      {"##.##", "FLT", HUGE_VAL, 10, ">9.99"},
      {"##.#", "FLT", 123.4, 10, ">9.9"},                                 // wider than the format
      {"##.#", "FLT", 99.96, 10, ">9.9"},                                 // rounds to 100.0
      {"###", "STATE", 1, 0, "on "},
      {"###", "STATE", 7, 0, "  7"},
      {"####", "INT", 255, 16, "  ff"},
      {"########", "INT", 5, 2, "     101"},
      {"\\#: ##", "INT", 5, 10, "#:  5"},
      {"a\\\\b", "", 0, 10, "a\\b"},
      {"Sum ##", "2+3", 0, 10, "Sum  5"},
      {"Text only 000", "", 0, 10, "Text only 000"},
      {"x=##.#", "1.5*3", 0, 10, "x= 4.5"},
      {"[****]", "\"ab\"", 0, 10, "[ab  ]"},
      {"\\e\"Hi \" + \"there\"", "", 0, 10, "Hi there"},
      {"State: \\s(1) ? \"one\" : \"two\" ignored", "", 0, 10, "State: one"},
      {"A\\s(0) ? \"one\" : \"two\"", "", 0, 10, "Atwo"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format + std::string(" / ") + c.expected);
    // The three variables get the same value, so a case may name whichever type it needs. They are
    // set before Render because the page switch already draws the value.
    SetVar(0, c.value);
    SetVar(1, c.value);
    SetVar(3, c.value);
    // Kept as a copy, because ReferenceText draws on the same screen and would replace the pixels
    // to be compared.
    std::vector<uint8_t> drawn = Render(c.format, c.vn, c.base);
    EXPECT_EQ(drawn, ReferenceText(kX, kY, c.expected));
  }
}

// A CAN database lists the texts of a 32-bit unsigned signal by their unsigned values
// (4294967295=SNA); tables that list them as negative numbers are still found.
TEST_F(DisplayLineTest, UnsignedValuesFindTheirTextsAsTheDatabaseListsThem) {
  const struct {
    const char* table;
    uint32_t raw;
    const char* expected;
  } cases[] = {
      {"4294967295=SNA,0=Zero", 0xFFFFFFFFu, "SNA  "},
      {"4294967295=SNA,0=Zero", 0, "Zero "},
      {"2147483648=Half", 0x80000000u, "Half "},
      {"-1=Old", 0xFFFFFFFFu, "Old  "},
      {"-1=Old", 5, "    5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Variable 5 is defined again for each case with another table, so the name index is rebuilt
    // before the line looks up "U32".
    EEP_VarDef& u = DefineVar(5, "U32", 7);
    std::strcpy(u.valueTable, c.table);
    VAR_BuildNameIndex();
    VarVals* vals = VAR_GetVals(5);
    vals->valid = 1;
    // The same 32 bits are stored in two readings: 0xFFFFFFFF is -1 in intValue but 4294967295 in
    // value. The text has to be found whichever of the two the table lists.
    vals->intValue = int32_t(c.raw);
    vals->value = double(c.raw);
    EXPECT_EQ(Render("#####", "U32", 0), ReferenceText(kX, kY, c.expected));
  }
}

TEST_F(DisplayLineTest, AMenuItemUnderTheCursorDrawsInItsSecondColour) {
  EEP_DisplDef& d = AddLine(0, 0, kX, kY, "Menu");
  d.flags = LFL_MENU_ITEM;
  d.bgColor2 = 4;
  OfflineRendering = 1;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
  // Four characters of 6 pixels make the box 24 wide. Without the cursor on the line none of it
  // may show the second colour.
  EXPECT_EQ(CountPixels(0, kX, kY, kX + 23, kY + 7, Color565(4)), 0);
  Page.editState = 1;
  Page.selectedLine = 0;
  // Only the cursor state has changed, not the text or a value, so the line is marked explicitly
  // before the update that should repaint it.
  MarkLineForRedraw(0);
  UpdatePage(PAGE_REASON_TOOL);
  OfflineRendering = 0;
  EXPECT_EQ(CountPixels(0, kX, kY, kX + 23, kY + 7, Color565(0)), 0) << "no text left in the line colour";
  EXPECT_EQ(CountPixels(0, kX, kY, kX + 23, kY + 7, Color565(4)) > 0, true);
}

TEST_F(DisplayLineTest, StringValuesFillTheirPlaceholders) {
  // The slot is tied to variable 4 by its varNr, which is how the placeholders of NAME find the
  // text. "Bob" takes three of the six places and blanks fill the rest.
  VarStringSlot* slot = VAR_GetStringSlot(0);
  slot->varNr = 4;
  std::strcpy(slot->text, "Bob");
  EXPECT_EQ(Render("Name: ******", "NAME"), ReferenceText(kX, kY, "Name: Bob   "));
}

TEST_F(DisplayLineTest, PeakHoldKeepsAShortPeakForTheHoldTimeThenFallsToTheSecondHalfsHighest) {
  AddLine(0, 0, kX, kY, "###", "INT");
  // No 100 ms tick is pending during the switch and the first update, so the hold time starts with
  // the counted steps below.
  ProtState.flags100ms = 0;
  SetVar(0, 10);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  SetVar(0, 50);
  UpdatePage(1);
  EXPECT_EQ(Page.values[0].maximum, 50);
  SetVar(0, 20);
  // Stands for 100 ms of display time: the tick flags are raised again before each update, so hold
  // time advances by calls and not by the real clock.
  auto step100ms = [] {
    ProtState.flags100ms = 0xFF;
    UpdatePage(1);
  };
  // The value 20 is seen only in the first 0.5 s, the first half of the hold, so it must not be
  // the value the maximum falls to later.
  for (int i = 0; i < 5; ++i) step100ms();
  SetVar(0, 12);
  // These 14 steps and the 5 before make 1.9 s, just short of the end of the hold.
  for (int i = 0; i < 14; ++i) step100ms();
  EXPECT_EQ(Page.values[0].maximum, 50) << "still holding after 1.9 s";
  // Two more steps reach 2.1 s. The second half of the hold saw 12 and then 11, so the maximum
  // falls to 12 and not straight to the current value.
  SetVar(0, 11);
  step100ms();
  step100ms();
  EXPECT_EQ(Page.values[0].maximum, 12) << "the highest value of the hold's second half";
  EXPECT_EQ(Page.values[0].minimum, 11) << "the minimum's hold ran out too and a lower value took over";
}

// Count of pixels of one colour inside a box of the 16-bpp screen.
int Count(tColor c, int x1, int y1, int x2, int y2) { return CountPixels(0, x1, y1, x2, y2, Color565(c)); }

TEST_F(DisplayLineTest, ColourCommandsUseTheLowFourBitsOfTheStandardColour) {
  // With 6-pixel cells A covers columns 0 to 5, B 6 to 11 and C 12 to 17 from kX. \c sets the text
  // colour and \C the background.
  Render("A\\c4B\\C1C");
  EXPECT_EQ(Count(4, kX, kY, kX + 5, kY + 7), 0) << "A in the line colour";
  EXPECT_GT(Count(4, kX + 6, kY, kX + 11, kY + 7), 0) << "B red";
  EXPECT_GT(Count(1, kX + 12, kY, kX + 17, kY + 7), 0) << "C on blue";
  // 20 is 0x14 and its low four bits are 4, so both lines must give identical screens.
  std::vector<uint8_t> a = Render("\\c20X");
  std::vector<uint8_t> b = Render("\\c4X");
  EXPECT_EQ(a, b);
}

TEST_F(DisplayLineTest, ZoomKeepsTheBaselineAndColourChangesTheRest) {
  Render("Temp \\c4\\z2HOT");
  int top = -1, bottom = -1;
  // Only HOT is drawn in colour 4, so the first and last rows holding that colour give its
  // vertical extent without knowing the glyph shapes.
  for (int y = 0; y < LCD_GetHeight(); ++y)
    if (Count(4, 0, y, LCD_GetWidth() - 1, y) > 0) {
      if (top < 0) top = y;
      bottom = y;
    }
  ASSERT_GE(top, 0);
  EXPECT_EQ(Count(4, kX, kY, kX + 5 * 6 - 1, kY + 7), 0) << "'Temp ' keeps the line colour";
  // A glyph of normal height has 8 rows, at most 7 between its first and last, so a larger
  // distance proves the zoom.
  EXPECT_GT(bottom - top, 8) << "HOT at double height";
  EXPECT_LE(bottom, kY + 2 * 8 - 1);
  EXPECT_GE(top, kY) << "never above the line's top";
}

TEST_F(DisplayLineTest, AlignmentInTheLinesBox) {
  // Render cannot be used here, because the box size must be set between adding the line and
  // showing it. The box covers x 10 to 69 and y 20 to 39, the limits used in the formulas below.
  auto boxLine = [](const char* format) {
    EEP_DisplDef& d = AddLine(0, 0, kX, kY, format);
    d.width = 60;
    d.height = 20;
    OfflineRendering = 1;
    SwitchToPage(PAGE_REASON_TOOL, 0);
    OfflineRendering = 0;
    return Snapshot();
  };
  // Right: the text ends at x + width - 1.
  EXPECT_EQ(boxLine("\\arAB"), ReferenceText(kX + 60 - 12, kY, "AB"));
  // Centred both ways: (right - width - x) / 2 and (bottom - height - y) / 2.
  EXPECT_EQ(boxLine("\\acAB"), ReferenceText(kX + (69 - 12 - kX) / 2, kY + (39 - 8 - kY) / 2, "AB"));
  // \ah centres across only: x is 10 + 47 / 2 = 33 and y stays 20, whereas \ac also moves y to 20
  // + 11 / 2 = 25.
  EXPECT_EQ(boxLine("\\ahAB"), ReferenceText(kX + (69 - 12 - kX) / 2, kY, "AB"));
  // Too wide to centre: the command is drawn as text from the left edge.
  EXPECT_EQ(boxLine("\\acABCDEFGHIJKL"), ReferenceText(kX, kY, "\\acABCDEFGHIJKL"));
  // A new line goes one cell down and back to the line's left edge.
  EXPECT_EQ(boxLine("AB\\nCD"), [] {
    // The second row is added on top of the reference for the first, so the snapshot must be taken
    // after both.
    ReferenceText(kX, kY, "AB");
    LCD_DrawChar(kX, kY + 8, 'C');
    LCD_DrawChar(kX + 6, kY + 8, 'D');
    return Snapshot();
  }());
}

TEST_F(DisplayLineTest, FontCharacterCodesUnitAndName) {
  EXPECT_EQ(Render("\\f5AB"), ReferenceText(kX, kY, "AB", Font8x16));
  EXPECT_EQ(Render("\\f(9)A"), ReferenceText(kX, kY, "A", Font12x24));
  // Four notations for character codes in one line: \chr(65) and \ch66 are decimal, \x4344 is read
  // as the two hex pairs 43 and 44, and \U+45 is hex.
  EXPECT_EQ(Render("\\chr(65)\\ch66\\x4344\\U+45"), ReferenceText(kX, kY, "ABCDE"));
  // The number of u letters sets how many characters of the unit "km/h" are shown: two give "km",
  // five give "km/h" and a blank. A single v shows one character of the variable's name.
  EXPECT_EQ(Render("\\uu|\\uuuuu|\\v", "INT"), ReferenceText(kX, kY, "km|km/h |I"));
  EXPECT_EQ(Render("\\q<x>"), ReferenceText(kX, kY, "\\q<x>")) << "unknown commands and tags are text";
  EXPECT_EQ(Render("\\<b>"), ReferenceText(kX, kY, "<b>"));
}

TEST_F(DisplayLineTest, LiteralsLeftAlignmentAndScriptTexts) {
  SetVar(0, 5);
  // A backslash turns a placeholder character into plain text, so only the unescaped # takes the
  // value 5.
  EXPECT_EQ(Render("\\*\\0\\+\\-#", "INT"), ReferenceText(kX, kY, "*0+-5"));
  EXPECT_EQ(Render("\\alA"), ReferenceText(kX, kY, "A"));
  EXPECT_EQ(Render("\\M5\\M0A"), ReferenceText(kX, kY, "A"));
  // The message replaces just the command without a function name, and the brackets around it are
  // still drawn.
  EXPECT_EQ(Render("[\\script.]"), ReferenceText(kX, kY, "[missing script-expression]"));
  // DrawTextWithCommands is called without a page here, so font, colours, a cleared screen and the
  // text position have to be prepared first.
  LCD_SetFont(Font6x8);
  SetDisplayColors(0, 7);
  LCD_ClearScreen();
  LcdState.textX = kX;
  LcdState.textY = kY;
  // The closing tag ends the \s expression, so the exclamation mark after it is drawn, unlike the
  // trailing word in the table case above, which is ignored.
  DrawTextWithCommands("<w2>x\\s(1) ? \"on\" : \"off\"</w>!", 0, 0, -1);
  EXPECT_EQ(Snapshot(), ReferenceText(kX, kY, "xon!"));
}

TEST_F(DisplayLineTest, VerticalCentringAndTheLinesOwnBox) {
  EEP_DisplDef& d = AddLine(0, 0, kX, kY, "\\avAB");
  d.width = 60;
  d.height = 20;
  OfflineRendering = 1;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
  EXPECT_EQ(Snapshot(), ReferenceText(kX, kY + (kY + 19 - 8 - kY) / 2, "AB"));
  // The reference d still points at the line of the page, so its format is replaced in place and
  // the next switch draws it. Without coordinates \fi fills the line's box, and counting over the
  // whole screen also catches pixels outside it.
  std::strcpy(d.format, "\\c4\\fi");
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
  OfflineRendering = 0;
  EXPECT_EQ(Count(4, 0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1), 60 * 20) << "exactly the line's box";
}

TEST_F(DisplayLineTest, SpecialSymbolsTakeTwoCells) {
  Render("\\chr(9745)X");
  EXPECT_GT(Count(0, kX, kY, kX + 11, kY + 7), 6) << "ballot box with check";
  // The screen is saved before ReferenceText overwrites it. The symbol takes two cells, so X must
  // start 12 pixels to the right.
  std::vector<uint8_t> drawn = Snapshot();
  ReferenceText(kX + 12, kY, "X");
  // Only the cell of X is compared. A pixel is two bytes in the snapshot with the low byte first,
  // hence the shift of the second byte by 8.
  for (int y = kY; y < kY + 8; ++y)
    for (int x = kX + 12; x < kX + 18; ++x) EXPECT_EQ(PixelAt(0, x, y), drawn[size_t(y * LCD_BytesPerRow() + 2 * x)] | drawn[size_t(y * LCD_BytesPerRow() + 2 * x + 1)] << 8);
}

TEST_F(DisplayLineTest, FramesAndFilledBoxes) {
  Render("\\fr(w=3,0,0,20,10)");
  // A frame line of width 3 reaches one pixel to each side of its coordinates, so the corner is a
  // full 3 x 3 square. The top edge below counts 11 columns by 3 rows, 33 pixels.
  EXPECT_EQ(Count(0, kX - 1, kY - 1, kX + 1, kY + 1), 9) << "3-pixel corner";
  EXPECT_EQ(Count(0, kX + 3, kY + 3, kX + 17, kY + 7), 0) << "inside stays clear";
  EXPECT_EQ(Count(0, kX + 5, kY - 1, kX + 15, kY + 1), 33) << "top edge as a filled bar";
  // The patterned edge must have gaps but not be empty, so its count lies strictly between 4 and
  // the 21 pixels of the solid edge.
  Render("\\fr(p=0xF0F0,0,0,20,10)");
  int top = Count(0, kX, kY, kX + 20, kY);
  EXPECT_GT(top, 4);
  EXPECT_LT(top, 21) << "dashed";
  Render("\\fr(0,0,20,10)");
  EXPECT_EQ(Count(0, kX, kY, kX + 20, kY), 21) << "solid one-pixel frame";
  // Both corners belong to the box: 2 to 5 is four pixels each way, 16 in all. The count over the
  // whole screen proves that nothing else was filled.
  Render("\\c4\\fi(2,2,5,5)");
  EXPECT_EQ(Count(4, kX + 2, kY + 2, kX + 5, kY + 5), 16);
  EXPECT_EQ(Count(4, 0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1), 16);
}

TEST_F(DisplayLineTest, DrawModeAndBoldTag) {
  Render("A");
  int normal = Count(0, kX, kY, kX + 5, kY + 7);
  Render("\\m5A");
  // The cell has 6 x 8 = 48 pixels. Inverse drawing swaps text and background, so the pixels unset
  // before are the ones set now.
  EXPECT_EQ(Count(0, kX, kY, kX + 5, kY + 7), 48 - normal) << "inverse";
  Render("I");
  // The box is one column wider than the cell, so a bold stroke that runs past it is counted too;
  // both drawings use the same box.
  int plain = Count(0, kX, kY, kX + 6, kY + 7);
  Render("<b>I</b>");
  EXPECT_GT(Count(0, kX, kY, kX + 6, kY + 7), plain);
}

TEST_F(DisplayLineTest, IconsChosenByValueAndMissingOnesReportedOnce) {
  ASSERT_TRUE(STOR_InitIconMemory());
  STOR_ClearIconList();
  // Adds a square icon and fills it completely, so its size can be told from the pixel count.
  // FindIconByName has to come before STOR_CurrentIconNode, as it selects the node whose pixels
  // are filled. A failed ASSERT leaves only this lambda, not the test.
  auto addIcon = [](const char* name, int size) {
    IconHeader h{};
    std::strcpy(h.name, name);
    h.type = 0;
    h.width = int16_t(size);
    h.height = int16_t(size);
    ASSERT_EQ(AllocateIcon(&h), 1);
    ASSERT_TRUE(FindIconByName(name));
    int32_t bytes = 0;
    uint8_t* pixels = STOR_IconPixels(STOR_CurrentIconNode(), &bytes);
    ASSERT_NE(pixels, nullptr);
    std::memset(pixels, 0xFF, size_t(bytes));
  };
  addIcon("off", 4);
  addIcon("on", 8);
  addIcon("err", 16);
  auto iconPixels = [](double v) {
    SetVar(0, v);
    // Value 0 picks "off", 1 picks "on" and another value the last name without a number, so the
    // sizes 4, 8 and 16 show up as 16, 64 and 256 pixels.
    Render("\\i(0)off:(1)on:err", "INT");
    return Count(0, kX, kY, kX + 20, kY + 20);
  };
  EXPECT_EQ(iconPixels(0), 16);
  EXPECT_EQ(iconPixels(1), 64);
  EXPECT_EQ(iconPixels(7), 256);
  // The object area must follow the icon drawn last, the one 16 pixels wide for value 7.
  const ObjectArea* a = GetObjectArea(FindObjectAreaAt(kX + 3, kY + 3));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->x2 - a->x1 + 1, 16);

  Log_Open();
  TraceHist_Clear();
  SwitchToPage(PAGE_REASON_APP, 0);
  AddLine(0, 0, kX, kY, "\\imissing");
  SwitchToPage(PAGE_REASON_APP, 0);
  UpdatePage(1);
  // Forces the line with the missing icon to be drawn a second time, which must not add another
  // report to the log.
  MarkLineForRedraw(0);
  UpdatePage(1);
  int reports = 0;
  for (const std::string& l : Harness_LogLines()) reports += l.find("File \"missing\" not found.") != std::string::npos;
  EXPECT_EQ(reports, 1);
  Log_Close();
}

TEST_F(DisplayLineTest, OutsideTextKeepsFormattingButNeverCallsTheScript) {
  LCD_SetFont(Font6x8);
  SetDisplayColors(0, 7);
  LCD_ClearScreen();
  LcdState.textX = kX;
  LcdState.textY = kY;
  // TEXT_FROM_OUTSIDE marks text that may not run script calls, so the command has to appear
  // letter by letter.
  DrawTextWithCommands("\\script.Reboot()", 0, TEXT_FROM_OUTSIDE, -1);
  std::vector<uint8_t> literal = Snapshot();
  EXPECT_EQ(literal, ReferenceText(kX, kY, "\\script.Reboot()"));
  LCD_SetFont(Font6x8);
  SetDisplayColors(0, 7);
  LCD_ClearScreen();
  LcdState.textX = kX;
  LcdState.textY = kY;
  DrawTextWithCommands("A\\c4B", 0, TEXT_FROM_OUTSIDE, -1);
  EXPECT_GT(Count(4, kX + 6, kY, kX + 11, kY + 7), 0) << "formatting codes still work";
}

TEST_F(DisplayLineTest, DrawnTextsWrapAtTheRightLimitAndKeepTheirLineBreaks) {
  LCD_SetFont(Font6x8);
  SetDisplayColors(0, 7);
  LCD_ClearScreen();
  LcdState.textX = kX;
  LcdState.textY = kY;
  // Leaves room for exactly three cells, columns 10 to 27. ABCDE therefore breaks after C, while
  // \n and \r\n each count as one line break.
  TextFlow.rightLimit = kX + 3 * 6 - 1;
  DrawTextWithCommands("ABCDE\nF\r\nG", 0, 0, -1);
  // The limit is shared by later drawing, so it goes back to the screen edge before the reference
  // is drawn.
  TextFlow.rightLimit = LCD_GetWidth() - 1;
  std::vector<uint8_t> drawn = Snapshot();
  ReferenceText(kX, kY, "ABC");
  const char* rows[] = {"DE", "F", "G"};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i) LCD_DrawChar(kX + 6 * i, kY + 8 * (r + 1), uint8_t(rows[r][i]));
  EXPECT_EQ(drawn, Snapshot());
}

TEST_F(DisplayLineTest, MeasureTextRestoresTheDrawingState) {
  LCD_SetFont(Font6x8);
  LcdState.textX = 5;
  LcdState.textY = 6;
  int first = 0, w = 0, h = 0;
  // The first row ABC is 3 x 6 = 18 wide. The widest row is the second, with DE at 12 and the
  // doubled FG at 24.
  MeasureText(0, -1, 0, "ABC\\nDE\\z2FG", &first, &w, &h);
  EXPECT_EQ(first, 18);
  EXPECT_EQ(w, 12 + 24);
  EXPECT_EQ(LcdState.textX, 5);
  EXPECT_EQ(LcdState.textY, 6);
  EXPECT_EQ(LcdState.font.cellHeight, 8) << "the zoom measured is not left behind";
  int height = 0;
  // The wider row CDE measures 3 x 12 = 36, and two rows of 16 give the height 32.
  EXPECT_EQ(MeasureTextWidth("AB\nCDE", 0, 1, 32, 2, &height), 36);
  EXPECT_EQ(height, 32);
  EXPECT_EQ(MeasureTextWidth("AB", 0, 0, 16, 24, &height), 0) << "numbers 23..25 are unknown here";
}

TEST(LineElementKindTest, ClassifiesByTheFirstElementCommand) {
  struct {
    const char* text;
    // The first is expected when only an element at the very start counts, the second when the
    // first element anywhere counts. In "\c4\bar" the colour command comes first, so leading is
    // text; an escaped backslash starts no command at all.
    int leading, any;
  } cases[] = {
      {"\\btn(1)", ELEM_BUTTON, ELEM_BUTTON}, {"\\bar", ELEM_BAR, ELEM_BAR}, {"\\b(1)", ELEM_BAR, ELEM_BAR},
      {"\\dia", ELEM_DIAGRAM, ELEM_DIAGRAM}, {"\\panel", ELEM_PANEL, ELEM_PANEL}, {"\\table(", ELEM_TABLE, ELEM_TABLE},
      {"\\meter(", ELEM_METER, ELEM_METER}, {"\\canvas(", ELEM_CANVAS, ELEM_CANVAS}, {"\\li(", ELEM_POLYLINE, ELEM_POLYLINE},
      {"\\ion", ELEM_ICON, ELEM_ICON}, {"x \\ion", ELEM_TEXT, ELEM_ICON}, {"\\c4\\bar", ELEM_TEXT, ELEM_BAR},
      {"\\\\bar", ELEM_TEXT, ELEM_TEXT}, {"plain", ELEM_TEXT, ELEM_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GetLineElementKind(c.text, 1), c.leading);
    EXPECT_EQ(GetLineElementKind(c.text, 0), c.any);
  }
}

TEST_F(DisplayLineTest, ElementsLeaveTheirTextPart) {
  SetVar(0, 5);
  // The whole screen must equal the text alone, so the bar command takes no room and "Level"
  // starts at the line's origin.
  EXPECT_EQ(Render("\\bar(0,100)Level ##", "INT"), ReferenceText(kX, kY, "Level  5"));
  // A polyline without points draws nothing; the text around it flows on.
  EXPECT_EQ(Render("ab\\li()cd"), ReferenceText(kX, kY, "abcd"));
}

}  // namespace
