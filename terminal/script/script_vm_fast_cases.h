// script_vm_fast_cases.h — the fused cases of the full-speed loop that read int sources, included twice
// inside RunFullSpeed (script_vm_fast.cpp): once with SCRIPT_VM_V P for runs whose sources are all
// constants and globals, once with SCRIPT_VM_V F for runs that read a local as well. The loop's locals
// and macros are those of RunFullSpeed; every case checks everything before its first effect and falls
// back to its first instruction alone otherwise.
// (No include guard: it is meant to be included more than once.)

#define SCRIPT_VM_CAT_(a, b) a##b
#define SCRIPT_VM_CAT(a, b) SCRIPT_VM_CAT_(a, b)
#define SCRIPT_VM_CASE(name) SCRIPT_VM_CAT(name, SCRIPT_VM_V)
#define SCRIPT_VM_CASE_OP(name, i) SCRIPT_VM_CAT(SCRIPT_VM_CAT(name, SCRIPT_VM_V), i)
#define SCRIPT_VM_SRC(i, out) SCRIPT_VM_CAT(SCRIPT_VM_SOURCE_, SCRIPT_VM_V)(i, out)
#define SCRIPT_VM_SRC_OWNER(i) SCRIPT_VM_CAT(SCRIPT_VM_SOURCE_OWNER_, SCRIPT_VM_V)(i)

  // S S op: push (s1 op s2). The first source's cell keeps a local's owner as the push would copy it.
#define SCRIPT_VM_SS_OP(i)                                            \
  SCRIPT_VM_CASE_OP(ssOp, i) : {                                      \
    SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));                      \
    uint32_t a, b, r;                                                 \
    SCRIPT_VM_SRC(0, a);                                              \
    SCRIPT_VM_SRC(1, b);                                              \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &r));                 \
    sp->owner = SCRIPT_VM_SRC_OWNER(0);                               \
    sp->value.type = ST_INT;                                          \
    sp->value.payload = r;                                            \
    SCRIPT_VM_PEAK(sp + 2);                                           \
    ++sp;                                                             \
    ScriptStackChanged = 1;                                           \
    SCRIPT_VM_GO_TO(e->nextEntry);                                    \
  }
  // S op: top = top op s.
#define SCRIPT_VM_S_OP(i)                                          \
  SCRIPT_VM_CASE_OP(sOp, i) : {                                    \
    SCRIPT_VM_FALLBACK_IF(sp == ctx->stack || sp >= StackEnd(ctx));       \
    ScriptValue& l = sp[-1].value;                                 \
    SCRIPT_VM_FALLBACK_IF(l.type != ST_INT);                    \
    uint32_t b, r;                                                 \
    SCRIPT_VM_SRC(0, b);                                           \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, l.payload, b, &r));      \
    l.payload = r;                                                 \
    SCRIPT_VM_PEAK(sp + 1);                                        \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(e->nextEntry);                                 \
  }
  // S S op store-global.
#define SCRIPT_VM_SS_OP_STORE(i)                                   \
  SCRIPT_VM_CASE_OP(ssOpStore, i) : {                              \
    SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));                   \
    uint32_t a, b, r;                                              \
    SCRIPT_VM_SRC(0, a);                                           \
    SCRIPT_VM_SRC(1, b);                                           \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &r));              \
    SCRIPT_VM_CHECK_STORE(s)                                       \
    SCRIPT_VM_DO_STORE(s, r)                                       \
    SCRIPT_VM_PEAK(sp + 2);                                        \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(e->nextEntry);                                 \
  }
  // S op store-global: the top goes into the global.
#define SCRIPT_VM_S_OP_STORE(i)                                    \
  SCRIPT_VM_CASE_OP(sOpStore, i) : {                               \
    SCRIPT_VM_FALLBACK_IF(sp == ctx->stack || sp >= StackEnd(ctx));       \
    const ScriptValue& l = sp[-1].value;                           \
    SCRIPT_VM_FALLBACK_IF(l.type != ST_INT);                    \
    uint32_t b, r;                                                 \
    SCRIPT_VM_SRC(0, b);                                           \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, l.payload, b, &r));      \
    SCRIPT_VM_CHECK_STORE(s)                                       \
    SCRIPT_VM_DO_STORE(s, r)                                       \
    SCRIPT_VM_PEAK(sp + 1);                                        \
    --sp;                                                          \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(e->nextEntry);                                 \
  }
  // S S op pop-jump-if-zero.
