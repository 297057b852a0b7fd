#include "terminal/script/script_vm.h"
#include "terminal/script/script_vm_run.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_console.h"
#include "terminal/script/script_trace_component.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_run_access.h"
#include "terminal/script/script_libraries.h"
#include "terminal/script/script_run_arith.h"
#include "terminal/script/script_run_conv.h"
#include "terminal/script/script_run_flow.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_waits.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_types.h"

namespace script_vm_detail {
ScriptRunHandler RunTable[256];
}  // namespace script_vm_detail

namespace {
using script_vm_detail::RunTable;

bool RunTableBuilt = false;

// Opcodes the full-speed loop runs in place for plain int (and float) cells. Each case does exactly what
// the opcode's handler does on that path; any other cell type, a full or short stack, an out-of-range
// slot or jump target hands the instruction, untouched, to the handler, which also raises the errors.
// FastTable marks the opcodes whose slot still holds the very handler a case copies.
uint8_t FastTable[256];
// Counts the builds of the dispatch tables, so that the full-speed loop knows when to take them again.
uint32_t RunTableGeneration = 0;

constexpr uint8_t FastOpcodes[] = {
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0x14, 0x13, 0x16, 0x15, 0x40, 0x41, 0x42, 0x43, 0x4A, 0x4B, 0x44, 0x45, 0x46,
  0x47, 0x4C, 0x4D, 0x24, 0x25, 0x26, 0x28, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x04, 0x96, 0x06, 0x83, 0x94,
  0x91, 0x78, 0x70, 0x74, 0x73, 0x77, 0x71, 0x72, 0x75, 0x76, 0x87, 0x97, 0x8F, 0xAB, 0x17, 0x18,
  0x60, 0x61, 0x62, 0x63,
};

// The decoded form of the code the full-speed loop runs: one entry per instruction, in code order, with
// its operands read and its jump targets turned into entry indices. An entry may stand for a run of
// instructions (a fused entry); the entries of the instructions inside the run stay as they are, so a
// jump into the middle of the run, a slice end before it and a fused case that meets anything but the
// plain int path all go on with single instructions. Every entry keeps the code offset it came from, so
// the program counter is exact whenever the loop stops or calls a handler.
enum PlainCode : uint16_t {
  P_HANDLER = 0, P_PUSH_INT, P_PUSH_GLOBAL, P_STORE_GLOBAL, P_PUSH_FRAME, P_STORE_FRAME,
  P_ADD, P_SUB, P_MUL, P_MOD, P_GE, P_LE, P_EQ, P_NE, P_GT, P_LT,   // the ten binary operators, in order
  P_JUMP, P_POP_JUMP_IF_ZERO, P_FOR_TEST, P_DROP_N, P_PROC_ENTRY, P_RESYNC,
  P_CALL, P_END_ROUTINE, P_RETURN_VALUE, P_NOTHING, P_READ_ELEMENT, P_WRITE_ELEMENT, P_PUSH_STRING, P_COUNT
};
constexpr int kBinops = 10;
// Fused runs: (kind * 10 + operator) above the plain codes; the for test with constant end and step last.
// S stands for a push of an int constant, a global or a local.
enum FusedKind : uint16_t {
  FK_SS_OP = 0,       // S S op             -> push (s1 op s2)
  FK_S_OP,            // S op               -> top = top op s
  FK_SS_OP_STORE,     // S S op store-global
  FK_S_OP_STORE,      // S op store-global
  FK_OP_STORE,        // op store-global
  FK_SS_OP_JUMPZ,     // S S op pop-jump-if-zero
  FK_KINDS
};
constexpr uint16_t F_FOR_CONST = P_COUNT + FK_KINDS * kBinops;   // push end, push step, for test
// The loop's way back: jump, S S add store-global (the increment), push end, push step, for test.
constexpr uint16_t F_FOR_NEXT = F_FOR_CONST + 1;
// A call and the entry of the routine it calls.
constexpr uint16_t F_CALL_ENTRY = F_FOR_NEXT + 1;
// One push per index (S, or S S for two dimensions) and the element read or write they feed.
constexpr uint16_t F_INDEX_READ = F_CALL_ENTRY + 1;
constexpr uint16_t F_INDEX_WRITE = F_INDEX_READ + 1;
// S S S op1 op2 -> push (s1 op2 (s2 op1 s3)): ten codes by op2, op1 read from the entry.
constexpr uint16_t F_SSS_OP_OP = F_INDEX_WRITE + 1;
// push-global g, push a string constant, add, store-global g: the constant appended to the global's
// text in its own block.
constexpr uint16_t F_STR_APPEND = F_SSS_OP_OP + kBinops;
// Statement-sized runs made of the runs above:
// S, an element read (S or S S, read), op store-global: global = s op element.
constexpr uint16_t F_S_READ_OP_STORE = F_STR_APPEND + 1;
// An element read, S op, an element write: element' = element op s.
constexpr uint16_t F_READ_S_OP_WRITE = F_S_READ_OP_STORE + 1;
// S, an element write: element = s.
constexpr uint16_t F_S_WRITE = F_READ_S_OP_WRITE + 1;
// (nothing,) jump, S S op pop-jump-if-zero: a while loop's way back and its test.
constexpr uint16_t F_JUMP_TEST = F_S_WRITE + 1;
// An element read, another, op, an element write, all of one dimension: element'' = element op element'.
constexpr uint16_t F_READ_READ_OP_WRITE = F_JUMP_TEST + 1;
constexpr uint16_t kCodeCount = F_READ_READ_OP_WRITE + 1;
constexpr uint16_t FusedCode(int kind, int binop) { return uint16_t(P_COUNT + kind * kBinops + binop); }

enum SourceKind : uint8_t { SK_INT = 0, SK_GLOBAL = 1, SK_FRAME = 2 };
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// The longest text a string value holds.
constexpr uint32_t kLongestText = 32767;

struct VmEntry {
  const void* run;      // case of the entry (fused or plain)
  const void* plain;    // case of its first instruction alone
  uint32_t pc;          // code offset of the first instruction
  uint32_t next;        // entry after the run
  uint32_t plainNext;   // entry after the first instruction
  uint32_t target;      // jump target or loop exit of the first instruction
  uint32_t alt;         // the run's jump target
  int32_t a;            // operand of the first instruction: value, slot, frame index, count
  int32_t v1, v2, v3, v4, v5;   // the run's sources (values, slots or frame indices) ...
  uint8_t k1, k2, k3, k4, k5;   // ... and their kinds
  uint8_t op1, op2;             // operators of a run that reads them from the entry
  uint32_t aux, aux2;           // a second and a third element entry of the run
  uint16_t count;       // instructions the run stands for
  int32_t slot;         // the run's stored global or for variable
  int32_t forSlot;      // the for variable of the loop's way back
  int32_t x, y;         // constant end and step of a for test
  uint16_t runCode, plainCode;
  uint32_t length;      // bytes of the first instruction
  // A structure member's place, found once per element type (the types belong to the compiled code,
  // which the decoded form outlives never): the type it was found for, the element's size (0: the
  // handler must look) and the member's offset.
  mutable uint32_t memberOfType;
  mutable int32_t memberStride, memberOffset;
  // The array type an element access last found its element in (0: none yet), with that element's
  // stride, offset and size: the same type is looked up again by the short path of ElementFast.
  mutable uint32_t fastType;
  mutable int32_t fastStride, fastOffset, fastSize;
  // next, plainNext, target and alt as entries, set once the table is complete.
  const VmEntry *nextEntry, *plainNextEntry, *targetEntry, *altEntry, *auxEntry, *aux2Entry;
};

struct DecodedCode {
  std::vector<VmEntry> ops;
  std::vector<uint32_t> indexOf;   // code offset -> entry, kNoEntry between instructions
  uint32_t start = 0, size = 0, codeGeneration = 0, tableGeneration = 0;
  bool built = false;
};
DecodedCode Decoded;

// Reads the instruction at `p` as a plain case; false when the handler must run it.
bool DecodePlain(const uint8_t* p, uint32_t avail, uint32_t size, VmEntry* e) {
  const uint8_t op = p[0];
  uint32_t len = 1;
  uint16_t code = P_HANDLER;
  int32_t a = 0;
  uint32_t target = 0;
  switch (op) {
    case 0xC0: code = P_PUSH_INT; a = 0; break;
    case 0xC1: code = P_PUSH_INT; a = 1; break;
    case 0xC2: code = P_PUSH_INT; len = 2; break;
    case 0xC3: code = P_PUSH_INT; len = 3; break;
    case 0xC4: code = P_PUSH_INT; len = 5; break;
    case 0x14: code = P_PUSH_GLOBAL; len = 2; break;
    case 0x13: code = P_PUSH_GLOBAL; len = 3; break;
    case 0x16: code = P_STORE_GLOBAL; len = 2; break;
    case 0x15: code = P_STORE_GLOBAL; len = 3; break;
    case 0x40: case 0x41: case 0x42: case 0x43: code = P_PUSH_FRAME; a = op - 0x40; break;
    case 0x4A: case 0x4B: code = P_PUSH_FRAME; len = 2; break;
    case 0x44: case 0x45: case 0x46: case 0x47: code = P_STORE_FRAME; a = op - 0x44; break;
    case 0x4C: case 0x4D: code = P_STORE_FRAME; len = 2; break;
    case 0x24: code = P_ADD; break;
    case 0x25: code = P_SUB; break;
    case 0x26: code = P_MUL; break;
    case 0x28: code = P_MOD; break;
    case 0x2A: code = P_GE; break;
    case 0x2B: code = P_LE; break;
    case 0x2C: code = P_EQ; break;
    case 0x2D: code = P_NE; break;
    case 0x2E: code = P_GT; break;
    case 0x2F: code = P_LT; break;
    case 0x04: case 0x96: code = P_JUMP; len = 4; break;
    case 0x06: case 0x83: case 0x94: code = P_POP_JUMP_IF_ZERO; len = 4; break;
    case 0x91: code = P_FOR_TEST; len = 6; break;
    case 0x78: code = P_DROP_N; len = 2; break;
    case 0x70: case 0x74: code = P_PROC_ENTRY; len = 3; break;
    case 0x73: case 0x77: code = P_CALL; len = 4; break;
    case 0x71: case 0x72: case 0x75: code = P_END_ROUTINE; break;
    case 0x76: code = P_RETURN_VALUE; break;
    case 0x87: case 0x97: case 0x8F: case 0xAB: code = P_NOTHING; break;
    case 0x60: case 0x61: case 0x62: case 0x63: {
      // A string constant: length byte (the text, its end byte and the length byte itself), the text.
      // Only a constant of at least one character is read here: the text's offset, its length (up to
      // an end byte inside it, as the push copies it) and its encoding.
      if (avail < 2 || p[1] < 3 || uint32_t(p[1]) + 1 > avail) return false;
      code = P_PUSH_STRING;
      len = 1 + uint32_t(p[1]);
      const char* text = reinterpret_cast<const char*>(p + 2);
      e->x = int32_t(text - reinterpret_cast<const char*>(ScriptSpaceArena));
      e->y = int32_t(strnlen(text, size_t(p[1] - 2)));
      if (e->y == 0) return false;
      e->op1 = uint8_t(op - 0x60);
      break;
    }
    case 0x17: case 0x18: {
      // An element of a global array by one index per dimension (int or byte elements), or an int
      // member of an element of a one-dimensional array of structures: length byte, 24-bit slot, the
      // selectors. A read must not be followed by a step suffix.
      if (avail < 6) return false;
      const uint32_t selectors = uint32_t(p[1]) - 4;
      if (selectors < 1 || selectors > 2 || avail < 1 + 4 + selectors) return false;
      if (p[4] != 0) return false;   // slots lie below 0x10000: the reference's top byte is 0
      int32_t dims = 0, member = -1;
      if (p[5] != SCRIPT_SEL_INDEX) return false;
      if (selectors == 1 || p[6] == SCRIPT_SEL_INDEX) {
        dims = int32_t(selectors);
      } else if (p[6] < 224) {
        dims = 1;
        member = p[6];
      } else {
        return false;
      }
      len = 1 + 4 + selectors;
      if (op == 0x17 && avail > len && (p[len] == 0x21 || p[len] == 0x22)) return false;
      code = op == 0x17 ? P_READ_ELEMENT : P_WRITE_ELEMENT;
      a = int32_t(ScriptVm_U16(p + 2));
      e->x = dims;
      e->y = member;
      break;
    }
    default: return false;
  }
  if (!FastTable[op] || len > avail) return false;
  switch (op) {
    case 0xC2: a = int8_t(p[1]); break;
    case 0xC3: a = ScriptVm_S16(p + 1); break;
    case 0xC4: a = int32_t(ScriptVm_U32(p + 1)); break;
    case 0x14: case 0x16: a = int8_t(p[1]); break;
    case 0x13: case 0x15: a = ScriptVm_S16(p + 1); break;
    case 0x4A: case 0x4C: a = p[1]; break;
    case 0x4B: case 0x4D: a = -int32_t(p[1]); break;
    case 0x04: case 0x96: case 0x06: case 0x83: case 0x94: case 0x73: case 0x77: target = ScriptVm_U24(p + 1); break;
    case 0x91: a = int32_t(ScriptVm_U16(p + 1)); target = ScriptVm_U24(p + 3); break;
    case 0x78: a = p[1]; break;
    default: break;
  }
  // Out-of-range slots and jump targets raise their errors in the handler.
  if ((code == P_PUSH_GLOBAL || code == P_STORE_GLOBAL || code == P_FOR_TEST || code == P_READ_ELEMENT ||
       code == P_WRITE_ELEMENT) && uint32_t(a) >= SCRIPT_GLOBAL_SLOTS)
    return false;

  if ((code == P_JUMP || code == P_POP_JUMP_IF_ZERO || code == P_FOR_TEST || code == P_CALL) && target >= size)
    return false;
  // An instruction that can leave the program counter where it was ends its slice there (as in the
  // debug loop): the handler path takes it.
  if ((code == P_JUMP || code == P_POP_JUMP_IF_ZERO || code == P_FOR_TEST) && target == e->pc) return false;
  // A call must lead to a routine's entry; anything else is the handler's error.
  if (code == P_CALL) {
    const uint8_t at = (p - e->pc)[target];
    if (at != 0x70 && at != 0x74) return false;
  }
  e->plainCode = code;
  e->a = a;
  e->target = target;   // a code offset until the entries are linked
  e->length = len;
  return true;
}

bool IsSource(uint16_t c) { return c == P_PUSH_INT || c == P_PUSH_GLOBAL || c == P_PUSH_FRAME; }
bool IsBinop(uint16_t c) { return c >= P_ADD && c <= P_LT; }
uint8_t SourceKindOf(uint16_t c) { return c == P_PUSH_INT ? SK_INT : c == P_PUSH_GLOBAL ? SK_GLOBAL : SK_FRAME; }

// Builds the decoded form of the context's code (the dispatch tables must be built).
void BuildDecoded(const ScriptContext* ctx) {
  DecodedCode& d = Decoded;
  const uint32_t start = ctx->codeStart, size = ctx->codeSize;
  d.ops.clear();
  d.indexOf.assign(size_t(size) + 1, kNoEntry);
  const uint8_t* code = ScriptSpaceArena + start;
  for (uint32_t off = 0; off < size;) {
    VmEntry e{};
    e.pc = off;
    e.count = 1;
    if (!DecodePlain(code + off, size - off, size, &e)) {
      e.plainCode = P_HANDLER;
      uint32_t next = ScriptNextInstruction(start + off);
      e.length = next > start + off ? next - (start + off) : 0;
    }
    d.indexOf[off] = uint32_t(d.ops.size());
    d.ops.push_back(e);
    if (e.length == 0 || e.length > size - off) break;
    off += e.length;
  }
  const uint32_t walked = uint32_t(d.ops.size());
  // Offsets that start no decoded instruction (the code end among them) get an entry that hands the
  // program counter back to the handler path.
  auto entryAt = [&](uint32_t off) -> uint32_t {
    if (off <= size && d.indexOf[off] != kNoEntry) return d.indexOf[off];
    VmEntry r{};
    r.pc = off;
    r.plainCode = P_RESYNC;
    r.count = 0;
    d.ops.push_back(r);
    uint32_t idx = uint32_t(d.ops.size() - 1);
    if (off == size) d.indexOf[off] = idx;
    return idx;
  };
  entryAt(size);
  // (entryAt may grow the table: entries are reached by index here.)
  for (uint32_t i = 0; i < walked; ++i) {
    const uint32_t end = d.ops[i].pc + d.ops[i].length;
    const uint32_t next = d.ops[i].length ? entryAt(end) : entryAt(size);
    d.ops[i].plainNext = next;
    const uint16_t c = d.ops[i].plainCode;
    if (c == P_CALL) d.ops[i].a = ScriptProcIdAt(const_cast<ScriptContext*>(ctx), d.ops[i].target);
    if (c == P_JUMP || c == P_POP_JUMP_IF_ZERO || c == P_FOR_TEST || c == P_CALL) {
      const uint32_t target = entryAt(d.ops[i].target);
      d.ops[i].target = target;
    }
  }
  for (VmEntry& e : d.ops) {
    e.runCode = e.plainCode;
    e.next = e.plainNext;
  }
  // Fusion: the longest known run starting at each instruction.
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& e = d.ops[i];
    auto c = [&](uint32_t k) { return i + k < walked ? d.ops[i + k].plainCode : uint16_t(P_HANDLER); };
    auto at = [&](uint32_t k) -> const VmEntry& { return d.ops[i + k]; };
    auto sources = [&](int n) {
      e.k1 = SourceKindOf(at(0).plainCode);
      e.v1 = at(0).a;
      if (n == 2) {
        e.k2 = SourceKindOf(at(1).plainCode);
        e.v2 = at(1).a;
      }
    };
    auto isElement = [&](uint32_t k, int32_t dims) {
      return (c(k) == P_READ_ELEMENT || c(k) == P_WRITE_ELEMENT) && at(k).x == dims;
    };
    if (c(0) == P_PUSH_GLOBAL && c(1) == P_PUSH_STRING && c(2) == P_ADD && c(3) == P_STORE_GLOBAL &&
        at(3).a == e.a) {
      e.slot = e.a;
      e.x = at(1).x;
      e.y = at(1).y;
      e.op1 = at(1).op1;
      e.runCode = F_STR_APPEND;
      e.count = 4;
      e.next = at(3).plainNext;
    } else if (IsSource(c(0)) && isElement(1, 1)) {
      sources(1);
      e.runCode = c(1) == P_READ_ELEMENT ? F_INDEX_READ : F_INDEX_WRITE;
      e.count = 2;
      e.alt = i + 1;
      e.next = at(1).plainNext;
    } else if (IsSource(c(0)) && IsSource(c(1)) && isElement(2, 2)) {
      sources(2);
      e.runCode = c(2) == P_READ_ELEMENT ? F_INDEX_READ : F_INDEX_WRITE;
      e.count = 3;
      e.alt = i + 2;
      e.next = at(2).plainNext;
    } else if (IsSource(c(0)) && IsSource(c(1)) && IsSource(c(2)) && IsBinop(c(3)) && IsBinop(c(4))) {
      sources(2);
      e.k3 = SourceKindOf(at(2).plainCode);
      e.v3 = at(2).a;
      e.op1 = uint8_t(c(3) - P_ADD);
      e.op2 = uint8_t(c(4) - P_ADD);
      e.runCode = uint16_t(F_SSS_OP_OP + e.op2);
      e.count = 5;
      e.next = at(4).plainNext;
    } else if (IsSource(c(0)) && IsSource(c(1)) && IsBinop(c(2)) && c(3) == P_STORE_GLOBAL) {
      sources(2);
      e.slot = at(3).a;
      e.runCode = FusedCode(FK_SS_OP_STORE, c(2) - P_ADD);
      e.count = 4;
      e.next = at(3).plainNext;
    } else if (IsSource(c(0)) && IsSource(c(1)) && IsBinop(c(2)) && c(3) == P_POP_JUMP_IF_ZERO) {
      sources(2);
      e.runCode = FusedCode(FK_SS_OP_JUMPZ, c(2) - P_ADD);
      e.count = 4;
      e.next = at(3).plainNext;
      e.alt = at(3).target;
    } else if (c(0) == P_PUSH_INT && c(1) == P_PUSH_INT && c(2) == P_FOR_TEST) {
      e.x = at(0).a;
      e.y = at(1).a;
      e.slot = at(2).a;
      e.runCode = F_FOR_CONST;
      e.count = 3;
      e.next = at(2).plainNext;
      e.alt = at(2).target;
    } else if (IsSource(c(0)) && IsSource(c(1)) && IsBinop(c(2))) {
      sources(2);
      e.runCode = FusedCode(FK_SS_OP, c(2) - P_ADD);
      e.count = 3;
      e.next = at(2).plainNext;
    } else if (IsSource(c(0)) && IsBinop(c(1)) && c(2) == P_STORE_GLOBAL) {
      sources(1);
      e.slot = at(2).a;
      e.runCode = FusedCode(FK_S_OP_STORE, c(1) - P_ADD);
      e.count = 3;
      e.next = at(2).plainNext;
    } else if (IsSource(c(0)) && IsBinop(c(1))) {
      sources(1);
      e.runCode = FusedCode(FK_S_OP, c(1) - P_ADD);
      e.count = 2;
      e.next = at(1).plainNext;
    } else if (IsBinop(c(0)) && c(1) == P_STORE_GLOBAL) {
      e.slot = at(1).a;
      e.runCode = FusedCode(FK_OP_STORE, c(0) - P_ADD);
      e.count = 2;
      e.next = at(1).plainNext;
    }
  }
  // A call takes the routine's entry along.
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& call = d.ops[i];
    if (call.plainCode != P_CALL || d.ops[call.target].plainCode != P_PROC_ENTRY) continue;
    call.runCode = F_CALL_ENTRY;
    call.count = 2;
    call.next = d.ops[call.target].plainNext;
  }
  // A jump to a loop's increment and test takes them along (the entries it jumps to stay as they are).
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& j = d.ops[i];
    if (j.plainCode != P_JUMP || j.runCode != P_JUMP) continue;
    const VmEntry& inc = d.ops[j.target];
    if (inc.runCode != FusedCode(FK_SS_OP_STORE, 0)) continue;
    const VmEntry& test = d.ops[inc.next];
    if (test.runCode != F_FOR_CONST) continue;
    j.k1 = inc.k1;
    j.v1 = inc.v1;
    j.k2 = inc.k2;
    j.v2 = inc.v2;
    j.slot = inc.slot;
    j.x = test.x;
    j.y = test.y;
    j.forSlot = test.slot;
    j.next = test.next;
    j.alt = test.alt;
    j.count = uint16_t(1 + inc.count + test.count);
    j.runCode = F_FOR_NEXT;
  }
  // Statement-sized runs. Each takes the fields it needs from the runs it is made of; those stay as
  // they are for jumps into them and for the fallback.
  auto inRange = [](uint16_t c, uint16_t first) { return c >= first && c < first + kBinops; };
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& e = d.ops[i];
    const bool plainSource = e.runCode == e.plainCode && IsSource(e.plainCode) && i + 1 < walked;
    if (plainSource && d.ops[i + 1].runCode == F_INDEX_READ &&
        inRange(d.ops[d.ops[i + 1].next].runCode, FusedCode(FK_OP_STORE, 0))) {
      const VmEntry& r = d.ops[i + 1];
      const VmEntry& st = d.ops[r.next];
      e.k1 = SourceKindOf(e.plainCode);
      e.v1 = e.a;
      e.k2 = r.k1;
      e.v2 = r.v1;
      e.k3 = r.k2;
      e.v3 = r.v2;
      e.alt = r.alt;
      e.op1 = uint8_t(st.runCode - FusedCode(FK_OP_STORE, 0));
      e.slot = st.slot;
      e.count = uint16_t(1 + r.count + st.count);
      e.next = st.next;
      e.runCode = F_S_READ_OP_STORE;
    } else if (plainSource && d.ops[i + 1].runCode == F_INDEX_WRITE) {
      const VmEntry& w = d.ops[i + 1];
      e.k1 = SourceKindOf(e.plainCode);
      e.v1 = e.a;
      e.k2 = w.k1;
      e.v2 = w.v1;
      e.k3 = w.k2;
      e.v3 = w.v2;
      e.alt = w.alt;
      e.count = uint16_t(1 + w.count);
      e.next = w.next;
      e.runCode = F_S_WRITE;
    } else if (e.runCode == F_INDEX_READ && inRange(d.ops[e.next].runCode, FusedCode(FK_S_OP, 0)) &&
               d.ops[d.ops[e.next].next].runCode == F_INDEX_WRITE) {
      const VmEntry& o = d.ops[e.next];
      const VmEntry& w = d.ops[o.next];
      e.k3 = o.k1;
      e.v3 = o.v1;
      e.op1 = uint8_t(o.runCode - FusedCode(FK_S_OP, 0));
      e.k4 = w.k1;
      e.v4 = w.v1;
      e.k5 = w.k2;
      e.v5 = w.v2;
      e.aux = w.alt;
      e.count = uint16_t(e.count + o.count + w.count);
      e.next = w.next;
      e.runCode = F_READ_S_OP_WRITE;
    } else if (e.runCode == F_INDEX_READ && d.ops[e.alt].x == 1 && d.ops[e.next].runCode == F_INDEX_READ &&
               d.ops[d.ops[e.next].alt].x == 1 && IsBinop(d.ops[d.ops[e.next].next].runCode) &&
               d.ops[d.ops[d.ops[e.next].next].plainNext].runCode == F_INDEX_WRITE &&
               d.ops[d.ops[d.ops[d.ops[e.next].next].plainNext].alt].x == 1) {
      const VmEntry& r2 = d.ops[e.next];
      const VmEntry& o = d.ops[r2.next];
      const VmEntry& w = d.ops[o.plainNext];
      e.k2 = r2.k1;
      e.v2 = r2.v1;
      e.aux = r2.alt;
      e.op1 = uint8_t(o.runCode - P_ADD);
      e.k3 = w.k1;
      e.v3 = w.v1;
      e.aux2 = w.alt;
      e.count = uint16_t(e.count + r2.count + 1 + w.count);
      e.next = w.next;
      e.runCode = F_READ_READ_OP_WRITE;
    }
  }
  // A jump back to a while loop's test takes the test along; so does a nothing before such a jump or
  // before a for loop's way back.
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& j = d.ops[i];
    if (j.plainCode != P_JUMP || j.runCode != P_JUMP) continue;
    const VmEntry& t = d.ops[j.target];
    if (!inRange(t.runCode, FusedCode(FK_SS_OP_JUMPZ, 0))) continue;
    j.k1 = t.k1;
    j.v1 = t.v1;
    j.k2 = t.k2;
    j.v2 = t.v2;
    j.op1 = uint8_t(t.runCode - FusedCode(FK_SS_OP_JUMPZ, 0));
    j.count = uint16_t(1 + t.count);
    j.next = t.next;
    j.alt = t.alt;
    j.runCode = F_JUMP_TEST;
  }
  for (uint32_t i = 0; i + 1 < walked; ++i) {
    VmEntry& e = d.ops[i];
    if (e.plainCode != P_NOTHING || e.runCode != P_NOTHING) continue;
    const VmEntry& n = d.ops[e.plainNext];
    if (n.runCode != F_JUMP_TEST && n.runCode != F_FOR_NEXT) continue;
    VmEntry run = n;
    run.pc = e.pc;
    run.plainCode = e.plainCode;
    run.plainNext = e.plainNext;
    run.a = e.a;
    run.target = e.target;
    run.length = e.length;
    run.count = uint16_t(n.count + 1);
    e = run;
  }
  d.start = start;
  d.size = size;
  d.codeGeneration = ScriptCodeGeneration;
  d.tableGeneration = RunTableGeneration;
  d.built = true;
}

