/*
 * Looks up words of the source in the compiled script's tables to give tokens their class bits and
 * to write hint texts, cuts name paths out of a text line, and folds script data into numbers that
 * change with it. The classifier and the hint share the lookup helpers at the top, and both fall
 * back to the label search when a word is known nowhere else. Two file-wide caches, the label
 * index and the type name memo, serve those lookups and are rebuilt on the first use after the
 * compile generation changes. The signature functions at the end keep no state: they read the
 * global slots, the value stack and the counters afresh on each call.
 */
#include "terminal/script/script_editor_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "terminal/net/net_helpers.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Only a state whose context field holds SCRIPT_SPACE_CONTEXT leads to the script context. For the
// others the result is null, on which the classifier and the hint return 0.
ScriptContext* ContextOf(ScriptExecState* st) {
  if (!st || st->context != SCRIPT_SPACE_CONTEXT) return nullptr;
  return GetScriptContext();
}

// The 0-based line of a label definition "name:" at a line start of the compiled source, -1 none.
// The editor asks this for every word it cannot place otherwise, and a script that was refused
// (a cut one) has no symbols at all: the labels are indexed in one walk of the source per
// compilation, the first definition of a name winning, instead of a walk per word.
struct LabelIndex {
  // A length of -1 fits no real source, so the first lookup builds the index.
  int generation = -1;
  const char* source = nullptr;
  int length = -1;
  std::unordered_map<std::string, int> lines;
};
LabelIndex labelIndex;
// Counts the runs of IndexLabels only; the line-by-line search for names with a colon in them is
// not included.
long labelSourceWalks;

// The line's candidate: the text from its first non-blank up to its first ':' that is no ":=".
void IndexLabels(const char* source, int length) {
  labelIndex.lines.clear();
  ++labelSourceWalks;
  int line = 0;
  for (int i = 0; i < length; ++line) {
    int j = i;
    while (j < length && (source[j] == ' ' || source[j] == '\t')) ++j;
    int colon = j;
    while (colon < length && source[colon] != ':' && source[colon] != '\n') ++colon;
    // Only the first colon of a line is looked at. A line "x := 1" therefore gives no label, and
    // "loop: y := 2" gives "loop". A name that occurs again keeps its first line, since emplace
    // does not overwrite.
    if (colon < length && source[colon] == ':' && (colon + 1 >= length || source[colon + 1] != '='))
      labelIndex.lines.emplace(std::string(source + j, size_t(colon - j)), line);
    while (i < length && source[i] != '\n') ++i;
    ++i;
  }
}

// Ordinary names are answered from the index, which is refreshed here when it is stale. The match
// is exact, including the case of the letters.
int FindLabel(const char* name) {
  int length = 0;
  const char* source = ScriptSourceText(&length);
  if (!source || !name || !*name) return -1;
  // A name with a colon or a line end in it can only be a label where the line's first colon is
  // part of it: it is looked for line by line.
  if (strpbrk(name, ":\n")) {
    size_t n = strlen(name);
    int line = 0;
    for (int i = 0; i < length; ++line) {
      int j = i;
      while (j < length && (source[j] == ' ' || source[j] == '\t')) ++j;
      // The length test comes first: with more than n characters left, both the comparison and the
      // colon behind the name lie inside the source.
      if (size_t(length - j) > n && strncmp(source + j, name, n) == 0 && source[j + int(n)] == ':' &&
          (j + int(n) + 1 >= length || source[j + int(n) + 1] != '='))
        return line;
      while (i < length && source[i] != '\n') ++i;
      ++i;
    }
    return -1;
  }
  // The generation alone is not relied on; another source pointer or length also forces a new
  // walk. The three keys are stored after the walk, so they describe the text that was indexed.
  if (labelIndex.generation != ScriptCompileGeneration || labelIndex.source != source || labelIndex.length != length) {
    IndexLabels(source, length);
    labelIndex.generation = ScriptCompileGeneration;
    labelIndex.source = source;
    labelIndex.length = length;
  }
  auto it = labelIndex.lines.find(name);
  return it == labelIndex.lines.end() ? -1 : it->second;
}

