// The "All Pages" picture: thumbnail sizes, the height cap, hits and the page cursor.
#include "design/pages/page_overview.h"
#include "design/pages/app_checks.h"
#include "design/pages/tests/page_test_support.h"
#include "platform/clock.h"
#include "shell/main_timer.h"
#include "terminal/display/lcd_sim.h"
#include "terminal/display/page_state.h"

namespace {

// Stretched thumbnails are the LCD size divided: 320x240 by 4 gives 80x60, and 800x480 gives
// 200x120, of which the height is held at 100. Unstretched ones keep the LCD size within bounds:
// 40x30 is raised to 128x50 and 1024x600 lowered to 800x400.
TEST(PageOverviewLayout, ThumbnailSizesFollowTheLcd) {
  struct Case {
    int w, h;
    bool stretch;
    int divisor, tw, th;
  } cases[] = {
      {40, 30, false, 1, 128, 50},
      {800, 480, true, 4, 200, 100},
      {320, 240, true, 4, 80, 60},
      {180, 90, true, 2, 90, 45},
      {320, 240, false, 1, 320, 240},
      {1024, 600, false, 1, 800, 400},
  };
  for (const Case& c : cases) {
    const OverviewLayout l = ComputeOverviewLayout(c.w, c.h, c.stretch, 900, 10);
    EXPECT_EQ(l.divisor, c.divisor) << c.w << "x" << c.h;
    EXPECT_EQ(l.thumbWidth, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(l.thumbHeight, c.th) << c.w << "x" << c.h;
    // The two extra pixels are a border of one pixel on each side of the thumbnail.
    EXPECT_EQ(l.cellWidth, c.tw + 2);
    EXPECT_GE(l.columns, 3);
    EXPECT_LE(l.imageWidth, 1288);
  }
  // 320 wide thumbnails in a 900 wide view: a = 107 + 900 -> 3 columns of 322, 966 + 8 wide.
  const OverviewLayout l = ComputeOverviewLayout(320, 240, false, 900, 10);
  EXPECT_EQ(l.columns, 3);
  EXPECT_EQ(l.imageWidth, 974);
  // Ten pages in 3 columns need 4 rows of 242 pixels, with 20 more for the margins: 988.
  EXPECT_EQ(l.imageHeight, 4 * 242 + 20);
}

TEST(PageOverviewLayout, TallPagesStopAtTheHeightCap) {
  const OverviewLayout l = ComputeOverviewLayout(320, 400, false, 900, 256);
  EXPECT_EQ(l.imageHeight, OVERVIEW_MAX_IMAGE_HEIGHT);
  int lastTop = 0;
  // The first callback tells whether a page is in use, the second receives each rectangle as it is
  // placed, so lastTop ends with the top of the lowest row.
  const int placed = PlaceOverviewThumbs(l, 256, [](int) { return true; },
                                         [&](int, const OverviewRect& r) { lastTop = r.top; });
  // Rows of 403 pixels start at 2, 405, ... 2823; the ninth would start at 3226.
  EXPECT_EQ(placed, 8 * 3);
  EXPECT_EQ(lastTop, 2 + 7 * 403);
  EXPECT_EQ(LastThumbPage, 23);
  // Eight rows of three hold pages 0 to 23, so page 24 is the first without a place. Its rectangle
  // must be zeroed, or a click could hit a position left from an earlier layout.
  const OverviewRect& notDrawn = OverviewThumbRects[24];
  EXPECT_EQ(notDrawn.left | notDrawn.top | notDrawn.right | notDrawn.bottom, 0);
  EXPECT_EQ(PageAtOverviewPos(0, 0, 256), -1);   // zero rectangles are never hit
}

using PageOverview = PageTest;

TEST_F(PageOverview, ClicksSelectPagesAndBesideTheLastPlaceTheBar) {
  UsePages(0, 4);
  const OverviewLayout l = ComputeOverviewLayout(320, 240, true, 300, 5);   // 82 x 62 cells, 4 columns
  ASSERT_EQ(l.columns, 4);
  // Page 2 is not in use: it gets no rectangle and page 3 takes its cell.
  PlaceOverviewThumbs(l, 5, [](int page) { return page != 2; });
  // Cells are handed out to used pages in turn: page 3 takes the third cell at x 166 and page 4
  // the fourth at 248.
  EXPECT_EQ(OverviewThumbRects[3].left, 2 + 2 * 82);
  EXPECT_EQ(OverviewThumbRects[4].left, 2 + 3 * 82);
  EXPECT_EQ(OverviewThumbRects[4].top, 2);
  // Page 1 covers x 84 to 165 and y 2 to 63; these two checks probe its first and last corner.
  EXPECT_EQ(PageAtOverviewPos(2 + 82, 2, 5), 1);            // border included
  EXPECT_EQ(PageAtOverviewPos(2 + 2 * 82 - 1, 63, 5), 1);
  EXPECT_EQ(PageAtOverviewPos(2 + 2 * 82 + 1, 10, 5), 3);

  OverviewMouseDown(2 + 2 * 82 + 1, 10);
  EXPECT_EQ(CurrentPageNr, 3);
  EXPECT_EQ(OverviewSelectedPage, 3);
  EXPECT_EQ(OverviewClickOutside, 0);
  // On a selected page the cursor takes the cell's width and is not enabled. The last argument is
  // the vertical scroll position and is taken off the top: 2 - 10 = -8.
  OverviewCursor c = PlaceOverviewCursor(CurrentPageNr, l, 0, 10);
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(c.left, OverviewThumbRects[3].left);
  EXPECT_EQ(c.top, OverviewThumbRects[3].top - 10);
  EXPECT_EQ(c.width, 82);

  // Beside the last thumbnail: nothing selected, the bar stands after page 4.
  UpdateRequestFlags = 0;
  // The single row of cells ends at y 63, so this click hits no page. The current page stays 3;
  // the bar appears because OverviewClickOutside is set and a redraw is requested.
  OverviewMouseDown(300, 100);
  EXPECT_EQ(OverviewClickOutside, 1);
  EXPECT_EQ(CurrentPageNr, 3);
  EXPECT_TRUE(UpdateRequestFlags & UPD_CURRENT_PAGE);
  c = PlaceOverviewCursor(CurrentPageNr, l, 0, 0);
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.left, OverviewThumbRects[4].right + 5);
  EXPECT_EQ(c.top, OverviewThumbRects[4].top);
  EXPECT_EQ(c.width, 20);
  EXPECT_EQ(c.height, 62);

  // "Insert page (from buffer)" after that click fills the first free slot.
  ASSERT_EQ(CopyPageToBuffer(1), 1);
  Pop_InsertPageFromBufferClick();
  // P0 to P4 are in use, so the paste takes slot 5 and the pages before it keep their places.
  EXPECT_TRUE(APPL_PageExists(5));
  EXPECT_EQ(PageName(3), "P3");
  EXPECT_EQ(PageName(4), "P4");
}

}  // namespace

