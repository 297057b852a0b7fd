/*
 * Carries display lines from editable text into their stored records: a grid row is read cell by
 * cell into a line of the current page, and a single format text is stored on its own. Number
 * cells go through the display language's evaluator, which works on global state (cursor, error
 * code, report switch), so the helpers here save that state and put it back. Storing a row or a
 * text also notes the page in PendingDisplayPage. The last part derives what the property panel
 * shows: its warnings, the icon fields and the help topic.
 */
#include "design/pages/display_line_record.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/pages/display_lines_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "terminal/core/key_names.h"
#include "design/pages/button_icon_props.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "design/pages/line_edit_fields.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/display/bar_graph.h"
#include "terminal/display/display_line.h"
#include "terminal/script/calc_arg.h"

namespace {

std::string Cell(int col, int row) { return PageDesign_View().GridCell(GRID_DISPLAY_LINES, col, row); }

// Reads the leading integer and ignores what follows it: "12abc" gives 12, while an empty or
// unreadable text gives 0. The result is an int, so callers narrow it to the size of their field.
int CellNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  return end == p ? 0 : static_cast<int>(v);
}

}  // namespace

// The error code is cleared first, so an error left from earlier cannot turn this value into 0.
// Cursor and error code are restored, which lets it run in the middle of another evaluation. Text
// left over after the expression goes unnoticed here; NumberOfField is the strict reading.
int32_t EvaluateCellExpression(const std::string& text) {
  const char* savedCursor = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  IntpErrorCode = 0;
  const char* p = text.c_str();
  int32_t v = INTP_EvalIntAt(&p);
  if (IntpErrorCode) v = 0;
  IntpErrorCode = savedError;
  IntpCursor = savedCursor;
  return v;
}

// The initialisers save the state before the body changes it, so nested objects unwind in reverse
// order. Clearing the first error text makes FirstError speak only of reports made since this
// object was created.
QuietEvaluation::QuietEvaluation(bool inspect)
    : savedOff_(IntpReportsOff), savedMode_(IntpEvalMode), savedLocation_(IntpLocation), savedFirst_(IntpFirstErrorText) {
  IntpReportsOff = 1;
  IntpFirstErrorText[0] = 0;
  IntpLocation = {-1, -1, -1};   // a reason names no line of a page
  // Without inspect the mode stays as it was, so a plain object inside an inspecting one does not
  // bring the side effects back.
  if (inspect) IntpEvalMode = INTP_MODE_INSPECT;
}

// The outer first error text comes back too, so a failure seen in a nested evaluation is not taken
// for one of the outer evaluation.
QuietEvaluation::~QuietEvaluation() {
  IntpReportsOff = savedOff_;
  IntpEvalMode = savedMode_;
  IntpLocation = savedLocation_;
  STR_CopyN(IntpFirstErrorText, savedFirst_.c_str(), sizeof IntpFirstErrorText);
}

std::string QuietEvaluation::FirstError() const {
  // The reader's words, which a refusal quotes as its reason, in the user's language.
  std::string e = TranslateBuiltText(IntpFirstErrorText);
  // The text is quoted inside other sentences, so its prefix and its closing dots and blanks go:
  // "INTP: Bad name." becomes "Bad name".
  if (e.compare(0, 6, "INTP: ") == 0) e.erase(0, 6);
  while (!e.empty() && (e.back() == ' ' || e.back() == '.')) e.pop_back();
  return e;
}

