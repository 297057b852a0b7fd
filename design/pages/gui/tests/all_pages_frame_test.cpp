// The All Pages tab offscreen: the popup's items as it opens, and the picture copied to the
// clipboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <cstring>

#include "design/pages/gui/all_pages_frame.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_overview.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "terminal/display/display_line.h"
#include "tests/support/terminal_harness.h"

namespace {

TEST(AllPagesFrame, PopupItemsFollowThePageAndThePictureGoesToTheClipboard) {
  HarnessBootOptions boot;
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 4;
  PageDesign_Reset();
  ChangeSuppressCount = 0;
  ApplicationStartupDone = 1;
  for (int page = 0; page < 2; ++page) {
    EEP_PageDef* p = APPL_GetPage(page);
    std::memset(p, 0, sizeof *p);
    p->header.pageNr = page;
    std::snprintf(p->header.name, sizeof p->header.name, "P%d", page);
  }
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

}  // namespace
