/*
 * Drives the script editor's status line, sidebar and hover hints, and moves the text between the
 * editor widget and the stored script. ScriptEditorCore does no drawing of its own: it calls a
 * ScriptEditorSurface and keeps its state in ScriptEd, ScriptEditorText and the request counters.
 * An edit makes the line marks stale, StoreAndCompileEditorText writes the text back and renews
 * them, and CopyEditorTextFromScriptBuffer goes the opposite way. PeriodicUpdate has to be called
 * regularly, because scrolling, hint delays, sidebar redraws and the run status all advance only
 * on its ticks.
 */
#include "debug/script_editor_frame.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "debug/debug_language.h"
#include "debug/script_debugger.h"
#include "debug/script_editor_text.h"
#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "platform/fill_in.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_debug_text.h"
#include "terminal/script/script_editor_support.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"
#include "link/transfer_host.h"

ScriptEditorGlobals ScriptEd;

namespace {
// The script buffer refuses an append that reaches this length.
constexpr size_t kScriptRoom = 262143;

// The cast matters because std::isalnum is undefined for negative char values. The dot counts as
// part of a name, so a dotted expression under the mouse is collected in one piece.
bool NameChar(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '.'; }
}  // namespace

// Pads to at least three digits: 7 gives "007", while 12345 keeps all its digits.
std::string SidebarNumberText(int line) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", line);
  return text;
}

// The sample has as many digits as the line count needs, three at least, plus a blank as a gap:
// 999 lines give "123 ", 1000 lines give "1234 ".
const char* SidebarWidthSample(int lineCount) {
  if (lineCount < 1000) return "123 ";
  if (lineCount < 10000) return "1234 ";
  return "12345 ";
}

int SidebarWidth(int lineCount, const std::function<int(const char*)>& textWidth) {
  return textWidth("Q") / 2 + textWidth(SidebarWidthSample(lineCount));
}

// A line without a map entry can only carry the user's mark. Breakpoints and error triangles are
// shown even when the text was edited after the last compile, but code rings, visited marks and
// the execution arrow need LineMarksValid, since they would otherwise point at shifted lines.
SidebarLineMarks SidebarMarksOf(int line) {
  SidebarLineMarks m;
  m.marked = line == ScriptEd.MarkedLine;
  const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
  if (!e) return m;
  m.breakpoint = e->runFlags & SLR_BREAKPOINT;
  if (ScriptEd.LineMarksValid) {
    m.codeRing = e->compileFlags & 0xB;
    m.beenHere = e->runFlags & SLR_BEEN_HERE;
    m.execArrow = line == ScriptEd.ExecLine;
  }
  m.errorTriangle = e->status != 0;
  return m;
}

int SidebarLineAt(int y, int scrollY, int lineHeight) {
  if (lineHeight <= 0) return -1;
  int sum = y + scrollY;
  if (sum < 0) return -1;
  int line = sum / lineHeight;
  return line <= 9999 ? line : -1;
}

// A positive delta scrolls towards the top: 120 gives -3 lines. Deltas smaller than 40 in either
// direction give 0.
int WheelScrollLines(int delta) { return -(delta / 40); }

// Has to run after each change of the text by the user. The sidebar is invalidated only on the
// first edit after a compile, since later edits find the marks already gone.
void ScriptEditorTextEdited() {
  if (ScriptEd.LineMarksValid) InvalidateEditorSidebar();
  ScriptEd.LineMarksValid = 0;
  ScriptEd.EditorTextChanged = 1;
  ScriptEd.EditedSinceImport = 1;
  ScriptEditorText.edited = 1;
}

