// The script debugger without its widgets: run control and files, editing rules, the pane's views and
// history, the disassembly table, link clicks, the watch list and the data views.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "can/can_replay.h"
#include "debug/script_debugger.h"
#include "debug/script_editor_frame.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/net/net_helpers.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "tests/support/terminal_harness.h"

namespace {
class FakeEditor : public ScriptEditorSurface {
 public:
  std::string text;
  int caretLine = 0, caretColumn = 0;
  std::string EditorText() override { return text; }
  void SetEditorText(const std::string& t, int) override { text = t; }
  int LineCount() override { return int(Lines().size()); }
  // A line number outside the text yields an empty string instead of an out-of-range access.
  std::string LineText(int line) override {
    auto lines = Lines();
    return line >= 0 && line < int(lines.size()) ? lines[size_t(line)] : "";
  }
  void CaretLineCol(int* l, int* c) override { *l = caretLine, *c = caretColumn; }
  int FirstVisibleLine() override { return 0; }
  bool HasSelection() override { return false; }
  void ScrollToLine(int) override {}
  int PixelYOfLine(int line) override { return line * 16; }
  void RedrawSidebar() override {}
  void SetHistoryButtons(bool, bool) override {}
  // Splits at LF and starts with one element, so an empty text still counts as one line and a
  // trailing line end adds an empty last line: "a\r\nb\r\n" gives "a", "b" and "".
  std::vector<std::string> Lines() const {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
      // A CR is dropped only when an LF follows directly; a lone CR stays part of its line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n') out.emplace_back();
      else out.back() += text[i];
    }
    return out;
  }
};

// Records what the debugger last sent to its pane. The RTF and the plain text are kept apart and
// setting one does not clear the other, so a test has to look at the string that the shown view
// writes.
class FakePane : public DebugPaneSurface {
 public:
  bool visible = false;
  // fills counts RTF and plain updates together. width is what the debugger gets as characters per
  // line; a test lowers it to simulate a narrow pane.
  int item = 0, fills = 0, width = 80;
  std::string rtf, plain;
  // -1 means that no range was selected yet, which keeps it distinct from a selection that starts
  // at character 0.
  int selStart = -1, selLength = 0;
  // The debugger both reads and writes this position: tests set it to simulate scrolling by the
  // user, and later compare it with what the view history restored.
  int firstLine = 0, caretLine = 0, caretColumn = 0;
  void ShowPane(bool v) override { visible = v; }
  void SelectViewItem(int i) override { item = i; }
  void SetPaneRtf(const std::string& r, bool) override { rtf = r, ++fills; }
  void SetPanePlain(const std::string& t) override { plain = t, ++fills; }
  void SelectPaneRange(int s, int l) override { selStart = s, selLength = l; }
  int PaneFirstVisibleLine() override { return firstLine; }
  void PaneCaretLineCol(int* l, int* c) override { *l = caretLine, *c = caretColumn; }
  void SetPanePosition(int f, int l, int c) override { firstLine = f, caretLine = l, caretColumn = c; }
  int PaneCharsPerLine() override { return width; }
};

// Puts a CR before every LF. The input must use bare LF, since a text that already has CR LF would
// end up with two CRs per line.
std::string Lf2CrLf(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s == '\n') out += '\r';
    out += *s;
  }
  return out;
}

// A script with arrays, a procedure and a loop long enough for code offsets beyond 0x1A4.
const char* kScript =
    "var\n"                             // 0
    "  int n;\n"                        // 1
    "  int arr[10];\n"                  // 2
    "  float f[100];\n"                 // 3
    "  int m[3][4];\n"                  // 4
    "endvar\n"                          // 5
    "proc add_one(int x)\n"             // 6
    "  n := n + x;\n"                   // 7
    "endproc\n"                         // 8
    "n := 0;\n"                         // 9
    "arr[2] := 7; arr[9] := 1;\n"       // 10
    "m[1][2] := 5; m[2][3] := 1;\n"     // 11
    "f[0] := 1.5; f[99] := 2.5;\n"      // 12
    "loop:\n"                           // 13
    "  add_one(1);\n"                   // 14
    "  n := n + 1;\n"                   // 15
    "  arr[3] := n * 2 + arr[2] * 3 - 1;\n"
    "  arr[4] := n * 3 + arr[3] * 5 - 2;\n"
    "  arr[5] := n * 4 + arr[4] * 7 - 3;\n"
    "  arr[6] := n * 5 + arr[5] * 9 - 4;\n"
    "  arr[7] := n * 6 + arr[6] * 2 - 5;\n"
    "  arr[8] := n * 7 + arr[7] * 4 - 6;\n"
    "  m[2][3] := arr[8] + arr[7] + arr[6] + arr[5];\n"
    "  m[0][1] := arr[4] + arr[3] + arr[2] + arr[1];\n"
    "  f[1] := f[0] * 2.0 + 1.0;\n"
    "  f[2] := f[1] * 2.0 + 1.0;\n"
    "  f[3] := f[2] * 2.0 + 1.0;\n"
    "  goto loop;\n";

// Connects a real editor core and debugger core to the fake surfaces on a booted harness. Much of
// the tested state is global (ScriptEd, the line map, the watch list, RunMode), so SetUp resets it
// and a test must not count on what an earlier one left. Line numbers in the tests are zero-based,
// as in the numbering beside kScript.
class Debugger : public ::testing::Test {
 protected:
  // A failed assertion in here makes googletest skip the test body, so no test runs on a harness
  // that did not boot. TearDown still runs in that case.
  void SetUp() override {
    HarnessBootOptions options;
    options.run = false;
    ASSERT_EQ(Harness_Boot(options), 1);
    ScriptEd = ScriptEditorGlobals{};
    StatusMessageLine = -1;
    SidebarRedrawPending = EditorReloadRequest = FollowExecPointRequest = 0;
    // The watch list is global and holds only 20 entries, so leftovers would shift the indices
    // that tests check or make an add fail.
    ScriptWatch_DeleteAll();
    // Breakpoints outlive a compile and a terminal start, as the editor keeps them: none from an
    // earlier editing session.
    for (int line = 0; ScriptLineMapEntryAt(line); ++line) ScriptLineMapEntryAt(line)->runFlags = 0;
    editor.text = Lf2CrLf(kScript);
    // Lets core.PeriodicUpdate() draw the requested view: tests call it after asking for a view,
    // and without this hook the debugger's ServeViews would not be reached from there.
    core.serveDebugViews = [this] { dbg.ServeViews(); };
    // Captures the jump target instead of moving a caret; wentTo stays -1 until the debugger asks
    // for a jump.
    dbg.goToLine = [this](int line) { wentTo = line; };
  }
  void TearDown() override {
    // RunMode is global and several tests set it to 1 so that ticks execute the script; it goes
    // back to 0 before the harness shuts down.
    RunMode = 0;
    Harness_Shutdown();
  }
  // The assertion returns from this helper only, so after a failed compile the calling test goes
  // on and may report further failures. The first one carries the compiler's message from panel 2.
  void Compile() { ASSERT_EQ(core.StoreAndCompileEditorText(), 1) << core.Panel(2); }
  FakeEditor editor;
  FakePane pane;
  // Members are built in declaration order and destroyed in reverse: the debugger core goes first,
  // then the editor core it points to, and the surfaces last.
  ScriptEditorCore core{&editor};
  ScriptDebuggerCore dbg{&core, &editor, &pane};
  int wentTo = -1;
};

