// The script editor frame on the offscreen platform with the demo application under the harness's
// virtual clock, and the RTF reader that turns the builder's RTF into a text document.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QLineEdit>
#include <QWheelEvent>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "debug/debug_language.h"
#include "debug/gui/rich_edit_helpers.h"
#include "debug/gui/rtf_document.h"
#include "debug/gui/script_ed_frame.h"
#include "can/can_replay.h"
#include "terminal/can/can_frame.h"
#include "terminal/script/script_can.h"
#include "debug/rtf_buffer.h"
#include "debug/script_highlight.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_vm.h"
#include "terminal/core/key_names.h"
#include "tests/support/terminal_harness.h"
#include "shell/translation.h"

namespace {
// The line marks belong to the tool, not to the terminal that was booted: the frame opens without the
// breakpoints, visits and error codes an earlier test left, on the booted terminal's script.
TScriptEdFrame* OpenFrameOnBootedScript(int height) {
  ClearScriptBreakpoints();
  ClearScriptLineVisits();
  ClearScriptLineCodes();
  ScriptEd = ScriptEditorGlobals{};
  auto* frame = new TScriptEdFrame;
  frame->resize(900, height);
  frame->show();
  frame->CopyEditorTextFromScriptBuffer(1);
  QApplication::processEvents();
  return frame;
}

struct DemoFrame : ::testing::Test {
  void SetUp() override {
    std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    HarnessBootOptions options;
    options.appFile = demo.c_str();
    options.run = false;
    ASSERT_EQ(Harness_Boot(options), 1);
    frame = OpenFrameOnBootedScript(500);
  }
  void TearDown() override {
    delete frame;
    Harness_Shutdown();
  }
  QPoint BesideLine(int line) {
    int top = frame->Editor()->BlockTop(line);
    return QPoint(4, top + frame->Editor()->LineHeight() / 2);
  }
  TScriptEdFrame* frame = nullptr;
};

// The compile summary in the status line speaks the user's language.
TEST_F(DemoFrame, CompileSummaryInTheUsersLanguage) {
  struct Case {
    int language;
    const char* start;
  } cases[] = {{49, "Kompilierung ok, "}, {33, "Compilation réussie, "}, {1, "Compilation ok, "}};
  DebugTranslateBuilt = TranslateBuiltText;   // as the tool hands in its dictionary at its start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_EQ(SetLanguage(c.language), 1);
    ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
    EXPECT_TRUE(frame->StatusPanel(2)->text().startsWith(QString::fromUtf8(c.start))) << frame->StatusPanel(2)->text().toStdString();
  }
  SetLanguage(1);
  DebugTranslateBuilt = nullptr;
}

TEST_F(DemoFrame, SidebarClickSetsABreakpointAndACompileErrorGetsItsTriangle) {
  ASSERT_EQ(frame->Editor()->blockCount(), 9);
  EXPECT_NE(frame->Editor()->toPlainText().indexOf("while(passes < 100)"), -1);
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  EXPECT_TRUE(frame->StatusPanel(2)->text().startsWith("Compilation ok"));
  // Colouring anew after the compile is no edit: the program stays unmodified.
  EXPECT_EQ(ScriptEd.EditorTextChanged, 0);
  EXPECT_EQ(ScriptEd.LineMarksValid, 1);
  QTextCursor keyword(frame->Editor()->document()->findBlockByNumber(1));
  EXPECT_EQ(keyword.block().layout()->formats().value(0).format.fontWeight(), QFont::Bold);   // "var"

  QTest::mouseClick(frame->Editor()->Sidebar(), Qt::LeftButton, {}, BesideLine(6));
  EXPECT_TRUE(ScriptLineMapEntryAt(6)->runFlags & SLR_BREAKPOINT);
  QTest::mouseClick(frame->Editor()->Sidebar(), Qt::LeftButton, {}, BesideLine(6));
  EXPECT_FALSE(ScriptLineMapEntryAt(6)->runFlags & SLR_BREAKPOINT);
  QTest::mouseClick(frame->Editor()->Sidebar(), Qt::LeftButton, {}, BesideLine(2));
  EXPECT_TRUE(ScriptLineMapEntryAt(2)->runFlags & SLR_BREAKPOINT);

  // A right click prepares the menu for its line.
  frame->Core().SidebarClick(7, false);
  frame->PrepareSidebarMenu();
  EXPECT_EQ(frame->SidebarMenu()->findChild<QAction*>("PM_ToggleBreakpoint")->text(), "Toggle breakpoint in line 7");

  // Typing: the breakpoint stays, the compile marks go until the next compile.
  QTextCursor c(frame->Editor()->document()->findBlockByNumber(5));
  c.movePosition(QTextCursor::EndOfBlock);
  frame->Editor()->setTextCursor(c);
  QTest::keyClicks(frame->Editor(), " +");
  EXPECT_EQ(ScriptEd.LineMarksValid, 0);
  EXPECT_TRUE(SidebarMarksOf(2).breakpoint);
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  EXPECT_TRUE(frame->StatusPanel(2)->text().contains("in line 5")) << frame->StatusPanel(2)->text().toStdString();
  EXPECT_TRUE(SidebarMarksOf(5).errorTriangle);
  EXPECT_FALSE(SidebarMarksOf(6).errorTriangle);
  EXPECT_TRUE(SidebarMarksOf(2).breakpoint);
  EXPECT_NE(std::string(STOR_GetScriptSource(nullptr)).find("passes := 0; +"), std::string::npos);
}

// The rows of the editor are higher than the font's line spacing: a click beside a line, far down
// a long script and after scrolling, still toggles that line and no other.
TEST_F(DemoFrame, SidebarClickHitsTheLineBesideItInALongScript) {
  QString text = "var\n  int n;\nendvar\n";
  for (int i = 3; i < 100; ++i) text += QString("n := n + %1;\n").arg(i);
  frame->Editor()->setPlainText(text);
  QApplication::processEvents();
  ScriptCodeEdit* editor = frame->Editor();
  for (int first : {0, 60}) {
    editor->verticalScrollBar()->setValue(first);
    QApplication::processEvents();
    for (int line = first + 1; line < 100; line += 7) {
      int top = editor->BlockTop(line), bottom = editor->BlockTop(line + 1);
      if (top < 0 || bottom < 0) break;   // below the visible rows
      for (int y : {top + 1, (top + bottom) / 2, bottom - 1}) {
        QTest::mouseClick(editor->Sidebar(), Qt::LeftButton, {}, QPoint(4, y));
        ASSERT_TRUE(ScriptLineMapEntryAt(line)->runFlags & SLR_BREAKPOINT) << "line " << line << " y " << y;
        QTest::mouseClick(editor->Sidebar(), Qt::LeftButton, {}, QPoint(4, y));
        ASSERT_FALSE(ScriptLineMapEntryAt(line)->runFlags & SLR_BREAKPOINT) << "line " << line << " y " << y;
      }
    }
  }
  for (int line = 0; line < 100; ++line) EXPECT_FALSE(ScriptLineMapEntryAt(line)->runFlags & SLR_BREAKPOINT) << line;
}

