// script_ed_frame.h — the "Script" tab's script editor: a plain-text editor (one block per line)
// coloured by the shared token walker, the sidebar of line numbers and debug marks beside it, the
// debugger pane behind a splitter, the tool bar and three status panels. The decisions are the
// headless ScriptEditorCore's (debug/script_editor_frame.h); this class only shows them.
// Rules a caller must know:
// - The main window calls PeriodicUpdate from its timer (at most every 100 ms while the tab shows).
// - Settings come in through Settings() and go out through onDebuggerWidthChanged.
#pragma once
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "debug/script_debugger.h"
#include "debug/script_editor_frame.h"

class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QAction;
class QTextEdit;
class QComboBox;
class TTraceHistoryMenu;

struct ScriptEditorSettings {
  std::string fontName = "Courier New";
  int fontSize = 10;
  int syntaxHighlight = 1;
  int debuggerWidth = 360;
  std::string helpBase = "https://www.orv-systems.example/help/";
  int language = 1;
  int tabWidth = 3;            // clamped to 3..8 at the first Tab press
  int classicTabKey = 1;       // Tab in overwrite mode only moves the caret
  std::string debuggerFontName = "Courier New";
  int debuggerFontSize = 11;
};

// The editor: wheel steps of 40 per line and the sidebar drawn from the visible blocks.
class ScriptCodeEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ScriptCodeEdit(QWidget* parent);
  QWidget* Sidebar() const { return sidebar_; }
  int SidebarWidthPixels() const;
  void PaintSidebar(QPaintEvent* event);
  int LineAtSidebarY(int y) const;   // -1 outside 0..9999
  int LineHeight() const;
  int FirstVisibleLine() const { return firstVisibleBlock().blockNumber(); }
  int BlockTop(int line) const;      // -1 when the line is not visible
  std::function<void(int line, bool left, QPoint global)> onSidebarClick;
  std::function<void(int line)> onSidebarMove;
  std::function<void(int line, int column)> onEditorMove;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void UpdateMargins();
  QWidget* sidebar_;
};

class ScriptSyntaxHighlighter : public QSyntaxHighlighter {
 public:
  explicit ScriptSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}
  bool enabled = true;

 protected:
  void highlightBlock(const QString& text) override;
};

class TScriptEdFrame : public QWidget, public ScriptEditorSurface, public DebugPaneSurface {
  Q_OBJECT
 public:
  explicit TScriptEdFrame(QWidget* parent = nullptr);
  ~TScriptEdFrame() override;

  ScriptEditorSettings& Settings() { return settings_; }
  void ApplySettings();
  // The fonts in Settings() changed elsewhere (the main window's own font items): shown anew.
  void FontsChanged();
  ScriptEditorCore& Core() { return core_; }
  ScriptCodeEdit* Editor() const { return editor_; }
  QTextEdit* DebugPane() const { return memDebug_; }
  QSplitter* Splitter() const { return splitter_; }
  QLabel* StatusPanel(int i) const { return panels_[i]; }

  void PeriodicUpdate() {
    if (Language() != viewListLanguage_) TranslateViewList();
    core_.PeriodicUpdate();
  }
  // The debug-view list's captions and the status line in the tool's language of the moment.
  void TranslateViewList();
  void CopyEditorTextFromScriptBuffer(int highlight) { core_.CopyEditorTextFromScriptBuffer(highlight); }
  // Stores and compiles; the colours follow the new symbols.
  int StoreAndCompileEditorText();
  void RefreshEditorText();
  // Only when 100 < width < frame width - 100.
  bool SetDebuggerWidth(int width);
  int HandleMainWindowKey(int key);   // 1 when used
  void ScrollEditorToLine(int line);
  void ScrollToLine(int line) override { ScrollEditorToLine(line); }
  int OpenHelpForKeyword(const std::string& word);
  void OpenFindDialog() { OpenFindDialog(0); }
  // One search from the selection on (in the editor or the pane, by the find target), as the find
  // dialog's Find button does.
  bool FindNext(const QString& what, bool matchCase, bool wholeWord);
  std::function<void(int width)> onDebuggerWidthChanged;
  std::function<bool(const QString& question)> askRestart;   // null: a message box asks

