// Page-table helpers, line texts, page checks with their problem marks, expression texts and the
// page preview.
#include "link/page_helpers.h"
#include "terminal/core/record_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/line_templates.h"
#include "link/page_checks.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

// A page counts as used through its name, so this is enough to occupy a slot of the table.
void NamePage(int page, const char* text) {
  EEP_PageDef* p = APPL_GetPage(page);
  p->header.pageNr = page;
  std::snprintf(p->header.name, sizeof p->header.name, "%s", text);
}

// Returns a reference into the page table itself, so that a test can set further fields of the
// stored line directly.
EEP_Command& DisplayLine(int page, int n, const char* vn, const char* text = "x") {
  EEP_Command& line = APPL_GetPage(page)->lines[n];
  InitDisplayLineWithText(&line, text);
  std::snprintf(line.u.displ.varName, sizeof line.u.displ.varName, "%s", vn);
  return line;
}

class PageHelpers : public ::testing::Test {
 protected:
  // Boots without running the application, then empties pages and variables so that each test sees
  // only what it creates. The page count of 8 limits the searches to pages 0 to 7, and the problem
  // marks are global, so old ones have to be wiped.
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    APPL_ClearPages();
    VAR_ClearAll();
    APPL_GeneralSettings().nr_display_pages = 8;
    std::memset(LineProblemFlags, 0, sizeof LineProblemFlags);
  }
  void TearDown() override { Harness_Shutdown(); }
};

TEST_F(PageHelpers, NamesAndSlots) {
  NamePage(0, "Main");
  NamePage(1, "Main02");
  NamePage(3, "ABCDEFGHIJKLMNOP");
  char out[17];
  // "Main" and "Main02" are both taken, so the number goes on to 03.
  EXPECT_EQ(MakeUniquePageName("Main", out), 1);
  EXPECT_STREQ(out, "Main03");
  // The 17 characters are first cut to 16, which is the name of page 3. There is no room to append
  // a number, so it replaces the last two characters.
  EXPECT_EQ(MakeUniquePageName("ABCDEFGHIJKLMNOPQ", out), 1);
  EXPECT_STREQ(out, "ABCDEFGHIJKLMN02");
  EXPECT_EQ(MakeUniquePageName("", out), 1);
  EXPECT_STREQ(out, "NewPg");
  // The searched name is cut to 16 characters like the stored one, so a longer text still finds
  // its page, whereas the shorter "Mai" below does not match "Main".
  EXPECT_EQ(FindPageByName("ABCDEFGHIJKLMNOPXYZ"), 3);
  EXPECT_EQ(FindPageByName("Mai"), -1);
  EXPECT_EQ(FindFreePage(0), 2);
  // A negative start is treated as page 0.
  EXPECT_EQ(FindFreePage(-5), 2);
  APPL_GetPage(2)->header.name[0] = '\xFF';   // erased counts as free
  EXPECT_EQ(FindFreePage(1), 2);
  for (int p = 4; p < 8; ++p) NamePage(p, "x");
  NamePage(2, "y");
  EXPECT_EQ(FindFreePage(0), -1);
  // With all eight pages taken the result is one past the last, not -1 as from FindFreePage.
  EXPECT_EQ(NextFreePageIndex(0), 8);
  // A pending inserted page whose name begins with "-sys" is given index 255 instead of the next
  // regular one.
  strcpy(InsertedPageName, "-sys");
  EXPECT_EQ(NextFreePageIndex(0), 255);
  InsertedPageName[0] = 0;
  EXPECT_EQ(CountNamedPages(), 8);
  // The count is also left in this global.
  EXPECT_EQ(NamedPageCount, 8);
}