// How an element found in place is read and written.
enum ElementKind : uint32_t { EK_INT = 0, EK_BYTE = 1, EK_CHAR = 2 };

// The address and kind of the element of a global that the `dims` int indices on top of the stack (the
// first index on top) designate: an int or byte array element, an int member of an element of an array
// of structures, a character of a string. Found exactly as the access handlers find it; false whenever
// the handler must look: another type or shape, a member with its own accessor, a header that keeps its
// elements elsewhere, an empty string, an index out of range, an element outside the heap.
bool ElementAddress(const VmEntry* e, const ScriptStackCell* sp, const ScriptStackCell* stack, uint32_t* out,
                    uint32_t* kind) {
  const int32_t slot = e->a, dims = e->x, member = e->y;
  const ScriptValue& v = ScriptVm_Slot(uint32_t(slot))->value;
  if (sp - stack < dims) return false;
  if (dims == 1 && member < 0 && ScriptBaseType(v.type) == ST_STRING) {
    const char* text = ScriptSpace_Text(v.payload);
    if (!text || !*text) return false;
    int32_t cap = ScriptHeap_StrCapacity(v.payload);
    if (cap <= 0) cap = int32_t(ScriptSpace_TextLen(v.payload, 32767)) + 1;
    const ScriptValue& i = sp[-1].value;
    if (i.type != ST_INT || int32_t(i.payload) < 0 || int32_t(i.payload) >= cap) return false;
    const uint32_t a = v.payload + i.payload;
    if (!ScriptSpace_InRange(a, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return false;
    *out = a;
    *kind = EK_CHAR;
    return true;
  }
  const uint32_t shape = dims == 1 ? STF_DIM1 : STF_DIM1 | STF_DIM2;
  const uint32_t t = v.type & ~STF_ENCODING;
  if ((t & ~0xFFu) != shape) return false;
  int64_t stride, offset = 0;
  uint32_t esize;
  if (member < 0) {
    if ((t & 0xFF) != ST_INT && (t & 0xFF) != ST_BYTE) return false;
    esize = stride = (t & 0xFF) == ST_INT ? 4 : 1;
  } else {
    if ((t & 0xFF) < 0x20) return false;
    if (e->memberOfType != t) {
      e->memberOfType = t;
      e->memberStride = 0;
      const ScriptTypeDesc* d = ScriptTypeDescriptor(t & 0xFF);
      if (d && member < d->memberCount && d->members) {
        const ScriptTypeMember* m = &d->members[member];
        const int32_t elementSize = ScriptMem_ElementSize(t & 0xFF);
        if ((m->type & ~STF_DYNAMIC) == ST_INT && !ScriptMemberAccessor(m) && elementSize > 0) {
          e->memberStride = elementSize;
          e->memberOffset = int32_t(m->offset);
        }
      }
    }
    if (e->memberStride <= 0) return false;
    stride = e->memberStride;
    offset = e->memberOffset;
    esize = 4;
  }
  // Arrays in the heap only (where the pointer check always passes).
  if ((v.payload & 3) || !ScriptSpace_InRange(v.payload, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return false;
  const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(v.payload, sizeof(tArrayHeader)));
  if (!h || h->data != 0) return false;
  int64_t index = 0;
  for (int32_t k = 0; k < dims; ++k) {
    const ScriptValue& i = sp[-1 - k].value;
    if (i.type != ST_INT || int32_t(i.payload) < 0 || int32_t(i.payload) >= h->size[k]) return false;
    index = k == 0 ? int32_t(i.payload) : index * h->size[k] + int32_t(i.payload);
  }
  const int64_t at = int64_t(v.payload) + int64_t(sizeof(tArrayHeader)) + index * stride + offset;
  if (at <= 0 || at + esize > int64_t(SCRIPT_SPACE_SIZE)) return false;
  const uint32_t a = uint32_t(at);
  if ((esize == 4 && (a & 3)) || !ScriptSpace_InRange(a, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE) ||
      !ScriptSpace_InRange(a + esize - 1, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE))
    return false;
  *out = a;
  *kind = esize == 4 ? EK_INT : EK_BYTE;
  e->fastType = v.type;
  e->fastStride = int32_t(stride);
  e->fastOffset = int32_t(offset);
  e->fastSize = int32_t(esize);
  return true;
}

// ElementAddress for an array of the type the entry last found an element in: the same checks, with
// the element's place already known. `first` is the index on top, `second` the one below it (two
// dimensions). False when ElementAddress must look.
inline bool ElementFast(const VmEntry* e, uint32_t first, uint32_t second, uint32_t* out, uint32_t* kind) {
  const ScriptValue& v = ScriptVm_Slot(uint32_t(e->a))->value;
  if (v.type != e->fastType || v.type == 0) return false;
  const uint32_t p = v.payload;
  if ((p & 3) || p - SCRIPT_SPACE_HEAP >= SCRIPT_SPACE_HEAP_SIZE || p > SCRIPT_SPACE_SIZE - sizeof(tArrayHeader))
    return false;
  const tArrayHeader* h = reinterpret_cast<const tArrayHeader*>(ScriptSpaceArena + p);
  if (h->data != 0 || int32_t(first) < 0 || int32_t(first) >= h->size[0]) return false;
  int64_t index = int32_t(first);
  if (e->x == 2) {
    if (int32_t(second) < 0 || int32_t(second) >= h->size[1]) return false;
    index = index * h->size[1] + int32_t(second);
  }
  const int64_t at = int64_t(p) + int64_t(sizeof(tArrayHeader)) + index * e->fastStride + e->fastOffset;
  const int32_t size = e->fastSize;
  if (at <= int64_t(SCRIPT_SPACE_HEAP) || at + size > int64_t(SCRIPT_SPACE_HEAP) + SCRIPT_SPACE_HEAP_SIZE ||
      (size == 4 && (at & 3)))
    return false;
  *out = uint32_t(at);
  *kind = size == 4 ? EK_INT : EK_BYTE;
  return true;
}

bool DecodedIsCurrent(const ScriptContext* ctx) {
  const DecodedCode& d = Decoded;
  return d.built && d.codeGeneration == ScriptCodeGeneration && d.tableGeneration == RunTableGeneration &&
         d.start == ctx->codeStart && d.size == ctx->codeSize;
}

// The plain int result of a binary operator (in the order of P_ADD..P_LT); false where the handler
// must run it (a zero divisor raises its error there; -1 would trap on INT_MIN).
inline bool IntBinop(int op, uint32_t a, uint32_t b, uint32_t* r) {
  switch (op) {
    case 0: *r = a + b; return true;
    case 1: *r = a - b; return true;
    case 2: *r = a * b; return true;
    case 3:
      if (b == 0 || b == 0xFFFFFFFFu) return false;
      *r = uint32_t(int32_t(a) % int32_t(b));
      return true;
    case 4: *r = int32_t(a) >= int32_t(b); return true;
    case 5: *r = int32_t(a) <= int32_t(b); return true;
    case 6: *r = a == b; return true;
    case 7: *r = a != b; return true;
    case 8: *r = int32_t(a) > int32_t(b); return true;
    default: *r = int32_t(a) < int32_t(b); return true;
  }
}

void EnsureRunTable() {
  if (!RunTableBuilt) ScriptBuildRunTable();
}

ScriptContext* ContextOf(ScriptExecState* st) {
  if (!st || st->context != SCRIPT_SPACE_CONTEXT) return nullptr;
  return GetScriptContext();
}

// The full-speed loop: no line tracking; it runs the decoded form, rebuilt whenever the code or the
// dispatch tables changed. The stack top and the stack peak live in locals while the plain and fused
// cases run in place, and go back to the context before any handler runs. A slice counts original
// instructions: a fused entry counts every instruction it stands for, and one that does not fit in the
// rest of the slice runs its first instruction alone, so slices end where they always did.
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n) {
#define SCRIPT_VM_BINOP_LABELS(prefix)                                                                   \
  &&prefix##0, &&prefix##1, &&prefix##2, &&prefix##3, &&prefix##4, &&prefix##5, &&prefix##6, &&prefix##7, \
      &&prefix##8, &&prefix##9
  static const void* const kCases[] = {
    &&handler, &&pushInt, &&pushGlobal, &&storeGlobal, &&pushFrame, &&storeFrame,
    &&opAdd, &&opSub, &&opMul, &&opMod, &&opGe, &&opLe, &&opEq, &&opNe, &&opGt, &&opLt,
    &&opJump, &&popJumpIfZero, &&forTest, &&dropN, &&procEntry, &&resync,
    &&callOp, &&endRoutine, &&returnValue, &&nothing, &&readElement, &&writeElement, &&handler,
    SCRIPT_VM_BINOP_LABELS(ssOp), SCRIPT_VM_BINOP_LABELS(sOp), SCRIPT_VM_BINOP_LABELS(ssOpStore),
    SCRIPT_VM_BINOP_LABELS(sOpStore), SCRIPT_VM_BINOP_LABELS(opStore), SCRIPT_VM_BINOP_LABELS(ssOpJumpZ),
    &&forConst, &&forNext, &&callEntry, &&indexRead, &&indexWrite, SCRIPT_VM_BINOP_LABELS(sssOpOp),
    &&strAppend, &&sReadOpStore, &&readSOpWrite, &&sWrite, &&jumpTest, &&readReadOpWrite,
  };
#undef SCRIPT_VM_BINOP_LABELS
  static_assert(sizeof kCases / sizeof kCases[0] == kCodeCount, "one case per code");

  if (!DecodedIsCurrent(ctx)) {
    BuildDecoded(ctx);
    VmEntry* const base = Decoded.ops.data();
    const uint32_t count = uint32_t(Decoded.ops.size());
    auto at = [&](uint32_t i) { return i < count ? base + i : base; };
    for (VmEntry& en : Decoded.ops) {
      en.run = kCases[en.runCode];
      en.plain = kCases[en.plainCode];
      en.nextEntry = at(en.next);
      en.plainNextEntry = at(en.plainNext);
      en.targetEntry = at(en.target);
      en.altEntry = at(en.alt);
      en.auxEntry = at(en.aux);
      en.aux2Entry = at(en.aux2);
    }
  }
  const uint32_t builtFor = Decoded.codeGeneration, tablesFor = Decoded.tableGeneration;
  VmEntry* const ops = Decoded.ops.data();
  const uint32_t* const indexOf = Decoded.indexOf.data();
  const uint8_t* const code = ScriptSpaceArena;
  const uint32_t start = ctx->codeStart, size = ctx->codeSize;
  ScriptStackCell* const stack = ctx->stack;
  ScriptStackCell* const stackEnd = stack + SCRIPT_STACK_CELLS;
  ScriptStackCell* sp = stack + ctx->depth;
  ScriptStackCell* peak = stack + ctx->stackPeak;
  const VmEntry* e = nullptr;
  uint32_t pc = ctx->codePtr - start;   // the caller checked it is inside the code

#define SCRIPT_VM_DISPATCH()                          \
  do {                                                \
    if (n < int(e->count)) goto shortSlice;           \
    n -= e->count;                                    \
    goto* e->run;                                     \
  } while (0)
#define SCRIPT_VM_GO(index) \
  do {                      \
    e = ops + (index);      \
    SCRIPT_VM_DISPATCH();   \
  } while (0)
#define SCRIPT_VM_GO_TO(entry) \
  do {                         \
    e = (entry);               \
    SCRIPT_VM_DISPATCH();      \
  } while (0)
#define SCRIPT_VM_NEXT() SCRIPT_VM_GO_TO(e->plainNextEntry)
  // A fused case that meets anything but its plain path runs its first instruction alone.
#define SCRIPT_VM_FALLBACK()   \
  do {                         \
    n += e->count - 1;         \
    goto* e->plain;            \
  } while (0)
  // Reads source k of a fused entry as an int; falls back when it is not one. A local must lie below the
  // stack top the run started with.
#define SCRIPT_VM_SOURCE(kind, v, out)                                                      \
  do {                                                                                      \
    if ((kind) == SK_INT) {                                                                 \
      out = uint32_t(v);                                                                    \
    } else if ((kind) == SK_GLOBAL) {                                                       \
      const ScriptValue& gv = ScriptVm_Slot(uint32_t(v))->value;                            \
      if (gv.type != ST_INT) SCRIPT_VM_FALLBACK();                                          \
      out = gv.payload;                                                                     \
    } else {                                                                                \
      int32_t ix = ctx->call.frameBase + (v);                                               \
      if (ix < 0 || ix >= int32_t(sp - stack) || stack[ix].value.type != ST_INT) SCRIPT_VM_FALLBACK(); \
      out = stack[ix].value.payload;                                                        \
    }                                                                                       \
  } while (0)
  // Stores an int into the run's global as the store-global case does; falls back otherwise.
#define SCRIPT_VM_CHECK_STORE(slotVar)                                                                 \
  ScriptGlobalSlot* slotVar = ScriptVm_Slot(uint32_t(e->slot));                                        \
  if (slotVar->value.type != ST_INT || (slotVar->declaredType != 0 && slotVar->declaredType != ST_INT)) \
    SCRIPT_VM_FALLBACK();
#define SCRIPT_VM_DO_STORE(slotVar, stored)  \
  if (slotVar->value.payload != (stored)) {  \
    slotVar->value.payload = (stored);       \
    ScriptVm_MarkSlotChanged(slotVar);       \
  }

  // S S op: push (s1 op s2). The first source's cell keeps a local's owner as the push would copy it.
#define SCRIPT_VM_SS_OP(i)                                                   \
  ssOp##i : {                                                                \
    if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();                             \
    uint32_t a, b, r;                                                        \
    SCRIPT_VM_SOURCE(e->k1, e->v1, a);                                       \
    SCRIPT_VM_SOURCE(e->k2, e->v2, b);                                       \
    if (!IntBinop(i, a, b, &r)) SCRIPT_VM_FALLBACK();                        \
    sp->owner = e->k1 == SK_FRAME ? stack[ctx->call.frameBase + e->v1].owner : OWNER_STACK; \
    sp->value.type = ST_INT;                                                 \
    sp->value.payload = r;                                                   \
    if (sp + 2 > peak) peak = sp + 2;                                        \
    ++sp;                                                                    \
    ScriptStackChanged = 1;                                                  \
    SCRIPT_VM_GO_TO(e->nextEntry);                                                   \
  }
  // S op: top = top op s.
#define SCRIPT_VM_S_OP(i)                                          \
  sOp##i : {                                                       \
    if (sp == stack || sp >= stackEnd) SCRIPT_VM_FALLBACK();       \
    ScriptValue& l = sp[-1].value;                                 \
    if (l.type != ST_INT) SCRIPT_VM_FALLBACK();                    \
    uint32_t b, r;                                                 \
    SCRIPT_VM_SOURCE(e->k1, e->v1, b);                             \
    if (!IntBinop(i, l.payload, b, &r)) SCRIPT_VM_FALLBACK();      \
    l.payload = r;                                                 \
    if (sp + 1 > peak) peak = sp + 1;                              \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(e->nextEntry);                                         \
  }
  // S S op store-global.
#define SCRIPT_VM_SS_OP_STORE(i)                                   \
  ssOpStore##i : {                                                 \
    if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();                   \
    uint32_t a, b, r;                                              \
    SCRIPT_VM_SOURCE(e->k1, e->v1, a);                             \
    SCRIPT_VM_SOURCE(e->k2, e->v2, b);                             \
    if (!IntBinop(i, a, b, &r)) SCRIPT_VM_FALLBACK();              \
    SCRIPT_VM_CHECK_STORE(s)                                       \
    SCRIPT_VM_DO_STORE(s, r)                                       \
    if (sp + 2 > peak) peak = sp + 2;                              \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(e->nextEntry);                                         \
  }
  // S op store-global: the top goes into the global.