TEST_F(DemoFrame, StepsMoveTheExecutionArrowAndThePanels) {
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  ScriptEd.StatusLineMode = 0;
  ScriptControl(SCRIPT_CTRL_RESET | SCRIPT_CTRL_RUN, -1);
  frame->PeriodicUpdate();
  EXPECT_EQ(frame->StatusPanel(2)->text(), "script running.");
  int lines[4];
  for (int& line : lines) {
    ScriptControl(SCRIPT_CTRL_STEP, -1);
    Harness_Tick(2);
    frame->PeriodicUpdate();
    line = ScriptEd.ExecLine;
    EXPECT_TRUE(frame->StatusPanel(1)->text().startsWith(QString("Exec: line %1, PC=").arg(line)));
  }
  EXPECT_TRUE(lines[0] != lines[1] || lines[1] != lines[2] || lines[2] != lines[3]);
  EXPECT_TRUE(SidebarMarksOf(lines[3]).execArrow);
  EXPECT_TRUE(frame->StatusPanel(0)->text().startsWith("Edit "));
  // A picture of the frame for a look by eye stays in the build folder.
  SetScriptBreakpoint(2, 1);
  frame->PeriodicUpdate();
  EXPECT_TRUE(frame->grab().save(QString(VISTREL_BINARY_DIR) + "/script_editor_frame.png"));
}

// Right after a load (the script was compiled by the load, not from the editor) the single steps
// show the execution arrow and the been-here and code marks.
TEST_F(DemoFrame, StepsAfterALoadShowTheMarksWithoutACompileFromTheEditor) {
  frame->PeriodicUpdate();
  frame->Editor()->setFocus();
  int lines[2];
  for (int& line : lines) {
    QTest::keyClick(frame->Editor(), Qt::Key_F7);
    Harness_Tick(2);
    frame->PeriodicUpdate();
    line = ScriptEd.ExecLine;
  }
  EXPECT_GE(lines[1], 0);
  EXPECT_TRUE(SidebarMarksOf(lines[1]).execArrow);
  EXPECT_TRUE(SidebarMarksOf(lines[0]).beenHere);
  bool rings = false;
  for (int line = 0; line < 9; ++line) rings |= SidebarMarksOf(line).codeRing;
  EXPECT_TRUE(rings);
  // Typing takes the marks away until the next compile.
  QTest::keyClicks(frame->Editor(), " ");
  EXPECT_FALSE(SidebarMarksOf(lines[1]).execArrow);
}

TEST_F(DemoFrame, RunAndStepKeysDriveTheDemoScript) {
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  frame->Editor()->setFocus();
  QTest::keyClick(frame->Editor(), Qt::Key_F9);
  EXPECT_EQ(frame->StatusPanel(2)->text(), "script running...");
  EXPECT_TRUE(GetScriptContext()->running);
  frame->Button("Btn_Stop")->trigger();
  EXPECT_FALSE(GetScriptContext()->running);
  frame->Button("Btn_Stop")->trigger();   // stopped: reset to the start
  int lines[3];
  const Qt::Key keys[3] = {Qt::Key_F7, Qt::Key_F7, Qt::Key_F8};
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(frame->Editor(), keys[i]);
    Harness_Tick(2);
    frame->PeriodicUpdate();
    lines[i] = ScriptEd.ExecLine;
  }
  EXPECT_GE(lines[0], 5);
  EXPECT_TRUE(lines[0] != lines[1] || lines[1] != lines[2]) << lines[0] << lines[1] << lines[2];
  EXPECT_TRUE(SidebarMarksOf(lines[2]).execArrow);
  // Typing and F9 compile first: the compile summary instead of the running text.
  QTextCursor c(frame->Editor()->document()->findBlockByNumber(0));
  frame->Editor()->setTextCursor(c);
  QTest::keyClicks(frame->Editor(), "// ");
  QTest::keyClick(frame->Editor(), Qt::Key_F9);
  EXPECT_TRUE(frame->StatusPanel(2)->text().startsWith("Compilation ok")) << frame->StatusPanel(2)->text().toStdString();
}

