// script_vm_fast_plain.h — the cases of the full-speed loop that read no sources of their own: the
// plain int (and float) cases of single instructions, the consumers of statements that need nothing
// more, the runs of their own, and the ways to the handlers, back into the decoded form and out of the
// slice. Included once inside the loop (script_vm_fast.cpp), with its locals and macros.
// (No include guard: it is part of the loop's body.)

// The cell just written at the top becomes part of the stack; the case goes on with the next instruction.
#define SCRIPT_VM_PUSHED()     \
  ++sp;                        \
  SCRIPT_VM_PEAK(sp);          \
  ScriptStackChanged = 1;      \
  SCRIPT_VM_NEXT()

SCRIPT_VM_CASE_DEF(pushInt) {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx));
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(e->a);
  sp->owner = OWNER_STACK;
  SCRIPT_VM_PUSHED();
}

SCRIPT_VM_CASE_DEF(pushGlobal) {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx));
  const ScriptValue& v = e->slotPtr->value;
  SCRIPT_VM_HANDLER_IF(v.type > ST_FLOAT);
  sp->value = v;
  sp->owner = OWNER_STACK;
  SCRIPT_VM_PUSHED();
}

SCRIPT_VM_CASE_DEF(storeGlobal) {
  SCRIPT_VM_HANDLER_IF(sp == ctx->stack);
  ScriptGlobalSlot* s = e->slotPtr;
  const ScriptValue& top = sp[-1].value;
  SCRIPT_VM_HANDLER_IF(top.type != ST_INT || s->value.type != ST_INT || s->declaredType > ST_INT);
  SCRIPT_VM_DO_STORE(s, top.payload)
  --sp;
  SCRIPT_VM_NEXT();
}

SCRIPT_VM_CASE_DEF(pushFrame) {
  const int32_t index = ctx->call.frameBase + e->a;
  SCRIPT_VM_HANDLER_IF(index < 0 || uint32_t(index) >= uint32_t(sp - ctx->stack) || sp >= StackEnd(ctx));
  const ScriptStackCell& src = ctx->stack[index];
  SCRIPT_VM_HANDLER_IF(src.value.type > ST_FLOAT);
  *sp = src;
  SCRIPT_VM_PUSHED();
}

SCRIPT_VM_CASE_DEF(storeFrame) {
  const int32_t index = ctx->call.frameBase + e->a;
  // The top cell itself goes to the handler, which only drops it.
  SCRIPT_VM_HANDLER_IF(index < 0 || sp == ctx->stack || uint32_t(index) >= uint32_t(sp - ctx->stack) - 1);
  ScriptValue& dst = ctx->stack[index].value;
  const ScriptValue& top = sp[-1].value;
  SCRIPT_VM_HANDLER_IF(top.type != dst.type || top.type > ST_FLOAT || top.type == 0);
  dst.payload = top.payload;
  --sp;
  SCRIPT_VM_NEXT();
}

#define SCRIPT_VM_INT_OP(i)                                     \
  SCRIPT_VM_CASE_DEF(op##i) {                                                     \
    SCRIPT_VM_HANDLER_IF(sp < ctx->stack + 2);                           \
    ScriptValue& l = sp[-2].value;                              \
    const ScriptValue& r = sp[-1].value;                        \
    SCRIPT_VM_HANDLER_IF(l.type != ST_INT || r.type != ST_INT);     \
    uint32_t res;                                               \
    SCRIPT_VM_HANDLER_IF(!IntBinop(i, l.payload, r.payload, &res)); \
    l.payload = res;                                            \
    --sp;                                                       \
    SCRIPT_VM_NEXT();                                           \
  }
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_INT_OP)
#undef SCRIPT_VM_INT_OP

SCRIPT_VM_CASE_DEF(opJump) {
  SCRIPT_VM_GO_TO(e->targetEntry);
}

SCRIPT_VM_CASE_DEF(popJumpIfZero) {
  SCRIPT_VM_HANDLER_IF(sp == ctx->stack || sp[-1].value.type != ST_INT);
  --sp;
  if (sp->value.payload != 0) SCRIPT_VM_NEXT();
  SCRIPT_VM_GO_TO(e->targetEntry);
}

SCRIPT_VM_CASE_DEF(forTest) {
  SCRIPT_VM_HANDLER_IF(sp < ctx->stack + 2);
  const ScriptValue& v = e->slotPtr->value;
  const ScriptValue& step = sp[-1].value;
  const ScriptValue& end = sp[-2].value;
  SCRIPT_VM_HANDLER_IF(v.type != ST_INT || step.type != ST_INT || end.type != ST_INT);
  const int32_t x = int32_t(v.payload), last = int32_t(end.payload);
  sp -= 2;
  if (int32_t(step.payload) < 0 ? x >= last : x <= last) SCRIPT_VM_NEXT();
  SCRIPT_VM_GO_TO(e->targetEntry);
}

