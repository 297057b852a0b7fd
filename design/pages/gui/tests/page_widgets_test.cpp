// The page designer's dialogs and widget adapters, driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "design/pages/colour_table.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/new_icon_dlg.h"
#include "design/pages/gui/string_grid.h"
#include "link/editor_helpers.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/msg_box.h"
#include "tests/support/terminal_harness.h"

namespace {

// Cells are 16 pixels square, so adding 8 lands in the middle, clear of a selection frame: column
// 3, row 2 gives (56, 40).
QPoint CellCentre(int colour) {
  int column, row;
  ColourTableCellOf(colour, &column, &row);
  return QPoint(column * 16 + 8, row * 16 + 8);
}

// PickColor8 works on the global ColorPickerF, so the tests here share that pointer and get a new
// picker each time. Teardown clears it, or later tests would meet a deleted dialog.
class ColourPicker : public ::testing::Test {
protected:
  void SetUp() override { ColorPickerF = new TColorPickerF; }
  void TearDown() override {
    delete ColorPickerF;
    ColorPickerF = nullptr;
  }
};

TEST_F(ColourPicker, GrabbedTableHasEveryColourInItsCell) {
  ColorPickerF->SelectedColor8 = 0;
  ColorPickerF->show();
  QImage shot = ColorPickerF->Img_ColorTable->grab().toImage();
  // Sixteen columns of 16 pixels; another width would make the cell centres below sample the wrong
  // colours, so the test stops here.
  ASSERT_EQ(shot.width(), 256);
  for (int colour = 0; colour < 256; ++colour) {
    Rgb8 c = Colour8ToRgb(colour);
    ASSERT_EQ(shot.pixelColor(CellCentre(colour)), QColor(c.r, c.g, c.b)) << colour;
  }
  // The selected cell has a white frame on black; white would get a black one.
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(ColorPickerF->Pnl_ColorInfo->text(), "Color 0 : 0% R, 0% G, 0% B .");
  EXPECT_EQ(ColorPickerF->Pnl_ColorInfo->palette().color(QPalette::WindowText), QColor(Qt::white));

  // A single click selects without closing, and the info label must turn to black text to stay
  // readable on white.
  QTest::mouseClick(ColorPickerF->Img_ColorTable, Qt::LeftButton, {}, CellCentre(255));
  EXPECT_EQ(ColorPickerF->SelectedColor8, 255);
  // A grab is a copy, so the frame of the new selection shows only in a second one. Colour 255
  // sits in column 15, row 15, whose corner is (240, 240).
  shot = ColorPickerF->Img_ColorTable->grab().toImage();
  EXPECT_EQ(shot.pixelColor(240, 240), QColor(Qt::black));
  EXPECT_EQ(ColorPickerF->Pnl_ColorInfo->palette().color(QPalette::WindowText), QColor(Qt::black));
  ColorPickerF->hide();
}

TEST_F(ColourPicker, DoubleClickPicksAndCloseKeepsTheCallersColour) {
  int colour = 7;
  // The handler is set up before PickColor8, because that call does not return until the dialog is
  // closed.
  WhenModalShows([](QWidget*) {
    EXPECT_EQ(ColorPickerF->windowTitle(), "Pick it");
    QTest::mouseDClick(ColorPickerF->Img_ColorTable, Qt::LeftButton, {}, CellCentre(64));
  });
  EXPECT_TRUE(PickColor8("Pick it", &colour));
  EXPECT_EQ(colour, 64);

  // A null caption brings the default title. The single click on 200 moves the selection, but
  // closing the window is no choice, so the caller keeps 64.
  WhenModalShows([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "Select a colour (8 bit)");
    QTest::mouseClick(ColorPickerF->Img_ColorTable, Qt::LeftButton, {}, CellCentre(200));
    w->close();
  });
  EXPECT_FALSE(PickColor8(nullptr, &colour));
  EXPECT_EQ(colour, 64);

