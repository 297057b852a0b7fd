// line_templates.h — new display lines and elements from templates (text, button, table, meter,
// polyline), the page template of the new-page command, the page colour rules, and the geometry
// helpers of the polyline editor.
// Rules a caller must know:
// - Every line template clears the whole record first; sizes follow the current target's display
//   (TerminalConstants), page sizes the page's designed size (the display's when not designed).
// - Texts are cut to the display text's 511 characters.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

struct PolyLineDef;
struct PolyPoint;

void InitDisplayLineDef(EEP_Command* line);
void InitDisplayLineWithText(EEP_Command* line, const char* text);   // text may be null
void InitNewButtonDisplayLine(EEP_Command* line);
void InitTableDisplayLine(EEP_Command* line, int x, int y);
void InitMeterDisplayLine(EEP_Command* line, int x, int y, int width, int height);
// Shapes 0..8 from the built-in templates scaled to width x height, 9 and 10 the text along a line
// in one of the two vector fonts; line may be null to build and count the points only.
int  CreatePolylineElement(EEP_Command* line, int shape, int x, const char* text, int parseOption, int height,
                           int width, int y);

// Fills a new page: flag 1 a title line, 4 variable lines (read/write), 2 two navigation buttons, or
// on a target without a touch screen two menu items on its first and last function key. 1 (with
// flag 2), else the last y reached; 0 when the page ran out of free lines.
int  NewPageTemplate(EEP_PageDef* page, int flags);
int  ScaleToDisplayWidth(const EEP_PageDef* page, double factor);
int  ScaleToDisplayHeight(const EEP_PageDef* page, double factor);
int  FindFreeLineSlot(EEP_PageDef* page);   // the slot made an empty display line, -1 none
void FixPageHeaderColors(Page_Header* header);
void HarmonizePageColors(EEP_PageDef* page);   // after the colour template of the tool (host service)

int  FindButtonCommand(const char* text, int* position);   // 1: "\bt" found, position behind "\bt(n)"
int  ElementHasSize(int elementKind);                      // 1 for kinds with their own width and height

// The icon command "\i" of a display line: up to eight alternatives of a value and an icon name.
struct IconCommandInfo {
  int count;                  // alternatives found
  int defaultIndex;           // the last alternative, 0..7
  int invert;                 // an expression after the last name is present
  char invertExpr[81];
  int32_t value[8];           // -1: the alternative without a value, which ends the list
  char name[8][81];
  int start;                  // where the icon command begins (or would be put: after the leading text)
  int end;                    // the first character after it: the rest of the line
};
int ParseIconCommand(const char* text, IconCommandInfo* out);   // 0 with more than eight alternatives

// Distance from (px, py) to the segment (x1, y1)-(x2, y2); t gets the projection parameter, -1 for
// a segment of length 0.
double DistanceToSegment(double* t, double x2, double y2, double x1, double y1, double px, double py);
int  PolyPointDelete(PolyLineDef* polyline, int index);   // the new count
PolyPoint* PolyPointInsert(PolyLineDef* polyline, int index, int x, int y);
