// Colour and zoom texts and the page-table helpers the page editors use.
#include "link/editor_helpers.h"

#include <gtest/gtest.h>

#include <cstring>


namespace {

// Checks the conversions between stored editor values and their text, comparing exact results so
// that a change in rounding, clamping or spelling shows up. Table-driven cases sit beside single
// expectations for limits and fallbacks. The colour and number parsers take a fallback that comes
// back for unusable text. FormatIntByType returns pointers into a small ring of reused buffers, so
// its result has to be used before later calls overwrite it.
TEST(EditorHelpers, ColourTextsRoundTrip) {
  struct Case {
    const char* text;
    // A 24-bit colour keeps red in the lowest byte, so #123456 is 0x563412. An 8-bit one has red
    // in bits 0-2, green in 3-5 and blue in 6-7: the blue digit 3 of #12345 is stored as 1 and
    // written back as 2, and the digits after it are dropped.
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
  // Parsing stops at the first character that is not part of the colour and reports that position,
  // so a caller can go on with the rest of a list.
  EXPECT_EQ(ParseDisplayColor("4,1", &end, COLOR_DEFAULT), 4u);
  EXPECT_STREQ(end, ",1");
  EXPECT_EQ(PaletteIndexToColor8(14), COLOR_FLAG_8BIT | 0x1B);
  // An index past the 16 standard colours passes through unchanged.
  EXPECT_EQ(PaletteIndexToColor8(16), 16u);
}

TEST(EditorHelpers, ZoomTexts) {
  EXPECT_STREQ(FormatZoom16(0), "1");
  // Zoom is counted in sixteenths: 20 / 16 = 1.25.
  EXPECT_STREQ(FormatZoom16(20), "1.25");
  EXPECT_STREQ(FormatZoom16(32), "2");
  // 20 * 16 = 320 exceeds the upper limit, so it is clamped to 255.
  EXPECT_EQ(ParseZoom16("20"), 255);
  EXPECT_EQ(ParseZoom16("1.5"), 24);
  EXPECT_EQ(ParseZoom16("0"), 16);
  EXPECT_EQ(ParseZoom16(""), 16);
  EXPECT_EQ(ParseZoom16(".15"), 16) << "below one: the plain size, never under the range";
}

TEST(EditorHelpers, NumbersByDataType) {
  struct FloatCase {
    int type;
    double value;
    // Out-of-range values saturate at the limits of the type instead of wrapping, and fractions
    // are cut towards zero: -7.9 gives -7.
    const char* text;
  } floats[] = {
      {6, -5.0, "0"},           {2, 3e10, "2147483647"}, {2, -3e10, "-2147483648"}, {4, 12.9, "12"},
      {7, 5e9, "4294967295"},   {8, 0.5, "0.5"},          {17, 1.0 / 3, "0.3333333333333333"},
      {9, 3.0, "3.0"},          {0, -7.9, "-7"},
  };
  for (const FloatCase& c : floats) EXPECT_STREQ(FormatFloatByType(c.type, c.value), c.text) << c.type;
  EXPECT_STREQ(FormatIntByType(-1, 7), "4294967295");
  EXPECT_STREQ(FormatIntByType(-1, 4), "-1");
  EXPECT_STREQ(FormatIntByType(-1, 8), "-1");
  // Eight results of one routine stay distinct at once; the ninth reuses the first buffer.
  const char* held[9];
  for (int i = 0; i < 9; ++i) held[i] = FormatIntByType(i, 4);
  // Starts at 1 because the ninth call has already overwritten the first buffer with 8.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(held[i][0], '0' + i);
  EXPECT_EQ(held[8], held[0]);
  EXPECT_STREQ(held[0], "8");
  EXPECT_EQ(ParseIntOrDefault("$1F", 5), 31);
  EXPECT_EQ(ParseIntOrDefault("%101", 0), 5);
  EXPECT_EQ(ParseIntOrDefault("-0x10", 0), -16);
  EXPECT_EQ(ParseIntOrDefault("x", 5), 5);
  EXPECT_DOUBLE_EQ(ParseFloatOrDefault("2.5", 1), 2.5);
  EXPECT_DOUBLE_EQ(ParseFloatOrDefault("", 1), 1);
}

TEST(EditorHelpers, ColourNamesAndPcColours) {
  EXPECT_STREQ(DisplayColorName(12), "Lightred");
  EXPECT_STREQ(DisplayColorName(COLOR_TRANSPARENT), "Transparent");
  EXPECT_STREQ(DisplayColorName(COLOR_FLAG_24BIT | 0x563412), "#123456");
  EXPECT_STREQ(DisplayColorName(COLOR_FLAG_8BIT | 0xC0), "1");   // a standard colour's 8-bit form: its index
  struct Case {
    tColor colour;
    // Red is the low byte here too. Channels are scaled to 0-255: red 2 of 7 gives 0x48 and blue 1
    // of 3 gives 0x55, hence 0x550048.
    uint32_t pc;
  } cases[] = {{1, 0xFF0000},  {4, 0x0000FF}, {14, 0x007FFF}, {15, 0xCFCFCF},
               {COLOR_FLAG_8BIT | 7 | 7 << 3 | 3u << 6, 0xFFFFFF}, {COLOR_FLAG_8BIT | 2 | 1u << 6, 0x550048},
               {COLOR_FLAG_24BIT | 0x123456, 0x123456}, {COLOR_DEFAULT, 0xFFFFFF}, {200, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(DisplayColorToWinColor(c.colour), c.pc) << std::hex << c.colour;
  // The standard colours' 8-bit forms as written read back to the same index, but for brown and
  // light gray, whose written form differs from the one recognised.
  for (tColor i = 0; i < 16; ++i) {
    tColor c = PaletteIndexToColor8(i);
    // Converts in place, so c holds the index afterwards if the colour was recognised.
    DisplayColorToPaletteIndex(&c);
    if (i < 14) {
      EXPECT_EQ(c, i);
    } else {
      EXPECT_NE(c, i);
    }
  }
}

TEST(EditorHelpers, TableSelectionModes) {
  struct Case {
    const char* text;
    int mode;
  } cases[] = {{"smOff", 0}, {"SMCELL", 1}, {"smRow", 2}, {"smColumn", 4}, {"smColX", 4}, {"3", 3}, {"what", 1}};
  for (const Case& c : cases) EXPECT_EQ(TableSelModeFromName(c.text), c.mode) << c.text;
  // Mode 1 would prove little here, since unknown names also give 1.
  for (int mode : {0, 2, 4}) EXPECT_EQ(TableSelModeFromName(TableSelModeToName(mode)), mode);
  EXPECT_STREQ(TableSelModeToName(7), "smCell");
}

}  // namespace
