/*
 * Turns the display lines of a page into grid rows and takes typing, row moves and double clicks
 * in that grid back into the page. A typed cell is first checked; a refused one is set back to the
 * stored value, an accepted one leads to an undo copy, then ApplyDisplayLinesGridRow, then the
 * property panel. Double clicks are mapped to an action, and the dialogs run with the page number
 * remembered, so the same page is shown afterwards. While ChangeSuppressCount is above 0, the
 * handlers for selecting, typing and moving do nothing, so code that refills the views raises it
 * first.
 */
#include "design/pages/display_lines_grid.h"

#include <cstdio>
#include <cstring>

#include "design/pages/bar_props.h"
#include "design/pages/diagram_edit.h"
#include "design/pages/dialog_service.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "terminal/core/terminal_start.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "terminal/core/key_names.h"
#include "design/pages/button_icon_props.h"
#include "link/page_checks.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/core/charset.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

// Must stay in the order of DisplayLinesColumn, which indexes it. The titles also serve as field
// names in refusal messages.
const char* const DisplayLinesColumnTitles[DLC_COUNT] = {
    "Nr",    "Name",     "X",     "Y",        "W",    "H",    "Text / Display Cmd", "Var/Expr",
    "Acc/Hk", "DrawMode", "Color", "Zoom X,Y", "Font", "base", "flags",              "ID"};

// Tests ranges of the column enum, so a column inserted there changes what is translated. Nr,
// Name, X, Y, W, H, Zoom and ID stay as written.
bool DisplayLinesTitleTranslated(int col) {
  return (col >= DLC_TEXT && col <= DLC_COLOR) || (col >= DLC_FONT && col <= DLC_FLAGS);
}

