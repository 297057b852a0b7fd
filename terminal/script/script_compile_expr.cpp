/*
 * Turns expression text into instructions by operator precedence: operands are emitted as they are
 * met, while operators wait on a small stack until a weaker operator, a closing parenthesis or the
 * end releases them. Indices, members and call arguments take two passes: the parsers first record
 * where each text lies or copy it into a path, then the compile step moves the cursor there, runs
 * ScriptCompileExpression again and puts the cursor back. The passes share the cursor, line and
 * error of the ParseContext, and the globals ScriptComp, ScriptCompileFlags and ScriptKwPath,
 * which nested work must save and restore. A nonzero c->error stops the loops.
 */
#include "terminal/script/script_compile_expr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_names.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

// Holds the path parsed last, entry 0 being the first name and ScriptKwPathDepth the number of
// filled entries. Another ScriptParseKeywordPath overwrites it, so ScriptCompileExpression saves
// and restores all four records; otherwise a keyword used inside an index would destroy the path
// of the keyword around it.
ScriptKeywordPathRecord ScriptKwPath[4];
int ScriptKwPathDepth;

namespace {

// Shares the pending stack with operator tokens, so it must differ from all of them and from 0,
// which marks the bottom. The operator tokens used here start at 0x1E.
constexpr int PAREN_MARK = 17;
// The stack in ScriptCompileExpression has two entries more than this, because entry 0 is the
// bottom mark and the highest index used is MAX_PENDING itself.
constexpr int MAX_PENDING = 18;
constexpr int MAX_STEPS = 100;
constexpr int MAX_ITEM_TEXT = 80;
constexpr int MAX_NESTING = 40;

// A parameter declared as a pointer to a plain value (int, float, string, ...): reading its name
// gives the value it points at, as an assignment to it writes there.
bool ReadsThroughPointer(uint32_t type) {
  // Of the bits in STF_PTR exactly STF_REF may be set. Arrays are left out, since their name
  // stands for the whole array and not for one value to fetch.
  if ((type & STF_PTR) != STF_REF || (type & STF_ARRAY)) return false;
  switch (type & ~(STF_PTR | STF_ENCODING)) {
    case ST_INT: case ST_FLOAT: case ST_STRING: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16:
    case ST_BOOL: case ST_DOUBLE: case ST_COLOR: case ST_CHAR: return true;
    default: return false;
  }
}

bool IsLetter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }
// The range covers the two-operand tokens, 0x24 to 0x36. The unary tokens 0x1E to 0x20, the
// increments 0x21 and 0x22, the typecast 0x50 and the parenthesis mark lie outside it, and
// shiftBinary relies on that.
bool IsBinaryToken(int t) { return t >= 0x24 && t <= 0x36; }

int Line(const ParseContext* c) { return c->script ? c->script->currentLine : 0; }
void SetLine(ParseContext* c, int line) {
  if (c->script) c->script->currentLine = line;
}

int Fail(ParseContext* c, int code, const char* text = nullptr) { return ScriptCompileFail(c, code, text); }

// The type number an operand contributes to the expression type.
int TypeKey(uint32_t type) { return int(type & ~(STF_ENCODING | STF_CONST | STF_PROC | STF_RETURNS)); }

struct SpelledOp {
  const char* name;
  int token;
  int cls;
};
const SpelledOp SpelledOps[] = {
    {"MOD", 0x28, SOC_BINARY},     {"AND", 0x30, SOC_BINARY},    {"OR", 0x31, SOC_BINARY},
    {"BIT_AND", 0x32, SOC_BINARY}, {"BIT_OR", 0x33, SOC_BINARY}, {"EXOR", 0x34, SOC_BINARY},
    {"SHL", 0x35, SOC_BINARY},     {"SHR", 0x36, SOC_BINARY},    {"NOT", 0x1F, SOC_UNARY},
    {"BIT_NOT", 0x20, SOC_UNARY},
};
// Returns 0 when the name is no operator, which is free for that use because no entry has token 0;
// *cls is then left as it was.
int SpelledOperator(const char* name, int* cls) {
  for (const SpelledOp& op : SpelledOps)
    if (ScriptSameNameNoCase(op.name, name)) {
      *cls = op.cls;
      return op.token;
    }
  return 0;
}

// The end of one argument or index text: the first ',' or closer at depth 0 outside strings; the
// lines passed are counted. Null when the text ends first.
const char* SkipArgumentText(const char* p, int* lines) {
  // One counter serves all three bracket kinds, so pairs are not checked against each other. In
  // `f(a, b), c` the first comma is met at depth 1 and skipped, and the second one, at depth 0, is
  // returned.
  int depth = 0;
  while (*p) {
    char ch = *p;
    // Brackets and commas in a string must not count. A backslash takes the next character with
    // it, so `\"` does not end the string; a string still open at the line end gives null.
    if (ch == '"') {
      ++p;
      while (*p && *p != '"' && *p != '\n') {
        if (*p == '\\' && p[1] && p[1] != '\n') ++p;
        ++p;
      }
      if (*p != '"') return nullptr;
      ++p;
      continue;
    }
    // A character literal is stepped over whole, so `','` or `')'` does not end the argument. An
    // apostrophe that is not closed after one character, or after a backslash and one character,
    // is passed as an ordinary character.
    if (ch == '\'') {
      const char* q = p + 1;
      if (*q == '\\' && q[1]) ++q;
      if (*q && q[1] == '\'') {
        p = q + 2;
        continue;
      }
    }
    // Stops on the newline and not behind it, so that the next round counts it in *lines.
    if (ch == '/' && p[1] == '/') {
      while (*p && *p != '\n') ++p;
      continue;
    }
    if (ch == '\n' && lines) ++*lines;
    if (ch == '(' || ch == '[' || ch == '{') ++depth;
    if (ch == ')' || ch == ']' || ch == '}') {
      if (depth == 0) return p;
      --depth;
    }
    if (ch == ',' && depth == 0) return p;
    ++p;
  }
  return nullptr;
}

// Parses the index texts of one `[...]` (cursor on '['): up to `room` indices; the count read.
int ParseIndexGroup(ParseContext* c, int room, const char** starts, int* lines, int* count, int missingCloser,
                    int* lengths = nullptr) {
  // Nothing is compiled here: the index texts are recorded as pointers into the source. An empty
  // index is accepted at this stage and fails with error 2 when its text is compiled as an
  // expression.
  ++c->cursor;
  *count = 0;
  for (;;) {
    ScriptSkipBlanks(c);
    int extra = 0;
    const char* end = SkipArgumentText(c->cursor, &extra);
    // Any newline inside an index counts as a missing closer, so an index must stay on one line.
    if (!end || extra) return Fail(c, missingCloser);
    if (end - c->cursor > MAX_ITEM_TEXT) return Fail(c, 53);
    // Checked before storing, so the arrays of the caller never get more than `room` entries; with
    // a room of 0 the first index already gives error 17.
    if (*count >= room) return Fail(c, 17);
    starts[*count] = c->cursor;
    lines[*count] = Line(c);
    if (lengths) lengths[*count] = int(end - c->cursor);
    ++*count;
    c->cursor = end;
    if (*end == ',') {
      ++c->cursor;
      continue;
    }
    if (*end == ']') {
      ++c->cursor;
      return 0;
    }
    return Fail(c, missingCloser);
  }
}

int Dimensions(uint32_t type) {
  return ((type & STF_DIM1) ? 1 : 0) + ((type & STF_DIM2) ? 1 : 0) + ((type & STF_DIM3) ? 1 : 0);
}
// Removes the highest dimension first, which keeps the flags contiguous. With DIM1 and DIM2 set,
// one index leaves DIM1, an array of one dimension, and a second index leaves the element type.
uint32_t DropDimension(uint32_t type) {
  if (type & STF_DIM3) return type & ~STF_DIM3;
  if (type & STF_DIM2) return type & ~STF_DIM2;
  return type & ~STF_DIM1;
}