TEST_F(DemoFrame, ClickOnACodeAddressLinkShowsTheDisassemblyLine) {
  frame->SetEditorText("proc first\r\n  print(1);\r\nendproc\r\nproc second\r\n  print(2);\r\n  print(3);\r\n"
                       "endproc\r\nfirst;\r\nsecond;\r\n",
                       0);
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  frame->DebugViewList()->setCurrentIndex(DV_SYMBOLS_FUNCS);
  emit frame->DebugViewList()->activated(DV_SYMBOLS_FUNCS);
  QApplication::processEvents();
  ASSERT_TRUE(frame->DebugPane()->isVisible());
  QTextDocument* doc = frame->DebugPane()->document();
  QTextCursor link = doc->find("c:", doc->find("second"));
  ASSERT_FALSE(link.isNull()) << doc->toPlainText().toStdString();
  QTextCursor digits(doc);
  digits.setPosition(link.selectionEnd() + 2);
  const std::string text = link.block().text().toStdString();
  const int at = link.selectionEnd() - link.block().position();
  const uint32_t address = uint32_t(std::stoul(text.substr(size_t(at), 5), nullptr, 16));
  QRect r = frame->DebugPane()->cursorRect(digits);
  QTest::mouseClick(frame->DebugPane()->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(frame->Debugger().currentView, DV_DISASM);
  EXPECT_EQ(frame->DebugViewList()->currentIndex(), DV_DISASM);
  const int sel = frame->Debugger().disasmSelected;
  ASSERT_GE(sel, 0);
  const DisasmLineRef& ref = frame->Debugger().disasmTable[size_t(sel)];
  EXPECT_LE(ref.codeOffset, address);
  EXPECT_GT(ref.codeOffset + uint32_t(ref.length), address);
  // The pane's selection is that listing line.
  QTextCursor shown = frame->DebugPane()->textCursor();
  EXPECT_EQ(shown.blockNumber(), sel);
  EXPECT_EQ(shown.selectedText().size(), ref.textLength);
  // Back returns to the symbol table (the buttons follow the history at the next update).
  frame->PeriodicUpdate();
  ASSERT_TRUE(frame->Button("Btn_DebugViewBack")->isEnabled());
  frame->Button("Btn_DebugViewBack")->trigger();
  EXPECT_EQ(frame->Debugger().currentView, DV_SYMBOLS_FUNCS);
  frame->PeriodicUpdate();
  EXPECT_TRUE(frame->Button("Btn_DebugViewForward")->isEnabled());
}

// The demo application with another script, booted and running (run mode 1) under the virtual
// clock, in the frame: the debugger on a script that runs.
struct RunningFrame : ::testing::Test {
  void Boot(const char* script) {
    std::ifstream in(std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", std::ios::binary);
    std::string app((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    app = app.substr(0, app.find("\\___begin_script___")) + "\\___begin_script___\n" + script + "\\___end_script___\n";
    file = std::string(VISTREL_BINARY_DIR) + "/running_frame_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rxb";
    std::ofstream(file, std::ios::binary) << app;
    HarnessBootOptions options;
    options.appFile = file.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
    frame = OpenFrameOnBootedScript(600);
  }
  void TearDown() override {
    delete frame;
    ClearScriptBreakpoints();
    Harness_Shutdown();
    std::remove(file.c_str());
  }
  void ClickBeside(int line) {
    const int top = frame->Editor()->BlockTop(line);
    ASSERT_GE(top, 0) << "line " << line << " is not in sight";
    QTest::mouseClick(frame->Editor()->Sidebar(), Qt::LeftButton, {}, QPoint(4, top + frame->Editor()->LineHeight() / 2));
  }
  static int Global(const char* name) {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
      if (std::strcmp(Script_GlobalSlot(i)->name, name) == 0) return int(Script_GlobalSlot(i)->value.payload);
    ADD_FAILURE() << "no global " << name;
    return -1;
  }
  // Where the script stands as the frame shows it (the execution arrow's line).
  int ShownLine() {
    frame->PeriodicUpdate();
    return ScriptEd.ExecLine;
  }
  TScriptEdFrame* frame = nullptr;
  std::string file;
};

// A click beside a line of a running script sets a mark that stops the script there at once: in a
// CAN handler, a key handler, a timer handler and the main loop, without pressing Run again. The
// marked line has not run yet when the script stands there, and Run goes on from it.
TEST_F(RunningFrame, AMarkSetInAHandlerOrTheMainLoopOfARunningScriptStopsItThereAtOnce) {
  Boot("var\n  int frames;\n  int presses;\n  int ticks;\n  int loops;\n  tTimer t;\nendvar\n"   // 0..6
       "func OnFrame(tCANmsg ptr pMsg)\n  frames := frames + 1;\n  return 1;\nendfunc\n"      // 7..10
       "func OnKeyDown(int key)\n  presses := presses + 1;\n  return 0;\nendfunc\n"             // 11..14
       "func OnTick(tTimer ptr p)\n  ticks := ticks + 1;\n  return 1;\nendfunc\n"               // 15..18
       "can_add_id(0x321, OnFrame);\nsetTimer(t, 100, OnTick);\ninit_done;\n"                   // 19..21
       "while (1)\n  loops := loops + 1;\n  wait_ms(20);\nendwhile\n");                          // 22..25
  ScriptContext* ctx = GetScriptContext();
  Harness_Tick(6);
  ASSERT_TRUE(ctx->running);
  ASSERT_GT(Global("loops"), 0);
  ASSERT_GT(Global("ticks"), 0);
  struct Target {
    const char* what;
    int line;
    const char* counter;
    std::function<void()> stimulus;   // what makes the line run at the next ticks
  } targets[] = {
      {"CAN handler", 8, "frames", [] { Harness_ScheduleCanFrame("321#01", Harness_TickCount() + 1); }},
      {"key handler", 12, "presses", [] { Harness_ScheduleKey(KeyNameToCode("F1"), Harness_TickCount() + 1); }},
      {"timer handler", 16, "ticks", [] {}},
      {"main loop", 23, "loops", [] {}},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.what);
    const int before = Global(t.counter);
    ClickBeside(t.line);
    ASSERT_TRUE(ScriptLineHasBreakpoint(t.line));
    t.stimulus();
    // A CAN frame or a key comes with the next tick; the timer (100 ms) within two; the loop at once.
    Harness_Tick(2);
    EXPECT_FALSE(ctx->running);
    EXPECT_EQ(ShownLine(), t.line);
    EXPECT_EQ(Global(t.counter), before) << "the marked line ran";
    Harness_Tick(3);
    EXPECT_EQ(ShownLine(), t.line) << "a stopped script stays where it stopped";
    // The mark off again, Run: the marked line runs and the script goes on.
    ClickBeside(t.line);
    frame->Button("Btn_Run")->trigger();
    Harness_Tick(3);
    EXPECT_TRUE(ctx->running);
    EXPECT_GT(Global(t.counter), before);
  }
}

// A step over a call or out of the top level that meets a mark on its way stops at the mark, as Run
// would; it neither takes the step up again nor runs past the mark.
TEST_F(RunningFrame, StepOverAndStepOutStopAtAMarkTheyMeet) {
  Boot("var\n  int a;\n  int b;\nendvar\n"                 // 0..3
       "proc Bump\n  a := a + 1;\n  a := a + 1;\nendproc\n"  // 4..7
       "init_done;\n"                                      // 8
       "while (1)\n  Bump;\n  b := 1;\n  b := 2;\n  b := 3;\n  wait_ms(20);\nendwhile\n");   // 9..16
  ScriptContext* ctx = GetScriptContext();
  Harness_Tick(2);
  ClickBeside(10);   // "Bump;"
  Harness_Tick(2);
  ASSERT_EQ(ShownLine(), 10);
  ClickBeside(10);
  ClickBeside(6);    // the second line of Bump
  frame->Button("Btn_StepOver")->trigger();
  Harness_Tick(2);
  EXPECT_FALSE(ctx->running);
  EXPECT_EQ(ShownLine(), 6) << "the step over the call passed the mark in it";
  EXPECT_EQ(Global("b"), 3) << "the loop went on";
  EXPECT_TRUE(ctx->pendingRunMode == SRM_IDLE || ctx->pendingRunMode == SRM_NONE);
  // Out of Bump it goes with the next step out, back to the call.
  ClickBeside(6);
  frame->Button("Btn_StepOut")->trigger();
  Harness_Tick(2);
  EXPECT_EQ(ShownLine(), 10);
  // Step out at the top level meets the mark two lines on and stays there.
  ClickBeside(13);
  frame->Button("Btn_StepOut")->trigger();
  Harness_Tick(2);
  EXPECT_FALSE(ctx->running);
  EXPECT_EQ(ShownLine(), 13);
  EXPECT_EQ(Global("b"), 2);
  Harness_Tick(3);
  EXPECT_EQ(ShownLine(), 13);
  EXPECT_EQ(Global("b"), 2);
}

namespace {
int LogLinesWith(const char* text) {
  int n = 0;
  for (const std::string& line : Harness_LogLines()) n += line.find(text) != std::string::npos;
  return n;
}
}  // namespace

// A runtime error met by a single step stops the script as one met while running does: once, told
// once in the log and shown in the editor at its line (status line, error mark, execution arrow);
// the passes after it do not run the failing step again, and Run, Step and Stop act as after any stop.
TEST_F(RunningFrame, AStepOntoARuntimeErrorStopsOnceAndShowsTheErrorAtItsLine) {
  Boot("var\n  int a[4];\n  int i;\n  int n;\nendvar\n"   // 0..4
       "init_done;\n"                                         // 5
       "while (1)\n  n := n + 1;\n  wait_ms(20);\n"            // 6..8
       "  if n > 5 then\n    i := 9;\n    a[i] := 2;\n  endif\nendwhile\n");   // 9..13
  ScriptContext* ctx = GetScriptContext();
  ClickBeside(10);
  Harness_Tick(10);
  ASSERT_EQ(ShownLine(), 10);
  ClickBeside(10);
  const int toldBefore = LogLinesWith("Script stopped");
  const int loops = Global("n");
  frame->Editor()->setFocus();
  QTest::keyClick(frame->Editor(), Qt::Key_F7);   // i := 9
  Harness_Tick(1);
  ASSERT_EQ(ShownLine(), 11);
  QTest::keyClick(frame->Editor(), Qt::Key_F7);   // a[9] := 2: the error
  Harness_Tick(20);
  frame->PeriodicUpdate();
  EXPECT_EQ(LogLinesWith("Script stopped"), toldBefore + 1) << "the error is told once";
  EXPECT_STREQ(ScriptRunStateText(), "S.Stopped");
  EXPECT_FALSE(ctx->running);
  const int stands = ShownLine();
  const QString shown = frame->StatusPanel(2)->text();
  EXPECT_TRUE(shown.contains("illegal array index") && shown.contains("line 11")) << shown.toStdString();
  EXPECT_TRUE(SidebarMarksOf(11).errorTriangle);
  EXPECT_EQ(StatusMessageLine, 11);
  EXPECT_GE(frame->Editor()->BlockTop(11), 0) << "the error line is in sight";
  EXPECT_EQ(Global("n"), loops);

  // Run and Step: the failing line cannot pass; each says so once more, and the script stays there.
  struct Press {
    const char* what;
    std::function<void()> press;
  } presses[] = {
      {"F9", [&] { QTest::keyClick(frame->Editor(), Qt::Key_F9); }},
      {"Run", [&] { frame->Button("Btn_Run")->trigger(); }},
      {"F7", [&] { QTest::keyClick(frame->Editor(), Qt::Key_F7); }},
      {"Step Over", [&] { frame->Button("Btn_StepOver")->trigger(); }},
      {"Step Out", [&] { frame->Button("Btn_StepOut")->trigger(); }},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    const int told = LogLinesWith("Script stopped");
    p.press();
    Harness_Tick(10);
    EXPECT_EQ(LogLinesWith("Script stopped"), told + 1);
    EXPECT_STREQ(ScriptRunStateText(), "S.Stopped");
    EXPECT_EQ(ShownLine(), stands);
    EXPECT_EQ(Global("n"), loops);
  }
  // Stop on the stopped script resets it; Run then runs it from the start into the error again.
  frame->Button("Btn_Stop")->trigger();
  EXPECT_EQ(ShownLine(), 0);
  const int told = LogLinesWith("Script stopped");
  frame->Button("Btn_Run")->trigger();
  Harness_Tick(10);
  EXPECT_EQ(LogLinesWith("Script stopped"), told + 1);
  EXPECT_EQ(ShownLine(), stands);
  EXPECT_STREQ(ScriptRunStateText(), "S.Stopped");
  frame->PeriodicUpdate();
  EXPECT_EQ(StatusMessageLine, 11);
}

// The script stands at a runtime error; Run while frames for a CAN handler arrive: the error is the
// main loop's, told again for that Run with its own line, never as the handler's (which holds no
// array). An error raised in the handler itself is told with the handler's name and its line.
TEST_F(RunningFrame, RunFromAnErrorWhileFramesArriveTellsTheErrorWhereItIs) {
  Boot("var\n  int frames;\n  int loops;\n  int a[4];\n  int bad;\n  int hbad;\nendvar\n"   // 0..6
       "func OnFrame(tCANmsg ptr pMsg)\n  frames := frames + 1;\n  a[hbad] := frames;\n  return 1;\nendfunc\n"  // 7..11
       "can_add_id(0x321, OnFrame);\ninit_done;\n"                                               // 12..13
       "while (1)\n  loops := loops + 1;\n  a[bad] := loops;\n  wait_ms(20);\nendwhile\n");      // 14..18
  ScriptContext* ctx = GetScriptContext();
  Harness_Tick(4);
  ASSERT_TRUE(ctx->running);
  auto setGlobal = [](const char* name, int value) {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
      if (std::strcmp(Script_GlobalSlot(i)->name, name) == 0) Script_GlobalSlot(i)->value.payload = uint32_t(value);
  };
  setGlobal("bad", 9);
  for (int tick = 0; tick < 10 && ctx->running; ++tick) Harness_Tick(1);
  ASSERT_FALSE(ctx->running);
  ASSERT_EQ(LogLinesWith("Script stopped: illegal array index or similar near line 16"), 1);
  const int frames = Global("frames"), stands = ShownLine();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const int stopped = LogLinesWith("Script stopped"), wrong = LogLinesWith("Error in ");
    // Frames arrive while the script stands at the error, and go on arriving after Run.
    for (int i = 1; i <= 8; ++i) Harness_ScheduleCanFrame("321#01", Harness_TickCount() + i);
    Harness_Tick(3);
    frame->Button("Btn_Run")->trigger();
    Harness_Tick(6);
    EXPECT_EQ(LogLinesWith("Error in "), wrong) << "the main loop's error is no handler's";
    EXPECT_EQ(LogLinesWith("Script stopped"), stopped + 1) << "the Run is told once";
    EXPECT_EQ(LogLinesWith("Script stopped: illegal array index or similar near line 16"), 2 + run);
    EXPECT_FALSE(ctx->running);
    EXPECT_EQ(ShownLine(), stands);
  }
  EXPECT_EQ(Global("frames"), frames) << "no handler ran on the stopped script";

  // Reset and run with the loop sound: now the handler fails, and the log names it and its line.
  setGlobal("bad", 0);
  frame->Button("Btn_Stop")->trigger();
  frame->Button("Btn_Run")->trigger();
  Harness_Tick(3);
  ASSERT_TRUE(ctx->running);
  setGlobal("bad", 0);
  setGlobal("hbad", 7);
  Harness_ScheduleCanFrame("321#01", Harness_TickCount() + 1);
  for (int tick = 0; tick < 10 && ctx->running; ++tick) Harness_Tick(1);
  EXPECT_FALSE(ctx->running);
  EXPECT_EQ(LogLinesWith("Error in OnFrame : illegal array index or similar"), 1);
  EXPECT_EQ(LogLinesWith("Script: illegal array index or similar near line 9"), 1);
}

// CAN frames for a handler that arrive while the script stands at a breakpoint wait for it and reach
// it once Run goes on; the ones beyond the queue are counted and told. A log replay started (Play)
// at a breakpoint waits as one the breakpoint paused, and Run sets it playing into the handler.
TEST_F(RunningFrame, FramesArrivingAtABreakpointWaitForTheHandlerOrAreCountedAndTold) {
  Boot("var\n  int frames;\n  int loops;\nendvar\n"                        // 0..3
       "func OnFrame(tCANmsg ptr pMsg)\n  frames := frames + 1;\n  return 1;\nendfunc\n"   // 4..7
       "can_add_id(0x321, OnFrame);\ninit_done;\n"                        // 8..9
       "while (1)\n  loops := loops + 1;\n  wait_ms(20);\nendwhile\n");   // 10..13
  ScriptContext* ctx = GetScriptContext();
  Harness_Tick(4);
  auto standAtTheLoop = [&] {
    ClickBeside(11);
    Harness_Tick(2);
    ASSERT_EQ(ShownLine(), 11);
    ClickBeside(11);
  };
  auto run = [&](int ticks) {
    frame->Button("Btn_Run")->trigger();
    Harness_Tick(ticks);
    ASSERT_TRUE(ctx->running);
  };
  // A few frames from the bus: kept, then handled after Run.
  standAtTheLoop();
  int before = Global("frames");
  for (int i = 0; i < 5; ++i) Harness_ScheduleCanFrame("321#01", Harness_TickCount() + 1);
  Harness_Tick(3);
  EXPECT_EQ(Global("frames"), before) << "no handler runs while the script stands";
  run(3);
  EXPECT_EQ(Global("frames"), before + 5);

  // More than the queue holds: the rest are dropped, counted and told, once when it begins and with
  // their number when the script runs on.
  standAtTheLoop();
  before = Global("frames");
  CanFrame f{};
  f.id = 0x321;
  f.length = 1;
  for (int i = 0; i < SCRIPT_CAN_HELD_FRAMES + 10; ++i) InjectCanFrameToTerminal(&f, 0);
  EXPECT_EQ(LogLinesWith("further ones are dropped"), 1);
  run(SCRIPT_CAN_HELD_FRAMES / 256 + 4);
  EXPECT_EQ(Global("frames"), before + SCRIPT_CAN_HELD_FRAMES);
  EXPECT_EQ(LogLinesWith("10 CAN frames for the script's handlers were dropped while it stood at a breakpoint"), 1);

  // A replay started at the breakpoint: paused, nothing played until Run; then every frame arrives.
  const std::string log = file + ".asc";
  {
    std::ofstream asc(log);
    asc << "date Mon Dec 14 10:00:00.000 am 2026\nbase hex  timestamps absolute\n";
    for (int i = 0; i < 40; ++i) asc << (0.01 * i) << " 1 321 Rx d 1 0" << (i % 10) << "\n";
  }
  standAtTheLoop();
  before = Global("frames");
  std::string error;
  ASSERT_TRUE(Harness_StartReplay(log.c_str(), &error)) << error;
  EXPECT_EQ(CanReplay_State, REPLAY_PAUSED);
  Harness_Tick(4);
  EXPECT_EQ(CanReplay_PlayedPerChannel[0], 0u);
  EXPECT_EQ(Global("frames"), before);
  run(20);
  EXPECT_EQ(CanReplay_PlayedPerChannel[0], 40u);
  EXPECT_EQ(Global("frames"), before + 40);
  std::remove(log.c_str());
}

// Every debugger action from every place the script can stand: a line of the main loop, a line in a
// procedure, a line in the timer, key and CAN handlers, and a runtime error. Whatever the action, the
// script ends standing or running, not in a step that never ends nor telling the same thing pass
// after pass, and the user goes on from there with Run (after a reset where the script cannot pass):
// the loop and all three handlers work again.
TEST_F(RunningFrame, EveryActionFromEveryPlaceEndsInAStateTheUserGoesOnFrom) {
  Boot("var\n  int frames;\n  int presses;\n  int ticks;\n  int loops;\n  int a[4];\n  int bad;\n  tTimer t;\nendvar\n"  // 0..8
       "func OnFrame(tCANmsg ptr pMsg)\n  frames := frames + 1;\n  return 1;\nendfunc\n"      // 9..12
       "func OnKeyDown(int key)\n  presses := presses + 1;\n  return 0;\nendfunc\n"             // 13..16
       "func OnTick(tTimer ptr p)\n  ticks := ticks + 1;\n  return 1;\nendfunc\n"               // 17..20
       "proc Bump\n  loops := loops + 1;\n  a[bad] := loops;\nendproc\n"                        // 21..24
       "can_add_id(0x321, OnFrame);\nsetTimer(t, 100, OnTick);\ninit_done;\n"                   // 25..27
       "while (1)\n  Bump;\n  wait_ms(20);\nendwhile\n");                                        // 28..31
  ScriptContext* ctx = GetScriptContext();
  Harness_Tick(4);
  ASSERT_TRUE(ctx->running);
  auto setGlobal = [](const char* name, int value) {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
      if (std::strcmp(Script_GlobalSlot(i)->name, name) == 0) Script_GlobalSlot(i)->value.payload = uint32_t(value);
  };
  auto told = [] { return LogLinesWith("Script stopped") + LogLinesWith("Error in "); };
  struct Place {
    const char* what;
    int line;                        // the breakpoint's line; -1: the runtime error in line 23
    std::function<void()> stimulus;  // what makes the line run
  } places[] = {
      {"main loop", 29, [] {}},
      {"procedure", 22, [] {}},
      {"timer handler", 18, [] {}},
      {"key handler", 14, [] { Harness_ScheduleKey(KeyNameToCode("F1"), Harness_TickCount() + 1); }},
      {"CAN handler", 10, [] { Harness_ScheduleCanFrame("321#01", Harness_TickCount() + 1); }},
      {"runtime error", -1, [&] { setGlobal("bad", 9); }},
  };
  const char* actions[] = {"Btn_Step", "Btn_StepOver", "Btn_StepOut", "Btn_Run", "Btn_Stop"};
  for (const Place& place : places) {
    for (const char* action : actions) {
      SCOPED_TRACE(std::string(place.what) + " / " + action);
      // To the place.
      if (place.line >= 0) ClickBeside(place.line);
      place.stimulus();
      for (int tick = 0; tick < 10 && ctx->running; ++tick) Harness_Tick(1);
      ASSERT_FALSE(ctx->running);
      if (place.line >= 0) {
        ASSERT_EQ(ShownLine(), place.line);
        ClickBeside(place.line);
      } else {
        ASSERT_TRUE(SidebarMarksOf(23).errorTriangle);
      }
      // The action, then a state that stays.
      frame->Button(action)->trigger();
      Harness_Tick(4);
      const int toldBefore = told();
      Harness_Tick(6);
      EXPECT_EQ(told(), toldBefore) << "nothing is told again and again";
      EXPECT_STRNE(ScriptRunStateText(), "SglStep") << "a step that never ends";
      EXPECT_GE(ShownLine(), 0);
      // Going on: Run, and where the script cannot pass, Stop (reset) and Run.
      frame->Button("Btn_Run")->trigger();
      Harness_Tick(3);
      if (!ctx->running) {
        frame->Button("Btn_Stop")->trigger();
        frame->Button("Btn_Run")->trigger();
        Harness_Tick(3);
      }
      ASSERT_TRUE(ctx->running);
      setGlobal("bad", 0);
      const int frames = Global("frames"), presses = Global("presses"), ticks = Global("ticks"), loops = Global("loops");
      Harness_ScheduleKey(KeyNameToCode("F1"), Harness_TickCount() + 1);
      Harness_ScheduleCanFrame("321#01", Harness_TickCount() + 1);
      Harness_Tick(6);
      EXPECT_GT(Global("loops"), loops);
      EXPECT_GT(Global("frames"), frames);
      EXPECT_GT(Global("presses"), presses);
      EXPECT_GT(Global("ticks"), ticks);
      ASSERT_TRUE(ctx->running);
    }
  }
}

TEST_F(DemoFrame, ScriptAndSidebarMenusActOnMarksAndViews) {
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  SetScriptBreakpoint(6, 1);
  ScriptLineMapEntryAt(3)->status = 5;
  ScriptLineMapEntryAt(7)->status = 6;
  auto item = [&](QMenu* menu, const char* name) { return menu->findChild<QAction*>(name); };
  item(frame->SidebarMenu(), "MI_ShowFirstError")->trigger();
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 3);
  item(frame->SidebarMenu(), "MI_ShowNextError")->trigger();
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 7);
  item(frame->SidebarMenu(), "MI_ShowNextError")->trigger();
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 3);   // wraps
  item(frame->ScriptMenu(), "MI_RemoveAllBreakpoints")->trigger();
  EXPECT_FALSE(ScriptLineMapEntryAt(6)->runFlags & SLR_BREAKPOINT);
  item(frame->ScriptMenu(), "MI_ClearErrors")->trigger();
  EXPECT_EQ(ScriptLineMapEntryAt(3)->status, 0);
  item(frame->ScriptMenu(), "MI_ShowWatches")->trigger();
  frame->PeriodicUpdate();
  EXPECT_EQ(frame->Debugger().currentView, DV_WATCHES);
  EXPECT_TRUE(frame->DebugPane()->isVisible());
  item(frame->ScriptMenu(), "MI_ShowDisassembly")->trigger();
  frame->PeriodicUpdate();
  EXPECT_EQ(frame->Debugger().currentView, DV_DISASM);
  EXPECT_EQ(frame->DebugViewList()->currentIndex(), DV_DISASM);
  EXPECT_GT(frame->Debugger().disasmTable.size(), 3u);
  EXPECT_EQ(frame->Debugger().historyPos, 2);
}

