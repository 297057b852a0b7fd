/*
 * Compiles members of the script's `trace` group to bytecode and runs them against the trace
 * history. The compile part finds the member through the last keyword path record and emits any
 * operands, the component token and one code byte. The run part, installed at 0xDE of the dispatch
 * table, reads that byte, pops its operands from the script stack and calls the history functions.
 * Both parts share the member codes and the order of operands on the stack, so a change to one
 * needs the matching change to the other.
 */
#include "terminal/script/script_trace_component.h"

#include <cstring>
#include <strings.h>

#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

namespace {

// These values go into compiled programs as the byte after the token. They must stay below 0x80
// because bit 7 marks an assignment: can_blacklist is 8 when read and 0x88 when written.
enum TraceMember {
  TM_ENABLE = 0, TM_PRINT = 1, TM_STOP_WHEN_FULL = 2, TM_NUM_ENTRIES = 3, TM_MAX_ENTRIES = 4, TM_HEAD_INDEX = 5,
  TM_OLDEST_INDEX = 6, TM_ENTRY = 7, TM_CAN_BLACKLIST = 8, TM_SAVE_AS_FILE = 9, TM_FILE_INDEX = 10, TM_CLEAR = 11
};

struct MemberRow {
  const char* name;
  int code;
  const char* help;
};
const MemberRow Members[] = {
    {"print", TM_PRINT, "prints one line of text into the TRACE HISTORY"},
    {"enable", TM_ENABLE, "defines which items shall be traced (traceCAN1, traceCAN2, etc)"},
    {"stop_when_full", TM_STOP_WHEN_FULL, "set TRUE to stop the trace when the trace-buffer is full"},
    {"num_entries", TM_NUM_ENTRIES, "returns the number of entries CURRENTLY accessable in the trace history"},
    {"max_entries", TM_MAX_ENTRIES, "returns the MAXIMUM possible number of entries in the trace history"},
    {"head_index", TM_HEAD_INDEX, "returns the buffer index where the NEXT new entry would be stored"},
    {"oldest_index", TM_OLDEST_INDEX, "returns the buffer index for the OLDEST retrieveable entry"},
    {"entry", TM_ENTRY, "(n) : retrieves the n-th entry in the trace history (by index) as a STRING"},
    {"can_blacklist", TM_CAN_BLACKLIST,
     "(n) : retrieves the n-th entry in the CAN-IDENTIFIER BLACKLIST for the trace history (by index)"},
    {"save_as_file", TM_SAVE_AS_FILE, "saves the trace-history-buffer as a text file on the memory card"},
    {"file_index", TM_FILE_INDEX, "file sequence number (for saving the history as a file)"},
    {"clear", TM_CLEAR, "clears (erases) the trace history"},
};
// Sizes the argument arrays at compile time and bounds the popped count at run time.
constexpr int MAX_PRINT_ARGS = 40;
constexpr int MAX_PRINT_TEXT = 80;
constexpr int NUM_ENTRIES_LIMIT = 236;

// Names match without regard to case, so `trace.Clear` finds the same row as `trace.clear`.
const MemberRow* FindMember(const char* name) {
  for (const MemberRow& m : Members)
    if (strcasecmp(m.name, name) == 0) return &m;
  return nullptr;
}

bool TakeChar(ParseContext* c, char ch) {
  ScriptSkipBlanks(c);
  if (*c->cursor != ch) return false;
  ++c->cursor;
  return true;
}

// Turns a failed pop into error 49 without raising it; the handler set by ScriptTrace_Register
// raises the returned code.
int PopInt(ScriptContext* ctx, int32_t* v) {
  return ScriptStack_PopInt(ctx, v) ? 0 : 49;
}

}  // namespace

// Counts by table position, not by member code: n = 0 gives print, although code 0 is enable.
const char* TraceHist_MemberName(int n) {
  constexpr int count = int(sizeof Members / sizeof Members[0]);
  return n >= 0 && n < count ? Members[n].name : nullptr;
}

const char* TraceHist_MemberHelp(const char* member) {
  const MemberRow* m = member ? FindMember(member) : nullptr;
  return m ? m->help : nullptr;
}

