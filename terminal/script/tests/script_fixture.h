// Shared set-up of the script store tests: empty heap, slots and stack, no pending error.
#pragma once
#include <gtest/gtest.h>

#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"

// Empty global slots as at the terminal's power-on: a reset keeps `noinit` globals on purpose, so
// those an earlier test made lose the mark first.
inline void ScriptResetStoresAtPowerOn() {
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) Script_GlobalSlot(i)->flags &= ~8u;
  ScriptResetStores();
}

class ScriptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = GetScriptContext();
    ScriptResetStoresAtPowerOn();
    ScriptHeap_Reset();
    Script_ExecState()->resultCode = 0;
  }
  void TearDown() override { ScriptHeap_Reset(); }   // a heap a test filled is not the next one's
  int LastError() const { return Script_ExecState()->resultCode; }
  void ClearError() { Script_ExecState()->resultCode = 0; }
  int UsedBlocks() const {
    int used = 0;
    CountUsedDataBlocks(&used, nullptr, nullptr);
    return used;
  }
  ScriptContext* ctx = nullptr;
};
