/*
 * Turns source lines into script byte code, one line per call: labels, keyword statements, routine
 * calls, assignments and method calls, chained on a line by `:`, `;` or `then`.
 * ScriptCompileStatement runs the loop and chooses by the first word; the control-flow keywords
 * have their handlers in StatementHandlers. These handlers share the compile-time block stack: an
 * opening statement leaves the code offset of a jump whose target is not known yet, and a later
 * statement pops it and patches the operand. `break` and `enter_next_case` go out as marker
 * instructions, which ScriptResolvePending later rewrites into plain jumps. Handlers return 0 or
 * an error number.
 */
#include "terminal/script/script_compile_stmt.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_decl.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"

namespace {

// The numbers are also used outside these functions: OpenBlockError in script_compiler.cpp matches
// them in hex (0x183 is BK_IF) to pick the error for a block left open. BK_SELECT to BK_DEFAULT
// must stay contiguous, because CompileElse and InnermostIsSelect test them as a range.
constexpr int BK_IF = 387, BK_ELIF = 389, BK_ELSE = 390, BK_ELIF_END = 391, BK_SELECT = 392, BK_CASE = 393,
              BK_CASE_RANGE = 394, BK_CASE_TEXT = 395, BK_DEFAULT = 396, BK_FOR_EXIT = 401, BK_FOR_INC = 403,
              BK_WHILE_JUMP = 404, BK_WHILE_START = 406, BK_REPEAT = 407;
// A text label keeps at most this many characters. Its 0x8B instruction stores the length plus 4
// in one byte, 84 at most, so the limit cannot grow far.
constexpr int MAX_CASE_TEXT = 80;
constexpr int MAX_COPIED_EXPR = 80;

int Line(const ParseContext* c) { return c->script ? c->script->currentLine : 0; }
// Offsets count from ScriptCodeStart, while codePtr indexes ScriptSpaceArena directly. Block
// entries and jump operands hold offsets, so the two must not be mixed.
int32_t Here(const ScriptContext* ctx) { return int32_t(ctx->codePtr - ScriptCodeStart); }
const uint8_t* CodeAt(int32_t offset) { return offset < 0 ? nullptr : ScriptCodeView(uint32_t(offset)); }

bool IsLetter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }

// A jump is one opcode byte and a 24-bit operand, four bytes in all. That is why patches go to the
// jump's offset + 1. The fixed result 0 lets a handler end with this call; it says nothing about
// whether the emission worked.
int EmitJump(ScriptContext* ctx, int opcode, int32_t target) {
  ScriptEmitOpcode(ctx, opcode);
  ScriptEmitInt24(ctx, target);
  return 0;
}
// Points the 24-bit operand of the jump at `at` to the current offset.
int PatchJump(ParseContext* c, int32_t at) {
  if (!ScriptPatch24(c->script, at + 1, Here(c->script))) return 102;
  return 0;
}

// A keyword word (any case) after blanks, taken when it is one.
bool AcceptKeyword(ParseContext* c, const char* word) {
  ScriptSkipBlanks(c);
  size_t n = strlen(word);
  // The test of the following character keeps `to` from matching the start of `total`. On a
  // mismatch the word stays unread, but the blanks before it remain skipped.
  if (strncasecmp(c->cursor, word, n) != 0 || ScriptIsIdentChar(uint8_t(c->cursor[n]))) return false;
  c->cursor += n;
  return true;
}

int Condition(ParseContext* c) { return CompileExpr(c, ScriptCompileFlags & SCF_DOUBLES); }

// The operand is the label's source line, not a code address: a label on line index 12 gives
// operand 12, and the link pass in ScriptCompileText replaces it with that line's first code
// offset. Labels further down can therefore be used before their code exists.
int HandleGoto(ParseContext* c, int opcode) {
  int line = ScriptFindLabelLine(c);
  if (line < 0) return 46;
  return EmitJump(c->script, opcode, line);
}
int CompileGoto(ParseContext* c, const ScriptKeywordRow*) { return HandleGoto(c, 0x80); }
int CompileGosub(ParseContext* c, const ScriptKeywordRow*) { return HandleGoto(c, 0x81); }

// The routine being compiled decides the form: kind 1 returns without a value (0x72), kind 2 must
// supply an expression (0x76), and outside a routine it is the return from a gosub (0x82).
int CompileReturn(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  if (ScriptComp.routineKind == 1) return ScriptEmitOpcode(ctx, 0x72) ? 0 : c->error;
  if (ScriptComp.routineKind == 2) {
    if (CompileExpr(c, SCF_MULTILINE)) return c->error;
    ScriptEmitOpcode(ctx, 0x76);
    return c->error;
  }
  ScriptEmitOpcode(ctx, 0x82);
  return c->error;
}

int CompileIf(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  if (Condition(c)) return c->error;
  // The offset is taken after the condition and before the jump is emitted, so the entry names the
  // 0x06 itself. That jump is taken when the condition does not hold; elif, else or endif fills in
  // its target.
  ScriptPushBlock(c, BK_IF, Here(ctx));
  return EmitJump(ctx, 0x06, 0);
}

