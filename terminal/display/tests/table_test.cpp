// The table element: its definition text read and written, layout of columns and rows, hit tests
// with fixed rows and scrolled columns, selection moves, cell texts of a script array and of the
// OnGetCellText handler, and the table page golden.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/display/table.h"
#include "terminal/display/window_controls.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_symbols.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/tests/lcd_test_support.h"
#include "tests/support/terminal_harness.h"

namespace {

class TableRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshLcd(480, 272, 16);
    Page.header.designWidth = Page.header.designHeight = 0;   // designed for this screen: no scaling
    Table_ModuleInit();
    Table_Init(&t, 0);
  }
  int Parse(const char* text, int apply = 1) {
    const char* p = text;
    return Table_ParseDefinition(&p, &t, apply);
  }
  tTable t;
};

TEST_F(TableRecord, DefinitionTextRoundTrips) {
  Parse(",ds=cells,rc=12,cc=3,bs=1,lw=2,fr=1,fc=1,ss=2,dfc=rgb(1,2,3),sbc=4,t0=\"Na\\\"me\",t2=\"V\",w0=50,w2=70,"
        "frh=20,drh=18,sr=2,sc=1,sm=smRow,otc=Clicked,ogc=CellText");
  EXPECT_EQ(t.RowCount, 12);
  EXPECT_EQ(t.ColCount, 3);
  EXPECT_STREQ(t.ColTitles[0], "Na\"me");
  EXPECT_EQ(t.ColWidths[2], 70);
  EXPECT_EQ(t.selMode, 2);
  EXPECT_STREQ(t.handlerNames[TH_CLICK], "Clicked");
  char first[1024], second[1024];
  ASSERT_EQ(Table_WriteDefinition(&t, first, sizeof first), 1);
  // Two columns with widths: the index 2 stands behind frh and drh, and reading ignores it.
  EXPECT_NE(std::strstr(first, ",frh2=20,drh2=18"), nullptr) << first;
  EXPECT_NE(std::strstr(first, ",t0=\"Na\\\"me\""), nullptr) << first;
  tTable copy;
  Table_Init(&copy, 0);
  const char* p = first + std::strlen("\\table(");
  ASSERT_EQ(Table_ParseDefinition(&p, &copy, 1), 1);
  EXPECT_EQ(*p, ')');
  ASSERT_EQ(Table_WriteDefinition(&copy, second, sizeof second), 1);
  EXPECT_STREQ(first, second);
  EXPECT_EQ(copy.FixedRowHeight, 20);
  EXPECT_EQ(copy.DataRowHeight, 18);
  EXPECT_EQ(Table_WriteDefinition(&copy, second, 79), 0) << "too small a buffer";
}

TEST_F(TableRecord, KeysValuesAndErrors) {
  Parse(",FixedRowHeight=25,DataRowHeight=19,FixedRow=show column titles,FixedColumn=2,SelMode=smColumn");
  EXPECT_EQ(t.FixedRowHeight, 25);
  EXPECT_EQ(t.DataRowHeight, 19);
  EXPECT_EQ(t.FixedRowUsage, 1);
  EXPECT_EQ(t.FixedColumnUsage, 2);
  EXPECT_EQ(t.selMode, 4);
  const char* p = ",rc 5";
  EXPECT_EQ(Table_ParseParam(&++p, &t, 1), 34) << "a key without '='";
  p = "nonsense=3";
  EXPECT_EQ(Table_ParseParam(&p, &t, 1), 0);
  p = "t12=\"x\"";
  EXPECT_EQ(Table_ParseParam(&p, &t, 1), 0) << "no eleventh column";
  p = "t8888888888=\"x\"";
  EXPECT_EQ(Table_ParseParam(&p, &t, 1), 0) << "an index beyond any column, however long";
  p = "w0003=40";
  EXPECT_EQ(Table_ParseParam(&p, &t, 1), 1);
  EXPECT_EQ(t.ColWidths[3], 40);
  // Designed for a smaller screen: sizes grow with it. Numbers beyond what a table can use stay at
  // the end of their range.
  Page.header.designWidth = Page.header.designHeight = 100;
  Parse(",w1=20,w2=1000000000,frh=1000000000,lw=-2147483648,rc=2147483647,sr=-2147483648");
  EXPECT_EQ(t.ColWidths[1], 96);
  EXPECT_EQ(t.ColWidths[2], 32767);
  EXPECT_EQ(t.FixedRowHeight, 32767);
  EXPECT_EQ(t.LineWidth, -32767);
  EXPECT_EQ(t.RowCount, 1 << 24);
  EXPECT_EQ(t.SelRow, -(1 << 24));
  Page.header.designWidth = Page.header.designHeight = 0;
  p = "sm=whatever";
  EXPECT_EQ(Table_ParseParam(&p, &t, 1), 1);
  EXPECT_EQ(t.selMode, 1);
  // Without applying only the handler names are taken.
  Parse(",rc=99,osc=Picked", 0);
  EXPECT_NE(t.RowCount, 99);
  EXPECT_STREQ(t.handlerNames[TH_SELECT], "Picked");
  EXPECT_STREQ(Table_FixedRowModeName(1), "show column titles");
  EXPECT_STREQ(Table_FixedColumnModeName(7), "7");
}