#define SCRIPT_VM_S_OP_STORE(i)                                    \
  sOpStore##i : {                                                  \
    if (sp == stack || sp >= stackEnd) SCRIPT_VM_FALLBACK();       \
    const ScriptValue& l = sp[-1].value;                           \
    if (l.type != ST_INT) SCRIPT_VM_FALLBACK();                    \
    uint32_t b, r;                                                 \
    SCRIPT_VM_SOURCE(e->k1, e->v1, b);                             \
    if (!IntBinop(i, l.payload, b, &r)) SCRIPT_VM_FALLBACK();      \
    SCRIPT_VM_CHECK_STORE(s)                                       \
    SCRIPT_VM_DO_STORE(s, r)                                       \
    if (sp + 1 > peak) peak = sp + 1;                              \
    --sp;                                                          \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(e->nextEntry);                                         \
  }
  // op store-global.
#define SCRIPT_VM_OP_STORE(i)                                              \
  opStore##i : {                                                           \
    if (sp < stack + 2) SCRIPT_VM_FALLBACK();                              \
    const ScriptValue& l = sp[-2].value;                                   \
    const ScriptValue& rv = sp[-1].value;                                  \
    if (l.type != ST_INT || rv.type != ST_INT) SCRIPT_VM_FALLBACK();       \
    uint32_t r;                                                            \
    if (!IntBinop(i, l.payload, rv.payload, &r)) SCRIPT_VM_FALLBACK();     \
    SCRIPT_VM_CHECK_STORE(s)                                               \
    SCRIPT_VM_DO_STORE(s, r)                                               \
    sp -= 2;                                                               \
    SCRIPT_VM_GO_TO(e->nextEntry);                                                 \
  }
  // S S op pop-jump-if-zero.
