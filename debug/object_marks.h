// object_marks.h — where the screen objects of the rendered page lie on the emulated LCD: one mark
// per recorded ObjectArea entry, a translucent rectangle in the object's colour with a frame and,
// where it fits, the object number as label; the selected object swaps its two colours each time
// its blink interval has passed. The window paints the marks; this part decides what they are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The marking options (the tool's settings MarkEditedLine and MarkAllAreas: 0 never, 1 while
// CONTROL is held, 2 always unless the application runs) and the ObjectArea index being edited.
struct LcdEmuMarkOptions {
  int markEditedLine = 1;
  int markAllAreas = 1;
  int selectedObject = -1;
};
extern LcdEmuMarkOptions LcdEmuMarking;

// Colours by object id (0x00BBGGRR): id mod 6 picks red, green, blue, magenta, cyan or orange;
// negative ids are white framed grey.
uint32_t GetObjectFillColor(int objectId);
uint32_t GetObjectMarkColor(int objectId);

constexpr int OBJECT_MARK_ALPHA = 96;   // of 255, for the whole mark

struct ObjectMark {
  int x, y, w, h;          // w and h at least 2
  uint32_t fill, frame;    // 0x00BBGGRR
  bool innerFrame;         // a second frame one pixel inside
  std::string label;       // empty: none
  int fontSize;            // 9 for the larger sans font, else 6, 5 or 4
  bool largeFont;
  bool operator==(const ObjectMark&) const = default;
};

// The marks of the table's entries in order, ending at the first unused entry. selected is the
// ObjectArea index of the edited object (-1 none); nowMs drives its blink (100 ms).
std::vector<ObjectMark> LcdEmu_PlanObjectMarks(int selected, int64_t nowMs);
void LcdEmu_ResetMarkBlink();

// Where a label of the given pixel size goes inside a mark of w x h.
void LcdEmu_LabelPlace(int w, int h, int textW, int textH, int* x, int* y);

// The emulator's status texts. The marked areas: "1 area marked", "N areas marked", "" for none.
std::string LcdEmu_MarkedAreasText(int count);
// The message line: while the application runs normally "F-Keys: " and one "1"/"0" per key of the
// display language; otherwise, for a selected object (ObjectArea index), "Sel: #id[:sub] (x1:y1)..(x2:y2)"
// and the first 40 characters of its display line's text; else "".
std::string LcdEmu_MessageText(int runMode, int selectedObject);
