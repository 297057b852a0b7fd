// script_vm_decode.cpp — builds the decoded form of the compiled code for the full-speed loop: reads
// every instruction's operands once, finds the runs of instructions the loop runs as one entry (fused
// runs) and links the entries. The code itself is never changed.
#include "terminal/script/script_vm_fast.h"

#include <algorithm>
#include <cstring>

#include "terminal/script/script_code.h"
#include "terminal/script/script_run_flow.h"
#include "terminal/script/script_space.h"

namespace script_vm_detail {

DecodedCode Decoded;

namespace {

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
bool IsStatement(uint16_t c) {
  return (c >= R_S && c < C_PUSH) || (c >= F_ELEM_S && c <= F_PUT);
}

// Source i of `to` becomes source j of `from`.
void CopySource(VmEntry& to, int i, const VmEntry& from, int j) {
  to.k[i] = from.k[j];
  to.v[i] = from.v[j];
}
// Source i of `to` becomes the push `from` (a plain source entry).
void SetSource(VmEntry& to, int i, const VmEntry& from) {
  to.k[i] = SourceKindOf(from.plainCode);
  to.v[i] = from.a;
}

// Whether two element accesses name the same global by the same index sources (those of `a` from source
// i of `as`, those of `b` from source j of `bs`), so that they find their elements in the same array
// value by the same indices.
bool SameIndices(const VmEntry& a, const VmEntry& as, int i, const VmEntry& b, const VmEntry& bs, int j) {
  if (a.a != b.a || a.x != b.x) return false;
  for (int k = 0; k < a.x; ++k)
    if (as.k[i + k] != bs.k[j + k] || as.v[i + k] != bs.v[j + k]) return false;
  return true;
}

// The stack a run of plain instructions uses, relative to the top it starts with: the room its pushes
// and reads need (a read needs a free cell before it takes its indices), the most cells it fills, the
// change of the top, and whether it pushes at all.
struct StackUse {
  int32_t room = 0, peak = 0, depth = 0;
  bool pushes = false;
  void Add(const VmEntry& p) {
    switch (p.plainCode) {
      case P_PUSH_INT: case P_PUSH_GLOBAL: case P_PUSH_FRAME:
        pushes = true;
        room = std::max(room, depth + 1);
        peak = std::max(peak, ++depth);
        break;
      case P_READ_ELEMENT:
        room = std::max(room, depth + 1);
        depth -= p.x - 1;
        break;
      case P_WRITE_ELEMENT: depth -= p.x + 1; break;
      case P_STORE_GLOBAL: case P_POP_JUMP_IF_ZERO: case P_RETURN_VALUE: --depth; break;
      default:
        if (IsBinop(p.plainCode)) --depth;
        break;
    }
  }
};

// A statement's parts found at a position: the code of the part and how many instructions it takes.
struct Part {
  uint16_t code;
  uint32_t length;
};

// The producers that may start at entry i (of `walked` instructions in code order), longest first.
int Producers(const std::vector<VmEntry>& ops, uint32_t i, uint32_t walked, Part* out) {
  auto c = [&](uint32_t k) { return i + k < walked ? ops[i + k].plainCode : uint16_t(P_HANDLER); };
  auto read = [&](uint32_t k, int32_t dims) { return c(k) == P_READ_ELEMENT && (dims == 0 || ops[i + k].x == dims); };
  int n = 0;
  if (IsSource(c(0)) && IsSource(c(1)) && IsSource(c(2)) && IsBinop(c(3)) && IsBinop(c(4)))
    out[n++] = {uint16_t(R_SSS + c(4) - P_ADD), 5};
  if (IsSource(c(0)) && IsSource(c(1)) && IsBinop(c(2))) {
    if (IsSource(c(3)) && IsBinop(c(4))) out[n++] = {uint16_t(R_SSOS + c(4) - P_ADD), 5};
    out[n++] = {uint16_t(R_SS + c(2) - P_ADD), 3};
  }
  if (IsSource(c(0)) && read(1, 1) && IsSource(c(2)) && read(3, 1) && IsBinop(c(4))) out[n++] = {R_READ_READ, 5};
  // S, the indices, the read, op.
  if (IsSource(c(0)) && IsSource(c(1)) && read(2, 1) && IsBinop(c(3))) out[n++] = {R_S_READ, 4};
  if (IsSource(c(0)) && IsSource(c(1)) && IsSource(c(2)) && read(3, 2) && IsBinop(c(4))) out[n++] = {R_S_READ, 5};
  // The indices, the read, S, op.
  for (int32_t k = 1; k <= 2; ++k) {
    bool indices = IsSource(c(0)) && (k == 1 || IsSource(c(1)));
    if (indices && read(uint32_t(k), k)) {
      if (IsSource(c(uint32_t(k) + 1)) && IsBinop(c(uint32_t(k) + 2))) out[n++] = {R_READ_S, uint32_t(k) + 3};
      out[n++] = {R_READ, uint32_t(k) + 1};
    }
  }
  if (IsSource(c(0)) && IsBinop(c(1))) out[n++] = {uint16_t(R_TOP_S + c(1) - P_ADD), 2};
  if (IsSource(c(0))) out[n++] = {R_S, 1};
  if (IsBinop(c(0))) out[n++] = {uint16_t(R_TOP_TOP + c(0) - P_ADD), 1};
  out[n++] = {R_TOP, 0};
  return n;
}

// The consumers that may follow a producer at entry j, longest first.
int Consumers(const std::vector<VmEntry>& ops, uint32_t j, uint32_t walked, bool pushed, Part* out) {
  auto c = [&](uint32_t k) { return j + k < walked ? ops[j + k].plainCode : uint16_t(P_HANDLER); };
  auto write = [&](uint32_t k, int32_t dims) { return c(k) == P_WRITE_ELEMENT && ops[j + k].x == dims; };
  int n = 0;
  if (IsSource(c(0)) && IsBinop(c(1)) && c(2) == P_STORE_GLOBAL) out[n++] = {uint16_t(C_S_OP_STORE + c(1) - P_ADD), 3};
  if (IsSource(c(0)) && IsSource(c(1)) && write(2, 2)) out[n++] = {C_WRITE, 3};
  if (IsSource(c(0)) && write(1, 1)) out[n++] = {C_WRITE, 2};
  if (pushed && IsSource(c(0)) && IsBinop(c(1))) out[n++] = {uint16_t(C_S_OP_PUSH + c(1) - P_ADD), 2};
  if (c(0) == P_STORE_GLOBAL) out[n++] = {C_STORE, 1};
  if (c(0) == P_POP_JUMP_IF_ZERO) out[n++] = {C_JUMPZ, 1};
  if (c(0) == P_RETURN_VALUE) out[n++] = {C_RETURN, 1};
  out[n++] = {pushed ? C_PUSH : C_SET_TOP, 0};
  return n;
}

// Makes entry i the statement of producer p and consumer q (the consumer's instructions start at j).
void MakeStatement(std::vector<VmEntry>& ops, uint32_t i, Part p, uint32_t j, Part q) {
  VmEntry& e = ops[i];
  auto at = [&](uint32_t k) -> const VmEntry& { return ops[i + k]; };
  const uint16_t code = p.code;
  if (code >= R_SS && code < R_TOP_TOP) {
    // Sources and operators in code order: S S [S] op [S] op.
    int s = 0;
    for (uint32_t k = 0; k < p.length; ++k) {
      if (IsSource(at(k).plainCode)) SetSource(e, s++, at(k));
      else if (k + 1 < p.length) e.op1 = uint8_t(at(k).plainCode - P_ADD);
    }
  } else if (code == R_S) {
    SetSource(e, 0, at(0));
  } else if (code == R_READ || code == R_READ_S) {
    const int32_t dims = at(1).plainCode == P_READ_ELEMENT ? 1 : 2;
    SetSource(e, 0, at(0));
    if (dims == 2) SetSource(e, 1, at(1));
    e.alt = i + uint32_t(dims);
    if (code == R_READ_S) {
      SetSource(e, 2, at(uint32_t(dims) + 1));
      e.op1 = uint8_t(at(uint32_t(dims) + 2).plainCode - P_ADD);
    }
  } else if (code == R_S_READ) {
    const int32_t dims = at(2).plainCode == P_READ_ELEMENT ? 1 : 2;
    SetSource(e, 0, at(0));
    SetSource(e, 1, at(1));
    if (dims == 2) SetSource(e, 2, at(2));
    e.alt = i + 1 + uint32_t(dims);
    e.op1 = uint8_t(at(2 + uint32_t(dims)).plainCode - P_ADD);
  } else if (code == R_READ_READ) {
    SetSource(e, 0, at(0));
    SetSource(e, 1, at(2));
    e.alt = i + 1;
    e.aux2 = i + 3;
    e.op1 = uint8_t(at(4).plainCode - P_ADD);
    if (SameIndices(ops[e.alt], e, 0, ops[e.aux2], e, 1)) e.beside |= 2;
  }
  e.ownerSource = code == R_S || (code >= R_SS && code < R_TOP_S) || code == R_S_READ;
  // The consumer.
  auto con = [&](uint32_t k) -> const VmEntry& { return ops[j + k]; };
  const uint16_t cons = q.code;
  if (cons >= C_S_OP_STORE && cons < C_S_OP_STORE + kBinops) {
    SetSource(e, kConsumerSource, con(0));
    e.slot = con(2).a;
  } else if (cons >= C_S_OP_PUSH && cons < C_S_OP_PUSH + kBinops) {
    SetSource(e, kConsumerSource, con(0));
  } else if (cons == C_WRITE) {
    const int32_t dims = q.length == 3 ? 2 : 1;
    SetSource(e, kConsumerSource, con(0));
    if (dims == 2) SetSource(e, kConsumerSource + 1, con(1));
    e.aux = j + uint32_t(dims);
    if ((code == R_READ_S || code == R_READ_READ) && SameIndices(ops[e.alt], e, 0, ops[e.aux], e, kConsumerSource))
      e.beside |= 1;
  } else if (cons == C_STORE) {
    e.slot = con(0).a;
  } else if (cons == C_JUMPZ) {
    e.branch = con(0).target;
  } else if (cons == C_RETURN) {
    e.retPc = con(0).pc;
  }
  StackUse u, v;
  for (uint32_t k = 0; k < p.length; ++k) u.Add(at(k));
  v = u;
  for (uint32_t k = 0; k < q.length; ++k) v.Add(con(k));
  constexpr int32_t kCell = int32_t(sizeof(ScriptStackCell));
  e.roomBytes = v.room * kCell;
  e.peakBytes = v.peak * kCell;
  e.deltaBytes = v.depth * kCell;
  e.valueBytes = u.depth * kCell;
  e.pushes = v.pushes;
  e.runCode = code;
  e.consCode = cons;
  e.count = int32_t(p.length + q.length);
  e.next = j + q.length;
}

// The longest statement starting at entry i, if it takes two instructions or more.
bool FindStatement(std::vector<VmEntry>& ops, uint32_t i, uint32_t walked) {
  Part producers[16], consumers[8], bestP{}, bestQ{};
  uint32_t best = 1;
  const int np = Producers(ops, i, walked, producers);
  for (int a = 0; a < np; ++a) {
    const Part p = producers[a];
    const bool top = p.code >= R_TOP_S && p.code <= R_TOP;
    const int nq = Consumers(ops, i + p.length, walked, !top, consumers);
    for (int b = 0; b < nq; ++b) {
      const Part q = consumers[b];
      // The top alone feeds only a consumer of its own sources; an operator on the two top cells leaves
      // its value in place only as the plain operator does.
      if (p.code == R_TOP && q.length < 2) continue;
      if (p.code >= R_TOP_TOP && p.code < R_TOP_TOP + kBinops && q.code == C_SET_TOP) continue;
      if (p.length + q.length > best) {
        best = p.length + q.length;
        bestP = p;
        bestQ = q;
      }
    }
  }
  if (best < 2) return false;
  MakeStatement(ops, i, bestP, i + bestP.length, bestQ);
  // An element updated from itself (and its neighbours by the same indices) as one run.
  VmEntry& e = ops[i];
  if (e.consCode == C_WRITE && e.runCode == R_READ_S && (e.beside & 1)) e.runCode = uint16_t(F_ELEM_S + e.op1);
  if (e.consCode == C_WRITE && e.runCode == R_READ_READ && e.beside == 3) e.runCode = uint16_t(F_ELEM_RR + e.op1);
  // A comparison and its branch, an operator and its store: one run each.
  if (e.runCode >= R_SS && e.runCode < R_SS + kBinops && e.consCode == C_JUMPZ) e.runCode = uint16_t(F_TEST + e.runCode - R_SS);
  if (e.runCode >= R_SS && e.runCode < R_SS + kBinops && e.consCode == C_STORE) e.runCode = uint16_t(F_SET + e.runCode - R_SS);
  // An element read into a store, a source written into an element: one run each.
  if (e.runCode == R_S_READ && e.consCode == C_STORE) e.runCode = uint16_t(F_SREAD_SET + e.op1);
  if (e.runCode == R_S && e.consCode == C_WRITE) e.runCode = F_PUT;
  return true;
}

// Entry i (a jump or a nothing, whose own case stays its plain one) takes the run of entry t along.
void TakeAlong(VmEntry& e, const VmEntry& t) {
  VmEntry run = t;
  run.pc = e.pc;
  run.length = e.length;
  run.plainCode = e.plainCode;
  run.plainNext = e.plainNext;
  run.a = e.a;
  run.target = e.target;
  run.count = t.count + 1;
  e = run;
}

}  // namespace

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
    if (c(0) == P_PUSH_GLOBAL && c(1) == P_PUSH_STRING && c(2) == P_ADD && c(3) == P_STORE_GLOBAL &&
        at(3).a == e.a) {
      e.slot = e.a;
      e.x = at(1).x;
      e.y = at(1).y;
      e.op1 = at(1).op1;
      e.runCode = F_STR_APPEND;
      e.count = 4;
      e.next = at(3).plainNext;
    } else if (c(0) == P_PUSH_INT && c(1) == P_PUSH_INT && c(2) == P_FOR_TEST) {
      e.x = at(0).a;
      e.y = at(1).a;
      e.slot = at(2).a;
      e.runCode = F_FOR_CONST;
      e.count = 3;
      e.next = at(2).plainNext;
      e.alt = at(2).target;
    } else {
      FindStatement(d.ops, i, walked);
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
  // A call with its result cell and one argument (a source or S S op) takes them along: push int, the
  // argument, push int, call and entry.
  for (uint32_t i = 0; i + 1 < walked; ++i) {
    VmEntry& e = d.ops[i];
    if (e.plainCode != P_PUSH_INT) continue;
    const VmEntry& arg = d.ops[i + 1];
    const bool pair = arg.runCode >= R_SS && arg.runCode < R_SS + kBinops && arg.consCode == C_PUSH;
    if (!pair && !IsSource(arg.plainCode)) continue;
    const VmEntry& count = d.ops[pair ? arg.next : arg.plainNext];
    if (count.plainCode != P_PUSH_INT) continue;
    const VmEntry& call = d.ops[count.plainNext];
    if (call.runCode != F_CALL_ENTRY) continue;
    VmEntry run = e;
    for (int k = 0; k < kSources; ++k) {
      run.k[k] = SK_INT;
      run.v[k] = 0;
    }
    if (pair) {
      CopySource(run, 0, arg, 0);
      CopySource(run, 1, arg, 1);
    } else {
      SetSource(run, 0, arg);
    }
    run.x = e.a;
    run.y = count.a;
    run.proc = call.a;
    run.retPc = call.pc + call.length;
    run.count = 1 + (pair ? 3 : 1) + 1 + call.count;
    run.next = call.next;
    run.runCode = pair ? uint16_t(F_CALL_ARG_OP + arg.runCode - R_SS) : F_CALL_ARG;
    e = run;
  }
  // A jump to a loop's increment and test takes them along (the entries it jumps to stay as they are).
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& j = d.ops[i];
    if (j.plainCode != P_JUMP || j.runCode != P_JUMP) continue;
    const VmEntry& inc = d.ops[j.target];
    if (inc.runCode != F_SET) continue;   // S S add store-global
    const VmEntry& test = d.ops[inc.next];
    if (test.runCode != F_FOR_CONST) continue;
    CopySource(j, 0, inc, 0);
    CopySource(j, 1, inc, 1);
    j.slot = inc.slot;
    j.x = test.x;
    j.y = test.y;
    j.forSlot = test.slot;
    j.next = test.next;
    j.alt = test.alt;
    j.count = 1 + inc.count + test.count;
    j.runCode = F_FOR_NEXT;
    // The usual increment: the for variable plus a constant step, stored back into it.
    const int var = j.k[0] == SK_GLOBAL ? 0 : 1;
    if (j.k[var] == SK_GLOBAL && j.k[1 - var] == SK_INT && j.v[var] == j.slot && j.slot == j.forSlot) {
      const int32_t step = j.v[1 - var];
      j.k[0] = SK_INT;
      j.v[0] = step;
      j.k[1] = SK_GLOBAL;
      j.v[1] = j.slot;
      j.runCode = F_FOR_STEP;
    }
  }
  // Any other jump takes the statement it jumps to along (a while loop's way back and its test); a
  // nothing takes along the run after it.
  for (uint32_t i = 0; i < walked; ++i) {
    VmEntry& j = d.ops[i];
    if (j.plainCode == P_JUMP && j.runCode == P_JUMP && IsStatement(d.ops[j.target].runCode)) TakeAlong(j, d.ops[j.target]);
  }
  for (uint32_t i = 0; i + 1 < walked; ++i) {
    VmEntry& e = d.ops[i];
    if (e.plainCode != P_NOTHING || e.runCode != P_NOTHING) continue;
    const VmEntry& n = d.ops[e.plainNext];
    if (IsStatement(n.runCode) || n.runCode == F_FOR_NEXT || n.runCode == F_FOR_STEP || (n.runCode >= F_CALL_ARG && n.runCode < F_CALL_ARG_OP + kBinops))
      TakeAlong(e, n);
  }
  d.start = start;
  d.size = size;
  d.codeGeneration = ScriptCodeGeneration;
  d.tableGeneration = RunTableGeneration;
  d.built = true;
}

