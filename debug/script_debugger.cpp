// script_debugger.cpp — run control, script files, editing rules, watches, menu captions and the
// debugger pane's view navigation of the script debugger (see script_debugger.h); the data views are
// written in script_debugger_views.cpp.
#include "debug/script_debugger.h"
#include "debug/debug_language.h"
#include "debug/script_editor_text.h"
#include "debug/script_debugger_rtf.h"
#include "platform/fill_in.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "can/can_replay.h"
#include "debug/script_editor_frame.h"
#include "debug/script_highlight.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/safe_file.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_debug_text.h"
#include "terminal/script/script_disasm.h"
#include "terminal/script/script_editor_support.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_value_text.h"
#include "terminal/script/script_vm.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/net/net_helpers.h"

// Indexed by view number, so the order must follow the DV_ constants.
const char* const DebugViewCaptions[DV_COUNT] = {
    "Hide debug views", "Show Disassembly", "Show Trace History, running", "Show Trace History, paused",
    "Show Error History", "Show buffer for 'Text Panels'", "Show Stack", "Symbol table, complete",
    "Symbol table, global variables", "Symbol table, functions only", "Watch expressions",
    "Dynamic memory blocks"};

// Line that belongs to the message in the status line; -1 when there is none.
int StatusMessageLine = -1;
int ModePanelRefreshRequest = 0;
ScriptWatchEntry ScriptWatchList[SCRIPT_WATCHES];

namespace {
// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
}  // namespace

using script_debugger_detail::RtfDoc;

// ------------------------------------------------------------------------------------------------
int ClampTabWidth(int* width) {
  *width = std::clamp(*width, 3, 8);
  return *width;
}

// Columns count from 0. With width 4, Tab in column 5 goes to (5 / 4 + 1) * 4 = 8 with 3 blanks to
// insert. Shift+Tab goes from 5 to 4, and from 4 to 0, because column - 1 is divided. In column 0
// it stays.
TabKeyResult TabKey(int column, int* tabWidth, bool shift, bool overwrite, bool alignOption) {
  const int w = ClampTabWidth(tabWidth);
  TabKeyResult r;
  r.column = column;
  if (shift) {
    if (column > 0) r.column = ((column - 1) / w) * w;
  } else if (overwrite && alignOption) {
    // The caret moves on without blanks, so the characters it passes are not overwritten.
    r.column = (column / w + 1) * w;
  } else {
    r.column = (column / w + 1) * w;
    r.blanks = r.column - column;
  }
  return r;
}

// Goes left from the column to the start of the word, then collects to the right. A column outside
// the line gives an empty string.
std::string PickWordAt(const std::string& line, int column) {
  if (column < 0 || column >= int(line.size())) return "";
  int start = column;
  bool dotted = false;
  // A dot is crossed only with at least two characters before it, and then the pass to the right
  // takes dots too. In "ab.cd" a click on c gives "ab.cd", in "a.cd" it gives "cd".
  while (start > 0) {
    char c = line[size_t(start - 1)];
    if (IsIdent(c)) --start;
    else if (c == '.' && start - 1 >= 2) { dotted = true; --start; }
    else break;
  }
  // A dot with no identifier before it is left out: a click on the dot of " .cd" gives "cd".
  if (!dotted && start < int(line.size()) && line[size_t(start)] == '.') ++start;
  std::string word;
  size_t i = size_t(start);
  while (i < line.size() && (IsIdent(line[i]) || (dotted && line[i] == '.'))) word += line[i++];
  // A type suffix belongs to the word only if no identifier character follows it. The extra test
  // of line[i] is needed because strchr also finds the terminating zero.
  if (!word.empty() && i < line.size() && std::strchr("!#$%&", line[i]) && line[i] &&
      (i + 1 >= line.size() || !IsIdent(line[i + 1]))) {
    int type = 0;
    char suffix[2] = {line[i], 0};
    if (TypeSuffixToType(suffix, &type)) word += line[i];
  }
  if (word.size() > 255) word.resize(255);
  return word;
}

// Returns the index of the first line that starts with the keyword and then the name, or -1.
// Keywords are compared without regard to case, the name with it. The keyword must stand at the
// very start of the line, as leading blanks are not skipped.
int FindProcedureLine(const std::function<int()>& lineCount, const std::function<std::string(int)>& lineText,
                      const char* name, const char* keyword) {
  if (!name) return -1;
  if (std::strncmp(name, "script.", 7) == 0) name += 7;
  const int n = lineCount();
  for (int l = 0; l < n; ++l) {
    std::string text = lineText(l);
    if (text.size() > 1023) text.resize(1023);
    size_t p = 0;
    // On a match p is moved behind the keyword, where the search for the name goes on. A failed
    // attempt leaves p alone, so "func " can be tried after "proc ".
    auto startsWith = [&](const char* k) {
      size_t len = std::strlen(k);
      if (text.size() < len) return false;
      for (size_t i = 0; i < len; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(k[i])))
          return false;
      p = len;
      return true;
    };
    // A given keyword replaces the default pair, and it must contain its own trailing blank if one
    // is wanted.
    if (keyword && keyword[0]) {
      if (!startsWith(keyword)) continue;
    } else if (!startsWith("proc ") && !startsWith("func ")) {
      continue;
    }
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    const char* q = name;
    while (*q && IsIdent(*q) && p < text.size() && text[p] == *q) ++q, ++p;
    // The name may carry a parameter list, as in "init(x)", and ends at the bracket or blank. Both
    // sides must end together, otherwise "init" would be found in the line of "init2".
    const bool nameEnded = *q == 0 || *q == '(' || *q == ' ';
    const bool lineEnded = p >= text.size() || !IsIdent(text[p]);
    if (nameEnded && lineEnded) return l;
  }
  return -1;
}

int FirstErrorLine() {
  for (int l = 0; l < 10000; ++l) {
    // Lines without a map entry are skipped, they do not end the search.
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(l);
    if (e && e->status != 0) return l;
  }
  return -1;
}

