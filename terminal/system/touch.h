// touch.h — the simulated terminal's touch screen and its gesture recogniser.
// Pointer input in display pixels becomes pen messages of the input ring (down, move, up); a move
// is posted only once the pointer travelled 3 pixels (|dx| + |dy|) from the last posted point, and
// pen-up carries that last posted point. The recogniser records one stroke from the pen messages the
// pump takes and, at pen-up, reduces it to the cells of a 3 x 3 grid over the stroke's bounding box
// (1 2 3 top row, 4 5 6, 7 8 9), one hexadecimal digit per cell change. GUI thread only.
#pragma once
#include <cstdint>

struct InputMessage;

struct TouchState {
  int32_t pressed, x, y;           // last posted point, -1 at start
  int32_t rawX, rawY;              // no converter on the PC: stay -1
  int32_t raw2, raw3, pressure, status1, status2;
};

struct TouchCalibration {
  int32_t rawLeft, rawRight, rawTop, rawBottom;
};

int  TOUCH_Init();                                 // 0
void TOUCH_SetDefaultCalibration();
const TouchCalibration& TOUCH_Calibration();
void TOUCH_SetCalibration(const TouchCalibration& c);
void TOUCH_OnPointer(int pressed, int x, int y);
int  TOUCH_GetState(TouchState* out);              // 1 while pressed
int  TOUCH_Distance(int x1, int y1, int x2, int y2);
void TOUCH_Poll();

// Feeds one pen message (272, 288, 304); returns the gesture code at pen-up, else 0.
int32_t GEST_Track(const InputMessage* msg);
int  GEST_PointCount();                            // points of the stroke being recorded
void GEST_GetPoint(int i, int* x, int* y);
