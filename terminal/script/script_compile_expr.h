// script_compile_expr.h — the expression compiler: one script expression at the cursor becomes
// stack-machine bytecode that leaves its value on the value stack (operators by strength, unary
// operators and typecasts, parentheses, constants, variables with index and member paths, keyword
// calls, conversions and calls of script functions); plus the argument scanners the calls use.
// Rules for callers: a unary operator covers the rest of its expression or parenthesis (`-a + b` is
// refused); with the multi-line compile flag an expression runs on over line ends.
#pragma once
#include <cstdint>

#include "terminal/script/script_code.h"

struct ParseContext;
struct ScriptKeywordRow;
struct ScriptSymbol;
struct ScriptValue;

int ScriptCompileExpression(ParseContext* c);
// One expression with the compile flags (SCF_*) set to `flags` for its duration.
int CompileExpr(ParseContext* c, uint32_t flags);

// Operator classes of ScriptReadOperator.
constexpr int SOC_NONE = 0, SOC_BINARY = 1, SOC_UNARY = 2, SOC_INCREMENT = 3;
int ScriptReadOperator(ParseContext* c, int operandBefore, int* cls, uint32_t* operand);
int OperatorPrecedence(int token);

int ScriptParseAccessPath(ParseContext* c, uint32_t type, ScriptAccessPath* path, uint32_t* elementType);
int ScriptCompileAccessArgs(ParseContext* c, const ScriptAccessPath* path);

// Keyword path records: one per level of `group.sub.member`, with the index texts of `[...]`.
struct ScriptKeywordPathRecord {
  const ScriptKeywordRow* row;
  int indexCount;
  const char* indexText[3];
  int indexLine[3];
  char freeName[41];
};
extern ScriptKeywordPathRecord ScriptKwPath[4];
extern int ScriptKwPathDepth;
const ScriptKeywordRow* ScriptParseKeywordPath(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileExprList(ParseContext* c, const ScriptKeywordPathRecord* record);

// The declared type word of a variable name in the current scope (with array flags); 1 when known.
int ScriptVariableType(ParseContext* c, const char* name, uint32_t* type, int32_t* ref);
int ScriptCompileAddressOf(ParseContext* c, uint32_t* type);
// The address of a variable of exactly the expected type (`&` optional), the value of a reference
// variable to it, `addr(...)`, or the run time's CAN message for tCANmsg. Nothing is emitted when no
// name follows (the caller's check of `,` or `)` reports it).
int ScriptCompilePointerArg(ParseContext* c, uint32_t expectedType);

// Argument lists: the starts of up to 40 arguments of a parenthesised list, without compiling.
constexpr int SCRIPT_MAX_CALL_ARGS = 40;
// Flags: 0x10 `a:b` gives two arguments; 0x20 without `(` the arguments follow an `=` up to the line
// end. With a table of names (null-terminated), `name = value` fills the slot of that name.
constexpr uint32_t SCA_COLON_SPLITS = 0x10, SCA_NO_PARENS = 0x20;
int CollectCallArguments(ParseContext* c, uint32_t flags, int maximum, int* count, const char** starts, int* lines,
                         const char* const* names = nullptr);
int CompileCallArguments(ParseContext* c, int count, uint32_t byRefMask, const ScriptSymbol* callee,
                         const char** starts, const int* lines);
int ScriptCompileArgsInOrder(ParseContext* c, int count, const char** starts, const int* lines);

// EvalConstantExpression behind a check that the parentheses on the rest of the line nest at most 32
// deep (the folding recurses per level); deeper nesting is error 41.
int ScriptEvalConstantChecked(ParseContext* c, ScriptValue* value);

// Type kinds of argument checks.
int ScriptIsIntKind(uint32_t type);
int ScriptIsFloatKind(uint32_t type);
int ScriptIsNumericKind(uint32_t type);
int ScriptTypesCompatible(uint32_t paramType, uint32_t argType);
