// The script editor frame's decisions without its widgets: sidebar, store and compile, periodic
// update, hints, stack line and find.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/script_editor_frame.h"
#include "debug/script_editor_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "tests/support/terminal_harness.h"

namespace {
// Stands in for the editor control: a test sets the public fields to what the core should find,
// and reads back what the core did from the text, the counters and the button flags.
class FakeEditor : public ScriptEditorSurface {
 public:
  std::string text;
  int caretLine = 0, caretColumn = 0, firstVisible = 0, redraws = 0, scrolledTo = -1;
  bool selection = false, back = false, forward = false;
  int historyCalls = 0;

  std::string EditorText() override { return text; }
  void SetEditorText(const std::string& t, int) override { text = t; }
  int LineCount() override { return int(Lines().size()); }
  std::string LineText(int line) override {
    auto lines = Lines();
    return line >= 0 && line < int(lines.size()) ? lines[size_t(line)] : "";
  }
  void CaretLineCol(int* l, int* c) override { *l = caretLine, *c = caretColumn; }
  int FirstVisibleLine() override { return firstVisible; }
  bool HasSelection() override { return selection; }
  void ScrollToLine(int line) override { scrolledTo = line; }
  // The same 16 pixels per line that SetUp gives core.lineHeight; the two must agree.
  int PixelYOfLine(int line) override { return line * 16; }
  void RedrawSidebar() override { ++redraws; }
  void SetHistoryButtons(bool b, bool f) override { back = b, forward = f, ++historyCalls; }

 private:
  // Starts with one empty line, so an empty text has one line and a text ending in a line end has
  // an empty last one: kScript ends seven lines and counts eight. A CR is dropped only before an
  // LF.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n') out.emplace_back();
      else out.back() += text[i];
    }
    return out;
  }
};

// The tests address these lines counted from 0: "n := 1;" is 3, "n := n + 1;" is 4 and the label
// is 5. Inserting a line here shifts those numbers.
const char* kScript = "var\r\n  int n;\r\nendvar\r\nn := 1;\r\nn := n + 1;\r\nloop:\r\n  n := 2;\r\n";

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    HarnessBootOptions options;
    options.run = false;
    ASSERT_EQ(Harness_Boot(options), 1);
    // The editor state is global and outlives a test, so each one starts from fresh values.
    ScriptEd = ScriptEditorGlobals{};
    SidebarRedrawPending = EditorReloadRequest = FollowExecPointRequest = 0;
    editor.text = kScript;
    core.lineHeight = 16;
    // Breakpoints outlive a compile and a terminal start, as the editor keeps them: none from an
    // earlier editing session.
    for (int line = 0; ScriptLineMapEntryAt(line); ++line) ScriptLineMapEntryAt(line)->runFlags = 0;
  }
  void TearDown() override { Harness_Shutdown(); }
  // Calls the update directly instead of waiting for a timer, so a test can count exactly how many
  // updates a change takes.
  void Updates(int n) {
    for (int i = 0; i < n; ++i) core.PeriodicUpdate();
  }
  FakeEditor editor;
  // Holds a pointer to editor, so it must stay declared after it: members are built in this order
  // and destroyed in reverse.
  ScriptEditorCore core{&editor};
};

TEST(ScriptEditorSidebar, WidthWheelAndClickGeometry) {
  // Eight pixels per character, so "123 " measures 32 and "1234 " 40; "Q" alone is wider, at 10.
  auto width = [](const char* s) { return int(std::strlen(s)) * 8 + (std::strcmp(s, "Q") == 0 ? 2 : 0); };
  EXPECT_STREQ(SidebarWidthSample(999), "123 ");
  EXPECT_STREQ(SidebarWidthSample(1000), "1234 ");
  EXPECT_STREQ(SidebarWidthSample(10000), "12345 ");
  EXPECT_EQ(SidebarWidth(999, width), 5 + 32);
  EXPECT_EQ(SidebarWidth(1000, width), 5 + 40);
  EXPECT_EQ(SidebarNumberText(7), "007");
  EXPECT_EQ(SidebarNumberText(12345), "12345");

  // 40 units make one line and the rest is cut toward zero, so 39 and -39 scroll nothing. A
  // positive delta goes up, hence the negative counts.
  struct { int delta, lines; } wheel[] = {{120, -3}, {-120, 3}, {40, -1}, {39, 0}, {-39, 0}, {240, -6}};
  for (auto w : wheel) EXPECT_EQ(WheelScrollLines(w.delta), w.lines) << w.delta;

  EXPECT_EQ(SidebarLineAt(5, 0, 16), 0);
  EXPECT_EQ(SidebarLineAt(-1, 0, 16), -1);          // below line 0
  EXPECT_EQ(SidebarLineAt(0, 16 * 10000, 16), -1);  // beside line 10,000
  EXPECT_EQ(SidebarLineAt(15, 16 * 9999, 16), 9999);
  EXPECT_EQ(SidebarLineAt(5, 0, 0), -1);
}

