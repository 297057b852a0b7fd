// The inspector's fingerprints follow the globals, the stack and the resource figures separately.
#include "terminal/script/script_inspector.h"

#include "terminal/script/script_context.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

class ScriptInspectorTest : public ScriptVmTest {};

TEST_F(ScriptInspectorTest, EachHashChangesWithWhatItCovers) {
  const ScriptInspectorHashRec a = ScriptInspectorHashes(ctx);
  EXPECT_EQ(ScriptInspectorHashes(ctx).globals, a.globals) << "stable while nothing changes";
  // Flipping bits changes the payload whatever it held, so the hash cannot stay equal because the
  // same value was written again.
  Script_GlobalSlot(7)->value.payload ^= 0x55;
  const ScriptInspectorHashRec b = ScriptInspectorHashes(ctx);
  EXPECT_NE(b.globals, a.globals);
  EXPECT_EQ(b.stack, a.stack);
  ASSERT_EQ(ScriptStack_PushInt(ctx, 42), 0);
  const ScriptInspectorHashRec c = ScriptInspectorHashes(ctx);
  EXPECT_NE(c.stack, b.stack);
  EXPECT_EQ(c.globals, b.globals);
  ctx->stackPeak += 3;
  EXPECT_NE(ScriptInspectorHashes(ctx).resources, c.resources);
  // A null context is accepted and gives the same globals hash. The raised stackPeak does not
  // disturb the comparison, as it belongs to the resources.
  EXPECT_EQ(ScriptInspectorHashes(nullptr).globals, c.globals);
}
}  // namespace