// ------------------------------------------------------------------------------------------------
std::string ScriptStackLine() {
  ScriptContext* ctx = GetScriptContext();
  if (!ctx) return "";
  int depth = int(ctx->depth);
  if (depth <= 0) return "Stack : empty";
  // The depth also serves as an index below, so it is limited to the size of the stack array.
  if (depth > int(SCRIPT_STACK_CELLS)) depth = int(SCRIPT_STACK_CELLS);
  char text[300];
  std::snprintf(text, sizeof text, "Stack[%d] : ", depth);
  std::string line = text;
  for (int shown = 0, i = depth - 1; i >= 0 && shown < 20 && line.size() < 80; --i, ++shown) {
    const ScriptValue& v = ctx->stack[i].value;
    uint32_t t = v.type;
    char cell[128] = {};
    // Return addresses are matched on the whole type value and pointers on a flag bit, both before
    // the switch, which looks at the low byte only and would drop such flags.
    if (t == SCRIPT_CODEADDR) {
      ReturnAddrToText(ctx, int32_t(v.payload), 0, sizeof cell, cell);
    } else if (t & STF_PTR) {
      DescribeScriptPointer(ctx, &v, sizeof cell, cell);
    } else {
      switch (t & 0xFF) {
        case ST_STRING: {
          const char* s = ScriptVal_Text(&v);
          std::snprintf(cell, sizeof cell, "\"%.10s\"", s ? s : "");
          break;
        }
        case ST_BYTE: std::snprintf(cell, sizeof cell, "%u.u8", unsigned(v.payload & 0xFF)); break;
        case ST_WORD: std::snprintf(cell, sizeof cell, "%u.u16", unsigned(v.payload & 0xFFFF)); break;
        case ST_DWORD: std::snprintf(cell, sizeof cell, "%lu.u32", static_cast<unsigned long>(v.payload)); break;
        case ST_INT16: std::snprintf(cell, sizeof cell, "%d.i16", int(int16_t(v.payload))); break;
        case ST_DOUBLE:
          // A zero payload is printed as NaN and never reaches ScriptVal_AsDouble.
          if (v.payload == 0) std::snprintf(cell, sizeof cell, "double:NAN");
          else std::snprintf(cell, sizeof cell, "%.16lgd", ScriptVal_AsDouble(&v));
          break;
        // Falls back in steps: the value's short text, then the name of its type, then the bare
        // type number, so a cell is never blank.
        default: {
          const char* s = ScriptVal_ToShortText(&v);
          if (!s || !*s) s = ScriptTypeShortName(t);
          if (s && *s) std::snprintf(cell, sizeof cell, "%s", s);
          else std::snprintf(cell, sizeof cell, "type%d", int(t & 0xFF));
        }
      }
    }
    line += cell;
    line += ' ';
  }
  if (line.size() > 255) line.resize(255);
  return line;
}

std::string ScriptMemoryLine() {
  ScriptContext* ctx = GetScriptContext();
  if (!ctx) return "";
  int usedVars = 0, totalVars = 0, usedBlocks = 0, totalBlocks = 0, peakBlocks = 0;
  CountUsedGlobalVars(&usedVars, &totalVars);
  CountUsedDataBlocks(&usedBlocks, &totalBlocks, &peakBlocks);
  char text[256];
  std::snprintf(text, sizeof text,
                "Memory Usage: %d of %d stack items, peak=%d; %d of %d variables; %d of %d data blocks, peak=%d .",
                int(ctx->depth), SCRIPT_STACK_CELLS, int(ctx->stackPeak), usedVars, totalVars, usedBlocks,
                totalBlocks, peakBlocks);
  return text;
}

// ------------------------------------------------------------------------------------------------
int FindInScriptText(const std::string& text, const std::string& what, int start, bool matchCase, bool wholeWord) {
  if (what.empty() || start < 0) return -1;
  auto same = [&](char a, char b) {
    return matchCase ? a == b : std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
  };
  // Unlike NameChar, this does not count the dot as part of a word: a whole-word search for "foo"
  // matches in "foo.bar" but not in "foo_1".
  auto wordChar = [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; };
  size_t n = what.size();
  for (size_t i = size_t(start); i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && same(text[i + k], what[k])) ++k;
    if (k < n) continue;
    if (wholeWord && ((i > 0 && wordChar(text[i - 1])) || (i + n < text.size() && wordChar(text[i + n])))) continue;
    return int(i);
  }
  return -1;
}

// Searches from the end of the selection, so repeating the call steps to the next match. The
// question is asked once at most: after a restart start is 0, and a second failure returns -1 at
// once. Without an ask callback there is no restart.
int FindWithRestart(const std::string& text, const std::string& what, int selectionEnd, bool matchCase,
                    bool wholeWord, const std::function<bool(const std::string&)>& ask) {
  int start = selectionEnd > 0 ? selectionEnd : 0;
  for (;;) {
    int at = FindInScriptText(text, what, start, matchCase, wholeWord);
    if (at >= 0) return at;
    const std::string question =
        FillIn(DebugText(0, "Search string \"%s\" not found.\r\n  Start new search at the top ?"), {what});
    if (start == 0 || !ask || !ask(question)) return -1;
    start = 0;
  }
}

