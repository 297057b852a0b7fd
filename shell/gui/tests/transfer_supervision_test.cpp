// The main window during a transfer: the main timer counts the progress in Pnl_Progress and asks the
// transfer's questions and the file password as real boxes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/terminal_start.h"

namespace {
// Filled by the hook that the first test sets, in call order, so a comparison with {0, 1} checks
// the order of the beeps as well as their kinds.
std::vector<int> beeps;

// Moves the virtual clock on before calling the timer's handler directly, so the handler finds
// that time has passed. It needs an existing MainForm and the virtual clock switched on.
void Tick() {
  Plat_AdvanceVirtualClock(50'000'000);
  MainForm->Timer1Timer();
}

// A Box that no window has filled keeps its empty title and 0 buttons, which is how a test can
// tell that no box came.
struct Box {
  QString title, text;
  int buttons = 0;
};

// Answers the next modal box with the button of this text and tells what it showed.
void AnswerBox(Box* seen, const QString& button) {
  // The lambda runs later, inside the modal window's display, and writes through `seen`, so that
  // Box must outlive the step that opens the window. Arm it before that step: the caller is held
  // up while the box is open.
  WhenModalShows([seen, button](QWidget* w) {
    seen->title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      seen->text = box->text();
      seen->buttons = int(box->buttons().size());
    }
    ClickButton(w, button);
  });
}

// Types into the password dialog, confirms, and answers the box that may follow.
void TypePassword(const QString& typed, Box* following) {
  WhenModalShows([typed, following](QWidget* w) {
    w->findChild<QLineEdit*>("Ed_Pwd")->setText(typed);
    // Armed before the click, because confirming the dialog is what can bring up the next box.
    if (following) AnswerBox(following, "OK");
    w->findChild<QPushButton*>("Btn_Ok")->click();
  });
}
}  // namespace

TEST(MainFormTransfer, ProgressPanelCountsAndQuestionsComeAsBoxes) {
  std::string folder = UseTemporaryUserFolders("transfer");
  Plat_UseVirtualClock(true);
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  // From here only Tick() runs the handler, so the number of ticks does not depend on how fast the
  // machine is.
  MainForm->Timer1->stop();
  MsgBoxWindow_Install();
  MainForm->show();
  for (int i = 0; i < 6; ++i) Tick();
  // Set after the first six ticks, so a beep during those is not recorded.
  MsgBox_SetBeepHook([](int kind) { beeps.push_back(kind); });

  ASSERT_EQ(StartTransfer(MEDIUM_CAN, TM_HANDSHAKE | TM_NO_THREAD | TM_SEND_PROGRAM), 1);
  ASSERT_EQ(RunMode, 3);
  struct Step { int done, total; const char* shown; } steps[] = {{50, 200, "25 %"}, {150, 200, "75 %"}, {200, 200, "100 %"}};
  for (const Step& s : steps) {
    // The counters are written by hand, so no peer is needed: 50 of 200 lines must show as 25 %.
    TransferSeq.linesDone = s.done;
    TransferSeq.linesTotal = s.total;
    Tick();
    EXPECT_EQ(MainForm->Pnl_Progress->text().toStdString(), s.shown);
  }

  // A query the terminal leaves unanswered becomes the no-reaction question, asked as a
  // Yes/No/Cancel box; Yes goes on without the rest of the queries.
  TransferSeq.state = SEQ_WAIT_ANSWER;
  TransferSeq.queryStep = 2;
  // With no time left to wait, the single ServeTransfer() below already raises the question.
  TransferSeq.timeout = 0;
  std::snprintf(TransferSeq.lastQuery, sizeof TransferSeq.lastQuery, "!software_name!");
  ServeTransfer();
  ASSERT_EQ(TransferHost.questionState.load(), TQ_ASKED);
  Box question;
  AnswerBox(&question, "Yes");
  Tick();
  EXPECT_EQ(question.buttons, 3);
  EXPECT_TRUE(question.text.contains("query \"!software_name!\"")) << question.text.toStdString();
  // The question is checked for TQ_NONE only after one more tick, following the one in which the
  // box was answered.
  Tick();
  EXPECT_EQ(TransferHost.questionState.load(), TQ_NONE);
  // Yes takes the step from 2 straight to 10, not on to the next query at 3.
  EXPECT_EQ(TransferSeq.queryStep, 10) << "the queries are over";
  EXPECT_NE(TransferSeq.state, SEQ_DONE) << "the transfer goes on with its command";

  // The file password: a wrong entry beeps twice (default, then warning) before its box.
  struct Entry { const char* typed; int state; std::vector<int> beeps; bool box; } entries[] = {
      {"max", TP_REFUSED, {0, 1}, true},
      {"rex", TP_CORRECT, {}, false},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.typed);
    beeps.clear();
    // The expected password and the asked state are set anew for each entry, so no round depends
    // on what the one before left behind.
    std::snprintf(TransferHost.filePassword, sizeof TransferHost.filePassword, "rex");
    TransferHost.passwordState = TP_ASKED;
    Box wrong;
    TypePassword(e.typed, e.box ? &wrong : nullptr);
    Tick();
    EXPECT_EQ(TransferHost.passwordState.load(), e.state);
    EXPECT_EQ(beeps, e.beeps);
    // Checks both directions: for "rex" no box is armed, the title stays empty, and the comparison
    // gives false, as e.box is.
    EXPECT_EQ(wrong.title == "WRONG PASSWORD !", e.box);
    if (e.box) {
      EXPECT_TRUE(wrong.text.contains("DO NOT TRY THIS AGAIN !")) << wrong.text.toStdString();
    }
  }
  // TransferHost outlives this test, as do the beep hook and the clock mode put back below; a
  // later test in the same process would otherwise inherit them.
  TransferHost.passwordState = TP_NONE;

  StopTransfer();
  EXPECT_NE(RunMode, 3);
  MsgBox_SetBeepHook(nullptr);
  MainForm->hide();
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}

