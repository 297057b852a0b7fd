// menu_engine.cpp — one global menu state; see menu_engine.h.
#include "terminal/system/menu_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/core/events.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_yield.h"

uint8_t Menu_Flags;

namespace {

constexpr int kMaxItems = MENU_DYN_ITEMS;   // the dynamic table's lists (256 signals and their head rows) fit
constexpr int kCapCols = 160, kCapRows = 80;

struct Menu_State {
  const Menu_Item* table;
  const Menu_Item* current;
  const char* title;
  const Menu_Item* titleItem;
  int count;
  int selected;
  int firstVisible;
  int itemRows;
  int jumpRequest;   // -1 none
  LCD_Rect area;
  int touchCol, touchRow;
  char statusText[81];
  char line[81];
  int escFlag;
  int digitCursor;
  int digitCount;
  int base;
  int isS;
  int charsAfter;
  int pendingKey;
  int lastKey;
  int status;
  int active;
  int titleShown;
  const Menu_Item* vkeyItem;
  char vkeyTitle[31];
  char vkeyBuffer[41];
  int rowItem[kMaxItems];   // item index drawn on each text row, -1 none
  int rowCount;
};
Menu_State S = {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, -1, {}, -1, -1, {}, {}, 0, 0, 2, 10, 0, 0,
                0, 0, 0, 0, 0, nullptr, {}, {}, {}, 0};

Menu_Item dynItems[MENU_DYN_ITEMS];
char dynLabels[MENU_DYN_ITEMS][MENU_DYN_LABEL];

// Capture of the console writes.
char capText[kCapRows][kCapCols];
uint8_t capInv[kCapRows][kCapCols];
int capCol, capRow, capInverse;
uint8_t capCont[kCapRows];   // the display row continues the row above it (a flowed screen)
uint16_t capStart[kCapRows]; // the screen column of the display row's first cell (a flowed screen)
int overflowed;   // a character was written past the last column or below the last row
int scrolledOut;  // a list left columns out that LEFT/RIGHT reach
const uint8_t* capFont;   // the font of the last write or clear

// A flowed screen: its rows are laid out on as many display rows as their text needs, and the
// display shows a window of them. capCol/capRow are then the screen's own column and row.
// A row longer than the display goes on in the next display rows, broken after its last word that
// fits; only a word longer than a display row alone is split.
constexpr int kFlowRows = 128, kFlowCols = 512, kFlowParts = 64;
constexpr int KEY_UP = 0x48, KEY_DOWN = 0x50;
struct Flow {
  const void* owner;      // null: the console is not flowed
  int held;               // between the screen's passes: the layout is kept, the console writes plainly
  int extra[kFlowRows];   // display rows each screen row takes beyond its first
  uint16_t start[kFlowRows][kFlowParts];   // the screen column each of those display rows begins with
  char text[kFlowRows][kFlowCols];         // what the screen wrote in its rows since the last clear (0 none)
  int top;                // the first laid-out row the display shows
  int grown;              // a row took more display rows than laid out before
  int lastRow;            // the last screen row with text
  int invRow;             // the laid-out row last drawn inverted (the selection), -1 none
  int key, keyInvRow;     // an UP/DOWN left to the screen, and where its selection was
  int settledInvRow;      // the selection's row at the last settling
} F;
bool Flowed() { return F.owner && !F.held; }

// The console's cell size is known only after a glyph of the current font was looked up.
int TextColumns() {
  LCD_LookupGlyph(' ', nullptr, nullptr);
  return LCD_GetMaxColumn() + 1;
}
int TextRows() {
  LCD_LookupGlyph(' ', nullptr, nullptr);
  int r = LCD_GetMaxRow() + 1;
  return r > kMaxItems ? kMaxItems : r;
}

// The top of the highest dialog button shown over the screen, or -1.
int ButtonsTop() {
  int top = -1;
  for (int n = 0; n < 4; ++n)
    if (const DialogButton* b = GetDialogButton(n); b && b->visible && (top < 0 || b->y < top)) top = b->y;
  return top;
}

// Whether a dialog button shown over the screen hides the console cell.
bool UnderButton(int col, int row) {
  const int cw = LcdState.font.cellWidth, ch = LcdState.font.cellHeight;
  if (cw <= 0 || ch <= 0) return false;
  for (int n = 0; n < 4; ++n) {
    const DialogButton* b = GetDialogButton(n);
    if (b && b->visible && col * cw < b->x + b->width && (col + 1) * cw > b->x && row * ch < b->y + b->height &&
        (row + 1) * ch > b->y)
      return true;
  }
  return false;
}

int FlowCols() { return TextColumns() < kCapCols ? TextColumns() : kCapCols; }
// The display rows of a flowed screen's window: those above its dialog buttons.
int FlowDisplayRows() {
  LCD_LookupGlyph(' ', nullptr, nullptr);
  int rows = LCD_GetMaxRow() + 1;
  const int top = ButtonsTop(), ch = LcdState.font.cellHeight;
  if (top >= 0 && ch > 0 && top / ch < rows) rows = top / ch > 0 ? top / ch : 1;
  return rows;
}

// The first laid-out row of a screen row.
int FlowStart(int row) {
  int at = row;
  for (int r = 0; r < row && r < kFlowRows; ++r) at += F.extra[r];
  return at;
}

int FlowTotal() { return F.lastRow < 0 ? 0 : FlowStart(F.lastRow + 1); }

bool Blank(char c) { return c == ' ' || c == 0; }

// The screen columns at which a row's display rows begin: a display row ends before the blank after
// its last word that fits; a word longer than a display row alone goes on in the next at the row's
// end. The blanks at a break take no cell. The count of display rows, or -1 when kFlowParts do not
// hold them.
int WrapRow(const char* text, int cols, uint16_t* start) {
  int n = kFlowCols;
  while (n > 0 && Blank(text[n - 1])) --n;
  int parts = 1, s = 0;
  start[0] = 0;
  while (n - s > cols) {
    if (parts == kFlowParts) return -1;
    int next = s + cols;
    for (int b = s + cols; b > s; --b)
      if (Blank(text[b]) && !Blank(text[b - 1])) {
        for (next = b; next < n && Blank(text[next]);) ++next;
        break;
      }
    start[parts++] = uint16_t(next);
    s = next;
  }
  return parts;
}

// Where screen column c of a row lies in its layout: the display row (part) and its column; false
// when the column is in the blanks at a break, or a blank past the row's text. A written character
// past the layout goes on in new display rows at the row's end, and the screen is laid out again
// after its pass (Menu_FlowSettle).
bool FlowPlace(int row, int c, bool written, int cols, int* part, int* col) {
  int k = F.extra[row];
  while (k > 0 && F.start[row][k] > c) --k;
  const int at = c - F.start[row][k];
  if (at < cols) {
    *part = k, *col = at;
    return true;
  }
  if (k < F.extra[row] || !written) return false;
  const int p = k + at / cols;
  if (p >= kFlowParts) {
    overflowed = 1;
    return false;
  }
  for (int q = F.extra[row] + 1; q <= p; ++q) F.start[row][q] = uint16_t(F.start[row][q - 1] + cols);
  F.extra[row] = p;
  F.grown = 1;
  *part = p, *col = at % cols;
  return true;
}

void FlowChar(char ch, int cols, int rows) {
  if (capRow < 0 || capRow >= kFlowRows || capCol < 0 || capCol >= kFlowCols) {
    overflowed = 1;
    ++capCol;
    return;
  }
  const int c = capCol++;
  F.text[capRow][c] = ch;
  int part = 0, col = 0;
  if (!FlowPlace(capRow, c, ch != ' ', cols, &part, &col)) return;
  if (ch != ' ' && capRow > F.lastRow) F.lastRow = capRow;
  const int laid = FlowStart(capRow) + part;
  if (capInverse) F.invRow = laid;
  const int shown = laid - F.top;
  if (shown < 0 || shown >= rows) return;
  const char cell[2] = {ch, 0};
  LCD_GotoCell(uint8_t(col), uint8_t(shown));
  LCD_PutString(cell);
  if (shown < kCapRows) {
    capText[shown][col] = ch;
    capInv[shown][col] = uint8_t(capInverse);
    capCont[shown] = uint8_t(part > 0);
    capStart[shown] = F.start[capRow][part];
  }
}

// A character of a screen that is not flowed: one past the last column goes on in the next row and
// tells that the screen does not fit.
void CapChar(char ch, int cols, int rows) {
  if (capCol >= cols) {
    overflowed = 1;
    capCol = 0;
    ++capRow;
  }
  if (capRow >= rows || (ch != ' ' && UnderButton(capCol, capRow))) overflowed = 1;
  if (capRow >= 0 && capRow < kCapRows && capCol >= 0 && capCol < kCapCols) {
    capText[capRow][capCol] = ch;
    capInv[capRow][capCol] = uint8_t(capInverse);
  }
  ++capCol;
}

// The console's writes, flowed or not, kept in the capture; CR and LF move the position.
void ConsolePut(const char* text) {
  const bool flowed = Flowed();
  const int cols = flowed ? FlowCols() : std::min(TextColumns(), kCapCols);
  const int rows = flowed ? FlowDisplayRows() : TextRows();
  capFont = LcdState.font.current;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      capCol = 0;
    } else if (*p == '\n') {
      ++capRow;
    } else if (flowed) {
      FlowChar(*p, cols, rows);
    } else {
      CapChar(*p, cols, rows);
    }
  }
}

