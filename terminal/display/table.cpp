/*
 * Shows a table on a display line, fills its cells from script handlers or a script array, and
 * moves its selection by pen, key and encoder. Table_DrawLine finds the tTable that the line
 * names, or the shared default one, parses the definition into it, binds its script names, lays it
 * out and calls Table_Draw. Events reach the same record through Table_OfLine, so a line must have
 * been drawn before it can react. Changes go through Table_Invalidate, which marks the line for
 * another drawing. The line maps, the scroll bar windows and the cell text buffer are shared by
 * the tables of a page.
 */
#include "terminal/display/table.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/display_line.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/line_focus.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/page_state.h"
#include "terminal/display/window_controls.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value_ops.h"

// These byte offsets are the layout that the script type tTable relies on. Moving, adding or
// resizing a member that shifts one of them stops the build here.
static_assert(offsetof(tTable, RedrawFlags) == 16 && offsetof(tTable, CurrFgColor) == 28 &&
                  offsetof(tTable, X) == 40 && offsetof(tTable, FgColor) == 60 &&
                  offsetof(tTable, BorderStyle) == 100 && offsetof(tTable, FixedRowUsage) == 116 &&
                  offsetof(tTable, RowCount) == 132 && offsetof(tTable, FixedRowHeight) == 152 &&
                  offsetof(tTable, ColWidths) == 164 && offsetof(tTable, ColTitles) == 204 &&
                  offsetof(tTable, ColFormats) == 644,
              "members of the script type tTable");

struct InputMessage;
// The script's event dispatch (terminal/core/script_events.h, whose kind names this file takes from
// the script's type table instead).
int HandleEvent(const InputMessage* msg, const ScriptSymbol* handler, ScriptStackCell* args, int deferrable,
                int kind, int count);

namespace {

// Type number of tTable in the script. Table_DrawLine accepts a variable under the table's name
// only with this type, and handlers receive the table under it.
constexpr uint32_t kTableType = 38;
constexpr uint32_t kDefault = COLOR_DEFAULT;
// Smallest width in pixels given to a column whose definition sets none, however little space is
// left.
constexpr int kMinColumn = 16;
constexpr int MSG_FOCUS = 7, MSG_UNFOCUS = 8, MSG_KEY = 261, MSG_ENC = 264, MSG_DOWN = 272, MSG_UP = 288,
              MSG_MOVE = 304;

alignas(8) tTable defaultTable;
// Design to display factors, set by each Table_ParseDefinition. Table_ParseParam called on its own
// works with the values of the last definition parsed.
float scaleX = 1.0f, scaleY = 1.0f;
// Depth of table handler calls in progress. A handler can cause another table handler to run, and
// CallHandlerWithText refuses once TABLE_MAX_NESTING is reached.
int nesting;
int cellTextReported;
// Result buffer of Table_GetCellText, shared by the tables: a returned text holds until the next
// call.
char cellText[256];
// The table each display line showed at its last drawing (by record address; 0 the default table).
uint32_t lineTable[MAX_COMMANDS_PER_PAGE];
// Needed beside lineTable because 0 there already means the default table, which leaves no value
// for "no table on this line".
bool lineHasTable[MAX_COMMANDS_PER_PAGE];

// Long and short spellings share one key number: RowCount and rc both give 3. Keys 20 to 29 select
// a colour by key - 20, and 30 to 35 are matched to a handler slot through kHandlerKey, so
// renumbering them breaks Table_ParseParam.
const KeywordTableEntry kParams[] = {
    {"tTable", 1},   {"DataSource", 2},      {"RowCount", 3},    {"ColCount", 4},       {"SelRow", 5},
    {"SelColumn", 6}, {"SelMode", 7},        {"BorderStyle", 8}, {"LineWidth", 9},      {"FixedRowHeight", 17},
    {"FixedRow", 10}, {"FixedColumn", 11},   {"Scrollbars", 12}, {"Title", 15},         {"ColWidth", 16},
    {"DataRowHeight", 18}, {"dfc", 20},      {"dbc", 21},        {"dbg", 22},           {"glc", 23},
    {"tfc", 24},     {"tbc", 25},            {"tbg", 26},        {"sfc", 27},           {"sbc", 28},
    {"sbg", 29},     {"frh", 17},            {"drh", 18},        {"otc", 30},           {"ots", 31},
    {"osc", 32},     {"ogc", 33},            {"oge", 34},        {"ose", 35},           {"OnTableClick", 30},
    {"OnTableScroll", 31}, {"OnSelectCell", 32}, {"OnGetCellText", 33}, {"OnGetEditText", 34},
    {"OnSetEditText", 35}, {"ds", 2},        {"rc", 3},          {"cc", 4},             {"sr", 5},
    {"sc", 6},       {"sm", 7},              {"bs", 8},          {"lw", 9},             {"fr", 10},
    {"fc", 11},      {"ss", 12},             {"t", 15},          {"w", 16},             {nullptr, 0},
};

// Same order as keys 20 to 29 and as the colours in the record, so that entry i written by
// Table_WriteDefinition is read back into colour i.
const char* const kColourKeys[10] = {"dfc", "dbc", "dbg", "glc", "tfc", "tbc", "tbg", "sfc", "sbc", "sbg"};
// The three handler arrays are indexed by slot, and slots are not in key order: slot 1 is osc with
// key 32, slot 2 is ots with key 31. Change them together.
const char* const kHandlerKeys[TH_COUNT] = {"otc", "osc", "ots", "ogc", "oge", "ose"};
// Key number 30..35 of each handler slot, and its event kind.
const int kHandlerKey[TH_COUNT] = {30, 32, 31, 33, 34, 35};
const int kHandlerKind[TH_COUNT] = {SEK_TABLE_CLICK, SEK_SELECT_CELL, SEK_TABLE_SCROLL, SEK_GET_CELL_TEXT,
                                    SEK_GET_EDIT_TEXT, SEK_SET_EDIT_TEXT};
// The position of a name is its mode number, which ReadModeName returns: "show user data" gives 2.
const char* const kFixedRowNames[3] = {"no fixed row", "show column titles", "show user data"};
const char* const kFixedColumnNames[3] = {"no fixed column", "show row numbers", "show user data"};

// Treats the colours starting at FgColor as one array. The asserted offsets leave 40 bytes between
// FgColor (60) and BorderStyle (100), which is ten 32-bit values, indexes 0 to 9.
uint32_t* Colours(tTable* t) { return &t->FgColor; }
const uint32_t* Colours(const tTable* t) { return &t->FgColor; }

// Cuts the text to n - 1 characters and ends it with a zero; a null source gives an empty text.
void CopyName(char* dst, const char* src, size_t n) {
  std::snprintf(dst, n, "%s", src ? src : "");
}

// Column count limited to 0..TABLE_COLUMNS. Use it instead of ColCount wherever a column indexes
// the width or title arrays, since ColCount may hold a larger number.
int Columns(const tTable* t) { return t->ColCount < 0 ? 0 : t->ColCount > TABLE_COLUMNS ? TABLE_COLUMNS : t->ColCount; }

// Pixels a border style takes on one side, so the layout subtracts it twice from the width. A
// style outside 0 to 4 counts as 2.
int BorderThickness(int style) {
  switch (style) {
    case 0: return 0;
    case 1: return 4;
    case 2: return 6;
    case 3: case 4: return 8;
    default: return 2;
  }
}

// Adds up the bytes from X up to reserved2. Table_Draw compares the sum with the stored one to
// notice members changed without Table_Invalidate. RedrawFlags and CurrFgColor lie before X, so
// drawing does not disturb the sum through them.
uint32_t DefinitionSum(const tTable* t) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&t->X);
  const uint8_t* end = reinterpret_cast<const uint8_t*>(t->reserved2);
  uint32_t sum = 0;
  for (; p < end; ++p) sum += *p;
  return sum;
}

uint32_t AddressOf(const tTable* t) { return ScriptSpace_OffsetOf(t); }

bool PageDrawnAnew() { return PageEnteredThisUpdate != 0; }

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// A value text up to one of ( ) , : ; . (leading blanks skipped), or a quoted text.
void ReadText(const char** p, char* out, int size) {
  SkipBlanks(p);
  int n = 0;
  if (**p == '"') {
    ++*p;
    while (**p && **p != '"') {
      char c = **p;
      // An escaped n or r becomes the control character, any other escaped character stands for
      // itself, so \" does not end the text. A backslash right before the end of the input is kept
      // as it is.
      if (c == '\\' && (*p)[1]) {
        ++*p;
        c = **p == 'n' ? '\n' : **p == 'r' ? '\r' : **p;
      }
      // Characters beyond the buffer are dropped but still read, so the cursor ends behind the
      // whole text even when it was cut.
      if (n < size - 1) out[n++] = c;
      ++*p;
    }
    if (**p == '"') ++*p;
  } else {
    // Control characters end an unquoted text too. The cast keeps bytes from 0x80 up, which may be
    // negative as char, inside the text.
    while (**p && !std::strchr("(),:;.", **p) && uint8_t(**p) >= ' ') {
      if (n < size - 1) out[n++] = **p;
      ++*p;
    }
    while (n > 0 && out[n - 1] == ' ') --n;
  }
  out[n] = 0;
}

int32_t ReadNumber(const char** p) {
  SkipBlanks(p);
  double v = INTP_EvalNumberAt(p);
  // Checked before the conversion, because turning a double outside the int32_t range into an
  // integer is undefined in C++. Such a value reads as 0.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 0;   // NaN as well
  return int32_t(v);
}

// Numbers of a definition are kept within what a table can use, so that the layout's sums and
// products of them stay in range: pixel sizes within a screen far larger than any display, row and
// column counts and indexes within 16 million.
constexpr int32_t kMaxSize = 32767, kMaxCount = 1 << 24;
// Takes a double so that integers and scaled floats are compared before they are narrowed: 70000
// with the limit 32767 gives 32767, -70000 gives -32767.
int32_t Limited(double v, int32_t limit) { return v >= limit ? limit : v <= -limit ? -limit : int32_t(v); }

// A width or height of the design scaled to the display and rounded.
int32_t Scaled(int32_t value, float scale) {
  // At scale 1 the integer skips the float, which cannot hold every 32-bit value. Otherwise half
  // is added before the cut: 33 at scale 1.5 is 49.5 + 0.5 and gives 50.
  return Limited(scale == 1.0f ? double(value) : double(float(value) * scale + 0.5f), kMaxSize);
}

