// The debugging windows over their models: the watch grid, the test-command memo with F2, the trace
// window's text, the trace options menu and the device dialog with the emulator rescaling after OK.
#include <gtest/gtest.h>
#include <QScrollBar>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "debug/gui/debugging_windows.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/watch_model.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/lcd_driver.h"
#include "tests/support/terminal_harness.h"

namespace {
// Filled by RecordLine in call order. It outlives a single test, so a test clears it before the
// key presses it wants to compare.
std::vector<std::string> ranLines;
// Takes the place of the command interpreter behind the memo. The text is copied into a
// std::string, so the caller's buffer may change after the call.
int RecordLine(const char* line) {
  ranLines.push_back(line);
  return 1;
}

// Boots the demo application in the harness for tests that need live variables. The watch list is
// global, so it is emptied on both sides of the test; the grid test relies on its first watch
// landing in row 0.
struct DemoRunning : ::testing::Test {
  void SetUp() override {
    WatchModel_Reset();
    HarnessBootOptions o;
    o.appFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
    // A fatal failure here makes gtest skip the test body but still run TearDown, so the shutdown
    // has to cope with a boot that failed.
    ASSERT_EQ(Harness_Boot(o), 1);
    Harness_Tick(2);
  }
  void TearDown() override {
    WatchModel_Reset();
    Harness_Shutdown();
  }
};
}  // namespace

TEST_F(DemoRunning, WatchGridFollowsTheTerminalAndItsResultCellAssigns) {
  TWatchForm form(nullptr);
  form.show();
  EXPECT_EQ(WatchWindowShown, 1);
  ASSERT_EQ(TWatchForm::AddWatch("Speed", ""), 1);
  EXPECT_EQ(form.Grid->item(0, 0)->text(), "Speed");
  // Adding a watch fills in the expression column; the result in column 2 is read after a refresh,
  // here and after the ticks below.
  RefreshWatches(0);
  QString first = form.Grid->item(0, 2)->text();
  EXPECT_TRUE(first.endsWith("[UNS32]")) << first.toStdString();
  Harness_Tick(30);
  RefreshWatches(0);
  EXPECT_NE(form.Grid->item(0, 2)->text(), first);
  EXPECT_EQ(form.Grid->horizontalHeaderItem(0)->text(), "Expression");

  // As the user does it: a double-click on the result opens its editor, Return assigns.
  QWidget* viewport = form.Grid->viewport();
  const QPoint cell = form.Grid->visualItemRect(form.Grid->item(0, 2)).center();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, cell);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell);
  QLineEdit* editor = nullptr;
  // Qt's item view creates a cell's editor as a child of the viewport, so it is searched for
  // there. The visibility check passes over line edits that are not on screen.
  for (QLineEdit* e : form.Grid->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr) << "the double-click opens the cell's editor";
  RefreshWatches(0);   // the refresh goes on while the user types
  // The pointer found above is still in use, so the refresh must neither close nor replace the
  // open editor. Selecting everything makes the typed digits replace the old result text instead
  // of joining it.
  editor->selectAll();
  QTest::keyClicks(editor, "42");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();   // the editor hands its text over from the event loop
  std::string v;
  ASSERT_TRUE(Harness_ReadVariable("Speed", &v));
  EXPECT_EQ(v, "42");
  // No harness tick has run since the assignment, so the demo has had no chance to overwrite the
  // 42 before it is displayed.
  RefreshWatches(0);
  EXPECT_TRUE(form.Grid->item(0, 2)->text().contains("42")) << form.Grid->item(0, 2)->text().toStdString();

  // Changing the item from code has to assign just as the typed edit did, this time without an
  // editor or the event loop.
  form.Grid->item(0, 2)->setText("100");
  ASSERT_TRUE(Harness_ReadVariable("Speed", &v));
  EXPECT_EQ(v, "100");
  form.Grid->item(0, 0)->setText("Speed+1");
  EXPECT_EQ(Watches.rows[0].expr, "Speed+1");
  // A sum is no variable that could take a value: Speed stays at 100, and the cell must still show
  // something.
  form.Grid->item(0, 2)->setText("7");
  ASSERT_TRUE(Harness_ReadVariable("Speed", &v));
  EXPECT_EQ(v, "100");
  EXPECT_FALSE(form.Grid->item(0, 2)->text().isEmpty());
  form.hide();
  EXPECT_EQ(WatchWindowShown, 0);
}

