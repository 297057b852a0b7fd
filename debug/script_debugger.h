// script_debugger.h — the script debugger without its widgets: run, step, stop and reset of the
// simulated terminal's script, import and export of script files, the editing and navigation rules
// of the editor (tabs, word pick, procedures, errors), the debugger pane's twelve views with their
// back/forward history, the disassembly line table that follows the program counter, link clicks,
// the script watch list and the data views (stack, symbols, watches, heap) with their value texts.
// Rules a caller must know:
// - Everything runs on the GUI thread. The script's run state changes only through ScriptControl.
// - The pane is reached through DebugPaneSurface, which a test fakes; the views hand it RTF (or plain
//   text for the trace and error views) and never read back what it shows.
// - Views are rebuilt only when their refresh flag is set; ServeViews (called by the editor core's
//   periodic update) serves them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debug/rtf_buffer.h"

class ScriptEditorCore;
class ScriptEditorSurface;
struct tArrayHeader;
struct ScriptValue;

enum DebugViewKind {
  DV_HIDDEN = 0, DV_DISASM = 1, DV_TRACE_RUNNING = 2, DV_TRACE_PAUSED = 3, DV_ERRORS = 4, DV_TEXT_PANEL = 5,
  DV_STACK = 6, DV_SYMBOLS_ALL = 7, DV_SYMBOLS_GLOBALS = 8, DV_SYMBOLS_FUNCS = 9, DV_WATCHES = 10, DV_HEAP = 11,
  DV_COUNT = 12
};
extern const char* const DebugViewCaptions[DV_COUNT];

struct DebugViewHistoryEntry {
  int view = 0, firstLine = 0, caretLine = 0, caretColumn = 0;
};
constexpr int DEBUG_VIEW_HISTORY = 8;

struct DisasmLineRef {
  uint32_t codeOffset = 0;   // from the start of the code space
  int length = 0;            // instruction bytes, 0 = not in use
  int charOffset = 0;        // of the line in the pane's text (a line break counts 2)
  int textLength = 0;
};
constexpr int DISASM_MAX_LINES = 65536;

// ------------------------------------------------------------------------------------------------
// Editing and navigation rules.
// Clamps the tab width to 3..8 in place and returns it.
int ClampTabWidth(int* width);
struct TabKeyResult {
  int column = 0;    // new caret column
  int blanks = 0;    // blanks inserted at the old column
};
TabKeyResult TabKey(int column, int* tabWidth, bool shift, bool overwrite, bool alignOption);
// The word at a column of a line: identifiers, dotted names (a '.' at index 2 or later), a type
// suffix; empty beyond the line's end. At most 255 characters.
std::string PickWordAt(const std::string& line, int column);
// The line that declares a procedure ("proc "/"func " or the keyword), -1 when none. A leading
// "script." is dropped from the name.
int FindProcedureLine(const std::function<int()>& lineCount, const std::function<std::string(int)>& lineText,
                      const char* name, const char* keyword);
int FirstErrorLine();                 // first line with a status code, -1 none
int NextErrorLine(int after);         // after that line, wrapping; -1 none

// ------------------------------------------------------------------------------------------------
// The script watch list.
struct ScriptWatchEntry {
  char expr[256] = {};
  int flags = 0;     // bit 0 hidden
};
constexpr int SCRIPT_WATCHES = 20;
extern ScriptWatchEntry ScriptWatchList[SCRIPT_WATCHES];
int ScriptWatch_Add(const char* text);         // 1 stored or already there, 0 empty or full
void ScriptWatch_Delete(const char* name);     // every equal entry; later ones move up
void ScriptWatch_SetHidden(const char* name, bool hidden);
void ScriptWatch_DeleteAll();

// ------------------------------------------------------------------------------------------------
// Network helper: exactly n hex digits, -1 with the cursor unchanged otherwise (terminal/net/net_helpers.h).