// ------------------------------------------------------------------------------------------------
TEST(ScriptDebuggerEditing, TabKeyAndWidthClamp) {
  // With a tab width of 3 the stops are 0, 3, 6 and so on. From column 4 Tab moves to 6 and
  // inserts 2 blanks; from column 3, already a stop, it moves a full width to 6. Shift goes back
  // to the previous stop (7 to 6, 6 to 3) and stays at 0. Overwrite mode moves the caret without
  // inserting blanks.
  struct { int column; bool shift, overwrite; int newColumn, blanks; } cases[] = {
      {0, false, false, 3, 3}, {4, false, false, 6, 2}, {7, true, false, 6, 0}, {6, true, false, 3, 0},
      {0, true, false, 0, 0},  {4, false, true, 6, 0},  {3, false, false, 6, 3}};
  for (auto c : cases) {
    // Set anew for each case because TabKey takes the width by pointer and may write it back.
    int width = 3;
    TabKeyResult r = TabKey(c.column, &width, c.shift, c.overwrite, true);
    EXPECT_EQ(r.column, c.newColumn) << c.column << (c.shift ? " shift" : "");
    EXPECT_EQ(r.blanks, c.blanks) << c.column;
  }
  // A width of 12 is clamped to 8 and a width of 1 is raised to 3; the caller's variable receives
  // the corrected value, not just the calculation.
  int stored = 12;
  EXPECT_EQ(TabKey(0, &stored, false, false, true).blanks, 8);
  EXPECT_EQ(stored, 8);   // written back
  stored = 1;
  TabKey(0, &stored, false, false, true);
  EXPECT_EQ(stored, 3);
}

// The pick extends to the left across a dot but not to the right. In the first line "obj" starts
// at column 7 and "member" at column 11, so column 13 gives the dotted name while column 8 gives
// the object alone. A trailing $, digits and underscores belong to the word.
TEST(ScriptDebuggerEditing, WordPick) {
  struct { const char* line; int column; const char* word; } cases[] = {
      {"  x := obj.member + 1;", 13, "obj.member"},   // inside the member part
      {"  x := obj.member + 1;", 8, "obj"},            // left of the dot: the object name only
      {"  s := name$ + t;", 8, "name$"},
      {"  n := 1;", 40, ""},                           // beyond the end
      {"  n := count_2;", 10, "count_2"},
      {".x", 1, "x"},                                  // a dot at index 0 makes no dotted name
  };
  for (auto c : cases) EXPECT_EQ(PickWordAt(c.line, c.column), c.word) << c.line << " @" << c.column;
}

TEST(ScriptDebuggerEditing, FindProcedureLine) {
  std::vector<std::string> lines = {"// start", "proc my_proc_long()", "endproc", "PROC my_proc(int a)",
                                    "endproc", "func other", "myproc my_proc"};
  auto count = [&] { return int(lines.size()); };
  auto text = [&](int i) { return lines[size_t(i)]; };
  EXPECT_EQ(FindProcedureLine(count, text, "script.my_proc", nullptr), 3);
  EXPECT_EQ(FindProcedureLine(count, text, "my_proc_long", nullptr), 1);
  EXPECT_EQ(FindProcedureLine(count, text, "other", nullptr), 5);
  EXPECT_EQ(FindProcedureLine(count, text, "my_proc", "myproc "), 6);
  EXPECT_EQ(FindProcedureLine(count, text, "missing", nullptr), -1);
  EXPECT_EQ(FindProcedureLine(count, text, "Script.my_proc", nullptr), -1);   // the prefix is exact case
}

// The reader takes exactly the requested number of digits or nothing. On success the cursor stands
// behind the last digit; on failure the result is -1 and the cursor does not move, so a caller can
// try another format from the same place.
TEST(ScriptDebuggerNet, ReadHexDigitsExact) {
  const char* text = "000001A4 rest";
  const char* cursor = text;
  EXPECT_EQ(ReadHexDigitsExact(8, &cursor), 0x1A4);
  EXPECT_EQ(cursor, text + 8);
  const char* shortId = "1A4 rest";
  cursor = shortId;
  // The fourth character is a blank, so only three of the eight digits are there.
  EXPECT_EQ(ReadHexDigitsExact(8, &cursor), -1);
  EXPECT_EQ(cursor, shortId);   // unchanged
  cursor = "ffFF";
  // Upper and lower case digits may be mixed.
  EXPECT_EQ(ReadHexDigitsExact(4, &cursor), 0xFFFF);
  cursor = "12";
  EXPECT_EQ(ReadHexDigitsExact(3, &cursor), -1);   // the terminator is no digit
}

// The list is a plain array without gaps. An empty expression is refused with 0, while a duplicate
// returns 1 without adding a second entry.
TEST(ScriptDebuggerWatches, AddDeleteHide) {
  ScriptWatch_DeleteAll();
  EXPECT_EQ(ScriptWatch_Add(""), 0);
  // w0 to w19 fill the 20 places, so entry i holds the name with the number i, which the index
  // checks below rely on.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ScriptWatch_Add(std::string("w").append(std::to_string(i)).c_str()), 1);
  EXPECT_EQ(ScriptWatch_Add("w21"), 0);   // full
  // The duplicate is accepted even though the list is full, so the search for an existing entry
  // has to come before the check for a free place.
  EXPECT_EQ(ScriptWatch_Add("w5"), 1);    // already there: unchanged
  int count = 0;
  for (auto& e : ScriptWatchList) count += std::strcmp(e.expr, "w5") == 0;
  EXPECT_EQ(count, 1);
  // Deleting moves the later entries up by one: w6 lands at index 5 and the last place becomes
  // empty.
  ScriptWatch_Delete("w5");
  EXPECT_STREQ(ScriptWatchList[5].expr, "w6");
  EXPECT_STREQ(ScriptWatchList[19].expr, "");
  ScriptWatch_SetHidden("w6", true);
  // Bit 0 of flags marks a hidden entry; the entry keeps its place in the list.
  EXPECT_EQ(ScriptWatchList[5].flags & 1, 1);
  ScriptWatch_SetHidden("w6", false);
  EXPECT_EQ(ScriptWatchList[5].flags & 1, 0);
  ScriptWatch_DeleteAll();
}