TEST(TestCommandWindow, F2RunsTheCaretLineAndCommandFilesRoundTrip) {
  TTsCmdForm form(nullptr, RecordLine);
  // Replaces the modal file dialog, which would wait for a user, and answers as a cancelled one
  // does.
  form.askFileName = [](QWidget*, bool, const std::string&) { return std::string(); };
  form.show();
  EXPECT_TRUE(form.Memo_Command->toPlainText().startsWith("; Enter some commands"));
  form.Memo_Command->setPlainText("one\ntwo\n@Speed=3\nlast line");
  QTextCursor c = form.Memo_Command->textCursor();
  c.setPosition(form.Memo_Command->document()->findBlockByNumber(2).position() + 2);
  form.Memo_Command->setTextCursor(c);
  ranLines.clear();
  QTest::keyClick(form.Memo_Command, Qt::Key_F2);
  // textCursor() gave a copy, so moving it has no effect on the memo until it is set again. The
  // last line has no line end and must run all the same.
  c.movePosition(QTextCursor::End);
  form.Memo_Command->setTextCursor(c);
  QTest::keyClick(form.Memo_Command, Qt::Key_F2);
  EXPECT_EQ(ranLines, (std::vector<std::string>{"@Speed=3", "last line"}));
  form.Memo_Command->clear();
  EXPECT_EQ(form.Execute1Click(), -1);

  // Cancelling the open dialog keeps the memo and the file name.
  form.Memo_Command->setPlainText("keep");
  std::string file = form.session.currFile;
  form.LoadCommandFile1Click();
  EXPECT_EQ(form.Memo_Command->toPlainText(), "keep");
  EXPECT_EQ(form.session.currFile, file);

  // Static, because the lambda below captures nothing and could not name an ordinary local. The
  // process id in the name keeps parallel runs apart.
  static std::string path;
  path = ::testing::TempDir() + "ts_" + std::to_string(::getpid()) + ".cmd";
  form.askFileName = [](QWidget*, bool, const std::string&) { return path; };
  // The comment, the empty line and the missing final line end must all survive saving and
  // loading.
  form.Memo_Command->setPlainText("; c\n@X=1\n\nsim_rx #1 2");
  form.SaveCommandFile1Click();
  form.Memo_Command->clear();
  form.LoadCommandFile1Click();
  EXPECT_EQ(form.Memo_Command->toPlainText(), "; c\n@X=1\n\nsim_rx #1 2");
  EXPECT_EQ(form.session.currFile, path);
  std::filesystem::remove(path);
}

