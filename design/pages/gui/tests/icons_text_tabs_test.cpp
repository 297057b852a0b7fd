// The Icons and Text Array tabs, offscreen, over a booted terminal.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/icon_editor.h"
#include "link/sim_host.h"
#include "link/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "terminal/core/storage.h"
#include "tests/support/terminal_harness.h"

namespace {
class IconsTextTabs : public ::testing::Test {
protected:
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    ASSERT_EQ(STOR_InitIconMemory(), 1);
    STOR_ClearIconList();
    TerminalConstants.icons_shared = 2;
  }
  void TearDown() override { Harness_Shutdown(); }
};
}  // namespace

TEST_F(IconsTextTabs, IconListRenameAndImage) {
  ASSERT_EQ(IconCreateNew("arrow", 12, 4), 1);
  TIconsTab tab(nullptr);
  tab.RefreshIconsTab(0x77);
  ASSERT_EQ(tab.SG_IconList->rowCount(), 1);
  EXPECT_EQ(tab.SG_IconList->item(0, 1)->text(), "arrow");
  tab.SG_IconList->setCurrentCell(0, 0);
  EXPECT_EQ(tab.Lab_IconName->text(), "\"arrow\"");
  tab.Ed_IconZoomFactor->setText("3");
  EXPECT_EQ(tab.Img_IconDisplay->pixmap().width(), 36);
  tab.Ed_IconZoomFactor->setText("0");   // no zoom below 1
  EXPECT_EQ(tab.Img_IconDisplay->pixmap().width(), 12);
  ProgramModified = 0;
  tab.SG_IconList->item(0, 1)->setText("pfeil");
  EXPECT_FALSE(tab.Btn_ApplyIconEdits->isHidden());
  tab.Btn_ApplyIconEdits->click();
  EXPECT_STREQ(IconByIndex(0)->name, "pfeil");
  EXPECT_EQ(ProgramModified, 1);
}

TEST_F(IconsTextTabs, TextArrayEditsReachTheApplication) {
  APPL_ClearTextLines();
  APPL_GeneralSettings().nr_text_lines = 2;
  TTextArrayTab tab(nullptr);
  tab.FillTextArrayGrid(1);
  ASSERT_EQ(tab.SG_TextArray->rowCount(), 2);
  tab.SG_TextArray->item(1, 2)->setText("Hallo");
  EXPECT_STREQ(APPL_GetTextArrayEntry(1)->line.text, "Hallo");
}