int NextErrorLine(int after) {
  int l = after;
  for (int i = 0; i < 10000; ++i) {
    l = (l + 1) % 10000;
    if (l < 0) l = 0;
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(l);
    if (e && e->status != 0) return l;
  }
  return -1;
}

// ------------------------------------------------------------------------------------------------
int ScriptWatch_Add(const char* text) {
  if (!text || !text[0]) return 0;
  // An expression already in the list counts as added, and its flags stay as they are: a hidden
  // watch stays hidden.
  for (auto& e : ScriptWatchList)
    if (std::strncmp(e.expr, text, 255) == 0) return 1;
  for (auto& e : ScriptWatchList)
    if (!e.expr[0]) {
      std::snprintf(e.expr, sizeof e.expr, "%s", text);
      // DeleteAll empties just the expressions, so a reused slot can still hold old flags.
      e.flags = 0;
      return 1;
    }
  return 0;
}

// Closes the gap by moving the later entries up and clears the last one. The index is not advanced
// after a deletion, because the next entry has just moved into this slot.
void ScriptWatch_Delete(const char* name) {
  for (int i = 0; i < SCRIPT_WATCHES;) {
    if (ScriptWatchList[i].expr[0] && std::strcmp(ScriptWatchList[i].expr, name) == 0) {
      for (int k = i; k + 1 < SCRIPT_WATCHES; ++k) ScriptWatchList[k] = ScriptWatchList[k + 1];
      ScriptWatchList[SCRIPT_WATCHES - 1] = ScriptWatchEntry{};
    } else {
      ++i;
    }
  }
}

// Bit 0 of the flags hides a watch; the other bits are kept.
void ScriptWatch_SetHidden(const char* name, bool hidden) {
  for (auto& e : ScriptWatchList)
    if (e.expr[0] && std::strcmp(e.expr, name) == 0) e.flags = hidden ? (e.flags | 1) : (e.flags & ~1);
}

void ScriptWatch_DeleteAll() {
  for (auto& e : ScriptWatchList) e.expr[0] = 0;
}

// ------------------------------------------------------------------------------------------------
static int KByteRoundedUp(int64_t bytes) { return int((std::max<int64_t>(bytes, 0) + 1023) / 1024); }

// The captions are built from the current state at the time of the call, so they must be made anew
// for an up-to-date menu. Sizes are rounded up to whole kBytes: 1 byte shows as 1, 1025 bytes as
// 2, and 0 stays 0.
ScriptMenuCaptions MakeScriptMenuCaptions(int language, const std::string& editorFont, int editorSize,
                                          const std::string& debuggerFont, int debuggerSize) {
  ScriptMenuCaptions c;
  char text[300];
  int used = 0, total = 0;
  CountUsedGlobalVars(&used, &total);
  std::snprintf(text, sizeof text,
                DebugText(language, "max. nr of &variables = %d, used = %d global variables", "max. Anzahl &Variablen = %d, benutzt = %d globale Variablen"),
                512, used);
  c.variables = text;
  int sourceLimit = TerminalConstants.steerprg_kbyte;
  // A limit outside 1..256 falls back to 256 kByte.
  if (sourceLimit <= 0 || sourceLimit > 256) sourceLimit = 256;
  std::snprintf(text, sizeof text,
                DebugText(language, "max. &sourcecode size = %d kByte, used = %d kByte", "max. &Quelltextgr\xC3\xB6\xC3\x9F" "e = %d kByte, benutzt = %d kByte"),
                sourceLimit, KByteRoundedUp(STOR_GetScriptLength()));
  c.sourceSize = text;
  // Without a script context the used bytecode size is shown as 0.
  ScriptContext* ctx = GetScriptContext();
  std::snprintf(text, sizeof text,
                DebugText(language, "max. &bytecode memory = %d kByte, used = %d kByte", "max. &Bytecode-Speicher = %d kByte, benutzt = %d kByte"),
                128, KByteRoundedUp(ctx ? int64_t(ctx->codeSize) : 0));
  c.bytecodeSize = text;
  std::snprintf(text, sizeof text,
                DebugText(language, "Select font for sourcecode : %s, %d pt", "Schriftart f\xC3\xBCr Quelltext w\xC3\xA4hlen : %s, %d pt"),
                editorFont.substr(0, 80).c_str(), editorSize);
  c.sourceFont = text;
  std::snprintf(text, sizeof text,
                DebugText(language, "Select font for debugger  : %s, %d pt", "Schriftart f\xC3\xBCr Debugger w\xC3\xA4hlen  : %s, %d pt"),
                debuggerFont.substr(0, 80).c_str(), debuggerSize);
  c.debuggerFont = text;
  return c;
}

EditorMenuCaptions MakeEditorMenuCaptions(int language, const std::string& word, const ScriptSymbol* symbol) {
  // Cut so that the word and the longest caption around it fit into the 400 bytes of text.
  const std::string w = word.substr(0, 255);
  EditorMenuCaptions c;
  char text[400];
  std::snprintf(text, sizeof text, DebugText(language, "&Add '%s' to watch list", "'%s' zur &Watch-Liste hinzuf\xC3\xBCgen"), w.c_str());
  c.addToWatch = text;
  std::snprintf(text, sizeof text,
                DebugText(language, "Search for '%s' in the help system (browser)", "'%s' im Hilfesystem suchen (Browser)"), w.c_str());
  c.help = text;
  std::snprintf(text, sizeof text,
                DebugText(language, "&Global search for '%s' (on all pages, in all lines)", "&Globale Suche nach '%s' (auf allen Seiten, in allen Zeilen)"),
                w.c_str());
  c.globalSearch = text;
  // Without a symbol, or with one that has no source line, the caption stays general and
  // definitionLine keeps its default.
  if (symbol && symbol->line >= 0) {
    const bool routine = SymbolIsProcOrFunc(symbol) != 0;
    const bool constant = (symbol->type & SSF_CONST) != 0;
    // A routine is tested before a constant, so a symbol that is both gets the "implementation"
    // wording.
    const char* format =
        routine ? DebugText(language, "Go to the implementation of '%s' in line %d", "Zur Implementierung von '%s' in Zeile %d gehen")
        : constant ? DebugText(language, "Go to the definition of '%s' in line %d", "Zur Definition von '%s' in Zeile %d gehen")
                   : DebugText(language, "Go to the declaration of '%s' in line %d", "Zur Deklaration von '%s' in Zeile %d gehen");
    std::snprintf(text, sizeof text, format, symbol->name, int(symbol->line));
    c.goToDefinition = text;
    c.definitionLine = symbol->line;
  } else {
    c.goToDefinition = DebugText(language, "Go to definition", "Zur Definition gehen");
  }
  return c;
}