#define SCRIPT_VM_SS_OP_JUMPZ(i)                                   \
  ssOpJumpZ##i : {                                                 \
    if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();                   \
    uint32_t a, b, r;                                              \
    SCRIPT_VM_SOURCE(e->k1, e->v1, a);                             \
    SCRIPT_VM_SOURCE(e->k2, e->v2, b);                             \
    if (!IntBinop(i, a, b, &r)) SCRIPT_VM_FALLBACK();              \
    if (sp + 2 > peak) peak = sp + 2;                              \
    ScriptStackChanged = 1;                                        \
    SCRIPT_VM_GO_TO(r != 0 ? e->nextEntry : e->altEntry);                       \
  }
  // S S S op1 op2: the outer operator is the case's, the inner one read from the entry.
#define SCRIPT_VM_SSS_OP_OP(i)                                                                 \
  sssOpOp##i : {                                                                               \
    if (sp + 3 > stackEnd) SCRIPT_VM_FALLBACK();                                               \
    uint32_t a, b, c, r;                                                                       \
    SCRIPT_VM_SOURCE(e->k1, e->v1, a);                                                         \
    SCRIPT_VM_SOURCE(e->k2, e->v2, b);                                                         \
    SCRIPT_VM_SOURCE(e->k3, e->v3, c);                                                         \
    if (!IntBinop(e->op1, b, c, &r) || !IntBinop(i, a, r, &r)) SCRIPT_VM_FALLBACK();           \
    sp->owner = e->k1 == SK_FRAME ? stack[ctx->call.frameBase + e->v1].owner : OWNER_STACK;    \
    sp->value.type = ST_INT;                                                                   \
    sp->value.payload = r;                                                                     \
    if (sp + 3 > peak) peak = sp + 3;                                                          \
    ++sp;                                                                                      \
    ScriptStackChanged = 1;                                                                    \
    SCRIPT_VM_GO_TO(e->nextEntry);                                                             \
  }