TEST_F(PageHelpers, SortAdaptAndCopy) {
  NamePage(1, "Sorted");
  DisplayLine(1, 0, "").u.displ.y = 50;
  APPL_GetPage(1)->lines[1].type = LINE_COMMAND;
  strcpy(APPL_GetPage(1)->lines[1].u.cmd.text, "a=1");
  DisplayLine(1, 2, "").u.displ.y = 10;
  DisplayLine(1, 5, "").u.displ.y = 30;
  // Sorts by y only among the slots that hold display lines: 50, 10 and 30 in slots 0, 2 and 5
  // become 10, 30 and 50 in those same slots. The command in slot 1 and the gaps stay where they
  // are.
  EXPECT_EQ(SortPageLines(1, LINE_DISPLAY), 1);
  const EEP_Command* l = APPL_GetPage(1)->lines;
  EXPECT_EQ(l[0].u.displ.y, 10);
  EXPECT_EQ(l[2].u.displ.y, 30);
  EXPECT_EQ(l[5].u.displ.y, 50);
  EXPECT_EQ(l[1].type, LINE_COMMAND);
  EXPECT_EQ(SortPageLines(99, LINE_DISPLAY), 0);   // logged, nothing touched

  EEP_PageDef* page = APPL_GetPage(1);
  page->header.designWidth = 320;
  page->header.designHeight = 240;
  // The page already has this size, so there is nothing to adapt. A target only 32 pixels wide is
  // refused below.
  EXPECT_EQ(CanAdaptPage(320, 240, page), 0);
  EXPECT_EQ(CanAdaptPage(640, 480, page), 1);
  EXPECT_EQ(CanAdaptPage(32, 480, page), 0);
  // The flag rules out the adaptation, and the design size must then stay untouched too.
  page->header.flags = PFL_NO_SCALE;
  EXPECT_EQ(AdaptPageToDisplay(640, 480, page), 0);
  EXPECT_EQ(page->header.designWidth, 320);
  page->header.flags = 0;
  page->lines[0].u.displ.x = 100;
  // From 320 by 240 to 640 by 480 doubles both directions: x goes from 100 to 200 and y from 10 to
  // 20. The new design size is stored, so that a second call does not scale again.
  EXPECT_EQ(AdaptPageToDisplay(640, 480, page), 1);
  EXPECT_EQ(page->header.designWidth, 640);
  EXPECT_EQ(page->lines[0].u.displ.x, 200);
  EXPECT_EQ(page->lines[0].u.displ.y, 20);

  static EEP_PageDef copy;
  Page.header.designWidth = 123;
  Page.lines[4].cmd.type = LINE_COMMAND;
  strcpy(Page.lines[4].cmd.u.cmd.text, "x=2:y=3");
  StoredPageFromDisplayPage(&Page, &copy);
  EXPECT_EQ(copy.header.designWidth, 123);
  EXPECT_STREQ(copy.lines[4].u.cmd.text, "x=2:y=3");

  char text[32];
  // The copy stops at the colon and returns the length, while GetLineText gives the whole line.
  EXPECT_EQ(CopyLineText(text, sizeof text, 4, 0), 3);   // a command line up to its first command
  EXPECT_STREQ(text, "x=2");
  EXPECT_STREQ(GetLineText(4), "x=2:y=3");
  EXPECT_EQ(GetLineText(-1), nullptr);
}

