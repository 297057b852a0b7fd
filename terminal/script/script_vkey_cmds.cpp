/*
 * Compiles and runs the `vkey` commands and carries one edit from a script value to the virtual
 * keyboard and back. Vkey_Compile puts the arguments or the assigned value on the stack, then
 * emits opcode 0xE7 and a byte with the command and a write flag, which Vkey_Run decodes. A
 * connect loads the value's text into the shared edit state and opens the keyboard; the keyboard's
 * messages return through Vkey_Notify, and EndEdit writes the text back. The script hears of the
 * begin and the end first, and a nonzero answer from it replaces the built-in step.
 */
#include "terminal/script/script_vkey_cmds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/display/edit_control.h"
#include "terminal/display/table.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_manager.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_display_link.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {
// These values travel in the low seven bits of the byte behind the opcode, next to the write flag,
// so a new one must stay below 128 and needs its case in Vkey_Run.
enum : int { kEnable = 1, kDisable = 2, kShow = 3, kMove = 4, kConnect = 5, kText = 6, kEditing = 7 };
constexpr int kEvBeginEdit = 8211, kEvEndEdit = 8212, kEvPenDown = 528, kEvClick = 515, kEditMax = 100;

char editText[kEditMax + 1];
// What the connected value holds beyond the keyboard's edit line: kept behind the edited text.
std::string editTail;
// Kept as an address and resolved through ScriptSpace_Span at each use, so no pointer is held
// while the script goes on. It outlives the edit: only the next connect or a reset replaces it.
uint32_t connected;   // script-space address of the connected value, 0 none
// True from the opening of the keyboard until EndEdit or a reset; EndEdit does nothing without it.
bool editing;
bool connectedTable;  // the connected value is a tTable: the edit is of cell (editRow, editColumn)
int32_t editOptions, editRow, editColumn;
constexpr uint32_t kTableType = 38;
}  // namespace

