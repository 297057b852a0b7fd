// script_vm_fast_cases.h — the cases of the full-speed loop that read int sources (those that also
// find elements are in script_vm_fast_elements.h), included twice
// inside RunFullSpeed (script_vm_fast.cpp): once with SCRIPT_VM_V P for runs whose sources are all
// constants and globals, once with SCRIPT_VM_V F for runs that read a local as well. The loop's locals
// and macros are those of RunFullSpeed. A producer checks everything the whole statement needs on the
// stack, computes the value into `acc` and goes on to the entry's consumer; the consumer checks its own
// part and only then changes anything. Whatever fails runs the first instruction alone.
// (No include guard: it is meant to be included more than once.)

#define SCRIPT_VM_CAT_(a, b) a##b
#define SCRIPT_VM_CAT(a, b) SCRIPT_VM_CAT_(a, b)
#define SCRIPT_VM_CASE(name) SCRIPT_VM_CASE_DEF(SCRIPT_VM_CAT(name, SCRIPT_VM_V))
#define SCRIPT_VM_CASE_OP(name, i) SCRIPT_VM_CASE_DEF(SCRIPT_VM_CAT(SCRIPT_VM_CAT(name, SCRIPT_VM_V), i))
#define SCRIPT_VM_SRC(i, out) SCRIPT_VM_CAT(SCRIPT_VM_SOURCE_, SCRIPT_VM_V)(i, out)
#define SCRIPT_VM_SRC_OWNER(i) SCRIPT_VM_CAT(SCRIPT_VM_SOURCE_OWNER_, SCRIPT_VM_V)(i)

// --- Producers ---

SCRIPT_VM_CASE(prodS) {
  SCRIPT_VM_ROOM();
  SCRIPT_VM_SRC(0, acc);
  SCRIPT_VM_CONSUME();
}

#define SCRIPT_VM_PROD_SS(i)                                        \
  SCRIPT_VM_CASE_OP(prodSS, i) {                                  \
    SCRIPT_VM_ROOM();                                               \
    uint32_t a, b;                                                  \
    SCRIPT_VM_SRC(0, a);                                            \
    SCRIPT_VM_SRC(1, b);                                            \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &acc));                \
    SCRIPT_VM_CONSUME();                                               \
  }
// s0 op (s1 op1 s2)
#define SCRIPT_VM_PROD_SSS(i)                                                                 \
  SCRIPT_VM_CASE_OP(prodSSS, i) {                                                           \
    SCRIPT_VM_ROOM();                                                                         \
    uint32_t a, b, c, t;                                                                      \
    SCRIPT_VM_SRC(0, a);                                                                      \
    SCRIPT_VM_SRC(1, b);                                                                      \
    SCRIPT_VM_SRC(2, c);                                                                      \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, b, c, &t) || !IntBinop(i, a, t, &acc));          \
    SCRIPT_VM_CONSUME();                                                                         \
  }
// (s0 op1 s1) op s2
#define SCRIPT_VM_PROD_SSOS(i)                                                                \
  SCRIPT_VM_CASE_OP(prodSSOS, i) {                                                          \
    SCRIPT_VM_ROOM();                                                                         \
    uint32_t a, b, c, t;                                                                      \
    SCRIPT_VM_SRC(0, a);                                                                      \
    SCRIPT_VM_SRC(1, b);                                                                      \
    SCRIPT_VM_SRC(2, c);                                                                      \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, a, b, &t) || !IntBinop(i, t, c, &acc));          \
    SCRIPT_VM_CONSUME();                                                                         \
  }
// top op s0
#define SCRIPT_VM_PROD_TOP_S(i)                                                               \
  SCRIPT_VM_CASE_OP(prodTopS, i) {                                                          \
    SCRIPT_VM_ROOM();                                                                         \
    SCRIPT_VM_FALLBACK_IF(sp == ctx->stack || sp[-1].value.type != ST_INT);                   \
    uint32_t b;                                                                               \
    SCRIPT_VM_SRC(0, b);                                                                      \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, sp[-1].value.payload, b, &acc));                       \
    SCRIPT_VM_CONSUME();                                                                         \
  }
// the cell below the top op the top
#define SCRIPT_VM_PROD_TOP_TOP(i)                                                                          \
  SCRIPT_VM_CASE_OP(prodTopTop, i) {                                                                     \
    SCRIPT_VM_ROOM();                                                                                      \
    SCRIPT_VM_FALLBACK_IF(sp < ctx->stack + 2 || sp[-2].value.type != ST_INT || sp[-1].value.type != ST_INT); \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, sp[-2].value.payload, sp[-1].value.payload, &acc));                 \
    SCRIPT_VM_CONSUME();                                                                                      \
  }
  // S S op with its use: a branch on the value, a store of it.