// Adapting a stored page is the scaling the terminal does while it shows a page of another size:
// positions and sizes stay on the screen, plain text takes the built-in font that fills the scaled
// cell best, and polyline points are rewritten in the line's text.
TEST_F(PageHelpers, AdaptingAPageKeepsItsLinesOnTheScreen) {
  EEP_PageDef* page = APPL_GetPage(1);
  std::memset(page, 0, sizeof *page);
  std::strcpy(page->header.name, "small");
  page->header.designWidth = 240;
  page->header.designHeight = 128;
  // The factors are 320/240 = 1.333 across and 240/128 = 1.875 down. In the first row x 256 would
  // become 341 and y 408, so both are held at the last pixel, 319 and 239. In the third row x 200
  // gives 266 and the width 80 is cut to the 54 pixels left, and the height 75 likewise to 53. The
  // polyline points are scaled but not cut: 59 and 39 become 79 and 73.
  struct Case {
    int x, y, w, h, font;
    const char* format;
    int ax, ay, aw, ah, afont;   // after the adaptation to 320 x 240
    const char* aformat;
  } cases[] = {
      {256, 218, 0, 0, 2, "Next >", 319, 239, 0, 0, 3, "Next >"},   // font 2's cell 8 x 15: font 3 fits best
      {8, 8, 0, 0, 2, "Title", 10, 15, 0, 0, 3, "Title"},
      {200, 100, 60, 40, 0, "\\li(0,0,59,39)", 266, 187, 54, 53, 0, "\\li(w=2;0,0,79,73)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    EEP_Command& l = page->lines[n++];
    APPL_InitDisplayLine(&l);
    l.u.displ.x = int16_t(c.x);
    l.u.displ.y = int16_t(c.y);
    l.u.displ.width = int16_t(c.w);
    l.u.displ.height = int16_t(c.h);
    l.u.displ.font = uint8_t(c.font);
    l.u.displ.zoomX = l.u.displ.zoomY = 16;
    std::strcpy(l.u.displ.format, c.format);
  }
  // All lines are adapted by this one call, as on a real page, so the results are read back in a
  // second loop.
  ASSERT_EQ(AdaptPageToDisplay(320, 240, page), 1);
  n = 0;
  for (const Case& c : cases) {
    const EEP_DisplDef& d = page->lines[n++].u.displ;
    SCOPED_TRACE(c.format);
    EXPECT_EQ(d.x, c.ax);
    EXPECT_EQ(d.y, c.ay);
    EXPECT_EQ(d.width, c.aw);
    EXPECT_EQ(d.height, c.ah);
    EXPECT_EQ(d.font, c.afont);
    EXPECT_STREQ(d.format, c.aformat);
  }
  EXPECT_EQ(page->header.designWidth, 320);
  EXPECT_EQ(page->header.designHeight, 240);
}

// Nine lines with one situation each: unknown variable, lower-case name, known variable,
// placeholder, missing bracket, OBD call, bad and good menu link, and an event. The totals and the
// mark of each line are then compared.
TEST_F(PageHelpers, CheckCountsAndMarksProblems) {
  TerminalConstants.max_nr_of_variables = 255;
  std::strcpy(VAR_GetDef(0)->name, "Known");
  NamePage(0, "Main");
  NamePage(2, "Check");
  // Counted among the placeholders, yet marked as an expression problem, so counter and mark
  // differ for this line.
  DisplayLine(2, 0, "Unknown + 1");
  DisplayLine(2, 1, "pn * 2");
  DisplayLine(2, 2, "Known * 2");
  DisplayLine(2, 3, "<SelectMe>");
  DisplayLine(2, 4, "1 + (2");
  DisplayLine(2, 5, "obd(1,2)");
  // No page has this name, while "Main" in the next item is page 0. Both count as menu items, but
  // only this one as a bad link.
  EEP_Command& menu = DisplayLine(2, 6, "g(\"Nowhere\")");
  menu.u.displ.flags = LFL_MENU_ITEM;
  EEP_Command& good = DisplayLine(2, 7, "g(\"Main\")");
  good.u.displ.flags = LFL_MENU_ITEM;
  APPL_GetPage(2)->lines[8].type = LINE_EVENT;
  std::strcpy(APPL_GetPage(2)->lines[8].u.evt.event, "pe");
  std::strcpy(APPL_GetPage(2)->lines[8].u.evt.reaction, "x=1");

  // Checking moves through the lines of another page, so the interpreter's own location is kept
  // here to show that it is unchanged afterwards.
  const IntpLocationRec before = IntpLocation;
  PageCheckStats stats;
  EXPECT_EQ(CheckPageDisplayLines(2, &stats, 0), 1);
  EXPECT_EQ(stats.linesUsed, 9);
  EXPECT_EQ(stats.menuItems, 2);
  EXPECT_EQ(stats.badMenuLinks, 1);
  EXPECT_EQ(stats.firstBadMenuLink, 6);
  EXPECT_EQ(stats.placeholders, 2);       // the placeholder and the unknown upper-case variable
  EXPECT_EQ(stats.firstPlaceholder, 0);
  EXPECT_EQ(stats.varRefsChecked, 2);     // Unknown and Known; the lower-case name is no reference
  EXPECT_EQ(stats.obdLines, 1);
  EXPECT_EQ(stats.events, 1);
  EXPECT_EQ(stats.expressionErrors, 1);
  EXPECT_EQ(stats.firstExpressionError, 4);
  // Only the beginning is compared, up to the bracket that opens the reason, so the test does not
  // depend on the wording of the error.
  EXPECT_EQ(std::string(stats.firstErrorText).rfind("Error in expression, page 2, line 4 : 1 + (2 (", 0), 0u)
      << stats.firstErrorText;
  const uint32_t* marks = LineProblemFlags[2];
  EXPECT_EQ(marks[0], PAGE_MARK_EXPRESSION);
  EXPECT_EQ(marks[1], 0u);
  EXPECT_EQ(marks[2], 0u);
  EXPECT_EQ(marks[3], PAGE_MARK_PLACEHOLDER);
  EXPECT_EQ(marks[4], PAGE_MARK_EXPRESSION);
  EXPECT_EQ(marks[6], PAGE_MARK_MENU_LINK);
  EXPECT_EQ(marks[7], 0u);
  EXPECT_EQ(IntpLocation.page, before.page);
  EXPECT_EQ(IntpLocation.line, before.line);
  EXPECT_EQ(CheckPageDisplayLines(5, &stats, 0), 0);   // an empty page
}

// A whole result is written without decimals, so 1.5*2 gives 3, and strings come back in their
// quotes, which keeps an empty string visible.
TEST_F(PageHelpers, ExpressionTexts) {
  struct Case {
    const char* expression;
    int error;
    const char* text;
  } cases[] = {{"6*7", 0, "42"}, {"1.5*2", 0, "3"}, {"\"ab\"", 0, "\"ab\""}, {"\"\"", 0, "\"\""}};
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(EvalExpressionToText(c.expression, out, sizeof out), c.error) << c.expression;
    EXPECT_STREQ(out, c.text) << c.expression;
  }
  char out[32];
  EXPECT_NE(EvalExpressionToText("(1+", out, sizeof out), 0);

  // Position 9 lies inside Speed and gives just that name. Position 4 on sin and position 7 on its
  // bracket both give the whole call, but on the bracket there is no identifier. Position 29 lies
  // in Oil_Temp: the expression takes the full name, the identifier ends at the underscore. The
  // bracket inside the quoted text must not be paired with a real one.
  const char* line = "x = sin(Speed * 2) + \"a (b\" Oil_Temp";
  struct At {
    int position;
    const char* expression;
    const char* identifier;
  } at[] = {{9, "Speed", "Speed"}, {7, "sin(Speed * 2)", ""}, {29, "Oil_Temp", "Oil"}, {4, "sin(Speed * 2)", "sin"}};
  for (const At& a : at) {
    char e[40], id[40];
    ExtractExpressionAt(line, a.position, e, sizeof e);
    ExtractIdentifierAt(line, a.position, id, sizeof id);
    EXPECT_STREQ(e, a.expression) << a.position;
    EXPECT_STREQ(id, a.identifier) << a.position;
  }
}