TEST_F(DemoFrame, UndoAndRedoThroughSeveralEdits) {
  frame->SetEditorText("line\r\n", 0);
  const QString start = frame->Editor()->toPlainText();
  const char* words[3] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    QTextCursor c(frame->Editor()->document());
    c.setPosition(i == 1 ? 0 : frame->Editor()->document()->characterCount() - 1);   // apart: no merging
    c.insertText(words[i]);
  }
  const QString all = frame->Editor()->toPlainText();
  EXPECT_EQ(all, "Bline\nAC");
  frame->Button("Btn_Undo")->trigger();
  frame->Button("Btn_Undo")->trigger();
  EXPECT_EQ(frame->Editor()->toPlainText(), "line\nA");
  frame->Button("Btn_Redo")->trigger();
  EXPECT_EQ(frame->Editor()->toPlainText(), "Bline\nA");
  frame->Button("Btn_Redo")->trigger();
  EXPECT_EQ(frame->Editor()->toPlainText(), all);
  frame->Button("Btn_Undo")->trigger();
  frame->Button("Btn_Undo")->trigger();
  frame->Button("Btn_Undo")->trigger();
  EXPECT_EQ(frame->Editor()->toPlainText(), start);
}

TEST_F(DemoFrame, TabAndShiftTabAtTabColumns) {
  frame->SetEditorText("abcdefgh\r\n", 0);
  frame->Settings().tabWidth = 12;
  int stored = -1;
  frame->onTabWidthChanged = [&](int w) { stored = w; };
  QTextCursor c(frame->Editor()->document());
  frame->Editor()->setTextCursor(c);
  QTest::keyClick(frame->Editor(), Qt::Key_Tab);
  EXPECT_EQ(frame->Editor()->toPlainText().toStdString(), "        abcdefgh\n");   // width 12 became 8
  EXPECT_EQ(stored, 8);
  frame->Settings().tabWidth = 3;
  c = frame->Editor()->textCursor();
  c.setPosition(4);
  frame->Editor()->setTextCursor(c);
  QTest::keyClick(frame->Editor(), Qt::Key_Tab);
  EXPECT_EQ(frame->Editor()->textCursor().position(), 6);
  EXPECT_EQ(frame->Editor()->toPlainText().toStdString(), "          abcdefgh\n");
  c.setPosition(7);
  frame->Editor()->setTextCursor(c);
  QTest::keyClick(frame->Editor(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(frame->Editor()->textCursor().position(), 6);
}

TEST_F(DemoFrame, WheelSplitterAndFind) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "// line " + std::to_string(i) + "\r\n";
  frame->SetEditorText(many, 0);
  QApplication::processEvents();
  QScrollBar* bar = frame->Editor()->verticalScrollBar();
  bar->setValue(100);
  struct { int delta, moved; } cases[] = {{120, -3}, {-120, 3}, {40, -1}, {39, 0}};
  for (auto w : cases) {
    int before = bar->value();
    QPointF at(20, 20);
    QWheelEvent wheel(at, frame->Editor()->viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, w.delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame->Editor()->viewport(), &wheel);
    EXPECT_EQ(bar->value() - before, w.moved) << w.delta;
  }

  const int width = frame->Splitter()->width();
  EXPECT_FALSE(frame->SetDebuggerWidth(100));
  EXPECT_FALSE(frame->SetDebuggerWidth(width - 100));
  EXPECT_TRUE(frame->SetDebuggerWidth(200));
  int stored = -1;
  frame->onDebuggerWidthChanged = [&](int w) { stored = w; };
  emit frame->Splitter()->splitterMoved(300, 1);
  EXPECT_EQ(stored, frame->DebugPane()->width());

  // Found only before the caret: the frame asks to start at the top, then finds it.
  QTextCursor c(frame->Editor()->document()->findBlockByNumber(200));
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  frame->Editor()->setTextCursor(c);
  int asked = 0;
  frame->askRestart = [&](const QString& q) {
    ++asked;
    EXPECT_TRUE(q.startsWith("Search string \"line 7\" not found."));
    return true;
  };
  EXPECT_TRUE(frame->FindNext("line 7", true, true));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 7);
}

