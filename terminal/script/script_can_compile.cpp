// The compile side of the script's CAN keywords: can_add_id, can_receive, can_transmit, the members of
// can_rx_msg and can_tx_msg, and the CAN (LIN) group.
#include <cstring>
#include <strings.h>

#include "terminal/script/script_can.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_cop.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_waits.h"

namespace {

// ScriptSkip runs before the test, so the cursor may have moved past skipped text even when the
// answer is false. Just a match consumes ch.
bool Take(ParseContext* c, char ch) {
  ScriptSkip(c);
  if (*c->cursor != ch) return false;
  ++c->cursor;
  return true;
}

// Unlike Take this leaves ch in place, so a caller that wants it consumed steps over it itself.
bool Peek(ParseContext* c, char ch) {
  ScriptSkipBlanks(c);
  return *c->cursor == ch;
}

int ArgExpression(ParseContext* c) { return CompileExpr(c, ScriptCompileFlags | SCF_MULTILINE); }

// The optional '&' and the address of a tCANmsg variable (or can_rx_msg / can_tx_msg).
int MessagePointer(ParseContext* c) {
  // Skipping first puts the start mark on the first real character; otherwise skipped text would
  // pass for an argument in the test below.
  ScriptSkip(c);
  const char* before = c->cursor;
  if (ScriptCompilePointerArg(c, ST_CANMSG)) return c->error;
  // A cursor that has not moved, or has moved over a lone '&', means that no variable was named
  // although no error was reported.
  if (c->cursor == before || (c->cursor == before + 1 && *before == '&')) return ScriptCompileFail(c, 22);
  return 0;
}

// Leaves three cells for the opcode in a fixed order: bus, identifier, handler. Omitted parts are
// filled in, so can_add_id(5) pushes -1, 5 and 0.
int CompileAddId(ParseContext* c, const ScriptKeywordRow* row) {
  ScriptContext* ctx = c->script;
  if (!Take(c, '(')) return 4;
  ScriptSkip(c);
  // This compares a prefix and p just looks ahead: the cursor moves once a single '=' is found.
  // "bus = 1, 5" names a bus, while "bus == 1" or a longer name beginning with bus is compiled as
  // the identifier expression.
  if (strncasecmp(c->cursor, "bus", 3) == 0) {
    const char* p = c->cursor + 3;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '=' && p[1] != '=') {
      c->cursor = p + 1;
      if (ArgExpression(c)) return c->error;
      if (!Take(c, ',')) return 31;
    } else {
      ScriptEmitPushInt(ctx, -1);
    }
  } else {
    ScriptEmitPushInt(ctx, -1);
  }
  if (ArgExpression(c)) return c->error;
  if (Take(c, ',')) {
    if (ScriptCompileHandlerArg(c)) return c->error;
  } else {
    ScriptEmitPushInt(ctx, 0);
  }
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(ctx, int(row->token));
  return c->error;
}

// Without parentheses, with empty ones or with a message, exactly one address cell is pushed, 0
// standing for no message. Call mode 1, the assignment, is refused.
int CompileReceive(ParseContext* c, const ScriptKeywordRow* row) {
  ScriptContext* ctx = c->script;
  int mode = ScriptComp.callMode;
  if (mode == 1) return 104;
  if (Peek(c, '(')) {
    ++c->cursor;
    if (Peek(c, ')')) ScriptEmitPushInt(ctx, 0);
    else if (MessagePointer(c)) return c->error;
    if (!Take(c, ')')) return 5;
  } else {
    ScriptEmitPushInt(ctx, 0);
  }
  ScriptEmitOpcode(ctx, int(row->token));
  // In mode 2 the call is a statement and nobody takes its result, so it is dropped to keep the
  // stack level.
  if (mode == 2) ScriptEmitDrop(ctx, 1);
  return c->error;
}

// The opcode gets two cells whatever was written: the message address and the second argument,
// each 0 when omitted. The call mode is not looked at.
int CompileTransmit(ParseContext* c, const ScriptKeywordRow* row) {
  ScriptContext* ctx = c->script;
  if (Peek(c, '(')) {
    ++c->cursor;
    if (Peek(c, ')')) ScriptEmitPushInt(ctx, 0);
    else if (MessagePointer(c)) return c->error;
    if (Take(c, ',')) {
      if (ArgExpression(c)) return c->error;
    } else {
      ScriptEmitPushInt(ctx, 0);
    }
    if (!Take(c, ')')) return 5;
  } else {
    ScriptEmitPushInt(ctx, 0);
    ScriptEmitPushInt(ctx, 0);
  }
  ScriptEmitOpcode(ctx, int(row->token));
  return c->error;
}

// Handles reads (mode 0) and assignments (mode 1) of a member. Entry 0 of the keyword path is the
// message itself, entry 1 the member with its recorded indices.
int CompileMessageMember(ParseContext* c, const ScriptKeywordRow* row) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordPathRecord& member = ScriptKwPath[1];
  int mode = ScriptComp.callMode;
  if (mode == 2) return 106;
  if (mode != 0 && mode != 1) return 104;
  // Bits 16..19 of the usage word tell how many indices the member takes; fewer or more are error
  // 21.
  int wanted = int((member.row->usage >> 16) & 0xF);
  if (member.indexCount != wanted) return 21;
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    // The assigned value is compiled before the index list, so at run time it lies below the
    // indices on the stack.
    if (CompileExpr(c, 0)) return c->error;
  }
  if (ScriptCompileExprList(c, &member)) return c->error;
  ScriptEmitOpcode(c->script, int(row->token));
  // One byte behind the opcode selects the member. The token is held to seven bits so that it
  // cannot disturb the write mark.
  ScriptEmitByte(c->script, int((member.row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0)));
  return c->error;
}

