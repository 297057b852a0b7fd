/*
 * Checks the help viewer at three levels: the text found for a page, the layout of that text into
 * glyphs and links, and the window that shows pages and follows links. Layout tests go through Lay
 * and read the returned glyphs, while window tests drive the global HelpWnd and read its fields
 * back. The fixture gives each test a 320 x 240 display at 16 bits, a freshly formatted RAM disk
 * and an initialised window. The last test paints a page into the frame buffer and compares it
 * with a stored picture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/drive_files.h"
#include "terminal/core/flash_manager.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/bios.h"
#include "terminal/system/help_viewer.h"

namespace {

struct Help : ::testing::Test {
  int width = 0, height = 0, depth = 0;
  void SetUp() override {
    // The geometry belongs to the whole process, so it is read before SetGeometry changes it and
    // put back in TearDown for the tests that follow.
    width = LCD_GetWidth();
    height = LCD_GetHeight();
    depth = LCD_BitsPerPixel();
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
    FlashMan_Init(0);
    PFS_FormatRamdisk();
    HelpWnd_Init();
  }
  // The display as it was: the tool's own path to the display (from the terminal constants) keeps
  // the depth it last set and does not see a change made here.
  void TearDown() override {
    LCD_SetGeometry(width, height, depth, 0);
    LCD_Init();
  }
  static HelpLayout Lay(const std::string& text, int width = 300) {
    HelpLayout l;
    HelpWnd_Layout(text, width, 200, 0, 8, true, &l);
    return l;
  }
  // The characters drawn, in order.
  static std::string Drawn(const HelpLayout& l) {
    std::string s;
    // Codes below 32 are left out, so expected texts hold printable characters only.
    for (const HelpGlyph& g : l.glyphs)
      if (g.code >= 32) s += char(g.code);
    return s;
  }
  // A failing ASSERT leaves only this helper, not the test that called it; the test then goes on
  // without the file.
  static void PutRamdisk(const char* name, const std::string& content) {
    PFS_FileCtrlBlock f;
    PFS_InitFileCtrlBlock(&f);
    ASSERT_EQ(PFS_Create(&f, name, 0), 0);
    ASSERT_EQ(PFS_Write(&f, content.data(), int(content.size())), int(content.size()));
    PFS_Close(&f);
  }
};

// Page numbers below zero are special: with -1 the text names a file, with -2 the text is the page
// itself.
TEST_F(Help, PageZeroShowsNothingAndMissingPagesSayWhich) {
  EXPECT_EQ(HelpWnd_ShowPage(0, "x"), 0);
  EXPECT_FALSE(HelpWnd.shown);
  EXPECT_EQ(HelpWnd_GetPageText(8, ""), "Invalid Page (#8)");
  // The file name ends at the blank, so the message names nope.htm without the tag after it.
  EXPECT_EQ(HelpWnd_GetPageText(-1, "nope.htm <b>"), "Invalid Page (nope.htm)");
  EXPECT_EQ(HelpWnd_GetPageText(-2, "<h1>Mine</h1>"), "<h1>Mine</h1>");
  EXPECT_EQ(HelpWnd_ShowPage(5, ""), 1);
  EXPECT_TRUE(HelpWnd.shown);
  EXPECT_NE(HelpWnd.text.find("<h1>Diagnostics</h1>"), std::string::npos);
}

TEST_F(Help, HeadingsUseTheirFontsAndUnknownTagsShowLiterally) {
  HelpLayout l = Lay("<h1>Title</h1>x");
  ASSERT_EQ(Drawn(l), "Titlex");
  // The five letters of the heading use font 13; the x behind the closing tag is back in font 8.
  for (int i = 0; i < 5; i++) EXPECT_EQ(l.glyphs[size_t(i)].font, 13) << i;
  EXPECT_EQ(l.glyphs[5].font, 8);

  l = Lay("<b>a</b><zz>b");
  EXPECT_EQ(Drawn(l), "a<zz>b");
  EXPECT_EQ(l.glyphs[0].bg, 0x0000) << "<b> without '=' is colour 0";
  EXPECT_EQ(l.glyphs[1].bg, 0xFFFF);

  // The quoted </head> must not end the head, or the quote mark after it would be drawn with the
  // body.
  l = Lay("<html><head><title>\"</head>\"</title></head><body>ok</body></html>");
  EXPECT_EQ(Drawn(l), "ok");
}

TEST_F(Help, MacrosExpandAndOtherDollarFormsStay) {
  std::string out;
  // The result is the number of characters the macro takes up in the text: "$RTC$" has 5.
  ASSERT_EQ(HelpWnd_ExpandMacro("$RTC$", &out), 5);
  char now[32];
  BIOS_FormatDateTime("YYYY-MM-DD hh:mm:ss", BIOS_GetUnixTime(), now, sizeof now);
  // Only "YYYY-MM-DD hh" is compared, so a minute or second passing between the two clock readings
  // does no harm. The full length of 19 is checked on its own.
  EXPECT_EQ(out.substr(0, 13), std::string(now).substr(0, 13));
  EXPECT_EQ(out.size(), 19u);
  // An unknown name of three letters shrinks to one '$', while a name of two letters is no macro
  // and stays as written. A known number is padded to four places.
  EXPECT_EQ(Drawn(Lay("a$XYZ$b")), "a$b");
  EXPECT_EQ(Drawn(Lay("a$AB$b")), "a$AB$b");
  EXPECT_EQ(Drawn(Lay("$SCW$")), " 320");
}

TEST_F(Help, OnlyTenLinksCanBeSelectedAndFollowed) {
  std::string page;
  for (int i = 0; i < 11; i++) page += "<a href=" + std::to_string(i + 2) + ">L" + std::to_string(i) + "</a>\n";
  ASSERT_EQ(HelpWnd_ShowPage(-2, page.c_str()), 1);
  EXPECT_EQ(HelpWnd.linkCount, 11);
  EXPECT_EQ(HelpWnd.layout.link[9].target, 11);
  // Ten steps from no selection walk through links 0 to 9.
  for (int i = 0; i < 10; i++) ASSERT_EQ(HelpWnd_FocusStep(1), 1);
  EXPECT_EQ(HelpWnd.selectedLink, 9);
  HelpWnd_FocusStep(1);
  EXPECT_EQ(HelpWnd.selectedLink, -1) << "past the tenth link the focus leaves the links";
  HelpWnd_FollowLink(10);
  EXPECT_EQ(HelpWnd.page, -2) << "the eleventh link does nothing";
  // The eleventh is still drawn as a link.
  HelpLayout l = Lay(page);
  EXPECT_EQ(l.glyphs.back().style & 2, 2);
  // Following a link shows its page; a press and release on it does the same.
  const HelpLink& first = HelpWnd.layout.link[0];
  // The point lies one pixel inside the link's corner. The reference points into the live layout,
  // so it is read only before the release changes the page.
  ASSERT_EQ(HelpWnd_PointerDown(first.left + 1, first.top + 1), 1);
  ASSERT_EQ(HelpWnd_PointerUp(first.left + 1, first.top + 1), 1);
  EXPECT_EQ(HelpWnd.page, 2);
}

TEST_F(Help, LinkActionsReachTheSystemMenu) {
  // The variable is static because a lambda used as a plain function pointer cannot capture
  // locals. It is set to 0 here so that a repeated run starts afresh.
  static int asked;
  asked = 0;
  HelpWnd_SystemMenuRequest = [](int r) { asked = r; };
  HelpWnd_ShowPage(-2, "<a href=InvokeErrorHst>errors</a>");
  HelpWnd_FollowLink(0);
  EXPECT_EQ(asked, 8);
  EXPECT_FALSE(HelpWnd.shown);
  // The request hook is global and would otherwise stay set for later tests.
  HelpWnd_SystemMenuRequest = nullptr;
}

TEST_F(Help, PrevAndNextCycleThroughThePages) {
  HelpWnd_ShowPage(13, "");
  HelpWnd_Command(HELP_ID_NEXT);
  EXPECT_EQ(HelpWnd.page, 1);
  HelpWnd_Command(HELP_ID_PREV);
  EXPECT_EQ(HelpWnd.page, 13);
  HelpWnd_Command(HELP_ID_PREV);
  HelpWnd_Command(HELP_ID_PREV);
  HelpWnd_Command(HELP_ID_PREV);
  HelpWnd_Command(HELP_ID_PREV);
  HelpWnd_Command(HELP_ID_PREV);
  // Five steps back from 13 end at 8. A page without text is not skipped; it shows its message.
  EXPECT_EQ(HelpWnd.page, 8);
  EXPECT_EQ(HelpWnd.text, "Invalid Page (#8)");
  HelpWnd_Command(HELP_ID_EXIT);
  EXPECT_FALSE(HelpWnd.shown);
}

TEST_F(Help, PagesComeFromFlashAndLongFilesAreCut) {
  EXPECT_NE(HelpWnd_GetPageText(1, "").find("KLV Help Index"), std::string::npos);
  // A file on the RAM disk takes the place of the built-in page, but number 50 still gives the
  // built-in index.
  PutRamdisk("ramdisk/index.htm", "<h1>Own index</h1>");
  EXPECT_EQ(HelpWnd_GetPageText(1, ""), "<h1>Own index</h1>");
  EXPECT_NE(HelpWnd_GetPageText(50, "").find("KLV Help Index"), std::string::npos);
  PutRamdisk("ramdisk/long.htm", std::string(3000, 'x'));
  EXPECT_EQ(HelpWnd_GetPageText(-1, "long.htm").size(), 2047u);
}

TEST_F(Help, LongLinesWrapAtWords) {
  // "aaaa bbbb" fills nine of the ten cells, so cccc moves down whole and its last letter stands
  // in the fourth cell, at x = 24.
  HelpLayout l = Lay("aaaa bbbb cccc", 80);   // ten 8-pixel cells per line
  EXPECT_EQ(l.lines, 2);
  EXPECT_EQ(l.glyphs.back().line, 1);
  EXPECT_EQ(l.glyphs.back().x, 3 * 8) << "cccc starts the second line";
}

}  // namespace

#include "terminal/display/gfx_context.h"
#include "terminal/display/tests/golden_compare.h"

namespace {
TEST_F(Help, APageAsAPicture) {
  LCD_ClearScreen();
  HelpWnd_ShowPage(2, "");
  // Set after ShowPage so that the picture is painted with the second link selected.
  HelpWnd.selectedLink = 1;
  GFX_Context screen;   // the text area's painter on a context over the whole screen
  GFX_InitScreenContext(&screen);
  HelpWnd_Paint(&screen);
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture("help_page_system_menu_320", w, h,
                     FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
}
}  // namespace
