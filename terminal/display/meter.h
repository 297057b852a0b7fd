// meter.h — the "\meter(" element of display lines: an analog gauge with a round or rectangular
// face, a coloured scale band, scale frames, small and large ticks with labels and up to three
// needles; its options are parsed one by one (also by the page editor) and written back as text.
// Angles are degrees, 0 straight up, positive clockwise. A record built for one draw (Meter_Init)
// always draws completely; a kept record redraws its rectangle border only after its settings changed.
#pragma once
#include <cstdint>

#include "terminal/display/display_colors.h"

struct EEP_DisplDef;
struct ParseContext;

constexpr uint32_t METER_MARKER = 0x4D657472;
constexpr int METER_TEXT_LEN = 44;

struct MeterStruct {
  uint32_t marker;
  EEP_DisplDef* line;
  int32_t redraw;
  // Settings (their byte sum is the checksum): x through the value expressions.
  int32_t x, y, width, height;
  int32_t outerShape;          // 0 rect, 1 round
  int32_t needleType[3];       // 0 none, 1 thin_line, 2 thick_line, 3 short_line, 4 pointer, 5 triangle
  tColor needleColor[3];
  int32_t lineWidth;
  int32_t scaleFrame;          // 0 none, 1 inner, 2 outer, 3 both
  int32_t borderStyle;         // 0 none, 1 framed, 2 3D, 3 rounded
  int32_t startAngle, endAngle;
  float scaleStart, scaleEnd;
  float smallTicks, largeTicks;
  char unit[METER_TEXT_LEN];
  char valueExpr[3][METER_TEXT_LEN];
  // Worked out while drawing.
  int32_t checksum;
  int32_t innerRadius;
  int32_t centreX, centreY;
  int32_t radius;
  float sine, cosine;
};

void Meter_Init(MeterStruct* m, EEP_DisplDef* line);
// Reads one option at the context's cursor: 1 read, 0 unknown name, 34 no assignment.
int  Meter_ParseOption(ParseContext* ctx, MeterStruct* m, int apply);
int  Meter_ParseOptions(ParseContext* ctx, MeterStruct* m);
// Writes "\meter(...)": 0 (nothing written) below 80 characters of room; never beyond the room.
int  Meter_ToText(const MeterStruct* m, char* buffer, int room);
void Meter_Draw(MeterStruct* m, float value);

int   Meter_NormaliseAngle(int angle);
void  Meter_SetAngle(MeterStruct* m, float angle);
float Meter_ValueToAngle(const MeterStruct* m, float value);
void  Meter_SetValueAngle(MeterStruct* m, float value);
void  Meter_Rotate(const MeterStruct* m, int* x, int* y);
void  Meter_FitArc(MeterStruct* m, int x1, int y1, int x2, int y2);
int   Meter_LabelInset(int labelWidth, int labelHeight, int angle, int radius);

// The display line's meter: parses the options at *cursor ("\meter(" ...) and draws it with the
// line's value; the cursor ends behind the closing parenthesis.
void DrawLineMeter(int line, const char** cursor, double value);