// A number counts only when three things hold: no error code, nothing reported and no text left
// over. The value is written only on success, the reason only on refusal, and either pointer may
// be null.
bool NumberOfField(const std::string& text, int32_t* value, std::string* why) {
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  if (!*p) {
    if (why) *why = TranslateString("empty");
    return false;
  }
  // The terminal's reader passes over an exponent beyond +-30 and reads "1e40" as 1: such a number
  // is refused rather than taken as another one.
  for (const char* q = p; *q; ++q) {
    // Digits inside a name or a hex number start no number: in "x1e40" the 1 follows a letter, and
    // "0x1e40" is skipped at its 0 and then at the 1 behind the x. In "5*1e40" the 1 does start
    // one.
    const bool startsNumber = *q >= '0' && *q <= '9' &&
                              (q == p || !(std::isalnum(static_cast<unsigned char>(q[-1])) || q[-1] == '_' || q[-1] == '$' || q[-1] == '.'));
    if (!startsNumber || (q[0] == '0' && (q[1] == 'x' || q[1] == 'X'))) continue;
    const char* e = q;
    while (*e >= '0' && *e <= '9') ++e;
    if (*e == '.') for (++e; *e >= '0' && *e <= '9'; ++e) {}
    if (*e != 'e' && *e != 'E') continue;
    // Steps over one sign to see whether digits follow. An "e" without digits is no exponent and
    // is left for the evaluator to judge.
    const char* digits = e + 1 + (e[1] == '-' || e[1] == '+');
    if (*digits < '0' || *digits > '9') continue;
    // Read from the sign on, so "1e-31" gives -31 and is refused while "1e30" passes.
    const long exponent = std::strtol(e + 1, nullptr, 10);
    if (exponent < -30 || exponent > 30) {
      if (why) *why = TranslateString("an exponent beyond 30, which the terminal does not read");
      return false;
    }
  }
  // Must live until the last FirstError call below, because its destructor puts the earlier error
  // text back.
  QuietEvaluation quiet;
  // The evaluation's own error code: an operand that failed (an unknown name, say) records it there
  // and may tell nothing else.
  ParseContext ctx;
  INTP_InitParseContext(&ctx, p);
  ctx.options = 0;
  int32_t v = INTP_CtxEvalInt(&ctx);
  // Cursor and error are taken out before the context is closed.
  p = ctx.cursor;
  const int error = ctx.error;
  INTP_DoneParseContext(&ctx);
  while (*p == ' ') ++p;
  // "12 abc" evaluates to 12 but leaves "abc", so it is refused as unexpected text.
  bool ok = error == 0 && quiet.FirstError().empty() && *p == 0;
  if (!ok && why) {
    // The terminal's reader says why in its own words, as in its log: shown in the user's language.
    *why = quiet.FirstError();
    if (why->empty() && error) *why = TranslateBuiltText(INTP_ErrorText(error));
    if (why->empty()) *why = *p ? FillIn(TranslateString("unexpected \"%s\""), {std::string(p).substr(0, 20)}) : TranslateString("no number");
  }
  if (ok && value) *value = v;
  return ok;
}

namespace {

int32_t Evaluate(const std::string& text) { return EvaluateCellExpression(text); }

void CopyCell(char* field, int size, const std::string& text) { STR_CopyN(field, text.c_str(), size); }

}  // namespace

// Gives -1 for an invalid page, a row without a line, and a line whose type is not a display line.
int GetCurrentDisplayLineOfGrid() {
  if (!PageDesign_ValidPage(CurrentPageNr)) return -1;
  int line = LineNrOfDisplayGridRow(PageDesign_View().GridSelectedRow(GRID_DISPLAY_LINES));
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return -1;
  return APPL_GetPageLine(CurrentPageNr, line)->type == LINE_DISPLAY ? line : -1;
}