// In a healthy object the usage counts run down to 1, starting with the number of blocks: 3, 2, 1
// for three blocks. The view uses this pattern to find damaged chains.
TEST(ScriptDebuggerHeap, CorruptionReportedWithBlockNumber) {
  std::vector<int32_t> counts(64, 0), owners(64, OWNER_UNKNOWN);
  // The first count, 3, announces three blocks of 64 bytes, which is the 192 byte in the report.
  // The next count should be 2 but is 7, and the message names block index, value found and value
  // expected.
  counts[4] = 3, counts[5] = 7, counts[6] = 1, owners[4] = OWNER_TEMP;   // second block wrong
  counts[10] = 2, counts[11] = 1, owners[10] = OWNER_CONST;
  // An owner number that fits no known kind is printed raw between question marks.
  counts[20] = 1, owners[20] = 12345;
  std::string rtf = HeapViewRtf(counts.data(), owners.data(), 64, "Courier New", 11);
  EXPECT_NE(rtf.find("Block[0004] :  192 byte, owner=temp corrupted ! Usage[5] = 7, expected 2"), std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("Block[0010] :  128 byte, owner=CONST\\par "), std::string::npos);
  EXPECT_NE(rtf.find("?owner=12345?"), std::string::npos);
  // The objects take 3, 2 and 1 blocks, so 6 of the 64 are in use and 58 are free. The corrupted
  // object is still counted by its announced length.
  EXPECT_NE(rtf.find("Summary: 6 blocks in 3 objects, 58 blocks free."), std::string::npos);
}

// ------------------------------------------------------------------------------------------------
TEST_F(Debugger, RunWithAndWithoutChangesAndReplayResume) {
  Compile();
  // A paused replay resumes together with the script; further down a stopped one stays stopped.
  CanReplay_State = REPLAY_PAUSED;
  dbg.RunScript();
  EXPECT_EQ(core.Panel(2), "script running...");
  EXPECT_EQ(ScriptEd.StatusLineMode, 1);
  EXPECT_EQ(CanReplay_State, REPLAY_PLAYING);
  EXPECT_EQ(ModePanelRefreshRequest, 1);
  // Marks the script as edited, which makes the next RunScript compile before it starts. The panel
  // then shows the compile result and StatusLineMode is 3 instead of 1.
  ScriptEditorTextEdited();
  dbg.RunScript();
  // rfind with position 0 tests for a prefix only, since the text after "Compilation ok" may vary.
  EXPECT_EQ(core.Panel(2).rfind("Compilation ok", 0), 0u) << core.Panel(2);
  EXPECT_EQ(ScriptEd.StatusLineMode, 3);
  CanReplay_State = REPLAY_STOPPED;
  dbg.RunScript();
  EXPECT_EQ(CanReplay_State, REPLAY_STOPPED);   // other states are left alone
  dbg.StopScript(false);
  EXPECT_EQ(core.Panel(2), "script stopped.");
  EXPECT_FALSE(GetScriptContext()->running);
}

TEST_F(Debugger, StopWithShiftSetsTheCaretLineAsExecutionPoint) {
  Compile();
  editor.caretLine = 10;
  dbg.StopScript(true);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  EXPECT_EQ(line, 10);
  dbg.StopScript(false);
  GetScriptExecPoint(&line, nullptr);
  EXPECT_NE(line, 10);
}

// Exporting as HTML stores and compiles only a script that was edited: paused at a breakpoint with
// the text unchanged, the session (execution point, stepping) goes on afterwards.
TEST_F(Debugger, HtmlExportKeepsThePausedSessionOfAnUnchangedScript) {
  Compile();
  SetScriptBreakpoint(14, 1);
  dbg.StopScript(false);
  RunMode = 1;
  dbg.RunScript();
  // Waits until the breakpoint clears the running flag, but for 20 ticks at most, so a missed
  // breakpoint ends in the assertion below and not in an endless loop.
  for (int i = 0; i < 20 && GetScriptContext()->running; ++i) Harness_Tick(1);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  ASSERT_EQ(line, 14);
  // The execution point already stands on this line; the breakpoint goes away so that it cannot
  // interfere with the steps that follow.
  SetScriptBreakpoint(14, 0);
  const std::string page = std::string(VISTREL_BINARY_DIR) + "/debug/paused_export.htm";
  // The second argument selects the format: 1 is plain text, 2 is RTF and 3 is HTML.
  ASSERT_TRUE(dbg.ExportScript(page, 3, "scripting_01.htm"));
  GetScriptExecPoint(&line, nullptr);
  EXPECT_EQ(line, 14) << "the execution point stays";
  dbg.StepScript(SCRIPT_CTRL_STEP);
  Harness_Tick(2);
  GetScriptExecPoint(&line, nullptr);
  // Either the proc line or the first statement in it counts as inside the procedure.
  EXPECT_TRUE(line == 6 || line == 7) << "stepping goes on into the procedure: " << line;
  // An edited script is stored and compiled first, as before any command that runs it.
  editor.text += "// typed\r\n";
  // The text was appended behind the editor's back, so the edited mark has to be set by hand;
  // without it the export would keep the stored script.
  ScriptEditorTextEdited();
  ASSERT_TRUE(dbg.ExportScript(page, 3, "scripting_01.htm"));
  EXPECT_NE(std::string(STOR_GetScriptSource(nullptr)).find("// typed"), std::string::npos);
  std::remove(page.c_str());
}

// Stop with Shift on a line after the declarations, then Run: the script works on its declared
// variables (they exist although the declarations before the execution point never ran).
TEST_F(Debugger, ShiftStopAfterTheDeclarationsRunsOnTheDeclaredVariables) {
  Compile();
  editor.caretLine = 9;   // "n := 0;"
  dbg.StopScript(true);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  ASSERT_EQ(line, 9);
  RunMode = 1;
  dbg.RunScript();
  Harness_Tick(3);
  // Receives extra lookup information that this test does not evaluate; only the returned slot
  // matters.
  int32_t ref = 0;
  const ScriptGlobalSlot* n = LookupScriptVariable(GetScriptContext(), 0, "n", &ref);
  ASSERT_NE(n, nullptr) << "n exists";
  EXPECT_STREQ(n->name, "n");
  // The execution point was put behind the var block, so a counting n proves both that the
  // variable exists and that the loop works on it.
  EXPECT_GT(int32_t(n->value.payload), 0) << "the loop counted in n";
  const ScriptGlobalSlot* arr = LookupScriptVariable(GetScriptContext(), 0, "arr", &ref);
  ASSERT_NE(arr, nullptr);
  // Kind 3 marks an array. A scalar here would mean that the assignment created a new variable in
  // place of the declared one.
  EXPECT_EQ(arr->kind, 3) << "arr is the declared array";
  // Goes through the whole slot table: a slot with a kind but no name would be a value written to
  // a place that belongs to no variable.
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    const ScriptGlobalSlot* s = Script_GlobalSlot(i);
    EXPECT_FALSE(!s->name[0] && s->kind != 0) << "slot " << i << " holds a value without a variable";
  }
  dbg.StopScript(false);
}