TEST(TraceDisplayWindow, OpensWithTheHistoryKeeps2001LinesAndLosesLinesWhileClosed) {
  TraceHist_Init();
  TraceHist_Clear();
  ASSERT_EQ(ShowTraceDisplayWindow("Monospace", 9), 1);
  QPlainTextEdit* text = TraceDisplayForm->RichEd_ErrorsAndMessages;
  EXPECT_TRUE(text->toPlainText().isEmpty());
  // The colour value holds red in its top byte, as 0xRRGGBB. The hook is global, so the test
  // clears it again at its end.
  TraceDisplayColorOf = [](int type) -> uint32_t { return type == 3 ? 0xFF0000 : 0x000000; };
  TraceDisplay_AppendLine(0, 3, "red");
  QTextBlock b = text->document()->lastBlock();
  EXPECT_EQ(b.text(), "red");
  EXPECT_EQ(b.begin().fragment().charFormat().foreground().color(), QColor(0xFF, 0, 0));
  // With "red", 2501 lines are appended and 2001 are kept. The 500 dropped are "red" and 0 to 498,
  // which leaves 499 as the first line and 2499 as the last.
  for (int i = 0; i < 2500; ++i) TraceDisplay_AppendLine(0, 1, std::to_string(i).c_str());
  EXPECT_EQ(text->document()->blockCount(), 2001);
  EXPECT_EQ(text->document()->lastBlock().text(), "2499");
  EXPECT_EQ(text->document()->firstBlock().text(), "499");

  // Reopening replays the history (at most 256 entries) instead.
  for (int i = 0; i < 300; ++i) TraceHist_Printf(TRACE_KIND_TEXT, "hist %d", i);
  ASSERT_EQ(ShowTraceDisplayWindow("Monospace", 9), 1);
  // Fetched again, since reopening may have replaced the form and its text control. Lines appended
  // directly to the window are not part of the history, so 2499 is gone.
  text = TraceDisplayForm->RichEd_ErrorsAndMessages;
  EXPECT_LE(text->document()->blockCount(), 256);
  EXPECT_FALSE(text->toPlainText().contains("2499"));
  EXPECT_TRUE(text->document()->lastBlock().text().contains("hist 299"));
  CloseTraceDisplayWindow();
  TraceDisplay_AppendLine(0, 1, "lost");
  ASSERT_EQ(ShowTraceDisplayWindow(nullptr, 0), 1);
  EXPECT_FALSE(TraceDisplayForm->RichEd_ErrorsAndMessages->toPlainText().contains("lost"));
  CloseTraceDisplayWindow();
  TraceDisplayColorOf = nullptr;
  TraceHist_Clear();
}

// The window shows its lines from their start (the time stamps) with the newest in sight, also when
// the lines are wider than the window; new lines keep it so.
TEST(TraceDisplayWindow, ShowsItsLinesFromTheirStartWithTheNewestInSight) {
  TraceHist_Init();
  TraceHist_Clear();
  // The newest line is also the widest, with 39 * 8 = 312 x's, so scrolling to the end of the text
  // would push the line starts out of view.
  for (int i = 0; i < 40; ++i)
    TraceHist_Printf(TRACE_KIND_TEXT, "line %d %s", i, std::string(size_t(i) * 8, 'x').c_str());
  ASSERT_EQ(ShowTraceDisplayWindow("Monospace", 9), 1);
  QApplication::processEvents();
  QPlainTextEdit* text = TraceDisplayForm->RichEd_ErrorsAndMessages;
  ASSERT_GT(text->horizontalScrollBar()->maximum(), 0) << "lines wider than the window";
  EXPECT_EQ(text->horizontalScrollBar()->value(), 0);
  // The cursor stands at the start of the last line; finding it inside the viewport checks the
  // vertical and the horizontal position together.
  QTextCursor newest(text->document());
  newest.movePosition(QTextCursor::End);
  newest.movePosition(QTextCursor::StartOfBlock);
  EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect(newest).center())) << "the newest line in sight";
  TraceDisplay_AppendLine(0, 1, std::string(400, 'y').c_str());
  QApplication::processEvents();
  EXPECT_EQ(text->horizontalScrollBar()->value(), 0);
  CloseTraceDisplayWindow();
  TraceHist_Clear();
}