namespace {

// Leaves the suppression on every way out of a block. It counts rather than switches, so scopes
// may nest.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};

std::string Number(long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%ld", v);
  return buf;
}

// A field filled to its last byte has no closing zero, so the length is bounded by the field's
// size.
std::string Fixed(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// The cells must be readable by ApplyDisplayLinesGridRow, and RowDiffersFromLine compares them as
// text. A change of format here therefore needs the matching change in the reader, or untouched
// rows are stored differently.
DisplayLineCells DisplayLineRowCells(const EEP_Command& line, int lineNr) {
  DisplayLineCells c;
  const EEP_DisplDef& d = line.u.displ;
  int kind = GetLineElementKind(d.format, 0);
  // An unset size shows as 0 only for an element that has a size, on a terminal with feature 0;
  // otherwise the cell stays empty.
  bool sized = ElementHasSize(kind) && TerminalSupportsFeature(0);
  c[DLC_NR] = Number(lineNr);
  c[DLC_NAME] = Fixed(line.name, sizeof line.name);
  // Positions are signed in the record but shown unsigned: -1 appears as 65535.
  c[DLC_X] = Number(static_cast<uint16_t>(d.x));
  c[DLC_Y] = Number(static_cast<uint16_t>(d.y));
  if (d.width > 0 || sized) c[DLC_W] = Number(d.width);
  if (d.height > 0 || sized) c[DLC_H] = Number(d.height);
  c[DLC_TEXT] = TerminalTextToUtf8(d.format, sizeof d.format);
  c[DLC_VAR] = Fixed(d.varName, sizeof d.varName);
  // For a menu item the access byte holds a key code, so the cell shows the key's name.
  if (d.flags & LFL_MENU_ITEM) c[DLC_ACCESS] = KeyCodeToName(d.access);
  else c[DLC_ACCESS] = Number(d.access);
  c[DLC_DRAWMODE] = Number(d.drawMode);
  std::string colours = DisplayColorToText(d.fgColor);
  colours += ",";
  colours += DisplayColorToText(d.bgColor);
  // The third colour appears only when it differs; reading back two colours gives both backgrounds
  // the second one.
  if (d.bgColor2 != d.bgColor) {
    colours += ",";
    colours += DisplayColorToText(d.bgColor2);
  }
  c[DLC_COLOR] = colours;
  std::string zoom = FormatZoom16(d.zoomX);
  zoom += ",";
  zoom += FormatZoom16(d.zoomY);
  c[DLC_ZOOM] = zoom;
  c[DLC_FONT] = Number(d.font);
  c[DLC_BASE] = Number(d.base);
  c[DLC_FLAGS] = Number(d.flags);
  c[DLC_ID] = Fixed(d.id, sizeof d.id);
  return c;
}

// Lines that are not display lines are left out, so a row's position is not its line number; the
// Nr cell carries that. An invalid or unused page gives no rows.
std::vector<DisplayLineCells> DisplayLinesGridRows(int page) {
  std::vector<DisplayLineCells> rows;
  if (!PageDesign_ValidPage(page) || !PageSlotInUse(page)) return rows;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    const EEP_Command* line = APPL_GetPageLine(page, n);
    if (line && line->type == LINE_DISPLAY) rows.push_back(DisplayLineRowCells(*line, n));
  }
  return rows;
}

// The text and variable columns share what the fixed columns leave. At width 1000 with the size
// columns, the fixed ones take 553 and 44 are held back. Of the remaining 403 the variable column
// gets 403 * 60 / 200 = 120 and the text 283.
std::array<int, DLC_COUNT> DisplayLinesColumnWidths(int gridWidth) {
  int sizes = TerminalSupportsFeature(0) ? 24 : 0;
  std::array<int, DLC_COUNT> w = {26, 48, 26, 26, sizes, sizes, 0, 0, 50, 45, 45, 60, 40, 35, 40, 64};
  int sum = 0;
  for (int col = 0; col < DLC_COUNT; ++col)
    if (col != DLC_TEXT && col != DLC_VAR) sum += w[col];
  int rest = gridWidth - sum - 44;
  // Below 200 both columns keep minimum widths, so the columns together may be wider than the
  // grid.
  if (rest < 200) {
    w[DLC_TEXT] = 140;
    w[DLC_VAR] = 60;
  } else {
    w[DLC_VAR] = rest * 60 / 200;
    if (w[DLC_VAR] > 160) w[DLC_VAR] = 160;
    w[DLC_TEXT] = rest - w[DLC_VAR];
  }
  return w;
}

std::string CurrentPageTabTitle(int page) {
  if (!PageDesign_ValidPage(page)) return TranslateString("Illegal Page");
  char buf[96];
  // The translation is used as the printf format, so it must keep exactly one %d.
  std::snprintf(buf, sizeof buf, TranslateString("Page #%d"), page);
  std::string title = buf;
  std::string name = Fixed(APPL_GetPage(page)->header.name, MAX_PAGE_NAME_LENGTH);
  // A name starting with "page" is left out of the title, as with "page3", which adds nothing to
  // the number.
  if (name.compare(0, 4, "page") != 0) title += " (" + TerminalTextToUtf8(name.c_str(), MAX_PAGE_NAME_LENGTH) + ")";
  return title;
}

// Unused slots are skipped, so an item's index is not its page number: with slot 1 unused, page 2
// is item 1. The selection keeps its initial value when the current page is not listed.
ListFill PageSwitcherItems(int currentPage) {
  ListFill fill;
  int count = APPL_GetPageCount();
  for (int page = 0; page < 100 && page < count; ++page) {
    if (!PageSlotInUse(page)) continue;
    fill.items.push_back(TerminalTextToUtf8(APPL_GetPage(page)->header.name, MAX_PAGE_NAME_LENGTH));
    if (page == currentPage) fill.selected = static_cast<int>(fill.items.size()) - 1;
  }
  return fill;
}

bool PrevPageEnabled(int currentPage) { return currentPage > 0; }

// Looks only at the slot directly behind the current page; an unused one disables the button even
// if later slots are in use.
bool NextPageEnabled(int currentPage) {
  int next = currentPage + 1;
  return next >= 0 && next < APPL_GetPageCount() && next < MAX_DISPLAY_PAGES_WOS && PageSlotInUse(next);
}

// Row 0 holds the titles. A row without a line gives 0, the same as a line without problems.
uint32_t ProblemFlagsOfRow(int row) {
  if (row < 1 || !PageDesign_ValidPage(CurrentPageNr)) return 0;
  int line = LineNrOfDisplayGridRow(row);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return 0;
  return LineProblemFlags[CurrentPageNr][line];
}

// Returns -1 for "no colour of its own". A bad expression takes precedence over a placeholder when
// both are marked.
int32_t ProblemCellBackground(uint32_t flags, int col) {
  if (col != DLC_VAR) return -1;
  if (flags & PAGE_MARK_EXPRESSION) return 0xFFBFBF;
  if (flags & PAGE_MARK_PLACEHOLDER) return 0xFFFFBF;
  return -1;
}

// A bad menu link is told over any column, since no cell is coloured for it; the other two only
// over the variable column, where the colour is. Over that column a bad expression comes first.
std::string ProblemHintText(uint32_t flags, int col, int line) {
  const char* prefix = nullptr;
  if ((flags & PAGE_MARK_EXPRESSION) && col == DLC_VAR) prefix = "Bad numeric expression, or undefined variable in line #";
  else if (flags & PAGE_MARK_MENU_LINK) prefix = "Bad menu link / reference to non-existing page in line #";
  else if ((flags & PAGE_MARK_PLACEHOLDER) && col == DLC_VAR) prefix = "Variable-placeholder ('<SelectMe>') in line #";
  if (!prefix) return {};
  return prefix + Number(line);
}

namespace {

// Whether the row shows anything other than what its line gives.
bool RowDiffersFromLine(int row, int line) {
  const EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line);
  if (!cmd || cmd->type != LINE_DISPLAY) return false;
  DisplayLineCells shown = DisplayLineRowCells(*cmd, line);
  PageDesignView& view = PageDesign_View();
  // Column 0 is skipped because it names the line being compared with.
  for (int col = 1; col < DLC_COUNT; ++col)
    if (view.GridCell(GRID_DISPLAY_LINES, col, row) != shown[col]) return true;
  return false;
}

// Unless forced, a row equal to its line is not written and uses up no undo copy, so walking
// through the grid leaves the undo history alone. The panel follows the row in either case.
void TakeRow(int row, bool markModified, bool always) {
  int line = LineNrOfDisplayGridRow(row);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return;
  if (always || RowDiffersFromLine(row, line)) {
    PageUndo_Push(CurrentPageNr);
    ApplyDisplayLinesGridRow(row, markModified ? 1 : 0);
  }
  PageDesignView& view = PageDesign_View();
  view.ShowDisplayLineProps(line);
  SetCurrentDisplayLine(line, 0);
}

}  // namespace