int CompileThen(ParseContext*, const ScriptKeywordRow*) {
  // Lets the statement loop go on without a separator. Nothing is closed here: the `if` block
  // stays open until its endif, even when everything stands on one line.
  ScriptComp.moreOnLine = 1;
  return 0;
}

int CompileElif(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t at = 0;
  if (!ScriptPopBlock(c, &kind, &at)) return 71;
  // A foreign block goes back on the stack before the error, leaving the nesting as it was.
  if (kind != BK_IF && kind != BK_ELIF) {
    ScriptPushBlock(c, kind, at);
    return 71;
  }
  // The branch that just ended needs a jump to the endif. Its BK_ELIF_END entry stays below the
  // new BK_ELIF, so if/elif/elif leaves two of them under one BK_ELIF, and CompileEndif patches
  // them together.
  ScriptPushBlock(c, BK_ELIF_END, Here(ctx));
  EmitJump(ctx, 0x04, 0);
  // Must follow the 0x04 above: the failed condition then lands behind that jump, on the next
  // condition. Patched earlier, it would hit the jump and leave the whole chain.
  if (int err = PatchJump(c, at)) return err;
  if (Condition(c)) return c->error;
  ScriptPushBlock(c, BK_ELIF, Here(ctx));
  return EmitJump(ctx, 0x06, 0);
}

int CompileDefault(ParseContext* c, const ScriptKeywordRow* row);

int CompileElse(ParseContext* c, const ScriptKeywordRow* row) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t at = 0;
  // Directly inside a select, `else` is another word for `default`. An `if` opened within a case
  // is the innermost block itself, so its `else` does not come this way.
  if (ScriptPeekBlock(c, 0, &kind, &at) && kind >= BK_SELECT && kind <= BK_DEFAULT) return CompileDefault(c, row);
  if (!ScriptPopBlock(c, &kind, &at)) return 71;
  if (kind != BK_IF && kind != BK_ELIF) {
    ScriptPushBlock(c, kind, at);
    return 71;
  }
  ScriptPushBlock(c, BK_ELSE, Here(ctx));
  EmitJump(ctx, 0x04, 0);
  // `else:` in the BASIC form: the colon only separates.
  return PatchJump(c, at);
}

// Unwinds the chain from the top: one BK_ELSE or BK_ELIF, then the BK_ELIF_END entries, or a lone
// BK_IF. The jumps are patched before 0x87 is emitted, so the different paths meet on that
// instruction.
int CompileEndif(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t at = 0;
  if (!ScriptPopBlock(c, &kind, &at)) return 72;
  bool consumed = false;
  if (kind == BK_ELSE || kind == BK_ELIF) {
    if (int err = PatchJump(c, at)) return err;
    consumed = true;
    if (!ScriptPopBlock(c, &kind, &at)) kind = 0;
  }
  while (kind == BK_ELIF_END) {
    if (int err = PatchJump(c, at)) return err;
    if (!ScriptPopBlock(c, &kind, &at)) kind = 0;
  }
  // After an else or elif, a BK_IF found here belongs to the enclosing `if`. Without the consumed
  // test, the endif of `if a / if b / else / endif` would close both.
  if (!consumed && kind == BK_IF) {
    if (int err = PatchJump(c, at)) return err;
    kind = 0;
  }
  // The loop above stops by popping one entry too many; this puts the enclosing block back.
  if (kind) ScriptPushBlock(c, kind, at);
  ScriptEmitOpcode(ctx, 0x87);
  return c->error;
}

int CompileSelect(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  if (CompileExpr(c, 0)) return c->error;
  // Pushed twice on purpose. The first label takes the upper entry as its predecessor, and the
  // lower one stays until endselect. The stack thus goes from SELECT, SELECT to SELECT, CASE, and
  // a select without labels still has two entries to pop.
  ScriptPushBlock(c, BK_SELECT, Here(ctx));
  ScriptPushBlock(c, BK_SELECT, Here(ctx));
  ScriptEmitOpcode(ctx, 0x88);
  return c->error;
}

// Closes the previous case label (patches its skip) and checks that the select is open; the
// select's offset and the previous label's offset (-1 for none).
int CloseLabel(ParseContext* c, int32_t* selectAt, int32_t* previous) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t at = 0;
  *previous = -1;
  if (!ScriptPopBlock(c, &kind, &at)) return 73;
  if (kind == BK_CASE || kind == BK_CASE_RANGE || kind == BK_DEFAULT || kind == BK_CASE_TEXT) {
    // The 16-bit skip follows the opcode, except in 0x8B, where a length byte stands between them.
    int skipAt = at + (kind == BK_CASE_TEXT ? 2 : 1);
    // The skip is relative to the label's own start: with a label at 100 and the next one about to
    // go to 130, 30 is stored.
    if (!ScriptPatch16(ctx, skipAt, Here(ctx) - at)) return 102;
    *previous = at;
  } else if (kind != BK_SELECT) {
    ScriptPushBlock(c, kind, at);
    return 73;
  }
  int selectKind = 0;
  if (!ScriptPopBlock(c, &selectKind, selectAt)) return 75;
  // Popped merely to read its offset and put straight back, since later labels and endselect still
  // need the entry.
  ScriptPushBlock(c, selectKind, *selectAt);
  if (selectKind != BK_SELECT) return 75;
  return 0;
}

