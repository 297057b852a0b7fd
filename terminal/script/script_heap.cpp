/*
 * Keeps a table of run lengths beside the script's heap memory and hands out whole-block runs from
 * it, zeroed and tagged with an owner. In a used run the table counts down to 1 (a run of three
 * reads 3, 2, 1) and a free block reads 0. Functions that take an address turn it into a block
 * index first and then read the run from the table. Allocating and freeing also move the shared
 * search position, the used count and the changed flag, so the table must not be altered
 * elsewhere.
 */
#include "terminal/script/script_heap.h"

#include <cstring>

#include "terminal/core/log_call.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value.h"

int ScriptHeapChanged;
uint64_t ScriptHeapWork;

namespace {
uint64_t workLimit = UINT64_MAX;

// Clearing the continue flag only asks the running slice to end; the allocation being charged
// still completes.
void ChargeWork(uint64_t units) {
  ScriptHeapWork += units;
  if (ScriptHeapWork >= workLimit) GetScriptContext()->call.continueFlag = 0;
}

int32_t RunLength[SCRIPT_HEAP_BLOCKS];
int32_t Owner[SCRIPT_HEAP_BLOCKS];
// May equal N after the last block was handed out, so each search reduces it modulo N first.
int32_t NextFit;
int32_t Peak;
int32_t Used;

constexpr int32_t N = int32_t(SCRIPT_HEAP_BLOCKS);

uint8_t* BlockMem(int32_t block) { return ScriptSpaceArena + SCRIPT_SPACE_HEAP + uint32_t(block) * SCRIPT_HEAP_BLOCK_SIZE; }

// Block index of an address that is exactly the start of a block, else -1.
int32_t BlockAt(uint32_t address) {
  if (!ScriptSpace_InRange(address, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return -1;
  uint32_t rel = address - SCRIPT_SPACE_HEAP;
  if (rel % SCRIPT_HEAP_BLOCK_SIZE) return -1;
  return int32_t(rel / SCRIPT_HEAP_BLOCK_SIZE);
}

// Length left from this block to the end of its run, clamped to the table. For the last block the
// limit is 0, so a used block there is lifted back to 1.
int32_t RunOf(int32_t block) {
  int32_t r = RunLength[block];
  int32_t limit = N - 1 - block;
  if (r > limit) r = limit;
  if (r < 1 && RunLength[block] > 0) r = 1;
  return r;
}


}  // namespace

void ScriptHeap_SetWorkLimit(uint64_t limit) { workLimit = limit; }

// Uses the same >= border as ChargeWork, so a charge accepted here cannot be the one that ends the
// slice.
bool ScriptHeap_ChargeBelowLimit(uint64_t units) {
  if (ScriptHeapWork + units >= workLimit) return false;
  ScriptHeapWork += units;
  return true;
}

uint32_t ScriptHeap_Alloc(int32_t size, int32_t owner) {
  // Rounds up to whole blocks: 64 bytes give 1 and 65 give 2. The 64-bit sum keeps sizes near the
  // int32 maximum from overflowing.
  int32_t n = size <= 0 ? 1 : int32_t((int64_t(size) + 63) / 64);
  int32_t found = -1;
  uint64_t searched = 0;
  if (n == 1) {
    int32_t b = ((NextFit % N) + N) % N;
    for (int32_t tries = 0; tries < N - n; ++tries) {
      ++searched;
      if (RunLength[b] == 0) { found = b; break; }
      b = (b + 1 == N) ? 0 : b + 1;
    }
    if (found >= 0) {
      RunLength[found] = 1;
      Owner[found] = owner;
      NextFit = found + 1;
    }
  } else if (n < N) {
    int32_t c = ((NextFit % N) + N) % N;
    for (int32_t tries = 0; tries < N;) {
      ++searched;
      int32_t step = 1;
      if (RunLength[c] == 0 && c + n < N) {
        // Block c is already known to be free, so counting starts with its neighbour.
        int32_t j = 1;
        while (j < n && RunLength[c + j] == 0) ++j;
        searched += uint64_t(j);
        if (j == n) { found = c; break; }
        // Every start up to c + j holds the used block c + j: skip them (they count as tried), so
        // a failed search stays linear in the heap size.
        step = j + 1;
      }
      if (c + step + n > N) {
        tries += c <= N - n ? N - n - c + 1 : 1;   // the starts left before the search wraps
        c = 0;
      } else {
        tries += step;
        c += step;
      }
    }
    if (found >= 0) {
      for (int32_t j = 0; j < n; ++j) {
        // Writes the countdown that marks the run's start and end; freeing and auditing rely on
        // it.
        RunLength[found + j] = n - j;
        Owner[found + j] = owner;
      }
      NextFit = found + n;
    }
  }
  // Charged before the result is checked, so failed searches cost work too.
  ChargeWork(searched + uint64_t(size > 0 ? size : 0));
  if (found < 0) {
    LogMessage(LOG_ERROR, "Script: Couldn't allocate %d bytes !", int(size));
    return 0;
  }
  memset(BlockMem(found), 0, n == 1 ? 64 : size_t(size));
  ScriptHeapChanged = 1;
  Used += n;
  if (Used > Peak) Peak = Used;
  return SCRIPT_SPACE_HEAP + uint32_t(found) * SCRIPT_HEAP_BLOCK_SIZE;
}

void ScriptHeap_Free(uint32_t address, int32_t* owner) {
  int32_t b = BlockAt(address);
  if (b < 0 || RunLength[b] == 0) return;
  // A predecessor of 1 ends its own run, so only 2 or more means that this block continues one.
  if (b > 0 && RunLength[b - 1] >= 2) return;   // the middle of a run
  if (owner) *owner = Owner[b];
  int32_t r = RunOf(b);
  for (int32_t j = 0; j < r; ++j) {
    RunLength[b + j] = 0;
    Owner[b + j] = 0;
  }
  Used -= r;
  // The next search starts at the hole just made.
  NextFit = b;
  ScriptHeapChanged = 1;
}

int32_t ScriptHeap_Capacity(uint32_t address) {
  int32_t b = BlockAt(address);
  if (b < 0 || RunLength[b] == 0) return 0;
  return 64 * RunOf(b);
}

int32_t ScriptHeap_StrCapacity(uint32_t address) {
  int32_t c = ScriptHeap_Capacity(address);
  return c > 0 ? c - 1 : 0;
}

int32_t ScriptHeap_OwnerOf(uint32_t address) {
  int32_t b = BlockAt(address);
  return (b >= 0 && RunLength[b] != 0) ? Owner[b] : OWNER_UNKNOWN;
}

// Makes room for size bytes without keeping the old content: a run that is too small is freed
// before the new one is taken. On failure the pointer is left 0. With OWNER_UNKNOWN the new run
// inherits the old tag.
int ScriptHeap_Reserve(uint32_t* pointer, int32_t size, int32_t owner) {
  if (!pointer) return 0;
  if (*pointer && ScriptHeap_Capacity(*pointer) >= size) return 1;
  if (*pointer) {
    int32_t old = OWNER_UNKNOWN;
    ScriptHeap_Free(*pointer, &old);
    if (owner == OWNER_UNKNOWN) owner = old;
    *pointer = 0;
  }
  *pointer = ScriptHeap_Alloc(size, owner);
  return *pointer != 0;
}

// Accepts an address anywhere inside a run and walks back to its first block, unlike the functions
// that need an exact block start.
int ScriptHeap_FindBlock(uint32_t address, uint32_t* start, int32_t* size, int32_t* owner) {
  if (!ScriptSpace_InRange(address, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return 0;
  int32_t b = int32_t((address - SCRIPT_SPACE_HEAP) / SCRIPT_HEAP_BLOCK_SIZE);
  if (RunLength[b] == 0) return 0;
  while (b > 0 && RunLength[b - 1] >= 2) --b;
  if (start) *start = SCRIPT_SPACE_HEAP + uint32_t(b) * SCRIPT_HEAP_BLOCK_SIZE;
  if (size) *size = 64 * RunOf(b);
  if (owner) *owner = Owner[b];
  return 1;
}

int ScriptHeap_Contains(uint32_t address) {
  return ScriptSpace_InRange(address, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE) ? 1 : 0;
}

int ScriptIsDataPointer(uint32_t address) {
  return ScriptHeap_Contains(address) || ScriptSpace_InRange(address, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE);
}

void CountUsedDataBlocks(int* used, int* total, int* peak) {
  int u = 0;
  for (int32_t i = 0; i < N; ++i) u += RunLength[i] != 0;
  if (used) *used = u;
  if (total) *total = N;
  if (peak) *peak = Peak;
}

void ScriptHeap_FreeOwnedBy(int32_t owner) {
  for (int32_t b = 0; b < N; ++b) {
    if (RunLength[b] != 0 && Owner[b] == owner && (b == 0 || RunLength[b - 1] < 2))
      ScriptHeap_Free(SCRIPT_SPACE_HEAP + uint32_t(b) * SCRIPT_HEAP_BLOCK_SIZE);
  }
}

void ScriptHeap_Reset() {
  memset(RunLength, 0, sizeof RunLength);
  memset(Owner, 0, sizeof Owner);
  memset(ScriptSpaceArena + SCRIPT_SPACE_HEAP, 0, SCRIPT_SPACE_HEAP_SIZE);
  NextFit = 0;
  Peak = 0;
  Used = 0;
  ScriptHeapChanged = 1;
}

int ScriptHeap_Audit() {
  int used = 0;
  for (int32_t b = 0; b < N;) {
    int32_t r = RunLength[b];
    if (r == 0) { ++b; continue; }
    // Bounds are tested before the inner loop reads up to b + r - 1.
    if (r < 0 || b + r > N) return -1;
    for (int32_t j = 0; j < r; ++j)
      if (RunLength[b + j] != r - j || Owner[b + j] != Owner[b]) return -1;
    used += r;
    b += r;
  }
  return used;
}

// A run of n blocks adds n + ... + 1, so a run of three counts 6 and three single blocks count 3.
int32_t ScriptHeap_RunLengthSum() {
  uint32_t sum = 0;
  for (uint32_t b = 0; b < SCRIPT_HEAP_BLOCKS; ++b) sum += uint32_t(RunLength[b]);
  return int32_t(sum);
}

// Hands out the live tables, not copies, so their content changes with later allocations.
void ScriptHeap_UsageTable(const int32_t** counts, const int32_t** owners) {
  if (counts) *counts = RunLength;
  if (owners) *owners = Owner;
}