void FlowClrEol() {
  if (capRow < 0 || capRow >= kFlowRows || capCol < 0) return;
  for (int c = capCol; c < kFlowCols; ++c) F.text[capRow][c] = 0;
  const int cols = FlowCols(), rows = FlowDisplayRows();
  int first = F.extra[capRow];
  while (first > 0 && F.start[capRow][first] > capCol) --first;
  int from = capCol - F.start[capRow][first];
  if (from >= cols) ++first, from = 0;   // the column is in the blanks at a break
  for (int part = first; part <= F.extra[capRow]; ++part) {
    const int col = part == first ? from : 0;
    const int shown = FlowStart(capRow) + part - F.top;
    if (shown < 0 || shown >= rows) continue;
    LCD_GotoCell(uint8_t(col), uint8_t(shown));
    LCD_ClearToEndOfLine();
    if (shown < kCapRows)
      for (int c = col; c < kCapCols; ++c) capText[shown][c] = 0, capInv[shown][c] = 0;
  }
}

bool Selectable(int i) {
  if (!S.active || i < 0 || i >= S.count || !S.table) return false;
  return !(S.table[i].flags & (MENU_TITLE | MENU_NOSEL));
}

// The label's first conversion: base, digit count, "%s" and the characters after it.
void ParseFormat(const char* label) {
  if (!label) return;
  const char* p = label;
  while ((p = std::strchr(p, '%')) != nullptr && p[1] == '%') p += 2;
  S.isS = 0;
  if (!p) {
    S.charsAfter = 0;
    return;
  }
  ++p;
  while (*p && std::strchr("-+ #", *p)) ++p;
  int width = -1;
  for (int n = 0; n < 2 && std::isdigit(uint8_t(*p)); ++n, ++p) width = *p - '0';
  while (std::isdigit(uint8_t(*p))) ++p;
  int precision = -1;
  if (*p == '.') {
    ++p;
    if (std::isdigit(uint8_t(*p))) precision = *p - '0';
    while (std::isdigit(uint8_t(*p))) ++p;
  }
  while (*p && std::strchr("FLNhl", *p)) ++p;
  if (width >= 0) S.digitCount = width;
  char c = *p;
  if (c && std::strchr("diueEfgGs", c)) S.base = 10;
  else if (c == 'x' || c == 'X') S.base = 16;
  else if (c == 'o') S.base = 8;
  else if (c == 'c') {
    S.base = 127;
    S.digitCount = 1;
  }
  if ((c == 'd' || c == 'i') && precision >= 0 && precision < S.digitCount) S.digitCount = precision;
  if (c == 's') {
    S.isS = 1;
    if (width < 0) S.digitCount = 8;
    if (S.digitCount < 2) S.digitCount = 2;
  }
  S.charsAfter = c ? int(std::strlen(p + 1)) : 0;
}