TEST_F(Debugger, BreakpointStepsAndDataViews) {
  Compile();
  SetScriptBreakpoint(14, 1);
  dbg.StopScript(false);   // reset: the execution point to the start
  RunMode = 1;             // the simulated terminal runs its application
  dbg.RunScript();
  for (int i = 0; i < 20 && GetScriptContext()->running; ++i) Harness_Tick(1);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  ASSERT_EQ(line, 14) << "the breakpoint is hit; running=" << GetScriptContext()->running << " debug=" << GetScriptContext()->debug << " pc=" << GetScriptContext()->codePtr - GetScriptContext()->codeStart << " compiled=" << GetScriptContext()->compiled << " " << core.Panel(2);
  SetScriptBreakpoint(14, 0);
  dbg.StepScript(SCRIPT_CTRL_STEP);   // into the procedure
  Harness_Tick(2);
  GetScriptExecPoint(&line, nullptr);
  EXPECT_TRUE(line == 6 || line == 7) << line;   // inside the procedure
  // A step asks the editor to follow the execution point, so that the new line gets into sight.
  EXPECT_EQ(FollowExecPointRequest, 1);
  dbg.StepScript(SCRIPT_CTRL_STEP | SCRIPT_CTRL_STEP_OUT);
  Harness_Tick(2);
  GetScriptExecPoint(&line, nullptr);
  EXPECT_GE(line, 14);
  EXPECT_LE(line, 15);
  if (line == 14) {
    dbg.StepScript(SCRIPT_CTRL_STEP);
    Harness_Tick(2);
    GetScriptExecPoint(&line, nullptr);
  }
  EXPECT_EQ(line, 15);
  dbg.StepScript(SCRIPT_CTRL_STEP | SCRIPT_CTRL_STEP_OVER);
  Harness_Tick(2);
  GetScriptExecPoint(&line, nullptr);
  EXPECT_EQ(line, 16);

  // Symbols: the globals with their values, links on names and lines.
  dbg.ShowViewWithHistory(DV_SYMBOLS_GLOBALS);
  EXPECT_NE(pane.rtf.find("Symbol table: "), std::string::npos);
  // Names that can be clicked are written in colour 9 and underlined, then both are switched off
  // again. Searching with this markup finds the link and not some other letter n.
  EXPECT_NE(pane.rtf.find("\\cf9\\ul n\\cf0\\ul0"), std::string::npos) << pane.rtf;
  // The globals view leaves out procedures; the functions view below has to list them.
  EXPECT_EQ(pane.rtf.find("add_one"), std::string::npos);
  dbg.ShowViewWithHistory(DV_SYMBOLS_FUNCS);
  EXPECT_NE(pane.rtf.find("add_one"), std::string::npos);
  EXPECT_NE(pane.rtf.find("proc(1)"), std::string::npos);

  // Watches: values, an array in one line, an unknown name, a hidden entry.
  ScriptWatch_Add("n");
  ScriptWatch_Add("arr");
  ScriptWatch_Add("f");
  ScriptWatch_Add("m");
  ScriptWatch_Add("nothing_here");
  ScriptWatch_Add("hidden_one");
  ScriptWatch_SetHidden("hidden_one", true);
  dbg.ShowWatchView();
  // The watch text is checked only after the periodic update, which serves the requested view.
  core.PeriodicUpdate();
  // A reference, not a copy: it shows the watch text only until the next view fills the pane.
  const std::string& w = pane.rtf;
  EXPECT_NE(w.find("int[10],len=10"), std::string::npos) << w;
  EXPECT_NE(w.find("[0..9] = \\{0,0,7,"), std::string::npos) << w;
  EXPECT_NE(w.find("int[3][4],len(0)=3,len(1)=4"), std::string::npos) << w;
  // A two-dimensional array is listed by rows; row 1 has the 5 from m[1][2] in its third place.
  EXPECT_NE(w.find("[1][0..3] = \\{0,0,5,0\\}"), std::string::npos) << w;
  EXPECT_NE(w.find("[0] = 1.500000"), std::string::npos) << w;   // 100 floats: one per line
  EXPECT_NE(w.find("[99] = 2.500000"), std::string::npos) << w;
  EXPECT_NE(w.find("[98] = 0.000000"), std::string::npos) << w;
  EXPECT_EQ(w.find("ut="), std::string::npos);                 // no time stamps for 0 and 0
  EXPECT_NE(w.find("nothing_here\\cf0\\ul0  : \r\n\\par   |__ not found in symbol table"), std::string::npos) << w;
  // A hidden entry keeps its name line so that it can be shown again, but nothing is looked up for
  // it: no "not found" message follows, although the name is unknown.
  EXPECT_NE(w.find("hidden_one\\cf0\\ul0  : \r\n\\par \\par "), std::string::npos) << w;

  // Heap: the arrays belong to their global slots.
  dbg.ShowViewWithHistory(DV_HEAP);
  // The owner of a heap block is resolved to the name of the global variable and is itself a link.
  EXPECT_NE(pane.rtf.find("owner=\\cf9\\ul arr"), std::string::npos) << pane.rtf.substr(0, 2000);
  EXPECT_NE(pane.rtf.find("Summary: "), std::string::npos);
  EXPECT_EQ(pane.rtf.find("corrupted"), std::string::npos);

  // Stack: inside the procedure the return address links to its line.
  dbg.ShowViewWithHistory(DV_STACK);
  EXPECT_NE(pane.rtf.find("Stack"), std::string::npos);

  // "save debugger display" writes the pane as RTF that unrtf reads.
  dbg.ShowViewWithHistory(DV_WATCHES);
  std::string path = std::string(::testing::TempDir()) + "debugger_display.rtf";
  ASSERT_TRUE(dbg.SaveDebuggerDisplay(path));
  // The external converter checks that the saved file is readable RTF for another program. It has
  // to be installed where the test runs; its error output is discarded.
  std::string command = "unrtf --text '" + path + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[512];
  while (size_t got = fread(buf, 1, sizeof buf, p)) text.append(buf, got);
  // pclose returns the converter's exit status, so a missing or failing unrtf fails the test here.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_NE(text.find("not found in symbol table"), std::string::npos) << text;
  // The same array row as in the pane, now without backslashes, because the converter resolved the
  // escapes.
  EXPECT_NE(text.find("[0..9] = {0,0,7,"), std::string::npos) << text;
  ScriptWatch_DeleteAll();
}

