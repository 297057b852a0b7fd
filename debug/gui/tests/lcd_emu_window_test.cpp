// The emulator window keeps its size whatever its labels say, gives the picture the room of a
// hidden bottom panel, and keeps its options reachable by a right click on the picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "debug/gui/lcd_emu_form.h"
#include "debug/lcd_emu_layout.h"
#include "terminal/display/lcd_sim.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"

namespace {
struct EmuWindow : ::testing::Test {
  void SetUp() override {
    LCD_SetGeometry(320, 240, 16, 1);
    LCD_Init();
    KBD_Init();
    BIOS_SkipMessages(nullptr);
    LcdSim_Init();
    RunMode = 1;
  }
  void TearDown() override {
    RunMode = 0;
    LCD_SetGeometry(32, 16, 16, 1);
    LCD_Init();
    LcdSim_Init();
  }
};

// Shows the window at 480 x 400 and drives its timer by hand through the first layout (the fourth
// tick), with the timer stopped so that nothing else changes it afterwards.
void ShowFirstLayout(TLcdEmuForm& form) {
  form.resize(480, 400);
  form.show();
  form.Timer1->stop();
  for (int i = 0; i < 4; ++i) form.Timer1Timer();
  QApplication::processEvents();
}

// The picture fills the room it has: one zoom step more would not fit in one of the directions (the
// pixels stay square, so the other direction may have room to spare).
void ExpectPictureFillsViewport(const TLcdEmuForm& form) {
  const QWidget* view = form.ScrollBox1->viewport();
  EXPECT_LE(form.Image1->width(), view->width());
  EXPECT_LE(form.Image1->height(), view->height());
  bool widthFull = view->width() - form.Image1->width() < 320 / 16 + 1;
  bool heightFull = view->height() - form.Image1->height() < 240 / 16 + 1;
  EXPECT_TRUE(widthFull || heightFull) << "picture " << form.Image1->width() << "x" << form.Image1->height()
                                       << " in " << view->width() << "x" << view->height();
}
}  // namespace

TEST_F(EmuWindow, LongerLabelTextsNeverWidenTheWindow) {
  TLcdEmuForm form(nullptr);
  // The window's first layout may size it to the picture; that comes first here, so that only the
  // label texts could change the width below.
  ShowFirstLayout(form);
  const int width = form.width();
  QString text = "Kdown=";
  for (int i = 0; i < 20; ++i) {
    text += QString::number(100 + i);
    form.Lab_Key->setText(text);
    form.Lab_KeyMatrix->setText("matrix= " + text + text);
    form.Lab_msg_string->setText(text + text + text);
    QApplication::processEvents();
    ASSERT_EQ(form.width(), width) << "after change " << i;
  }
  EXPECT_TRUE(form.Btn_Menu->isVisible());
  EXPECT_LE(form.Btn_Menu->mapTo(&form, QPoint(form.Btn_Menu->width(), 0)).x(), form.width());
}

// A portrait display's window is not much wider than its picture: its panel's readings give way.
// On a first start at 1600 x 1000 it stands beside the main window of its default size (1024 x
// 700) without covering it; at 1024 x 768, where it cannot, it leaves the main window's top free.
TEST_F(EmuWindow, APortraitDisplaysWindowStandsBesideTheDefaultMainWindow) {
  LCD_SetGeometry(240, 320, 16, 1);
  LCD_Init();
  LcdSim_Init();
  TLcdEmuForm form(nullptr);
  ShowFirstLayout(form);
  const QSize need = form.size().expandedTo(form.minimumSizeHint()) + QSize(2, 24);   // with a frame
  EXPECT_LE(need.width(), 560) << "the panel keeps the window wide";
  EXPECT_TRUE(form.Btn_Menu->isVisible());
  EXPECT_LE(form.Btn_Menu->mapTo(&form, QPoint(form.Btn_Menu->width(), 0)).x(), form.width());
  EXPECT_GE(form.Image1->width(), 200) << "the picture keeps its size";

  const LcdEmuRect main{0, 0, 1026, 724};
  LcdEmuPlacement wide = LcdEmu_PlaceBeside(main, need.width(), need.height(), {0, 0, 1600, 1000}, true);
  const bool apart = wide.x >= wide.main.x + wide.main.w || wide.x + need.width() <= wide.main.x ||
                     wide.y >= wide.main.y + wide.main.h || wide.y + need.height() <= wide.main.y;
  EXPECT_TRUE(apart) << "emulator at " << wide.x << "," << wide.y << ", main at " << wide.main.x << "," << wide.main.y;
  LcdEmuPlacement small = LcdEmu_PlaceBeside(main, need.width(), need.height(), {0, 0, 1024, 768}, true);
  EXPECT_GE(small.y, small.main.y + 110) << "the menus, tool bar and tabs stay free";
  EXPECT_LE(small.x + need.width(), 1024);
  EXPECT_LE(small.y + need.height(), 768);
}

TEST_F(EmuWindow, HiddenBottomPanelGivesThePictureItsRoomBothWays) {
  TLcdEmuForm form(nullptr);
  form.resize(900, 600);   // wide: the height limits the picture, so the panel's room shows in it
  form.show();
  QApplication::processEvents();
  ExpectPictureFillsViewport(form);
  const int withPanel = form.Image1->height();
  form.SetBottomPanelVisible(false);
  ExpectPictureFillsViewport(form);
  EXPECT_GT(form.Image1->height(), withPanel);
  form.SetBottomPanelVisible(true);
  ExpectPictureFillsViewport(form);
  EXPECT_EQ(form.Image1->height(), withPanel);
}

TEST_F(EmuWindow, ARightClickOnThePictureOpensTheOptions) {
  TLcdEmuForm form(nullptr);
  form.resize(480, 400);
  form.show();
  form.SetBottomPanelVisible(false);
  QApplication::processEvents();
  QTest::mousePress(form.Image1, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  QTest::mouseRelease(form.Image1, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_TRUE(form.PMenu_LcdSimulatorSettings->isVisible());
  // Its "bottom panel visible" brings the panel back.
  QAction* panel = form.PMenu_LcdSimulatorSettings->findChild<QAction*>("Pop_BottomPanelVisible");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isChecked());
  panel->trigger();
  form.PMenu_LcdSimulatorSettings->hide();
  EXPECT_TRUE(form.TC_BottomPanel->isVisible());
}

TEST_F(EmuWindow, ResizingAfterTheFirstLayoutLaysOutAgain) {
  TLcdEmuForm form(nullptr);
  form.resize(300, 250);   // a window manager's first guess
  form.show();
  QApplication::processEvents();
  form.resize(700, 650);   // the size it settles at
  QApplication::processEvents();
  ExpectPictureFillsViewport(form);
  EXPECT_GE(form.ZoomX(), 32);
}
