/*
 * Checks the heap that hands out runs of 64-byte blocks, from sizes and ownership to freeing, a
 * full heap and growth. Addresses are 32-bit script offsets, and 0 means that no run was found.
 * The tests follow a run by its address and compare the audit's result with the number of blocks
 * that should be in use, so blocks lost or freed by mistake show up.
 */
#include "terminal/script/script_heap.h"
#include "terminal/script/tests/script_fixture.h"

#include <vector>

using ScriptHeapTest = ScriptStoreTest;

TEST_F(ScriptHeapTest, RunsTakeWholeBlocksAndRecordTheirLength) {
  uint32_t one = ScriptHeap_Alloc(64, OWNER_TEMP);
  uint32_t two = ScriptHeap_Alloc(65, OWNER_TEMP);
  uint32_t none = ScriptHeap_Alloc(0, OWNER_TEMP);
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  ASSERT_NE(none, 0u);
  EXPECT_EQ(ScriptHeap_Capacity(one), 64);
  EXPECT_EQ(ScriptHeap_Capacity(two), 128);
  // One byte of the capacity is kept for the string's closing zero.
  EXPECT_EQ(ScriptHeap_StrCapacity(two), 127);
  EXPECT_EQ(ScriptHeap_Capacity(two + 64), 64);   // the run's second block records length 1
  EXPECT_EQ(ScriptHeap_Capacity(none), 64);
  uint32_t start = 0;
  int32_t size = 0, owner = 0;
  ASSERT_EQ(ScriptHeap_FindBlock(two + 100, &start, &size, &owner), 1);
  EXPECT_EQ(start, two);
  EXPECT_EQ(size, 128);
  EXPECT_EQ(owner, OWNER_TEMP);
  // One block for 64 bytes, two for 65, and one even for a size of 0.
  EXPECT_EQ(UsedBlocks(), 4);
  EXPECT_EQ(ScriptHeap_Audit(), 4);
}

TEST_F(ScriptHeapTest, FreedRunIsReusedByTheNextAllocationOfItsSize) {
  uint32_t a = ScriptHeap_Alloc(200, 7);
  // This run stays in use, so the address returned below comes from the freed gap and not from a
  // heap that is empty again.
  ScriptHeap_Alloc(10, 7);
  int32_t owner = 0;
  ScriptHeap_Free(a, &owner);
  EXPECT_EQ(owner, 7);
  EXPECT_EQ(ScriptHeap_Alloc(200, 7), a);
}

TEST_F(ScriptHeapTest, OnlyTheStartOfARunIsFreed) {
  uint32_t run = ScriptHeap_Alloc(300, OWNER_TEMP);
  ScriptHeap_Free(run + 64);                 // middle block
  ScriptHeap_Free(run + 4);                  // inside a block
  ScriptHeap_Free(SCRIPT_SPACE_CODE + 64);   // a code-space address
  ScriptHeap_Free(0);
  // 300 bytes take five blocks, 5 * 64 = 320; none of the four calls above may have changed that.
  EXPECT_EQ(ScriptHeap_Capacity(run), 320);
  EXPECT_EQ(ScriptHeap_Audit(), 5);
  ScriptHeap_Free(run);
  EXPECT_EQ(ScriptHeap_Audit(), 0);
}

TEST_F(ScriptHeapTest, FillsToAllBlocksFailsThenReusesFreedBlocks) {
  std::vector<uint32_t> blocks;
  for (;;) {
    uint32_t b = ScriptHeap_Alloc(64, OWNER_TEMP);
    if (!b) break;
    blocks.push_back(b);
  }
  ASSERT_EQ(blocks.size(), size_t(SCRIPT_HEAP_BLOCKS));
  int used = 0, total = 0, peak = 0;
  CountUsedDataBlocks(&used, &total, &peak);
  EXPECT_EQ(used, 16384);
  EXPECT_EQ(total, 16384);
  EXPECT_EQ(peak, 16384);
  ScriptHeap_Free(blocks[100]);
  ScriptHeap_Free(blocks[101]);
  // The two freed blocks are neighbours and together hold 128 bytes. Afterwards the heap is full
  // again, so the next request fails.
  EXPECT_EQ(ScriptHeap_Alloc(128, OWNER_TEMP), blocks[100]);
  EXPECT_EQ(ScriptHeap_Alloc(64, OWNER_TEMP), 0u);
  ScriptHeap_Free(blocks.back());            // the very last block can be given back
  EXPECT_EQ(ScriptHeap_Alloc(64, OWNER_TEMP), blocks.back());
  EXPECT_EQ(ScriptHeap_Audit(), 16384);
}

TEST_F(ScriptHeapTest, MultiBlockRunNeverUsesTheLastBlock) {
  // Leave only the last two blocks free.
  std::vector<uint32_t> blocks;
  for (uint32_t i = 0; i < SCRIPT_HEAP_BLOCKS; ++i) blocks.push_back(ScriptHeap_Alloc(64, OWNER_TEMP));
  ScriptHeap_Free(blocks[SCRIPT_HEAP_BLOCKS - 1]);
  ScriptHeap_Free(blocks[SCRIPT_HEAP_BLOCKS - 2]);
  // Two free neighbours would be enough for 128 bytes, but the run would include the last block. A
  // single block can still be had.
  EXPECT_EQ(ScriptHeap_Alloc(128, OWNER_TEMP), 0u);
  EXPECT_NE(ScriptHeap_Alloc(64, OWNER_TEMP), 0u);
}

TEST_F(ScriptHeapTest, ReserveKeepsALargeEnoughRunAndOwnerOfAReplacedOne) {
  uint32_t p = 0;
  ASSERT_EQ(ScriptHeap_Reserve(&p, 40, 12), 1);
  uint32_t first = p;
  ASSERT_EQ(ScriptHeap_Reserve(&p, 64, OWNER_UNKNOWN), 1);
  EXPECT_EQ(p, first);
  // 500 bytes need eight blocks. OWNER_UNKNOWN keeps owner 12, and an audit of 8 shows that the
  // old block was freed.
  ASSERT_EQ(ScriptHeap_Reserve(&p, 500, OWNER_UNKNOWN), 1);
  EXPECT_EQ(ScriptHeap_OwnerOf(p), 12);
  EXPECT_EQ(ScriptHeap_Audit(), 8);
}