SCRIPT_VM_CASE_DEF(dropN) {
  // Plain cells only; a cell owning heap data is released by the handler. A count past the bottom of
  // the stack drops what there is.
  const uintptr_t want = uintptr_t(sp) - uintptr_t(e->a) * sizeof(ScriptStackCell);
  ScriptStackCell* const low = want < uintptr_t(ctx->stack) ? ctx->stack : reinterpret_cast<ScriptStackCell*>(want);
  for (const ScriptStackCell* c = low; c < sp; ++c) SCRIPT_VM_HANDLER_IF(c->value.type > ST_FLOAT);
  sp = low;
  SCRIPT_VM_NEXT();
}

SCRIPT_VM_CASE_DEF(procEntry) {
  // Entered by a call (a return address on top): the caller's frame base goes on the stack and the
  // frame starts above it. Running into a routine is the handler's work.
  SCRIPT_VM_HANDLER_IF(sp < ctx->stack + 2 || sp[-1].value.type != SCRIPT_CODEADDR || sp >= StackEnd(ctx));
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(ctx->call.frameBase);
  sp->owner = OWNER_STACK;
  ++sp;
  SCRIPT_VM_PEAK(sp);
  ScriptStackChanged = 1;
  ctx->call.frameBase = int32_t(sp - ctx->stack);
  SCRIPT_VM_NEXT();
}

SCRIPT_VM_CASE_DEF(consSetTop) {
  // The value replaces the cell the producer took its left operand from.
  CellAt(sp, e->valueBytes)[-1].value.payload = acc;
  SCRIPT_VM_COMMIT();
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE_DEF(consStore) {
  SCRIPT_VM_CHECK_STORE(s)
  SCRIPT_VM_DO_STORE(s, acc)
  SCRIPT_VM_COMMIT();
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE_DEF(consJumpZ) {
  // Two ways on, each with its own jump to the next case, so that each is foreseen on its own.
  SCRIPT_VM_COMMIT();
  if (acc != 0) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->branchEntry);
}

// The value is the routine's result, as returnValue takes it from the top cell the producer left. The
// frame's locals below the value must be plain cells; a routine that has some is checked by its own case.
#define SCRIPT_VM_NO_LOCALS(from, to) \
  if ((from) < (to)) [[unlikely]]     \
    SCRIPT_VM_TO_CASE(consReturnLocals);
#define SCRIPT_VM_PLAIN_LOCALS(from, to) \
  for (const ScriptStackCell* c = (from); c < (to); ++c) SCRIPT_VM_FALLBACK_IF(c->value.type > ST_FLOAT);
#define SCRIPT_VM_CONS_RETURN(LOCALS)                       \
  ScriptStackCell* const top = CellAt(sp, e->valueBytes);   \
  SCRIPT_VM_RETURN_VALUE(top, e->retPc, LOCALS)             \
  SCRIPT_VM_PEAK(CellAt(sp, e->peakBytes));                 \
  if (e->pushes) ScriptStackChanged = 1;                    \
  SCRIPT_VM_RETURN_VALUE_COMMIT(top, acc)

SCRIPT_VM_CASE_DEF(consReturnLocals) {
  SCRIPT_VM_CONS_RETURN(SCRIPT_VM_PLAIN_LOCALS)
}

SCRIPT_VM_CASE_DEF(consReturn) {
  SCRIPT_VM_CONS_RETURN(SCRIPT_VM_NO_LOCALS)
}
#undef SCRIPT_VM_CONS_RETURN
#undef SCRIPT_VM_PLAIN_LOCALS
#undef SCRIPT_VM_NO_LOCALS

SCRIPT_VM_CASE_DEF(forConst) {
  // push end, push step, for test: both constants are ints.
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  const ScriptValue& v = e->storePtr->value;
  SCRIPT_VM_FALLBACK_IF(v.type != ST_INT);
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  const int32_t x = int32_t(v.payload);
  if (e->y < 0 ? x >= e->x : x <= e->x) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->altEntry);
}