TEST_F(TableRecord, ColumnsShareTheFreeWidthAndRowsStartBehindTheGrid) {
  t.ColCount = 4;
  t.LineWidth = 1;
  t.ax1 = 0, t.ax2 = 400;
  Table_LayoutColumns(&t);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(t.widths[c], 98) << c;   // (400 - 5) / 4
  t.ColWidths[0] = 100;
  Table_LayoutColumns(&t);
  EXPECT_EQ(t.widths[0], 100);
  EXPECT_EQ(t.widths[1], 98);   // (400 - 5 - 100) / 3
  t.ay1 = 10;
  t.FixedRowHeight = 20, t.DataRowHeight = 15;
  EXPECT_EQ(Table_RowTop(&t, 0), 10);
  t.LineWidth = 3;
  EXPECT_EQ(Table_RowTop(&t, 0), 11) << "a three-pixel grid moves the first row down by one";
  EXPECT_EQ(Table_RowTop(&t, 2), 11 + 20 + 3 + 15 + 3);
}

TEST_F(TableRecord, HitTestsWithFixedRowsAndScrolledColumns) {
  t.ColCount = 6, t.RowCount = 20, t.LineWidth = 1;
  t.ax1 = 0, t.ay1 = 0, t.ax2 = 399, t.ay2 = 199;
  for (int c = 0; c < 6; ++c) t.widths[c] = 60;
  t.FixedRowHeight = t.DataRowHeight = 20;
  t.visibleRows = 9, t.visibleColumns = 6;
  t.FixedRowUsage = 1;
  int row = 0, column = 0;
  ASSERT_TRUE(Table_HitTest(&t, 70, 5, &row, &column));
  EXPECT_EQ(row, -1) << "the title row";
  EXPECT_EQ(column, 1);
  ASSERT_EQ(Table_Select(&t, row, column, 0), 1);
  EXPECT_EQ(t.SelRow, -1);
  t.FixedRowUsage = 0;
  t.firstColumn = 2;
  ASSERT_TRUE(Table_HitTest(&t, 5, 30, &row, &column));
  EXPECT_EQ(column, 2) << "scrolled right by two";
  EXPECT_EQ(row, 1);
  EXPECT_FALSE(Table_HitTest(&t, 450, 30, &row, &column)) << "outside the cell area";
}

TEST_F(TableRecord, SelectionMovesAndClamps) {
  t.ColCount = 3, t.RowCount = 4, t.selMode = 1;
  t.visibleRows = 10, t.visibleColumns = 3;
  EXPECT_EQ(Table_Select(&t, 99, 99, 1), 1);
  EXPECT_EQ(t.SelRow, 3);
  EXPECT_EQ(t.SelColumn, 2);
  EXPECT_EQ(Table_Select(&t, 3, 2, 1), 0) << "no change";
  // Right from the last column of the last row stays; left wraps to the previous row.
  t.line = 0;
  Table_ModuleInit();
  tTable* d = Table_Default();
  *d = t;
  d->line = 0;
  EXPECT_EQ(Table_Select(d, -5, -5, 1), 1);
  EXPECT_EQ(d->SelRow, 0);
  EXPECT_EQ(d->SelColumn, 0);
}

std::string Fixture(const char* name) {
  return std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/" + name;
}

