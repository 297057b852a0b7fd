// mem_alloc.h — the icon memory's allocator: variable-sized blocks inside one fixed address range,
// kept in a list ordered by address between two sentinels and placed from the top downward by first
// fit. There is one range at a time; freeing only unlinks a block, its space joins the gap between its
// neighbours. All operations take and give user pointers (the block's header address + 16).
#pragma once
#include <cstdint>

// The 16-byte header in front of every block and the form of the two sentinels. Links are byte
// offsets from the start of the range (MEM_NO_NODE = none), so the header keeps its size on any host.
struct MemHdr {
  uint32_t next;       // the next node below (lower address)
  uint32_t prev;       // the next node above (higher address)
  uint32_t size;       // bytes of the block including its header; 0 for the sentinels
  uint8_t flags;
  uint8_t reserved[3];
};
static_assert(sizeof(MemHdr) == 16, "block header layout");
constexpr uint32_t MEM_NO_NODE = 0xFFFFFFFFu;

int     MEM_Init(void* low, void* high, int reset);   // 1, or 0 when the range is removed
void*   MEM_Alloc(int32_t size);                      // null when nothing fits
int32_t MEM_avail();                                  // largest data size MEM_Alloc could serve now
int     MEM_NodeValid(const void* p);
int     MEM_Free(void* p);
// Blocks allocated one after another into a new range of `range` bytes all fit while the sum of
// their costs (a block of `size` bytes with its header and rounding) stays within the room.
int64_t MEM_BlockCost(int32_t size);
int64_t MEM_NewRangeRoom(uint32_t range);

// The diagnostic view of the list: nodes from the top sentinel downward, each with its address, size,
// flags and the free gap to the next lower node. Returns the number of nodes written (at most max),
// or -1 when a link leaves the range (*badLink then holds the address it named, the nodes before it
// are written). MEM_GetRange gives the range (both null without one).
struct MemNodeInfo {
  const void* address;
  uint32_t size;
  uint8_t flags;
  uint32_t gap;
};
int  MEM_ListNodes(MemNodeInfo* out, int max, int* written, const void** badLink);
void MEM_GetRange(const void** lowAddr, const void** highAddr);
