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
//
// Most fused runs are a statement: a value part (a producer: pushes of int sources, element reads and
// operators that leave one int) and what the statement does with the value (a consumer: store it in a
// global, branch on it, combine it with one more source, write it into an element, return it, or
// leave it on the stack). The producer computes the value in a register and checks everything the run
// needs, the consumer checks its own part and only then changes anything; a run that meets anything but
// the plain int path runs its first instruction alone.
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
// S stands for a push of an int constant, a global or a local; READ and WRITE for an element read or
// write with one index per dimension, the indices pushed by S each. "op" codes come in ten, one per
// operator in the order of P_ADD..P_LT; "op1" is read from the entry.
// Producers:
constexpr uint16_t R_S = P_COUNT;                   // S
constexpr uint16_t R_SS = R_S + 1;                  // S S op
constexpr uint16_t R_SSS = R_SS + kBinops;          // S S S op1 op: s0 op (s1 op1 s2)
constexpr uint16_t R_SSOS = R_SSS + kBinops;        // S S op1 S op: (s0 op1 s1) op s2
constexpr uint16_t R_TOP_S = R_SSOS + kBinops;      // S op, with the stack's top on the left
constexpr uint16_t R_TOP_TOP = R_TOP_S + kBinops;   // op on the two top cells
constexpr uint16_t R_TOP = R_TOP_TOP + kBinops;     // the stack's top itself
constexpr uint16_t R_READ = R_TOP + 1;              // READ
constexpr uint16_t R_S_READ = R_READ + 1;           // S READ op1: s0 op1 element
constexpr uint16_t R_READ_S = R_S_READ + 1;         // READ S op1: element op1 s
constexpr uint16_t R_READ_READ = R_READ_S + 1;      // READ READ op1, one dimension each
// Consumers:
constexpr uint16_t C_PUSH = R_READ_READ + 1;        // the value stays on the stack in a new cell
constexpr uint16_t C_SET_TOP = C_PUSH + 1;          // the value replaces a cell the producer took
constexpr uint16_t C_STORE = C_SET_TOP + 1;         // store-global
constexpr uint16_t C_JUMPZ = C_STORE + 1;           // pop-jump-if-zero
constexpr uint16_t C_RETURN = C_JUMPZ + 1;          // the routine's return-value instruction
constexpr uint16_t C_WRITE = C_RETURN + 1;          // WRITE: the value into an element
constexpr uint16_t C_S_OP_STORE = C_WRITE + 1;      // S op store-global
constexpr uint16_t C_S_OP_PUSH = C_S_OP_STORE + kBinops;   // S op, the result left on the stack
// Runs of their own:
// Push end, push step, for test: a for test with constant end and step.
constexpr uint16_t F_FOR_CONST = C_S_OP_PUSH + kBinops;
// The loop's way back: jump, S S add store-global (the increment), push end, push step, for test.
constexpr uint16_t F_FOR_NEXT = F_FOR_CONST + 1;
// F_FOR_NEXT whose increment adds a constant to the for variable itself (i = i + step or step + i).
constexpr uint16_t F_FOR_STEP = F_FOR_NEXT + 1;
// A call and the entry of the routine it calls.
constexpr uint16_t F_CALL_ENTRY = F_FOR_STEP + 1;
// push-global g, push a string constant, add, store-global g: the constant appended to the global's
// text in its own block.
constexpr uint16_t F_STR_APPEND = F_CALL_ENTRY + 1;
// A call with its result cell and one argument: push int, S, push int (the argument count), call, the
// routine's entry; and the same with S S op as the argument (ten codes, by the operator).
constexpr uint16_t F_CALL_ARG = F_STR_APPEND + 1;
constexpr uint16_t F_CALL_ARG_OP = F_CALL_ARG + 1;
// An element updated from itself: READ S op WRITE, or READ READ op WRITE (one dimension), where every
// access is to the same array by the same indices (members may differ), found once (ten codes each, by
// the operator).
constexpr uint16_t F_ELEM_S = F_CALL_ARG_OP + kBinops;
constexpr uint16_t F_ELEM_RR = F_ELEM_S + kBinops;
// S S op pop-jump-if-zero, and S S op store-global, as one run each (ten codes each, by the operator).
constexpr uint16_t F_TEST = F_ELEM_RR + kBinops;
constexpr uint16_t F_SET = F_TEST + kBinops;
// S READ op store-global (ten codes, by the operator), and S WRITE, as one run each.
constexpr uint16_t F_SREAD_SET = F_SET + kBinops;
constexpr uint16_t F_PUT = F_SREAD_SET + kBinops;
// The two-dimensional forms of S WRITE, S READ op store-global and of the WRITE consumer (the decoder
// writes the one-dimensional codes; linking picks these by the element's dimensions).
constexpr uint16_t F_PUT2 = F_PUT + 1;
constexpr uint16_t F_SREAD_SET2 = F_PUT2 + 1;
constexpr uint16_t C_WRITE2 = F_SREAD_SET2 + kBinops;
// F_FOR_STEP of a loop that counts down (linking picks it by the step's sign).
constexpr uint16_t F_FOR_STEP_DOWN = C_WRITE2 + 1;
constexpr uint16_t kCodeCount = F_FOR_STEP_DOWN + 1;

