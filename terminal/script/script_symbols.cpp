/*
 * Keeps declared names in one array in declaration order and pointers to them in a second array
 * sorted by name and scope. Adding a name scans the entries for a clash, fills the next free one
 * and moves its pointer into place; FindSymbol bisects the pointers, while lookups by line,
 * address or iterator walk the entries. Variable lookup tries the symbols for a local, then the
 * global slots. The table is file-wide state shared by all contexts.
 */
#include "terminal/script/script_symbols.h"

#include <cstdio>
#include <cstring>

#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value.h"

namespace {

ScriptSymbol Entries[SCRIPT_MAX_SYMBOLS];
// Only the first Count pointers are sorted; beyond them Index[i] still points at Entries[i], which
// ScriptAddSymbol relies on when it appends.
ScriptSymbol* Index[SCRIPT_MAX_SYMBOLS];
int Count;
int Strict;
bool Ready;

// The record LookupScriptVariable hands out for a local or parameter.
ScriptGlobalSlot Scratch;

// A static Index starts out as null pointers, so the identity mapping must exist before the first
// add or search.
void EnsureReady() {
  if (Ready) return;
  for (int i = 0; i < SCRIPT_MAX_SYMBOLS; ++i) Index[i] = &Entries[i];
  Ready = true;
}

// Sort order of the index: name byte by byte, then scope.
int CompareEntries(const ScriptSymbol* a, const ScriptSymbol* b) {
  int c = strcmp(a->name, b->name);
  if (c) return c;
  return a->scope < b->scope ? -1 : a->scope > b->scope ? 1 : 0;
}

// Search order: the first characters as signed bytes decide when they differ (names are identifiers,
// so this agrees with the index order), else the whole names, then in the first round the scope.
int CompareKey(const ScriptSymbol* entry, const char* name, int scope, bool withScope) {
  int c = int(int8_t(entry->name[0])) - int(int8_t(name[0]));
  if (c == 0) c = strcmp(entry->name, name);
  if (c == 0 && withScope) c = entry->scope - scope;
  return c;
}

// Leaves scope, constValue and the parameter fields alone, so a redeclared entry keeps them.
void StoreDeclaration(ScriptSymbol* s, uint32_t type, int line, int32_t location) {
  s->type = type;
  s->line = line;
  s->location = location;
}

bool IsProc(const ScriptSymbol* s) { return (s->type & SSF_PROC) != 0; }

bool SlotNameIs(const ScriptGlobalSlot* slot, const char* name) {
  return slot && slot->name[0] && strncmp(slot->name, name, sizeof slot->name) == 0;
}

bool IsBasicType(uint32_t type) {
  uint32_t t = type & ~STF_ENCODING;
  return (t >= 1 && t <= 8) || t == ST_DOUBLE || t == ST_COLOR;
}

}  // namespace

void ScriptResetSymbols() {
  memset(Entries, 0, sizeof Entries);
  for (int i = 0; i < SCRIPT_MAX_SYMBOLS; ++i) Index[i] = &Entries[i];
  Count = 0;
  Ready = true;
}

int ScriptSymbolCount() { return Count; }
void ScriptSetStrictMode(int on) { Strict = on ? 1 : 0; }
int ScriptStrictMode() { return Strict; }

// Returns null only for a null name or a full table. A refused clash (11 or 113) returns the
// existing entry unchanged, so a non-null result does not prove that the declaration was taken.
ScriptSymbol* ScriptAddSymbol(ScriptContext* ctx, const char* name, int scope, int32_t location, int line,
                              uint32_t type) {
  EnsureReady();
  if (!name) return nullptr;
  char key[SCRIPT_MAX_NAME + 1];
  strncpy(key, name, SCRIPT_MAX_NAME);
  key[SCRIPT_MAX_NAME] = 0;
  for (int i = 0; i < Count; ++i) {
    ScriptSymbol* s = &Entries[i];
    if (strcmp(s->name, key) != 0) continue;
    if (s->scope == scope) {
      StoreDeclaration(s, type, line, location);
      return s;
    }
    // A parameter or local never clashes with a name of another scope.
    bool newIsLocal = !(type & SSF_PROC) && scope > 0;
    bool oldIsLocal = !IsProc(s) && s->scope > 0;
    if (newIsLocal || oldIsLocal) continue;
    if (s->type != type) {
      ScriptRaiseErrorText(ctx, 11, key);
      return s;
    }
    if (Strict) {
      ScriptRaiseErrorText(ctx, 113, key);
      return s;
    }
    // Same type, other scope, not strict: the existing entry is taken over but keeps its old
    // scope.
    StoreDeclaration(s, type, line, location);
    return s;
  }
  if (Count >= SCRIPT_MAX_SYMBOLS) {
    ScriptRaiseErrorText(ctx, 42, key);
    return nullptr;
  }
  ScriptSymbol* s = &Entries[Count];
  memset(s, 0, sizeof *s);
  strcpy(s->name, key);
  s->scope = scope;
  StoreDeclaration(s, type, line, location);
  ++Count;
  // The new pointer starts last and is swapped down past larger neighbours; the others are already
  // sorted, so the remaining passes change nothing.
  for (int n = Count - 1; n >= 1; --n) {
    if (CompareEntries(Index[n - 1], Index[n]) > 0) {
      ScriptSymbol* t = Index[n - 1];
      Index[n - 1] = Index[n];
      Index[n] = t;
    }
  }
  return s;
}