// Whether a word names a type of the script's own. Looking a type up walks the whole compiled code,
// so the answers are remembered for the current compilation in a fixed table (words that do not
// fit are looked up each time).
struct TypeNameMemo {
  char name[48];
  int8_t userType;
};
TypeNameMemo typeMemo[1024];
int typeMemoGeneration = -1;
uint32_t typeMemoCodeStart, typeMemoCodeEnd;

// Built-in types have a low type byte below SCRIPT_FIRST_USER_TYPE and give false, although the
// search finds them.
bool LookUpUserType(ScriptContext* ctx, const char* word) {
  const ScriptTypeDesc* d = ScriptFindTypeByName(ctx, word);
  return d && (d->typeId & 0xFF) >= SCRIPT_FIRST_USER_TYPE;
}

bool IsUserTypeName(ScriptContext* ctx, const char* word) {
  size_t n = strlen(word);
  // An empty name marks a free slot in the table, so an empty word cannot be stored. Words of 48
  // characters or more would not fit with their terminator.
  if (n == 0 || n >= sizeof typeMemo[0].name) return LookUpUserType(ctx, word);
  // The answers hold for one compiled code only: a new generation or a moved code range empties
  // the whole table.
  if (typeMemoGeneration != ScriptCompileGeneration || typeMemoCodeStart != ScriptCodeStart ||
      typeMemoCodeEnd != ScriptCodeEnd) {
    memset(typeMemo, 0, sizeof typeMemo);
    typeMemoGeneration = ScriptCompileGeneration;
    typeMemoCodeStart = ScriptCodeStart;
    typeMemoCodeEnd = ScriptCodeEnd;
  }
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(word[i])) * 16777619u;
  // Entries are never removed singly, so the first free slot proves that the word is not stored
  // yet, and it takes the new answer. With all 16 slots held by other words, the answer is looked
  // up without being remembered.
  for (int probe = 0; probe < 16; ++probe) {
    TypeNameMemo& m = typeMemo[(h + uint32_t(probe)) % 1024];
    if (!m.name[0]) {
      memcpy(m.name, word, n + 1);
      m.userType = LookUpUserType(ctx, word) ? 1 : 0;
      return m.userType != 0;
    }
    if (strcmp(m.name, word) == 0) return m.userType != 0;
  }
  return LookUpUserType(ctx, word);
}

// On success with out given, the value passes to the caller, who must release it. In the other
// cases it is released here. The compile pass is put back after the lookup.
bool IsNamedConstant(ScriptContext* ctx, const char* name, ScriptValue* out) {
  ScriptValue v{0, 0};
  const void* item = nullptr;
  // The script's own constants are looked up as during the code pass.
  int savedPass = ctx->compilePass;
  ctx->compilePass = 1;
  int found = ResolveNamedConstant(ctx, name, &v, &item);
  ctx->compilePass = savedPass;
  if (found && out) *out = v;
  else ScriptVal_Release(&v);
  return found != 0;
}

const char* EncodingName(uint32_t type) {
  switch (ScriptTypeEncoding(type)) {
    case 1: return ", encoding=DOS";
    case 2: return ", encoding=ANSI";
    case 3: return ", encoding=UTF-8";
    default: return "";
  }
}

// The format may use up to three strings. A piece longer than 599 characters is cut, while the
// hint itself can grow on.
void Append(std::string* h, const char* f, const char* a, const char* b = "", const char* c = "") {
  char buffer[600];
  snprintf(buffer, sizeof buffer, f, a, b, c);
  *h += buffer;
}