const ScriptHelpItem ScriptHelpItems[SCRIPT_HELP_ITEMS] = {
    {"MI_HelpOnScripts", "&Help on the script language (overview)", 360},
    {"MI_LanguageReference", "&Language Reference", 365},
    {"MI_KeywordList", "&Keyword List", 366},
    {"MI_Help_A_to_Z", "'&A to Z' (Vistrel index)", 3},
    {"MI_HelpProgramFlow", "&Program Flow Control", 368},
    {"MI_HelpOnOtherCommands", "&Other commands and functions", 369},
    {"MI_HelpOnEventHandling", "&Event Handling (in the script language)", 375},
    {"MI_HelpOnScriptEditor", "&Script Editor", 380},
    {"MI_HelpOnDebugging", "&Debugging", 385},
};

std::string HighlightSlowQuestion(int language) {
  if (language == 49)
    return "Der Editor mit Syntax-Hervorhebung ('Rich Text')\r\nscheint auf diesem PC \xC3\xA4u\xC3\x9F" "erst langsam "
           "zu sein.\r\nSoll die Syntax-Hervorhebung jetzt ausgeschaltet werden ?";
  return "The syntax highlighting 'Rich Text' editor\r\nseems to be utterly slow on this PC.\r\nDo you want to turn "
         "off syntax highlighting now ?";
}

// ------------------------------------------------------------------------------------------------
ScriptDebuggerCore::ScriptDebuggerCore(ScriptEditorCore* core, ScriptEditorSurface* editor, DebugPaneSurface* pane)
    : core_(core), editor_(editor), pane_(pane) {}

// Mode 3 marks the line as a message. Code that shows a different kind of text sets its own mode
// after SetStatus.
void ScriptDebuggerCore::ShowMessage(const std::string& text) {
  core_->SetStatus(2, text);
  ScriptEd.StatusLineMode = 3;
}

// Renews whichever of the two usage displays is in use, memory or stack, so a step does not switch
// between them.
static void RefreshUsageLine(ScriptEditorCore* core) {
  if (core->statusShowsMemoryUsage) core->ShowMemoryUsage();
  else core->ShowStackUsage();
}

void ScriptDebuggerCore::RunScript() {
  // An edited text is stored and compiled once, here; its result stays in the status line.
  const bool compiled = ScriptEd.EditorTextChanged && core_->StoreAndCompileEditorText();
  // Cleared before the start, so that the line of an older message does not stay when this run
  // reports nothing.
  StatusMessageLine = -1;
  // With a breakpoint set the script runs in the debugging mode, where breakpoints are seen.
  ScriptContext* ctx = GetScriptContext();
  if (ScriptAnyBreakpoint() && ctx && !ctx->debug) ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
  char result[256] = {};
  int line = -1;
  ScriptControl(SCRIPT_CTRL_RUN, -1, &line, result);
  // A message from the start wins over the compile result, and its line is kept with it. With
  // neither, the plain "running" text is shown.
  if (result[0]) {
    ShowMessage(result);
    StatusMessageLine = line;
  } else if (!compiled) {
    core_->SetStatus(2, "script running...");
    ScriptEd.StatusLineMode = 1;
  }
  ModePanelRefreshRequest = 1;
  // A CAN replay that was paused goes on together with the script; one in another state is left
  // alone.
  if (CanReplay_State == REPLAY_PAUSED) CanReplay_State = REPLAY_PLAYING;
}

// Passes the kind of step on in flags, then asks for a refresh of what a step can change. The
// requests are served later by ServeViews and the editor, not here.
void ScriptDebuggerCore::StepScript(int flags) {
  ScriptEditor.disassemblyShown = currentView == DV_DISASM;
  // As Run: an edited text is compiled once, and its result stays in the status line.
  const bool compiled = ScriptEd.EditorTextChanged && core_->StoreAndCompileEditorText();
  // The message of ScriptControl has priority; the usage line is renewed only if there was neither
  // a message nor a compile.
  char result[256] = {};
  ScriptControl(flags, -1, nullptr, result);
  if (result[0]) ShowMessage(result);
  else if (!compiled) RefreshUsageLine(core_);
  disasmRefreshRequest = true;
  refresh[DV_WATCHES] = true;
  refresh[DV_SYMBOLS_ALL] = refresh[DV_SYMBOLS_GLOBALS] = refresh[DV_SYMBOLS_FUNCS] = true;
  ModePanelRefreshRequest = 1;
  FollowExecPointRequest = 1;
}

