/*
 * Turns script-space addresses into the short texts a debugger shows. DescribeScriptPointer tests
 * a pointer's payload against one memory region after another, and the first region that claims it
 * decides the text, so the order of the tests matters. Handler arguments call it again for the
 * value they hold, heap blocks with array or member detail go through ScriptArrayIndexText, and
 * code addresses go to ReturnAddrToText. Text grows through a cursor checked against the buffer's
 * end. Slots, heap and symbols are read live, so a text describes the moment of the call.
 */
#include "terminal/script/script_debug_text.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value_text.h"

namespace {

constexpr int kRuntimeArgCells = 3;   // the handler argument cells at the start of the run-time area
// Spacing of the argument cells: offsets 0, 12 and 24 of the run-time area count as arguments 0 to
// 2.
constexpr uint32_t kArgCellSize = 12;

void Put(char* buffer, int size, const char* text) { snprintf(buffer, size_t(size), "%s", text); }

// The member of a type at exactly that byte offset, or null.
const ScriptTypeMember* MemberAt(const ScriptTypeDesc* d, int32_t offset) {
  // Types without a member list end here, so callers may pass whatever descriptor the lookup gave.
  if (!d || !d->members) return nullptr;
  for (int i = 0; i < d->memberCount; ++i)
    if (int32_t(d->members[i].offset) == offset) return &d->members[i];
  return nullptr;
}

}  // namespace

// Divides the byte offset by the element size to get a flat index, then splits that by the
// header's dimensions. With sizes 2, 3, 4 and flat index 18 this gives 18/12 = 1, (18/4)%3 = 1 and
// 18%4 = 2, so "[1][1][2]". What is left inside the element selects the member.
int ScriptArrayIndexText(ScriptContext*, uint32_t type, int slot, int size, char* buffer, int32_t offset) {
  if (!buffer || size < 20) return 0;
  buffer[0] = 0;
  char* cur = buffer;
  const char* end = buffer + size;
  const ScriptGlobalSlot* s = Script_GlobalSlot(slot);
  uint32_t elementType = type & ~STF_ARRAY;
  bool element = false;
  if ((type & STF_ARRAY) && s) {
    const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(s->value.payload, sizeof(tArrayHeader)));
    if (h) {
      elementType = h->type;
      // With a zero data field the offset is taken from the header's start, so the header's size
      // comes off first. An address inside the header turns negative and gets no index.
      if (h->data == 0) offset -= int32_t(sizeof(tArrayHeader));
      int32_t d = ScriptMem_ElementSize(h->type);
      int32_t s0 = h->size[0], s1 = h->size[1], s2 = h->size[2];
      if (d > 0 && s0 > 0 && offset >= 0) {
        int32_t f = offset / d;
        // A size of zero or less ends the dimension list; testing it first also keeps the
        // divisions below from dividing by zero.
        if (s1 <= 0) CursorPrintf(&cur, end, "[%d]", f);
        else if (s2 <= 0) CursorPrintf(&cur, end, "[%d][%d]", f / s1, f % s1);
        else CursorPrintf(&cur, end, "[%d][%d][%d]", f / (s1 * s2), (f / s2) % s1, f % s2);
        offset %= d;
        element = true;
      }
    }
  }
  const ScriptTypeDesc* d = ScriptTypeDescriptor(elementType & ~(STF_ARRAY | STF_PTR | STF_ENCODING));
  // Offset 0 of a plain structure is the structure itself and gets no member name. Behind an array
  // index, offset 0 does name the first member.
  if (d && d->memberCount > 0 && (element || offset != 0))
    if (const ScriptTypeMember* m = MemberAt(d, offset)) CursorPrintf(&cur, end, ".%s", m->name ? m->name : "");
  return 0;
}