// A new item at the end of a path, null (error 129 raised) when the path is full.
ScriptAccessItem* NewItem(ParseContext* c, ScriptAccessPath* path, int kind) {
  if (path->itemCount >= 12) {
    Fail(c, 129);
    return nullptr;
  }
  // The slot must be cleared, because SetItemText appends to the text already there and a new path
  // resets its two counts but not its items. The pointer returned points into the path and lives
  // as long as it does.
  ScriptAccessItem* item = &path->items[path->itemCount++];
  *item = ScriptAccessItem{};
  item->kind = kind;
  return item;
}

// Copies a piece of source into an item's text: 53 when it does not fit.
int SetItemText(ParseContext* c, ScriptAccessItem* item, const char* text, size_t n) {
  // Appends, which lets ParseArrayMember build `size(1)` from `size`, `(`, `1` and `)`. The test
  // uses >= so that the closing zero also fits.
  size_t have = strlen(item->text);
  if (have + n >= sizeof item->text) return Fail(c, 53);
  memcpy(item->text + have, text, n);
  item->text[have + n] = 0;
  return 0;
}

// Pushes the address of a variable (with its path) and gives the address operand's type.
int CompileVariableAddress(ParseContext* c, const char* name, uint32_t* outType) {
  // Expects the cursor just behind the name. A result of -1 means that the name is no variable; no
  // error is raised for it here, so the caller can still try other meanings. Results above 0 are
  // real errors.
  ScriptContext* ctx = c->script;
  uint32_t type = 0;
  int32_t ref = -1;
  if (!ScriptVariableType(c, name, &type, &ref)) return -1;
  ScriptAccessPath path;
  uint32_t element = type;
  int err = ScriptParseAccessPath(c, type, &path, &element);
  if (err) return err;
  if (path.itemCount == 0) {
    ScriptEmitPushVarAddr(ctx, uint32_t(ref));
  } else {
    // The index values have to be emitted before the access instruction that uses them. Opcode
    // 0x19 gives the address of the element reached, where 0x17 reads its value.
    err = ScriptCompileAccessArgs(c, &path);
    if (err) return err;
    ScriptEmitAccess(ctx, 0x19, uint32_t(ref), &path, 0);
  }
  if (outType) *outType = element;
  return c->error;
}

struct ArrayFunction {
  const char* name;
  int token;
};
// The numbers end up in the index of the path item and so select the function in the emitted
// access.
const ArrayFunction ArrayFunctions[] = {{"size", 0}, {"cap", 1}, {"len", 2}};
const char ZeroText[] = "0";

// The parenthesised argument text behind an array member or function: its start, or null without
// `(`; 5 when the `)` is missing.
int ParenArgument(ParseContext* c, const char** start, int* length, char open = '(') {
  *start = nullptr;
  *length = 0;
  // A missing opener is no error: the result is 0 and *start stays null, which is how callers tell
  // no argument from an empty one.
  if (*c->cursor != open) return 0;
  const char close = open == '[' ? ']' : ')';
  ++c->cursor;
  ScriptSkipBlanks(c);
  int extra = 0;
  const char* end = SkipArgumentText(c->cursor, &extra);
  // A comma at depth 0 also lands here, since it is not the closer, so the parentheses hold
  // exactly one argument text.
  if (!end || extra || *end != close) return Fail(c, close == ']' ? 7 : 5);
  if (end - c->cursor > MAX_ITEM_TEXT) return Fail(c, 53);
  *start = c->cursor;
  *length = int(end - c->cursor);
  c->cursor = end + 1;
  return 0;
}

// `.name` on an array whose elements have no such member: a member of the array header, else an
// array function. True when the name was taken (err set on failure).
bool ParseArrayMember(ParseContext* c, const char* name, ScriptAccessPath* path, uint32_t* current, int* err) {
  *err = 0;
  // The header members are tried first and the function table second. A header index above 14
  // counts as not found. When neither knows the name, false is returned with nothing added to the
  // path, and the caller reports the unknown member.
  int k = -1;
  const ScriptTypeDesc* header = ScriptTypeDescriptor(ST_ARRAY_HEADER);
  const ScriptTypeMember* hm = header ? ScriptFindMember(header, name, &k) : nullptr;
  int function = -1;
  if (!hm || k < 0 || k > 14) {
    hm = nullptr;
    for (const ArrayFunction& f : ArrayFunctions)
      if (strcmp(f.name, name) == 0) function = f.token;
    if (function < 0) return false;
  }
  ScriptAccessItem* item = NewItem(c, path, hm ? SAK_HEADER_MEMBER : SAK_ARRAY_FUNC);
  if (!item) {
    *err = c->error;
    return true;
  }
  const char* arg = nullptr;
  int length = 0;
  if ((*err = ParenArgument(c, &arg, &length)) != 0) return true;
  if (hm) {
    item->index = k;
    *current = hm->type & ~STF_ARRAY;
    if (!(hm->type & STF_ARRAY)) return true;
    // a.size[1] is read as a.size(1): the header's size and len are per-dimension tables, so an
    // index behind them can only name the dimension.
    if (!arg && (*err = ParenArgument(c, &arg, &length, '[')) != 0) return true;
    // `size` and `len` take the dimension number in parentheses; without it dimension 0 is pushed.
    if ((*err = SetItemText(c, item, name, strlen(name))) != 0) return true;
    if (arg && ((*err = SetItemText(c, item, "(", 1)) != 0 || (*err = SetItemText(c, item, arg, size_t(length))) != 0 ||
                (*err = SetItemText(c, item, ")", 1)) != 0))
      return true;
    // argCount must equal the number of values ScriptCompileAccessArgs will push. For header
    // members it pushes for indexes 1 and 2 and no others, so the table members of the header have
    // to keep those two places, or the compile ends in error 129.
    ++path->argCount;
    return true;
  }
  item->index = function;
  *current = ST_INT;
  if (!arg) {
    ScriptSkipBlanks(c);
    // Without an argument the function may stand just as the target of an assignment, as in `a.cap
    // = 10`, and then dimension 0 is meant. `==` is a comparison and does not qualify, so it gives
    // error 4.
    bool assigned = (c->cursor[0] == '=' && c->cursor[1] != '=') || (c->cursor[0] == ':' && c->cursor[1] == '=');
    if (!assigned) {
      *err = Fail(c, 4);
      return true;
    }
    arg = ZeroText;
    length = 1;
  }
  if ((*err = SetItemText(c, item, arg, size_t(length))) != 0) return true;
  ++path->argCount;
  return true;
}

}  // namespace

int ScriptEvalConstantChecked(ParseContext* c, ScriptValue* value) {
  // Measures how deep the parentheses of the rest of the line go before the text is handed to
  // EvalConstantExpression. `((1)+(2))` has a depth of 2; anything above 32 is refused.
  // Parentheses inside strings are not counted.
  int depth = 0, deepest = 0;
  for (const char* p = c->cursor; *p && *p != '\n'; ++p) {
    if (*p == '"') {
      ++p;
      while (*p && *p != '"' && *p != '\n') ++p;
      if (*p != '"') break;
      continue;
    }
    if (*p == '(') deepest = ++depth > deepest ? depth : deepest;
    if (*p == ')' && depth > 0) --depth;
  }
  if (deepest > 32) {
    Fail(c, 41, "constant nested too deeply");
    // The value is set even on this failure, so a caller that releases it afterwards finds a plain
    // int and not leftover data.
    if (value) *value = ScriptValue{ST_INT, 0};
    return 0;
  }
  return EvalConstantExpression(c, value);
}

// Just the encoding bits are removed before the comparison, so a type with pointer or array bits
// is not a number here, even if it points at one.
int ScriptIsIntKind(uint32_t type) {
  uint32_t t = type & ~STF_ENCODING;
  return t == 1 || (t >= 4 && t <= 8) || (t >= 11 && t <= 15);
}
int ScriptIsFloatKind(uint32_t type) {
  uint32_t t = type & ~STF_ENCODING;
  return t == 2 || t == 10;
}
int ScriptIsNumericKind(uint32_t type) { return ScriptIsIntKind(type) || ScriptIsFloatKind(type); }

