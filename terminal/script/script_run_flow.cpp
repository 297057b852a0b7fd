/*
 * Runs the jumps, select blocks, loop tests, routine calls and variable blocks of compiled script
 * code. A handler starts with codePtr just behind its opcode byte, reads its operands there and
 * moves codePtr on; jump targets count from codeStart, while codePtr itself indexes
 * ScriptSpaceArena. RunCall pushes a return address, RunProcEntry adds the caller's frameBase and
 * opens the frame, and RunReturnValue and EndRoutine take it down again in reverse. Return address
 * -1 stands for a caller outside the script and leads to ReturnToOutside. Faults are raised
 * through ScriptRaiseError, after which the handler returns.
 */
#include "terminal/script/script_run_flow.h"
#include "terminal/script/script_display_link.h"
#include "terminal/script/script_waits.h"

#include <cstring>
#include <initializer_list>

#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_decl.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {

constexpr int ERR_TYPE = 11, ERR_RETURN_WITHOUT_GOSUB = 47, ERR_STACK_FULL = 48, ERR_FRAME_MISSING = 49,
              ERR_FRAME = 50, ERR_UNDERFLOW = 101, ERR_CODE_POINTER = 102, ERR_INTERNAL = 129;

// The offset counts from the start of the code and is not checked here, so callers compare it with
// codeSize first.
uint8_t CodeByte(const ScriptContext* ctx, uint32_t offset) { return ScriptSpaceArena[ctx->codeStart + offset]; }

// A target equal to codeSize is refused too, since no instruction starts there. On a refusal
// codePtr keeps its place.
void Jump(ScriptContext* ctx, uint32_t target) {
  if (target < ctx->codeSize) ctx->codePtr = ctx->codeStart + target;
  else ScriptRaiseError(ctx, ERR_CODE_POINTER);
}

void RunGoto(ScriptContext* ctx) {
  uint32_t target = ScriptVm_U24(ScriptVm_Operand(ctx));
  ctx->codePtr += 3;
  Jump(ctx, target);
}

void RunGosub(ScriptContext* ctx) {
  uint32_t target = ScriptVm_U24(ScriptVm_Operand(ctx));
  // The operand must be passed before the push: the code offset saved below is the return address
  // and has to point at the next instruction, not at the three target bytes.
  ctx->codePtr += 3;
  // A gosub saves just this one cell. frameBase and the call list stay as they are, so the
  // subroutine still sees the variables of the surrounding routine.
  if (ScriptStackCell* c = ScriptVm_Push(ctx, ERR_STACK_FULL)) {
    c->value.type = SCRIPT_CODEADDR;
    c->value.payload = ScriptVm_CodeOffset(ctx);
    Jump(ctx, target);
  }
}

void RunReturnFromGosub(ScriptContext* ctx) {
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  // The address must be the top cell, so anything the subroutine left on the stack makes the
  // return fail. The value -1 also covers the outside marker that EndRoutine knows, so a gosub
  // return cannot leave a handler.
  int32_t address = top && top->value.type == SCRIPT_CODEADDR ? int32_t(top->value.payload) : -1;
  if (address <= 0 || uint32_t(address) >= ctx->codeSize) {
    ScriptRaiseError(ctx, ERR_RETURN_WITHOUT_GOSUB);
    return;
  }
  // A code address owns no heap data, so lowering the depth is enough to remove it.
  --ctx->depth;
  ctx->codePtr = ctx->codeStart + uint32_t(address);
  ScriptCheckStepOut(ctx);
}

// Length of the case label at a code offset, 0 when the byte there is no label.
uint32_t LabelLength(const ScriptContext* ctx, uint32_t at) {
  // The lengths include the opcode. An int label is opcode, 2 skip bytes and 4 value bytes, 7 in
  // all; a range has a second value, 11. A text label stores its length without the opcode: "abc"
  // has 7 there and takes 8 bytes, namely 4 of header, 3 characters and the final zero.
  switch (CodeByte(ctx, at)) {
    case 0x89: return 7;
    case 0x8A: return 11;
    case 0x8B: return uint32_t(CodeByte(ctx, at + 1)) + 1;
    case 0x8C: return 3;
    default: return 0;
  }
}
// Distance from the opcode of this label to the next label or the endselect. In a text label the
// length byte comes first, so the skip word lies one byte later.
uint32_t LabelSkip(const ScriptContext* ctx, uint32_t at) {
  const uint8_t* p = ScriptSpaceArena + ctx->codeStart + at;
  return ScriptVm_U16(p[0] == 0x8B ? p + 2 : p + 1);
}