void DisplayLinesGrid_SelectCell(int, int row) {
  // Refilling the grid can move its selection; under suppression that must not store a row that is
  // only half filled.
  if (ChangeSuppressCount > 0) return;
  TakeRow(row, false, false);
}

// Returns an empty string when the text may be stored, else the complete message with the value
// that stays. It changes nothing, so it can run before the undo copy is made. A column outside the
// grid gets an empty field name.
std::string DisplayLinesCellRefusal(int col, const std::string& text, const EEP_Command& line) {
  const char* field = col >= 0 && col < DLC_COUNT ? DisplayLinesColumnTitles[col] : "";
  const std::string kept = DisplayLineRowCells(line, 0)[size_t(col >= 0 && col < DLC_COUNT ? col : 0)];
  auto blank = [&] { return text.find_first_not_of(' ') == std::string::npos; };
  // Every cell is a field of the line's one line in the application file.
  if (std::string broken = OneLineRefusal(field, text, kept); !broken.empty()) return broken;
  // Position and size cells are read as a plain integer; the other number cells as expressions.
  // Each within what its field holds (and the terminal takes), else refused with the range.
  auto integer = [&] {
    // Accepts blanks, one sign, digits and blanks again. This strictness is needed because the
    // later reading stops at the first odd character and would take "5x" as 5.
    const char* p = text.c_str();
    while (*p == ' ') ++p;
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == ' ') ++p;
    return *p == 0;
  };
  auto within = [&](int32_t lo, int32_t hi) { return FieldNumberRefusal(field, text, lo, hi, kept, nullptr); };
  std::string why;
  switch (col) {
    case DLC_W:
    case DLC_H:
      if (blank()) return {};   // an empty size cell is "not set"
      if (!integer()) return NumberRefusalText(field, text, FillIn(TranslateString("a number in %s"), {"0..32767"}), kept);
      return within(0, INT16_MAX);
    case DLC_X:
    case DLC_Y:
      if (!integer()) return NumberRefusalText(field, text, FillIn(TranslateString("a number in %s"), {"-32768..32767"}), kept);
      return within(INT16_MIN, INT16_MAX);
    case DLC_DRAWMODE:
    case DLC_FONT:
    case DLC_FLAGS:
      return within(0, 255);
    case DLC_BASE:
      return within(0, 16);   // 0 the value table's text, 2..16 the bases
    case DLC_ACCESS:
      if (line.u.displ.flags & LFL_MENU_ITEM) {
        // A menu item's hot key: a key's name or a code the access byte holds.
        int code = 0;
        return ButtonHotkeyCode(text, &code) ? std::string() : MenuHotkeyRefusalText(text, line.u.displ.access);
      }
      return within(0, 255);
    case DLC_ZOOM: {
      const size_t comma = text.find(',');
      // The text is split at the first comma only, so in "1,2,3" the second part checked is "2,3".
      // Without a comma the second part is empty. The limit of 255 is what the zoom bytes hold.
      for (const std::string& part : {text.substr(0, comma), comma == std::string::npos ? std::string() : text.substr(comma + 1)}) {
        int zoom = 16;
        if (!ZoomText16(part, 255, &zoom)) return RangeRefusalText(field, text, ZoomRangeText(255), kept);
      }
      return {};
    }
    case DLC_COLOR: {
      const char* p = text.c_str();
      while (*p == ' ') ++p;
      if (!*p) return {};   // all three colours "default"
      if (*p == '$') {
        // Only the verdict and its reason are wanted here; the value is read again when the row is
        // stored.
        if (NumberOfField(p, nullptr, &why)) return {};
        return NumberRefusalText(field, text, why, kept);
      }
      // Up to three colour texts separated by commas, each one whole.
      std::string rest = p;
      // The loop accepts at the first part with no comma behind it. Reaching its end means the
      // third colour was followed by another comma, so "a,b,c,d" gets the message below, provided
      // its first three parts are colours.
      for (int i = 0; i < 3; ++i) {
        size_t comma = rest.find(',');
        tColor c = 0;
        if (!ParseWholeDisplayColor(rest.substr(0, comma).c_str(), &c)) {
          tColor old = i == 0 ? line.u.displ.fgColor : i == 1 ? line.u.displ.bgColor : line.u.displ.bgColor2;
          return ColourRefusalText(i, rest.substr(0, comma), &old);
        }
        if (comma == std::string::npos) return {};
        rest.erase(0, comma + 1);
      }
      return FillIn(TranslateString("%s: \"%s\" holds more than three colours; %s stays %s."),
                    {TranslateString(field), text, TranslateString(field), kept});
    }
    case DLC_NAME:
    case DLC_VAR:
    case DLC_ID:
    case DLC_TEXT: {
      // A text longer than its field is refused whole, never cut (a cut expression or name is
      // another one).
      const size_t room = col == DLC_NAME ? sizeof line.name - 1
                          : col == DLC_VAR ? sizeof line.u.displ.varName - 1
                          : col == DLC_ID  ? sizeof line.u.displ.id - 1
                                           : sizeof line.u.displ.format - 1;
      // A format text is measured after conversion, because the terminal's form is what fills the
      // field and its length can differ from the UTF-8 text. The other three fields are stored as
      // typed and measured that way.
      std::string whole(text.size() + 1, '\0');
      if (col == DLC_TEXT) Utf8ToTerminalText(text, whole.data(), whole.size());
      else whole = text;
      const size_t length = std::strlen(whole.c_str());
      if (length > room) return LengthRefusalText(field, length, room, kept);
      return {};
    }
    default:
      return {};
  }
}