#define SCRIPT_VM_FOR_EACH_BINOP(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9)

  {
    uint32_t idx = indexOf[pc];
    if (idx == kNoEntry) {
      if (--n < 0) goto outPc;
      goto handlerAt;
    }
    SCRIPT_VM_GO(idx);
  }

pushInt : {
  if (sp >= stackEnd) goto handler;
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(e->a);
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

pushGlobal : {
  if (sp >= stackEnd) goto handler;
  const ScriptValue& v = ScriptVm_Slot(uint32_t(e->a))->value;
  if (v.type > ST_FLOAT) goto handler;
  sp->value = v;
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

storeGlobal : {
  if (sp == stack) goto handler;
  ScriptGlobalSlot* s = ScriptVm_Slot(uint32_t(e->a));
  const ScriptValue& top = sp[-1].value;
  if (top.type != ST_INT || s->value.type != ST_INT || (s->declaredType != 0 && s->declaredType != ST_INT))
    goto handler;
  SCRIPT_VM_DO_STORE(s, top.payload)
  --sp;
  SCRIPT_VM_NEXT();
}

pushFrame : {
  int32_t index = ctx->call.frameBase + e->a;
  if (index < 0 || uint32_t(index) >= uint32_t(sp - stack) || sp >= stackEnd) goto handler;
  const ScriptStackCell& src = stack[index];
  if (src.value.type > ST_FLOAT) goto handler;
  *sp = src;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

storeFrame : {
  int32_t index = ctx->call.frameBase + e->a;
  // The top cell itself goes to the handler, which only drops it.
  if (index < 0 || sp == stack || uint32_t(index) >= uint32_t(sp - stack) - 1) goto handler;
  ScriptValue& dst = stack[index].value;
  const ScriptValue& top = sp[-1].value;
  if (top.type != dst.type || top.type > ST_FLOAT || top.type == 0) goto handler;
  dst.payload = top.payload;
  --sp;
  SCRIPT_VM_NEXT();
}

#define SCRIPT_VM_INT_OP(label, i)                          \
  label : {                                                 \
    if (sp < stack + 2) goto handler;                       \
    ScriptValue& l = sp[-2].value;                          \
    const ScriptValue& r = sp[-1].value;                    \
    if (l.type != ST_INT || r.type != ST_INT) goto handler; \
    uint32_t res;                                           \
    if (!IntBinop(i, l.payload, r.payload, &res)) goto handler; \
    l.payload = res;                                        \
    --sp;                                                   \
    SCRIPT_VM_NEXT();                                       \
  }
  SCRIPT_VM_INT_OP(opAdd, 0)
  SCRIPT_VM_INT_OP(opSub, 1)
  SCRIPT_VM_INT_OP(opMul, 2)
  SCRIPT_VM_INT_OP(opMod, 3)
  SCRIPT_VM_INT_OP(opGe, 4)
  SCRIPT_VM_INT_OP(opLe, 5)
  SCRIPT_VM_INT_OP(opEq, 6)
  SCRIPT_VM_INT_OP(opNe, 7)
  SCRIPT_VM_INT_OP(opGt, 8)
  SCRIPT_VM_INT_OP(opLt, 9)
#undef SCRIPT_VM_INT_OP

opJump:
  SCRIPT_VM_GO_TO(e->targetEntry);

popJumpIfZero : {
  if (sp == stack || sp[-1].value.type != ST_INT) goto handler;
  --sp;
  if (sp->value.payload != 0) SCRIPT_VM_NEXT();
  SCRIPT_VM_GO_TO(e->targetEntry);
}

forTest : {
  if (sp < stack + 2) goto handler;
  const ScriptValue& v = ScriptVm_Slot(uint32_t(e->a))->value;
  const ScriptValue& step = sp[-1].value;
  const ScriptValue& end = sp[-2].value;
  if (v.type != ST_INT || step.type != ST_INT || end.type != ST_INT) goto handler;
  int32_t x = int32_t(v.payload), last = int32_t(end.payload);
  sp -= 2;
  if (int32_t(step.payload) < 0 ? x >= last : x <= last) SCRIPT_VM_NEXT();
  SCRIPT_VM_GO_TO(e->targetEntry);
}

dropN : {
  // Plain cells only; a cell owning heap data is released by the handler.
  uint32_t count = uint32_t(e->a);
  if (count > uint32_t(sp - stack)) count = uint32_t(sp - stack);
  for (uint32_t i = 1; i <= count; ++i)
    if (sp[-int32_t(i)].value.type > ST_FLOAT) goto handler;
  sp -= count;
  SCRIPT_VM_NEXT();
}

procEntry : {
  // Entered by a call (a return address on top): the caller's frame base goes on the stack and the
  // frame starts above it. Running into a routine is the handler's work.
  if (sp < stack + 2 || sp[-1].value.type != SCRIPT_CODEADDR || sp >= stackEnd) goto handler;
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(ctx->call.frameBase);
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  ctx->call.frameBase = int32_t(sp - stack);
  SCRIPT_VM_NEXT();
}

  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SS_OP)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_S_OP)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SS_OP_STORE)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_S_OP_STORE)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_OP_STORE)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SS_OP_JUMPZ)
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_SSS_OP_OP)