// Walks the labels of a select from behind its 0x88 up to `end`: 74 when one carries the value.
int DuplicateScan(int32_t selectAt, int32_t end, bool text, int32_t value, const char* caseText) {
  // The first label directly follows the one-byte 0x88. From there the scan hops by the stored
  // skips and does not look at the bodies. It relies on CloseLabel having patched the last skip
  // just before, which makes the walk end exactly at `end`.
  int32_t p = selectAt + 1;
  while (p < end) {
    const uint8_t* code = CodeAt(p);
    if (!code) return 129;
    int op = code[0];
    int32_t skip;
    if (op == 0x89 || op == 0x8A) {
      skip = ScriptReadS16(code + 1);
      // 0x89 and 0x8A both carry their value at +3; for a range that is the lower bound, the one
      // compared here.
      if (int32_t(ScriptReadU32(code + 3)) == (text ? 0 : value)) return 74;
    } else if (op == 0x8B) {
      skip = ScriptReadS16(code + 2);
      const char* t = reinterpret_cast<const char*>(code + 4);
      if (strncmp(t, text ? caseText : "", MAX_CASE_TEXT) == 0) return 74;
    } else if (op == 0x8C) {
      skip = ScriptReadS16(code + 1);
    } else {
      return 129;
    }
    // A label that has not been patched holds 0, which would keep the walk on the same spot
    // forever.
    if (skip < 1) break;
    p += skip;
  }
  return 0;
}

// Reads and checks the constant completely before CloseLabel touches the block stack or the code.
// The stages after that depend on their order: close the old label, look for duplicates, push and
// emit the new label, then resolve the pending `enter_next_case` jumps.
int CompileCase(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  ScriptValue v{ST_INT, 0};
  ScriptSkipBlanks(c);
  if (!ScriptReadConstant(c, &v, OWNER_TEMP)) return c->error ? c->error : 36;
  // The encoding bits are removed so that the type comparisons below hold for a string in whatever
  // encoding.
  uint32_t t = v.type & ~STF_ENCODING;
  bool text = false, range = false;
  int32_t low = 0, high = 0;
  char caseText[MAX_CASE_TEXT + 1] = "";
  if (ScriptIsIntegerKind(t) && t != ST_STRING) {
    low = high = ScriptVal_AsInt(&v);
    ScriptVal_Release(&v);
    if (AcceptKeyword(c, "to")) {
      ScriptValue h{ST_INT, 0};
      ScriptSkipBlanks(c);
      if (!ScriptReadConstant(c, &h, OWNER_TEMP) || !ScriptIsIntegerKind(h.type & ~STF_ENCODING)) {
        ScriptVal_Release(&h);
        return 38;
      }
      high = ScriptVal_AsInt(&h);
      ScriptVal_Release(&h);
      range = true;
    }
  } else if (t == ST_STRING) {
    text = true;
    int enc = 0;
    ScriptVal_ToText(ctx, &v, caseText, &enc, 0x04, sizeof caseText);
    caseText[MAX_CASE_TEXT] = 0;
    ScriptVal_Release(&v);
  } else {
    ScriptVal_Release(&v);
    return 36;
  }
  int32_t selectAt = 0, previous = -1;
  if (int err = CloseLabel(c, &selectAt, &previous)) return err;
  // Runs before the new label is emitted; otherwise the scan would find the label itself.
  if (int err = DuplicateScan(selectAt, Here(ctx), text, low, caseText)) return err;
  // A range is pushed as BK_CASE too: 0x8A has its skip at +1 like 0x89, and the kind is needed
  // later just to find that field.
  ScriptPushBlock(c, text ? BK_CASE_TEXT : BK_CASE, Here(ctx));
  if (text) {
    int n = int(strlen(caseText));
    ScriptEmitOpcode(ctx, 0x8B);
    // Counts what follows the opcode: this byte, the two skip bytes, the text and its closing
    // zero. For "abc" it is 7, in an instruction of 8 bytes.
    ScriptEmitByte(ctx, n + 4);
    ScriptEmitInt16(ctx, 0);
    ScriptEmitBytes(ctx, caseText, n);
    ScriptEmitByte(ctx, 0);
  } else if (range) {
    ScriptEmitOpcode(ctx, 0x8A);
    ScriptEmitInt16(ctx, 0);
    ScriptEmitInt32(ctx, low);
    ScriptEmitInt32(ctx, high);
  } else {
    ScriptEmitOpcode(ctx, 0x89);
    ScriptEmitInt16(ctx, 0);
    ScriptEmitInt32(ctx, low);
  }
  // Comes after the new label is emitted, so `enter_next_case` jumps behind the label's test and
  // straight into its body. Scanning from the previous label is enough, as earlier bodies were
  // handled when their successors were compiled.
  ScriptResolvePending(previous >= 0 ? previous : selectAt, Here(ctx), 0x8D, Here(ctx));
  return c->error;
}

