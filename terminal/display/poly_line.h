// poly_line.h — the "\li(" display command: points joined by lines with pen widths and dash
// patterns, outlined and filled polygons, stroke-font texts and rotation; parsing into a record,
// drawing, writing back as text, scaling, and the hit test of the page editor.
// Rules a caller must know:
// - The caller sets origin and size of the record before parsing; point coordinates are relative
//   to the origin. A size below 2 becomes the extent of the points after parsing.
// - Coordinates, pen widths and angles may be display-language expressions: their texts go into the
//   record's store (PL_EXPR in the field) and are evaluated at every draw.
#pragma once
#include <cstdint>

constexpr int PL_MAX_POINTS = 256, PL_STORE_SIZE = 256, PL_STORE_LIMIT = 248;
constexpr int32_t PL_EXPR = 0xFFFE;
constexpr uint8_t PL_WIDTH_EXPR = 254;
// Point flags.
constexpr uint8_t PL_JOIN = 1, PL_POLYGON = 2, PL_POLYFILL = 4, PL_GROUP_END = 8, PL_KIND_MASK = 0xE0,
                  PL_FONT1 = 0x80, PL_FONT2 = 0xA0, PL_ROTATION = 0xC0;
// Expression store field codes.
constexpr uint8_t PL_FIELD_X = 1, PL_FIELD_Y = 2, PL_FIELD_PATTERN = 3, PL_FIELD_WIDTH = 4, PL_FIELD_FONT = 6,
                  PL_FIELD_ROTATION = 7;

struct PolyPoint {
  int32_t x, y;
  uint16_t value;        // dash pattern, character code or angle
  uint8_t width;         // pen width, PL_WIDTH_EXPR by expression
  uint8_t flags;
};

struct PolyLineDef {
  int32_t count;
  int32_t originX, originY;
  int32_t width, height;
  PolyPoint points[PL_MAX_POINTS];
  uint8_t store[PL_STORE_SIZE];
  int32_t storeLength;
  int32_t angle;
  int32_t centreX, centreY;
  float sine, cosine;
};

// Parses "\li(" ... ")" at text; *end gets the position after the closing parenthesis.
int  ParsePolyLine(const char* text, const char** end, int keepExpressions, PolyLineDef* def);
void DrawPolyLine(PolyLineDef* def, uint16_t foreground, uint16_t background);
// options bit 0: "\\li(" and "\highlight" marks, else "\li(" and " >>" / " <<".
int  PolyLineToText(const PolyLineDef* def, int highlight, int options, char* buffer, int room);
void ScalePolyLine(PolyLineDef* def, float fx, float fy);
int  PolyLineHitTest(const PolyLineDef* def, int x, int y, int* distance, int* segmentStart);
void FillPolygon(const PolyLineDef* def, int first, int last, int x1, int y1, int x2, int y2, uint16_t colour);
// The expression text stored for a point's field, or null.
const char* PolyLineExpression(const PolyLineDef* def, int point, int field);
// Parses and draws the command at *cursor in the box (x, y, w, h); the cursor ends behind it.
// 1 when it drew; `box` then receives the box it drew in (x1, y1, x2, y2).
int DrawPolyLineCommand(const char** cursor, int x, int y, int w, int h, uint16_t fg, uint16_t bg,
                        int box[4] = nullptr);
