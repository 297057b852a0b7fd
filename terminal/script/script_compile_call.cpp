/*
 * Compiles calls in script source, both to user functions and to built-in keywords, into stack
 * code: the operands are pushed first, then the opcode that consumes them is written. A keyword
 * goes through ScriptCompileKeyword, which walks the current keyword path, asks
 * ScriptFindCompilerHandler for a handler and falls back to generic one-opcode forms. Handlers
 * read the source at the shared parse cursor and return 0 or an error number, so a handler must
 * leave the cursor behind the text it used. Some of them also depend on global state: the call
 * mode and pass in ScriptComp, and the multi-line bit in ScriptCompileFlags.
 */
#include "terminal/script/script_compile_call.h"

#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_console.h"

#include <cstring>
#include <strings.h>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compile_stmt.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_names.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_trace_component.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_waits.h"
#include "terminal/script/script_libraries.h"
#include "terminal/script/script_value.h"

namespace {

// The next character after blanks (and line ends when the multi-line flag is set) is `ch`: taken.
bool Take(ParseContext* c, char ch) {
  // The skipped blanks stay consumed even when the character does not match, so a caller can test
  // for ',' and then for ')' from the same place.
  ScriptSkip(c);
  if (*c->cursor != ch) return false;
  ++c->cursor;
  return true;
}

// Callers use the result only as failed or not and return c->error themselves. The multi-line bit
// is passed for this expression alone; the global flags stay as they are.
int ArgExpression(ParseContext* c) { return CompileExpr(c, ScriptCompileFlags | SCF_MULTILINE); }

// Digits are left out, so an argument such as 5 fails the first-character test and is not taken
// for a name.
bool IsLetter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }

// A plain name at `text` followed by ',' or ')': copied into name.
bool PlainNameArgument(const char* text, char* name) {
  while (*text == ' ' || *text == '\t') ++text;
  int n = 0;
  if (!IsLetter(uint8_t(*text))) return false;
  while (n < SCRIPT_IDENT_MAX && ScriptIsIdentChar(uint8_t(text[n]))) {
    name[n] = text[n];
    ++n;
  }
  // A name longer than SCRIPT_IDENT_MAX is refused rather than cut, since a cut name could match
  // another variable.
  if (ScriptIsIdentChar(uint8_t(text[n]))) return false;
  name[n] = 0;
  const char* p = text + n;
  if (*p == '!' || *p == '#' || *p == '$' || *p == '%' || *p == '&') {
    // A type suffix belongs to the name, so "x$ , 5" yields x$. The bound keeps the terminator at
    // index SCRIPT_IDENT_MAX at most; the caller's buffer therefore needs SCRIPT_IDENT_MAX + 1
    // bytes.
    if (n < SCRIPT_IDENT_MAX) name[n++] = *p;
    name[n] = 0;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  // Whatever else follows makes the argument an expression: "x+1" and "x[2]" both end here with
  // false.
  return *p == ',' || *p == ')';
}

// Defaults are indexed by argument position and read only for arguments left out, so entries below
// minArgs have no effect. With three slots, maxArgs must not exceed 3.
struct StringFuncRow {
  int subCode;
  int minArgs, maxArgs;
  int32_t defaults[3];
};
// Rows are found by subCode, not by position, so their order is free.
const StringFuncRow StringFuncs[] = {
    {0, 1, 3, {0, 16, 0}},      {2, 1, 3, {0, 16, 0}},      {10, 1, 3, {0, 16, 0}},
    {11, 1, 3, {0, 16, 0}},     {12, 1, 3, {0, 16, 0}},     {13, 1, 3, {0, 16, 0}},
    {1, 1, 3, {0, 0, 0}},       {3, 1, 3, {0, 0, 0}},       {4, 2, 3, {0, 0, 0}},
    {5, 2, 3, {0, 0, 0}},       {6, 2, 3, {0, 0, 0}},       {7, 2, 3, {0, 0, 0x7FFF}},
    {8, 2, 3, {0, 0, 0x7FFF}},  {9, 2, 3, {0, 0, 0x7FFF}},
};

struct NamedHandler {
  const char* name;
  ScriptCompilerHandler handler;
};
// Matched by name alone, before every other source of handlers, so a row of any keyword table
// bearing one of these names is caught here. The entries returning 94 refuse their keyword
// outright.
const NamedHandler CallHandlers[] = {
    {"addr", ScriptCompileAddr},           {"sizeof", ScriptCompileSizeof}, {"typeof", ScriptCompileTypeof},
    {"append", ScriptCompileAppend},       {"limit", ScriptCompileLimit},   {"init_done", ScriptCompileInitDone},
    {"trace", TraceHist_CompileScriptCommand},
    {"clr", [](ParseContext*, const ScriptKeywordRow*) { return 94; }},
    {"format", [](ParseContext*, const ScriptKeywordRow*) { return 94; }},
    {"input", [](ParseContext*, const ScriptKeywordRow*) { return 94; }},
    {"print", ScriptCompilePrint},         {"cls", ScriptCompileCls},       {"clreol", ScriptCompileCls},
    {"gotoxy", ScriptCompileGotoXY},       {"setcolor", ScriptCompileSetColor}, {"tscreen", ScriptCompileTscreen},
};

// Rows are compared by address, so a keyword of the same name in another table does not count. The
// sub-table ends at the row with a null name.
bool IsTimeGroupRow(const ScriptKeywordRow* row) {
  if (!row) return false;
  const ScriptKeywordRow* group = ScriptFindKeyword("time");
  if (!group || !group->subTable) return false;
  for (const ScriptKeywordRow* r = group->subTable; r->name; ++r)
    if (r == row) return true;
  return row == group;
}

}  // namespace