// Accepts a mode by name, ignoring case, or as a number when no name fits. The cursor moves behind
// what was read.
int ReadModeName(const char** p, const char* const names[3]) {
  SkipBlanks(p);
  for (int i = 0; i < 3; ++i) {
    size_t n = std::strlen(names[i]);
    if (STR_CompareNoCaseN(*p, names[i], int(n)) == 0) {
      *p += n;
      return i;
    }
  }
  // Definitions may name the title row with the word the terminal itself uses for it.
  static const char kTiles[] = "show column tiles";
  // The pointer comparison tells which list the caller passed, so the extra spelling counts for
  // fixed rows and not for fixed columns.
  if (names == kFixedRowNames && STR_CompareNoCaseN(*p, kTiles, int(sizeof kTiles - 1)) == 0) {
    *p += sizeof kTiles - 1;
    return 1;
  }
  return ReadNumber(p);
}

// The values are the bits Table_Draw tests: 1 cell, 2 row, 4 column, 0 no selection. An unknown
// word is skipped whole, so that parsing can go on at the next comma, and counts as cell
// selection.
int ReadSelMode(const char** p) {
  SkipBlanks(p);
  struct Word {
    const char* text;
    int value;
  } words[] = {{"smOff", 0}, {"smCell", 1}, {"smRow", 2}, {"smColumn", 4}};
  for (const Word& w : words) {
    size_t n = std::strlen(w.text);
    if (STR_CompareNoCaseN(*p, w.text, int(n)) == 0) {
      *p += n;
      return w.value;
    }
  }
  if (**p >= '0' && **p <= '9') return ReadNumber(p);
  while (STR_IsIdentChar(uint8_t(**p))) ++*p;
  return 1;
}

// Counterpart of the quoted form in ReadText: quotes, backslashes and line breaks are escaped so
// that the title reads back unchanged. Characters that do not fit are dropped, with one place kept
// for the closing zero, so room must be at least 1.
void WriteQuoted(char* out, size_t room, const char* text) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < room) out[n++] = c;
  };
  put('"');
  for (const char* s = text; *s; ++s) {
    if (*s == '\n') put('\\'), put('n');
    else if (*s == '\r') put('\\'), put('r');
    else if (*s == '"' || *s == '\\') put('\\'), put(*s);
    else put(*s);
  }
  put('"');
  out[n] = 0;
}

// Display colour of a table colour, with the fallbacks "default" takes.
uint16_t Resolve(uint32_t colour, uint16_t fallback) {
  return colour == kDefault ? fallback : ColorToRGB565(colour);
}

// Symbols and variables are looked up only after this holds: a script context exists and its
// script is compiled.
bool ScriptReady() {
  ScriptContext* ctx = GetScriptContext();
  return ctx && ctx->compiled;
}

// The handler entry is just a flag; the symbol is found again by name at each call, so no host
// pointer has to be kept in the record.
const ScriptSymbol* HandlerSymbol(const tTable* t, int slot) {
  if (!t->handlers[slot] || !ScriptReady()) return nullptr;
  return FindSymbol(GetScriptContext(), 0, t->handlerNames[slot]);
}

// Range of selectable row numbers; returns 0 when it is empty. For RowCount 10 a title row gives
// -1..8, with -1 the title itself, a fixed row of user data gives 1..9, and no fixed row gives
// 0..9.
int SelectableRows(const tTable* t, int* lo, int* hi) {
  if (t->FixedRowUsage == 1) *lo = -1, *hi = t->RowCount - 2;
  else if (t->FixedRowUsage == 2) *lo = 1, *hi = t->RowCount - 1;
  else *lo = 0, *hi = t->RowCount - 1;
  return *hi >= *lo;
}

// As SelectableRows, but the column of row numbers cannot be selected: 3 columns give 0..1 with
// row numbers, 1..2 with a fixed data column and 0..2 without a fixed column.
int SelectableColumns(const tTable* t, int* lo, int* hi) {
  if (t->FixedColumnUsage == 1) *lo = 0, *hi = Columns(t) - 2;
  else if (t->FixedColumnUsage == 2) *lo = 1, *hi = Columns(t) - 1;
  else *lo = 0, *hi = Columns(t) - 1;
  return *hi >= *lo;
}

void CallScrollHandler(tTable* t);

// Moves the first visible row and column just far enough to show the selection. The scroll handler
// runs only if one of them moved, and after the record holds the new positions.
void ScrollToSelection(tTable* t) {
  bool changed = false;
  // The first visible position is an offset counted from lo, and must lie in sel - lo - n + 1 ..
  // sel - lo. With sel 8, lo 0, 5 visible and an offset of 0, the lower bound 4 applies and rows 4
  // to 8 are shown.
  auto fit = [&](int32_t* first, int sel, int lo, int hi, int visible) {
    // The title row, number -1, does not scroll, so offsets count from row 0.
    if (lo < 0) lo = 0;
    int n = visible < 1 ? 1 : visible;
    int f = *first;
    if (f > sel - lo) f = sel - lo;
    if (f < sel - lo - n + 1) f = sel - lo - n + 1;
    // Avoids empty space behind the last entry, but only when there are enough entries to fill the
    // view.
    if (hi - lo + 1 - n >= 0 && f > hi - lo + 1 - n) f = hi - lo + 1 - n;
    if (f < 0) f = 0;
    if (f != *first) {
      *first = f;
      changed = true;
    }
  };
  int lo, hi;
  SelectableRows(t, &lo, &hi);
  // A fixed row uses up one of the visible rows, which leaves one less for the scrolled rows.
  fit(&t->firstRow, t->SelRow, lo, hi, t->visibleRows - (t->FixedRowUsage ? 1 : 0));
  SelectableColumns(t, &lo, &hi);
  fit(&t->firstColumn, t->SelColumn, lo, hi, t->visibleColumns - (t->FixedColumnUsage ? 1 : 0));
  if (changed) {
    t->vPos = t->firstRow;
    t->hPos = t->firstColumn;
    Table_Invalidate(t);
    CallScrollHandler(t);
  }
}

// Steps stop at the first data row, so keys do not reach the title row. A step past either end is
// dropped, not shortened to the end.
void MoveRow(tTable* t, int n) {
  int lo, hi;
  SelectableRows(t, &lo, &hi);
  if (lo < 0) lo = 0;
  int row = t->SelRow + n;
  if (row < lo || row > hi) return;
  Table_Select(t, row, t->SelColumn, 1);
}

// Moves by n columns, running over into the neighbouring rows: with columns 0..2, one step right
// from column 2 of row 4 leads to column 0 of row 5. A move that would leave the rows of the table
// is dropped.
void MoveColumn(tTable* t, int n) {
  int rlo, rhi, clo, chi;
  SelectableRows(t, &rlo, &rhi);
  // The empty range must be turned away: the loops below step by chi - clo + 1, which would be 0
  // without a column, and they would not end.
  if (!SelectableColumns(t, &clo, &chi)) return;
  int row = t->SelRow, column = t->SelColumn + n;
  while (column < clo) {
    column += chi - clo + 1;
    --row;
  }
  while (column > chi) {
    column -= chi - clo + 1;
    ++row;
  }
  if (row < (rlo < 0 ? 0 : rlo) || row > rhi) return;
  Table_Select(t, row, column, 1);
}

// Draws a cell text at (x, y) clipped by the LCD clip window; '\' symbols and encoded characters.
void DrawCellText(const char* text, uint32_t encoding, int x, int y, int cellWidth) {
  const char* p = text;
  while (*p) {
    uint32_t code = uint8_t(*p);
    if (*p == '\\' && p[1]) {
      char a = p[1], b = p[2];
      uint32_t symbol = 0;
      // Steps over the first of two backslashes; the common code below draws one and steps over
      // the second.
      if (a == '\\') code = '\\', p += 1;
      else if ((a == 'b' && b == 'c') || (a == 'c' && b == 'b')) symbol = 0x2611;
      else if ((a == 'b' && b == 'e') || (a == 'c' && b == 'e')) symbol = 0x2610;
      else if (a == 'b' && b == 'x') symbol = 0x2612;
      else if (a == 'c' && b == 'm') symbol = 0x2713;
      else if (a == 'C' && b == 'M') symbol = 0x2714;
      if (symbol) {
        LcdState.textX = int16_t(x);
        LcdState.textY = int16_t(y);
        DrawSpecialSymbol(symbol);
        // Goes on where DrawSpecialSymbol left the text position, or one cell further if it did
        // not move it to the right.
        x = LcdState.textX > x ? LcdState.textX : x + cellWidth;
        p += 3;
        continue;
      }
    }
    if (code >= 0x80) {
      // The encoding is kept in bits 20 and 21 of the type flags that Table_GetCellText hands out.
      int32_t enc = int32_t((encoding >> 20) & 3);
      if (enc == ceANSI || enc == ceUnicode) {
        uint32_t cp = 0;
        int valid = 0;
        int used = STR_DecodeChar(p, enc, &cp, &valid);
        // At least one byte is consumed, otherwise an undecodable one would keep the loop in
        // place.
        if (used < 1) used = 1;
        char dos = 0;
        // Characters are drawn by their DOS code. One that the DOS set lacks, or that would turn
        // from a non-ASCII character into an ASCII code, is drawn as code 168 instead.
        code = STR_EncodeChar(cp, ceDOS, &dos, 1) == 1 && (cp < 0x80 || uint8_t(dos) >= 0x80) ? uint8_t(dos) : 168;
        p += used;
      } else {
        ++p;
      }
    } else {
      ++p;
    }
    LCD_DrawChar(x, y, code);
    x += cellWidth;
  }
}

int TextWidth(const char* text, int cellWidth) {
  int n = 0;
  for (const char* p = text; *p; ++p) {
    // A symbol sequence takes one cell: "\bcOK" counts 3 cells, 24 pixels at a cell width of 8.
    // Testing p[2] first keeps the jump from passing the end of the text.
    if (*p == '\\' && p[1] && p[2] && std::strchr("bcC", p[1])) {
      p += 2;
    }
    ++n;
  }
  return n * cellWidth;
}

}  // namespace

// Clearing the line maps makes Table_OfLine return null for every line, so no line reacts to
// events until its table is drawn again.
void Table_ModuleInit() {
  Table_Init(&defaultTable, 0);
  scaleX = scaleY = 1.0f;
  cellTextReported = 0;
  nesting = 0;
  std::memset(lineTable, 0, sizeof lineTable);
  std::memset(lineHasTable, 0, sizeof lineHasTable);
}

// The magic test lets the default table be used even before Table_ModuleInit has run.
tTable* Table_Default() {
  if (defaultTable.magic != TABLE_MAGIC) Table_Init(&defaultTable, 0);
  return &defaultTable;
}