#define SCRIPT_VM_TEST(i)                                           \
  SCRIPT_VM_CASE_OP(test, i) {                                      \
    SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));                  \
    uint32_t a, b, r;                                               \
    SCRIPT_VM_SRC(0, a);                                            \
    SCRIPT_VM_SRC(1, b);                                            \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &r));                  \
    SCRIPT_VM_PEAK(sp + 2);                                         \
    ScriptStackChanged = 1;                                         \
    if (r != 0) SCRIPT_VM_GO_TO(e->nextEntry);                      \
    SCRIPT_VM_GO_TO(e->branchEntry);                                \
  }
#define SCRIPT_VM_SET(i)                                            \
  SCRIPT_VM_CASE_OP(set, i) {                                       \
    SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));                  \
    uint32_t a, b, r;                                               \
    SCRIPT_VM_SRC(0, a);                                            \
    SCRIPT_VM_SRC(1, b);                                            \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &r));                  \
    SCRIPT_VM_CHECK_STORE(s)                                        \
    SCRIPT_VM_DO_STORE(s, r)                                        \
    SCRIPT_VM_PEAK(sp + 2);                                         \
    ScriptStackChanged = 1;                                         \
    SCRIPT_VM_GO_TO(e->nextEntry);                                  \
  }
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_TEST)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SET)
#undef SCRIPT_VM_SET
#undef SCRIPT_VM_TEST
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_PROD_SS)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_PROD_SSS)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_PROD_SSOS)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_PROD_TOP_S)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_PROD_TOP_TOP)
#undef SCRIPT_VM_PROD_TOP_TOP
#undef SCRIPT_VM_PROD_TOP_S
#undef SCRIPT_VM_PROD_SSOS
#undef SCRIPT_VM_PROD_SSS
#undef SCRIPT_VM_PROD_SS

SCRIPT_VM_CASE(prodTop) {
  SCRIPT_VM_ROOM();
  SCRIPT_VM_FALLBACK_IF(sp == ctx->stack || sp[-1].value.type != ST_INT);
  acc = sp[-1].value.payload;
  SCRIPT_VM_CONSUME();
}

// --- Consumers with sources of their own ---

#define SCRIPT_VM_CONS_S_OP_STORE(i)                                \
  SCRIPT_VM_CASE_OP(consSOpStore, i) {                            \
    uint32_t b, r;                                                  \
    SCRIPT_VM_SRC(kConsumerSource, b);                              \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, acc, b, &r));                \
    SCRIPT_VM_CHECK_STORE(s)                                        \
    SCRIPT_VM_DO_STORE(s, r)                                        \
    SCRIPT_VM_COMMIT();                                             \
    SCRIPT_VM_GO_TO(e->nextEntry);                                  \
  }
#define SCRIPT_VM_CONS_S_OP_PUSH(i)                                 \
  SCRIPT_VM_CASE_OP(consSOpPush, i) {                             \
    uint32_t b, r;                                                  \
    SCRIPT_VM_SRC(kConsumerSource, b);                              \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, acc, b, &r));                \
    sp->owner = e->ownerSource ? SCRIPT_VM_SRC_OWNER(0) : OWNER_STACK; \
    sp->value = ScriptValue{ST_INT, r};                             \
    SCRIPT_VM_COMMIT();                                             \
    SCRIPT_VM_GO_TO(e->nextEntry);                                  \
  }
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_CONS_S_OP_STORE)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_CONS_S_OP_PUSH)
#undef SCRIPT_VM_CONS_S_OP_PUSH
#undef SCRIPT_VM_CONS_S_OP_STORE

SCRIPT_VM_CASE(consPush) {
  // The value in a new cell: the cell of source 0 when the value landed there.
  sp->owner = e->ownerSource ? SCRIPT_VM_SRC_OWNER(0) : OWNER_STACK;
  sp->value = ScriptValue{ST_INT, acc};
  SCRIPT_VM_COMMIT();
  SCRIPT_VM_GO_TO(e->nextEntry);
}

// --- Runs of their own ---