// ------------------------------------------------------------------------------------------------
ScriptEditorCore::ScriptEditorCore(ScriptEditorSurface* surface) : surface_(surface) {
  // Modes of panel 2 as used here: 0 free for the run status, 1 running, 2 waiting, 3 a compile or
  // store message, 4 stack, 5 memory, 6 a hover hint. Code that writes the panel sets the mode
  // too, as PeriodicUpdate decides by it what it may overwrite.
  ScriptEd.StatusLineMode = 0;
}

void ScriptEditorCore::SetStatus(int panel, const std::string& english) {
  // Every text of the status line passes here, made from English formats by the editor, the
  // debugger and the terminal (its stops and compiles): it is shown in the user's language.
  if (panel < 0 || panel > 2) return;
  // The English text is kept even if the visible text stays the same, because RetranslateStatus
  // builds the panels from it again.
  englishPanels_[panel] = english;
  const std::string text = DebugBuiltText(english);
  // Unchanged text stops here, so callers can set the same status on every tick without causing
  // repaints.
  if (panels_[panel] == text) return;
  panels_[panel] = text;
  surface_->PanelChanged(panel);
}

void ScriptEditorCore::RetranslateStatus() {
  for (int panel = 0; panel < 3; ++panel) SetStatus(panel, englishPanels_[panel]);
}

// Becomes 1 once the slow-highlighting advice has been logged; while it is nonzero the advice is
// not repeated.
int HighlightSlowState;

// Replaces the editor's content with the stored script, discarding edits that were not stored.
// Call StoreAndCompileEditorText first, as RefreshEditorText does, if they must survive.
void ScriptEditorCore::CopyEditorTextFromScriptBuffer(int highlight) {
  const SimHostServiceTable& host = SimHostService;
  // Remembered before this function opens its own notice, so that a notice already on display is
  // left open at the end.
  const bool waitShown = host.pleaseWaitShown && host.pleaseWaitShown();
  const int64_t started = Plat_NowNs();
  const char* source = STOR_GetScriptSource(nullptr);
  std::string text = source ? std::string(source, size_t(STOR_GetScriptLength())) : std::string();
  const bool long_ = highlight && text.size() > 2000;
  if (long_ && host.showPleaseWait) host.showPleaseWait(DebugText(0, "Updating script display.."), DebugText(0, "please wait"));
  surface_->SetEditorText(text, highlight);
  if (long_ && !waitShown && host.hidePleaseWait) host.hidePleaseWait();
  const double seconds = double(Plat_NowNs() - started) / 1e9;
  if (highlight && seconds >= 2.0 && HighlightSlowState == 0) {
    HighlightSlowState = 1;
    LogMessage(63, "Updating the syntax-highlighted script took %.1lf seconds - suggest to turn this feature off !",
               seconds);
  }
  ScriptEditorText.text = text;
  // The change flags are cleared after SetEditorText, so an edit notification raised by the
  // loading itself does not leave the fresh text marked as changed.
  ScriptEditorText.edited = 0;
  ScriptEditorText.syntaxHighlight = highlight;
  textLines = surface_->LineCount();
  ScriptEd.EditorTextChanged = 0;
  STOR_ScriptChanged() = 0;
}

// Returns 0 if nothing was stored, and 1 once the text is in the script buffer, even if the
// compiler reported an error. In the latter case the message goes to panel 2 and the text still
// counts as stored.
int ScriptEditorCore::StoreAndCompileEditorText() {
  std::string text = surface_->EditorText();
  textLines = surface_->LineCount();
  // Checked before the script is opened, so an oversized text leaves the stored script untouched.
  // The longest text accepted has 262142 characters.
  if (text.size() >= kScriptRoom) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "The script is too long (%d characters, at most %d): it was not stored.", int(text.size()),
                  int(kScriptRoom - 1));
    LogMessage(127, "%s", message);
    SetStatus(2, message);
    ScriptEd.StatusLineMode = 3;
    return 0;
  }
  if (!STOR_OpenScript(nullptr)) return 0;
  if (!text.empty()) STOR_AppendScript(text.data(), int32_t(text.size()));
  STOR_CloseScript();
  STOR_ScriptChanged() = 0;
  ScriptEditorText.text = text;
  ScriptEditorText.edited = 0;
  // Zeroed so that an empty string after the call means the compiler had nothing to report.
  char result[256] = {};
  ScriptControl(SCRIPT_CTRL_COMPILE, -1, nullptr, result);
  ScriptEd.LineMarksValid = 1;
  InvalidateEditorSidebar();
  if (result[0]) {
    SetStatus(2, result);
    ScriptEd.StatusLineMode = 3;
  }
  ShowCaretPosition();
  ShowExecPoint();
  // Only text changed by the user marks the program as modified; recompiling unchanged text does
  // not.
  if (ScriptEd.EditorTextChanged) {
    MarkProgramModified();
    ScriptEd.EditorTextChanged = 0;
  }
  return 1;
}