#define SCRIPT_VM_SS_OP_JUMPZ(i)                                   \
  SCRIPT_VM_CASE_OP(ssOpJumpZ, i) : {                              \
    SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));                   \
    uint32_t a, b, r;                                              \
    SCRIPT_VM_SRC(0, a);                                           \
    SCRIPT_VM_SRC(1, b);                                           \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &r));              \
    SCRIPT_VM_PEAK(sp + 2);                                        \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(r != 0 ? e->nextEntry : e->altEntry);          \
  }
  // S S S op1 op2: the outer operator is the case's, the inner one read from the entry.
#define SCRIPT_VM_SSS_OP_OP(i)                                                                 \
  SCRIPT_VM_CASE_OP(sssOpOp, i) : {                                                            \
    SCRIPT_VM_FALLBACK_IF(sp + 3 > StackEnd(ctx));                                               \
    uint32_t a, b, c, r;                                                                       \
    SCRIPT_VM_SRC(0, a);                                                                       \
    SCRIPT_VM_SRC(1, b);                                                                       \
    SCRIPT_VM_SRC(2, c);                                                                       \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, b, c, &r) || !IntBinop(i, a, r, &r));           \
    sp->owner = SCRIPT_VM_SRC_OWNER(0);                                                        \
    sp->value.type = ST_INT;                                                                   \
    sp->value.payload = r;                                                                     \
    SCRIPT_VM_PEAK(sp + 3);                                                                    \
    ++sp;                                                                                      \
    ScriptStackChanged = 1;                                                                    \
    SCRIPT_VM_GO_TO(e->nextEntry);                                                             \
  }

  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SS_OP)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_S_OP)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SS_OP_STORE)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_S_OP_STORE)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SS_OP_JUMPZ)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SSS_OP_OP)
#undef SCRIPT_VM_SSS_OP_OP
#undef SCRIPT_VM_SS_OP_JUMPZ
#undef SCRIPT_VM_S_OP_STORE
#undef SCRIPT_VM_SS_OP_STORE
#undef SCRIPT_VM_S_OP
#undef SCRIPT_VM_SS_OP

SCRIPT_VM_CASE(forNext) : {
  // Every check of the increment and the test comes before the first effect; the store keeps the
  // variable an int, so the test's type check can come first too.
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  uint32_t a, b;
  SCRIPT_VM_SRC(0, a);
  SCRIPT_VM_SRC(1, b);
  SCRIPT_VM_CHECK_STORE(s)
  const ScriptGlobalSlot* f = e->forPtr;
  SCRIPT_VM_FALLBACK_IF(f->value.type != ST_INT);
  SCRIPT_VM_DO_STORE(s, a + b)
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  const int32_t x = int32_t(f->value.payload);
  if (e->y < 0 ? x >= e->x : x <= e->x) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->altEntry);
}

