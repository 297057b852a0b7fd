/*
 * Hands out blocks from one range by walking a doubly linked list of headers kept in the range
 * itself. MEM_Init writes the two sentinels and has to succeed before MEM_Alloc can serve
 * anything. MEM_Alloc, MEM_avail and MEM_ListNodes start at the top sentinel and follow next
 * downward, while MEM_NodeValid and MEM_Free step back from a user pointer to its header. Free
 * space has no record of its own: it is the distance between two neighbours in the list.
 */
#include "terminal/core/mem_alloc.h"

#include <cstring>

#include "terminal/core/log_call.h"

namespace {
uint8_t* low;
uint8_t* high;
uint32_t rangeSize;   // high - low

constexpr uint32_t HDR = sizeof(MemHdr);

// The range may sit at any alignment, so headers are copied in and out rather than cast in place.
MemHdr Load(uint32_t off) {
  MemHdr h;
  std::memcpy(&h, low + off, HDR);
  return h;
}
void Store(uint32_t off, const MemHdr& h) { std::memcpy(low + off, &h, HDR); }

uint32_t TopOffset() { return rangeSize - HDR; }

// A node whose whole header lies inside the range.
bool NodeInRange(uint32_t off) { return off != MEM_NO_NODE && off <= rangeSize - HDR; }

// The bottom sentinel stores size 0 but still takes up its 16 header bytes, so its end is given
// here rather than taken from size.
int64_t NodeEnd(uint32_t off, const MemHdr& h) { return off == 0 ? int64_t(HDR) : int64_t(off) + h.size; }

const void* Addr(uint32_t off) { return off == MEM_NO_NODE ? nullptr : low + off; }

// A walk never takes more steps than the range has headers, so a damaged list cannot loop forever.
uint32_t WalkLimit() { return rangeSize / HDR + 2; }

bool HasRange() { return low && high && low < high; }

// The lower bound of low + 16 keeps the step back to the header from passing below the range.
bool UserPointerInRange(const void* p) {
  auto* u = static_cast<const uint8_t*>(p);
  return p && HasRange() && u >= low + HDR && u <= high;
}
}  // namespace

int MEM_Init(void* lowAddr, void* highAddr, int reset) {
  auto* l = static_cast<uint8_t*>(lowAddr);
  auto* h = static_cast<uint8_t*>(highAddr);
  if (!l || !h || l >= h || uint64_t(h - l) > 0xFFFFFFF0u || uint64_t(h - l) < 2 * HDR) {
    // Too small to hold its two sentinels, or not a range at all.
    low = high = nullptr;
    rangeSize = 0;
    return 0;
  }
  // With reset 0 and the same bounds the existing blocks stay. A reset forgets the bounds first,
  // so the comparison below fails and the list is built anew.
  if (reset) low = high = nullptr;
  if (l == low && h == high) return 1;
  low = l;
  high = h;
  rangeSize = uint32_t(h - l);
  Store(TopOffset(), MemHdr{0, MEM_NO_NODE, 0, 0, {}});
  Store(0, MemHdr{MEM_NO_NODE, TopOffset(), 0, 0, {}});
  return 1;
}

// Rounds up to 4 bytes and adds the header: 5 bytes of data cost 8 + 16 = 24. The sum runs in 64
// bits, so sizes near the int32 limit do not overflow.
int64_t MEM_BlockCost(int32_t size) { return ((int64_t(size) + 3) & ~int64_t(3)) + HDR; }

// Between the two sentinels; each block then takes its cost from the gap above the bottom one.
int64_t MEM_NewRangeRoom(uint32_t range) { return range < 2 * HDR ? 0 : int64_t(range) - 2 * HDR; }

void* MEM_Alloc(int32_t size) {
  if (!HasRange()) {
    LogMessage(LOG_ERROR, "Error: MEM_Alloc(%ld): no memory range available.", long(size));
    return nullptr;
  }
  int64_t need = MEM_BlockCost(size);
  uint32_t node = TopOffset();
  int count = 0;
  for (uint32_t steps = 0; steps < WalkLimit(); ++steps) {
    MemHdr h = Load(node);
    if (h.next == MEM_NO_NODE || size < 0) {
      LogMessage(LOG_ERROR, "Error: MEM_Alloc(%ld): reached last memory node, #%d.", long(need), count);
      return nullptr;
    }
    if (!NodeInRange(h.next)) break;
    MemHdr below = Load(h.next);
    // In a fresh range of 1024 bytes the top node sits at 1008 and the bottom one ends at 16. A
    // request for 5 bytes finds a gap of 992 and is placed at 1008 - 24 = 984, with its data at
    // 1000.
    if (int64_t(node) - NodeEnd(h.next, below) >= need) {
      uint32_t placed = uint32_t(node - need);
      Store(placed, MemHdr{h.next, node, uint32_t(need), 0, {}});
      below.prev = placed;
      Store(h.next, below);
      h.next = placed;
      Store(node, h);
      void* user = low + placed + HDR;
      // Checked for the messages it logs; the result does not change what is returned.
      MEM_NodeValid(user);
      return user;
    }
    node = h.next;
    ++count;
  }
  LogMessage(LOG_FAILURE, "Error: MEM_Alloc: pointer exceeds legal range.");
  return nullptr;
}