void ScriptDebuggerCore::StopScript(bool shiftHeld) {
  ScriptContext* ctx = GetScriptContext();
  // Taken once, before the compile. Both the action and the status text further down go by this
  // value, not by the state after the stop.
  const bool running = ctx && ctx->running;
  int errorLine = -1;
  // An edited text is compiled once, here; the reset below then needs no second compile.
  const bool compiled = ScriptEd.EditorTextChanged && core_->StoreAndCompileEditorText();
  char result[256] = {};
  if (running) {
    ScriptControl(SCRIPT_CTRL_STOP, 0, nullptr, result);
  } else {
    int line = 0;
    if (shiftHeld) {
      int column = 0;
      editor_->CaretLineCol(&line, &column);
    }
    // The compile flag is left out if the edited text was compiled just above, so the script is
    // not compiled twice.
    const int error = ScriptControl(SCRIPT_CTRL_RESET | SCRIPT_CTRL_SET_PC | (compiled ? 0 : SCRIPT_CTRL_COMPILE), line,
                                    nullptr, result);
    InvalidateEditorSidebar();
    // When the compile was done above, its failure does not show in the result of this call, so
    // the context is asked as well.
    if (error || (compiled && !GetScriptContext()->compiled)) {
      const ScriptCompileError e = Script_LastCompileError();
      // The caret is sent to an error line only if the compiler names one above 0.
      if (e.line > 0) errorLine = e.line;
    }
  }
  if (result[0]) ShowMessage(result);
  else if (compiled) {
    // the compile's result stays in the status line
  } else if (running) {
    core_->SetStatus(2, "script stopped.");
    ScriptEd.StatusLineMode = 0;
  } else {
    RefreshUsageLine(core_);
  }
  disasmRefreshRequest = true;
  if (errorLine >= 0 && goToLine) goToLine(errorLine);
}

// HighlightSlowState 1 means that the question is due. Yes turns highlighting off and sets 2. No,
// or no hook to ask with, sets -1, so the first test rejects later calls.
bool ScriptDebuggerCore::OfferHighlightOff(int language) {
  if (HighlightSlowState != 1) return false;
  if (askHighlightOff && askHighlightOff(HighlightSlowQuestion(language))) {
    core_->highlightSetting = 0;
    HighlightSlowState = 2;
    return true;
  }
  HighlightSlowState = -1;   // not asked again in this run
  return false;
}

// ------------------------------------------------------------------------------------------------
static bool ReadFile(const std::string& path, std::string* out) {
  return Plat_ReadRegularFile(path.c_str(), PLAT_CAP_APP_FILE, out);
}

// The callback reports a short write as failure, which Plat_ReplaceFile gets as its result.
static bool WriteFile(const std::string& path, const std::string& data) {
  return Plat_ReplaceFile(path, [&](FILE* f) { return std::fwrite(data.data(), 1, data.size(), f) == data.size(); });
}

// Only s is converted to lower case, so tail must be given in lower case.
static bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

// File and RTF errors return before the editor is touched, so a failed import leaves the script as
// it was. The file name is remembered only after success.
bool ScriptDebuggerCore::ImportScript(const std::string& path) {
  std::string text;
  if (!ReadFile(path, &text)) {
    ShowMessage("Cannot read " + path);
    return false;
  }
  if (EndsWithNoCase(path, ".rtf")) {
    std::string plain;
    if (!rtfToText || !rtfToText(text, &plain)) {
      ShowMessage("Cannot read the RTF file " + path + ": the script was not changed.");
      return false;
    }
    text = plain;
  }
  // Longer texts are cut at 0x50000 = 327680 bytes without a message.
  if (text.size() > 0x50000) text.resize(0x50000);
  editor_->SetEditorText(text, 0);
  ScriptEd.EditorTextChanged = 1;
  core_->StoreAndCompileEditorText();
  // Editor and file now agree. ReImportScript asks before it discards edits only while this flag
  // is set.
  ScriptEd.EditedSinceImport = 0;
  ScriptFileName = path;
  return true;
}

// filterIndex selects the format: 1 plain text, 2 RTF, 3 to 6 HTML. Plain text alone makes the
// path the script's file and clears the edited flag, because it can be imported again as it is.
// Another index writes nothing and ends in the error message.
bool ScriptDebuggerCore::ExportScript(const std::string& path, int filterIndex, const char* helpPage) {
  const std::string text = editor_->EditorText();
  bool ok = false;
  if (filterIndex == 1) {
    ok = WriteFile(path, text);
    if (ok) {
      ScriptFileName = path;
      ScriptEd.EditedSinceImport = 0;
    }
  } else if (filterIndex == 2) {
    ok = WriteFile(path, SyntaxRtf_RenderScript(text.data(), text.size(), "Courier New", 10));
  } else if (filterIndex >= 3 && filterIndex <= 6) {
    // Indexed by filterIndex: 3, 4, 5 and 6 give the options 3, 2, 1 and 0. The first three
    // entries merely fill the places of the other formats.
    static const int options[7] = {0, 0, 0, 3, 2, 1, 0};
    // The page shows the stored script: an edited text is stored (and compiled) first; an unchanged
    // one is not compiled again, which would end a paused debugging session for nothing.
    if (ScriptEd.EditorTextChanged || ScriptEditorText.edited) core_->StoreAndCompileEditorText();
    const char* source = STOR_GetScriptSource(nullptr);
    // Without a stored script an empty page is written, since source may be null.
    const size_t length = source ? size_t(STOR_GetScriptLength()) : 0;
    ok = ExportScriptAsHtml(path.c_str(), source ? source : "", length, options[filterIndex], helpPage) != 0;
  }
  if (!ok) ShowMessage("Cannot write " + path);
  return ok;
}