// Writes the whole row, not just one changed cell, and makes no undo copy: the caller pushes one
// first. The casts cut values too large for their field (300 in the flags cell would store 44), so
// typed cells go through DisplayLinesCellRefusal beforehand.
void ApplyDisplayLinesGridRow(int row, int markModified) {
  int line = LineNrOfDisplayGridRow(row);
  if (line < 0) {
    LogMessage(63, "Error#%d: Illegal string grid index (%d)", 601, row);
    return;
  }
  if (row < 0 || row > 150 || row >= PageDesign_View().GridRowCount(GRID_DISPLAY_LINES)) return;
  if (line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return;
  EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line);
  if (!cmd || cmd->type != LINE_DISPLAY) return;
  EEP_DisplDef& d = cmd->u.displ;
  // Copied before the first field is written, because the size decision at the end compares the
  // old size and element kind with the new ones.
  const EEP_DisplDef before = d;
  // The size cells as the grid shows this line: a bar without a size of its own shows the size it
  // draws, which is no size typed for it.
  const DisplayLineCells shown = DisplayLineRowCells(*cmd, line);
  const bool sizeCellsAsShown = Cell(DLC_W, row) == shown[DLC_W] && Cell(DLC_H, row) == shown[DLC_H];

  // The order matters: the format text is converted for the font read before it.
  CopyCell(cmd->name, sizeof cmd->name, Cell(DLC_NAME, row));
  // Narrowing to 16 bits undoes the unsigned display of the grid: a cell showing 65531 is stored
  // as -5 again.
  d.x = static_cast<int16_t>(CellNumber(Cell(DLC_X, row)));
  d.y = static_cast<int16_t>(CellNumber(Cell(DLC_Y, row)));
  d.font = static_cast<uint8_t>(Evaluate(Cell(DLC_FONT, row)));
  Utf8ToTerminalText(Cell(DLC_TEXT, row), d.format, sizeof d.format);
  CopyCell(d.varName, sizeof d.varName, Cell(DLC_VAR, row));
  CopyCell(d.id, sizeof d.id, Cell(DLC_ID, row));
  d.flags = static_cast<uint8_t>(Evaluate(Cell(DLC_FLAGS, row)));
  std::string access = Cell(DLC_ACCESS, row);
  // Needs the flags stored just above: they decide whether this cell holds a number or a key's
  // name.
  if (!(d.flags & LFL_MENU_ITEM)) d.access = static_cast<uint8_t>(Evaluate(access));
  else if (int key = 0; ButtonHotkeyCode(access, &key)) d.access = static_cast<uint8_t>(key);   // else kept: no key
  d.drawMode = static_cast<uint8_t>(Evaluate(Cell(DLC_DRAWMODE, row)));

  std::string colours = Cell(DLC_COLOR, row);
  const char* c = colours.c_str();
  while (*c == ' ') ++c;
  // The packed form holds the foreground in the lowest byte and one background above it: a value
  // of 0x1234 gives foreground 0x34 and both backgrounds 0x12.
  if (*c == '$') {
    uint32_t v = static_cast<uint32_t>(Evaluate(c));
    d.fgColor = v & 0xFF;
    d.bgColor = d.bgColor2 = v >> 8;
  } else {
    const char* end = c;
    // The listed form is foreground, background, second background. A missing background becomes
    // the default colour, and a missing second one repeats the first, which is why
    // DisplayLineRowCells may leave it out.
    d.fgColor = ParseDisplayColor(c, &end, COLOR_DEFAULT);
    d.bgColor = COLOR_DEFAULT;
    d.bgColor2 = d.bgColor;
    const char* p = end;
    while (*p == ' ') ++p;
    if (*p == ',') {
      d.bgColor = ParseDisplayColor(p + 1, &end, COLOR_DEFAULT);
      d.bgColor2 = d.bgColor;
      p = end;
      while (*p == ' ') ++p;
      if (*p == ',') d.bgColor2 = ParseDisplayColor(p + 1, &end, d.bgColor);
    }
  }

  std::string zoom = Cell(DLC_ZOOM, row);
  size_t comma = zoom.find(',');
  // A single zoom without a comma counts for both directions.
  d.zoomX = static_cast<uint8_t>(ParseZoom16(zoom.substr(0, comma).c_str()));
  d.zoomY = comma == std::string::npos ? d.zoomX : static_cast<uint8_t>(ParseZoom16(zoom.substr(comma + 1).c_str()));
  d.base = static_cast<uint8_t>(Evaluate(Cell(DLC_BASE, row)));
  if (!sizeCellsAsShown) {
    d.width = static_cast<int16_t>(CellNumber(Cell(DLC_W, row)));
    d.height = static_cast<int16_t>(CellNumber(Cell(DLC_H, row)));
  }

  // A size not set stays not set while nothing of the element changed (another cell of its row was
  // typed): only a new element kind or a size typed away takes the element's own size.
  const int kind = GetLineElementKind(d.format, 0);
  const bool untouched = d.width == before.width && d.height == before.height && kind == GetLineElementKind(before.format, 0);
  if (ElementHasSize(kind) && (d.width <= 0 || d.height <= 0) && !untouched) SetDefaultElementSize(cmd);
  if (markModified) MarkProgramModified();
  PendingDisplayPage = CurrentPageNr;
}

// Only a bar gets a size here; other kinds return unchanged. A dimension already set is handed to
// the parser as its starting value.
void SetDefaultElementSize(EEP_Command* line) {
  if (!line) return;
  EEP_DisplDef& d = line->u.displ;
  int kind = GetLineElementKind(d.format, 0);
  if (!ElementHasSize(kind) || (d.width > 0 && d.height > 0)) return;
  if (kind != ELEM_BAR) return;
  // The bar graph's own reading of its command gives the size; the record need not be on the page shown.
  const char* savedCursor = IntpCursor;
  BargraphStruct bar;
  BAR_Init(&bar, -1);
  bar.x = d.x;
  bar.y = d.y;
  if (d.width > 0) bar.width = d.width;
  if (d.height > 0) bar.height = d.height;
  const char* command = std::strstr(d.format, "\\bar(");
  if (!command) command = std::strstr(d.format, "\\b(");
  if (command) {
    // BAR_Parse reads at the global cursor, so the cursor is moved to the command and restored at
    // the end. Without a bar command the values set before parsing remain.
    IntpCursor = command;
    BAR_Parse(&bar);
  }
  // Limited before the cast, since 40000 would otherwise become -25536.
  d.width = static_cast<int16_t>(bar.width > 32767 ? 32767 : bar.width);
  d.height = static_cast<int16_t>(bar.height > 32767 ? 32767 : bar.height);
  IntpCursor = savedCursor;
}

