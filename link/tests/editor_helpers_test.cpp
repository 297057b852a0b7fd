// Colour and zoom texts and the page-table helpers the page editors use.
#include "link/editor_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/terminal_harness.h"

namespace {

TEST(EditorHelpers, ColourTextsRoundTrip) {
  struct Case {
    const char* text;
    tColor colour;
    const char* plain;      // as written without reducing standard colours
    const char* reduced;    // as the editors show it
  } cases[] = {
      {"#123456", COLOR_FLAG_24BIT | 0x563412, "#123456", "#123456"},
      {"#707", COLOR_FLAG_8BIT | 7 | 3u << 6, "#707", "5"},
      {"#7", COLOR_FLAG_8BIT | 7, "#700", "4"},
      {"#12345", COLOR_FLAG_8BIT | 1 | 2 << 3 | 1u << 6, "#122", "#122"},
      {"#FF0000", COLOR_FLAG_24BIT | 0xFF, "#FF0000", "4"},
      {"300", COLOR_DEFAULT, "-1", "-1"},
      {"-2", COLOR_TRANSPARENT, "-2", "-2"},
      {"lightRED", 12, "12", "12"},
      {" 15", 15, "15", "15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToDisplayColor(c.text, COLOR_DEFAULT), c.colour) << c.text;
    EXPECT_STREQ(DisplayColorToTextEx(c.colour, 0), c.plain) << c.text;
    EXPECT_STREQ(DisplayColorToText(c.colour), c.reduced) << c.text;
  }
  EXPECT_EQ(StrToDisplayColor("what", 3), 3u);
  const char* end = nullptr;
  EXPECT_EQ(ParseDisplayColor("4,1", &end, COLOR_DEFAULT), 4u);
  EXPECT_STREQ(end, ",1");
  EXPECT_EQ(PaletteIndexToColor8(14), COLOR_FLAG_8BIT | 0x1B);
  EXPECT_EQ(PaletteIndexToColor8(16), 16u);
}

TEST(EditorHelpers, ZoomTexts) {
  EXPECT_STREQ(FormatZoom16(0), "1");
  EXPECT_STREQ(FormatZoom16(20), "1.25");
  EXPECT_STREQ(FormatZoom16(32), "2");
  EXPECT_EQ(ParseZoom16("20"), 255);
  EXPECT_EQ(ParseZoom16("1.5"), 24);
  EXPECT_EQ(ParseZoom16("0"), 16);
  EXPECT_EQ(ParseZoom16(""), 16);
}

TEST(EditorHelpers, PageNamesAndSlots) {
  HarnessBootOptions boot;
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 5;
  auto name = [](int page, const char* text) {
    std::snprintf(APPL_GetPage(page)->header.name, sizeof APPL_GetPage(page)->header.name, "%s", text);
  };
  name(0, "Main");
  name(1, "Main02");
  name(3, "ABCDEFGHIJKLMNOP");
  char out[17];
  EXPECT_EQ(MakeUniquePageName("Main", out), 1);
  EXPECT_STREQ(out, "Main03");
  EXPECT_EQ(MakeUniquePageName("ABCDEFGHIJKLMNOPQ", out), 1);
  EXPECT_STREQ(out, "ABCDEFGHIJKLMN02");
  EXPECT_EQ(FindPageByName("ABCDEFGHIJKLMNOPXYZ"), 3);
  EXPECT_EQ(FindFreePage(0), 2);
  EXPECT_EQ(FindFreePage(4), 4);
  name(4, "x");
  EXPECT_EQ(FindFreePage(3), -1);
  EXPECT_EQ(NextFreePageIndex(3), 5);
  APPL_GetPage(2)->header.name[0] = '\xFF';
  EXPECT_EQ(CountNamedPages(), 4);
  Harness_Shutdown();
}

}  // namespace