TEST_F(Frame, ClickTogglesBreakpointAndTypingClearsOnlyRunMarks) {
  ASSERT_EQ(core.StoreAndCompileEditorText(), 1);
  EXPECT_EQ(core.Panel(2).rfind("Compilation ok", 0), 0u) << core.Panel(2);
  EXPECT_EQ(ScriptEd.StatusLineMode, 3);
  EXPECT_EQ(ScriptEd.LineMarksValid, 1);

  core.SidebarClick(3, true);
  EXPECT_TRUE(SidebarMarksOf(3).breakpoint);
  EXPECT_EQ(SidebarRedrawPending, 1);
  // Both clicks miss, so the remembered line stays at 3.
  core.SidebarClick(10000, true);   // nothing beside line 10,000
  core.SidebarClick(-1, true);
  EXPECT_EQ(core.sidebarClickLine, 3);
  core.SidebarClick(4, false);      // other buttons only remember the line for the menu
  EXPECT_FALSE(SidebarMarksOf(4).breakpoint);
  EXPECT_EQ(core.sidebarClickLine, 4);

  // The script does not run in this test, so the marks a run would leave are put straight into the
  // line map.
  ScriptLineMapEntryAt(4)->runFlags |= SLR_BEEN_HERE;
  ScriptLineMapEntryAt(5)->status = 22;
  ScriptEd.ExecLine = 4;
  SidebarLineMarks before = SidebarMarksOf(4);
  EXPECT_TRUE(before.beenHere);
  EXPECT_TRUE(before.execArrow);
  EXPECT_TRUE(SidebarMarksOf(5).codeRing);   // the label line

  // The click above already set the request; clearing it proves that the edit raises it again.
  SidebarRedrawPending = 0;
  ScriptEditorTextEdited();
  EXPECT_EQ(SidebarRedrawPending, 1);
  SidebarLineMarks after = SidebarMarksOf(4);
  // An edit takes away what belongs to the compiled or running code, while the breakpoint and the
  // error mark stay.
  EXPECT_FALSE(after.beenHere || after.execArrow || SidebarMarksOf(5).codeRing);
  EXPECT_TRUE(SidebarMarksOf(3).breakpoint);
  EXPECT_TRUE(SidebarMarksOf(5).errorTriangle);
  EXPECT_EQ(ScriptEditorText.edited, 1);
}

TEST_F(Frame, ACompileErrorSitsOnItsLine) {
  editor.text = "var\r\n  int n;\r\nendvar\r\nn := 1;\r\nn := ;\r\n";
  ScriptEd.EditorTextChanged = 1;
  // Gives 1 although the text has an error, and 0 for a text that is too long: the result tells
  // whether the text was stored, not whether it compiled.
  ASSERT_EQ(core.StoreAndCompileEditorText(), 1);
  EXPECT_NE(core.Panel(2).find("in line 4"), std::string::npos) << core.Panel(2);   // as the sidebar counts
  int errorLine = -1;
  for (int i = 0; i < 6; ++i)
    if (SidebarMarksOf(i).errorTriangle) errorLine = i;
  EXPECT_EQ(errorLine, 4);
  EXPECT_EQ(ScriptEd.EditorTextChanged, 0);
  EXPECT_EQ(ProgramModified, 1);

  // The hint beside that line after five updates; another line puts the panel back.
  core.topLineInEditor = 0;
  core.SidebarMouseMove(4);
  Updates(4);
  EXPECT_EQ(ScriptEd.StatusLineMode, 3);
  Updates(1);
  EXPECT_EQ(ScriptEd.StatusLineMode, 6);
  EXPECT_NE(core.Panel(2).find(" in line 4"), std::string::npos) << core.Panel(2);
  // Leaving the line restores the compile message at once, without waiting for an update.
  core.SidebarMouseMove(1);
  EXPECT_EQ(ScriptEd.StatusLineMode, 3);
  EXPECT_NE(core.Panel(2).find("in line 4"), std::string::npos);
}