// Returns the refusal for the caller, or an empty string when the cell was stored or there was
// nothing to do.
std::string DisplayLinesGrid_SetEditText(int col, int row) {
  if (ChangeSuppressCount > 0) return {};
  int line = LineNrOfDisplayGridRow(row);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return {};
  PageDesignView& view = PageDesign_View();
  const EEP_Command& cmd = *APPL_GetPageLine(CurrentPageNr, line);
  std::string refused = DisplayLinesCellRefusal(col, view.GridCell(GRID_DISPLAY_LINES, col, row), cmd);
  if (!refused.empty()) {
    // The cell shows the value the line kept, and the Errors tab names page and line.
    view.SetGridCell(GRID_DISPLAY_LINES, col, row, DisplayLineRowCells(cmd, line)[size_t(col)]);
    // The location is global, so it is put back after the report; otherwise later reports would
    // name this page and line.
    const IntpLocationRec saved = IntpLocation;
    IntpLocation = {-1, int32_t(CurrentPageNr), line};
    INTP_ReportError(127, "%s", refused.c_str());
    IntpLocation = saved;
    return refused;
  }
  // The copy must be taken before the row is written, or undo would bring back the new values.
  PageUndo_Push(CurrentPageNr);
  ApplyDisplayLinesGridRow(row, 1);
  // The panel follows the cell being typed; the grid itself keeps the text as typed.
  SuppressScope guard;
  view.ShowDisplayLineProps(line);
  SetCurrentDisplayLine(line, 0);
  return {};
}