void ScriptDebuggerCore::ReImportScript() {
  // The warning goes to the log and the status line before the question is asked, so it remains
  // there if the user refuses.
  if (ScriptEd.EditedSinceImport) {
    char text[1000];
    if (ScriptFileName.empty())
      std::snprintf(text, sizeof text, "Script was modified with the INTERNAL editor when trying to import it !");
    else
      std::snprintf(text, sizeof text,
                    "Script was modified with the INTERNAL editor when trying to Re-Import it from %s !",
                    ScriptFileName.c_str());
    LogMessage(63, "%s", text);
    core_->SetStatus(2, text);
    ScriptEd.StatusLineMode = 6;
  }
  if (ScriptFileName.empty()) {
    // With no file known yet the user picks one, and the question about edits is not put. Without
    // the hook the name stays empty and the function ends below.
    if (pickReimportFile) ScriptFileName = pickReimportFile();
  } else if (ScriptEd.EditedSinceImport) {
    const std::string question =
        FillIn(DebugText(0, "The script has been modified with the INTERNAL EDITOR.\r\nRe-import the script from file\r\n  "
                            "%s\r\nanyway (and discard those edits) ?"),
               {ScriptFileName});
    // A missing hook counts as "no", so edits are not discarded without consent.
    if (!ask || !ask(question)) return;
  }
  if (ScriptFileName.empty()) return;
  // Stopped before the text is replaced. The file is read after this, so the script stays stopped
  // even if the reading fails.
  ScriptControl(SCRIPT_CTRL_STOP, 0);
  std::string text;
  if (!ReadFile(ScriptFileName, &text)) {
    ShowMessage("Cannot read " + ScriptFileName);
    return;
  }
  if (text.size() > 0x50000) text.resize(0x50000);
  editor_->SetEditorText(text, 0);
  ScriptEd.EditedSinceImport = 0;
  ScriptEd.EditorTextChanged = 1;
  core_->StoreAndCompileEditorText();
  char result[256] = {};
  // Compiles explicitly to get the error state and the message text, which the call above does not
  // hand over here.
  const int error = ScriptControl(SCRIPT_CTRL_COMPILE, 0, nullptr, result);
  InvalidateEditorSidebar();
  int target = 0;
  if (error) {
    const ScriptCompileError e = Script_LastCompileError();
    if (e.line > 0) target = e.line;
  }
  if (result[0]) ShowMessage(result);
  disasmRefreshRequest = true;
  // Loads the editor again from the stored script with the current highlight setting. The jump
  // must follow it, as it refers to the text loaded last.
  core_->CopyEditorTextFromScriptBuffer(core_->highlightSetting);
  if (goToLine) goToLine(target);
}

bool ScriptDebuggerCore::SaveDebuggerDisplay(const std::string& path) {
  // paneRtf is kept up to date by FillView even for the views the pane shows as plain text, so
  // those can be saved as RTF too.
  return WriteFile(path, paneRtf);
}

// ------------------------------------------------------------------------------------------------
void ScriptDebuggerCore::SyncHistory() {
  // The core holds copies of position and count, so each change of the two must be followed by
  // this call.
  core_->viewHistoryPos = historyPos;
  core_->viewHistoryCount = historyCount;
}

// Reads currentView and the pane's position, so it must be called before a new view is chosen or
// filled.
DebugViewHistoryEntry ScriptDebuggerCore::CaptureDebugViewState() {
  DebugViewHistoryEntry e;
  e.view = currentView;
  e.firstLine = pane_->PaneFirstVisibleLine();
  pane_->PaneCaretLineCol(&e.caretLine, &e.caretColumn);
  return e;
}

// Stores the view that is about to be left. Once the history is full, the oldest entry drops out
// and the new one takes the last place, while the position stays at the end.
void ScriptDebuggerCore::PushDebugViewHistory() {
  if (historyPos < DEBUG_VIEW_HISTORY) {
    history[historyPos] = CaptureDebugViewState();
    ++historyPos;
    historyCount = std::max(historyCount, historyPos);
  } else {
    for (int i = 0; i + 1 < DEBUG_VIEW_HISTORY; ++i) history[i] = history[i + 1];
    historyPos = historyCount = DEBUG_VIEW_HISTORY;
    history[DEBUG_VIEW_HISTORY - 1] = CaptureDebugViewState();
  }
  SyncHistory();
}

void ScriptDebuggerCore::DebugViewBack() {
  if (historyPos == 0) return;
  // The current view is stored in its own slot first, so that Forward can return to it. After two
  // pushes the position is 2: Back fills slot 2, raises the count to 3 and shows slot 1. With the
  // position at the array's end there is no slot left, and the view is not stored.
  if (historyPos < DEBUG_VIEW_HISTORY) {
    history[historyPos] = CaptureDebugViewState();
    if (historyPos >= historyCount) historyCount = historyPos + 1;
  }
  --historyPos;
  SyncHistory();
  SelectDebugView(history[historyPos]);
}

void ScriptDebuggerCore::DebugViewForward() {
  // The position must stay below the count, as entries beyond it have not been filled.
  if (historyPos + 1 >= historyCount) return;
  ++historyPos;
  SyncHistory();
  SelectDebugView(history[historyPos]);
}

// Keeps a copy for SaveDebuggerDisplay. With keepPlace the pane is asked to hold its scroll
// position, which suits views that are refreshed in place.
void ScriptDebuggerCore::SetPane(const std::string& rtf, bool keepPlace) {
  paneRtf = rtf;
  pane_->SetPaneRtf(rtf, keepPlace);
}

void ScriptDebuggerCore::FillView(int view) {
  // Cleared before the view is built, so a request made meanwhile is not lost.
  refresh[view] = false;
  switch (view) {
    case DV_DISASM:
      // Both flags are needed: UpdateDisassemblyView builds the text only when a rebuild is
      // requested.
      disasmRebuildRequest = disasmRefreshRequest = true;
      UpdateDisassemblyView();
      break;
    case DV_TRACE_RUNNING:
    case DV_TRACE_PAUSED: {
      // traceEndSeen goes along because ServeViews compares it with the history's end index to
      // notice new entries.
      std::string text = TraceViewText(&traceEndSeen);
      RtfDoc d(fontName.c_str(), fontSize);
      size_t p = 0;
      while (p < text.size()) {
        size_t e = text.find('\n', p);
        RTF_AppendEscaped(&d.b, text.substr(p, e - p).c_str());
        d.Line();
        p = e + 1;
      }
      // The pane itself gets plain text; the RTF version is built for saving.
      paneRtf = d.End();
      pane_->SetPanePlain(text);
      break;
    }
    case DV_ERRORS: {
      std::string text = ErrorHistoryViewText();
      RtfDoc d(fontName.c_str(), fontSize);
      RTF_AppendEscaped(&d.b, text.c_str());
      paneRtf = d.End();
      pane_->SetPanePlain(text);
      break;
    }
    case DV_TEXT_PANEL: SetPane(TextPanelViewRtf(fontName.c_str(), fontSize), false); break;
    case DV_STACK: SetPane(StackViewRtf(fontName.c_str(), fontSize), true); break;
    case DV_SYMBOLS_ALL:
    case DV_SYMBOLS_GLOBALS:
    case DV_SYMBOLS_FUNCS:
      // PaneMouseDown compares the clicked column with symTabColumns, so the array must belong to
      // the table on display.
      SetPane(SymbolTableViewRtf(view, pane_->PaneCharsPerLine(), fontName.c_str(), fontSize, symTabColumns), true);
      break;
    case DV_WATCHES: SetPane(WatchViewRtf(fontName.c_str(), fontSize), true); break;
    case DV_HEAP: {
      const int32_t *counts = nullptr, *owners = nullptr;
      ScriptHeap_UsageTable(&counts, &owners);
      SetPane(HeapViewRtf(counts, owners, int(SCRIPT_HEAP_BLOCKS), fontName.c_str(), fontSize), true);
      break;
    }
    default: break;
  }
}

