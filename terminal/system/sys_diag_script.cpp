// sys_diag_script.cpp — the script's state line, the watched variable and the script lists of the
// system menu (variables, details, resources, value stack), built into the menu engine's dynamic table.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal/core/storage.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/sys_menu.h"

namespace {
// Slot chosen in the variable list and slot being watched, -1 for none. They act as markers and
// restore the list's selection; the values themselves are looked up through the names below on
// each use.
int chosenSlot = -1;
int watchedSlot = -1;
char chosenName[44];
char watchedName[44];

constexpr int32_t kListTitle = 0xA8;

int Add(int n, uint8_t flags, int32_t code, int32_t param, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Formats one row into the dynamic table and returns the index for the next row. A full table
// returns n unchanged and drops the row, which keeps the last entry free for the terminator that
// Finish writes.
int Add(int n, uint8_t flags, int32_t code, int32_t param, const char* format, ...) {
  if (n >= MENU_DYN_ITEMS - 1) return n;
  char* label = Menu_DynLabel(n);
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(label, MENU_DYN_LABEL, format, ap);
  va_end(ap);
  label[79] = 0;
  Menu_DynItems()[n] = Menu_Item{flags, label, nullptr, 0, param, code};
  return n + 1;
}

// n is at most MENU_DYN_ITEMS - 1 because Add stops there, so the zero row that ends the table
// still fits.
void Finish(int n) {
  Menu_DynItems()[n] = Menu_Item{0, nullptr, nullptr, 0, 0, 0};
  Menu_SetTable(Menu_DynItems());
}

// Rows 0 and 1 are the title and EXIT, so the caller's own rows start at 2. backCode is the
// command the EXIT row sends; 326, for example, leads from the details to the variable list.
int Begin(const char* title, int backCode) {
  int n = Add(0, MENU_TITLE, 0, kListTitle, "%s", title);
  return Add(n, MENU_VISIBLE, backCode, 0, "EXIT !");
}

// Returns 0 and leaves out untouched for a null slot, so a caller that prints the text regardless
// has to preset it.
int ValueText(const ScriptGlobalSlot* slot, char* out, int size) {
  if (!slot) return 0;
  out[0] = 0;
  ScriptVal_ToText(GetScriptContext(), &slot->value, out, nullptr, 0, size);
  out[size - 1] = 0;
  return 1;
}

const ScriptGlobalSlot* SlotByName(const char* name) {
  int32_t ref = -1;
  return name[0] ? LookupScriptVariable(GetScriptContext(), 0, name, &ref) : nullptr;
}
}  // namespace

const char* SysDiag_ScriptErrorText() { return GetScriptContext()->errorText; }

// The order of the tests decides what is shown: a running script hides its error text, and an
// error hides the single-step state. The prefix takes 8 of the 84 bytes, leaving 76 for the rest.
void SysDiag_FormatScriptState(char* buffer) {
  ScriptContext* ctx = GetScriptContext();
  int n = std::snprintf(buffer, 84, "Script: ");
  if (!ctx->compiled || ctx->codeSize == 0) std::snprintf(buffer + n, size_t(84 - n), "not compiled");
  else if (ctx->running)
    std::snprintf(buffer + n, size_t(84 - n), "%s, line %d", ctx->stopped ? "waiting" : "running",
                  CodeAddrToLine(ctx->codePtr));
  else if (ctx->errorText[0]) std::snprintf(buffer + n, size_t(84 - n), "%.43s", ctx->errorText);
  else if (ctx->debug) std::snprintf(buffer + n, size_t(84 - n), "SglStep, line %d", CodeAddrToLine(ctx->codePtr));
  else std::snprintf(buffer + n, size_t(84 - n), "in line %d", CodeAddrToLine(ctx->codePtr));
}

// Looks the variable up by name each time, so the watch follows it if its slot changes and shows
// nothing when the name is gone.
int SysDiag_ShowWatchValue() {
  if (watchedSlot < 0) return 0;
  const ScriptGlobalSlot* slot = SlotByName(watchedName);
  char value[80];
  if (!ValueText(slot, value, sizeof value)) return 0;
  char line[128];
  std::snprintf(line, sizeof line, "%s=%s", watchedName, value);
  line[79] = 0;
  LCD_SetZoom(1, 1);
  LCD_SetFont(Font6x8);
  LCD_SetFgColor(0xFFFF);
  LCD_SetBgColor(0x0000);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  int cols = LCD_GetMaxColumn() + 1;
  int len = int(std::strlen(line));
  // A text wider than the row is cut to it, which also keeps the centring below from going
  // negative. With 40 columns, 10 characters start at column 15.
  if (len > cols) line[cols] = 0, len = cols;
  LCD_GotoCell(uint8_t((cols - len) / 2), LCD_GetMaxRow());
  LCD_PutString(line);
  return 1;
}

// Finds the name belonging to a slot by walking the symbols. A slot outside 0..511, or one without
// a scope 0 variable, leaves the name empty, and the details screen then falls back to the list.
void SysDiag_ChooseVariable(int slot) {
  chosenSlot = slot >= 0 && slot < 512 ? slot : -1;
  chosenName[0] = 0;
  if (chosenSlot < 0) return;
  int it = 0;
  while (const ScriptSymbol* s = NextSymbol(&it))
    if (SymbolIsVariable(s) && s->scope == 0 && s->location == chosenSlot) {
      std::snprintf(chosenName, sizeof chosenName, "%s", s->name);
      break;
    }
}

// Without a valid choice this ends a running watch instead of starting one.
void SysDiag_StartWatch() {
  if (chosenSlot >= 0 && chosenName[0]) {
    watchedSlot = chosenSlot;
    std::snprintf(watchedName, sizeof watchedName, "%s", chosenName);
  } else {
    watchedSlot = -1;
    watchedName[0] = 0;
  }
}

int SysDiag_WatchedSlot() { return watchedSlot; }

void SysDiag_BuildVariableList() {
  int n = Begin("Script variables", 325);
  int cols = SysMenu_TextColumns();
  // The name column takes a quarter of the row, held to 10..20: 32 columns give 8, raised to 10,
  // and 100 give 25, lowered to 20.
  int width = cols / 4;
  if (width < 10) width = 10;
  if (width > 20) width = 20;
  int it = 0, scanned = 0, select = -1;
  while (const ScriptSymbol* s = NextSymbol(&it)) {
    if (++scanned > SCRIPT_MAX_SYMBOLS || n >= MENU_DYN_ITEMS - 1) break;
    if (!SymbolIsVariable(s) || s->scope != 0 || (s->type & SSF_CONST)) continue;
    const ScriptGlobalSlot* slot = SlotByName(s->name);
    if (!slot) continue;
    char value[80];
    int room = 78 - width;
    if (room < 20) room = 20;
    // The size includes the terminating zero, so name column and value together stay within 78
    // characters: with width 10, room is 68 and the size passed is 69.
    ValueText(slot, value, room + 1 > 80 ? 80 : room + 1);
    if (s->location == chosenSlot) select = n;
    n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 330, s->location, "%-*.*s%s", width, width, s->name, value);
  }
  Finish(n);
  // Only on the first build after entry. The list is rebuilt on every pass, and selecting again
  // would undo the user's cursor moves.
  if (select >= 0 && (Menu_Flags & MS_INIT)) Menu_Select(select);
}