// A program compiled after one whose main part ended starts at its beginning, not as ended.
TEST_F(Debugger, AProgramCompiledAfterOneThatEndedRunsFromItsStart) {
  // This short program has no loop, so its main part reaches the end within a few ticks.
  editor.text = Lf2CrLf("var\n  int n;\nendvar\nn := 1;\n");
  Compile();
  RunMode = 1;
  dbg.RunScript();
  // Waits for the end flag, which is the state that must not carry over into the next compile.
  for (int i = 0; i < 20 && !GetScriptContext()->call.mainEnded; ++i) Harness_Tick(1);
  ASSERT_EQ(GetScriptContext()->call.mainEnded, 1) << "the first program ran to its end";
  dbg.StopScript(false);
  editor.text = Lf2CrLf(kScript);
  // Assigning the text does not mark it as edited, and the second program has to replace the
  // stored first one.
  ScriptEditorTextEdited();
  Compile();
  SetScriptBreakpoint(14, 1);
  dbg.StopScript(false);
  dbg.RunScript();
  for (int i = 0; i < 20 && GetScriptContext()->running; ++i) Harness_Tick(1);
  int line = -1;
  GetScriptExecPoint(&line, nullptr);
  EXPECT_EQ(line, 14) << "the breakpoint of the new program is hit";
  SetScriptBreakpoint(14, 0);
}

TEST_F(Debugger, ViewHistory) {
  Compile();
  const int views[9] = {DV_STACK, DV_SYMBOLS_ALL, DV_WATCHES, DV_HEAP, DV_ERRORS,
                        DV_SYMBOLS_GLOBALS, DV_SYMBOLS_FUNCS, DV_TEXT_PANEL, DV_DISASM};
  // Each selection records the view that is being left, so nine of them produce nine records, one
  // more than the history holds.
  for (int v : views) dbg.SelectFromList(v);   // nine changes from the hidden pane
  EXPECT_EQ(dbg.historyPos, 8);
  EXPECT_EQ(dbg.historyCount, 8);
  EXPECT_EQ(core.viewHistoryPos, 8);
  std::vector<int> back;
  for (int i = 0; i < 10; ++i) {
    // Going back from the oldest record does not change the position, which is how the loop
    // recognises the end. Its 10 rounds are more than the history can hold.
    int before = dbg.historyPos;
    dbg.DebugViewBack();
    if (dbg.historyPos == before) break;
    back.push_back(dbg.currentView);
  }
  // The hidden view (the first record) was dropped; back walks through the last eight.
  EXPECT_EQ(back, (std::vector<int>{DV_TEXT_PANEL, DV_SYMBOLS_FUNCS, DV_SYMBOLS_GLOBALS, DV_ERRORS, DV_HEAP,
                                    DV_WATCHES, DV_SYMBOLS_ALL, DV_STACK}));

  // Back from position 3 of 5 records the current view at 3 and shows record 2; forward shows 3.
  ScriptDebuggerCore fresh{&core, &editor, &pane};
  // A debugger of its own on the same editor and pane gives an empty history. Four selections
  // record the hidden view, stack, symbols and watches, so the position is 4.
  for (int v : {DV_STACK, DV_SYMBOLS_ALL, DV_WATCHES, DV_HEAP}) fresh.SelectFromList(v);
  EXPECT_EQ(fresh.historyPos, 4);
  // Going back from the newest position must first store the current view, or forward could not
  // return to it. That makes five records while the position drops to 3.
  fresh.DebugViewBack();   // records the heap view as the fifth
  EXPECT_EQ(fresh.historyPos, 3);
  EXPECT_EQ(fresh.historyCount, 5);
  EXPECT_EQ(fresh.currentView, DV_WATCHES);
  // Simulates a user who scrolled the watch view. Leaving it stores this position in record 3, and
  // going forward again has to bring it back.
  pane.firstLine = 4, pane.caretLine = 6, pane.caretColumn = 2;
  fresh.DebugViewBack();
  EXPECT_EQ(fresh.historyPos, 2);
  EXPECT_EQ(fresh.currentView, DV_SYMBOLS_ALL);
  EXPECT_EQ(fresh.history[3].caretLine, 6);
  EXPECT_EQ(fresh.historyCount, 5);
  fresh.DebugViewForward();
  EXPECT_EQ(fresh.currentView, DV_WATCHES);
  EXPECT_EQ(pane.firstLine, 4);
  EXPECT_EQ(pane.caretLine, 6);
}

TEST_F(Debugger, DisassemblyFollowsThePcAndLinksJump) {
  Compile();
  // The lower limit of 20 characters wins over the pane width of 5.
  pane.width = 5;   // a very narrow pane still lists 20 characters
  dbg.ToggleDisassembly();
  core.PeriodicUpdate();
  EXPECT_TRUE(pane.visible);
  EXPECT_EQ(pane.item, DV_DISASM);
  ASSERT_GT(dbg.disasmTable.size(), 20u);
  // The limit cuts the listed text only; the code offsets that links use are kept per row in the
  // table.
  for (const auto& r : dbg.disasmTable) EXPECT_LE(r.textLength, 20);
  EXPECT_GE(dbg.disasmTable[0].textLength, 15);
  EXPECT_EQ(dbg.disasmSelected, 0);   // program counter at the start
  EXPECT_EQ(pane.selStart, 0);
  // Offsets add up with two characters per line break.
  EXPECT_EQ(dbg.disasmTable[1].charOffset, dbg.disasmTable[0].textLength + 2);
  // An offset behind the end of the code belongs to no row and gives -1.
  EXPECT_EQ(DisasmLineOf(dbg.disasmTable, 0xFFFFFF), -1);

  // Refers into the table, which a later rebuild may replace, so it is used only for the check
  // right below.
  const DisasmLineRef& last = dbg.disasmTable.back();
  // A condition for the link test: shortening kScript could leave no instruction at 0x1A4 for the
  // link to reach.
  ASSERT_GT(last.codeOffset, 0x1A4u) << "the script's code reaches 0x1A4";
  dbg.ToggleDisassembly();
  core.PeriodicUpdate();
  EXPECT_FALSE(pane.visible);
  dbg.SelectFromList(DV_STACK);
  // Column 12 is the digit 1 in "c:001A4", so the click lands inside the address and not on its
  // prefix.
  PaneClick click = dbg.PaneMouseDown(0, "code at c:001A4 here", 12, true, true);
  EXPECT_TRUE(click.handled);
  EXPECT_EQ(dbg.currentView, DV_DISASM);
  ASSERT_GE(dbg.disasmSelected, 0);
  const DisasmLineRef& sel = dbg.disasmTable[size_t(dbg.disasmSelected)];
  // The address may lie in the middle of an instruction. The selected row has to start at or
  // before it and end behind it, which these two checks express together.
  EXPECT_LE(sel.codeOffset, 0x1A4u);
  EXPECT_GT(sel.codeOffset + uint32_t(sel.length), 0x1A4u);
  EXPECT_EQ(pane.selStart, sel.charOffset);
  EXPECT_EQ(dbg.historyPos, 2);   // the link recorded the stack view
}