namespace {

TEST_F(PageOverview, ThumbnailsAreThePagesAsTheTerminalDrawsThem) {
  UsePages(0, 2);
  for (int page = 0; page < 3; ++page) {
    // Text and height differ from page to page (y 10, 22, 34), so a thumbnail in the wrong cell
    // would show up as differing pixels.
    SetLine(page, 0, LINE_DISPLAY, 10 + 12 * page);
    std::snprintf(APPL_GetPageLine(page, 0)->u.displ.format, 32, "Page number %d", page);
  }
  struct Case {
    bool stretch;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    OverviewOptions options;
    options.stretch = c.stretch;
    OverviewPicture picture;
    OverviewCursor cursor;
    OverviewRendering = 0;
    // Without an outside click the cursor stands on the current page, which is what the check of
    // cursor.left relies on.
    OverviewClickOutside = 0;
    CurrentPageNr = 1;
    ASSERT_EQ(RefreshPageOverview(UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE, options, picture, cursor), 1);
    EXPECT_EQ(OverviewRendering, 0);
    EXPECT_EQ(LastThumbPage, 2);
    EXPECT_EQ(cursor.left, OverviewThumbRects[1].left);
    const OverviewLayout l = ComputeOverviewLayout(LcdSim.width, LcdSim.height, c.stretch, options.viewWidth, 10);
    ASSERT_EQ(picture.width, l.imageWidth);
    ASSERT_EQ(picture.height, l.imageHeight);
    EXPECT_EQ(picture.pixels[0], LcdSim_Pixel(0, 0, 255));
    for (int page = 0; page < 3; ++page) {
      // The picture is already finished; now each page is drawn on the simulated display to serve
      // as the reference for its thumbnail.
      ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, page), 1);
      const HarnessImage screen = Harness_Screen();
      ASSERT_GT(screen.width, 0);
      const OverviewRect& cell = OverviewThumbRects[page];
      int differences = 0;
      for (int ty = 0; ty < l.thumbHeight && ty < screen.height; ++ty)
        for (int tx = 0; tx < l.thumbWidth && tx < screen.width; ++tx) {
          // Stretching picks one source pixel for each target pixel, without averaging: with a 320
          // wide screen and an 80 wide thumbnail, tx 5 reads column 20. Integer division has to
          // round as the renderer does for an exact match.
          const int sx = c.stretch ? tx * screen.width / l.thumbWidth : tx;
          const int sy = c.stretch ? ty * screen.height / l.thumbHeight : ty;
          const uint8_t* rgb = &screen.rgb[(static_cast<size_t>(sy) * screen.width + sx) * 3];
          const uint32_t want = LcdSim_Pixel(rgb[0], rgb[1], rgb[2]);
          const int px = cell.left + 1 + tx, py = cell.top + 1 + ty;
          // A cell may reach past the picture's edge; those pixels are skipped, since the index
          // would run into the next row or past the end.
          if (px >= picture.width || py >= picture.height) continue;
          if (picture.pixels[static_cast<size_t>(py) * picture.width + px] != want) ++differences;
        }
      EXPECT_EQ(differences, 0) << "page " << page << (c.stretch ? " stretched" : "");
    }
  }
}

}  // namespace

