/*
 * Compiles and runs the calls of the script library cop. Cop_CompileRow turns one call into pushes
 * of its arguments, the opcode 0xE5 and one byte that holds the function's token and, for an
 * assignment, a write bit. Cop_Run reads that byte back and answers three of the functions with 0,
 * stopping at the others with an error. Both sides must agree on how many cells each answered
 * function takes and leaves.
 */
#include "terminal/script/script_cop.h"

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_vm.h"

// The second column is the token that goes into the code and that Answers and Cop_Run test, so
// renumbering a row means changing them too. The rows are not in token order: obd is 4, sdo is 2.
const ScriptKeywordRow ScriptCopSubTable[] = {
    {"nmt_state", 0, nullptr, nullptr, 1, 0, 1, nullptr, nullptr, 0x1000, 0, 0, "Reads the current NMT state (-> cNmtStatePreOperational, etc)"},
    {"node_id", 1, nullptr, nullptr, 1, 0, 1, nullptr, nullptr, 0x1000, 0, 0, "Returns the CANopen node ID of this device"},
    {"obd", 4, nullptr, nullptr, 1, 3, 0, nullptr, nullptr, 0x1800, 0, 0, "(index,subindex[,type]) : Access an object in the own (local) CANopen OD"},
    {"sdo", 2, nullptr, nullptr, 1, 4, 0, nullptr, nullptr, 0x1800, 0, 0, "(index,subindex[,type[,timeout_ms]]) : Access a remote CANopen object via SDO"},
    {"sdo2", 3, nullptr, nullptr, 1, 5, 0, nullptr, nullptr, 0x1800, 0, 0, "(sdo-channel,index,subindex[,type[,timeout_ms]]) : Access a remote CANopen object via SDO"},
    {"SendNMTCommand", 5, nullptr, nullptr, 1, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "(iNodeId, iNewNmtState) : Send a CANopen NMT command"},
    {"SetPDOEvent", 6, nullptr, nullptr, 1, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "(iPdoCommParObjectIndex) : Sets a PDO-event-flag, which may cause transmission"},
    {"error_code", 7, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "Access the first CANopen SDO 'abort code'. Set to zero to clear it."},
    {"error_index", 8, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "CANopen object index which caused the first SDO 'abort'"},
    {"error_subindex", 9, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "CANopen object subindex which caused the first SDO 'abort'"},
    {"supported", 10, nullptr, nullptr, 1, 4, 0, nullptr, nullptr, 0x1800, 0, 0, "Returns TRUE if CANopen is supported, FALSE otherwise."},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

namespace {
constexpr int kMaxArgs = 6;
// The functions that answer here; each takes its arguments and leaves one int.
bool Answers(int code) { return code == 0 || code == 1 || code == 10; }
}  // namespace

int Cop_CompileRow(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  if (row->argCount > kMaxArgs) return 25;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  if (row->argCount > 0) {
    if (int err = CollectCallArguments(c, 0, row->argCount, &count, starts, lines)) return err;
  }
  bool assign = mode == 1;
  // A statement on a writable row may turn out to be an assignment, so the text after the
  // arguments decides. The second character is checked to keep == from counting as one.
  if (mode == 2 && (row->usage & SKU_WRITABLE)) {
    ScriptSkipBlanks(c);
    assign = c->cursor[0] == '=' && c->cursor[1] != '=';
  }
  if (assign) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    // The value is compiled before the arguments, so at run time it lies below them on the stack.
    if (CompileExpr(c, 0)) return c->error;
  }
  const char* after = c->cursor;
  // Arguments not given are zeros, so that every call pushes exactly the row's count.
  for (int a = count; a < row->argCount; ++a) starts[a] = nullptr;
  // For supported without arguments four zeros are pushed, the same four cells that Cop_Run drops
  // for token 10. The arguments are compiled from their saved start positions, so the cursor is
  // put back behind the call afterwards.
  if (row->argCount > 0 && CompileCallArguments(c, row->argCount, 0, nullptr, starts, lines)) return c->error;
  c->cursor = after;
  ScriptEmitOpcode(ctx, 0xE5);
  int code = int(row->token & 0x7F);
  ScriptEmitByte(ctx, code | (assign ? SCRIPT_SUBTOKEN_WRITE : 0));
  // A statement drops what the call leaves: the answered functions leave one value each.
  if (mode == 2 && !assign) {
    int left = Answers(code) ? 1 : row->resultCount;
    if (left) ScriptEmitDrop(ctx, left);
  }
  return c->error;
}

void Cop_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int code = *ScriptVm_Operand(ctx) & 0x7F;
  ++ctx->codePtr;
  // Tested before the stack is touched, so error 103 leaves the arguments where they are.
  if (!Answers(code)) {
    ScriptRaiseError(ctx, 103);
    return;
  }
  int args = code == 10 ? 4 : 0;
  if (int(ctx->depth) < args) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  ScriptStack_DropN(ctx, args);
  ScriptStack_PushInt(ctx, 0);
}
