// The Display Lines tab as the user meets it, offscreen, on the demo application.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "design/pages/dialog_service.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/element_dialogs_qt.h"
#include "design/pages/gui/qt_dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_undo.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "terminal/core/key_names.h"
#include "design/pages/gui/tests/current_page_tabs_fixture.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {

class DisplayLinesTabWindow : public CurrentPageTabsFixture {
protected:
  void SetUp() override {
    CurrentPageTabsFixture::SetUp();
    if (HasFatalFailure()) return;
    tabs->ShowSubTab(SUBTAB_DISPLAY_LINES, false);
    SetCurrentPageNr(0);
    RefreshAllTabs(0x7F);
    QApplication::processEvents();
  }
  TStringGrid* Grid() const { return tabs->SG_DisplayLines; }
  QPoint CellCentre(int col, int row) const {
    return Grid()->visualRect(Grid()->model()->index(row - 1, col)).center();
  }
  static EEP_DisplDef& Line(int n) { return APPL_GetPageLine(0, n)->u.displ; }
  // Line 3 with the icon text, selected on the Icon tab, its first "If var/expr value ==" ticked.
  void TickFirstIconCase(const char* format) {
    std::strcpy(Line(3).format, format);
    RefreshAllTabs(0x7F);
    const int row = FindDisplayLineGridRow(3);
    ASSERT_GE(row, 1);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, row));
    TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
    ASSERT_EQ(panel->PC_DispLineProps->currentWidget(), panel->Tabs[LPT_ICON]);
    PendingDisplayPage = -1;
    QTest::mouseClick(panel->Chk_UseIconCase[0], Qt::LeftButton);
  }
};

TEST_F(DisplayLinesTabWindow, GridShowsThePageAndTakesTypedCells) {
  EXPECT_EQ(tabs->Lab_CurrentPageTitle->text(), "Page #0 (Overview)");
  ASSERT_GE(Grid()->RowCount(), 3);
  EXPECT_EQ(Grid()->Cell(0, 1), "0");
  EXPECT_EQ(Grid()->Cell(DLC_TEXT, 1), QString::fromStdString(TerminalTextToUtf8(Line(0).format, 512)));
  EXPECT_FALSE(tabs->Btn_PrevPage->isEnabled());
  EXPECT_EQ(tabs->CB_PageSwitcher->currentText(), "Overview");

  // Clicking a cell shows its line in the panel; typing replaces the cell and writes the line.
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, 1));
  EXPECT_TRUE(tabs->TC_DisplayLineProp->isVisible());
  EXPECT_EQ(tabs->TC_DisplayLineProp->LAB_DisplayCmdProperties->text(), "0");
  EXPECT_EQ(CurrentDisplayLine, 0);
  QTest::keyClick(Grid(), Qt::Key_7);   // the first key opens the cell's editor
  QTest::keyClicks(QApplication::focusWidget(), "7");
  EXPECT_EQ(Line(0).y, 8) << "the line takes the cell when its edit ends";
  QTest::keyClick(Grid()->focusWidget(), Qt::Key_Return);
  QApplication::processEvents();   // the grid takes the text right after the key
  EXPECT_EQ(Line(0).y, 77);
  EXPECT_EQ(PendingDisplayPage, 0);
  EXPECT_EQ(tabs->TC_DisplayLineProp->ED_DisplYPos->text(), "77");

  // A field of the panel writes the line when its edit ends and the grid follows.
  PendingDisplayPage = -1;
  tabs->TC_DisplayLineProp->ED_DisplXPos->setFocus();
  tabs->TC_DisplayLineProp->ED_DisplXPos->selectAll();
  QTest::keyClicks(tabs->TC_DisplayLineProp->ED_DisplXPos, "12");
  EXPECT_EQ(Line(0).x, 8) << "nothing is taken while the keys come";
  PendingDisplayPage = 0;   // the edit ends while a page switch is pending
  QTest::keyClick(tabs->TC_DisplayLineProp->ED_DisplXPos, Qt::Key_Return);
  EXPECT_EQ(Line(0).x, 8);
  PendingDisplayPage = -1;   // the main timer has shown the page: the text typed meanwhile follows
  EXPECT_TRUE(WaitUntil([] { return Line(0).x == 12; })) << Line(0).x;
  EXPECT_EQ(Grid()->Cell(DLC_X, 1), "12");
}

// Tab goes from one number field of the panel to the next, past the arrows beside it: the digits
// typed after it reach the next field whole, and the field left behind keeps its number.
TEST_F(DisplayLinesTabWindow, TabPassesTheArrowsOfTheNumberFields) {
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, 1));
  panel->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel->window(), kWindowWaitMs));
  const int16_t x = Line(0).x;
  panel->ED_DisplXPos->setFocus();
  QTest::keyClick(panel->ED_DisplXPos, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), panel->ED_DisplYPos);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "99999");
  EXPECT_EQ(panel->ED_DisplXPos->text(), QString::number(x));
  EXPECT_EQ(Line(0).x, x);
  EXPECT_EQ(panel->ED_DisplYPos->text(), "99999");
}