int ScriptCompileUserCall(ParseContext* c, const ScriptSymbol* symbol, int mode) {
  ScriptContext* ctx = c->script;
  if (!symbol) return 94;
  // A slot beneath the arguments. It stays on the stack as the value of the call unless mode is 1.
  ScriptEmitPushInt(ctx, 0);
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines);
  if (err) return err;
  if (count != symbol->paramCount) return count > symbol->paramCount ? 25 : 3;   // too many, missing
  err = CompileCallArguments(c, count, 0, symbol, starts, lines);
  if (err) return err;
  // The parameter count lies on top of the arguments, which is why the cleanup below starts with
  // one pending item.
  ScriptEmitPushInt(ctx, symbol->paramCount);
  ScriptEmitOpcode(ctx, mode == 1 ? 0x73 : 0x77);
  ScriptEmitInt24(ctx, symbol->line);
  if (ctx->firstOpcode == 0) ctx->firstOpcode = mode == 1 ? 0x73 : 0x77;
  // Counts stack items to discard before the next store. With three parameters, the second an
  // output: it starts at 1, the first argument makes 2, the second drops those 2 and pops its
  // value into the variable, the third makes 1. Mode 1 then adds the result slot and drops 2;
  // otherwise 1 is dropped and the result remains.
  int pending = 1;
  for (int a = 0; a < count; ++a) {
    // The index test must come first, as it guards the read of paramTypes. Arguments from the
    // seventeenth on are simply dropped.
    if (a < 16 && (symbol->paramTypes[a] & SPF_OUT)) {
      char name[SCRIPT_IDENT_MAX + 2];
      uint32_t type = 0;
      int32_t ref = -1;
      // An output argument is read again from its source text and must be a lone, known variable,
      // because the value left on the stack needs somewhere to go. An expression gives 92.
      if (!starts[a] || !PlainNameArgument(starts[a], name) || !ScriptVariableType(c, name, &type, &ref)) return 92;
      ScriptEmitDrop(ctx, pending);
      pending = 0;
      ScriptEmitPopVar(ctx, uint32_t(ref));
    } else {
      ++pending;
    }
  }
  if (mode == 1) ++pending;
  ScriptEmitDrop(ctx, pending);
  return c->error;
}