forConst : {
  // push end, push step, for test: both constants are ints.
  if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();
  const ScriptValue& v = ScriptVm_Slot(uint32_t(e->slot))->value;
  if (v.type != ST_INT) SCRIPT_VM_FALLBACK();
  if (sp + 2 > peak) peak = sp + 2;
  ScriptStackChanged = 1;
  int32_t x = int32_t(v.payload);
  if (e->y < 0 ? x >= e->x : x <= e->x) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->altEntry);
}

forNext : {
  // Every check of the increment and the test comes before the first effect; the store keeps the
  // variable an int, so the test's type check can come first too.
  if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t a, b;
  SCRIPT_VM_SOURCE(e->k1, e->v1, a);
  SCRIPT_VM_SOURCE(e->k2, e->v2, b);
  SCRIPT_VM_CHECK_STORE(s)
  ScriptGlobalSlot* f = ScriptVm_Slot(uint32_t(e->forSlot));
  if (f->value.type != ST_INT) SCRIPT_VM_FALLBACK();
  SCRIPT_VM_DO_STORE(s, a + b)
  if (sp + 2 > peak) peak = sp + 2;
  ScriptStackChanged = 1;
  int32_t x = int32_t(f->value.payload);
  if (e->y < 0 ? x >= e->x : x <= e->x) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->altEntry);
}

callOp : {
  if (sp >= stackEnd) goto handler;
  sp->value.type = SCRIPT_CODEADDR;
  sp->value.payload = e->pc + 4;
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  ScriptCallList_Push(ctx, e->a);
  SCRIPT_VM_GO_TO(e->targetEntry);
}

callEntry : {
  // The entry needs a cell below the return address; both pushes need room.
  if (sp == stack || sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();
  sp[0].value.type = SCRIPT_CODEADDR;
  sp[0].value.payload = e->pc + 4;
  sp[0].owner = OWNER_STACK;
  sp[1].value.type = ST_INT;
  sp[1].value.payload = uint32_t(ctx->call.frameBase);
  sp[1].owner = OWNER_STACK;
  sp += 2;
  if (sp > peak) peak = sp;
  ScriptStackChanged = 1;
  ScriptCallList_Push(ctx, e->a);
  ctx->call.frameBase = int32_t(sp - stack);
  SCRIPT_VM_GO_TO(e->nextEntry);
}

nothing:
  SCRIPT_VM_NEXT();

returnValue : {
  // The result goes into the caller's result cell, then the frame ends as at endfunc. Only plain
  // cells and a well-formed frame run here; the handler raises every error.
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - stack);
  if (base < 3 || depth <= base) goto handler;
  const ScriptStackCell& countCell = stack[base - 3];
  const int32_t count = int32_t(countCell.value.payload), resultIndex = base - 4 - count;
  if (countCell.value.type != ST_INT || count < 0 || count > 16 || resultIndex < 0) goto handler;
  if (stack[resultIndex].value.type > ST_FLOAT) goto handler;
  for (int32_t i = base; i < depth - 1; ++i)
    if (stack[i].value.type > ST_FLOAT) goto handler;
  const ScriptStackCell& saved = stack[base - 1];
  const ScriptStackCell& ret = stack[base - 2];
  const int32_t callerBase = int32_t(saved.value.payload), address = int32_t(ret.value.payload);
  if (saved.value.type != ST_INT || callerBase < 0 || callerBase > 255 || ret.value.type != SCRIPT_CODEADDR ||
      address <= 0 || uint32_t(address) >= size || uint32_t(address) == e->pc)
    goto handler;
  stack[resultIndex].value = sp[-1].value;
  stack[resultIndex].owner = OWNER_STACK;
  sp[-1].value.type = 0;
  sp[-1].value.payload = 0;
  sp = stack + base - 2;
  ctx->call.frameBase = callerBase;
  ScriptCallList_Pop(ctx);
  pc = uint32_t(address);
  goto continueAt;
}

endRoutine : {
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - stack);
  if (base < 2 || depth < base) goto handler;
  for (int32_t i = base; i < depth; ++i)
    if (stack[i].value.type > ST_FLOAT) goto handler;
  const ScriptStackCell& saved = stack[base - 1];
  const ScriptStackCell& ret = stack[base - 2];
  const int32_t callerBase = int32_t(saved.value.payload), address = int32_t(ret.value.payload);
  if (saved.value.type != ST_INT || callerBase < 0 || callerBase > 255 || ret.value.type != SCRIPT_CODEADDR ||
      address <= 0 || uint32_t(address) >= size || uint32_t(address) == e->pc)
    goto handler;
  sp = stack + base - 2;
  ctx->call.frameBase = callerBase;
  ScriptCallList_Pop(ctx);
  pc = uint32_t(address);
  goto continueAt;
}