SCRIPT_VM_CASE(forNext) {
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

// push int (the result cell), the argument, push int (the argument count), call and the routine's
// entry: five cells, the last two the return address and the caller's frame base.
#define SCRIPT_VM_CALL_ARG(arg)                                                      \
  sp[0] = ScriptStackCell{{ST_INT, uint32_t(e->x)}, OWNER_STACK};                    \
  sp[1] = ScriptStackCell{{ST_INT, (arg)}, SCRIPT_VM_SRC_OWNER(0)};                  \
  sp[2] = ScriptStackCell{{ST_INT, uint32_t(e->y)}, OWNER_STACK};                    \
  sp[3] = ScriptStackCell{{SCRIPT_CODEADDR, e->retPc}, OWNER_STACK};                 \
  sp[4] = ScriptStackCell{{ST_INT, uint32_t(ctx->call.frameBase)}, OWNER_STACK};     \
  sp += 5;                                                                           \
  SCRIPT_VM_PEAK(sp);                                                                \
  ScriptStackChanged = 1;                                                            \
  SCRIPT_VM_CALL_LIST_PUSH(e->proc);                                                 \
  ctx->call.frameBase = int32_t(sp - ctx->stack);                                    \
  SCRIPT_VM_GO_TO(e->nextEntry)

SCRIPT_VM_CASE(callArg) {
  SCRIPT_VM_FALLBACK_IF(sp + 5 > StackEnd(ctx));
  uint32_t a;
  SCRIPT_VM_SRC(0, a);
  SCRIPT_VM_CALL_ARG(a);
}

#define SCRIPT_VM_CALL_ARG_OP(i)                                    \
  SCRIPT_VM_CASE_OP(callArgOp, i) {                                 \
    SCRIPT_VM_FALLBACK_IF(sp + 5 > StackEnd(ctx));                  \
    uint32_t a, b, r;                                               \
    SCRIPT_VM_SRC(0, a);                                            \
    SCRIPT_VM_SRC(1, b);                                            \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, b, &r));                  \
    SCRIPT_VM_CALL_ARG(r);                                          \
  }
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_CALL_ARG_OP)
#undef SCRIPT_VM_CALL_ARG_OP
#undef SCRIPT_VM_CALL_ARG

// The element a statement updates from itself: found once in the array it last found it in (a run whose
// elements are not all remembered there runs its first instruction alone, and the single instructions
// remember them), its neighbours by their members' offsets. The write's effects are those of consWrite.
#define SCRIPT_VM_ELEM_STORE(wl, place, k, i1, i2, value, peakCells)  \
  ScriptLastWriteVar = (wl)->a;                                      \
  ScriptLastReadVar = -1;                                            \
  GrowLengths((place).header, (k), (k) == 2 ? (i2) : (i1), (i1));    \
  StoreElement(place, (wl)->slotPtr, (value));                       \
  SCRIPT_VM_PEAK(sp + (peakCells));                                  \
  ScriptStackChanged = 1;                                            \
  SCRIPT_VM_GO_TO(e->nextEntry)

#define SCRIPT_VM_ELEM_S(i)                                                                    \
  SCRIPT_VM_CASE_OP(elemS, i) {                                                                \
    /* The indices (sources 0 and 1), the read, S (source 2), op, the same indices, the write. */ \
    SCRIPT_VM_ROOM();                                                                          \
    const VmEntry* el = e->altEntry;                                                           \
    const VmEntry* wl = e->auxEntry;                                                           \
    const int32_t k = el->x;                                                                   \
    uint32_t i1, i2 = 0, c, r;                                                                 \
    SCRIPT_VM_SRC(0, i1);                                                                      \
    if (k == 2) SCRIPT_VM_SRC(1, i2);                                                          \
    SCRIPT_VM_SRC(2, c);                                                                       \
    ElementPlace rp, wp;                                                                       \
    SCRIPT_VM_FALLBACK_IF(!ElementFast(el, k == 2 ? i2 : i1, i1, &rp));                        \
    SCRIPT_VM_FALLBACK_IF(!ElementBeside(wl, el, rp, &wp));                                    \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, ElementValue(rp), c, &r));                              \
    /* The indices and the operand pushed on top of the read's value: one cell above the indices. */ \
    SCRIPT_VM_ELEM_STORE(wl, wp, k, i1, i2, r, k + 1);                                         \
  }
#define SCRIPT_VM_ELEM_RR(i)                                                                   \
  SCRIPT_VM_CASE_OP(elemRR, i) {                                                               \
    /* An index and a read, the same index and a read, op, the same index and the write. */   \
    SCRIPT_VM_ROOM();                                                                          \
    const VmEntry* el = e->altEntry;                                                           \
    const VmEntry* el2 = e->aux2Entry;                                                         \
    const VmEntry* wl = e->auxEntry;                                                           \
    uint32_t i1, r;                                                                            \
    SCRIPT_VM_SRC(0, i1);                                                                      \
    ElementPlace p1, p2, wp;                                                                   \
    SCRIPT_VM_FALLBACK_IF(!ElementFast(el, i1, 0, &p1));                                       \
    SCRIPT_VM_FALLBACK_IF(!ElementBeside(el2, el, p1, &p2) || !ElementBeside(wl, el, p1, &wp)); \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, ElementValue(p1), ElementValue(p2), &r));               \
    SCRIPT_VM_ELEM_STORE(wl, wp, 1, i1, 0u, r, 2);                                             \
  }
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_ELEM_S)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_ELEM_RR)
#undef SCRIPT_VM_ELEM_RR
#undef SCRIPT_VM_ELEM_S
#undef SCRIPT_VM_ELEM_STORE