TEST_F(Frame, ATextTooLongForTheScriptBufferChangesNothing) {
  ASSERT_EQ(core.StoreAndCompileEditorText(), 1);
  // Copied by length, so the comparison holds whatever the buffer contains later.
  std::string old = std::string(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength()));
  std::string huge(0x40000, 'x');
  editor.text = huge;
  EXPECT_EQ(core.StoreAndCompileEditorText(), 0);
  EXPECT_EQ(std::string(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength())), old);
  EXPECT_EQ(editor.text, huge);   // the editor keeps what was typed
  EXPECT_NE(core.Panel(2).find("too long"), std::string::npos);
  // The global store path refuses it too, so a save keeps the old script.
  ScriptEditorText.text = huge;
  ScriptEditorText.edited = 1;
  EXPECT_EQ(StoreEditedScript(), 0);
  EXPECT_EQ(std::string(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength())), old);
}

TEST_F(Frame, RunStateAndNotRunningAnymoreOnce) {
  ASSERT_EQ(core.StoreAndCompileEditorText(), 1);
  ScriptEd.StatusLineMode = 0;   // the run command starts from here
  ScriptContext* ctx = GetScriptContext();
  // The context is set by hand; the update only looks at its running and waiting state.
  ctx->running = 1;
  Updates(1);
  EXPECT_EQ(core.Panel(2), "script running.");
  EXPECT_EQ(ScriptEd.StatusLineMode, 1);
  ctx->call.waiting = 1;
  std::strcpy(ctx->call.waitingFunction, "wait_ms");
  Updates(1);
  EXPECT_EQ(core.Panel(2), "script waiting for wait_ms");
  ctx->call.waiting = 0;
  Updates(1);
  // The running text gained a dot since the last running update, so it cannot be compared as a
  // fixed string.
  EXPECT_EQ(core.Panel(2), "script running..");
  ctx->running = 0;
  Updates(1);
  EXPECT_EQ(core.Panel(2), "Not running anymore.");
  EXPECT_EQ(ScriptEd.StatusLineMode, 0);
  // Mode 0 means the end of the run was already reported, so later updates leave a foreign text
  // alone.
  core.SetStatus(2, "other");
  Updates(3);
  EXPECT_EQ(core.Panel(2), "other");   // said once
  EXPECT_EQ(core.Panel(1).rfind("Exec: line ", 0), 0u);
  editor.caretLine = 3, editor.caretColumn = 2, core.overwriteMode = 1;
  Updates(1);
  // Line and column appear as the editor gives them, counted from 0.
  EXPECT_EQ(core.Panel(0), "Edit 3 : 2 ovr");
}

TEST_F(Frame, StackLine) {
  ScriptContext* ctx = GetScriptContext();
  ctx->depth = 0;
  EXPECT_EQ(ScriptStackLine(), "Stack : empty");
  for (int i = 0; i < 30; ++i) ctx->stack[i].value = ScriptValue{ST_BYTE, uint32_t(i)};
  ctx->depth = 30;
  std::string line = ScriptStackLine();
  // The top of the stack, entry depth - 1, comes first.
  EXPECT_EQ(line.rfind("Stack[30] : 29.u8 28.u8 ", 0), 0u) << line;
  int cells = 0;
  for (size_t at = 0; (at = line.find(".u8", at)) != std::string::npos; ++at) ++cells;
  EXPECT_LE(cells, 20);
  // A cell such as "29.u8 " takes six characters, so at most 14 fit below 88 and the length limit
  // is reached before 20 cells.
  EXPECT_LT(line.size() - std::string("Stack[30] : ").size(), 80u + 8u);
  ctx->stack[29].value = ScriptValue{ST_WORD, 65535};
  // The same 16 bits print as -1 when the type is signed.
  ctx->stack[28].value = ScriptValue{ST_INT16, 0xFFFF};
  ctx->depth = 30;
  EXPECT_EQ(ScriptStackLine().rfind("Stack[30] : 65535.u16 -1.i16 ", 0), 0u);
  ctx->depth = 0;
  EXPECT_EQ(ScriptMemoryLine().rfind("Memory Usage: 0 of 256 stack items, peak=", 0), 0u);
}