// Emits one pop for each name in reading order, so the first name receives the value on top of the
// stack. Whether the list may run over line ends depends on the global multi-line flag, which the
// caller sets.
int ScriptCompilePopVars(ParseContext* c, int n) {
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !Take(c, ',')) return 31;
    ScriptSkip(c);
    char name[SCRIPT_IDENT_MAX + 2];
    if (!ReadScriptIdentifier(c, name, nullptr)) return 92;
    ScriptSkipBlanks(c);
    char next = *c->cursor;
    // Only whole variables are accepted: an index or member after the name gives 92. A line end
    // passes, because the next Take may be allowed to cross it.
    if (next != ',' && next != ')' && next != 0 && next != '\r' && next != '\n') return 92;
    uint32_t type;
    int32_t ref = -1;
    if (!ScriptVariableType(c, name, &type, &ref)) return 92;
    ScriptEmitPopVar(c->script, uint32_t(ref));
  }
  return 0;
}

int ScriptRowTakesFreeNames(const ScriptKeywordRow* row) {
  if (!row || !row->name) return 0;
  // `display.Name`: a display variable of that name when it is no sub-keyword.
  if (strcasecmp(row->name, "display") == 0) return 1;
  // display.elem[...].xx, display.page[...].xx: the element's or page's two-letter component.
  int n = ScriptSubTableCount(ScriptDisplaySubTable);
  // The address range ties the names to the display sub-table, so a "page" keyword elsewhere does
  // not qualify.
  if (row >= ScriptDisplaySubTable && row < ScriptDisplaySubTable + n &&
      (strcasecmp(row->name, "elem") == 0 || strcasecmp(row->name, "elem_by_id") == 0 || strcasecmp(row->name, "page") == 0))
    return 1;
  return !row->subTable && strcasecmp(row->name, "trace") == 0;
}

// The first match wins, so the order of these lookups is the precedence: the named table,
// statements, waits, CAN, libraries, then the string and time groups. Null means the caller has to
// try its own fallbacks.
ScriptCompilerHandler ScriptFindCompilerHandler(const ScriptKeywordRow* row) {
  if (!row || !row->name) return nullptr;
  for (const NamedHandler& h : CallHandlers)
    if (ScriptSameNameNoCase(h.name, row->name)) return h.handler;
  if (ScriptCompilerHandler h = ScriptStatementHandler(row)) return h;
  if (ScriptCompilerHandler h = ScriptWaits_CompilerFor(row)) return h;
  if (ScriptCompilerHandler h = ScriptCan_CompilerFor(row)) return h;
  if (ScriptCompilerHandler h = ScriptLibs_CompilerFor(row)) return h;
  // String functions share one opcode in the token's low byte and differ in the bits above it. The
  // end marker is excluded before its low byte is compared.
  if (row->token != SCRIPT_KW_END && (row->token & 0xFF) == SCRIPT_STRFUNC_OPCODE && row->run)
    return ScriptCompileStringFunc;
  if (IsTimeGroupRow(row)) return ScriptCompileTimeFunc;
  return nullptr;
}

namespace {

// A handler registered in the row itself by the module that owns the keyword.
bool HasOwnHandler(const ScriptKeywordRow* row) {
  // The two shared placeholders do not count as handlers. ScriptCompileKeyword later treats
  // ScriptCompileNothing as success without code.
  return row->compile && row->compile != ScriptCompileNotImplemented && row->compile != ScriptCompileNothing;
}

// A function keyword of the main table that the generic handler compiles: arguments, its token.
bool IsGenericFunction(const ScriptKeywordRow* row) {
  // The generic handler writes a single opcode byte and no operand bytes, hence the token below
  // 256 and the operand length of 0.
  return row->run && !row->subTable && row->operandLength == 0 && row->token < 256 &&
         ((row->usage & SKU_VALUE) || row->resultCount > 0);
}

}  // namespace