// The first round wants name and scope, the second accepts the name in whatever scope the
// bisection meets. The result may belong to another procedure, so a caller that cares must compare
// its scope.
ScriptSymbol* FindSymbol(ScriptContext*, int scope, const char* name) {
  EnsureReady();
  if (!name || Count == 0) return nullptr;
  for (int round = 0; round < 2; ++round) {
    int lo = 0, hi = Count;
    // hi is exclusive. With one entry, lo 0 and hi 1 give mid 0: a larger key stops at lo == mid,
    // a smaller one sets hi to 0 and stops on the next pass.
    for (;;) {
      int mid = (lo + hi) / 2;
      int c = CompareKey(Index[mid], name, scope, round == 0);
      if (c == 0) return Index[mid];
      if (c < 0) {
        if (lo == mid) break;
        lo = mid;
      } else {
        if (hi == mid) break;
        hi = mid;
      }
    }
  }
  return nullptr;
}

// Start the iterator at 0; at the end it stays where it is.
ScriptSymbol* NextSymbol(int* iterator) {
  if (!iterator || *iterator < 0 || *iterator >= Count) return nullptr;
  return &Entries[(*iterator)++];
}

ScriptSymbol* ScriptFindSymbolByLine(ScriptContext*, int line) {
  for (int i = 0; i < Count; ++i)
    if (Entries[i].line == line) return &Entries[i];
  return nullptr;
}

ScriptSymbol* ScriptFindProcByAddr(ScriptContext*, int32_t codeOffset) {
  for (int i = 0; i < Count; ++i)
    if ((Entries[i].type & (SSF_PROC | SSF_CONST)) && Entries[i].location == codeOffset) return &Entries[i];
  return nullptr;
}

int SymbolIsProcOrFunc(const ScriptSymbol* symbol) { return symbol && (symbol->type & SSF_PROC) ? 1 : 0; }

int SymbolIsVariable(const ScriptSymbol* symbol) {
  return symbol && !(symbol->type & (SSF_PROC | SSF_TYPENAME)) ? 1 : 0;
}

int SymbolIsControlId(const ScriptSymbol* symbol) {
  if (!symbol || symbol->scope != 0 || !(symbol->type & SSF_CONST)) return 0;
  if (symbol->type & (SSF_DIM1 | SSF_DIM2 | SSF_DIM3 | SSF_PROC | SSF_TYPENAME)) return 0;
  return (symbol->type & 0xFF) == 1 ? 1 : 0;
}

const ScriptGlobalSlot* LookupScriptVariable(ScriptContext* ctx, int scope, const char* name, int32_t* ref) {
  if (ref) *ref = -1;
  if (!ctx || !name || !*name) return nullptr;
  if (scope > 0) {
    const ScriptSymbol* s = FindSymbol(ctx, scope, name);
    if (s && s->scope == scope) {
      memset(&Scratch, 0, sizeof Scratch);
      Scratch.value.type = s->type;
      Scratch.kind = 1;
      Scratch.watchIndex = -1;
      snprintf(Scratch.name, sizeof Scratch.name, "%.*s", SCRIPT_MAX_NAME, s->name);
      if (ctx->compiled) {
        // A location may be negative, hence the signed sum. A cell outside the stack leaves the
        // declared type and payload 0.
        int32_t cell = ctx->call.frameBase + s->location;
        if (cell >= 0 && cell < int32_t(SCRIPT_STACK_CELLS)) {
          const ScriptValue& v = ctx->stack[cell].value;
          Scratch.value.type = v.type;
          uint32_t t = v.type & ~STF_ENCODING;
          // Strings and doubles are addressed by their data (text or 8-byte block, 0 for an empty
          // string); every other value by the payload word of its stack cell.
          if (t == ST_STRING || t == ST_DOUBLE) Scratch.value.payload = v.payload;
          else Scratch.value.payload = ScriptSpace_OffsetOf(&ctx->stack[cell].value.payload);
        }
      }
      // Bit 15 marks a local and keeps the word clear of slot numbers 0..511: location 3 gives
      // 0x8003, location -2 gives 0xFFFE.
      if (ref) *ref = int32_t(0x8000u | (uint32_t(s->location) & 0x7FFF));
      return &Scratch;
    }
  }
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    const ScriptGlobalSlot* slot = Script_GlobalSlot(i);
    if (SlotNameIs(slot, name)) {
      if (ref) *ref = i;
      return slot;
    }
  }
  return nullptr;
}

const ScriptGlobalSlot* ScriptSlotOfAddress(ScriptContext*, uint32_t address) {
  if (!ScriptSpace_InRange(address, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE))
    return nullptr;
  // An address anywhere inside a slot finds it: 136 gives (136 - 64) / 68 = 1, the second slot.
  const ScriptGlobalSlot* slot = Script_GlobalSlot(int((address - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE));
  return slot && slot->name[0] ? slot : nullptr;
}

const char* ScriptLoggedVariable(int n, int* slotNumber) {
  if (n < 0) return nullptr;
  // Every call rescans from slot 0 and counts n down on each match, so the numbering shifts when a
  // slot starts or stops qualifying.
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    const ScriptGlobalSlot* slot = Script_GlobalSlot(i);
    if (!slot || slot->kind != 1 || !slot->name[0] || !(slot->flags & 4) || !IsBasicType(slot->value.type))
      continue;
    if (n-- == 0) {
      if (slotNumber) *slotNumber = i;
      return slot->name;
    }
  }
  return nullptr;
}

const ScriptGlobalSlot* ScriptLoggableSlot(int slotNumber) {
  const ScriptGlobalSlot* slot = Script_GlobalSlot(slotNumber);
  if (!slot || slot->kind != 1 || !IsBasicType(slot->value.type)) return nullptr;
  return slot;
}