// Fills a record with the defaults: 10 rows, 3 columns, cell selection and a full redraw pending.
// It overwrites the text member without releasing it, so a record whose text is in use needs
// ScriptVal_Clear first. Cell size and visible counts stay 0, which tells Table_InitMetrics to
// work them out.
void Table_Init(tTable* t, int line) {
  if (!t) return;
  std::memset(t, 0, sizeof *t);
  t->magic = TABLE_MAGIC;
  t->line = line;
  for (int i = 0; i < 10; ++i) Colours(t)[i] = kDefault;
  t->CurrBgGradient = int32_t(kDefault);
  t->barThickness = 30;
  t->defaultColumnWidth = 80;
  t->RowCount = 10;
  t->ColCount = 3;
  t->selMode = 1;
  t->RedrawFlags = -1;
  t->textOwner = OWNER_UNKNOWN;
  t->owner = OWNER_UNKNOWN;
}

// Called for the life of a script variable: mode 1 sets the record up, mode 2 releases it. Other
// modes change nothing.
int Table_TypeHandler(int mode, int32_t owner, uint32_t instance) {
  auto* t = static_cast<tTable*>(ScriptSpace_Span(instance, sizeof(tTable)));
  // The whole record must lie within script memory and start on a 4-byte boundary before its
  // members are touched.
  if (!t || (instance & 3)) return 0;
  if (mode == 1) {
    Table_Init(t, 0);
    t->owner = owner;
  } else if (mode == 2) {
    ScriptVal_Clear(&t->text);
    // With the magic gone, Table_OfLine no longer hands out this record to lines that still hold
    // its address.
    t->magic = 0;
  }
  return 0;
}

// The redraw request for a table. The line is stored counted from 1, and 0 means not shown yet, in
// which case just the flags are set for a later drawing.
void Table_Invalidate(tTable* t) {
  if (!t) return;
  t->RedrawFlags = -1;
  if (t->line > 0) MarkLineForRedraw(t->line - 1);
}

int Table_RedrawFlagsMember(ScriptContext* ctx, const ScriptTypeMember*, int mode, uint32_t address, uint32_t) {
  // The address given is that of the RedrawFlags member, so its offset is taken off to reach the
  // record, whose magic is then checked.
  auto* t = static_cast<tTable*>(ScriptSpace_Span(address - uint32_t(offsetof(tTable, RedrawFlags)), sizeof(tTable)));
  if (!t || t->magic != TABLE_MAGIC) return 11;
  if (mode == 0) return ScriptStack_PushInt(ctx, t->RedrawFlags) ? 48 : 0;
  int32_t v = 0;
  if (!ScriptStack_PopInt(ctx, &v)) return 49;
  t->RedrawFlags = v;
  // The value is stored in any case, but a redraw is requested only if one of the low three bits
  // is set: 8 is kept without marking a line.
  if (!(v & 7)) return 0;
  if (t->line > 0) {
    MarkLineForRedraw(t->line - 1);
  } else {
    // A record not yet shown (the script's variables were made anew after the page was drawn):
    // every table line looks again, and the one naming this variable binds it.
    for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n)
      if (Page.lines[n].elementKind == ELEM_TABLE) MarkLineForRedraw(n);
  }
  return 0;
}

const char* Table_FixedRowModeName(int mode) {
  static char number[16];
  // Modes outside 0 to 2 come back as digits in a static buffer, which the next such call
  // overwrites.
  if (mode >= 0 && mode < 3) return kFixedRowNames[mode];
  std::snprintf(number, sizeof number, "%d", mode);
  return number;
}

const char* Table_FixedColumnModeName(int mode) {
  static char number[16];
  if (mode >= 0 && mode < 3) return kFixedColumnNames[mode];
  std::snprintf(number, sizeof number, "%d", mode);
  return number;
}

// Reads one "key=value" and moves the cursor behind what it read. Returns 1 for an accepted
// parameter, 0 for an unknown key or a column index out of range, and 34 if the equals sign is
// missing.
int Table_ParseParam(const char** cursor, tTable* t, int apply) {
  const char* p = *cursor;
  SkipBlanks(&p);
  int key = STR_LookupKeyword(&p, kParams);
  if (key < 0) {
    while (STR_IsIdentChar(uint8_t(*p))) ++p;
    *cursor = p;
    return 0;
  }
  // The index may be written as w[2]=50 or w2=50; without one it is 0. Keys that need no index
  // read past it and ignore it.
  int index = 0;
  if (*p == '[') {
    ++p;
    index = ReadNumber(&p);
    SkipBlanks(&p);
    if (*p == ']') ++p;
  } else {
    // Any index past the ten columns is as wrong as the next one: the digits stop counting there.
    while (*p >= '0' && *p <= '9') {
      if (index <= TABLE_COLUMNS) index = index * 10 + (*p - '0');
      ++p;
    }
  }
  SkipBlanks(&p);
  if (*p != '=') {
    *cursor = p;
    return 34;
  }
  ++p;
  SkipBlanks(&p);
  char text[TABLE_TITLE + 1] = "";
  int32_t value = 0;
  bool isText = ((key == 1 || key == 2 || key == 15) && *p != '"') || (key >= 30 && key <= 35) ||
                ((key == 15 || key == 1 || key == 2) && *p == '"');
  if (isText) ReadText(&p, text, key == 15 ? TABLE_TITLE : TABLE_NAME);
  else if (key == 10) value = ReadModeName(&p, kFixedRowNames);
  else if (key == 11) value = ReadModeName(&p, kFixedColumnNames);
  else if (key == 7) value = ReadSelMode(&p);
  else if (key >= 20 && key <= 29) value = int32_t(INTP_ReadColorAt(&p));
  else value = ReadNumber(&p);
  *cursor = p;
  // Handler names are stored before apply is looked at, so they follow the definition text on
  // every drawing.
  if (key >= 30 && key <= 35) {
    for (int s = 0; s < TH_COUNT; ++s)
      if (kHandlerKey[s] == key) CopyName(t->handlerNames[s], text, TABLE_NAME);
    return 1;
  }
  // Without apply the value has been read but not stored. Table_DrawLine thereby finds the end of
  // the definition while values set by the script stay in force.
  if (!apply) return 1;
  switch (key) {
    case 1: CopyName(t->name, text, TABLE_NAME); break;
    case 2: CopyName(t->dataSourceName, text, TABLE_NAME); break;
    case 3: t->RowCount = Limited(value, kMaxCount); break;
    case 4: t->ColCount = Limited(value, kMaxCount); break;
    case 5: t->SelRow = Limited(value, kMaxCount); break;
    case 6: t->SelColumn = Limited(value, kMaxCount); break;
    case 7: t->selMode = value; break;
    case 8: t->BorderStyle = value; break;
    case 9: t->LineWidth = Limited(value, kMaxSize); break;
    case 10: t->FixedRowUsage = value; break;
    case 11: t->FixedColumnUsage = value; break;
    case 12: t->Scrollbars = value; break;
    case 15:
      // The index comes straight from the definition text, so it is checked before it reaches the
      // array.
      if (index < 0 || index >= TABLE_COLUMNS) return 0;
      CopyName(t->ColTitles[index], text, TABLE_TITLE);
      break;
    case 16: {
      if (index < 0 || index >= TABLE_COLUMNS) return 0;
      int32_t w = Scaled(value, scaleX);
      // Marks the layout as outdated only for a width that really differs, after scaling to the
      // display.
      if (t->ColWidths[index] != w) t->columnsChanged = 1;
      t->ColWidths[index] = w;
      break;
    }
    case 17: t->FixedRowHeight = Scaled(value, scaleY); break;
    case 18: t->DataRowHeight = Scaled(value, scaleY); break;
    default:
      if (key >= 20 && key <= 29) {
        Colours(t)[key - 20] = uint32_t(value);
        break;
      }
      return 0;
  }
  return 1;
}

// Reads a list of ",key=value" entries and stops at the first character that is not a comma,
// normally the closing parenthesis. The cursor must therefore stand at the first comma. Returns 1
// if at least one entry was accepted.
int Table_ParseDefinition(const char** cursor, tTable* t, int apply) {
  if (!t || !cursor || !*cursor) return 0;
  const DisplayPage* page = &Page;
  int dw = page->header.designWidth, dh = page->header.designHeight;
  int sw = LCD_GetWidth(), sh = LCD_GetHeight();
  // Sizes in a definition refer to the design of the page: a design width of 240 on a display 480
  // wide gives 2.0, and w0=50 becomes 100 pixels. A design or display size below 100 is taken as
  // unusable and leaves the factor at 1.
  scaleX = dw >= 100 && sw >= 100 ? float(sw) / float(dw) : 1.0f;
  scaleY = dh >= 100 && sh >= 100 ? float(sh) / float(dh) : 1.0f;
  if (apply) {
    // Table_WriteDefinition leaves out these values when they are zero or default. They have to be
    // reset before applying, or a value from an earlier definition would survive in the record.
    t->BorderStyle = t->Scrollbars = t->LineWidth = t->FixedRowUsage = t->FixedColumnUsage = 0;
    for (int i = 0; i < 10; ++i) Colours(t)[i] = kDefault;
  }
  int found = 0;
  const char* p = *cursor;
  for (;;) {
    SkipBlanks(&p);
    if (*p != ',') break;
    ++p;
    if (Table_ParseParam(&p, t, apply) == 1) found = 1;
  }
  *cursor = p;
  return found;
}