namespace {

// `wait_ms(n)`: the expression n, then the wait instruction; `wait_resume`: the instruction alone.
// The compile side only; the module of the waits may register handlers of its own in the rows.
int CompileWaitMs(ParseContext* c, const ScriptKeywordRow* row) {
  if (!Take(c, '(')) return 4;
  if (ArgExpression(c)) return c->error;
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(c->script, int(row->token & 0xFF));
  return c->error;
}
int CompileWaitResume(ParseContext* c, const ScriptKeywordRow* row) {
  ScriptSkipBlanks(c);
  // Empty parentheses are optional, but once opened they must be closed at once, since no argument
  // is taken.
  if (*c->cursor == '(') {
    ++c->cursor;
    if (!Take(c, ')')) return 5;
  }
  ScriptEmitOpcode(c->script, int(row->token & 0xFF));
  return c->error;
}
// Consulted only after the regular handlers and the rows' own ones, so a module that registers a
// handler for these names takes precedence.
const NamedHandler FallbackHandlers[] = {
    {"wait_ms", CompileWaitMs},
    {"wait_resume", CompileWaitResume},
};

}  // namespace

int ScriptCompileKeyword(ParseContext* c, const ScriptKeywordRow* row) {
  if (!row) return 2;
  // The deepest level of the keyword path that has a handler compiles the call.
  for (int level = ScriptKwPathDepth - 1; level >= 0; --level) {
    const ScriptKeywordRow* r = ScriptKwPath[level].row;
    if (!r) continue;
    // The handler receives the row of the level where it was found, not the row passed in. A
    // sub-keyword without a handler is thus compiled by its group's handler, if there is one.
    if (ScriptCompilerHandler h = ScriptFindCompilerHandler(r)) return h(c, r);
    // Handlers stored in a row take the execution state instead of the parse context.
    if (HasOwnHandler(r)) return r->compile(Script_ExecState());
  }
  if (ScriptCompilerHandler h = ScriptFindCompilerHandler(row)) return h(c, row);
  if (HasOwnHandler(row)) return row->compile(Script_ExecState());
  for (const NamedHandler& h : FallbackHandlers)
    if (ScriptSameNameNoCase(h.name, row->name)) return h.handler(c, row);
  // Limited to a path of at most one level, so a sub-keyword is not compiled as a plain function.
  if (ScriptKwPathDepth <= 1 && IsGenericFunction(row)) return ScriptCompileKeywordFunc(c, row);
  if (row->compile == ScriptCompileNothing) return 0;
  // Last resort for a keyword with neither arguments nor operand bytes: its token is the whole
  // instruction.
  if (row->run && row->operandLength == 0 && row->argCount == 0 && row->token < 256) {
    ScriptEmitOpcode(c->script, int(row->token));
    return c->error;
  }
  return 94;
}

int ScriptCompileAddr(ParseContext* c, const ScriptKeywordRow*) {
  if (!Take(c, '(')) return 4;
  uint32_t type = 0;
  if (ScriptCompileAddressOf(c, &type)) return c->error;
  if (!Take(c, ')')) return 5;
  return 0;
}

namespace {
// Leaves the address of the operand on the stack for the opcode. The '&' is optional, so sizeof(x)
// and sizeof(&x) compile alike.
int SizeOrType(ParseContext* c, int opcode) {
  if (!Take(c, '(')) return 4;
  ScriptSkip(c);
  if (*c->cursor == '&') ++c->cursor;
  uint32_t type = 0;
  if (ScriptCompileAddressOf(c, &type)) return c->error;
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(c->script, opcode);
  return c->error;
}
}  // namespace

int ScriptCompileSizeof(ParseContext* c, const ScriptKeywordRow*) { return SizeOrType(c, 0xBC); }
int ScriptCompileTypeof(ParseContext* c, const ScriptKeywordRow*) { return SizeOrType(c, 0xBD); }