int ReturnAddrToText(ScriptContext*, int32_t offset, int style, int size, char* buffer) {
  if (!buffer || size < 40) return 0;
  if (offset == -1) {
    Put(buffer, size, "Caller:DISPLAY");
    return 1;
  }
  if (offset < 0 || offset > int32_t(SCRIPT_CODE_SIZE)) {
    Put(buffer, size, "illegal code address");
    return 0;
  }
  if (const ScriptSymbol* p = ScriptFindProcByAddr(GetScriptContext(), offset)) {
    if (p->type & 0x8000) {
      snprintf(buffer, size_t(size), "&%s", p->name);
      return 1;
    }
  }
  // A call takes four bytes, the opcode and a 24-bit target, so a return address lies directly
  // behind one: for offset 100 the opcode is looked for at 96. Only the two call opcodes count as
  // proof of a return address.
  const uint8_t* call = offset >= 4 ? ScriptCodeView(uint32_t(offset - 4)) : nullptr;
  int line = CodeAddrToLine(uint32_t(offset));
  if (call && (*call == 0x73 || *call == 0x77) && line >= 0 && line < SCRIPT_LINE_MAP_SIZE) {
    if (style == 0) snprintf(buffer, size_t(size), "return_to_%d", line);
    else if (style == 1) snprintf(buffer, size_t(size), "return to line %d", line);
    else snprintf(buffer, size_t(size), "return to line \\cf9\\ul %d\\cf0\\ul0 ", line);
    return 1;
  }
  // Not preceded by a call, or without a usable line: described as an ordinary code address.
  CodeAddrToText(offset, buffer, size);
  return 1;
}