// Runs after the grid has moved the row, Nr cell included. The line numbers are put back in their
// old places, and each row is then stored under the number it now shows. That way only contents
// change places, and the set of line numbers in use, gaps included, stays the same.
void DisplayLinesGrid_RowMoved(int from, int to) {
  if (ChangeSuppressCount > 0 || from == to) return;
  PageDesignView& view = PageDesign_View();
  int rows = view.GridRowCount(GRID_DISPLAY_LINES);
  if (from < 1 || to < 1 || from >= rows || to >= rows) return;
  if (from < to) {
    std::string keep = view.GridCell(GRID_DISPLAY_LINES, DLC_NR, to);
    for (int r = to; r > from; --r) view.SetGridCell(GRID_DISPLAY_LINES, DLC_NR, r, view.GridCell(GRID_DISPLAY_LINES, DLC_NR, r - 1));
    view.SetGridCell(GRID_DISPLAY_LINES, DLC_NR, from, keep);
  } else {
    // The mirror case: row 3 moved to 1 reads 2, 0, 1, and shifting the other way gives 0, 1, 2.
    std::string keep = view.GridCell(GRID_DISPLAY_LINES, DLC_NR, to);
    for (int r = to; r < from; ++r) view.SetGridCell(GRID_DISPLAY_LINES, DLC_NR, r, view.GridCell(GRID_DISPLAY_LINES, DLC_NR, r + 1));
    view.SetGridCell(GRID_DISPLAY_LINES, DLC_NR, from, keep);
  }
  int lo = from < to ? from : to, hi = from < to ? to : from;
  // One undo copy covers the whole move. The rows are stored from the grid's cells, so overwriting
  // one line does not lose the contents meant for the next.
  PageUndo_Push(CurrentPageNr);
  for (int r = lo; r <= hi; ++r) ApplyDisplayLinesGridRow(r, 1);
}