// The Nr column names the line a row stands for: typing there changes nothing, and the row's
// other edits reach their line.
TEST_F(DisplayLinesTabWindow, NrColumnIsNotTypedIntoAndTheRowsEditsStay) {
  const std::string text0 = Line(0).format;
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, 1));
  QTest::keyClick(Grid(), Qt::Key_4);
  QTest::keyClicks(QApplication::focusWidget(), "2");
  QTest::keyClick(Grid()->focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(Line(0).y, 42);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_NR, 1));
  QTest::keyClick(Grid(), Qt::Key_5);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Grid()->Cell(DLC_NR, 1), "0");
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, 2));
  Harness_Tick(2);
  EXPECT_EQ(Line(0).y, 42);
  EXPECT_EQ(std::string(Line(0).format), text0);
  EXPECT_EQ(Grid()->Cell(DLC_Y, 1), "42");
}

// Typed into the grid the way a user does, with the main timer running between the keys: the line
// takes the text when the edit ends, the check reports it once with its own line, and Undo and
// Redo go back and forth one change at a time.
TEST_F(DisplayLinesTabWindow, CellEditsAreTakenOnceAndUndoneStepByStep) {
  auto reports = [] {
    int n = 0;
    for (const std::string& l : Harness_LogLines()) n += l.find("Invalid var-reference") != std::string::npos;
    return n;
  };
  const int before = reports();
  const std::string line1Text = Line(1).format;
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_VAR, 2));
  QTest::keyClick(Grid(), 'C');   // the first key opens the cell's editor
  for (const char* key : {"h", "e", "c", "k"}) {
    Harness_Tick(2);
    QTest::keyClicks(QApplication::focusWidget(), key);
  }
  Harness_Tick(2);
  EXPECT_EQ(reports(), before) << "nothing is checked while typing";
  QTest::keyClick(Grid()->focusWidget(), Qt::Key_Return);
  QApplication::processEvents();   // the grid takes the text right after the key
  Harness_Tick(4);
  EXPECT_STREQ(Line(1).varName, "Check");
  EXPECT_EQ(reports(), before + 1);
  bool rightLine = false;
  for (const std::string& l : Harness_LogLines()) rightLine |= l.find("(page 0, line 1) Invalid var-reference (Check)") != std::string::npos;
  EXPECT_TRUE(rightLine);

  // An inserted line, then a changed text: two steps back, one forward.
  dialogs.strings.push_back({IDOK, "Fresh line", 0});
  QAction* insert = tabs->findChild<QAction*>("Pop_DL_InsertText");
  ASSERT_NE(insert, nullptr);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, 1));
  insert->trigger();
  ASSERT_STREQ(Line(0).format, "Fresh line");
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, 1));
  QTest::keyClick(Grid(), 'E');
  QTest::keyClicks(QApplication::focusWidget(), "dited");
  QTest::keyClick(Grid()->focusWidget(), Qt::Key_Return);
  QApplication::processEvents();   // the grid takes the text right after the key
  ASSERT_STREQ(Line(0).format, "Edited");
  QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
  EXPECT_STREQ(Line(0).format, "Fresh line") << "the first Undo takes back the text only";
  EXPECT_EQ(Grid()->Cell(DLC_TEXT, 1), "Fresh line");
  QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
  EXPECT_EQ(std::string(Line(1).format), line1Text) << "the second one the insertion";
  EXPECT_STREQ(Line(1).varName, "Check");
  EXPECT_TRUE(PageUndo_Redo());
  EXPECT_STREQ(Line(0).format, "Fresh line");
  EXPECT_TRUE(PageUndo_Redo());
  EXPECT_STREQ(Line(0).format, "Edited");
  EXPECT_FALSE(PageUndo_Redo());
}

TEST_F(DisplayLinesTabWindow, DraggedRowRotatesLines) {
  std::string l0 = Line(0).format, l1 = Line(1).format, l2 = Line(2).format;
  Grid()->verticalHeader()->moveSection(0, 2);
  EXPECT_EQ(Grid()->Cell(0, 1), "0");
  EXPECT_EQ(Grid()->Cell(0, 3), "2");
  EXPECT_EQ(std::string(Line(0).format), l1);
  EXPECT_EQ(std::string(Line(1).format), l2);
  EXPECT_EQ(std::string(Line(2).format), l0);
  EXPECT_EQ(tabs->LAB_DisplGridPos->text(), "moved 1 to 3");
}

TEST_F(DisplayLinesTabWindow, DoubleAndRightClicks) {
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, 1));
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, 1));
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().kind, "element");
  EXPECT_EQ(dialogs.asked.back().text, "text");
  EXPECT_EQ(dialogs.asked.back().style, 0);   // page 0, line 0

  GridWordUnderPointer[0] = 0;
  int row = FindDisplayLineGridRow(3);   // "Speed: ***.* km/h" with the variable Speed
  ASSERT_GE(row, 1);
  QRect cell = Grid()->visualRect(Grid()->model()->index(row - 1, DLC_VAR));
  QTest::mouseClick(Grid()->viewport(), Qt::RightButton, {}, cell.topLeft() + QPoint(6, cell.height() / 2));
  EXPECT_STREQ(GridWordUnderPointer, "Speed");
  EXPECT_EQ(Grid()->Row(), row);

  // The screenshot of the tab, kept as an artefact of the test run.
  QImage shot = tabs->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QString(VISTREL_BINARY_DIR) + "/display_lines_tab.png");
}