TEST(RichEditHelpers, LinesCaretAndHelpAddress) {
  QPlainTextEdit edit;
  edit.setPlainText("first\nsecond line\nthird");
  EXPECT_EQ(RichEdit_GetLineCount(&edit), 3);
  EXPECT_EQ(RichEdit_LineIndex(&edit, 1), 6);
  EXPECT_EQ(RichEdit_LineIndex(&edit, 9), -1);
  EXPECT_EQ(RichEdit_LineFromChar(&edit, 8), 1);
  RichEdit_SetCaretLineCol(&edit, 1, 3);
  int line = -1, column = -1;
  RichEdit_GetCaretLineCol(&edit, &line, &column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 3);
  RichEdit_SetCaretLineCol(&edit, 7, 99);   // limited to the text
  RichEdit_GetCaretLineCol(&edit, &line, &column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 5);
  RichEdit_SetSelection(&edit, 2, 100);
  int start = 0, end = 0;
  RichEdit_GetSelection(&edit, &start, &end);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 23);
  EXPECT_EQ(RichEdit_GetLineText(&edit, 1), "second line");
  EXPECT_GT(RTF_GetHeightOfLineInPixels(&edit, 0), 3);
  EXPECT_GT(GetDesktopScaleFactor(), 0.0);

  QUrl url = ScriptHelpUrl("https://h.example/help", 1, "display.pixel");
  EXPECT_EQ(url.toString(QUrl::FullyEncoded), "https://h.example/help/scripting_01.htm#display_pixel");
  EXPECT_EQ(ScriptHelpUrl("https://h.example/help/", 49, "a b'\"#;x").toString(QUrl::FullyEncoded),
            "https://h.example/help/scripting_49.htm#a%20b'%22%23;x");
  EXPECT_TRUE(ScriptHelpUrl("https://h.example/", 1, "ab").isEmpty());
}