// Writes the table as definition text, leaving out what equals its default: a record fresh from
// Table_Init gives "\table(,rc=10,cc=3,sm=1)". Returns 0 for a buffer below 80 bytes.
int Table_WriteDefinition(const tTable* t, char* buffer, int size) {
  if (!t || !buffer || size < 80) return 0;
  int n = 0;
  // Asked before an entry is added, so that a full buffer ends the text between entries rather
  // than inside one. The add helper still cuts at the end of the buffer and keeps the closing
  // zero.
  auto room = [&](int need) { return size - n > need; };
  auto add = [&](const char* text) {
    int len = int(std::strlen(text));
    if (n + len >= size) len = size - n - 1;
    std::memcpy(buffer + n, text, size_t(len > 0 ? len : 0));
    n += len > 0 ? len : 0;
    buffer[n] = 0;
  };
  char part[160];
  add("\\table(");
  if (uint8_t(t->name[0]) > ' ') add(t->name);
  if (room(40) && t->dataSourceName[0]) {
    std::snprintf(part, sizeof part, ",ds=%s", t->dataSourceName);
    add(part);
  }
  const struct {
    const char* key;
    int32_t value;
  } ints[] = {{"rc", t->RowCount}, {"cc", t->ColCount},        {"bs", t->BorderStyle},      {"lw", t->LineWidth},
              {"fr", t->FixedRowUsage}, {"fc", t->FixedColumnUsage}, {"ss", t->Scrollbars}};
  for (const auto& i : ints) {
    // Zero and negative values are left out; Table_ParseDefinition resets the style values to 0 on
    // its own.
    if (i.value > 0 && room(40)) {
      std::snprintf(part, sizeof part, ",%s=%d", i.key, int(i.value));
      add(part);
    }
  }
  for (int i = 0; i < 10; ++i) {
    if (Colours(t)[i] == kDefault || !room(40)) continue;
    std::snprintf(part, sizeof part, ",%s=%s", kColourKeys[i], INTP_FormatColor(Colours(t)[i]));
    add(part);
  }
  int columns = Columns(t);
  for (int c = 0; c < columns; ++c) {
    if (!t->ColTitles[c][0] || !room(40)) continue;
    char title[TABLE_TITLE + 1];
    CopyName(title, t->ColTitles[c], sizeof title);
    // Room for the worst case: each of up to TABLE_TITLE characters escaped to two, two quotes and
    // the closing zero make 2 * TABLE_TITLE + 3.
    char quoted[2 * TABLE_TITLE + 4];
    WriteQuoted(quoted, sizeof quoted, title);
    std::snprintf(part, sizeof part, ",t%d=%s", c, quoted);
    add(part);
  }
  int written = 0;
  for (int c = 0; c < columns; ++c) {
    if (t->ColWidths[c] <= 0 || !room(40)) continue;
    std::snprintf(part, sizeof part, ",w%d=%d", c, int(t->ColWidths[c]));
    add(part);
    ++written;
  }
  if (t->FixedRowHeight > 0 && room(40)) {
    // The number behind frh and drh is the count of widths written before; Table_ParseParam reads
    // it as an index and ignores it for the two heights.
    std::snprintf(part, sizeof part, ",frh%d=%d", written, int(t->FixedRowHeight));
    add(part);
  }
  if (t->DataRowHeight > 0 && room(40)) {
    std::snprintf(part, sizeof part, ",drh%d=%d", written, int(t->DataRowHeight));
    add(part);
  }
  if (room(40)) {
    if (t->SelRow > 0) std::snprintf(part, sizeof part, ",sr=%d", int(t->SelRow)), add(part);
    if (t->SelColumn > 0) std::snprintf(part, sizeof part, ",sc=%d", int(t->SelColumn)), add(part);
    std::snprintf(part, sizeof part, ",sm=%d", int(t->selMode));
    add(part);
  }
  for (int s = 0; s < TH_COUNT; ++s) {
    if (!t->handlerNames[s][0] || !room(50)) continue;
    std::snprintf(part, sizeof part, ",%s=%s", kHandlerKeys[s], t->handlerNames[s]);
    add(part);
  }
  add(")");
  return 1;
}

// Finds out what the data source name stands for: 0 nothing usable, 0x8000 a function or procedure
// taking two integers first, 2048 a script variable, 0x10000 another symbol. Table_GetCellText
// reads cells itself for 2048 and for no other kind.
void Table_BindDataSource(tTable* t) {
  if (!t) return;
  t->dataSourceKind = 0;
  t->dataSourceSlot = 0;
  ScriptContext* ctx = GetScriptContext();
  if (!t->dataSourceName[0] || !ScriptReady()) return;
  const ScriptSymbol* s = FindSymbol(ctx, 0, t->dataSourceName);
  if (!s) return;
  if (SymbolIsProcOrFunc(s)) {
    // Only the low byte of a parameter type is compared, so flag bits above it do not matter.
    if (s->paramCount >= 2 && (s->paramTypes[0] & 0xFF) == ST_INT && (s->paramTypes[1] & 0xFF) == ST_INT)
      t->dataSourceKind = 0x8000;
    return;
  }
  int32_t ref = -1;
  const ScriptGlobalSlot* g = LookupScriptVariable(ctx, 0, t->dataSourceName, &ref);
  if (g && ref >= 0) {
    t->dataSourceKind = 2048;
    t->dataSourceSlot = uint32_t(ref);
  } else {
    t->dataSourceKind = 0x10000;
  }
}

// Turns handler names into flags. A flag is set if the name is a procedure or function with 3 or 4
// parameters whose signature suits the event. The other functions look at the flag first, so a
// misspelled name acts like no handler.
void Table_BindHandlers(tTable* t) {
  if (!t) return;
  // Cleared before the early return, so that a handler bound earlier does not stay on when the
  // script is gone.
  for (uint32_t& h : t->handlers) h = 0;
  if (!ScriptReady() || AddressOf(t) == 0) return;   // the default table has no script behind it
  for (int s = 0; s < TH_COUNT; ++s) {
    if (!t->handlerNames[s][0]) continue;
    const ScriptSymbol* sym = FindSymbol(GetScriptContext(), 0, t->handlerNames[s]);
    if (sym && SymbolIsProcOrFunc(sym) && (sym->paramCount == 3 || sym->paramCount == 4) &&
        HandlerSignatureMatches(sym, kHandlerKind[s]))
      t->handlers[s] = 1;
  }
}

namespace {
// Calls a handler with the table, a row, a column and a text. The text travels through the table's
// own text member: it is set before the call and, if the handler returned nonzero, copied out
// after it. Returns the handler's result, or 0 if it could not be called.
int CallHandlerWithText(tTable* t, int slot, int row, int column, const char* given, char* text, int size) {
  if (!t || slot < 0 || slot >= TH_COUNT) return 0;
  const ScriptSymbol* s = HandlerSymbol(t, slot);
  uint32_t at = AddressOf(t);
  if (!s || !at) return 0;
  // Limits handlers that set off table handlers in turn, which could otherwise go on until the
  // stack is used up.
  if (nesting >= TABLE_MAX_NESTING) return 0;
  // The handler's text argument refers to a string of the table: empty, or the text handed over.
  ScriptVal_SetString(&t->text, given ? given : "", ST_STRING, t->textOwner);
  ScriptStackCell cells[4] = {};
  cells[0].value = {STF_RAWPTR | kTableType, at};
  cells[0].owner = OWNER_UNKNOWN;
  cells[1].value = {ST_INT, uint32_t(row)};
  cells[2].value = {ST_INT, uint32_t(column)};
  // Passed as a reference by script address, so what the handler assigns lands in t->text and can
  // be read after the call.
  cells[3].value = {STF_REF | ST_STRING, at + uint32_t(offsetof(tTable, text))};
  cells[3].owner = t->textOwner;
  // The text argument is dropped for a handler declared with three parameters. Table_BindHandlers
  // admits just 3 or 4.
  int count = s->paramCount >= 4 ? 4 : 3;
  ++nesting;
  int result = HandleEvent(nullptr, s, cells, 0, kHandlerKind[slot], count);
  --nesting;
  // The output is emptied even if the handler returned 0, so the caller does not see an old text.
  if (text && size > 1) {
    text[0] = 0;
    if (result && ScriptBaseType(t->text.type) == ST_STRING) {
      const char* v = ScriptVal_Text(&t->text);
      if (v) CopyName(text, v, size_t(size));
    }
  }
  return result;
}
}  // namespace

int Table_CallHandler(tTable* t, int slot, int row, int column, char* text, int size) {
  return CallHandlerWithText(t, slot, row, column, nullptr, text, size);
}

int Table_GetEditText(tTable* t, int row, int column, char* text, int size) {
  if (!t || !t->handlers[TH_EDIT_TEXT] || !text || size < 2) return 0;
  return CallHandlerWithText(t, TH_EDIT_TEXT, row, column, nullptr, text, size) ? 1 : 0;
}

int Table_SetEditText(tTable* t, int row, int column, const char* text) {
  if (!t || !t->handlers[TH_SET_EDIT_TEXT]) return 0;
  int result = CallHandlerWithText(t, TH_SET_EDIT_TEXT, row, column, text ? text : "", nullptr, 0);
  // The new text is not kept here. The redraw asks for the cell texts again and shows what the
  // script made of it.
  if (result) Table_Invalidate(t);
  return result ? 1 : 0;
}

// Text of one cell: first from the script's cell text handler, if it is bound, the page runs and
// it returns nonzero, then from the two-dimensional array named as data source, else empty. The
// handled flag reports the handler alone, so the title and row number cells know when to fall
// back.
const char* Table_GetCellText(tTable* t, int row, int column, uint32_t* encoding, int* handled) {
  if (encoding) *encoding = 0;
  if (handled) *handled = 0;
  cellText[0] = 0;
  if (!t) return cellText;
  if (t->handlers[TH_CELL_TEXT] && ScriptReady() && RunMode == 1) {
    if (Table_CallHandler(t, TH_CELL_TEXT, row, column, cellText, sizeof cellText)) {
      if (encoding) *encoding = t->text.type & STF_ENCODING;
      if (handled) *handled = 1;
      return cellText;
    }
  }
  if (t->dataSourceKind == 2048 && row >= 0 && column >= 0) {
    int32_t ref = -1;
    const ScriptGlobalSlot* g =
        ScriptReady() ? LookupScriptVariable(GetScriptContext(), 0, t->dataSourceName, &ref) : nullptr;
    // The variable is looked up again by name for each cell. It must be a two-dimensional array
    // that has its storage, or the cell shows the message below.
    if (!g || !(g->value.type & STF_DIM2) || !g->value.payload) {
      std::snprintf(cellText, sizeof cellText, "can't access array");
      return cellText;
    }
    uint32_t header = g->value.payload;
    const auto* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(header, sizeof(tArrayHeader)));
    // The upper bounds are compared before the address is asked for; negative indexes were turned
    // away above. A table larger than its array shows the message in the cells beyond it.
    uint32_t a = h && row < h->size[0] && column < h->size[1] ? ScriptArray_ElementAddress(header, row, column, 0) : 0;
    if (!a) {
      std::snprintf(cellText, sizeof cellText, "can't access array");
      return cellText;
    }
    uint32_t et = h->type;
    switch (ScriptBaseType(et) & 0xFF) {
      case ST_INT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16:
        std::snprintf(cellText, sizeof cellText, "%d", int(ScriptArray_ElementAsInt(header, row, column, 0)));
        break;
      case ST_FLOAT:
        std::snprintf(cellText, sizeof cellText, "%f", ScriptArray_ElementAsDouble(header, row, column, 0));
        break;
      case ST_STRING: {
        uint32_t textAt = ScriptSpace_Read32(a);
        // At most 255 characters are taken, which leaves the last byte of the buffer for the
        // closing zero.
        uint32_t len = ScriptSpace_TextLen(textAt, sizeof cellText - 1);
        if (len) std::memcpy(cellText, ScriptSpace_Text(textAt), len);
        cellText[len] = 0;
        if (encoding) *encoding = et & STF_ENCODING;
        break;
      }
      default: break;
    }
  }
  return cellText;
}

