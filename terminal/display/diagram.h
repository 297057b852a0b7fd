// diagram.h — the diagram element: up to 12 recorded channels drawn as curves over time (Y(t)) or
// against each other (X/Y), with four scales, a grid and 20 script polygons.
// The 12 channel records and their sample rings are global: all diagrams of all pages share them and
// a channel keeps recording while another page is shown. There is one diagram record, the one of the
// page on screen (Diagram); the tool's dialogs may keep records of their own.
// Times are firmware-clock ticks of 25 us (40,000 per second); durations in definitions are seconds.
#pragma once
#include <cstdint>

#include "terminal/display/display_colors.h"

constexpr int DIA_CHANNELS = 12, DIA_SAMPLES = 4096, DIA_SCALES = 6, DIA_POLYGONS = 20, DIA_GRID_BYTES = 100;
constexpr int DIA_TICKS_PER_SECOND = 40000;
constexpr int32_t DIA_NO_POINT = -32768;

// Scale indices: the four sides and the two plot areas the touch handler uses.
enum : int { DIA_LEFT = 0, DIA_BOTTOM = 1, DIA_RIGHT = 2, DIA_TOP = 3, DIA_PLOT1 = 4, DIA_PLOT2 = 5 };

// Diagram flags.
constexpr uint8_t DIAF_XY = 1, DIAF_SCROLL = 2, DIAF_KEEP_OLD = 4, DIAF_STATIC = 8, DIAF_WIPER = 16,
                  DIAF_TOUCH = 32, DIAF_START_VISIBLE = 64, DIAF_SCRIPT_TOUCH = 128;

struct DiaRect {
  int32_t x1, y1, x2, y2;
};

struct DiagramScale {
  uint8_t side;
  uint8_t flags;             // bit 0 visible, bit 1 range from a channel / time axis
  tColor fgColour, bgColour; // bg 255 = the diagram's background
  float curMin, defMin, curMax, defMax;
  int32_t size;
  uint8_t labelSize;
  int32_t needsRedraw;
  uint8_t scriptModified;    // bit 0: changed by the script, the definition line no longer applies
  DiaRect rect;
  DiaRect labelRect;
  int32_t labelEdge;
  char unit[8];
  char displayUnit[12];
  float displayMin, displayMax;
  int32_t lineIndex;
};

struct DiagramPolygon {
  uint8_t drawMode;
  uint8_t width;
  uint8_t flags;             // bit 0 open, bit 1 closed, bit 7 reserved
  tColor colour;
  int32_t row;               // row of the display array holding the points, -1 off
  int32_t firstPoint, lastPoint;
  char label[21];
};

struct DiagramChannel {
  uint8_t style;             // low nibble curve style, high nibble line width - 1
  tColor colour;
  uint8_t flags;             // bit 0: range set at run time
  float sampleInterval;
  float min, max, idle;
  char source[64];
  int32_t daqChannel;
  int32_t varIndex;
  int32_t scriptSymbol;      // global script slot + 1 of a "script." source, 0 none
};

struct DiagramSampleBuffer {
  int32_t recording;
  int32_t reloadArray;
  float samples[DIA_SAMPLES];
  uint16_t head;
  uint16_t count;
  uint64_t newestTime;       // 0: no time stamp
  float interval;
};

struct DiagramStruct {
  int32_t x1, y1, width, height;
  uint8_t firstChannel, lastChannel;
  uint8_t labelSize;
  uint8_t gridStyle;
  int32_t splitAreas;
  uint8_t flags;
  uint8_t timeLabelMode;
  int32_t ticksPerStep;
  float secondsPerStep;
  int32_t persistencePoints;
  DiagramScale scales[DIA_SCALES];
  char backgroundCanvas[41];
  int32_t reapplyScales;
  int32_t redrawAll;
  int32_t gridDirty;
  float xFactor, yFactor;
  int32_t polygonsEnabled;
  int32_t polygonsDirty;
  int32_t live;
  int32_t sweepDone;
  uint8_t drawMode;
  tColor fgColour, bgColour;
  int32_t defX, defY, defX2, defY2;
  DiaRect stripRect[DIA_CHANNELS];
  int32_t channelLine[DIA_CHANNELS];
  DiagramScale leftCopy[DIA_CHANNELS], rightCopy[DIA_CHANNELS];
  int32_t slotChannel[DIA_CHANNELS];
  uint64_t anchorTime;
  uint64_t rightEdgeTime;
  uint64_t stopTime;
  float zoom;
  float timeOffset;
  uint16_t dashPattern[DIA_CHANNELS];
  uint8_t vGridMap[DIA_GRID_BYTES], hGridMap[DIA_GRID_BYTES];
  DiagramPolygon polygons[DIA_POLYGONS];
  int32_t rangeOverridden;
  int32_t touchZoomMode;
  int32_t paused;
  int32_t touchArea, touchStrip;
  int32_t tapCount;
  uint32_t lastTapTime;
  uint64_t savedRightEdgeTime;
  float savedZoom, savedTimeOffset;
  int32_t penDownX, penDownY;
  float savedChannelMin[DIA_CHANNELS], savedChannelMax[DIA_CHANNELS];
  float savedScaleMin[4], savedScaleMax[4];
};

