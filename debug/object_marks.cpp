// object_marks.cpp — the marks of the recorded screen objects and their colours.
#include "debug/object_marks.h"

#include <cstdio>
#include <cstring>

#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

LcdEmuMarkOptions LcdEmuMarking;

namespace {

constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// Both tables are indexed by id % 6, so entry i here and in kFrame must stay the same hue: id 8
// takes entry 2, blue in each.
constexpr uint32_t kFill[6] = {Rgb(192, 0, 0),   Rgb(0, 192, 0),   Rgb(0, 0, 192),
                               Rgb(192, 0, 192), Rgb(0, 192, 192), Rgb(192, 80, 0)};
constexpr uint32_t kFrame[6] = {Rgb(255, 64, 64),  Rgb(64, 255, 64),  Rgb(64, 64, 255),
                                Rgb(255, 64, 255), Rgb(64, 255, 255), Rgb(255, 192, 0)};

bool blinkPhase = false;
// INT64_MIN means no blink has started. It is tested before the subtraction, which would overflow
// with it.
int64_t blinkStart = INT64_MIN;

}  // namespace

uint32_t GetObjectFillColor(int id) { return id < 0 ? Rgb(255, 255, 255) : kFill[id % 6]; }
uint32_t GetObjectMarkColor(int id) { return id < 0 ? Rgb(128, 128, 128) : kFrame[id % 6]; }

void LcdEmu_ResetMarkBlink() {
  blinkPhase = false;
  blinkStart = INT64_MIN;
}

std::vector<ObjectMark> LcdEmu_PlanObjectMarks(int selected, int64_t nowMs) {
  std::vector<ObjectMark> marks;
  for (int i = 0; i < MAX_OBJECT_AREAS; ++i) {
    const ObjectArea* a = GetObjectArea(i);
    if (!a) break;   // the first free entry ends the table
    // An entry with swapped edges gives no mark, but i still counts it, so selected stays a table
    // index and may differ from the position in the result.
    if (a->x2 < a->x1 || a->y2 < a->y1) continue;
    ObjectMark m{};
    m.x = a->x1;
    m.y = a->y1;
    // Edges are included, hence the + 1: x1 = 10 and x2 = 19 give 10. The 64-bit type keeps
    // extreme coordinates from overflowing before the limits apply.
    const int64_t w = int64_t(a->x2) - a->x1 + 1, h = int64_t(a->y2) - a->y1 + 1;
    m.w = w < 2 ? 2 : w > 4096 ? 4096 : int(w);
    m.h = h < 2 ? 2 : h > 4096 ? 4096 : int(h);
    m.fill = GetObjectFillColor(a->objectId);
    m.frame = GetObjectMarkColor(a->objectId);
    if (i == selected) {
      // The first call flips at once, so a new selection shows swapped colours immediately. Later
      // calls flip at most once each, even after a gap of 250 ms.
      if (blinkStart == INT64_MIN || nowMs - blinkStart >= 100) {
        blinkStart = nowMs;
        blinkPhase = !blinkPhase;
      }
      if (blinkPhase) std::swap(m.fill, m.frame);
    }
    m.innerFrame = m.w > 1 && m.h > 1;
    if (m.w > 4 && m.h > 4) {
      char text[32];
      if (a->subItem > 0) snprintf(text, sizeof text, "%d:%d", a->objectId, a->subItem);
      else snprintf(text, sizeof text, "%d", a->objectId);
      m.label = text;
      const int len = int(m.label.size());
      // Font size follows the label's length: "12:3" has 4 characters, so it needs a mark wider
      // than 40 and higher than 12 for the large font. A mark of 30 x 12 gets size 6, since 30 >=
      // 24 and 12 >= 11.
      if (m.w > 10 * len && m.h > 12) {
        m.largeFont = true;
        m.fontSize = 9;
      } else if (m.w >= 6 * len && m.h >= 11) {
        m.fontSize = 6;
      } else if (m.w >= 5 * len && m.h >= 9) {
        m.fontSize = 5;
      } else {
        m.fontSize = 4;
      }
    }
    marks.push_back(m);
  }
  return marks;
}

void LcdEmu_LabelPlace(int w, int h, int textW, int textH, int* x, int* y) {
  *x = textW + 3 < w ? 3 : 0;
  *y = textH + 2 < h ? 2 : (h - textH) / 2;
}

std::string LcdEmu_MarkedAreasText(int count) {
  if (count <= 0) return {};
  return count == 1 ? "1 area marked" : std::to_string(count) + " areas marked";
}

std::string LcdEmu_MessageText(int runMode, int selectedObject) {
  if (runMode == 1) {
    std::string s = "F-Keys: ";
    for (int k = 0; k < 16; ++k) s += KeyDown(k) ? '1' : '0';
    return s;
  }
  const ObjectArea* a = selectedObject >= 0 && selectedObject < MAX_OBJECT_AREAS ? GetObjectArea(selectedObject) : nullptr;
  if (!a) return {};
  char buf[160];
  int n = std::snprintf(buf, sizeof buf, "Sel: #%d", int(a->objectId));
  if (a->subItem > 0) n += std::snprintf(buf + n, sizeof buf - size_t(n), ":%d", int(a->subItem));
  std::snprintf(buf + n, sizeof buf - size_t(n), " (%d:%d)..(%d:%d)   ", int(a->x1), int(a->y1), int(a->x2), int(a->y2));
  std::string s = buf;
  // The object id doubles as the index into the page's lines, so it is checked against the range
  // first. strnlen stops at 40 characters even when the format has no terminating zero.
  if (a->objectId >= 0 && a->objectId < MAX_COMMANDS_PER_PAGE) {
    const EEP_Command& c = Page.lines[a->objectId].cmd;
    if (c.type == LINE_DISPLAY) s += std::string(c.u.displ.format, strnlen(c.u.displ.format, 40));
  }
  return s;
}