namespace {
// The character cell of the current font as the table's texts are drawn: the glyph times the zoom
// in force (a page stretched for a larger screen draws its texts zoomed), so that cells, rows and
// text widths are measured in the pixels the characters take.
void FontCell(int* width, int* height) {
  // Called for its effect on LcdState.font, which the next two lines read; no result is asked for.
  LCD_LookupGlyph('Q', nullptr, nullptr);
  *width = LcdState.font.cellWidth;
  *height = LcdState.font.cellHeight;
}
}  // namespace

// Gives a table estimates to lay out with before its first drawing. Only members that are still 0
// or less are filled, and Table_Draw later replaces the visible counts by measured ones.
void Table_InitMetrics(tTable* t) {
  if (!t) return;
  if (t->cellWidth <= 0 || t->cellHeight <= 0) {
    int w = 0, h = 0;
    FontCell(&w, &h);
    t->cellWidth = w;
    t->cellHeight = h;
    if (t->cellWidth <= 0) t->cellWidth = 8;
    if (t->cellHeight <= 0) t->cellHeight = 8;
  }
  // A row is taken as one and a half text heights, at least 8 pixels: a cell height of 16 gives
  // 24, so a table 240 high starts with 10 rows.
  int rowHeight = t->cellHeight * 3 / 2 > 8 ? t->cellHeight * 3 / 2 : 8;
  if (t->visibleRows <= 0) t->visibleRows = t->Height / rowHeight;
  if (t->visibleColumns <= 0) t->visibleColumns = t->Width / (t->defaultColumnWidth > 0 ? t->defaultColumnWidth : 80);
}

// Columns with a defined width keep it, and the rest share what is left. With 300 pixels, 3
// columns, lines of 1 and the first width 100, there remain 300 - 4 - 100 = 196, so the two open
// columns get 98 each.
void Table_LayoutColumns(tTable* t) {
  if (!t) return;
  int available = t->ax2 - t->ax1;
  // The inner area is known only after a first Table_Draw; until then it is estimated from the
  // width and the border.
  if (available <= 0) available = t->Width - 2 * BorderThickness(t->BorderStyle);
  if (t->ColCount > TABLE_COLUMNS) t->ColCount = TABLE_COLUMNS;
  int columns = Columns(t);
  int free = available - (columns + 1) * t->LineWidth;
  int open = 0;
  for (int c = 0; c < columns; ++c) {
    if (t->ColWidths[c] > 0) free -= t->ColWidths[c];
    else ++open;
  }
  if (open > 1) free /= open;
  int before = 0, after = 0;
  for (int c = 0; c < TABLE_COLUMNS; ++c) before += t->widths[c];
  for (int c = 0; c < TABLE_COLUMNS; ++c) {
    // If the fixed widths leave too little or a negative rest, the open columns still get
    // kMinColumn. The table then becomes wider than its area and has to be scrolled.
    t->widths[c] = c >= columns ? 0 : t->ColWidths[c] > 0 ? t->ColWidths[c] : free > kMinColumn ? free : kMinColumn;
    after += t->widths[c];
  }
  t->columnsChanged = 0;
  // True when the total width crosses the available width in either direction. In that case the
  // scroll range is worked out again, and the rows are marked for Table_DrawLine to lay out next.
  if ((before > available) != (after > available)) {
    t->rowsChanged = 1;
    Table_LayoutScrollbars(t);
    t->RedrawFlags = -1;
  }
}

void Table_LayoutRows(tTable* t) {
  if (!t) return;
  int h = t->cellHeight * 3 / 2;
  // Heights the definition gave stay; missing or too small ones take one and a half text rows.
  if (t->FixedRowHeight < t->cellHeight) t->FixedRowHeight = h;
  if (t->DataRowHeight < t->cellHeight) t->DataRowHeight = h;
  t->rowsChanged = 0;
}

// ---- Scroll bar windows ----
// Each table line owns up to two scroll bar windows in line-window slots: [0] horizontal, [1]
// vertical. The scroll records live here, beside the windows, since the table record holds no host
// pointer. A window counts only while its scroll record still names it (the bar clears the record
// when it is destroyed, which the page switch does to every line window).
namespace {

constexpr uint32_t kBarStyle = 0x90000000u;

struct LineBars {
  MWin_Window* window[2];
  MWin_ScrollInfo info[2];
};
LineBars lineBars[MAX_COMMANDS_PER_PAGE];

// Returns the window of a bar (k 0 horizontal, 1 vertical), or null if it is gone. Go through this
// instead of the stored pointer: SyncBars then makes a new window, and Table_Draw paints the bar
// itself.
MWin_Window* LiveBar(int line, int k) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return nullptr;
  MWin_Window* w = lineBars[line].window[k];
  if (!w || lineBars[line].info[k].bar != w || w->ctx.marker != GFX_MARKER) return nullptr;
  // Still one of the window manager's windows (a restart of the window system forgets them).
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i)
    if (MWin_TopLevelSlot(i) == w) return w;
  return nullptr;
}

void CallScrollHandler(tTable* t) {
  if (t->handlers[TH_SCROLL]) Table_CallHandler(t, TH_SCROLL, t->firstRow, t->firstColumn, nullptr, 0);
}

// A bar moved its thumb: its position becomes the first visible row or column.
int32_t BarNotify(MWin_ScrollInfo* info, MWin_Window*, int32_t message, int32_t, int32_t) {
  if (message != MWM_HSCROLL && message != MWM_VSCROLL) return -1;   // the pen: the bar's own work
  // A notification carries the scroll record and no line, so the line is found by the record's
  // address. If none matches, line stays -1 and Table_OfLine returns null.
  int line = -1;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE && line < 0; ++n)
    if (info == &lineBars[n].info[0] || info == &lineBars[n].info[1]) line = n;
  tTable* t = Table_OfLine(line);
  if (!t) return 0;
  bool vertical = message == MWM_VSCROLL;
  int32_t& first = vertical ? t->firstRow : t->firstColumn;
  // A report without a new position causes neither a redraw nor a call of the scroll handler.
  if (info->position != first) {
    first = info->position;
    (vertical ? t->vPos : t->hPos) = first;
    Table_Invalidate(t);
    CallScrollHandler(t);
  }
  return 0;
}

// Creates, places, fills and shows the bars the table switches on; hides the others.
void SyncBars(tTable* t) {
  int line = t->line - 1;
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || !MWin_IsRunning()) return;
  const bool shown[2] = {t->hBarShown != 0, t->vBarShown != 0};
  const int thick = t->barThickness > 0 ? t->barThickness : 1;
  for (int k = 0; k < 2; ++k) {
    MWin_Window* w = LiveBar(line, k);
    if (!shown[k]) {
      // A bar switched off is hidden, not destroyed, so that switching it on again reuses the
      // window.
      if (w && (w->style & MWS_VISIBLE)) MWin_ShowWindow(w, 0);
      continue;
    }
    MWin_ScrollInfo& info = lineBars[line].info[k];
    if (!w) {
      MWin_Window* slot = AllocLineWindow();
      if (!slot) continue;
      // The scroll record is set up before the window is created, because the window is given its
      // address. It stays in lineBars, as it must outlast this call.
      info = MWin_ScrollInfo{};
      info.kind = k == 0 ? MWS_HSCROLL : MWS_VSCROLL;
      info.notify = BarNotify;
      w = MWin_CreateWindow(slot, "Scrollbar", "", kBarStyle, &info, 0, 0, 1, 1, nullptr, 0);
      if (!w) {
        slot->ctx.marker = 0;   // give the reserved slot back
        continue;
      }
      lineBars[line].window[k] = w;
    }
    info.position = k == 0 ? t->firstColumn : t->firstRow;
    info.maximum = k == 0 ? t->hMax : t->vMax;
    info.page = k == 0 ? t->hPage : t->vPage;
    // When both bars are shown, each is shortened by the thickness of the other, so they do not
    // overlap in the lower right corner.
    if (k == 1) MWin_MoveWindow(w, t->X + t->Width - thick, t->Y, thick, t->Height - (shown[0] ? thick : 0), 0);
    else MWin_MoveWindow(w, t->X, t->Y + t->Height - thick, t->Width - (shown[1] ? thick : 0), thick, 0);
    MWin_UpdateScrollThumb(w);
    if (!(w->style & MWS_VISIBLE)) MWin_ShowWindow(w, 8);
  }
}

}  // namespace

MWin_Window* Table_ScrollBarWindow(int line, int vertical) { return LiveBar(line, vertical ? 1 : 0); }

// Works out which bars are shown, their ranges and page sizes from the record, then brings the
// windows in line. Scrollbars is 1 for horizontal, 2 for vertical and 3 for both.
void Table_LayoutScrollbars(tTable* t) {
  if (!t) return;
  t->hBarShown = t->Scrollbars == 1 || t->Scrollbars == 3;
  t->vBarShown = t->Scrollbars == 2 || t->Scrollbars == 3;
  int page = t->visibleRows - (t->FixedRowUsage ? 1 : 0);
  if (page < 0) page = 0;
  t->vPage = page;
  // Highest scroll offset of the rows: RowCount 10 with 6 visible rows and a fixed one gives a
  // page of 5 and a maximum of 10 - 5 - 1 = 4.
  t->vMax = t->RowCount - page - (t->FixedRowUsage ? 1 : 0);
  if (t->vMax < 0) t->vMax = 0;
  t->vPos = t->firstRow;
  int columns = Columns(t);
  int left = t->Width - 2 * BorderThickness(t->BorderStyle) - t->LineWidth;
  if (t->vBarShown) left -= t->barThickness;
  if (t->FixedColumnUsage) left -= (t->widths[0] > kMinColumn ? t->widths[0] : kMinColumn) + t->LineWidth;
  int fit = 0;
  // Counts from the last column backwards how many whole columns fit, since those are the ones in
  // view when scrolled to the end.
  for (int c = columns - 1; c >= (t->FixedColumnUsage ? 1 : 0); --c) {
    int w = (t->widths[c] > kMinColumn ? t->widths[c] : kMinColumn) + t->LineWidth;
    if (left < w) break;
    left -= w;
    ++fit;
  }
  t->hMax = columns - fit;
  if (t->hMax < 0) t->hMax = 0;
  // Part of the range that corresponds to the fitting columns, rounded up: with 10 columns, 4
  // fitting and a maximum of 6, (24 + 9) / 10 gives 3. Results below 2 are stored as 0, no page.
  t->hPage = columns ? (t->hMax * fit + columns - 1) / columns : 0;
  if (t->hPage < 2) t->hPage = 0;
  // Comes last because SyncBars copies the range, page and position set above into the bar
  // windows.
  t->hPos = t->firstColumn;  SyncBars(t);
}