namespace {

// The hook's lambda captures nothing, so the flag it reads has to live outside the test.
bool allPagesShown = false;

// Requests gather as bits in UpdateRequestFlags while the tab is hidden. The first tick with the
// tab shown serves both with one rendering and clears them, so the second tick finds nothing to
// do.
TEST_F(PageOverview, RequestsWaitForTheTabAndRenderOnce) {
  UsePages(0, 1);
  SetLine(0, 0, LINE_DISPLAY, 10);
  MainTimerHook.allPagesTabShown = [] { return allPagesShown ? 1 : 0; };
  MainTimerHook.pageOverviewPass = PageOverview_TimerPass;
  Plat_UseVirtualClock(true);
  // A fresh state starts the count of renderings at 0.
  OverviewWindow = OverviewWindowState{};
  allPagesShown = false;
  UpdateRequestFlags = UPD_PAGE_CONTENTS;
  MainTimer_Tick();
  UpdateRequestFlags |= UPD_CURRENT_PAGE;
  MainTimer_Tick();
  EXPECT_EQ(OverviewWindow.renders, 0);
  EXPECT_EQ(UpdateRequestFlags, UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE);

  allPagesShown = true;
  MainTimer_Tick();
  MainTimer_Tick();
  EXPECT_EQ(OverviewWindow.renders, 1);
  EXPECT_EQ(UpdateRequestFlags, 0u);
  EXPECT_GT(OverviewWindow.picture.width, 0);
  EXPECT_TRUE(OverviewWindow.cursor.valid);

  // Hooks and clock outlive the test; left in place, they would make later timer ticks run the
  // overview pass.
  MainTimerHook.allPagesTabShown = nullptr;
  MainTimerHook.pageOverviewPass = nullptr;
  Plat_UseVirtualClock(false);
}

}  // namespace