// The dialog gets the keys as the window manager gives a new dialog the keys.
QWidget* KeysOf(QWidget* dialog) {
  dialog->activateWindow();
  WaitUntil([dialog] { return dialog->isActiveWindow(); });
  return QApplication::focusWidget();
}

// A double click on the Text / Display Cmd cell opens the dialog of the line's element with the keys
// in the field that cell shows; the real dialogs, driven by keys as a user drives them.
TEST_F(DisplayLinesTabWindow, DoubleClickOnTheTextCellOpensItsFieldWithTheKeys) {
  QtDialogService real;
  Dialogs_Install(&real);
  std::snprintf(Line(4).format, sizeof Line(4).format, "\\btn(48,24,$02,\"Go\")");
  std::snprintf(Line(5).format, sizeof Line(5).format, "\\i\"nosuch\"");
  RefreshAllTabs(0x7F);
  QApplication::processEvents();
  struct Case {
    int line;
    const char* dialog;
    std::function<QWidget*(QWidget*)> field;
  } cases[] = {
      {3, "TTextEditDlg", [](QWidget* d) -> QWidget* { return static_cast<TTextEditDlg*>(d)->ED_DisplFormatString; }},
      {4, "TButtonEditDlg", [](QWidget* d) -> QWidget* { return static_cast<TButtonEditDlg*>(d)->Ed_BtnText0; }},
      {5, "TIconSelectDlg", [](QWidget* d) -> QWidget* { return static_cast<TIconSelectDlg*>(d)->CB_DefaultIconName; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    int row = FindDisplayLineGridRow(c.line);
    ASSERT_GE(row, 1);
    QString shown, focused;
    WhenModalShows([&](QWidget* w) {
      shown = w->objectName();
      QWidget* keys = KeysOf(w);
      focused = keys == c.field(w) ? "the cell's field" : keys ? keys->objectName() : "nothing";
      ClickButton(w, "Cancel");
    });
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
    EXPECT_EQ(shown, c.dialog);
    EXPECT_EQ(focused, "the cell's field");
  }
  // Columns that open nothing stay in the grid.
  bool opened = false;
  WhenModalShows([&](QWidget* w) {
    opened = true;
    ClickButton(w, "Cancel");
  });
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_X, FindDisplayLineGridRow(3)));
  EXPECT_FALSE(opened);
  Dialogs_Install(&dialogs);
}

// The user of the issue: double click on line 3's text, select all, type the new text, Return. The
// text is taken, X keeps its value, and nothing goes into the log while the keys come.
// Then the same keys typed into X by mistake: refused with the reason, told once with line 3,
// the dialog stays until X holds a number; Undo takes back one dialog at a time.
TEST_F(DisplayLinesTabWindow, TextDialogTakesTheTextAndRefusesTextInX) {
  QtDialogService real;
  Dialogs_Install(&real);
  const int row = FindDisplayLineGridRow(3);
  ASSERT_GE(row, 1);
  ASSERT_EQ(Line(3).x, 8);
  const std::string textBefore = Line(3).format;
  int logAt = LogMark();
  auto typeAndTick = [](QWidget* w, const char* keys) {
    for (const char* k = keys; *k; ++k) {
      QTest::keyClick(w, *k);
      Harness_Tick(1);   // the main timer between the keys, as in the tool
    }
  };
  WhenModalShows([&](QWidget* w) {
    QWidget* keys = KeysOf(w);
    ASSERT_NE(keys, nullptr);
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    typeAndTick(keys, "Check: ***.* km/h");
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_FALSE(w->isVisible()) << "Return is OK";
  });
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
  Harness_Tick(2);
  EXPECT_STREQ(Line(3).format, "Check: ***.* km/h");
  EXPECT_EQ(Line(3).x, 8);
  EXPECT_EQ(Grid()->Cell(DLC_TEXT, row), "Check: ***.* km/h");
  for (const std::string& l : LogLinesSince(logAt)) EXPECT_EQ(l.find("INTP"), std::string::npos) << l;

  // The wrong field: X.
  logAt = LogMark();
  QString info;
  bool stayed = false;
  WhenModalShows([&](QWidget* w) {
    auto* dlg = static_cast<TTextEditDlg*>(w);
    KeysOf(w);
    QTest::mouseClick(dlg->ED_DisplXPos, Qt::LeftButton);
    QTest::keyClick(dlg->ED_DisplXPos, Qt::Key_A, Qt::ControlModifier);
    typeAndTick(dlg->ED_DisplXPos, "Check");
    EXPECT_EQ(Line(3).x, 8) << "never 0";
    QTest::keyClick(dlg->ED_DisplXPos, Qt::Key_Return);
    stayed = dlg->isVisible();
    info = dlg->Lab_Info->text();
    EXPECT_EQ(QApplication::focusWidget(), dlg->ED_DisplXPos);
    QTest::keyClick(dlg->ED_DisplXPos, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg->ED_DisplXPos, "12");
    QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
  });
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
  Harness_Tick(2);
  EXPECT_TRUE(stayed) << "OK waits for a number in X";
  EXPECT_EQ(info, "X: \"Check\" is no number (Invalid var-reference (Check); a number in -32768..32767); X stays 8.");
  EXPECT_EQ(Line(3).x, 12);
  int told = 0;
  for (const std::string& l : LogLinesSince(logAt)) {
    told += l.find("INTP: (page 0, line 3) X: \"Check\" is no number") != std::string::npos;
    EXPECT_EQ(l.find("line 149"), std::string::npos) << l;
    EXPECT_EQ(l.find("Invalid var-reference (C)"), std::string::npos) << l;
  }
  EXPECT_EQ(told, 1);

  // Undo: one dialog at a time.
  QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
  EXPECT_EQ(Line(3).x, 8);
  EXPECT_STREQ(Line(3).format, "Check: ***.* km/h");
  QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
  EXPECT_EQ(std::string(Line(3).format), textBefore);
  Dialogs_Install(&dialogs);
}