// Equal types, two pointers to the same type and any two numeric types match, so an int parameter
// takes a float. Type 0 matches everything; ScriptCompileExpression leaves that type when the
// operands of an expression differ. A pointer against a plain value fails.
int ScriptTypesCompatible(uint32_t paramType, uint32_t argType) {
  uint32_t p = paramType & ~(STF_ENCODING | 0x20000u | 0x40000u);
  uint32_t a = argType & ~(STF_ENCODING | 0x20000u | 0x40000u);
  if (p == a) return 1;
  if ((p & STF_PTR) && (a & STF_PTR)) return (p & ~STF_PTR) == (a & ~STF_PTR);
  if (ScriptIsNumericKind(p) && ScriptIsNumericKind(a)) return 1;
  return p == 0 || a == 0;
}

// A higher number binds more strongly and 0 means no binary operator. Shifts share a level with +
// and -, so `1 << 2 + 1` is (1 << 2) + 1 = 5. AND and OR also share one, so `a || b && c` is (a ||
// b) && c.
int OperatorPrecedence(int token) {
  switch (token) {
    case 0x29: return 5;
    case 0x26: case 0x27: case 0x28: return 4;
    case 0x24: case 0x25: case 0x35: case 0x36: return 3;
    case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: return 2;
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: return 1;
    default: return 0;
  }
}

// operandBefore decides between readings of the same character: after an operand `-` is a
// subtraction and `(` is no typecast. A result of 0 means that no operator was read, and the
// cursor has not moved.
int ScriptReadOperator(ParseContext* c, int operandBefore, int* cls, uint32_t* operand) {
  *cls = SOC_NONE;
  *operand = 0;
  const char* p = c->cursor;
  struct Two {
    const char* text;
    int token;
    int cls;
  };
  static const Two twos[] = {{"**", 0x29, SOC_BINARY}, {"<<", 0x35, SOC_BINARY}, {">>", 0x36, SOC_BINARY},
                             {">=", 0x2A, SOC_BINARY}, {"<=", 0x2B, SOC_BINARY}, {"==", 0x2C, SOC_BINARY},
                             {"<>", 0x2D, SOC_BINARY}, {"!=", 0x2D, SOC_BINARY}, {"&&", 0x30, SOC_BINARY},
                             {"||", 0x31, SOC_BINARY}, {"++", 0x21, SOC_INCREMENT}, {"--", 0x22, SOC_INCREMENT}};
  // The pairs are tried before single characters, otherwise `<<` would be read as two `<` and `!=`
  // would begin with a NOT.
  for (const Two& t : twos) {
    if (p[0] != t.text[0] || p[1] != t.text[1]) continue;
    // Without an operand there is nothing to increment, so the single characters get their turn:
    // the first `-` of `--5` becomes a unary minus, and `-5` is left for the next read.
    if (t.cls == SOC_INCREMENT && !operandBefore) break;
    c->cursor = p + 2;
    *cls = t.cls;
    return t.token;
  }
  int token = 0, kind = SOC_BINARY;
  switch (p[0]) {
    case '*': token = 0x26; break;
    case '/':
      if (p[1] == '/') return 0;
      token = 0x27;
      break;
    case '%': token = 0x28; break;
    case '+':
      if (!operandBefore) return 0;
      token = 0x24;
      break;
    case '-':
      if (!operandBefore) {
        // A minus directly before a number is left to the constant reader as its sign, so it binds
        // before any operator: `-2 ** 2` raises -2 to the power 2 and gives 4.
        if (IsDigit(uint8_t(p[1])) || (p[1] == '.' && IsDigit(uint8_t(p[2])))) return 0;
        token = 0x1E;
        kind = SOC_UNARY;
      } else {
        token = 0x25;
      }
      break;
    case '>': token = 0x2E; break;
    case '<': token = 0x2F; break;
    case '&': token = 0x32; break;
    case '|': token = 0x33; break;
    case '^': token = 0x34; break;
    case '!':
      token = 0x1F;
      kind = SOC_UNARY;
      break;
    case '~':
      token = 0x20;
      kind = SOC_UNARY;
      break;
    case '(': {
      if (operandBefore) return 0;
      // A typecast: `(typename)`, `(typename *)` or `(typename ptr)`.
      ParseContext probe = *c;
      // All reading is done on a copy of the context. The real cursor moves once the closing `)`
      // is found, so `(a + b)` returns 0 unharmed and is then opened as a group by the caller.
      probe.cursor = p + 1;
      ScriptSkipBlanks(&probe);
      char name[SCRIPT_IDENT_MAX + 1];
      const char* nameStart = probe.cursor;
      int n = 0;
      while (n < SCRIPT_IDENT_MAX && (IsLetter(uint8_t(nameStart[n])) || (n && IsDigit(uint8_t(nameStart[n]))))) {
        name[n] = nameStart[n];
        ++n;
      }
      if (n == 0) return 0;
      name[n] = 0;
      probe.cursor = nameStart + n;
      int code = ScriptLookupTypeKeyword(name);
      uint32_t typeWord;
      if (code >= 0 && code != 2048) {
        typeWord = uint32_t(code);
      } else {
        const ScriptTypeDesc* d = ScriptFindTypeByName(c->script, name);
        if (!d || code == 2048) return 0;
        // A user type has no keyword code, so the low byte of its descriptor's type id stands for
        // it in the operand of the cast.
        typeWord = d->typeId & 0xFF;
      }
      ScriptSkipBlanks(&probe);
      if (*probe.cursor == '*') {
        ++probe.cursor;
        typeWord |= 0x800;
      } else if (strncmp(probe.cursor, "ptr", 3) == 0 && !ScriptIsIdentChar(uint8_t(probe.cursor[3]))) {
        probe.cursor += 3;
        typeWord |= 0x800;
      }
      ScriptSkipBlanks(&probe);
      if (*probe.cursor != ')') return 0;
      c->cursor = probe.cursor + 1;
      *cls = SOC_UNARY;
      *operand = typeWord;
      return 0x50;
    }
    default: return 0;
  }
  c->cursor = p + 1;
  *cls = kind;
  return token;
}

// Returns 1 when the name is a variable and 0 without raising an error otherwise. Either output
// pointer may be null.
int ScriptVariableType(ParseContext* c, const char* name, uint32_t* type, int32_t* ref) {
  ScriptContext* ctx = c->script;
  int scope = ScriptComp.currentProc;
  int32_t r = -1;
  const ScriptGlobalSlot* slot = LookupScriptVariable(ctx, scope, name, &r);
  if (!slot || r < 0) return 0;
  uint32_t t;
  // Bit 0x8000 of the reference marks a variable of the current routine; without it the scope is
  // 0. The same bit picks the scope of the symbol, so that a symbol of the same name in another
  // scope does not supply the type.
  const ScriptSymbol* s = FindSymbol(ctx, (r & 0x8000) ? scope : 0, name);
  if (s && SymbolIsVariable(s) && !(s->type & SSF_CONST) && s->scope == ((r & 0x8000) ? scope : 0)) {
    t = s->type & ~(SSF_PROC | SSF_CONST | SSF_TYPENAME | SPF_OUT);
  } else {
    // Without a matching symbol the type comes from the slot: the declared one, or that of the
    // value now stored when no type was declared.
    t = slot->declaredType ? slot->declaredType : slot->value.type;
  }
  if (type) *type = t;
  if (ref) *ref = r;
  return 1;
}