// S READ op store-global; S WRITE. An element not found in the array last found goes to the producer
// or consumer of the two-part statement that the entry also is, which lets the handlers' lookup find it.
#define SCRIPT_VM_SREAD_SET(K, i)                                                            \
  SCRIPT_VM_CASE_OP(sreadSet##K, i) {                                                        \
    SCRIPT_VM_ROOM();                                                                        \
    const VmEntry* el = e->altEntry;                                                         \
    uint32_t a, i1, i2 = 0, r;                                                               \
    SCRIPT_VM_SRC(0, a);                                                                     \
    SCRIPT_VM_SRC(1, i1);                                                                    \
    if (K == 2) SCRIPT_VM_SRC(2, i2);                                                        \
    ElementPlace p;                                                                          \
    if (!(K == 2 ? ElementFastIn<2>(el, i2, i1, &p) : ReadFast(el, i1, 0, &p))) [[unlikely]] \
      SCRIPT_VM_TO_CASE(SCRIPT_VM_CAT(SCRIPT_VM_CAT(prodSRead, SCRIPT_VM_V), Slow));         \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, a, ElementValue(p), &r));                             \
    SCRIPT_VM_CHECK_STORE(s)                                                                 \
    ScriptLastReadVar = el->a;                                                               \
    ScriptLastWriteVar = -1;                                                                 \
    SCRIPT_VM_DO_STORE(s, r)                                                                 \
    SCRIPT_VM_PEAK(sp + 1 + K);                                                              \
    ScriptStackChanged = 1;                                                                  \
    SCRIPT_VM_GO_TO(e->nextEntry);                                                           \
  }
#define SCRIPT_VM_SREAD_SET1(i) SCRIPT_VM_SREAD_SET(1, i)
#define SCRIPT_VM_SREAD_SET2(i) SCRIPT_VM_SREAD_SET(2, i)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SREAD_SET1)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SREAD_SET2)
#undef SCRIPT_VM_SREAD_SET2
#undef SCRIPT_VM_SREAD_SET1
#undef SCRIPT_VM_SREAD_SET

#define SCRIPT_VM_PUT(K)                                                                     \
  SCRIPT_VM_CASE(put##K) {                                                                   \
    SCRIPT_VM_ROOM();                                                                        \
    const VmEntry* wl = e->auxEntry;                                                         \
    uint32_t v, w1, w2 = 0;                                                                  \
    SCRIPT_VM_SRC(0, v);                                                                     \
    SCRIPT_VM_SRC(kConsumerSource, w1);                                                      \
    if (K == 2) SCRIPT_VM_SRC(kConsumerSource + 1, w2);                                      \
    ElementPlace wp;                                                                         \
    if (!ElementFastIn<K>(wl, K == 2 ? w2 : w1, w1, &wp)) [[unlikely]] {                     \
      acc = v;                                                                               \
      SCRIPT_VM_TO_CASE(SCRIPT_VM_CAT(SCRIPT_VM_CAT(consWrite##K, SCRIPT_VM_V), Slow));      \
    }                                                                                        \
    ScriptLastWriteVar = wl->a;                                                              \
    ScriptLastReadVar = -1;                                                                  \
    GrowLengths(wp.header, K, K == 2 ? w2 : w1, w1);                                         \
    StoreElement(wp, wl->slotPtr, v);                                                        \
    SCRIPT_VM_PEAK(sp + 1 + K);                                                              \
    ScriptStackChanged = 1;                                                                  \
    SCRIPT_VM_GO_TO(e->nextEntry);                                                           \
  }
SCRIPT_VM_PUT(1)
SCRIPT_VM_PUT(2)
#undef SCRIPT_VM_PUT

#undef SCRIPT_VM_SRC_OWNER
#undef SCRIPT_VM_SRC
#undef SCRIPT_VM_CASE_OP
#undef SCRIPT_VM_CASE
#undef SCRIPT_VM_CAT
#undef SCRIPT_VM_CAT_
