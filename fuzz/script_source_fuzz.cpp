// Script source comes from application files and the tool's editor; the compiler's readers of names,
// literals, comments and constant expressions must stay inside the text and their buffers and leave
// no heap block behind, whatever the bytes are.
#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_value_ops.h"

// One parse cursor runs through the whole text. The byte under it and the step number choose the
// next reader, which starts wherever the last one stopped. The heap's used-block count is taken
// before the walk and again after the last reader, and a difference traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ScriptResetStores();
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* state = Script_ExecState();
  ScriptCompileFlags = size ? data[0] & 3 : 0;
  ScriptDefaultStringEncoding = size > 1 ? data[1] & 3 : 0;
  ctx->currentLine = 0;
  int usedBefore = 0, total = 0, peak = 0;
  CountUsedDataBlocks(&usedBefore, &total, &peak);

  ParseContext pc;
  INTP_InitParseContext(&pc, text.c_str());
  pc.script = ctx;
  char buffer[64];
  for (int step = 0; *pc.cursor && step < 4096; ++step) {
    const char* before = pc.cursor;
    ScriptValue v{ST_INT, 0};
    int type = 0;
    // Adding the step lets equal bytes meet different readers: 'A' (65) gives 5, the term skip, at
    // step 0, but 0, the constant expression, at step 1.
    switch ((uint8_t(*before) + step) % 6) {
      case 0: EvalConstantExpression(&pc, &v); break;
      case 1: ReadScriptIdentifier(&pc, buffer, &type); break;
      case 2: ScriptReadStringLiteral(&pc, buffer, sizeof buffer, &type); break;
      case 3: ScriptReadConstant(&pc, &v, OWNER_TEMP); break;
      case 4: ScriptEvalConstInt(&pc); break;
      default: ScriptSkipTerm(&pc); break;
    }
    // Must happen on each step, or a string left in v would count as a leaked block at the end.
    ScriptVal_Release(&v);
    ScriptSkipSpace(&pc);
    // The loop condition saw a nonzero byte here, so this step cannot pass the terminator.
    if (pc.cursor == before) ++pc.cursor;
    state->resultCode = 0;
  }
  const char* p = text.c_str();
  ScriptParseDouble(&p, int(size % 300) - 1);
  char quoted[48], plain[48];
  // The size passed runs from 0 to 47, so a buffer without any room is tried too.
  ScriptQuoteString(text.c_str(), quoted, int(size % sizeof quoted));
  ScriptUnquoteString(text.c_str(), plain, sizeof plain);

  int usedAfter = 0;
  CountUsedDataBlocks(&usedAfter, &total, &peak);
  if (usedAfter != usedBefore) __builtin_trap();
  ScriptCompileFlags = 0;
  ScriptDefaultStringEncoding = 0;
  return 0;
}
