// script_keywords.h — the script language's keyword table: every keyword, operator and internal
// instruction with its opcode, operand layout, argument and result counts, handlers and help text;
// the sub-keyword tables of the keyword groups; the spelled aliases of operators and block ends; the
// built-in named constants; and the 256-entry opcode table through which the virtual machine
// dispatches.
// Rules for callers: a table ends with a row whose token is SCRIPT_KW_END (its name is null); call
// BuildOpcodeTable() before dispatching, and every opcode without a row of its own maps to row 0,
// whose run handler fails with "function not implemented yet".
#pragma once
#include <cstdint>

struct ScriptContext;
struct ScriptExecState;
struct ScriptTypeDesc;

// Called by the virtual machine after the opcode byte was fetched.
using ScriptRunHandler = void (*)(ScriptContext* ctx);
// Called by the compiler when the keyword starts a statement or a call; 0 or a FwErrorCode.
using ScriptCompileHandler = int (*)(ScriptExecState* state);

struct ScriptKeywordRow {
  const char* name;                  // "" for internal instructions; null ends a table
  uint32_t token;                    // opcode (0..255), 0x100*n + 0xAD for string function n, sub-token in sub-tables
  const ScriptKeywordRow* subTable;  // the group's sub-keywords, or null
  const ScriptTypeDesc* elementType; // type of the element or result, or null
  int32_t operandLength;             // fixed operand bytes
  int32_t argCount;                  // 16 for variable lists
  int32_t resultCount;
  ScriptRunHandler run;              // null in sub-tables: the group's handler dispatches
  ScriptCompileHandler compile;      // in a sub-table, when set, replaces the group's
  uint32_t usage;                    // SKU_* flags and n * 0x10000 index brackets
  uint32_t resultType;               // low 4 bits: result type number, 0 = the element type's
  uint8_t encoding;                  // SKE_* flags
  const char* help;                  // editor hint, "" when none
};

constexpr uint32_t SCRIPT_KW_END = 0xFFFFFFFFu;
constexpr uint32_t SCRIPT_STRFUNC_OPCODE = 0xAD;

// Usage flags.
constexpr uint32_t SKU_UNARY = 0x100, SKU_BINARY = 0x200, SKU_WRITABLE = 0x800, SKU_VALUE = 0x1000,
                   SKU_INDEX_UNIT = 0x10000;
// Encoding flags: how the operand bytes of an instruction are laid out.
constexpr uint8_t SKE_LENGTH_BYTE = 0x01, SKE_BLOCK_LENGTH = 0x02, SKE_NUMBER16 = 0x04, SKE_CODE_ADDR = 0x08,
                  SKE_SUFFIX = 0x10;
// Bit 7 of a sub-token byte: the access writes.
constexpr uint8_t SCRIPT_SUBTOKEN_WRITE = 0x80;

struct ScriptAliasRow {
  const char* name;
  uint32_t token;
};

struct ScriptConstRow {
  const char* name;
  int32_t value;
  uint32_t type;   // type word: int, tColor, bool, or a raw pointer of the any type
};

// The main table (row 0 is the default row), the alias table and the constants, each with its row
// count not counting the end row.
extern const ScriptKeywordRow ScriptKeywordTable[];
extern const ScriptAliasRow ScriptKeywordAliases[];
extern const ScriptConstRow ScriptIntConstants[];
int ScriptKeywordCount();
int ScriptAliasCount();
int ScriptIntConstantCount();

// Sub-keyword rows of a table as a count (0 for null), end row excluded.
int ScriptSubTableCount(const ScriptKeywordRow* table);

// Opcode table. BuildOpcodeTable points every opcode at the first row in table order whose token
// equals it, others at row 0. ScriptOpcodeRow never returns null.
extern const ScriptKeywordRow* ScriptOpcodeTable[256];
void BuildOpcodeTable();
inline const ScriptKeywordRow* ScriptOpcodeRow(uint8_t opcode) { return ScriptOpcodeTable[opcode]; }

// Case-insensitive search of a table, then of the alias table (aliases resolve to the first row of
// the table with their token); the first row with the name wins. Null when absent.
const ScriptKeywordRow* ScriptFindKeyword(const char* name, const ScriptKeywordRow* table,
                                          const ScriptAliasRow* aliases);
// Same over the main table and its aliases.
const ScriptKeywordRow* ScriptFindKeyword(const char* name);
const ScriptKeywordRow* ScriptFindKeywordExact(const char* name, const ScriptKeywordRow* table);
const ScriptKeywordRow* ScriptFindRowByToken(const ScriptKeywordRow* table, uint32_t token);
// The sub-keyword row of a group row with that sub-token (bit 7 ignored), null when none.
const ScriptKeywordRow* ScriptFindSubRow(const ScriptKeywordRow* row, uint32_t subToken);
// The type number of a row's result: the low 4 bits of its result type, else its element type's id.
uint32_t ScriptRowReturnType(const ScriptKeywordRow* row);

// Handlers of this table: the default row and the stub keywords (clr, format, input) raise or return
// 94; ScriptCompileNothing accepts a keyword without emitting code.
void ScriptRunNotImplemented(ScriptContext* ctx);
int ScriptCompileNotImplemented(ScriptExecState* state);
int ScriptCompileNothing(ScriptExecState* state);