int CompileDefault(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  int32_t selectAt = 0, previous = -1;
  if (int err = CloseLabel(c, &selectAt, &previous)) return err;
  ScriptPushBlock(c, BK_DEFAULT, Here(ctx));
  ScriptEmitOpcode(ctx, 0x8C);
  // Default has no value, just the skip, which the next label or endselect fills in.
  ScriptEmitInt16(ctx, 0);
  ScriptResolvePending(previous >= 0 ? previous : selectAt, Here(ctx), 0x8D, Here(ctx));
  return c->error;
}

// Looks at the innermost open block alone, so a `break` inside an `if` within a case ends in error
// 85. With casesOnly a label must already be open, not merely the select.
bool InnermostIsSelect(ParseContext* c, bool casesOnly, int32_t* caseAt) {
  int kind = 0;
  int32_t at = 0;
  if (!ScriptPeekBlock(c, 0, &kind, &at)) return false;
  if (caseAt) *caseAt = at;
  if (casesOnly) return kind == BK_CASE || kind == BK_CASE_RANGE || kind == BK_CASE_TEXT || kind == BK_DEFAULT;
  return kind >= BK_SELECT && kind <= BK_DEFAULT;
}

int CompileBreak(ParseContext* c, const ScriptKeywordRow*) {
  if (!InnermostIsSelect(c, false, nullptr)) return 85;
  // The end of the select is not known yet. 0x8E has the size of a 0x04 jump, so CompileEndselect
  // can have it rewritten in place without moving code.
  return EmitJump(c->script, 0x8E, 0);
}

int CompileEnterNextCase(ParseContext* c, const ScriptKeywordRow*) {
  int32_t caseAt = 0;
  if (!InnermostIsSelect(c, true, &caseAt)) return 85;
  // The operand is provisional: when a following label resolves the 0x8D, it is overwritten with
  // the offset behind that label.
  return EmitJump(c->script, 0x8D, caseAt);
}

int CompileEndselect(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t at = 0;
  if (!ScriptPopBlock(c, &kind, &at)) return 75;
  if (kind == BK_CASE || kind == BK_CASE_RANGE || kind == BK_DEFAULT || kind == BK_CASE_TEXT) {
    int skipAt = at + (kind == BK_CASE_TEXT ? 2 : 1);
    if (!ScriptPatch16(ctx, skipAt, Here(ctx) - at)) return 102;
  } else if (kind != BK_SELECT) {
    ScriptPushBlock(c, kind, at);
    return 75;
  }
  int32_t selectAt = 0;
  if (!ScriptPopBlock(c, &kind, &selectAt) || kind != BK_SELECT) {
    if (kind) ScriptPushBlock(c, kind, selectAt);
    return 75;
  }
  // Done before 0x8F is emitted, so breaks land on that instruction, just as the last label's skip
  // does. Breaks of a nested select became 0x04 at its own endselect and are not matched again.
  ScriptResolvePending(selectAt, Here(ctx), 0x8E, Here(ctx));
  ScriptEmitOpcode(ctx, 0x8F);
  return c->error;
}

int CompileWhile(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  // Two entries are needed: the start, pushed before the condition because each round evaluates it
  // again, and the exit jump behind it. With the condition at 200 and the jump at 206, the body
  // begins at 210.
  ScriptPushBlock(c, BK_WHILE_START, Here(ctx));
  if (Condition(c)) return c->error;
  ScriptPushBlock(c, BK_WHILE_JUMP, Here(ctx));
  return EmitJump(ctx, 0x06, 0);
}

int CompileEndwhile(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t jump = 0, start = 0;
  if (!ScriptPopBlock(c, &kind, &jump)) return 79;
  if (kind != BK_WHILE_JUMP) {
    ScriptPushBlock(c, kind, jump);
    return 79;
  }
  if (!ScriptPopBlock(c, &kind, &start) || kind != BK_WHILE_START) return 79;
  // The jump back must precede the patch, so that the exit lands behind it. If it goes to 230, the
  // loop leaves to 234.
  EmitJump(ctx, 0x04, start);
  return PatchJump(c, jump);
}

int CompileRepeat(ParseContext* c, const ScriptKeywordRow*) {
  // Records the offset of the 0x97 itself, which becomes the target of the 0x98 in CompileUntil.
  ScriptPushBlock(c, BK_REPEAT, Here(c->script));
  ScriptEmitOpcode(c->script, 0x97);
  return c->error;
}

int CompileUntil(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  if (Condition(c)) return c->error;
  int kind = 0;
  int32_t at = 0;
  if (!ScriptPopBlock(c, &kind, &at)) return 81;
  if (kind != BK_REPEAT) {
    ScriptPushBlock(c, kind, at);
    return 81;
  }
  return EmitJump(ctx, 0x98, at);
}