// The page of the table fixture: titles, a grid, array texts with "\ac" and check boxes, the
// selected cell; cell texts and the handler arguments through the running script.
TEST(TablePage, GoldenAndCellTexts) {
  HarnessBootOptions boot;
  std::string app = Fixture("table_page.rxb");
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  tTable* t = Table_OfLine(1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RowCount, 7) << "the title row and six data rows";
  uint32_t encoding = 0;
  int handled = 0;
  EXPECT_STREQ(Table_GetCellText(t, 1, 0, &encoding, &handled), "Item 1");
  EXPECT_EQ(handled, 0);
  EXPECT_STREQ(Table_GetCellText(t, 6, 0, &encoding, &handled), "can't access array") << "past the array";
  EXPECT_STREQ(Table_GetCellText(t, -1, 0, &encoding, &handled), "");
  HarnessImage screen = Harness_Screen();
  CheckGoldenPicture("table_page_16bpp", screen.width, screen.height, screen.rgb);
  // Moving right from the last column of the last row leaves the selection alone.
  ASSERT_EQ(Table_Select(t, 5, 2, 2), 1);
  int before = t->SelRow * 10 + t->SelColumn;
  Harness_ScheduleKey(77, Harness_TickCount());
  Harness_Tick(4);
  EXPECT_EQ(t->SelRow * 10 + t->SelColumn, before);
  Harness_Shutdown();
}

TEST(TablePage, CellTextHandlerGetsItsArguments) {
  HarnessBootOptions boot;
  std::string app = Fixture("table_handlers.rxb");
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  tTable* t = Table_OfLine(0);
  ASSERT_NE(t, nullptr);
  uint32_t encoding = 0;
  int handled = 0;
  EXPECT_STREQ(Table_GetCellText(t, 3, 1, &encoding, &handled), "r0003c0001");
  EXPECT_EQ(handled, 1);
  Harness_Shutdown();
}

// Scroll bars are windows of their own: touching the arrow or dragging the thumb scrolls the table and
// calls OnTableScroll with the new top row and column.
TEST(TablePage, ScrollBarWindowScrollsTheTable) {
  HarnessBootOptions boot;
  std::string app = Fixture("table_scroll.rxb");
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  tTable* t = Table_OfLine(0);
  ASSERT_NE(t, nullptr);
  MWin_Window* bar = Table_ScrollBarWindow(0, 1);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Table_ScrollBarWindow(0, 0), nullptr) << "no horizontal bar was asked for";
  EXPECT_EQ(bar->x, 10 + 300 - 30);
  EXPECT_EQ(bar->y, 10);
  EXPECT_EQ(bar->width, 30);
  EXPECT_EQ(bar->height, 200);
  auto* info = static_cast<MWin_ScrollInfo*>(bar->userData);
  EXPECT_EQ(info->maximum, t->vMax);
  EXPECT_GT(t->vMax, 0);
  EXPECT_EQ(t->firstRow, 0);
  auto global = [](const char* name) {
    int32_t ref = -1;
    const ScriptGlobalSlot* g = LookupScriptVariable(GetScriptContext(), 0, name, &ref);
    return g ? int32_t(g->value.payload) : -999;
  };
  // The lower arrow: one row down.
  Harness_ScheduleTouch(295, 205, Harness_TickCount());
  Harness_Tick(6);
  EXPECT_EQ(t->firstRow, 1);
  EXPECT_EQ(info->position, 1);
  EXPECT_EQ(global("top"), 1);
  EXPECT_EQ(global("left"), 0);
  EXPECT_EQ(global("scrolls"), 1);
  // Dragging the thumb down by 40 pixels scrolls further.
  int thumbY = bar->y + 1 + (bar->width - 2) + (info->thumbStart + info->thumbEnd) / 2;
  int tick = Harness_TickCount();
  Harness_SchedulePointer(1, 295, thumbY, tick);
  Harness_SchedulePointer(1, 295, thumbY + 40, tick + 2);
  Harness_SchedulePointer(0, 295, thumbY + 40, tick + 4);
  Harness_Tick(8);
  EXPECT_GT(t->firstRow, 1);
  EXPECT_EQ(t->firstRow, info->position);
  EXPECT_STREQ(Table_GetCellText(t, t->firstRow, 0, nullptr, nullptr), (std::string("r") + (t->firstRow < 10 ? " " : "") +
                                                                    std::to_string(t->firstRow) + "c0").c_str());
  // Moving the selection out of view scrolls back and tells the handler too.
  EXPECT_EQ(global("top"), t->firstRow);
  ASSERT_EQ(Table_Select(t, 1, 1, 1), 1);
  EXPECT_EQ(t->firstRow, 1);
  EXPECT_EQ(global("top"), 1);
  Harness_Tick(4);
  EXPECT_EQ(info->position, 1) << "the bar follows the table";
  Harness_Shutdown();
}

}  // namespace
