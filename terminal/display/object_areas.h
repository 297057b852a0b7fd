// object_areas.h — where each drawn object of the page landed on the screen: 600 rectangles, each with
// the display line it belongs to (object id) and the character offset of its command or text run in
// the line's prepared text (sub-item, 0 for the whole line). Clicks in the emulator and the page editor
// are mapped back to lines through it. Entries fill the table from the start without gaps; once all
// 600 are used further objects are not recorded until the table is cleared (page change).
#pragma once
#include <cstdint>

constexpr int MAX_OBJECT_AREAS = 600;

struct ObjectArea {
  int32_t x1, x2, y1, y2;   // as registered: corners are not sorted
  uint32_t used;
  int32_t objectId;
  int32_t subItem;
};
static_assert(sizeof(ObjectArea) == 28);

// Updates the entry with the same id and sub-item, else takes the first free one; -1 when full.
int  RegisterObjectArea(int x1, int y1, int x2, int y2, int objectId, int subItem);
int  FindObjectAreaById(int objectId);      // first used entry with that id, -1 none
void ClearObjectAreas();
const ObjectArea* GetObjectArea(int n);     // null outside the table or for an unused entry
int  ObjectAreaCount();                     // used entries
// The entry under a point: the smallest rectangle containing it, so that a text run or icon wins over
// the whole box of its line; -1 when no entry contains the point.
int  FindObjectAreaAt(int x, int y);