// ------------------------------------------------------------------------------------------------
// Value formatters.
void DebugFmt_Indent(RTF_Buffer* b, int depth);
// Element type name, "[n]" per dimension, ",len=" or ",len(i)="; null when no header was written.
const tArrayHeader* DebugFmt_ArrayHeader(RTF_Buffer* b, const ScriptValue* value);
void DebugFmt_ArrayTimeStamps(RTF_Buffer* b, const tArrayHeader* header);
void DebugFmt_ValueArray(RTF_Buffer* b, int depth, const ScriptValue* value);
// A scalar value's text (escaped strings in double quotes); a user type's members through
// DebugFmt_Struct.
// dims: the sizes of an array member (its type word has the dimension flags), else null.
void DebugFmt_Value(RTF_Buffer* b, int depth, uint32_t address, uint32_t typeWord, const int32_t* dims = nullptr);
// A user type's members "\{name=value, ...\}" (a CAN message as identifier, length and data bytes);
// "NULL-ptr" without data or descriptor.
struct ScriptTypeDesc;
void DebugFmt_Struct(RTF_Buffer* b, int depth, const ScriptTypeDesc* desc, uint32_t address);

// ------------------------------------------------------------------------------------------------
// The script menu's captions that change: the target's capacities and the two fonts (German texts
// for language 49).
struct ScriptMenuCaptions {
  std::string variables, sourceSize, bytecodeSize, sourceFont, debuggerFont;
};
ScriptMenuCaptions MakeScriptMenuCaptions(int language, const std::string& editorFont, int editorSize,
                                          const std::string& debuggerFont, int debuggerSize);
// The editor's context menu for the word under the mouse and the symbol found for it (null: none):
// captions (German for language 49) and the line "go to" moves to, -1 none.
struct ScriptSymbol;
struct EditorMenuCaptions {
  std::string addToWatch, help, globalSearch, goToDefinition;
  int definitionLine = -1;
};
EditorMenuCaptions MakeEditorMenuCaptions(int language, const std::string& word, const ScriptSymbol* symbol);
// The help menu behind the help button: object name, caption and help topic of each item.
struct ScriptHelpItem {
  const char* name;
  const char* caption;
  int topic;
};
constexpr int SCRIPT_HELP_ITEMS = 9;
extern const ScriptHelpItem ScriptHelpItems[SCRIPT_HELP_ITEMS];
constexpr int HELP_TOPIC_SIDEBAR = 382, HELP_TOPIC_DEBUGGING = 385, HELP_TOPIC_SYMBOL_TABLE = 386,
              HELP_TOPIC_WATCH_LIST = 387;
// The question after a slow highlighted reload (German for language 49).
std::string HighlightSlowQuestion(int language);

// The debugger views' RTF texts (without the pane): each starts with the header and ends with "\par }".
std::string StackViewRtf(const char* font, int size);
std::string SymbolTableViewRtf(int view, int charsPerLine, const char* font, int size, int columns[4]);
std::string WatchViewRtf(const char* font, int size);
// The heap view over a block usage table (count and owner per block).
std::string HeapViewRtf(const int32_t* counts, const int32_t* owners, int blocks, const char* font, int size);
std::string TraceViewText(int* endIndex);
std::string ErrorHistoryViewText();
std::string TextPanelViewRtf(const char* font, int size);
// Builds the disassembly listing: RTF text and one table entry per line. slow is called once, after
// the instruction at which the rebuild has taken more than slowAfterMs.
std::string BuildDisassembly(int charsPerLine, std::vector<DisasmLineRef>* table, const char* font, int size,
                             const std::function<void()>& slow = nullptr, int slowAfterMs = 500);
// The table entry whose code range holds the target, -1 none.
int DisasmLineOf(const std::vector<DisasmLineRef>& table, uint32_t target);

// What the pane must do for the core.
class DebugPaneSurface {
 public:
  virtual ~DebugPaneSurface() = default;
  virtual void ShowPane(bool visible) = 0;
  virtual void SelectViewItem(int item) = 0;
  virtual void SetPaneRtf(const std::string& rtf, bool keepPlace) = 0;
  virtual void SetPanePlain(const std::string& text) = 0;   // caret to the end, scrolled into view
  virtual void SelectPaneRange(int start, int length) = 0;
  virtual int PaneFirstVisibleLine() = 0;
  virtual void PaneCaretLineCol(int* line, int* column) = 0;
  virtual void SetPanePosition(int firstLine, int caretLine, int caretColumn) = 0;
  virtual int PaneCharsPerLine() = 0;   // 20..1024
};