// Makes an entry the current view: list item, pane visibility, contents, position. It does not
// touch the history, which lets Back and Forward use it.
void ScriptDebuggerCore::SelectDebugView(const DebugViewHistoryEntry& entry) {
  currentView = std::clamp(entry.view, 0, DV_COUNT - 1);
  ScriptEditor.disassemblyShown = currentView == DV_DISASM;
  // Choosing the list item may call SelectFromList, which returns while the lock is above 0.
  // Without it, the change made here would be taken for one by the user.
  ++updateLock;
  pane_->SelectViewItem(currentView);
  --updateLock;
  const bool visible = currentView != DV_HIDDEN;
  if (visible != paneVisible) {
    paneVisible = visible;
    pane_->ShowPane(visible);
  }
  if (currentView == DV_TRACE_RUNNING || currentView == DV_TRACE_PAUSED) tracePaused = currentView == DV_TRACE_PAUSED;
  if (visible) FillView(currentView);
  // Set after the filling, because new contents would otherwise undo the position.
  pane_->SetPanePosition(entry.firstLine, entry.caretLine, entry.caretColumn);
}

// The entry point for a choice made in the view list. The old view is pushed before the change,
// and choosing the same view again refills it without a new history entry.
void ScriptDebuggerCore::SelectFromList(int item) {
  if (updateLock > 0) return;
  ++updateLock;
  if (item != currentView) PushDebugViewHistory();
  DebugViewHistoryEntry e;
  e.view = item;
  SelectDebugView(e);
  --updateLock;
}

// Only sets the state. The list item, the pane and its contents follow in the next ServeViews.
void ScriptDebuggerCore::ShowTraceHistory() {
  currentView = DV_TRACE_RUNNING;
  tracePaused = false;
  traceEndSeen = TraceHist_GetEndIndex();
  refresh[DV_TRACE_RUNNING] = true;
}

void ScriptDebuggerCore::ClearTraceHistory() {
  TraceHist_Clear();
  refresh[DV_TRACE_RUNNING] = true;
}

// The two trace views differ in their number, so a visible one is switched to the other. Both use
// the refresh flag of DV_TRACE_RUNNING.
void ScriptDebuggerCore::SetTracePaused(bool paused) {
  tracePaused = paused;
  if (currentView == DV_TRACE_RUNNING || currentView == DV_TRACE_PAUSED) {
    currentView = paused ? DV_TRACE_PAUSED : DV_TRACE_RUNNING;
    refresh[DV_TRACE_RUNNING] = true;
  }
}

// The same as SelectFromList, but for commands: it also works while the lock is held and does not
// raise it itself.
void ScriptDebuggerCore::ShowViewWithHistory(int view) {
  if (view != currentView) PushDebugViewHistory();
  DebugViewHistoryEntry e;
  e.view = view;
  SelectDebugView(e);
}

void ScriptDebuggerCore::ShowDisassemblyView() {
  // Must come before currentView is changed, because the history entry takes its view from there.
  if (currentView != DV_DISASM) PushDebugViewHistory();
  if (currentView == DV_STACK) core_->ShowStackUsage();
  currentView = DV_DISASM;
  ScriptEditor.disassemblyShown = 1;
  // The building is left to ServeViews; PaneMouseDown, which needs the result at once, calls
  // UpdateDisassemblyView itself.
  disasmRefreshRequest = disasmRebuildRequest = showDisasmRequest = true;
}

void ScriptDebuggerCore::ToggleDisassembly() {
  if (currentView == DV_DISASM) {
    // Switching off hides the pane and does not return to the view shown before. ServeViews does
    // the actual hiding.
    currentView = DV_HIDDEN;
    ScriptEditor.disassemblyShown = 0;
    return;
  }
  currentView = DV_DISASM;
  // Drops an address marked by a click, so the view follows the script's code pointer again.
  disasmMarkAddress = -1;
  ScriptEditor.disassemblyShown = 1;
  disasmRefreshRequest = disasmRebuildRequest = showDisasmRequest = true;
}

// Shows the pane at once but leaves the contents to the refresh flag, which ServeViews serves. No
// history entry is made here; SwitchToWatches adds it.
void ScriptDebuggerCore::ShowWatchView() {
  ++updateLock;
  currentView = DV_WATCHES;
  ScriptEditor.disassemblyShown = 0;
  if (!paneVisible) {
    paneVisible = true;
    pane_->ShowPane(true);
  }
  pane_->SelectViewItem(DV_WATCHES);
  refresh[DV_WATCHES] = true;
  --updateLock;
}

// The disassembly has its own pair of flags, the other views use the array.
void ScriptDebuggerCore::RequestViewRefresh() {
  if (currentView == DV_DISASM) disasmRebuildRequest = disasmRefreshRequest = true;
  else refresh[currentView] = true;
}

