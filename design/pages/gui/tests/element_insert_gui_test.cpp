// The graphic editor's insert tools offscreen: a button inserted by the tool button and a click,
// its caption changed in the button dialog with the picture following, then Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/element_dialogs_qt.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "link/editor_helpers.h"
#include "link/line_templates.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "terminal/core/terminal_start.h"
#include "tests/support/terminal_harness.h"

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {

TEST(ElementInsertWindow, ButtonFromToolButtonLiveCaptionAndCancel) {
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  PageDesign_Reset();
  ChangeSuppressCount = 0;
  ToolSettings.EditorSnapToGrid = 1;
  ToolSettings.EditorShowGrid = 0;
  auto* tabs = new TCurrentPageTabs(nullptr);
  tabs->resize(900, 700);
  tabs->show();
  TPageEditorFrame* frame = tabs->TPageEditorFrame1;
  uint32_t now = 1000;
  frame->Clock = [&now] { return now; };
  tabs->ShowSubTab(SUBTAB_GRAPHIC_EDITOR, false);
  SetCurrentPageNr(1);
  QApplication::processEvents();
  ASSERT_EQ(tabs->EditorLoadPage(1, APPL_GetPage(1)), 1);
  QApplication::processEvents();
  PageEditor& m = frame->Model();
  int before = 0;
  for (const EEP_Command& l : m.EditPage.lines) before += l.type == LINE_DISPLAY;

  QTest::mouseClick(frame->Btn_Button, Qt::LeftButton);
  EXPECT_EQ(m.InsertMode, 3);
  EXPECT_TRUE(frame->Btn_Button->isChecked());

  EEP_PageDef atOpen;
  std::vector<uint32_t> pictureAtOpen, pictureChanged;
  bool shown = false;
  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TButtonEditDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    shown = true;
    atOpen = m.EditPage;
    pictureAtOpen = m.Picture;
    dlg->Ed_BtnText0->setText("Zap!");
    pictureChanged = m.Picture;
    int line = m.FirstSelected();
    EXPECT_NE(std::string(m.EditPage.lines[line].u.displ.format).find("Zap!"), std::string::npos);
    QTest::mouseClick(dlg->Btn_Cancel, Qt::LeftButton);
  });
  QPoint at(m.LcdToScreenX(100), m.LcdToScreenY(100));
  QTest::mouseClick(frame->Image1, Qt::LeftButton, {}, at);
  ASSERT_TRUE(shown);
  EXPECT_NE(pictureAtOpen, pictureChanged);   // the picture followed the caption
  EXPECT_EQ(std::memcmp(&atOpen, &m.EditPage, sizeof atOpen), 0);
  int after = 0;
  for (const EEP_Command& l : m.EditPage.lines) after += l.type == LINE_DISPLAY;
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(m.InsertMode, 0);
  EXPECT_FALSE(frame->Btn_Button->isChecked());
  delete tabs;
  Harness_Shutdown();
}

}  // namespace

namespace {

// The element dialogs over a booted terminal, each on a page of its own.
class ElementDialogWindow : public HarnessDialogsTest {
protected:
  EEP_PageDef page{};
};

// The text dialog's "Font Table" opens the picker beside it; a click on a cell inserts its code as
// an escape into the text and into the line at once, "DEL" takes it back out.
TEST_F(ElementDialogWindow, FontTablePicksGoIntoTheTextDialog) {
  InitDisplayLineWithText(&page.lines[2], "Temp");
  page.lines[2].u.displ.font = 4;
  QWidget owner;
  int changes = 0;
  bool shown = false;
  std::string afterPick, afterDel;
  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TTextEditDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    shown = true;
    dlg->ED_DisplFormatString->setCursorPosition(4);
    QTest::mouseClick(dlg->Btn_FontTable, Qt::LeftButton);
    TSelectCharFromFontF* picker = CharPickerWindow(nullptr);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(CharacterPickerShown);
    EXPECT_EQ(picker->Img_FontMatrix->width(), 352);
    QPoint cell(picker->Model.CellX(0xB0) + 5, picker->Model.CellY(0xB0) + 5);
    QMouseEvent move(QEvent::MouseMove, cell, picker->Img_FontMatrix->mapToGlobal(cell), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(picker->Img_FontMatrix, &move);
    EXPECT_EQ(picker->Model.Hovered, 0xB0);
    QTest::mouseClick(picker->Img_FontMatrix, Qt::LeftButton, {}, cell);
    EXPECT_EQ(picker->Lab_Info->text().left(18), "Code = 0xB0 = #176");
    afterPick = page.lines[2].u.displ.format;
    QTest::mouseClick(picker->Btn_DelChar, Qt::LeftButton);
    afterDel = page.lines[2].u.displ.format;
    picker->close();
    QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
  });
  EXPECT_EQ(TextEditDlg(&owner)->Execute(&page, 2, &owner, [&](ElementDialogModel&) { ++changes; }), 1);
  ASSERT_TRUE(shown);
  EXPECT_EQ(afterPick, "Temp\\xB0");
  EXPECT_EQ(afterDel, "Temp\\x");
  EXPECT_FALSE(CharacterPickerShown);
  EXPECT_GE(changes, 2);
}

