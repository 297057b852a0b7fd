// The Icons and Text Array tabs, offscreen, over a booted terminal.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/gui/new_icon_dlg.h"
#include "design/pages/gui/page_header_panel.h"
#include "design/pages/icon_editor.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/msg_box.h"
#include "terminal/core/storage.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

namespace {
// Drives the Icons and Text Array tabs, the Icons menu and the day and night labels with synthetic
// input over a booted terminal, then checks both the widgets and the stored data behind them. The
// fixture boots the harness and empties the icon list before each test, so the first icon a test
// creates has index 0. Tests of one tab build it directly; those that go through the menu build a
// small main window and find its parts by object name. Modal dialogs are answered by a callback
// registered before the action that opens them, because that action returns only once the dialog
// has closed.
class IconsTextTabs : public ::testing::Test {
protected:
  // The harness must boot before icon memory is set up, and the list is cleared last so that icon
  // counts and indexes start at 0. A failed assertion here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    ASSERT_EQ(STOR_InitIconMemory(), 1);
    STOR_ClearIconList();
    TerminalConstants.icons_shared = 2;
  }
  void TearDown() override { Harness_Shutdown(); }
  // The main window's part these tests use: the Icons and Text Array tabs and the Icons menu.
  static QMenu* BuildIconsWindow(QMainWindow& window) {
    // The window owns the tab widget, so a test only has to keep the window alive. Tabs and menu
    // belong to the same window, which lets a menu action bring the Icons tab to the front.
    auto* tabs = new QTabWidget(&window);
    window.setCentralWidget(tabs);
    AddIconsAndTextArrayTabs(tabs);
    return AddIconMenu(&window);
  }
  // Sends the event straight to the widget, so its effects are complete on return. For a move, the
  // button argument means the button held during it, and Qt::NoButton gives a plain hover; a
  // release reports no button as still held.
  static void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, int x, int y) {
    const QPoint at(x, y);
    QMouseEvent e(type, at, w->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button, {});
    QApplication::sendEvent(w, &e);
  }
};
}  // namespace

TEST_F(IconsTextTabs, IconListRenameAndImage) {
  ASSERT_EQ(IconCreateNew("arrow", 12, 4), 1);
  TIconsTab tab(nullptr);
  tab.RefreshIconsTab(0x77);
  // An assertion rather than an expectation, since the next lines dereference cells of row 0.
  ASSERT_EQ(tab.SG_IconList->rowCount(), 1);
  EXPECT_EQ(tab.SG_IconList->item(0, 1)->text(), "arrow");
  tab.SG_IconList->setCurrentCell(0, 0);
  EXPECT_EQ(tab.Lab_IconName->text(), "\"arrow\"");
  // The picture is the icon width times the zoom: 12 * 3 = 36. With "0" typed it is drawn at zoom
  // 1, 12 pixels wide.
  tab.Ed_IconZoomFactor->setText("3");
  EXPECT_EQ(tab.Img_IconDisplay->pixmap().width(), 36);
  tab.Ed_IconZoomFactor->setText("0");   // no zoom below 1
  EXPECT_EQ(tab.Img_IconDisplay->pixmap().width(), 12);
  ProgramModified = 0;
  // Changing the cell only brings up the apply button; the stored name and ProgramModified are
  // checked after that button is clicked.
  tab.SG_IconList->item(0, 1)->setText("pfeil");
  EXPECT_FALSE(tab.Btn_ApplyIconEdits->isHidden());
  tab.Btn_ApplyIconEdits->click();
  EXPECT_STREQ(IconByIndex(0)->name, "pfeil");
  EXPECT_EQ(ProgramModified, 1);
}