SCRIPT_VM_CASE(indexRead) : {
  // The index pushes and the read: the read's value lands in the first index's cell. The read needs a
  // free cell after the pushes.
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  SCRIPT_VM_FALLBACK_IF(sp + k >= StackEnd(ctx));
  uint32_t i1, i2 = 0;
  SCRIPT_VM_SRC(0, i1);
  if (k == 2) SCRIPT_VM_SRC(1, i2);
  ElementPlace p;
  if (!ElementFast(el, k == 2 ? i2 : i1, i1, &p)) {
    // The handler's lookup reads the indices from the cells the pushes fill.
    sp[0].value = ScriptValue{ST_INT, i1};
    if (k == 2) sp[1].value = ScriptValue{ST_INT, i2};
    SCRIPT_VM_FALLBACK_IF(!ElementAddress(el, sp + k, ctx->stack, &p));
  }
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  sp->value.type = ST_INT;
  sp->value.payload = ElementValue(p);
  sp->owner = OWNER_STACK;
  SCRIPT_VM_PEAK(sp + k);
  ++sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(indexWrite) : {
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  SCRIPT_VM_FALLBACK_IF(sp + k > StackEnd(ctx) || sp == ctx->stack || sp[-1].value.type != ST_INT);
  uint32_t i1, i2 = 0;
  SCRIPT_VM_SRC(0, i1);
  if (k == 2) SCRIPT_VM_SRC(1, i2);
  ElementPlace p;
  if (!ElementFast(el, k == 2 ? i2 : i1, i1, &p)) {
    sp[0].value = ScriptValue{ST_INT, i1};
    if (k == 2) sp[1].value = ScriptValue{ST_INT, i2};
    SCRIPT_VM_FALLBACK_IF(!ElementAddress(el, sp + k, ctx->stack, &p));
  }
  ScriptLastWriteVar = el->a;
  ScriptLastReadVar = -1;
  if (p.kind != EK_CHAR) GrowLengths(p.header, k, k == 2 ? i2 : i1, i1);
  const uint32_t stored = sp[-1].value.payload;
  if (p.kind == EK_CHAR) ScriptSpaceArena[p.address] = uint8_t(stored);
  else StoreElement(p, el->slotPtr, stored);
  SCRIPT_VM_PEAK(sp + k);
  --sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(sReadOpStore) : {
  // push s1; push the index (or two); read; op; store-global. Every check before the first effect.
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  SCRIPT_VM_FALLBACK_IF(sp + 1 + k >= StackEnd(ctx));
  uint32_t a, i1, i2 = 0;
  SCRIPT_VM_SRC(0, a);
  SCRIPT_VM_SRC(1, i1);
  if (k == 2) SCRIPT_VM_SRC(2, i2);
  ElementPlace p;
  uint32_t r;
  SCRIPT_VM_FALLBACK_IF(!ElementFast(el, k == 2 ? i2 : i1, i1, &p));
  const uint32_t b = ArrayElementValue(p);
  if (e->op1 == 0) r = a + b;
  else SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, a, b, &r));
  SCRIPT_VM_CHECK_STORE(s)
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  SCRIPT_VM_DO_STORE(s, r)
  SCRIPT_VM_PEAK(sp + 1 + k);
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(readSOpWrite) : {
  // push the index (or two); read; push s; op; push the index (or two); write. The read's value is an
  // int cell, so only the write's element and the sources can send the run to the fallback.
  const VmEntry* rl = e->altEntry;
  const VmEntry* wl = e->auxEntry;
  const int32_t kr = rl->x, kw = wl->x;
  SCRIPT_VM_FALLBACK_IF(sp + 3 >= StackEnd(ctx));
  uint32_t r1, r2 = 0, c, w1, w2 = 0;
  SCRIPT_VM_SRC(0, r1);
  if (kr == 2) SCRIPT_VM_SRC(1, r2);
  SCRIPT_VM_SRC(2, c);
  SCRIPT_VM_SRC(3, w1);
  if (kw == 2) SCRIPT_VM_SRC(4, w2);
  ElementPlace rp, wp;
  uint32_t r;
  SCRIPT_VM_FALLBACK_IF(!ElementFast(rl, kr == 2 ? r2 : r1, r1, &rp));
  SCRIPT_VM_FALLBACK_IF(!((e->beside & 1) && ElementBeside(wl, rl, rp, &wp)) && !ElementFast(wl, kw == 2 ? w2 : w1, w1, &wp));
  const uint32_t v = ArrayElementValue(rp);
  if (e->op1 == 0) r = v + c;
  else SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, v, c, &r));
  ScriptLastWriteVar = wl->a;
  ScriptLastReadVar = -1;
  GrowLengths(wp.header, kw, kw == 2 ? w2 : w1, w1);
  StoreElement(wp, wl->slotPtr, r);
  {
    ScriptStackCell* top = sp + (kr > 2 ? kr : 2);
    if (sp + 1 + kw > top) top = sp + 1 + kw;
    SCRIPT_VM_PEAK(top);
  }
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(sWrite) : {
  // push s; push the index (or two); write.
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  SCRIPT_VM_FALLBACK_IF(sp + 1 + k > StackEnd(ctx));
  uint32_t v, i1, i2 = 0;
  SCRIPT_VM_SRC(0, v);
  SCRIPT_VM_SRC(1, i1);
  if (k == 2) SCRIPT_VM_SRC(2, i2);
  ElementPlace p;
  SCRIPT_VM_FALLBACK_IF(!ElementFast(el, k == 2 ? i2 : i1, i1, &p));
  ScriptLastWriteVar = el->a;
  ScriptLastReadVar = -1;
  GrowLengths(p.header, k, k == 2 ? i2 : i1, i1);
  StoreElement(p, el->slotPtr, v);
  SCRIPT_VM_PEAK(sp + 1 + k);
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(readReadOpWrite) : {
  // push i; read; push j; read; op; push k; write (one index each).
  const VmEntry* rl1 = e->altEntry;
  const VmEntry* rl2 = e->auxEntry;
  const VmEntry* wl = e->aux2Entry;
  SCRIPT_VM_FALLBACK_IF(sp + 2 >= StackEnd(ctx));
  uint32_t i1, i2, i3;
  SCRIPT_VM_SRC(0, i1);
  SCRIPT_VM_SRC(1, i2);
  SCRIPT_VM_SRC(2, i3);
  ElementPlace p1, p2, wp;
  uint32_t r;
  SCRIPT_VM_FALLBACK_IF(!ElementFast(rl1, i1, 0, &p1));
  SCRIPT_VM_FALLBACK_IF(!((e->beside & 1) && ElementBeside(rl2, rl1, p1, &p2)) && !ElementFast(rl2, i2, 0, &p2));
  SCRIPT_VM_FALLBACK_IF(!((e->beside & 2) && ElementBeside(wl, rl1, p1, &wp)) && !ElementFast(wl, i3, 0, &wp));
  const uint32_t x = ArrayElementValue(p1);
  const uint32_t y = ArrayElementValue(p2);
  if (e->op1 == 0) r = x + y;
  else SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, x, y, &r));
  ScriptLastWriteVar = wl->a;
  ScriptLastReadVar = -1;
  GrowLengths(wp.header, 1, i3, 0);
  StoreElement(wp, wl->slotPtr, r);
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(jumpTest) : {
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  uint32_t a, b, r;
  SCRIPT_VM_SRC(0, a);
  SCRIPT_VM_SRC(1, b);
  SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, a, b, &r));
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(r != 0 ? e->nextEntry : e->altEntry);
}