// The text dialog runs modally over the main window: the picker it opens takes the pointer and the
// click through the window system (not only by events handed to it), also for a line whose font
// has no item in the font list (font 0).
TEST_F(ElementDialogWindow, FontTableOfAModalTextDialogTakesHoverAndClick) {
  InitDisplayLineWithText(&page.lines[1], "Km");
  page.lines[1].u.displ.font = 0;
  QWidget main;
  main.resize(600, 400);
  main.show();
  TSelectCharFromFontF* picker = CharPickerWindow(&main);   // first made by the main window
  std::string info, afterPick;
  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TTextEditDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->ED_DisplFormatString->setCursorPosition(2);
    QTest::mouseClick(dlg->Btn_FontTable, Qt::LeftButton);
    ASSERT_TRUE(picker->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, kWindowWaitMs));
    QPoint cell(picker->Model.CellX(0x41) + 5, picker->Model.CellY(0x41) + 5);
    QTest::mouseMove(picker->windowHandle(), picker->Img_FontMatrix->mapTo(picker, cell));
    EXPECT_TRUE(WaitUntil([picker] { return picker->Lab_Info->text().contains("0x41"); }));
    info = picker->Lab_Info->text().toStdString();
    QTest::mouseClick(picker->Img_FontMatrix, Qt::LeftButton, {}, cell);
    afterPick = page.lines[1].u.displ.format;
    picker->close();
    QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
  });
  EXPECT_EQ(TextEditDlg(&main)->Execute(&page, 1, &main, [](ElementDialogModel&) {}), 1);
  EXPECT_EQ(info.substr(0, 18), "Code = 0x41 = #65 ");
  EXPECT_EQ(afterPick, "Km\\x41");
}

// The steppers beside the number and colour fields of the three dialogs: a click steps the field
// by one within its range and the line follows at once.
TEST_F(ElementDialogWindow, DialogSteppersChangeTheirFieldWithinItsRange) {
  InitDisplayLineWithText(&page.lines[0], "\\btn(60,20,$4,\"Go\")");   // round rect: the radius is its own
  page.lines[0].u.displ.x = 10;
  page.lines[0].u.displ.fgColor = COLOR_DEFAULT;
  InitDisplayLineWithText(&page.lines[1], "Km");
  page.lines[1].u.displ.base = 16;
  InitDisplayLineWithText(&page.lines[2], "\\i(\"logo\")");
  page.lines[2].u.displ.zoomX = 16;
  QWidget owner;
  const EEP_DisplDef& button = page.lines[0].u.displ;
  const EEP_DisplDef& text = page.lines[1].u.displ;
  const EEP_DisplDef& icon = page.lines[2].u.displ;

  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TButtonEditDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    for (TColorUpDown* u : {dlg->UD_DisplXPos, dlg->UD_EdgeRadius, dlg->Ud_DisplFgColor})
      EXPECT_TRUE(u->isVisible() && u->isEnabled()) << u->objectName().toStdString();
    QTest::mouseClick(dlg->UD_DisplXPos->Up, Qt::LeftButton);
    EXPECT_EQ(button.x, 11);
    EXPECT_EQ(dlg->ED_DisplXPos->text(), "11");
    QTest::mouseClick(dlg->Ud_DisplFgColor->Up, Qt::LeftButton);
    EXPECT_EQ(button.fgColor, 0u);   // from "default" (-1) to black (0)
    dlg->Ed_EdgeRadius->setText("40");
    QTest::mouseClick(dlg->UD_EdgeRadius->Up, Qt::LeftButton);
    EXPECT_EQ(dlg->Ed_EdgeRadius->text(), "40");   // the top of its range
    dlg->Ed_DisplFgColor->setText("#707");
    EXPECT_FALSE(dlg->Ud_DisplFgColor->isEnabled());   // no step replaces an 8-bit colour
    // Fields the command would not keep take no typing: the radius of another style, the texts of
    // an alternative not ticked.
    dlg->CB_BtnStyle->setCurrentIndex(1);
    EXPECT_FALSE(dlg->Ed_EdgeRadius->isEnabled());
    EXPECT_FALSE(dlg->Ed_BtnCond1->isEnabled());
    dlg->Chk_BtnAlternative1->setChecked(true);
    EXPECT_TRUE(dlg->Ed_BtnCond1->isEnabled() && dlg->Ed_BtnText1->isEnabled());
    QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
  });
  EXPECT_EQ(ButtonEditDlg(&owner)->Execute(&page, 0, &owner, [](ElementDialogModel&) {}), 1);

  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TTextEditDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(dlg->UD_DisplVarRadix->Up, Qt::LeftButton);
    EXPECT_EQ(text.base, 16);   // 16 is the highest base
    QTest::mouseClick(dlg->UD_DisplVarRadix->Down, Qt::LeftButton);
    EXPECT_EQ(text.base, 15);
    EXPECT_FALSE(dlg->UD_DisplElemWidth->isEnabled());   // a text line has no size
    QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
  });
  EXPECT_EQ(TextEditDlg(&owner)->Execute(&page, 1, &owner, [](ElementDialogModel&) {}), 1);

  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TIconSelectDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(dlg->UD_DisplXZoom->Up, Qt::LeftButton);
    EXPECT_EQ(icon.zoomX, 32);
    QTest::mouseClick(dlg->Btn_Cancel, Qt::LeftButton);
  });
  EXPECT_EQ(IconSelectDlg(&owner)->Execute(&page, 2, &owner, [](ElementDialogModel&) {}), 0);
  EXPECT_EQ(icon.zoomX, 16);   // Cancel puts the line back
}

}  // namespace