// Data of one value for the change hashes: ints and the like their payload, strings their text,
// doubles their 8 bytes.
uint32_t HashValue(const ScriptValue& v, uint32_t seed) {
  // Pointers and arrays skip the two special cases and are hashed by their payload, not by what
  // they refer to. Text or a double that cannot be reached leaves the seed as it was.
  uint32_t base = ScriptBaseType(v.type) & 0xFF;
  if (!(v.type & (STF_PTR | STF_ARRAY)) && base == ST_STRING) {
    const char* t = ScriptSpace_Text(v.payload);
    return t ? MurmurHash2(t, int(ScriptSpace_TextLen(v.payload, 0x7FFFFFFF)), seed) : seed;
  }
  if (!(v.type & (STF_PTR | STF_ARRAY)) && base == ST_DOUBLE) {
    const void* p = ScriptSpace_Span(v.payload, 8);
    return p ? MurmurHash2(p, 8, seed) : seed;
  }
  return MurmurHash2(&v.payload, 4, seed);
}

}  // namespace

long ScriptLabelSourceWalks() { return labelSourceWalks; }

// The buffer needs max + 1 bytes, because the terminator comes on top. For "loop1: x" with max 80
// it gets "loop1:", the result is 6 and the cursor stands on the blank. A word that fills max
// leaves its colon unread.
int ScriptReadLabelWord(const char** cursor, char* buffer, int max) {
  if (!cursor || !*cursor || !buffer) return 0;
  const char* p = *cursor;
  int n = 0;
  while (n < max && WordChar(p[n])) {
    buffer[n] = p[n];
    ++n;
  }
  if (p[n] == ':' && n < max) {
    buffer[n] = ':';
    ++n;
    *cursor = p + n;
  } else {
    *cursor = p + n;
  }
  buffer[n] = 0;
  return n;
}

int GetScriptTokenClass(ScriptExecState* st, int line, int* declarationLine, int options, int* tokenLength,
                        const char* position, const char* lineStart) {
  if (declarationLine) *declarationLine = -1;
  if (tokenLength) *tokenLength = 0;
  ScriptContext* ctx = ContextOf(st);
  // The cast keeps bytes from 128 up out of this test, so only control characters and the end of
  // the text are refused. The token length then stays 0.
  if (!ctx || !position || uint8_t(*position) < 32) return 0;
  (void)lineStart;
  int cls = 0;
  // The flags of the line go into cls, which is added to the result on each return through done.
  if (const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line)) {
    if (e->runFlags & SLR_MARK) cls |= STC_INCLUDED;
    if (e->runFlags & SLR_MARK2) cls |= STC_MARKED;
  }
  const char* p = position;
  auto lineEnd = [](const char* q) {
    while (*q && *q != '\n' && *q != '\r') ++q;
    return q;
  };
  // The length counts from position, not from p, so blanks that were skipped belong to the token.
  auto done = [&](const char* end, int bits) {
    if (tokenLength) *tokenLength = int(end - position);
    return cls | bits;
  };
  // Tested before blanks are skipped, so a directive is recognised only when position is exactly
  // on the '#'.
  if (*p == '#') return done(lineEnd(p), p[1] == '#' ? STC_DIRECTIVE | STC_INCLUDED : STC_DIRECTIVE);
  if (!(options & 1))
    while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '/' && p[1] == '/') return done(lineEnd(p), STC_COMMENT);
  if (p[0] == '/' && p[1] == '*') {
    // A comment that is never closed runs to the end of the text, not just of the line.
    const char* end = strstr(p + 2, "*/");
    return done(end ? end + 2 : p + strlen(p), STC_COMMENT);
  }
  if (IsStringLiteralStart(p)) {
    // A literal may have one character before its quote, which is why two are skipped then. A
    // backslash takes the next character with it, so \" does not end the string; an open string
    // ends at the line end. Strings share the class bit of comments.
    const char* q = p + (p[0] == '"' ? 1 : 2);
    while (*q && *q != '"' && *q != '\n') q += (*q == '\\' && q[1]) ? 2 : 1;
    return done(*q == '"' ? q + 1 : q, STC_COMMENT);
  }
  char word[84];
  const char* cursor = p;
  int n = ScriptReadLabelWord(&cursor, word, 80);
  // Any other character is a token of length 1 without class bits of its own, so a caller moving
  // on by the token length still advances.
  if (n == 0) return done(*p ? p + 1 : p, 0);
  // The cursor is already behind the colon: "loop:" is looked up as "loop" but has length 5.
  if (word[n - 1] == ':') word[--n] = 0;   // a label definition: classified by its name
  // One operator character directly behind the word is counted in its length. The test of *cursor
  // is needed because strchr also finds the terminating zero.
  if (strchr("+-*/<>=!&|^%", *cursor) && *cursor) ++cursor;
  int bits = 0;
  if (word[0] >= '0' && word[0] <= '9') return done(cursor, STC_UNKNOWN);
  // The lookups from here on add up: a word found in several tables gets the bits of each.
  if (const ScriptSymbol* s = FindSymbol(ctx, 0, word)) {
    if (declarationLine) *declarationLine = s->line;
    if (s->type & SSF_PROC) bits |= STC_ROUTINE;
    if (s->type & SSF_CONST) bits |= STC_CONSTANT;
    if (s->type & SSF_TYPENAME) bits |= STC_TYPE;
  }
  int32_t ref = -1;
  if (const ScriptGlobalSlot* slot = LookupScriptVariable(ctx, 0, word, &ref)) {
    if (slot->kind == 1 || slot->kind == 3) bits |= STC_VARIABLE;
    else if (slot->kind == 2) bits |= STC_ROUTINE;
  }
  if (IsUserTypeName(ctx, word)) bits |= STC_TYPE;
  if (ScriptFindKeyword(word)) bits |= STC_KEYWORD;
  if (IsNamedConstant(ctx, word, nullptr)) bits |= STC_CONSTANT;
  // The label search is the last resort, for words no table knows; labels are coloured as
  // routines.
  if (!bits) bits = FindLabel(word) >= 0 ? STC_ROUTINE : STC_UNKNOWN;
  return done(cursor, bits);
}