// Walks from a label along the skips to the endselect and continues there.
void LeaveSelect(ScriptContext* ctx, uint32_t at) {
  // The bound on the steps ends the walk even in damaged code; a skip of 0, which would stand
  // still, is caught separately below.
  for (int guard = 0; guard < 0x10000; ++guard) {
    if (at >= ctx->codeSize) break;
    if (CodeByte(ctx, at) == 0x8F) {
      // Continues on the endselect opcode itself, whose handler does nothing.
      ctx->codePtr = ctx->codeStart + at;
      return;
    }
    uint32_t skip = LabelLength(ctx, at) ? LabelSkip(ctx, at) : 0;
    if (skip == 0) {
      ScriptRaiseError(ctx, ERR_INTERNAL);
      return;
    }
    at += skip;
  }
  ScriptRaiseError(ctx, ERR_CODE_POINTER);
}

// Execution runs into a label only when the body of the previous case has ended, so this acts as
// the break. The 1 steps back from behind the opcode to the label itself.
void RunLabelReached(ScriptContext* ctx) { LeaveSelect(ctx, ScriptVm_CodeOffset(ctx) - 1); }

void RunSelect(ScriptContext* ctx) {
  ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, ERR_UNDERFLOW);
    return;
  }
  // The number has to be read before the selector leaves the stack. It is compared with int and
  // range labels even when the selector is a text.
  int32_t selector = ScriptVal_AsInt(&top->value);
  char text[84];
  bool isText = ScriptBaseType(top->value.type) == ST_STRING && !(top->value.type & (STF_PTR | STF_ARRAY));
  // The text is brought to one encoding with a limit of 81, inside the 84-byte buffer, so that it
  // can be compared byte by byte with the labels.
  if (isText) ScriptStack_PopStringAs(ctx, text, 81, ScriptEncodingTypeBits(2));
  else ScriptVm_DropTop(ctx);
  uint32_t at = ScriptVm_CodeOffset(ctx);
  for (int guard = 0; guard < 0x10000; ++guard) {
    if (at >= ctx->codeSize) break;
    uint8_t op = CodeByte(ctx, at);
    // No label matched, so the select ends without running a body.
    if (op == 0x8F) {
      ctx->codePtr = ctx->codeStart + at;
      return;
    }
    uint32_t length = LabelLength(ctx, at);
    if (length == 0) {
      ScriptRaiseError(ctx, ERR_INTERNAL);
      return;
    }
    const uint8_t* p = ScriptSpaceArena + ctx->codeStart + at;
    bool match = false;
    // Labels are tried in code order and the first match wins. Ranges include both ends: 3 to 7
    // takes 3 and 7. A text must agree in length as well, so label "ab" does not take "abc". Label
    // 0x8C takes whatever is left, and labels behind it are not tried.
    if (op == 0x89) match = int32_t(ScriptVm_U32(p + 3)) == selector;
    else if (op == 0x8A) match = int32_t(ScriptVm_U32(p + 3)) <= selector && selector <= int32_t(ScriptVm_U32(p + 7));
    else if (op == 0x8B) match = isText && p[1] >= 4 && strncmp(reinterpret_cast<const char*>(p + 4), text, p[1] - 4u) == 0 &&
                                 text[p[1] - 4] == 0;
    else match = true;
    if (match) {
      // Labels that follow directly share one body. They must be stepped over here, because
      // running into one would call RunLabelReached and leave the select before the body starts.
      at += length;
      while (at < ctx->codeSize && (length = LabelLength(ctx, at)) != 0) at += length;
      Jump(ctx, at);
      return;
    }
    uint32_t skip = LabelSkip(ctx, at);
    if (skip == 0) {
      ScriptRaiseError(ctx, ERR_INTERNAL);
      return;
    }
    at += skip;
  }
  ScriptRaiseError(ctx, ERR_CODE_POINTER);
}