// Expects the cursor directly behind the name and emits nothing. `m[i,j].x` becomes two index
// items and one member item, the same as `m[i][j].x`, while `current` follows the type from step
// to step. The first character that continues no path ends it, so a plain variable gives itemCount
// 0.
int ScriptParseAccessPath(ParseContext* c, uint32_t type, ScriptAccessPath* path, uint32_t* elementType) {
  path->argCount = 0;
  path->itemCount = 0;
  uint32_t current = type;
  for (;;) {
    const char* p = c->cursor;
    if (*p == '[') {
      int dims = Dimensions(current);
      if (dims == 0) dims = 1;   // a string or pointer takes one index
      const char* starts[3];
      int lines[3], lengths[3];
      int count = 0;
      int err = ParseIndexGroup(c, dims, starts, lines, &count, 7, lengths);
      if (err) return err;
      for (int i = 0; i < count; ++i) {
        ScriptAccessItem* item = NewItem(c, path, SAK_INDEX);
        if (!item) return c->error;
        if (SetItemText(c, item, starts[i], size_t(lengths[i]))) return c->error;
        item->index = SCRIPT_SEL_INDEX;
        char* end = nullptr;
        // Base 0 reads `0x10` as 16 and `010` as 8. The index counts as constant when nothing but
        // blanks follows the number, so `2+1` does not. Its text is compiled later either way,
        // which is why argCount rises in both cases.
        long v = strtol(item->text, &end, 0);
        while (end && (*end == ' ' || *end == '\t')) ++end;
        if (end && end != item->text && *end == 0) {
          if (v < 0) return Fail(c, 17);
          item->isConst = 1;
          item->constValue = int32_t(v);
        }
        ++path->argCount;
        // Indexing a string or a pointer removes no dimension; the array bits are cleared instead.
        current = Dimensions(current) ? DropDimension(current) : (current & ~STF_ARRAY);
      }
      // m[1]2] on an array with dimensions left: the next index lost its opening bracket.
      if (Dimensions(current) > 0) {
        const char* q = c->cursor;
        while (*q == ' ' || *q == '\t') ++q;
        const char* word = q;
        while (IsLetter(uint8_t(*q)) || (*q >= '0' && *q <= '9') || *q == '_') ++q;
        while (*q == ' ' || *q == '\t') ++q;
        if (q != word && *q == ']') return Fail(c, 6);
      }
      continue;
    }
    if (*p == '.' && IsLetter(uint8_t(p[1]))) {
      c->cursor = p + 1;
      char name[SCRIPT_IDENT_MAX + 1];
      if (!ReadScriptIdentifier(c, name, nullptr)) return Fail(c, 18);
      const ScriptTypeDesc* desc = ScriptTypeDescriptor(current & ~(STF_ARRAY | STF_PTR));
      int index = -1;
      const ScriptTypeMember* m = desc ? ScriptFindMember(desc, name, &index) : nullptr;
      // A member of the element type wins over an array member of the same name; the header and
      // the array functions are asked when the element has none.
      if (!m && Dimensions(current) > 0) {
        int err = 0;
        if (ParseArrayMember(c, name, path, &current, &err)) {
          if (err) return err;
          continue;
        }
      }
      if (!m || index < 0 || index > 223) return Fail(c, 19, name);
      ScriptAccessItem* item = NewItem(c, path, SAK_MEMBER);
      if (!item) return c->error;
      item->index = index;
      snprintf(item->text, sizeof item->text, "%s", name);
      current = m->type;
      if (*c->cursor == '(') {
        // A method: its arguments follow, each compiled before the call.
        item->kind = SAK_METHOD;
        ++c->cursor;
        ScriptSkipBlanks(c);
        if (*c->cursor == ')') {
          ++c->cursor;
          continue;
        }
        // Each argument becomes an item behind its method and uses up one of the twelve places of
        // the path. An argument may not span lines.
        for (;;) {
          ScriptSkipBlanks(c);
          int extra = 0;
          const char* end = SkipArgumentText(c->cursor, &extra);
          if (!end || extra) return Fail(c, 5);
          ScriptAccessItem* arg = NewItem(c, path, SAK_ARGUMENT);
          if (!arg) return c->error;
          if (SetItemText(c, arg, c->cursor, size_t(end - c->cursor))) return c->error;
          ++path->argCount;
          c->cursor = end;
          if (*end == ',') {
            ++c->cursor;
            continue;
          }
          if (*end == ')') {
            ++c->cursor;
            break;
          }
          return Fail(c, 31);
        }
      }
      continue;
    }
    break;
  }
  if (elementType) *elementType = current;
  return 0;
}

// Works from the last item to the first, so for `a[i][j]` the value of j is pushed before i and i
// ends on top of the stack. Call it directly before emitting the access that uses these values.
int ScriptCompileAccessArgs(ParseContext* c, const ScriptAccessPath* path) {
  const char* cursor = c->cursor;
  int line = Line(c);
  int saveRef = ScriptComp.byReference;
  // Indices are wanted as values even when the variable around them is passed by reference, so the
  // flag is off during the loop.
  ScriptComp.byReference = 0;
  int compiled = 0;
  for (int i = path->itemCount - 1; i >= 0 && !c->error; --i) {
    const ScriptAccessItem& item = path->items[i];
    const char* text = item.text;
    if (item.kind == SAK_HEADER_MEMBER) {
      if (item.index != 1 && item.index != 2) continue;
      const char* open = strchr(item.text, '(');
      // A bare `size` or `len` stands for dimension 0. With an argument the text has the form
      // `size(1)`, and compiling starts behind the `(` and stops at the `)`.
      if (!open) {
        ScriptEmitPushInt(c->script, 0);
        ++compiled;
        continue;
      }
      text = open + 1;
    } else if (item.kind != SAK_INDEX && item.kind != SAK_ARRAY_FUNC && item.kind != SAK_ARGUMENT) {
      continue;
    }
    // The cursor now points into the path and no longer into the source, so it must be put back
    // before the path goes out of scope.
    c->cursor = text;
    SetLine(c, line);
    if (ScriptCompileExpression(c)) break;
    ++compiled;
  }
  ScriptComp.byReference = saveRef;
  c->cursor = cursor;
  SetLine(c, line);
  // A difference would leave the run-time stack with more or fewer values than the access expects,
  // so it is raised as an error here.
  if (!c->error && compiled != path->argCount) return Fail(c, 129);
  return c->error;
}

// Fills ScriptKwPath while descending from table to table and returns the last row reached. A row
// is returned on failure too, so callers must check c->error.
const ScriptKeywordRow* ScriptParseKeywordPath(ParseContext* c, const ScriptKeywordRow* row) {
  ScriptKwPathDepth = 1;
  ScriptKwPath[0] = ScriptKeywordPathRecord{};
  ScriptKwPath[0].row = row;
  const ScriptKeywordRow* deepest = row;
  for (;;) {
    ScriptKeywordPathRecord& rec = ScriptKwPath[ScriptKwPathDepth - 1];
    const char* p = c->cursor;
    if (*p == '.' && IsLetter(uint8_t(p[1]))) {
      c->cursor = p + 1;
      char name[SCRIPT_IDENT_MAX + 1];
      if (!ReadScriptIdentifier(c, name, nullptr)) {
        Fail(c, 18);
        return deepest;
      }
      const ScriptKeywordRow* sub = deepest->subTable ? ScriptFindKeyword(name, deepest->subTable, nullptr) : nullptr;
      if (sub && ScriptKwPathDepth < 4) {
        ScriptKwPath[ScriptKwPathDepth] = ScriptKeywordPathRecord{};
        ScriptKwPath[ScriptKwPathDepth].row = sub;
        ++ScriptKwPathDepth;
        deepest = sub;
        continue;
      }
      // A row without a table of its own that accepts free names keeps the name as text in its
      // record. The loop goes on, so an index may follow; a second free name would replace the
      // first.
      if (!deepest->subTable && (deepest->elementType || ScriptRowTakesFreeNames(deepest))) {
        snprintf(rec.freeName, sizeof rec.freeName, "%.40s", name);
        continue;
      }
      // Here the row has a table and accepts free names as well: a name not found in the table is
      // kept as text, and parsing stops right behind it.
      if (ScriptKwPathDepth == 1 && deepest->subTable && ScriptRowTakesFreeNames(deepest)) {
        snprintf(rec.freeName, sizeof rec.freeName, "%.40s", name);
        return deepest;
      }
      Fail(c, 19, name);
      return deepest;
    }
    if (*p == '[') {
      // [a][b] and [a,b] both give two indices.
      int count = 0;
      int used = rec.indexCount;
      // New indices are stored behind those already read, and the room shrinks with them, so a
      // record never holds more than three.
      if (ParseIndexGroup(c, 3 - used, rec.indexText + used, rec.indexLine + used, &count, 21)) return deepest;
      rec.indexCount = used + count;
      continue;
    }
    return deepest;
  }
}

