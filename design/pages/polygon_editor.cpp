// polygon_editor.cpp — the graphic page editor's point editor for "\li(" elements: opening a line's
// points, moving, deleting and inserting points with the mouse, stepping through them with the
// wheel and the arrow keys, and scaling the points with their element.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/pages/page_editor.h"
#include "link/line_templates.h"
#include "shell/translation.h"
#include "terminal/display/display_line.h"
#include "terminal/display/poly_line.h"

namespace {
// Columns of the flat polyBase_ array, one row of six values per point: field f of point i is at i
// * 6 + f, so kDragY of point 3 is at 23. The base values date from the opening and serve scaling;
// the drag values date from the start of a drag.
enum { kBaseX = 0, kBaseY = 1, kBaseW = 2, kSel = 3, kDragX = 4, kDragY = 5, kFields = 6 };
}

// Creates the point data on first use. Both arrays are made together, so a non-null polyDef_ means
// polyBase_ can be used as well.
PolyLineDef& PageEditor::PolyDef() {
  if (!polyDef_) {
    polyDef_ = std::make_unique<PolyLineDef>();
    std::memset(polyDef_.get(), 0, sizeof(PolyLineDef));
    polyBase_ = std::make_unique<int32_t[]>(PL_MAX_POINTS * kFields);
  }
  return *polyDef_;
}

// PolygonLine is set even for a line out of range, so OpenPolygon(-1) serves to close the polygon.
int PageEditor::OpenPolygon(int line) {
  PolygonLine = line;
  if (line < 0 || line >= PE_LINES) return 0;
  PolyLineDef& def = PolyDef();
  std::memset(&def, 0, sizeof def);
  const EEP_DisplDef& d = EditPage.lines[line].u.displ;
  def.originX = d.x;
  def.originY = d.y;
  def.width = d.width;
  def.height = d.height;
  PolyOrigWidth = d.width;
  PolyOrigHeight = d.height;
  // The format text may fill its field without a terminator, hence the bounded length.
  const std::string text(d.format, strnlen(d.format, sizeof d.format));
  const char* end = text.c_str();
  int r = ParsePolyLine(text.c_str(), &end, 1, &def);
  SelectedPoint = 0;
  // Parsing can change the size in def; the larger value becomes the reference that ApplyPolygon
  // scales against.
  PolyOrigWidth = std::max(PolyOrigWidth, static_cast<int>(def.width));
  PolyOrigHeight = std::max(PolyOrigHeight, static_cast<int>(def.height));
  // Slots beyond the point count are written too, so nothing of the polygon opened before remains.
  for (int i = 0; i < PL_MAX_POINTS; ++i) {
    int32_t* b = &polyBase_[i * kFields];
    b[kBaseX] = def.points[i].x;
    b[kBaseY] = def.points[i].y;
    b[kBaseW] = def.points[i].width;
    b[kSel] = 0;
    b[kDragX] = def.points[i].x;
    b[kDragY] = def.points[i].y;
  }
  return r;
}

int PageEditor::StartPolygonEdit(int line, int mode) {
  InsertMode = 0;
  // Closing first and setting the mode only after a successful opening means that a failure leaves
  // PolygonMode at 0, where a press or an arrow key does nothing.
  OpenPolygon(-1);
  PolygonMode = 0;
  PointDragging = false;
  if (line < 0 || line >= PE_LINES) return 0;
  if (!OpenPolygon(line)) return 0;
  SelectedPoint = 0;
  PolygonMode = mode;
  StatusMode = "Move/Size";
  return 1;
}

void PageEditor::SelectPolygonMode(int mode) {
  PointByKeyboard = false;
  int line = -1;
  for (int i = 0; i < PE_LINES && line < 0; ++i)
    if (Layout[i].selected > 0) line = Layout[i].kind == ELEM_POLYLINE ? i : -2;
  if (line < 0) {
    line = -1;
    for (int i = 0; i < PE_LINES && line < 0; ++i)
      if (EditPage.lines[i].type == LINE_DISPLAY && Layout[i].kind == ELEM_POLYLINE) line = i;
  }
  if (line < 0) return;
  SelectElement(line, 0);
  StartPolygonEdit(line, mode);
  PageModified = true;
}

int PageEditor::EndPolygonEdit() {
  // The result has to be taken before the mode is cleared: 1 only when a point mode was active.
  int r = PolygonLine >= 0 && PolygonMode != 0 ? 1 : 0;
  PolygonMode = 0;
  PointDragging = false;
  StatusMode = "Move/Size";
  return r;
}