// The first match wins, in the order variable, type, keyword, constant, other symbol, label.
// Without a match the result is 0 and the buffer is empty; with refused arguments the buffer is
// not touched.
int GetScriptSymbolHint(ScriptExecState* st, int line, const ScriptSymbol** symbol, int* isTypeOrKeyword, int size,
                        char* buffer, const char* word) {
  if (symbol) *symbol = nullptr;
  if (isTypeOrKeyword) *isTypeOrKeyword = 0;
  ScriptContext* ctx = ContextOf(st);
  if (!ctx || !buffer || size < 80 || !word || !*word) return 0;
  buffer[0] = 0;
  // While a routine is being called its scope is searched, so that its locals can be shown.
  int scope = ctx->callCount > 0 ? ScriptCurrentScope(ctx) : 0;
  std::string hint;
  int32_t ref = -1;
  char name[84];
  snprintf(name, sizeof name, "%s", word);
  if (const ScriptGlobalSlot* v = LookupScriptVariable(ctx, scope, name, &ref)) {
    bool local = ref >= 0 && (ref & 0x8000);
    ScriptValue value = v->value;
    uint32_t t = value.type & ~STF_ENCODING;
    // Strings, doubles and arrays keep their payload. The change is made to a copy, so the
    // variable itself stays as it is.
    if (local && t != ST_STRING && t != ST_DOUBLE && !(value.type & STF_ARRAY))
      value.payload = ScriptSpace_Read32(v->value.payload);   // a local's record addresses its cell
    // The declared type is preferred; the type of the current value stands in when none is
    // recorded.
    uint32_t type = v->declaredType ? v->declaredType : v->value.type;
    if (v->kind == 1) {
      Append(&hint, "%s : %s %s variable, value=", v->name, local ? "local" : "global", ScriptTypeName(type));
      hint += ScriptVal_ToShortText(&value);
      if (ScriptBaseType(value.type) == ST_STRING && !(value.type & (STF_PTR | STF_ARRAY))) hint += EncodingName(value.type);
    } else if (v->kind == 3) {
      Append(&hint, "%s : %s", v->name, ScriptTypeName(v->value.type & ~STF_ARRAY));
      // Dimensions of size 0 are left out: sizes 10, 4 and 0 give "[10][4]". Without a readable
      // header only the name and type appear.
      const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(v->value.payload, sizeof(tArrayHeader)));
      if (h && IsValidScriptPointer(v->value.payload))
        for (int k = 0; k < 3; ++k)
          if (h->size[k]) {
            hint += '[';
            hint += std::to_string(h->size[k]);
            hint += ']';
          }
    } else {
      Append(&hint, "%s : vftype=%s", v->name, std::to_string(int(v->value.type)).c_str());
    }
  } else if (const ScriptTypeDesc* d = ScriptFindTypeByName(ctx, name)) {
    Append(&hint, "%s : data type, size=%s", name, std::to_string(d->size).c_str());
    if (isTypeOrKeyword) *isTypeOrKeyword = 1;
  } else {
    char group[84];
    // The word is cut at its first dot in a copy, because the constant and label lookups below
    // need the whole name.
    snprintf(group, sizeof group, "%s", name);
    char* dot = strchr(group, '.');
    const char* member = nullptr;
    if (dot) {
      *dot = 0;
      member = dot + 1;
    }
    const ScriptKeywordRow* row = ScriptFindKeyword(group);
    if (row && row->help) {
      // A member that is unknown or has no help text falls back to the hint of its group.
      const ScriptKeywordRow* sub = member && *member && row->subTable ? ScriptFindKeyword(member, row->subTable, nullptr) : nullptr;
      if (sub && sub->help && sub->help[0])
        Append(&hint, sub->help[0] == '(' ? "%s.%s%s" : "%s.%s : %s", row->name, sub->name, sub->help);
      else
        Append(&hint, row->help[0] == '(' ? "%s%s" : "%s : %s", row->name, row->help);
      if (isTypeOrKeyword) *isTypeOrKeyword = 1;
    } else {
      ScriptValue value{0, 0};
      // The lookup runs as if at the asked line; the context's own line is restored straight after
      // it.
      int saved = ctx->currentLine;
      ctx->currentLine = line;
      bool constant = IsNamedConstant(ctx, name, &value);
      ctx->currentLine = saved;
      if (constant) {
        bool array = (value.type & STF_ARRAY) != 0;
        Append(&hint, "%s : constant, %s%s", name, array ? "array" : "value=", array ? "" : ScriptVal_ToShortText(&value));
        // IsNamedConstant handed the value over, so it is released once its text is in the hint.
        ScriptVal_Release(&value);
      } else if (const ScriptSymbol* s = FindSymbol(ctx, 0, name)) {
        if (symbol) *symbol = s;
        Append(&hint, (s->type & SSF_PROC) ? "%s : function or procedure defined in line %s" : "%s : other object, defined in line %s",
               s->name, std::to_string(s->line).c_str());
      } else {
        int labelLine = FindLabel(name);
        if (labelLine < 0) return 0;
        Append(&hint, "%s : Label defined in line %s", name, std::to_string(labelLine).c_str());
      }
    }
  }
  snprintf(buffer, size_t(size), "%s", hint.c_str());
  return 1;
}