TEST(RtfDocument, ReadsColoursStylesLinksAndEscapes) {
  std::string rtf;
  char mem[512];
  RTF_Buffer b;
  RTF_InitBuffer(&b, mem, sizeof mem, &rtf);
  RTF_WriteHeader(&b, "Mono", 10);
  RTF_Append(&b, "\\cf6\\b1\\i0 ");
  RTF_AppendEscaped(&b, "red {x}\\");
  RTF_SetStyle(&b, 1, 4);
  RTF_AppendTextChar(&b, 0x81);
  RTF_SetStyle(&b, 4, 0);
  RTF_Append(&b, "\\par ");
  RTF_BeginLink(&b);
  RTF_Append(&b, "https://x.example/a");
  RTF_EndLink(&b);
  RTF_Append(&b, " after\\par }");
  RTF_Flush(&b);

  QTextDocument doc;
  RTF_ReadIntoDocument(rtf, &doc);
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("red {x}\\\u00fc\nhttps://x.example/a after\n"));
  QTextBlock first = doc.firstBlock();
  QTextCharFormat red = first.begin().fragment().charFormat();
  EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(red.fontWeight(), QFont::Bold);
  QTextCursor u(&doc);
  u.setPosition(8);
  u.setPosition(9, QTextCursor::KeepAnchor);
  EXPECT_TRUE(u.charFormat().fontItalic());
  QTextBlock second = first.next();
  QTextCharFormat link = second.begin().fragment().charFormat();
  EXPECT_TRUE(link.isAnchor());
  EXPECT_EQ(link.anchorHref(), "https://x.example/a");
  EXPECT_TRUE(link.fontUnderline());
  EXPECT_EQ(link.foreground().color(), QColor(0, 0, 128));
  EXPECT_EQ(RTF_PlainText("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}a\\par b}"), "a\nb");
  // Damaged input reads what it can.
  const char* broken[] = {"", "{", "}}}}", "\\", "{\\rtf1\\u", "{\\colortbl;\\red999999999999;", "\\cf99 x\\highlight-5 y",
                          "\\u-1? \\u70000?"};
  for (const char* text : broken) {
    QTextDocument d;
    RTF_ReadIntoDocument(text, &d);
  }
}