void ScriptEditorCore::RefreshEditorText() {
  // The copy back happens only after a successful store. Otherwise the old script would replace
  // the user's text, for instance after one that was too long.
  if (StoreAndCompileEditorText()) CopyEditorTextFromScriptBuffer(highlightSetting);
}

void ScriptEditorCore::ShowCaretPosition() {
  int line = 0, column = 0;
  surface_->CaretLineCol(&line, &column);
  char text[64];
  std::snprintf(text, sizeof text, "Edit %d : %d%s", line, column, overwriteMode ? " ovr" : "");
  SetStatus(0, text);
}

// The sidebar is invalidated only when the line or the program counter moved, which keeps the call
// cheap on each tick. The counter is shown in hex with at least four digits: 26 appears as 001A.
void ScriptEditorCore::ShowExecPoint() {
  int line = -1, pc = 0;
  GetScriptExecPoint(&line, &pc);
  char text[64];
  std::snprintf(text, sizeof text, "Exec: line %d, PC=%04X", line, unsigned(pc));
  SetStatus(1, text);
  if (line != ScriptEd.ExecLine || pc != ScriptEd.ExecPC) {
    ScriptEd.ExecLine = line;
    ScriptEd.ExecPC = pc;
    InvalidateEditorSidebar();
  }
}

void ScriptEditorCore::ShowStackUsage() {
  SetStatus(2, ScriptStackLine());
  ScriptEd.StatusLineMode = 4;
}

void ScriptEditorCore::ShowMemoryUsage() {
  SetStatus(2, ScriptMemoryLine());
  ScriptEd.StatusLineMode = 5;
}

// Does nothing unless a hint is on display, so mouse handlers may call it freely. Restoring the
// mode along with the text lets PeriodicUpdate resume the run status that the hint had suspended.
void ScriptEditorCore::RestoreStatusAfterHint() {
  if (ScriptEd.StatusLineMode != 6) return;
  SetStatus(2, savedStatusText_);
  ScriptEd.StatusLineMode = savedStatusMode_;
}

// The line is remembered for both buttons, so the menu opened by a right click knows which line it
// applies to.
void ScriptEditorCore::SidebarClick(int line, bool leftButton) {
  if (line < 0 || line > 9999) return;
  sidebarClickLine = line;
  if (!leftButton) return;   // the widget pops up the sidebar menu
  ScriptToggleBreakpoint(line);
}

// A column of -1 means the mouse is over the sidebar. Moving to another line removes the old hint
// and restarts the delay of five ticks, while staying on the same line lets the countdown go on.
void ScriptEditorCore::SidebarMouseMove(int line) {
  if (line < 0 || line > 9999 || (line == mouseLine && mouseColumn == -1)) return;
  RestoreStatusAfterHint();
  mouseLine = line;
  mouseColumn = -1;
  hintCountdown = 5;
}

void ScriptEditorCore::EditorMouseMove(int line, int column) {
  if (line == mouseLine && column == mouseColumn) return;
  RestoreStatusAfterHint();
  mouseLine = line;
  mouseColumn = column;
  hintCountdown = 5;
}