// Works in two steps: the costly rebuild runs on request only, while marking the current line is
// done in each call. A step without new bytecode therefore needs just the second part.
void ScriptDebuggerCore::UpdateDisassemblyView() {
  if (disasmRebuildRequest) {
    bool waitShown = false;
    SetPane(BuildDisassembly(pane_->PaneCharsPerLine(), &disasmTable, fontName.c_str(), fontSize,
                             [this, &waitShown] {
                               if (!showPleaseWait) return;
                               showPleaseWait(DebugText(0, "Script Debugger"), DebugText(0, "Disassembling bytecode, please wait..."));
                               // Remembers that the notice was really shown, so that a quick build
                               // does not hide a window it never opened.
                               waitShown = true;
                             },
                             pleaseWaitAfterMs),
            false);
    if (waitShown && hidePleaseWait) hidePleaseWait();
    disasmRebuildRequest = false;
  }
  disasmRefreshRequest = false;
  ScriptContext* ctx = GetScriptContext();
  uint32_t target = 0;
  // An address marked by a click goes before the code pointer; 0 and -1 both mean no mark. The
  // pointer is turned into an offset from the start of the code, as the table counts.
  if (disasmMarkAddress > 0) target = uint32_t(disasmMarkAddress);
  else if (ctx) target = ctx->codePtr - ctx->codeStart;
  else return;
  disasmSelected = DisasmLineOf(disasmTable, target);
  // An address with no line in the table leaves the pane's selection unchanged.
  if (disasmSelected >= 0)
    pane_->SelectPaneRange(disasmTable[size_t(disasmSelected)].charOffset,
                           disasmTable[size_t(disasmSelected)].textLength);
}

// Collects the requests of the script, the editor core and the commands, then brings list, pane
// and contents in line with currentView. Commands may therefore set just flags and currentView.
void ScriptDebuggerCore::ServeViews() {
  ScriptEditor.disassemblyShown = currentView == DV_DISASM;
  if (ScriptViewRefreshRequests > 0) {
    disasmRebuildRequest = disasmRefreshRequest = true;
    refresh[DV_WATCHES] = refresh[DV_SYMBOLS_ALL] = refresh[DV_SYMBOLS_GLOBALS] = refresh[DV_SYMBOLS_FUNCS] = true;
    refresh[DV_TRACE_RUNNING] = true;
  }
  if (core_->disasmRefreshRequests > 0) disasmRefreshRequest = true;
  if (core_->stackViewRequests > 0) {
    refresh[DV_STACK] = true;
    // Taken over into the refresh flag, so the counter is reset and the request is served once.
    core_->stackViewRequests = 0;
  }
  const int v = currentView;
  // Nothing is built while the pane is hidden. The view flags stay set until a view is shown.
  if (v == DV_HIDDEN) {
    if (paneVisible) {
      paneVisible = false;
      pane_->ShowPane(false);
      pane_->SelectViewItem(0);
    }
    return;
  }
  const bool traceView = v == DV_TRACE_RUNNING || v == DV_TRACE_PAUSED;
  // True when the pane must be opened, or when a command asked for the disassembly or a trace view
  // without selecting its list item.
  if (!paneVisible || (v == DV_DISASM && showDisasmRequest) || (traceView && refresh[DV_TRACE_RUNNING])) {
    ++updateLock;
    if (!paneVisible) {
      paneVisible = true;
      pane_->ShowPane(true);
    }
    if (v == DV_DISASM) {
      disasmRebuildRequest = disasmRefreshRequest = true;
      showDisasmRequest = false;
    } else if (traceView || v == DV_ERRORS) {
      // Trace and error views are filled here, because the general refresh further down leaves
      // them out.
      refresh[DV_TRACE_RUNNING] = false;
      FillView(v);
    } else {
      // Only marked; the general refresh below fills it in the same call.
      refresh[v] = true;
    }
    pane_->SelectViewItem(traceView ? (tracePaused ? DV_TRACE_PAUSED : DV_TRACE_RUNNING) : v);
    --updateLock;
  }
  // A paused trace is not refilled when new entries arrive, so the user can read it undisturbed.
  if (traceView && !tracePaused && TraceHist_GetEndIndex() != traceEndSeen) FillView(v);
  if (v == DV_DISASM && disasmRefreshRequest) UpdateDisassemblyView();
  if (v != DV_DISASM && !traceView && v != DV_ERRORS && refresh[v]) FillView(v);
  // A stack request that came while another view was shown is dropped. Nothing is lost by it, as
  // selecting the stack view fills it anew.
  refresh[DV_STACK] = false;
}