TEST_F(PageHelpers, AudioFileRegistry) {
  IntpLocation = {-1, 3, 7};
  RegisterAudioFileName("Alarm.wav");
  RegisterAudioFileName("ALARM.WAV");   // the same name again updates its entry
  RegisterAudioFileName("");
  RegisterAudioFileName("\x01x");
  int used = 0;
  // A name starting with a space or a control character counts as unused, so the empty name and
  // the one starting with a control byte must not have taken a slot.
  for (int i = 0; i < MAX_FILE_REFS; ++i) used += APPL_GetFileRef(i)->name[0] > ' ';
  EXPECT_EQ(used, 1);
  EXPECT_STREQ(APPL_GetFileRef(0)->name, "ALARM.WAV");
  EXPECT_EQ(APPL_GetFileRef(0)->page, 3);
  EXPECT_EQ(APPL_GetFileRef(0)->line, 7);
  EXPECT_GT(APPL_GetFileRef(0)->date, 20000101);
  // One of the 64 slots is already taken, so only sound_number_0 to sound_number_62 fit and the
  // last seven names find no room.
  for (int i = 0; i < 70; ++i) RegisterAudioFileName(("sound_number_" + std::to_string(i)).c_str());
  EXPECT_STREQ(APPL_GetFileRef(63)->name, "sound_number_62");   // 64 entries; later names are not stored
}