// Top edge of the j-th row on the screen, which is not the row number: scrolling does not change
// it. Slot 0 has the fixed row height, the others the data row height. With ay1 10, lines of 1 and
// heights 24 and 20, slot 2 starts at 10 + 25 + 21 = 56.
int Table_RowTop(const tTable* t, int j) {
  int y = t->ay1;
  if (t->LineWidth > 2) y += (t->LineWidth - 1) / 2;
  if (j > 0) y += t->FixedRowHeight + t->LineWidth + (j - 1) * (t->DataRowHeight + t->LineWidth);
  return y;
}

// Left edge of the k-th column on the screen. A fixed column stays in slot 0, the later slots skip
// the scrolled columns. With widths 30, 50, 60, 70, lines of 1, a fixed column and firstColumn 1,
// slot 2 starts at ax1 + 31 + 61.
int Table_ColumnLeft(const tTable* t, int k) {
  int x = t->ax1;
  if (t->LineWidth > 2) x += (t->LineWidth - 1) / 2;
  int i = 0;
  if (k > 0 && t->FixedColumnUsage) {
    x += t->widths[0] + t->LineWidth;
    i = 1;
  }
  // The further visible columns are the scrolled ones: column i shows column i + first visible.
  for (; i < k; ++i) {
    int c = i + t->firstColumn;
    // Callers ask for the slot behind the last one to get its right edge, which can lead past the
    // width array; such columns count as 0 wide.
    x += (c >= 0 && c < TABLE_COLUMNS ? t->widths[c] : 0) + t->LineWidth;
  }
  return x;
}

// Moves the selection, limited to the selectable range. Bit 1 of flags also scrolls it into view,
// bit 2 leaves the select handler out. Returns 0 if the selection is already there, which keeps
// repeated pen events from calling the handler again.
int Table_Select(tTable* t, int row, int column, int flags) {
  if (!t) return 0;
  int lo, hi;
  SelectableRows(t, &lo, &hi);
  // The upper limit goes first so that the lower one wins in an empty range: with RowCount 0 the
  // range is 0..-1 and the row ends up as 0.
  if (row > hi) row = hi;
  if (row < lo) row = lo;
  SelectableColumns(t, &lo, &hi);
  if (column > hi) column = hi;
  if (column < lo) column = lo;
  if (row == t->SelRow && column == t->SelColumn) return 0;
  // If the handler returns nonzero, SelRow and SelColumn are left as they are and just a redraw is
  // requested.
  if (!(flags & 2) && t->handlers[TH_SELECT] && Table_CallHandler(t, TH_SELECT, row, column, nullptr, 0)) {
    Table_Invalidate(t);
    return 1;
  }
  t->SelRow = row;
  t->SelColumn = column;
  if (flags & 1) ScrollToSelection(t);
  Table_Invalidate(t);
  return 1;
}

// Translates a pen position into row and column numbers as Table_Select uses them, with -1 for the
// title row and for the row number column. Returns 0 without touching the outputs if no cell is
// hit.
int Table_HitTest(const tTable* t, int x, int y, int* row, int* column) {
  if (!t || x < t->ax1 || x > t->ax2 || y < t->ay1 || y > t->ay2) return 0;
  // -1 is a valid result, so a value far outside the numbering marks "nothing found".
  int hitColumn = -100, hitRow = -100;
  // Only cells the table has are hit: RowCount and ColCount count the fixed row and column too.
  for (int k = 0; k < t->visibleColumns + 1 && k < TABLE_COLUMNS && k + t->firstColumn < Columns(t); ++k) {
    int left = Table_ColumnLeft(t, k), next = Table_ColumnLeft(t, k + 1);
    // The grid line behind a cell counts as part of it. Neighbouring ranges overlap by that line,
    // and the earlier slot wins because the loop ends at the first hit.
    if (x >= left && x < next + t->LineWidth) {
      bool fixed = t->FixedColumnUsage && k == 0;
      hitColumn = fixed ? (t->FixedColumnUsage == 1 ? -1 : 0)
                        : (t->FixedColumnUsage == 1 ? k - 1 : k) + t->firstColumn;
      break;
    }
  }
  for (int j = 0; j < t->visibleRows + 1 && j + t->firstRow < t->RowCount; ++j) {
    int top = Table_RowTop(t, j), next = Table_RowTop(t, j + 1);
    if (y >= top && y < next + t->LineWidth) {
      bool fixed = t->FixedRowUsage && j == 0;
      // Slot to row number: with a title row and firstRow 3, slot 2 is row 2 - 1 + 3 = 4.
      // Table_Draw numbers its cells the same way, and the two must agree for the pen to hit what
      // is shown.
      hitRow = fixed ? (t->FixedRowUsage == 1 ? -1 : 0) : (t->FixedRowUsage == 1 ? j - 1 : j) + t->firstRow;
      break;
    }
  }
  if (hitColumn == -100 || hitRow == -100) return 0;
  *row = hitRow;
  *column = hitColumn;
  return 1;
}