  // Without a picker the first call makes one.
  delete ColorPickerF;
  // The pointer must be null, not dangling, for PickColor8 to notice that a picker is needed.
  // TearDown deletes the one it makes.
  ColorPickerF = nullptr;
  WhenModalShows([](QWidget* w) { w->close(); });
  EXPECT_FALSE(PickColor8("made now", &colour));
  EXPECT_NE(ColorPickerF, nullptr);
}

TEST(NewIconDialog, FieldsKeepTheirLimits) {
  TNewIconDlg dlg;
  EXPECT_EQ(dlg.Ed_IconWidth->value(), 32);
  EXPECT_EQ(dlg.Ed_IconHeight->value(), 16);
  EXPECT_EQ(dlg.Ed_IconName->text(), "unnamed");
  // A value put into a box and the value the box holds afterwards: out of range it goes to the
  // nearer limit, so 500 becomes 128 and 0 becomes 1.
  struct Case {
    QSpinBox* box;
    int typed, kept;
  } cases[] = {{dlg.UpDown1, 0, 1}, {dlg.UpDown1, 500, 128}, {dlg.UpDown2, 1, 2}, {dlg.UpDown2, 65, 64}};
  for (const Case& c : cases) {
    c.box->setValue(c.typed);
    EXPECT_EQ(c.box->value(), c.kept);
  }
  dlg.show();
  dlg.Ed_IconName->clear();
  // Eleven keys go in and eight characters stay. The default name is cleared first, or it would
  // use up part of that length.
  QTest::keyClicks(dlg.Ed_IconName, "abcdefghijk");
  EXPECT_EQ(dlg.Ed_IconName->text(), "abcdefgh");
  // At the upper limit the Up key must neither pass 128 nor wrap round to 1.
  dlg.UpDown1->setValue(128);
  QTest::keyClick(dlg.UpDown1, Qt::Key_Up);
  EXPECT_EQ(dlg.Ed_IconWidth->value(), 128);
}

// Grid rows count the title as row 0 while model and header sections start at the first data row,
// so grid row r is model row r - 1. The checks below move between both countings.
TEST(StringGrid, TitleRowEditAndRowMove) {
  TStringGrid grid(nullptr, "SG_Test", 3, 4);
  grid.SetCell(0, 0, "Nr");
  grid.SetCell(1, 0, "Name");
  for (int row = 1; row < 4; ++row) {
    grid.SetCell(0, row, QString::number(row * 10));
    grid.SetCell(1, row, QString("n%1").arg(row));
  }
  grid.resize(400, 200);
  grid.show();
  EXPECT_EQ(grid.model()->rowCount(), 3);   // the title is not a data row
  EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");

  std::vector<QString> edits;
  // The callback must come with grid coordinates and once per keystroke, not once when the editor
  // closes.
  grid.CellEdited = [&](int col, int row, const QString& text) {
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 2);
    edits.push_back(text);
  };
  grid.SelectCell(1, 2);
  EXPECT_EQ(grid.Row(), 2);
  grid.edit(grid.currentIndex());
  // The open editor is a child of the grid, which is how the test gets hold of it to type into.
  auto* editor = grid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(grid.Editing());
  // With the old text "n2" selected, the first key replaces it, so the reported texts start with
  // "a".
  editor->selectAll();
  QTest::keyClicks(editor, "abc");
  EXPECT_EQ(edits, (std::vector<QString>{"a", "ab", "abc"}));
  EXPECT_EQ(grid.Cell(1, 2), "abc");

  int from = -1, to = -1;
  grid.RowMoved = [&](int f, int t) {
    from = f;
    to = t;
  };
  // Return closes the editor before the rows move under it.
  QTest::keyClick(editor, Qt::Key_Return);
  // Header sections 0 and 2 are grid rows 1 and 3. The first column goes from 10, 20, 30 to 20,
  // 30, 10.
  grid.verticalHeader()->moveSection(0, 2);
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 3);
  EXPECT_EQ(grid.Cell(0, 1), "20");
  EXPECT_EQ(grid.Cell(0, 3), "10");
  EXPECT_EQ(grid.Cell(0, 0), "Nr");
  // The cell texts have moved and the header is back in its natural order; otherwise visual and
  // logical rows would differ from now on.
  EXPECT_EQ(grid.verticalHeader()->visualIndex(0), 0);

  int col = -1, row = -1;
  // Model row 2 is grid row 3, which CellAt has to report.
  QRect cell = grid.visualRect(grid.model()->index(2, 1));
  ASSERT_TRUE(grid.CellAt(cell.center(), &col, &row));
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 3);

  // A hint names a variable of the loaded application: the demo's Speed, standing still.
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  // The options keep only a pointer to the characters, so the path string is static and outlives
  // the call.
  boot.appFile = demo.c_str();
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  char word[81], expr[81];
  std::string hint;
  grid.SetCell(1, 3, "Speed 12");
  QRect named = grid.visualRect(grid.model()->index(2, 1));
  // The point lies a few pixels inside the cell, on "Speed" and not on the 12, so the hint finds
  // the variable and shows its value.
  EXPECT_EQ(GetGridCellHintInfo(&grid, named.topLeft() + QPoint(5, 3), &col, &row, word, expr, &hint), 1);
  EXPECT_EQ(row, 3);
  EXPECT_STREQ(word, "Speed");
  EXPECT_EQ(hint, "Speed = 0");
  // A point outside the cells gives 0 and sets the row to -1 instead of leaving the old 3.
  EXPECT_EQ(GetGridCellHintInfo(&grid, QPoint(-5, -5), &col, &row, word, expr, &hint), 0);
  EXPECT_EQ(row, -1);

  // Row 1 answers true and the other rows false, so one repaint goes through both outcomes of the
  // callback.
  grid.DrawCell = [](QPainter*, const QRect&, int, int row, bool) { return row == 1; };
  grid.viewport()->repaint();   // owner draw runs without trouble for both kinds of cells
}