// Compiles the indices from first to last, the opposite order to ScriptCompileAccessArgs, so the
// last index ends on top. The recorded texts are not cut off; each expression stops by itself at
// the `,` or `]` behind it.
int ScriptCompileExprList(ParseContext* c, const ScriptKeywordPathRecord* record) {
  const char* cursor = c->cursor;
  int line = Line(c);
  for (int i = 0; i < record->indexCount && !c->error; ++i) {
    c->cursor = record->indexText[i];
    SetLine(c, record->indexLine[i]);
    ScriptCompileExpression(c);
  }
  c->cursor = cursor;
  SetLine(c, line);
  return c->error;
}

int ScriptCompileAddressOf(ParseContext* c, uint32_t* type) {
  ScriptContext* ctx = c->script;
  ScriptSkipBlanks(c);
  const char* start = c->cursor;
  char name[SCRIPT_IDENT_MAX + 1];
  if (IsStringLiteralStart(c->cursor) || !ReadScriptIdentifier(c, name, nullptr))
    return Fail(c, 33, "Cannot take address");
  int err = CompileVariableAddress(c, name, type);
  // Zero and real errors both return here; just -1, not a variable, goes on to the routines,
  // constants and CAN messages.
  if (err >= 0) return err;
  const ScriptSymbol* s = FindSymbol(ctx, ScriptComp.currentProc, name);
  // A routine is declared at the top level (its scope is its own number); a constant of the current
  // scope or a global one.
  if (s && (SymbolIsProcOrFunc(s) || ((s->type & SSF_CONST) && (s->scope == 0 || s->scope == ScriptComp.currentProc)))) {
    ScriptEmitOpcode(ctx, 0x7A);
    ScriptEmitInt24(ctx, s->line);
    if (type) *type = 0x400;
    return c->error;
  }
  if (strcmp(name, "can_rx_msg") == 0 || strcmp(name, "can_tx_msg") == 0) {
    if (*c->cursor == '.') return Fail(c, 33, "Cannot take address yet");
    ScriptEmitOpcode(ctx, 0x7B);
    // The fifth letter tells the two names apart: with `t` the address is 20 bytes behind that of
    // `can_rx_msg`.
    ScriptEmitInt32(ctx, int32_t(SCRIPT_RT_CANMSG + (name[4] == 't' ? 20u : 0u)));
    ScriptEmitInt32(ctx, 0x422);
    if (type) *type = 0x422;
    return c->error;
  }
  c->cursor = start;
  return Fail(c, 33, "Cannot take address");
}

namespace {

// The end of an argument without parentheses: a comma, the line end or a statement separator at
// depth 0.
const char* SkipBareArgument(const char* p) {
  // Unlike SkipArgumentText this never returns null: the end of the text or line is a valid end.
  // Separators inside parentheses or brackets do not count, and a closer without an opener is
  // passed over.
  int depth = 0;
  while (*p) {
    char ch = *p;
    if (ch == '"') {
      ++p;
      while (*p && *p != '"' && *p != '\n') {
        if (*p == '\\' && p[1] && p[1] != '\n') ++p;
        ++p;
      }
      if (*p == '"') ++p;
      continue;
    }
    if (ch == '\r' || ch == '\n' || (ch == '/' && p[1] == '/')) return p;
    if (depth == 0 && (ch == ',' || ch == ';' || ch == ':')) return p;
    if (ch == '(' || ch == '[') ++depth;
    if ((ch == ')' || ch == ']') && depth > 0) --depth;
    ++p;
  }
  return p;
}

// The index of the named argument at p (`name =`), -1 when p starts none; *value is behind the `=`.
int NamedArgument(const char* p, const char* const* names, const char** value) {
  if (!names) return -1;
  for (int i = 0; names[i]; ++i) {
    size_t n = strlen(names[i]);
    if (n == 0 || strncmp(p, names[i], n) != 0) continue;
    const char* q = p + n;
    while (*q == ' ' || *q == '\t') ++q;
    // The name must be followed by a single `=`. `count == 3` is therefore an ordinary argument,
    // and a table name `len` does not match the text `length = 5`.
    if (*q != '=' || q[1] == '=') continue;
    ++q;
    while (*q == ' ' || *q == '\t') ++q;
    *value = q;
    return i;
  }
  return -1;
}

}  // namespace

int CollectCallArguments(ParseContext* c, uint32_t flags, int maximum, int* count, const char** starts, int* lines,
                         const char* const* names) {
  *count = 0;
  // Records where each argument starts and emits nothing. Slots without an argument stay null, and
  // *count is the highest slot used plus one. With the names x, y, z the call `f(1, z = 3)` fills
  // slots 0 and 2 and gives a count of 3; CompileCallArguments then pushes 0 for slot 1.
  if (maximum > SCRIPT_MAX_CALL_ARGS) maximum = SCRIPT_MAX_CALL_ARGS;
  for (int i = 0; i < maximum; ++i) starts[i] = nullptr;
  ScriptContext* ctx = c->script;
  int32_t savedStatementFlags = ctx->statementFlags;
  ctx->statementFlags |= int32_t(flags);
  ScriptSkipBlanks(c);
  if (*c->cursor != '(') {
    int result = 0;
    if (flags & SCA_NO_PARENS) {
      if (c->cursor[0] == '=' && c->cursor[1] != '=') ++c->cursor;
      for (;;) {
        ScriptSkipBlanks(c);
        const char* end = SkipBareArgument(c->cursor);
        // An empty argument ends the list without an error, so a statement without arguments gives
        // a count of 0.
        if (end == c->cursor) break;
        if (*count >= maximum) {
          result = Fail(c, 25);
          break;
        }
        starts[*count] = c->cursor;
        lines[*count] = Line(c);
        ++*count;
        c->cursor = end;
        if (*end != ',') break;
        ++c->cursor;
      }
    }
    ctx->statementFlags = savedStatementFlags;
    return result;
  }
  ++c->cursor;
  uint32_t savedFlags = ScriptCompileFlags;
  // Inside the parentheses an argument list may run over several lines; the former flags come back
  // behind the loop, on failure as well.
  ScriptCompileFlags |= SCF_MULTILINE;
  int result = 0;
  bool named = false;
  int used = 0;
  ScriptSkipSpace(c);
  if (*c->cursor == ')') {
    ++c->cursor;
  } else {
    for (;;) {
      ScriptSkipSpace(c);
      int slot = used;
      const char* value = nullptr;
      int index = NamedArgument(c->cursor, names, &value);
      if (index >= 0) {
        if (index >= maximum) {
          result = Fail(c, 25);
          break;
        }
        named = true;
        slot = index;
        c->cursor = value;
      } else if (named) {
        result = Fail(c, 27);
        break;
      }
      int line = Line(c);
      int extra = 0;
      const char* end = SkipArgumentText(c->cursor, &extra);
      if (!end) {
        result = Fail(c, 5);
        break;
      }
      const char* colon = nullptr;
      if (flags & SCA_COLON_SPLITS) {
        // With this flag `a:b` fills two slots, split at the first colon; the colon of `:=` is
        // passed over.
        for (const char* q = c->cursor; q < end; ++q)
          if (*q == ':' && q[1] != '=') {
            colon = q;
            break;
          }
      }
      if (end == c->cursor) {
        result = Fail(c, *end == ',' ? 2 : 5);
        break;
      }
      if (slot >= maximum || (colon && slot + 1 >= maximum)) {
        result = Fail(c, 25);
        break;
      }
      starts[slot] = c->cursor;
      lines[slot] = line;
      if (colon) {
        ++slot;
        starts[slot] = colon + 1;
        lines[slot] = line;
      }
      // Plain arguments advance the position and named ones do not. A slot that is filled twice
      // keeps the later text.
      if (index < 0) used = slot + 1;
      if (slot + 1 > *count) *count = slot + 1;
      // SkipArgumentText went past the newlines without touching the line counter, so they are
      // added here to keep later errors on the right line.
      SetLine(c, line + extra);
      c->cursor = end;
      if (*end == ',') {
        ++c->cursor;
        continue;
      }
      if (*end == ')') {
        ++c->cursor;
        break;
      }
      result = Fail(c, 5);
      break;
    }
  }
  ScriptCompileFlags = savedFlags;
  ctx->statementFlags = savedStatementFlags;
  return result;
}

