/*
 * Turns pointer input into pen messages and reduces a recorded stroke to a gesture code. The two
 * halves share no variables: TOUCH_OnPointer posts to the input ring, and GEST_Track works on the
 * messages it is handed. A stroke has to begin with pen-down, which resets the box, the point list
 * and the times; moves extend them and pen-up evaluates them. One set of variables holds the
 * stroke, so strokes cannot be tracked side by side.
 */
#include "terminal/system/touch.h"

#include <cstdlib>

#include "terminal/system/bios.h"

namespace {
constexpr int kMaxPoints = 200;
constexpr int kMoveThreshold = 3;          // pixels, |dx| + |dy|
constexpr int kMinSampleMs = 20;
constexpr uint32_t kMaxStrokeTicks = 500;  // 5 s in 10 ms ticks
constexpr int kMinExtent = 80;             // width + height of a stroke worth a gesture
constexpr TouchCalibration kDefaultCalibration = {800, 31752, 1600, 29900};

TouchState touch;
TouchCalibration calibration = kDefaultCalibration;

int32_t pointX[kMaxPoints], pointY[kMaxPoints];
int32_t pointCount;
int32_t minX, maxX, minY, maxY;
uint32_t penDownTime, penUpTime, lastSampleTime;

int32_t Evaluate() {
  int width = maxX + 1 - minX, height = maxY + 1 - minY;
  // The unsigned difference stays right when the tick counter wraps between pen-down and pen-up.
  if (penUpTime - penDownTime >= kMaxStrokeTicks || pointCount < 2 || width + height < kMinExtent) {
    pointCount = 0;
    return 0;
  }
  uint32_t code = 0;
  int prevCol = -1, prevRow = -1;
  for (int i = 0; i < pointCount; ++i) {
    // A side no longer than about a quarter of the other counts as one cell, so a slightly slanted
    // line keeps to one row: at 100 x 10, 100 / 4 = 25 is not below 10 and the row is 0. The test
    // for more than 3 keeps the divisor from being 0.
    int col = (width > 3 && height / 4 < width) ? (pointX[i] - minX) / (width / 3) : 0;
    int row = (height > 3 && width / 4 < height) ? (pointY[i] - minY) / (height / 3) : 0;
    // The division rounds down, so the far edge can land one cell too far: at width 100, 99 / 33
    // is 3.
    if (col > 2) col = 2;
    if (row > 2) row = 2;
    if (col != prevCol || row != prevRow) code = code << 4 | uint32_t(col + 3 * row + 1);
    prevCol = col;
    prevRow = row;
  }
  return int32_t(code);
}
}  // namespace

int TOUCH_Init() {
  touch = {0, -1, -1, -1, -1, 0, 0, 0, 0, 0};
  return 0;
}

void TOUCH_SetDefaultCalibration() { calibration = kDefaultCalibration; }
const TouchCalibration& TOUCH_Calibration() { return calibration; }
void TOUCH_SetCalibration(const TouchCalibration& c) { calibration = c; }

int TOUCH_Distance(int x1, int y1, int x2, int y2) { return std::abs(x1 - x2) + std::abs(y1 - y2); }

void TOUCH_OnPointer(int pressed, int x, int y) {
  if (pressed && !touch.pressed) {
    touch.x = x;
    touch.y = y;
    touch.pressed = 1;
    BIOS_PostMessage(1, MSG_PENDOWN, x, y);
  } else if (pressed) {
    // The stored point is left alone here, so a slow drag adds up until it reaches the threshold.
    if (TOUCH_Distance(x, y, touch.x, touch.y) < kMoveThreshold) return;
    touch.x = x;
    touch.y = y;
    BIOS_PostMessage(1, MSG_PENMOVE, x, y);
  } else if (touch.pressed) {
    touch.pressed = 0;
    BIOS_PostMessage(1, MSG_PENUP, touch.x, touch.y);
  }
}

int TOUCH_GetState(TouchState* out) {
  if (out) {
    *out = {};
    out->pressed = touch.pressed;
    out->raw2 = touch.raw2;
    out->raw3 = touch.raw3;
    out->rawX = touch.rawX;
    out->rawY = touch.rawY;
    out->x = touch.x;
    out->y = touch.y;
  }
  return touch.pressed ? 1 : 0;
}

// Pen input arrives as messages from the emulator window: there is no touch controller to poll.
void TOUCH_Poll() {}

int32_t GEST_Track(const InputMessage* msg) {
  if (!msg) return 0;
  int x = msg->param1, y = msg->param2;
  uint32_t t = msg->time;
  switch (msg->code) {
    case MSG_PENDOWN:
      minX = maxX = pointX[0] = x;
      minY = maxY = pointY[0] = y;
      pointCount = 1;
      penDownTime = lastSampleTime = t;
      return 0;
    case MSG_PENMOVE: {
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
      // A move without a pen-down, or one after 200 points, drops the stroke. The count of 0 sends
      // later moves here too, and pen-up then returns 0.
      if (pointCount >= kMaxPoints || pointCount < 1) {
        pointCount = 0;
        return 0;
      }
      int32_t elapsed = int32_t(t - lastSampleTime);
      // A message stamped earlier than the last sample counts as no time passed.
      if (elapsed < 0) elapsed = 0;
      if (int64_t(elapsed) * 10 >= kMinSampleMs) {
        pointX[pointCount] = x;
        pointY[pointCount] = y;
        ++pointCount;
        lastSampleTime = t;
      }
      return 0;
    }
    case MSG_PENUP:
      penUpTime = t;
      return Evaluate();
    default:
      return 0;
  }
}

int GEST_PointCount() { return pointCount; }

void GEST_GetPoint(int i, int* x, int* y) {
  bool inside = i >= 0 && i < pointCount && i < kMaxPoints;
  if (x) *x = inside ? pointX[i] : 0;
  if (y) *y = inside ? pointY[i] : 0;
}