TEST(ColourEdit, StepperFollowsOnlyPaletteNumbers) {
  QWidget owner;
  TColorEdit edit(&owner, "Ed_Colour");
  TColorUpDown upDown(&owner, "Ud_Colour");
  // Number 4 is pure red, dark enough to get white text. The edit and the stepper are tied
  // together by this call, so later steps change the text.
  ShowColorInEditAndUpDown(4, &edit, &upDown);
  EXPECT_EQ(edit.text(), "4");
  EXPECT_TRUE(upDown.isEnabled());
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 0, 0));
  EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::white));
  upDown.Step(1);
  EXPECT_EQ(edit.text(), "5");
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 0, 255));
  // 15 is the top of the stepper's range; a further step is ignored and does not wrap.
  upDown.SetPosition(15);
  upDown.Step(1);
  EXPECT_EQ(upDown.Position, 15);

  // The lowest byte is red, so 0x123456 reads as red 56, green 34, blue 12. Such a colour has no
  // neighbour to step to, and Step leaves the text alone.
  ShowColorInEditAndUpDown(COLOR_FLAG_24BIT | 0x123456, &edit, &upDown);
  EXPECT_EQ(edit.text(), "#563412");
  EXPECT_FALSE(upDown.isEnabled());
  upDown.Step(-1);
  EXPECT_EQ(edit.text(), "#563412");

  // In the short form a digit 7 stands for full intensity, so red and blue become 255.
  edit.setText("#707");   // typed: painted at once
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 0, 255));
}

