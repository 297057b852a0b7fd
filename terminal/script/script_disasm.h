// script_disasm.h — the bytecode disassembler: one listing line per instruction of the compiled
// script (address, instruction bytes, readable text with the names of variables, procedures,
// constants, members and sub-keywords), and the symbol helpers that map code addresses and frame
// offsets back to procedures and locals.
// Addresses passed in are script-space offsets inside the code space; the disassembler reads only
// the written code (never past the compiler's high-water mark) and writes at most min(size, 255)
// bytes, terminated.
#pragma once
#include <cstdint>

struct ScriptContext;
struct ScriptSymbol;

// Lists the instruction at codePtr: its length in bytes, or 0 before the code start, at or after
// the end of the compiled code, or with a buffer of fewer than 40 bytes. visibleWidth is the listing
// window's width in characters minus 2.
int ScriptDisasm_Instruction(ScriptContext* ctx, uint32_t codePtr, int visibleWidth, int size, char* out);
// The number of the procedure or function whose code starts at the code offset, 0 when none.
int Script_GetProcIdByAddr(ScriptContext* ctx, int32_t codeOffset);
// The first non-routine symbol of that procedure at that frame offset, null when none.
const ScriptSymbol* Script_FindLocalSymbol(ScriptContext* ctx, int procId, int32_t frameOffset);
// Called by the compiler at the end of every compilation; nothing to do today.
void ScriptDisasm_AfterCompile(ScriptContext* ctx);
