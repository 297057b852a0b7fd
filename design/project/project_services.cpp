#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "design/project/var_defs_grid.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "candb/candb_signal_table.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "link/sim_host.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"

ProjectTabHooks ProjectTabs;
char GlobalSearchText[256];
int VariablesUndoValid;
int VariablesUndoEnabled;

namespace {

EEP_VarDef variablesUndoCopy[MAX_NR_OF_VARIABLES];

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool Contains(const std::string& haystack, const char* needle, int options) {
  size_t n = std::strlen(needle);
  if (!n || haystack.size() < n) return false;
  for (size_t i = 0; i + n <= haystack.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < n && same; ++k) {
      char a = haystack[i + k], b = needle[k];
      same = (options & SEARCH_PLAIN_NO_CASE) ? std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b))
                                              : a == b;
    }
    if (!same) continue;
    if (options & SEARCH_WHOLE_NAME) {
      bool before = i > 0 && IsNameChar(haystack[i - 1]);
      bool after = i + n < haystack.size() && IsNameChar(haystack[i + n]);
      if (before || after) continue;
    }
    return true;
  }
  return false;
}

struct Hit {
  std::string text;
  int page = -1, line = -1, scriptLine = -1, variable = -1;
};

}  // namespace

int GlobalTextSearch(const char* text, int options) {
  if (text && text != GlobalSearchText) STR_CopyN(GlobalSearchText, text, sizeof GlobalSearchText);
  const char* needle = GlobalSearchText;
  if (!needle[0]) return 0;
  std::vector<Hit> hits;
  auto add = [&](Hit h) { hits.push_back(std::move(h)); };
  char head[80];
  for (int page = 0; page < APPL_GetPageCount() && page < MAX_DISPLAY_PAGES_WOS; ++page) {
    if (!PageSlotInUse(page)) continue;
    const EEP_PageDef* p = APPL_GetPage(page);
    if (Contains(p->header.name, needle, options)) {
      snprintf(head, sizeof head, "page %d: name ", page);
      add({head + std::string(p->header.name), page, -1, -1, -1});
    }
    for (int line = 0; line < MAX_COMMANDS_PER_PAGE; ++line) {
      const EEP_Command& l = p->lines[line];
      std::string found;
      if (l.type == LINE_DISPLAY) {
        std::string format = TerminalTextToUtf8(l.u.displ.format, MAX_FORMAT_STRING_LEN + 1);
        if (Contains(format, needle, options)) found = format;
        else if (Contains(l.u.displ.varName, needle, options)) found = l.u.displ.varName;
        else if (Contains(l.name, needle, options)) found = l.name;
      } else if (l.type == LINE_COMMAND) {
        if (Contains(l.u.cmd.text, needle, options)) found = l.u.cmd.text;
      } else if (l.type == LINE_EVENT) {
        if (Contains(l.u.evt.event, needle, options)) found = l.u.evt.event;
        else if (Contains(l.u.evt.reaction, needle, options)) found = l.u.evt.reaction;
      }
      if (found.empty()) continue;
      snprintf(head, sizeof head, "page %d, line %d: ", page, line);
      add({head + found, page, line, -1, -1});
    }
  }
  for (int n = 0; n < MAX_GLOBAL_EVENT_DEFS; ++n) {
    const EEP_Command* e = APPL_GetGlobalEvent(n);
    if (!e || e->type != LINE_EVENT) continue;
    if (Contains(e->u.evt.event, needle, options) || Contains(e->u.evt.reaction, needle, options)) {
      snprintf(head, sizeof head, "global event %d: ", n);
      add({head + std::string(e->u.evt.event) + " : " + e->u.evt.reaction});
    }
  }
  for (int line = 0; line < GetScriptEditorLineCount(); ++line) {
    std::string s = GetScriptEditorLine(line);
    if (!Contains(s, needle, options)) continue;
    snprintf(head, sizeof head, "script line %d: ", line + 1);
    add({head + s, -1, -1, line, -1});
  }
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    uint8_t c = static_cast<uint8_t>(v->name[0]);
    if (c <= ' ' || c == 0xFF || !Contains(v->name, needle, options)) continue;
    snprintf(head, sizeof head, "variable %d: ", n);
    add({head + std::string(v->name), -1, -1, -1, n});
  }
  CANdbFileDef d;
  for (int row = 0; GetCANdbFileDef(row, &d); ++row) {
    if (!Contains(d.sigName, needle, options) && !Contains(d.varName, needle, options)) continue;
    snprintf(head, sizeof head, "CAN signal %d: ", row + 1);
    add({head + std::string(d.msgName) + "." + d.sigName});
  }

  if (hits.empty()) {
    char message[320];
    snprintf(message, sizeof message, TranslateString("\"%s\" not found."), needle);
    Dialogs().MessageBox(message, TranslateString("Search"), MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  std::vector<std::string> items;
  for (const Hit& h : hits) items.push_back(h.text);
  int chosen = 0;
  if (Dialogs().SelectFromList(TranslateString("Search results"), needle, items, chosen) == IDOK && chosen >= 0 &&
      chosen < static_cast<int>(hits.size())) {
    const Hit& h = hits[static_cast<size_t>(chosen)];
    if (h.page >= 0) {
      ShowPageInEditor(h.page);
      if (h.line >= 0) SelectLineInPageGrids(h.line);
    } else if (h.scriptLine >= 0) {
      ShowScriptEditorLine(h.scriptLine, 1);
    } else if (h.variable >= 0 && ProjectTabs.showVariableRow) {
      ProjectTabs.showVariableRow(h.variable);
    }
  }
  return static_cast<int>(hits.size());
}

int GridCellHintInfo(const char* text, int pos, char word[81], char expression[81], std::string* hint) {
  word[0] = expression[0] = 0;
  if (hint) hint->clear();
  if (!text) return 0;
  int length = static_cast<int>(std::strlen(text));
  if (pos < 0 || pos >= length) return 0;
  int start = pos, end = pos;
  while (start > 0 && IsNameChar(text[start - 1])) --start;
  while (end < length && IsNameChar(text[end])) ++end;
  int n = end - start < 80 ? end - start : 80;
  std::memcpy(word, text + start, static_cast<size_t>(n));
  word[n] = 0;
  // The expression: the word with a bracket group that follows it (a call or an index).
  int exprEnd = end;
  if (exprEnd < length && (text[exprEnd] == '(' || text[exprEnd] == '[')) {
    char open = text[exprEnd], close = open == '(' ? ')' : ']';
    int depth = 0;
    for (int i = exprEnd; i < length; ++i) {
      if (text[i] == open) ++depth;
      if (text[i] == close && --depth == 0) {
        exprEnd = i + 1;
        break;
      }
    }
  }
  n = exprEnd - start < 80 ? exprEnd - start : 80;
  std::memcpy(expression, text + start, static_cast<size_t>(n));
  expression[n] = 0;
  if (!expression[0]) return 0;

  const char* savedCursor = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  int savedPure = IntpNoSideEffects;
  IntpNoSideEffects = 1;
  IntpErrorCode = 0;
  int32_t type = 0;
  uintptr_t value = 0;
  const char* p = expression;
  INTP_EvalExprAt(&p, &type, &value);
  bool ok = IntpErrorCode == 0 && *p == 0;
  IntpErrorCode = savedError;
  IntpNoSideEffects = savedPure;
  IntpCursor = savedCursor;
  if (!ok) return 0;
  char valueText[84];
  uint32_t t = static_cast<uint32_t>(type) & INTP_TYPE_MASK;
  if (t == 3) {
    snprintf(valueText, sizeof valueText, "\"%s\"", value ? reinterpret_cast<const char*>(value) : "");
  } else if (t == 2 || t == 10) {
    float f;
    uint32_t bits = static_cast<uint32_t>(value);
    std::memcpy(&f, &bits, sizeof f);
    snprintf(valueText, sizeof valueText, "%g", static_cast<double>(f));
  } else {
    snprintf(valueText, sizeof valueText, "%d", static_cast<int32_t>(value));
  }
  if (std::strcmp(valueText, expression) == 0) return 0;
  if (hint) *hint = std::string(expression) + " = " + valueText;
  return 1;
}

void RecheckVariableDefinitions() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) variablesUndoCopy[n] = *VAR_GetDef(n);
  VariablesUndoValid = 1;
  MarkProgramModified();
  RefreshVariablesTab();
  PageDesign_View().RefreshDisplayLinesTab(0x77);
  VAR_BuildNameIndex();
}