// The number, size and type of an icon are not written back from the list: a text typed into one
// of those cells is refused naming the value kept, and the cell shows the icon's value again.
TEST_F(IconsTextTabs, TypedSizeOrTypeIsRefusedAndTheCellShowsTheIconsValue) {
  ASSERT_EQ(IconCreateNew("arrow", 12, 4), 1);
  TIconsTab tab(nullptr);
  // The cell editor searched for below counts as visible only while the tab itself is shown.
  tab.show();
  tab.RefreshIconsTab(0x77);
  // A copy, not a pointer into icon memory, so the comparison after each case can detect a change
  // in any byte of the header.
  const IconHeader icon = *IconByIndex(0);
  struct Case {
    int column;
    const char* typed;
    const char* field;
  } const cases[] = {{2, "99", "Width"},   {2, "1e40", "Width"},        {3, "abc", "Height"},
                     {3, "0", "Height"},   {4, "99999999999", "Type"},  {4, "", "Type"},
                     {0, "5", "Nr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    const QString kept = tab.SG_IconList->item(0, c.column)->text();
    const int logBefore = LogMark();
    ProgramModified = 0;
    const QModelIndex at = tab.SG_IconList->model()->index(0, c.column);
    tab.SG_IconList->setCurrentIndex(at);
    tab.SG_IconList->edit(at);
    QApplication::processEvents();
    QLineEdit* e = nullptr;
    // The inner c hides the case of the outer loop until the search ends. The visibility test
    // passes over an editor that is closed but not yet deleted.
    for (QLineEdit* c : tab.SG_IconList->viewport()->findChildren<QLineEdit*>())
      if (c->isVisible()) e = c;
    ASSERT_NE(e, nullptr);
    // The old text is removed by key first, so that the case with an empty text really commits an
    // empty cell instead of the former value.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, c.typed);
    QTest::keyClick(e, Qt::Key_Return);
    // Deferred deletions are not reliably handled by processEvents alone. Sending them explicitly
    // disposes of the closed editor before the next case looks for its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(tab.SG_IconList->item(0, c.column)->text(), kept);
    EXPECT_EQ(std::memcmp(IconByIndex(0), &icon, sizeof icon), 0);
    EXPECT_EQ(ProgramModified, 0);
    const std::string said = LogTextSince(logBefore);
    // For the first case the log has to contain: Width: "99" refused; Width stays 12.
    EXPECT_NE(said.find(std::string(c.field) + ": \"" + c.typed + "\" refused; " + c.field + " stays " + kept.toStdString()),
              std::string::npos) << said;
  }
}

TEST_F(IconsTextTabs, TextArrayEditsReachTheApplication) {
  APPL_ClearTextLines();
  APPL_GeneralSettings().nr_text_lines = 2;
  TTextArrayTab tab(nullptr);
  tab.FillTextArrayGrid(1);
  ASSERT_EQ(tab.SG_TextArray->rowCount(), 2);
  // Row 1 is the second text line and matches entry 1, as both count from 0. Setting the item is
  // enough for the text to reach the application; no apply step follows.
  tab.SG_TextArray->item(1, 2)->setText("Hallo");
  EXPECT_STREQ(APPL_GetTextArrayEntry(1)->line.text, "Hallo");
}

TEST_F(IconsTextTabs, MousePaintsAndPicksOnTheEnlargedImage) {
  ASSERT_EQ(IconCreateNew("dot", 8, 2), 1);   // cleared: all white
  TIconsTab tab(nullptr);
  tab.RefreshIconsTab(0x77);
  tab.SG_IconList->setCurrentCell(0, 1);
  EXPECT_EQ(tab.Lab_IconGridPos->text(), "[1, 1]");
  // At zoom 4 a mouse position divided by 4 gives the icon pixel: (13,5) is pixel (3,1) and (21,5)
  // is pixel (5,1).
  tab.Ed_IconZoomFactor->setText("4");
  tab.Ed_IconEditorColor->setText("1");
  ProgramModified = 0;
  Mouse(tab.Img_IconDisplay, QEvent::MouseButtonPress, Qt::LeftButton, 1, 1);     // pixel (0,0)
  Mouse(tab.Img_IconDisplay, QEvent::MouseMove, Qt::LeftButton, 13, 5);          // pixel (3,1)
  Mouse(tab.Img_IconDisplay, QEvent::MouseButtonRelease, Qt::LeftButton, 13, 5);
  Mouse(tab.Img_IconDisplay, QEvent::MouseMove, Qt::NoButton, 21, 5);            // not held: no paint
  EXPECT_EQ(IconPixel(0, 0, 0, -1), 1);
  EXPECT_EQ(IconPixel(0, 3, 1, -1), 1);
  EXPECT_EQ(IconPixel(0, 5, 1, -1), 0);
  // The position label follows the pointer even with no button held, and shows the unpainted
  // colour of pixel (5,1).
  EXPECT_EQ(tab.Lab_IconMousePos->text(), "(5,1)  Color 0");
  EXPECT_EQ(ProgramModified, 1);
  // The mask drops the alpha byte. Point (13,5) lies in the 4 by 4 block that shows icon pixel
  // (3,1).
  EXPECT_EQ(tab.Img_IconDisplay->pixmap().toImage().pixel(13, 5) & 0xFFFFFF, 0u);   // the image shows it black
  // The field is moved away from 1 first; otherwise it would still hold the painting colour and
  // the pick would prove nothing.
  tab.Ed_IconEditorColor->setText("-1");
  Mouse(tab.Img_IconDisplay, QEvent::MouseButtonPress, Qt::RightButton, 1, 1);   // the right button picks
  EXPECT_EQ(tab.Ed_IconEditorColor->text(), "1");
}

TEST_F(IconsTextTabs, IconMenuAndIconMemory) {
  QMainWindow window;
  QMenu* menu = BuildIconsWindow(window);
  ASSERT_NE(menu, nullptr);
  QStringList names;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) names << a->objectName();
  EXPECT_EQ(names, (QStringList{"IconImport", "Menu_Import16ColorBitmap", "Menu_Import256ColorBitmap", "IconExport",
                                "Menu_ExportIconAsSourcefile", "IconCreateNew"}));
  // The enabled states are refreshed when the menu is about to show, so the signal is emitted by
  // hand instead of opening the menu. Indexes 1 and 2 also count separators, so they mean the two
  // bitmap imports only while no separator stands before them.
  emit menu->aboutToShow();
  EXPECT_EQ(menu->actions()[1]->isEnabled(), LCD_BitsPerPixel() >= 4);
  EXPECT_EQ(menu->actions()[2]->isEnabled(), LCD_BitsPerPixel() >= 8);

  // "Create &new": the dialog proposes "icon0"; OK creates the icon and the tab is shown.
  auto* tab = window.findChild<TIconsTab*>("TS_Icons");
  WhenModalShows([](QWidget* dialog) {
    auto* d = static_cast<TNewIconDlg*>(dialog);
    EXPECT_EQ(d->Ed_IconName->text(), "icon0");
    d->Ed_IconWidth->setValue(10);
    d->accept();
  });
  window.findChild<QAction*>("IconCreateNew")->trigger();
  EXPECT_EQ(static_cast<QTabWidget*>(window.centralWidget())->currentWidget(), tab);
  ASSERT_EQ(STOR_GetIconCount(), 1);
  EXPECT_EQ(IconByIndex(0)->width, 10);
  EXPECT_EQ(tab->SG_IconList->rowCount(), 1);

  // "Icon Memory..": the page count and the text lines of the dialog are taken.
  IconEditor_SetMemoryDialog([](std::string* pages, std::string* lines) {
    *pages = "9";
    *lines = "12";
    return IDOK;
  });
  tab->Btn_IconMemory->click();
  EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, 9);
  EXPECT_EQ(APPL_GeneralSettings().nr_text_lines, 12);
  IconEditor_SetMemoryDialog(nullptr);

  // The source export of the selected rows asks for a file per icon.
  ASSERT_EQ(IconCreateNew("second", 8, 8), 1);
  // The second icon was created behind the tab's back, so the list must be refreshed before its
  // row can be selected.
  tab->RefreshIconsTab(1);
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  tab->SG_IconList->selectAll();
  // NoUpdate moves the current cell to row 1 without touching the selection. Both rows stay
  // selected, and the export must still cover both, starting with row 0.
  tab->SG_IconList->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
  window.findChild<QAction*>("Menu_ExportIconAsSourcefile")->trigger();
  // Uninstalled before the local object goes out of scope, so no pointer to it is left behind.
  Dialogs_Install(nullptr);
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].path, "icon0.c");
  EXPECT_EQ(dialogs.asked[1].path, "second.c");
}