TEST(TraceHistoryOptionsMenu, CaptionsChecksAndTheEditDialog) {
  TraceHist_Init();
  TTraceHistoryMenu menu;
  menu.TraceClickCanId = 0x18FF12FE;
  // Answers in place of the number dialog. It is asked for entry B, which is still unused, hence
  // the initial -1. In the value returned, 0x40000000 marks bus 2 and the rest is the identifier
  // 0x123.
  menu.editNumber = [](const TraceEditRequest& r, int32_t* v) {
    EXPECT_EQ(r.initial, -1);
    *v = 0x40000123;
    return 1;
  };
  TraceHist_SetFilter(TRACE_CAN1_RX);
  menu.UpdateTracePopup();
  EXPECT_TRUE(menu.MI_TraceShowCAN1->isChecked());
  menu.MI_TraceShowCAN1->trigger();
  EXPECT_EQ(TraceHist_GetFilter(), 0u);
  // Excluding the clicked identifier takes the first free entry, A, without asking for a number;
  // triggering entry B goes through editNumber.
  menu.MI_TraceExcludeCanID->trigger();
  menu.MI_TraceExcludeID[1]->trigger();
  // Captions and check marks are brought up to date here, so the test calls it before reading
  // them, as opening the menu would.
  menu.UpdateTracePopup();
  EXPECT_EQ(menu.MI_TraceExcludeCanID->text(), "exclude CAN-ID 18FF12FE from the trace history");
  EXPECT_EQ(menu.MI_TraceExcludeID[0]->text(), "&A: 0x18FF12FE, Bus 1, extended CAN frame (29 bit)");
  EXPECT_EQ(menu.MI_TraceExcludeID[1]->text(), "&B: 0x00000123, Bus 2, standard CAN frame (11 bit)");
  menu.MI_TraceExcludeNothing->trigger();
  menu.UpdateTracePopup();
  EXPECT_EQ(menu.MI_TraceExcludeID[0]->text(), "&A: ---- (unused entry)");
  menu.TraceClickCanId = -1;
  menu.UpdateTracePopup();
  EXPECT_FALSE(menu.MI_TraceExcludeCanID->isEnabled());
  TraceHist_Init();
}

TEST_F(DemoRunning, DeviceDialogOkRescalesTheEmulatorAndCancelChangesNothing) {
  TLcdEmuForm emu(nullptr);
  emu.resize(700, 600);
  emu.show();
  emu.Timer1Timer();
  QApplication::processEvents();
  const int oldWidth = LCD_GetWidth();
  TerminalConstantsRec before = TerminalConstants;
  {
    TLcdSimDialog cancel;
    cancel.show();
    // Picking a profile fills the dialog's fields; the constants must stay untouched until OK.
    cancel.LB_Predefined->setCurrentRow(0);
    cancel.reject();
    EXPECT_EQ(std::memcmp(&before, &TerminalConstants, sizeof before), 0);
  }
  int row = -1;
  // GetHardwareProfile returns null behind the last profile, which ends the loop. The width must
  // differ from the current one, or the rescaling could not be seen, and 16 bits per pixel is what
  // index 3 of the combo box is checked against below.
  for (int r = 0; const HardwareProfile* p = GetHardwareProfile(r); ++r)
    if (p->width != oldWidth && p->width <= 800 && p->bitsPerPixel == 16) {
      row = r;
      break;
    }
  ASSERT_GE(row, 0);
  const HardwareProfile* p = GetHardwareProfile(row);
  TLcdSimDialog d;
  d.modeFlag = 0;
  d.show();
  d.LB_Predefined->setCurrentRow(row);
  EXPECT_EQ(d.Ed_ScreenWidth->text().toInt(), p->width);
  EXPECT_EQ(d.CB_BitPerPixel->currentIndex(), 3);
  d.Btn_OkClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(TerminalConstants.display_width, p->width);
  EXPECT_EQ(LCD_GetWidth(), p->width);
  EXPECT_EQ(ProgramModified, 1);
  // OK has already changed the constants and the display driver, but the emulator takes over the
  // new size in its own timer tick.
  emu.Timer1Timer();
  QApplication::processEvents();
  EXPECT_EQ(emu.Picture().width(), p->width);
  EXPECT_EQ(emu.Picture().height(), p->height);
  QImage grab = emu.grab().toImage();
  EXPECT_FALSE(grab.isNull());
  ProgramModified = 0;
}