// Walks left from the end and skips whatever stands in brackets. For "x = a.b[i+1]" with length 12
// it stops at the blank before "a" and returns 4, with *memberDot set by the dot outside the
// brackets.
int FindExprStartBackwards(const char* text, int length, int* memberDot) {
  if (memberDot) *memberDot = 0;
  if (!text || length <= 0) return 0;
  int depth = 0;
  bool inString = false;
  int i = length;
  while (i > 0) {
    char c = text[i - 1];
    if (c == '"') {
      // Brackets and blanks between two quotes do not count; each quote met on the way flips the
      // state.
      inString = !inString;
    } else if (!inString) {
      if (c == ')' || c == ']') {
        ++depth;
      } else if (c == '(' || c == '[') {
        if (depth == 0) break;   // an opening bracket without its close ends the expression
        --depth;
      } else if (depth == 0 && c == '.') {
        if (memberDot) *memberDot = 1;
      } else if (depth == 0 && !WordChar(c)) {
        break;
      }
    }
    --i;
  }
  return i;
}

// Index and argument lists are dropped: "a[i].b" with the caret at 6 gives "a.b" and returns 6.
int ScriptExtractExprPath(const char* text, int caret, int size, char* buffer) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!text) return 0;
  int w = 0, depth = 0, i = 0;
  bool inString = false;
  for (; i < caret && text[i]; ++i) {
    char c = text[i];
    if (inString) {
      if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (!WordChar(c) && c != '.') break;
      // Characters that no longer fit are dropped, but the scan goes on, so the returned offset
      // does not depend on size.
      if (w < size - 1) buffer[w++] = c;
    }
  }
  buffer[w] = 0;
  return i;
}