// forNext with the for variable as the stored global and one source, the step a constant: counting up
// (the loop goes on while the variable is at most the end) or down (at least).
#define SCRIPT_VM_FOR_STEP(name, GOES_ON)                 \
  SCRIPT_VM_CASE_DEF(name) {                              \
    SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));        \
    SCRIPT_VM_CHECK_STORE(s)                              \
    const uint32_t x = s->value.payload + uint32_t(e->v[0]); \
    SCRIPT_VM_DO_STORE(s, x)                              \
    SCRIPT_VM_PEAK(sp + 2);                               \
    ScriptStackChanged = 1;                               \
    if (int32_t(x) GOES_ON e->x) SCRIPT_VM_GO_TO(e->nextEntry); \
    SCRIPT_VM_GO_TO(e->altEntry);                         \
  }
SCRIPT_VM_FOR_STEP(forStep, <=)
SCRIPT_VM_FOR_STEP(forStepDown, >=)
#undef SCRIPT_VM_FOR_STEP

SCRIPT_VM_CASE_DEF(callOp) {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx));
  sp->value.type = SCRIPT_CODEADDR;
  sp->value.payload = e->pc + 4;
  sp->owner = OWNER_STACK;
  ++sp;
  SCRIPT_VM_PEAK(sp);
  ScriptStackChanged = 1;
  SCRIPT_VM_CALL_LIST_PUSH(e->a);
  SCRIPT_VM_GO_TO(e->targetEntry);
}

SCRIPT_VM_CASE_DEF(callEntry) {
  // The entry needs a cell below the return address; both pushes need room.
  SCRIPT_VM_FALLBACK_IF(sp == ctx->stack || sp + 2 > StackEnd(ctx));
  sp[0].value.type = SCRIPT_CODEADDR;
  sp[0].value.payload = e->pc + 4;
  sp[0].owner = OWNER_STACK;
  sp[1].value.type = ST_INT;
  sp[1].value.payload = uint32_t(ctx->call.frameBase);
  sp[1].owner = OWNER_STACK;
  sp += 2;
  SCRIPT_VM_PEAK(sp);
  ScriptStackChanged = 1;
  SCRIPT_VM_CALL_LIST_PUSH(e->a);
  ctx->call.frameBase = int32_t(sp - ctx->stack);
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE_DEF(nothing) {
  SCRIPT_VM_NEXT();
}

// The caller's frame base and return address under the frame at base: checked here, left to the
// handler when they are not what a call put there.
#define SCRIPT_VM_CALLER_FRAME(base)                                                                    \
  const ScriptStackCell& saved = ctx->stack[(base) - 1];                                               \
  const ScriptStackCell& ret = ctx->stack[(base) - 2];                                                 \
  const int32_t callerBase = int32_t(saved.value.payload), address = int32_t(ret.value.payload);      \
  SCRIPT_VM_HANDLER_IF(saved.value.type != ST_INT || callerBase < 0 || callerBase > 255 ||             \
                       ret.value.type != SCRIPT_CODEADDR || address <= 0 ||                           \
                       uint32_t(address) >= ctx->codeSize || uint32_t(address) == e->pc)

SCRIPT_VM_CASE_DEF(returnValue) {
  // The result goes into the caller's result cell, then the frame ends as at endfunc. Only plain
  // cells and a well-formed frame run here; the handler raises every error.
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - ctx->stack);
  SCRIPT_VM_HANDLER_IF(base < 3 || depth <= base);
  const ScriptStackCell& countCell = ctx->stack[base - 3];
  const int32_t count = int32_t(countCell.value.payload), resultIndex = base - 4 - count;
  SCRIPT_VM_HANDLER_IF(countCell.value.type != ST_INT || count < 0 || count > 16 || resultIndex < 0);
  SCRIPT_VM_HANDLER_IF(ctx->stack[resultIndex].value.type > ST_FLOAT);
  for (int32_t i = base; i < depth - 1; ++i)
    SCRIPT_VM_HANDLER_IF(ctx->stack[i].value.type > ST_FLOAT);
  SCRIPT_VM_CALLER_FRAME(base);
  ctx->stack[resultIndex].value = sp[-1].value;
  ctx->stack[resultIndex].owner = OWNER_STACK;
  sp[-1].value.type = 0;
  sp[-1].value.payload = 0;
  sp = ctx->stack + base - 2;
  ctx->call.frameBase = callerBase;
  SCRIPT_VM_CALL_LIST_POP();
  SCRIPT_VM_CONTINUE_AT(uint32_t(address));
}

SCRIPT_VM_CASE_DEF(endRoutine) {
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - ctx->stack);
  SCRIPT_VM_HANDLER_IF(base < 2 || depth < base);
  for (int32_t i = base; i < depth; ++i)
    SCRIPT_VM_HANDLER_IF(ctx->stack[i].value.type > ST_FLOAT);
  SCRIPT_VM_CALLER_FRAME(base);
  sp = ctx->stack + base - 2;
  ctx->call.frameBase = callerBase;
  SCRIPT_VM_CALL_LIST_POP();
  SCRIPT_VM_CONTINUE_AT(uint32_t(address));
}

