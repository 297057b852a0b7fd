// script_source.h — the lowest layer of the script compiler: moves a ParseContext over the script
// source, skips white space and comments while counting lines (the context's current line), reads
// identifiers with their type suffixes, number, character and string literals, resolves named
// constants, and folds constant expressions.
// Rules for callers: the source is a zero-terminated text; a reader that fails leaves the cursor and
// the line where they were (ScriptReadNumber keeps what it consumed before the digits). Errors the
// text shows are raised on the cursor's script context (first error wins).
#pragma once
#include <cstdint>

struct ParseContext;
struct ScriptContext;
struct ScriptValue;

// Compile flags: bit 0 white space may span lines (argument lists, parenthesised terms); bit 1
// fractional literals become double instead of float.
constexpr uint32_t SCF_MULTILINE = 0x1, SCF_DOUBLES = 0x2;
// While set, "NAME" and "NUMBER" read as the file reader's class markers (file.read arguments).
extern int ScriptOfferFormatNames;
extern uint32_t ScriptCompileFlags;
// Encoding (0 none, 1 DOS, 2 ANSI, 3 UTF-8) of string literals written without a prefix.
extern int ScriptDefaultStringEncoding;

// White space and words; each returns the next character (0 at the end of the text).
int ScriptSkipBlanks(ParseContext* c);
int ScriptSkipSpace(ParseContext* c);
int ScriptSkip(ParseContext* c);
int ScriptAcceptChar(ParseContext* c, char ch);
int ScriptAcceptComma(ParseContext* c);
int ScriptAcceptWord(ParseContext* c, const char* word);
int ScriptAcceptPointerMark(ParseContext* c);
int IsStringLiteralStart(const char* text);
int HexDigitValue(int ch);
int IsOperatorChar(int ch);
int ScriptIsIdentChar(int ch);

// Helpers at a plain text cursor (no line counting).
int ScriptSkipBlanksAt(const char** p);                     // the next character
int SkipIdentifier(const char** p);                         // blanks and one identifier; 1 if found
int ScriptIdentLength(const char* p);                       // identifier characters at p, 0 if none starts
int ScriptReadIdentAt(const char** p, char* buffer, int size);   // blanks, then an identifier; its length
// Word ends by classes: bit 0 white space, bit 1 operator characters, bit 2 , : ; (bit 3 all three),
// bit 4 '(', bit 5 ')'; a dot ends a word unless bit 6 is set; the end of the text always does.
constexpr int SWD_SPACE = 0x1, SWD_OPERATOR = 0x2, SWD_PUNCT = 0x4, SWD_ALL = 0x8, SWD_OPEN = 0x10,
              SWD_CLOSE = 0x20, SWD_DOT_IN_WORD = 0x40;
int ScriptIsDelimiter(int ch, int classes);
int ScriptReadWord(const char** p, char* buffer, int size, int classes);   // blanks, then a word; its length
int ScriptMatchWordList(const char* word, const char* const* list);        // index ignoring case, -1 none
const char* ScriptFindLine(const char* text, int line);     // start of the 0-based line, null beyond the end
int ScriptLineColOfPointer(const char* text, const char* p, int* line, int* column);   // 1 when p is in text
// Moves to the first character of the next line (after LF or CR LF) within n characters; *newline gets
// the length of the line end found (0 none). 1 when text follows.
int ScriptSkipToNextLine(const char** p, int n, int* newline);
void ScriptTrimRight(char* text);

struct ScriptEnumName {
  const char* text;
  int32_t value;
};
const char* EnumValueToName(int32_t value, const ScriptEnumName* table);

// Identifiers: the length read into buffer (at least 41 bytes, may be null), 0 when none starts here.
// A suffix ! # $ % & is part of the name and gives its type (float, double, string, int).
constexpr int SCRIPT_IDENT_MAX = 40;
int ReadScriptIdentifier(ParseContext* c, char* buffer, int* type);
int TypeSuffixToType(const char* text, int* type);

// Literals: 1 when one was read into the value (int, float, double, string), else 0.
int ScriptReadNumber(ParseContext* c, ScriptValue* value);
int ScriptReadCharLiteral(ParseContext* c, ScriptValue* value);
// Reads "..." (with an a, d or u prefix for ANSI, DOS, UTF-8) into a buffer of `size` bytes, keeping
// at most size - 1 characters; *encoding is set by a prefix and kept otherwise. 1 on success.
int ScriptReadStringLiteral(ParseContext* c, char* buffer, int size, int* encoding);
constexpr int SCRIPT_MAX_STRING_LITERAL = 1023;
int ScriptReadStringConst(ParseContext* c, ScriptValue* value, int32_t owner);
int ScriptReadConstant(ParseContext* c, ScriptValue* value, int32_t owner);

// Named constants. The const blocks of the script (code offsets of their 0xCE opcodes, in the order
// compiled, at most 256) are searched during the code pass; the compile driver empties the list at
// the start of each compilation. The item of a const-block hit is its 16-byte entry in the code space.
constexpr int SCRIPT_MAX_CONST_BLOCKS = 256;
void ScriptResetConstBlocks();
int ScriptAddConstBlock(uint32_t codeOffset);   // 0 when the list is full
int ResolveNamedConstant(ScriptContext* ctx, const char* name, ScriptValue* value, const void** item);
// The built-in constant that a name is read as (its own spelling), or null: such a name declared by
// the script would never be read as the script's.
const char* ScriptBuiltinConstantName(const char* name);
int ScriptConstIntByName(const char* name, int32_t* value);
int ScriptColorConstByName(const char* name, uint32_t* color);
// First integer constant with that value whose name starts with the prefix (any when null).
const char* ScriptConstNameOfValue(int32_t value, const char* prefix);

// Constant expressions: > 0 when constant (3 for a string, else 1), 0 when not; the value (may be
// null) gets the folded result with the owner tag of constants.
int EvalConstantExpression(ParseContext* c, ScriptValue* value);
int32_t ScriptEvalConstInt(ParseContext* c);
// Reads a constant (1) or skips one non-constant term (0).
int ScriptSkipTerm(ParseContext* c);

// Text helpers of the run time.
double ScriptParseFloat(const char** cursor, int n);
double ScriptParseDouble(const char** cursor, int n);
int ScriptQuoteString(const char* text, char* buffer, int n);
int ScriptUnquoteString(const char* text, char* buffer, int n);