// Compiles an expression and takes its bytes back out of the code (1..80 of them).
int CompileAside(ParseContext* c, uint8_t* bytes, int* n, int tooLong) {
  // The bytes are copied, but codePtr stays behind them: the caller decides whether they remain in
  // the code or are overwritten.
  ScriptContext* ctx = c->script;
  uint32_t from = ctx->codePtr;
  if (CompileExpr(c, 0)) return c->error;
  uint32_t length = ctx->codePtr - from;
  if (length < 1) return 2;
  if (length > uint32_t(MAX_COPIED_EXPR)) return tooLong;
  memcpy(bytes, ScriptSpaceArena + from, length);
  *n = int(length);
  return 0;
}

// Emits the parts in another order than the source: start value and store, jump to the test,
// increment, test, body. CompileNext later adds the jump back to the increment. The end and step
// expressions are evaluated again in each round, because their code stands inside the loop.
int CompileFor(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  char name[SCRIPT_IDENT_MAX + 1];
  int suffix = 0;
  if (!ReadScriptIdentifier(c, name, &suffix)) return c->error ? c->error : 2;
  ScriptSkipBlanks(c);
  if (*c->cursor != '=') return 34;
  ++c->cursor;
  const ScriptSymbol* s = FindSymbol(ctx, ScriptComp.currentProc, name);
  if (s && (s->type & (SSF_PROC | SSF_CONST))) return 33;
  uint32_t type = 0;
  int32_t ref = -1;
  if (!ScriptVariableType(c, name, &type, &ref)) {
    if (ScriptStrictMode()) return 33;
    int index = -1;
    ScriptGlobalSlot* slot = ScriptGlobal_FindOrCreate(ctx, 0, name, &index);
    if (!slot) return 41;
    // The type comes from the var block if the name is declared there, else from the name's
    // suffix, else it is an integer.
    uint32_t t = ScriptVarBlockType(c, name);
    if (!t) t = suffix ? uint32_t(suffix) : ST_INT;
    if (!ScriptGlobal_ConvertType(ctx, slot, t, index)) return 11;
    ref = index;
  } else if (!(ref & 0x8000)) {
    // A reference without the 0x8000 bit is the index of a global slot.
    ScriptGlobalSlot* slot = Script_GlobalSlot(ref);
    if (slot && slot->kind == 1 && !ScriptGlobal_ConvertType(ctx, slot, slot->value.type, ref)) return 11;
  }
  if (CompileExpr(c, 0)) return c->error;
  ScriptEmitPopVar(ctx, uint32_t(ref));
  // The first round must skip the increment, or `for i = 1` would begin with 2.
  int32_t jump = Here(ctx);
  EmitJump(ctx, 0x04, 0);
  if (!AcceptKeyword(c, "to")) return 2;
  uint8_t endBytes[MAX_COPIED_EXPR], stepBytes[MAX_COPIED_EXPR];
  int endLength = 0, stepLength = 0;
  uint32_t endFrom = ctx->codePtr;
  if (int err = CompileAside(c, endBytes, &endLength, 41)) return err;
  // Takes the end expression back out: the source names it before the step, but the code needs it
  // behind the increment. The rewind must come before BK_FOR_INC is pushed, since that entry
  // records the current offset.
  ctx->codePtr = endFrom;
  ScriptPushBlock(c, BK_FOR_INC, Here(ctx));
  uint32_t stepFrom = ctx->codePtr;
  if (AcceptKeyword(c, "step")) {
    if (int err = CompileAside(c, stepBytes, &stepLength, 41)) return err;
  } else {
    // Without `step` a push of 1 is emitted. It is copied as well, because the test below takes
    // the step again.
    ScriptEmitPushInt(ctx, 1);
    stepLength = int(ctx->codePtr - stepFrom);
    memcpy(stepBytes, ScriptSpaceArena + stepFrom, size_t(stepLength));
  }
  // The step value is already on the stack from the code just emitted; 0x24 combines it with the
  // variable and the result is stored back.
  ScriptEmitPushVar(ctx, uint32_t(ref), 0);
  ScriptEmitOpcode(ctx, 0x24);
  ScriptEmitPopVar(ctx, uint32_t(ref));
  if (!ScriptPatch24(ctx, jump + 1, Here(ctx))) return 102;
  ScriptEmitBytes(ctx, endBytes, endLength);
  ScriptEmitBytes(ctx, stepBytes, stepLength);
  ScriptEmitOpcode(ctx, 0x91);
  ScriptEmitInt16(ctx, ref);
  // This entry points at the exit operand, not at an opcode. CompileNext therefore patches it
  // without adding 1 and finds the loop variable's 16-bit reference two bytes before it.
  ScriptPushBlock(c, BK_FOR_EXIT, Here(ctx));
  ScriptEmitInt24(ctx, 0);
  return c->error;
}