TEST(PagePreview, SamePixelsAsTheHarnessAndNothingChanged) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  RequestPageSwitch(3, "harness");
  Harness_Tick(60);
  ASSERT_EQ(CurrentPageNumber(), 3);
  // Kept as the reference: page 3 as drawn by the normal way of showing it.
  const HarnessImage shown = Harness_Screen();
  // Another page on screen, with no time passing so that the live values stay as they were.
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  static DisplayPage working;
  // A full copy of the working page, compared byte by byte after the preview to catch any change
  // to it.
  working = Page;
  const HarnessImage before = Harness_Screen();
  // If both screens looked alike, the comparison after the preview would pass without anything
  // having been drawn.
  ASSERT_FALSE(before.rgb == shown.rgb);

  EXPECT_EQ(RenderPageForPreview(3), 1);
  // The preview draws into the same frame buffer that the harness reads, so the screen shows page
  // 3 although the current page is still 0.
  EXPECT_TRUE(Harness_Screen().rgb == shown.rgb);
  EXPECT_EQ(CurrentPageNumber(), 0);
  EXPECT_EQ(std::memcmp(&Page, &working, sizeof working), 0);   // the working page as it was
  EXPECT_EQ(PreviewRenderActive, 0);
  EXPECT_EQ(OfflineRendering, 0);
  // A page number that does not exist is refused.
  EXPECT_EQ(RenderPageForPreview(200), 0);
  Harness_Shutdown();
}

// Every page update leaves the host a copy of the frame buffer as the update drew it.
TEST(PageUpdateSnapshot, FollowsEachPageUpdate) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  for (int page : {1, 3}) {
    RequestPageSwitch(page, "harness");
    Harness_Tick(4);
    ASSERT_EQ(CurrentPageNumber(), page);
    // Called directly, with no tick between the update and the comparison that could draw
    // something newer into the frame buffer.
    UpdatePage(PAGE_REASON_APP);
    size_t bytes = size_t(LCD_BytesPerRow()) * size_t(LCD_GetHeight());
    EXPECT_EQ(std::memcmp(GetPageUpdateSnapshot(), LCD_FrameBuffer(LCD_BlinkPhase()), bytes), 0) << page;
  }
  Harness_Shutdown();
}