SCRIPT_VM_CASE(callArg) : {
  // push int (the result cell), the argument (S, or S S op), push int (the argument count), call and the
  // routine's entry: five cells, the last two the return address and the caller's frame base.
  SCRIPT_VM_FALLBACK_IF(sp + 5 > StackEnd(ctx));
  uint32_t a, r;
  SCRIPT_VM_SRC(0, a);
  if (e->op2) {
    uint32_t b;
    SCRIPT_VM_SRC(1, b);
    SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, a, b, &r));
  } else {
    r = a;
  }
  sp[0] = ScriptStackCell{{ST_INT, uint32_t(e->x)}, OWNER_STACK};
  sp[1] = ScriptStackCell{{ST_INT, r}, SCRIPT_VM_SRC_OWNER(0)};
  sp[2] = ScriptStackCell{{ST_INT, uint32_t(e->y)}, OWNER_STACK};
  sp[3] = ScriptStackCell{{SCRIPT_CODEADDR, e->retPc}, OWNER_STACK};
  sp[4] = ScriptStackCell{{ST_INT, uint32_t(ctx->call.frameBase)}, OWNER_STACK};
  sp += 5;
  SCRIPT_VM_PEAK(sp);
  ScriptStackChanged = 1;
  SCRIPT_VM_CALL_LIST_PUSH(e->proc);
  ctx->call.frameBase = int32_t(sp - ctx->stack);
  SCRIPT_VM_GO_TO(e->nextEntry);
}

SCRIPT_VM_CASE(returnS) : {
  // S and the return-value instruction: the source is the result, as returnValue takes it.
  SCRIPT_VM_FALLBACK_IF(sp >= StackEnd(ctx));
  uint32_t v;
  SCRIPT_VM_SRC(0, v);
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - ctx->stack) + 1;
  SCRIPT_VM_FALLBACK_IF(base < 3 || depth <= base);
  const ScriptStackCell& countCell = ctx->stack[base - 3];
  const int32_t count = int32_t(countCell.value.payload), resultIndex = base - 4 - count;
  SCRIPT_VM_FALLBACK_IF(countCell.value.type != ST_INT || count < 0 || count > 16 || resultIndex < 0);
  SCRIPT_VM_FALLBACK_IF(ctx->stack[resultIndex].value.type > ST_FLOAT);
  for (int32_t i = base; i < depth - 1; ++i)
    SCRIPT_VM_FALLBACK_IF(ctx->stack[i].value.type > ST_FLOAT);
  const ScriptStackCell& saved = ctx->stack[base - 1];
  const ScriptStackCell& ret = ctx->stack[base - 2];
  const int32_t callerBase = int32_t(saved.value.payload), address = int32_t(ret.value.payload);
  SCRIPT_VM_FALLBACK_IF(saved.value.type != ST_INT || callerBase < 0 || callerBase > 255 || ret.value.type != SCRIPT_CODEADDR ||
      address <= 0 || uint32_t(address) >= ctx->codeSize || uint32_t(address) == e->altEntry->pc);
  // The pushed cell is left cleared above the stack, as the return leaves it.
  sp->owner = SCRIPT_VM_SRC_OWNER(0);
  sp->value = ScriptValue{0, 0};
  ctx->stack[resultIndex].value = ScriptValue{ST_INT, v};
  ctx->stack[resultIndex].owner = OWNER_STACK;
  SCRIPT_VM_PEAK(sp + 1);
  ScriptStackChanged = 1;
  sp = ctx->stack + base - 2;
  ctx->call.frameBase = callerBase;
  SCRIPT_VM_CALL_LIST_POP();
  pc = uint32_t(address);
  goto continueAt;
}

#undef SCRIPT_VM_SRC_OWNER
#undef SCRIPT_VM_SRC
#undef SCRIPT_VM_CASE_OP
#undef SCRIPT_VM_CASE
#undef SCRIPT_VM_CAT
#undef SCRIPT_VM_CAT_