// Paints background, border, cells, grid, selection frame and bars, in this order. On the way it
// measures the inner area and the visible counts, which scrolling and Table_HitTest use later. The
// clip window and line colours are put back at the end.
void Table_Draw(int line, tTable* t) {
  if (!t) return;
  int x1 = t->X, y1 = t->Y, x2 = t->X + t->Width - 1, y2 = t->Y + t->Height - 1;
  int sw = LCD_GetWidth(), sh = LCD_GetHeight();
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > sw - 1) x2 = sw - 1;
  if (y2 > sh - 1) y2 = sh - 1;
  if (x2 < x1 || y2 < y1 || t->Width <= 0 || t->Height <= 0) return;
  // Catches members changed directly, without a redraw request: a different sum forces a full
  // redraw and a new scroll range.
  uint32_t sum = DefinitionSum(t);
  if (sum != t->definitionSum) {
    t->definitionSum = sum;
    t->RedrawFlags = -1;
    Table_LayoutScrollbars(t);
  }
  // Taken before any colour is set, since "default" in a table colour means the colour of the
  // display line, and both are restored at the end.
  uint16_t lineFg = LcdState.fg, lineBg = LcdState.bg;
  uint16_t dataFg = Resolve(t->FgColor, lineFg), dataBg = Resolve(t->BgColor, lineBg);
  uint16_t grid = Resolve(t->GridColor, dataFg);
  LCD_Rect savedClip{};
  LCD_GetClipWindow(&savedClip);
  LCD_SetClipWindowXY(x1, y1, x2, y2);
  LCD_SetFgColor(dataFg);
  LCD_SetBgColor(dataBg);
  // The background is filled only on request through bit 4, which -1 includes. The cells below are
  // painted on each call.
  if (t->RedrawFlags & 4 || t->RedrawFlags == -1) LCD_FillBox(x1, y1, x2, y2, 0, 0);
  // Border.
  bool small = sw <= 128;
  int bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
  LCD_SetFgColor(grid);
  switch (t->BorderStyle) {
    case 1:
      ++bx1, ++by1, --bx2, --by2;
      LCD_DrawLine(bx1, by1, bx2, by1, 1, 0xFFFF, 0);
      LCD_DrawLine(bx1, by2, bx2, by2, 1, 0xFFFF, 0);
      LCD_DrawLine(bx1, by1, bx1, by2, 1, 0xFFFF, 0);
      LCD_DrawLine(bx2, by1, bx2, by2, 1, 0xFFFF, 0);
      ++bx1, ++by1, --bx2, --by2;
      break;
    case 2: {
      // The frame is drawn shorter by the shadow's width, and the two filled boxes form the shadow
      // at the bottom and right. The inner area shrinks by the same amount on those sides.
      int shadow = small ? 2 : 3;
      ++bx1, ++by1, --bx2, --by2;
      LCD_DrawLine(bx1, by1, bx2 - shadow, by1, 1, 0xFFFF, 0);
      LCD_DrawLine(bx1, by1, bx1, by2 - shadow, 1, 0xFFFF, 0);
      LCD_FillBox(bx1 + shadow, by2 - shadow + 1, bx2, by2, 0xFF, 0xFF);
      LCD_FillBox(bx2 - shadow + 1, by1 + shadow, bx2, by2, 0xFF, 0xFF);
      bx2 -= shadow, by2 -= shadow;
      ++bx1, ++by1;
      break;
    }
    case 3: case 4: {
      int bar = small ? 1 : 3;
      ++bx1, ++by1, --bx2, --by2;
      LCD_FillBox(bx1 + 2, by1, bx2 - 2, by1 + bar - 1, 0xFF, 0xFF);
      LCD_FillBox(bx1 + 2, by2 - bar + 1, bx2 - 2, by2, 0xFF, 0xFF);
      LCD_FillBox(bx1, by1 + 2, bx1 + bar - 1, by2 - 2, 0xFF, 0xFF);
      LCD_FillBox(bx2 - bar + 1, by1 + 2, bx2, by2 - 2, 0xFF, 0xFF);
      if (small) {
        ++bx1, ++by1, --bx2, --by2;
      } else {
        bx1 += 4, by1 += 3, bx2 -= 3, by2 -= 3;
      }
      break;
    }
    default: break;
  }
  // The area inside the border, from which Table_RowTop, Table_ColumnLeft and Table_HitTest
  // calculate. It must be set before the first of them is used below.
  t->ax1 = bx1, t->ay1 = by1, t->ax2 = bx2, t->ay2 = by2;
  // Metrics and layout.
  int cw = 0, ch = 0;
  FontCell(&cw, &ch);
  // Column, row and scroll sizes derive from the character cell, so a changed font needs a new
  // layout before anything is measured.
  if (cw > 0 && ch > 0 && (cw != t->cellWidth || ch != t->cellHeight)) {
    t->cellWidth = cw;
    t->cellHeight = ch;
    Table_LayoutScrollbars(t);
    Table_LayoutColumns(t);
    Table_LayoutRows(t);
  }
  // The bar strips are taken off the cell area, while bx2 and by2 keep the full area for painting
  // the bars.
  if (t->vBarShown) t->ax2 = bx2 - t->barThickness - 2;
  if (t->hBarShown) t->ay2 = by2 - t->barThickness - 2;
  int rows = 0;
  // Counts the rows that fit whole. With an area from 0 to 100 and a spacing of 25, slot 4 starts
  // exactly at 100 and gives 4 rows; with an area ending at 99 it gives 3. The bound of 1000 ends
  // the search when rows have no height.
  for (int j = 0; j < 1000; ++j) {
    int top = Table_RowTop(t, j);
    if (top >= t->ay2) {
      rows = top > t->ay2 ? j - 1 : j;
      break;
    }
  }
  if (rows < 0) rows = 0;
  int columns = 0;
  while (columns < TABLE_COLUMNS && Table_ColumnLeft(t, columns) < t->ax2) ++columns;
  // The scroll range depends on the visible counts, so it is renewed when the measured counts
  // differ from the ones used so far.
  if (rows != t->visibleRows || columns != t->visibleColumns) {
    t->visibleRows = rows;
    t->visibleColumns = columns;
    Table_LayoutScrollbars(t);
  }
  // Cells.
  t->hasSelectionFrame = 0;
  int allColumns = Columns(t);
  LCD_SetClipWindowXY(t->ax1, t->ay1, t->ax2, t->ay2);
  int lastRow = 0, lastColumn = 0;
  // Runs one slot past the whole rows, so a row cut off by the lower edge is painted too.
  for (int j = 0; j <= rows; ++j) {
    bool fixedRow = t->FixedRowUsage && j == 0;
    int row = fixedRow ? (t->FixedRowUsage == 1 ? -1 : 0)
                       : (t->FixedRowUsage == 1 ? j - 1 : j) + t->firstRow;
    // RowCount counts the rows of the grid, the fixed row included, as the selection does: a
    // title row leaves RowCount - 1 data rows.
    if (j + t->firstRow >= t->RowCount) break;
    lastRow = j;
    for (int k = 0; k <= columns && k < TABLE_COLUMNS; ++k) {
      bool fixedColumn = t->FixedColumnUsage && k == 0;
      int column = fixedColumn ? (t->FixedColumnUsage == 1 ? -1 : 0)
                               : (t->FixedColumnUsage == 1 ? k - 1 : k) + t->firstColumn;
      if (k + t->firstColumn >= allColumns) break;
      lastColumn = k;
      // Two pixels on each side stay free between the cell's filling and its neighbours, where the
      // grid lines run.
      int cx1 = Table_ColumnLeft(t, k) + 2, cx2 = Table_ColumnLeft(t, k + 1) - 2;
      int cy1 = Table_RowTop(t, j) + 2, cy2 = Table_RowTop(t, j + 1) - 2;
      if (cx2 > t->ax2) cx2 = t->ax2;
      if (cy2 > t->ay2) cy2 = t->ay2;
      if (cx1 > cx2 || cy1 > cy2) continue;
      uint32_t fg = t->FgColor, bg = t->BgColor, gradient = t->BgGradient;
      // Title colours replace the data colours where they are set, and the selection colours below
      // replace both, so the later test wins.
      if (fixedRow || fixedColumn) {
        if (t->TitleFgColor != kDefault) fg = t->TitleFgColor;
        if (t->TitleBgColor != kDefault) bg = t->TitleBgColor;
        if (t->TitleBgGradient != kDefault) gradient = t->TitleBgGradient;
      }
      // One mode applies even if several bits are set: row before column before cell.
      bool selected = (t->selMode & 2) ? row == t->SelRow
                      : (t->selMode & 4) ? column == t->SelColumn
                      : (t->selMode & 1) ? row == t->SelRow && column == t->SelColumn
                                         : false;
      if (selected) {
        bool changes = false;
        if (t->SelectedFgColor != kDefault) fg = t->SelectedFgColor, changes = true;
        if (t->SelectedBgColor != kDefault) bg = t->SelectedBgColor, changes = true;
        if (t->SelectedBgGradient != kDefault) gradient = t->SelectedBgGradient, changes = true;
        // Without a selection colour the selection would not show, so a frame is noted for drawing
        // after the grid. The 2 pixels undo the cell's margin.
        if (!changes) {
          t->hasSelectionFrame = 1;
          t->selectionFrame[0] = cx1 - 2, t->selectionFrame[1] = cy1 - 2;
          t->selectionFrame[2] = cx2 + 2, t->selectionFrame[3] = cy2 + 2;
        }
      }
      // Stored before the cell text is fetched, so that a handler looking at the record finds the
      // colours of the cell being drawn.
      t->CurrFgColor = Resolve(fg, lineFg);
      t->CurrBgColor = Resolve(bg, lineBg);
      t->CurrBgGradient = gradient == kDefault ? int32_t(kDefault) : ColorToRGB565(gradient);
      LCD_SetFgColor(uint16_t(t->CurrFgColor));
      LCD_SetBgColor(uint16_t(t->CurrBgColor));
      if (gradient != kDefault) LCD_FillGradient(cx1, cy1, cx2, cy2, 0, uint16_t(t->CurrBgColor), uint16_t(t->CurrBgGradient));
      else LCD_FillBox(cx1, cy1, cx2, cy2, 0, 0);
      // Text.
      const char* text = "";
      uint32_t encoding = 0;
      bool centred = false;
      char number[16];
      if (fixedRow && t->FixedRowUsage == 1) {
        centred = true;
        int handled = 0;
        // The handler may supply titles as well; the title from the definition is used if it is
        // not bound or returned 0.
        if (t->handlers[TH_CELL_TEXT]) text = Table_GetCellText(t, row, column, &encoding, &handled);
        if (!handled) {
          // With a fixed column the titles count the fixed column as title 0.
          int c = t->FixedColumnUsage ? (k > 0 ? k + t->firstColumn : 0) : column;
          text = c >= 0 && c < TABLE_COLUMNS ? t->ColTitles[c] : "";
        }
      } else if (fixedColumn && t->FixedColumnUsage == 1) {
        centred = true;
        int handled = 0;
        if (t->handlers[TH_CELL_TEXT]) text = Table_GetCellText(t, row, column, &encoding, &handled);
        if (!handled) {
          // Row numbers shown start at 1 for the first data row. Behind a fixed row of user data
          // that row already has index 1; otherwise it has index 0 and needs the 1 added.
          std::snprintf(number, sizeof number, "%d", t->FixedRowUsage == 2 ? row : row + 1);
          text = number;
        }
      } else {
        text = Table_GetCellText(t, row, column, &encoding, nullptr);
      }
      char shown[256];
      CopyName(shown, text, sizeof shown);
      const char* body = shown;
      int align = centred ? 2 : 0;
      // A leading \al, \ar or \ac sets the alignment and is not drawn: "\ar12" shows 12 at the
      // right edge. Without it titles and row numbers are centred and data starts at the left.
      if (body[0] == '\\' && body[1] == 'a' && (body[2] == 'l' || body[2] == 'r' || body[2] == 'c')) {
        align = body[2] == 'l' ? 0 : body[2] == 'r' ? 1 : 2;
        body += 3;
      }
      int width = TextWidth(body, t->cellWidth);
      // Centred example: a cell from 10 to 59 and a text 16 wide give 10 + (49 - 16 + 1) / 2 = 27.
      int tx = align == 0 ? cx1 : align == 1 ? cx2 - width : cx1 + (cx2 - cx1 - width + 1) / 2;
      if (tx > cx2 - width) tx = cx2 - width;
      // Last of the limits, so a text wider than its cell starts at the left edge and loses its
      // end, not its beginning.
      if (tx < cx1) tx = cx1;
      int ty = cy1 + (cy2 - cy1 - t->cellHeight + 2) / 2;
      if (ty < cy1) ty = cy1;
      // Keeps a long text from running into the neighbouring cell; the clip window of the cell
      // area is set again right after.
      LCD_SetClipWindowXY(cx1, cy1, cx2, cy2);
      DrawCellText(body, encoding, tx, ty, t->cellWidth);
      LCD_SetClipWindowXY(t->ax1, t->ay1, t->ax2, t->ay2);
    }
  }
  // Grid.
  if (t->LineWidth > 0) {
    LCD_SetFgColor(grid);
    // The grid ends at the last row and column painted, so a table with few rows leaves the space
    // below it without lines.
    int left = Table_ColumnLeft(t, 0) - t->LineWidth / 2 - 1, right = Table_ColumnLeft(t, lastColumn + 1) - t->LineWidth / 2 - 1;
    int top = Table_RowTop(t, 0) - t->LineWidth / 2 - 1, bottom = Table_RowTop(t, lastRow + 1) - t->LineWidth / 2 - 1;
    if (right > t->ax2) right = t->ax2;
    if (bottom > t->ay2) bottom = t->ay2;
    for (int j = 0; j <= lastRow + 1; ++j) {
      // A line runs in the gap before its slot. The one above slot 0 falls outside the area, at
      // ay1 - 1 for a line width of 1, and is skipped; the first column line is skipped likewise.
      int y = Table_RowTop(t, j) - t->LineWidth / 2 - 1;
      if (y >= t->ay1 && y <= t->ay2) LCD_DrawLine(left, y, right, y, t->LineWidth, 0xFFFF, 0);
    }
    for (int k = 0; k <= lastColumn + 1; ++k) {
      int x = Table_ColumnLeft(t, k) - t->LineWidth / 2 - 1;
      if (x >= t->ax1 && x <= t->ax2) LCD_DrawLine(x, top, x, bottom, t->LineWidth, 0xFFFF, 0);
    }
  }
  // Selection frame.
  if (t->hasSelectionFrame) {
    LCD_SetFgColor(grid);
    // The frame is as thick as the grid lines, at least 1 pixel. It is built from nested
    // rectangles, each one pixel further in than the last.
    int d = t->LineWidth > 1 ? t->LineWidth : 1;
    int fx1 = t->selectionFrame[0] - (d - d / 2 - 1), fy1 = t->selectionFrame[1] - (d - d / 2 - 1);
    int fx2 = t->selectionFrame[2] + (d - d / 2 - 1), fy2 = t->selectionFrame[3] + (d - d / 2 - 1);
    for (int i = 0; i < d; ++i) {
      LCD_DrawLine(fx1 + i, fy1 + i, fx2 - i, fy1 + i, 1, 0xFFFF, 0);
      LCD_DrawLine(fx1 + i, fy2 - i, fx2 - i, fy2 - i, 1, 0xFFFF, 0);
      LCD_DrawLine(fx1 + i, fy1 + i, fx1 + i, fy2 - i, 1, 0xFFFF, 0);
      LCD_DrawLine(fx2 - i, fy1 + i, fx2 - i, fy2 - i, 1, 0xFFFF, 0);
    }
  }
  // Scroll bars: a trough and a thumb proportional to the page.
  LCD_SetClipWindowXY(x1, y1, x2, y2);
  // Thumb size and place follow from page and range: with a length of 100, a maximum of 15 and a
  // page of 5, the thumb is 100 * 5 / 20 = 25, and at position 15 it starts at 75. Below 6 pixels
  // it is widened to 6.
  auto bar = [&](bool vertical, int pos, int max, int page) {
    int a1 = vertical ? bx2 - t->barThickness + 1 : bx1, b1 = vertical ? by1 : by2 - t->barThickness + 1;
    int a2 = bx2, b2 = by2;
    if (vertical && t->hBarShown) b2 -= t->barThickness;
    if (!vertical && t->vBarShown) a2 -= t->barThickness;
    LCD_SetFgColor(grid);
    LCD_SetBgColor(dataBg);
    LCD_FillBox(a1, b1, a2, b2, 0, 0);
    LCD_DrawLine(a1, b1, a2, b1, 1, 0xFFFF, 0);
    LCD_DrawLine(a1, b1, a1, b2, 1, 0xFFFF, 0);
    int length = vertical ? b2 - b1 - 3 : a2 - a1 - 3;
    int total = max + (page > 0 ? page : 1);
    int thumb = total > 0 ? length * (page > 0 ? page : 1) / total : length;
    if (thumb < 6) thumb = 6;
    int offset = max > 0 ? (length - thumb) * pos / max : 0;
    if (vertical) LCD_FillBox(a1 + 3, b1 + 2 + offset, a2 - 2, b1 + 2 + offset + thumb, 0xFF, 0xFF);
    else LCD_FillBox(a1 + 2 + offset, b1 + 3, a1 + 2 + offset + thumb, b2 - 2, 0xFF, 0xFF);
  };
  // Bars without a window (no window system running) are drawn here.
  SyncBars(t);
  if (t->vBarShown && !LiveBar(t->line - 1, 1)) bar(true, t->firstRow, t->vMax, t->vPage);
  if (t->hBarShown && !LiveBar(t->line - 1, 0)) bar(false, t->firstColumn, t->hMax, t->hPage);
  // Puts back what the caller had set, so that the rest of the display line is drawn with its own
  // clip window and colours.
  LCD_SetClipWindow(&savedClip, 0);
  LCD_SetFgColor(lineFg);
  LCD_SetBgColor(lineBg);
  // Moves the text position to the right of the table, where the line goes on.
  LcdState.textX = int16_t(x2 + 1);
  t->RedrawFlags = 0;
  (void)line;
}

