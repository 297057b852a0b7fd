#include "terminal/display/object_areas.h"

#include <cstring>

namespace {
ObjectArea areas[MAX_OBJECT_AREAS];

int Lo(int a, int b) { return a < b ? a : b; }
int Hi(int a, int b) { return a < b ? b : a; }
}  // namespace

int RegisterObjectArea(int x1, int y1, int x2, int y2, int objectId, int subItem) {
  int n = 0;
  while (n < MAX_OBJECT_AREAS && areas[n].used) {
    if (areas[n].objectId == objectId && areas[n].subItem == subItem) break;
    ++n;
  }
  if (n == MAX_OBJECT_AREAS) return -1;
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

void ClearObjectAreas() { std::memset(areas, 0, sizeof areas); }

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