// The kind is reported even when the column leads to no action, and stays -1 when the row names no
// line. The variable column is decided before the kind, so it acts alike for each element.
GridDoubleClickAction DisplayLinesGrid_DoubleClickAction(int col, int row, int* kind) {
  if (kind) *kind = -1;
  if (!PageDesign_ValidPage(CurrentPageNr)) return GDC_NONE;
  int line = LineNrOfDisplayGridRow(row);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return GDC_NONE;
  const EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line);
  int k = GetLineElementKind(cmd->u.displ.format, 0);
  if (kind) *kind = k;
  if (col == DLC_VAR) return GDC_VAR_REPLACE;
  if (col != DLC_TEXT) return GDC_NONE;
  switch (k) {
    case ELEM_ICON: return GDC_ICON_DIALOG;
    case ELEM_BUTTON: return GDC_BUTTON_DIALOG;
    case ELEM_BAR: return GDC_BAR_DIALOG;
    case ELEM_DIAGRAM: return GDC_DIAGRAM_DIALOG;
    case ELEM_TABLE: case ELEM_POLYLINE: case ELEM_METER: case ELEM_CANVAS: return GDC_SHOW_TAB;
    default: return GDC_TEXT_DIALOG;
  }
}

// Default sizes are filled in before the undo copy is kept and the tabs are refreshed, so both
// work with the completed lines.
void FinishPageLineEdits() {
  if (!PageDesign_ValidPage(CurrentPageNr)) return;
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    EEP_Command& line = page->lines[n];
    if (line.type != LINE_DISPLAY) continue;
    if (ElementHasSize(GetLineElementKind(line.u.displ.format, 0)) && (line.u.displ.width < 1 || line.u.displ.height < 1))
      SetDefaultElementSize(&line);
  }
  KeepUndoCopyOfCurrentPage();
  MarkProgramModified();
  UpdateRequestFlags |= UPD_PAGE_CONTENTS;
  RefreshAllTabs(0x77);
  if (page->header.flags & 0x02) LCD_ClearScreen();
}

// The panel is checked first, and the page goes to the simulator only after its lines are
// completed.
void Btn_ApplyPageDispClick() {
  PageDesign_View().CheckDisplayLineProps();
  FinishPageLineEdits();
  SyncEditedPageToSimulator();
  PendingDisplayPage = CurrentPageNr;
  RequestFullRedraw();
}

char GridWordUnderPointer[80];
// Is 1 from before the text dialog opens until the grid has been refreshed after it.
int32_t ElementDialogOpen;
int32_t MarkEditedLineRequest;

// On false the word found before stays in GridWordUnderPointer, so callers must look at the
// result. Words are limited to 79 characters.
bool TakeGridWordUnderPointer(const std::string& cellText, int charPos) {
  if (cellText.empty() || charPos < 0) return false;
  char word[80];
  if (!ExtractExpressionAt(cellText.c_str(), charPos, word, sizeof word) || !word[0]) return false;
  STR_CopyN(GridWordUnderPointer, word, sizeof GridWordUnderPointer);
  return true;
}

// The whole record is copied before and compared byte by byte afterwards, so the change is noticed
// whatever the dialog returns. The pointer is used again after the dialog, so the record must not
// move meanwhile. The undo copy is the caller's task.
int EditLineInDialogAndFollow(const char* kind, int page, int line) {
  const EEP_Command* cmd = APPL_GetPageLine(page, line);
  const EEP_Command before = cmd ? *cmd : EEP_Command{};
  const int result = Dialogs().EditElementInDialog(kind, page, line);
  // A line the dialog changed is a change of the application: saved, and asked about, as any other.
  if (cmd && std::memcmp(&before, cmd, sizeof before) != 0) MarkProgramModified();
  return result;
}

