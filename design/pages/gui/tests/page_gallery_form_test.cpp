// The page gallery browser and the save dialog offscreen: a file's page previewed, the page selector,
// the description, the information box's text and the messages on grey.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "design/pages/gui/all_pages_frame.h"
#include "design/pages/gui/page_gallery_form.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/lcd_driver.h"
#include "tests/support/terminal_harness.h"

namespace {

class GalleryWindow : public ::testing::Test {
protected:
  std::string folder;
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    APPL_GeneralSettings().nr_display_pages = 2;
    TerminalConstants.display_width = LCD_GetWidth();
    TerminalConstants.display_height = LCD_GetHeight();
    folder = std::string(VISTREL_BINARY_DIR) + "/gallery_window_" + std::to_string(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    std::ofstream(folder + "/two.pag", std::ios::binary)
        << "p0 pn=\"One\"\r\nd xp=8,yp=8,fs=\"First gallery page\"\r\n"
           "p1 pn=\"Two\"\r\nd xp=8,yp=8,fs=\"Second\"\r\npi.descr0 = \"Two pages\"\r\n";
  }
  void TearDown() override {
    QDir(QString::fromStdString(folder)).removeRecursively();
    Harness_Shutdown();
  }
  static int NotGrey(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0x808080;
    return n;
  }
};

TEST_F(GalleryWindow, AFileChosenInTheListIsPreviewedPageByPage) {
  TPageGalleryForm form(nullptr);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.windowTitle(), "Display Page Gallery");
  EXPECT_EQ(form.PrevuPanel->size(), QSize(324, 244));
  EXPECT_EQ(form.Bitmap.size(), QSize(320, 240));
  EXPECT_EQ(NotGrey(form.Bitmap), 0);
  // A page number typed before any file is chosen is refused with a word; the selector stays.
  form.UD_PageNr->setFocus();
  QTest::keyClick(form.UD_PageNr, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form.UD_PageNr, "150");
  EXPECT_EQ(form.UD_PageNr->value(), 0);
  EXPECT_FALSE(form.Pnl_PageSelector->isHidden());
  EXPECT_GT(NotGrey(form.Bitmap), 0) << "the preview says why";
  form.FileListBox1Click(QString::fromStdString(folder + "/two.pag"));
  EXPECT_TRUE(form.Model.pageValid);
  EXPECT_FALSE(form.Pnl_PageSelector->isHidden());
  EXPECT_EQ(form.UD_PageNr->maximum(), 1);
  EXPECT_GT(NotGrey(form.Bitmap), 20);
  EXPECT_TRUE(form.Mem_Description->toPlainText().startsWith("Two pages"));
  QImage first = form.Bitmap;
  form.UD_PageNr->setValue(1);
  EXPECT_STREQ(form.Model.page->header.name, "Two");
  EXPECT_NE(form.Bitmap, first);
  bool valid = false;
  EXPECT_TRUE(form.InfoText(&valid).startsWith("Statistics of page \"Two\":\n"));
  EXPECT_TRUE(valid);
  // A name typed into the file edit that is not there.
  form.FileEdit->setText(QString::fromStdString(folder + "/none.pag"));
  QTest::keyClick(form.FileEdit, Qt::Key_Return);
  EXPECT_FALSE(form.Model.pageValid);
  EXPECT_GT(NotGrey(form.Bitmap), 0) << "the message is written into the grey preview";
  EXPECT_TRUE(form.Mem_Description->toPlainText().isEmpty());
  // A typed file name opens that file.
  form.FileEdit->setText(QString::fromStdString(folder + "/two.pag"));
  QTest::keyClick(form.FileEdit, Qt::Key_Return);
  EXPECT_TRUE(form.Model.pageValid);
  // A file that cannot be read hides the selector for that file only: the next opening has it back.
  form.FileListBox1Click(QString::fromStdString(folder + "/none.pag"));
  EXPECT_TRUE(form.Pnl_PageSelector->isHidden());
  form.hide();
  form.show();
  QApplication::processEvents();
  EXPECT_FALSE(form.Pnl_PageSelector->isHidden());
  EXPECT_EQ(form.UD_PageNr->value(), 0);
}

// "from Gallery" on the All Pages tab: OK inserts the chosen page into the first free slot (renamed
// when its name is taken); Cancel, or OK without a valid page, inserts nothing.
TEST_F(GalleryWindow, FromGalleryButtonInsertsTheChosenPage) {
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 4;
  PageDesign_Reset();
  ChangeSuppressCount = 0;
  ApplicationStartupDone = 1;
  OverviewLastClickHit = 0;
  EEP_PageDef* p0 = APPL_GetPage(0);
  std::memset(p0, 0, sizeof *p0);
  std::snprintf(p0->header.name, sizeof p0->header.name, "Two");
  TAllPagesFrame frame;
  auto answer = [this](int pageNr, bool ok) {
    QTimer::singleShot(0, [this, pageNr, ok] {
      TPageGalleryForm* g = PageGalleryForm(nullptr);
      if (ok) {
        g->FileListBox1Click(QString::fromStdString(folder + "/two.pag"));
        g->UD_PageNr->setValue(pageNr);
        g->Btn_OK->click();
      } else {
        g->Btn_Cancel->click();
      }
    });
  };
  answer(1, false);
  EXPECT_FALSE(frame.Btn_GetPageFromGalleryClick());
  EXPECT_EQ(APPL_GetPage(1)->header.name[0], 0);
  answer(1, true);
  ASSERT_TRUE(frame.Btn_GetPageFromGalleryClick());
  EXPECT_STRNE(APPL_GetPage(1)->header.name, "Two") << "the name was taken by page 0";
  EXPECT_EQ(std::strncmp(APPL_GetPage(1)->header.name, "page", 4), 0) << APPL_GetPage(1)->header.name;
  EXPECT_EQ(APPL_GetPage(1)->header.pageNr, 1);
  EXPECT_STREQ(PageGalleryForm(nullptr)->Model.page->header.name, "Two") << "the browser's page is not renamed";
  answer(0, true);
  ASSERT_TRUE(frame.Btn_GetPageFromGalleryClick());
  EXPECT_STREQ(APPL_GetPage(2)->header.name, "One");
  EXPECT_EQ(frame.Btn_GetPageFromGallery->text(), "from Gallery");
}

TEST_F(GalleryWindow, SaveDialogCollectsItsOptionsAndFourLines) {
  TGallerySaveForm form(nullptr);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.windowTitle(), "Prepare Display Page for saving in Gallery");
  form.Chk_RemoveMenuLinks->setChecked(true);
  form.Memo1->setPlainText("a\nb\nc\nd\ne");
  GallerySaveOptions o = form.Options();
  EXPECT_TRUE(o.removeMenuLinks);
  EXPECT_FALSE(o.removeVariableReferences);
  EXPECT_EQ(o.description.size(), 4u);
}

}  // namespace