int CompileNext(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  int kind = 0;
  int32_t exitAt = 0, incAt = 0;
  if (!ScriptPopBlock(c, &kind, &exitAt)) return 61;
  if (kind != BK_FOR_EXIT) {
    ScriptPushBlock(c, kind, exitAt);
    return 61;
  }
  const uint8_t* refBytes = CodeAt(exitAt - 2);
  uint32_t loopRef = refBytes ? ScriptReadU16(refBytes) : 0xFFFF;
  if (!ScriptPopBlock(c, &kind, &incAt) || kind != BK_FOR_INC) return 61;
  char name[SCRIPT_IDENT_MAX + 1];
  if (ReadScriptIdentifier(c, name, nullptr)) {
    uint32_t type = 0;
    int32_t ref = -1;
    // The reference is compared in 16 bits because that is how CompileFor stored it. A `next`
    // without a name is accepted, with warning 63 in strict mode.
    if (!ScriptVariableType(c, name, &type, &ref) || (uint32_t(ref) & 0xFFFF) != loopRef)
      return ScriptCompileFail(c, 62, name);
  } else if (ScriptStrictMode() && ScriptComp.pass == 1) {
    ScriptWarn(63, Line(c), nullptr);
  }
  // Goes back to the increment, not to the test. The exit is patched afterwards so that it lies
  // behind this jump.
  EmitJump(ctx, 0x04, incAt);
  if (!ScriptPatch24(ctx, exitAt, Here(ctx))) return 102;
  return c->error;
}

int CompileStop(ParseContext* c, const ScriptKeywordRow*) {
  ScriptSkipBlanks(c);
  // Parentheses are optional but must be empty; anything between them gives error 5.
  if (c->cursor[0] == '(') {
    ++c->cursor;
    ScriptSkipBlanks(c);
    if (*c->cursor != ')') return 5;
    ++c->cursor;
  }
  ScriptEmitOpcode(c->script, 0x08);
  return c->error;
}

int CompileEndScript(ParseContext* c, const ScriptKeywordRow*) {
  // When this is the last instruction of the program, ScriptCompileText does not add its own
  // closing 0x09.
  ScriptEmitOpcode(c->script, 0x09);
  return c->error;
}

int CompileRem(ParseContext* c, const ScriptKeywordRow*) {
  while (*c->cursor && *c->cursor != '\n' && *c->cursor != '\r') ++c->cursor;
  // The line end stays unread, so the caller can still step to the next line from here.
  return 0;
}

// Emits nothing: accepted at program level, error 2 inside a routine.
int CompileEndvar(ParseContext*, const ScriptKeywordRow*) { return ScriptComp.routineKind ? 2 : 0; }

struct StatementHandler {
  const char* name;
  ScriptCompilerHandler handler;
};
// Searched from the top without regard to case, using the name of a keyword row; a word also needs
// such a row to get here.
const StatementHandler StatementHandlers[] = {
    {"goto", CompileGoto},
    {"gosub", CompileGosub},
    {"return", CompileReturn},
    {"if", CompileIf},
    {"then", CompileThen},
    {"elif", CompileElif},
    {"else", CompileElse},
    {"endif", CompileEndif},
    {"select", CompileSelect},
    {"case", CompileCase},
    {"default", CompileDefault},
    {"break", CompileBreak},
    {"enter_next_case", CompileEnterNextCase},
    {"endselect", CompileEndselect},
    {"while", CompileWhile},
    {"endwhile", CompileEndwhile},
    {"repeat", CompileRepeat},
    {"until", CompileUntil},
    {"for", CompileFor},
    {"next", CompileNext},
    {"stop", CompileStop},
    {"end_script", CompileEndScript},
    {"rem", CompileRem},
    {"const", ScriptCompileConstBlock},
    {"typedef", ScriptCompileTypedef},
    {"var", ScriptCompileVar},
    {"local", ScriptCompileLocal},
    {"endvar", CompileEndvar},
    {"proc", ScriptCompileProc},
    {"func", ScriptCompileFunc},
    {"endproc", ScriptCompileEndProc},
    {"endfunc", ScriptCompileEndFunc},
};