void EditTextLineInDialog() {
  int line = GetCurrentDisplayLineOfGrid();
  if (line < 0) return;
  // Remembered because the current page may be another one when the dialog closes; the line number
  // means something only together with its page.
  int page = CurrentPageNr;
  PageUndo_Push(page);
  // A running terminal keeps running but stays on the page while its line is edited.
  if (RunMode == 1) SetRunMode(2);
  ElementDialogOpen = 1;
  EditLineInDialogAndFollow("text", page, line);
  {
    SuppressScope guard;
    // Set back before the panel is filled, since the panel gets only a line number.
    CurrentPageNr = page;
    PageDesign_View().ShowDisplayLineProps(line);
    PendingDisplayPage = page;
  }
  PageDesign_View().RefreshDisplayLinesTab(1);   // the grid shows the text the dialog left
  ElementDialogOpen = 0;
}

// Takes the line from the caller, unlike EditTextLineInDialog, which asks the grid's selection.
void EditButtonLineInDialog(int line) {
  if (!PageDesign_ValidPage(CurrentPageNr) || line < 0 || line >= MAX_COMMANDS_PER_PAGE) return;
  int page = CurrentPageNr;
  PageUndo_Push(page);
  EditLineInDialogAndFollow("button", page, line);
  // Lives to the end of the function, so the grid refresh at the bottom is covered as well and
  // does not come back as an edit.
  SuppressScope guard;
  CurrentPageNr = page;
  PageDesign_View().ShowDisplayLineProps(line);
  PendingDisplayPage = page;
  PageDesign_View().RefreshDisplayLinesTab(1);
}

// Follows the same order as the button dialog: undo copy, dialog, page number set back, then panel
// and grid.
void EditIconLineInDialog(int line) {
  if (!PageDesign_ValidPage(CurrentPageNr) || line < 0 || line >= MAX_COMMANDS_PER_PAGE) return;
  int page = CurrentPageNr;
  PageUndo_Push(page);
  EditLineInDialogAndFollow("icon", page, line);
  SuppressScope guard;
  CurrentPageNr = page;
  PageDesign_View().ShowDisplayLineProps(line);
  PendingDisplayPage = page;
  PageDesign_View().RefreshDisplayLinesTab(1);   // the grid shows the command the dialog left
}

// Both outputs may be null and stay -1 unless a property tab is to be shown; the caller then does
// the switching.
void SG_DisplayLinesDblClick(int col, int row, int* showTab, int* typeItem) {
  if (showTab) *showTab = -1;
  if (typeItem) *typeItem = -1;
  int kind = -1;
  GridDoubleClickAction action = DisplayLinesGrid_DoubleClickAction(col, row, &kind);
  int line = LineNrOfDisplayGridRow(row);
  int page = CurrentPageNr;
  switch (action) {
    case GDC_TEXT_DIALOG: EditTextLineInDialog(); break;
    case GDC_BUTTON_DIALOG: EditButtonLineInDialog(line); break;
    case GDC_ICON_DIALOG: EditIconLineInDialog(line); break;
    case GDC_BAR_DIALOG:
      // Pushed here for bars and diagrams, while the text, button and icon functions push their
      // own copy.
      PageUndo_Push(page);
      EditBarLineInDialog(line);
      break;
    case GDC_DIAGRAM_DIALOG:
      PageUndo_Push(page);
      EditDiagramLine(line);
      break;
    case GDC_VAR_REPLACE:
      Dialogs().EditElementInDialog("varreplace", page, row - 1);
      SelectCurrentPage(page, 0);
      break;
    case GDC_SHOW_TAB: {
      // The kind indexes both tables of ten entries, so anything outside 0 to 9 must stop here.
      // Kind 6, for example, gives tab 5 and type item 7: the two lists are numbered differently.
      if (kind < 0 || kind > 9) break;
      static const int tabs[10] = {0, 1, 2, 3, 4, 0, 5, 0, 6, 0};
      static const int items[10] = {0, 1, 2, 3, 4, 6, 7, 0, 8, 9};
      if (showTab) *showTab = tabs[kind];
      if (typeItem) *typeItem = items[kind];
      break;
    }
    default: break;
  }
}