TEST_F(Debugger, TraceViewsPausedAndRunningAndCanIdClick) {
  LogMessage(3, "first entry");
  dbg.SelectFromList(DV_TRACE_PAUSED);
  core.PeriodicUpdate();
  // A copy, so that it can be compared after later updates had the chance to change the pane.
  const std::string paused = pane.plain;
  EXPECT_NE(paused.find("first entry"), std::string::npos);
  LogMessage(3, "second entry");
  core.PeriodicUpdate();
  EXPECT_EQ(pane.plain, paused);   // paused keeps its list
  dbg.SelectFromList(DV_TRACE_RUNNING);
  // No periodic update comes before this check: selecting the running view fills the pane at once.
  EXPECT_NE(pane.plain.find("second entry"), std::string::npos);
  LogMessage(3, "third entry");
  core.PeriodicUpdate();
  EXPECT_NE(pane.plain.find("third entry"), std::string::npos);   // running refills

  // Column 12 falls within the eight digits of 18FF1234, which start at column 10.
  PaneClick c = dbg.PaneMouseDown(0, "12.345 Rx 18FF1234 8 01 02", 12, false, true);
  EXPECT_TRUE(c.handled);
  EXPECT_EQ(dbg.traceClickCanId, 0x18FF1234);
  // An identifier of three digits is not taken, and the result of the previous click is replaced
  // by -1 rather than kept.
  c = dbg.PaneMouseDown(0, "12.345 Rx 1A4 8 01 02", 11, false, true);
  EXPECT_EQ(dbg.traceClickCanId, -1);
  c = dbg.PaneMouseDown(0, "12.345 Rx 1A4 8 01 02", 11, false, false);
  EXPECT_TRUE(c.popupTrace);
}

TEST_F(Debugger, NextErrorAndClickedLines) {
  // Clears the status of the first 10000 lines, so that only the two values set below count as
  // errors.
  for (int l = 0; l < 10000; ++l) ScriptLineMapEntryAt(l)->status = 0;
  ScriptLineMapEntryAt(5)->status = 3;
  ScriptLineMapEntryAt(900)->status = 7;
  EXPECT_EQ(FirstErrorLine(), 5);
  EXPECT_EQ(NextErrorLine(900), 5);
  EXPECT_EQ(NextErrorLine(5), 900);
  EXPECT_EQ(NextErrorLine(-1), 5);
  ScriptLineMapEntryAt(5)->status = 0;
  ScriptLineMapEntryAt(900)->status = 0;
  EXPECT_EQ(NextErrorLine(900), -1);

  Compile();
  dbg.SelectFromList(DV_STACK);
  // Column 29 is the second digit of "14". The click returns the line, calls goToLine and marks
  // the line in the editor, and the three checks cover these separately.
  PaneClick c = dbg.PaneMouseDown(0, "Stack[001] : return to line 14", 29, true, true);
  EXPECT_EQ(c.gotoLine, 14);
  EXPECT_EQ(wentTo, 14);
  EXPECT_EQ(ScriptEd.MarkedLine, 14);
}

TEST_F(Debugger, FilesImportExportReImport) {
  const std::string dir = ::testing::TempDir();
  const std::string plainPath = dir + "i56_script.txt";
  {
    // Binary mode keeps the CR LF pairs as they are, and the inner block closes the file before
    // the import reads it.
    std::ofstream f(plainPath, std::ios::binary);
    f << Lf2CrLf(kScript);
  }
  // Reads the stored script by its length, not up to a terminator, so a wrong length shows up in
  // the comparisons.
  auto stored = [] { return std::string(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength())); };
  ASSERT_TRUE(dbg.ImportScript(plainPath));
  EXPECT_EQ(dbg.ScriptFileName, plainPath);
  const std::string imported = stored();
  EXPECT_EQ(imported + "\r\n", Lf2CrLf(kScript));   // the store drops the last line end

  // An RTF file the reader refuses leaves the script as it was.
  const std::string rtfPath = dir + "i56_bad.rtf";
  {
    std::ofstream f(rtfPath, std::ios::binary);
    f << "not rtf";
  }
  // A small replacement for the RTF reader that refuses a text without the "{\rtf" start. The file
  // above contains "not rtf", so the import fails at this step.
  dbg.rtfToText = [](const std::string& rtf, std::string* text) {
    if (rtf.rfind("{\\rtf", 0) != 0) return false;
    *text = "n := 5;\r\n";
    return true;
  };
  // A failed import must leave both the stored script and the remembered file name alone, or a
  // later re-import would read the wrong file.
  EXPECT_FALSE(dbg.ImportScript(rtfPath));
  EXPECT_EQ(stored(), imported);
  EXPECT_EQ(dbg.ScriptFileName, plainPath);

  // Export: plain text becomes the re-import source, RTF and HTML do not.
  const std::string out = dir + "i56_out.txt";
  // Only plain text can be read back without loss of meaning, so just that export further down
  // changes the remembered file name.
  ASSERT_TRUE(dbg.ExportScript(dir + "i56_out.rtf", 2, "scripting_01.htm"));
  EXPECT_EQ(dbg.ScriptFileName, plainPath);
  ASSERT_TRUE(dbg.ExportScript(dir + "i56_out.htm", 3, "scripting_01.htm"));
  EXPECT_EQ(dbg.ScriptFileName, plainPath);
  ASSERT_TRUE(dbg.ExportScript(out, 1, "scripting_01.htm"));
  EXPECT_EQ(dbg.ScriptFileName, out);

  // Re-import after typing asks; No leaves editor and script untouched.
  editor.text += "// typed\r\n";
  ScriptEditorTextEdited();
  std::string asked;
  // Answers No and keeps the question, which has to name the file that would replace the typed
  // text.
  dbg.ask = [&](const std::string& q) {
    asked = q;
    return false;
  };
  const std::string before = editor.text;
  dbg.ReImportScript();
  EXPECT_NE(asked.find("Re-import the script from file\r\n  " + out), std::string::npos) << asked;
  EXPECT_EQ(editor.text, before);
  EXPECT_EQ(core.Panel(2), "Script was modified with the INTERNAL editor when trying to Re-Import it from " + out +
                               " !");
  dbg.ask = [](const std::string&) { return true; };
  dbg.ReImportScript();
  // The exported file holds the script from before the typing, so after Yes the added comment line
  // is gone from the editor and the store.
  EXPECT_EQ(editor.text, imported);
  EXPECT_EQ(stored(), imported);
  EXPECT_EQ(ScriptEd.EditedSinceImport, 0);
  // After the re-import the editor is sent to the first line.
  EXPECT_EQ(wentTo, 0);
}
}  // namespace

