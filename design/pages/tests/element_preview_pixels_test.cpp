// The bar graph and diagram dialogs' previews draw an element exactly as the headless harness
// shows the saved page.
#include <gtest/gtest.h>

#include <cstring>

#include "design/pages/bar_props.h"
#include "design/pages/page_preview.h"
#include "link/line_templates.h"
#include "design/pages/page_design_state.h"
#include "design/pages/tests/harness_screen_test.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/diagram.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

// Shows page 1 of the application in the harness and returns how many pixels differ from picture.
int DiffersFromPage(const std::vector<uint32_t>& picture) {
  HarnessImage screen = ShowPageOne();
  if (size_t(screen.width) * size_t(screen.height) != picture.size()) return -1;
  return PixelsDiffering(screen, picture, screen.width, screen.height);
}

EEP_PageDef* BootWithPage() {
  HarnessBootOptions boot;
  if (Harness_Boot(boot) != 1) return nullptr;
  APPL_GeneralSettings().nr_display_pages = 4;
  EEP_PageDef* page = APPL_GetPage(1);
  std::memset(page, 0, sizeof *page);
  page->header.pageNr = 1;
  std::strcpy(page->header.name, "Pixels");
  page->header.textColorDay = page->header.textColorNight = 15;
  page->header.bgColorDay = page->header.bgColorNight = 1;
  return page;
}

TEST(ElementPreviewPixels, BarDialogPreviewEqualsThePage) {
  EEP_PageDef* page = BootWithPage();
  ASSERT_NE(page, nullptr);
  const int w = LCD_GetWidth(), h = LCD_GetHeight();
  EEP_Command& l = page->lines[0];
  InitDisplayLineWithText(&l, "\\bar($0C5,5,$FFFF,$1144,0,100)");
  l.u.displ.width = 120;
  l.u.displ.height = 30;
  // Where the preview centres it.
  l.u.displ.x = int16_t((w - 120) / 2);
  l.u.displ.y = int16_t((h - 30) / 2);
  CurrentPageNr = 1;
  BarDialogModel m;
  m.LoadFromLine(l.u.displ);
  m.Start();
  TPagePreview preview;
  preview.Begin();
  m.RenderPreview(w, h);
  preview.End();
  std::vector<uint32_t> picture;
  preview.PaintTo(w, h, &picture);
  // The bar is there (its frame stands out from the background) and the page shows the same.
  ASSERT_FALSE(picture.empty());
  int marked = 0;
  for (uint32_t p : picture) marked += p != picture[0];
  EXPECT_GT(marked, 100);
  EXPECT_EQ(DiffersFromPage(picture), 0);
  Harness_Shutdown();
}

TEST(ElementPreviewPixels, DiagramDialogPreviewEqualsThePage) {
  EEP_PageDef* page = BootWithPage();
  ASSERT_NE(page, nullptr);
  const int w = LCD_GetWidth(), h = LCD_GetHeight();
  const char* lines[] = {"\\dia(200,100,0,0,25,8,100)", "\\dia.sc.l(1,32,0,100)", "\\dia.sc.b(1,16,0,100)",
                         "\\dia.ch0(1,0,100,0,100,50)"};
  for (int n = 0; n < 4; ++n) {
    InitDisplayLineWithText(&page->lines[n], lines[n]);
    page->lines[n].u.displ.x = 20;
    page->lines[n].u.displ.y = 10;
  }
  // The page first: the recorded channel then stands still for the preview.
  RequestFullRedraw();
  RequestPageSwitch(1, "harness");
  Harness_Tick(20);
  SetRunMode(0);
  Harness_Tick(2);
  HarnessImage screen = Harness_Screen();
  // The dialog's preview of the same record: the page's parsed diagram and channels.
  DiagramStruct work = Diagram;
  DiagramChannel channels[DIA_CHANNELS];
  std::memcpy(channels, DiaChannels, sizeof channels);
  TPagePreview preview;
  preview.Begin();
  LCD_ClearScreen();
  work.redrawAll = 1;
  DIA_Draw(&work, channels);
  preview.End();
  std::vector<uint32_t> picture;
  preview.PaintTo(w, h, &picture);
  ASSERT_EQ(size_t(screen.width) * size_t(screen.height), picture.size());
  // Inside the diagram's area the pixels agree.
  int differ = 0;
  for (int y = 10; y < 110; ++y)
    for (int x = 20; x < 220; ++x) {
      size_t i = size_t(y) * size_t(w) + size_t(x);
      uint32_t p = picture[i];
      differ += screen.rgb[i * 3] != ((p >> 16) & 0xFF) || screen.rgb[i * 3 + 1] != ((p >> 8) & 0xFF) ||
                screen.rgb[i * 3 + 2] != (p & 0xFF);
    }
  EXPECT_EQ(differ, 0);
  int marked = 0;
  for (uint32_t p : picture) marked += p != picture[0];
  EXPECT_GT(marked, 100);
  Harness_Shutdown();
}

}  // namespace
