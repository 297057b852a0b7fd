/*
 * Turns one stored display line into the values its property panel shows, and answers what the
 * panel's controls ask during editing. LinePropsFor reads the line from the current page, takes
 * the tab visibility from PanelCapabilitiesNow and returns a filled view by value. Data flows back
 * only through CB_DispLineTypeSelect, which replaces the selected line's text under change
 * suppression. The terminal constants, the current page number and the script symbols are shared
 * globals, so a view describes the moment it was built and must be built again once they change.
 */
#include "design/pages/line_props_panel.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "design/pages/display_line_record.h"
#include "design/pages/list_fillers.h"
#include "shell/main_window_state.h"
#include "design/pages/page_design_state.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "terminal/core/key_names.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/display/display_line.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"

const char* const LinePropsTabCaptions[LPT_COUNT] = {"Text", "Icon", "Button", "Bargraph", "Diagram", "Table",
                                                     "Analog Meter"};
const char* const LineTypeItems[10] = {"Text",  "Icon",         "Button", "Bargraph",     "Diagram",
                                       "Diagram Data", "Multi-Line Text Panel", "Table", "Analog Meter",
                                       "Script-Canvas"};
const char* const DrawModeItems[11] = {"NORMAL (0)", "PAGE1  (1)", "PAGE2  (2)", "BLINK1 (3)",  "BLINK2 (4)", "INVERSE(5)",
                                       "INVERS1(6)", "INVERS2(7)", "I_BLINK1(8)", "I_BLINK2(9)", "ERASE (10)"};
const char* const VarAccessItems[3] = {"Read Only (0)", "Read/Write (1)", "Write Only (2)"};

// Kinds and selector items run apart from kind 5 on, because no kind maps to item 5: kind 5 gives
// item 6 and kind 6 gives item 7. Kind 7 shows as Text, after which the numbers agree again (8
// gives 8).
int LineTypeItemOfKind(int kind) {
  static const int items[10] = {0, 1, 2, 3, 4, 6, 7, 0, 8, 9};
  return kind >= 0 && kind < 10 ? items[kind] : 0;
}

int LinePropsTabOfKind(int kind) {
  switch (kind) {
    case ELEM_ICON: return LPT_ICON;
    case ELEM_BUTTON: return LPT_BUTTON;
    case ELEM_BAR: return LPT_BARGRAPH;
    case ELEM_DIAGRAM: return LPT_DIAGRAM;
    case ELEM_TABLE: return LPT_TABLE;
    case ELEM_METER: return LPT_METER;
    default: return LPT_TEXT;
  }
}

PanelCapabilities PanelCapabilitiesNow() {
  const TerminalConstantsRec& t = TerminalConstants;
  PanelCapabilities c{};
  // Positions count from 0, so a display 128 wide allows x up to 127 while an element may still be
  // 128 wide.
  c.maxX = t.display_width - 1;
  c.maxY = t.display_height - 1;
  c.maxWidth = t.display_width;
  c.maxHeight = t.display_height;
  c.coloursEnabled = t.display_type > 1;
  c.zoomEnabled = t.display_width > 128 || t.text_zoom_s != 0;
  for (bool& v : c.tabVisible) v = true;
  c.tabVisible[LPT_BUTTON] = (t.graph_funcs_s & 0x10) != 0;
  c.tabVisible[LPT_BARGRAPH] = (t.graph_funcs_s & 0x20) != 0;
  c.tabVisible[LPT_DIAGRAM] = (t.graph_funcs_s & 0x40) != 0;
  c.touchEnabled = (t.graph_funcs_s & 0x1000) != 0;
  return c;
}

// The first constant of scope 0 with exactly this name decides alone: an integer keeps the window
// colour, another type gives purple. A text that starts with a letter but names no such constant
// is red; an empty one, or one such as "12", is not looked up at all.
ControlIdColour ControlIdColourFor(const std::string& text) {
  std::string id = text.substr(0, 20);
  if (id.empty() || !((id[0] >= 'A' && id[0] <= 'Z') || (id[0] >= 'a' && id[0] <= 'z'))) return CID_WINDOW;
  int it = 0;
  while (ScriptSymbol* s = NextSymbol(&it)) {
    if (s->scope != 0 || !(s->type & SSF_CONST) || id != s->name) continue;
    return (s->type & 0xFF) == ST_INT ? CID_WINDOW : CID_PURPLE;
  }
  return CID_RED;
}