void RunUntil(ScriptContext* ctx) {
  ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, ERR_UNDERFLOW);
    return;
  }
  bool truth;
  // Int and float are the two types accepted as a condition. Other types raise an error with the
  // cell still on the stack and the operand unread.
  if (top->value.type == ST_INT) {
    truth = top->value.payload != 0;
  } else if (top->value.type == ST_FLOAT) {
    float f;
    memcpy(&f, &top->value.payload, 4);
    truth = f != 0.0f;
  } else {
    ScriptRaiseError(ctx, ERR_TYPE);
    return;
  }
  --ctx->depth;
  uint32_t target = ScriptVm_U24(ScriptVm_Operand(ctx));
  ctx->codePtr += 3;
  // A false condition jumps to the target for another round; a true one falls through behind the
  // operand.
  if (!truth) Jump(ctx, target);
}

// Finds the owner to pass to an assignment: a global is owned by its slot number, a stack variable
// by whatever its cell records. A value pointer carries no cell index, hence the search through
// the stack.
int32_t OwnerOfVariable(ScriptContext* ctx, uint32_t ref, const ScriptValue* v) {
  if (ref < SCRIPT_GLOBAL_SLOTS) return int32_t(ref);
  for (uint32_t i = 0; i < ctx->depth; ++i)
    if (&ctx->stack[i].value == v) return ctx->stack[i].owner;
  return OWNER_STACK;
}

void RunStoreAndJump(ScriptContext* ctx) {
  const uint8_t* p = ScriptVm_Operand(ctx);
  // The operand is a 2-byte variable reference followed by a 3-byte jump target.
  uint32_t ref = ScriptVm_U16(p), target = ScriptVm_U24(p + 2);
  ctx->codePtr += 5;
  if (ctx->depth == 0) {
    ScriptRaiseError(ctx, ERR_UNDERFLOW);
    return;
  }
  ScriptValue* v = ScriptVarAddress(ctx, ref);
  ScriptValue* top = &ctx->stack[ctx->depth - 1].value;
  // The variable can be the top cell itself. Assigning a value to itself is left out then, but the
  // cell is still dropped below.
  if (v != top) {
    ScriptVal_Assign(top, v, OwnerOfVariable(ctx, ref, v));
    // ScriptLastAssignChanged speaks of the latest assignment, so it has to be read before another
    // one runs. Storing an equal value does not mark the global as changed.
    if (ref < SCRIPT_GLOBAL_SLOTS && ScriptLastAssignChanged) ScriptMarkGlobalChanged(int(ref));
  }
  ScriptVm_DropTop(ctx);
  Jump(ctx, target);
}

// General form of the loop test, for float loops, loop variables on the stack and the error cases.
// It tests only; the step is used for its sign and is not added here.
[[gnu::noinline]] void ForTest(ScriptContext* ctx) {
  const uint8_t* p = ScriptVm_Operand(ctx);
  uint32_t ref = ScriptVm_U16(p);
  ctx->codePtr += 2;
  if (ctx->depth < 2) {
    ScriptRaiseError(ctx, ERR_UNDERFLOW);
    return;
  }
  ScriptExecState* st = ScriptVm_State(ctx);
  const ScriptValue* v = ref < SCRIPT_GLOBAL_SLOTS ? &ScriptVm_Slot(ref)->value : ScriptVarAddress(ctx, ref);
  // Looking up the variable can raise an error, so the state is checked before v is used.
  if (st && st->resultCode) return;
  const ScriptValue* step = &ctx->stack[ctx->depth - 1].value;
  const ScriptValue* end = &ctx->stack[ctx->depth - 2].value;
  bool descending;
  if (step->type == ST_INT) {
    descending = int32_t(step->payload) < 0;
  } else if (step->type == ST_FLOAT) {
    float f;
    memcpy(&f, &step->payload, 4);
    // Written as a negation so that a NaN step counts as descending. A step of 0 counts as
    // ascending, here and in the int branch.
    descending = !(f >= 0.0f);
  } else {
    ScriptRaiseError(ctx, ERR_TYPE);
    return;
  }
  // The end value must have the type of the variable, while the step may be int or float in either
  // case.
  if ((v->type != ST_INT && v->type != ST_FLOAT) || end->type != v->type) {
    ScriptRaiseError(ctx, ERR_TYPE);
    return;
  }
  // The end value belongs to the loop: from 1 to 3 with step 1, the values 1, 2 and 3 go on and 4
  // leaves.
  bool goOn;
  if (v->type == ST_INT) {
    int32_t x = int32_t(v->payload), e = int32_t(end->payload);
    goOn = descending ? x >= e : x <= e;
  } else {
    float x, e;
    memcpy(&x, &v->payload, 4);
    memcpy(&e, &end->payload, 4);
    goOn = descending ? x >= e : x <= e;
  }
  // Both cells are plain numbers by now and own no heap data, so no release is needed.
  ctx->depth -= 2;
  uint32_t exit = ScriptVm_U24(ScriptVm_Operand(ctx));
  ctx->codePtr += 3;
  if (!goOn) Jump(ctx, exit);
}