// Distance is horizontal plus vertical, and points are relative to their element: point 10,5 of an
// element at 20,30 lies at 30,35, so the mouse at 31,36 is 2 away. On a tie the lower index wins;
// with no polygon the result is -1 and the distance 9999.
int PageEditor::NearestPoint(int x, int y, int* distance) const {
  int best = -1, bestDist = 9999;
  if (polyDef_ && PolygonLine >= 0 && PolygonLine < PE_LINES) {
    const ElementLayout& l = Layout[PolygonLine];
    int n = std::clamp(static_cast<int>(polyDef_->count), 0, PL_MAX_POINTS);
    for (int i = 0; i < n; ++i) {
      const PolyPoint& p = polyDef_->points[i];
      int dist = std::abs(p.x + l.x1 - x) + std::abs(p.y + l.y1 - y);
      if (dist < bestDist) {
        bestDist = dist;
        best = i;
      }
    }
  }
  if (distance) *distance = bestDist;
  return best;
}

void PageEditor::SelectPoint(int k) {
  PolyDef();
  // Marks one point and clears all other marks; an index out of range, such as -1, leaves none
  // marked.
  for (int i = 0; i < PL_MAX_POINTS; ++i) polyBase_[i * kFields + kSel] = i == k;
  SelectedPoint = k;
}

int PageEditor::StepSelectedPoint(int direction) {
  if (PolygonMode == 0 || PolygonLine < 0 || !polyDef_) return 0;
  // From here on PolygonPress uses the selected point and hovering no longer picks one, until a
  // polygon mode is chosen again.
  PointByKeyboard = true;
  int count = polyDef_->count;
  int k = SelectedPoint;
  // The step wraps: with 5 points, 4 goes forward to 0 and 0 goes back to 4.
  if (direction > 0) {
    k = k + 1;
    if (k >= count) k = 0;
  } else if (direction < 0) {
    k = k - 1;
    if (k < 0) k = count - 1;
  }
  // With no points a step back gives -1, which must not be used as an index.
  k = std::clamp(k, 0, PL_MAX_POINTS - 1);
  SelectPoint(k);
  ShowStatus(PolygonLine, k);
  const PolyPoint& p = polyDef_->points[k];
  StatusPoint = "pt[" + std::to_string(k) + "]: " + std::to_string(p.x) + "," + std::to_string(p.y);
  return 1;
}

bool PageEditor::FirstPointIntoEmptyGroup(int x, int y) {
  // An empty "polygon()" or "polyfill()" has no point to carry its kind and line width: the first
  // point goes into the group's text and is read from there, so the polygon stays closed (or
  // filled) with its width.
  if (!polyDef_ || polyDef_->count != 0 || PolygonLine < 0 || PolygonLine >= PE_LINES) return false;
  const EEP_DisplDef& d = EditPage.lines[PolygonLine].u.displ;
  std::string text(d.format, strnlen(d.format, sizeof d.format));
  size_t group = std::string::npos;
  for (const char* name : {"polygon()", "polyfill()"})
    if ((group = text.find(name)) != std::string::npos) {
      // "polygon()" has 9 characters, so when found at 4 its closing bracket is at 12; inserting
      // "3,7" there gives "polygon(3,7)".
      group += std::strlen(name) - 1;   // at the closing bracket
      break;
    }
  if (group == std::string::npos) return false;
  text.insert(group, std::to_string(x) + "," + std::to_string(y));
  PolyLineDef& def = *polyDef_;
  // Origin and size come from the element and not from the text, so they are kept across the
  // clearing.
  const int32_t originX = def.originX, originY = def.originY, width = def.width, height = def.height;
  std::memset(&def, 0, sizeof def);
  def.originX = originX;
  def.originY = originY;
  def.width = width;
  def.height = height;
  const char* end = text.c_str();
  // Only def is changed here; the caller's ApplyPolygon writes the text into the page. On false
  // the caller inserts the point in the ordinary way.
  return ParsePolyLine(text.c_str(), &end, 1, &def) && def.count == 1;
}