// An assignment, or a method call, on a variable (created as a global when unknown and not strict).
int CompileAssignment(ParseContext* c, const char* name, int suffix, const char* lineRest) {
  ScriptContext* ctx = c->script;
  uint32_t type = 0;
  int32_t ref = -1;
  bool known = ScriptVariableType(c, name, &type, &ref) != 0;
  if (!known && !ScriptStrictMode()) {
    ScriptSkipBlanks(c);
    // A global is created just when an assignment follows, so a mistyped word on its own does not
    // leave a variable behind.
    if (*c->cursor == '=' || (c->cursor[0] == ':' && c->cursor[1] == '=')) {
      if (const char* builtin = ScriptBuiltinConstantName(name)) {
        // The new global could never be read: its name is read as the built-in constant.
        char text[48];
        snprintf(text, sizeof text, "%s is the built-in constant %s", name, builtin);
        return ScriptCompileFail(c, 113, text);
      }
      int index = -1;
      ScriptGlobalSlot* slot = ScriptGlobal_FindOrCreate(ctx, 0, name, &index);
      if (!slot) return c->error ? c->error : 41;
      type = ScriptVarBlockType(c, name);
      if (!type) type = suffix ? uint32_t(suffix) : ST_INT;
      if (!ScriptGlobal_ConvertType(ctx, slot, type, index)) return 11;
      ref = index;
      known = true;
    }
  }
  ScriptAccessPath path;
  path.itemCount = 0;
  path.argCount = 0;
  uint32_t element = type;
  if (known && ScriptParseAccessPath(c, type, &path, &element)) return c->error;
  ScriptSkipBlanks(c);
  // `==` is excluded, so `a == 5` is not taken for an assignment.
  bool assign = (c->cursor[0] == '=' && c->cursor[1] != '=') || (c->cursor[0] == ':' && c->cursor[1] == '=');
  if (assign) {
    if (!known) return ScriptStrictMode() ? ScriptCompileFail(c, 33, name) : 41;
    c->cursor += c->cursor[0] == ':' ? 2 : 1;
    uint32_t flags = SCF_MULTILINE;
    uint32_t base = element & 0xFF;
    // A double or 64-bit target has the right-hand side compiled with SCF_DOUBLES. The element's
    // type counts here, not that of the whole variable.
    if (base == ST_DOUBLE || base == ST_INT64) flags |= SCF_DOUBLES;
    if (CompileExpr(c, flags)) return c->error;
    if (path.itemCount == 0) {
      ScriptEmitPopVar(ctx, uint32_t(ref));
    } else {
      // The arguments of the access path are compiled after the value, so at 0x18 they lie above
      // it on the stack.
      if (ScriptCompileAccessArgs(c, &path)) return c->error;
      ScriptEmitAccess(ctx, 0x18, uint32_t(ref), &path, 0);
    }
    return c->error;
  }
  // `var.method(...)`: the call instruction takes the method and its argument count.
  if (known && path.itemCount > 0 && path.items[0].kind == SAK_METHOD) {
    if (ScriptCompileAccessArgs(c, &path)) return c->error;
    ScriptEmitAccess(ctx, 0x1A, uint32_t(ref), &path, 0);
    return c->error;
  }
  char rest[48];
  // The message quotes at most 40 characters of the statement, cut at the line end.
  snprintf(rest, sizeof rest, "%.40s", lineRest);
  for (char* p = rest; *p; ++p)
    if (*p == '\r' || *p == '\n') *p = 0;
  return ScriptCompileFail(c, 14, rest);
}

bool IsSelectFollower(const ScriptKeywordRow* row) {
  // `else` belongs here because CompileElse treats it as `default` directly inside a select.
  return row && row->name &&
         (strcasecmp(row->name, "case") == 0 || strcasecmp(row->name, "default") == 0 ||
          strcasecmp(row->name, "endselect") == 0 || strcasecmp(row->name, "else") == 0);
}

}  // namespace

ScriptCompilerHandler ScriptStatementHandler(const ScriptKeywordRow* row) {
  if (!row || !row->name || !row->name[0]) return nullptr;
  for (const StatementHandler& h : StatementHandlers)
    if (strcasecmp(h.name, row->name) == 0) return h.handler;
  return nullptr;
}

// `from` must be the start of an instruction. The walk goes from instruction to instruction, so an
// operand or text byte that happens to equal the placeholder is left alone. The target is stored
// low byte first: 0x012345 becomes 45 23 01.
void ScriptResolvePending(int32_t from, int32_t to, int placeholder, int32_t target) {
  uint32_t p = ScriptCodeStart + uint32_t(from < 0 ? 0 : from);
  uint32_t end = ScriptCodeStart + uint32_t(to < 0 ? 0 : to);
  while (p && p < end) {
    if (ScriptSpaceArena[p] == placeholder && p + 4 <= end) {
      ScriptCodeChanged();
      ScriptSpaceArena[p] = 0x04;
      ScriptSpaceArena[p + 1] = uint8_t(target);
      ScriptSpaceArena[p + 2] = uint8_t(target >> 8);
      ScriptSpaceArena[p + 3] = uint8_t(target >> 16);
    }
    uint32_t next = ScriptNextInstruction(p);
    // Stops when the decoder makes no progress, which would otherwise loop forever.
    if (next <= p) break;
    p = next;
  }
}