// Vkey_Compile takes the argument and result counts from these rows. With usage bit 0x8000 the 5
// of connect is no required count: one argument is enough, and the number given is passed at run
// time.
const ScriptKeywordRow ScriptVkeySubTable[] = {
    {"enable", kEnable, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x0, 0, 0, "opens the keyboard on a double click"},
    {"disable", kDisable, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x0, 0, 0, "no keyboard on a double click"},
    {"show", kShow, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(mode) : 0 hides the keyboard, else shows it"},
    {"move", kMove, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x0, 0, 0, "(x, y) : moves the keyboard"},
    {"connect", kConnect, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x8000, 0, 0, "(variable [, title [, options [, row, column]]]) : edits a variable or a table cell"},
    {"text", kText, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_WRITABLE | SKU_VALUE, 3, 0, "the edit text"},
    {"editing", kEditing, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "1 while the keyboard edits for the script"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

// Returns 0 or an error code. Call mode 1 is an assignment, mode 0 needs the command's result, and
// mode 2 throws the result away.
int Vkey_Compile(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  int token = int(row->token & 0x7F);
  if (row->argCount > 0) {
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    int count = 0;
    if (int err = CollectCallArguments(c, 0x11, row->argCount, &count, starts, lines)) return err;
    // Compiling the arguments works from their recorded starts, so the position behind the call is
    // saved here and restored for the parsing that follows.
    const char* after = c->cursor;
    bool variable = row->usage & 0x8000;
    if (count < (variable ? 1 : row->argCount)) return 3;
    // connect takes its first argument by reference.
    if (count && CompileCallArguments(c, count, token == kConnect ? 1u : 0u, nullptr, starts, lines)) return c->error;
    c->cursor = after;
    // Pushed last, the count lies on top of the arguments, where Connect pops it first to learn
    // how many cells are its own.
    if (variable) ScriptEmitPushInt(ctx, count);
  }
  // The assigned value is compiled before the opcode is emitted, so it is on the stack when
  // Vkey_Run takes it. Rows without SKU_WRITABLE, such as editing, end here with 104.
  if (mode == 1) {
    if (!(row->usage & SKU_WRITABLE)) return 104;
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  if (mode == 0 && row->resultCount != 1) return 2;
  ScriptEmitOpcode(ctx, 0xE7);
  ScriptEmitByte(ctx, token | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  // A bare `vkey.text` still pushes its string at run time; this drop keeps the stack level across
  // the statement.
  if (mode == 2 && row->resultCount > 0) ScriptEmitDrop(ctx, row->resultCount);
  return c->error;
}

namespace {

// Ends the edit once. The flag is cleared before the script is told, so a further call made
// meanwhile returns at once. A nonzero answer from the script means that nothing is written back
// here.
void EndEdit() {
  if (!editing) return;
  editing = false;
  if (ScriptSendVkeyEvent(kEvEndEdit, editRow, editColumn)) return;
  // A table keeps its record: its OnSetEditText handler takes the text; otherwise its cell texts come
  // from its data source, which the script's handler updates from vkey.text.
  if (connected && connectedTable) {
    // The type and the magic are checked again because the variable may have changed since the
    // connect. If it no longer holds a table the text is dropped, and the return below keeps it
    // from being stored as a string over the variable.
    if (auto* v = static_cast<ScriptValue*>(ScriptSpace_Span(connected, sizeof(ScriptValue)))) {
      uint32_t base = ScriptBaseType(v->type) & ~uint32_t(STF_PTR);
      auto* table = base == kTableType ? static_cast<tTable*>(ScriptSpace_Span(v->payload, sizeof(tTable))) : nullptr;
      if (table && table->magic == TABLE_MAGIC) Table_SetEditText(table, editRow, editColumn, (editText + editTail).c_str());
    }
    return;
  }
  if (!connected) return;
  if (auto* v = static_cast<ScriptValue*>(ScriptSpace_Span(connected, sizeof(ScriptValue))))
    ScriptVal_SetString(v, (editText + editTail).c_str(), ST_STRING, OWNER_DISPLAY);
}

// Splits the connected value's text into the part the keyboard edits and the part kept behind it,
// and says so when there is such a part.
void TakeEditText(const char* text, const char* name) {
  // A text of 130 characters leaves 100 in editText and 30 in editTail; joining both gives the
  // whole text back, so a long value is not cut by the edit. A null text empties both.
  STR_CopyN(editText, text ? text : "", int(sizeof editText));
  const size_t length = text ? std::strlen(text) : 0;
  editTail = length > size_t(kEditMax) ? std::string(text + kEditMax) : std::string();
  if (!editTail.empty())
    LogMessage(LOG_WARNING, "vkey.connect: the keyboard edits the first %d of the %d characters of %s; the other %d stay behind them",
               kEditMax, int(length), name, int(editTail.size()));
}

int32_t Notify(MWin_Window*, int32_t message, MWin_Param first, MWin_Param second) {
  return Vkey_Notify(message, first, second);
}

// Reads the value before the drop, since the cell is gone afterwards; an empty stack gives 0.
int32_t PopInt(ScriptContext* ctx) {
  int32_t v = 0;
  if (const ScriptStackCell* top = ScriptStack_Top(ctx)) v = ScriptVal_AsInt(&top->value);
  ScriptStack_Drop(ctx);
  return v;
}

// Stack on entry, from the top: count, variable, title, options, row, column. Whatever was left
// out is simply not there, so each read is guarded by the count.
void Connect(ScriptContext* ctx) {
  int32_t n = PopInt(ctx);
  if (n <= 0) return;
  if (int64_t(ctx->depth) < n) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  // The first argument lies on top (the arguments were pushed last to first).
  const ScriptStackCell* var = ScriptStack_Top(ctx);
  const ScriptStackCell* titleCell = n >= 2 ? ScriptStack_Top(ctx, 1) : nullptr;
  // Only a reference has an address to write back to. The arguments are still removed before error
  // 11 is raised.
  if (!(var->value.type & STF_REF)) {
    ScriptStack_DropN(ctx, n);
    ScriptRaiseError(ctx, 11);
    return;
  }
  connected = var->value.payload;
  // Emptied first, because an address that does not resolve loads no text and a scalar fills only
  // editText; the previous edit's text would otherwise remain.
  editText[0] = 0;
  editTail.clear();
  auto intArg = [&](int i) {
    const ScriptStackCell* cell = n > i ? ScriptStack_Top(ctx, i) : nullptr;
    return cell ? ScriptVal_AsInt(&cell->value) : 0;
  };
  editOptions = intArg(2);
  // Row and column count only as a pair: with four arguments the row is ignored and cell (0, 0) is
  // edited.
  editRow = n >= 5 ? intArg(3) : 0;
  editColumn = n >= 5 ? intArg(4) : 0;
  connectedTable = false;
  char title[81];
  const ScriptGlobalSlot* slot = ScriptSlotOfAddress(ctx, connected);
  if (auto* v = static_cast<ScriptValue*>(ScriptSpace_Span(connected, sizeof(ScriptValue)))) {
    uint32_t base = ScriptBaseType(v->type) & ~uint32_t(STF_PTR);
    auto* table = base == kTableType ? static_cast<tTable*>(ScriptSpace_Span(v->payload, sizeof(tTable))) : nullptr;
    if (table && table->magic == TABLE_MAGIC) {
      connectedTable = true;
      uint32_t encoding = 0;
      int handled = 0;
      // The table's OnGetEditText handler gives the edit text; without it, the cell's text.
      char whole[1024];
      if (!Table_GetEditText(table, editRow, editColumn, whole, int(sizeof whole)))
        STR_CopyN(whole, Table_GetCellText(table, editRow, editColumn, &encoding, &handled), int(sizeof whole));
      TakeEditText(whole, "the table cell");
    } else if ((ScriptBaseType(v->type) & 0xFF) == ST_STRING) {
      const std::string name = std::string("'") + (slot && slot->name[0] ? slot->name : "var") + "'";
      TakeEditText(ScriptVal_Text(v), name.c_str());
    } else {
      // Numbers and other scalars are edited as their text, with no tail behind it.
      ScriptVal_ScalarToText(v, editText, int(sizeof editText), 0);
    }
  }
  // A string given by the script wins; otherwise the title is built from the variable's name, for
  // example "Edit prices[2][1]" for a table cell.
  if (titleCell && (ScriptBaseType(titleCell->value.type) & 0xFF) == ST_STRING)
    STR_CopyN(title, ScriptVal_Text(&titleCell->value), int(sizeof title));
  else if (connectedTable)
    std::snprintf(title, sizeof title, "Edit %s[%d][%d]", slot && slot->name[0] ? slot->name : "cell", int(editRow),
                  int(editColumn));
  else if (slot && slot->name[0])
    std::snprintf(title, sizeof title, "Edit '%s'", slot->name);
  else
    std::snprintf(title, sizeof title, "Edit var");
  // The title is copied by now, so the cells that titleCell and var point into can go, and the
  // script's handler starts without these arguments on the stack.
  ScriptStack_DropN(ctx, n);
  if (ScriptSendVkeyEvent(kEvBeginEdit, editRow, editColumn)) return;
  editing = true;
  VKey_Open(VKey_Default(), title, editText, kEditMax, Notify);
}

}  // namespace

// Returns 0 for messages dealt with here and -1 for the others. Characters are reported to the
// script but still give -1.
int32_t Vkey_Notify(int32_t message, intptr_t first, intptr_t second) {
  if (message == MWIN_EN_ENTER || (message == MWM_KEYDOWN && first == 13)) {
    // Enter reaches the script as its own event first; only if that is declined does EndEdit
    // follow, which then sends the end event as well.
    if (!ScriptSendVkeyEvent(kEvPenDown, 13, 13)) EndEdit();
    return 0;
  }
  if (message == MWM_CHAR) {
    ScriptSendVkeyEvent(MWM_CHAR, int(first), int(first));
    return -1;
  }
  if (message == MWM_COMMAND) {
    // Values up to 0xFFFF go to the script as they are. A larger one carries a code above its low
    // 16 bits: 0x03010005 shifted by 16 gives 0x301 and ends the edit. The unsigned cast puts
    // negative values among the large ones.
    if (uint64_t(first) <= 0xFFFF) {
      ScriptSendVkeyEvent(kEvClick, int(first), int(second));
      return 0;
    }
    if ((uint64_t(first) >> 16) == 0x301) EndEdit();
    return 0;
  }
  return -1;
}

// Drops a running edit without telling the script or writing anything back.
void Vkey_Reset() {
  editText[0] = 0;
  editTail.clear();
  connected = 0;
  connectedTable = false;
  editOptions = editRow = editColumn = 0;
  editing = false;
}

void Vkey_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int byte = *ScriptVm_Operand(ctx);
  // Moved past the operand before the command runs, so every return below leaves the program
  // counter on the next instruction.
  ++ctx->codePtr;
  bool write = byte & SCRIPT_SUBTOKEN_WRITE;
  VKey_Control* vk = VKey_Default();
  switch (byte & 0x7F) {
    case kEnable: if (vk) vk->enabled = 1; return;
    case kDisable: if (vk) vk->enabled = 0; return;
    case kShow: VKey_ApplyShowMode(PopInt(ctx)); return;
    case kMove: {
      // Arguments are pushed last to first, so x is on top and must be popped before y.
      int32_t x = PopInt(ctx);
      int32_t y = PopInt(ctx);
      VKey_MoveTo(x, y);
      return;
    }
    case kConnect: Connect(ctx); return;
    case kText:
      if (write) {
        const ScriptStackCell* top = ScriptStack_Top(ctx);
        // A value that is not a string leaves the edit text as it was, but its cell is still
        // dropped.
        if (top && (ScriptBaseType(top->value.type) & 0xFF) == ST_STRING)
          TakeEditText(ScriptVal_Text(&top->value), "vkey.text");
        ScriptStack_Drop(ctx);
      } else {
        // Reading gives the edited part and the tail together, the same text that EndEdit would
        // store.
        ScriptStack_PushString(ctx, (editText + editTail).c_str(), 0);
      }
      return;
    case kEditing:
      if (write) {
        ScriptStack_Drop(ctx);
        return;
      }
      ScriptStack_PushInt(ctx, editing ? 1 : 0);
      return;
    default: ScriptRaiseError(ctx, 103); return;
  }
}