// Gets the record from its script address each time instead of keeping a pointer. The magic test
// turns away a variable that was released since the last drawing, and the event functions then do
// nothing.
tTable* Table_OfLine(int n) {
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE || !lineHasTable[n]) return nullptr;
  if (!lineTable[n]) return Table_Default();
  auto* t = static_cast<tTable*>(ScriptSpace_Span(lineTable[n], sizeof(tTable)));
  return t && t->magic == TABLE_MAGIC ? t : nullptr;
}

// Draws the table for line n. The cursor stands at the table name, and the position behind the
// closing parenthesis is returned. The definition is applied when the table is new to this line or
// the page was entered anew; on other redraws it is only read over, so values the script has set
// meanwhile persist.
const char* Table_DrawLine(int n, const char* cursor) {
  const char* p = cursor;
  char name[TABLE_NAME] = "";
  SkipBlanks(&p);
  int k = 0;
  while (STR_IsIdentChar(uint8_t(*p))) {
    // A name too long for the buffer is cut, but still read to its end so the parameters are
    // found.
    if (k < TABLE_NAME - 1) name[k++] = *p;
    ++p;
  }
  name[k] = 0;
  tTable* t = nullptr;
  bool changed = false;
  ScriptContext* ctx = GetScriptContext();
  if (name[0] && ScriptReady()) {
    int32_t ref = -1;
    const ScriptGlobalSlot* g = LookupScriptVariable(ctx, 0, name, &ref);
    // A variable of the same name but another type is not used; the line then falls back to the
    // default table.
    if (g && g->value.type == kTableType) {
      t = static_cast<tTable*>(ScriptSpace_Span(g->value.payload, sizeof(tTable)));
      if (t && t->magic != TABLE_MAGIC) t = nullptr;
    }
  }
  if (!t) {
    t = Table_Default();
    // The default table serves every line without a table variable, so it may hold another line's
    // values and has to be filled again each time.
    changed = true;
  }
  if (std::strncmp(t->name, name, TABLE_NAME) != 0) {
    CopyName(t->name, name, TABLE_NAME);
    changed = true;
  }
  if (t->line != n + 1) changed = true;
  if (PageDrawnAnew()) changed = true;
  t->line = n + 1;
  if (n >= 0 && n < MAX_COMMANDS_PER_PAGE) {
    // Set on each drawing, since the record of the same name can move when the script's variables
    // are made anew. 0 stands for the default table.
    lineTable[n] = t == &defaultTable ? 0 : AddressOf(t);
    lineHasTable[n] = true;
  }
  if (changed && n >= 0 && n < MAX_COMMANDS_PER_PAGE) {
    const EEP_DisplDef& d = Page.lines[n].cmd.u.displ;
    t->X = d.x;
    t->Y = d.y;
    // A width or height that is not given reaches to the edge of the display: x 20 on a display
    // 480 wide gives 460.
    t->Width = d.width > 0 ? d.width : LCD_GetWidth() - d.x;
    t->Height = d.height > 0 ? d.height : LCD_GetHeight() - d.y;
  }
  const char* after = p;
  int found = Table_ParseDefinition(&after, t, changed ? 1 : 0);
  SkipBlanks(&after);
  if (*after == ')') ++after;
  (void)found;   // the table is drawn with its defaults also when the line gives no parameter
  {
    if (t->visibleRows <= 0) Table_InitMetrics(t);
    // Done on every drawing, unlike the handlers, so a data source that appears or goes away later
    // is noticed at the next redraw.
    Table_BindDataSource(t);
    if (changed) {
      Table_BindHandlers(t);
      Table_LayoutScrollbars(t);
      t->columnsChanged = t->rowsChanged = 1;
      // Zero makes Table_InitMetrics measure the current font again instead of keeping the cell
      // size of an earlier drawing.
      t->cellWidth = t->cellHeight = 0;
      Table_InitMetrics(t);
    }
    // Columns go before rows, because Table_LayoutColumns may mark the rows as changed as well.
    if (t->columnsChanged) Table_LayoutColumns(t);
    if (t->rowsChanged) Table_LayoutRows(t);
    if (changed) t->RedrawFlags = -1;
    Table_Draw(n, t);
    if (t->Width > 0 && t->Height > 0) FlowExtend(t->X, t->Y, t->X + t->Width - 1, t->Y + t->Height - 1);
  }
  return after;
}

// Handles focus, key, encoder and pen events for the table on a line. Returns 1 if the event was
// used and 0 if it is left to the caller. For pen events the parameters are x and y, for keys
// param1 is the key code.
int Table_HandleLineEvent(int line, int code, int param1, int param2) {
  tTable* t = Table_OfLine(line);
  if (!t) return 0;
  // Switches the focus on when the line is selected and being edited, but does not switch it off;
  // that is left to MSG_UNFOCUS.
  t->focus = Page.selectedLine == line && Page.editState != 0 ? 1 : t->focus;
  switch (code) {
    case MSG_FOCUS:
      if (!t->focus) Table_Invalidate(t);
      t->focus = 1;
      return 1;
    case MSG_UNFOCUS:
      t->focus = 0;
      Table_Invalidate(t);
      return 1;
    case MSG_KEY:
      if (!t->focus && Page.selectedLine != line) return 0;
      // A table without selection leaves its keys to the caller.
      if (!t->selMode) return 0;
      switch (param1) {
        case 13:
          // The title row has the number -1, so a key press does not send a click for it, while
          // the pen does.
          if (t->SelRow >= 0 && t->SelColumn >= 0 && t->handlers[TH_CLICK])
            return Table_CallHandler(t, TH_CLICK, t->SelRow, t->SelColumn, nullptr, 0), 1;
          return 0;
        case 72: MoveRow(t, -1); return 1;
        case 80: MoveRow(t, 1); return 1;
        case 75: MoveColumn(t, -1); return 1;
        case 77: MoveColumn(t, 1); return 1;
        default: return 0;
      }
    case MSG_ENC:
      if (!t->focus || !t->selMode) return 0;
      // param1 is the number of steps and its sign the direction. MoveColumn carries them over row
      // ends, so the encoder alone reaches every data cell.
      MoveColumn(t, param1);
      return 1;
    case MSG_DOWN: case MSG_UP: case MSG_MOVE: {
      int row = 0, column = 0;
      if (!Table_HitTest(t, param1, param2, &row, &column)) return 0;
      if (Page.selectedLine != line || Page.editState == 0) {
        FocusLine(line);
        if (Page.editState == 0) SetEditMode(1);   // the keys now reach the table
      }
      t->focus = 1;
      int handled = 1;
      if (code == MSG_DOWN) {
        // Pen states: 1 pressed, 2 held on the same cell, 4 moved to another cell, 5 released
        // after such a move, 0 idle.
        t->penState = 1;
      } else if (code == MSG_MOVE) {
        // Compared with the cell of the previous pen event. Once the pen has changed cells the
        // state stays 4, even if it comes back, until it is released.
        if (row != t->penRow || column != t->penColumn) t->penState = 4;
        else if (t->penState == 1 || t->penState == 2) t->penState = 2;
      } else {
        if (row != t->penRow || column != t->penColumn) t->penState = 4;
        // A click is reported only if the pen went up on the cell where it went down without
        // leaving it in between.
        if (t->penState == 1 || t->penState == 2) {
          if (t->handlers[TH_CLICK]) Table_CallHandler(t, TH_CLICK, row, column, nullptr, 0);
          t->penState = 0;
        } else {
          t->penState = t->penState == 4 ? 5 : 0;
        }
      }
      // Stored after the comparisons above, which need the cell of the previous event.
      t->penRow = row;
      t->penColumn = column;
      // A hit in the row number column, column -1, selects only if the row changes; Table_Select
      // then limits the column to the first selectable one.
      if (t->selMode && ((row >= 0 && row != t->SelRow) || (column >= 0 && column != t->SelColumn) ||
                         (row < 0 && row != t->SelRow)))
        Table_Select(t, row, column, 1);
      return handled;
    }
    default: return 0;
  }
}
