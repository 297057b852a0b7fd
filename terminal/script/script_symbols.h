// script_symbols.h — the symbol table: every name a script declares (procedures, functions, their
// parameters and locals, globals, constants, user type names) in 1024 fixed entries with an index
// sorted by name and scope, valid from one compilation to the next; and the lookup of a variable by
// name, which reads a local's current value from the running stack frame.
// Rules for callers: names are compared case-sensitively; scope 0 is global, a procedure's own number
// (1, 2, ...) is the scope of its parameters and locals. LookupScriptVariable's record for a local is
// one shared scratch record: use it before the next lookup.
#pragma once
#include <cstdint>

struct ScriptContext;
struct ScriptGlobalSlot;

struct ScriptSymbol {
  char name[44];             // at most 40 characters
  uint32_t type;             // type code with the symbol flags (SSF_*)
  uint32_t constValue;       // int value or float bits of a constant
  int32_t scope;
  int32_t line;              // declaration line; for routines their key in calls until linking
  int32_t location;          // code address, const entry, global number or frame offset
  int32_t paramCount;        // routines; first dimension of an array constant
  uint32_t paramTypes[16];   // parameter type words; dimensions 2 and 3 of an array constant
};
static_assert(sizeof(ScriptSymbol) == 132, "symbol entry is 132 bytes");

constexpr int SCRIPT_MAX_SYMBOLS = 1024;
constexpr int SCRIPT_MAX_NAME = 40;

// Symbol flags in the type word.
constexpr uint32_t SSF_DIM1 = 0x1000, SSF_DIM2 = 0x2000, SSF_DIM3 = 0x4000, SSF_PROC = 0x8000,
                   SSF_CONST = 0x10000, SSF_TYPENAME = 0x20000, SSF_RETURNS = 0x40000,
                   SSF_FUNC = 0x48000;
// Parameter flags.
constexpr uint32_t SPF_POINTER = 0x800, SPF_OUT = 0x40000, SPF_ARRAY = 0x1000;

// Empties the table (count 0, entries zeroed, identity index).
void ScriptResetSymbols();
int ScriptSymbolCount();
// `#pragma strict`: two routines or globals of one name in different scopes are refused (113).
void ScriptSetStrictMode(int on);
int ScriptStrictMode();

ScriptSymbol* ScriptAddSymbol(ScriptContext* ctx, const char* name, int scope, int32_t location, int line,
                              uint32_t type);
ScriptSymbol* FindSymbol(ScriptContext* ctx, int scope, const char* name);
ScriptSymbol* NextSymbol(int* iterator);
ScriptSymbol* ScriptFindSymbolByLine(ScriptContext* ctx, int line);
ScriptSymbol* ScriptFindProcByAddr(ScriptContext* ctx, int32_t codeOffset);
int SymbolIsProcOrFunc(const ScriptSymbol* symbol);
int SymbolIsVariable(const ScriptSymbol* symbol);
// The control-identifier flag: a global constant of type int, not an array, can name a control
// (the id of a display line that script events address).
int SymbolIsControlId(const ScriptSymbol* symbol);

// A slot-shaped record of the variable (a global slot, or the scratch record of a local whose value
// payload addresses its current data) and its reference word; null and -1 when not found.
const ScriptGlobalSlot* LookupScriptVariable(ScriptContext* ctx, int scope, const char* name, int32_t* ref);
const ScriptGlobalSlot* ScriptSlotOfAddress(ScriptContext* ctx, uint32_t address);
// The n-th named, logged global of a basic type (counting from 0) and its slot number; null after the last.
const char* ScriptLoggedVariable(int n, int* slot);
const ScriptGlobalSlot* ScriptLoggableSlot(int slot);