// These values are compared with the low seven bits of the sub-keyword's token and must agree with
// the keyword table. Codes not named here take the default branch of CompileCanGroup.
enum CanSub {
  CAN_ADD_FILTER = 0, CAN_PARSE_STRING = 9, CAN_PULSE_OUT = 10, CAN_DECODE = 11, CAN_ENCODE = 12,
  CAN_SET_RESPONSE = 19
};

void EmitGroup(ParseContext* c, int sub, int mode) {
  ScriptEmitOpcode(c->script, 0xDF);
  ScriptEmitByte(c->script, sub | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
}

// The listed members have argument forms of their own and can only be called; the rest go through
// the default branch, which also handles assignment. Arguments are pushed first, then EmitGroup
// writes the opcode and the member byte.
int CompileCanGroup(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* sub = ScriptKwPath[1].row;
  int code = int(sub->token & 0x7F);
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  // Every member leaves one value, except PulseOut, which leaves none.
  int results = code == CAN_PULSE_OUT ? 0 : 1;
  switch (code) {
    case CAN_ADD_FILTER: {
      if (!Take(c, '(')) return 4;
      if (ArgExpression(c)) return c->error;
      if (!Take(c, ',')) return 31;
      if (ArgExpression(c)) return c->error;
      if (Take(c, ',')) {
        if (ScriptCompileHandlerArg(c)) return c->error;
      } else {
        ScriptEmitPushInt(ctx, 0);
      }
      if (!Take(c, ')')) return 5;
      break;
    }
    case CAN_PARSE_STRING: {
      if (!Take(c, '(')) return 4;
      if (ArgExpression(c)) return c->error;
      if (!Take(c, ',')) return 31;
      if (MessagePointer(c)) return c->error;
      if (Take(c, ',')) {
        if (ArgExpression(c)) return c->error;
      } else {
        ScriptEmitPushInt(ctx, 0);
      }
      if (!Take(c, ')')) return 5;
      break;
    }
    case CAN_DECODE: case CAN_SET_RESPONSE: {
      if (!Take(c, '(')) return 4;
      if (MessagePointer(c)) return c->error;
      if (!Take(c, ')')) return 5;
      break;
    }
    case CAN_ENCODE: {
      if (!Take(c, '(')) return 4;
      if (ArgExpression(c)) return c->error;
      if (!Take(c, ',')) return 31;
      if (MessagePointer(c)) return c->error;
      if (!Take(c, ')')) return 5;
      break;
    }
    default: {
      const char* starts[SCRIPT_MAX_CALL_ARGS];
      int lines[SCRIPT_MAX_CALL_ARGS];
      int count = 0;
      // The arguments are first only located, because whether the member is read or written shows
      // up behind them.
      if (int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines)) return err;
      if (count != sub->argCount) return 3;
      // A statement followed by a single '=' is really an assignment; "==" is left alone.
      if (mode == 2 && Peek(c, '=') && c->cursor[1] != '=') mode = 1;
      if (mode == 1) {
        if (!(sub->usage & SKU_WRITABLE)) return 91;
        ScriptSkipBlanks(c);
        if (*c->cursor != '=') return 34;
        ++c->cursor;
        if (CompileExpr(c, 0)) return c->error;
        // Compiling the collected arguments takes the cursor back to their text, so the end of the
        // assigned value is kept and restored. The value lands below the arguments on the stack.
        const char* after = c->cursor;
        if (count && CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
        c->cursor = after;
        EmitGroup(c, code, mode);
        return c->error;
      }
      if (count && CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
      break;
    }
  }
  // An assignment to a default-branch member has already returned, so mode 1 here means one of the
  // call-only members.
  if (mode == 1) return 104;
  EmitGroup(c, code, mode);
  // These two lines balance the stack: a statement drops the result, and PulseOut inside an
  // expression gets a 0 pushed in place of the value it does not leave.
  if (mode == 2 && results) ScriptEmitDrop(ctx, results);
  if (mode == 0 && !results) ScriptEmitPushInt(ctx, 0);
  return c->error;
}

struct NamedCompiler {
  const char* name;
  ScriptCompilerHandler handler;
};
// Both message names share one handler, as do CAN and LIN: the first pair is told apart by the
// row's token, the second by the member code alone.
const NamedCompiler kCompilers[] = {
    {"can_add_id", CompileAddId},         {"can_receive", CompileReceive}, {"can_transmit", CompileTransmit},
    {"can_rx_msg", CompileMessageMember}, {"can_tx_msg", CompileMessageMember}, {"CAN", CompileCanGroup},
    {"LIN", CompileCanGroup},             {"cop", Cop_CompileRow},
};

}  // namespace

ScriptCompilerHandler ScriptCan_CompilerFor(const ScriptKeywordRow* row) {
  // The pointer must lie inside the main keyword table, so a sub-keyword row that happens to bear
  // one of these names gets no handler.
  if (!row || !row->name || row < ScriptKeywordTable || row >= ScriptKeywordTable + ScriptKeywordCount()) return nullptr;
  for (const NamedCompiler& n : kCompilers)
    if (strcasecmp(n.name, row->name) == 0) return n.handler;
  return nullptr;
}
