// The All Pages tab offscreen: the popup's items as it opens, the picture copied to the clipboard,
// and mouse clicks on the thumbnails as the picture receives them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <cstring>

#include "design/pages/gui/all_pages_frame.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_overview.h"
#include "link/page_helpers.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "terminal/display/display_line.h"
#include "tests/support/terminal_harness.h"

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {

// A stopped terminal whose application has the empty pages P0, P1, ... and room for more.
bool BootWithPages(int pages, int room) {
  HarnessBootOptions boot;
  boot.run = false;
  if (Harness_Boot(boot) != 1) return false;
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = room;
  PageDesign_Reset();
  ChangeSuppressCount = 0;
  ApplicationStartupDone = 1;
  for (int page = 0; page < pages; ++page) {
    EEP_PageDef* p = APPL_GetPage(page);
    std::memset(p, 0, sizeof *p);
    p->header.pageNr = page;
    std::snprintf(p->header.name, sizeof p->header.name, "P%d", page);
  }
  return true;
}

TEST(AllPagesFrame, PopupItemsFollowThePageAndThePictureGoesToTheClipboard) {
  ASSERT_TRUE(BootWithPages(2, 4));
  EEP_Command* l = APPL_GetPageLine(1, 0);
  l->type = LINE_DISPLAY;
  l->u.displ.flags = LFL_MENU_ITEM;
  std::strcpy(l->u.displ.format, "back");
  std::strcpy(l->u.displ.varName, "g\"P0\"");

  TAllPagesFrame frame;
  frame.resize(800, 500);
  frame.show();
  SetCurrentPageNr(0);
  frame.Popup_AllPagesPopup();
  EXPECT_FALSE(frame.Pop_OV_CheckMenuLinks->isEnabled());
  EXPECT_EQ(frame.Pop_OV_CheckMenuLinks->text().toStdString(), "(no menu lines to check)");
  EXPECT_EQ(frame.Pop_RenamePage->text().toStdString(), "&Rename page \"P0\"");
  SetCurrentPageNr(1);
  frame.Popup_AllPagesPopup();
  EXPECT_TRUE(frame.Pop_OV_CheckMenuLinks->isEnabled());
  EXPECT_EQ(OverviewSelectedPage, 1);

  OverviewWindow.options.stretch = true;
  ASSERT_EQ(RefreshPageOverview(UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE, OverviewWindow.options, OverviewWindow.picture,
                                OverviewWindow.cursor),
            1);
  frame.ShowPicture();
  frame.Pop_OV_CopyToClipboardAsBitmap->trigger();
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.width(), OverviewWindow.picture.width);
  EXPECT_EQ(copied.height(), OverviewWindow.picture.height);
  Harness_Shutdown();
}

// A press on a thumbnail selects that page once: the cursor stands on it, and a page inserted from
// the buffer after a right click goes to that page's place and is what the simulated display loads.
TEST(AllPagesFrame, ClicksOnThumbnailsSelectThePageAndInsertGoesThere) {
  ASSERT_TRUE(BootWithPages(3, 8));
  TAllPagesFrame frame;
  frame.resize(900, 500);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  OverviewWindow.options.stretch = true;
  ASSERT_EQ(RefreshPageOverview(UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE, OverviewWindow.options, OverviewWindow.picture,
                                OverviewWindow.cursor),
            1);
  frame.ShowPicture();
  auto centre = [](int page) {
    const OverviewRect& r = OverviewThumbRects[page];
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };

  QTest::mouseClick(frame.Img_AllPages, Qt::LeftButton, {}, centre(2));
  EXPECT_EQ(OverviewSelectedPage, 2);
  EXPECT_EQ(CurrentPageNr, 2);
  EXPECT_EQ(OverviewClickOutside, 0) << "the click also counted as one beside the pages";
  RefreshPageOverview(UPD_CURRENT_PAGE, OverviewWindow.options, OverviewWindow.picture, OverviewWindow.cursor);
  EXPECT_FALSE(OverviewWindow.cursor.enabled) << "the cursor is the bar after the last page, not the frame on page 2";
  EXPECT_EQ(OverviewWindow.cursor.left, OverviewThumbRects[2].left);

  ASSERT_EQ(CopyPageToBuffer(0), 1);
  QTest::mouseClick(frame.Img_AllPages, Qt::RightButton, {}, centre(1));
  QTRY_VERIFY_WITH_TIMEOUT(frame.Popup_AllPages->isVisible(), 10000);
  PendingDisplayPage = -1;
  frame.Pop_InsertPageFromBuffer->trigger();
  frame.Popup_AllPages->close();
  EXPECT_EQ(FindPageByName("P1"), 2) << "the copy went elsewhere than to the clicked page";
  EXPECT_EQ(std::string(APPL_GetPage(1)->header.name).rfind("page", 0), 0u) << APPL_GetPage(1)->header.name;
  EXPECT_EQ(APPL_GetPage(1)->header.pageNr, 1);
  EXPECT_EQ(PendingDisplayPage, 1);
  Harness_Shutdown();
}

}  // namespace
