// Shared set-up of the script store tests: empty heap, slots and stack, no pending error.
#pragma once
#include <gtest/gtest.h>

#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"

class ScriptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    Script_ExecState()->resultCode = 0;
  }
  int LastError() const { return Script_ExecState()->resultCode; }
  void ClearError() { Script_ExecState()->resultCode = 0; }
  int UsedBlocks() const {
    int used = 0;
    CountUsedDataBlocks(&used, nullptr, nullptr);
    return used;
  }
  ScriptContext* ctx = nullptr;
};
