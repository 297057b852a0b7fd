// script_compiler.h — the compile driver: turns the application's script text into bytecode in a
// declaration pass, a code pass and a link pass; copies `#include` files into the text between marker
// lines; records and reports compile errors (the first one wins) and warnings; and holds the compile
// state the declaration, expression and statement compilers share.
// Rules for callers: one compilation runs to its end in one call; the script text lives in the
// compiler's own 0x40000-byte buffer (includes grow it), readable through ScriptSourceText.
#pragma once
#include <cstdint>

struct ParseContext;
struct ScriptContext;
struct ScriptKeywordRow;

constexpr int SCRIPT_SOURCE_BUFFER = 0x40000;
constexpr int SCRIPT_MAX_LINES = 9999;

// Compile state of one compilation.
struct ScriptCompileState {
  ParseContext* cursor;
  ScriptContext* ctx;
  int pass;                 // 0 declarations, 1 code, 2 link
  int routineKind;          // 0 none, 1 proc, 2 func
  int routineCounter;
  int currentProc;          // scope of the routine being compiled, 0 outside
  int localCount;
  int userTypes;
  int globalCount;
  int hasInitDone;
  int strict;
  int callMode;             // 0 inside an expression, 1 target of an assignment, 2 statement
  int byReference;          // the next expression is compiled as an address
  int lastExprType;         // type shared by all operands, 0 mixed, -1 none
  int moreOnLine;           // `then` was read
  int lastVarRef;           // reference word of the last variable read, -1 none
  int constBlockCount;
  uint32_t constBlocks[256];
  uint32_t paramTypes[16];
  char paramNames[16][41];
};
extern ScriptCompileState ScriptComp;

// Progress callback of the host: the pass and the line reached.
using ScriptCompileProgressFn = void (*)(int pass, int line);

// Compiles a script text (copied into the compiler's buffer, at most 0x40000 bytes) with unprefixed
// string literals in the given encoding; 0 on success, else the first error's code.
int ScriptCompileText(const char* source, int length, ScriptCompileProgressFn progress, int defaultEncoding);
const char* ScriptSourceText(int* length);
// Counts the compilations since the start; what is remembered about compiled code is keyed on it.
extern int ScriptCompileGeneration;

// Compiles the statements of the line at the cursor; the cursor's error code.
int ScriptCompileStatement(ParseContext* c);
int ScriptCompilePragma(ParseContext* c);
int ScriptInclude(ParseContext* c);
// `#include` files are looked up only in the tool's script-include folder (ToolSettings.ScriptIncludes);
// names that are absolute, hold "..", or lead out of the folder through a link are refused.

// Source line of a `goto`/`gosub` target at the cursor: 0-based line, or -46 (error 46 raised).
int ScriptFindLabelLine(ParseContext* c);

// The next compilation tells its errors even when the text is the one whose errors were told last
// (a new application reset).
void Script_ForgetToldCompileErrors();

// Warnings are logged and recorded in the line map; they never stop a compilation.
int ScriptIsWarningCode(int code);
void ScriptWarn(int code, int line, const char* text);

// Raises a handler's error at the cursor (first error wins) and returns it.
int ScriptCompileFail(ParseContext* c, int code, const char* text = nullptr);
// Event-handler table of the compiled script: the function of each kind, or null.
const struct ScriptSymbol* ScriptEventHandlerSymbol(int kind);
// The cursor of the compilation running, for compile handlers of other modules.
ParseContext* ScriptCompileCursor();

// Line helpers of the block compilers: past the next line end (the line counted); 0 at the end of
// the text. ScriptAtLineEnd: only blanks or a comment remain on the line.
int ScriptSkipToNextLine(ParseContext* c);
int ScriptAtLineEnd(ParseContext* c);

// The context back to the start of the program: completion callback called, call list and stack
// emptied, a wait ended; the error state cleared when the script is runnable.
void ScriptResetContext(ScriptContext* ctx);
// The context's stopwatch, started after a successful compilation and at every context reset.
void ScriptStartWaitStopwatch(ScriptContext* ctx);
int64_t ScriptWaitStopwatchMs(const ScriptContext* ctx);
void ScriptClearStack(ScriptContext* ctx);
// Every global (except `noinit:` ones once the run time is set up): numbers to 0, other data released.
void ScriptClearGlobals();
int ScriptHeapPeak();
// The smaller of the free stack and free heap shares, 0..99.
int ScriptFreeMemoryPercent(ScriptContext* ctx);