// A read or write of an element by the indices on the stack: found in the array the entry last found
// one in, else (the ...Slow cases) by the handler's lookup.
#define SCRIPT_VM_READ_ELEMENT(p)               \
  ScriptLastReadVar = e->a;                     \
  ScriptLastWriteVar = -1;                      \
  sp -= e->x;                                   \
  sp->value.type = ST_INT;                      \
  sp->value.payload = ElementValue(p);          \
  sp->owner = OWNER_STACK;                      \
  ++sp;                                         \
  ScriptStackChanged = 1;                       \
  SCRIPT_VM_NEXT()
#define SCRIPT_VM_WRITE_ELEMENT(p)                                                                       \
  ScriptLastWriteVar = e->a;                                                                             \
  ScriptLastReadVar = -1;                                                                                \
  if (p.kind != EK_CHAR) GrowLengths(p.header, e->x, sp[-1].value.payload, e->x == 2 ? sp[-2].value.payload : 0); \
  if (p.kind == EK_CHAR) ScriptSpaceArena[p.address] = uint8_t(sp[-e->x - 1].value.payload);          \
  else StoreElement(p, e->slotPtr, sp[-e->x - 1].value.payload);                                        \
  sp -= e->x + 1;                                                                                        \
  SCRIPT_VM_NEXT()
// The indices on top as ElementFast takes them (~0u, which no array holds, for a cell that is no int).
#define SCRIPT_VM_FIRST_INDEX() (sp[-1].value.type == ST_INT ? sp[-1].value.payload : ~0u)
#define SCRIPT_VM_SECOND_INDEX() (e->x == 2 && sp[-2].value.type == ST_INT ? sp[-2].value.payload : ~0u)
// The handlers' lookup for int indices on top (the slow cases, after the short path failed).
#define SCRIPT_VM_LOOKUP(p)                                                                        \
  SCRIPT_VM_HANDLER_IF(sp[-1].value.type != ST_INT || (e->x == 2 && sp[-2].value.type != ST_INT) ||   \
                       !ElementLookup(e, sp[-e->x].value.payload, sp[-1].value.payload, &p))

SCRIPT_VM_CASE_DEF(readElementSlow) {
  ElementPlace p;
  SCRIPT_VM_LOOKUP(p);
  SCRIPT_VM_READ_ELEMENT(p);
}

SCRIPT_VM_CASE_DEF(readElement) {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx) || sp < ctx->stack + e->x);
  ElementPlace p;
  if (!ReadFast(e, SCRIPT_VM_FIRST_INDEX(), SCRIPT_VM_SECOND_INDEX(), &p)) SCRIPT_VM_TO_CASE(readElementSlow);
  SCRIPT_VM_READ_ELEMENT(p);
}

SCRIPT_VM_CASE_DEF(writeElementSlow) {
  ElementPlace p;
  SCRIPT_VM_LOOKUP(p);
  SCRIPT_VM_WRITE_ELEMENT(p);
}

SCRIPT_VM_CASE_DEF(writeElement) {
  // The value lies below the indices.
  SCRIPT_VM_HANDLER_IF(sp < ctx->stack + e->x + 1 || sp[-e->x - 1].value.type != ST_INT);
  ElementPlace p;
  if (!ElementFast(e, SCRIPT_VM_FIRST_INDEX(), SCRIPT_VM_SECOND_INDEX(), &p)) SCRIPT_VM_TO_CASE(writeElementSlow);
  SCRIPT_VM_WRITE_ELEMENT(p);
}
#undef SCRIPT_VM_LOOKUP
#undef SCRIPT_VM_CALLER_FRAME
#undef SCRIPT_VM_PUSHED
#undef SCRIPT_VM_SECOND_INDEX
#undef SCRIPT_VM_FIRST_INDEX
#undef SCRIPT_VM_WRITE_ELEMENT
#undef SCRIPT_VM_READ_ELEMENT

