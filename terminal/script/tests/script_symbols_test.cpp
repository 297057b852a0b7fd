/*
 * Checks how script names are stored and found again, from the symbol table up to the value of a
 * variable in a running frame. Symbols are added with a scope and looked up by name, line or
 * address; variable lookup then turns a symbol's location into a global slot or a stack cell. The
 * table, the script context and the execution state are shared by all tests, so each test starts
 * and ends with a reset. Errors show up as a result code in the execution state, with the
 * offending name in the context's error text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_fixture.h"

namespace {

// Result code, compiled flag and strict mode outlive a single test, so they are put back both
// before and after it; a test that stops early at an ASSERT then leaves nothing behind for the
// next.
class SymbolTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptResetStoresAtPowerOn();
    ctx = GetScriptContext();
    state = Script_ExecState();
    state->resultCode = 0;
    ctx->compiled = 0;
    ScriptResetSymbols();
    ScriptSetStrictMode(0);
  }
  void TearDown() override {
    state->resultCode = 0;
    ctx->compiled = 0;
    ScriptSetStrictMode(0);
    ScriptResetSymbols();
  }
  ScriptContext* ctx = nullptr;
  ScriptExecState* state = nullptr;
};

TEST_F(SymbolTable, ScopesKeepLocalsApartAndFallBackToAnyScope) {
  // The numbers after the name are scope, location and line. For a routine the location is its
  // code address, for a variable its place in the frame or among the globals.
  ScriptSymbol* p1 = ScriptAddSymbol(ctx, "first", 0, 100, 1, SSF_PROC);
  ScriptSymbol* i1 = ScriptAddSymbol(ctx, "i", 1, 0, 2, ST_INT);
  ScriptSymbol* p2 = ScriptAddSymbol(ctx, "second", 0, 200, 5, SSF_PROC);
  ScriptSymbol* i2 = ScriptAddSymbol(ctx, "i", 2, 1, 6, ST_FLOAT);
  ASSERT_TRUE(p1 && i1 && p2 && i2);
  EXPECT_NE(i1, i2);
  EXPECT_EQ(ScriptSymbolCount(), 4);
  EXPECT_EQ(FindSymbol(ctx, 2, "i"), i2);
  EXPECT_EQ(FindSymbol(ctx, 1, "i"), i1);
  // Scope 7 has no "i", so the lookup falls back to an entry of another scope. Which of the two it
  // returns is left open on purpose of the check: either is accepted.
  const ScriptSymbol* any = FindSymbol(ctx, 7, "i");
  EXPECT_TRUE(any == i1 || any == i2);
  EXPECT_EQ(FindSymbol(ctx, 0, "I"), nullptr);   // case counts
  EXPECT_EQ(FindSymbol(ctx, 0, nullptr), nullptr);
  EXPECT_EQ(FindSymbol(ctx, 0, "second"), p2);
  EXPECT_EQ(ScriptFindSymbolByLine(ctx, 6), i2);
  EXPECT_EQ(ScriptFindProcByAddr(ctx, 200), p2);
  // Location 1 does exist in the table, but it belongs to the variable "i" of scope 2, and a
  // search by address must pass over variables.
  EXPECT_EQ(ScriptFindProcByAddr(ctx, 1), nullptr);
  EXPECT_EQ(SymbolIsProcOrFunc(p1), 1);
  EXPECT_EQ(SymbolIsVariable(i1), 1);
  EXPECT_EQ(SymbolIsVariable(p1), 0);
  EXPECT_EQ(SymbolIsProcOrFunc(nullptr), 0);
  // Lookups that find nothing return null without raising an error.
  EXPECT_EQ(state->resultCode, 0);
}

TEST_F(SymbolTable, RedeclarationsUpdateConflictOrAreRefused) {
  ScriptSymbol* a = ScriptAddSymbol(ctx, "a", 0, 0, 1, ST_INT);
  EXPECT_EQ(ScriptAddSymbol(ctx, "a", 0, 3, 9, ST_FLOAT), a);   // same scope: replaced
  EXPECT_EQ(a->type, ST_FLOAT);
  EXPECT_EQ(a->line, 9);
  EXPECT_EQ(state->resultCode, 0);

  ScriptAddSymbol(ctx, "x", 0, 0, 1, ST_INT);
  ScriptSymbol* clash = ScriptAddSymbol(ctx, "x", 3, 50, 4, SSF_PROC);   // a routine named like a global
  // A conflict returns the existing entry unchanged rather than null, so a caller has to look at
  // the result code to notice it.
  ASSERT_NE(clash, nullptr);
  EXPECT_EQ(clash->type, uint32_t(ST_INT));
  EXPECT_EQ(state->resultCode, 11);
  EXPECT_STREQ(ctx->errorText, "x");

  // The code of the conflict stays set until it is cleared, and would hide what the next
  // declarations do.
  state->resultCode = 0;
  ScriptAddSymbol(ctx, "p", 1, 10, 1, SSF_PROC);
  ScriptAddSymbol(ctx, "p", 2, 20, 2, SSF_PROC);   // same type words, lenient mode: updated
  EXPECT_EQ(state->resultCode, 0);
  // Asking for scope 1 yields the address given with scope 2, so both declarations share one
  // entry, unlike the two variables "i" that lived side by side.
  EXPECT_EQ(FindSymbol(ctx, 1, "p")->location, 20);
  ScriptSetStrictMode(1);
  ScriptAddSymbol(ctx, "p", 2, 30, 3, SSF_PROC);
  EXPECT_EQ(state->resultCode, 113);
  // In strict mode the repeated routine is refused and the address from the lenient update, 20, is
  // kept.
  EXPECT_EQ(FindSymbol(ctx, 1, "p")->location, 20);
}

TEST_F(SymbolTable, HoldsExactly1024Names) {
  char name[16];
  for (int i = 0; i < SCRIPT_MAX_SYMBOLS; ++i) {
    // 7919 is odd and so shares no factor with 1024, which makes the product run through each
    // number from 0 to 1023 once, in scattered order: 0, 751, 478 and so on. The table is thus
    // filled with distinct but unsorted names.
    snprintf(name, sizeof name, "n%04d", (i * 7919) % 1024);
    ASSERT_NE(ScriptAddSymbol(ctx, name, i % 3, i, i, ST_INT), nullptr) << i;
  }
  EXPECT_EQ(state->resultCode, 0);
  EXPECT_EQ(ScriptAddSymbol(ctx, "one_too_many", 0, 0, 0, ST_INT), nullptr);
  EXPECT_EQ(state->resultCode, 42);
  EXPECT_STREQ(ctx->errorText, "one_too_many");
  // The scope came from the insertion order, so it is read back from the entry. Only with the same
  // name and scope is the call an update, which needs no free place in the full table.
  int scope5 = FindSymbol(ctx, 0, "n0005")->scope;
  EXPECT_NE(ScriptAddSymbol(ctx, "n0005", scope5, 0, 0, ST_INT), nullptr);   // an update still works

  std::set<std::string> seen;
  // The iterator must start at 0; NextSymbol moves it on and returns null at the end, where it
  // equals the number of entries.
  int it = 0;
  while (const ScriptSymbol* s = NextSymbol(&it)) seen.insert(s->name);
  EXPECT_EQ(it, 1024);
  EXPECT_EQ(seen.size(), 1024u);
  for (int i = 0; i < SCRIPT_MAX_SYMBOLS; ++i) {
    snprintf(name, sizeof name, "n%04d", i);
    // Two thirds of the names were added in scope 1 or 2, so this search from scope 0 relies on
    // the fallback to other scopes.
    const ScriptSymbol* s = FindSymbol(ctx, 0, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_STREQ(s->name, name);
  }
}

TEST_F(SymbolTable, NamesAreCutTo40Characters) {
  std::string longName(45, 'q');
  ScriptSymbol* s = ScriptAddSymbol(ctx, longName.c_str(), 0, 0, 0, ST_INT);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(strlen(s->name), 40u);
  // The stored name is the cut one, so the first 40 characters are enough to find it.
  EXPECT_EQ(FindSymbol(ctx, 0, std::string(40, 'q').c_str()), s);
}

TEST_F(SymbolTable, VariablesAreFoundInTheFrameOrAmongTheGlobals) {
  int slotIndex = -1;
  ScriptGlobalSlot* global = ScriptGlobal_FindOrCreate(ctx, 0, "x", &slotIndex);
  ASSERT_NE(global, nullptr);
  ScriptVal_SetInt(&global->value, 77);
  ScriptAddSymbol(ctx, "x", 0, 0, 1, ST_INT);
  ScriptAddSymbol(ctx, "proc3", 0, 0, 2, SSF_PROC);
  ScriptAddSymbol(ctx, "x", 3, 1, 3, ST_INT);
  ScriptAddSymbol(ctx, "s", 3, -4, 3, ST_STRING);

  int32_t ref = 0;
  const ScriptGlobalSlot* found = LookupScriptVariable(ctx, 0, "x", &ref);
  EXPECT_EQ(found, global);
  EXPECT_EQ(ref, slotIndex);

  // A running frame: base 2, local 1 holds 55, the parameter at -4 holds a string.
  ctx->compiled = 1;
  ScriptStack_Clear(ctx);
  ScriptStack_PushInt(ctx, 0);
  ScriptStack_PushInt(ctx, 0);
  ScriptStack_PushString(ctx, "hello", ST_STRING);   // cell 2: parameter 0 at frame offset -4
  for (int i = 3; i < 7; ++i) ScriptStack_PushInt(ctx, 0);
  ScriptStack_PushInt(ctx, 55);                      // cell 7: local 1
  // Locations count from this base: 6 + 1 is cell 7 for x, and 6 - 4 is cell 2 for s.
  ctx->call.frameBase = 6;
  ScriptStackCell* stringCell = &ctx->stack[2];

  const ScriptGlobalSlot* local = LookupScriptVariable(ctx, 3, "x", &ref);
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, global);
  // A reference to a frame variable has bit 0x8000 set, which tells it from a plain slot index;
  // the low bits hold location 1.
  EXPECT_EQ(ref, 0x8001);
  EXPECT_STREQ(local->name, "x");
  EXPECT_EQ(local->value.type, uint32_t(ST_INT));
  EXPECT_EQ(ScriptSpace_Read32(local->value.payload), 55u);

  const ScriptGlobalSlot* param = LookupScriptVariable(ctx, 3, "s", &ref);
  ASSERT_NE(param, nullptr);
  // This is -4 in 16 bits; a negative location has the top bit set already.
  EXPECT_EQ(ref, 0xFFFC);
  EXPECT_STREQ(ScriptSpace_Text(param->value.payload), "hello");
  // The result refers to the same text as the stack cell, not to a copy of it.
  EXPECT_EQ(param->value.payload, stringCell->value.payload);

  EXPECT_EQ(LookupScriptVariable(ctx, 3, "nothing", &ref), nullptr);
  // A failed lookup also overwrites the reference, so no earlier value can be mistaken for a hit.
  EXPECT_EQ(ref, -1);
  EXPECT_EQ(LookupScriptVariable(ctx, 3, "", &ref), nullptr);
  ScriptStack_Clear(ctx);
}

TEST_F(SymbolTable, LoggedAndLoggableSlots) {
  int a = -1, b = -1, c = -1;
  ScriptGlobalSlot* plain = ScriptGlobal_FindOrCreate(ctx, 0, "plain", &a);
  ScriptGlobalSlot* logged = ScriptGlobal_FindOrCreate(ctx, 0, "logged", &b);
  ScriptGlobalSlot* loggedString = ScriptGlobal_FindOrCreate(ctx, 0, "text", &c);
  ASSERT_TRUE(plain && logged && loggedString);
  ScriptVal_SetInt(&plain->value, 1);
  ScriptVal_SetInt(&logged->value, 2);
  // Bit 4 marks a slot as logged. ScriptLoggedVariable counts marked slots only, so index 0 is
  // "logged" although "plain" was created first.
  logged->flags |= 4;
  ScriptVal_SetString(&loggedString->value, "t", ST_STRING, c);
  loggedString->flags |= 4;
  int slot = -1;
  EXPECT_STREQ(ScriptLoggedVariable(0, &slot), "logged");
  EXPECT_EQ(slot, b);
  EXPECT_STREQ(ScriptLoggedVariable(1, &slot), "text");
  EXPECT_EQ(slot, c);
  EXPECT_EQ(ScriptLoggedVariable(2, &slot), nullptr);
  EXPECT_EQ(ScriptLoggableSlot(a), plain);
  int d = -1;
  ScriptGlobalSlot* array = ScriptGlobal_FindOrCreate(ctx, 0, "arr", &d);
  ASSERT_NE(array, nullptr);
  array->value.type = ST_INT | STF_DIM1;
  // Arrays cannot be logged, whereas "plain" above qualifies without being marked.
  EXPECT_EQ(ScriptLoggableSlot(d), nullptr);
  EXPECT_EQ(ScriptLoggableSlot(512), nullptr);
  EXPECT_EQ(ScriptSlotOfAddress(ctx, Script_SlotOffset(b) + 10), logged);
  // Looks for the first slot without a name: an address inside it must give null, even though it
  // lies within the slot area.
  int unnamed = 0;
  while (Script_GlobalSlot(unnamed)->name[0]) ++unnamed;
  EXPECT_EQ(ScriptSlotOfAddress(ctx, Script_SlotOffset(unnamed) + 10), nullptr);
  EXPECT_EQ(ScriptSlotOfAddress(ctx, SCRIPT_SPACE_DUMMY), nullptr);
}

}  // namespace