LinePropsView LinePropsFor(int n) {
  LinePropsView v;
  PanelCapabilities caps = PanelCapabilitiesNow();
  for (int t = 0; t < LPT_COUNT; ++t) v.tabVisible[t] = caps.tabVisible[t];
  // The early returns still carry the tab visibility filled above; the view's visible flag stays
  // false.
  if (!PageDesign_ValidPage(CurrentPageNr) || n < 0 || n >= MAX_COMMANDS_PER_PAGE ||
      n >= TerminalConstants.max_commands_per_page)
    return v;
  const EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, n);
  if (!cmd || cmd->type != LINE_DISPLAY) return v;
  const EEP_DisplDef& d = cmd->u.displ;
  v.visible = true;
  v.line = n;
  v.kind = GetLineElementKind(d.format, 0);
  if (v.kind < 0 || v.kind > 9) v.kind = 0;
  v.x = static_cast<uint16_t>(d.x);
  v.y = static_cast<uint16_t>(d.y);
  v.width = d.width;
  v.height = d.height;
  v.sizeEnabled = ElementHasSize(v.kind) != 0;
  v.zoomX = FormatZoom16(d.zoomX);
  v.zoomY = FormatZoom16(d.zoomY);
  v.fg = d.fgColor;
  v.bg = d.bgColor;
  v.bg2 = d.bgColor2;
  v.typeItem = LineTypeItemOfKind(v.kind);
  v.activeTab = LinePropsTabOfKind(v.kind);
  v.tabVisible[v.activeTab] = true;
  v.formatText = TerminalTextToUtf8(d.format, sizeof d.format);
  // (a few keys beyond the target's limit show it exceeded; none beyond what the line holds)
  v.formatMaxLength = std::min(TerminalConstants.max_format_string_length + 10, MAX_FORMAT_STRING_LEN);

  v.menuItem = (d.flags & LFL_MENU_ITEM) != 0;
  // The name may fill its whole array without a terminating zero, so the length is bounded by the
  // array.
  std::string vn(d.varName, strnlen(d.varName, sizeof d.varName));
  v.exprText = vn;
  v.exprMaxLength = MaxLineExpressionLength();
  // The access byte has two meanings: a key code for a menu item, the access mode otherwise. The
  // key name is filled in either case, and menuItem tells which one applies.
  v.hotkeyText = KeyCodeToName(d.access);
  if (v.menuItem) {
    v.varLabel = TranslateString("Menu Event");
    v.accessLabel = TranslateString("Hotkey");
    v.showVarCombo = false;
  } else {
    v.varLabel = TranslateString("Variable");
    v.accessLabel = TranslateString("Access");
    int var = VAR_FindByName(vn.c_str());
    ListFill items = VariableItems(vn.c_str(), false);
    // Both tests must pass: the name is a variable within the terminal's limit and it has a row in
    // the list. varItem is that row, not the variable's number, since rows 0 and 1 are fixed
    // entries and unused variables are skipped.
    if (var >= 0 && var < TerminalConstants.max_nr_of_variables && items.selected >= 2) {
      v.varItem = items.selected;
      v.displayLineVarName = vn.substr(0, 80);
      v.showVarCombo = true;
    } else if (!vn.empty() && vn != "<SelectMe>") {
      v.varItem = 1;
      v.varLabel = TranslateString("Expression");
      v.showVarCombo = false;
    } else {
      v.varItem = 0;
      v.showVarCombo = true;
    }
    // Bit 0x04 leaves the box without a selection, and so does the value 3, for which no item
    // exists: access 2 selects item 2, access 5 selects none.
    v.accessItem = (d.access & 0x04) ? -1 : (d.access & 3);
    if (v.accessItem > 2) v.accessItem = -1;
  }
  v.drawModeItem = d.drawMode % 11;
  v.font = d.font;
  v.baseText = std::to_string(d.base);
  v.idText = std::string(d.id, strnlen(d.id, sizeof d.id));
  v.idColour = ControlIdColourFor(v.idText);
  v.flags = d.flags;
  return v;
}

// A length equal to the limit is still accepted. With a limit of 64, caret 5 and length 70 give
// "[5/70] exceeds max length (64)".
std::string FormatLengthInfo(int caret, int length, bool* red) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "[%d/%d]", caret, length);
  std::string s = buf;
  int limit = TerminalConstants.max_format_string_length;
  bool over = length > limit;
  if (red) *red = over;
  if (over) {
    std::snprintf(buf, sizeof buf, LanguageCode == 49 ? " überschreitet max. Länge (%d)" : " exceeds max length (%d)", limit);
    s += buf;
  }
  return s;
}

bool CB_DispLineTypeSelect(int item, const std::string& formatEditText) {
  if (ChangeSuppressCount > 0 || item != 6) return false;
  // Suppression covers the text change so that field writers triggered by it return without
  // writing; each Enter needs its Leave.
  ChangeSuppress_Enter();
  int line = GetCurrentDisplayLineOfGrid();
  if (formatEditText.compare(0, 6, "\\panel") != 0 && line >= 0) SetDisplayLineText(line, "\\panel(bo=0,bi=0)");
  ChangeSuppress_Leave();
  return true;
}