TEST_F(DemoFrame, SyntaxColouredRtfReadsBackAsTheScript) {
  std::string script(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength()));
  std::string rtf = SyntaxRtf_RenderScript(script.data(), script.size(), "Mono", 10);
  QTextDocument doc;
  RTF_ReadIntoDocument(rtf, &doc);
  QString want = QString::fromLatin1(script.c_str()).replace("\r\n", "\n") + "\n\n";
  EXPECT_EQ(doc.toPlainText(), want);
}
}  // namespace

TEST_F(DemoFrame, HelpFontAndCapabilityMenus) {
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  std::vector<int> topics;
  frame->openHelpTopic = [&](int topic) {
    topics.push_back(topic);
    return 1;
  };
  for (QAction* a : frame->HelpMenu()->actions()) a->trigger();
  frame->SidebarMenu()->findChild<QAction*>("PM_HelpOnSidebar")->trigger();
  EXPECT_EQ(topics, (std::vector<int>{360, 365, 366, 3, 368, 369, 375, 380, 385, 382}));
  EXPECT_EQ(frame->HelpMenu()->findChild<QAction*>("MI_Help_A_to_Z")->text(), "'&A to Z' (Vistrel index)");

  // The captions are made as the menu opens.
  frame->Settings().debuggerFontSize = 11;
  emit frame->ScriptMenu()->aboutToShow();
  auto* capabilities = frame->ScriptMenu()->findChild<QMenu*>("MI_TargetScriptCapabilities");
  ASSERT_NE(capabilities, nullptr);
  EXPECT_EQ(capabilities->title(), "Target capabilities (concerning scripts)");
  EXPECT_TRUE(capabilities->findChild<QAction*>("MI_NumScriptVariables")->text().startsWith("max. nr of &variables = 512, used = "));
  EXPECT_TRUE(capabilities->findChild<QAction*>("MI_MaxBytecodeSize")->text().startsWith("max. &bytecode memory = 128 kByte"));
  EXPECT_EQ(frame->ScriptMenu()->findChild<QAction*>("MI_SelectFontForDebugger")->text(),
            "Select font for debugger  : Courier New, 11 pt");

  // A chosen font is kept and used; the caller hears of it.
  int changed = 0;
  frame->onEditorSettingsChanged = [&] { ++changed; };
  frame->fontDialog = [](QFont* font, const QString&) {
    font->setFamily("DejaVu Sans Mono");
    font->setPointSize(14);
    return true;
  };
  frame->ScriptMenu()->findChild<QAction*>("MI_SelectFontForDebugger")->trigger();
  EXPECT_EQ(frame->Settings().debuggerFontName, "DejaVu Sans Mono");
  EXPECT_EQ(frame->Settings().debuggerFontSize, 14);
  EXPECT_EQ(frame->DebugPane()->font().pointSize(), 14);
  EXPECT_EQ(frame->Debugger().fontSize, 14);
  frame->ScriptMenu()->findChild<QAction*>("MI_SelectFontForSource")->trigger();
  EXPECT_EQ(frame->Settings().fontSize, 14);
  EXPECT_EQ(frame->Editor()->font().pointSize(), 14);
  EXPECT_EQ(changed, 2);
  frame->fontDialog = [](QFont*, const QString&) { return false; };   // cancelled: nothing changes
  frame->ScriptMenu()->findChild<QAction*>("MI_SelectFontForSource")->trigger();
  EXPECT_EQ(changed, 2);
  // The captions follow the tool's language as it is now.
  auto saved = SimHostService.languageCode;
  SimHostService.languageCode = [] { return 49; };
  emit frame->ScriptMenu()->aboutToShow();
  EXPECT_EQ(frame->ScriptMenu()->findChild<QAction*>("MI_SelectFontForDebugger")->text(),
            QString::fromUtf8("Schriftart f\xC3\xBCr Debugger w\xC3\xA4hlen  : DejaVu Sans Mono, 14 pt"));
  SimHostService.languageCode = saved;
}

TEST_F(DemoFrame, SymbolPopupWatchAppendAndFindInThePane) {
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  ScriptWatch_DeleteAll();
  frame->DebugViewList()->setCurrentIndex(DV_SYMBOLS_GLOBALS);
  emit frame->DebugViewList()->activated(DV_SYMBOLS_GLOBALS);
  QApplication::processEvents();
  QTextDocument* doc = frame->DebugPane()->document();
  QTextBlock row = doc->findBlockByNumber(2);   // the first symbol under the header row
  ASSERT_TRUE(row.isValid()) << doc->toPlainText().toStdString();
  const std::string name = row.text().mid(4).section(' ', 0, 0).toStdString();
  ASSERT_FALSE(name.empty());
  QTextCursor inType(row);
  inType.setPosition(row.position() + frame->Debugger().symTabColumns[2] + 1);
  QTest::mouseClick(frame->DebugPane()->viewport(), Qt::RightButton, {}, frame->DebugPane()->cursorRect(inType).center());
  EXPECT_TRUE(frame->SymbolMenu()->isVisible());
  frame->SymbolMenu()->hide();
  frame->SymbolMenu()->findChild<QAction*>("MI_DebugSym_ShowValueAsWatch")->trigger();
  EXPECT_EQ(ScriptWatchList[0].expr, name);
  frame->SymbolMenu()->findChild<QAction*>("MI_DebugSym_Switch2Watches")->trigger();
  frame->PeriodicUpdate();
  EXPECT_EQ(frame->Debugger().currentView, DV_WATCHES);
  EXPECT_TRUE(doc->toPlainText().contains(QString::fromStdString(name + " : ")));
  frame->WatchMenu()->findChild<QAction*>("PM_WatchTab_AddFromSymbolTable")->trigger();
  EXPECT_EQ(frame->Debugger().currentView, DV_SYMBOLS_GLOBALS);
  EXPECT_EQ(frame->DebugViewList()->currentIndex(), DV_SYMBOLS_GLOBALS);

  // Ctrl+F in the pane searches the pane.
  frame->DebugPane()->setFocus();
  QTest::keyClick(frame->DebugPane(), Qt::Key_F, Qt::ControlModifier);
  auto* dialog = frame->findChild<QDialog*>("FindDialog1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Find text in the debugger output window");
  EXPECT_EQ(frame->FindTarget(), 1);
  frame->askRestart = [](const QString&) { return true; };
  ASSERT_TRUE(frame->FindNext(QString::fromStdString(name), true, true));
  EXPECT_EQ(frame->DebugPane()->textCursor().selectedText().toStdString(), name);
  EXPECT_EQ(frame->DebugPane()->textCursor().blockNumber(), 2);
  frame->PaneMenu()->findChild<QAction*>("PM_DebuggerText_FindString")->trigger();
  EXPECT_EQ(frame->FindTarget(), 1);
  frame->Button("Btn_Find")->trigger();
  EXPECT_EQ(frame->FindTarget(), 0);
  EXPECT_EQ(dialog->windowTitle(), "Find text in the script sourcecode");
  dialog->close();
  ScriptWatch_DeleteAll();
}