// Called when the mouse has rested long enough. Over the sidebar it shows the error of that line,
// over the text the value or meaning of the name under the mouse. A hint needs both a text and a
// position above 0.
void ScriptEditorCore::EvaluateHint() {
  std::string hint;
  int position = 0;
  if (mouseLine >= 0 && mouseLine < surface_->LineCount()) {
    if (mouseColumn < 0 || surface_->HasSelection()) {
      // With text selected and the mouse over the text, the entry stays null and no hint appears.
      const ScriptLineMapEntry* e = mouseColumn == -1 ? ScriptLineMapEntryAt(mouseLine) : nullptr;
      if (e && e->status != 0) {
        char text[200];
        std::snprintf(text, sizeof text, "%s in line %d", INTP_ErrorText(e->status), mouseLine);
        hint = text;
        position = (mouseLine - topLineInEditor) * lineHeight + 22;
      }
    } else {
      std::string line = surface_->LineText(mouseLine);
      if (line.size() > 255) line.resize(255);
      // The size is cast to int so that an empty line gives -1 rather than wrapping round. The
      // test also keeps mouseColumn + 1 inside the line for the backward search.
      if (mouseColumn < int(line.size()) - 1) {
        int dot = 0;
        int start = FindExprStartBackwards(line.c_str(), mouseColumn + 1, &dot);
        std::string name;
        size_t i = size_t(start);
        while (i < line.size() && NameChar(line[i]) && name.size() < 254) name += line[i++];
        // A name followed by a colon is looked up with the colon first, as a label, and then
        // without it if that finds nothing.
        bool label = !name.empty() && i < line.size() && line[i] == ':';
        if (label) name += ':';
        helpKeyword.clear();
        if (!name.empty()) {
          char buffer[128] = {};
          int typeOrKeyword = 0;
          int got = GetScriptSymbolHint(Script_ExecState(), mouseLine, nullptr, &typeOrKeyword, sizeof buffer, buffer,
                                        name.c_str());
          if (!got && label) {
            name.pop_back();
            got = GetScriptSymbolHint(Script_ExecState(), mouseLine, nullptr, &typeOrKeyword, sizeof buffer, buffer,
                                      name.c_str());
          }
          if (got && buffer[0]) {
            if (typeOrKeyword) helpKeyword = name.substr(0, 255);
            hint = buffer;
            int y = surface_->PixelYOfLine(mouseLine);
            // A line that is not visible gives position 0, which suppresses the hint below.
            position = y >= 0 ? y + 22 : 0;
          }
        }
      }
    }
  }
  if (!hint.empty() && position > 0) {
    // The old status is saved only when no hint is showing; otherwise the previous hint would be
    // saved and later restored as if it were the status.
    if (ScriptEd.StatusLineMode != 6) {
      savedStatusText_ = panels_[2];
      savedStatusMode_ = ScriptEd.StatusLineMode;
    }
    SetStatus(2, hint);
    ScriptEd.StatusLineMode = 6;
  } else {
    RestoreStatusAfterHint();
  }
}