// The int loop inline: a global int variable, int end and step.
void RunForTest(ScriptContext* ctx) {
  const uint8_t* p = ScriptVm_Operand(ctx);
  uint32_t ref = ScriptVm_U16(p), d = ctx->depth;
  if (ref < SCRIPT_GLOBAL_SLOTS && d >= 2) {
    const ScriptValue& v = ScriptVm_Slot(ref)->value;
    const ScriptValue& step = ctx->stack[d - 1].value;
    const ScriptValue& end = ctx->stack[d - 2].value;
    // When one of the three is no int, nothing in the context has been changed yet. ForTest
    // depends on that, as it reads the operand again from its start.
    if (v.type == ST_INT && step.type == ST_INT && end.type == ST_INT) {
      int32_t x = int32_t(v.payload), e = int32_t(end.payload);
      bool goOn = int32_t(step.payload) < 0 ? x >= e : x <= e;
      ctx->depth = d - 2;
      if (goOn) {
        ctx->codePtr += 5;
        return;
      }
      uint32_t exit = ScriptVm_U24(p + 2);
      ctx->codePtr += 5;
      Jump(ctx, exit);
      return;
    }
  }
  ForTest(ctx);
}

void RunProcEntry(ScriptContext* ctx) {
  // The offset of the entry opcode. The length counts from the byte behind it: with the opcode at
  // 100 and length 50, execution continues at 151 when the routine is passed over.
  uint32_t header = ScriptVm_CodeOffset(ctx) - 1;
  uint32_t length = ScriptVm_U16(ScriptVm_Operand(ctx));
  // A code address on top tells a call from plain execution running into the routine.
  if (ctx->depth > 1 && ctx->stack[ctx->depth - 1].value.type == SCRIPT_CODEADDR) {
    ctx->codePtr += 2;
    if (ScriptStackCell* c = ScriptVm_Push(ctx, ERR_STACK_FULL)) {
      c->value.type = ST_INT;
      c->value.payload = uint32_t(ctx->call.frameBase);
      // Taken after the push, so offset 0 is the first local. With two arguments and frameBase 16,
      // the result cell is 10, the arguments 11 and 12, their count 13, the return address 14 and
      // the saved base 15. RunReturnValue and EndRoutine rely on this layout.
      ctx->call.frameBase = int32_t(ctx->depth);
    }
    return;
  }
  // Ran into the routine: continue behind its end instruction.
  if (length < 3) {
    ScriptRaiseError(ctx, ERR_CODE_POINTER);
    return;
  }
  Jump(ctx, header + length + 1);
}

