// script_vm_fast.h — private to the virtual machine (script_vm*.cpp): the decoded form of the code
// that the full-speed loop runs, the decoder that builds it (script_vm_decode.cpp) and the loop
// itself (script_vm_fast.cpp).
//
// The decoded form has one entry per instruction, in code order, with its operands read and its jump
// targets turned into entries. An entry may stand for a run of instructions (a fused entry); the
// entries of the instructions inside the run stay as they are, so a jump into the middle of the run, a
// slice end before it and a fused case that meets anything but the plain int path all go on with single
// instructions. Every entry keeps the code offset it came from, so the program counter is exact
// whenever the loop stops or calls a handler. Nothing of this is visible outside the loop: the code,
// its listing and the saved application are the compiler's bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "terminal/script/script_context.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_vm.h"

namespace script_vm_detail {

// Opcodes the full-speed loop may run in place: FastTable marks those whose slot in the dispatch table
// still holds the very handler a case copies (built with the table).
extern uint8_t FastTable[256];
// Counts the builds of the dispatch tables, so that the full-speed loop knows when to decode again.
extern uint32_t RunTableGeneration;

enum PlainCode : uint16_t {
  P_HANDLER = 0, P_PUSH_INT, P_PUSH_GLOBAL, P_STORE_GLOBAL, P_PUSH_FRAME, P_STORE_FRAME,
  P_ADD, P_SUB, P_MUL, P_MOD, P_GE, P_LE, P_EQ, P_NE, P_GT, P_LT,   // the ten binary operators, in order
  P_JUMP, P_POP_JUMP_IF_ZERO, P_FOR_TEST, P_DROP_N, P_PROC_ENTRY, P_RESYNC,
  P_CALL, P_END_ROUTINE, P_RETURN_VALUE, P_NOTHING, P_READ_ELEMENT, P_WRITE_ELEMENT, P_PUSH_STRING, P_COUNT
};
constexpr int kBinops = 10;
// Fused runs: (kind * 10 + operator) above the plain codes. S stands for a push of an int constant, a
// global or a local.
enum FusedKind : uint16_t {
  FK_SS_OP = 0,       // S S op             -> push (s1 op s2)
  FK_S_OP,            // S op               -> top = top op s
  FK_SS_OP_STORE,     // S S op store-global
  FK_S_OP_STORE,      // S op store-global
  FK_OP_STORE,        // op store-global
  FK_SS_OP_JUMPZ,     // S S op pop-jump-if-zero
  FK_SSS_OP_OP,       // S S S op1 op2      -> push (s1 op2 (s2 op1 s3)), by op2; op1 read from the entry
  FK_KINDS
};
constexpr uint16_t FusedCode(int kind, int binop) { return uint16_t(P_COUNT + kind * kBinops + binop); }
// Push end, push step, for test: a for test with constant end and step.
constexpr uint16_t F_FOR_CONST = P_COUNT + FK_KINDS * kBinops;
// The loop's way back: jump, S S add store-global (the increment), push end, push step, for test.
constexpr uint16_t F_FOR_NEXT = F_FOR_CONST + 1;
// F_FOR_NEXT whose increment adds a constant to the for variable itself (i = i + step or step + i).
constexpr uint16_t F_FOR_STEP = F_FOR_NEXT + 1;
// A call and the entry of the routine it calls.
constexpr uint16_t F_CALL_ENTRY = F_FOR_STEP + 1;
// One push per index (S, or S S for two dimensions) and the element read or write they feed.
constexpr uint16_t F_INDEX_READ = F_CALL_ENTRY + 1;
constexpr uint16_t F_INDEX_WRITE = F_INDEX_READ + 1;
// push-global g, push a string constant, add, store-global g: the constant appended to the global's
// text in its own block.
constexpr uint16_t F_STR_APPEND = F_INDEX_WRITE + 1;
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
// A call with its result cell and one argument: push int, S (or S S op), push int (the argument count),
// call, the routine's entry.
constexpr uint16_t F_CALL_ARG = F_READ_READ_OP_WRITE + 1;
// S and the routine's return-value instruction.
constexpr uint16_t F_RETURN_S = F_CALL_ARG + 1;
constexpr uint16_t kCodeCount = F_RETURN_S + 1;

enum SourceKind : uint8_t { SK_INT = 0, SK_GLOBAL = 1, SK_FRAME = 2 };
constexpr int kSources = 5;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

struct VmEntry {
  // What the loop reads first: the case, the instructions it stands for, the next entry.
  const void* run;           // case of the entry (fused or plain)
  int32_t count;             // instructions the run stands for (0: a resync entry)
  int32_t a;                 // operand of the first instruction: value, slot, frame index, count
  const VmEntry* nextEntry;  // entry after the run
  const VmEntry* altEntry;   // the run's jump target, or its (first) element entry
  // The run's int sources: a global's value or one of the entry's own constant cells; null for a
  // local, whose frame index is in v.
  const ScriptValue* src[kSources];
  ScriptGlobalSlot* slotPtr;    // the first instruction's global (push, store, for test, element)
  ScriptGlobalSlot* storePtr;   // the run's stored global
  ScriptGlobalSlot* forPtr;     // the for variable of a loop's way back
  int32_t x, y;                 // constant end and step of a for test; element dimensions and member
  uint8_t op1, op2;             // operators of a run that reads them from the entry
  // Element runs: bit 0, the aux element is the alt one's array by the same indices; bit 1, the aux2
  // element is.
  uint8_t beside;
  int32_t v[kSources];          // the sources as decoded: constants, slots or frame indices ...
  uint8_t k[kSources];          // ... and their kinds
  const void* plain;            // case of the first instruction alone
  const VmEntry *plainNextEntry, *targetEntry, *auxEntry, *aux2Entry;
  ScriptValue konst[kSources];  // constant sources, as int cells the sources point at
  // A structure member's place, found once per element type (the types belong to the compiled code,
  // which the decoded form never outlives): the type it was found for, the element's size (0: the
  // handler must look) and the member's offset.
  mutable uint32_t memberOfType;
  mutable int32_t memberStride, memberOffset;
  // The array an element access last found its element in, for the short path of ElementFast: the
  // global's value (type and header offset as one word; 0: none yet), the header's first two sizes as
  // one word, and the element's stride, offset and kind. It is kept only for an array whose elements
  // all lie in the heap on their boundaries, so an index below the sizes is all the short path checks.
  mutable uint64_t fastKey, fastSizes;
  mutable uint32_t fastStride, fastOffset, fastKind;
  // Decoding: code offsets and entry indices, turned into the pointers above once the table is complete.
  uint32_t pc;          // code offset of the first instruction
  uint32_t length;      // bytes of the first instruction
  uint32_t next;        // entry after the run
  uint32_t plainNext;   // entry after the first instruction
  uint32_t target;      // jump target or loop exit of the first instruction
  uint32_t alt;         // the run's jump target, or its element entry
  uint32_t aux, aux2;   // a second and a third element entry of the run
  int32_t slot;         // the run's stored global or for variable
  int32_t forSlot;      // the for variable of the loop's way back
  int32_t proc;         // the procedure a fused call calls
  uint32_t retPc;       // and the code offset it returns to
  uint16_t runCode, plainCode;
};

struct DecodedCode {
  std::vector<VmEntry> ops;
  std::vector<uint32_t> indexOf;   // code offset -> entry, kNoEntry between instructions
  std::vector<const VmEntry*> entryOf;   // the same as pointers (null between instructions), once linked
  uint32_t start = 0, size = 0, codeGeneration = 0, tableGeneration = 0;
  bool built = false;
};
extern DecodedCode Decoded;

// Builds the decoded form of the context's code (the dispatch tables must be built); the loop then
// links its cases and pointers into it (LinkDecoded).
void BuildDecoded(const ScriptContext* ctx);
// Turns the entries' codes into cases (frameCases for a run with a local among its sources) and their
// indices into pointers.
void LinkDecoded(const void* const* cases, const void* const* frameCases);
bool DecodedIsCurrent(const ScriptContext* ctx);

// The full-speed loop: runs at most n instructions of the decoded form.
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n);

}  // namespace script_vm_detail