// The instruction gets three operands in every case: target address, value, and the third argument
// or a 0 in its place. Leaving out that 0 would shift the operands on the stack.
int ScriptCompileAppend(ParseContext* c, const ScriptKeywordRow*) {
  if (!Take(c, '(')) return 4;
  ScriptSkip(c);
  if (*c->cursor == '&') ++c->cursor;
  uint32_t type = 0;
  if (ScriptCompileAddressOf(c, &type)) return c->error;
  if (!Take(c, ',')) return 31;
  if (ArgExpression(c)) return c->error;
  if (Take(c, ',')) {
    ScriptSkip(c);
    // The position variable (by reference, '&' or not); any other third argument is a value, which
    // the run time passes over.
    char name[SCRIPT_IDENT_MAX + 1];
    uint32_t knownType = 0;
    int32_t knownRef = -1;
    // For an integer variable pos, "pos" and "&pos" both push its address, while "pos+1" or "5" is
    // compiled as a value. The type and reference found here serve only this test;
    // ScriptCompileAddressOf looks again.
    bool reference = *c->cursor == '&' ||
                     (PlainNameArgument(c->cursor, name) && ScriptVariableType(c, name, &knownType, &knownRef));
    if (reference) {
      if (*c->cursor == '&') ++c->cursor;
      uint32_t indexType = 0;
      if (ScriptCompileAddressOf(c, &indexType)) return c->error;
      // Encoding and pointer bits are masked off, so only the remaining type has to be an integer.
      if ((indexType & ~(STF_ENCODING | STF_PTR)) != ST_INT)
        return ScriptCompileFail(c, 33, "append: Expect reference to an integer variable as 3rd argument");
    } else if (ArgExpression(c)) {
      return c->error;
    }
  } else {
    ScriptEmitPushInt(c->script, 0);
  }
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(c->script, 0xBE);
  return c->error;
}

int ScriptCompileLimit(ParseContext* c, const ScriptKeywordRow*) {
  if (!Take(c, '(')) return 4;
  ScriptSkip(c);
  if (*c->cursor == '&') ++c->cursor;
  uint32_t type = 0;
  if (ScriptCompileAddressOf(c, &type)) return c->error;
  if (!Take(c, ',')) return 31;
  if (ArgExpression(c)) return c->error;
  if (!Take(c, ',')) return 31;
  if (ArgExpression(c)) return c->error;
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(c->script, 0xBF);
  return c->error;
}

int ScriptCompileInitDone(ParseContext* c, const ScriptKeywordRow*) {
  ScriptSkipBlanks(c);
  if (*c->cursor == '(') {
    ++c->cursor;
    if (!Take(c, ')')) return 5;
  }
  // Set in every pass, while the opcode is written in pass 1 only.
  ScriptComp.hasInitDone = 1;
  if (ScriptComp.pass == 1) ScriptEmitOpcode(c->script, 0x07);
  return c->error;
}

// Call mode 0 wants the value, mode 2 is a statement whose results are dropped, and mode 1, an
// assignment to the function, is refused with 104. The number of arguments must equal the row's
// argCount; nothing is filled in.
int ScriptCompileKeywordFunc(ParseContext* c, const ScriptKeywordRow* row) {
  int mode = ScriptComp.callMode;
  if (mode == 1) return 104;
  if (mode != 0 && mode != 2) return 2;
  ScriptSkipBlanks(c);
  if (row->argCount == 0) {
    if (*c->cursor == '(') {
      ++c->cursor;
      if (!Take(c, ')')) return 5;
    }
  } else {
    if (*c->cursor != '(') return 4;
    ++c->cursor;
    for (int i = 0; i < row->argCount; ++i) {
      if (i > 0 && !Take(c, ',')) return 31;
      if (ArgExpression(c)) return c->error;
    }
    if (!Take(c, ')')) return 5;
  }
  ScriptEmitOpcode(c->script, int(row->token & 0xFF));
  if (mode == 2) ScriptEmitDrop(c->script, row->resultCount);
  return c->error;
}