// Number of the routine that starts at a code offset (0 when none); a small cache keeps recursion cheap.
int ProcIdAt(ScriptContext* ctx, uint32_t target) {
  static uint32_t cacheKey[64], cacheAddr[64];
  static int cacheId[64];
  // Code size and symbol count are part of the key, so an entry misses once either changes. The
  // top bit keeps the key from being 0 while there are fewer than 2048 symbols, so unused entries
  // are not taken for hits.
  uint32_t key = ctx->codeSize ^ (uint32_t(ScriptSymbolCount()) << 20) ^ 0x80000000u;
  unsigned i = target & 63;
  if (cacheKey[i] == key && cacheAddr[i] == target) return cacheId[i];
  const ScriptSymbol* s = ScriptFindProcByAddr(ctx, int32_t(target));
  cacheKey[i] = key;
  cacheAddr[i] = target;
  // A failed search is stored as 0 as well and is not repeated on the next call.
  cacheId[i] = s ? s->scope : 0;
  return cacheId[i];
}

void RunCall(ScriptContext* ctx) {
  uint32_t target = ScriptVm_U24(ScriptVm_Operand(ctx));
  ctx->codePtr += 3;
  if (target >= ctx->codeSize) {
    ScriptRaiseError(ctx, ERR_CODE_POINTER);
    return;
  }
  uint8_t op = CodeByte(ctx, target);
  // The target must be an entry opcode, since RunProcEntry is what saves the caller's frameBase;
  // without it EndRoutine would find no valid frame.
  if (op != 0x70 && op != 0x74) {
    ScriptRaiseError(ctx, ERR_INTERNAL);
    return;
  }
  ScriptStackCell* c = ScriptVm_Push(ctx, ERR_STACK_FULL);
  if (!c) return;
  c->value.type = SCRIPT_CODEADDR;
  c->value.payload = ScriptVm_CodeOffset(ctx);
  ctx->codePtr = ctx->codeStart + target;
  // Deeper calls still run but are not recorded, which also spares them the symbol search.
  if (ctx->callCount < 40) ScriptCallList_Push(ctx, ProcIdAt(ctx, target));
}

// Returns to a caller outside the script (an event handler, a CAN handler, a display call).
void ReturnToOutside(ScriptContext* ctx) {
  if (ctx->call.handlerMarker <= 0 && ctx->call.callerCode != 13) {
    ScriptRaiseErrorText(ctx, ERR_FRAME, "return from handler");
    return;
  }
  const ScriptStackCell* countCell = ScriptStack_Top(ctx);
  int32_t count = countCell && countCell->value.type == ST_INT ? int32_t(countCell->value.payload) : -1;
  // EndRoutine has already removed the saved base and the return address, leaving the count on
  // top, the arguments below it and the result cell under them: at least count + 2 cells.
  if (count < 0 || count > 16 || int64_t(ctx->depth) < int64_t(count) + 2) {
    ScriptRaiseError(ctx, ERR_FRAME_MISSING);
    return;
  }
  const ScriptValue& resultCell = ctx->stack[ctx->depth - 2 - uint32_t(count)].value;
  int32_t result = ScriptVal_AsInt(&resultCell);
  // The result cell is handed over while it is still on the stack; the drop below removes it
  // together with the arguments and their count.
  if (ctx->call.completionCallback == SCRIPT_COMPLETION_DISPLAY) ScriptDisplayCall_Deliver(&resultCell);
  if (ctx->call.completionCallback) {
    Script_RunCompletion(ctx->call.completionCallback, ctx, ctx->call.handlerMarker, result, ctx->call.completionArg);
    ctx->call.completionCallback = 0;
  }
  ScriptStack_DropN(ctx, count + 2);
  if (!ScriptRestoreContext(ctx)) {
    ScriptRaiseErrorText(ctx, ERR_FRAME, "Can't return from event-handler");
    return;
  }
  // Set after the restore, so that the result lands in the context that is now current.
  ctx->call.handlerResult = result;
  if (ScriptExecState* st = ScriptVm_State(ctx)) st->resultCode = 1;
}