// Writes the points back into the element's format text. Bit 2 of flags first scales them to the
// element's new size; without it they are written as they stand.
void PageEditor::ApplyPolygon(int flags) {
  if (PolygonLine < 0 || PolygonLine >= PE_LINES || !polyDef_) return;
  PolyLineDef& def = *polyDef_;
  int marked = -1;
  bool widthHeld = false;   // a scaled line width beyond the 255 its byte holds
  if (flags & 2) {
    float fx = 1.0f, fy = 1.0f;
    // Sizes below 3 are not scaled, which keeps the divisors at 2 or more. Widths of 101 and then
    // 201 give fx = 200 / 100 = 2, so a base x of 50 becomes 100.
    if (PolyOrigWidth >= 3 && PolyOrigHeight >= 3) {
      fx = static_cast<float>(def.width - 1) / static_cast<float>(PolyOrigWidth - 1);
      fy = static_cast<float>(def.height - 1) / static_cast<float>(PolyOrigHeight - 1);
    }
    int n = std::clamp(static_cast<int>(def.count), 0, PL_MAX_POINTS);
    for (int i = 0; i < n; ++i) {
      PolyPoint& p = def.points[i];
      const int32_t* b = &polyBase_[i * kFields];
      // Scaling starts from the base values, so the rounding of repeated size changes does not add
      // up. PL_EXPR is a marker and not a position, so it stays untouched.
      if (p.x != PL_EXPR) p.x = static_cast<int32_t>(static_cast<float>(b[kBaseX]) * fx + 0.5f);
      if (p.y != PL_EXPR) p.y = static_cast<int32_t>(static_cast<float>(b[kBaseY]) * fy + 0.5f);
      if (p.width != PL_WIDTH_EXPR) {
        // The line width follows the mean of both factors: base 3 with fx 2 and fy 1 gives 4.5 +
        // 0.5 = 5. A width above 0 never shrinks to 0.
        int w = static_cast<int>(static_cast<float>(b[kBaseW]) * (fx + fy) / 2 + 0.5f);
        if (b[kBaseW] > 0) w = std::max(w, 1);
        widthHeld = widthHeld || w > 255;
        p.width = static_cast<uint8_t>(std::min(w, 255));
      }
      if (marked < 0 && b[kSel]) marked = i;
    }
  }
  EEP_DisplDef& d = EditPage.lines[PolygonLine].u.displ;
  PolyLineToText(&def, -1, 0, d.format, static_cast<int>(sizeof d.format));
  // Every point change is a change of the page: the copy goes back into the application as any
  // other edit of the editor does, not only the first one after the polygon was opened.
  PageModified = true;
  ShowStatus(PolygonLine, marked);
  if (widthHeld) {
    // Told where the size is shown: in the polygon modes that place shows the point texts.
    const std::string held = TranslateString("line width held at 255");
    StatusSize += " - " + held;
    StatusPoint = held;
  }
}

// Returns true only when a drag begins; deleting and inserting are finished within the press.
bool PageEditor::PolygonPress(int x, int y) {
  if (PolygonMode == 0 || PolygonLine < 0 || !EditingAllowed() || !polyDef_) return false;
  int dist = 0;
  // With a point chosen by keyboard dist stays 0, so that point counts as hit wherever the mouse
  // is.
  int p = PointByKeyboard ? std::clamp(SelectedPoint, 0, PL_MAX_POINTS - 1) : NearestPoint(x, y, &dist);
  bool hit = false;
  switch (PolygonMode) {
    case 1:
      if (p >= 0 && dist <= 2) {
        PointDragging = true;
        SelectPoint(p);
        // The drag starts from where the points are now, not from where they were at opening.
        for (int i = 0; i < PL_MAX_POINTS; ++i) {
          polyBase_[i * kFields + kDragX] = polyDef_->points[i].x;
          polyBase_[i * kFields + kDragY] = polyDef_->points[i].y;
        }
        DragAnchorX = x;
        DragAnchorY = y;
        hit = true;
      }
      break;
    case 2:
      PointDragging = false;
      // The keyboard's index is limited only by the array size, so it is checked against the real
      // count before deleting.
      if (p >= 0 && dist <= 2 && p < polyDef_->count) {
        PolyPointDelete(polyDef_.get(), p);
        ApplyPolygon(1);
      }
      break;
    case 3: {
      PointDragging = false;
      int s = PolyLineHitTest(polyDef_.get(), x, y, nullptr, nullptr);
      // A press away from the segments appends the new point at the end.
      if (s < 0) s = polyDef_->count;
      if (s >= 0 && s < PL_MAX_POINTS) {
        const ElementLayout& l = Layout[PolygonLine];
        // The hit test takes the picture position, but points are stored relative to the element,
        // so its corner is subtracted.
        if (!FirstPointIntoEmptyGroup(x - l.x1, y - l.y1)) PolyPointInsert(polyDef_.get(), s, x - l.x1, y - l.y1);
        ApplyPolygon(1);
      }
      break;
    }
    default: break;
  }
  Render(1);
  return hit;
}