int DescribeScriptPointer(ScriptContext* ctx, const ScriptValue* v, int size, char* buffer) {
  if (!buffer || size < 40) return 0;
  buffer[0] = 0;
  if (!ctx) ctx = GetScriptContext();
  if (!v) {
    Put(buffer, size, "NULL");
    return 0;
  }
  if (!(v->type & STF_PTR)) {
    Put(buffer, size, "<not a pointer>");
    return 0;
  }
  const uint32_t a = v->payload;
  if (a == 0) {
    Put(buffer, size, "NULL");
    return 1;
  }
  char* cur = buffer;
  const char* end = buffer + size;
  // A used cell of the value stack.
  uint32_t stack0 = Script_CellOffset(ctx, 0);
  // Only cells below the current depth match; addresses in the unused part of the stack fall
  // through to the later tests.
  if (ctx && stack0 && a >= stack0 && a < stack0 + ctx->depth * sizeof(ScriptStackCell)) {
    int index = int((a - stack0) / sizeof(ScriptStackCell));
    // Cells are numbered relative to the current frame: with a frame base of 10, cell 12 reads
    // "&BP[2]" and cell 8 "&BP[-2]".
    CursorPrintf(&cur, end, "&BP[%d]", index - ctx->call.frameBase);
    return 1;
  }
  // A global slot.
  if (ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE)) {
    int slot = int((a - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE);
    uint32_t within = (a - SCRIPT_SPACE_GLOBALS) % SCRIPT_GLOBAL_SLOT_SIZE;
    const ScriptGlobalSlot* s = Script_GlobalSlot(slot);
    // An unnamed slot still gets a text, but the result is 0, so callers must not take 0 for an
    // empty buffer.
    if (!s->name[0]) {
      CursorPrintf(&cur, end, "&var[%d]", slot);
      return 0;
    }
    CursorPrintf(&cur, end, "&%s", s->name);
    if (within) CursorPrintf(&cur, end, ",offs=%+d", int(within));
    return 1;
  }
  // The run-time area: handler arguments, CAN message buffers.
  if (ScriptSpace_InRange(a, SCRIPT_SPACE_RUNTIME, SCRIPT_RUNTIME_AREA_SIZE)) {
    uint32_t rel = a - SCRIPT_SPACE_RUNTIME;
    if (rel % kArgCellSize == 0 && rel / kArgCellSize < uint32_t(kRuntimeArgCells)) {
      CursorPrintf(&cur, end, "EventHandlerArg[%d], ", int(rel / kArgCellSize));
      // The nested call refuses less than 40 bytes. Comparing with v stops a cell that points to
      // itself, and longer chains end because each level leaves less room.
      if (end - cur >= 40) {
        const ScriptValue* arg = static_cast<const ScriptValue*>(ScriptSpace_At(a));
        if (arg && arg != v) DescribeScriptPointer(ctx, arg, int(end - cur), cur);
      }
      return 1;
    }
    for (uint32_t k = 0; k < 3; ++k) {
      // Only the exact start of one of three adjoining 20-byte buffers is shown as a message; an
      // address inside one falls to "&ptMem".
      if (a != SCRIPT_RT_CANMSG + 20 * k) continue;
      CursorAppendText(&cur, end, "CAN:");
      CanMsgToText(static_cast<const uint8_t*>(ScriptSpace_Span(a, 20)), 0, 0, int(end - cur), cur,
                   ctx ? ctx->canTimeOffset : 0);
      return 1;
    }
    CursorPrintf(&cur, end, "&ptMem[%d]", int(rel));
    return 1;
  }
  // The display variables' definitions and values.
  bool defs = ScriptSpace_InRange(a, SCRIPT_SPACE_DISPLAY_DEFS, SCRIPT_SPACE_DISPLAY_DEFS_SIZE);
  if (defs || ScriptSpace_InRange(a, SCRIPT_SPACE_DISPLAY_VALUES, SCRIPT_SPACE_DISPLAY_VALUES_SIZE)) {
    uint32_t rel = a - (defs ? SCRIPT_SPACE_DISPLAY_DEFS : SCRIPT_SPACE_DISPLAY_VALUES);
    uint32_t size = defs ? SCRIPT_DISPLAY_DEF_SIZE : SCRIPT_DISPLAY_VALUE_SIZE;
    // Definitions and values share one index, so a value's address is also named through its
    // definition.
    const EEP_VarDef* def = VAR_GetDef(int(rel / size));
    char name[MAX_VAR_NAME_LENGTH + 1] = "";
    if (def) STR_CopyN(name, def->name, int(sizeof name));
    CursorPrintf(&cur, end, "&%s[%s]", defs ? "DisplayVarDef" : "DisplayVarValue", name);
    if (rel % size) CursorPrintf(&cur, end, ",offs=%+d", int(rel % size));
    return 1;
  }
  // The heap: the run and its owner.
  if (ScriptHeap_Contains(a)) {
    uint32_t start = 0;
    int32_t runSize = 0, owner = 0;
    if (!ScriptHeap_FindBlock(a, &start, &runSize, &owner)) {
      Put(buffer, size, "<unresolvable ptr (HEAP)>");
      return 1;
    }
    if (owner >= 0 && owner < int32_t(SCRIPT_GLOBAL_SLOTS)) {
      const ScriptGlobalSlot* s = Script_GlobalSlot(owner);
      if (s->name[0]) CursorPrintf(&cur, end, "&%s", s->name);
      if (s->kind == 1 || s->kind == 3) {
        char index[64];
        // Arrays are measured from the payload, where the header lies, because
        // ScriptArrayIndexText allows for the header itself. Other blocks are measured from the
        // start of the run.
        int32_t base = (s->value.type & STF_ARRAY) ? int32_t(a - s->value.payload) : int32_t(a - start);
        ScriptArrayIndexText(ctx, s->value.type, owner, sizeof index, index, base);
        CursorAppendText(&cur, end, index);
      }
      return 1;
    }
    if (owner == OWNER_STACK) {
      CursorPrintf(&cur, end, ", %s on stack, %d bytes", ScriptTypeShortName(v->type), int(runSize));
      return 1;
    }
  }
  // The compiled code.
  if (ctx && a >= ctx->codeStart && a - ctx->codeStart < ctx->codeSize)
    return ReturnAddrToText(ctx, int32_t(a - ctx->codeStart), 1, size, buffer);
  // A raw pointer that matched no region is still accepted and shown by its type name alone; other
  // pointer types end as invalid.
  if ((v->type & STF_PTR) == STF_RAWPTR) {
    Put(buffer, size, ScriptTypeShortName(v->type));
    return 1;
  }
  Put(buffer, size, "<invalid ptr>");
  return 0;
}
