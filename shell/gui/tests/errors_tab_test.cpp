/*
 * Drives the main window's Errors tab with simulated clicks, keys and ticks, and checks where a
 * message leads, what the buttons reset and how much of the log the list retains. The fixture
 * builds the forms, stops the main timer so that the tests hand out the ticks themselves, and
 * replaces the jump targets with recorders that append to one list of calls. A test of a real jump
 * first puts the saved targets back. Log lines travel from the ring through a drain into the list.
 * The last test needs no main window and checks the helpers that fill lists and combos.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <string>
#include <vector>

#include "can/ucan_layer.h"
#include "debug/gui/script_ed_frame.h"
#include "gui_test_support.h"
#include "link/remote_link.h"
#include "shell/gui/main_errors_tab.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

namespace {

class ErrorsTabWindow : public ::testing::Test {
protected:
  std::vector<std::string> calls;
  ErrorsTabJumpTargets saved;
  void SetUp() override {
    // The order matters: the temporary folders come first so that the settings are read from there
    // and not from the user's own, and the settings are read before the forms are created.
    UseTemporaryUserFolders("errors_tab");
    ReadEarlySettings(ToolSettings_Path());
    CreateApplicationForms();
    MainForm->Timer1->stop();
    MainForm->resize(1000, 700);
    MainForm->show();
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
    // A copy of the real targets, taken before the reference below is used to overwrite them.
    saved = ErrorsTab_JumpTargets();
    ErrorsTabJumpTargets& t = ErrorsTab_JumpTargets();
    auto record = [this](std::string s) { calls.push_back(std::move(s)); };
    t.scriptLine = [record](int line) { record("script " + std::to_string(line)); };
    t.page = [record](int page, int item, bool header) {
      record("page " + std::to_string(page) + " item " + std::to_string(item) + (header ? " header" : ""));
    };
    t.canopen = [record](int c) { record("canopen " + std::to_string(c)); };
    t.cdbRow = [record](int row) { record("cdb " + std::to_string(row)); };
    t.canSim = [record](int row, bool action) { record((action ? "action " : "signal ") + std::to_string(row)); };
    t.globalEvent = [record](int e) { record("global " + std::to_string(e)); };
    // Stands in for a CAN database of 30 rows, so that a message about row 15 names a row that
    // exists.
    t.cdbRowCount = [] { return 30; };
  }
  void TearDown() override {
    // Restored first, since the recorders hold a pointer to this fixture, which is destroyed after
    // the test while the targets live on.
    ErrorsTab_JumpTargets() = saved;
    LogSwitches.paused = 0;
    MainForm->PM_ErrorsAndMessagesPopup->hide();
    DestroyApplicationForms();
  }
  // Gives the place of a line's start in viewport coordinates, which is what mouseClick on the
  // viewport expects; two pixels to the right puts it inside the first character. The line must
  // exist and be scrolled into view.
  QPoint LinePoint(int line) {
    QTextEdit* list = MainForm->RichEd_ErrorsAndMessages;
    QTextCursor c(list->document()->findBlockByNumber(line));
    return list->cursorRect(c).center() + QPoint(2, 0);
  }
  void Release(int line, Qt::MouseButton button) {
    QTest::mouseClick(MainForm->RichEd_ErrorsAndMessages->viewport(), button, {}, LinePoint(line));
  }
  template <class T> T* Child(const char* name) { return MainForm->findChild<T*>(name); }
};

TEST_F(ErrorsTabWindow, ClicksOnMessagesJumpOrOpenThePopup) {
  MainForm->RichEd_ErrorsAndMessages->setPlainText(
      "0001.000 E: Script: undefined name in line 7\n"
      "\n"
      "0001.200 W: CAN simulator, Conditional Action #2: bad\n"
      "0001.300 E: CAN database check: row 15 has no name");
  Release(1, Qt::RightButton);   // an empty line
  EXPECT_TRUE(MainForm->PM_ErrorsAndMessagesPopup->isVisible());
  MainForm->PM_ErrorsAndMessagesPopup->hide();
  EXPECT_TRUE(calls.empty());

  // Moves the tab's time past the 200 ms window, so the next click is not counted as the second of
  // a pair with the one before.
  ErrorsTab_Tick(MainForm, 250);
  Release(0, Qt::RightButton);
  EXPECT_EQ(MainForm->ED_StatusMessage->text().toStdString(), "0001.000 E: Script: undefined name in line 7");
  EXPECT_EQ(MainForm->StatusMessageKind, 1);
  ErrorsTab_Tick(MainForm, 250);
  Release(2, Qt::LeftButton);   // a single left click does nothing ...
  ErrorsTab_Tick(MainForm, 150);
  Release(2, Qt::LeftButton);   // ... a second one within 200 ms of main-loop time acts
  ErrorsTab_Tick(MainForm, 250);
  Release(3, Qt::RightButton);
  EXPECT_EQ(calls, (std::vector<std::string>{"script 7", "action 1", "cdb 15"}));
  EXPECT_FALSE(MainForm->PM_ErrorsAndMessagesPopup->isVisible());
}

TEST_F(ErrorsTabWindow, AScriptErrorPutsTheEditorCaretOnItsLine) {
  ErrorsTab_JumpTargets() = saved;   // the real jump into the script editor
  TScriptEdFrame* frame = MainForm->ScriptEdFrame1;
  ASSERT_NE(frame, nullptr);
  std::string script;
  for (int i = 0; i < 60; ++i) script += "x := " + std::to_string(i) + ";\r\n";
  frame->SetEditorText(script, 0);
  MainForm->RichEd_ErrorsAndMessages->setPlainText("0001.000 E: Script: undefined name in line 41");
  Release(0, Qt::RightButton);
  EXPECT_EQ(MainForm->PC_Main->currentWidget(), MainForm->TS_Script);
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 41);   // messages count from 0 as the editor does
  EXPECT_EQ(frame->Editor()->textCursor().positionInBlock(), 0);
  EXPECT_EQ(ScriptEd.MarkedLine, 41);
  ScriptEd.MarkedLine = -1;
}

TEST_F(ErrorsTabWindow, AGlobalEventMessageSelectsItsRowOnTheGlobalEventsTab) {
  ErrorsTab_JumpTargets() = saved;
  // A tab of known size in place of the window's own Global Events tab.
  if (QWidget* own = MainForm->PC_Main->findChild<QWidget*>("TS_GlobalEvents")) {
    // removeTab takes the page out of the tabs without deleting it, so it is deleted as well;
    // otherwise a search by object name could still find the old one.
    MainForm->PC_Main->removeTab(MainForm->PC_Main->indexOf(own));
    delete own;
  }
  auto* tab = new QWidget;
  tab->setObjectName("TS_GlobalEvents");
  auto* grid = new QTableWidget(12, 3, tab);
  grid->setObjectName("SG_GlobalEvents");
  MainForm->PC_Main->addTab(tab, "Global Events");
  MainForm->RichEd_ErrorsAndMessages->setPlainText("INTP: (global event #7) Illegal array syntax.\n"
                                                   "INTP: (global event #30) Illegal array syntax.");
  Release(0, Qt::RightButton);
  EXPECT_EQ(MainForm->PC_Main->currentWidget(), tab);
  // Event 7 is found at row 8, one row further down. Event 30 would need row 31 of a grid with 12,
  // so the selection stays at 8.
  EXPECT_EQ(grid->currentRow(), 8);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
  ErrorsTab_Tick(MainForm, 250);
  Release(1, Qt::RightButton);   // beyond the grid: only the tab
  EXPECT_EQ(MainForm->PC_Main->currentWidget(), tab);
  EXPECT_EQ(grid->currentRow(), 8);
}

TEST_F(ErrorsTabWindow, StopResetAndDelete) {
  auto* stop = Child<QPushButton>("Btn_StopErrorMessages");
  ASSERT_NE(stop, nullptr);
  stop->click();
  EXPECT_EQ(stop->text(), "RUN");
  EXPECT_EQ(LogSwitches.paused.load(), 1);
  stop->click();
  EXPECT_EQ(stop->text(), "Stop");
  EXPECT_EQ(LogSwitches.paused.load(), 0);

  MainTimer.rxFrames = 12;
  MainTimer.txFrames = 4;
  UCAN_Bus[0].errorFrames += 3;
  ErrorsTab_Tick(MainForm, 50);
  auto* errors = Child<QLabel>("Lab_ErrorFrameCounter");
  EXPECT_EQ(errors->text(), "err=3");
  Child<QPushButton>("Btn_ClearFrameCounters")->click();
  EXPECT_EQ(MainTimer.rxFrames, 0);
  EXPECT_EQ(MainTimer.txFrames, 0);
  EXPECT_EQ(MainForm->Lab_FrameRxCounter->text(), "0");
  EXPECT_EQ(MainForm->Lab_FrameTxCounter->text(), "0");
  EXPECT_EQ(errors->text(), "");
  ErrorsTab_Tick(MainForm, 50);
  EXPECT_EQ(errors->text(), "");   // empty until the next error frame
  // Another bus is used on purpose: the label then shows 1, not 4, which proves that the count
  // covers more than one bus and starts anew at the clearing.
  UCAN_Bus[1].errorFrames += 1;
  ErrorsTab_Tick(MainForm, 50);
  EXPECT_EQ(errors->text(), "err=1");

  MainForm->RichEd_ErrorsAndMessages->setPlainText("one\ntwo");
  MainForm->ED_StatusMessage->setText("old status");
  MainForm->StatusMessageKind = 2;
  Child<QPushButton>("Btn_DeleteErrorMessages")->click();
  EXPECT_TRUE(MainForm->RichEd_ErrorsAndMessages->toPlainText().isEmpty());
  EXPECT_TRUE(MainForm->ED_StatusMessage->text().isEmpty());
  EXPECT_EQ(MainForm->StatusMessageKind, 0);
}

TEST_F(ErrorsTabWindow, StatusLineRunsTestCommandsAndEnterInTheListQueuesTheLine) {
  SetRunMode(0);
  MainForm->ED_StatusMessage->setText("Loaded something");
  MainForm->ED_StatusMessage->setFocus();
  QTest::keyClicks(MainForm->ED_StatusMessage, "run");
  EXPECT_EQ(MainForm->ED_StatusMessage->text(), "run");   // the first key emptied the message
  QTest::keyClick(MainForm->ED_StatusMessage, Qt::Key_Return);
  EXPECT_EQ(RunMode, 1);
  SetRunMode(0);

  RemoteRings_Clear();
  QTextEdit* list = MainForm->RichEd_ErrorsAndMessages;
  list->setPlainText("first\nsecond line   ");
  // Enter sends the line the caret is in, here the last one. Its trailing blanks are dropped and a
  // carriage return and line feed are added.
  list->moveCursor(QTextCursor::End);
  QTest::keyClick(list, Qt::Key_Return);
  std::string sent;
  // A negative result means the ring is empty and ends the loop.
  for (int c; (c = RemoteTx_Take()) >= 0;) sent += char(c);
  EXPECT_EQ(sent, "second line\r\n");
}

}  // namespace

#include <QComboBox>
#include <QListWidget>
#include <filesystem>
#include <fstream>

#include "shell/gui/main_utilities_qt.h"
#include "shell/main_window_state.h"

namespace {

// The list shows the last 2000 lines and keeps nothing of those it let go: a long run that logs
// (every CAN command-port line of a transfer is logged) holds no more memory for its list than a
// short one.
TEST_F(ErrorsTabWindow, TheListKeepsNothingOfTheLinesItLetGo) {
  QTextDocument* doc = MainForm->RichEd_ErrorsAndMessages->document();
  // A drain takes at most 100 lines of the 256-line ring: the lines an earlier test left are taken
  // first, and each batch is drained whole, as the main timer's passes would.
  for (int i = 0; i < 3; ++i) MainForm->DrainLogRing();
  // Thirty batches of 200 make 6000 lines, three times what the list shows. A batch fits the
  // 256-line ring, and three drains of up to 100 lines empty it before the next.
  for (int batch = 0; batch < 30; ++batch) {
    for (int i = 0; i < 200; ++i) LogMessage(LOG_INFO, "line %d of batch %d", i, batch);
    for (int i = 0; i < 3; ++i) MainForm->DrainLogRing();
    MainForm->ShowLogLines();
  }
  EXPECT_LE(doc->blockCount(), 2001);
  EXPECT_TRUE(doc->toPlainText().contains("line 199 of batch 29"));
  EXPECT_EQ(doc->availableUndoSteps(), 0) << "the list's own edits are kept for an undo nobody can ask for";
}

TEST(MainUtilitiesQt, ListAndComboFills) {
  QListWidget list;
  const char* const texts[] = {"CAN", "CAN1", nullptr};
  // The null entry ends the array, so two items are filled in. The text "CAN1 500" begins with
  // both of them, and CAN1 is the one selected.
  FillListBoxFromStrings(&list, texts, "CAN1 500");
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_EQ(ChangeSuppressCount, 0);
  // The comparison minds upper and lower case: "can" matches nothing, which returns 0 and also
  // clears the selection made before.
  EXPECT_EQ(SelectListBoxItem(&list, "can"), 0);
  EXPECT_TRUE(list.selectedItems().isEmpty());
  EXPECT_EQ(SelectListBoxItem(&list, "CAN"), 1);
  EXPECT_EQ(list.currentRow(), 0);

  const std::string folder = UseTemporaryUserFolders("help_languages");
  for (const char* nn : {"01", "49"}) std::ofstream(folder + "/start" + nn + ".htm") << "x";
  QComboBox combo;
  // NN in the path stands for the two-digit language number. The two files made above give two
  // entries, and 49 selects the second.
  FillHelpLanguageCombo(&combo, (folder + "/startNN.htm").c_str(), 49);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), "01 English");
  EXPECT_EQ(combo.itemText(1), "49 Deutsch");
  EXPECT_EQ(combo.currentIndex(), 1);
}

}  // namespace