// Makes no undo copy and does not check the line's type, so the caller must pass a display line.
// The record is written before the tab is refreshed, so that the grid is filled from the new text.
void SetDisplayLineText(int line, const std::string& text) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return;
  EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line);
  PageDesignView& view = PageDesign_View();
  view.ShowDisplayLineText(text);
  Utf8ToTerminalText(text, cmd->u.displ.format, sizeof cmd->u.displ.format);
  MarkProgramModified();
  view.RefreshDisplayLinesTab(1);
  view.SetDisplayLinesGridCol(DLC_TEXT);
  PendingDisplayPage = CurrentPageNr;
}

// There is one message, and a later check overwrites an earlier one, so the base warning wins. The
// red marks are independent and can both be set.
DisplayLinePropsWarning CheckDisplayLinePropsFor(const DisplayLinePropsInput& in) {
  DisplayLinePropsWarning w;
  if (in.invertIconChecked && !in.alwaysRedrawChecked)
    w.message = TranslateString("Use \"redraw line completely\", there may be side effects somewhere !");
  if (PageDesign_ValidPage(CurrentPageNr)) {
    // The first two items are no variables, so item 5 stands for variable 3.
    int var = in.varItemIndex - 2;
    int access = in.accessItemIndex;
    if (var >= 0 && var < TerminalConstants.max_nr_of_variables && var < MAX_NR_OF_VARIABLES) {
      const EEP_VarDef* def = VAR_GetDef(var);
      // Access item 0, and a variable whose access has bit 0x04 set, give no warning however much
      // the two differ.
      if (def && access != def->access && access != 0 && !(def->access & 0x04)) {
        w.message = TranslateString("Warning: Access Rights are not equal to Variable");
        w.accessRed = true;
      }
    }
  }
  int base = CellNumber(in.baseText);
  // An empty field reads as 0 and passes; 8 is warned about although the grid accepts it.
  if (base != 0 && base != 2 && base != 10 && base != 16) {
    w.message = TranslateString("Warning: The number's base looks strange.");
    w.baseRed = true;
  }
  return w;
}

IconLinePropsView IconLinePropsFor(const char* format) {
  IconLinePropsView v;
  IconCommandInfo icon;
  ParseIconCommand(format, &icon);
  v.invert = icon.invert != 0;
  v.invertExpr = icon.invertExpr;
  v.defaultIcon = IconNameItems(icon.count >= 1 ? icon.name[icon.defaultIndex] : nullptr);
  // The count includes one icon beyond the cases: with a count of 3, cases 1 and 2 get their names
  // and the others are filled without one.
  for (int k = 1; k <= 8; ++k) {
    v.caseIcon[k - 1] = IconNameItems(icon.count > k ? icon.name[k - 1] : nullptr);
    v.caseRow[k - 1] = IconCaseRowFor(icon, k - 1);
  }
  return v;
}

// The buffer must hold 512 bytes. Nothing is added once the length is above 430.
void AppendIconCase(char* command, int* length, const char* iconName, const char* valueText, bool enabled) {
  if (!command || !length || !enabled || *length > 430 || !iconName || !iconName[0]) return;
  int n = snprintf(command + *length, 512 - *length, "(%s)\"%s\":", valueText ? valueText : "", iconName);
  // snprintf returns the length it wanted, not what fitted. At length 430 there are 82 bytes left,
  // so a case of 100 characters is cut and the length becomes 511, the place of the closing zero.
  if (n > 0) *length += n < 512 - *length ? n : 511 - *length;
}

// Compares with the English captions, so the caller passes the untranslated one; null or another
// caption gives the general topic 120.
int DisplayLinesHelpTopic(const char* tab) {
  struct {
    const char* caption;
    int topic;
  } topics[] = {{"Icon", 165}, {"Button", 170}, {"Bargraph", 175}, {"Diagram", 180}, {"Table", 185}};
  for (const auto& t : topics)
    if (tab && std::strcmp(tab, t.caption) == 0) return t.topic;
  return 120;
}