int32_t MEM_avail() {
  if (!HasRange()) return 0;
  int64_t largest = 0;
  uint32_t node = TopOffset();
  for (uint32_t steps = 0; steps < WalkLimit(); ++steps) {
    MemHdr h = Load(node);
    if (!NodeInRange(h.next)) break;
    int64_t gap = int64_t(node) - NodeEnd(h.next, Load(h.next));
    // A gap of 16 bytes or less leaves no room for data behind the header.
    if (gap > int64_t(HDR) && gap - HDR > largest) largest = gap - HDR;
    if (h.next == 0) break;
    node = h.next;
  }
  return int32_t(largest);
}

int MEM_NodeValid(const void* p) {
  if (!UserPointerInRange(p)) return 0;
  uint32_t off = uint32_t(static_cast<const uint8_t*>(p) - low) - HDR;
  if (!NodeInRange(off)) return 0;
  MemHdr h = Load(off);
  if (!NodeInRange(h.prev)) {
    LogMessage(LOG_ERROR, "Error: MEM_NodeValid: node(%p) has no PREV node(%p).", Addr(off), Addr(h.prev));
    return 0;
  }
  if (!NodeInRange(h.next)) {
    LogMessage(LOG_ERROR, "Error: MEM_NodeValid: node(%p) has no NEXT node(%p).", Addr(off), Addr(h.next));
    return 0;
  }
  // Both neighbours must point back at this node. A block already unlinked by MEM_Free still holds
  // its old links, but its former neighbours no longer name it.
  if (Load(h.prev).next != off) {
    LogMessage(LOG_ERROR, "Error: MEM_NodeValid: PREV doesnt point back.");
    return 0;
  }
  if (Load(h.next).prev != off) {
    LogMessage(LOG_ERROR, "Error: MEM_NodeValid: NEXT doesnt point back.");
    return 0;
  }
  return 1;
}

int MEM_Free(void* p) {
  if (!UserPointerInRange(p)) return 0;
  uint32_t off = uint32_t(static_cast<uint8_t*>(p) - low) - HDR;
  if (!NodeInRange(off)) return 0;
  MemHdr h = Load(off);
  if (h.prev == MEM_NO_NODE) {
    h.size = 0;
    Store(off, h);
    return 1;
  }
  // Links that point outside the range are left alone: following them would write outside it.
  if (!NodeInRange(h.prev) || (h.next != MEM_NO_NODE && !NodeInRange(h.next))) return 0;
  MemHdr above = Load(h.prev);
  above.next = h.next;
  Store(h.prev, above);
  if (h.next != MEM_NO_NODE) {
    MemHdr below = Load(h.next);
    below.prev = h.prev;
    Store(h.next, below);
  }
  return 1;
}

void MEM_GetRange(const void** lowAddr, const void** highAddr) {
  if (lowAddr) *lowAddr = HasRange() ? low : nullptr;
  if (highAddr) *highAddr = HasRange() ? high : nullptr;
}

int MEM_ListNodes(MemNodeInfo* out, int max, int* written, const void** badLink) {
  if (written) *written = 0;
  if (!HasRange()) return 0;
  uint32_t node = TopOffset();
  int n = 0;
  for (uint32_t steps = 0; steps < WalkLimit() && n < max; ++steps) {
    MemHdr h = Load(node);
    uint32_t gap = 0;
    if (h.next != MEM_NO_NODE) {
      if (!NodeInRange(h.next)) {
        // Computed on integers because the named address may lie outside the range, where pointer
        // arithmetic is not defined.
        if (badLink) *badLink = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(low) + h.next);
        if (written) *written = n;
        return -1;
      }
      int64_t g = int64_t(node) - NodeEnd(h.next, Load(h.next));
      gap = g > 0 ? uint32_t(g) : 0;
    }
    out[n++] = MemNodeInfo{low + node, h.size, h.flags, gap};
    if (h.next == MEM_NO_NODE) break;
    node = h.next;
  }
  if (written) *written = n;
  return n;
}