// On false the outputs are untouched. On true, defaults points into the static table, so it stays
// valid and must not be freed.
bool ScriptStringFuncArgs(int subCode, int* minArgs, int* maxArgs, const int32_t** defaults) {
  for (const StringFuncRow& r : StringFuncs)
    if (r.subCode == subCode) {
      *minArgs = r.minArgs;
      *maxArgs = r.maxArgs;
      *defaults = r.defaults;
      return true;
    }
  return false;
}

int ScriptCompileStringFunc(ParseContext* c, const ScriptKeywordRow* row) {
  int sub = int(row->token >> 8);
  int minArgs = 0, maxArgs = 0;
  const int32_t* defaults = nullptr;
  if (!ScriptStringFuncArgs(sub, &minArgs, &maxArgs, &defaults)) return 94;
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  int err = CollectCallArguments(c, 0, maxArgs, &count, starts, lines);
  if (err) return err;
  // This and the call mode are checked before any argument is compiled, so a refused call has
  // written no code.
  if (count < minArgs) return 3;
  // These functions only give a value: assigned to they cannot be, and as a statement their value
  // would be lost.
  if (ScriptComp.callMode == 1) return 104;
  if (ScriptComp.callMode == 2) {
    char text[48];
    snprintf(text, sizeof text, "%s: its value is not used", row->name);
    return ScriptCompileFail(c, 2, text);
  }
  err = ScriptCompileArgsInOrder(c, count, starts, lines);
  if (err) return err;
  // Arguments are compiled in source order, so the missing ones can be pushed after them, and the
  // opcode finds maxArgs operands each time. Sub code 7 called with two arguments gets 0x7FFF as
  // its third; sub code 0 called with one gets 16 and 0.
  for (int i = count; i < maxArgs; ++i) ScriptEmitPushInt(c->script, defaults[i]);
  ScriptEmitOpcode(c->script, SCRIPT_STRFUNC_OPCODE);
  ScriptEmitByte(c->script, sub);
  return c->error;
}

int ScriptCompileTimeFunc(ParseContext* c, const ScriptKeywordRow* row) {
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  const ScriptKeywordRow* group = ScriptFindKeyword("time");
  if (!row || row == group) return 18;
  int sub = int(row->token & 0x7F);
  // The sub code occupies the low seven bits, leaving the top bit to carry mode 1: sub code 2 is
  // then written as 0x82.
  int modeBit = mode == 1 ? 0x80 : 0;
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  // This form returns its results through variables: the instruction comes right after the
  // expression, and three pops following it store what it left on the stack.
  if (sub == 1) {
    if (!Take(c, '(')) return 4;
    if (ArgExpression(c)) return c->error;
    if (!Take(c, ',')) return 31;
    ScriptEmitOpcode(c->script, 0xDC);
    ScriptEmitByte(c->script, sub | modeBit);
    uint32_t saved = ScriptCompileFlags;
    // ScriptCompilePopVars reads the global flags, so the multi-line bit is set around it and
    // restored before the error check, or a failure would leave it on for later code.
    ScriptCompileFlags |= SCF_MULTILINE;
    int err = ScriptCompilePopVars(c, 3);
    ScriptCompileFlags = saved;
    if (err) return err;
    if (!Take(c, ')')) return 5;
    return c->error;
  }
  int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines);
  if (err) return err;
  // Sub codes 0 and 2 need exactly 3 and 2 arguments, and go through different argument compilers,
  // so the two branches cannot be merged without changing the operand handling. Other sub codes
  // give 18 before any code is written.
  if (sub == 0) {
    if (count != 3) return 3;
    err = CompileCallArguments(c, count, 0, nullptr, starts, lines);
  } else if (sub == 2) {
    if (count != 2) return 3;
    err = ScriptCompileArgsInOrder(c, count, starts, lines);
  } else {
    return 18;
  }
  if (err) return err;
  ScriptEmitOpcode(c->script, 0xDC);
  ScriptEmitByte(c->script, sub | modeBit);
  return c->error;
}