TEST_F(Debugger, StructMembersInWatchAndStackViews) {
  // Mixes number, float, string and array members in one struct. The braces in the string check
  // the RTF escaping, and the final stop ends the run so that the tick loop below finishes early.
  editor.text = Lf2CrLf(
      "typedef\n  tP = struct\n    int x;\n    float y;\n    string s;\n    int h[3];\n  endstruct\nendtypedef\n"
      "var\n  tP p;\n  tCANmsg cm;\nendvar\n"
      "p.x := 5; p.y := 2.5; p.s := \"a{b}\"; p.h[1] := 9;\n"
      "cm.id := 0x123; cm.len := 3; cm.b[0] := 0xAB;\nstop;\n");
  Compile();
  dbg.StopScript(false);
  RunMode = 1;
  dbg.RunScript();
  for (int i = 0; i < 20 && GetScriptContext()->running; ++i) Harness_Tick(1);
  ScriptWatch_Add("p");
  ScriptWatch_Add("cm");
  dbg.ShowWatchView();
  core.PeriodicUpdate();
  // Members follow in declaration order, floats with six decimals. The braces around the struct
  // and those inside the string are both escaped.
  EXPECT_NE(pane.rtf.find("p\\cf0\\ul0  : tP \r\n\\par   |__ \\{x=5, y=2.500000, s=\"a\\{b\\}\", h[0..2]=\\{0,9,0\\}\\}"),
            std::string::npos) << pane.rtf;
  // The identifier is printed with eight digits, then the length and as many data bytes as the
  // length says: AB from b[0] and two bytes that were never set.
  EXPECT_NE(pane.rtf.find("|__ \\{ 00000123 3 AB 00 00 \\}"), std::string::npos) << pane.rtf;   // length 3: 3 bytes

  // The same value on the stack: its type name, then the members.
  ScriptContext* ctx = GetScriptContext();
  int32_t ref = 0;
  const ScriptGlobalSlot* slot = LookupScriptVariable(ctx, 0, "p", &ref);
  ASSERT_NE(slot, nullptr);
  // Puts the struct on the script's stack by hand, for the stack view only. The old depth has to
  // be restored before anything else uses the context, or the script would find an extra entry.
  const uint32_t depth = ctx->depth;
  ctx->stack[depth].value = slot->value;
  ctx->depth = depth + 1;
  std::string stack = StackViewRtf("Courier New", 11);
  ctx->depth = depth;
  EXPECT_NE(stack.find("tP=\\{x=5, y=2.500000, s="), std::string::npos) << stack;

  // Without data or descriptor.
  char buf[256];
  std::string out;
  RTF_Buffer b;
  RTF_InitBuffer(&b, buf, sizeof buf, &out);
  DebugFmt_Struct(&b, 0, nullptr, slot->value.payload);
  // The text may still be in the local buffer; only the flush moves the rest into out.
  RTF_Flush(&b);
  EXPECT_EQ(out, "NULL-ptr");
  ScriptWatch_DeleteAll();
}

TEST_F(Debugger, ScriptMenuCaptionsAndHelpItems) {
  Compile();
  // Zero and negative limits stand for the full 256 kByte, a value in between is shown as it is,
  // and 300 is cut to 256.
  struct { int limit, shown; } limits[] = {{0, 256}, {-1, 256}, {100, 100}, {256, 256}, {300, 256}};
  for (auto l : limits) {
    TerminalConstants.steerprg_kbyte = l.limit;
    ScriptMenuCaptions c = MakeScriptMenuCaptions(1, "Courier New", 10, "Mono", 11);
    EXPECT_EQ(c.sourceSize.rfind("max. &sourcecode size = " + std::to_string(l.shown) + " kByte, used = 1 kByte", 0), 0u)
        << c.sourceSize;   // under 1 kByte, rounded up
  }
  ScriptMenuCaptions c = MakeScriptMenuCaptions(1, "Courier New", 10, "Mono", 11);
  int used = 0, total = 0;
  CountUsedGlobalVars(&used, &total);
  // The script declares n, arr, f and m. The lower bound leaves room for other used slots, and the
  // caption is compared with the counted number.
  EXPECT_GE(used, 4);
  EXPECT_EQ(c.variables, "max. nr of &variables = 512, used = " + std::to_string(used) + " global variables");
  EXPECT_EQ(c.bytecodeSize.rfind("max. &bytecode memory = 128 kByte, used = ", 0), 0u);
  EXPECT_NE(c.bytecodeSize, "max. &bytecode memory = 128 kByte, used = 0 kByte");
  EXPECT_EQ(c.sourceFont, "Select font for sourcecode : Courier New, 10 pt");
  EXPECT_EQ(c.debuggerFont, "Select font for debugger  : Mono, 11 pt");
  // Language 49 selects the German texts and 1 the English ones. The umlauts are expected as UTF-8
  // bytes; a hex escape takes in every hex digit that follows, so the next letter must not be one
  // of a to f.
  ScriptMenuCaptions g = MakeScriptMenuCaptions(49, "Courier New", 10, "Mono", 11);
  EXPECT_EQ(g.debuggerFont, "Schriftart f\xC3\xBCr Debugger w\xC3\xA4hlen  : Mono, 11 pt");
  EXPECT_EQ(g.variables.rfind("max. Anzahl &Variablen = 512", 0), 0u);
  // The help menu's topics.
  EXPECT_STREQ(ScriptHelpItems[0].name, "MI_HelpOnScripts");
  EXPECT_EQ(ScriptHelpItems[0].topic, 360);
  EXPECT_EQ(ScriptHelpItems[3].topic, 3);
  EXPECT_EQ(ScriptHelpItems[SCRIPT_HELP_ITEMS - 1].topic, 385);
}

