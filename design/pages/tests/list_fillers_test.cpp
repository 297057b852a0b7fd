// The contents of the editors' boxes and the colours of colour edits.
#include "design/pages/list_fillers.h"

#include <cstring>

#include "design/pages/tests/page_test_support.h"
#include "terminal/core/storage.h"

namespace {

// Fixture that empties variables, icons and user font names, so that the lists under test contain
// just their fixed entries and what the test adds.
class ListFillers : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    VAR_ClearAll();
    STOR_RemoveIconMemory();
    STOR_InitIconMemory();
    STOR_ClearIconList();
    // An empty name marks a user font slot as unused; the lists then show a placeholder such as
    // "<user#6>".
    for (int slot = 0; slot < MAX_USER_FONTS; ++slot) STOR_GetUserFontSlot(slot)->name[0] = 0;
  }
  static void NameVariable(int n, const char* name) {
    std::strncpy(VAR_GetDef(n)->name, name, MAX_VAR_NAME_LENGTH);
  }
  static void AddIcon(const char* name) {
    IconHeader h{};
    std::strncpy(h.name, name, MAX_ICON_NAME_LENGTH);
    h.type = 0;
    h.width = 8;
    h.height = 8;
    // A failed ASSERT leaves this helper, not the test that called it, so the checks after it
    // would still run.
    ASSERT_EQ(AllocateIcon(&h), 1);
  }
};

TEST_F(ListFillers, VariablesAndIconsSelectTheRightEntry) {
  NameVariable(0, "Speed");
  NameVariable(200, "SpeedMax");
  ListFill vars = VariableItems("SpeedMax", false);
  // The two fixed entries come first, then the named variables in slot order. The unnamed slots
  // between 0 and 200 are not listed, so SpeedMax is at position 3.
  ASSERT_EQ(vars.items, (std::vector<std::string>{"--none--", "--expression--", "Speed", "SpeedMax"}));
  EXPECT_EQ(vars.selected, 3);
  EXPECT_FALSE(vars.setEditText);
  // Text that is no variable name selects no entry and is handed back for the edit part of the
  // combo instead, so an expression is not lost.
  ListFill expr = VariableItems("Speed*2", true);
  EXPECT_EQ(expr.selected, -1);
  EXPECT_TRUE(expr.setEditText);
  EXPECT_EQ(expr.editText, "Speed*2");
  EXPECT_EQ(VariableItems(nullptr, true).selected, -1);

  VAR_ClearAll();
  EXPECT_EQ(VariableItems("x", false).items.size(), 2u);   // no variable at all: only the two fixed entries

  AddIcon("arrow");
  AddIcon("arr");
  ListFill icons = IconNameItems("arrow");
  ASSERT_EQ(icons.items, (std::vector<std::string>{"arrow", "arr"}));
  EXPECT_EQ(icons.selected, 1);   // both names begin "arrow": the later one wins
  EXPECT_EQ(IconNameItems("bell").selected, -1);
}