TEST_F(IconsTextTabs, DayAndNightLabelsSwitchTheView) {
  TPageHeaderPanel panel(nullptr, nullptr);
  auto* night = panel.findChild<QLabel*>("Lab_PageAtNight");
  auto* day = panel.findChild<QLabel*>("Lab_PageAtDaylight");
  Mouse(night, QEvent::MouseButtonPress, Qt::LeftButton, 2, 2);
  EXPECT_EQ(DayNightMode(), 1);
  // The night view was switched on just before, so the 0 expected here can only come from this
  // press.
  Mouse(day, QEvent::MouseButtonPress, Qt::LeftButton, 2, 2);
  EXPECT_EQ(DayNightMode(), 0);
}

// Icon > Create new: a name pasted with a line break is refused in the dialog, which stays open with
// the name for correction (it closed and dropped the whole new icon, telling only the log); a name
// of one line is taken.
TEST_F(IconsTextTabs, CreateNewRefusesANameOfTwoLinesInItsDialog) {
  QMainWindow window;
  BuildIconsWindow(window);
  const struct {
    const char* pasted;
    bool taken;
  } cases[] = {{"Ta\nnk", false}, {"Ta\r\nnk", false}, {"Tank", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    const int before = STOR_GetIconCount();
    QString shown, told;
    bool stayedOpen = false;
    WhenModalShows([&](QWidget* dialog) {
      auto* field = dialog->findChild<QLineEdit*>("Ed_IconName");
      field->setFocus();
      field->selectAll();
      // The text goes through the clipboard and the field's own paste, and the field has to keep
      // the line break unchanged: the refused text is later compared with the pasted one.
      QGuiApplication::clipboard()->setText(c.pasted);
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
      QTest::mouseClick(dialog->findChild<QPushButton*>("Btn_OK"), Qt::LeftButton);
      stayedOpen = dialog->isVisible();
      shown = field->text();
      told = dialog->findChild<QLabel*>("Lab_Refusal")->text();
      // A refused dialog is still running modally; without Cancel the trigger below would not
      // return.
      if (stayedOpen) QTest::mouseClick(dialog->findChild<QPushButton*>("Btn_Cancel"), Qt::LeftButton);
    });
    window.findChild<QAction*>("IconCreateNew")->trigger();
    if (c.taken) {
      EXPECT_FALSE(stayedOpen) << told.toStdString();
      ASSERT_EQ(STOR_GetIconCount(), before + 1);
      EXPECT_STREQ(IconByIndex(before)->name, c.pasted);
    } else {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(shown, c.pasted);
      EXPECT_TRUE(told.contains("line break")) << told.toStdString();
      EXPECT_EQ(STOR_GetIconCount(), before);
    }
  }
}

// Icon > Create new, typed as a user types: a size that is no whole number in its field's range is
// refused with a message naming the range, the dialog stays open with the text for correction and
// no icon is made; the ends of each range are taken as typed.
TEST_F(IconsTextTabs, CreateNewRefusesASizeOutsideItsRange) {
  QMainWindow window;
  BuildIconsWindow(window);
  struct Case {
    const char* field;
    const char* typed;
    // Also the value expected in the new icon when the size is accepted.
    int taken;   // 0: refused
  };
  const Case cases[] = {
      {"Ed_IconWidth", "1e40", 0},         {"Ed_IconWidth", "99999999999", 0}, {"Ed_IconWidth", "0", 0},
      {"Ed_IconWidth", "129", 0},          {"Ed_IconWidth", "12x", 0},         {"Ed_IconWidth", "", 0},
      {"Ed_IconWidth", "1", 1},            {"Ed_IconWidth", "128", 128},       {"Ed_IconWidth", "40", 40},
      {"Ed_IconHeight", "1e40", 0},        {"Ed_IconHeight", "99999999999", 0}, {"Ed_IconHeight", "1", 0},
      {"Ed_IconHeight", "65", 0},          {"Ed_IconHeight", "-3", 0},         {"Ed_IconHeight", "2", 2},
      {"Ed_IconHeight", "64", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    // Accepted cases leave their icon in memory, so the count grows from case to case and the new
    // icon is found at the index equal to the old count.
    const int before = STOR_GetIconCount();
    QString shown, told;
    bool stayedOpen = false;
    WhenModalShows([&](QWidget* dialog) {
      auto* field = dialog->findChild<QSpinBox*>(c.field);
      field->setFocus();
      field->selectAll();
      QTest::keyClick(field, Qt::Key_Delete);
      // A plain QSpinBox drops keys that cannot form a number in range, yet texts such as "12x"
      // are expected to remain in this field as typed.
      QTest::keyClicks(field, c.typed);
      QTest::mouseClick(dialog->findChild<QPushButton*>("Btn_OK"), Qt::LeftButton);
      stayedOpen = dialog->isVisible();
      shown = field->text();
      // If the label is absent, told stays empty and a refused case fails at the range check
      // instead of dereferencing null.
      if (auto* refusal = dialog->findChild<QLabel*>("Lab_Refusal")) told = refusal->text();
      if (stayedOpen) QTest::mouseClick(dialog->findChild<QPushButton*>("Btn_Cancel"), Qt::LeftButton);
    });
    window.findChild<QAction*>("IconCreateNew")->trigger();
    if (c.taken) {
      EXPECT_FALSE(stayedOpen) << told.toStdString();
      ASSERT_EQ(STOR_GetIconCount(), before + 1);
      const auto* icon = IconByIndex(before);
      // Only the dimension that was typed is compared; the other keeps what the dialog proposed.
      EXPECT_EQ(std::strcmp(c.field, "Ed_IconWidth") == 0 ? icon->width : icon->height, c.taken);
    } else {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(shown, c.typed);
      const bool width = std::strcmp(c.field, "Ed_IconWidth") == 0;
      EXPECT_TRUE(told.contains(width ? "1 to 128" : "2 to 64")) << told.toStdString();
      EXPECT_EQ(STOR_GetIconCount(), before);
    }
  }
}