int ScriptCompileStatement(ParseContext* c) {
  if (!c || !c->script) return 83;
  ScriptContext* ctx = c->script;
  int length = 0;
  const char* source = ScriptSourceText(&length);
  if (!c->cursor || c->cursor < source || c->cursor > source + length) return ScriptCompileFail(c, 22);
  const char* lineStart = c->cursor;
  // Lines starting with `##` are the markers around included text.
  if (lineStart[0] == '#' && lineStart[1] == '#') return 0;
  if (lineStart[0] == '#') {
    if (strncasecmp(lineStart, "#pragma", 7) == 0) return ScriptCompilePragma(c);
    // An `#include` needs nothing here, as the declaration pass has already inserted the file's
    // text.
    return 0;
  }
  ScriptComp.moreOnLine = 0;
  for (;;) {
    if (c->error) return c->error;
    ScriptSkipBlanks(c);
    if (*c->cursor == '*') {
      ++c->cursor;
      ScriptSkipBlanks(c);
    }
    const char* start = c->cursor;
    int ch = uint8_t(*start);
    // A `;` that ends a statement is consumed at the bottom of the loop, so one found here starts
    // a comment: `a=1 ; b=2` compiles both parts, `a=1 ;; b=2` just the first.
    if (ch == 0 || ch == '\r' || ch == '\n' || ch == '\'' || ch == ';' || (ch == '/' && start[1] == '/')) return 0;
    char name[SCRIPT_IDENT_MAX + 1];
    int suffix = 0;
    if (!IsLetter(ch) || !ReadScriptIdentifier(c, name, &suffix)) return ScriptCompileFail(c, 2);
    if (c->error) return c->error;
    // Labels count in the first column alone, which is also where ScriptFindLabelLine looks for
    // them. The colon must be followed by a blank or the line end, so `a:=1` stays an assignment.
    if (start == lineStart && c->cursor[0] == ':' && c->cursor[1] != '=' &&
        (c->cursor[1] == ' ' || c->cursor[1] == '\t' || c->cursor[1] == '\r' || c->cursor[1] == '\n' ||
         c->cursor[1] == 0) &&
        strcasecmp(name, "else") != 0 && strcasecmp(name, "default") != 0) {
      ctx->statementFlags |= 8;
      int n = int(strlen(name));
      ScriptEmitOpcode(ctx, 0x01);
      // The length byte counts itself and the name, which has no closing zero: `loop` gives 5.
      ScriptEmitByte(ctx, n + 1);
      ScriptEmitBytes(ctx, name, n);
      if (ctx->firstOpcode == 0) ctx->firstOpcode = 0x01;
      ++c->cursor;
      continue;
    }
    const ScriptKeywordRow* row = ScriptFindKeyword(name);
    const ScriptSymbol* routine = nullptr;
    // Keeps other statements from slipping in between a select and its first label, where
    // DuplicateScan expects the label.
    if (ctx->lastOpcode == 0x88 && !IsSelectFollower(row)) return ScriptCompileFail(c, 77);
    if (row) {
      const ScriptKeywordRow* deepest = ScriptParseKeywordPath(c, row);
      if (c->error) return c->error;
      if (ctx->firstOpcode == 0 && row->token < 256) ctx->firstOpcode = int(row->token);
      bool isRem = strcasecmp(row->name, "rem") == 0;
      if (isRem) ctx->statementFlags |= 4;
      else if (strcasecmp(row->name, "typedef") != 0) ctx->statementFlags |= 1;
      ScriptSkipBlanks(c);
      // ":=" assigns as '=' does: the keyword's own compiler then finds the '=' it looks for.
      if (c->cursor[0] == ':' && c->cursor[1] == '=') ++c->cursor;
      bool assigned = c->cursor[0] == '=' && c->cursor[1] != '=';
      // Set before the handler runs, so it can tell an assignment (1) from a plain call (2).
      ScriptComp.callMode = assigned ? 1 : 2;
      int err = ScriptCompileKeyword(c, deepest);
      if (err) {
        // A handler may merely return its number; it is raised here unless an error with its own
        // text is already recorded.
        if (!c->error) ScriptCompileFail(c, err);
        return c->error ? c->error : err;
      }
      if (isRem) return 0;
      // A value left behind the call ("logger.eof(1) = 5") has nothing to be assigned to.
      ScriptSkipBlanks(c);
      if (!assigned && ((c->cursor[0] == '=' && c->cursor[1] != '=') || (c->cursor[0] == ':' && c->cursor[1] == '=')))
        return ScriptCompileFail(c, 104);
    } else if ((routine = FindSymbol(ctx, ScriptComp.currentProc, name)) && SymbolIsProcOrFunc(routine)) {
      if (ctx->firstOpcode == 0) ctx->firstOpcode = 0x73;
      int err = ScriptCompileUserCall(c, routine, 1);
      if (err) return ScriptCompileFail(c, err, name);
    } else if (routine && (routine->type & SSF_CONST) && routine->scope == 0) {
      // A global constant cannot begin a statement, so it is refused before CompileAssignment
      // could treat the name as a variable.
      return ScriptCompileFail(c, 2, name);
    } else {
      int err = CompileAssignment(c, name, suffix, start);
      if (err) return c->error ? c->error : ScriptCompileFail(c, err, name);
    }
    if (c->error) return c->error;
    ScriptSkipBlanks(c);
    if (*c->cursor == ':' || *c->cursor == ';') {
      ++c->cursor;
      continue;
    }
    if (ScriptComp.moreOnLine) {
      // Cleared on use, so one `then` carries the line on just once.
      ScriptComp.moreOnLine = 0;
      continue;
    }
    // In `if x then y=1` the condition ends at `then` with no separator. The word stays unread and
    // comes round as a keyword of its own; CompileThen then lets `y=1` follow.
    if (strncasecmp(c->cursor, "then", 4) == 0 && !ScriptIsIdentChar(uint8_t(c->cursor[4]))) continue;
    return 0;
  }
}
