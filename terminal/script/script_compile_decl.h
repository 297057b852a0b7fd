// script_compile_decl.h — the declaration statements: `const` blocks, `typedef` blocks of struct and
// union types, `var` blocks and `local` lines, and the heads and ends of `proc` and `func` with their
// parameter lists. They enter symbols and write data blocks (constant entries, type descriptors,
// variable entries) into the code space, where the run time reads them in place; global variables
// are created in their slots while compiling.
// Rules for callers: handlers return 0 or an error code; block kinds on the compile-time block stack
// are 0x100 | opcode of the statement that opened them.
#pragma once
#include <cstdint>

struct ParseContext;
struct ScriptContext;
struct ScriptKeywordRow;

struct ScriptVarEntry {
  uint32_t type;
  uint32_t attributes;   // bit 0 private, 1 public, 2 logged, 3 noinit
  int32_t dim[3];
  uint32_t name;         // script-space offset of the name, 0 until written
};
static_assert(sizeof(ScriptVarEntry) == 24, "variable entry is 24 bytes");

int ScriptCompileConstBlock(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileTypedef(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileVar(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileLocal(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileProc(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileFunc(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileEndProc(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileEndFunc(ParseContext* c, const ScriptKeywordRow* row);

int ScriptReadArrayDims(ParseContext* c, int32_t dims[3], uint32_t* flags);
// The type of `name` as a global `var` block of the source declares it (dimensions left out), 0 when
// no block names it: what a name used before its block is created with.
uint32_t ScriptVarBlockType(ParseContext* c, const char* name);
int ScriptCreateGlobal(ScriptContext* ctx, const ScriptVarEntry* entry, const char* name, int* slot);

// Compile-time block stack (cells of the context's value stack while compiling).
int ScriptPushBlock(ParseContext* c, int kind, int32_t offset);
int ScriptPopBlock(ParseContext* c, int* kind, int32_t* offset);
int ScriptPeekBlock(ParseContext* c, int depth, int* kind, int32_t* offset);
int ScriptBlockDepth(ParseContext* c);
int ScriptBlockMismatch(ParseContext* c, int kind);