SCRIPT_VM_CASE_DEF(strAppend) {
  // s = s + "text" with s a declared string global whose block has room for the result: the text goes
  // in place after the old one. That is what the four instructions leave (the copy and the sum on the
  // stack are only passing through): the same bytes in the same block, the type the sum gives (the
  // common encoding), the global marked changed. Anything else (another type or encoding, no room, a
  // result past the longest text, a full stack, a heap work budget that the copies would use up) runs
  // the instructions one by one.
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  ScriptGlobalSlot* s = e->storePtr;
  SCRIPT_VM_FALLBACK_IF(ScriptBaseType(s->value.type) != ST_STRING || s->declaredType == 0);
  const int encoding = ScriptTypeEncoding(s->value.type) ? ScriptTypeEncoding(s->value.type) : ceANSI;
  SCRIPT_VM_FALLBACK_IF(encoding != (e->op1 ? int(e->op1) : ceANSI));
  const uint32_t block = s->value.payload;
  const int32_t cap = ScriptHeap_StrCapacity(block);
  SCRIPT_VM_FALLBACK_IF(cap <= 0);
  const uint32_t length = ScriptSpace_TextLen(block, kLongestText);
  const uint32_t total = length + uint32_t(e->y);
  SCRIPT_VM_FALLBACK_IF(total > uint32_t(cap) || total > kLongestText);
  // The heap work the copies would have metered: the pushed copy and, from 1024 bytes on, the sum's
  // own block.
  const uint64_t work = uint64_t(length) + 8 + (total + 5 >= 1024 ? total + 12 : 0);
  SCRIPT_VM_FALLBACK_IF(!ScriptHeap_ChargeBelowLimit(work));
  memcpy(ScriptSpaceArena + block + length, ScriptSpaceArena + e->x, size_t(e->y));
  ScriptSpaceArena[block + total] = 0;
  s->value.type = ScriptEncodingTypeBits(encoding) | ST_STRING;
  ScriptLastAssignChanged = 1;
  ScriptVm_MarkSlotChanged(s);
  ScriptHeapChanged = 1;
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}


SCRIPT_VM_CASE_DEF(fallback) {
  // A run that met anything but its plain path: its first instruction alone.
  n += e->count - 1;
  SCRIPT_VM_TO(e->plain);
}

SCRIPT_VM_CASE_DEF(shortSlice) {
  // The entry stands for more instructions than the slice has left: its first one alone, if any.
  n += e->count;
  if (n <= 0) SCRIPT_VM_OUT(e->pc);
  --n;
  SCRIPT_VM_TO(e->plain);
}

SCRIPT_VM_CASE_DEF(resync) {
  // An offset that starts no decoded instruction (or the code end): the handler path takes it.
  if (e->pc >= ctx->codeSize || --n < 0) SCRIPT_VM_OUT(e->pc);
  acc = e->pc;
  SCRIPT_VM_TO_CASE(handlerAt);
}

SCRIPT_VM_CASE_DEF(handlerPath) {
  acc = e->pc;
  SCRIPT_VM_TO_CASE(handlerAt);
}

SCRIPT_VM_CASE_DEF(handlerAt) {
  // The instruction at code offset acc, by its handler, with the stack top and peak back in the context.
  const uint32_t at = acc;
  ctx->codePtr = ctx->codeStart + at + 1;
  ctx->depth = uint32_t(sp - ctx->stack);
  SCRIPT_VM_PEAK_SAVE();
  const Running running = Run;
  RunTable[ScriptSpaceArena[ctx->codeStart + at]](ctx);
  // (The handler may have run a slice of its own.)
  Run = running;
  sp = ctx->stack + ctx->depth;
  SCRIPT_VM_PEAK_LOAD();
  const uint32_t pc = ctx->codePtr - ctx->codeStart;
  // An instruction that left the program counter where it was ends the slice, as in the debug loop; a
  // handler that changed the code or the tables ends it too, and the next one decodes again.
  if (running.state->resultCode || !ctx->call.continueFlag || pc >= ctx->codeSize || pc == at ||
      ScriptCodeGeneration != running.codeGeneration || RunTableGeneration != running.tableGeneration ||
      !DecodedIsCurrent(ctx))
    SCRIPT_VM_OUT(pc);
  SCRIPT_VM_CONTINUE_AT(pc);
}

SCRIPT_VM_CASE_DEF(continueAt) {
  // Goes on at code offset acc.
  const VmEntry* const to = Decoded.entryOf[acc];
  if (!to) {
    if (--n < 0) SCRIPT_VM_OUT(acc);
    SCRIPT_VM_TO_CASE(handlerAt);
  }
  SCRIPT_VM_GO_TO(to);
}

SCRIPT_VM_CASE_DEF(outPc) {
  // The slice ends at code offset acc.
  (void)e;
  (void)n;
  ctx->codePtr = ctx->codeStart + acc;
  ctx->depth = uint32_t(sp - ctx->stack);
  SCRIPT_VM_PEAK_SAVE();
  return Run.state->resultCode;
}