#include <QMenu>
#include <QTest>
#include <QTextEdit>

#include "link/remote_link.h"
#include "shell/gui/remote_terminal_view.h"
#include "shell/remote_terminal.h"

namespace {
// Empties the send queue up to the first negative value. `c` is an int so that the end mark stays
// distinct from a byte, and a zero byte is kept in the string too.
std::string TakeSent() {
  std::string out;
  for (int c; (c = RemoteTx_Take()) >= 0;) out += char(c);
  return out;
}
}  // namespace

// The Errors tab as the terminal: keys go to the terminal as its keyboard kind wants them, and the
// tab's pop-up menu is the terminal's.
TEST(MainFormTransfer, RemoteTerminalTabTakesTheKeysAndHasItsOwnMenu) {
  std::string folder = UseTemporaryUserFolders("remotekeys");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->show();
  RemoteView_Enter(MainForm);
  ASSERT_EQ(RemoteControlActive, 1);
  QTextEdit* edit = MainForm->RichEd_ErrorsAndMessages;
  // Kind 5 sends one byte for each key listed: F1 gives 59 and F7, six keys on, gives 65. Kind 2
  // sends two bytes for Return and nothing for Left or F12. Ctrl+S is 0x13 (19, S being the 19th
  // letter) for both.
  struct Case { int kind; Qt::Key key; Qt::KeyboardModifiers mods; std::string sent; } cases[] = {
      {5, Qt::Key_A, Qt::NoModifier, "a"},
      {5, Qt::Key_Return, Qt::NoModifier, "\r"},
      {5, Qt::Key_S, Qt::ControlModifier, "\x13"},
      {5, Qt::Key_Left, Qt::NoModifier, std::string(1, char(75))},
      {5, Qt::Key_Down, Qt::NoModifier, std::string(1, char(80))},
      {5, Qt::Key_F1, Qt::NoModifier, std::string(1, char(59))},
      {5, Qt::Key_F7, Qt::NoModifier, std::string(1, char(65))},
      {5, Qt::Key_F12, Qt::NoModifier, std::string(1, char(73))},
      {2, Qt::Key_Return, Qt::NoModifier, "\r\n"},
      {2, Qt::Key_Left, Qt::NoModifier, ""},
      {2, Qt::Key_F12, Qt::NoModifier, ""},
      {2, Qt::Key_S, Qt::ControlModifier, "\x13"},
  };
  // Throws away whatever is already queued, so the first case sees only its own key.
  TakeSent();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " key " << int(c.key));
    RemoteKeyboardKind = c.kind;
    // Left, Down or Return would move the caret if the text edit handled the key itself, so an
    // unchanged position shows that the key was kept from it.
    int caret = edit->textCursor().position();
    QTest::keyClick(edit, c.key, c.mods);
    EXPECT_EQ(TakeSent(), c.sent);
    EXPECT_EQ(edit->textCursor().position(), caret) << "the list's caret stays where the terminal put it";
  }

  QMenu* menu = RemoteView_PopupMenu(MainForm);
  ASSERT_NE(menu, nullptr);
  // Looks the action up by object name; an unknown name gives null, and the calls below use the
  // result unchecked.
  auto action = [&](const char* name) { return menu->findChild<QAction*>(name); };
  action("MI_RemotePause")->trigger();
  EXPECT_EQ(RemoteDisplayPaused, 1);
  // The menu is never opened here, so its signal is sent by hand before the check mark is read.
  emit menu->aboutToShow();
  EXPECT_TRUE(action("MI_RemotePause")->isChecked());
  action("MI_RemotePause")->trigger();
  EXPECT_EQ(RemoteDisplayPaused, 0);
  action("MI_RemoteClearScreen")->trigger();
  EXPECT_TRUE(edit->document()->isEmpty());

  // Leaves the terminal view while MainForm still exists, since the call takes the form.
  RemoteView_Leave(MainForm);
  EXPECT_EQ(RemoteControlActive, 0);
  MainForm->hide();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}