int TraceHist_CompileScriptCommand(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  const ScriptKeywordPathRecord& rec = ScriptKwPath[ScriptKwPathDepth > 0 ? ScriptKwPathDepth - 1 : 0];
  if (!rec.freeName[0]) return 18;
  const MemberRow* m = FindMember(rec.freeName);
  if (!m) return ScriptCompileFail(c, 19, rec.freeName);
  // Mode 0 needs a value, mode 1 is an assignment and mode 2 is a statement whose result is
  // dropped.
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  // print, save_as_file and clear give no value: inside an expression they would leave the stack
  // one value short.
  bool yields = m->code != TM_PRINT && m->code != TM_SAVE_AS_FILE && m->code != TM_CLEAR;
  if (mode == 0 && !yields) return 104;
  if (m->code == TM_PRINT) {
    if (mode == 1) return 104;
    const char* starts[MAX_PRINT_ARGS];
    int lines[MAX_PRINT_ARGS];
    int count = 0;
    int err = CollectCallArguments(c, 0, MAX_PRINT_ARGS, &count, starts, lines);
    if (err) return err;
    err = CompileCallArguments(c, count, 0, nullptr, starts, lines);
    if (err) return err;
    // The count is pushed last, above the arguments, because TraceHist_ScriptPrint must pop it
    // first to know how many values follow.
    ScriptEmitPushInt(ctx, count);
    ScriptEmitOpcode(ctx, SCRIPT_TRACE_TOKEN);
    ScriptEmitByte(ctx, TM_PRINT);
    return c->error;
  }
  bool indexed = m->code == TM_ENTRY || m->code == TM_CAN_BLACKLIST;
  const char* indexText = rec.indexCount > 0 ? rec.indexText[0] : nullptr;
  int indexLine = rec.indexCount > 0 ? rec.indexLine[0] : 0;
  if (indexed && !indexText) {
    // `entry(n)`: the index in parentheses.
    ScriptSkipBlanks(c);
    if (*c->cursor != '(') return 4;
    ++c->cursor;
    indexText = c->cursor;
    indexLine = ctx->currentLine;
    const char* start = c->cursor;
    // The depth lets `entry((a+1)*2)` end at the outer parenthesis. An empty pair gives error 3; a
    // line break or the end of the text before the closing one gives 5.
    int depth = 0;
    while (*c->cursor && !(depth == 0 && *c->cursor == ')')) {
      if (*c->cursor == '(') ++depth;
      if (*c->cursor == ')') --depth;
      if (*c->cursor == '\n') return 5;
      ++c->cursor;
    }
    if (*c->cursor != ')' || c->cursor == start) return *c->cursor ? 3 : 5;
    ++c->cursor;
  } else if (!indexed) {
    // Members without an index may be written with or without an empty pair of parentheses.
    ScriptSkipBlanks(c);
    if (c->cursor[0] == '(') {
      ++c->cursor;
      if (!TakeChar(c, ')')) return 5;
    }
  }
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (c->cursor[0] == ':' && c->cursor[1] == '=') ++c->cursor;
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  // The index is compiled after the assigned value, although it comes first in the text, so that
  // it lies on top of the stack, where the run part pops it first. Cursor and line are restored
  // before the error is tested, so a failure does not leave them at the index.
  if (indexed) {
    const char* here = c->cursor;
    int hereLine = ctx->currentLine;
    c->cursor = indexText;
    ctx->currentLine = indexLine;
    int err = CompileExpr(c, 0);
    c->cursor = here;
    ctx->currentLine = hereLine;
    if (err) return err;
  }
  ScriptEmitOpcode(ctx, SCRIPT_TRACE_TOKEN);
  ScriptEmitByte(ctx, m->code | (mode == 1 ? 0x80 : 0));
  // Called as a statement, a member that yields a value leaves nothing behind.
  if (mode == 2 && yields) ScriptEmitDrop(ctx, 1);
  return c->error;
}

int TraceHist_ScriptPrint(ScriptContext* ctx) {
  int32_t count = 0;
  if (int err = PopInt(ctx, &count)) return err;
  // Checking the count against the stack depth before the loop refuses a bad count without
  // consuming any values.
  if (count < 0 || count > MAX_PRINT_ARGS || uint32_t(count) > ctx->depth) return ScriptRaiseError(ctx, 49);
  char text[MAX_PRINT_TEXT + 1];
  int used = 0;
  text[0] = 0;
  // Values are joined from the top of the stack downwards, and each is converted to text while its
  // cell is still on the stack.
  for (int i = 0; i < count; ++i) {
    ScriptStackCell* cell = ScriptStack_Top(ctx, 0);
    if (!cell) return ScriptRaiseError(ctx, 49);
    char part[MAX_PRINT_TEXT + 1];
    int enc = 0;
    part[0] = 0;
    ScriptVal_ToText(ctx, &cell->value, part, &enc, 0, sizeof part);
    int n = int(strlen(part));
    // Text beyond 80 bytes is cut: with 75 bytes used, a part of 10 adds only 5. Later values add
    // nothing but are still dropped, which keeps the stack balanced.
    if (n > MAX_PRINT_TEXT - used) n = MAX_PRINT_TEXT - used;
    memcpy(text + used, part, size_t(n));
    used += n;
    text[used] = 0;
    ScriptStack_Drop(ctx);
  }
  TraceHist_AddText(1, text);
  return 0;
}