// A cell or panel field holding what is no number or no colour is refused: the line keeps its
// value, the cell shows it again, and the user is told why.
TEST_F(DisplayLinesTabWindow, TextThatIsNoNumberOrColourIsRefused) {
  const int row = FindDisplayLineGridRow(3);
  ASSERT_GE(row, 1);
  QString shown;
  tabs->ShowStatusMessage = [&](const QString& text) { shown = text; };
  struct Case { int col; const char* typed; bool taken; const char* named; } cases[] = {
      {DLC_X, "abc", false, "abc"},          {DLC_Y, "x2", false, "x2"},
      {DLC_Y, "20+1", false, "20+1"},        {DLC_COLOR, "0xFF0000", false, "0xFF0000"},
      {DLC_COLOR, "red,300", false, "300"},  {DLC_FONT, "big", false, "big"},
      {DLC_W, "", true, ""},                 {DLC_Y, " 21", true, ""},
      {DLC_DRAWMODE, "1+1", true, ""},       {DLC_COLOR, "#FF0000,2", true, ""}};
  for (const Case& c : cases) {
    EEP_DisplDef before = Line(3);
    shown.clear();
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(c.col, row));
    QTest::keyClick(Grid(), Qt::Key_F2);   // opens the cell's editor
    QLineEdit* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << c.typed;
    editor->selectAll();
    if (*c.typed) QTest::keyClicks(editor, c.typed);
    else QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    if (c.taken) {
      EXPECT_TRUE(shown.isEmpty()) << c.typed << ": " << shown.toStdString();
      continue;
    }
    EXPECT_EQ(Line(3).x, before.x) << c.typed;
    EXPECT_EQ(Line(3).y, before.y) << c.typed;
    EXPECT_EQ(Line(3).font, before.font) << c.typed;
    EXPECT_EQ(Line(3).fgColor, before.fgColor) << c.typed;
    EXPECT_EQ(Line(3).bgColor, before.bgColor) << c.typed;
    EXPECT_EQ(Grid()->Cell(c.col, row).toStdString(), DisplayLineRowCells(*APPL_GetPageLine(0, 3), 3)[size_t(c.col)]);
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.named))) << c.typed << ": " << shown.toStdString();
    // Told on the tab too, not only in the status line of the Errors tab.
    EXPECT_EQ(tabs->LAB_DisplGridPos->text(), shown) << c.typed;
  }
  EXPECT_EQ(Line(3).y, 21);
  EXPECT_EQ(Line(3).drawMode, 2);
  EXPECT_EQ(Line(3).fgColor, COLOR_FLAG_24BIT | 0xFFu);
  EXPECT_EQ(Line(3).bgColor, 2u);

  // The panel's colour field: the line keeps its colour and the warning line says why.
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  PendingDisplayPage = -1;
  panel->Ed_DisplFgColor->setFocus();
  panel->Ed_DisplFgColor->selectAll();
  QTest::keyClicks(panel->Ed_DisplFgColor, "0xFF0000");
  EXPECT_EQ(Line(3).fgColor, COLOR_FLAG_24BIT | 0xFFu) << "nothing is taken while the keys come (the first, 0, is black)";
  QTest::keyClick(panel->Ed_DisplFgColor, Qt::Key_Return);
  EXPECT_EQ(Line(3).fgColor, COLOR_FLAG_24BIT | 0xFFu) << "refused at the end of the edit";
  EXPECT_TRUE(panel->Lab_DisplayLineWarning->text().contains("0xFF0000")) << panel->Lab_DisplayLineWarning->text().toStdString();
  panel->Ed_DisplFgColor->selectAll();
  QTest::keyClicks(panel->Ed_DisplFgColor, "#00FF00");
  QTest::keyClick(panel->Ed_DisplFgColor, Qt::Key_Return);
  EXPECT_EQ(Line(3).fgColor, COLOR_FLAG_24BIT | 0xFF00u);
  EXPECT_FALSE(panel->Lab_DisplayLineWarning->text().contains("0xFF0000"));
}

// Rows selected with Shift go with one Delete, and one Undo brings them all back.
TEST_F(DisplayLinesTabWindow, SeveralSelectedRowsAreDeletedAtOnce) {
  const std::string first = Line(3).format, last = Line(5).format, behind = Line(6).format;
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, FindDisplayLineGridRow(3)));
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(DLC_Y, FindDisplayLineGridRow(5)));
  auto* del = tabs->findChild<QPushButton*>("Btn_DeleteDisplayLine");
  ASSERT_NE(del, nullptr);
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(std::string(Line(3).format), behind) << "lines 3, 4 and 5 went, line 6 moved up";
  EXPECT_EQ(Grid()->Cell(DLC_TEXT, FindDisplayLineGridRow(3)).toStdString(), behind);
  QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
  EXPECT_EQ(std::string(Line(3).format), first);
  EXPECT_EQ(std::string(Line(5).format), last);
  EXPECT_EQ(std::string(Line(6).format), behind);
}