void EndRoutine(ScriptContext* ctx) {
  int32_t base = ctx->call.frameBase;
  if (base < 0 || int32_t(ctx->depth) < base) {
    ScriptRaiseError(ctx, ERR_FRAME);
    return;
  }
  while (int32_t(ctx->depth) > base) ScriptVm_DropTop(ctx);
  const ScriptStackCell* saved = base > 0 ? &ctx->stack[base - 1] : nullptr;
  if (!saved || saved->value.type != ST_INT) {
    ScriptRaiseError(ctx, ERR_FRAME_MISSING);
    return;
  }
  int32_t callerBase = int32_t(saved->value.payload);
  if (callerBase < 0 || callerBase > 255) {
    ScriptRaiseError(ctx, ERR_FRAME);
    return;
  }
  // The saved base is a plain int, so no release is needed. The return address is now on top.
  --ctx->depth;
  ctx->call.frameBase = callerBase;
  const ScriptStackCell* ret = ctx->depth > 0 ? &ctx->stack[ctx->depth - 1] : nullptr;
  if (!ret || ret->value.type != SCRIPT_CODEADDR) {
    ScriptRaiseError(ctx, ERR_FRAME);
    return;
  }
  int32_t address = int32_t(ret->value.payload);
  --ctx->depth;
  if (address == -1) {
    ReturnToOutside(ctx);
  } else if (address > 0 && uint32_t(address) < ctx->codeSize) {
    ctx->codePtr = ctx->codeStart + uint32_t(address);
  } else {
    ScriptRaiseError(ctx, ERR_CODE_POINTER);
    return;
  }
  // Reached by both kinds of return, into the script and to the outside.
  ScriptCallList_Pop(ctx);
  ScriptCheckStepOut(ctx);
}

void RunEndRoutine(ScriptContext* ctx) { EndRoutine(ctx); }

void RunReturnValue(ScriptContext* ctx) {
  int32_t base = ctx->call.frameBase;
  // Three cells must lie below the frame (count, return address, saved base), and at least one
  // above its base, the value to return.
  if (base < 3 || int32_t(ctx->depth) <= base) {
    ScriptRaiseError(ctx, ERR_FRAME);
    return;
  }
  const ScriptStackCell* countCell = &ctx->stack[base - 3];
  int32_t count = int32_t(countCell->value.payload);
  // Result cell below the arguments: base 16 with 2 arguments gives 16 - 4 - 2 = 10.
  int32_t resultIndex = base - 4 - count;
  if (countCell->value.type != ST_INT || count < 0 || count > 16 || resultIndex < 0) {
    ScriptRaiseError(ctx, ERR_FRAME);
    return;
  }
  ScriptStackCell* result = &ctx->stack[resultIndex];
  ScriptStackCell* top = &ctx->stack[ctx->depth - 1];
  if (result->value.type > ST_FLOAT) ScriptVal_Release(&result->value);
  // The value is moved, not copied: a data block goes over to the result cell. The top cell is
  // then emptied so that the same block does not have two holders.
  result->value = top->value;
  result->owner = OWNER_STACK;
  top->value.type = 0;
  top->value.payload = 0;
  --ctx->depth;
  EndRoutine(ctx);
}

void RunLocal(ScriptContext* ctx) {
  uint32_t start = ctx->codePtr;
  uint32_t length = ScriptVm_U16(ScriptVm_Operand(ctx));
  uint32_t end = start + length;
  // The length counts from the length word itself, and 3 is the bare header without entries.
  if (length < 3 || end - ctx->codeStart > ctx->codeSize) {
    ScriptRaiseError(ctx, ERR_CODE_POINTER);
    return;
  }
  // Entries of 24 bytes follow the 3-byte header: length 51 has room for two, at start + 3 and
  // start + 27. A negative type ends the list early. Each entry becomes one cell, in order, which
  // gives the locals their frame offsets.
  for (uint32_t at = start + 3; at + 24 <= end; at += 24) {
    int32_t words[6];
    memcpy(words, ScriptSpaceArena + at, sizeof words);
    if (words[0] < 0) break;
    uint32_t type = uint32_t(words[0]);
    ScriptStackCell* c = ScriptVm_Push(ctx, ERR_STACK_FULL);
    if (!c) return;
    const int32_t sizes[3] = {words[2], words[3], words[4]};
    uint32_t base = ScriptBaseType(type);
    // A first size other than 0 makes the local an array, whatever the remaining type bits say.
    if (sizes[0] != 0) {
      int err = ScriptVal_CreateArray(ctx, &c->value, type & ~STF_ARRAY, OWNER_STACK, 0, sizes);
      if (err) {
        ScriptRaiseError(ctx, err);
        return;
      }
    } else if (type & (STF_CODEADDR | STF_PTR)) {
      c->value.type = type;
    } else if (type == ST_ANY || type == ST_INT || base == ST_STRING || type == ST_BYTE || type == ST_WORD ||
               type == ST_DWORD || type == ST_FLOAT) {
      c->value.type = type;
    } else if (base < 256) {
      // A user type keeps its flag of dynamic data (a struct with string members) in the entry.
      if (!ScriptVal_ConvertInPlace(&c->value, type, OWNER_STACK)) {
        ScriptRaiseError(ctx, ERR_TYPE);
        return;
      }
    } else {
      ScriptRaiseError(ctx, ERR_TYPE);
      return;
    }
  }
  // Moved only after the last entry; when an entry fails, codePtr still stands on the length word.
  ctx->codePtr = end;
}

