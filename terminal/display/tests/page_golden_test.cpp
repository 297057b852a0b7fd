// Sample pages rendered headless, as the tool renders pages for itself, and compared with their
// reviewed pictures in golden/: three pages at 16 bpp and one at 1 bpp.
// VISTREL_UPDATE_GOLDEN=1 writes the pictures anew (review them before commit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/core/storage.h"
#include "terminal/display/tests/page_test_support.h"
#include "terminal/display/tests/golden_compare.h"

namespace {

// The icon is built in memory, so the pictures depend on no icon file. It must exist before a page
// using \iarrow is rendered, which is why the tests call this before RenderPage.
void AddArrowIcon() {
  // One bit per pixel, two bytes per row, high bit leftmost: the head widens from 2 pixels (0x01,
  // 0x80) to 16 (0xFF, 0xFF) over eight rows, then 0x07, 0xE0 gives a shaft 6 pixels wide.
  static const uint8_t rows[16][2] = {{0x01, 0x80}, {0x03, 0xC0}, {0x07, 0xE0}, {0x0F, 0xF0}, {0x1F, 0xF8}, {0x3F, 0xFC},
                                      {0x7F, 0xFE}, {0xFF, 0xFF}, {0x07, 0xE0}, {0x07, 0xE0}, {0x07, 0xE0}, {0x07, 0xE0},
                                      {0x07, 0xE0}, {0x07, 0xE0}, {0x07, 0xE0}, {0x07, 0xE0}};
  ASSERT_TRUE(STOR_InitIconMemory());
  STOR_ClearIconList();
  IconHeader h{};
  std::strcpy(h.name, "arrow");
  h.type = 0;
  h.width = 16;
  h.height = 16;
  ASSERT_EQ(AllocateIcon(&h), 1);
  ASSERT_TRUE(FindIconByName("arrow"));
  int32_t size = 0;
  uint8_t* pixels = STOR_IconPixels(STOR_CurrentIconNode(), &size);
  // 16 rows of 16 pixels at 8 pixels per byte make 32 bytes; the check keeps the copy below within
  // the icon's pixel memory.
  ASSERT_EQ(size, 32);
  std::memcpy(pixels, rows, 32);
}

// The sample application: an overview with values, a page of symbols and styles, and a page of
// aligned boxes with an icon.
void BuildSamplePages() {
  DefineVar(0, "SPEED", 4, "km/h");
  DefineVar(1, "TEMP", 8, "C");
  EEP_VarDef& state = DefineVar(2, "STATE", 4);
  std::strcpy(state.valueTable, "0=Stopped,1=Running,2=Fault");
  DefineVar(3, "LEVEL", 4, "%");
  // Built once all four variables are defined, since the display lines below refer to them by
  // name.
  VAR_BuildNameIndex();
  // Fixed values keep the pictures reproducible; -12.5 exercises both the sign and the decimal
  // place of ###.#, and 1 stands for Running in the value table.
  SetVar(0, 87);
  SetVar(1, -12.5);
  SetVar(2, 1);
  SetVar(3, 64);

  EEP_PageDef* p = MakePage(0, "overview");
  p->header.bgColorDay = 11;
  EEP_DisplDef* d = &AddLine(0, 0, 0, 0, "\\c1\\fi\\c7\\ahCAN Vistrel", "", 5);
  d->width = 320;
  d->height = 20;
  d->bgColor = 1;
  // Frame corners are inclusive and relative to the line's position: from (10,30) this one spans x
  // 10 to 309 and y 30 to 119.
  d = &AddLine(0, 1, 10, 30, "\\fr(w=2,0,0,299,89)");
  AddLine(0, 2, 20, 40, "Speed:   ### \\uuuu", "SPEED", 5);
  AddLine(0, 3, 20, 60, "Temp:  ###.# \\u", "TEMP", 5);
  d = &AddLine(0, 4, 20, 80, "State: ########", "STATE", 5);
  d->base = 0;
  d->fgColor = 4;
  AddLine(0, 5, 20, 100, "Level 0000 \\uu", "LEVEL", 5);
  d = &AddLine(0, 6, 10, 130, "\\arpage 1 of 3", "", 2);
  d->width = 300;
  d->height = 10;
  // The value source is an expression without any variable.
  AddLine(0, 7, 10, 150, "Sum of 2+3 = ##", "2+3", 4);
  d = &AddLine(0, 8, 10, 170, "\\m5 inverse \\M0 normal \\c2\\C0 green on black ", "", 4);

  MakePage(1, "symbols");
  // Decimal Unicode code points: 9744 is U+2610, the empty ballot box.
  AddLine(1, 0, 8, 8, "\\chr(9744) off  \\chr(9745) on  \\chr(9746) fault", "", 5);
  AddLine(1, 1, 8, 32, "\\chr(10003) \\chr(10004) \\chr(10005) \\chr(10006) marks", "", 5);
  AddLine(1, 2, 8, 56, "<b>bold</b> <u>underline</u> <i>italic</i>", "", 5);
  AddLine(1, 3, 8, 80, "Temp \\c4\\z2HOT\\z1 \\c1cool", "", 2);
  AddLine(1, 4, 8, 110, "\\c2\\fi(0,0,40,20)\\c4\\fr(p=0xF0F0,50,0,90,20)\\c1\\fr(w=3,100,0,140,20)", "");
  // The doubled backslashes leave the escapes to the display parser; \x48\x69 spells Hi and
  // \U+41\U+42 spells AB.
  AddLine(1, 5, 8, 140, "\\x48\\x69 \\U+41\\U+42 \\ch67! codes", "", 5);
  AddLine(1, 6, 8, 164, "Stroke font \\f(21)Abc", "", 4);

  MakePage(2, "boxes");
  static const char* const kAlign[] = {"\\alleft", "\\ahcentre", "\\arright", "\\accentre\\nboth ways"};
  for (int i = 0; i < 4; ++i) {
    // Two columns by two rows: i = 3 lands at x = 165, y = 80.
    d = &AddLine(2, i, 10 + (i % 2) * 155, 10 + (i / 2) * 70, kAlign[i], "", 4);
    d->width = 145;
    d->height = 60;
    d->bgColor = tColor(9 + i);
    EEP_DisplDef& frame = AddLine(2, 10 + i, d->x, d->y, "\\fr(0,0,144,59)");
    frame.fgColor = 0;
  }
  d = &AddLine(2, 4, 10, 160, "\\iarrow up \\i(0)arrow:arrow,1 highlighted", "STATE", 5);
  d->zoomX = d->zoomY = 16;
  d = &AddLine(2, 5, 10, 190, "\\iarrow\\z2\\iarrow zoomed", "", 2);
}

// Size, depth and row length come from the display as currently set up, so one helper serves both
// 16 and 1 bpp.
void CheckGolden(const char* name) {
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture(name, w, h, FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
}

// The page is drawn before SwitchToPage returns, so callers read the frame buffer straight away.
void RenderPage(int page) {
  OfflineRendering = 1;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, page), 1);
  OfflineRendering = 0;
}

TEST(PageGoldenTest, SamplePagesAt16BitsPerPixel) {
  FreshPages(320, 240, 16, 4, 0);
  AddArrowIcon();
  BuildSamplePages();
  // Indexed by page number, so the order must match the MakePage calls.
  static const char* const kNames[] = {"page_overview_16bpp", "page_symbols_16bpp", "page_boxes_16bpp"};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(kNames[page]);
    RenderPage(page);
    CheckGolden(kNames[page]);
  }
}

TEST(PageGoldenTest, OverviewAtOneBitPerPixel) {
  FreshPages(320, 240, 1, 4, 0);
  AddArrowIcon();
  BuildSamplePages();
  RenderPage(0);
  CheckGolden("page_overview_1bpp");
}

// Page 0 is drawn in between, so anything it left behind would show in the second picture of page
// 1. Raw frame bytes are compared, without a golden file.
TEST(PageGoldenTest, RenderingIsRepeatable) {
  FreshPages(320, 240, 16, 4, 0);
  AddArrowIcon();
  BuildSamplePages();
  RenderPage(1);
  std::vector<uint8_t> first = Snapshot();
  RenderPage(0);
  RenderPage(1);
  EXPECT_EQ(Snapshot(), first);
}

}  // namespace