readElement : {
  if (sp >= stackEnd) goto handler;
  uint32_t address, kind;
  if (sp - stack < e->x) goto handler;
  if (!ElementFast(e, sp[-1].value.type == ST_INT ? sp[-1].value.payload : ~0u,
                   e->x == 2 && sp[-2].value.type == ST_INT ? sp[-2].value.payload : ~0u, &address, &kind) &&
      !ElementAddress(e, sp, stack, &address, &kind))
    goto handler;
  ScriptLastReadVar = e->a;
  ScriptLastWriteVar = -1;
  sp -= e->x;
  sp->value.type = ST_INT;
  sp->value.payload = kind == EK_INT    ? ScriptSpace_Read32(address)
                      : kind == EK_BYTE ? uint32_t(ScriptSpaceArena[address])
                                        : uint32_t(int32_t(int8_t(ScriptSpaceArena[address])));
  sp->owner = OWNER_STACK;
  ++sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

writeElement : {
  // The value lies below the indices.
  if (sp - stack < e->x + 1 || sp[-e->x - 1].value.type != ST_INT) goto handler;
  uint32_t address, kind;
  if (!ElementFast(e, sp[-1].value.type == ST_INT ? sp[-1].value.payload : ~0u,
                   e->x == 2 && sp[-2].value.type == ST_INT ? sp[-2].value.payload : ~0u, &address, &kind) &&
      !ElementAddress(e, sp, stack, &address, &kind))
    goto handler;
  ScriptLastWriteVar = e->a;
  ScriptLastReadVar = -1;
  if (kind != EK_CHAR) {
    // An array's used lengths grow with what is written.
    ScriptGlobalSlot* s = ScriptVm_Slot(uint32_t(e->a));
    tArrayHeader* h = static_cast<tArrayHeader*>(ScriptSpace_Span(s->value.payload, sizeof(tArrayHeader)));
    for (int32_t k = 0; k < e->x; ++k) {
      const int32_t t = int32_t(sp[-1 - k].value.payload);
      if (h->len[k] < t + 1) h->len[k] = t + 1;
    }
  }
  const uint32_t stored = sp[-e->x - 1].value.payload;
  if (kind == EK_INT) {
    if (stored != ScriptSpace_Read32(address)) ScriptVm_MarkSlotChanged(ScriptVm_Slot(uint32_t(e->a)));
    ScriptSpace_Write32(address, stored);
  } else {
    ScriptSpaceArena[address] = uint8_t(stored);
  }
  sp -= e->x + 1;
  SCRIPT_VM_NEXT();
}

indexRead : {
  // The index pushes go into the cells above the top as the pushes would put them; the read then
  // takes them and leaves its value in the first. The read needs a free cell after the pushes.
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  if (sp + k >= stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t i1, i2 = 0;
  SCRIPT_VM_SOURCE(e->k1, e->v1, i1);
  if (k == 2) SCRIPT_VM_SOURCE(e->k2, e->v2, i2);
  sp[0].value.type = ST_INT;
  sp[0].value.payload = i1;
  if (k == 2) {
    sp[1].value.type = ST_INT;
    sp[1].value.payload = i2;
  }
  uint32_t address, kind;
  if (!ElementFast(el, k == 2 ? i2 : i1, i1, &address, &kind) && !ElementAddress(el, sp + k, stack, &address, &kind))
    SCRIPT_VM_FALLBACK();
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  sp->value.payload = kind == EK_INT    ? ScriptSpace_Read32(address)
                      : kind == EK_BYTE ? uint32_t(ScriptSpaceArena[address])
                                        : uint32_t(int32_t(int8_t(ScriptSpaceArena[address])));
  sp->owner = OWNER_STACK;
  if (sp + k > peak) peak = sp + k;
  ++sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

indexWrite : {
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  if (sp + k > stackEnd || sp == stack || sp[-1].value.type != ST_INT) SCRIPT_VM_FALLBACK();
  uint32_t i1, i2 = 0;
  SCRIPT_VM_SOURCE(e->k1, e->v1, i1);
  if (k == 2) SCRIPT_VM_SOURCE(e->k2, e->v2, i2);
  sp[0].value.type = ST_INT;
  sp[0].value.payload = i1;
  if (k == 2) {
    sp[1].value.type = ST_INT;
    sp[1].value.payload = i2;
  }
  uint32_t address, kind;
  if (!ElementFast(el, k == 2 ? i2 : i1, i1, &address, &kind) && !ElementAddress(el, sp + k, stack, &address, &kind))
    SCRIPT_VM_FALLBACK();
  ScriptLastWriteVar = el->a;
  ScriptLastReadVar = -1;
  if (kind != EK_CHAR) {
    ScriptGlobalSlot* s = ScriptVm_Slot(uint32_t(el->a));
    tArrayHeader* h = static_cast<tArrayHeader*>(ScriptSpace_Span(s->value.payload, sizeof(tArrayHeader)));
    for (int32_t d = 0; d < k; ++d) {
      const int32_t t = int32_t(sp[k - 1 - d].value.payload);
      if (h->len[d] < t + 1) h->len[d] = t + 1;
    }
  }
  const uint32_t stored = sp[-1].value.payload;
  if (kind == EK_INT) {
    if (stored != ScriptSpace_Read32(address)) ScriptVm_MarkSlotChanged(ScriptVm_Slot(uint32_t(el->a)));
    ScriptSpace_Write32(address, stored);
  } else {
    ScriptSpaceArena[address] = uint8_t(stored);
  }
  if (sp + k > peak) peak = sp + k;
  --sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

strAppend : {
  // s = s + "text" with s a declared string global whose block has room for the result: the text goes
  // in place after the old one. That is what the four instructions leave (the copy and the sum on the
  // stack are only passing through): the same bytes in the same block, the type the sum gives (the
  // common encoding), the global marked changed. Anything else (another type or encoding, no room, a
  // result past the longest text, a full stack, a heap work budget that the copies would use up) runs
  // the instructions one by one.
  if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();
  ScriptGlobalSlot* s = ScriptVm_Slot(uint32_t(e->slot));
  if (ScriptBaseType(s->value.type) != ST_STRING || s->declaredType == 0) SCRIPT_VM_FALLBACK();
  const int encoding = ScriptTypeEncoding(s->value.type) ? ScriptTypeEncoding(s->value.type) : ceANSI;
  if (encoding != (e->op1 ? int(e->op1) : ceANSI)) SCRIPT_VM_FALLBACK();
  const uint32_t block = s->value.payload;
  const int32_t cap = ScriptHeap_StrCapacity(block);
  if (cap <= 0) SCRIPT_VM_FALLBACK();
  const uint32_t length = ScriptSpace_TextLen(block, kLongestText);
  const uint32_t total = length + uint32_t(e->y);
  if (total > uint32_t(cap) || total > kLongestText) SCRIPT_VM_FALLBACK();
  // The heap work the copies would have metered: the pushed copy and, from 1024 bytes on, the sum's
  // own block.
  const uint64_t work = uint64_t(length) + 8 + (total + 5 >= 1024 ? total + 12 : 0);
  if (!ScriptHeap_ChargeBelowLimit(work)) SCRIPT_VM_FALLBACK();
  memcpy(ScriptSpaceArena + block + length, ScriptSpaceArena + e->x, size_t(e->y));
  ScriptSpaceArena[block + total] = 0;
  s->value.type = ScriptEncodingTypeBits(encoding) | ST_STRING;
  ScriptLastAssignChanged = 1;
  ScriptVm_MarkSlotChanged(ScriptVm_Slot(uint32_t(e->slot)));
  ScriptHeapChanged = 1;
  if (sp + 2 > peak) peak = sp + 2;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

sReadOpStore : {
  // push s1; push the index (or two); read; op; store-global. Every check before the first effect.
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  if (sp + 1 + k >= stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t a, i1, i2 = 0;
  SCRIPT_VM_SOURCE(e->k1, e->v1, a);
  SCRIPT_VM_SOURCE(e->k2, e->v2, i1);
  if (k == 2) SCRIPT_VM_SOURCE(e->k3, e->v3, i2);
  uint32_t address, kind, r;
  if (!ElementFast(el, k == 2 ? i2 : i1, i1, &address, &kind)) SCRIPT_VM_FALLBACK();
  const uint32_t b = kind == EK_INT ? ScriptSpace_Read32(address) : uint32_t(ScriptSpaceArena[address]);
  if (e->op1 == 0) r = a + b;
  else if (!IntBinop(e->op1, a, b, &r)) SCRIPT_VM_FALLBACK();
  SCRIPT_VM_CHECK_STORE(s)
  ScriptLastReadVar = el->a;
  ScriptLastWriteVar = -1;
  SCRIPT_VM_DO_STORE(s, r)
  if (sp + 1 + k > peak) peak = sp + 1 + k;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

readSOpWrite : {
  // push the index (or two); read; push s; op; push the index (or two); write. The read's value is an
  // int cell, so only the write's element and the sources can send the run to the fallback.
  const VmEntry* rl = e->altEntry;
  const VmEntry* wl = e->auxEntry;
  const int32_t kr = rl->x, kw = wl->x;
  if (sp + 3 >= stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t r1, r2 = 0, c, w1, w2 = 0;
  SCRIPT_VM_SOURCE(e->k1, e->v1, r1);
  if (kr == 2) SCRIPT_VM_SOURCE(e->k2, e->v2, r2);
  SCRIPT_VM_SOURCE(e->k3, e->v3, c);
  SCRIPT_VM_SOURCE(e->k4, e->v4, w1);
  if (kw == 2) SCRIPT_VM_SOURCE(e->k5, e->v5, w2);
  uint32_t ra, rk, wa, wk, r;
  if (!ElementFast(rl, kr == 2 ? r2 : r1, r1, &ra, &rk) || !ElementFast(wl, kw == 2 ? w2 : w1, w1, &wa, &wk))
    SCRIPT_VM_FALLBACK();
  const uint32_t v = rk == EK_INT ? ScriptSpace_Read32(ra) : uint32_t(ScriptSpaceArena[ra]);
  if (e->op1 == 0) r = v + c;
  else if (!IntBinop(e->op1, v, c, &r)) SCRIPT_VM_FALLBACK();
  ScriptLastWriteVar = wl->a;
  ScriptLastReadVar = -1;
  {
    ScriptGlobalSlot* ws = ScriptVm_Slot(uint32_t(wl->a));
    tArrayHeader* h = reinterpret_cast<tArrayHeader*>(ScriptSpaceArena + ws->value.payload);
    const int32_t first = int32_t(kw == 2 ? w2 : w1);
    if (h->len[0] < first + 1) h->len[0] = first + 1;
    if (kw == 2 && h->len[1] < int32_t(w1) + 1) h->len[1] = int32_t(w1) + 1;
  }
  if (wk == EK_INT) {
    if (r != ScriptSpace_Read32(wa)) ScriptVm_MarkSlotChanged(ScriptVm_Slot(uint32_t(wl->a)));
    ScriptSpace_Write32(wa, r);
  } else {
    ScriptSpaceArena[wa] = uint8_t(r);
  }
  {
    ScriptStackCell* top = sp + (kr > 2 ? kr : 2);
    if (sp + 1 + kw > top) top = sp + 1 + kw;
    if (top > peak) peak = top;
  }
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

sWrite : {
  // push s; push the index (or two); write.
  const VmEntry* el = e->altEntry;
  const int32_t k = el->x;
  if (sp + 1 + k > stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t v, i1, i2 = 0;
  SCRIPT_VM_SOURCE(e->k1, e->v1, v);
  SCRIPT_VM_SOURCE(e->k2, e->v2, i1);
  if (k == 2) SCRIPT_VM_SOURCE(e->k3, e->v3, i2);
  uint32_t address, kind;
  if (!ElementFast(el, k == 2 ? i2 : i1, i1, &address, &kind)) SCRIPT_VM_FALLBACK();
  ScriptLastWriteVar = el->a;
  ScriptLastReadVar = -1;
  {
    ScriptGlobalSlot* ws = ScriptVm_Slot(uint32_t(el->a));
    tArrayHeader* h = reinterpret_cast<tArrayHeader*>(ScriptSpaceArena + ws->value.payload);
    const int32_t first = int32_t(k == 2 ? i2 : i1);
    if (h->len[0] < first + 1) h->len[0] = first + 1;
    if (k == 2 && h->len[1] < int32_t(i1) + 1) h->len[1] = int32_t(i1) + 1;
  }
  if (kind == EK_INT) {
    if (v != ScriptSpace_Read32(address)) ScriptVm_MarkSlotChanged(ScriptVm_Slot(uint32_t(el->a)));
    ScriptSpace_Write32(address, v);
  } else {
    ScriptSpaceArena[address] = uint8_t(v);
  }
  if (sp + 1 + k > peak) peak = sp + 1 + k;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

readReadOpWrite : {
  // push i; read; push j; read; op; push k; write (one index each).
  const VmEntry* r1 = e->altEntry;
  const VmEntry* r2 = e->auxEntry;
  const VmEntry* wl = e->aux2Entry;
  if (sp + 2 >= stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t i1, i2, i3;
  SCRIPT_VM_SOURCE(e->k1, e->v1, i1);
  SCRIPT_VM_SOURCE(e->k2, e->v2, i2);
  SCRIPT_VM_SOURCE(e->k3, e->v3, i3);
  uint32_t a1, t1, a2, t2, wa, wk, r;
  if (!ElementFast(r1, i1, 0, &a1, &t1) || !ElementFast(r2, i2, 0, &a2, &t2) || !ElementFast(wl, i3, 0, &wa, &wk))
    SCRIPT_VM_FALLBACK();
  const uint32_t x = t1 == EK_INT ? ScriptSpace_Read32(a1) : uint32_t(ScriptSpaceArena[a1]);
  const uint32_t y = t2 == EK_INT ? ScriptSpace_Read32(a2) : uint32_t(ScriptSpaceArena[a2]);
  if (e->op1 == 0) r = x + y;
  else if (!IntBinop(e->op1, x, y, &r)) SCRIPT_VM_FALLBACK();
  ScriptLastWriteVar = wl->a;
  ScriptLastReadVar = -1;
  {
    tArrayHeader* h = reinterpret_cast<tArrayHeader*>(ScriptSpaceArena + ScriptVm_Slot(uint32_t(wl->a))->value.payload);
    if (h->len[0] < int32_t(i3) + 1) h->len[0] = int32_t(i3) + 1;
  }
  if (wk == EK_INT) {
    if (r != ScriptSpace_Read32(wa)) ScriptVm_MarkSlotChanged(ScriptVm_Slot(uint32_t(wl->a)));
    ScriptSpace_Write32(wa, r);
  } else {
    ScriptSpaceArena[wa] = uint8_t(r);
  }
  if (sp + 2 > peak) peak = sp + 2;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}

jumpTest : {
  if (sp + 2 > stackEnd) SCRIPT_VM_FALLBACK();
  uint32_t a, b, r;
  SCRIPT_VM_SOURCE(e->k1, e->v1, a);
  SCRIPT_VM_SOURCE(e->k2, e->v2, b);
  if (!IntBinop(e->op1, a, b, &r)) SCRIPT_VM_FALLBACK();
  if (sp + 2 > peak) peak = sp + 2;
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(r != 0 ? e->nextEntry : e->altEntry);
}

shortSlice:
  // The entry stands for more instructions than the slice has left: its first one alone, if any.
  if (n <= 0) goto out;
  --n;
  goto* e->plain;

resync:
  // An offset that starts no decoded instruction (or the code end): the handler path takes it.
  pc = e->pc;
  if (pc >= size || --n < 0) goto outPc;
  goto handlerAt;

handler:
  pc = e->pc;
handlerAt:
  ctx->codePtr = start + pc + 1;
  ctx->depth = uint32_t(sp - stack);
  ctx->stackPeak = uint32_t(peak - stack);
  {
    const uint32_t at = pc;
    RunTable[code[start + pc]](ctx);
    sp = stack + ctx->depth;
    peak = stack + ctx->stackPeak;
    pc = ctx->codePtr - start;
    // An instruction that left the program counter where it was ends the slice, as in the debug loop.
    if (st->resultCode || !ctx->call.continueFlag || pc >= size || pc == at) goto outPc;
  }
  // A handler that changed the code or the tables ends the slice; the next one decodes again.
  if (ScriptCodeGeneration != builtFor || RunTableGeneration != tablesFor) goto outPc;
continueAt : {
    uint32_t idx = indexOf[pc];
    if (idx == kNoEntry) {
      if (--n < 0) goto outPc;
      goto handlerAt;
    }
    SCRIPT_VM_GO(idx);
  }

out:
  pc = e->pc;
outPc:
  ctx->codePtr = start + pc;
  ctx->depth = uint32_t(sp - stack);
  ctx->stackPeak = uint32_t(peak - stack);
  return st->resultCode;
#undef SCRIPT_VM_FOR_EACH_BINOP
#undef SCRIPT_VM_SS_OP_JUMPZ
#undef SCRIPT_VM_SSS_OP_OP
#undef SCRIPT_VM_OP_STORE
#undef SCRIPT_VM_S_OP_STORE
#undef SCRIPT_VM_SS_OP_STORE
#undef SCRIPT_VM_S_OP
#undef SCRIPT_VM_SS_OP
#undef SCRIPT_VM_DO_STORE
#undef SCRIPT_VM_CHECK_STORE
#undef SCRIPT_VM_SOURCE
#undef SCRIPT_VM_FALLBACK
#undef SCRIPT_VM_NEXT
#undef SCRIPT_VM_GO_TO
#undef SCRIPT_VM_GO
#undef SCRIPT_VM_DISPATCH
}

}  // namespace

using script_vm_detail::ApplyPendingMode;
using script_vm_detail::RunDebug;

void ScriptBuildRunTable() {
  const ScriptKeywordRow* none = &ScriptKeywordTable[0];
  ScriptRunHandler own[256] = {};
  ScriptRunStack_Register(own);
  ScriptRunArith_Register(own);
  ScriptRunFlow_Register(own);
  ScriptConsole_Register(own);
  ScriptTrace_Register(own);
  ScriptRunAccess_Register(own);
  ScriptRunConv_Register(own);
  ScriptWaits_Register(own);
  ScriptCan_Register(own);
  ScriptLibs_Register(own);
  for (int op = 0; op < 256; ++op) {
    const ScriptKeywordRow* row = ScriptOpcodeRow(uint8_t(op));
    if (row == none || !row) RunTable[op] = ScriptRunNotImplemented;
    else if (own[op]) RunTable[op] = own[op];
    else RunTable[op] = row->run ? row->run : ScriptRunNotImplemented;
    FastTable[op] = 0;
  }
  // The loop runs an opcode in place only while its slot holds the very handler the case copies; any
  // other handler (a row's own, a later module's) is always called.
  ScriptRunHandler copied[256] = {};
  ScriptRunStack_Register(copied);
  ScriptRunArith_Register(copied);
  ScriptRunFlow_Register(copied);
  ScriptRunAccess_Register(copied);
  for (uint8_t op : FastOpcodes)
    if (copied[op] && RunTable[op] == copied[op]) FastTable[op] = 1;
  ++RunTableGeneration;
  RunTableBuilt = true;
}

ScriptRunHandler ScriptRunHandlerOf(uint8_t opcode) {
  EnsureRunTable();
  return RunTable[opcode];
}

int32_t ScriptSetCodePointer(ScriptContext* ctx, int32_t offset) {
  if (offset >= 0 && uint32_t(offset) < ctx->codeSize) ctx->codePtr = ctx->codeStart + uint32_t(offset);
  else ScriptRaiseError(ctx, 102);
  return offset;
}

int ScriptRunSlice(ScriptExecState* st, int n, int callerCode) {
  ScriptContext* ctx = ContextOf(st);
  if (!ctx) return 83;
  EnsureRunTable();
  if (ctx->pendingRunMode != SRM_NONE && ctx->pendingRunMode != SRM_IDLE) ApplyPendingMode(ctx);
  if (ctx->call.waiting) {
    ScriptServeWait(ctx);
    if (st->resultCode) return st->resultCode;
    if (ctx->call.waiting) return 0;
  }
  const uint32_t start = ctx->codeStart, size = ctx->codeSize;
  if (ctx->codePtr - start >= size) {
    if (size == 0) {
      ctx->running = 0;
      return 0;
    }
    ScriptRaiseError(ctx, 102);
  }
  if (st->resultCode) return st->resultCode;
  ctx->call.continueFlag = 1;
  ctx->call.callerCode = callerCode;
  if (ctx->debug) return RunDebug(ctx, st, n);
  return RunFullSpeed(ctx, st, n);
}
