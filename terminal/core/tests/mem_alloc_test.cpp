#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "terminal/core/log_call.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/trace_history.h"

namespace {
struct MemAllocTest : ::testing::Test {
  std::vector<uint8_t> pool = std::vector<uint8_t>(1 << 20);
  uint8_t* low() { return pool.data(); }
  uint8_t* high() { return pool.data() + pool.size(); }
  void SetUp() override {
    Log_Open();
    TraceHist_Clear();
    ASSERT_EQ(MEM_Init(low(), high(), 1), 1);
  }
  void TearDown() override {
    MEM_Init(nullptr, nullptr, 1);
    Log_Close();
  }
  static bool Logged(const char* text) {
    for (int i = 0; i < TraceHist_Count(); ++i) {
      char line[320];
      TraceHist_FormatEntry(TraceHist_GetFirstIndex() + i, line, sizeof line);
      if (std::strstr(line, text)) return true;
    }
    return false;
  }
  static MemHdr Header(const void* user) {
    MemHdr h;
    std::memcpy(&h, static_cast<const uint8_t*>(user) - 16, sizeof h);
    return h;
  }
};
}  // namespace

TEST_F(MemAllocTest, EmptyPoolAndFirstBlock) {
  EXPECT_EQ(MEM_avail(), (1 << 20) - 48);
  void* p = MEM_Alloc(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Header(p).size, 20u);
  EXPECT_EQ(static_cast<uint8_t*>(p) - 16, high() - 16 - 20);
  EXPECT_EQ(MEM_NodeValid(p), 1);
  EXPECT_EQ(MEM_avail(), (1 << 20) - 48 - 20);
  EXPECT_EQ(MEM_NodeValid(high() - 16 + 16), 0);   // the top sentinel is never a valid node
}

TEST_F(MemAllocTest, FreedMiddleBlockIsReused) {
  void* a = MEM_Alloc(100);
  void* b = MEM_Alloc(100);
  void* c = MEM_Alloc(100);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(MEM_Free(b), 1);
  EXPECT_EQ(MEM_NodeValid(a), 1);
  EXPECT_EQ(MEM_NodeValid(c), 1);
  EXPECT_EQ(MEM_Alloc(100), b);
  EXPECT_EQ(MEM_Alloc(100), static_cast<uint8_t*>(c) - 116);
}

TEST_F(MemAllocTest, RequestsThatFitNowhere) {
  EXPECT_EQ(MEM_Alloc((1 << 20) - 48 + 1), nullptr);
  EXPECT_TRUE(Logged("reached last memory node, #1."));
  EXPECT_NE(MEM_Alloc((1 << 20) - 48), nullptr);
  EXPECT_EQ(MEM_avail(), 0);
  EXPECT_EQ(MEM_Alloc(-5), nullptr);
  EXPECT_EQ(MEM_Free(nullptr), 0);
  EXPECT_EQ(MEM_Free(high() + 100), 0);
}

TEST_F(MemAllocTest, BrokenLinksAreNoticed) {
  void* a = MEM_Alloc(8);
  void* b = MEM_Alloc(8);
  ASSERT_TRUE(a && b);
  // b lies below a; make a forget b, so b's PREV no longer points back.
  MemHdr ha = Header(a);
  ha.next = ha.next + 4;
  std::memcpy(static_cast<uint8_t*>(a) - 16, &ha, sizeof ha);
  EXPECT_EQ(MEM_NodeValid(b), 0);
  EXPECT_TRUE(Logged("PREV doesnt point back."));
  // A link out of the range is refused by the walk as well as by the check.
  ha.next = 0x7FFFFFF0;
  std::memcpy(static_cast<uint8_t*>(a) - 16, &ha, sizeof ha);
  EXPECT_EQ(MEM_NodeValid(a), 0);
  EXPECT_EQ(MEM_Alloc(1 << 19), nullptr);
  EXPECT_TRUE(Logged("pointer exceeds legal range"));
  EXPECT_EQ(MEM_Free(a), 0);
}

TEST_F(MemAllocTest, RangeRemovedAndSet) {
  EXPECT_EQ(MEM_Init(low(), low(), 0), 0);
  EXPECT_EQ(MEM_Alloc(4), nullptr);
  EXPECT_TRUE(Logged("no memory range available."));
  EXPECT_EQ(MEM_avail(), 0);
  EXPECT_EQ(MEM_Init(low(), high(), 0), 1);
  void* p = MEM_Alloc(4);
  EXPECT_EQ(MEM_Init(low(), high(), 0), 1);   // the same range: blocks stay
  EXPECT_EQ(MEM_NodeValid(p), 1);
  EXPECT_EQ(MEM_Init(low(), high(), 1), 1);   // reset: an empty memory again
  EXPECT_EQ(MEM_avail(), (1 << 20) - 48);
}

// Blocks handed out never overlap each other or the sentinels: every block's data is poisoned for
// ASan except while it is allocated, and each block is filled with its own pattern and checked.
TEST_F(MemAllocTest, RandomSequenceNeverOverlaps) {
  std::vector<uint8_t> small(64 * 1024);
  ASSERT_EQ(MEM_Init(small.data(), small.data() + small.size(), 1), 1);
  ASAN_POISON_MEMORY_REGION(small.data(), small.size());
  struct Block { uint8_t* p; int size; uint8_t fill; };
  std::vector<Block> live;
  std::mt19937 rng(12345);
  int failures = 0;
  // The allocator writes headers into the pool, so those bytes are unpoisoned around each call.
  auto alloc = [&](int size) {
    ASAN_UNPOISON_MEMORY_REGION(small.data(), small.size());
    void* p = MEM_Alloc(size);
    ASAN_POISON_MEMORY_REGION(small.data(), small.size());
    for (const Block& b : live) ASAN_UNPOISON_MEMORY_REGION(b.p, size_t(b.size));
    return static_cast<uint8_t*>(p);
  };
  for (int step = 0; step < 4000; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      int size = 1 + int(rng() % 700);
      uint8_t* p = alloc(size);
      if (!p) {
        ++failures;
        continue;
      }
      ASSERT_GE(p, small.data() + 16);
      ASSERT_LE(p + size, small.data() + small.size() - 16);
      ASAN_UNPOISON_MEMORY_REGION(p, size_t(size));
      uint8_t fill = uint8_t(rng());
      std::memset(p, fill, size_t(size));
      live.push_back({p, size, fill});
    } else {
      size_t i = rng() % live.size();
      Block b = live[i];
      for (int k = 0; k < b.size; ++k) ASSERT_EQ(b.p[k], b.fill) << "block overwritten at step " << step;
      ASAN_POISON_MEMORY_REGION(b.p, size_t(b.size));
      ASAN_UNPOISON_MEMORY_REGION(small.data(), small.size());
      EXPECT_EQ(MEM_NodeValid(b.p), 1);
      EXPECT_EQ(MEM_Free(b.p), 1);
      ASAN_POISON_MEMORY_REGION(small.data(), small.size());
      live.erase(live.begin() + long(i));
      for (const Block& l : live) ASAN_UNPOISON_MEMORY_REGION(l.p, size_t(l.size));
    }
  }
  for (const Block& b : live)
    for (int k = 0; k < b.size; ++k) ASSERT_EQ(b.p[k], b.fill);
  ASAN_UNPOISON_MEMORY_REGION(small.data(), small.size());
  EXPECT_GT(failures, 0);    // the pool did fill up on the way
  EXPECT_GT(live.size(), 20u);
  MEM_Init(low(), high(), 1);
}