// Pushes the address of something whose type is exactly expectedType, apart from the encoding
// bits. It accepts a variable or an element of one, a variable that already holds such a pointer,
// a CAN message, or the `addr(...)` form; a leading `&` may be left out.
int ScriptCompilePointerArg(ParseContext* c, uint32_t expectedType) {
  ScriptContext* ctx = c->script;
  ScriptSkipBlanks(c);
  if (*c->cursor == '&') ++c->cursor;
  const char* start = c->cursor;
  char name[SCRIPT_IDENT_MAX + 1];
  if (IsStringLiteralStart(c->cursor) || !ReadScriptIdentifier(c, name, nullptr)) {
    c->cursor = start;
    return c->error;
  }
  uint32_t want = expectedType & ~STF_ENCODING;
  uint32_t type = 0;
  int32_t ref = -1;
  if (ScriptVariableType(c, name, &type, &ref)) {
    ScriptAccessPath path;
    uint32_t element = type;
    if (ScriptParseAccessPath(c, type, &path, &element)) return c->error;
    if (path.itemCount > 0) {
      if ((element & ~STF_ENCODING) != want) return Fail(c, 11, name);
      if (ScriptCompileAccessArgs(c, &path)) return c->error;
      ScriptEmitAccess(ctx, 0x19, uint32_t(ref), &path, 0);
      return c->error;
    }
    uint32_t t = type & ~STF_ENCODING;
    if (t == want) {
      ScriptEmitPushVarAddr(ctx, uint32_t(ref));
      return c->error;
    }
    // The variable is itself a reference to the wanted type, so its content is the address needed.
    // Pushing its own address would give a pointer to the pointer.
    if (t == (want | STF_REF)) {
      ScriptEmitPushVar(ctx, uint32_t(ref), 0);
      return c->error;
    }
    return Fail(c, 11, name);
  }
  if (strcmp(name, "can_rx_msg") == 0 || strcmp(name, "can_tx_msg") == 0) {
    if (want != ST_CANMSG) return Fail(c, 11, name);
    ScriptEmitOpcode(ctx, 0x7B);
    ScriptEmitInt32(ctx, int32_t(SCRIPT_RT_CANMSG + (name[4] == 't' ? 20u : 0u)));
    ScriptEmitInt32(ctx, 0x422);
    return c->error;
  }
  if (strcasecmp(name, "addr") == 0) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '(') return Fail(c, 4);
    ++c->cursor;
    uint32_t got = 0;
    if (ScriptCompileAddressOf(c, &got)) return c->error;
    if ((got & ~(STF_ENCODING | STF_REF)) != want) return Fail(c, 11, name);
    ScriptSkipBlanks(c);
    if (*c->cursor != ')') return Fail(c, 5);
    ++c->cursor;
    return c->error;
  }
  if (ScriptFindKeyword(name)) return Fail(c, 11, name);
  return Fail(c, 33, name);
}

namespace {
// A pointer parameter named alone as the argument of another pointer parameter: the pointer itself
// is passed on, not the value it points at.
bool PassesPointerOn(ParseContext* c) {
  const char* start = c->cursor;
  ScriptSkipBlanks(c);
  char name[SCRIPT_IDENT_MAX + 1];
  uint32_t type = 0;
  int32_t ref = -1;
  if (!IsStringLiteralStart(c->cursor) && ReadScriptIdentifier(c, name, nullptr) &&
      ScriptVariableType(c, name, &type, &ref) && ReadsThroughPointer(type)) {
    ScriptSkipBlanks(c);
    // The name has to be the whole argument. For `p + 1` the cursor goes back, nothing has been
    // emitted, and the argument is compiled as a value.
    if (*c->cursor == ',' || *c->cursor == ')') {
      ScriptEmitPushVar(c->script, uint32_t(ref), 0);
      ScriptComp.lastExprType = TypeKey(type);
      return true;
    }
  }
  c->cursor = start;
  return false;
}
}  // namespace

// Compiles from the last argument to the first, so the first ends on top of the stack. A null
// start pushes 0, which keeps the number of pushed values equal to `count`. Bit a of byRefMask
// asks for the address of argument a.
int CompileCallArguments(ParseContext* c, int count, uint32_t byRefMask, const ScriptSymbol* callee,
                         const char** starts, const int* lines) {
  const char* cursor = c->cursor;
  int line = Line(c);
  int saveRef = ScriptComp.byReference;
  for (int a = count - 1; a >= 0 && !c->error; --a) {
    if (!starts[a]) {
      ScriptEmitPushInt(c->script, 0);
      continue;
    }
    c->cursor = starts[a];
    SetLine(c, lines[a]);
    ScriptComp.byReference = (a < 32 && (byRefMask >> a) & 1) ? 1 : 0;
    if (callee && SymbolIsProcOrFunc(callee) && a < 16 && (callee->paramTypes[a] & SPF_POINTER) &&
        PassesPointerOn(c))
      continue;
    if (CompileExpr(c, SCF_MULTILINE)) break;
    // A type mismatch is a warning in strict mode and does not stop the compile. An lastExprType
    // of -1 means that no type was recorded, and then nothing is compared.
    if (callee && SymbolIsProcOrFunc(callee) && ScriptStrictMode() && a < callee->paramCount && a < 16 &&
        ScriptComp.lastExprType != -1 &&
        !ScriptTypesCompatible(callee->paramTypes[a], uint32_t(ScriptComp.lastExprType))) {
      char text[160];
      char expected[64];
      // The expected type name is copied out before ScriptTypeName is called again, so the message
      // stays right even if both calls hand out the same buffer.
      snprintf(expected, sizeof expected, "%s", ScriptTypeName(callee->paramTypes[a]));
      snprintf(text, sizeof text, "%s argument: expecting '%s', got '%s'", ScriptOrdinalText(a + 1), expected,
               ScriptTypeName(uint32_t(ScriptComp.lastExprType)));
      ScriptWarn(64, Line(c), text);
    }
  }
  ScriptComp.byReference = saveRef;
  c->cursor = cursor;
  SetLine(c, line);
  return c->error;
}

// Pushes the first argument first, for callers that need the order opposite to
// CompileCallArguments; here too a null start pushes 0.
int ScriptCompileArgsInOrder(ParseContext* c, int count, const char** starts, const int* lines) {
  const char* cursor = c->cursor;
  int line = Line(c);
  for (int a = 0; a < count && !c->error; ++a) {
    if (!starts[a]) {
      ScriptEmitPushInt(c->script, 0);
      continue;
    }
    c->cursor = starts[a];
    SetLine(c, lines[a]);
    CompileExpr(c, SCF_MULTILINE);
  }
  c->cursor = cursor;
  SetLine(c, line);
  return c->error;
}

