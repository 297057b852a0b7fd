// A long random sequence of value operations on a pool of values must leave the heap's accounting
// exact: every used block belongs to a live value, and releasing all values frees every block.
#include <random>
#include <string>

#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_fixture.h"

namespace {
// Two of the three members are strings, so one item can own two heap blocks besides its own. The
// offsets 0, 4 and 8 must agree with the size of 12 in ItemType and with the offset 4 written in
// case 9.
const ScriptTypeMember ItemMembers[] = {
    {ST_INT, 0, {0, 0, 0}, "id", nullptr},
    {ST_STRING, 4, {0, 0, 0}, "name", nullptr},
    {ST_STRING | 0x300000, 8, {0, 0, 0}, "note", nullptr},
};
const ScriptTypeDesc ItemType{66 | STF_DYNAMIC, 12, 3, "tItem", nullptr, ItemMembers};
}  // namespace

using ScriptRandomOpsTest = ScriptStoreTest;

TEST_F(ScriptRandomOpsTest, HeapAccountingSurvivesRandomOperations) {
  ScriptSetTypeDescriptor(66, &ItemType);
  // The fixed seed lets a failing step be reached again.
  std::mt19937 rng(20260214);
  constexpr int N = 24;
  ScriptValue* pool = reinterpret_cast<ScriptValue*>(ScriptSpace_At(Script_SlotOffset(0)));   // slot values
  auto slotValue = [](int i) { return &Script_GlobalSlot(i)->value; };
  (void)pool;
  for (int step = 0; step < 20000; ++step) {
    // a and b can be the same slot, so copying, assigning and joining a value with itself are
    // covered too.
    ScriptValue* a = slotValue(int(rng() % N));
    ScriptValue* b = slotValue(int(rng() % N));
    switch (rng() % 12) {
      case 0: ScriptVal_SetInt(a, int32_t(rng())); break;
      case 1: {
        // The length runs from 0 to 199, so empty strings occur.
        std::string s(rng() % 200, char('a' + rng() % 26));
        ScriptVal_SetString(a, s.c_str(), (rng() % 4) << 20, OWNER_TEMP);
        break;
      }
      case 2: ScriptVal_SetDouble(a, double(rng()) / 7); break;
      case 3: {
        int32_t sizes[3] = {int32_t(1 + rng() % 5), int32_t(rng() % 3), 0};
        ScriptVal_CreateArray(ctx, a, rng() % 2 ? ST_STRING : ST_INT, OWNER_TEMP, 0, sizes);
        if (ScriptBaseType(a->type) == ST_STRING && (a->type & STF_ARRAY) && a->payload) {
          std::string t(rng() % 90, 'e');
          ScriptValue text{0, 0};
          ScriptVal_SetString(&text, t.c_str(), 0, OWNER_TEMP);
          // The array takes over the block of text through its first element, so text is not
          // released here; doing so would leave the array pointing at a freed block.
          ScriptSpace_Write32(a->payload + 64, text.payload);
        }
        break;
      }
      case 4: ScriptVal_Copy(a, b, OWNER_TEMP); break;
      case 5: ScriptVal_Assign(a, b, OWNER_TEMP); break;
      // Clearing the type marks the slot as empty for later steps.
      case 6: ScriptVal_Release(a); a->type = 0; break;
      case 7: ScriptVal_Concat(a, b); break;
      case 8: ScriptVal_ConvertInPlace(a, (rng() % 2) ? ST_STRING | 0x300000 : ST_DOUBLE, OWNER_TEMP); break;
      case 9: {
        ScriptVal_ConvertInPlace(a, 66, OWNER_TEMP);
        if (a->type == 66 && a->payload) {
          ScriptValue text{0, 0};
          ScriptVal_SetString(&text, "member", 0, OWNER_TEMP);
          // The block is handed over only if the member is still empty. Overwriting an existing
          // text would lose its block, so then the new text is released.
          if (ScriptSpace_Read32(a->payload + 4) == 0) ScriptSpace_Write32(a->payload + 4, text.payload);
          else ScriptVal_Release(&text);
        }
        break;
      }
      case 10: ScriptVal_MakeByteArray(a, int32_t(1 + rng() % 300), OWNER_TEMP); break;
      case 11: {
        ScriptStack_PushString(ctx, "tmp", 0);
        ScriptStack_PushDouble(ctx, 1.0);
        // When a is an item, its own payload is pushed; a stays in its slot after the Clear and
        // later steps go on using it.
        ScriptStack_PushStruct(ctx, a->type == 66 ? 66 : ST_TIMER, a->type == 66 ? a->payload : 0);
        ScriptStack_Clear(ctx);
        break;
      }
    }
    // Auditing after each step names the operation that broke the accounting, not just the final
    // state.
    ASSERT_GE(ScriptHeap_Audit(), 0) << "step " << step;
  }
  for (int i = 0; i < N; ++i) ScriptVal_Release(slotValue(i));
  EXPECT_EQ(UsedBlocks(), 0);
  EXPECT_EQ(ScriptHeap_Audit(), 0);
  // The descriptor is removed only after the values are released, as releasing an item relies on
  // its member layout.
  ScriptSetTypeDescriptor(66, nullptr);
}