// Finds the word under the mouse and decides by view what the click means. The result tells the
// window which popup to open; jumps in the editor and the switch to the disassembly are done here.
// The order counts: the view's own rules come first, then links, then the default popup.
PaneClick ScriptDebuggerCore::PaneMouseDown(int line, const std::string& lineTextIn, int column, bool onLink,
                                             bool leftButton) {
  PaneClick r;
  traceClickCanId = -1;
  std::string lineText = lineTextIn.substr(0, 1023);
  std::string word, prefix;
  int number = -1, wordStart = -1;
  if (line >= 0 && column >= 0 && column < int(lineText.size())) {
    // Goes to the end of the word first, since the search for its start runs backwards from there.
    int end = column;
    while (end < int(lineText.size()) && IsIdent(lineText[size_t(end)])) ++end;
    int memberDot = 0;
    int start = FindExprStartBackwards(lineText.c_str(), end, &memberDot);
    // A start that was not found, or lies behind the click, is replaced by the clicked column.
    if (start < 0 || start > column) start = column;
    size_t i = size_t(start);
    while (i < lineText.size() && (IsIdent(lineText[i]) || (memberDot && lineText[i] == '.'))) word += lineText[i++];
    wordStart = start;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) number = std::atoi(word.c_str());
    if (start > 2 && lineText[size_t(start - 1)] == ' ') {
      int p = start - 2;
      while (p >= 0 && lineText[size_t(p)] == ' ') --p;
      int q = p;
      while (q >= 0 && IsIdent(lineText[size_t(q)])) --q;
      prefix = lineText.substr(size_t(q + 1), size_t(p - q));
    }
  }
  const int v = currentView;
  if (v == DV_SYMBOLS_ALL || v == DV_SYMBOLS_GLOBALS || v == DV_SYMBOLS_FUNCS) {
    // The symbol's index stands at the start of the row; ShowSymbolValueAsWatch uses it later.
    symTabClickIndex = std::atoi(lineText.c_str());
    if (number >= 0 && column >= symTabColumns[1] && column < symTabColumns[2]) {
      r.gotoLine = number;
      r.handled = true;
    } else if (column >= symTabColumns[2] && !(leftButton && onLink)) {
      // A left click on a link is left unhandled here, so that the link rule below can take it.
      r.popupSymbol = r.handled = true;
    }
  } else if (v == DV_WATCHES) {
    if (!(leftButton && onLink) && !word.empty()) {
      watchClickName = word;
      r.popupWatch = r.handled = true;
    }
  } else if (v == DV_TRACE_RUNNING || v == DV_TRACE_PAUSED) {
    if (wordStart >= 0) {
      const char* cursor = lineText.c_str() + wordStart;
      // Only a full group of 8 hex digits counts as a CAN identifier; a negative result means
      // there is none at this place.
      const int64_t id = ReadHexDigitsExact(8, &cursor);
      if (id >= 0) {
        traceClickCanId = id;
        r.handled = true;
      }
    }
  } else if (v == DV_STACK) {
    if (number >= 0 && prefix == "line") {
      r.gotoLine = number;
      r.handled = true;
    }
  }
  // Reached by left clicks on links that the view did not take. The word is looked up as a symbol
  // with a source line first; failing that, it is read as a code address behind "c:".
  if (!r.handled && leftButton && onLink && !word.empty()) {
    ScriptContext* ctx = GetScriptContext();
    ScriptSymbol* s = ctx && number < 0 ? FindSymbol(ctx, 0, word.c_str()) : nullptr;
    if (s && s->line > 0) {
      r.gotoLine = s->line;
      r.handled = true;
    } else if (wordStart >= 2 && lineText.compare(size_t(wordStart - 2), 2, "c:") == 0) {
      // Reads up to 8 hex digits: "c:01A4" gives 1 * 256 + 10 * 16 + 4 = 420. Address 0 is
      // ignored, because disasmMarkAddress uses values above 0 as marks.
      const char* cursor = lineText.c_str() + wordStart;
      uint32_t value = 0;
      for (int k = 0; k < 8 && std::isxdigit(static_cast<unsigned char>(*cursor)); ++k, ++cursor)
        value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(*cursor)) ? *cursor - '0'
                                                                                  : (std::tolower(*cursor) - 'a' + 10));
      if (value > 0) {
        disasmMarkAddress = int(value);
        disasmRebuildRequest = true;
        // Also pushes the old view to the history, so Back leads to the place of the click.
        ShowDisassemblyView();
        ++updateLock;
        pane_->SelectViewItem(DV_DISASM);
        if (!paneVisible) {
          paneVisible = true;
          pane_->ShowPane(true);
        }
        --updateLock;
        // The view is built right here, so ServeViews need not open and rebuild it a second time.
        showDisasmRequest = false;
        UpdateDisassemblyView();
        r.handled = true;
      }
    }
  }
  // The sidebar is redrawn only when the marked line changes; the jump below happens even for the
  // same line, as the caret may have moved away.
  if (r.gotoLine >= 0 && r.gotoLine != ScriptEd.MarkedLine) {
    ScriptEd.MarkedLine = r.gotoLine;
    InvalidateEditorSidebar();
  }
  if (r.gotoLine >= 0 && goToLine) goToLine(r.gotoLine);
  // The trace menu opens for every right click into a trace view: one on a CAN identifier (which
  // the click took) is where its "exclude CAN id" is meant to be used.
  if (!leftButton && (v == DV_TRACE_RUNNING || v == DV_TRACE_PAUSED)) r.popupTrace = true;
  else if (!r.handled && !leftButton) r.popupDefault = true;
  return r;
}

bool ScriptDebuggerCore::ShowSymbolValueAsWatch() {
  // The table may have changed since the click, so the stored index is checked against the present
  // number of symbols.
  if (symTabClickIndex < 0 || symTabClickIndex >= ScriptSymbolCount() || symTabClickIndex >= SCRIPT_MAX_SYMBOLS)
    return false;
  int it = 0, index = 0;
  ScriptSymbol* s = NextSymbol(&it);
  while (s && index < symTabClickIndex) s = NextSymbol(&it), ++index;
  if (!s) return false;
  ScriptWatch_Add(s->name);
  refresh[DV_WATCHES] = true;
  return true;
}

void ScriptDebuggerCore::SwitchToWatches() {
  // Pushed first, because ShowWatchView changes currentView and makes no history entry.
  if (currentView != DV_WATCHES) PushDebugViewHistory();
  ShowWatchView();
}

void ScriptDebuggerCore::AppendFromSymbolTable() {
  // The lock keeps the list's selection from coming back as a choice by the user.
  ++updateLock;
  currentView = DV_SYMBOLS_GLOBALS;
  ScriptEditor.disassemblyShown = 0;
  pane_->SelectViewItem(DV_SYMBOLS_GLOBALS);
  if (!paneVisible) {
    paneVisible = true;
    pane_->ShowPane(true);
  }
  refresh[DV_SYMBOLS_GLOBALS] = true;
  // Filled at once and not left to ServeViews, since the position set next applies to the new
  // contents.
  FillView(DV_SYMBOLS_GLOBALS);
  pane_->SetPanePosition(0, 0, 0);
  --updateLock;
}