TEST_F(Debugger, SlowHighlightingIsOfferedOffOnce) {
  int asked = 0;
  // Captured by reference, so changing it later changes the answer of the same callback.
  bool answer = false;
  std::string question;
  dbg.askHighlightOff = [&](const std::string& q) {
    ++asked;
    question = q;
    return answer;
  };
  core.highlightSetting = 1;
  // The states seen here: 0 is not slow, 1 is slow and not yet asked, -1 is declined and 2 is
  // switched off by the user. Only state 1 leads to a question.
  HighlightSlowState = 0;
  EXPECT_FALSE(dbg.OfferHighlightOff(1));   // not slow: no question
  EXPECT_EQ(asked, 0);
  HighlightSlowState = 1;
  EXPECT_FALSE(dbg.OfferHighlightOff(1));   // declined
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(question.rfind("The syntax highlighting 'Rich Text' editor\r\nseems to be utterly slow", 0), 0u);
  EXPECT_EQ(HighlightSlowState, -1);
  EXPECT_FALSE(dbg.OfferHighlightOff(1));   // never again in this run
  EXPECT_EQ(asked, 1);
  // Set back by hand to get a second question; after a refusal the debugger itself stays at -1.
  HighlightSlowState = 1;
  answer = true;
  EXPECT_TRUE(dbg.OfferHighlightOff(49));
  EXPECT_EQ(question.rfind("Der Editor mit Syntax-Hervorhebung", 0), 0u);
  EXPECT_EQ(HighlightSlowState, 2);
  // Agreeing changes the stored setting too, not just the state of this run.
  EXPECT_EQ(core.highlightSetting, 0);
  HighlightSlowState = 0;
}

TEST_F(Debugger, SymbolPopupAndAppendFromSymbolTable) {
  Compile();
  dbg.ShowViewWithHistory(DV_SYMBOLS_ALL);
  // The row of "n": its index at the line's start, a right click in the type column.
  const size_t at = pane.rtf.find("\\par 0");
  // Finds the link of n with the blank before it, so the three characters ahead of the match are
  // the end of the index column.
  const size_t name = pane.rtf.find(" \\cf9\\ul n\\cf0\\ul0");
  ASSERT_NE(name, std::string::npos) << pane.rtf;
  ASSERT_NE(at, std::string::npos);
  // Rebuilds the row as the pane would show it, without markup: index, name, filling blanks and
  // type. The blanks make the line long enough for a click in the type column.
  const std::string line = pane.rtf.substr(name - 3, 3) + " n" + std::string(40, ' ') + "V,int";
  PaneClick click = dbg.PaneMouseDown(3, line, dbg.symTabColumns[2] + 1, false, false);
  EXPECT_TRUE(click.popupSymbol);
  // The index is read from the start of the clicked row, so it must agree with the number printed
  // there.
  EXPECT_EQ(dbg.symTabClickIndex, std::atoi(line.c_str()));
  EXPECT_TRUE(dbg.ShowSymbolValueAsWatch());
  EXPECT_STREQ(ScriptWatchList[0].expr, "n");
  // An index beyond the table and the -1 for no row are both refused; no watch is added.
  dbg.symTabClickIndex = 1024;
  EXPECT_FALSE(dbg.ShowSymbolValueAsWatch());
  dbg.symTabClickIndex = -1;
  EXPECT_FALSE(dbg.ShowSymbolValueAsWatch());
  dbg.SwitchToWatches();
  EXPECT_EQ(dbg.currentView, DV_WATCHES);
  EXPECT_EQ(pane.item, DV_WATCHES);
  // Simulates a scrolled pane: the symbol table has to open at its top and not at the old
  // position.
  pane.firstLine = 7;
  dbg.AppendFromSymbolTable();
  EXPECT_EQ(dbg.currentView, DV_SYMBOLS_GLOBALS);
  EXPECT_EQ(pane.item, DV_SYMBOLS_GLOBALS);
  EXPECT_TRUE(pane.visible);
  EXPECT_EQ(pane.firstLine, 0);
  EXPECT_NE(pane.rtf.find("Symbol table: "), std::string::npos);
  ScriptWatch_DeleteAll();
}

TEST_F(Debugger, EditorMenuCaptions) {
  Compile();
  ScriptContext* ctx = GetScriptContext();
  // A procedure is announced as an implementation, a variable as a declaration. An unknown word
  // gets the general caption and line -1, so there is nothing to jump to.
  struct { const char* word; int language; const char* go; int line; } cases[] = {
      {"add_one", 1, "Go to the implementation of 'add_one' in line 6", 6},
      {"n", 1, "Go to the declaration of 'n' in line 1", 1},
      {"n", 49, "Zur Deklaration von 'n' in Zeile 1 gehen", 1},
      {"nothing", 1, "Go to definition", -1},
      {"nothing", 49, "Zur Definition gehen", -1},
  };
  for (auto c : cases) {
    // FindSymbol supplies the definition; its result for an unknown word must be accepted by the
    // caption builder, as the last two cases show.
    EditorMenuCaptions m = MakeEditorMenuCaptions(c.language, c.word, FindSymbol(ctx, 0, c.word));
    EXPECT_EQ(m.goToDefinition, c.go);
    EXPECT_EQ(m.definitionLine, c.line) << c.word;
  }
  // The captions for watch list, help and search depend on the word alone and are complete even
  // without a symbol.
  EditorMenuCaptions m = MakeEditorMenuCaptions(1, "n", nullptr);
  EXPECT_EQ(m.addToWatch, "&Add 'n' to watch list");
  EXPECT_EQ(m.help, "Search for 'n' in the help system (browser)");
  EXPECT_EQ(m.globalSearch, "&Global search for 'n' (on all pages, in all lines)");
  EXPECT_EQ(MakeEditorMenuCaptions(49, "n", nullptr).addToWatch, "'n' zur &Watch-Liste hinzuf\xC3\xBCgen");
}

TEST_F(Debugger, SlowDisassemblyShowsThePleaseWaitWindow) {
  Compile();
  std::vector<std::string> shown;
  int hidden = 0;
  // Joins caption and text with a bar, so one comparison covers both and the size of the list
  // counts the calls.
  dbg.showPleaseWait = [&](const char* caption, const char* line) { shown.push_back(std::string(caption) + "|" + line); };
  dbg.hidePleaseWait = [&] { ++hidden; };
  dbg.ToggleDisassembly();
  core.PeriodicUpdate();   // quick: no window
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(hidden, 0);
  // With a limit of 0 ms the window must appear without needing a script that is really slow to
  // disassemble.
  dbg.pleaseWaitAfterMs = 0;   // every rebuild counts as slow
  // Asks for a new drawing of the view that is already shown; the following update then rebuilds
  // the table.
  dbg.RequestViewRefresh();
  core.PeriodicUpdate();
  ASSERT_EQ(shown.size(), 1u);   // once per rebuild, then hidden again
  EXPECT_EQ(shown[0], "Script Debugger|Disassembling bytecode, please wait...");
  // Show and hide have to come in pairs, or the window would stay open after the rebuild.
  EXPECT_EQ(hidden, 1);
  EXPECT_GT(dbg.disasmTable.size(), 20u);
}