// The page's diagram, the shared channel definitions and their sample rings.
extern DiagramStruct Diagram;
extern DiagramChannel DiaChannels[DIA_CHANNELS];
extern DiagramSampleBuffer DiaBuffers[DIA_CHANNELS];

// Parse context: scale (0..3), channel (0..11) and object area of the line parsed last, -1 none.
struct DiaParseContext {
  int32_t scale, channel, objectArea;
  int32_t allPages;   // set while every page is parsed for the editors: a design preview
};
extern DiaParseContext DiaParse;
extern int32_t DiagramDialogOpen;   // the tool's diagram dialog holds the channel colours and ranges
extern int32_t DiagramPresent;      // the page on screen holds a diagram

// Definitions, reset
void DIA_Init(DiagramStruct* d);
void DIA_ResetChannels();
void DIA_ResetState(DiagramStruct* d);
// Parses the "\dia" definition at IntpCursor; 0 none or incomplete, 1 main, 2..5 scale l/b/r/t,
// 6..17 channel 0..11.
int  DIA_Parse(DiagramStruct* d, DiagramChannel* channels, int x, int y, int width, int height,
               const char* sourceText, int lineIndex);
void ParsePageDiagrams();
void ParseDiagramsOfAllPages();
// Least form kept for callers that use the older name.
void DIAG_ResetChannels();

// Recording
void DIA_SampleChannels();
uint64_t DIA_SamplingTime();
void DIA_Run(DiagramStruct* d, int run);
void DIA_Clear(DiagramStruct* d);
int  DIA_LoadDaqHistory(DiagramStruct* d, uint64_t endTime);
void DIA_LoadScriptArrays(DiagramStruct* d, uint32_t channelMask);
void DIA_FitTimeToData(DiagramStruct* d);
void DIA_PlotDaq(DiagramStruct* d, uint64_t endTime);
int  DIA_TicksPerSample(const DiagramSampleBuffer* b);

// Layout, scales and grid
void   DIA_Draw(DiagramStruct* d, DiagramChannel* channels);
float  DIA_ScalePixelToValue(const DiagramScale* s, int x, int y);
double DIA_SecondsPerPixel(const DiagramStruct* d);
double DIA_LeftEdgeSeconds(const DiagramStruct* d);
void   DIA_TickStep(int length, int spacing, double range, double* major, double* minor);
int    DIA_MakeLabelFormat(char* format /* 32 bytes */, int n, double step, double a, double b);
void   DIA_SetDisplayUnit(DiagramScale* s);
int    DIA_DrawVerticalScale(DiagramStruct* d, DiagramScale* s, int mode);
int    DIA_IsWipeMode(const DiagramStruct* d);

// Curves
void DIA_DrawCurvesYT(DiagramStruct* d, DiagramChannel* channels);
void DIA_DrawCurvesXY(DiagramStruct* d, DiagramChannel* channels);
int  DIA_ValueToY(const DiagramChannel* c, double v, int y1, int y2, int clip, int* y);
int  DIA_ValueToX(const DiagramChannel* c, double v, int x1, int x2, int clip, int* x);
int  DIA_SampleAtTime(const DiagramSampleBuffer* b, uint64_t time, float* value);
void DIA_UpdateDashPatterns(DiagramStruct* d, const DiagramChannel* channels);

// Script interface, polygons, touch
int32_t CalcDiagram(int flags);
void DIA_DrawPolygons(DiagramStruct* d, DiagramChannel* channels, int strip);
void DIA_SetPolygonDrawMode(DiagramStruct* d, int n, int mode);
void DIA_SetPolygonWidth(DiagramStruct* d, int n, int width);
void DIA_SetPolygonColor(DiagramStruct* d, int n, tColor colour);
int  DIA_HandleTouch(DiagramStruct* d, int code, int x, int y);
// The display line of the page's diagram under the point when the diagram takes touch, else -1.
int  DIA_TouchedLine(int x, int y);
