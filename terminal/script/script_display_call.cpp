#include "terminal/script/script_display_link.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/script_events.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_libraries.h"
#include "terminal/script/script_vm.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_waits.h"

namespace {

constexpr int kMaxArgs = 16;
constexpr int kNameMax = 39;

bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void ReadIdent(const char** p, char* name) {
  int n = 0;
  while (IsIdent(**p)) {
    if (n < kNameMax) name[n++] = **p;
    ++*p;
  }
  name[n] = 0;
}

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// The result cell that the called function handed over.
struct Delivered {
  int active;
  int done;
  uint32_t type;
  uint32_t payload;
  double d;
  char text[256];
} g_delivered;

struct ArgValue {
  int type;   // 1 int, 2 float, 3 string
  int32_t i;
  double d;
  char text[256];
};

struct CallArgs {
  const ArgValue* values;
  int count;
};

// Whether a display value fits a parameter of the routine.
bool ArgFits(const ArgValue& v, uint32_t pt) {
  if (pt & STF_PTR) return false;
  uint32_t base = ScriptBaseType(pt) & 0xFF;
  switch (base) {
    case ST_INT: case ST_BOOL: case ST_COLOR: case ST_FLOAT: case ST_DOUBLE: return v.type != 3;
    case ST_STRING: return v.type == 3;
    default: return false;
  }
}

int PushArgs(ScriptContext* ctx, const ScriptSymbol* handler, void* user) {
  const CallArgs& a = *static_cast<CallArgs*>(user);
  for (int n = a.count - 1; n >= 0; --n) {
    const ArgValue& v = a.values[n];
    uint32_t pt = handler->paramTypes[n];
    uint32_t base = ScriptBaseType(pt) & 0xFF;
    if (pt & STF_PTR) return 0;
    int err = 0;
    if (base == ST_INT || base == ST_BOOL || base == ST_COLOR) {
      if (v.type == 3) return 0;
      err = ScriptStack_PushInt(ctx, v.type == 2 ? FloatToInt(v.d) : v.i);   // saturated, as the script converts
    } else if (base == ST_FLOAT) {
      if (v.type == 3) return 0;
      err = ScriptStack_PushFloatValue(ctx, v.type == 2 ? v.d : double(v.i));
    } else if (base == ST_DOUBLE) {
      if (v.type == 3) return 0;
      err = ScriptStack_PushDouble(ctx, v.type == 2 ? v.d : double(v.i));
    } else if (base == ST_STRING) {
      if (v.type != 3) return 0;
      err = ScriptStack_PushString(ctx, v.text, 0);
    } else {
      return 0;
    }
    if (err) return 0;
  }
  return 1;
}

// A function that did not return within its time (a wait, an endless loop) is given up: the
// context goes back to the state the call found (stack, frame, handler and wait state), so that the
// script's main part and its handlers carry on where they were and nothing of the call is left to
// return later.
void AbandonDisplayCall(ScriptContext* ctx, uint32_t depthBefore, int32_t callCountBefore) {
  if (ctx->depth <= depthBefore) return;
  const ScriptStackCell& saved = ctx->stack[depthBefore];
  if (saved.value.type != ST_EXCONTEXT || !saved.value.payload) return;   // not the call's own frame
  while (ctx->depth > depthBefore + 1) ScriptStack_Drop(ctx);
  if (!ScriptRestoreContext(ctx)) return;
  ctx->callCount = callCountBefore;
  if (ScriptExecState* st = Script_ExecState()) st->resultCode = 0;
}

int Placeholder(char* text, int size, int* typeOut, const char* what) {
  if (size > 20) STR_CopyN(text, what, size);
  *typeOut = 3;
  return 16;
}

// Splits the argument list at *p ('(' ... ')') into the argument starts; the count, -1 when unclosed.
int CountCallArgs(const char** p, const char* starts[kMaxArgs]) {
  const char* q = *p;
  SkipBlanks(&q);
  if (*q != '(') return 0;
  ++q;
  SkipBlanks(&q);
  if (*q == ')') {
    *p = q + 1;
    return 0;
  }
  int count = 0, depth = 0;
  bool quoted = false;
  if (count < kMaxArgs) starts[count] = q;
  ++count;
  for (; *q; ++q) {
    if (*q == '"') quoted = !quoted;
    if (quoted) continue;
    if (*q == '(' || *q == '[') ++depth;
    else if ((*q == ')' || *q == ']') && depth > 0) --depth;
    else if (*q == ')') {
      *p = q + 1;
      return count;
    } else if (*q == ',' && depth == 0) {
      if (count < kMaxArgs) starts[count] = q + 1;
      ++count;
    }
  }
  *p = q;
  return -1;
}

// Pushes one evaluated display value as the script's own kind of value.
int PushValue(ScriptContext* ctx, const ArgValue& v) {
  if (v.type == 3) return ScriptStack_PushString(ctx, v.text, 0);
  if (v.type == 2) {
    return ScriptStack_PushFloatValue(ctx, v.d);
  }
  return ScriptStack_PushInt(ctx, v.i);
}

// Evaluates one display expression at *p, which then stands behind it; 0 or the evaluation's error.
int EvalOne(const char** p, ArgValue* arg) {
  const char* savedCursor = IntpCursor;
  IntpCursor = *p;
  int32_t i = CalcSum(0);
  uint32_t t = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
  const char* end = IntpCursor;
  IntpCursor = savedCursor;
  *p = end;   // p may be the interpreter's own cursor
  if (t == 15) return IntpErrorCode ? IntpErrorCode : 27;
  arg->type = t == 3 ? 3 : (t == 2 || t == 10) ? 2 : 1;
  arg->i = i;
  arg->d = IntpResultDouble;
  arg->text[0] = 0;
  if (t == 3) STR_CopyN(arg->text, IntpResultText, int(sizeof arg->text));
  return 0;
}

int EvalArgs(const char* const* starts, int argc, ArgValue* args) {
  for (int n = 0; n < argc; ++n) {
    const char* p = starts[n];
    if (int err = EvalOne(&p, &args[n])) return err;
  }
  return 0;
}

// One level of a keyword path read from the display: its row, index values and free name.
struct PathLevel {
  const ScriptKeywordRow* row;
  ArgValue indices[3];
  int indexCount;
  char freeName[kNameMax + 1];
};

// Index values at *cursor for one level: [a][b] or [a, b], each an int or a text of at most 40
// characters, at most three per level. 0 or an error code.
int ReadIndexGroups(const char** cursor, PathLevel* level) {
  while (**cursor == '[') {
    ++*cursor;
    for (;;) {
      SkipBlanks(cursor);
      if (**cursor == ']' || **cursor == ',' || !**cursor) return 6;
      if (level->indexCount >= 3) return 21;
      ArgValue& ix = level->indices[level->indexCount];
      if (int err = EvalOne(cursor, &ix)) return err;
      ++level->indexCount;
      if (ix.type == 2 || (ix.type == 3 && std::strlen(ix.text) > 40)) return 21;
      SkipBlanks(cursor);
      if (**cursor == ',') {
        ++*cursor;
        continue;
      }
      if (**cursor != ']') return 7;
      ++*cursor;
      break;
    }
  }
  return 0;
}

// The dotted path behind a keyword, as the compiler reads it: sub-keywords down to four levels,
// index groups at every level, and a free name where the row takes one (an element's component, a
// display variable). The cursor stops before anything it does not take, a '.' included.
int ReadKeywordPath(const char** cursor, PathLevel* levels, int* depth) {
  *depth = 1;
  for (;;) {
    PathLevel& level = levels[*depth - 1];
    if (**cursor == '[') {
      if (int err = ReadIndexGroups(cursor, &level)) return err;
      continue;
    }
    const char* p = *cursor;
    if (*p != '.' || !((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z') || p[1] == '_')) return 0;
    ++p;
    char name[kNameMax + 1];
    ReadIdent(&p, name);
    const ScriptKeywordRow* row = level.row;
    if (level.freeName[0]) return 0;   // nothing lies below a free name: the caller decides
    const ScriptKeywordRow* sub = row->subTable ? ScriptFindKeyword(name, row->subTable, nullptr) : nullptr;
    if (sub) {
      if (*depth >= 4) return 28;
      *cursor = p;
      PathLevel& next = levels[(*depth)++];
      next.row = sub;
      continue;
    }
    if (!row->subTable && (row->elementType || ScriptRowTakesFreeNames(row))) {
      *cursor = p;
      STR_CopyN(level.freeName, name, int(sizeof level.freeName));
      continue;
    }
    if (*depth == 1 && row->subTable && ScriptRowTakesFreeNames(row)) {
      *cursor = p;
      STR_CopyN(level.freeName, name, int(sizeof level.freeName));
      return 0;
    }
    if (row->subTable) return 19;
    return 0;   // a member of the result, or a point too many: decided once the row is known
  }
}

// A library function or a member of a keyword group (script.sqrt(2), script.system.timestamp,
// script.display.dia.ch[0].max): its run handler runs directly on the context, on an instruction of
// its own outside the program, laid out as the compiled script would have it.
int CallLibraryFromDisplay(ScriptContext* ctx, const char* name, const char** cursor, char* text, int size,
                           int* typeOut, double* value) {
  const ScriptKeywordRow* top = ScriptFindKeyword(name);
  if (!top) return 14;
  PathLevel levels[4];   // not static: an index may call the script library again
  for (PathLevel& level : levels) {
    level.row = nullptr;
    level.indexCount = 0;
    level.freeName[0] = 0;
  }
  levels[0].row = top;
  int depth = 1;
  if (int err = ReadKeywordPath(cursor, levels, &depth)) return err;
  const ScriptKeywordRow* leaf = levels[depth - 1].row;
  bool display = top->token == 0xD8 && top->subTable == ScriptDisplaySubTable;
  // A display variable's component (script.display.Name.xy) stands behind the name.
  const char* componentAt = *cursor;
  if (display && depth == 1 && levels[0].freeName[0]) {
    const char* q = *cursor;
    ReadVarComponentCode(&q);
    *cursor = q;
  }
  // "script.group.member = value" (a command line): the member is written.
  const char* beforeAssign = *cursor;
  SkipBlanks(cursor);
  bool assign = (depth > 1 || levels[0].freeName[0]) && **cursor == '=' && (*cursor)[1] != '=';
  if (assign) ++*cursor;
  else *cursor = beforeAssign;

  uint8_t code[SCRIPT_RT_DISPLAY_CALL_SIZE];
  int length = 0;
  bool valueBelow = false, hasValue = false;
  int encoded = -1;
  if (display && (depth > 1 || levels[0].freeName[0])) {
    DisplayCallPath path{};
    path.depth = depth;
    for (int i = 0; i < depth; ++i) {
      path.rows[i] = levels[i].row;
      path.indexCount[i] = levels[i].indexCount;
      path.freeName[i] = levels[i].freeName[0] ? levels[i].freeName : nullptr;
    }
    encoded = Display_EncodeCallPath(path, &componentAt, assign, code, int(sizeof code), &length, &valueBelow, &hasValue);
    if (encoded > 0) return encoded;
  }
  if (encoded < 0 && depth == 2 && leaf->elementType && leaf->operandLength == 2 && !leaf->subTable &&
      top->token <= 255 && top->operandLength == 1 && !(top->encoding & (SKE_LENGTH_BYTE | SKE_BLOCK_LENGTH))) {
    // A member whose elements are structured (tscreen.cell[y][x].bChar): one more byte selects the
    // element's member, 0xFF the whole element; a value to write lies below the indices.
    if (levels[0].indexCount || levels[1].indexCount != int((leaf->usage >> 16) & 3)) return 21;
    if (assign && !(leaf->usage & SKU_WRITABLE)) return 91;
    int selector = 0xFF;
    if (levels[1].freeName[0]) {
      selector = ScriptMemberIndex(leaf->elementType, levels[1].freeName);
      if (selector < 0) return 19;
    }
    code[length++] = uint8_t(top->token);
    code[length++] = uint8_t((leaf->token & 0x7F) | (assign ? SCRIPT_SUBTOKEN_WRITE : 0));
    code[length++] = uint8_t(selector);
    valueBelow = true;
    hasValue = (leaf->usage & SKU_VALUE) || leaf->resultCount > 0;
    encoded = 0;
  }
  if (encoded < 0) {
    if (depth > 2 || levels[depth - 1].freeName[0] || (depth == 1 && levels[0].freeName[0])) return 28;
    int wanted = depth > 1 ? int((leaf->usage >> 16) & 3) : 0;
    if (levels[0].indexCount || (depth > 1 && levels[1].indexCount != wanted)) return 21;
    if (assign && !(leaf->usage & SKU_WRITABLE)) return 91;
    if (depth == 1) {
      // A plain function: no operand bytes, or the sub-code of a string conversion (0xAD n); its
      // arguments are pushed first to last.
      bool stringFunc = (top->token & 0xFF) == SCRIPT_STRFUNC_OPCODE && top->token <= 0xFFFF;
      if (top->subTable || (top->token > 255 && !stringFunc) || top->operandLength > (stringFunc ? 1 : 0) ||
          (top->encoding & (SKE_LENGTH_BYTE | SKE_BLOCK_LENGTH)))
        return 28;
      code[length++] = uint8_t(top->token);
      if (stringFunc) code[length++] = uint8_t(top->token >> 8);
    } else {
      // A group's member: one sub-token byte; its arguments are pushed last to first.
      if (leaf->subTable || leaf->operandLength > 1 || top->token > 255 || top->operandLength != 1 ||
          (top->encoding & (SKE_LENGTH_BYTE | SKE_BLOCK_LENGTH)))
        return 28;
      code[length++] = uint8_t(top->token);
      code[length++] = uint8_t((leaf->token & 0x7F) | (assign ? SCRIPT_SUBTOKEN_WRITE : 0));
    }
    hasValue = (leaf->usage & SKU_VALUE) || leaf->resultCount > 0;
  }
  ScriptRunHandler run = ScriptRunHandlerOf(code[0]);
  if (!run) return 28;
  // Indices of every level, in level order (at most one level carries them in the display's forms).
  ArgValue* indices[12];
  int indexCount = 0;
  for (int i = 0; i < depth; ++i)
    for (int k = 0; k < levels[i].indexCount; ++k) indices[indexCount++] = &levels[i].indices[k];
  ArgValue assigned{};
  if (assign) {
    SkipBlanks(cursor);
    if (int err = EvalOne(cursor, &assigned)) return err;
  }
  const char* starts[kMaxArgs] = {};
  int argc = assign ? 0 : CountCallArgs(cursor, starts);
  if (argc < 0) return 5;
  if (argc > kMaxArgs) return 26;
  if (encoded == 0 && argc) return 26;
  // How many values the row takes, and what stands for arguments left out.
  ScriptArgLayout layout{argc, {}, false};
  if (!assign && encoded < 0)
    if (int err = ScriptLibs_ArgLayout(top, leaf, argc, &layout)) return err;
  // A point behind the call selects a member of a structured result; behind a plain value it is a
  // level too deep.
  bool members = !assign && **cursor == '.';
  if (members) {
    uint32_t rt = ScriptRowReturnType(leaf);
    if (encoded == 0 || (rt >= 1 && rt <= 15)) return 28;
  }
  if (!ctx->running) return Placeholder(text, size, typeOut, "<script not running>");
  if (OfflineRendering) return Placeholder(text, size, typeOut, "<generating preview>");
  if (ctx->debug) return Placeholder(text, size, typeOut, "<single-stepping>");
  if (ctx->depth + uint32_t(layout.total + indexCount) + 8 >= SCRIPT_STACK_CELLS) return 48;
  ArgValue args[kMaxArgs];
  if (int err = EvalArgs(starts, argc, args)) return err;

  ScriptExecState* st = Script_ExecState();
  uint32_t savedDepth = ctx->depth, savedPtr = ctx->codePtr, savedStart = ctx->codeStart, savedSize = ctx->codeSize;
  int32_t savedResult = st ? st->resultCode : 0;
  ScriptCallState savedCall = ctx->call;   // a wait or handler state the row may set does not outlive it
  int savedQuiet = ScriptCompileQuiet;
  if (st) st->resultCode = 0;
  int rc = 0;
  if (assign && valueBelow) rc = PushValue(ctx, assigned);
  for (int n = 0; n < indexCount && !rc; ++n) rc = PushValue(ctx, *indices[n]);
  for (int n = 0; n < layout.total && !rc; ++n) {
    int a = depth == 1 ? n : layout.total - 1 - n;
    rc = a < argc ? PushValue(ctx, args[a]) : ScriptStack_PushInt(ctx, layout.fill[a]);
  }
  if (!rc && layout.counted) rc = ScriptStack_PushInt(ctx, argc);
  if (!rc && assign && !valueBelow) rc = PushValue(ctx, assigned);
  uint8_t* slot = static_cast<uint8_t*>(ScriptSpace_Span(SCRIPT_RT_DISPLAY_CALL, SCRIPT_RT_DISPLAY_CALL_SIZE));
  if (!rc && (!slot || length > int(SCRIPT_RT_DISPLAY_CALL_SIZE))) rc = 28;
  if (!rc) {
    std::memcpy(slot, code, size_t(length));
    ctx->codeStart = SCRIPT_RT_DISPLAY_CALL;
    ctx->codeSize = uint32_t(length);
    ctx->codePtr = SCRIPT_RT_DISPLAY_CALL + 1;
    ctx->call.callerCode = 13;
    ScriptCompileQuiet = 1;   // the failure is told below, once
    run(ctx);
    ScriptCompileQuiet = savedQuiet;
    int err = st ? st->resultCode : 0;
    if (err > 1) {
      LogMessage(LOG_ERROR, "Failed to call script-RT : %s", INTP_ErrorText(err));
      rc = err;
    } else if (assign || !hasValue) {
      *typeOut = 1;   // written, or a procedure: no value
    } else if (ctx->depth <= savedDepth) {
      rc = 101;
    } else {
      const ScriptValue& v = ScriptStack_Top(ctx)->value;
      uint32_t base = ScriptBaseType(v.type) & 0xFF;
      if (members) {
        // The members of a structured result, walked like a script global's.
        if (base < 32 || (v.type & STF_ARRAY)) {
          rc = 28;
        } else {
          const char* savedCursor = IntpCursor;
          uint8_t savedError = IntpErrorCode;
          IntpCursor = *cursor;
          IntpErrorCode = 0;
          int32_t i = ScriptMembersToResult(&v);
          uint32_t t = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
          const char* end = IntpCursor;
          int memberError = IntpErrorCode;
          IntpCursor = savedCursor;
          IntpErrorCode = savedError;
          *cursor = end;   // cursor may be the interpreter's own
          if (t == 15) {
            rc = memberError ? memberError : 11;
          } else if (t == 3) {
            *typeOut = 3;
            if (size > 0) STR_CopyN(text, IntpResultText, size);
          } else if (t == 2 || t == 10) {
            *typeOut = int(t);
            *value = IntpResultDouble;
          } else {
            *typeOut = 1;
            *value = i;
          }
        }
      } else if (base == ST_STRING) {
        *typeOut = 3;
        if (size > 0) STR_CopyN(text, ScriptVal_Text(&v) ? ScriptVal_Text(&v) : "", size);
      } else if (base == ST_FLOAT || base == ST_DOUBLE) {
        *typeOut = base == ST_FLOAT ? 2 : 10;
        *value = ScriptVal_AsDouble(&v);
      } else {
        *typeOut = 1;
        *value = ScriptVal_AsInt(&v);
      }
    }
  }
  while (ctx->depth > savedDepth) ScriptStack_Drop(ctx);
  ctx->codePtr = savedPtr;
  ctx->codeStart = savedStart;
  ctx->codeSize = savedSize;
  ctx->call = savedCall;
  if (st) st->resultCode = savedResult;
  return rc;
}

}  // namespace

void ScriptDisplayCall_Deliver(const ScriptValue* value) {
  if (!g_delivered.active) return;
  g_delivered.done = 1;
  g_delivered.type = value->type;
  g_delivered.payload = value->payload;
  g_delivered.d = 0;
  g_delivered.text[0] = 0;
  uint32_t base = ScriptBaseType(value->type) & 0xFF;
  if (base == ST_STRING) STR_CopyN(g_delivered.text, ScriptVal_Text(value), int(sizeof g_delivered.text));
  else if (base == ST_DOUBLE) g_delivered.d = ScriptVal_DoubleOf(value);
}

int CallScriptFromDisplay(const char** cursor, char* text, int size, int* typeOut, double* value) {
  if (size > 0) text[0] = 0;
  *typeOut = 0;
  *value = 0;
  char name[kNameMax + 1];
  ReadIdent(cursor, name);
  const char* afterName = *cursor;
  const char* starts[kMaxArgs] = {};
  int argc = CountCallArgs(cursor, starts);
  ScriptContext* ctx = Script_Context();
  if (!ctx || !ctx->compiled) return 125;
  const ScriptSymbol* sym = FindSymbol(ctx, 0, name);
  if (!sym) {
    // No symbol of the script: a library function or keyword group of that name.
    *cursor = afterName;
    if (!ctx->call.initDone && !ctx->running) return 125;
    return CallLibraryFromDisplay(ctx, name, cursor, text, size, typeOut, value);
  }
  if (!SymbolIsProcOrFunc(sym)) return 14;
  if (argc < 0) return 5;
  if (argc != sym->paramCount) return 26;
  if (!ctx->call.initDone && !ctx->running) return 125;
  if (!ctx->running) return Placeholder(text, size, typeOut, "<script not running>");
  if (OfflineRendering) return Placeholder(text, size, typeOut, "<generating preview>");
  if (ctx->debug) return Placeholder(text, size, typeOut, "<single-stepping>");

  // The arguments are evaluated before the call enters the script.
  static ArgValue args[kMaxArgs];
  const char* savedCursor = IntpCursor;
  for (int n = 0; n < argc; ++n) {
    IntpCursor = starts[n];
    int32_t i = CalcSum(0);
    uint32_t t = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
    if (t == 15) {
      IntpCursor = savedCursor;
      return IntpErrorCode ? IntpErrorCode : 27;
    }
    args[n].type = t == 3 ? 3 : (t == 2 || t == 10) ? 2 : 1;
    args[n].i = i;
    args[n].d = IntpResultDouble;
    if (t == 3) STR_CopyN(args[n].text, IntpResultText, int(sizeof args[n].text));
  }
  IntpCursor = savedCursor;
  for (int n = 0; n < argc; ++n)
    if (!ArgFits(args[n], sym->paramTypes[n])) return 27;

  ScriptExecState* st = Script_ExecState();
  int32_t savedResult = st ? st->resultCode : 0;
  Delivered saved = g_delivered;
  g_delivered.active = 1;
  g_delivered.done = 0;
  HandlerCallSpec spec{};
  // Its own handler kind: a function left behind at a breakpoint may still return to the host later.
  spec.kind = SEK_CALL_FROM_DISPLAY;
  spec.callerCode = 13;
  spec.wakeReason = "CallFromDisplay";
  spec.name = sym->name;
  spec.timeoutFormat = nullptr;   // told below, also for a call that stopped in a wait
  spec.completion = SCRIPT_COMPLETION_DISPLAY;
  CallArgs callArgs{args, argc};
  int returned = 0;
  uint32_t depthBefore = ctx->depth;
  int32_t callCountBefore = ctx->callCount;
  ScriptCallHandler(ctx, sym, spec, argc, PushArgs, &callArgs, &returned);
  if (!returned && ctx->running && !ctx->debug && (!st || st->resultCode != 126)) {
    LogMessage(LOG_ERROR, "Script-call timed out : %s", sym->name);
    AbandonDisplayCall(ctx, depthBefore, callCountBefore);
  }
  int rc = 0;
  if (returned && g_delivered.done) {
    uint32_t base = ScriptBaseType(g_delivered.type) & 0xFF;
    switch (base) {
      case ST_FLOAT: {
        float f;
        std::memcpy(&f, &g_delivered.payload, 4);
        *typeOut = 2;
        *value = f;
        break;
      }
      case ST_DOUBLE: *typeOut = 10; *value = g_delivered.d; break;
      case ST_STRING:
        *typeOut = 3;
        if (size > 0) STR_CopyN(text, g_delivered.text, size);
        break;
      default: *typeOut = 1; *value = int32_t(g_delivered.payload); break;
    }
  } else if (returned) {
    *typeOut = 1;   // a procedure: no value
  } else {
    int err = st ? st->resultCode : 0;
    if (err == 126) {
      if (size > 20) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "<breakpoint in line %d>", int(ctx->currentLine));
        STR_CopyN(text, buf, size);
      }
      *typeOut = 3;
      rc = 16;
    } else if (!ctx->running && err > 1) {
      rc = err;
    } else if (!ctx->running) {
      rc = 129;
    } else {
      rc = 123;
    }
  }
  if (st) st->resultCode = savedResult == 1 ? 0 : savedResult;
  saved.active = saved.active && g_delivered.active;
  g_delivered = saved;
  return rc;
}


int ScriptSendVkeyEvent(int event, int p1, int p2) {
  ScriptContext* ctx = Script_Context();
  if (!ctx || !ctx->compiled || !ctx->running || ctx->debug) return 0;
  const ScriptSymbol* h = FindSymbol(ctx, 0, "OnVirtualKeyboardEvent");
  if (!h || !SymbolIsProcOrFunc(h) || h->paramCount != 3) return 0;
  ScriptStackCell cells[3] = {};
  cells[0].value = {ST_INT, uint32_t(event)};
  cells[1].value = {ST_INT, uint32_t(p1)};
  cells[2].value = {ST_INT, uint32_t(p2)};
  for (ScriptStackCell& c : cells) c.owner = OWNER_UNKNOWN;
  return HandleEvent(nullptr, h, cells, 1, SEK_VKEY_EVENT, 3);
}
