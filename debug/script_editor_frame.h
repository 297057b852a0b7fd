// script_editor_frame.h — the script editor frame without its widgets: the sidebar of line numbers
// and debug marks, storing and compiling the editor's text, the periodic update with its three status
// panels, run state, execution point and hints, the stack and memory lines, and the find logic.
// The widget (debug/gui/script_ed_frame.h) shows what this core decides; it reaches the editor
// through ScriptEditorSurface, which a test fakes.
// Rules a caller must know:
// - Everything runs on the GUI thread. Nobody draws into the frame from outside: others set the
//   request flags of terminal/script/script_host.h (InvalidateEditorSidebar, EditorReloadRequest,
//   FollowExecPointRequest, the view refresh requests) and PeriodicUpdate serves them.
// - An editor text that does not fit the script buffer is never stored: the application's script and
//   the editor stay as they were and panel 2 and the log say why.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// What the core needs of the editor widget.
class ScriptEditorSurface {
 public:
  virtual ~ScriptEditorSurface() = default;
  virtual std::string EditorText() = 0;                       // bytes of the script, CR LF line ends
  virtual void SetEditorText(const std::string& text, int highlight) = 0;
  virtual int LineCount() = 0;
  virtual std::string LineText(int line) = 0;
  virtual void CaretLineCol(int* line, int* column) = 0;
  virtual int FirstVisibleLine() = 0;
  virtual bool HasSelection() = 0;
  virtual void ScrollToLine(int line) = 0;                    // caret to the line's start, into view
  virtual int PixelYOfLine(int line) = 0;                     // top of the line in the editor, -1 unknown
  virtual void RedrawSidebar() = 0;
  virtual void SetHistoryButtons(bool back, bool forward) = 0;
  virtual void PanelChanged(int /*panel*/) {}
};

// Marks of one sidebar line, in drawing order.
struct SidebarLineMarks {
  bool marked = false;        // green bar (MarkedLine)
  bool breakpoint = false;
  bool codeRing = false;
  bool beenHere = false;
  bool execArrow = false;
  bool errorTriangle = false;
};

struct ScriptEditorGlobals {
  int StatusLineMode = 0;
  int ExecLine = -1;
  int ExecPC = -1;
  int ScrolledToLine = -1;
  int MarkedLine = -1;
  int LineMarksValid = 0;
  int EditorTextChanged = 0;
  int EditedSinceImport = 0;
  int SidebarDelayTicks = 0;
};
extern ScriptEditorGlobals ScriptEd;
// 1 once highlighting was reported slow (2 seconds or more); the Stop command offers to switch it off.
extern int HighlightSlowState;

// The text of a sidebar line number ("%03d") and which of "123 ", "1234 ", "12345 " sets the width.
std::string SidebarNumberText(int line);
const char* SidebarWidthSample(int lineCount);
// Sidebar width from a text-width measure: half of "Q" plus the sample.
int SidebarWidth(int lineCount, const std::function<int(const char*)>& textWidth);
SidebarLineMarks SidebarMarksOf(int line);
// The line beside a sidebar y position; -1 outside 0..9999 or without a line height.
int SidebarLineAt(int y, int scrollY, int lineHeight);
// Lines scrolled by a wheel delta (120 a notch): positive scrolls up.
int WheelScrollLines(int delta);
// The Editor text was typed into: the marks of the last compilation no longer fit.
void ScriptEditorTextEdited();

// The texts of the status panels.
std::string ScriptStackLine();
std::string ScriptMemoryLine();

// Find: the offset of what in text from start on, -1 when not found.
int FindInScriptText(const std::string& text, const std::string& what, int start, bool matchCase, bool wholeWord);
// The find dialog's loop: not found asks (ask returns true for OK) whether to start at the top.
// Returns the offset found or -1.
int FindWithRestart(const std::string& text, const std::string& what, int selectionEnd, bool matchCase,
                    bool wholeWord, const std::function<bool(const std::string& question)>& ask);

class ScriptEditorCore {
 public:
  explicit ScriptEditorCore(ScriptEditorSurface* surface);

  // Loading and storing.
  void CopyEditorTextFromScriptBuffer(int highlight);
  // 1 stored and compiled, 0 refused (too long) or nothing to store.
  int StoreAndCompileEditorText();
  void RefreshEditorText();

  void PeriodicUpdate();
  void ShowCaretPosition();
  void ShowExecPoint();
  void ShowStackUsage();
  void ShowMemoryUsage();
  void RestoreStatusAfterHint();
  void EvaluateHint();
  // Shows a text made in English in the panel, in the tool's language of the moment.
  void SetStatus(int panel, const std::string& text);
  // Shows the panels' texts again in the tool's language (after it changed).
  void RetranslateStatus();
  const std::string& Panel(int i) const { return panels_[i]; }

  // Sidebar mouse.
  void SidebarClick(int line, bool leftButton);
  void SidebarMouseMove(int line);
  void EditorMouseMove(int line, int column);

  // The help word under the mouse (F1, F3) and the debugger view history the buttons follow.
  std::string helpKeyword;
  int viewHistoryPos = 0, viewHistoryCount = 0;
  int overwriteMode = 0;
  int statusShowsMemoryUsage = 0;
  int hintCountdown = 0;
  int mouseLine = -1, mouseColumn = -1;
  int sidebarClickLine = -1;
  int lineHeight = 0;
  int topLineInEditor = 0;
  int textLines = 0;
  int stackViewRequests = 0, disasmRefreshRequests = 0;
  int highlightSetting = 1;
  // The debugger pane's views, served at the end of each periodic update (may be empty).
  std::function<void()> serveDebugViews;

 private:
  ScriptEditorSurface* surface_;
  std::string panels_[3];
  std::string englishPanels_[3];   // what the panels show, as it was made
  std::string savedStatusText_;
  int savedStatusMode_ = 0;
  int tick_ = 0;
  int previousRunMode_ = 0;
  int shownHistoryPos_ = -1, shownHistoryCount_ = -1;
};