const char* TruthText(int32_t param, int on) {
  if (param == 1) return on ? "ON" : "OFF";
  if (param == 2) return on ? "YES" : "NO";
  return on ? "TRUE" : "FALSE";
}

int ValueKind(uint16_t type) { return type & 0x0F; }

int TextLen(const Menu_Item* it) {
  return it->param > 0 ? int(strnlen(static_cast<const char*>(it->value), size_t(it->param))) : 0;
}

// The item's label up to its value, for a log line: "Pretrigger" of "Pretrigger: %5u".
std::string ItemName(const Menu_Item* it) {
  std::string name;
  for (const char* p = it && it->text ? it->text : ""; *p && *p != ':' && *p != '=' && *p != '%' && name.size() < 30; ++p)
    name += *p;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Writes a number typed or stepped into an item; one that its variable cannot hold is refused and
// told, and the variable keeps its value. 1 when stored.
int StoreItemValue(const Menu_Item* it, void* variable, uint16_t type, int64_t number) {
  if (Menu_WriteValue(variable, type, number)) return 1;
  int64_t lo = 0, hi = 0;
  Menu_ValueRange(type, &lo, &hi);
  LogMessage(LOG_WARNING, "System menu: %lld is outside %lld..%lld for \"%s\", the value stays %d", static_cast<long long>(number),
             static_cast<long long>(lo), static_cast<long long>(hi), ItemName(it).c_str(), int(Menu_ReadValue(variable, type)));
  return 0;
}

// Steps or types into the current item; 1 when it acted.
int StepValue(int direction, int key) {
  const Menu_Item* it = S.current;
  if (!it || !it->value) return 0;
  int type = ValueKind(it->type);
  if (type == MT_TEXT) {
    char* t = static_cast<char*>(it->value);
    int len = TextLen(it);
    if (it->param < 2) return 0;
    if (len == 0) {
      t[0] = 'A';
      t[1] = 0;
      return 1;
    }
    int pos = len - 1 - S.digitCursor;
    if (pos < 0) pos = 0;
    int c = uint8_t(t[pos]);
    if (direction) {
      c += direction;
      if (c > 122) c = 32;
      if (c < 32) c = 122;
    } else {
      c = key;
    }
    t[pos] = char(c);
    return 1;
  }
  if (type == MT_CHOICE) {
    const Menu_ChoiceList* list = static_cast<const Menu_ChoiceList*>(it->value);
    if (!list->variable || !list->choices) return 0;
    int32_t v = Menu_ReadValue(list->variable, list->type);
    int idx = Menu_FindChoice(list, 0, v);
    int next;
    if (direction > 0) {
      if (idx < 0) next = 0;
      else if (Menu_FindChoice(list, 1, idx + 1) < 0) return 0;
      else next = idx + 1;
    } else if (direction < 0) {
      next = idx <= 0 ? 0 : idx - 1;
    } else {
      // A typed digit replaces the entry's position taken as a number.
      int pos = idx < 0 ? 0 : idx;
      int step = Menu_DigitStep(10, S.digitCursor);
      int n = pos - (pos / step) % 10 * step + (key - '0') * step;
      next = Menu_FindChoice(list, 1, n);
      if (next < 0) return 0;
    }
    if (Menu_FindChoice(list, 1, next) < 0) return 0;
    return StoreItemValue(it, list->variable, list->type, list->choices[next].value);
  }
  if (type < MT_U8 || type > MT_BOOL) return 0;
  int64_t v = Menu_ReadValue(it->value, it->type);
  if (type == MT_U32 && !(it->type & MENU_BIT)) v = uint32_t(v);
  int step = Menu_DigitStep(S.base, S.digitCursor);
  int64_t nv;
  if (direction) {
    nv = int64_t(v) + int64_t(direction) * step;
  } else {
    if (S.base <= 1) return 0;
    int neg = v < 0;
    int64_t a = neg ? -v : v;
    a -= (a / step) % S.base * step;
    a += int64_t(key - '0') * step;
    nv = neg ? -a : a;
  }
  return StoreItemValue(it, it->value, it->type, nv);
}

int CursorLimit(const Menu_Item* it) {
  switch (ValueKind(it->type)) {
    case MT_U8: case MT_S8: return 2;
    case MT_U16: case MT_S16: return 4;
    case MT_U32: case MT_S32: return 8;
    case MT_TEXT: return it->param;
    default: return 0;
  }
}

VKey_Control* Keyboard() { return VKey_Default(); }
int KeyboardVisible() {
  VKey_Control* vk = Keyboard();
  return vk && vk->hwnd && MWin_IsWindowVisible(vk->hwnd);
}
void HideKeyboard() {
  VKey_Control* vk = Keyboard();
  if (vk && vk->hwnd && MWin_IsWindowVisible(vk->hwnd)) MWin_ShowWindow(vk->hwnd, 0);
  S.vkeyItem = nullptr;
}

int32_t KeyboardNotify(MWin_Window*, int32_t message, MWin_Param first, MWin_Param) {
  if (message != 273) return 0;
  uint32_t high = uint32_t(first) >> 16;
  if (high != 0 && high != 0x300 && high != 0x301) return 0;
  const Menu_Item* it = S.vkeyItem;
  if (!it || it != S.current || !it->value) return 0;
  ParseFormat(it->text);
  int type = ValueKind(it->type);
  if (type >= MT_U8 && type <= MT_BOOL && S.base == 10) {
    char* end = nullptr;
    long long n = std::strtoll(S.vkeyBuffer, &end, 10);
    if (end != S.vkeyBuffer) StoreItemValue(it, it->value, it->type, n);
  } else if (type == MT_TEXT && it->param > 2) {
    std::snprintf(static_cast<char*>(it->value), size_t(it->param), "%s", S.vkeyBuffer);
  }
  if (high == 0x301 && (Menu_Flags & MS_EDIT)) S.pendingKey = 13;
  Menu_Flags |= MS_REDRAW;
  return 0;
}

void OpenKeyboard(const Menu_Item* it) {
  VKey_Control* vk = Keyboard();
  if (!vk) return;
  // The edit text: the value formatted with the label's part from its last conversion on (a "%%"
  // behind it is the label's percent sign, not the value: "Point= %d %%" edits "83 %").
  const char* last = nullptr;
  for (const char* p = it->text ? it->text : ""; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') ++p;
    else last = p;
  }
  Menu_Item tmp = *it;
  tmp.text = last ? last : "%d";
  char buf[96];
  Menu_FormatItem(&tmp, buf, sizeof buf);
  std::snprintf(S.vkeyBuffer, sizeof S.vkeyBuffer, "%.40s", buf);
  // The title: the label up to the first ':' or '=' or single '%'.
  int n = 0;
  const char* p = it->text ? it->text : "";
  while (p[n] && n < 30 && p[n] != ':' && p[n] != '=' && !(p[n] == '%' && p[n + 1] != '%')) ++n;
  std::memcpy(S.vkeyTitle, p, size_t(n));
  while (n > 0 && S.vkeyTitle[n - 1] == ' ') --n;
  S.vkeyTitle[n] = 0;
  S.vkeyItem = it;
  VKey_Open(vk, S.vkeyTitle, S.vkeyBuffer, 40, KeyboardNotify);
  VKey_SetLayout(vk, 2);
  // Shown, not focused: the cursor keys and the encoder, which step the value in edit mode, stay
  // with the menu (a focused keyboard would move its own focus with them); it is typed on by touch.
  if (vk->hwnd) MWin_ShowWindow(vk->hwnd, 5);
}

void SetEncoderMode() { KBD_SetEncoderMode((Menu_Flags & MS_EDIT) ? 3 : 2); }

void ScrollToSelection() {
  if (S.selected < S.firstVisible) S.firstVisible = S.selected;
  for (;;) {
    int shown = 0;
    for (int i = S.firstVisible; i <= S.selected && i < S.count; ++i)
      if (Selectable(i)) ++shown;
    if (shown <= S.itemRows || S.firstVisible >= S.selected) break;
    ++S.firstVisible;
  }
}

void Draw() {
  Menu_ClrScr();
  Menu_SetDrawMode(LCD_MODE_NORMAL);
  int rows = TextRows();
  int row = 0;
  if (S.titleShown) {
    Menu_GotoXY(0, 0);
    char buf[96];
    if (S.titleItem && S.titleItem->value) {
      Menu_FormatItem(S.titleItem, buf, sizeof buf);
    } else {
      std::snprintf(buf, sizeof buf, "%.60s (%d)", S.title ? S.title : "", S.selected);
    }
    Menu_PutString(buf);
    row = 1;
  }
  for (int r = 0; r < kMaxItems; ++r) S.rowItem[r] = -1;
  S.rowCount = 0;
  int i = S.firstVisible;
  for (int n = 0; n < S.itemRows && i < S.count; ++n) {
    while (i < S.count && !Selectable(i)) ++i;
    if (i >= S.count) break;
    S.rowItem[row + n] = i;
    S.rowCount = n + 1;
    Menu_GotoXY(0, row + n);
    Menu_FormatItem(&S.table[i], S.line, sizeof S.line);
    Menu_SetDrawMode(i == S.selected ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
    Menu_PutString(S.line);
    Menu_SetDrawMode(LCD_MODE_NORMAL);
    Menu_ClrEol();
    if (i == S.selected && (Menu_Flags & MS_EDIT) && S.table[i].value) {
      ParseFormat(S.table[i].text);
      int len = int(std::strlen(S.line));
      int pos = len - S.charsAfter - S.digitCursor - 1;
      if (pos < 0 || pos >= len) pos = 0;
      char c[2] = {S.line[pos] ? S.line[pos] : ' ', 0};
      Menu_GotoXY(pos, row + n);
      Menu_SetDrawMode(LCD_MODE_INVERSE_BLINK);
      Menu_PutString(c);
      Menu_SetDrawMode(LCD_MODE_NORMAL);
    }
    ++i;
  }
  if (!(Menu_Flags & MS_NOSTATUS) && (Menu_Flags & MS_STATUS)) {
    Menu_GotoXY(0, rows - 1);
    Menu_PutString(S.statusText);
    Menu_ClrEol();
    Menu_Flags &= uint8_t(~MS_STATUS);
  }
}

void Initialise() {
  S.firstVisible = S.selected = 0;
  S.base = 10;
  S.title = nullptr;
  S.titleItem = nullptr;
  S.titleShown = 0;
  S.active = 1;
  LCD_GetClipWindow(&S.area);
  S.touchCol = S.touchRow = -1;
  S.count = 0;
  while (S.table && S.count <= kMaxItems && S.table[S.count].flags != 0) ++S.count;
  for (int i = 0; i < S.count && i < kMaxItems; ++i) {
    const Menu_Item& it = S.table[i];
    if (!(it.flags & MENU_TITLE)) continue;
    S.titleItem = &it;
    S.title = it.text;
    S.titleShown = !(it.flags & MENU_NOSEL) && it.text;
    uint8_t p = uint8_t(it.param);
    Menu_Flags |= p;
    if (p & MS_NOSTATUS) Menu_Flags &= uint8_t(~MS_STATUS);
    if (p & MS_STATUS) Menu_Flags &= uint8_t(~MS_NOSTATUS);
    S.firstVisible = S.selected = i + 1;
  }
  S.current = S.table;
  S.digitCursor = 0;
  S.escFlag = S.pendingKey = S.lastKey = 0;
  Menu_Flags &= uint8_t(~MS_INIT);
  Menu_Flags |= MS_REDRAW;
  if (Menu_Flags & MS_BLOCKING) Menu_Flags &= uint8_t(~(MS_SINGLE | MS_BLOCKING));
  SetEncoderMode();
}

int Finish(int code, int status) {
  S.status = status;
  return code;
}

// Moves the selection to the next selectable item in a direction; stays at the ends.
void MoveSelection(int direction) {
  for (int i = S.selected + direction; i >= 0 && i < S.count; i += direction)
    if (Selectable(i)) {
      S.selected = i;
      break;
    }
  S.statusText[0] = 0;
  HideKeyboard();
}

int ValueChanged(int acted) {
  S.lastKey = 0;
  // The keyboard open on the item shows the value as stepped, so that its Enter applies that value.
  if (acted && S.vkeyItem == S.current && KeyboardVisible()) OpenKeyboard(S.current);
  if (acted && S.current->code) return Finish(S.current->code, MST_CHANGED);
  return Finish(0, 0);
}

// One pass; returns 1 with *result set when the pass returns to the caller.
int Pass(int* result) {
  if (Menu_Flags & MS_INIT) Initialise();
  if (S.count <= 0 || S.count > kMaxItems) {
    *result = Finish(0, MST_EMPTY);
    return 1;
  }
  int rows = TextRows();
  S.itemRows = rows - (S.titleShown ? 1 : 0) - ((Menu_Flags & MS_NOSTATUS) ? 0 : 1);
  if (S.itemRows < 1) S.itemRows = 1;
  if (S.jumpRequest >= 0) {
    if (S.jumpRequest != S.selected) Menu_Flags |= MS_REDRAW;
    S.selected = S.jumpRequest;
    S.jumpRequest = -1;
  }
  if (S.selected >= S.count) S.selected = S.count - 1;
  if (S.selected < 0) S.selected = 0;
  int oldFirst = S.firstVisible;
  ScrollToSelection();
  if (oldFirst != S.firstVisible) Menu_Flags |= MS_REDRAW;

  int keyWaiting = S.pendingKey || KBD_KeyAvailable();
  if ((Menu_Flags & MS_REDRAW) && (!keyWaiting || S.touchRow >= 0)) {
    Draw();
    Menu_Flags &= uint8_t(~MS_REDRAW);
    Menu_Flags |= MS_STATUS;
  }
  S.current = &S.table[S.selected];
  if (!(Menu_Flags & MS_NOSTATUS) && (Menu_Flags & MS_STATUS) && !(Menu_Flags & MS_REDRAW)) {
    Menu_GotoXY(0, rows - 1);
    Menu_PutString(S.statusText);
    Menu_ClrEol();
    Menu_Flags &= uint8_t(~MS_STATUS);
  }
  if (!(Menu_Flags & MS_SINGLE)) {
    ProtTask(3);
    ProcessSystemEvents(12);
    Menu_UpdateDisplay();
  }
  int key = S.pendingKey;
  S.pendingKey = 0;
  if (!key && KBD_KeyAvailable()) key = KBD_GetKey();

  if (!key && S.touchRow >= 0) {
    int touched = S.touchRow;
    S.touchRow = S.touchCol = -1;
    int first = S.titleShown ? 1 : 0;
    int item = touched >= 0 && touched < kMaxItems ? S.rowItem[touched] : -1;
    if (touched < first) key = 0x48;
    else if (touched >= first + S.rowCount) key = 0x50;
    else if (item == S.selected) key = 13;
    else if (item >= 0 && Selectable(item)) {
      S.selected = item;
      S.current = &S.table[item];
      Menu_Flags |= MS_REDRAW;
      S.statusText[0] = 0;
      HideKeyboard();
    }
  }
  const Menu_Item* it = S.current;
  if (!key) {
    if (it->flags & MENU_REPORT) {
      Menu_Flags |= MS_STATUS;
      *result = Finish(it->code, MST_REPORT);
      return 1;
    }
    return 0;
  }
  Menu_Flags |= MS_REDRAW;
  S.lastKey = key;
  ParseFormat(it->text);   // drawing analysed other labels since
  int edit = (Menu_Flags & MS_EDIT) != 0;
  switch (key) {
    case 13: {
      SetEncoderMode();
      if ((it->flags & MENU_REPORT) && (it->flags & MENU_CMD_ON_ENTER) && it->code) {
        *result = Finish(it->code, MST_COMMAND);
        return 1;
      }
      if (ValueKind(it->type) == MT_SUBMENU && it->value) {
        S.table = static_cast<const Menu_Item*>(it->value);
        Menu_Flags |= MS_INIT;
        return 0;
      }
      if (!it->value) {
        *result = Finish(it->code, MST_COMMAND);
        return 1;
      }
      S.digitCursor = 0;
      S.base = 10;
      ParseFormat(it->text);
      S.lastKey = 0;
      if (it->flags & MENU_CMD_ON_ENTER) {
        Menu_Flags &= uint8_t(~MS_EDIT);
        SetEncoderMode();
        if (it->code) {
          *result = Finish(it->code, MST_COMMAND);
          return 1;
        }
        return 0;
      }
      Menu_Flags ^= MS_EDIT;
      SetEncoderMode();
      int type = ValueKind(it->type);
      if ((Menu_Flags & MS_EDIT) && type != MT_NONE && type != MT_BOOL && type != MT_CHOICE &&
          !(it->type & MENU_BIT) && (S.digitCount >= 2 || KeyboardVisible()))
        OpenKeyboard(it);
      else
        HideKeyboard();
      if ((it->flags & MENU_CURSOR_MSD) && S.digitCount > 1) S.digitCursor = S.digitCount - 1;
      if (it->code) {
        *result = Finish(it->code, (Menu_Flags & MS_EDIT) ? MST_EDIT_ON : MST_EDIT_OFF);
        return 1;
      }
      return 0;
    }
    case 27:
      S.escFlag = 1;
      *result = Finish(27, 0);
      return 1;
    case 0x48:
      if (edit && it->value) {
        *result = ValueChanged(StepValue(+1, 0));
        return 1;
      }
      MoveSelection(-1);
      return 0;
    case 0x50:
      if (edit && it->value) {
        *result = ValueChanged(StepValue(-1, 0));
        return 1;
      }
      MoveSelection(+1);
      return 0;
    case 0x4B:
      if (!edit && it->value) {
        *result = ValueChanged(StepValue(-1, 0));
        return 1;
      }
      if (edit && S.digitCursor < CursorLimit(it)) ++S.digitCursor;
      return 0;
    case 0x4D:
      if (!edit && it->value) {
        int acted = StepValue(+1, 0);
        if (acted) {
          *result = ValueChanged(acted);
          return 1;
        }
        return 0;
      }
      if (edit) {
        if (S.digitCursor > 0) {
          --S.digitCursor;
        } else if (ValueKind(it->type) == MT_TEXT && it->value) {
          char* t = static_cast<char*>(it->value);
          int len = TextLen(it);
          if (len < it->param - 1) {
            t[len] = ' ';
            t[len + 1] = 0;
          }
        }
      }
      return 0;
    default:
      if (key >= '0' && key <= '9' && edit && it->value) {
        int acted = StepValue(0, key);
        if (S.digitCursor > 0) --S.digitCursor;
        *result = ValueChanged(acted);
        return 1;
      }
      return 0;
  }
}

}  // namespace

void Menu_SetTable(const Menu_Item* table) { S.table = table; }
const Menu_Item* Menu_GetTable() { return S.table; }
int Menu_Status() { return S.status; }
int Menu_IsActive() { return S.active; }
int Menu_Selected() { return S.selected; }
void Menu_Select(int index) { S.jumpRequest = index; }
const Menu_Item* Menu_CurrentItem() { return S.current; }
int Menu_DigitCursor() { return S.digitCursor; }
void Menu_SetStatusText(const char* text) {
  std::snprintf(S.statusText, sizeof S.statusText, "%s", text ? text : "");
  Menu_Flags |= MS_STATUS;
}
void Menu_RequestRedraw() { Menu_Flags |= MS_REDRAW; }
void Menu_PushKey(int key) { S.pendingKey = key; }
Menu_Item* Menu_DynItems() { return dynItems; }
char* Menu_DynLabel(int index) { return index >= 0 && index < MENU_DYN_ITEMS ? dynLabels[index] : dynLabels[0]; }

int Menu_Run() {
  BIOS_SetCrashLocator("MENU", __LINE__);
  S.status = 0;
  int result = 0;
  for (;;) {
    if (Pass(&result)) break;
    if (S.escFlag || (Menu_Flags & MS_SINGLE)) {
      result = 0;
      break;
    }
    if (TerminalTerminating) {
      result = 0;
      break;
    }
    SIM_YieldToHost("Menu");
  }
  if (!(Menu_Flags & MS_SINGLE)) {
    S.active = 0;
    Menu_ClrScr();
    Menu_UpdateDisplay();
    if (S.status != MST_COMMAND) S.status |= MST_DONE;
  }
  return result;
}

void Menu_Close() {
  S.active = 0;
  HideKeyboard();
}

void Menu_ClrScr() {
  LCD_ClearScreen();
  LCD_GotoCell(0, 0);
  overflowed = scrolledOut = 0;
  capFont = LcdState.font.current;
  std::memset(capText, 0, sizeof capText);
  std::memset(capInv, 0, sizeof capInv);
  std::memset(capCont, 0, sizeof capCont);
  std::memset(capStart, 0, sizeof capStart);
  std::memset(F.text, 0, sizeof F.text);
  capCol = capRow = 0;
  F.lastRow = F.invRow = -1;
}

void Menu_ClrEol() {
  if (Flowed()) {
    FlowClrEol();
    return;
  }
  LCD_ClearToEndOfLine();
  if (capRow >= 0 && capRow < kCapRows)
    for (int c = capCol < 0 ? 0 : capCol; c < kCapCols; ++c) capText[capRow][c] = 0, capInv[capRow][c] = 0;
}

void Menu_PutString(const char* text) {
  if (!text) return;
  if (!Flowed()) LCD_PutString(text);
  ConsolePut(text);
}

void Menu_Printf(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  Menu_PutString(buf);
}

void Menu_GotoXY(int column, int row) {
  if (!Flowed()) LCD_GotoCell(uint8_t(column), uint8_t(row));
  capCol = column;
  capRow = row;
}

void Menu_SetDrawMode(int mode) {
  LCD_SetDrawMode(LCD_DrawMode(mode));
  capInverse = mode == LCD_MODE_INVERSE || mode == LCD_MODE_INVERSE_BUF1 || mode == LCD_MODE_INVERSE_BUF2 ||
               mode == LCD_MODE_INVERSE_BLINK || mode == LCD_MODE_INVERSE_BLINK_OTHER;
}

void Menu_UpdateDisplay() { LCD_Update(); }

int Menu_OnPenUp(const InputMessage* msg) {
  if (!msg || msg->code != MSG_PENUP || !S.active) return 0;
  int x = msg->param1, y = msg->param2;
  if (!LCD_PointInRect(x, y, &S.area)) return 0;
  LCD_LookupGlyph(' ', nullptr, nullptr);
  int cw = LcdState.font.cellWidth, ch = LcdState.font.cellHeight;
  if (cw <= 0 || ch <= 0) return 0;
  S.touchCol = (x - S.area.x1) / cw;
  S.touchRow = (y - S.area.y1) / ch;
  if (F.owner) {
    // The touched display row belongs to the screen row laid out over it.
    const int laid = S.touchRow + F.top;
    for (int r = 0; r < kFlowRows; ++r)
      if (laid < FlowStart(r + 1)) {
        S.touchCol += F.start[r][laid - FlowStart(r)];
        S.touchRow = r;
        break;
      }
  }
  return 1;
}

void Menu_FlowSet(const void* owner) {
  F.held = 0;
  if (owner == F.owner) return;
  std::memset(&F, 0, sizeof F);   // too large a record for a temporary
  F.owner = owner;
  F.lastRow = F.invRow = F.keyInvRow = F.settledInvRow = -1;
}

void Menu_FlowHold() { F.held = 1; }

int Menu_Flowing() { return Flowed(); }

int Menu_FlowKey(int key) {
  if (!Flowed() || (key != KEY_UP && key != KEY_DOWN)) return 0;
  const int maxTop = FlowTotal() - FlowDisplayRows();
  if (F.invRow < 0) {
    // Nothing selected: the window takes the key while it can move that way.
    if (key == KEY_UP && F.top > 0) {
      --F.top;
      return 1;
    }
    if (key == KEY_DOWN && F.top < maxTop) {
      ++F.top;
      return 1;
    }
    return 0;
  }
  F.key = key;
  F.keyInvRow = F.invRow;
  return 0;
}

int Menu_FlowSettle() {
  if (!Flowed()) return 0;
  // Laid out again from the whole text of the pass: a row whose breaks moved is drawn again.
  const int cols = FlowCols();
  for (int r = 0; r < kFlowRows; ++r) {
    uint16_t start[kFlowParts];
    int parts = WrapRow(F.text[r], cols, start);
    if (parts < 0) {
      overflowed = 1;
      continue;
    }
    if (parts - 1 == F.extra[r] && std::memcmp(start, F.start[r], sizeof start[0] * size_t(parts)) == 0) continue;
    std::memcpy(F.start[r], start, sizeof start[0] * size_t(parts));
    F.extra[r] = parts - 1;
    F.grown = 1;
  }
  const int rows = FlowDisplayRows();
  int top = F.top;
  if (F.key && F.invRow == F.keyInvRow) {
    // The screen's selection did not move (it stands at its end, or the inverted row is a title):
    // the window moves on.
    top += F.key == KEY_DOWN ? 1 : -1;
  } else if (F.invRow != F.settledInvRow) {
    // The window follows the selection where it moved.
    if (F.invRow >= 0 && F.invRow < top) top = F.invRow;
    if (F.invRow >= top + rows) top = F.invRow - rows + 1;
  }
  F.key = 0;
  F.settledInvRow = F.invRow;
  if (top > FlowTotal() - rows) top = FlowTotal() - rows;
  if (top < 0) top = 0;
  const int again = F.grown || top != F.top;
  F.grown = 0;
  F.top = top;
  return again;
}

int Menu_FlowHiddenRows(int* above) {
  if (above) *above = F.owner ? F.top : 0;
  if (!F.owner) return 0;
  const int below = FlowTotal() - F.top - FlowDisplayRows();
  return below > 0 ? below : 0;
}

std::string Menu_CaptureRow(int row) {
  if (row < 0 || row >= kCapRows) return {};
  std::string s;
  for (int c = 0; c < kCapCols; ++c) s += capText[row][c] ? capText[row][c] : ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int Menu_CaptureInverted(int row, int column) {
  if (row < 0 || row >= kCapRows || column < 0 || column >= kCapCols) return 0;
  return capInv[row][column];
}

int Menu_ConsoleOverflowed() { return overflowed || scrolledOut; }
int Menu_ConsoleCut() { return overflowed; }
void Menu_ClearConsoleOverflow() { overflowed = scrolledOut = 0; }
void Menu_NoteConsoleOverflow() { overflowed = 1; }
void Menu_NoteColumnsScrolledOut() { scrolledOut = 1; }
int Menu_CaptureContinued(int row) { return row >= 0 && row < kCapRows ? capCont[row] : 0; }
int Menu_CaptureColumn(int row) { return row >= 0 && row < kCapRows ? capStart[row] : 0; }
const uint8_t* Menu_CaptureFont() { return capFont; }

std::string Menu_CaptureScreen() {
  std::string all;
  int last = -1;
  for (int r = 0; r < kCapRows; ++r)
    if (!Menu_CaptureRow(r).empty()) last = r;
  for (int r = 0; r <= last; ++r) all += Menu_CaptureRow(r) + (r < last ? "\n" : "");
  return all;
}

int32_t Menu_ReadValue(const void* value, uint16_t type) {
  if (!value) return 0;
  int32_t v = 0;
  switch (type & 0x0F) {
    case MT_U8: v = *static_cast<const uint8_t*>(value); break;
    case MT_S8: v = *static_cast<const int8_t*>(value); break;
    case MT_U16: v = *static_cast<const uint16_t*>(value); break;
    case MT_S16: v = *static_cast<const int16_t*>(value); break;
    case MT_U32: case MT_S32: case MT_BOOL: v = *static_cast<const int32_t*>(value); break;
    case MT_FLOAT: v = FloatToInt(*static_cast<const float*>(value)); break;
    case MT_DOUBLE: v = FloatToInt(*static_cast<const double*>(value)); break;
    case MT_FUNC: {
      Menu_ValueFn fn = *static_cast<const Menu_ValueFn*>(value);
      v = fn ? fn() : 0;
      break;
    }
    default: break;
  }
  if (type & MENU_BIT) v = (uint32_t(v) >> ((type >> 4) & 0x0F)) & 1;
  return v;
}

int Menu_ValueRange(uint16_t type, int64_t* lo, int64_t* hi) {
  switch (type & 0x0F) {
    case MT_U8: *lo = 0, *hi = UINT8_MAX; return 1;
    case MT_S8: *lo = INT8_MIN, *hi = INT8_MAX; return 1;
    case MT_U16: *lo = 0, *hi = UINT16_MAX; return 1;
    case MT_S16: *lo = INT16_MIN, *hi = INT16_MAX; return 1;
    case MT_U32: *lo = 0, *hi = UINT32_MAX; return 1;
    case MT_S32: *lo = INT32_MIN, *hi = INT32_MAX; return 1;
    default: return 0;
  }
}

int Menu_WriteValue(void* value, uint16_t type, int64_t number) {
  if (!value) return 0;
  int kind = type & 0x0F;
  if (kind < MT_U8 || kind > MT_BOOL) return 0;
  if (type & MENU_BIT) {
    uint32_t mask = 1u << ((type >> 4) & 0x0F);
    int32_t old = Menu_ReadValue(value, uint16_t(kind));
    number = number ? int64_t(uint32_t(old) | mask) : int64_t(uint32_t(old) & ~mask);
    // The other bits keep what they hold: the word is written back with its own pattern.
    if (kind == MT_S8 || kind == MT_S16 || kind == MT_S32) number = kind == MT_S8 ? int8_t(number) : kind == MT_S16 ? int16_t(number) : int32_t(number);
  }
  int64_t lo = 0, hi = 0;
  if (Menu_ValueRange(uint16_t(kind), &lo, &hi) && (number < lo || number > hi)) return 0;
  switch (kind) {
    case MT_U8: *static_cast<uint8_t*>(value) = uint8_t(number); break;
    case MT_S8: *static_cast<int8_t*>(value) = int8_t(number); break;
    case MT_U16: *static_cast<uint16_t*>(value) = uint16_t(number); break;
    case MT_S16: *static_cast<int16_t*>(value) = int16_t(number); break;
    case MT_U32: case MT_S32: *static_cast<int32_t*>(value) = int32_t(uint32_t(uint64_t(number))); break;
    case MT_BOOL: *static_cast<int32_t*>(value) = number ? 1 : 0; break;
    default: break;
  }
  return 1;
}

int Menu_FindChoice(const Menu_ChoiceList* list, int byPosition, int32_t number) {
  if (!list || !list->choices) return -1;
  for (int i = 0; i < 255; ++i) {
    const Menu_Choice& c = list->choices[i];
    if (!c.text[0]) return byPosition ? -2 : -1;
    if (byPosition ? i == number : c.value == number) return i;
  }
  return -1;
}

int Menu_DigitStep(int base, int cursor) {
  int limit = base == 16 ? 7 : base == 8 || base == 2 ? 4 : 6;
  if (cursor < 1 || cursor > limit) return 1;
  int step = 1;
  for (int i = 0; i < cursor; ++i) step *= base == 16 || base == 8 || base == 2 ? base : 10;
  return step;
}

void Menu_FormatLabel(char* out, int size, const char* label, char kind, long long number, double real,
                      const char* text) {
  if (size <= 0) return;
  out[0] = 0;
  if (!label) return;
  std::string fmt, plain;
  char used = 0;
  for (size_t i = 0; label[i];) {
    if (label[i] != '%') {
      fmt += label[i];
      plain += label[i++];
      continue;
    }
    if (label[i + 1] == '%') {
      fmt += "%%";
      plain += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    std::string flags, width, precision;
    while (label[j] && std::strchr("-+ #0", label[j])) flags += label[j++];
    while (std::isdigit(uint8_t(label[j]))) width += label[j++];
    if (label[j] == '.') {
      precision += label[j++];
      while (std::isdigit(uint8_t(label[j]))) precision += label[j++];
    }
    while (label[j] && std::strchr("FLNhl", label[j])) ++j;
    char conv = label[j];
    char convKind = conv && std::strchr("diuxXoc", conv) ? 'i' : conv && std::strchr("eEfgG", conv) ? 'f'
                                                             : conv == 's'                          ? 's'
                                                                                                    : 0;
    if (!used && convKind && convKind == kind && width.size() <= 3 && precision.size() <= 3) {
      used = conv;
      fmt += "%" + flags + width + precision + (kind == 'i' && conv != 'c' ? "ll" : "") + conv;
      plain += '%';
      i = j + 1;
      continue;
    }
    fmt += "%%";
    plain += '%';
    ++i;
  }
  if (!used) {
    std::snprintf(out, size_t(size), "%s", plain.c_str());
    return;
  }
  if (kind == 's') {
    std::snprintf(out, size_t(size), fmt.c_str(), text ? text : "");
  } else if (kind == 'f') {
    std::snprintf(out, size_t(size), fmt.c_str(), real);
  } else if (used == 'c') {
    std::snprintf(out, size_t(size), fmt.c_str(), int(number));
  } else if (std::strchr("uxXo", used)) {
    std::snprintf(out, size_t(size), fmt.c_str(), static_cast<unsigned long long>(uint32_t(number)));
  } else {
    std::snprintf(out, size_t(size), fmt.c_str(), number);
  }
}

void Menu_FormatItem(const Menu_Item* item, char* out, int size) {
  if (!item || size <= 0) return;
  out[0] = 0;
  const char* label = item->text ? item->text : "";
  ParseFormat(label);
  char buf[96];
  int type = ValueKind(item->type);
  if (!item->value) {
    std::snprintf(buf, sizeof buf, "%.80s", label);
  } else if ((type >= MT_U8 && type <= MT_BOOL) || type == MT_FUNC) {
    int32_t v = Menu_ReadValue(item->value, item->type);
    if (S.isS) Menu_FormatLabel(buf, sizeof buf, label, 's', 0, 0, TruthText(item->param, v != 0));
    else Menu_FormatLabel(buf, sizeof buf, label, 'i', type == MT_U16 ? (v & 0xFFFF) : v, 0, nullptr);
  } else if (type == MT_TEXT) {
    char text[84];
    int n = item->param > 0 ? int(strnlen(static_cast<const char*>(item->value), size_t(item->param))) : 0;
    if (n > 83) n = 83;
    std::memcpy(text, item->value, size_t(n));
    text[n] = 0;
    Menu_FormatLabel(buf, sizeof buf, label, 's', 0, 0, text);
  } else if (type == MT_FLOAT) {
    Menu_FormatLabel(buf, sizeof buf, label, 'f', 0, *static_cast<const float*>(item->value), nullptr);
  } else if (type == MT_DOUBLE) {
    Menu_FormatLabel(buf, sizeof buf, label, 'f', 0, *static_cast<const double*>(item->value), nullptr);
  } else if (type == MT_CHOICE) {
    const Menu_ChoiceList* list = static_cast<const Menu_ChoiceList*>(item->value);
    if (!list->variable) {
      std::snprintf(buf, sizeof buf, "no_combo_ptr");
    } else {
      int32_t v = Menu_ReadValue(list->variable, list->type);
      int idx = Menu_FindChoice(list, 0, v);
      char text[40];
      if (idx >= 0) std::snprintf(text, sizeof text, "%.31s", list->choices[idx].text);
      else std::snprintf(text, sizeof text, "?%ld", long(v));
      Menu_FormatLabel(buf, sizeof buf, label, 's', 0, 0, text);
    }
  } else {
    std::snprintf(buf, sizeof buf, "%.80s", label);
  }
  // Re-analyse: the value's own formatting above must not change the digit cursor's frame.
  ParseFormat(label);
  std::snprintf(out, size_t(size), "%s", buf);
}
