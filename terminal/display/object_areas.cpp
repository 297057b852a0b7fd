#include "terminal/display/object_areas.h"

#include <cstring>

namespace {
ObjectArea areas[MAX_OBJECT_AREAS];
// Used entries are areas[0..usedCount-1] (entries are only added, and cleared all at once). An open
// hash over (objectId, subItem) finds the entry of a pair again without a walk through the table:
// a slot holds the entry's index + 1, 0 when empty.
int usedCount;
constexpr uint32_t kSlots = 1024;   // a power of two well above MAX_OBJECT_AREAS
uint16_t slots[kSlots];
static_assert(kSlots > MAX_OBJECT_AREAS, "the hash always keeps a free slot");

uint32_t SlotOf(int objectId, int subItem) {
  uint32_t h = uint32_t(objectId) * 0x9E3779B1u ^ (uint32_t(subItem) + 0x7F4A7C15u) * 0x85EBCA77u;
  return (h ^ (h >> 15)) & (kSlots - 1);
}

int Lo(int a, int b) { return a < b ? a : b; }
int Hi(int a, int b) { return a < b ? b : a; }
}  // namespace

int RegisterObjectArea(int x1, int y1, int x2, int y2, int objectId, int subItem) {
  uint32_t slot = SlotOf(objectId, subItem);
  int n = -1;
  for (; slots[slot]; slot = (slot + 1) & (kSlots - 1)) {
    const ObjectArea& a = areas[slots[slot] - 1];
    if (a.objectId == objectId && a.subItem == subItem) {
      n = slots[slot] - 1;
      break;
    }
  }
  if (n < 0) {
    if (usedCount == MAX_OBJECT_AREAS) return -1;
    n = usedCount++;
    slots[slot] = uint16_t(n + 1);
  }
  ObjectArea& a = areas[n];
  a.used = 1;
  a.objectId = objectId;
  a.subItem = subItem;
  a.x1 = x1;
  a.x2 = x2;
  a.y1 = y1;
  a.y2 = y2;
  return n;
}

int FindObjectAreaById(int objectId) {
  for (int n = 0; n < MAX_OBJECT_AREAS && areas[n].used; ++n)
    if (areas[n].objectId == objectId) return n;
  return -1;
}

void ClearObjectAreas() {
  std::memset(areas, 0, sizeof areas);
  std::memset(slots, 0, sizeof slots);
  usedCount = 0;
}

const ObjectArea* GetObjectArea(int n) {
  if (n < 0 || n >= MAX_OBJECT_AREAS || !areas[n].used) return nullptr;
  return &areas[n];
}

int ObjectAreaCount() {
  int n = 0;
  while (n < MAX_OBJECT_AREAS && areas[n].used) ++n;
  return n;
}

int FindObjectAreaAt(int x, int y) {
  int best = -1;
  int64_t bestSize = 0;
  for (int n = 0; n < MAX_OBJECT_AREAS && areas[n].used; ++n) {
    const ObjectArea& a = areas[n];
    int l = Lo(a.x1, a.x2), r = Hi(a.x1, a.x2), t = Lo(a.y1, a.y2), b = Hi(a.y1, a.y2);
    if (x < l || x > r || y < t || y > b) continue;
    int64_t size = int64_t(r - l + 1) * (b - t + 1);
    if (best < 0 || size < bestSize) {
      best = n;
      bestSize = size;
    }
  }
  return best;
}