void LinkDecoded(const void* const* cases, const void* const* frameCases) {
  VmEntry* const base = Decoded.ops.data();
  const uint32_t count = uint32_t(Decoded.ops.size());
  auto at = [&](uint32_t i) { return i < count ? base + i : base; };
  auto slot = [](int32_t s) { return ScriptVm_Slot(uint32_t(s) < SCRIPT_GLOBAL_SLOTS ? uint32_t(s) : 0); };
  Decoded.entryOf.assign(Decoded.indexOf.size(), nullptr);
  for (size_t i = 0; i < Decoded.indexOf.size(); ++i)
    if (Decoded.indexOf[i] != kNoEntry) Decoded.entryOf[i] = base + Decoded.indexOf[i];
  for (VmEntry& en : Decoded.ops) {
    bool local = false;
    for (int i = 0; i < kSources; ++i) local = local || en.k[i] == SK_FRAME;
    // The two-dimensional forms of the element runs.
    uint16_t run = en.runCode, consume = en.consCode;
    if (run == F_PUT && Decoded.ops[en.aux].x == 2) run = F_PUT2;
    if (run >= F_SREAD_SET && run < F_SREAD_SET + kBinops && Decoded.ops[en.alt].x == 2)
      run = uint16_t(F_SREAD_SET2 + run - F_SREAD_SET);
    if (consume == C_WRITE && Decoded.ops[en.aux].x == 2) consume = C_WRITE2;
    if (run == F_FOR_STEP && en.y < 0) run = F_FOR_STEP_DOWN;
    en.run = (local ? frameCases : cases)[run];
    en.consume = (local ? frameCases : cases)[consume];
    en.plain = cases[en.plainCode];
    en.nextEntry = at(en.next);
    en.plainNextEntry = at(en.plainNext);
    en.targetEntry = at(en.target);
    en.altEntry = at(en.alt);
    en.auxEntry = at(en.aux);
    en.aux2Entry = at(en.aux2);
    en.branchEntry = at(en.branch);
    for (int i = 0; i < kSources; ++i) {
      en.konst[i] = ScriptValue{ST_INT, uint32_t(en.v[i])};
      en.src[i] = en.k[i] == SK_INT ? &en.konst[i] : en.k[i] == SK_GLOBAL ? &slot(en.v[i])->value : nullptr;
    }
    en.slotPtr = slot(en.a);
    en.storePtr = slot(en.slot);
    en.forPtr = slot(en.forSlot);
  }
}

bool DecodedIsCurrent(const ScriptContext* ctx) {
  const DecodedCode& d = Decoded;
  return d.built && d.codeGeneration == ScriptCodeGeneration && d.tableGeneration == RunTableGeneration &&
         d.start == ctx->codeStart && d.size == ctx->codeSize;
}

}  // namespace script_vm_detail
