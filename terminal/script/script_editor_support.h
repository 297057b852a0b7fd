// script_editor_support.h — what the script editor and the web inspector ask of the compiled script:
// the class of the token at a text position (for colouring), the hint for a word under the mouse,
// the scanners that find the expression around the caret, and the change signatures of the globals
// and the value stack.
// The classifier and the hint leave the compiler's cursor and error state as they were; texts are
// bounded by the sizes passed in and always terminated.
#pragma once
#include <cstdint>

struct ScriptExecState;
struct ScriptContext;
struct ScriptSymbol;

// Token classes (bits).
constexpr int STC_COMMENT = 0x001, STC_UNKNOWN = 0x002, STC_KEYWORD = 0x004, STC_VARIABLE = 0x008,
              STC_ROUTINE = 0x020, STC_CONSTANT = 0x040, STC_TYPE = 0x080, STC_DIRECTIVE = 0x200,
              STC_INCLUDED = 0x400, STC_MARKED = 0x800;
// Option bit 0: do not skip leading blanks.
int GetScriptTokenClass(ScriptExecState* state, int line, int* declarationLine, int options, int* tokenLength,
                        const char* position, const char* lineStart);
// 1 when a hint was written (buffer of at least 80 bytes); *isTypeOrKeyword set for types and keywords.
int GetScriptSymbolHint(ScriptExecState* state, int line, const ScriptSymbol** symbol, int* isTypeOrKeyword,
                        int size, char* buffer, const char* word);
// How often the label lookups of the two above have walked the compiled source so far: once per
// compilation they are asked after, however many words are looked up.
long ScriptLabelSourceWalks();
// Copies letters, digits and "_" (at most max); a ":" that follows is copied and consumed too.
int ScriptReadLabelWord(const char** cursor, char* buffer, int max);
// Start (offset into text) of the identifier expression that ends at text + length.
int FindExprStartBackwards(const char* text, int length, int* memberDot);
// Copies the top-level name path of text up to the caret; the offset where the scan stopped.
int ScriptExtractExprPath(const char* text, int caret, int size, char* buffer);

int32_t ScriptGlobalsSignature();
int32_t ScriptStackSignature(ScriptContext* ctx);
int32_t ScriptStateSum(ScriptContext* ctx);