TEST_F(DemoFrame, EditorContextMenuForTheWordUnderTheMouse) {
  ASSERT_EQ(frame->StoreAndCompileEditorText(), 1);
  std::string searched;
  frame->globalSearch = [&](const std::string& word) { searched = word; };
  QMenu* shown = nullptr;
  std::vector<std::pair<std::string, bool>> items;
  frame->onEditorMenu = [&](QMenu* menu) {
    shown = menu;
    items.clear();
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) items.emplace_back(a->objectName().toStdString(), a->isEnabled());
    if (QAction* a = menu->findChild<QAction*>("PM_SrcEd_GlobalSearch"); a && a->isEnabled()) a->trigger();
    if (QAction* a = menu->findChild<QAction*>("PM_SrcEd_GoToDefinition"); a && a->isEnabled()) {
      EXPECT_EQ(a->text(), "Go to the declaration of 'passes' in line 2");
      a->trigger();
    }
  };
  // "passes" in line 7, then behind the end of line 8.
  QTextCursor on(frame->Editor()->document()->findBlockByNumber(7));
  on.setPosition(on.position() + 4);
  emit frame->Editor()->customContextMenuRequested(frame->Editor()->cursorRect(on).center());
  ASSERT_NE(shown, nullptr);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"PM_SrcEd_AddToWatch", true},     {"PM_SrcEd_Help", true},  {"PM_SrcEd_GlobalSearch", true},
      {"PM_SrcEd_GoToDefinition", true}, {"PM_SrcEd_Copy", false}, {"PM_SrcEd_Paste", true}};   // paste: by the clipboard
  EXPECT_EQ(items[0], expected[0]);
  EXPECT_EQ(items.size(), expected.size());
  for (size_t i = 1; i + 1 < expected.size() && i < items.size(); ++i) EXPECT_EQ(items[i], expected[i]) << i;
  EXPECT_EQ(searched, "passes");
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 2);
  EXPECT_EQ(ScriptEd.MarkedLine, 2);
  QTextCursor beyond(frame->Editor()->document()->findBlockByNumber(8));
  beyond.movePosition(QTextCursor::EndOfBlock);
  QPoint far = frame->Editor()->cursorRect(beyond).center() + QPoint(200, 0);
  emit frame->Editor()->customContextMenuRequested(far);
  for (size_t i = 0; i < 4 && i < items.size(); ++i) EXPECT_FALSE(items[i].second) << items[i].first;
}

TEST_F(DemoFrame, DoubleClickOnTheStatusLineGoesToTheMessageLine) {
  StatusMessageLine = 6;
  QTest::mouseDClick(frame->StatusPanel(2), Qt::LeftButton);
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 6);
  StatusMessageLine = -1;
  QTextCursor c(frame->Editor()->document());
  frame->Editor()->setTextCursor(c);
  QTest::mouseDClick(frame->StatusPanel(2), Qt::LeftButton);
  EXPECT_EQ(frame->Editor()->textCursor().blockNumber(), 0);
}

#include "debug/gui/debugging_windows.h"
#include "terminal/can/can_frame.h"
#include "terminal/core/trace_history.h"

namespace {

QAction* NamedItem(QMenu* menu, const char* name) {
  for (QAction* a : menu->actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

// The trace history in the script editor: the script menu's three trace items, and a right click
// into the trace view opens the trace menu, whose "exclude CAN id" takes the identifier clicked.
TEST_F(DemoFrame, TraceViewMenuAndTheScriptMenusTraceItems) {
  TraceHist_SetFilter(0xFFFF);
  for (int i = 0; i < 10; ++i) TraceHist_SetExcluded(i, 0xFFFFFFFFu);
  CanFrame f{};
  f.id = 0x18FF1234u | CANID_EXTENDED;
  f.length = 2;
  TraceHist_AddCanFrame(f);
  NamedItem(frame->ScriptMenu(), "MI_ShowTraceHistory")->trigger();
  frame->PeriodicUpdate();
  QApplication::processEvents();
  QTextEdit* pane = frame->findChild<QTextEdit*>("Mem_Debug");
  ASSERT_TRUE(pane->isVisible());
  ASSERT_TRUE(pane->toPlainText().contains("18FF1234")) << pane->toPlainText().toStdString();

  TTraceHistoryMenu* menu = frame->TraceMenu();
  QTextCursor at = pane->document()->find("18FF1234");
  ASSERT_FALSE(at.isNull());
  at.setPosition(at.selectionStart() + 2);
  QPoint idPos = pane->cursorRect(at).center();
  frame->PaneClickAt(idPos, false);
  EXPECT_TRUE(menu->isVisible());
  menu->close();
  EXPECT_TRUE(menu->MI_TraceExcludeCanID->isEnabled());
  EXPECT_EQ(menu->MI_TraceExcludeCanID->text(), "exclude CAN-ID 18FF1234 from the trace history");
  menu->MI_TraceExcludeCanID->trigger();
  EXPECT_EQ(uint32_t(TraceHist_GetExcluded(0)), 0x18FF1234u | CANID_EXTENDED);
  QApplication::processEvents();

  // A right click beside any identifier: the same menu, nothing to exclude.
  frame->PaneClickAt(QPoint(2, 2), false);
  EXPECT_TRUE(menu->isVisible());
  menu->close();
  EXPECT_FALSE(menu->MI_TraceExcludeCanID->isEnabled());
  QApplication::processEvents();

  // Find in source: the text selected in the pane goes into the find dialog for the script.
  QTextCursor sel = pane->document()->find("18FF1234");
  pane->setTextCursor(sel);
  menu->UpdateTracePopup();
  EXPECT_TRUE(menu->MI_Trace_FindInSourcecode->isEnabled());
  menu->MI_Trace_FindInSourcecode->trigger();
  auto* find = frame->findChild<QDialog*>("FindDialog1");
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->findChild<QLineEdit*>("FindText")->text(), "18FF1234");
  EXPECT_EQ(frame->FindTarget(), 0);
  find->close();

  // Pausing from the menu switches the view; clearing empties it.
  menu->MI_TracePaused->trigger();
  EXPECT_TRUE(frame->Debugger().tracePaused);
  EXPECT_EQ(frame->Debugger().currentView, DV_TRACE_PAUSED);
  menu->MI_TracePaused->trigger();
  EXPECT_EQ(frame->Debugger().currentView, DV_TRACE_RUNNING);
  NamedItem(frame->ScriptMenu(), "MI_ClearTraceHistory")->trigger();
  frame->PeriodicUpdate();
  EXPECT_FALSE(pane->toPlainText().contains("18FF1234"));
  ASSERT_NE(NamedItem(frame->ScriptMenu(), "MI_TraceHistoryOptions"), nullptr);
  EXPECT_EQ(NamedItem(frame->ScriptMenu(), "MI_TraceHistoryOptions")->text(), "&Options for the Trace History ...");

  // "Save debugger display" proposes its file name.
  frame->fileDialog = [](const char*, const char*, bool) { return std::string(); };
  NamedItem(frame->ScriptMenu(), "MI_SaveDebuggerDisplay")->trigger();
  EXPECT_EQ(frame->lastFileProposal, "debugger_display.rtf");
  for (int i = 0; i < 10; ++i) TraceHist_SetExcluded(i, 0xFFFFFFFFu);
}

}  // namespace