TEST_F(ListFillers, FontsByNumberAndText) {
  TerminalConstants.fonts_s = 0x0002;
  ListFill fonts = FontItems(2);
  ASSERT_GE(fonts.items.size(), 2u);
  EXPECT_EQ(fonts.items[0], "6*8  pixel");
  EXPECT_EQ(fonts.items[1], "Default");
  EXPECT_EQ(fonts.selected, 1);
  EXPECT_EQ(fonts.items.back(), "<user#6>");
  EXPECT_EQ(FontItems(7).items[1], "16*32 pixel");   // the line's own font is listed even when unavailable

  // User fonts start at number 10, so slot 0 is font 10. Their placeholders count from 1: font 12
  // is slot 2 and reads "<user#3>".
  std::strcpy(STOR_GetUserFontSlot(0)->name, "big");
  struct Case {
    int number;
    const char* name;
  } cases[] = {{2, "6*8  pixel"}, {22, "Hershey Duplex"}, {10, "big"}, {12, "<user#3>"}, {30, "<font#30>"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(FontName(c.number), c.name);
    int back = -1;
    // Number 30 belongs to no font. FontName still makes up a text for it, but that text cannot be
    // turned back into a number.
    if (c.number != 30) {
      EXPECT_TRUE(FontNrFromItemText(c.name, &back)) << c.name;
      EXPECT_EQ(back, c.number);
    }
  }
  EXPECT_EQ(FontItems(10).items[FontItems(10).selected], "big");
  EXPECT_FALSE(FontNrFromItemText("", nullptr));
  EXPECT_FALSE(FontNrFromItemText("<font#30>", nullptr));
}

TEST_F(ListFillers, PagesAndDataSources) {
  UsePages(0, 1);
  NamePage(4, "Menu");
  // Unused pages 2 and 3 are skipped, so page 4 stands at position 2. The selected value is a
  // position in the list, not a page number.
  EXPECT_EQ(PageNameItems("Menu").items, (std::vector<std::string>{"P0", "P1", "Menu"}));
  EXPECT_EQ(PageNameItems("Menu").selected, 2);

  NameVariable(3, "Temp");
  VAR_GetDef(3)->daqChannel = 0;
  ListFill sources = DataSourceItems("daq[0]", 1);
  ASSERT_EQ(sources.items.size(), 2u);
  EXPECT_EQ(sources.items[1], "daq[0] : Temp");
  // The entry is found by its source name, although its text goes on with the variable linked to
  // that channel.
  EXPECT_EQ(sources.selected, 1);
  EXPECT_EQ(DataSourceItems("Temp", 0).selected, 0);
  EXPECT_STREQ(DAQ_SourceName(1008), "mic_in");
  // Source numbers of variables are one above the index: 7 is var[6].
  EXPECT_STREQ(DAQ_SourceName(7), "var[6]");
}

// Backgrounds are given as 0xRRGGBB. The text turns white on dark colours and black on light ones,
// for example white on 0x800000 and black on 0xFFFF00.
TEST_F(ListFillers, ColourEditsArePaintedInTheirColour) {
  struct Case {
    const char* text;
    bool window;
    uint32_t background, font;
  } cases[] = {
      {"0", false, 0x000000, 0xFFFFFF},     {"4", false, 0xFF0000, 0xFFFFFF},
      {"6", false, 0xFFFF00, 0x000000},     {"#777", false, 0xFFFFFF, 0x000000},   // 8-bit 0xFF
      {"#800000", false, 0x800000, 0xFFFFFF},                                       // red 128
      {"-1", true, 0xFFFFFF, 0x000000},     {"-2", true, 0xFFFFFF, 0x000000},
      {"nonsense", true, 0xFFFFFF, 0x000000},
  };
  for (const Case& c : cases) {
    ColourEditPaint p = ColourEditPaintFor(c.text);
    EXPECT_EQ(p.windowColour, c.window) << c.text;
    // Default (-1), transparent (-2) and unreadable text keep the window's own colours, so the
    // table's colours for those rows are not compared.
    if (!c.window) {
      EXPECT_EQ(p.background, c.background) << c.text;
      EXPECT_EQ(p.text, c.font) << c.text;
    }
  }
  // The 8-bit value 0xFF through its flag form, and 24-bit red 128 as stored (red in the low byte).
  EXPECT_EQ(ColourEditPaintFor(DisplayColorToTextEx(COLOR_FLAG_8BIT | 0xFF, 0)).background, 0xFFFFFFu);
  EXPECT_EQ(ColourEditPaintFor(DisplayColorToTextEx(COLOR_FLAG_24BIT | 0x80, 0)).background, 0x800000u);
}

TEST_F(ListFillers, UpDownFollowsOnlyColoursInItsRange) {
  struct Case {
    tColor colour;
    int number;
    bool enabled;
    const char* text;
  } cases[] = {
      {5, 5, true, "5"},
      {COLOR_DEFAULT, -1, true, "-1"},
      {COLOR_TRANSPARENT, -2, true, "-2"},
      {COLOR_FLAG_24BIT | 0x0000FF, 4, true, "4"},          // pure red is a standard colour
      {COLOR_FLAG_24BIT | 0x123456, int(COLOR_FLAG_24BIT | 0x123456), false, "#563412"},
      {COLOR_FLAG_8BIT | 0x01, int(COLOR_FLAG_8BIT | 0x01), false, "#100"},
  };
  for (const Case& c : cases) {
    // The up-down covers -2..15, that is the two special values and the standard colours. A colour
    // outside is kept as its raw value with the up-down disabled, so that a step cannot replace
    // it. 0x123456 reads "#563412" because red is in the low byte.
    ColourUpDownView v = ColourForEditAndUpDown(c.colour, -2, 15);
    EXPECT_EQ(v.number, c.number) << c.text;
    EXPECT_EQ(v.upDownEnabled, c.enabled) << c.text;
    EXPECT_EQ(v.text, c.text);
  }
}

TEST_F(ListFillers, IconCaseRows) {
  IconCommandInfo icon;
  ASSERT_EQ(ParseIconCommand("\\i(10)\"a\":(20)\"b\":\"c\"", &icon), 1);
  // The default icon is counted too: two cases and "c" make 3.
  EXPECT_EQ(icon.count, 3);
  IconCaseRowView first = IconCaseRowFor(icon, 0);
  EXPECT_TRUE(first.checked);
  EXPECT_EQ(first.value, "10");
  EXPECT_FALSE(IconCaseRowFor(icon, 2).checked);   // the last alternative is the default, not a case
  EXPECT_EQ(IconCaseRowFor(icon, 2).value, "");
  // A row index may lie beyond icon.count; such a row is still answered, here as disabled.
  EXPECT_FALSE(IconCaseRowFor(icon, 8).enabled);
}

}  // namespace
