/*
 * Exercises the terminal's stored items: the item directory, text lines, icons, user fonts and the
 * script source. Much of it works through shared current state: a load, store or find selects a
 * text line or icon, and later calls read, change or remove that selection, so the order of calls
 * matters. The same holds for the script, which takes text only between open and close. The
 * fixture sets memory and settings up again before each test, and the tests then probe limits from
 * both sides, with the last value accepted and the first one refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

namespace {
struct Storage : ::testing::Test {
  // The settings check has to come after KLV_Init: icons get their memory range from it, and
  // without one AllocateIcon returns 0.
  void SetUp() override {
    KLV_Init(1);
    STOR_CheckGeneralSettings();
    STOR_Init(1);
  }
  static IconHeader Header(const char* name, int type, int width, int height) {
    // The braces zero every field that is not set below, so no stray stack bytes reach the
    // allocator.
    IconHeader h{};
    std::snprintf(h.name, sizeof h.name, "%s", name);
    h.type = static_cast<uint8_t>(type);
    h.width = static_cast<int16_t>(width);
    h.height = static_cast<int16_t>(height);
    return h;
  }
  // Walks the icons by index until a find fails, adding a space after each name. Each find moves
  // the current icon, so a test must find its icon again before it removes it.
  static std::string IconNames() {
    std::string names;
    for (int i = 0; FindIconByIndex(i); ++i) names += std::string(STOR_CurrentIconHeader().name) + " ";
    return names;
  }
};
}  // namespace

TEST_F(Storage, DirectoryNamesSizesAndFlashOffsets) {
  EXPECT_STREQ(STOR_ItemTypeName(5), "vGLBL");
  EXPECT_STREQ(STOR_ItemTypeName(24), "DYNA");
  EXPECT_STREQ(STOR_ItemTypeName(25), "????");
  EXPECT_STREQ(STOR_ItemTypeName(-1), "????");
  APPL_GeneralSettings().nr_display_pages = 300;
  APPL_GeneralSettings().nr_text_lines = 5000;
  // The limits are applied here, not on assignment: 300 pages become 256 and 5000 text lines
  // become 4096, and the directory entries follow the corrected counts.
  STOR_CheckGeneralSettings();
  EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, 256);
  EXPECT_EQ(STOR_GetDirEntry(19)->ramItems, 256);
  EXPECT_EQ(STOR_GetDirEntry(16)->flashItems, 4096);
  EXPECT_EQ(STOR_GetDirEntry(0)->flashOffset, 96u);
  EXPECT_EQ(STOR_GetDirEntry(1)->flashOffset, 96u);
  // Entries 0 and 1 both start at 96, so entry 0 takes up no flash; entry 1 takes 768 bytes, which
  // puts entry 2 at 864.
  EXPECT_EQ(STOR_GetDirEntry(2)->flashOffset, 96u + 768);
  EXPECT_EQ(STOR_GetDirEntry(4)->itemSize, 103020u);
  EXPECT_EQ(STOR_GetDirEntry(8)->flashOffset, 0u);   // RAM items have none
  EXPECT_EQ(STOR_ItemRamAddress(1), &APPL_GeneralSettings());
  EXPECT_EQ(STOR_ItemRamAddress(6), nullptr);
}

TEST_F(Storage, TextLinesThroughTheCurrentBuffer) {
  APPL_GeneralSettings().nr_text_lines = 100;
  ASSERT_EQ(STOR_LoadTextLine(5), 1);
  EXPECT_EQ(APPL_CurrentTextLine().ur, -1);   // never written: empty text, no reference
  EXPECT_STREQ(APPL_CurrentTextLine().text, "");
  EXPECT_EQ(APPL_GetTextArrayEntry(5)->touched, 1);

  APPL_CurrentTextLine().ur = 77;
  std::snprintf(APPL_CurrentTextLine().text, sizeof APPL_CurrentTextLine().text, "%s", "hello");
  ASSERT_EQ(STOR_StoreTextLine(9), 1);
  // With 100 lines the valid numbers are 0 to 99, so 100 is the first one refused.
  EXPECT_EQ(STOR_LoadTextLine(100), 0);
  EXPECT_EQ(STOR_StoreTextLine(-1), 0);
  EXPECT_EQ(STOR_CurrentTextLineNumber(), 9);   // a refused line leaves the current line alone
  ASSERT_EQ(STOR_LoadTextLine(9), 1);
  EXPECT_STREQ(APPL_CurrentTextLine().text, "hello");
}

TEST_F(Storage, TextLinesByReferenceWithCache) {
  APPL_GeneralSettings().nr_text_lines = 100;
  APPL_CurrentTextLine().ur = 500;
  STOR_StoreTextLine(42);
  EXPECT_EQ(STOR_FindTextLineByRef(500), 42);
  EXPECT_EQ(STOR_FindTextLineByRef(501), -1);
  // Both answers now come from the cache: it is not updated when lines change.
  APPL_CurrentTextLine().ur = 501;
  STOR_StoreTextLine(43);
  STOR_LoadTextLine(0);
  EXPECT_EQ(STOR_FindTextLineByRef(501), -1);
  EXPECT_EQ(STOR_CurrentTextLineNumber(), 0);   // no scan happened
  EXPECT_EQ(STOR_FindTextLineByRef(500), 42);
  STOR_ResetTextLineCache();
  EXPECT_EQ(STOR_FindTextLineByRef(501), 43);
}

TEST_F(Storage, IconsAreListedFoundAndRemoved) {
  for (const char* name : {"one", "two", "three"}) {
    IconHeader h = Header(name, 4, 10, 10);
    ASSERT_EQ(AllocateIcon(&h), 1);
  }
  EXPECT_EQ(STOR_GetIconCount(), 3);
  EXPECT_EQ(IconNames(), "one two three ");
  // Names are matched with upper and lower case kept apart.
  EXPECT_EQ(FindIconByName("Two"), 0);
  ASSERT_EQ(FindIconByName("two"), 1);
  int32_t size = 0;
  uint8_t* pixels = STOR_IconPixels(STOR_CurrentIconNode(), &size);
  ASSERT_NE(pixels, nullptr);
  // 10 x 10 pixels at two bytes each for type 4.
  EXPECT_EQ(size, 200);
  std::memset(pixels, 0xEE, static_cast<size_t>(size));   // the whole pixel area belongs to the icon

  ASSERT_EQ(FindIconByIndex(0), 1);
  ASSERT_EQ(RemoveIcon(STOR_CurrentIconNode()), 1);   // the head passes to the second icon
  EXPECT_EQ(IconNames(), "two three ");
  ASSERT_EQ(FindIconByName("three"), 1);
  // Here the last icon of the list goes, and further down the only one left, so head, tail and
  // single-entry removal are all covered.
  ASSERT_EQ(RemoveIcon(STOR_CurrentIconNode()), 1);
  EXPECT_EQ(IconNames(), "two ");
  ASSERT_EQ(FindIconByName("two"), 1);
  ASSERT_EQ(RemoveIcon(STOR_CurrentIconNode()), 1);
  EXPECT_EQ(IconNames(), "");
  EXPECT_EQ(STOR_GetIconCount(), 0);
  EXPECT_EQ(FindIconByIndex(0), 0);
  EXPECT_EQ(RemoveIcon(nullptr), 0);
  // A null header gives -1, while a header with bad contents gives 0.
  EXPECT_EQ(AllocateIcon(nullptr), -1);
}

TEST_F(Storage, BadIconHeadersAreRefused) {
  struct Case {
    int type, width, height;
  } cases[] = {{4, -10, 10}, {0, 0, 10}, {2, 10, 0}, {2, 10, 1025}, {9, 10, 10}, {4, -30000, 1000}};
  for (const Case& c : cases) {
    IconHeader h = Header("bad", c.type, c.width, c.height);
    EXPECT_EQ(AllocateIcon(&h), 0) << c.type << " " << c.width << " " << c.height;
  }
  EXPECT_EQ(STOR_GetIconCount(), 0);
}

TEST_F(Storage, IconMemoryFillsUpWithAClearFailure) {
  int added = 0;
  for (;;) {
    IconHeader h = Header("big", 4, 256, 100);   // 51,200 pixel bytes each
    if (AllocateIcon(&h) != 1) break;
    // A new icon goes to the end of the list, so its index equals the number added before it.
    ASSERT_EQ(FindIconByIndex(added), 1);
    int32_t size = 0;
    uint8_t* pixels = STOR_IconPixels(STOR_CurrentIconNode(), &size);
    ASSERT_NE(pixels, nullptr);
    // Each icon is filled with its own index, so a later overlap shows up as a wrong first or last
    // byte.
    std::memset(pixels, added, static_cast<size_t>(size));
    ++added;
    // Ends the test if the allocator never reports that it is full.
    ASSERT_LT(added, 100);
  }
  // 20 icons take 1,024,000 pixel bytes; a 21st would bring that to 1,075,200 and no longer fits.
  EXPECT_EQ(added, 20);
  EXPECT_EQ(STOR_GetIconCount(), 20);
  // Every icon still holds its own bytes: no block overlapped another or its header.
  for (int i = 0; i < added; ++i) {
    ASSERT_EQ(FindIconByIndex(i), 1);
    int32_t size = 0;
    const uint8_t* pixels = STOR_IconPixels(STOR_CurrentIconNode(), &size);
    EXPECT_STREQ(STOR_CurrentIconHeader().name, "big");
    EXPECT_EQ(pixels[0], i);
    EXPECT_EQ(pixels[size - 1], i);
  }
}

TEST_F(Storage, NewRangeAfterInitStartsEmpty) {
  IconHeader h = Header("x", 0, 8, 8);
  ASSERT_EQ(AllocateIcon(&h), 1);
  KLV_Init(0);
  EXPECT_EQ(STOR_GetIconCount(), 0);
  EXPECT_EQ(AllocateIcon(&h), 0);   // no range until the settings are checked again
  STOR_CheckGeneralSettings();
  EXPECT_EQ(AllocateIcon(&h), 1);
  EXPECT_EQ(IconNames(), "x ");
}

TEST_F(Storage, UserFontSlots) {
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(STOR_AllocUserFont(2, 16, "verylongname"), 1);
  EXPECT_STREQ(STOR_GetUserFontSlot(2)->name, "verylong");
  // The arguments after the slot are offset and length: 8 + 8 ends exactly at byte 16, while 9 + 8
  // in the next call would end at 17.
  EXPECT_EQ(STOR_WriteUserFont(2, 8, 8, data), 1);
  EXPECT_EQ(STOR_WriteUserFont(2, 9, 8, data), 0);   // past the end of the font
  EXPECT_EQ(STOR_WriteUserFont(2, -1, 2, data), 0);
  EXPECT_EQ(STOR_WriteUserFont(3, 0, 1, data), 0);   // the slot holds no data
  EXPECT_EQ(STOR_GetUserFontData(2)[0], 0);          // the first 8 bytes start zeroed
  EXPECT_EQ(STOR_GetUserFontData(2)[8], 1);
  // Argument 1 gives the bytes in use, which drop to 0 once the fonts are freed; argument 0 gives
  // the total.
  EXPECT_EQ(STOR_GetFontMemory(1), 16);
  EXPECT_EQ(STOR_GetFontMemory(0), 128 * 1024);

  // A failed request still releases what the slot held, so a caller cannot count on keeping the
  // old font.
  EXPECT_EQ(STOR_AllocUserFont(2, 8, "small"), 0);   // too small, and the old data is gone
  EXPECT_EQ(STOR_GetUserFontData(2), nullptr);
  EXPECT_EQ(STOR_GetUserFontSlot(2)->size, 0);
  EXPECT_EQ(STOR_AllocUserFont(6, 100, "x"), 0);
  EXPECT_EQ(STOR_AllocUserFont(0, STOR_USER_FONT_MAX + 1, "x"), 0);
  EXPECT_EQ(STOR_AllocUserFont(0, STOR_USER_FONT_MAX, "x"), 1);
  EXPECT_EQ(STOR_GetUserFontSlot(6), nullptr);
  EXPECT_EQ(STOR_FreeUserFonts(), 1);
  EXPECT_EQ(STOR_GetFontMemory(1), 0);
}

TEST_F(Storage, ScriptSourceAppendAndClose) {
  EXPECT_EQ(STOR_AppendScript("x", 1), 0);   // not open
  ASSERT_EQ(STOR_OpenScript("main"), 1);
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xA0 escape.
  const char line[] = "a\xA0" "b\r\n";
  EXPECT_EQ(STOR_AppendScript(line, 5), 1);
  EXPECT_EQ(STOR_AppendScript(line, 0), 0);
  EXPECT_EQ(STOR_AppendScript("c\r\n\r\n", 5), 1);
  STOR_CloseScript();
  // Byte 0xA0 has become a space, and closing has dropped the CR LF pairs at the end; the lone LF
  // of the next script stays.
  EXPECT_STREQ(STOR_GetScriptSource(nullptr), "a b\r\nc");
  EXPECT_EQ(STOR_AppendScript("x", 1), 0);   // closed again

  STOR_OpenScript("main");
  STOR_AppendScript("c\n", 2);
  STOR_CloseScript();
  EXPECT_STREQ(STOR_GetScriptSource(nullptr), "c\n");

  STOR_OpenScript("main");
  std::vector<char> big(262142, 'x');
  // The vector holds one byte less than this length, so the refusal must come before anything is
  // copied.
  EXPECT_EQ(STOR_AppendScript(big.data(), 262143), 0);   // would reach 262,143: refused as a whole
  EXPECT_EQ(STOR_GetScriptLength(), 0);
  EXPECT_EQ(STOR_AppendScript(big.data(), 262142), 1);
  EXPECT_EQ(STOR_AppendScript("y", 1), 0);
  EXPECT_EQ(STOR_GetScriptLength(), 262142);
}