void RunVarBlock(ScriptContext* ctx) {
  uint32_t start = ctx->codePtr;
  uint32_t length = ScriptVm_U16(ScriptVm_Operand(ctx));
  uint32_t end = start + length;
  if (length < 3 || end - ctx->codeStart > ctx->codeSize) {
    ScriptRaiseError(ctx, ERR_CODE_POINTER);
    return;
  }
  // Same block layout as in RunLocal, but with entries that create globals instead of stack cells.
  for (uint32_t at = start + 3; at + sizeof(ScriptVarEntry) <= end; at += sizeof(ScriptVarEntry)) {
    ScriptVarEntry entry;
    memcpy(&entry, ScriptSpaceArena + at, sizeof entry);
    if (int32_t(entry.type) < 0) break;
    if (!entry.name) continue;
    const char* name = ScriptSpace_Text(entry.name);
    // The length is measured only to one past the limit, which is enough to recognise a name that
    // is too long.
    if (!name || ScriptSpace_TextLen(entry.name, SCRIPT_MAX_NAME + 1) > uint32_t(SCRIPT_MAX_NAME)) {
      ScriptRaiseError(ctx, ERR_INTERNAL);
      return;
    }
    int slot = -1;
    if (int err = ScriptCreateGlobal(ctx, &entry, name, &slot)) {
      ScriptRaiseError(ctx, err);
      return;
    }
  }
  ctx->codePtr = end;
}

void RunStop(ScriptContext* ctx) {
  ctx->stopped = 1;
  // Steps back onto the stop opcode, so that going on from here meets the stop again instead of
  // running into the code behind it.
  --ctx->codePtr;
}

void RunEndScript(ScriptContext* ctx) {
  // As in RunStop, codePtr stays on the instruction, and code behind the end is not entered.
  --ctx->codePtr;
  ctx->call.continueFlag = 0;
  ctx->call.mainEnded = 1;
}

}  // namespace

int ScriptProcIdAt(ScriptContext* ctx, uint32_t target) { return ProcIdAt(ctx, target); }

void ScriptRunFlow_Register(ScriptRunHandler* t) {
  t[0x80] = RunGoto;
  t[0x81] = RunGosub;
  t[0x82] = RunReturnFromGosub;
  t[0x88] = RunSelect;
  for (int op : {0x89, 0x8A, 0x8B, 0x8C}) t[op] = RunLabelReached;
  // Markers without run-time work. 0x8F must be among them, because RunSelect and LeaveSelect
  // continue right on it.
  for (int op : {0x87, 0x97, 0x8F, 0xAB}) t[op] = [](ScriptContext*) {};
  t[0x98] = RunUntil;
  t[0x90] = RunStoreAndJump;
  t[0x91] = RunForTest;
  t[0x70] = RunProcEntry;
  t[0x74] = RunProcEntry;
  t[0x71] = RunEndRoutine;
  t[0x75] = RunEndRoutine;
  t[0x72] = RunEndRoutine;
  t[0x76] = RunReturnValue;
  t[0x73] = RunCall;
  t[0x77] = RunCall;
  t[0xC7] = RunLocal;
  t[0xCC] = RunVarBlock;
  t[0x08] = RunStop;
  t[0x09] = RunEndScript;
}