// The result of a click into the pane.
struct PaneClick {
  int gotoLine = -1;          // editor line to go to
  bool popupSymbol = false, popupWatch = false, popupTrace = false, popupDefault = false;
  bool handled = false;
};

class ScriptDebuggerCore {
 public:
  ScriptDebuggerCore(ScriptEditorCore* core, ScriptEditorSurface* editor, DebugPaneSurface* pane);

  // Run control.
  void RunScript();
  void StepScript(int flags);   // 0x20, 0x21, 0x22
  void StopScript(bool shiftHeld);
  // Files. The RTF import takes the text through rtfToText (the widget's reader); without it, or when
  // it refuses, the import is refused with a message and the script stays as it was.
  std::function<bool(const std::string& rtf, std::string* text)> rtfToText;
  // ask: the question, returns true for Yes. pickFile: the re-import dialog, "" cancelled.
  std::function<bool(const std::string& question)> ask;
  std::function<std::string()> pickReimportFile;
  std::function<void(int line)> goToLine;   // also sets DisasmRefreshRequest
  // The slow-highlighting question, true for Yes (null: not asked, counts as declined).
  std::function<bool(const std::string& question)> askHighlightOff;
  // After Stop's highlighted reload: when that reload was slow, asks once in the run whether to
  // turn highlighting off. True when it was turned off (the caller reloads the text plainly).
  bool OfferHighlightOff(int language);
  // The please-wait window of a slow disassembly (null: nothing shown).
  std::function<void(const char* caption, const char* line)> showPleaseWait;
  std::function<void()> hidePleaseWait;
  int pleaseWaitAfterMs = 500;
  bool ImportScript(const std::string& path);
  bool ExportScript(const std::string& path, int filterIndex, const char* helpPage);
  void ReImportScript();
  bool SaveDebuggerDisplay(const std::string& path);
  std::string ScriptFileName;

  // Views.
  void PushDebugViewHistory();
  void DebugViewBack();
  void DebugViewForward();
  void SelectDebugView(const DebugViewHistoryEntry& entry);
  DebugViewHistoryEntry CaptureDebugViewState();
  void SelectFromList(int item);        // CB_DebugView
  void ShowDisassemblyView();           // with history
  void ToggleDisassembly();             // Btn_Disassembly
  void ShowWatchView();
  void ShowViewWithHistory(int view);
  void RequestViewRefresh();
  void ServeViews();                    // called by the editor core's periodic update
  void UpdateDisassemblyView();
  PaneClick PaneMouseDown(int line, const std::string& lineText, int column, bool onLink, bool leftButton);
  // The symbol-table pop-up: the clicked symbol into the watch list (false: no valid symbol).
  bool ShowSymbolValueAsWatch();
  void SwitchToWatches();
  // The watch pop-up's "append more entries": the global-variable table from its top.
  void AppendFromSymbolTable();
  // The trace-history commands of the script menu and the trace menu: show the running trace view
  // (no history entry), clear the history (the view refills), pause or resume the view.
  void ShowTraceHistory();
  void ClearTraceHistory();
  void SetTracePaused(bool paused);

  int currentView = DV_HIDDEN;
  DebugViewHistoryEntry history[DEBUG_VIEW_HISTORY];
  int historyPos = 0, historyCount = 0;
  bool disasmRebuildRequest = false, disasmRefreshRequest = false, showDisasmRequest = false;
  int disasmMarkAddress = -1;
  bool tracePaused = false;
  int traceEndSeen = -1;
  int64_t traceClickCanId = -1;
  bool refresh[DV_COUNT] = {};
  bool paneVisible = false;
  int updateLock = 0;
  std::vector<DisasmLineRef> disasmTable;
  int disasmSelected = -1;
  int symTabColumns[4] = {4, 20, 25, 34};
  int symTabClickIndex = -1;
  std::string watchClickName;
  std::string paneRtf;                  // what the pane shows, as RTF (for "save debugger display")
  std::string fontName = "Courier New";
  int fontSize = 11;

 private:
  void FillView(int view);
  void SetPane(const std::string& rtf, bool keepPlace);
  void SyncHistory();
  void ShowMessage(const std::string& text);
  ScriptEditorCore* core_;
  ScriptEditorSurface* editor_;
  DebugPaneSurface* pane_;
};
extern int StatusMessageLine;
extern int ModePanelRefreshRequest;