// The order of the steps matters: the execution point is updated before following it, a reload
// comes before the new line map is judged, and the views are served before their request counters
// are cleared.
void ScriptEditorCore::PeriodicUpdate() {
  tick_ = (tick_ + 1) & 0x7FFF;
  ShowExecPoint();
  // While the execution line equals the line last scrolled to, the request stays set and takes
  // effect when that line changes.
  if (FollowExecPointRequest && ScriptEd.ScrolledToLine != ScriptEd.ExecLine) {
    if (ScriptEd.ExecLine >= 0) surface_->ScrollToLine(ScriptEd.ExecLine);
    ScriptEd.ScrolledToLine = ScriptEd.ExecLine;
    FollowExecPointRequest = 0;
  }
  ShowCaretPosition();

  ScriptContext* ctx = GetScriptContext();
  // A script that stands at a breakpoint or a stop keeps its run flag, but it does not run.
  int runMode = ctx && ctx->running && !ctx->breakFlag && !ctx->stopped ? 1 : 0;
  if (ScriptEd.StatusLineMode == 1 || ScriptEd.StatusLineMode == 2) {
    if (runMode == 0) {
      // The tick on which the run ended shows "Not running anymore." and frees the panel. If the
      // script was already idle on the previous tick, the stack or memory line is shown instead.
      if (previousRunMode_ == 0) {
        SetStatus(2, statusShowsMemoryUsage ? ScriptMemoryLine() : ScriptStackLine());
      } else {
        SetStatus(2, "Not running anymore.");
        ScriptEd.StatusLineMode = 0;
      }
      ++stackViewRequests;
      ++disasmRefreshRequests;
    } else if (ctx->call.waiting) {
      // One byte longer than the source field, so a name that fills the field completely still
      // ends in a zero.
      char reason[sizeof ctx->call.waitingFunction + 1] = {};
      std::memcpy(reason, ctx->call.waitingFunction, sizeof ctx->call.waitingFunction);
      SetStatus(2, reason[0] ? std::string("script waiting for ") + reason : std::string("script waiting..."));
      ScriptEd.StatusLineMode = 2;
    } else if (ScriptEd.StatusLineMode == 2) {
      SetStatus(2, "script running..");
      ScriptEd.StatusLineMode = 1;
    }
  }
  previousRunMode_ = runMode;

  // While the script runs, the stack or memory line is renewed on every eighth tick only; a
  // pending request renews it at once.
  if ((runMode && (tick_ & 7) == 0) || disasmRefreshRequests > 0) {
    if (ScriptEd.StatusLineMode == 4 || ScriptEd.StatusLineMode == 5) {
      if (statusShowsMemoryUsage) ShowMemoryUsage();
      else ShowStackUsage();
    }
    ++stackViewRequests;
  }
  if (ScriptEd.StatusLineMode == 0 && runMode) {
    SetStatus(2, "script running.");
    ScriptEd.StatusLineMode = 1;
    ++disasmRefreshRequests;
    ++stackViewRequests;
  }
  // Reloading clears the edit flags, so a line map that arrived with the new script is accepted by
  // the next step on the same tick.
  if (EditorReloadRequest) {
    CopyEditorTextFromScriptBuffer(highlightSetting);
    InvalidateEditorSidebar();
    EditorReloadRequest = 0;
  }
  // A compilation from outside the editor (a load, a reset, a transfer) gives the marks of the text
  // the editor shows, unless the user has changed that text since.
  if (ScriptLineMapFresh) {
    ScriptLineMapFresh = 0;
    if (!ScriptEditorText.edited && !ScriptEd.EditorTextChanged) {
      if (!ScriptEd.LineMarksValid) InvalidateEditorSidebar();
      ScriptEd.LineMarksValid = 1;
    }
  }
  // Placed after the run status, so that a stop message replaces "Not running anymore." when both
  // fall on the same tick.
  if (!ScriptEditor.state.empty()) {
    // The message (a breakpoint, an error) stays until the script runs again; a double click on it
    // goes to its line, and the editor shows that line now.
    SetStatus(2, ScriptEditor.state);
    ScriptEditor.state.clear();
    ScriptEd.StatusLineMode = 0;
    if (ScriptEditor.stateLine >= 0) {
      StatusMessageLine = ScriptEditor.stateLine;
      surface_->ScrollToLine(ScriptEditor.stateLine);
    }
    ScriptEditor.stateLine = -1;
  }
  // The views see the request counts collected so far; these are reset only afterwards.
  if (serveDebugViews) serveDebugViews();
  disasmRefreshRequests = 0;
  ScriptViewRefreshRequests = 0;

  if (ScriptEd.SidebarDelayTicks > 0)
    if (--ScriptEd.SidebarDelayTicks == 0) InvalidateEditorSidebar();
  // topLineInEditor holds the top line at the last sidebar redraw, so a difference means the text
  // has scrolled. This test is held back while the delay is running.
  if (ScriptEd.SidebarDelayTicks == 0 && surface_->FirstVisibleLine() != topLineInEditor) InvalidateEditorSidebar();
  textLines = surface_->LineCount();
  // With no lines in the editor the request stays pending until there is text. It is cleared
  // before drawing, so a request made during the redraw is kept for the next tick.
  if (SidebarRedrawPending && textLines > 0) {
    SidebarRedrawPending = 0;
    topLineInEditor = surface_->FirstVisibleLine();
    surface_->RedrawSidebar();
  }
  if (hintCountdown > 0)
    if (--hintCountdown == 0) EvaluateHint();
  // The first button is enabled if an entry lies before the current position, the second if one
  // lies after it: position 2 of 3 entries enables only the first.
  if (viewHistoryPos != shownHistoryPos_ || viewHistoryCount != shownHistoryCount_) {
    shownHistoryPos_ = viewHistoryPos;
    shownHistoryCount_ = viewHistoryCount;
    surface_->SetHistoryButtons(viewHistoryPos > 0, viewHistoryPos + 1 < viewHistoryCount);
  }
}