void SysDiag_BuildVariableDetails() {
  if (chosenSlot < 0 || !chosenName[0]) {
    SysDiag_BuildVariableList();
    return;
  }
  int n = Begin("Script Var Details", 326);
  const ScriptGlobalSlot* slot = SlotByName(chosenName);
  char value[80] = "";
  ValueText(slot, value, sizeof value);
  n = Add(n, MENU_VISIBLE, 0, 0, "Name : %s", chosenName);
  n = Add(n, MENU_VISIBLE, 0, 0, "Value: %s", value);
  n = Add(n, MENU_VISIBLE, 0, 0, "Type : %s", slot ? ScriptTypeName(slot->value.type) : "?");
  n = Add(n, MENU_VISIBLE, 331, 0, "Start watching this item");
  Finish(n);
}

void SysDiag_BuildResourceList() {
  ScriptContext* ctx = GetScriptContext();
  int n = Begin("Script Resources", 325);
  int used = 0, total = 0, peak = 0;
  CountUsedDataBlocks(&used, &total, &peak);
  // Sizes are rounded up to whole kBytes, so 1 byte shows as 1 and 1025 bytes as 2.
  n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 0, 0, "Sourcecode  : %d of %d kByte",
          int((STOR_GetScriptLength() + 1023) / 1024), 256);
  n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 0, 0, "Bytecode    : %d of %d kByte", int((ctx->codeSize + 1023) / 1024), 128);
  n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 0, 0, "Symbol table: %d of %d entries", ScriptSymbolCount(), 1024);
  n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 0, 0, "Stack space : %d of %d entries, peak=%d", int(ctx->depth) + 1, 256,
          int(ctx->stackPeak));
  n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 0, 0, "Heap memory : %d of %d blocks in use", used, total);
  n = Add(n, MENU_CMD_ON_ENTER | MENU_VISIBLE, 0, 0, "Pgm Counter : 0x%04X", unsigned(ctx->codePtr));
  Finish(n);
}

void SysDiag_BuildStackList() {
  ScriptContext* ctx = GetScriptContext();
  int n = Begin("Script RPN Stack", 325);
  n = Add(n, MENU_VISIBLE, 0, 0, "Stack space : %d of %d entries, peak=%d", int(ctx->depth), 256, int(ctx->stackPeak));
  for (uint32_t i = 0; i < ctx->depth && i < SCRIPT_STACK_CELLS && n < MENU_DYN_ITEMS - 1; ++i) {
    // A reference cell shows one '*' per valid reference it leads through (at most three), then the
    // value it reaches. The check does not log: the list only looks.
    char stars[4] = "";
    const ScriptValue* v = &ctx->stack[i].value;
    for (int hop = 0; hop < 3 && (v->type & ~STF_ENCODING) == STF_REF; ++hop) {
      const ScriptValue* target = Script_ValueAt(v->payload);
      if (!target) break;
      stars[hop] = '*';
      stars[hop + 1] = 0;
      v = target;
    }
    char value[81];
    ScriptVal_ScalarToText(v, value, sizeof value, 0);
    n = Add(n, MENU_VISIBLE, 0, 0, "[%03u]%c: %s%s %s", unsigned(i), int32_t(i) == ctx->stepDepthMark ? '*' : ' ', stars,
            ScriptTypeShortName(v->type), value);
  }
  Finish(n);
  Menu_Flags |= 0x60;
}