TEST(DialogServiceDouble, AnswersInTheOrderScripted) {
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  // Message boxes and file dialogs take their answers from separate lists, so their order relative
  // to each other does not matter.
  dialogs.boxes = {{IDYES, "", 0}, {IDCANCEL, "", 0}};
  dialogs.files = {{1, "/tmp/a.bmp", 0}};
  EXPECT_EQ(Dialogs().MessageBox("first?", "Q", MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(Dialogs().MessageBox("second?", "Q", MB_YESNOCANCEL), IDCANCEL);
  // With both box answers used up, the call returns 0 and does not block.
  EXPECT_EQ(Dialogs().MessageBox("unscripted", "Q", MB_OK), 0);
  std::string path;
  EXPECT_TRUE(Dialogs().OpenFileName("Open", "Bitmaps (*.bmp)", path));
  EXPECT_EQ(path, "/tmp/a.bmp");
  int number = 5;
  // An unscripted number dialog counts as cancelled, and the caller's number stays.
  EXPECT_EQ(Dialogs().EditNumber("N", "label", nullptr, number), IDCANCEL);
  EXPECT_EQ(number, 5);
  // Three boxes, one file dialog and one number dialog were logged, in calling order, so entry 3
  // is the file dialog.
  ASSERT_EQ(dialogs.asked.size(), 5u);
  EXPECT_EQ(dialogs.asked[1].text, "second?");
  EXPECT_EQ(dialogs.asked[3].kind, "open");
  // The double is a local object, so it is taken out before it goes out of scope.
  Dialogs_Install(nullptr);
}

}  // namespace

#include <QListWidget>
#include <QScrollBar>

#include "design/pages/gui/qt_dialog_service.h"
#include "shell/gui/common_dialogs.h"

namespace {

// The check list opens from a double click elsewhere: the release of that click, arriving at the
// list under the pointer, ticks nothing; a whole click on an item still does.
TEST(CheckListDialog, ReleaseOfTheOpeningClickTicksNothing) {
  // The service reaches the form through the global pointer, which is reset at the end because the
  // form lives on the stack.
  TCheckListF form;
  CheckListF = &form;
  QtDialogService service;
  std::vector<bool> checked = {true, false, true};
  WhenModalShows([&](QWidget* w) {
    QListWidget* list = form.CheckListBox;
    // Item rectangles are only meaningful once the layout has settled; earlier the mouse events
    // could miss the boxes.
    ASSERT_TRUE(WaitForSettledLayout(w));
    QRect second = list->visualItemRect(list->item(1));
    QPoint box(second.left() + 8, second.center().y());   // the check box of the item
    // A release without a press before it, as the list receives it from the opening double click.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->visualItemRect(list->item(2)).left() + 8,
                                                                   list->visualItemRect(list->item(2)).center().y()));
    ClickButton(w, "OK");
  });
  EXPECT_EQ(service.CheckList("fonts", "Internal Fonts", {"a", "b", "c"}, checked, 0), IDOK);
  // Only the third entry was changed, by the whole click; the second is still unticked after the
  // stray release.
  EXPECT_EQ(checked, (std::vector<bool>{true, false, false}));
  CheckListF = nullptr;
}

// The list dialogs open large enough for their caption and every row (the save-portions and the
// local-IP choice had theirs cut).
TEST(CheckListDialog, ListDialogsFitTheirCaptionAndRows) {
  TCheckListF checks;
  CheckListF = &checks;
  TListBoxF list;
  ListBoxF = &list;
  QtDialogService service;
  std::vector<std::string> rows;
  for (int i = 0; i < 12; ++i) rows.push_back("Section number " + std::to_string(i) + " with a long name of its own");
  const char* caption = "Save portions of terminal application";
  auto fits = [&](QDialog* dialog, QListWidget* items) {
    // The width needed is measured in the font of the subwindow title bar, not in the dialog's
    // own.
    QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GE(dialog->width(), title.horizontalAdvance(caption)) << dialog->objectName().toStdString();
    EXPECT_FALSE(items->verticalScrollBar()->isVisible()) << dialog->objectName().toStdString();
    EXPECT_FALSE(items->horizontalScrollBar()->isVisible()) << dialog->objectName().toStdString();
  };
  // One flag for each row; the dialog takes the ticks from this list.
  std::vector<bool> checked(rows.size(), true);
  WhenModalShows([&](QWidget* w) {
    ASSERT_TRUE(WaitForSettledLayout(w));
    fits(&checks, checks.CheckListBox);
    ClickButton(w, "Cancel");
  });
  service.CheckList(caption, "only the checked items will be saved", rows, checked, 0);
  int index = 0;
  WhenModalShows([&](QWidget* w) {
    ASSERT_TRUE(WaitForSettledLayout(w));
    fits(&list, list.ListBox1);
    ClickButton(w, "Cancel");
  });
  service.SelectFromList(caption, "(each interface has its own 'local IP')", rows, index, 0);
  CheckListF = nullptr;
  ListBoxF = nullptr;
}

}  // namespace