void SaveVarDefUndoCopy() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) variablesUndoCopy[n] = *VAR_GetDef(n);
  VariablesUndoValid = 1;
}

void TakeVariablesUndoCopy() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) variablesUndoCopy[n] = *VAR_GetDef(n);
  VariablesUndoValid = 1;
  VariablesUndoEnabled = 0;
}

const EEP_VarDef* VariablesUndoCopy(int n) {
  return n >= 0 && n < MAX_NR_OF_VARIABLES ? &variablesUndoCopy[n] : nullptr;
}

void RefreshVariablesTab() { UpdateVariableGrid(0x77); }
void RefreshTerminalConstants() {
  ShowSettingsTab(1);
  if (ProjectTabs.refreshTerminalConstants) ProjectTabs.refreshTerminalConstants();
}
void UpdateVariableGrid(int parts) {
  if (parts & 1) VarGrid_Fill();
  if (ProjectTabs.updateVariableGrid) ProjectTabs.updateVariableGrid(parts);
}
void ShowSettingsTab(int parts) {
  if (parts & 1) {
    SettingsTab_Refresh();
  } else {
    ChangeSuppress_Enter();
    ChangeSuppress_Leave();
  }
  if (ProjectTabs.showSettingsTab) ProjectTabs.showSettingsTab(parts);
}
void ShowChannelDefinitions(int parts) {
  if (ProjectTabs.showChannelDefinitions) ProjectTabs.showChannelDefinitions(parts);
}
void ShowCanOpenConfig(int parts) {
  if (ProjectTabs.showCanOpenConfig) ProjectTabs.showCanOpenConfig(parts);
}