// The Icon tab: a case value the terminal cannot read as a number is refused, and the warning line
// keeps saying why (the line's own check used to replace it at once); a number is taken.
TEST_F(DisplayLinesTabWindow, IconCaseValueThatIsNoNumberIsRefusedWithAWarning) {
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  ASSERT_NO_FATAL_FAILURE(TickFirstIconCase("\\i\"diamond\""));
  const int diamond = panel->CB_IconName[0]->findText("diamond");
  ASSERT_GE(diamond, 0);
  panel->CB_IconName[0]->setCurrentIndex(diamond);
  struct Case { const char* typed; const char* format; const char* warning; } cases[] = {
      // Taken when the edit ends: no prefix of the keys ("1", "12" of "12z") is kept on the way.
      {"12z", "\\i\"diamond\"", "Case 1: \"12z\" is no number"},
      // The terminal compares a 32-bit value: beyond it is refused, not wrapped or cut at the exponent.
      {"99999999999", "\\i\"diamond\"", "-2147483648..2147483647; the icon command stays"},
      {"2147483648", "\\i\"diamond\"", "-2147483648..2147483647"},
      {"1e40", "\\i\"diamond\"", "Case 1: \"1e40\" is no number"},
      {"-2147483648", "\\i(-2147483648)\"diamond\":\"diamond\"", ""},
      {"5", "\\i(5)\"diamond\":\"diamond\"", ""},
  };
  for (const Case& c : cases) {
    panel->Ed_IconCaseValue[0]->setFocus();
    panel->Ed_IconCaseValue[0]->selectAll();
    QTest::keyClicks(panel->Ed_IconCaseValue[0], c.typed);
    EXPECT_STREQ(Line(3).format, "\\i\"diamond\"") << "nothing is taken while the keys come";
    QTest::keyClick(panel->Ed_IconCaseValue[0], Qt::Key_Return);
    EXPECT_STREQ(Line(3).format, c.format) << c.typed;
    const std::string warning = panel->Lab_DisplayLineWarning->text().toStdString();
    if (*c.warning) EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
    else EXPECT_EQ(warning.find("no number"), std::string::npos) << warning;
    std::strcpy(Line(3).format, "\\i\"diamond\"");
  }
}

// The Icon tab's typed fields that count only with their box ticked (and a case's with its icon):
// typed into while unticked, the line stays and the warning line says so; the text waits in its
// field for the tick, which takes it. A refused case value left in its field holds nothing: the
// next change of the tab takes the case as the line holds it.
TEST_F(DisplayLinesTabWindow, IconFieldsThatDoNotCountYetSaySoAndARefusalBlocksNothing) {
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  const char* const start = "\\i(5)\"diamond\":\"diamond\"";
  std::strcpy(Line(3).format, start);
  RefreshAllTabs(0x7F);
  const int row = FindDisplayLineGridRow(3);
  ASSERT_GE(row, 1);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, row));
  ASSERT_EQ(panel->PC_DispLineProps->currentWidget(), panel->Tabs[LPT_ICON]);
  ASSERT_TRUE(panel->Chk_UseIconCase[0]->isChecked());
  auto type = [](QLineEdit* e, const char* text) {
    PendingDisplayPage = -1;
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  };
  struct Case {
    QLineEdit* edit;
    const char* typed;
    const char* warning;
  } cases[] = {
      {panel->Ed_IconCaseValue[1], "7", "Case 2: \"7\" stays unused until its case is ticked"},
      {panel->Ed_InvertIconIf, "abc", "Invert: \"abc\" stays unused until its box is ticked"},
  };
  for (const Case& c : cases) {
    type(c.edit, c.typed);
    EXPECT_STREQ(Line(3).format, start) << c.typed;
    EXPECT_NE(panel->Lab_DisplayLineWarning->text().toStdString().find(c.warning), std::string::npos)
        << panel->Lab_DisplayLineWarning->text().toStdString();
  }
  // The tick takes what waits in the field.
  PendingDisplayPage = -1;
  QTest::mouseClick(panel->Chk_InvertIconIf, Qt::LeftButton);
  EXPECT_STREQ(Line(3).format, "\\i(5)\"diamond\":\"diamond\",(abc)");
  // A refused value stays in its field to be corrected; the next change is not refused for it.
  std::strcpy(Line(3).format, start);
  RefreshAllTabs(0x7F);
  type(panel->Ed_IconCaseValue[0], "99999999999");
  EXPECT_STREQ(Line(3).format, start);
  EXPECT_EQ(panel->Ed_IconCaseValue[0]->text(), "99999999999");
  PendingDisplayPage = -1;
  QTest::mouseClick(panel->Chk_InvertIconIf, Qt::LeftButton);
  EXPECT_STREQ(Line(3).format, "\\i(5)\"diamond\":\"diamond\",(v)");
}