// The page snapshot takes only the rows written since the one before. After every kind of writer
// it must still equal the whole frame buffer the blink phase shows, at every depth: the driver's
// own boxes, pixels and glyphs, a graphics context on the screen, a pointer the driver handed out
// and written through far beyond its row, a whole buffer written at once (as the page editor puts
// its saved buffers back), a buffer the draw mode writes alone, and a change of blink phase.
TEST(PageUpdateSnapshot, EqualsTheFrameBufferAfterEveryWriter) {
  // Covers 16, 8, 4 and 1 bit per pixel, with one and with two buffers, since the row length and
  // the way a pixel is written change with them.
  struct Depth {
    int width, height, bpp, twoBuffers;
  } depths[] = {{800, 480, 16, 1}, {320, 240, 8, 1}, {320, 240, 4, 1}, {320, 240, 1, 0}, {800, 800, 16, 0}};
  // A fixed seed repeats the same values in each run, so a failure can be reproduced. The shift
  // drops the low bits, which repeat after short periods in this kind of generator.
  uint32_t seed = 99;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  std::vector<uint8_t> whole(LCD_FRAMEBUFFER_SIZE);
  struct Writer {
    const char* name;
    std::function<void()> write;
  };
  // Each entry writes in a different way, and they run in this order. The last one draws nothing:
  // it only changes which buffer is shown, so rows that were not written may still differ from the
  // previous snapshot.
  const Writer writers[] = {
      {"box", [&] { LCD_FillBox(10, 20, 200, 40, 0x55, 0xAA); }},
      {"solid box", [&] { LCD_FillBox(0, LCD_GetHeight() - 3, LCD_GetWidth() - 1, LCD_GetHeight() - 1, 0xFF, 0xFF); }},
      {"pixel", [&] { LCD_SetPixel(int(next() % 300), int(next() % 230)); }},
      {"pixel value", [&] { LCD_PutPixelValue(7, 211, next(), 3); }},
      {"glyphs", [&] {
         LCD_SetFont(Font8x16);
         for (int i = 0; i < 6; ++i) LCD_DrawChar(30 + 9 * i, 61, uint32_t('A' + i));
       }},
      {"graphics context", [&] {
         GFX_Context c;
         GFX_InitScreenContext(&c);
         GFX_FillRect(&c, 50, 100, 120, 190, int32_t(next() & 0xFFFF));
       }},
      {"pointer", [&] {
         const int bytesPerRow = LCD_BytesPerRow();
         // At 16 bits per pixel the address comes from a different function, and its pointer is
         // turned into a byte pointer so that the row step below is in bytes at each depth.
         uint8_t* p = LCD_BitsPerPixel() == 16 ? reinterpret_cast<uint8_t*>(LCD_GetPixelAddr16(3, 5)) : LCD_GetPixelAddr(3, 5);
         // Starting at row 5, this touches every seventh row down to row 103, although the driver
         // was asked for one pixel only. Marking just that pixel's row as written would leave the
         // others out of the snapshot.
         for (int row = 0; p && row < 100; row += 7) p[row * bytesPerRow] = uint8_t(next());
       }},
      {"whole buffer", [&] {
         for (uint8_t& b : whole) b = uint8_t(next());
         std::memcpy(const_cast<uint8_t*>(LCD_FrameBuffer(0)), whole.data(), whole.size());
         std::memcpy(const_cast<uint8_t*>(LCD_FrameBuffer(1)), whole.data(), whole.size());
         // The copies above go around the driver, which cannot see them. Without this call the
         // snapshot would keep its old rows.
         LCD_MarkAllWritten();
       }},
      {"second buffer alone", [&] {
         LCD_SetDrawMode(LCD_MODE_BUF2);
         LCD_FillBox(60, 150, 90, 160, 0xFF, 0xFF);
         // Back to normal, or the following writers would go on drawing to the second buffer
         // alone.
         LCD_SetDrawMode(LCD_MODE_NORMAL);
       }},
      {"blink phase", [&] { LcdState.blinkPhase ^= 1; }},
  };
  for (const Depth& d : depths) {
    LCD_SetGeometry(d.width, d.height, d.bpp, d.twoBuffers);
    LCD_Init();
    // Each round ends with a flip of the blink phase, so successive rounds run with opposite
    // buffers shown.
    for (int round = 0; round < 3; ++round) {
      for (const Writer& w : writers) {
        SCOPED_TRACE(std::to_string(d.bpp) + " bpp, " + w.name + ", round " + std::to_string(round));
        // New colours each time, so that drawing at the same place again really changes the pixels
        // instead of repeating them.
        LCD_SetFgColor(uint16_t(next()));
        LCD_SetBgColor(uint16_t(next()));
        w.write();
        // Taken after every single writer, so that a row one of them failed to report cannot be
        // covered up by the next.
        SnapshotFrameBufferAfterPageUpdate();
        // Compares the whole buffer and not just the visible part; it stops at the first
        // difference, since later snapshots build on this one.
        ASSERT_EQ(std::memcmp(GetPageUpdateSnapshot(), LCD_FrameBuffer(LCD_BlinkPhase()), LCD_FRAMEBUFFER_SIZE), 0);
      }
    }
  }
  // Blink phase and geometry are global driver state, so both are put back for the tests that
  // follow.
  LcdState.blinkPhase = 0;
  LCD_SetGeometry(800, 480, 16, 1);
  LCD_Init();
}

}  // namespace
