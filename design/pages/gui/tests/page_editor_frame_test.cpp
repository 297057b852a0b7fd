// The "Graphic Editor" tab offscreen on the demo application: a drag on the snap grid, undo and redo
// by the buttons, and the painted widget against the model's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QWheelEvent>
#include <QTest>
#include <QToolButton>

#include "design/pages/dialog_service.h"
#include "design/pages/display_line_record.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/gui/string_grid.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "terminal/core/terminal_start.h"
#include "tests/support/terminal_harness.h"

namespace {

class PageEditorFrameWindow : public ::testing::Test {
protected:
  // Stays null when the boot fails; TearDown runs even then, and deleting a null pointer does
  // nothing.
  TCurrentPageTabs* tabs = nullptr;
  // The frame's Clock returns this value, so time stands still between events until a test
  // advances it.
  uint32_t now = 1000;

  void SetUp() override {
    static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    HarnessBootOptions boot;
    boot.appFile = demo.c_str();
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    PageDesign_Reset();
    ChangeSuppressCount = 0;
    ToolSettings.EditorSnapToGrid = 1;
    ToolSettings.EditorShowGrid = 0;
    // Written before EditorLoadPage, so that the model starts from x = 0, the value the drag and
    // the Undo checks count from.
    APPL_GetPageLine(1, 0)->u.displ.x = 0;
    tabs = new TCurrentPageTabs(nullptr);
    tabs->resize(900, 700);
    tabs->show();
    tabs->TPageEditorFrame1->Clock = [this] { return now; };
    tabs->ShowSubTab(SUBTAB_GRAPHIC_EDITOR, false);
    SetCurrentPageNr(1);
    QApplication::processEvents();
    ASSERT_EQ(tabs->EditorLoadPage(1, APPL_GetPage(1)), 1);
    QApplication::processEvents();
  }
  void TearDown() override {
    // The tabs go first, while the application whose lines they show is still booted.
    delete tabs;
    Harness_Shutdown();
  }
  TPageEditorFrame* Frame() const { return tabs->TPageEditorFrame1; }
  // Turns display coordinates into widget coordinates, so that tests can name points on the page
  // whatever scale the model draws at.
  QPoint At(int x, int y) const { return QPoint(Frame()->Model().LcdToScreenX(x), Frame()->Model().LcdToScreenY(y)); }
  int Xp() const { return Frame()->Model().EditPage.lines[0].u.displ.x; }
};

TEST_F(PageEditorFrameWindow, DragSnapsUndoRedoByButtonsAndGrabMatches) {
  QWidget* img = Frame()->Image1;
  ASSERT_EQ(Frame()->Model().HitTest(2, 10), 0);
  QTest::mouseClick(img, Qt::LeftButton, {}, At(2, 10));   // selects line 0
  EXPECT_EQ(Frame()->Model().FirstSelected(), 0);
  // Time passes on the test's clock, so that the frame sees the press as well apart from the
  // selecting click, not at the same instant.
  now += 1000;
  QTest::mousePress(img, Qt::LeftButton, {}, At(2, 10));
  now += 50;
  // Built by hand so that the event carries the left button as held down; the changed button is
  // NoButton because a move neither presses nor releases one.
  QMouseEvent move(QEvent::MouseMove, At(7, 10), img->mapToGlobal(At(7, 10)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(img, &move);
  QTest::mouseRelease(img, Qt::LeftButton, {}, At(7, 10));
  // Dragged from 2 to 7, the line would land on x = 5; the snap grid takes it to 8.
  EXPECT_EQ(Xp(), 8);
  ASSERT_TRUE(Frame()->Btn_Undo->isEnabled());
  QTest::mouseClick(Frame()->Btn_Undo, Qt::LeftButton);
  EXPECT_EQ(Xp(), 0);
  ASSERT_TRUE(Frame()->Btn_Redo->isEnabled());
  QTest::mouseClick(Frame()->Btn_Redo, Qt::LeftButton);
  EXPECT_EQ(Xp(), 8);
  // QImage's comparison covers the pixel format too, so the grabbed picture is converted before it
  // is held against the model's.
  QImage grabbed = img->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage model = static_cast<TPageEditorImage*>(img)->Picture();
  ASSERT_EQ(grabbed.size(), model.size());
  EXPECT_TRUE(grabbed == model);
  // The move is in the application at once, and the simulated display is to show it.
  EXPECT_EQ(APPL_GetPageLine(1, 0)->u.displ.x, 8);
  EXPECT_EQ(PendingDisplayPage, 1);
  EXPECT_EQ(PageDesign_TakeBackEditorCopy(), 0) << "nothing is left to take back";
}

// Every change of the editor reaches the application and the page's grids at once, Undo and Redo
// included: a grid that kept the lines before an Undo would write them back at its next click.
TEST_F(PageEditorFrameWindow, UndoRedoPasteAndPointsReachTheApplicationAndTheGrids) {
  PageEditor& m = Frame()->Model();
  // The assertion leaves only this lambda: a disabled button is reported and not clicked, but the
  // test itself runs on.
  auto click = [](QToolButton* b) {
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  };
  auto appX = [] { return APPL_GetPageLine(1, 0)->u.displ.x; };
  auto gridX = [this] { return tabs->SG_DisplayLines->Cell(DLC_X, 1).toStdString(); };
  // With snapping off, the move to 11 below is expected to arrive as exactly 11.
  m.SnapToGrid = false;
  m.DeselectAll();
  m.SelectElement(0, 0);
  m.PrepareMove();
  // The undo state is taken before the move, while x is still 0; taken afterwards, Undo would have
  // 11 to go back to.
  m.PushUndo();
  m.MoveElement(0, 0, 11);
  m.PageModified = true;
  Frame()->Sync();
  EXPECT_EQ(appX(), 11);
  EXPECT_EQ(gridX(), "11");
  click(Frame()->Btn_Undo);
  EXPECT_EQ(Xp(), 0);
  EXPECT_EQ(appX(), 0) << "Undo reaches the application";
  EXPECT_EQ(gridX(), "0") << "and the Display Lines grid";
  click(Frame()->Btn_Redo);
  EXPECT_EQ(appX(), 11);
  EXPECT_EQ(gridX(), "11");

  // A deleted line comes back with Undo, in the application too.
  const std::string second = APPL_GetPageLine(1, 1)->u.displ.format;
  m.DeselectAll();
  m.SelectElement(1, 0);
  click(Frame()->Btn_Cut);
  EXPECT_NE(std::string(APPL_GetPageLine(1, 1)->u.displ.format), second);
  click(Frame()->Btn_Undo);
  EXPECT_EQ(std::string(APPL_GetPageLine(1, 1)->u.displ.format), second);

  // A paste over a selected line can be taken back.
  m.DeselectAll();
  m.SelectElement(0, 0);
  click(Frame()->Btn_Copy);
  m.DeselectAll();
  m.SelectElement(1, 0);
  click(Frame()->Btn_Paste);
  EXPECT_EQ(std::string(APPL_GetPageLine(1, 1)->u.displ.format), "Bar graphs");
  click(Frame()->Btn_Undo);
  EXPECT_EQ(std::string(APPL_GetPageLine(1, 1)->u.displ.format), second) << "the overwritten line is back";

  // A closed polygon is inserted as one, and its points reach the page as they are set.
  m.ChooseShape(2);
  const int line = m.InsertAt(100, 100);
  Frame()->Sync();
  ASSERT_GE(line, 0);
  EXPECT_STREQ(APPL_GetPageLine(1, line)->u.displ.format, "\\li(w=2,polygon())");
  m.DeselectAll();
  m.SelectElement(line, 0);
  m.SelectPolygonMode(3);
  Frame()->Sync();
  const int x1 = m.Layout[line].x1, y1 = m.Layout[line].y1;
  // Points are stored relative to the element's upper left corner: presses at x1 + 10 and x1 + 90,
  // both at y1 + 4, give polygon(10,4,90,4). The corner is read once before the first press, so
  // both points are measured from the same place.
  m.PolygonPress(x1 + 10, y1 + 4);
  Frame()->Sync();
  m.PolygonPress(x1 + 90, y1 + 4);
  Frame()->Sync();
  EXPECT_EQ(m.EditPage.lines[line].u.displ.format, std::string("\\li(w=2,polygon(10,4,90,4))"));
  EXPECT_STREQ(APPL_GetPageLine(1, line)->u.displ.format, "\\li(w=2,polygon(10,4,90,4))");
}

TEST_F(PageEditorFrameWindow, WheelReachesTheEditorFirstThenTheControlUnderTheMouse) {
  TPageEditorHook hook(tabs, Frame());
  auto* spin = new QSpinBox(tabs);
  spin->setRange(0, 10);
  spin->show();
  QPoint at(5, 5);
  // An angle delta of 120 is one notch of an ordinary wheel, which steps the spin box from 0 to 1.
  QWheelEvent wheel(at, spin->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(spin, &wheel);
  EXPECT_EQ(Frame()->Model().WheelDirection, 1);
  EXPECT_EQ(spin->value(), 1) << "the editor did not use it: the spin box steps as before";
}

TEST_F(PageEditorFrameWindow, OptionsMenuInvertsTheEditorOptions) {
  QMenu options;
  AddPageEditorOptionsMenu(&options);
  auto* grid = options.findChild<QMenu*>("MI_PageEditorOptions")->findChild<QAction*>("MI_PE_ShowGrid");
  ASSERT_NE(grid, nullptr);
  ToolSettings.EditorShowGrid = 0;
  grid->trigger();
  EXPECT_EQ(ToolSettings.EditorShowGrid, 1);
}

}  // namespace

TEST_F(PageEditorFrameWindow, ModePanelClickOpensTheContextMenuWithItsStates) {
  PageEditor& m = Frame()->Model();
  m.DeselectAll();
  m.SelectElement(0, 0);
  // An empty clipboard is what disables Paste here, while the selected line enables Cut, Copy and
  // Properties.
  m.ClipCount = 0;
  QTest::mouseClick(Frame()->Pnl_Mode, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(Frame()->ContextMenu->isVisible());
  EXPECT_TRUE(Frame()->PM_Cut->isEnabled());
  EXPECT_TRUE(Frame()->PM_Copy->isEnabled());
  EXPECT_FALSE(Frame()->PM_Paste->isEnabled()) << "empty clipboard";
  EXPECT_TRUE(Frame()->PM_Properties->isEnabled());
  Frame()->ContextMenu->hide();
  m.DeselectAll();
  // The states are worked out when the menu opens, so it has to be opened again after the
  // selection is dropped.
  Frame()->ContextMenuPopup();
  EXPECT_FALSE(Frame()->PM_Copy->isEnabled());
  EXPECT_FALSE(Frame()->PM_Properties->isEnabled());
}