// The Button tab: a field is taken when its edit ends, never a prefix of the keys on the way; a hot
// key is a key's name or a code 0..255, anything else refused naming that and keeping the line; a
// caption takes no more than the 63 characters the command holds; a condition or text of an
// alternative not ticked leaves the line as it is and says so; a refused hot key left in its field
// does not stop the next field's edit.
TEST_F(DisplayLinesTabWindow, ButtonFieldsKeepOrRefuseAtTheEndOfTheirEdit) {
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  const char* const start = "\\btn($1,\"OK\",0,)";
  const int row = FindDisplayLineGridRow(3);
  ASSERT_GE(row, 1);
  struct Case {
    QLineEdit* edit;
    QString typed;
    const char* taken;     // in the command afterwards; null: the line stays as it was
    const char* warning;   // in the warning line when the line stays
  } cases[] = {
      {panel->Ed_BtnHotkey, "abc", nullptr, "Hotkey: \"abc\" is no key (a key name, or a code 0..255); Hotkey stays"},
      {panel->Ed_BtnHotkey, "1e40", nullptr, "a code 0..255"},
      {panel->Ed_BtnHotkey, "99999999999", nullptr, "a code 0..255"},
      {panel->Ed_BtnHotkey, "256", nullptr, "a code 0..255"},
      {panel->Ed_BtnHotkey, "-1", nullptr, "a code 0..255"},
      {panel->Ed_BtnHotkey, "255", "\"OK\",255,", nullptr},
      {panel->Ed_BtnHotkey, "ENTER", nullptr, nullptr},   // taken as the key's code (checked below)
      {panel->Ed_BtnText0, "Hello", "\"Hello\",0,", nullptr},
      {panel->Ed_BtnText0, QString(300, 'W'), "\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\",0,", nullptr},
      {panel->Ed_BtnCond1, "a>1", nullptr, "Condition: \"a>1\" stays unused until its \"if (\" is ticked"},
      {panel->Ed_BtnText2, "Two", nullptr, "Text: \"Two\" stays unused until its \"if (\" is ticked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.left(20).toStdString());
    std::strcpy(Line(3).format, start);
    Line(3).width = 40;
    Line(3).height = 20;
    RefreshAllTabs(0x7F);
    PendingDisplayPage = -1;
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, row));
    ASSERT_EQ(panel->PC_DispLineProps->currentWidget(), panel->Tabs[LPT_BUTTON]);
    PendingDisplayPage = -1;
    c.edit->setFocus();
    c.edit->selectAll();
    QTest::keyClicks(c.edit, c.typed);
    EXPECT_STREQ(Line(3).format, start) << "nothing is taken while the keys come";
    QTest::keyClick(c.edit, Qt::Key_Return);
    const std::string format = Line(3).format, warning = panel->Lab_DisplayLineWarning->text().toStdString();
    if (c.taken) {
      EXPECT_NE(format.find(c.taken), std::string::npos) << format;
    } else if (c.warning) {
      EXPECT_EQ(format, start);
      EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
      EXPECT_EQ(Line(3).width, 40);
    } else {
      EXPECT_NE(format.find(",\"OK\"," + std::to_string(KeyNameToCode("ENTER")) + ","), std::string::npos) << format;
    }
  }
  // A refused hot key stays in its field; the caption typed next is taken with the line's hot key.
  PendingDisplayPage = -1;
  panel->Ed_BtnHotkey->setFocus();
  panel->Ed_BtnHotkey->selectAll();
  QTest::keyClicks(panel->Ed_BtnHotkey, "nokey");
  QTest::keyClick(panel->Ed_BtnHotkey, Qt::Key_Return);
  EXPECT_EQ(std::string(Line(3).format), start);
  PendingDisplayPage = -1;
  panel->Ed_BtnText0->setFocus();
  panel->Ed_BtnText0->selectAll();
  QTest::keyClicks(panel->Ed_BtnText0, "Go");
  QTest::keyClick(panel->Ed_BtnText0, Qt::Key_Return);
  EXPECT_STREQ(Line(3).format, "\\btn($1,\"Go\",0,)");
  // So does a refused size: the caption is taken, the button keeps its size.
  for (const auto& [edit, typed] : {std::pair{panel->Ed_DisplElemWidth, "70000"}, std::pair{panel->Ed_BtnText0, "Up"}}) {
    edit->setFocus();
    edit->selectAll();
    for (const char* k = typed; *k; ++k) {
      PendingDisplayPage = -1;   // the page switch a taken key asks for, served at once
      QTest::keyClicks(edit, QString(QChar(*k)));
    }
    PendingDisplayPage = -1;
    QTest::keyClick(edit, Qt::Key_Return);
  }
  EXPECT_STREQ(Line(3).format, "\\btn($1,\"Up\",0,)");
  EXPECT_EQ(Line(3).width, 40);
  // A text of two lines pasted into any field of the tab is refused with a word: the button's one
  // line cannot hold it, and the line stays as it was.
  auto pasteTwoLines = [](QLineEdit* e) {
    PendingDisplayPage = -1;
    e->setFocus();
    e->selectAll();
    QGuiApplication::clipboard()->setText("Engine:\n**** rpm");
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    PendingDisplayPage = -1;
    QTest::keyClick(e, Qt::Key_Return);
  };
  for (QLineEdit* e : panel->Tabs[LPT_BUTTON]->findChildren<QLineEdit*>()) {
    if (!e->isVisibleTo(panel->Tabs[LPT_BUTTON]) || !e->isEnabled() || e->isReadOnly()) continue;
    SCOPED_TRACE(e->objectName().toStdString());
    std::strcpy(Line(3).format, start);
    RefreshAllTabs(0x7F);
    panel->Lab_DisplayLineWarning->clear();
    pasteTwoLines(e);
    EXPECT_STREQ(Line(3).format, start);
    EXPECT_FALSE(panel->Lab_DisplayLineWarning->text().isEmpty()) << "refused without a word";
  }
  // One pasted after another: the warning names the field just edited, not the one refused before.
  std::strcpy(Line(3).format, start);
  RefreshAllTabs(0x7F);
  for (const auto& [edit, field] : {std::pair{panel->Ed_BtnText0, "Caption:"}, std::pair{panel->Ed_BtnHotkey, "Hot key:"},
                                    std::pair{panel->Ed_BtnReaction, "Reaction:"}}) {
    pasteTwoLines(edit);
    EXPECT_STREQ(Line(3).format, start);
    EXPECT_TRUE(panel->Lab_DisplayLineWarning->text().startsWith(field)) << panel->Lab_DisplayLineWarning->text().toStdString();
  }
}