// Each hash is the seed of the next, so the order of the slots matters. Slots without a name are
// passed over.
int32_t ScriptGlobalsSignature() {
  uint32_t h = 0x31415926u;
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    const ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (!s->name[0]) continue;
    const ScriptValue& v = s->value;
    uint32_t base = ScriptBaseType(v.type) & 0xFF;
    if ((v.type & STF_ARRAY) && !(v.type & STF_PTR)) {
      const tArrayHeader* hd = static_cast<const tArrayHeader*>(ScriptSpace_Span(v.payload, sizeof(tArrayHeader)));
      // An array counts only when its header lies in the script heap or the code area.
      if (!hd || !(ScriptHeap_Contains(v.payload) || ScriptSpace_InRange(v.payload, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE)))
        continue;
      // The product is formed in 64 bits, so the range check below sees the true size before it is
      // narrowed. Negative sizes count as 0.
      int64_t bytes = int64_t(hd->size[0] > 0 ? hd->size[0] : 0) * ScriptMem_ElementSize(hd->type);
      // A data field of 0 means that the elements follow directly behind the header.
      uint32_t data = hd->data ? hd->data : v.payload + uint32_t(sizeof(tArrayHeader));
      if (bytes > 0 && bytes < int64_t(SCRIPT_SPACE_SIZE))
        if (const void* p = ScriptSpace_Span(data, uint32_t(bytes))) h = MurmurHash2(p, int(bytes), h);
      continue;
    }
    // Pointers are left out, as are the types not listed below, so a change in them does not show
    // in the signature.
    if (v.type & STF_PTR) continue;
    switch (base) {
      case ST_INT: case ST_FLOAT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16: case ST_COLOR:
      case ST_CHAR: case ST_BITFIELD: case ST_ERROR: case ST_STRING: case ST_DOUBLE:
        h = HashValue(v, h);
        break;
      default: break;
    }
  }
  // The top bit is cleared, so the result is never negative.
  return int32_t(h & 0x7FFFFFFFu);
}

int32_t ScriptStackSignature(ScriptContext* ctx) {
  uint32_t h = 0x31415925u;
  if (!ctx) return int32_t(h & 0x7FFFFFFFu);
  uint32_t depth = ctx->depth < SCRIPT_STACK_CELLS ? ctx->depth : SCRIPT_STACK_CELLS;
  // Goes from the top of the stack downwards and ends after 2000 cells: depth 5 reads cells 4 to
  // 0. Changes further down are not seen.
  for (uint32_t n = 0; n < depth && n < 2000; ++n) h = HashValue(ctx->stack[depth - 1 - n].value, h);
  return int32_t(h & 0x7FFFFFFFu);
}

// Adds up sizes and counts without reading any values. Without a context, the code size and stack
// depth are left out.
int32_t ScriptStateSum(ScriptContext* ctx) {
  int length = 0;
  ScriptSourceText(&length);
  uint32_t sum = uint32_t(length) + uint32_t(ScriptSymbolCount()) + uint32_t(ScriptHeap_RunLengthSum());
  if (ctx) sum += ctx->codeSize + ctx->depth;
  return int32_t(sum);
}