int CompileExpr(ParseContext* c, uint32_t flags) {
  if (!c || !c->script) return 83;
  uint32_t saved = ScriptCompileFlags;
  // The flags replace the current ones and are not added to them. A caller that wants to keep the
  // present flags has to pass them along, as the type conversions below do.
  ScriptCompileFlags = flags;
  int err = ScriptCompileExpression(c);
  ScriptCompileFlags = saved;
  return err;
}

// On success the emitted code leaves one value, and the cursor rests on the character that ended
// the expression, which the caller must consume. The result type is left in
// ScriptComp.lastExprType. Each pass of the main loop handles one operand, operator or
// parenthesis, and operandBefore tells which of them may come next.
int ScriptCompileExpression(ParseContext* c) {
  if (!c || !c->script) return 83;
  // Calls and conversions nest expressions by recursion: the nesting is bounded.
  static int depth = 0;
  if (depth >= MAX_NESTING) return Fail(c, 41, "expression nested too deeply");
  // The destructor lowers the count on every way out, so an early return cannot leave it raised
  // for later expressions.
  struct Nesting {
    Nesting() { ++depth; }
    ~Nesting() { --depth; }
  } nesting;
  ScriptContext* ctx = c->script;
  ScriptKeywordPathRecord savedPath[4];
  memcpy(savedPath, ScriptKwPath, sizeof savedPath);
  int savedDepth = ScriptKwPathDepth;
  int savedMode = ScriptComp.callMode;
  int exprType = -1;
  // The first operand sets the type and a different one turns it into 0 for good: int with int
  // stays int, int with float gives 0, which ScriptTypesCompatible accepts for any parameter.
  auto track = [&](uint32_t t) {
    int k = TypeKey(t);
    if (exprType == -1) exprType = k;
    else if (exprType != k) exprType = 0;
  };
  auto finish = [&]() {
    memcpy(ScriptKwPath, savedPath, sizeof savedPath);
    ScriptKwPathDepth = savedDepth;
    ScriptComp.callMode = savedMode;
    ScriptComp.lastExprType = exprType;
    return c->error;
  };

  ScriptSkip(c);
  bool byRef = ScriptComp.byReference != 0;
  // An address operand is the whole expression: one variable with its path, and no operators
  // behind it are read here. By-reference arguments come this way even without the `&`.
  if ((c->cursor[0] == '&' && IsLetter(uint8_t(c->cursor[1]))) || byRef) {
    if (c->cursor[0] == '&') ++c->cursor;
    ScriptComp.byReference = 0;
    char name[SCRIPT_IDENT_MAX + 1];
    uint32_t type = 0;
    int err = -1;
    if (!IsStringLiteralStart(c->cursor) && ReadScriptIdentifier(c, name, nullptr))
      err = CompileVariableAddress(c, name, &type);
    ScriptComp.byReference = byRef ? 1 : 0;
    if (err < 0) Fail(c, 33, "Cannot take address");
    // The value pushed is an address, so the type is marked as a reference unless it already has
    // pointer or array bits.
    if (!(type & STF_PTR) && !(type & STF_ARRAY)) type |= STF_REF;
    exprType = TypeKey(type);
    return finish();
  }

  struct Pending {
    int token;
    uint32_t operand;
  };
  Pending stack[MAX_PENDING + 2];
  int top = 0;
  stack[0] = Pending{0, 0};
  bool operandBefore = false;
  ScriptComp.lastVarRef = -1;

  auto push = [&](int token, uint32_t operand) {
    if (top >= MAX_PENDING) {
      Fail(c, 41, "operators nested too deeply");
      return;
    }
    stack[++top] = Pending{token, operand};
  };
  // Emits the pending operators that bind at least as strongly as a new binary operator, then
  // stacks it; anything else on the stack is a syntax error.
  auto shiftBinary = [&](int token) {
    // For `a * b + c` the + (level 3) finds * (level 4) pending, which is emitted before + is
    // stacked. For `a + b * c` the + stays and * goes on top. Equal levels emit the earlier one,
    // so `a - b - c` is (a - b) - c.
    for (;;) {
      int t = stack[top].token;
      if (IsBinaryToken(t)) {
        if (OperatorPrecedence(token) > OperatorPrecedence(t)) break;
        ScriptEmitOperator(ctx, t, stack[top].operand);
        --top;
        continue;
      }
      if (t == 0 || t == PAREN_MARK) break;
      Fail(c, 2);
      return;
    }
    push(token, 0);
  };
  // Emits the pending operators down to the bottom or an open parenthesis; 1 when it stopped at one.
  auto unwind = [&]() {
    // Operators come off in reverse order: `a AND NOT b` has AND and NOT waiting at the end and
    // gives a, b, NOT, AND. An open parenthesis stays on the stack for the caller to remove or
    // report.
    while (top > 0 && stack[top].token != PAREN_MARK) {
      ScriptEmitOperator(ctx, stack[top].token, stack[top].operand);
      --top;
    }
    return top > 0;
  };

  for (int steps = 0;; ++steps) {
    if (c->error) break;
    if (steps >= MAX_STEPS) {
      Fail(c, 129);
      break;
    }
    ScriptSkip(c);
    const char* start = c->cursor;
    int startLine = Line(c);
    int ch = uint8_t(*c->cursor);
    bool end = false;

    // Names are resolved in a fixed order: spelled operator, type conversion, keyword, named
    // constant, global constant data, routine, variable. An earlier meaning hides a later one, so
    // a variable that shares its name with a value keyword is never reached here.
    if (IsLetter(ch) && !IsStringLiteralStart(c->cursor)) {
      char name[SCRIPT_IDENT_MAX + 1];
      int suffix = 0;
      ReadScriptIdentifier(c, name, &suffix);
      if (c->error) break;
      int cls = 0;
      int token = SpelledOperator(name, &cls);
      if (token) {
        if (cls == SOC_BINARY && !operandBefore) {
          Fail(c, 2);
          break;
        }
        if (cls == SOC_UNARY && operandBefore) {
          Fail(c, 2);
          break;
        }
        if (cls == SOC_UNARY) {
          push(token, 0);
          continue;
        }
        shiftBinary(token);
        operandBefore = false;
        continue;
      }
      ScriptSkipBlanks(c);
      bool paren = *c->cursor == '(';
      // Conversions by a basic type name.
      int typeCode = ScriptLookupTypeKeyword(name);
      if (paren && typeCode >= 1 && typeCode <= 6) {
        if (operandBefore) {
          Fail(c, 2);
          break;
        }
        ++c->cursor;
        int n = 0;
        for (;;) {
          if (CompileExpr(c, ScriptCompileFlags | SCF_MULTILINE)) break;
          ++n;
          ScriptSkipSpace(c);
          // Up to five expressions are read, the value and four more. A sixth leaves the cursor on
          // its comma and fails as a missing `)`.
          if (*c->cursor == ',' && n < 5) {
            ++c->cursor;
            continue;
          }
          break;
        }
        if (c->error) break;
        if (*c->cursor != ')') {
          Fail(c, 5);
          break;
        }
        ++c->cursor;
        // The instruction counts the arguments after the value it converts.
        if (n > 1) ScriptEmitConvertN(ctx, uint32_t(typeCode), n - 1);
        else ScriptEmitConvert(ctx, typeCode);
        track(uint32_t(typeCode));
        operandBefore = true;
        continue;
      }
      const ScriptKeywordRow* row = ScriptFindKeyword(name);
      const ScriptKeywordRow* deepest = row;
      if (row && (row->subTable || ScriptRowTakesFreeNames(row))) {
        // The cursor returns to the end of the name because blanks were skipped to look for `(`; a
        // path has to follow its name directly.
        c->cursor = start + strlen(name);
        deepest = ScriptParseKeywordPath(c, row);
        if (c->error) break;
      }
      if (row) {
        bool hasValue = (deepest->usage & SKU_VALUE) || deepest->resultCount > 0 || ScriptRowTakesFreeNames(row);
        if (!hasValue) {
          // A keyword that gives no value cannot be an operand, so the expression ends before it
          // and the cursor goes back for whoever reads it next. If an operand was still due, error
          // 2 follows below.
          c->cursor = start;
          SetLine(c, startLine);
          end = true;
        } else {
          if (operandBefore) {
            Fail(c, 2);
            break;
          }
          if (deepest == row) {
            c->cursor = start + strlen(name);
            deepest = ScriptParseKeywordPath(c, row);
          }
          if (c->error) break;
          ScriptComp.callMode = 0;
          int err = ScriptCompileKeyword(c, deepest);
          if (err) {
            // The cursor and line are set to the keyword while the error is raised and then
            // restored, so the error refers to the start of the keyword and not to where its
            // compiler stopped.
            const char* here = c->cursor;
            int hereLine = Line(c);
            c->cursor = start;
            SetLine(c, startLine);
            Fail(c, err);
            c->cursor = here;
            SetLine(c, hereLine);
            break;
          }
          uint32_t rt = ScriptRowReturnType(deepest);
          track(rt);
          operandBefore = true;
          continue;
        }
      }
      if (!end) {
        if (operandBefore) {
          Fail(c, 2);
          break;
        }
        ScriptValue value{ST_INT, 0};
        if (ResolveNamedConstant(ctx, name, &value, nullptr)) {
          ScriptEmitPushConst(ctx, &value);
          track(value.type);
          // The value read belongs to this function and is released once its instruction has been
          // emitted.
          ScriptVal_Release(&value);
          operandBefore = true;
          continue;
        }
        const ScriptSymbol* sym = FindSymbol(ctx, ScriptComp.currentProc, name);
        if (sym && (sym->type & SSF_CONST) && sym->scope == 0) {
          uint32_t t = sym->type & ~(SSF_CONST | SSF_TYPENAME);
          c->cursor = start + strlen(name);
          ScriptAccessPath path;
          uint32_t element = t;
          if (ScriptParseAccessPath(c, t, &path, &element)) break;
          if (ScriptCompileAccessArgs(c, &path)) break;
          ScriptEmitAccess(ctx, 0x1B, uint32_t(sym->location), &path, 0);
          track(element);
          operandBefore = true;
          continue;
        }
        if (paren) {
          const ScriptSymbol* routine = FindSymbol(ctx, ScriptComp.currentProc, name);
          if (routine && SymbolIsProcOrFunc(routine)) {
            int err = ScriptCompileUserCall(c, routine, 2);
            if (err) {
              Fail(c, err);
              break;
            }
            track(routine->type & 0xFF);
            operandBefore = true;
            continue;
          }
          Fail(c, 94, name);
          break;
        }
        uint32_t type = 0;
        int32_t ref = -1;
        c->cursor = start + strlen(name);
        if (!ScriptVariableType(c, name, &type, &ref)) {
          Fail(c, 40, name);
          break;
        }
        ScriptAccessPath path;
        uint32_t element = type;
        if (ScriptParseAccessPath(c, type, &path, &element)) break;
        int post = 0;
        // A `++` or `--` that touches the variable or its path becomes part of the read
        // instruction. After a blank it is picked up as a separate operator further down.
        if ((c->cursor[0] == '+' && c->cursor[1] == '+') || (c->cursor[0] == '-' && c->cursor[1] == '-')) {
          post = c->cursor[0] == '+' ? 0x21 : 0x22;
          c->cursor += 2;
        }
        // An access with an empty path is used here to follow the pointer, where a plain push
        // would give the address. The pointer bits then leave the type as well.
        if (path.itemCount == 0 && post == 0 && ReadsThroughPointer(type)) {
          ScriptEmitAccess(ctx, 0x17, uint32_t(ref), &path, post);
          element = type & ~STF_PTR;
        } else if (path.itemCount == 0) {
          ScriptEmitPushVar(ctx, uint32_t(ref), post);
        } else {
          // A method call cannot be an operand. The break leaves just this inner loop, so c->error
          // is tested again behind it.
          for (int i = 0; i < path.itemCount; ++i)
            if (path.items[i].kind == SAK_METHOD) {
              Fail(c, 94, name);
              break;
            }
          if (c->error) break;
          if (ScriptCompileAccessArgs(c, &path)) break;
          ScriptEmitAccess(ctx, 0x17, uint32_t(ref), &path, post);
        }
        ScriptComp.lastVarRef = ref;
        track(element);
        operandBefore = true;
        continue;
      }
    }

    if (!end) {
      int cls = 0;
      uint32_t operand = 0;
      int token = ScriptReadOperator(c, operandBefore ? 1 : 0, &cls, &operand);
      if (token) {
        if (cls == SOC_INCREMENT) {
          // Reached for `a ++`, where a blank separates the two. The instruction names the last
          // variable read and adds no operand, so operandBefore stays true.
          if (ScriptComp.lastVarRef < 0) {
            Fail(c, 2);
            break;
          }
          ScriptEmitOpcode(ctx, token);
          ScriptEmitInt16(ctx, ScriptComp.lastVarRef);
          continue;
        }
        if (cls == SOC_UNARY) {
          if (operandBefore) {
            Fail(c, 2);
            break;
          }
          push(token, operand);
          continue;
        }
        if (!operandBefore) {
          Fail(c, 2);
          break;
        }
        shiftBinary(token);
        operandBefore = false;
        continue;
      }
      ScriptValue value{ST_INT, 0};
      ch = uint8_t(*c->cursor);
      bool constantStart = IsDigit(ch) || IsStringLiteralStart(c->cursor) || ch == '\'' || ch == '.' ||
                           ((ch == '-' || ch == '+') && !operandBefore);
      // Operators were tried first, so a minus seen here is the sign of a number and not a
      // subtraction.
      if (constantStart && ScriptReadConstant(c, &value, OWNER_TEMP)) {
        if (operandBefore) {
          ScriptVal_Release(&value);
          c->cursor = start;
          Fail(c, 2);
          break;
        }
        uint32_t t = value.type & ~STF_ENCODING;
        if (t == ST_INT || t == ST_FLOAT || t == ST_DOUBLE || t == ST_STRING) ScriptEmitPushConst(ctx, &value);
        else Fail(c, 11);
        track(value.type);
        ScriptVal_Release(&value);
        operandBefore = true;
        continue;
      }
      if (c->error) break;
      // The expression behind `#` is worked out while compiling, and a single constant is emitted
      // in place of its operators.
      if (ch == '#') {
        if (operandBefore) {
          Fail(c, 2);
          break;
        }
        ++c->cursor;
        if (ScriptEvalConstantChecked(c, &value) <= 0) {
          ScriptVal_Release(&value);
          Fail(c, 36);
          break;
        }
        ScriptEmitPushConst(ctx, &value);
        track(value.type);
        ScriptVal_Release(&value);
        operandBefore = true;
        continue;
      }
      if (ch == '(') {
        if (operandBefore) {
          Fail(c, 2);
          break;
        }
        ++c->cursor;
        push(PAREN_MARK, 0);
        continue;
      }
      if (ch == ')') {
        // Without an open parenthesis of its own the `)` belongs to the call or group around this
        // expression: it ends the expression and is not consumed. Otherwise the group's operators
        // are emitted and its mark is dropped.
        bool open = false;
        for (int i = top; i > 0; --i)
          if (stack[i].token == PAREN_MARK) open = true;
        if (open) {
          ++c->cursor;
          unwind();
          --top;
          continue;
        }
        end = true;
      } else if (ch == 0 || ch == '\r' || ch == '\n' || ch == ',' || ch == ':' || ch == ';' || ch == ']' ||
                 (ch == '/' && c->cursor[1] == '/')) {
        end = true;
      } else {
        Fail(c, 2);
        break;
      }
    }

    if (end) {
      // An expression must end on an operand, so an empty text and `a +` both give error 2. A mark
      // still on the stack after unwinding means an unclosed `(` and gives error 5.
      if (!operandBefore) {
        Fail(c, 2);
        break;
      }
      if (unwind()) Fail(c, 5);
      break;
    }
  }
  return finish();
}