enum SourceKind : uint8_t { SK_INT = 0, SK_GLOBAL = 1, SK_FRAME = 2 };
// Sources 0..2 belong to the producer, 3 and 4 to the consumer.
constexpr int kSources = 5, kConsumerSource = 3;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

struct VmEntry {
  // What the loop reads first: the case, the instructions it stands for, the next entry.
  const void* run;           // case of the entry (fused or plain; the producer of a statement)
  int32_t count;             // instructions the run stands for (0: a resync entry)
  int32_t a;                 // operand of the first instruction: value, slot, frame index, count
  const VmEntry* nextEntry;  // entry after the run
  const VmEntry* altEntry;   // the run's jump target, or its (first) element entry
  // The run's int sources: a global's value or one of the entry's own constant cells; null for a
  // local, whose frame index is in v.
  const ScriptValue* src[kSources];
  const void* consume;          // the consumer of a statement
  ScriptGlobalSlot* slotPtr;    // the first instruction's global (push, store, for test, element)
  ScriptGlobalSlot* storePtr;   // the run's stored global
  ScriptGlobalSlot* forPtr;     // the for variable of a loop's way back
  // A statement's stack: the cells above the top it needs room for, the most it fills and the change
  // of the top, in bytes.
  int32_t roomBytes, peakBytes, deltaBytes;
  // Where the producer's value lies (the cell below this offset from the top, in bytes), so where the
  // consumer's own pushes begin.
  int32_t valueBytes;
  int32_t x, y;                 // constant end and step of a for test; element dimensions and member
  uint8_t op1;                  // the operator of a run that reads it from the entry
  // Element updates: bit 0, the aux element (the write) is in the alt one's array by the same indices;
  // bit 1, the aux2 element (a second read) is.
  uint8_t beside;
  // The value of a statement left on the stack lands in the cell of its source 0 (owner included).
  uint8_t ownerSource;
  uint8_t pushes;               // the statement pushes a cell (and so marks the stack changed)
  int32_t v[kSources];          // the sources as decoded: constants, slots or frame indices ...
  uint8_t k[kSources];          // ... and their kinds
  const void* plain;            // case of the first instruction alone
  const VmEntry *plainNextEntry, *targetEntry, *auxEntry, *aux2Entry;
  const VmEntry* branchEntry;   // where a statement's branch goes when its value is 0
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
  // The same for a character of a string global: its value, the capacity of its heap block and the
  // heap's work meter when the capacity was taken (any allocation moves the meter, and only an
  // allocation can give the block another capacity).
  mutable uint64_t strKey, strStamp;
  mutable uint32_t strCap;
  // Decoding: code offsets and entry indices, turned into the pointers above once the table is complete.
  uint32_t pc;          // code offset of the first instruction
  uint32_t length;      // bytes of the first instruction
  uint32_t next;        // entry after the run
  uint32_t plainNext;   // entry after the first instruction
  uint32_t target;      // jump target or loop exit of the first instruction
  uint32_t alt;         // the run's jump target, or its element entry
  uint32_t aux, aux2;   // a second and a third element entry of the run
  uint32_t branch;      // a statement's branch target
  int32_t slot;         // the run's stored global or for variable
  int32_t forSlot;      // the for variable of the loop's way back
  int32_t proc;         // the procedure a fused call calls
  uint32_t retPc;       // and the code offset it returns to; the return-value instruction of a statement
  uint16_t runCode, plainCode, consCode;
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