TEST_F(Frame, HistoryButtonsAndReloadRequest) {
  Updates(1);
  EXPECT_FALSE(editor.back);
  EXPECT_FALSE(editor.forward);
  // The position counts from 0: 1 of 3 has neighbours on both sides, 2 of 3 is the newest and has
  // nothing ahead.
  core.viewHistoryPos = 1, core.viewHistoryCount = 3;
  Updates(1);
  EXPECT_TRUE(editor.back);
  EXPECT_TRUE(editor.forward);
  core.viewHistoryPos = 2;
  Updates(1);
  EXPECT_FALSE(editor.forward);
  int calls = editor.historyCalls;
  Updates(2);
  EXPECT_EQ(editor.historyCalls, calls);   // only on a change

  STOR_OpenScript(nullptr);
  STOR_AppendScript("// loaded\r\n", 11);
  STOR_CloseScript();
  // Only raises the request; the editor's text changes at the next update.
  CopyEditorTextFromScriptBuffer(1);   // an application load asks the frame to reload
  EXPECT_EQ(EditorReloadRequest, 1);
  Updates(1);
  // The final line end is not carried into the editor.
  EXPECT_EQ(editor.text, "// loaded");
  EXPECT_EQ(EditorReloadRequest, 0);
  EXPECT_GT(editor.redraws, 0);
}

TEST_F(Frame, LabelHintIsAskedWithAndWithoutColon) {
  ASSERT_EQ(core.StoreAndCompileEditorText(), 1);
  // Column 5 is the second "n", counted from 0.
  core.EditorMouseMove(4, 5);   // over "n" in "n := n + 1;"
  Updates(5);
  EXPECT_EQ(ScriptEd.StatusLineMode, 6) << core.Panel(2);
  EXPECT_FALSE(core.Panel(2).empty());
  core.EditorMouseMove(5, 1);   // over the label "loop:"
  EXPECT_EQ(ScriptEd.StatusLineMode, 3);
  Updates(5);
  EXPECT_EQ(ScriptEd.StatusLineMode, 6) << core.Panel(2);
}

TEST(ScriptEditorFind, FindsAndAsksToRestartAtTheTop) {
  std::string text = "alpha beta\r\nGamma beta_x beta";
  EXPECT_EQ(FindInScriptText(text, "beta", 0, true, false), 6);
  EXPECT_EQ(FindInScriptText(text, "gamma", 0, true, false), -1);
  EXPECT_EQ(FindInScriptText(text, "gamma", 0, false, false), 12);
  // Starting at 11 passes the first "beta"; whole-word search also passes "beta_x" at 18, since
  // the underscore belongs to the word.
  EXPECT_EQ(FindInScriptText(text, "beta", 11, true, true), 25);
  int asked = 0;
  std::string question;
  int at = FindWithRestart(text, "alpha", 20, true, false, [&](const std::string& q) {
    ++asked;
    question = q;
    return true;
  });
  EXPECT_EQ(at, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(question, "Search string \"alpha\" not found.\r\n  Start new search at the top ?");
  // With consent the search runs again from the top, and a text found nowhere still ends in -1.
  // The next call declines and gets -1 although "alpha" stands at 0.
  EXPECT_EQ(FindWithRestart(text, "zeta", 5, true, false, [](const std::string&) { return true; }), -1);
  EXPECT_EQ(FindWithRestart(text, "alpha", 5, true, false, [](const std::string&) { return false; }), -1);
}
}  // namespace