// The Icon tab rebuilds only the icon command: the text and commands behind it stay, and one Undo
// brings back the line as it was, on this page.
TEST_F(DisplayLinesTabWindow, IconTabKeepsTheRestOfTheLineAndUndoBringsItBack) {
  const char* const original = "\\idiamond icon \\z2\\idiamond";
  const std::string line2 = Line(2).format;
  PageUndo_Clear();
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  ASSERT_NO_FATAL_FAILURE(TickFirstIconCase(original));
  EXPECT_STREQ(Line(3).format, "\\i\"diamond\" icon \\z2\\idiamond");
  const int diamond = panel->CB_IconName[0]->findText("diamond");
  ASSERT_GE(diamond, 0);
  panel->CB_IconName[0]->setCurrentIndex(diamond);
  panel->Ed_IconCaseValue[0]->setFocus();
  panel->Ed_IconCaseValue[0]->selectAll();
  QTest::keyClicks(panel->Ed_IconCaseValue[0], "7");
  QTest::keyClick(panel->Ed_IconCaseValue[0], Qt::Key_Return);
  EXPECT_STREQ(Line(3).format, "\\i(7)\"diamond\":\"diamond\" icon \\z2\\idiamond");
  EXPECT_EQ(std::string(Line(2).format), line2);
  QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
  EXPECT_STREQ(Line(3).format, original) << "one Undo takes back the tab's changes to this line";
  EXPECT_EQ(CurrentPageNr, 0);
}