void PageEditor::PolygonDrag(int x, int y) {
  if (!PointDragging || !polyDef_ || PolygonLine < 0 || !EditingAllowed()) return;
  int first = -1;
  int n = std::clamp(static_cast<int>(polyDef_->count), 0, PL_MAX_POINTS);
  for (int i = 0; i < n; ++i) {
    const int32_t* b = &polyBase_[i * kFields];
    if (!b[kSel]) continue;
    PolyPoint& p = polyDef_->points[i];
    // Start position plus the whole way from the anchor, not the last step: start 10, anchor 100
    // and mouse 107 give 17, however many moves came between.
    p.x = b[kDragX] + (x - DragAnchorX);
    p.y = b[kDragY] + (y - DragAnchorY);
    if (first < 0) {
      first = i;
      StatusPoint = "pt[" + std::to_string(i) + "]: " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
  }
  if (PolygonMode != 0) ApplyPolygon(1);
  PageModified = true;
  Render(1);
}

void PageEditor::PolygonHover(int x, int y) {
  if (!polyDef_ || PolygonLine < 0 || PolygonLine >= PE_LINES) return;
  const ElementLayout& l = Layout[PolygonLine];
  // While inserting, the status shows the index and position the new point would get; nothing is
  // changed until the press.
  if (PolygonMode == 3) {
    int s = PolyLineHitTest(polyDef_.get(), x, y, nullptr, &SegmentEndPoint);
    if (s >= 0) {
      HoverPoint = s;
      StatusPoint = "new pt[" + std::to_string(s) + "]: " + std::to_string(x - l.x1) + "," + std::to_string(y - l.y1);
      ShowStatus(PolygonLine, s);
    }
    return;
  }
  if (PointByKeyboard) return;
  int dist = 0;
  int k = NearestPoint(x, y, &dist);
  if (k >= 0 && dist <= 2) {
    HoverPoint = k;
    const PolyPoint& p = polyDef_->points[k];
    StatusPoint = "pt[" + std::to_string(k) + "]: " + std::to_string(p.x) + "," + std::to_string(p.y);
    ShowStatus(PolygonLine, k);
  }
}

std::string PageEditor::PolygonMenuCaption() const {
  // The order must match the mode numbers that PolygonPress switches on.
  static const char* const items[] = {"Move / Resize", "Move points", "Delete points", "Insert points"};
  std::string caption = TranslateString("Polygon");
  caption += " : ";
  caption += PolygonMode >= 0 && PolygonMode <= 3 ? TranslateString(items[PolygonMode]) : "??";
  return caption;
}

void PageEditor::DrawPolygonPoints() {
  if (PolygonMode == 0 || PolygonLine < 0 || PolygonLine >= PE_LINES || !polyDef_ || Layout[PolygonLine].selected <= 0)
    return;
  constexpr uint32_t kPointRed = 0xFF0000, kLightGreen = 0x80FF00, kRubber = 0xFF8000;
  const ElementLayout& l = Layout[PolygonLine];
  const PolyLineDef& def = *polyDef_;
  int n = std::clamp(static_cast<int>(def.count), 0, PL_MAX_POINTS);
  // Integer line drawing: err tells whether the next pixel moves in x, in y or in both. e2 is
  // taken before either step so that both tests see the same error; the guard ends the loop after
  // 4096 pixels.
  auto line = [this](int x1, int y1, int x2, int y2, uint32_t c) {
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
    for (int guard = 0; guard < 4096; ++guard) {
      SetPixel(x1, y1, c);
      if (x1 == x2 && y1 == y2) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x1 += sx;
      if (e2 <= dx) err += dx, y1 += sy;
    }
  };
  for (int k = 0; k < n; ++k) {
    const PolyPoint& p = def.points[k];
    // A point with an expression for a coordinate has no fixed place to draw a mark at.
    if (p.x == PL_EXPR || p.y == PL_EXPR) continue;
    int px = p.x + l.x1, py = p.y + l.y1;
    bool lit = PointByKeyboard ? k == SelectedPoint : (polyBase_[k * kFields + kSel] != 0 || k == HoverPoint);
    uint32_t c = lit ? kLightGreen : kPointRed;
    HLine(px - 2, px + 2, py - 2, c);
    VLine(px + 2, py - 2, py + 2, c);
    HLine(px + 2, px - 2, py + 2, c);
    VLine(px - 2, py + 2, py - 2, c);
  }
  if ((PolygonMode == 3 || PolygonMode == 4) && n > 0) {
    // The rubber line starts at the hovered point when inserting and at the last point in mode 4.
    // If HoverPoint is negative, it starts at the mouse and shrinks to one pixel.
    int from = PolygonMode == 3 ? HoverPoint : n - 1;
    if (from >= n) from = n - 1;
    int sx = MouseX, sy = MouseY;
    if (from >= 0) sx = def.points[from].x + l.x1, sy = def.points[from].y + l.y1;
    line(sx, sy, MouseX, MouseY, kRubber);
    // With a valid segment end the second line shows the other half of the split segment;
    // otherwise it runs back over the first.
    if (SegmentEndPoint >= 0 && SegmentEndPoint < n)
      line(MouseX, MouseY, def.points[SegmentEndPoint].x + l.x1, def.points[SegmentEndPoint].y + l.y1, kRubber);
    else
      line(MouseX, MouseY, sx, sy, kRubber);
  }
}