void ScriptTrace_Register(ScriptRunHandler* table) {
  table[0xDE] = [](ScriptContext* ctx) {
    if (int err = TraceHist_ExecScriptCommand(ctx)) ScriptRaiseError(ctx, err);
  };
}

int TraceHist_ExecScriptCommand(ScriptContext* ctx) {
  if (!ctx) return 83;
  const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_At(ctx->codePtr));
  if (!p) return ScriptRaiseError(ctx, 102);
  int code = p[0];
  // The program counter moves past the code byte before the member runs, so execution resumes at
  // the next instruction.
  ++ctx->codePtr;
  bool assign = (code & 0x80) != 0;
  code &= 0x7F;
  int32_t value = 0, index = 0;
  switch (code) {
    case TM_PRINT:
      return TraceHist_ScriptPrint(ctx);
    case TM_ENABLE:
      if (assign) {
        if (int err = PopInt(ctx, &value)) return err;
        TraceHist_SetFilter(uint32_t(value));
        return 0;
      }
      return ScriptStack_PushInt(ctx, int32_t(TraceHist_GetFilter()));
    case TM_STOP_WHEN_FULL:
      if (assign) {
        if (int err = PopInt(ctx, &value)) return err;
        TraceHist_SetStopWhenFull(value != 0 ? 1 : 0);
        return 0;
      }
      return ScriptStack_PushInt(ctx, TraceHist_GetStopWhenFull());
    case TM_NUM_ENTRIES: {
      if (assign) break;
      int n = TraceHist_Count();
      // The reported count is capped: 250 stored entries read as 236.
      return ScriptStack_PushInt(ctx, n > NUM_ENTRIES_LIMIT ? NUM_ENTRIES_LIMIT : n);
    }
    case TM_MAX_ENTRIES:
      if (assign) break;
      return ScriptStack_PushInt(ctx, 256);
    case TM_HEAD_INDEX:
      if (assign) break;
      return ScriptStack_PushInt(ctx, TraceHist_WritePos());
    case TM_OLDEST_INDEX:
      if (assign) break;
      return ScriptStack_PushInt(ctx, TraceHist_GetFirstIndex());
    case TM_ENTRY: {
      if (assign) break;
      if (int err = PopInt(ctx, &index)) return err;
      char text[MAX_PRINT_TEXT + 1];
      TraceHist_FormatEntry(index, text, sizeof text);
      return ScriptStack_PushString(ctx, text, ST_STRING | ScriptEncodingTypeBits(ceANSI));
    }
    case TM_CAN_BLACKLIST:
      if (int err = PopInt(ctx, &index)) return err;
      if (assign) {
        // Both operands are popped before the range check, so a write to an index outside 0 to 9
        // is ignored with the stack still balanced.
        if (int err = PopInt(ctx, &value)) return err;
        if (index >= 0 && index <= 9) TraceHist_SetExcluded(index, uint32_t(value));
        return 0;
      }
      // An index out of range is returned as the result itself, so can_blacklist(12) reads 12.
      return ScriptStack_PushInt(ctx, index >= 0 && index <= 9 ? TraceHist_GetExcluded(index) : index);
    case TM_SAVE_AS_FILE:
      return 0;   // the simulated terminal keeps its trace history in memory only: no file is written
    case TM_FILE_INDEX:   // no file of the terminal, so no sequence number: reads 0, a write is dropped
      if (assign) {
        if (int err = PopInt(ctx, &value)) return err;
        return 0;
      }
      return ScriptStack_PushInt(ctx, 0);
    case TM_CLEAR:
      TraceHist_Clear();
      return 0;
    default:
      break;
  }
  // Unknown codes end here, and so do assignments to read-only members such as num_entries, which
  // the compile part lets through.
  return ScriptRaiseError(ctx, 103);
}