// The panel's number fields on a button line, typed key by key: nothing reaches the line, the page
// or the Undo history before the edit ends (Return or leaving the field); then a value the field
// holds is taken as one Undo step, and anything else is refused naming the range and the value kept,
// the line keeping its values and its command and Undo having nothing to take back.
TEST_F(DisplayLinesTabWindow, NumberFieldsKeepOrRefuseWhenTheirEditEnds) {
  const char* const button = "\\btn($1,\"OK\",0,)";
  const int row = FindDisplayLineGridRow(3);
  ASSERT_GE(row, 1);
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  struct Value {
    const char* name;
    int (*get)();
    int before;
  };
  const Value x{"X", [] { return int(Line(3).x); }, 100}, y{"Y", [] { return int(Line(3).y); }, 50},
      width{"Width", [] { return int(Line(3).width); }, 40}, height{"Height", [] { return int(Line(3).height); }, 20},
      zoomX{"Zoom X", [] { return int(Line(3).zoomX); }, 16}, zoomY{"Zoom Y", [] { return int(Line(3).zoomY); }, 16},
      base{"Base", [] { return int(Line(3).base); }, 10};
  const Value* const all[] = {&x, &y, &width, &height, &zoomX, &zoomY, &base};
  struct Case {
    QLineEdit* edit;
    const Value& value;
    const char* typed;
    Qt::Key end;
    bool taken;
    int after;           // when taken: the value's afterwards
    const char* range;   // when refused: in the warning
    const char* kept;    // when refused: the kept value as the warning names it
  } cases[] = {
      {panel->Ed_DisplElemWidth, width, "0", Qt::Key_Return, true, 0, "", ""},
      {panel->Ed_DisplElemWidth, width, "120", Qt::Key_Return, true, 120, "", ""},
      {panel->Ed_DisplElemWidth, width, "32767", Qt::Key_Tab, true, 32767, "", ""},
      {panel->Ed_DisplElemWidth, width, "32768", Qt::Key_Return, false, 0, "0..32767", "40"},
      {panel->Ed_DisplElemWidth, width, "70000", Qt::Key_Return, false, 0, "0..32767", "40"},
      {panel->Ed_DisplElemWidth, width, "-1", Qt::Key_Return, false, 0, "0..32767", "40"},
      {panel->Ed_DisplElemWidth, width, "abc", Qt::Key_Tab, false, 0, "0..32767", "40"},
      {panel->Ed_DisplElemWidth, width, "1e40", Qt::Key_Return, false, 0, "0..32767", "40"},
      {panel->Ed_DisplElemHeight, height, "32767", Qt::Key_Return, true, 32767, "", ""},
      {panel->Ed_DisplElemHeight, height, "99999999999", Qt::Key_Tab, false, 0, "0..32767", "20"},
      {panel->ED_DisplXPos, x, "-32768", Qt::Key_Return, true, -32768, "", ""},
      {panel->ED_DisplXPos, x, "7000", Qt::Key_Tab, true, 7000, "", ""},
      {panel->ED_DisplXPos, x, "70000", Qt::Key_Return, false, 0, "-32768..32767", "100"},
      {panel->ED_DisplXPos, x, "7a", Qt::Key_Tab, false, 0, "", "100"},
      {panel->ED_DisplYPos, y, "32767", Qt::Key_Return, true, 32767, "", ""},
      {panel->ED_DisplYPos, y, "-40000", Qt::Key_Tab, false, 0, "-32768..32767", "50"},
      {panel->Ed_DisplXZoom, zoomX, "2", Qt::Key_Return, true, 32, "", ""},
      {panel->Ed_DisplXZoom, zoomX, "20", Qt::Key_Return, false, 0, "(0: plain size)", "1"},
      {panel->Ed_DisplYZoom, zoomY, "1.5", Qt::Key_Tab, true, 24, "", ""},
      {panel->Ed_DisplYZoom, zoomY, "1e40", Qt::Key_Return, false, 0, "(0: plain size)", "1"},
      {panel->ED_DisplVarRadix, base, "16", Qt::Key_Return, true, 16, "", ""},
      {panel->ED_DisplVarRadix, base, "0", Qt::Key_Tab, true, 0, "", ""},
      {panel->ED_DisplVarRadix, base, "99", Qt::Key_Return, false, 0, "0..16", "10"},
      {panel->ED_DisplVarRadix, base, "-1", Qt::Key_Tab, false, 0, "0..16", "10"},
  };
  auto unchanged = [&](const char* when) {
    for (const Value* v : all) EXPECT_EQ(v->get(), v->before) << v->name << " " << when;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.name) + " " + c.typed);
    Line(3).x = 100;
    Line(3).y = 50;
    Line(3).width = 40;
    Line(3).height = 20;
    Line(3).zoomX = Line(3).zoomY = 16;
    Line(3).base = 10;
    std::strcpy(Line(3).format, button);
    RefreshAllTabs(0x7F);
    PendingDisplayPage = -1;
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, row));
    ASSERT_EQ(panel->PC_DispLineProps->currentWidget(), panel->Tabs[LPT_BUTTON]);
    PendingDisplayPage = -1;
    PageUndo_Clear();
    c.edit->setFocus();
    c.edit->selectAll();
    QTest::keyClicks(c.edit, c.typed);
    unchanged("while the keys come");
    EXPECT_EQ(PendingDisplayPage, -1) << "nor is the page drawn again";
    EXPECT_FALSE(PageUndo_CanUndo());
    QTest::keyClick(c.edit, c.end);
    const std::string warning = panel->Lab_DisplayLineWarning->text().toStdString();
    if (c.taken) {
      EXPECT_EQ(c.value.get(), c.after);
      for (const Value* v : all)
        if (v != &c.value) EXPECT_EQ(v->get(), v->before) << v->name;
      PendingDisplayPage = -1;
      QTest::mouseClick(tabs->Btn_UndoPageDisp, Qt::LeftButton);
      unchanged("after one Undo");
      EXPECT_FALSE(PageUndo_CanUndo()) << "the edit was one step";
    } else {
      unchanged("after the refusal");
      EXPECT_STREQ(Line(3).format, button);
      EXPECT_EQ(PendingDisplayPage, -1);
      EXPECT_FALSE(PageUndo_CanUndo()) << "a refusal leaves nothing to undo";
      EXPECT_EQ(c.edit->text(), c.typed) << "the refused text stays in the field to be corrected";
      EXPECT_NE(warning.find(c.range), std::string::npos) << warning;
      const std::string stays = std::string(c.value.name) + " stays " + c.kept;
      EXPECT_NE(warning.find(stays), std::string::npos) << warning;
    }
  }
}
// A plain text typed into the panel's Text field, then the pointer over the grid's text cells (their
// value hints): the log stays as silent as the loader is for the same text.
TEST_F(DisplayLinesTabWindow, PlainTextFromThePanelLogsNothing) {
  const int row = FindDisplayLineGridRow(1);
  ASSERT_GE(row, 1);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, row));
  QLineEdit* text = tabs->TC_DisplayLineProp->ED_DisplFormatString;
  const int logAt = LogMark();
  QTest::mouseClick(text, Qt::LeftButton);
  QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(text, "F1/F2: newcomer");
  QTest::keyClick(text, Qt::Key_Return);
  Harness_Tick(4);
  EXPECT_STREQ(Line(1).format, "F1/F2: newcomer");
  Grid()->setMouseTracking(true);
  QRect cell = Grid()->visualRect(Grid()->model()->index(row - 1, DLC_TEXT));
  for (int x = cell.left() + 4; x < cell.right(); x += 6) {
    QTest::mouseMove(Grid()->viewport(), QPoint(x, cell.center().y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(x, cell.center().y()), Grid()->viewport()->mapToGlobal(QPointF(x, cell.center().y())),
                     Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(Grid()->viewport(), &move);
  }
  Harness_Tick(4);
  for (const std::string& l : LogLinesSince(logAt))
    EXPECT_TRUE(l.find("INTP") == std::string::npos && l.find("CalcArg") == std::string::npos) << "logged: " << l;
}

}  // namespace
