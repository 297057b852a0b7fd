// The "All Pages" picture: thumbnail sizes, the height cap, hits and the page cursor.
#include "design/pages/page_overview.h"
#include "design/pages/tests/page_test_support.h"

namespace {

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
    EXPECT_EQ(l.cellWidth, c.tw + 2);
    EXPECT_GE(l.columns, 3);
    EXPECT_LE(l.imageWidth, 1288);
  }
  // 320 wide thumbnails in a 900 wide view: a = 107 + 900 -> 3 columns of 322, 966 + 8 wide.
  const OverviewLayout l = ComputeOverviewLayout(320, 240, false, 900, 10);
  EXPECT_EQ(l.columns, 3);
  EXPECT_EQ(l.imageWidth, 974);
  EXPECT_EQ(l.imageHeight, 4 * 242 + 20);
}

TEST(PageOverviewLayout, TallPagesStopAtTheHeightCap) {
  const OverviewLayout l = ComputeOverviewLayout(320, 400, false, 900, 256);
  EXPECT_EQ(l.imageHeight, OVERVIEW_MAX_IMAGE_HEIGHT);
  int lastTop = 0;
  const int placed = PlaceOverviewThumbs(l, 256, [](int) { return true; },
                                         [&](int, const OverviewRect& r) { lastTop = r.top; });
  // Rows of 403 pixels start at 2, 405, ... 2823; the ninth would start at 3226.
  EXPECT_EQ(placed, 8 * 3);
  EXPECT_EQ(lastTop, 2 + 7 * 403);
  EXPECT_EQ(LastThumbPage, 23);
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
  EXPECT_EQ(OverviewThumbRects[3].left, 2 + 2 * 82);
  EXPECT_EQ(OverviewThumbRects[4].left, 2 + 3 * 82);
  EXPECT_EQ(OverviewThumbRects[4].top, 2);
  EXPECT_EQ(PageAtOverviewPos(2 + 82, 2, 5), 1);            // border included
  EXPECT_EQ(PageAtOverviewPos(2 + 2 * 82 - 1, 63, 5), 1);
  EXPECT_EQ(PageAtOverviewPos(2 + 2 * 82 + 1, 10, 5), 3);

  OverviewMouseDown(2 + 2 * 82 + 1, 10);
  EXPECT_EQ(CurrentPageNr, 3);
  EXPECT_EQ(OverviewSelectedPage, 3);
  EXPECT_EQ(OverviewClickOutside, 0);
  OverviewCursor c = PlaceOverviewCursor(CurrentPageNr, l, 0, 10);
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(c.left, OverviewThumbRects[3].left);
  EXPECT_EQ(c.top, OverviewThumbRects[3].top - 10);
  EXPECT_EQ(c.width, 82);

  // Beside the last thumbnail: nothing selected, the bar stands after page 4.
  UpdateRequestFlags = 0;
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
}

}  // namespace
