// script_vm_fast_elements.h — the cases of the full-speed loop that find array elements (or string
// characters) by int sources, included four times inside the loop (script_vm_fast.cpp): for runs
// without and with a local among their sources (SCRIPT_VM_V P or F) and in two kinds: the usual one,
// which finds the element only in the array the entry last found one in and otherwise starts the
// case again in the other kind (SCRIPT_VM_SLOW 0), and that other kind, which lets the handlers'
// lookup find it (SCRIPT_VM_SLOW 1). So the usual cases call nothing and keep the loop's state in
// registers.
// (No include guard: it is meant to be included more than once.)

#define SCRIPT_VM_CAT_(a, b) a##b
#define SCRIPT_VM_CAT(a, b) SCRIPT_VM_CAT_(a, b)
#define SCRIPT_VM_SRC(i, out) SCRIPT_VM_CAT(SCRIPT_VM_SOURCE_, SCRIPT_VM_V)(i, out)
#define SCRIPT_VM_SLOW_NAME(name) SCRIPT_VM_CAT(SCRIPT_VM_CAT(name, SCRIPT_VM_V), Slow)
#if SCRIPT_VM_SLOW
#define SCRIPT_VM_ECASE(name) SCRIPT_VM_CASE_DEF(SCRIPT_VM_SLOW_NAME(name))
#define SCRIPT_VM_EFIND(name, el, k, i1, i2, place) SCRIPT_VM_FIND(el, k, i1, i2, place)
#else
#define SCRIPT_VM_ECASE(name) SCRIPT_VM_CASE_DEF(SCRIPT_VM_CAT(name, SCRIPT_VM_V))
#define SCRIPT_VM_EFIND(name, el, k, i1, i2, place)                    \
  if (!SCRIPT_VM_EFAST(k, el, (k) == 2 ? (i2) : (i1), (i1), &place)) [[unlikely]] \
    SCRIPT_VM_TO_CASE(SCRIPT_VM_SLOW_NAME(name))
#endif

// Reads may find a string's character.
#define SCRIPT_VM_EFAST(k, el, first, second, out) ReadFast(el, first, second, out)
SCRIPT_VM_ECASE(prodRead) {
  // The indices (from sources 0 and 1) and the read.
  SCRIPT_VM_ROOM();
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  uint32_t i1, i2 = 0;
  SCRIPT_VM_SRC(0, i1);
  if (k == 2) SCRIPT_VM_SRC(1, i2);
  ElementPlace rp;
  SCRIPT_VM_EFIND(prodRead, el, k, i1, i2, rp);
  acc = ElementValue(rp);
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  SCRIPT_VM_CONSUME();
}

SCRIPT_VM_ECASE(prodReadS) {
  // The indices, the read, S (source 2), op1.
  SCRIPT_VM_ROOM();
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  uint32_t i1, i2 = 0, c;
  SCRIPT_VM_SRC(0, i1);
  if (k == 2) SCRIPT_VM_SRC(1, i2);
  SCRIPT_VM_SRC(2, c);
  ElementPlace rp;
  SCRIPT_VM_EFIND(prodReadS, el, k, i1, i2, rp);
  SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, ElementValue(rp), c, &acc));
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  SCRIPT_VM_CONSUME();
}

SCRIPT_VM_ECASE(prodSRead) {
  // S (source 0), the indices (sources 1 and 2), the read, op1.
  SCRIPT_VM_ROOM();
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  uint32_t a, i1, i2 = 0;
  SCRIPT_VM_SRC(0, a);
  SCRIPT_VM_SRC(1, i1);
  if (k == 2) SCRIPT_VM_SRC(2, i2);
  ElementPlace rp;
  SCRIPT_VM_EFIND(prodSRead, el, k, i1, i2, rp);
  SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, a, ElementValue(rp), &acc));
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  SCRIPT_VM_CONSUME();
}

SCRIPT_VM_ECASE(prodReadRead) {
  // An index and a read, another index and a read (one dimension each), op1.
  SCRIPT_VM_ROOM();
  const VmEntry* el = e->altEntry;
  const VmEntry* el2 = e->aux2Entry;
  uint32_t i1, i2;
  SCRIPT_VM_SRC(0, i1);
  SCRIPT_VM_SRC(1, i2);
  ElementPlace rp, p2;
  SCRIPT_VM_EFIND(prodReadRead, el, 1, i1, 0u, rp);
  if (!((e->beside & 2) && ElementBeside(el2, el, rp, &p2))) SCRIPT_VM_EFIND(prodReadRead, el2, 1, i2, 0u, p2);
  SCRIPT_VM_FALLBACK_IF(!IntBinop(e->op1, ElementValue(rp), ElementValue(p2), &acc));
  ScriptLastReadVar = el2->a;
  ScriptLastWriteVar = -1;
  SCRIPT_VM_CONSUME();
}

// The indices (sources 3 and 4) and the write of the value, by one index or two.
#define SCRIPT_VM_CONS_WRITE(K)                                   \
  SCRIPT_VM_ECASE(consWrite##K) {                                 \
    const VmEntry* wl = e->auxEntry;                              \
    uint32_t w1, w2 = 0;                                          \
    SCRIPT_VM_SRC(kConsumerSource, w1);                           \
    if (K == 2) SCRIPT_VM_SRC(kConsumerSource + 1, w2);           \
    ElementPlace wp;                                              \
    SCRIPT_VM_EFIND(consWrite##K, wl, K, w1, w2, wp);             \
    ScriptLastWriteVar = wl->a;                                   \
    ScriptLastReadVar = -1;                                       \
    if (wp.kind == EK_CHAR) {                                     \
      ScriptSpaceArena[wp.address] = uint8_t(acc);                \
    } else {                                                      \
      GrowLengths(wp.header, K, K == 2 ? w2 : w1, w1);            \
      StoreElement(wp, wl->slotPtr, acc);                         \
    }                                                             \
    SCRIPT_VM_COMMIT();                                           \
    SCRIPT_VM_GO_TO(e->nextEntry);                                \
  }
#undef SCRIPT_VM_EFAST
#define SCRIPT_VM_EFAST(k, el, first, second, out) ElementFastIn<k>(el, first, second, out)
SCRIPT_VM_CONS_WRITE(1)
SCRIPT_VM_CONS_WRITE(2)
#undef SCRIPT_VM_CONS_WRITE

#undef SCRIPT_VM_EFAST
#undef SCRIPT_VM_EFIND
#undef SCRIPT_VM_ECASE
#undef SCRIPT_VM_SLOW_NAME
#undef SCRIPT_VM_SRC
#undef SCRIPT_VM_CAT
#undef SCRIPT_VM_CAT_
