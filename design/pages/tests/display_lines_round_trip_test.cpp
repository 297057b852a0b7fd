// The Display Lines grid on real pages: a click never changes a line, and a typed cell reaches the
// simulated display at the next main-timer tick.
#include <algorithm>
#include <cstring>
#include <memory>

#include "design/pages/display_lines_grid.h"
#include "design/pages/tests/page_test_support.h"
#include "terminal/display/page_state.h"

namespace {

// Boots the demo application in the harness, copies a page into a fake grid and drives the grid's
// handlers without any widget. One test compares the page's bytes before and after clicking, the
// other compares the screen before and after typing. Boot has to come first, since it loads the
// pages and attaches the view; the grid is filled after that, and TearDown detaches the view
// before the harness shuts down.
class GridRoundTrip : public ::testing::Test {
protected:
  FakePageView view;
  void Boot(bool run) {
    // Static, so that the path given to appFile as a bare pointer outlives this call.
    static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    HarnessBootOptions boot;
    boot.appFile = demo.c_str();
    boot.run = run;
    ASSERT_EQ(Harness_Boot(boot), 1);
    PageDesign_Reset();
    PageDesign_SetView(&view);
    ChangeSuppressCount = 0;
  }
  void TearDown() override {
    PageDesign_SetView(nullptr);
    Harness_Shutdown();
  }
  void FillGrid(int page) {
    auto& g = view.grid[GRID_DISPLAY_LINES];
    // Row 0 holds the column titles, so line data starts at row 1.
    g.assign(1, std::vector<std::string>(DisplayLinesColumnTitles, DisplayLinesColumnTitles + DLC_COUNT));
    for (const DisplayLineCells& row : DisplayLinesGridRows(page)) g.emplace_back(row.begin(), row.end());
  }
  // Selects every cell of every row of the page and reports a changed byte.
  void ExpectClicksChangeNothing(int page) {
    SetCurrentPageNr(page);
    FillGrid(page);
    auto before = std::make_unique<EEP_PageDef>(*APPL_GetPage(page));
    int rows = view.GridRowCount(GRID_DISPLAY_LINES);
    for (int row = 1; row < rows; ++row)
      for (int col = 0; col < DLC_COUNT; ++col) DisplayLinesGrid_SelectCell(col, row);
    EXPECT_EQ(std::memcmp(before.get(), APPL_GetPage(page), sizeof(EEP_PageDef)), 0) << "page " << page;
  }
};

TEST_F(GridRoundTrip, ClicksOnEveryCellOfTheDemoAndOfEveryElementKind) {
  Boot(false);
  int pages = 0;
  for (int page = 0; page < APPL_GetPageCount() && page < MAX_DISPLAY_PAGES_WOS; ++page)
    if (PageSlotInUse(page)) {
      ExpectClicksChangeNothing(page);
      ++pages;
    }
  // Guards against an empty pass: with no page in use the loop above would compare nothing.
  EXPECT_GT(pages, 1);

  // A page with one line of every element kind, odd fields and every byte of the character set.
  int page = APPL_GetPageCount();
  ASSERT_LT(page, MAX_DISPLAY_PAGES_WOS);
  // The old count is the index of the new page, so the count has to grow by one to take it in.
  APPL_GeneralSettings().nr_display_pages = page + 1;
  EEP_PageDef* p = APPL_GetPage(page);
  std::memset(p, 0, sizeof *p);
  for (EEP_Command& l : p->lines) l.type = LINE_UNUSED;
  p->header.pageNr = page;
  std::strcpy(p->header.name, "kinds");
  const char* formats[] = {"plain %5.1f", "\\i(1)\"A\":\"B\"", "x\\btn($4,(a)?\"1\":\"2\",13,script.Go,er=3) y",
                           "\\b(10,10,$54,5,0,0,0,100)", "\\dia(1,2,3,4)", "\\panel(bo=0,bi=0)", "\\table(1)",
                           "\\li(0,0,9,9)", "\\meter(1)", "\\canvas(1)"};
  int n = 0;
  for (const char* f : formats) {
    EEP_Command& l = p->lines[n * 2];   // command lines between them
    l.type = LINE_DISPLAY;
    std::strcpy(l.u.displ.format, f);
    l.u.displ.x = static_cast<int16_t>(-n);
    l.u.displ.fgColor = n ? COLOR_FLAG_24BIT | 0x123456u : COLOR_TRANSPARENT;
    l.u.displ.bgColor = 5;
    l.u.displ.bgColor2 = COLOR_FLAG_8BIT | 0x93;
    // Zooms count sixteenths: 17 is 1.0625, more than two decimals can show, and a click must not
    // write the rounded value back.
    l.u.displ.zoomX = static_cast<uint8_t>(16 + n);
    l.u.displ.zoomY = 255;
    l.u.displ.flags = static_cast<uint8_t>(n * 25);
    l.u.displ.access = static_cast<uint8_t>(200 + n);
    p->lines[n * 2 + 1].type = LINE_COMMAND;
    ++n;
  }
  EEP_DisplDef& all = p->lines[40].u.displ;
  p->lines[40].type = LINE_DISPLAY;
  // Byte 0 is left out because it would end the string; the zeroed page supplies the end after
  // byte 255.
  for (int b = 1; b < 256; ++b) all.format[b - 1] = static_cast<char>(b);
  ExpectClicksChangeNothing(page);
}

TEST_F(GridRoundTrip, TypedCellShowsAfterOneTick) {
  Boot(true);
  Harness_Tick(10);
  int page = CurrentPageNumber();
  ASSERT_GE(page, 0);
  SetCurrentPageNr(page);
  FillGrid(page);
  HarnessImage before = Harness_Screen();
  int row = FindDisplayLineGridRow(0);
  ASSERT_GE(row, 1);
  view.grid[GRID_DISPLAY_LINES][row][DLC_TEXT] = "typed into the grid";
  DisplayLinesGrid_SetEditText(DLC_TEXT, row);
  EXPECT_STREQ(APPL_GetPageLine(page, 0)->u.displ.format, "typed into the grid");
  // The edit queues the page, and one tick draws it and sets PendingDisplayPage back to -1.
  Harness_Tick(1);
  EXPECT_EQ(PendingDisplayPage, -1);
  HarnessImage after = Harness_Screen();
  ASSERT_EQ(before.rgb.size(), after.rgb.size());
  // The band of line 0 (y 8, an 8-pixel font) shows the new text.
  size_t band = static_cast<size_t>(after.width) * 3 * 24;
  ASSERT_GT(after.rgb.size(), band);
  EXPECT_FALSE(std::equal(before.rgb.begin(), before.rgb.begin() + band, after.rgb.begin()));
}

}  // namespace