namespace {

// The text dialog opens inside the press that inserted the line, so the release lands in the
// dialog: afterwards the mouse moves over the new element and away with no button held, and the
// element stays where it was inserted.
TEST(ElementInsertWindow, InsertedElementStaysWhenTheMouseMovesAfterOk) {
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  PageDesign_Reset();
  ChangeSuppressCount = 0;
  ToolSettings.EditorSnapToGrid = 1;
  ToolSettings.EditorShowGrid = 0;
  auto* tabs = new TCurrentPageTabs(nullptr);
  tabs->resize(900, 700);
  tabs->show();
  TPageEditorFrame* frame = tabs->TPageEditorFrame1;
  uint32_t now = 1000;
  frame->Clock = [&now] { return now; };
  tabs->ShowSubTab(SUBTAB_GRAPHIC_EDITOR, false);
  SetCurrentPageNr(0);
  QApplication::processEvents();
  ASSERT_EQ(tabs->EditorLoadPage(0, APPL_GetPage(0)), 1);
  QApplication::processEvents();
  PageEditor& m = frame->Model();

  QTest::mouseClick(frame->Btn_Text, Qt::LeftButton);
  ASSERT_EQ(m.InsertMode, 1);
  bool shown = false;
  WhenModalShows([&](QWidget* w) {
    auto* dlg = qobject_cast<TTextEditDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    shown = true;
    now += 2000;   // the user reads the dialog before OK
    QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
  });
  QPoint at(m.LcdToScreenX(152), m.LcdToScreenY(160));
  QTest::mousePress(frame->Image1, Qt::LeftButton, {}, at);   // its release went to the dialog
  ASSERT_TRUE(shown);
  int line = m.FirstSelected();
  ASSERT_GE(line, 0);
  const int x = m.EditPage.lines[line].u.displ.x, y = m.EditPage.lines[line].u.displ.y;
  EXPECT_EQ(x, 152);
  EXPECT_EQ(y, 160);
  now += 500;
  for (QPoint p : {at + QPoint(6, 2), at + QPoint(-40, 30), QPoint(m.LcdToScreenX(20), m.LcdToScreenY(200))}) {
    QMouseEvent move(QEvent::MouseMove, p, frame->Image1->mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(frame->Image1, &move);
    now += 100;
  }
  EXPECT_EQ(m.EditPage.lines[line].u.displ.x, x);
  EXPECT_EQ(m.EditPage.lines[line].u.displ.y, y);
  EXPECT_FALSE(m.MouseHeld);
  delete tabs;
  Harness_Shutdown();
}

}  // namespace