  // ScriptEditorSurface.
  std::string EditorText() override;
  void SetEditorText(const std::string& text, int highlight) override;
  int LineCount() override;
  std::string LineText(int line) override;
  void CaretLineCol(int* line, int* column) override;
  int FirstVisibleLine() override;
  bool HasSelection() override;
  int PixelYOfLine(int line) override;
  void RedrawSidebar() override;
  void SetHistoryButtons(bool back, bool forward) override;
  void PanelChanged(int panel) override;

  QAction* Button(const char* name) const;
  QMenu* SidebarMenu() const { return sidebarMenu_; }
  QMenu* ScriptMenu() const { return scriptMenu_; }
  void PrepareSidebarMenu();

  // The debugger: run control, files and the pane's views.
  ScriptDebuggerCore& Debugger() { return debugger_; }
  QComboBox* DebugViewList() const { return viewList_; }
  void RunScript() { debugger_.RunScript(); }
  void StepScript(int flags) { debugger_.StepScript(flags); }
  void StopScript();
  void GoToLine(int line);
  // The click handling of Mem_Debug at a point of its viewport.
  PaneClick PaneClickAt(QPoint viewportPos, bool leftButton);
  std::function<void(int width)> onTabWidthChanged;
  std::function<void()> onWatchesChanged;   // the watch list was edited
  // The fonts or the highlighting changed (the caller keeps them in the tool settings).
  std::function<void()> onEditorSettingsChanged;
  std::function<int(int topic)> openHelpTopic;   // the tool's help; null: nothing opens
  // The global search over pages, events, script and variables; null: the item is disabled.
  std::function<void(const std::string& word)> globalSearch;
  // Test hook: receives the prepared editor context menu instead of showing it.
  std::function<void(QMenu* menu)> onEditorMenu;
  // The font dialog (test hook): starts with the font, true when confirmed.
  std::function<bool(QFont* font, const QString& title)> fontDialog;
  QMenu* HelpMenu() const { return helpMenu_; }
  QMenu* SymbolMenu() const { return symbolMenu_; }
  QMenu* WatchMenu() const { return watchMenu_; }
  QMenu* PaneMenu() const { return paneMenu_; }
  void PrepareScriptMenu();   // the captions that change, as the menu opens
  void SelectFont(bool debugger);
  // Find: 0 the editor, 1 the debugger pane.
  void OpenFindDialog(int target, const QString& searchText = QString());
  int FindTarget() const { return findTarget_; }
  std::function<std::string(const char* title, const char* filter, bool save)> fileDialog;   // test hook
  std::string lastFileProposal;   // the name the last file dialog proposed
  // The trace menu of the trace views and "Options for the Trace History ..."; the text selected in
  // the pane, searched in the script (the trace menu's "find in source").
  TTraceHistoryMenu* TraceMenu() const { return traceMenu_; }
  void FindInSourcecode(const QString& text);

  // DebugPaneSurface.
  void ShowPane(bool visible) override;
  void SelectViewItem(int item) override;
  void SetPaneRtf(const std::string& rtf, bool keepPlace) override;
  void SetPanePlain(const std::string& text) override;
  void SelectPaneRange(int start, int length) override;
  int PaneFirstVisibleLine() override;
  void PaneCaretLineCol(int* line, int* column) override;
  void SetPanePosition(int firstLine, int caretLine, int caretColumn) override;
  int PaneCharsPerLine() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ScriptEditorSettings settings_;
  ScriptCodeEdit* editor_;
  ScriptSyntaxHighlighter* highlighter_;
  QTextEdit* memDebug_;
  QSplitter* splitter_;
  QToolBar* toolBar_;
  QToolBar* viewBar_;   // the debug views' history buttons and list, right-anchored
  QLabel* panels_[3];
  QMenu* sidebarMenu_;
  int updateLock_ = 0;
  ScriptEditorCore core_;
  ScriptDebuggerCore debugger_;
  QComboBox* viewList_ = nullptr;
  QMenu* paneMenu_ = nullptr;
  QMenu* watchMenu_ = nullptr;
  QMenu* scriptMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QMenu* symbolMenu_ = nullptr;
  TTraceHistoryMenu* traceMenu_ = nullptr;
  int findTarget_ = 0;
  void WireDebugger();
  void WireMenus();
  void OpenHelpTopic(int topic);
  int Language() const;
  int viewListLanguage_ = 0;   // the language the debug-view list shows
  std::string AskFile(const char* title, const char* filter, bool save, const char* proposal = nullptr);
};
