// inline_commands.h — the backslash commands inside display texts (colours, fonts, zoom, draw mode,
// alignment, new lines, frames, filled boxes, icons, characters by code, special symbols, the line's
// unit and variable name, conditional texts, script values) and the '<b>'-style text tags, with a
// measuring mode and the text-drawing helpers built on them.
// Commands read at the global read cursor IntpCursor, which must stand on the character after the
// backslash. Texts that come from outside (CAN frames, serial or web input) are drawn with
// TEXT_FROM_OUTSIDE: the formatting commands work, '\script' is drawn as plain text and every
// expression in the text is evaluated without side effects, so such a text never calls the script.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

// Mode bits of the drawing helpers.
constexpr int TEXT_MEASURE = 1, TEXT_STOP_AT_NEWLINE = 2, TEXT_FROM_OUTSIDE = 4;

// Alignment flags.
constexpr int ALIGN_RIGHT = 1, ALIGN_HCENTER = 2, ALIGN_VCENTER = 8;

// Text-flow state shared with the display-line drawing.
struct TextFlowState {
  const char* textStart;      // start of the text being drawn (character offsets count from here)
  int32_t rightLimit;         // a character starting beyond it wraps (DrawTextWithCommands)
  int32_t align;
  int32_t baseline;
  int32_t minX, minY, maxX, maxY;   // extent of what was drawn or measured
  int32_t runX, runY, runOffset, runEndX, runEndY, runCount;
  int32_t tracking;           // the line's drawn area is being tracked
  int32_t areaX1, areaY1, areaX2, areaY2;
  int32_t measuring;
  int32_t originX, originY;   // where new lines start
};
extern TextFlowState TextFlow;

int  DrawInlineCommand(int mode, int line, int encoding, int highlighted);
int  TextTag(int mode);
int  DrawTextWithCommands(const char* text, int encoding, int mode, int line);
int  MeasureText(int mode, int line, int encoding, const char* text, int* firstLineWidth, int* width, int* height);
int  MeasureTextWidth(const char* text, int encoding, int multiLine, int zoom16, int fontNumber, int* height);
void NewLine(int mode, const char* text, int line, int encoding);
void DrawEncodedText(int mode, int encoding, const char* text);
void DrawFrames(int x, int y, int width, uint16_t pattern);
void DrawSpecialSymbol(uint32_t code);
int32_t IconDataSize(const IconHeader* header);
// Stretches an icon (its pixels as the LCD driver's bitmap source describes them after
// SelectCachedBitmap) onto the screen rectangle x1..x2, y1..y2 under the clip window; the driver's
// transparent key, when set, leaves those pixels untouched. 1 when drawn.
int  BlitIconScaled(const IconHeader* header, const uint8_t* pixels, int x1, int y1, int x2, int y2);
int  FindPaletteIndex(const uint16_t* palette, int count, uint16_t colour);
// Font of a display-line font number; null for numbers it does not know and empty user-font slots.
const uint8_t* GetFontByNumber(int fontNumber, uint32_t* size = nullptr);
// Character of a text in the terminal's character set, advancing p: encoding 2 (ANSI) is mapped,
// 3 decodes UTF-8, 4 and undecodable characters give 168.
uint32_t NextEncodedChar(const char** p, int encoding);
// Copies a text with each run of '*' replaced by the value; a run with a decimal separator between
// its stars ("**.*") is one number. "\*" is a literal star. Returns the length written.
int  SubstituteStars(const char* text, char* buffer, const char* bufferEnd, const char* value);

// Flow helpers used by the display-line drawing.
void FlowDrawChar(int mode, uint32_t code);        // draws (or measures) one character at the cursor
void FlowRegisterRun(int line);                    // registers a pending text run as object area
void FlowStartRun(int offset);
void FlowExtend(int x1, int y1, int x2, int y2);   // widens the extent and the tracked area
void ResetMissingIconReports();                    // a new page: missing pictures are reported again
// What the '\script.' references of a text (globals, elements, function results) stand for now, as
// one number that changes when any of their texts would; *any tells whether the text has one.
// A line that shows them but no value of its own is redrawn when this changes.
uint32_t ScriptTextsFingerprint(const char* text, bool* any);
// While the page update works on line n, each script reference of the line's texts is evaluated
// once: the check for changes, measuring and drawing share its result until ScriptTextMemo_End.
void ScriptTextMemo_Begin(int line);
void ScriptTextMemo_End();
